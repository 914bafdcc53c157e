/*
 * Implements a scripting object with a single readable property, reached late-bound through
 * IDispatch. A script host first turns the name into an id with GetIDsOfNames and then passes that
 * id to Invoke, which returns the text. One shared instance from Get serves all callers, so the
 * reference count never decides its lifetime.
 */
#include "xtras/netpane/external_dispatch.h"

#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace netpane {

namespace com = platform::com;

namespace {

// Full-width forms of ASCII (U+FF01 to U+FF5E) compare as the ASCII they stand for.
char16_t Narrow(char16_t c) { return c >= 0xFF01 && c <= 0xFF5E ? c - 0xFF01 + 0x21 : c; }

bool IsQukgby(const com::OLECHAR* name) {
  static constexpr std::u16string_view kName = u"qukgby";
  if (name == nullptr) return false;
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    // The length test comes first, so a longer name never reads past kName. Case matters, while a
    // full-width U+FF51 narrows to 0x71 and matches "q".
    if (i >= kName.size() || Narrow(name[i]) != kName[i]) return false;
  }
  return i == kName.size();
}

}  // namespace

CExternalDispatch& CExternalDispatch::Get() {
  // Never destroyed: page scripts may still hold it while the process exits.
  static CExternalDispatch& external = *new CExternalDispatch();
  return external;
}

HRESULT CExternalDispatch::QueryInterface(com::REFIID iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IDispatch::kIid || iid == com::IidOf<com::IUnknown>()) {
    *object = static_cast<com::IDispatch*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

ULONG CExternalDispatch::AddRef() { return ++refs_; }
// Reaching zero deletes nothing, because the instance from Get is meant to outlive its holders.
ULONG CExternalDispatch::Release() { return --refs_; }

HRESULT CExternalDispatch::GetTypeInfoCount(uint32_t*) { return com::E_NOTIMPL; }
HRESULT CExternalDispatch::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) {
  return com::E_NOTIMPL;
}

HRESULT CExternalDispatch::GetIDsOfNames(com::REFIID, com::OLECHAR** names, uint32_t count,
                                         com::LCID, com::DISPID* ids) {
  if (count != 0 && (names == nullptr || ids == nullptr)) return com::E_POINTER;
  HRESULT hr = com::S_OK;
  // An unknown name does not stop the loop: each name gets its id or DISPID_UNKNOWN, and a single
  // miss makes the whole call return DISP_E_UNKNOWNNAME.
  for (uint32_t i = 0; i < count; ++i) {
    if (IsQukgby(names[i])) {
      ids[i] = kDispQukgby;
    } else {
      ids[i] = com::DISPID_UNKNOWN;
      hr = com::DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

HRESULT CExternalDispatch::Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD flags,
                                  com::DISPPARAMS*, com::VARIANT* result, com::EXCEPINFO*,
                                  uint32_t*) {
  if (id == kDispQukgby && (flags & com::DISPATCH_PROPERTYGET) != 0 && result != nullptr) {
    // Clearing frees what the variant held, so it must arrive initialized. The new string then
    // belongs to the caller.
    com::VariantClear(result);
    result->vt = com::VT_BSTR;
    result->bstrVal = com::BstrFromUtf8("Zvekfk");
  }
  // Other ids and property writes also succeed, leaving the result untouched.
  return com::S_OK;
}

}  // namespace netpane
