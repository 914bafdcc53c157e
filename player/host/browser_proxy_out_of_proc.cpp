#include "player/host/browser_proxy_out_of_proc.h"

namespace plenar {

CP3DBrowserProxyWinIEOutOfProc::CP3DBrowserProxyWinIEOutOfProc() = default;
CP3DBrowserProxyWinIEOutOfProc::~CP3DBrowserProxyWinIEOutOfProc() = default;

// The mouse state is mirrored locally, as the control reads it after every input.
void CP3DBrowserProxyWinIEOutOfProc::OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t) {
  mouse_x_ = x;
  mouse_y_ = y;
  buttons_ = buttons;
  mouse_moved_ = true;
}

void CP3DBrowserProxyWinIEOutOfProc::OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t) {
  mouse_x_ = x;
  mouse_y_ = y;
  buttons_ |= buttons;
}

void CP3DBrowserProxyWinIEOutOfProc::OnMouseUp(int32_t x, int32_t y, uint8_t held) {
  mouse_x_ = x;
  mouse_y_ = y;
  buttons_ &= held;
}

void CP3DBrowserProxyWinIEOutOfProc::SetObjectUrl(const char* url) {
  if (url)
    object_url_ = url;
  else
    object_url_.reset();
}

}  // namespace plenar
