#include "platform/forms/list_box.h"

#include <gtest/gtest.h>

#include "platform/forms/filer.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

class ListBoxTest : public ::testing::Test {
 protected:
  ListBoxTest() {
    form.SetBounds(0, 0, 200, 200);
    list.SetParent(&form);
    for (const char* s : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"})
      list.Items()->Add(s);
    list.SetBounds(10, 10, 100, 3 * list.ItemHeight());
    list.OnClick = [this](TObject*) { ++clicks; };
    form.Show();
    Application().ProcessMessages();
  }
  void Key(uint16_t key) { list.KeyDown(key, {}); }

  TForm form{nullptr};
  TListBox list{&form};
  int clicks = 0;
};

TEST_F(ListBoxTest, ArrowsAndClicksChooseAndTheChoiceScrollsIntoView) {
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.VisibleRows(), 3);
  const int32_t h = list.ItemHeight();
  EXPECT_GT(h, 0);
  struct Step {
    uint16_t key;
    int index, top;
  };
  const Step kSteps[] = {
      {window::kVkDown, 0, 0},  {window::kVkDown, 1, 0}, {window::kVkDown, 2, 0},
      {window::kVkDown, 3, 1},  {window::kVkEnd, 7, 5},  {window::kVkDown, 7, 5},
      {window::kVkPrior, 5, 5}, {window::kVkUp, 4, 4},   {window::kVkHome, 0, 0},
      {window::kVkUp, 0, 0},    {window::kVkNext, 2, 0},
  };
  int changes = 0, last = -1;
  for (const Step& s : kSteps) {
    Key(s.key);
    if (s.index != last) ++changes;
    last = s.index;
    EXPECT_EQ(list.ItemIndex(), s.index) << s.key;
    EXPECT_EQ(list.TopIndex(), s.top) << s.key;
  }
  EXPECT_EQ(clicks, changes);
  // A click chooses the line under it, counted from the top line.
  list.MouseDown(mbLeft, {}, 5, h + h / 2);
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(list.ItemAtPos({5, 3 * h + 1}), -1);
  list.MouseDown(mbLeft, {}, 5, 3 * h + 1);  // below the last row: nothing
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_TRUE(list.Focused());
  // Setting the index is not a user's choice; out of range is none.
  const int before = clicks;
  list.SetItemIndex(6);
  EXPECT_EQ(list.TopIndex(), 4);
  list.SetItemIndex(8);
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(clicks, before);
  // Fewer items drop a choice beyond them.
  list.SetItemIndex(7);
  list.Items()->Delete(7);
  EXPECT_EQ(list.ItemIndex(), -1);
}

TEST_F(ListBoxTest, ItemsAndIndexAreStored) {
  list.SetItemIndex(2);
  const std::string text = ComponentToText(&list);
  TListBox copy(nullptr);
  TextToComponent(text, &copy);
  EXPECT_EQ(copy.Items()->Count(), 8);
  EXPECT_EQ(copy.Items()->Strings(7), "theta");
  EXPECT_EQ(copy.ItemIndex(), 2);
}

}  // namespace
}  // namespace platform::forms
