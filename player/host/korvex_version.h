// The version object a page creates to learn which player is installed: one dual
// interface with the read-only Version text, the same text as the control's.
#pragma once

#include "platform/com/dispatch.h"
#include "player/host/registration.h"

namespace plenar {

class IKorvexVersion : public com::IDispatch {
 public:
  using Base = com::IDispatch;
  static constexpr com::IID kIid = kIidKorvexVersion;
  virtual com::HRESULT get_Version(com::BSTR* value) = 0;
};

const com::InterfaceDesc& KorvexVersionInterface();

class CKorvexVersion final
    : public com::ComObject<CKorvexVersion, com::DispatchImpl<CKorvexVersion, IKorvexVersion>> {
 public:
  // E_POINTER for a null pointer, else a new BSTR (E_OUTOFMEMORY when none can be made).
  com::HRESULT get_Version(com::BSTR* value) override;

  static const com::InterfaceDesc& DispatchDesc() { return KorvexVersionInterface(); }
  com::HRESULT CallMember(const com::MemberDesc& member, com::DispatchTable::Access access,
                          com::VARIANT* args, uint32_t count, com::VARIANT* result);
};

}  // namespace plenar
