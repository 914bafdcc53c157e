/*
 * Checks the key table on its own and then the translation of key messages built on it. The table
 * tests pin the order, the codes, the look-ups and the pressed flags, comparing entries by pointer
 * where the same object must come back. The translation tests drive a simulated US keyboard whose
 * shift, caps lock and control state is set before each call, then take the keyboard away to show
 * what is left.
 */
#include "player/behaviour/key_trigger_map.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/window/keyboard.h"

namespace plenar {
namespace {

namespace pw = platform::window;

// Collects the names in list order, so that the positions below can be checked by index.
std::vector<std::string> Names(const CKeyList& list) {
  std::vector<std::string> names;
  for (const CKeyEntry* entry : list.Items<CKeyEntry>()) names.push_back(entry->GetName());
  return names;
}

TEST(KeyNameTableTest, HoldsTheSeventyNineKeysInOrder) {
  CKeyNameTable table;
  const std::vector<std::string> names = Names(table);
  ASSERT_EQ(names.size(), 79u);
  // A set drops duplicates, so an equal size proves that no name occurs twice; FindByName would
  // only ever reach the first of two.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 79u);

  const std::vector<std::string> head(names.begin(), names.begin() + 13);
  EXPECT_EQ(head, (std::vector<std::string>{"BackSpace", "Delete", "Tab", "Enter", "Esc", "Space",
                                            "Page Down", "Page Up", "Arrow Up", "Arrow Down",
                                            "Arrow Right", "Arrow Left", "0"}));
  // The 12 editing keys take places 0-11, so the digits run from 12 to 21, the capitals from 22 to
  // 47 and the small letters from 48 to 73; the five symbols end the list at 78.
  EXPECT_EQ(names[21], "9");
  EXPECT_EQ(names[22], "A");
  EXPECT_EQ(names[48], "a");
  const std::vector<std::string> tail(names.end() - 6, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"z", "*", "+", "-", "/", "."}));

  // Printable keys are coded by their character, the others by the system's own codes.
  for (const CKeyEntry* entry : table.Items<CKeyEntry>()) {
    // A one-character name marks a printable key; "Space" and the other long names are passed over
    // here.
    if (std::string(entry->GetName()).size() == 1) {
      EXPECT_EQ(entry->GetCode(), entry->GetName()[0]) << entry->GetName();
    }
  }
  EXPECT_EQ(table.FindByName("Delete")->GetCode(), 24);
  EXPECT_EQ(table.FindByName("Page Down")->GetCode(), 256);
  EXPECT_EQ(table.FindByName("Arrow Left")->GetCode(), 261);
  // Both sides must be the same entry, which shows that the letter index was filled while the list
  // was built.
  EXPECT_EQ(table.GetLetter(25), table.FindByName("Z"));
}

TEST(KeyNameTableTest, LookUpsAndTexts) {
  CKeyNameTable table;
  EXPECT_NE(table.FindByName("a"), table.FindByName("A"));
  // The entry is named "Space", and the match is exact in case.
  EXPECT_EQ(table.FindByName("space"), nullptr);
  EXPECT_EQ(table.FindByName(nullptr), nullptr);
  EXPECT_EQ(table.FindByCode('q'), table.FindByName("q"));
  EXPECT_EQ(table.FindByCode(300), nullptr);

  EXPECT_EQ(KeyCodeToText(table.FindByName("Page Down")), "256");
  EXPECT_EQ(KeyCodeToText(table.FindByName("a")), "a");
  // Code 24 lies within 0-255, so the text is the single character 0x18, while 256 above is
  // printed as digits.
  EXPECT_EQ(KeyCodeToText(table.FindByName("Delete")), "\x18");
  EXPECT_EQ(KeyCodeToText(nullptr), "");

  EXPECT_EQ(GetUpperCase(table.FindByName("q")), table.FindByName("Q"));
  EXPECT_EQ(GetUpperCase(table.FindByName("Q")), table.FindByName("Q"));
  EXPECT_EQ(GetUpperCase(table.FindByName("Space")), table.FindByName("Space"));
  EXPECT_EQ(GetUpperCase(nullptr), nullptr);
  EXPECT_EQ(table.Translate(0, 'A'), nullptr);
}

