// VARIANT and SAFEARRAY: the self-describing values of automation, and their conversions.
//
// Text conversions ignore the locale (the decimal point is '.', there are no group
// separators). A text converts to a number only when, after leading and trailing blanks,
// it is exactly one number: decimal for integers and floats (a float also with an
// exponent, "inf"/"nan" are not numbers); anything else gives DISP_E_TYPEMISMATCH. A bool
// is converted from "true"/"false" in any case or from a number (0 false, else true); a
// value outside the target's range gives DISP_E_OVERFLOW; floats to integers round half
// to even. A bool converts to text as "True"/"False" and to numbers as -1/0; floats
// convert to text in the shortest form that reads back to the same value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/types.h"

namespace platform::com {

class IUnknown;
class IDispatch;
struct SAFEARRAY;

// VARTYPE values.
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// The value of a VT_CY: an amount times 10000.
struct CY {
  int64_t int64 = 0;
};

// The type and three reserved words, then the value (16 bytes in all). Only our own copies
// of this layer exchange VARIANTs, so the layout need match nothing else.
struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  WORD wReserved1 = 0;
  WORD wReserved2 = 0;
  WORD wReserved3 = 0;
  union {
    int64_t llVal;
    uint64_t ullVal;
    int32_t lVal;
    uint8_t bVal;
    int16_t iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    int8_t cVal;
    uint16_t uiVal;
    uint32_t ulVal;
    int32_t intVal;
    uint32_t uintVal;
    uint8_t* pbVal;
    int16_t* piVal;
    int32_t* plVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
  VARIANT() : llVal(0) {}
};
using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
inline constexpr uint16_t VARIANT_NOVALUEPROP = 0x01;
inline constexpr uint16_t VARIANT_ALPHABOOL = 0x02;

// vt = VT_EMPTY, value cleared.
void VariantInit(VARIANT* v);
// Frees what the value owns (BSTR, interface reference, array) and makes it VT_EMPTY.
// S_OK; DISP_E_BADVARTYPE for a type this layer does not know (left untouched); E_INVALIDARG
// for null.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then deep-copies source (new BSTR, AddRef, array copy); by-reference
// values stay references.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// Like VariantCopy, but a by-reference source gives a copy of the referred value. A
// reference to a VARIANT is followed one level: E_INVALIDARG when that VARIANT is a
// reference too (to itself, say).
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source);
// Converts source to type vt into dest (dest may be source). On failure dest is left as it
// was and the result is DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, DISP_E_BADVARTYPE or
// E_OUTOFMEMORY. VT_EMPTY converts to 0, "" or false; VT_NULL converts to nothing
// (DISP_E_TYPEMISMATCH) except to VT_NULL. A VT_DISPATCH/VT_UNKNOWN converts only to
// itself or VT_UNKNOWN (no default member is called). flags as VARIANT_*; lcid ignored.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID lcid, uint16_t flags,
                            VARTYPE vt);

// Owns one VARIANT.
class Variant : public VARIANT {
 public:
  Variant() = default;
  Variant(const Variant& other) : VARIANT() { VariantCopy(this, &other); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  ~Variant() { VariantClear(this); }
  static Variant Int(int32_t value);
  static Variant Float(float value);
  static Variant Double(double value);
  static Variant Bool(bool value);
  static Variant Text(std::string_view utf8);
  static Variant NullText();  // VT_BSTR holding a null BSTR
  static Variant Error(SCODE code);
  static Variant Unknown(IUnknown* unknown);  // takes a new reference
  static Variant Dispatch(IDispatch* dispatch);
  // Gives the value away (this becomes VT_EMPTY).
  VARIANT Detach();
};

// Text of a VARIANT for printing and tests: "true"/"false", the number in its shortest
// round-trip form, the text, "null" for VT_NULL or a null BSTR, "" for VT_EMPTY.
std::string VariantToDisplayText(const VARIANT& v);

// SAFEARRAY: only one-dimensional arrays of fixed-size elements, BSTRs or VARIANTs are
// made here; the descriptor and data come from the C allocator.
struct SAFEARRAYBOUND {
  ULONG cElements = 0;
  LONG lLbound = 0;
};
struct SAFEARRAY {
  uint16_t cDims = 0;
  uint16_t fFeatures = 0;
  ULONG cbElements = 0;
  ULONG cLocks = 0;
  void* pvData = nullptr;
  VARTYPE vt = VT_EMPTY;  // element type (kept here rather than before the descriptor)
  SAFEARRAYBOUND rgsabound[1];
};
// A vector of `count` zeroed elements of type vt (VT_UI1, VT_I2, VT_I4, VT_R4, VT_R8,
// VT_BOOL, VT_BSTR, VT_VARIANT, VT_UNKNOWN, VT_DISPATCH); null for another type, a count
// above 256 MiB of data, an upper bound (lower_bound + count - 1) outside LONG, or no memory.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count);
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
// Frees the elements (BSTRs, VARIANTs, references) and the array; DISP_E_ARRAYISLOCKED
// while locked; S_OK for null.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// A deep copy; E_INVALIDARG for an array that holds itself (through its VARIANT elements,
// at any depth) or arrays nested more than 64 deep.
HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dim, LONG* bound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dim, LONG* bound);
HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt);
uint32_t SafeArrayGetDim(const SAFEARRAY* array);
uint32_t SafeArrayGetElemsize(const SAFEARRAY* array);
// Element at index of a vector, copied out (a BSTR or VARIANT is deep-copied, a reference
// added); DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* out);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value);

}  // namespace platform::com
