// The object page scripts reach as window.external: one property, "qukgby", whose value is
// the text "Zvekfk". One object serves the whole process and is never freed.
#pragma once

#include "platform/com/dispatch.h"

namespace netpane {

using platform::com::HRESULT;
using platform::com::ULONG;

inline constexpr platform::com::DISPID kDispQukgby = 0x3039;

class CExternalDispatch : public platform::com::IDispatch {
 public:
  // The process's object.
  static CExternalDispatch& Get();

  HRESULT QueryInterface(platform::com::REFIID iid, void** object) override;
  // Counted, but the object is not freed at 0.
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, platform::com::LCID lcid,
                      platform::com::ITypeInfo** info) override;
  // "qukgby" (full-width letters count as their ASCII twins) is 0x3039; every other name
  // gets -1 and the call answers DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(platform::com::REFIID iid, platform::com::OLECHAR** names, uint32_t count,
                        platform::com::LCID lcid, platform::com::DISPID* ids) override;
  // A property get of 0x3039 with a result gives a new BSTR "Zvekfk"; S_OK in every case.
  HRESULT Invoke(platform::com::DISPID id, platform::com::REFIID iid, platform::com::LCID lcid,
                 platform::com::WORD flags, platform::com::DISPPARAMS* params,
                 platform::com::VARIANT* result, platform::com::EXCEPINFO* excep_info,
                 uint32_t* arg_error) override;

  ULONG refs() const { return refs_; }

 private:
  CExternalDispatch() = default;
  ULONG refs_ = 0;
};

}  // namespace netpane
