// What the window system's tables tell a native backend, when one is selected (internal
// to this layer). Without one, the tables are the whole window system.
#pragma once

#include <cstdint>

#include "platform/window/cursors.h"
#include "platform/window/window_system.h"

namespace platform::window::native {

class Hooks {
 public:
  virtual ~Hooks() = default;
  // On the UI thread, after the tables changed.
  virtual void Destroyed(WindowId window) = 0;
  virtual void Resized(WindowId window, int32_t width, int32_t height) = 0;
  virtual void Moved(WindowId window, int32_t x, int32_t y) = 0;
  // Any thread, and never waiting: the picture changed inside rect; a message was
  // posted; the cursor or its visibility changed; the cursor should move on screen.
  virtual void Changed(WindowId window, const Rect& rect) = 0;
  virtual void Wake() = 0;
  virtual void CursorChanged() = 0;
  virtual void WarpCursor(int32_t x, int32_t y) = 0;
};

// Null while the memory backend serves alone.
Hooks* Current();
void Install(Hooks* hooks);

// The cursor state that a backend shows: the current cursor's image, and whether the show
// counter lets it show.
CursorImage ShownCursor(bool* visible);
// Records where the pointer is, as the backend saw it, without moving it.
void RecordCursorPos(int32_t x, int32_t y);
// The screen's size in pixels (1024 x 768 until a backend says otherwise).
void SetScreenSize(int32_t width, int32_t height);

}  // namespace platform::window::native

namespace platform::window {
// Scripted input as GDK events (backend.cpp): button 0 moves (notches != 0 turns the
// wheel).
bool GtkInputMouse(WindowId window, int button, bool down, int32_t x, int32_t y,
                   int32_t notches);
bool GtkInputKey(WindowId window, uint32_t virtual_key, bool down);
}  // namespace platform::window

namespace platform::window::native {

}  // namespace platform::window::native
