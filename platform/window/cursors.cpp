// The mouse state of the in-memory window system, under one lock of its own.
#include "platform/window/cursors.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/window/messages.h"
#include "platform/window/native.h"

namespace platform::window {
namespace {

constexpr int32_t kScreenWidth = 1024;
constexpr int32_t kScreenHeight = 768;
constexpr int32_t kCursorSize = 32;

// The mutex guards all the other fields. Handles start at 1 and only count up, so 0 can mean "no
// cursor" and a destroyed handle is not given out again.
struct State {
  std::mutex mutex;
  int32_t screen_width = kScreenWidth;
  int32_t screen_height = kScreenHeight;
  Point position{kScreenWidth / 2, kScreenHeight / 2};
  WindowId capture = 0;
  CursorHandle next_handle = 1;
  std::map<CursorHandle, CursorImage> cursors;
  std::map<int, CursorHandle> standard;
  CursorHandle current = 0;
  int show_count = 0;
};

State& GetState() {
  // Never destroyed: worker threads may still post or look up windows while the process exits.
  static State& state = *new State;
  return state;
}

}  // namespace

int GetSystemMetrics(int index) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  switch (index) {
    case kSmCxScreen:
      return s.screen_width;
    case kSmCyScreen:
      return s.screen_height;
    case kSmCxCursor:
    case kSmCyCursor:
      return kCursorSize;
    case kSmCyVScroll:
    case kSmCxHScroll:
      return 17;
    default:
      return 0;
  }
}

bool GetCursorPos(Point* out) {
  if (!out) return false;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  *out = s.position;
  return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
  Point position;
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    // On the starting screen (-5, 5000) becomes (0, 767): the last valid pixel is one less than
    // the size.
    s.position = {std::clamp(x, 0, s.screen_width - 1), std::clamp(y, 0, s.screen_height - 1)};
    position = s.position;
  }
  // Called after the lock is released, with the copied position: a backend that reports the move
  // through RecordCursorPos takes the same mutex, which cannot be locked twice by one thread.
  if (native::Hooks* hooks = native::Current()) hooks->WarpCursor(position.x, position.y);
  return true;
}

bool ScreenToClient(WindowId window, Point* point) {
  if (!point) return false;
  int32_t x = 0, y = 0;
  // Turns the client origin (0, 0) into its place on screen, which is then subtracted: with the
  // origin at (100, 50), the point (130, 60) becomes (30, 10). For a window that fails here the
  // point stays untouched.
  if (!ClientToScreen(window, &x, &y)) return false;
  point->x -= x;
  point->y -= y;
  return true;
}

namespace {

// The capture moves to the window (0: released). The window that lost it hears of it, with
// the new holder in lparam; the backend learns of the move outside the lock.
WindowId MoveCapture(WindowId window) {
  WindowId previous = 0;
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    // Reading and replacing the holder under one lock means that of two threads moving the capture
    // at once, each sees its true predecessor and no loser goes unnotified.
    previous = s.capture;
    s.capture = window;
  }
  if (previous != window) {
    if (previous != 0) PostMessage(previous, kWmCaptureChanged, 0, static_cast<int64_t>(window));
    if (native::Hooks* hooks = native::Current()) hooks->CaptureChanged(window);
  }
  return previous;
}

}  // namespace

WindowId SetCapture(WindowId window) {
  // A dead window leaves the present capture as it is and returns 0, while 0 itself passes through
  // as a release.
  if (window != 0 && !IsWindow(window)) return 0;
  return MoveCapture(window);
}

bool ReleaseCapture() {
  MoveCapture(0);
  return true;
}

WindowId GetCapture() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // A capture held by a window that died is no capture.
  if (s.capture != 0 && !IsWindow(s.capture)) s.capture = 0;
  return s.capture;
}

const char* StandardCursorName(int id) {
  switch (id) {
    case kIdcArrow: return "default";
    case kIdcIBeam: return "text";
    case kIdcWait: return "wait";
    case kIdcCross: return "crosshair";
    case kIdcUpArrow: return "n-resize";
    case kIdcSizeNwse: return "nwse-resize";
    case kIdcSizeNesw: return "nesw-resize";
    case kIdcSizeWe: return "ew-resize";
    case kIdcSizeNs: return "ns-resize";
    case kIdcSizeAll: return "move";
    case kIdcNo: return "not-allowed";
    case kIdcHand: return "pointer";
    default: return nullptr;
  }
}

