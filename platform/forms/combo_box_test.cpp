#include "platform/forms/combo_box.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/clock.h"
#include "platform/forms/filer.h"
#include "platform/forms/scripted_input.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

class ComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ClearInputState();
    form.SetBounds(0, 0, 300, 250);
    combo.SetParent(&form);
    combo.SetBounds(10, 10, 150, 21);
    for (const char* s : {"Red", "Green", "Blue", "Grey"}) combo.Items()->Add(s);
    combo.OnChange = [this](TObject*) { log += "change " + combo.Text() + ";"; };
    combo.OnClick = [this](TObject*) { log += "click " + std::to_string(combo.ItemIndex()) + ";"; };
    form.Show();
    Pump();
    combo.SetFocus();
  }
  void Pump() { input.Pump(); }
  void Key(uint32_t vk) { input.Key(vk); }
  void Type(std::u32string_view text) { input.Type(text); }
  void ClickAt(int x, int y) { input.Click(x, y); }

  base::ManualClock clock{100000};
  TForm form{nullptr};
  TComboBox combo{&form};
  ScriptedInput input{&form};
  std::string log;
};

TEST_F(ComboBoxTest, ArrowsAndTheDroppedListChooseAndTellTheUsersChoicesOnly) {
  combo.SetItemIndex(1);  // from code: quiet
  EXPECT_EQ(combo.Text(), "Green");
  combo.SetItemIndex(9);
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(combo.Text(), "Green");  // a typed-style combo keeps its text
  EXPECT_EQ(log, "");
  Key(window::kVkDown);  // from none: the first
  Key(window::kVkDown);
  Key(window::kVkUp);
  Key(window::kVkUp);  // stays at the first: no event
  EXPECT_EQ(log, "change Red;click 0;change Green;click 1;change Red;click 0;");
  log.clear();

  Key(window::kVkF1 + 3);  // F4 drops the list beneath
  ASSERT_TRUE(combo.DroppedDown());
  TListBox* list = combo.DropList();
  EXPECT_TRUE(list->Visible());
  EXPECT_EQ(list->Top(), combo.Top() + combo.Height());
  EXPECT_EQ(list->ItemIndex(), 0);
  Key(window::kVkDown);
  Key(window::kVkDown);
  EXPECT_EQ(log, "");      // moving in the list chooses nothing yet
  Key(window::kVkEscape);  // closes unchanged; the form does not see it
  EXPECT_FALSE(combo.DroppedDown());
  EXPECT_EQ(combo.ItemIndex(), 0);
  Key(window::kVkF1 + 3);
  Key(window::kVkDown);
  Key(window::kVkReturn);
  EXPECT_EQ(combo.ItemIndex(), 1);
  EXPECT_EQ(log, "change Green;click 1;");
  log.clear();

  // The arrow button drops it; a click on a line takes that line.
  const TRect b = combo.ButtonRect();
  ClickAt(combo.Left() + b.left + 3, combo.Top() + 5);
  ASSERT_TRUE(combo.DroppedDown());
  const TRect line = list->ItemRect(3);
  ClickAt(list->Left() + 5, list->Top() + line.top + 2);
  EXPECT_FALSE(combo.DroppedDown());
  EXPECT_EQ(combo.Text(), "Grey");
  EXPECT_EQ(log, "change Grey;click 3;");
}

TEST_F(ComboBoxTest, TypingEditsFreelyOrChoosesByFirstLetter) {
  Type(U"Blu");
  EXPECT_EQ(combo.ItemIndex(), -1);
  Type(U"e");
  EXPECT_EQ(combo.ItemIndex(), 2);  // the text is an item
  EXPECT_EQ(log, "change B;change Bl;change Blu;change Blue;");
  log.clear();

  combo.SetStyle(csDropDownList);
  EXPECT_EQ(combo.Text(), "Blue");
  Type(U"g");  // after Blue: Grey, then Green, wrapping
  EXPECT_EQ(combo.Text(), "Grey");
  Type(U"G");
  EXPECT_EQ(combo.Text(), "Green");
  Type(U"x");  // no item: nothing
  Key(window::kVkBack);
  Key(window::kVkDelete);
  EXPECT_EQ(combo.Text(), "Green");
  EXPECT_EQ(log, "change Grey;click 3;change Green;click 1;");
  combo.SetItemIndex(-1);
  EXPECT_EQ(combo.Text(), "");
  // Fewer items drop a choice beyond them.
  combo.SetItemIndex(3);
  combo.Items()->Delete(3);
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(combo.Text(), "");
}

TEST(ComboBoxStreamTest, StyleItemsAndChoiceRoundTrip) {
  RegisterControlClasses();
  TComboBox combo(nullptr);
  combo.SetStyle(csDropDownList);
  combo.Items()->Add("one");
  combo.Items()->Add("two");
  combo.SetItemIndex(1);
  combo.SetDropDownCount(3);
  TComboBox copy(nullptr);
  TextToComponent(ComponentToText(&combo), &copy);
  EXPECT_EQ(copy.Style(), csDropDownList);
  EXPECT_EQ(copy.Items()->Count(), 2);
  EXPECT_EQ(copy.ItemIndex(), 1);
  EXPECT_EQ(copy.Text(), "two");
  EXPECT_EQ(copy.DropDownCount(), 3);
}

}  // namespace
}  // namespace platform::forms
