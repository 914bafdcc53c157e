// Inside the browser control: the browser behind it (simulated or WebKit) and what that
// browser tells and asks the control. The control turns these calls into events on its
// sinks and questions to its site. Internal to this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/types.h"
#include "platform/com/variant.h"

namespace platform::web {

// What a browser tells and asks its control, on the UI thread.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // Before any request of a navigation of any frame and before each redirect hop: true
  // cancels it. frame is empty for the top-level page.
  virtual bool BeforeNavigate(const std::string& url, const std::string& frame) = 0;
  // A page asks for a new window: true refuses it.
  virtual bool NewWindow(const std::string& url) = 0;
  virtual void DownloadBegin() = 0;
  virtual void DownloadComplete() = 0;
  virtual void NavigateComplete(const std::string& url) = 0;
  virtual void TitleChange(const std::string& title) = 0;
  virtual void CommandState(int32_t command, bool enable) = 0;
  virtual void DocumentComplete(const std::string& url) = 0;
  virtual void StatusText(const std::string& text) = 0;
  // A right click at (x, y) of the view: the site's answer (S_OK: show no menu).
  virtual com::HRESULT ContextMenu(int32_t x, int32_t y) = 0;
  // Reads window.external's property name through the site's external object: S_OK and
  // its text, or the failure (DISP_E_UNKNOWNNAME for an unknown name).
  virtual com::HRESULT ReadExternal(const std::string& name, std::string* value) = 0;
  // The site's host-information flags (0 when it gives none).
  virtual uint32_t HostFlags() = 0;
};

struct EngineRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Shows the browser in the window parent at rect of it; false when it cannot.
  virtual bool Open(uint64_t parent, const EngineRect& rect) = 0;
  virtual void Place(const EngineRect& rect) = 0;
  // The view's window (0 without one).
  virtual uint64_t View() const = 0;
  // Ends the view (the control deactivates); loads stop and no more calls reach the host.
  virtual void Close() = 0;
  // Starts a navigation to an absolute URL; the browser asks BeforeNavigate itself.
  virtual void Navigate(const std::string& url) = 0;
  // History moves and reloads (each asks BeforeNavigate); false when there is nothing to
  // go to.
  virtual bool GoBack() = 0;
  virtual bool GoForward() = 0;
  virtual void Reload() = 0;
  virtual void Stop() = 0;
  virtual bool Busy() const = 0;
  virtual std::string Url() const = 0;
  virtual std::string Title() const = 0;
  virtual std::string MimeType() const = 0;
  // A document command (the numbers of IOleCommandTarget's standard group).
  virtual com::HRESULT Exec(uint32_t command, uint32_t option, const com::VARIANT* input) = 0;
};

std::unique_ptr<Engine> MakeSimulatedEngine(EngineHost* host);
// Null when WebKit cannot run here (no display).
std::unique_ptr<Engine> MakeWebKitEngine(EngineHost* host);

// "0xHHHHHHHH", as records and page scripts show a result.
std::string HresultText(com::HRESULT hr);

// Transfers of simulated browsers whose stop notice has not been handled yet (a transfer
// ends, and its worker is joined, when its notice is dispatched): tests drain them.
int SimulatedLoadsInFlight();

// Appends a line to the simulated browsers' record.
void AppendSimulatedRecord(std::string line);

}  // namespace platform::web