CursorHandle LoadStandardCursor(int id) {
  if (StandardCursorName(id) == nullptr) return 0;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // A first request inserts a zero handle here, which is filled in below; later requests find it
  // and return the same handle.
  CursorHandle& handle = s.standard[id];
  if (handle == 0) {
    handle = s.next_handle++;
    CursorImage& image = s.cursors[handle];
    image.width = image.height = kCursorSize;
    // The non-zero id is also what makes DestroyCursor refuse this cursor. Its pixels stay empty,
    // so a backend has to go by the id.
    image.standard_id = id;
  }
  return handle;
}

CursorHandle CreateArgbCursor(int32_t width, int32_t height, const uint32_t* pixels,
                              int32_t hot_x, int32_t hot_y) {
  // The hotspot must lie on a pixel: for a width of 3, hot_x may be 0 to 2. Sides are limited to
  // 256, so the pixel count stays at 65536 or less.
  if (!pixels || width <= 0 || height <= 0 || width > 256 || height > 256 || hot_x < 0 ||
      hot_y < 0 || hot_x >= width || hot_y >= height) {
    return 0;
  }
  CursorImage image;
  image.width = width;
  image.height = height;
  image.hot_x = hot_x;
  image.hot_y = hot_y;
  // The pixels are copied before the lock is taken, so other threads do not wait for the copy, and
  // the caller may free its array afterwards.
  image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const CursorHandle handle = s.next_handle++;
  s.cursors[handle] = std::move(image);
  return handle;
}

bool DestroyCursor(CursorHandle cursor) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const auto it = s.cursors.find(cursor);
  if (it == s.cursors.end() || it->second.standard_id != 0) return false;
  s.cursors.erase(it);
  // Together with the lookup in SetCursor this keeps current either 0 or a key of cursors.
  if (s.current == cursor) s.current = 0;
  return true;
}

CursorHandle SetCursor(CursorHandle cursor) {
  CursorHandle previous = 0;
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    previous = s.current;
    // An unknown or destroyed handle counts as 0, so it hides the cursor instead of being refused.
    s.current = s.cursors.count(cursor) ? cursor : 0;
    if (s.current == previous) return previous;
  }
  if (native::Hooks* hooks = native::Current()) hooks->CursorChanged();
  return previous;
}

CursorHandle GetCursor() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.current;
}

int ShowCursor(bool show) {
  int count = 0;
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    // The calls add up: after two hides, one show brings the count to -1 and the cursor stays
    // hidden until a second show.
    s.show_count += show ? 1 : -1;
    count = s.show_count;
  }
  // Only crossing between -1 and 0 changes what shows.
  if (native::Hooks* hooks = native::Current(); hooks && (count == 0 || count == -1)) {
    hooks->CursorChanged();
  }
  return count;
}

CursorImage GetCursorImage(CursorHandle cursor) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const auto it = s.cursors.find(cursor);
  return it == s.cursors.end() ? CursorImage{} : it->second;
}

namespace native {

CursorImage ShownCursor(bool* visible) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // Both conditions are needed: at start the counter is 0, yet nothing is visible because no
  // cursor is current.
  if (visible) *visible = s.show_count >= 0 && s.current != 0;
  const auto it = s.cursors.find(s.current);
  return it == s.cursors.end() ? CursorImage{} : it->second;
}

void RecordCursorPos(int32_t x, int32_t y) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // Only records the position and does not call WarpCursor, so a backend reporting where the
  // pointer went is not told to move it there again.
  s.position = {std::clamp(x, 0, s.screen_width - 1), std::clamp(y, 0, s.screen_height - 1)};
}

void SetScreenSize(int32_t width, int32_t height) {
  // Sizes below 1 are ignored because the clamps use size - 1 as their upper bound, which must not
  // fall below 0.
  if (width <= 0 || height <= 0) return;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.screen_width = width;
  s.screen_height = height;
}

}  // namespace native
}  // namespace platform::window
