#include "player/engine/headless_engine.h"

#include "platform/window/window_system.h"
#include "player/engine/render_view.h"
#include "player/render/image_set.h"

namespace plenar {

CHeadlessEngine::~CHeadlessEngine() { StartStop(false, true); }

bool CHeadlessEngine::GetViewRect(CRenderView* view, CViewRect* out) {
  // A view on a window of the window layer answers that window's client area on screen;
  // other views have the set size at the origin.
  const uint32_t window = view ? view->GetWindow() : 0;
  platform::window::Rect client;
  if (window != 0 && platform::window::GetClientRect(window, &client)) {
    int32_t left = 0, top = 0, right = client.right, bottom = client.bottom;
    if (!platform::window::ClientToScreen(window, &left, &top) ||
        !platform::window::ClientToScreen(window, &right, &bottom)) {
      return false;
    }
    *out = {left, top, right, bottom};
    return true;
  }
  *out = {0, 0, width_, height_};
  return true;
}

void CHeadlessEngine::SetMousePointer(CImageSet* image_set) {
  Record(std::string("mouse pointer ") +
         (image_set && image_set->GetName() ? image_set->GetName() : "-"));
}

void CHeadlessEngine::ShowClickableCursor(bool clickable) {
  Record(clickable ? "clickable cursor on" : "clickable cursor off");
}

void CHeadlessEngine::SendMessageToHost(const char* text) {
  Record(std::string("message ") + (text ? text : "-"));
}

bool CHeadlessEngine::RequestDownload(const char* url, const char* target) {
  Record(std::string("download ") + (url ? url : "-") + " refused");
  return false;
}

bool CHeadlessEngine::BeginMouseCapture() {
  Record("capture begin");
  return true;
}

bool CHeadlessEngine::EndMouseCapture() {
  Record("capture end");
  return true;
}

std::vector<std::string> CHeadlessEngine::GetCalls() const {
  CCriticalSectionLock lock(calls_lock_);
  return calls_;
}

void CHeadlessEngine::Record(std::string call) {
  CCriticalSectionLock lock(calls_lock_);
  calls_.push_back(std::move(call));
}

}  // namespace plenar
