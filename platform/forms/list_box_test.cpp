/*
 * Tests the two list boxes through real forms. The fixture drives a TListBox of eight items with
 * direct calls and compares choice, scroll position and click count; a second test writes it to
 * text and reads it back. The last test sends mouse input through the window system to a
 * TCustomListBox and records notices, events and drawn lines as strings, so that their order can
 * be compared too.
 */
#include "platform/forms/list_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/forms/filer.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

// Builds a shown form with a list exactly three lines high and counts its OnClick calls. The list
// is declared after the form and so is destroyed before it.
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
  // KeyDown clears a key it has used, so it works on this method's own copy.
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
  // Each step starts from the state the last one left. End chooses 7 and puts the top at 7 - 3 + 1
  // = 5; Page Up goes to 7 - 3 + 1 = 5, already in view; Page Down from 0 reaches 0 + 3 - 1 = 2.
  const Step kSteps[] = {
      {window::kVkDown, 0, 0},  {window::kVkDown, 1, 0}, {window::kVkDown, 2, 0},
      {window::kVkDown, 3, 1},  {window::kVkEnd, 7, 5},  {window::kVkDown, 7, 5},
      {window::kVkPrior, 5, 5}, {window::kVkUp, 4, 4},   {window::kVkHome, 0, 0},
      {window::kVkUp, 0, 0},    {window::kVkNext, 2, 0},
  };
  int changes = 0, last = -1;
  for (const Step& s : kSteps) {
    Key(s.key);
    // Down on the last line and Up on the first move nothing and must raise no click, so 11 keys
    // make 9 changes.
    if (s.index != last) ++changes;
    last = s.index;
    EXPECT_EQ(list.ItemIndex(), s.index) << s.key;
    EXPECT_EQ(list.TopIndex(), s.top) << s.key;
  }
  EXPECT_EQ(clicks, changes);
  // A click chooses the line under it, counted from the top line.
  list.MouseDown(mbLeft, {}, 5, h + h / 2);
  EXPECT_EQ(list.ItemIndex(), 1);
  // The list is 3 * h high, so this point lies outside the client area.
  EXPECT_EQ(list.ItemAtPos({5, 3 * h + 1}), -1);
  list.MouseDown(mbLeft, {}, 5, 3 * h + 1);  // below the last row: nothing
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_TRUE(list.Focused());
  // Setting the index is not a user's choice; out of range is none.
  const int before = clicks;
  list.SetItemIndex(6);
  // Index 6 is below the three visible lines, so the top becomes 6 - 3 + 1 = 4.
  EXPECT_EQ(list.TopIndex(), 4);
  // With eight items, 8 is the first index out of range.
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
  // The choice survives only if the items were read before the index.
  EXPECT_EQ(copy.ItemIndex(), 2);
}

}  // namespace
}  // namespace platform::forms

namespace platform::forms {
namespace {

TEST(CustomListBoxTest, UserChoicesReachTheParentAsNoticesAndComeBackAsClicks) {
  // The test does not advance this clock, so both clicks below fall at the same reading of it.
  base::ManualClock clock{100000};
  window::ClearInputState();
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  TCustomListBox list(&form);
  list.SetParent(&form);
  list.SetBounds(10, 10, 100, 100);
  list.SetStyle(lbOwnerDrawFixed);
  list.SetItemHeight(20);
  list.SetItemHeight(0);  // ignored
  for (const char* s : {"c", "a", "b", "d", "e", "f"}) list.Items()->Add(s);
  std::vector<std::string> log;
  // The wrapper must pass each message on: the form's own procedure is what hands the notice back
  // to the list.
  const TWndMethod form_proc = form.WindowProc;
  form.WindowProc = [&](TMessage& m) {
    if (m.Msg == WM_COMMAND) log.push_back("notice " + std::to_string(m.WParam >> 16));
    form_proc(m);
  };
  list.OnClick = [&](TObject*) { log.push_back("click " + std::to_string(list.ItemIndex())); };
  list.OnDblClick = [&](TObject*) { log.push_back("dblclick"); };
  std::vector<std::string> drawn;
  list.OnDrawItem = [&](TWinControl*, int32_t index, TRect r, TOwnerDrawState state) {
    drawn.push_back(std::to_string(index) + "@" + std::to_string(r.top) +
                    (state.Contains(odSelected) ? "s" : "") +
                    (state.Contains(odFocused) ? "f" : ""));
  };
  form.Show();
  Application().ProcessMessages();
  EXPECT_EQ(list.ItemHeight(), 20);
  EXPECT_EQ(list.VisibleRows(), 5);

  window::InputMouseButton(form.Handle(), 1, true, 20, 10 + 45);  // third line
  window::InputMouseButton(form.Handle(), 1, false, 20, 10 + 45);
  Application().ProcessMessages();
  window::InputMouseButton(form.Handle(), 1, true, 20, 10 + 45);  // again: a double click
  window::InputMouseButton(form.Handle(), 1, false, 20, 10 + 45);
  Application().ProcessMessages();
  // Setting the choice from code tells no one.
  list.SetItemIndex(0);
  EXPECT_EQ(log, (std::vector<std::string>{"notice 1", "click 2", "notice 2", "dblclick"}));

  drawn.clear();
  list.Invalidate();
  Application().ProcessMessages();
  // The sixth item would start at 5 * 20 = 100, the bottom of the client area, so it is not drawn.
  EXPECT_EQ(drawn, (std::vector<std::string>{"0@0sf", "1@20", "2@40", "3@60", "4@80"}));

  list.SetSorted(true);
  EXPECT_EQ(list.Items()->Strings(0), "a");
  const std::string text = ComponentToText(&list);
  TCustomListBox copy(nullptr);
  TextToComponent(text, &copy);
  EXPECT_EQ(copy.Style(), lbOwnerDrawFixed);
  EXPECT_EQ(copy.ItemHeight(), 20);
  EXPECT_TRUE(copy.Sorted());
  // The form outlives the log and the procedure it wraps: its own procedure takes back
  // the messages of its destruction.
  form.WindowProc = form_proc;
}

}  // namespace
}  // namespace platform::forms
