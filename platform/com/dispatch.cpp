/*
 * Carries out late-bound calls with the help of tables that describe an interface's members.
 * DispatchTable::Invoke finds the member by id, decides between method, get and put, converts the
 * arguments to their declared types and passes them to a callback in declared order. The Dispatch
 * helpers work from the caller's side, packing arguments in the reversed order that Invoke
 * expects. Type infos store bare pointers to the descriptions, which must therefore outlive them.
 */
#include "platform/com/dispatch.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace platform::com {
namespace {

char Lower(char16_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// ASCII case is ignored; any other character must match exactly.
bool NameEquals(const char* declared, std::u16string_view name) {
  size_t i = 0;
  for (; declared[i]; ++i) {
    if (i >= name.size()) return false;
    const char16_t c = name[i];
    // The range check must come before Lower, which narrows to char: U+0161 would be cut to 0x61
    // and match "a".
    if (c >= 0x80 || Lower(c) != Lower(static_cast<unsigned char>(declared[i]))) return false;
  }
  // The declared name has ended, so a longer name, such as "Values" against "Value", is refused
  // here.
  return i == name.size();
}

class TypeInfo final : public ComObject<TypeInfo, ITypeInfo> {
 public:
  TypeInfo(const CLSID& clsid, const InterfaceDesc* desc, const InterfaceDesc* source)
      : clsid_(clsid), desc_(desc), source_(source) {}
  HRESULT GetInterfaceDesc(const InterfaceDesc** desc) override {
    if (!desc) return E_POINTER;
    *desc = desc_;
    return desc_ ? S_OK : E_FAIL;
  }
  HRESULT GetCoclassDesc(CLSID* clsid, const InterfaceDesc** default_interface,
                         const InterfaceDesc** default_source) override {
    if (!clsid || !default_interface || !default_source) return E_POINTER;
    *clsid = clsid_;
    *default_interface = desc_;
    *default_source = source_;
    return S_OK;
  }

 private:
  CLSID clsid_;
  const InterfaceDesc* desc_;
  const InterfaceDesc* source_;
};

}  // namespace

void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  // Clears the freed pointers too, so calling this twice on one structure is harmless.
  SysFreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

const MemberDesc* InterfaceDesc::FindById(DISPID id) const {
  for (uint32_t i = 0; i < member_count; ++i)
    if (members[i].id == id) return &members[i];
  return nullptr;
}

const MemberDesc* InterfaceDesc::FindByName(std::u16string_view name) const {
  for (uint32_t i = 0; i < member_count; ++i)
    if (NameEquals(members[i].name, name)) return &members[i];
  return nullptr;
}

const MemberDesc* InterfaceDesc::FindByName(std::string_view name) const {
  std::u16string wide(name.begin(), name.end());
  // Declared names match on ASCII alone, so a byte from 0x80 up settles the answer. For the rest,
  // widening byte by byte gives correct UTF-16.
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return nullptr;
  return FindByName(std::u16string_view(wide));
}

ITypeInfo* MakeTypeInfo(const InterfaceDesc* desc) { return MakeClassInfo(CLSID{}, desc, nullptr); }

ITypeInfo* MakeClassInfo(const CLSID& clsid, const InterfaceDesc* default_interface,
                         const InterfaceDesc* default_source) {
  // The caller receives the object's reference and must release it; the result is null when memory
  // runs out.
  return MakeComObjectNoThrow<TypeInfo>(clsid, default_interface, default_source).Detach();
}

HRESULT DispatchTable::GetIDsOfNames(OLECHAR** names, uint32_t count, DISPID* ids) const {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  // An unknown name does not end the work: its slot becomes DISPID_UNKNOWN, the other slots are
  // still filled in, and the error is returned at the end.
  HRESULT hr = S_OK;
  const MemberDesc* member =
      names[0] ? desc_.FindByName(std::u16string_view(names[0], OleStrLen(names[0]))) : nullptr;
  ids[0] = member ? member->id : DISPID_UNKNOWN;
  if (!member) hr = DISP_E_UNKNOWNNAME;
  // Further names are the member's parameters, numbered by position.
  for (uint32_t n = 1; n < count; ++n) {
    ids[n] = DISPID_UNKNOWN;
    // When the member itself is unknown there are no parameters to search, so each further name
    // stays unknown as well. For a member with parameters (x, y), the name "Y" gets id 1.
    for (uint32_t p = 0; member && names[n] && p < member->param_count; ++p) {
      if (NameEquals(member->params[p].name, std::u16string_view(names[n], OleStrLen(names[n])))) {
        ids[n] = static_cast<DISPID>(p);
        break;
      }
    }
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchTable::Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excep_info, uint32_t* arg_error, CallFn call,
                              void* self) const {
  DISPPARAMS none;
  if (!params) params = &none;
  // Checked before any array is read: a nonzero count needs its array, and named arguments are
  // counted within cArgs.
  if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  const MemberDesc* member = desc_.FindById(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;

  Access access;
  const ParamDesc* declared = member->params;
  uint32_t declared_count = member->param_count;
  // A put is handled as a call with one parameter of the property's type, so the conversion loop
  // below serves both. It is declared at this level because declared points to it until the loop
  // is done.
  ParamDesc put_param{"value", member->type};
  if (member->kind == MemberKind::kMethod) {
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    access = Access::kMethod;
  } else if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (member->kind != MemberKind::kProperty) return DISP_E_MEMBERNOTFOUND;
    // A put must name its single value DISPID_PROPERTYPUT. No named argument gives
    // DISP_E_PARAMNOTFOUND; a different name, or more than one, gives DISP_E_NONAMEDARGS.
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return params->cNamedArgs ? DISP_E_NONAMEDARGS : DISP_E_PARAMNOTFOUND;
    access = Access::kPut;
    declared = &put_param;
    declared_count = 1;
  } else if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
    access = Access::kGet;
    declared_count = 0;
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (access != Access::kPut && params->cNamedArgs) return DISP_E_NONAMEDARGS;
  // The match is exact: omitted arguments are not filled in, and a get with arguments is refused.
  if (params->cArgs != declared_count) return DISP_E_BADPARAMCOUNT;

  // rgvarg holds the arguments last first.
  std::vector<Variant> args(declared_count);
  for (uint32_t i = 0; i < declared_count; ++i) {
    // With three parameters, i = 0 reads rgvarg[2] and i = 2 reads rgvarg[0].
    const uint32_t position = declared_count - 1 - i;
    const VARIANT& given = params->rgvarg[position];
    const VARTYPE type = declared[i].type;
    // A parameter declared VT_VARIANT takes the value in whatever type it came, with by-reference
    // values resolved; other parameters are converted to their declared type.
    const HRESULT hr = type == VT_VARIANT ? VariantCopyInd(&args[i], &given)
                                          : VariantChangeType(&args[i], &given, 0, type);
    if (Failed(hr)) {
      // Reports the index within rgvarg, not the declared position, so the first of three
      // parameters is reported as 2.
      if (arg_error) *arg_error = position;
      return hr == E_OUTOFMEMORY ? hr : (hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH);
    }
  }

  Variant value;
  // A put yields no value, so result is left untouched even if one was passed.
  const bool wants_result = result != nullptr && access != Access::kPut;
  HRESULT hr =
      call(self, *member, access, args.data(), declared_count, wants_result ? &value : nullptr);
  if (Failed(hr)) {
    // With no place for the details the callback's own code is returned; otherwise it moves to
    // scode and the caller sees DISP_E_EXCEPTION.
    if (!excep_info) return hr;
    // Filled, not freed: callers hand the structure over empty.
    *excep_info = EXCEPINFO{};
    excep_info->scode = hr;
    excep_info->bstrSource = BstrFromUtf8(desc_.name ? desc_.name : "");
    return DISP_E_EXCEPTION;
  }
  if (wants_result) {
    const VARTYPE type = member->type;
    // An empty value is passed on unconverted, so a callback may leave the result unset whatever
    // type is declared.
    if (type != VT_EMPTY && type != VT_VARIANT && value.vt != type && value.vt != VT_EMPTY) {
      if (HRESULT c = VariantChangeType(&value, &value, 0, type); Failed(c)) return c;
    }
    // The old content is freed first, so result must be an initialised VARIANT. Failed calls
    // return earlier and leave it as it was.
    VariantClear(result);
    *result = value.Detach();
  }
  return hr;
}

HRESULT DispatchGet(IDispatch* object, DISPID id, VARIANT* result, EXCEPINFO* excep_info) {
  if (!object) return E_POINTER;
  DISPPARAMS params;
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                        &params, result, excep_info, nullptr);
}

HRESULT DispatchPut(IDispatch* object, DISPID id, const VARIANT& value, EXCEPINFO* excep_info) {
  if (!object) return E_POINTER;
  VARIANT arg = value;  // a shallow view: the callee does not own its arguments
  // Invoke accepts a put only when its value carries this name.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                        excep_info, nullptr);
}

HRESULT DispatchCall(IDispatch* object, DISPID id, const VARIANT* args, uint32_t count,
                     VARIANT* result, EXCEPINFO* excep_info) {
  if (!object) return E_POINTER;
  if (count && !args) return E_INVALIDARG;
  // Copies the structures, not what they point to: the strings and objects still belong to args,
  // so the copies are not cleared.
  std::vector<VARIANT> reversed(args, args + count);
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params{reversed.data(), nullptr, count, 0};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                        excep_info, nullptr);
}

HRESULT DispatchIdOf(IDispatch* object, std::string_view name, DISPID* id) {
  if (!object || !id) return E_POINTER;
  // GetIDsOfNames takes a non-const, null-terminated name, and this local string provides both.
  std::u16string wide = Utf8ToUtf16(name);
  OLECHAR* names[1] = {wide.data()};
  return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

}  // namespace platform::com
