/*
 * Implements VARIANT and SAFEARRAY values: clearing, deep copying, conversion between types, and
 * one-dimensional arrays with lock counts. A conversion first reduces the source to a small tagged
 * value, then a function for the target type turns that into an integer, real, boolean or text,
 * and dest is replaced only once the result is complete. Variants and arrays recurse into each
 * other, since a variant can own an array whose elements are variants. The lock count stops that
 * recursion when an array that holds itself is destroyed, and a per-thread list of arrays in
 * progress stops it when one is copied.
 */
#include "platform/com/variant.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

namespace platform::com {
namespace {

using Int = __int128;

// A source value reduced to what a conversion needs.
struct Value {
  // The kind decides which field below has meaning; kEmpty, kNull, kObject and kArray carry no
  // payload.
  enum Kind { kEmpty, kNull, kInt, kReal, kBool, kText, kError, kObject, kArray } kind = kEmpty;
  // 128 bits hold every int64_t and uint64_t value, so range checks compare signed and unsigned
  // sources alike.
  Int i = 0;
  double d = 0;
  bool is_float = false;  // a VT_R4 real: its text uses float's shortest form
  bool b = false;
  // Borrowed from the VARIANT and never freed here; it may be null.
  BSTR text = nullptr;
  SCODE error = 0;
};

bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Gives the inclusive bounds of an integer type. For other types it returns false and leaves lo
// and hi untouched; ToInteger ignores the result because its caller has already tested
// IsIntegerType.
bool IntegerRange(VARTYPE vt, Int* lo, Int* hi) {
  switch (vt) {
    case VT_I1:
      *lo = INT8_MIN, *hi = INT8_MAX;
      return true;
    case VT_I2:
      *lo = INT16_MIN, *hi = INT16_MAX;
      return true;
    case VT_I4:
    case VT_INT:
      *lo = INT32_MIN, *hi = INT32_MAX;
      return true;
    case VT_I8:
      *lo = INT64_MIN, *hi = INT64_MAX;
      return true;
    case VT_UI1:
      *lo = 0, *hi = UINT8_MAX;
      return true;
    case VT_UI2:
      *lo = 0, *hi = UINT16_MAX;
      return true;
    case VT_UI4:
    case VT_UINT:
      *lo = 0, *hi = UINT32_MAX;
      return true;
    case VT_UI8:
      *lo = 0, *hi = UINT64_MAX;
      return true;
    default:
      return false;
  }
}

// The value of type T stored in the VARIANT or, by reference, where it points (every
// union member starts at the same address).
template <class T>
T Load(const VARIANT& v, bool ref) {
  T value;
  // Copying bytes avoids any demand on the alignment or declared type of what byref points to.
  std::memcpy(&value, ref ? v.byref : static_cast<const void*>(&v.llVal), sizeof value);
  return value;
}

template <class T>
bool SetInt(Value* out, const VARIANT& v, bool ref) {
  out->kind = Value::kInt;
  out->i = Load<T>(v, ref);
  return true;
}

bool SetReal(Value* out, double d, bool is_float) {
  out->kind = Value::kReal;
  out->d = d;
  out->is_float = is_float;
  return true;
}

// Reads a value out of a VARIANT (by-reference values dereferenced); false for a type
// this layer does not know.
bool Read(const VARIANT& v, Value* out) {
  const bool ref = (v.vt & VT_BYREF) != 0;
  if (ref && !v.byref) return false;
  const VARTYPE t = v.vt & ~VT_BYREF;
  // Arrays are only classified here; their element type and contents are not looked at.
  if (t & VT_ARRAY) {
    out->kind = Value::kArray;
    return true;
  }
  switch (t) {
    case VT_EMPTY:
      out->kind = Value::kEmpty;
      // Empty and null have no storage to point to, so their by-reference forms are refused.
      return !ref;
    case VT_NULL:
      out->kind = Value::kNull;
      return !ref;
    case VT_I1:
      return SetInt<int8_t>(out, v, ref);
    case VT_I2:
      return SetInt<int16_t>(out, v, ref);
    case VT_I4:
    case VT_INT:
      return SetInt<int32_t>(out, v, ref);
    case VT_I8:
      return SetInt<int64_t>(out, v, ref);
    case VT_UI1:
      return SetInt<uint8_t>(out, v, ref);
    case VT_UI2:
      return SetInt<uint16_t>(out, v, ref);
    case VT_UI4:
    case VT_UINT:
      return SetInt<uint32_t>(out, v, ref);
    case VT_UI8:
      return SetInt<uint64_t>(out, v, ref);
    case VT_R4:
      // Widening a float to double is exact; the flag lets ToText narrow it back for printing.
      return SetReal(out, Load<float>(v, ref), true);
    case VT_R8:
    case VT_DATE:
      return SetReal(out, Load<double>(v, ref), false);
    case VT_CY:
      // Currency is a 64-bit count of ten-thousandths: a stored 12345 reads as 1.2345.
      return SetReal(out, static_cast<double>(Load<int64_t>(v, ref)) / 10000.0, false);
    case VT_BOOL:
      out->kind = Value::kBool;
      // Any nonzero bit pattern counts as true, not just VARIANT_TRUE.
      out->b = Load<VARIANT_BOOL>(v, ref) != 0;
      return true;
    case VT_BSTR:
      out->kind = Value::kText;
      out->text = Load<BSTR>(v, ref);
      return true;
    case VT_ERROR:
      out->kind = Value::kError;
      out->error = Load<SCODE>(v, ref);
      return true;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      out->kind = Value::kObject;
      return true;
    case VT_VARIANT:
      // References are followed one level: a VARIANT that refers on (to itself, or along a
      // chain) is refused.
      return ref && v.pvarVal && !(v.pvarVal->vt & VT_BYREF) && Read(*v.pvarVal, out);
    default:
      return false;
  }
}

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text trimmed of blanks, as ASCII; false when a character outside ASCII remains.
bool AsciiTrimmed(BSTR text, std::string* out) {
  std::u16string_view s = BstrView(text);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  out->clear();
  for (char16_t c : s) {
    // Digits and blanks from other parts of Unicode therefore make a text non-numeric. An embedded
    // NUL passes here but then fails the grammar in IsNumber.
    if (c >= 0x80) return false;
    out->push_back(static_cast<char>(c));
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the grammar of one decimal number: [+-] digits [. digits] [e [+-] digits], at
// least one digit before the exponent. integral: no point and no exponent.
bool IsNumber(std::string_view s, bool* integral) {
  // Runs before std::from_chars, which on its own would also take "inf" and "nan" and would stop
  // quietly at trailing characters.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" fail.
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  *integral = true;
  if (i < s.size() && s[i] == '.') {
    *integral = false;
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    *integral = false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it: "1e" and "1e+" are not numbers.
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// True when a number text whose conversion was out of range is tiny rather than huge:
// the decimal exponent of its first nonzero digit, after the exponent part, is below 0.
bool IsUnderflow(std::string_view s) {
  // Works on the text alone, since the parser reports huge and tiny values with the same error.
  // "123e400" has its first nonzero digit at position 2, giving 402, so it is huge; "0.00012e-400"
  // has position -4, giving -404, so it is tiny. The text must already have passed IsNumber.
  size_t k = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  long int_digits = 0;         // digits before the point, from the first nonzero one
  long zeros_after_point = 0;  // zeros between the point and the first nonzero digit
  bool nonzero = false, point = false;
  for (; k < s.size() && s[k] != 'e' && s[k] != 'E'; ++k) {
    if (s[k] == '.') {
      point = true;
    } else if (!point) {
      // Leading zeros are not counted: "007" has one digit here.
      if (nonzero || s[k] != '0') nonzero = true, ++int_digits;
    } else if (!nonzero) {
      if (s[k] == '0')
        ++zeros_after_point;
      else
        nonzero = true;
    }
  }
  // Zero digits alone make zero, whatever the exponent says.
  if (!nonzero) return true;
  const long position = int_digits > 0 ? int_digits - 1 : -(zeros_after_point + 1);
  long exponent = 0;
  bool negative = false;
  if (k < s.size()) {
    ++k;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
    // The cap keeps a very long exponent from overflowing long; a million is already far outside
    // the range of a double.
    for (; k < s.size(); ++k) exponent = std::min<long>(exponent * 10 + (s[k] - '0'), 1000000);
  }
  return position + (negative ? -exponent : exponent) < 0;
}

// Parses a number text to a double (or a float, with as_float); a range error is
// DISP_E_OVERFLOW for huge values, and gives a signed zero for tiny ones.
template <class F>
HRESULT ParseReal(std::string_view s, F* out) {
  // The sign is noted before parsing because a tiny value is rebuilt by hand below, and "-1e-999"
  // should give -0.
  const bool negative = !s.empty() && s[0] == '-';
  // std::from_chars accepts a leading minus but not a plus.
  if (!s.empty() && (s[0] == '+')) s.remove_prefix(1);
  F value = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    if (!IsUnderflow(s)) return DISP_E_OVERFLOW;
    value = negative ? -F(0) : F(0);
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = value;
  return S_OK;
}

// Parses an integral text exactly (up to 38 digits; more is out of every range).
HRESULT ParseInteger(std::string_view s, Int* out) {
  // Expects a text that IsNumber has called integral: an optional sign followed by digits only.
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  // The largest 38-digit number, 10^38 - 1, is below 2^127 (about 1.70e38), so the loop below
  // cannot overflow. Leading zeros are gone by now, so padding does not count against the limit.
  if (s.size() > 38) return DISP_E_OVERFLOW;
  Int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  *out = negative ? -v : v;
  return S_OK;
}

// Rounds half to even; false when not finite.
bool RoundToInteger(double d, Int* out) {
  // The limit lies just under 2^127; casting a double beyond the range of Int would be undefined.
  // NaN and the infinities stop here too.
  if (!std::isfinite(d) || std::fabs(d) >= 1.7e38) return false;
  // For example 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(d);  // the default rounding mode: to nearest, ties to even
  *out = static_cast<Int>(r);
  return true;
}

// Brings each kind to a 128-bit integer first and checks the target's range once, at the end.
// Null, errors, objects and arrays are a type mismatch. out is written only on success.
HRESULT ToInteger(const Value& v, VARTYPE vt, Int* out) {
  Int value = 0;
  switch (v.kind) {
    case Value::kEmpty:
      value = 0;
      break;
    case Value::kInt:
      value = v.i;
      break;
    case Value::kBool:
      value = v.b ? -1 : 0;
      break;
    case Value::kReal:
      if (!RoundToInteger(v.d, &value)) return DISP_E_OVERFLOW;
      break;
    case Value::kText: {
      std::string s;
      bool integral = false;
      if (!AsciiTrimmed(v.text, &s) || !IsNumber(s, &integral)) return DISP_E_TYPEMISMATCH;
      // Whole numbers take the exact path, because a double has 53 bits of precision and would
      // lose the last digit of 9007199254740993. Text with a point or exponent goes through
      // double: "2.5" becomes 2 and "1e3" becomes 1000.
      if (integral) {
        if (HRESULT hr = ParseInteger(s, &value); Failed(hr)) return hr;
      } else {
        double d = 0;
        if (HRESULT hr = ParseReal(s, &d); Failed(hr)) return hr;
        if (!RoundToInteger(d, &value)) return DISP_E_OVERFLOW;
      }
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  Int lo = 0, hi = 0;
  IntegerRange(vt, &lo, &hi);
  // Checked after rounding, so for VT_I1 a real 127.4 becomes 127 and fits, while 127.5 becomes
  // 128 and overflows.
  if (value < lo || value > hi) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

HRESULT ToDouble(const Value& v, double* out) {
  switch (v.kind) {
    case Value::kEmpty:
      *out = 0;
      return S_OK;
    // Integers beyond 2^53 in size may round to a neighbouring double.
    case Value::kInt:
      *out = static_cast<double>(v.i);
      return S_OK;
    case Value::kBool:
      *out = v.b ? -1.0 : 0.0;
      return S_OK;
    case Value::kReal:
      *out = v.d;
      return S_OK;
    case Value::kText: {
      std::string s;
      bool integral = false;
      if (!AsciiTrimmed(v.text, &s) || !IsNumber(s, &integral)) return DISP_E_TYPEMISMATCH;
      return ParseReal(s, out);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToFloat(const Value& v, float* out) {
  // Text is parsed straight to float; going through double would round twice and could end on a
  // different float.
  if (v.kind == Value::kText) {
    std::string s;
    bool integral = false;
    if (!AsciiTrimmed(v.text, &s) || !IsNumber(s, &integral)) return DISP_E_TYPEMISMATCH;
    return ParseReal(s, out);
  }
  double d = 0;
  if (HRESULT hr = ToDouble(v, &d); Failed(hr)) return hr;
  // Infinities and NaN pass through unchanged. Only a finite double that turns infinite when
  // narrowed is an overflow.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
    // Values that round to FLT_MAX are still in range.
    if (static_cast<float>(d) == std::numeric_limits<float>::infinity() ||
        static_cast<float>(d) == -std::numeric_limits<float>::infinity())
      return DISP_E_OVERFLOW;
  }
  *out = static_cast<float>(d);
  return S_OK;
}

HRESULT ToBool(const Value& v, bool* out) {
  // Text may be the words true or false in any case, or else a number that is compared with zero:
  // " TRUE " and "0.5" are true, "0.0" is false.
  if (v.kind == Value::kText) {
    std::string s;
    if (!AsciiTrimmed(v.text, &s)) return DISP_E_TYPEMISMATCH;
    if (EqualsIgnoringAsciiCase(s, "true")) return *out = true, S_OK;
    if (EqualsIgnoringAsciiCase(s, "false")) return *out = false, S_OK;
    double d = 0;
    bool integral = false;
    if (!IsNumber(s, &integral)) return DISP_E_TYPEMISMATCH;
    // Overflow is no error here, because only zero or nonzero matters: "1e999" is true. A tiny
    // text such as "1e-999" parses to zero and is false.
    if (HRESULT hr = ParseReal(s, &d); Failed(hr) && hr != DISP_E_OVERFLOW)
      return hr;
    else if (hr == DISP_E_OVERFLOW)
      d = 1;  // huge, so not zero
    *out = d != 0;
    return S_OK;
  }
  switch (v.kind) {
    case Value::kEmpty:
      *out = false;
      return S_OK;
    case Value::kInt:
      *out = v.i != 0;
      return S_OK;
    case Value::kBool:
      *out = v.b;
      return S_OK;
    case Value::kReal:
      *out = v.d != 0;
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

std::string IntText(Int i) {
  if (i == 0) return "0";
  const bool negative = i < 0;
  // The magnitude is taken in unsigned arithmetic, where negating even the lowest Int is defined.
  unsigned __int128 u =
      negative ? -static_cast<unsigned __int128>(i) : static_cast<unsigned __int128>(i);
  std::string s;
  while (u) {
    // Digits come out lowest first, so each goes in front of the earlier ones.
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  if (negative) s.insert(s.begin(), '-');
  return s;
}

template <class F>
std::string RealText(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Without a precision, std::to_chars writes the shortest text that reads back as the same value;
  // 64 bytes is ample for that, so the error code is not checked.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

HRESULT ToText(const Value& v, std::string* out) {
  switch (v.kind) {
    case Value::kEmpty:
      out->clear();
      return S_OK;
    case Value::kInt:
      *out = IntText(v.i);
      return S_OK;
    case Value::kBool:
      *out = v.b ? "True" : "False";
      return S_OK;
    // A float 0.1 widened to double would print as 0.10000000149011612; narrowing it first gives
    // "0.1".
    case Value::kReal:
      *out = v.is_float ? RealText(static_cast<float>(v.d)) : RealText(v.d);
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Bytes taken by one value of the type, in an array or behind a reference. Zero means the type
// cannot be stored that way, and KnownType relies on this to recognise types.
size_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Accepts the type tags that clearing and copying can handle. VT_EMPTY and VT_NULL are fine alone
// but not as array elements, because they have no element size.
bool KnownType(VARTYPE vt) {
  const VARTYPE base = vt & ~(VT_BYREF | VT_ARRAY);
  if (vt & VT_ARRAY) return ElementSize(base) != 0;
  return base == VT_EMPTY || base == VT_NULL || ElementSize(base) != 0;
}

constexpr size_t kMaxArrayBytes = size_t{256} << 20;
// Arrays inside arrays (through VARIANT elements) are copied this deep at most.
constexpr size_t kMaxArrayNesting = 64;

// The arrays this thread is copying, outermost first: an array met again holds itself.
thread_local std::vector<const SAFEARRAY*> copying;

}  // namespace

// Overwrites without releasing anything, so it suits raw memory or a value whose ownership has
// moved on. A variant that still owns something needs VariantClear.
void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

// Releases what the variant owns and resets it to VT_EMPTY, so a second clear does nothing. The
// tag must have been set beforehand, since it decides what is freed.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!KnownType(v->vt)) return DISP_E_BADVARTYPE;
  // A by-reference variant owns nothing it points to; only the variant itself is reset.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      // A locked array cannot be destroyed; v then keeps its type and its array.
      if (HRESULT hr = SafeArrayDestroy(v->parray); Failed(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
      if (v->vt == VT_DISPATCH)
        v->pdispVal->Release();
      else
        v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

// Builds a complete copy on the side before touching dest, so a failure leaves dest's old value in
// place. dest must be initialised, because its old content is released.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (dest == source) return S_OK;
  if (!KnownType(source->vt)) return DISP_E_BADVARTYPE;
  // The bitwise copy is enough for numbers and by-reference values; the branches below give owned
  // content its own storage or reference.
  VARIANT copy = *source;
  if (!(source->vt & VT_BYREF)) {
    if (source->vt & VT_ARRAY) {
      copy.parray = nullptr;
      if (source->parray) {
        if (HRESULT hr = SafeArrayCopy(source->parray, &copy.parray); Failed(hr)) return hr;
      }
    } else if (source->vt == VT_BSTR) {
      if (source->bstrVal) {
        // Copying by length keeps NUL characters inside the text.
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (source->vt == VT_UNKNOWN && source->punkVal) {
      source->punkVal->AddRef();
    } else if (source->vt == VT_DISPATCH && source->pdispVal) {
      source->pdispVal->AddRef();
    }
  }
  // Clearing fails when dest holds a locked array or an unknown type; the new copy must then be
  // released here. After this point source is no longer read, so it may live inside the value dest
  // is losing.
  if (HRESULT hr = VariantClear(dest); Failed(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// Like VariantCopy, but a by-reference source yields the value it refers to, so dest does not
// depend on the referenced storage.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (!(source->vt & VT_BYREF)) return VariantCopy(dest, source);
  if (!source->byref) return E_INVALIDARG;
  const VARTYPE t = source->vt & ~VT_BYREF;
  // One level, as Read: a VARIANT that refers on, to itself among others, is refused.
  if (t == VT_VARIANT) {
    if (source->pvarVal->vt & VT_BYREF) return E_INVALIDARG;
    return VariantCopy(dest, source->pvarVal);
  }
  if (!KnownType(t) || t == VT_EMPTY || t == VT_NULL) return DISP_E_BADVARTYPE;
  // This temporary only borrows the referenced content. VariantCopy makes the owned copy, and the
  // temporary is never cleared, since that would free what the source still uses.
  VARIANT value;
  value.vt = t;
  if (t & VT_ARRAY) {
    value.parray = *source->pparray;
  } else {
    std::memcpy(&value.llVal, source->byref, ElementSize(t));
  }
  return VariantCopy(dest, &value);
}

// Same-type requests become a plain dereferencing copy; all others go through Read and one
// converter. The result is built in a local, so dest keeps its value when conversion fails and may
// be the same variant as source.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE vt) {
  (void)flags;
  if (!dest || !source) return E_INVALIDARG;
  if ((vt & VT_BYREF) || !KnownType(vt) || !KnownType(source->vt)) return DISP_E_BADVARTYPE;
  // VT_VARIANT as a target means any type will do, so it only removes the reference.
  if (vt == VT_VARIANT || vt == (source->vt & ~VT_BYREF)) {
    Variant copy;
    if (HRESULT hr = VariantCopyInd(&copy, source); Failed(hr)) return hr;
    // Ownership moves out of the local Variant before dest is cleared, so its cleanup has nothing
    // left to release.
    VARIANT out = copy.Detach();
    VariantClear(dest);
    *dest = out;
    return S_OK;
  }
  Value v;
  if (!Read(*source, &v)) return DISP_E_BADVARTYPE;
  // Arrays are only ever copied as the same type, above; they do not convert to or from anything
  // else.
  if (v.kind == Value::kArray || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;

  VARIANT out;
  out.vt = vt;
  HRESULT hr = S_OK;
  if (IsIntegerType(vt)) {
    Int i = 0;
    hr = ToInteger(v, vt, &i);
    // In range, so the low bytes of the two's complement are the value of every integer
    // member, which all start at the union's first byte.
    static_assert(std::endian::native == std::endian::little);
    // For -2 as VT_I2 the stored bytes begin FE FF, which read back as -2 in two bytes.
    if (Succeeded(hr)) out.ullVal = static_cast<uint64_t>(i);
  } else {
    switch (vt) {
      case VT_EMPTY:
        break;
      case VT_NULL:
        hr = v.kind == Value::kNull ? S_OK : DISP_E_TYPEMISMATCH;
        break;
      case VT_R4:
        hr = ToFloat(v, &out.fltVal);
        break;
      case VT_R8:
      case VT_DATE:
        if (vt == VT_DATE && v.kind == Value::kText) {
          hr = DISP_E_TYPEMISMATCH;  // dates are not read from text
          break;
        }
        hr = ToDouble(v, &out.dblVal);
        break;
      case VT_CY: {
        double d = 0;
        hr = ToDouble(v, &d);
        if (Succeeded(hr)) {
          Int scaled = 0;
          // Rounds to four decimals: 1.23456 scales to 12345.6 and is stored as 12346, that is
          // 1.2346. The limits are compared in 128 bits, before narrowing.
          if (!RoundToInteger(d * 10000.0, &scaled) || scaled < INT64_MIN || scaled > INT64_MAX)
            hr = DISP_E_OVERFLOW;
          else
            out.cyVal.int64 = static_cast<int64_t>(scaled);
        }
        break;
      }
      case VT_BOOL: {
        bool b = false;
        hr = ToBool(v, &b);
        out.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      }
      case VT_BSTR: {
        std::string text;
        hr = ToText(v, &text);
        if (Succeeded(hr)) {
          out.bstrVal = BstrFromUtf8(text);
          if (!out.bstrVal) hr = E_OUTOFMEMORY;
        }
        break;
      }
      case VT_ERROR:
        hr = v.kind == Value::kError ? S_OK : DISP_E_TYPEMISMATCH;
        out.scode = v.error;
        break;
      case VT_UNKNOWN:
        if (v.kind != Value::kObject) {
          hr = DISP_E_TYPEMISMATCH;
        } else {
          // A dispatch pointer is an unknown pointer; take a reference of our own.
          IUnknown* unknown = (source->vt & VT_BYREF) ? *source->ppunkVal : source->punkVal;
          if (unknown) unknown->AddRef();
          out.punkVal = unknown;
        }
        break;
      default:
        hr = DISP_E_TYPEMISMATCH;
    }
  }
  // A failed conversion has left nothing owned in out, so it can simply be dropped.
  if (Failed(hr)) return hr;
  // The converters above already refuse null; this catches VT_EMPTY, whose case accepts any
  // source.
  if (v.kind == Value::kNull && vt != VT_NULL) return DISP_E_TYPEMISMATCH;
  // Clear dest only now: dest may be source, whose value has been read.
  VariantClear(dest);
  *dest = out;
  return S_OK;
}

// The locale is ignored: numbers use a point and booleans are the English words everywhere.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID, uint16_t flags,
                            VARTYPE vt) {
  return VariantChangeType(dest, source, flags, vt);
}

Variant Variant::Int(int32_t value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
Variant Variant::Float(float value) {
  Variant v;
  v.vt = VT_R4;
  v.fltVal = value;
  return v;
}
Variant Variant::Double(double value) {
  Variant v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
Variant Variant::Bool(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
Variant Variant::Text(std::string_view utf8) {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = BstrFromUtf8(utf8);
  return v;
}
// A VT_BSTR without storage, which VariantToDisplayText shows as "null", whereas an allocated
// empty text shows as nothing.
Variant Variant::NullText() {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  return v;
}
Variant Variant::Error(SCODE code) {
  Variant v;
  v.vt = VT_ERROR;
  v.scode = code;
  return v;
}
// Takes a reference of its own, so the caller keeps and still has to release the one it came with.
// Dispatch does the same.
Variant Variant::Unknown(IUnknown* unknown) {
  Variant v;
  v.vt = VT_UNKNOWN;
  v.punkVal = unknown;
  if (unknown) unknown->AddRef();
  return v;
}
Variant Variant::Dispatch(IDispatch* dispatch) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = dispatch;
  if (dispatch) dispatch->AddRef();
  return v;
}
// Hands the content over without copying or counting. The reset leaves this object with nothing to
// release, and the caller must now clear the result.
VARIANT Variant::Detach() {
  VARIANT out = *this;
  VariantInit(this);
  return out;
}

// Text for people rather than a conversion: it never fails, writes booleans in lower case unlike
// ToText, and gives "?" for a variant Read refuses.
std::string VariantToDisplayText(const VARIANT& v) {
  Value value;
  if (!Read(v, &value)) return "?";
  switch (value.kind) {
    case Value::kNull:
      return "null";
    case Value::kText:
      return value.text ? BstrToUtf8(value.text) : "null";
    case Value::kBool:
      return value.b ? "true" : "false";
    case Value::kError:
      return "error " + FormatHresult(value.error);
    case Value::kObject:
      return "object";
    case Value::kArray:
      return "array";
    // Only empty, integers and reals get here, and ToText handles all three, so its result can be
    // ignored.
    default: {
      std::string text;
      ToText(value, &text);
      return text;
    }
  }
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count) {
  // Fewer types than ElementSize knows. Each one listed has a nonzero size, which the division
  // below depends on.
  switch (vt) {
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      break;
    default:
      return nullptr;
  }
  const size_t size = ElementSize(vt);
  // Dividing the limit avoids overflow in count times size; with 8-byte elements at most
  // 33,554,432 fit.
  if (count > kMaxArrayBytes / size) return nullptr;
  // Both bounds must be LONGs: the upper one is lower_bound + count - 1.
  const int64_t upper = int64_t{lower_bound} + count - 1;
  // An empty array has an upper bound one below its lower one: bound 0 with count 0 gives -1. The
  // lowest LONG with count 0 is refused, as that value would not fit.
  if (upper > INT32_MAX || upper < int64_t{INT32_MIN}) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!array) return nullptr;
  // Zeroed storage makes every slot a null text, a null pointer or an empty variant, so a
  // half-filled array can be destroyed. At least one element is requested because calloc may
  // return null for zero bytes, which would look like a failure.
  array->pvData = std::calloc(count ? count : 1, size);
  if (!array->pvData) {
    std::free(array);
    return nullptr;
  }
  array->cDims = 1;
  array->cbElements = static_cast<ULONG>(size);
  array->vt = vt;
  array->rgsabound[0].cElements = count;
  array->rgsabound[0].lLbound = lower_bound;
  return array;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
  // One dimension only, which is why the rest of the code reads just rgsabound[0].
  if (dims != 1 || !bounds) return nullptr;
  return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

namespace {

// Releases what the elements own but leaves stale pointers in text and interface slots, so the
// storage must be freed right afterwards.
void ClearElements(SAFEARRAY* array) {
  const ULONG n = array->rgsabound[0].cElements;
  for (ULONG i = 0; i < n; ++i) {
    char* element = static_cast<char*>(array->pvData) + size_t{i} * array->cbElements;
    switch (array->vt) {
      case VT_BSTR:
        SysFreeString(*reinterpret_cast<BSTR*>(element));
        break;
      case VT_VARIANT:
        VariantClear(reinterpret_cast<VARIANT*>(element));
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (auto* unknown = *reinterpret_cast<IUnknown**>(element)) unknown->Release();
        break;
      default:
        // Plain element types own nothing, so the first element ends the whole loop.
        return;
    }
  }
}

HRESULT Locate(const SAFEARRAY* array, const LONG* index, void** element) {
  if (!array || !index) return E_INVALIDARG;
  // The 64-bit subtraction cannot overflow. With lower bound 5 and three elements, index 7 gives
  // offset 2 and index 8 gives 3, which is out of range.
  const int64_t offset = int64_t{*index} - array->rgsabound[0].lLbound;
  if (offset < 0 || offset >= array->rgsabound[0].cElements) return DISP_E_BADINDEX;
  *element = static_cast<char*>(array->pvData) + offset * array->cbElements;
  return S_OK;
}

// Copies one element value into out (deep for texts, variants and references).
HRESULT CopyElement(VARTYPE vt, size_t size, const void* from, void* to) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(from);
      BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
      // A null text copies as null; only a failed allocation of a real one is an error.
      if (s && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(to) = copy;
      return S_OK;
    }
    case VT_VARIANT: {
      auto* target = static_cast<VARIANT*>(to);
      // The target is raw memory, and VariantCopy clears its destination, so without this it would
      // release garbage.
      VariantInit(target);
      return VariantCopy(target, static_cast<const VARIANT*>(from));
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* unknown = *static_cast<IUnknown* const*>(from);
      if (unknown) unknown->AddRef();
      *static_cast<IUnknown**>(to) = unknown;
      return S_OK;
    }
    default:
      std::memcpy(to, from, size);
      return S_OK;
  }
}

}  // namespace

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // A caller may still hold a pointer from SafeArrayAccessData, so the array stays whole until
  // every lock is gone.
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  // Locked while its elements go: an array that holds itself is met again locked, and its
  // element is left to this call rather than freed twice.
  ++array->cLocks;
  ClearElements(array);
  --array->cLocks;
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!array) return S_OK;
  // An array that holds itself would be copied without end.
  if (copying.size() >= kMaxArrayNesting ||
      std::find(copying.begin(), copying.end(), array) != copying.end()) {
    return E_INVALIDARG;
  }
  // The list holds only arrays still in progress, so one array referenced by two neighbouring
  // elements is copied twice rather than refused.
  copying.push_back(array);
  struct Done {
    // Runs on every return below, keeping the list right for the enclosing copy even after a
    // failure.
    ~Done() { copying.pop_back(); }
  } done;
  SAFEARRAY* copy =
      SafeArrayCreateVector(array->vt, array->rgsabound[0].lLbound, array->rgsabound[0].cElements);
  if (!copy) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
    const size_t at = size_t{i} * array->cbElements;
    if (HRESULT hr =
            CopyElement(array->vt, array->cbElements, static_cast<const char*>(array->pvData) + at,
                        static_cast<char*>(copy->pvData) + at);
        Failed(hr)) {
      // The slots not yet reached are still zero, so the partial copy can be destroyed like any
      // other.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // Locks nest: each needs its own unlock before SafeArrayDestroy will go ahead.
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // Without this check the unsigned count would wrap around and the array would stay locked.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // The pointer handed out is the array's own storage, not a copy, so the lock has to last until
  // the matching SafeArrayUnaccessData.
  SafeArrayLock(array);
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // Dimensions are numbered from 1.
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dim, LONG* bound) {
  // For an empty array the result is one below the lower bound, so a loop from lower to upper
  // bound runs zero times.
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound =
      static_cast<LONG>(int64_t{array->rgsabound[0].lLbound} + array->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = array->vt;
  return S_OK;
}

uint32_t SafeArrayGetDim(const SAFEARRAY* array) { return array ? array->cDims : 0; }
uint32_t SafeArrayGetElemsize(const SAFEARRAY* array) { return array ? array->cbElements : 0; }

// The caller owns the copy and must free, release or clear it. Whatever out held before is
// overwritten without being released.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* out) {
  void* element = nullptr;
  if (!out) return E_INVALIDARG;
  if (HRESULT hr = Locate(array, index, &element); Failed(hr)) return hr;
  return CopyElement(array->vt, array->cbElements, element, out);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value) {
  void* element = nullptr;
  if (HRESULT hr = Locate(array, index, &element); Failed(hr)) return hr;
  if (array->vt == VT_BSTR || array->vt == VT_UNKNOWN || array->vt == VT_DISPATCH ||
      array->vt == VT_VARIANT) {
    // The value is the BSTR or pointer itself (or a VARIANT*), not its address.
    alignas(VARIANT) char fresh[sizeof(VARIANT)];
    const void* from = array->vt == VT_VARIANT ? value : static_cast<const void*>(&value);
    // The new value is copied before the old one is released, so a failure leaves the element as
    // it was, and storing an element's own text or pointer back into it works.
    if (HRESULT hr = CopyElement(array->vt, array->cbElements, from, fresh); Failed(hr)) return hr;
    if (array->vt == VT_BSTR)
      SysFreeString(*static_cast<BSTR*>(element));
    else if (array->vt == VT_VARIANT)
      VariantClear(static_cast<VARIANT*>(element));
    else if (auto* old = *static_cast<IUnknown**>(element))
      old->Release();
    // Moves ownership of the fresh copy into the slot, so fresh must not be released afterwards.
    std::memcpy(element, fresh, array->cbElements);
    return S_OK;
  }
  // Only plain types need this check: a null text or interface pointer is a valid element, and
  // VariantCopy refuses a null VARIANT.
  if (!value) return E_INVALIDARG;
  std::memcpy(element, value, array->cbElements);
  return S_OK;
}

}  // namespace platform::com