TEST(KeyNameTableTest, PressedFlagsReportEachChangeOnce) {
  CKeyNameTable table;
  CKeyEntry* a = table.FindByName("a");
  EXPECT_TRUE(a->MarkPressed());
  EXPECT_FALSE(a->MarkPressed());  // auto-repeat
  EXPECT_TRUE(a->MarkReleased());
  EXPECT_FALSE(a->MarkReleased());
  // Two keys are down before the clear, so clearing just one entry would fail the loop below.
  a->MarkPressed();
  table.FindByName("Tab")->MarkPressed();
  table.ClearPressed();
  for (const CKeyEntry* entry : table.Items<CKeyEntry>()) EXPECT_FALSE(entry->IsPressed());
}

// One key message with the keyboard state it arrives in, and the name of the entry it must give.
struct TranslateCase {
  const char* name;
  uint32_t virtual_key;
  bool shift;
  bool caps;
  const char* expected;  // null: not reported
};

TEST(KeyTriggerMapTest, TranslatesKeyMessagesOnTheUsLayout) {
  // Letter and digit keys are given as offsets: 16 places after A is Q. Shift+1 makes one
  // character, but an unlisted one, and its virtual key has no row to fall back on. Shifted space
  // still gives "Space", since that key is found by virtual key.
  const TranslateCase kCases[] = {
      {"letter", pw::kVkA, false, false, "a"},
      {"shifted letter", pw::kVkA, true, false, "A"},
      {"caps lock letter", pw::kVkA + 16, false, true, "Q"},
      {"digit", pw::kVk0 + 8, false, false, "8"},
      {"shift+8 is the star", pw::kVk0 + 8, true, false, "*"},
      {"shift+1 is not listed", pw::kVk0 + 1, true, false, nullptr},
      {"pad plus", pw::kVkAdd, false, false, "+"},
      {"pad point", pw::kVkDecimal, false, false, "."},
      {"minus", pw::kVkOemMinus, false, false, "-"},
      {"shifted minus is not listed", pw::kVkOemMinus, true, false, nullptr},
      {"slash", pw::kVkOemSlash, false, false, "/"},
      {"delete", pw::kVkDelete, false, false, "Delete"},
      {"backspace", pw::kVkBack, false, false, "BackSpace"},
      {"tab", pw::kVkTab, false, false, "Tab"},
      {"enter", pw::kVkReturn, false, false, "Enter"},
      {"escape", pw::kVkEscape, false, false, "Esc"},
      {"space", pw::kVkSpace, true, false, "Space"},
      {"page up", pw::kVkPrior, false, false, "Page Up"},
      {"page down", pw::kVkNext, false, false, "Page Down"},
      {"left", pw::kVkLeft, false, false, "Arrow Left"},
      {"up", pw::kVkUp, false, false, "Arrow Up"},
      {"right", pw::kVkRight, false, false, "Arrow Right"},
      {"down", pw::kVkDown, false, false, "Arrow Down"},
      {"home", pw::kVkHome, false, false, nullptr},
      {"F1", pw::kVkF1, false, false, nullptr},
  };
  pw::UsKeyboard keyboard;
  CKeyTriggerMap map(&keyboard);
  for (const TranslateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both states are written for each case, because the keyboard is shared and would otherwise
    // carry shift or caps lock into the next one.
    keyboard.SetKeyDown(pw::kVkShift, c.shift);
    keyboard.SetToggled(pw::kVkCapital, c.caps);
    // Bits 16-23 hold scan code 1 in every case, so what differs between cases is the virtual key
    // and the keyboard state.
    const CKeyEntry* entry = map.Translate(0x00010001u, c.virtual_key);
    if (!c.expected) {
      EXPECT_EQ(entry, nullptr);
    } else {
      // The assertion ends the test on null, before the name is read through the pointer.
      ASSERT_NE(entry, nullptr);
      EXPECT_STREQ(entry->GetName(), c.expected);
    }
  }
}

TEST(KeyTriggerMapTest, ControlLettersAndNoKeyboardFallBackToVirtualKeys) {
  pw::UsKeyboard keyboard;
  keyboard.SetKeyDown(pw::kVkControl, true);
  CKeyTriggerMap map(&keyboard);
  EXPECT_EQ(map.Translate(0, pw::kVkA), nullptr);  // a control character
  EXPECT_STREQ(map.Translate(0, pw::kVkReturn)->GetName(), "Enter");

  // The same map now skips the character step: A has no virtual key row and gives null, while
  // Delete has one and is still found.
  map.SetKeyboard(nullptr);
  EXPECT_EQ(map.Translate(0, pw::kVkA), nullptr);
  EXPECT_STREQ(map.Translate(0, pw::kVkDelete)->GetName(), "Delete");
}

}  // namespace
}  // namespace plenar
