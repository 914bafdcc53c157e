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

// The web-browser control's class id.
inline constexpr platform::com::CLSID CLSID_WebBrowser = {
    0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};

// Makes the object of class clsid, with its control site, activated in place in the
// window-layer window `window` (one reference in *control); a failure code when no browser
// can be made. Set once at start-up; the default makes none.
using BrowserObjectCreator = platform::com::HRESULT (*)(const platform::com::CLSID& clsid,
                                                        uint32_t window,
                                                        platform::com::IUnknown** control);
void SetBrowserObjectCreator(BrowserObjectCreator creator);

// The browser window's factory over the creator: a window of the window layer in the native
// parent over rect (id kBrowserControlId), the control made in it and attached.
std::unique_ptr<BrowserControl> MakeComBrowserControl(MoaNativeWindow parent, const MoaRect& rect,
                                                      CWebBrowser2* window);

class ComBrowserControl : public BrowserControl {
 public:
  // Where the control's window goes and how it takes the focus.
  struct WindowHooks {
    std::function<void(int32_t x, int32_t y, int32_t width, int32_t height)> move;
    std::function<void(bool parent)> focus;
    std::function<void()> destroy;  // runs once, after the events were disconnected
  };

  // Drives control (adding its own reference) and advises a sink handing its events to
  // window on the control's event connection point (else its first); null when it answers no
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
