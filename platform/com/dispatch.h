// IDispatch over compiled-in type information.
//
// An interface is described by a static table (InterfaceDesc): each member with its
// DISPID, name, kind and declared types. DISPIDs are the contract; names are looked up
// ignoring ASCII case. DispatchTable::Invoke checks a call against the table, converts
// each argument to its declared type, and hands the implementation converted values in
// declared order, so an implementation never sees a wrong count or type.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::com {

// Special DISPIDs.
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
// Ambient properties a container answers.
inline constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
inline constexpr DISPID DISPID_AMBIENT_FONT = -703;
inline constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
inline constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
inline constexpr DISPID DISPID_AMBIENT_MESSAGEREFLECT = -706;
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
inline constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;
inline constexpr DISPID DISPID_AMBIENT_SHOWGRABHANDLES = -711;
inline constexpr DISPID DISPID_AMBIENT_SHOWHATCHING = -712;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYASDEFAULT = -713;
inline constexpr DISPID DISPID_AMBIENT_SUPPORTSMNEMONICS = -714;
inline constexpr DISPID DISPID_AMBIENT_AUTOCLIP = -715;
inline constexpr DISPID DISPID_AMBIENT_APPEARANCE = -716;
inline constexpr DISPID DISPID_AMBIENT_PALETTE = -726;
// Standard properties.
inline constexpr DISPID DISPID_BACKCOLOR = -501;
inline constexpr DISPID DISPID_ENABLED = -514;
inline constexpr DISPID DISPID_HWND = -515;

// Invoke flags.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Arguments of Invoke: rgvarg holds them last first; named arguments come first in rgvarg
// and are named by rgdispidNamedArgs.
struct DISPPARAMS {
  VARIANTARG* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  uint32_t cArgs = 0;
  uint32_t cNamedArgs = 0;
};

// Error details of a failed call. The callee allocates the BSTRs; the caller frees them
// (ClearExcepInfo).
struct EXCEPINFO {
  WORD wCode = 0;
  WORD wReserved = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  BSTR bstrHelpFile = nullptr;
  DWORD dwHelpContext = 0;
  void* pvReserved = nullptr;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
  SCODE scode = 0;
};
void ClearExcepInfo(EXCEPINFO* info);

// What a member is.
enum class MemberKind : uint8_t {
  kMethod,           // DISPATCH_METHOD; `type` is its result (VT_EMPTY: none)
  kProperty,         // get and put of `type`
  kReadOnlyProperty  // get of `type` only
};

struct ParamDesc {
  const char* name;
  VARTYPE type;  // VT_VARIANT: passed as given
};

struct MemberDesc {
  DISPID id;
  const char* name;
  MemberKind kind;
  VARTYPE type;
  const ParamDesc* params;  // in declared order; may be null when param_count is 0
  uint32_t param_count;
  const char* help;  // may be null
};

// A dispatch interface (a dual interface's automation part, or an event interface).
struct InterfaceDesc {
  IID iid;
  const char* name;
  const MemberDesc* members;
  uint32_t member_count;
  const char* help;  // may be null

  // The member with this DISPID, or null.
  const MemberDesc* FindById(DISPID id) const;
  // The member of this name (ASCII case ignored), or null.
  const MemberDesc* FindByName(std::u16string_view name) const;
  const MemberDesc* FindByName(std::string_view name) const;
};

// Type information handed across: the interface's description, plain data that lives as
// long as the library that made it.
class ITypeInfo : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // The described interface (S_OK), or E_POINTER.
  virtual HRESULT GetInterfaceDesc(const InterfaceDesc** desc) = 0;
  // For a coclass: its default interface and default source (either may be null).
  virtual HRESULT GetCoclassDesc(CLSID* clsid, const InterfaceDesc** default_interface,
                                 const InterfaceDesc** default_source) = 0;
};
// A type-information object describing one interface (and, for a class, its
// default source); null when memory runs out.
ITypeInfo* MakeTypeInfo(const InterfaceDesc* desc);
ITypeInfo* MakeClassInfo(const CLSID& clsid, const InterfaceDesc* default_interface,
                         const InterfaceDesc* default_source);

