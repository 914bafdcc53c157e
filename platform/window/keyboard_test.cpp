/*
 * Tests the US keyboard through its public methods: first a table of keys and modifiers, then one
 * keyboard whose state changes between calls. Both tests pass a state from GetState to ToAscii,
 * because it reads modifiers from that argument alone.
 */
#include "platform/window/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::window {
namespace {

struct KeyCase {
  const char* name;
  uint32_t key;
  bool shift;
  bool caps;
  bool control;
  std::string expected;  // empty: the key makes no character
};

TEST(UsKeyboardTest, CharactersOfKeys) {
  const KeyCase kCases[] = {
      {"letter", kVkA + 16, false, false, false, "q"},
      {"shifted letter", kVkA + 16, true, false, false, "Q"},
      {"caps lock letter", kVkA, false, true, false, "A"},
      {"shift undoes caps lock", kVkA, true, true, false, "a"},
      {"digit", kVk0 + 8, false, false, false, "8"},
      {"shifted digit", kVk0 + 8, true, false, false, "*"},
      {"caps lock leaves digits", kVk0 + 8, false, true, false, "8"},
      {"numeric pad digit", kVkNumpad0 + 7, false, false, false, "7"},
      {"numeric pad plus", kVkAdd, false, false, false, "+"},
      {"numeric pad point", kVkDecimal, true, false, false, "."},
      {"minus", kVkOemMinus, false, false, false, "-"},
      {"shifted equals", kVkOemPlus, true, false, false, "+"},
      {"slash", kVkOemSlash, false, false, false, "/"},
      {"enter", kVkReturn, false, false, false, "\r"},
      {"space", kVkSpace, false, false, false, " "},
      {"control letter", kVkA + 2, false, false, true, "\x03"},
      {"control digit", kVk0 + 1, false, false, true, ""},
      {"arrow", kVkLeft, false, false, false, ""},
      {"delete", kVkDelete, false, false, false, ""},
      {"function key", kVkF1, false, false, false, ""},
      {"shift itself", kVkShift, true, false, false, ""},
      {"beyond the table", 300, false, false, false, ""},
  };
  for (const KeyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh keyboard for each case keeps modifiers from leaking into the next one.
    UsKeyboard keyboard;
    keyboard.SetKeyDown(kVkShift, c.shift);
    keyboard.SetToggled(kVkCapital, c.caps);
    keyboard.SetKeyDown(kVkControl, c.control);
    char out[2] = {};
    const int n = keyboard.ToAscii(c.key, 0, keyboard.GetState(), out);
    // The count is the string's length, so a return of 0 gives an empty string and matches the
    // cases that expect no character.
    EXPECT_EQ(std::string(out, n), c.expected);
  }
}

TEST(UsKeyboardTest, StateFollowsTheOwnerAndEitherShiftCounts) {
  UsKeyboard keyboard;
  keyboard.SetKeyDown(kVkRightShift, true);
  // This is a copy taken while right shift is down; later SetKeyDown calls do not reach it, which
  // is why the last ToAscii call fetches the state again.
  KeyboardState state = keyboard.GetState();
  EXPECT_EQ(state[kVkRightShift], kKeyDown);
  char out[2] = {};
  ASSERT_EQ(keyboard.ToAscii(kVk0 + 2, 0, state, out), 1);
  EXPECT_EQ(out[0], '@');

  // Shift is released and control and Alt are pressed, so the 0 below comes from that pair:
  // control with A alone would make character 1.
  keyboard.SetKeyDown(kVkRightShift, false);
  keyboard.SetKeyDown(kVkControl, true);
  keyboard.SetKeyDown(kVkMenu, true);
  EXPECT_EQ(keyboard.ToAscii(kVkA, 0, keyboard.GetState(), out), 0);
  // Shifting right by 16 drops the low 0x0001, and the mask keeps the eight bits 0x2A.
  EXPECT_EQ(ScanCodeOf(0x002A0001u), 0x2Au);
}

}  // namespace
}  // namespace platform::window
