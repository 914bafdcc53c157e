// The input state both backends record, activation, and the memory backend's scripted
// input (GTK's lives in gtk_backend.cpp).
#include "platform/window/input.h"

#include <mutex>

#include "platform/window/backend.h"
#include "platform/window/cursors.h"
#include "platform/window/messages.h"
#include "platform/window/native.h"
#include "platform/window/notices.h"

namespace platform::window {
namespace {

// Records keys, mouse buttons, the active window and the focus behind one mutex, and turns
// scripted input into window messages. Activation and focus changes swap the stored window under
// the lock and send their messages after releasing it, so a handler can call back into these
// functions. Scripted mouse and key input goes to GTK when that is the current backend; otherwise
// the new key or button state is recorded first and the message posted after, so its state bits
// already include the event.
struct State {
  std::mutex mutex;
  UsKeyboard keyboard;
  uint64_t buttons = 0;
  WindowId active = 0;
  WindowId focus = 0;
};

State& GetState() {
  // Never destroyed: worker threads may still post or look up windows while the process exits.
  static State& state = *new State;
  return state;
}

// Packs x into the low word and y into the high word. The 16-bit casts stop a negative coordinate
// from spilling over: x = -1, y = 2 gives 0x0002FFFF.
int64_t PointParam(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                              static_cast<uint16_t>(x));
}

// Scan codes of the US layout's keys that scripts use most; others send 0.
uint32_t ScanCode(uint32_t vk) {
  switch (vk) {
    case kVkEscape: return 0x01;
    case kVkBack: return 0x0E;
    case kVkTab: return 0x0F;
    case kVkReturn: return 0x1C;
    case kVkControl: return 0x1D;
    case kVkShift: return 0x2A;
    case kVkMenu: return 0x38;
    case kVkSpace: return 0x39;
    default: return 0;
  }
}

}  // namespace

int16_t GetKeyState(uint32_t virtual_key) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // Only the low byte of the key counts, so 0x141 reads the same entry as 0x41.
  const uint8_t v = s.keyboard.GetState()[virtual_key & 0xFF];
  int16_t out = 0;
  // Bit 15 is the sign bit, so a held key reads as negative: -32768, or -32767 when it is also
  // toggled on.
  if (v & kKeyDown) out = static_cast<int16_t>(0x8000);
  if (v & kKeyToggled) out |= 1;
  return out;
}

KeyboardState GetKeyboardState() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.keyboard.GetState();
}

// Buttons and modifier keys are read under one lock, so the bits describe a single moment.
uint64_t GetMouseKeyBits() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  uint64_t bits = s.buttons;
  const KeyboardState k = s.keyboard.GetState();
  if (k[kVkShift] & kKeyDown) bits |= kMkShift;
  if (k[kVkControl] & kKeyDown) bits |= kMkControl;
  return bits;
}

void RecordKey(uint32_t virtual_key, bool down) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // The toggle flips as Caps Lock goes down, not on its release, so a full press flips it once
  // here.
  if (virtual_key == kVkCapital && down) {
    s.keyboard.SetToggled(kVkCapital, !(s.keyboard.GetState()[kVkCapital] & kKeyToggled));
  }
  s.keyboard.SetKeyDown(virtual_key, down);
}

void RecordMouseButton(uint64_t mk_bit, bool down) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.buttons = down ? s.buttons | mk_bit : s.buttons & ~mk_bit;
  // The buttons are keys too: VK_LBUTTON 1, VK_RBUTTON 2, VK_MBUTTON 4.
  if (mk_bit == kMkLButton) s.keyboard.SetKeyDown(1, down);
  if (mk_bit == kMkRButton) s.keyboard.SetKeyDown(2, down);
  if (mk_bit == kMkMButton) s.keyboard.SetKeyDown(4, down);
}

// Only keys and buttons are reset; the active window and the focus stay as they are.
void ClearInputState() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.keyboard = UsKeyboard();
  s.buttons = 0;
}

