// Input as the window system hands it out: the state of the keys and mouse buttons as of
// the input delivered so far, the active top-level window with its activation notices,
// and scripted input, which reaches windows the way a backend's events do (memory: posted
// messages; GTK: GDK events put into its queue, so GTK's translation runs).
#pragma once

#include <cstdint>

#include "platform/window/keyboard.h"
#include "platform/window/window_system.h"

namespace platform::window {

// The key's state: bit 15 while it is held, bit 0 while a toggle key is on. The mouse
// buttons count as keys 1 (left), 2 (right) and 4 (middle).
int16_t GetKeyState(uint32_t virtual_key);
KeyboardState GetKeyboardState();
// The mouse buttons held, as kMk* bits (shift and control included from the keys).
uint64_t GetMouseKeyBits();
// Backends record what they deliver here.
void RecordKey(uint32_t virtual_key, bool down);
void RecordMouseButton(uint64_t mk_bit, bool down);
void ClearInputState();

// The active top-level window (0: the program is not active). Activating sends
// WM_ACTIVATE (kWaInactive, the new one) to the window that loses it, WM_ACTIVATE
// (kWaActive, the old one) to the new one, and, when the program's own activity changes,
// delivers the notice WM_ACTIVATEAPP (1 or 0) to every subscriber.
WindowId GetActiveWindow();
bool SetActiveWindow(WindowId window);

// The window that takes key input (0: none). Changing it sends WM_KILLFOCUS (wparam the
// new one) to the window that loses it, then WM_SETFOCUS (wparam the old one) to the new
// one. Returns the previous one; a dead window changes nothing and gives 0.
WindowId SetFocus(WindowId window);
WindowId GetFocus();

// A top-level window that stays above the others and is never activated: popup menus'
// and hints' windows (kPopup), and tool palettes (kTool). (x, y) is on screen.
enum class FloatingKind { kPopup, kTool };
WindowId CreateFloatingWindow(FloatingKind kind, int32_t x, int32_t y, int32_t width,
                              int32_t height);

// Scripted input for the window (a top-level window; (x, y) in its client area).
// Buttons are 1 left, 2 middle, 3 right. A key goes down or up by its virtual key; the
// characters the US layout types with the keys held follow a key going down as WM_CHAR.
// False for a dead window or a bad button.
bool InputMouseMove(WindowId window, int32_t x, int32_t y);
bool InputMouseButton(WindowId window, int button, bool down, int32_t x, int32_t y);
// notches > 0 turn the wheel away from the user.
bool InputMouseWheel(WindowId window, int32_t x, int32_t y, int32_t notches);
bool InputKey(WindowId window, uint32_t virtual_key, bool down);
// A character no key types: WM_CHAR with the code point.
bool InputChar(WindowId window, uint32_t code_point);

}  // namespace platform::window
