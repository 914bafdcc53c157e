// The sink the browser window advises on the control's event connection point: the
// control's events arrive as IDispatch::Invoke calls by event number and are handed to the
// window's On* handlers. Unknown and ignored event numbers answer S_OK.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "xtras/netpane/browser_window.h"

namespace netpane {

class BrowserEventSink
    : public platform::com::ComObject<BrowserEventSink, platform::com::IDispatch> {
 public:
  explicit BrowserEventSink(CWebBrowser2* window) : window_(window) {}

  platform::com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  platform::com::HRESULT GetTypeInfo(uint32_t, platform::com::LCID,
                                     platform::com::ITypeInfo**) override;
  platform::com::HRESULT GetIDsOfNames(platform::com::REFIID, platform::com::OLECHAR**, uint32_t,
                                       platform::com::LCID, platform::com::DISPID*) override;
  // Arguments arrive last first in rgvarg; texts as BSTRs (or by reference to a VARIANT
  // holding one), the cancel flags by reference to a VARIANT_BOOL.
  platform::com::HRESULT Invoke(platform::com::DISPID id, platform::com::REFIID,
                                platform::com::LCID, platform::com::WORD,
                                platform::com::DISPPARAMS* params, platform::com::VARIANT* result,
                                platform::com::EXCEPINFO*, uint32_t*) override;

  // The window goes before the control: events after that are dropped.
  void Detach() { window_ = nullptr; }

 private:
  CWebBrowser2* window_;
};

}  // namespace netpane