namespace {

// The window a slot of the state holds (a dead one counts as none).
WindowId Held(WindowId State::*slot) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // IsWindow runs with the mutex held, and the mutex is not recursive, so IsWindow must not call
  // back into a function here that locks it. Clearing the slot makes later reads give 0 as well.
  if (s.*slot != 0 && !IsWindow(s.*slot)) s.*slot = 0;
  return s.*slot;
}

// Puts the window in the slot; the one it held (a dead one counts as none).
WindowId Replace(WindowId State::*slot, WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // Reading the old window and storing the new one under one lock means two threads changing the
  // slot cannot both be told they replaced the same window.
  WindowId previous = s.*slot;
  if (previous != 0 && !IsWindow(previous)) previous = 0;
  s.*slot = window;
  return previous;
}

}  // namespace

WindowId GetActiveWindow() { return Held(&State::active); }

bool SetActiveWindow(WindowId window) {
  if (window != 0 && !IsWindow(window)) return false;
  // The slot changes before the messages go out, so a handler that asks for the active window
  // already sees the new one.
  const WindowId previous = Replace(&State::active, window);
  if (previous == window) return true;
  if (previous != 0) SendMessage(previous, kWmActivate, kWaInactive, window);
  if (window != 0) SendMessage(window, kWmActivate, kWaActive, previous);
  // True only when the program goes between no active window and some: 0 to A delivers 1, A to 0
  // delivers 0, and A to B delivers nothing.
  if ((previous == 0) != (window == 0)) DeliverNotice(0, kWmActivateApp, window != 0 ? 1 : 0, 0);
  return true;
}

WindowId SetFocus(WindowId window) {
  if (window != 0 && !IsWindow(window)) return 0;
  // As with activation, the new focus is in place before either window hears of it. Setting the
  // focus to its present holder sends nothing.
  const WindowId previous = Replace(&State::focus, window);
  if (previous == window) return previous;
  if (previous != 0) SendMessage(previous, kWmKillFocus, window, 0);
  if (window != 0) SendMessage(window, kWmSetFocus, previous, 0);
  return previous;
}

WindowId GetFocus() { return Held(&State::focus); }

namespace {

// Memory: the message goes to the capture's window, else the window, with the point in
// that window's client area.
bool PostMouse(WindowId window, uint32_t message, uint64_t bits, int32_t x, int32_t y) {
  int32_t sx = x, sy = y;
  // The point goes through screen coordinates because the capture may be another window. With
  // client origins at (100, 50) for the window and (80, 40) for the capture, (10, 5) becomes (110,
  // 55) on screen and (30, 15) for the target.
  if (!ClientToScreen(window, &sx, &sy)) return false;
  SetCursorPos(sx, sy);
  WindowId target = GetCapture();
  if (target == 0 || !IsWindow(target)) target = window;
  Point p{sx, sy};
  ScreenToClient(target, &p);
  if (message == kWmMouseMove) {
    // Posted ahead of the move, so the target settles its cursor before handling it. The low word
    // holds the hit-test code, the high word the mouse message that caused it.
    PostMessage(target, kWmSetCursor, target, kHtClient | (int64_t{kWmMouseMove} << 16));
  }
  return PostMessage(target, message, bits, PointParam(p.x, p.y));
}

}  // namespace

bool InputMouseMove(WindowId window, int32_t x, int32_t y) {
  if (!IsWindow(window)) return false;
  // Button 0 with no notches stands for a plain move in this call.
  if (CurrentBackend() == Backend::kGtk) return GtkInputMouse(window, 0, false, x, y, 0);
  return PostMouse(window, kWmMouseMove, GetMouseKeyBits(), x, y);
}

bool InputMouseButton(WindowId window, int button, bool down, int32_t x, int32_t y) {
  if (!IsWindow(window) || button < 1 || button > 3) return false;
  if (CurrentBackend() == Backend::kGtk) return GtkInputMouse(window, button, down, x, y, 0);
  // Indexed by button number, with entry 0 as filler since the check above admits only 1 to 3.
  // Middle is 2 and right is 3 here, unlike the key numbers in RecordMouseButton.
  static constexpr uint64_t kBits[] = {0, kMkLButton, kMkMButton, kMkRButton};
  static constexpr uint32_t kDown[] = {0, kWmLButtonDown, kWmMButtonDown, kWmRButtonDown};
  static constexpr uint32_t kUp[] = {0, kWmLButtonUp, kWmMButtonUp, kWmRButtonUp};
  // Recorded before the bits are read, so a down message includes its own button and an up message
  // leaves it out.
  RecordMouseButton(kBits[button], down);
  return PostMouse(window, down ? kDown[button] : kUp[button], GetMouseKeyBits(), x, y);
}

