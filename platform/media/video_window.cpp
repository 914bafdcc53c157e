/*
 * Keeps a child window on an owner and paints frames from the frame store into it, scaled to its
 * client area. Taking an owner creates the window, hooks its messages to Handle and starts the
 * timer that looks for new frames; position and full-screen changes go through Place, which moves
 * the window and repaints. Repaint compares the store's serial with painted_ so that an unchanged
 * frame is not drawn again, and a painted_ of zero forces a draw. Position, visibility and drain
 * outlive the window, so they can be set before there is an owner.
 */
#include "platform/media/video_window.h"

#include <cstdint>
#include <vector>

#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace platform::media {
namespace {

namespace pw = platform::window;

// New frames are looked for this often on the window's timer.
constexpr uint32_t kFrameTimerId = 1;
constexpr uint32_t kFrameTimerMs = 10;

constexpr uint32_t kFirstMouseMessage = 0x0200;
constexpr uint32_t kLastMouseMessage = 0x0209;

}  // namespace

ChildVideoWindow::~ChildVideoWindow() { Close(); }

bool ChildVideoWindow::SetOwner(uint64_t owner) {
  // The old window goes first, so a failed call leaves no window and no owner, while owner zero
  // simply detaches and succeeds.
  Close();
  if (owner == 0) return true;
  // A window of ours first; anything else is a host's socket or virtual parent.
  native_owner_ = !(owner <= UINT32_MAX && pw::IsWindow(static_cast<pw::WindowId>(owner)));
  if (native_owner_)
    window_ = pw::CreateWindowInParent(owner, x_, y_, width_, height_);
  else
    window_ = pw::CreateChildWindow(static_cast<pw::WindowId>(owner), x_, y_, width_, height_);
  owner_ = owner;
  if (window_ == 0) {
    owner_ = 0;
    return false;
  }
  pw::ShowWindow(window_, visible_);
  pw::SetInputTransparent(window_, true);
  pw::SetWindowProc(window_, pw::MakeWndProc([this](pw::WindowId w, uint32_t m, uint64_t wp,
                                                    int64_t lp) { return Handle(w, m, wp, lp); }));
  pw::SetTimer(window_, kFrameTimerId, kFrameTimerMs);
  painted_ = 0;
  Place();
  return true;
}

void ChildVideoWindow::Close() {
  if (window_ != 0) {
    pw::KillTimer(window_, kFrameTimerId);
    // The window procedure captures this, so it is detached before the window is destroyed and
    // Handle is not entered from then on.
    pw::SetWindowProc(window_, nullptr);
    pw::DestroyWindow(window_);
  }
  window_ = 0;
  owner_ = 0;
}

void ChildVideoWindow::SetWindowPosition(int32_t x, int32_t y, int32_t width, int32_t height) {
  x_ = x;
  y_ = y;
  width_ = width < 0 ? 0 : width;
  height_ = height < 0 ? 0 : height;
  Place();
}

void ChildVideoWindow::GetWindowPosition(int32_t* x, int32_t* y, int32_t* width,
                                         int32_t* height) const {
  *x = x_;
  *y = y_;
  *width = width_;
  *height = height_;
}

void ChildVideoWindow::SetVisible(bool visible) {
  visible_ = visible;
  if (window_ != 0) pw::ShowWindow(window_, visible);
  if (visible) Repaint();
}

void ChildVideoWindow::SetFullScreenMode(bool on) {
  full_screen_ = on;
  Place();
}

void ChildVideoWindow::Running() {
  if (auto_show_ && !visible_) SetVisible(true);
}

void ChildVideoWindow::Place() {
  if (window_ == 0) return;
  int32_t x = x_, y = y_, width = width_, height = height_;
  if (native_owner_) {
    // A native parent's size is its host's: full screen keeps the place.
    pw::PlaceInParent(window_, x, y, width, height);
  } else {
    const auto owner = static_cast<pw::WindowId>(owner_);
    if (full_screen_) {
      pw::Rect client;
      pw::GetClientRect(owner, &client);
      // Full screen covers the owner's client area from its origin; x_, y_, width_ and height_
      // stay untouched, so leaving the mode restores the earlier place.
      x = y = 0;
      width = client.right;
      height = client.bottom;
    }
    int32_t sx = x, sy = y;
    pw::ClientToScreen(owner, &sx, &sy);
    pw::MoveWindow(window_, sx, sy);
    pw::ResizeWindow(window_, width, height);
  }
  // The same frame must be scaled again for the new size, so the serial check in Repaint is
  // defeated.
  painted_ = 0;
  Repaint();
}

void ChildVideoWindow::Repaint() {
  if (window_ == 0) return;
  pw::Rect client;
  if (!pw::GetClientRect(window_, &client) || client.right <= 0 || client.bottom <= 0) return;
  // Read before scaling: if serial 7 is read and frame 8 arrives meanwhile, painted_ becomes 7 and
  // the next timer tick paints again.
  const uint64_t serial = frames_.Serial();
  if (serial == painted_ && painted_ != 0) return;
  std::vector<uint32_t> pixels;
  if (!frames_.Scale(client.right, client.bottom, &pixels)) return;
  pw::BitmapHeader header;
  header.width = client.right;
  header.height = -client.bottom;  // top row first
  header.bits = 32;
  const pw::DcHandle dc = pw::GetDC(window_);
  if (!dc) return;
  pw::SetDIBitsToDevice(dc, 0, 0, client.right, client.bottom, 0, 0, 0,
                        static_cast<uint32_t>(client.bottom), pixels.data(), header);
  pw::ReleaseDC(window_, dc);
  painted_ = serial;
}

int64_t ChildVideoWindow::Handle(uint32_t window, uint32_t message, uint64_t wparam,
                                 int64_t lparam) {
  if (message == pw::kWmTimer && wparam == kFrameTimerId) {
    if (visible_ && frames_.Serial() != painted_) Repaint();
    return 0;
  }
  if (message == pw::kWmPaint) {
    // The window's content needs redrawing even though the frame is unchanged.
    painted_ = 0;
    Repaint();
    pw::ValidateRect(window, nullptr);
    return 0;
  }
  // Messages 0x0200 to 0x0209 are consumed here even with no drain set; with one, they are posted
  // on with their parameters unchanged.
  if (message >= kFirstMouseMessage && message <= kLastMouseMessage) {
    if (drain_ != 0) pw::PostMessage(drain_, message, wparam, lparam);
    return 0;
  }
  return pw::DefWindowProc(window, message, wparam, lparam);
}

}  // namespace platform::media