class IDispatch : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // 1 when type information is available, else 0.
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  // Ids of the member names[0] (and its parameters, names[1..]); DISP_E_UNKNOWNNAME with
  // DISPID_UNKNOWN for every name not found.
  virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep_info, uint32_t* arg_error) = 0;
};

// The argument checking and conversion of Invoke, for an implementation that answers
// by DISPID.
//
// Checks, in order: the member exists (DISP_E_MEMBERNOTFOUND), the flags fit its kind
// (a get is DISPATCH_PROPERTYGET or DISPATCH_METHOD without arguments, a put is
// DISPATCH_PROPERTYPUT/PUTREF with the one named argument DISPID_PROPERTYPUT, a method is
// DISPATCH_METHOD; else DISP_E_MEMBERNOTFOUND), named arguments only for a put
// (DISP_E_NONAMEDARGS), the argument count (DISP_E_BADPARAMCOUNT), each argument
// converts to its declared type (DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW with *arg_error
// the argument's position in rgvarg). Then `call` runs with the converted arguments in
// declared order; for a put, args[0] is the value. A failing HRESULT from `call` is
// reported as DISP_E_EXCEPTION with excep_info->scode set to it, the source being the
// interface's name, when the caller gave excep_info; otherwise it is returned as it is.
// A result is converted to the member's declared type when the caller asked for one.
class DispatchTable {
 public:
  enum class Access : uint8_t { kGet, kPut, kMethod };
  // args: `count` converted VARIANTs. result: null when the caller wants none, or an
  // empty VARIANT to fill.
  using CallFn = HRESULT (*)(void* self, const MemberDesc& member, Access access, VARIANT* args,
                             uint32_t count, VARIANT* result);

  explicit DispatchTable(const InterfaceDesc& desc) : desc_(desc) {}
  const InterfaceDesc& Desc() const { return desc_; }

  HRESULT GetIDsOfNames(OLECHAR** names, uint32_t count, DISPID* ids) const;
  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep_info,
                 uint32_t* arg_error, CallFn call, void* self) const;

 private:
  const InterfaceDesc& desc_;
};

// IDispatch over a DispatchTable, as a base listed in a ComObject (Interface may be a dual
// interface derived from IDispatch; QueryInterface then answers both). Derived provides
//   static const InterfaceDesc& DispatchDesc();
//   HRESULT CallMember(const MemberDesc&, DispatchTable::Access, VARIANT* args,
//                      uint32_t count, VARIANT* result);
template <class Derived, class Interface = IDispatch>
class DispatchImpl : public Interface {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    *info = MakeTypeInfo(&Derived::DispatchDesc());
    return *info ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    return DispatchTable(Derived::DispatchDesc()).GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep_info, uint32_t* arg_error) override {
    return DispatchTable(Derived::DispatchDesc())
        .Invoke(id, flags, params, result, excep_info, arg_error, &Thunk, this);
  }

 private:
  static HRESULT Thunk(void* self, const MemberDesc& member, DispatchTable::Access access,
                       VARIANT* args, uint32_t count, VARIANT* result) {
    return static_cast<Derived*>(static_cast<DispatchImpl*>(self))
        ->CallMember(member, access, args, count, result);
  }
};

// Client side: calls through any IDispatch, for hosts and tests.
// By name (GetIDsOfNames, then Invoke); args in declared order (reversed here).
HRESULT DispatchGet(IDispatch* object, DISPID id, VARIANT* result, EXCEPINFO* excep_info = nullptr);
HRESULT DispatchPut(IDispatch* object, DISPID id, const VARIANT& value,
                    EXCEPINFO* excep_info = nullptr);
HRESULT DispatchCall(IDispatch* object, DISPID id, const VARIANT* args, uint32_t count,
                     VARIANT* result, EXCEPINFO* excep_info = nullptr);
// DISPID of a name, or the failure of GetIDsOfNames.
HRESULT DispatchIdOf(IDispatch* object, std::string_view name, DISPID* id);

}  // namespace platform::com
