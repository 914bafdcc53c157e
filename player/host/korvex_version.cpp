/*
 * Answers the version text both by a direct call and through dispatch, where a constant table
 * describes the single member and CallMember forwards to get_Version, so both routes give the same
 * string.
 */
#include "player/host/korvex_version.h"

#include <iterator>

#include "platform/com/bstr.h"
#include "player/host/control_properties.h"

namespace plenar {

namespace {

constexpr com::MemberDesc kVersionMembers[] = {
    {1, "Version", com::MemberKind::kReadOnlyProperty, com::VT_BSTR, nullptr, 0, "Korvex Version"},
};
constexpr com::InterfaceDesc kVersionDesc{kIidKorvexVersion, "IKorvexVersion", kVersionMembers,
                                          std::size(kVersionMembers),
                                          "Korvex Version and Detection interface"};

}  // namespace

const com::InterfaceDesc& KorvexVersionInterface() { return kVersionDesc; }

com::HRESULT CKorvexVersion::get_Version(com::BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = com::SysAllocString(kKorvexVersion);
  return *value ? com::S_OK : com::E_OUTOFMEMORY;
}

com::HRESULT CKorvexVersion::CallMember(const com::MemberDesc& member,
                                        com::DispatchTable::Access, com::VARIANT*, uint32_t,
                                        com::VARIANT* result) {
  // Must match the id in the member table above.
  if (member.id != 1) return com::DISP_E_MEMBERNOTFOUND;
  com::BSTR text = nullptr;
  const com::HRESULT hr = get_Version(&text);
  if (com::Failed(hr)) return hr;
  // The new string passes to the caller through the result; without a result nobody would own it,
  // so it is freed here and the call still succeeds.
  if (result) {
    result->vt = com::VT_BSTR;
    result->bstrVal = text;
  } else {
    com::SysFreeString(text);
  }
  return com::S_OK;
}

}  // namespace plenar
