// The keyboard as key messages describe it: virtual-key codes, the state of every key
// (down, toggled) and the characters a key makes under the keyboard's layout. A window
// backend hands its keyboard to whoever translates its key messages; the US-layout
// keyboard here keeps a state that its owner sets, for the headless backend and tests.
#pragma once

#include <array>
#include <cstdint>

namespace platform::window {

// Virtual-key codes, with the numbers key messages carry.
enum VirtualKey : uint32_t {
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,  // Alt
  kVkCapital = 0x14,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPrior = 0x21,  // Page Up
  kVkNext = 0x22,   // Page Down
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVk0 = 0x30,        // '0' to '9' follow
  kVkA = 0x41,        // 'A' to 'Z' follow
  kVkNumpad0 = 0x60,  // numeric pad 0 to 9 follow
  kVkMultiply = 0x6A,
  kVkAdd = 0x6B,
  kVkSubtract = 0x6D,
  kVkDecimal = 0x6E,
  kVkDivide = 0x6F,
  kVkF1 = 0x70,  // F1 to F24 follow
  kVkNumLock = 0x90,
  kVkLeftShift = 0xA0,
  kVkRightShift = 0xA1,
  kVkLeftControl = 0xA2,
  kVkRightControl = 0xA3,
  kVkOemSemicolon = 0xBA,     // ; :
  kVkOemPlus = 0xBB,          // = +
  kVkOemComma = 0xBC,         // , <
  kVkOemMinus = 0xBD,         // - _
  kVkOemPeriod = 0xBE,        // . >
  kVkOemSlash = 0xBF,         // / ?
  kVkOemBacktick = 0xC0,      // ` ~
  kVkOemOpenBracket = 0xDB,   // [ {
  kVkOemBackslash = 0xDC,     // \ |
  kVkOemCloseBracket = 0xDD,  // ] }
  kVkOemQuote = 0xDE,         // ' "
};

// The state of the 256 virtual keys: kKeyDown while a key is held, kKeyToggled while a
// toggle key (caps lock, num lock) is on.
using KeyboardState = std::array<uint8_t, 256>;
inline constexpr uint8_t kKeyDown = 0x80;
inline constexpr uint8_t kKeyToggled = 0x01;

// The scan code of a key message: bits 16-23 of its key data.
constexpr uint32_t ScanCodeOf(uint32_t key_data) { return (key_data >> 16) & 0xFFu; }

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The state of every key as of the key message being handled.
  virtual KeyboardState GetState() const = 0;
  // The characters that the key makes under this keyboard's layout with the given state:
  // writes at most two into out and returns how many (0 when the key makes none).
  virtual int ToAscii(uint32_t virtual_key, uint32_t scan_code, const KeyboardState& state,
                      char out[2]) const = 0;
};

// The US layout, with a key state that its owner sets. Shift (either), caps lock and
// control act as on that layout: control with a letter makes its control character, with
// other printable keys nothing, and control with Alt makes nothing at all.
class UsKeyboard final : public Keyboard {
 public:
  void SetKeyDown(uint32_t virtual_key, bool down);
  void SetToggled(uint32_t virtual_key, bool on);

  KeyboardState GetState() const override { return state_; }
  int ToAscii(uint32_t virtual_key, uint32_t scan_code, const KeyboardState& state,
              char out[2]) const override;

 private:
  KeyboardState state_{};
};

}  // namespace platform::window