bool InputMouseWheel(WindowId window, int32_t x, int32_t y, int32_t notches) {
  if (!IsWindow(window)) return false;
  if (CurrentBackend() == Backend::kGtk) return GtkInputMouse(window, 0, false, x, y, notches);
  int32_t sx = x, sy = y;
  ClientToScreen(window, &sx, &sy);
  SetCursorPos(sx, sy);
  // The turn goes in the high word, cut to 16 bits so that a negative one keeps its sign there
  // without filling the bits above.
  const uint64_t wparam =
      (GetMouseKeyBits() & 0xFFFF) |
      (static_cast<uint64_t>(static_cast<uint16_t>(notches * kWheelDelta)) << 16);
  // Unlike the other mouse messages, the wheel carries screen coordinates and goes to the given
  // window even while another has the capture.
  return PostMessage(window, kWmMouseWheel, wparam, PointParam(sx, sy));
}

bool InputKey(WindowId window, uint32_t virtual_key, bool down) {
  if (!IsWindow(window) || virtual_key == 0 || virtual_key > 0xFF) return false;
  if (CurrentBackend() == Backend::kGtk) return GtkInputKey(window, virtual_key, down);
  // Must be read before RecordKey overwrites it; it becomes bit 30, which tells a repeat from a
  // first press.
  const bool was_down = (GetKeyState(virtual_key) & 0x8000) != 0;
  RecordKey(virtual_key, down);
  const KeyboardState state = GetKeyboardState();
  const bool alt = (state[kVkMenu] & kKeyDown) != 0;
  const uint32_t scan = ScanCode(virtual_key);
  // The low word is a repeat count of 1 and the scan code starts at bit 16. A first press of
  // Return gives 0x001C0001, and its release, with bits 30 and 31 set, 0xC01C0001.
  int64_t data = 1 | (int64_t{scan} << 16);
  if (alt) data |= int64_t{1} << 29;
  if (was_down) data |= int64_t{1} << 30;
  if (!down) data |= int64_t{1} << 31;
  // When Alt itself is released the recorded state no longer shows it held, so the second test
  // keeps that message a system one.
  const bool sys = alt || virtual_key == kVkMenu;
  const uint32_t message =
      down ? (sys ? kWmSysKeyDown : kWmKeyDown) : (sys ? kWmSysKeyUp : kWmKeyUp);
  if (!PostMessage(window, message, virtual_key, data)) return false;
  if (!down) return true;
  // The characters the key types; Alt's go as WM_SYSCHAR (the layout makes none with
  // Ctrl and Alt together).
  KeyboardState typed = state;
  // Alt is hidden from the layout so that it yields the plain character, which then goes out as
  // kWmSysChar.
  typed[kVkMenu] = 0;
  char chars[2];
  UsKeyboard layout;
  const int n = layout.ToAscii(virtual_key, scan, typed, chars);
  for (int i = 0; i < n; ++i) {
    // The layout could not see Alt, so the Ctrl and Alt combination has to be stopped here.
    if (alt && (state[kVkControl] & kKeyDown)) break;
    // The cast through uint8_t keeps a character above 0x7F from being sign-extended into a huge
    // value.
    PostMessage(window, alt ? kWmSysChar : kWmChar, static_cast<uint8_t>(chars[i]), data);
  }
  return true;
}

bool InputChar(WindowId window, uint32_t code_point) {
  if (!IsWindow(window)) return false;
  // Posted directly whichever backend runs, leaving the key state alone; the 1 is the repeat
  // count, with no scan code.
  return PostMessage(window, kWmChar, code_point, 1);
}

}  // namespace platform::window
