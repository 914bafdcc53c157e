// The hosted web-browser control driven through its automation interface (IDispatch, by
// dispatch id) with its events taken from its connection point. Making the control and
// placing its window belong to whoever attaches it; this part holds to the contract only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "xtras/netpane/browser_events.h"
#include "xtras/netpane/browser_window.h"

namespace netpane {

// Sends document command `command` to the control's document (Document's object): the
// document's command target's Exec with no command group, the option, the input when
// has_input (a 32-bit integer variant) and no output. Set once at start-up by the part
// that knows the command target; the default does nothing, as for a document without one.
using DocumentCommandFn = void (*)(platform::com::IDispatch* document, uint32_t command,
                                   uint32_t option, bool has_input, int32_t input);
void SetDocumentCommand(DocumentCommandFn command);

class ComBrowserControl : public BrowserControl {
 public:
  // Where the control's window goes and how it takes the focus.
  struct WindowHooks {
    std::function<void(int32_t x, int32_t y, int32_t width, int32_t height)> move;
    std::function<void(bool parent)> focus;
    std::function<void()> destroy;  // runs once, after the events were disconnected
  };

  // Drives control (adding its own reference) and advises a sink handing its events to
  // window on the control's first connection point; null when the control answers no
  // IDispatch.
  static std::unique_ptr<ComBrowserControl> Attach(platform::com::IUnknown* control,
                                                   CWebBrowser2* window, WindowHooks hooks);
  ~ComBrowserControl() override;

  void Call(int32_t disp_id) override;
  void Navigate(std::string_view url) override;
  void Refresh2(int32_t level) override;
  std::string GetText(int32_t disp_id) override;
  bool Busy() override;
  void Exec(uint32_t command, uint32_t option, bool has_input, int32_t input) override;
  void Move(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void Focus(bool parent) override;

 private:
  ComBrowserControl() = default;
  platform::com::HRESULT Invoke(platform::com::DISPID id, platform::com::WORD flags,
                                platform::com::VARIANT* args, uint32_t count,
                                platform::com::VARIANT* result);

  platform::com::ComPtr<platform::com::IDispatch> automation_;
  platform::com::ComPtr<platform::com::IConnectionPoint> point_;
  platform::com::ComPtr<BrowserEventSink> sink_;
  platform::com::DWORD cookie_ = 0;
  WindowHooks hooks_;
};

}  // namespace netpane
