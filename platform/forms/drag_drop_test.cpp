// Drag and drop between controls of a form, driven by scripted mouse input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/forms/list_box.h"
#include "platform/forms/scripted_input.h"
#include "platform/forms/standard_controls.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

// The handlers write what they see into log, and the tests compare the whole log, so the order of
// calls and the absence of a call are checked too.
class DragDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ClearInputState();
    form.SetBounds(0, 0, 300, 200);
    list.SetParent(&form);
    list.SetBounds(10, 10, 100, 150);
    for (const char* s : {"a", "b", "c", "d"}) list.Items()->Add(s);
    list.SetDragMode(dmAutomatic);
    panel.SetParent(&form);
    panel.SetBounds(150, 10, 100, 100);
    label.SetParent(&panel);
    label.SetBounds(10, 10, 40, 20);
    label.SetAutoSize(false);
    list.OnClick = [this](TObject*) { log.push_back("click"); };
    // The list takes only its own items: it moves the dragged one to the line dropped on.
    list.OnDragOver = [this](TObject*, TObject* source, int32_t, int32_t y, TDragState state,
                             bool& accept) {
      accept = source == &list;
      // The state is logged as its number: the tests see 0 when the drag enters a control and 1
      // when it leaves or is cancelled. The y is relative to the list, hence the "- 10" in the
      // expected texts.
      log.push_back("list over " + std::to_string(state) + " " + std::to_string(y));
    };
    list.OnDragDrop = [this](TObject*, TObject*, int32_t x, int32_t y) {
      // The target row is taken before the delete. Below the last row it falls back to the last
      // index, 3 of 4 items; after the delete 3 items remain, so inserting at 3 appends.
      int to = list.ItemAtPos({x, y});
      if (to < 0) to = list.Items()->Count() - 1;
      const std::string item = list.Items()->Strings(list.ItemIndex());
      list.Items()->Delete(list.ItemIndex());
      list.Items()->Insert(to, item);
      list.SetItemIndex(to);
      log.push_back("drop " + std::to_string(to));
    };
    list.OnEndDrag = [this](TObject*, TObject* target, int32_t, int32_t) {
      log.push_back(std::string("end ") + (target == nullptr ? "none"
                                           : target == &list ? "list"
                                                             : "?"));
    };
    label.OnDragOver = [this](TObject*, TObject*, int32_t, int32_t, TDragState state,
                              bool& accept) {
      accept = false;
      log.push_back("label over " + std::to_string(state));
    };
    form.Show();
    Pump();
  }
  void Pump() { input.Pump(); }
  void Down(int x, int y) { input.Down(x, y); }
  void Up(int x, int y) { input.Up(x, y); }
  void Move(int x, int y) { input.Move(x, y); }
  // The middle of a row in form coordinates; 10 is the list's top.
  int RowY(int row) { return 10 + row * list.ItemHeight() + list.ItemHeight() / 2; }

  // Members are destroyed in reverse order, so the controls go before the form that was given as
  // their owner, and the clock goes last.
  base::ManualClock clock{100000};
  TForm form{nullptr};
  TListBox list{&form};
  TPanel panel{&form};
  TLabel label{&form};
  ScriptedInput input{&form};
  std::vector<std::string> log;
};

TEST_F(DragDropTest, AnAutomaticDragReordersTheListAndAClickStaysAClick) {
  Down(20, RowY(0));
  Up(20, RowY(0));  // no movement: a click, no drag
  EXPECT_FALSE(list.Dragging());
  EXPECT_EQ(list.ItemIndex(), 0);
  log.clear();
  clock.Advance(1000);  // the next press is no double click

  Down(20, RowY(0));
  // The press alone already counts as dragging, but no drag handler runs until the pointer has
  // moved past the threshold.
  EXPECT_TRUE(list.Dragging());
  Move(22, RowY(0) + 2);  // within the threshold: nothing yet
  EXPECT_TRUE(log.empty());
  Move(20, RowY(2));
  EXPECT_EQ(Screen().Cursor(), list.DragCursor());
  Up(20, RowY(2));
  EXPECT_FALSE(list.Dragging());
  EXPECT_EQ(Screen().Cursor(), crDefault);
  const std::string y2 = std::to_string(RowY(2) - 10);
  // The drop comes before the end event, and no leave is reported before a drop. Row 0 was
  // selected by the first press, and this second press logs no click.
  EXPECT_EQ(log, (std::vector<std::string>{"list over 0 " + y2, "drop 2", "end list"}));
  EXPECT_EQ(list.Items()->Strings(2), "a");
  EXPECT_EQ(list.ItemIndex(), 2);
}

TEST_F(DragDropTest, LeavingForARefusingTargetDropsNothing) {
  Down(20, RowY(1));
  Move(20, RowY(3));
  Move(160, 50);  // the panel: no handler, so it refuses
  EXPECT_EQ(Screen().Cursor(), crNoDrop);
  Move(165, 25);  // the label on the panel: asked, refused
  Up(165, 25);
  // The list is told of the leave with the pointer's new place, 50 - 10 = 40. The panel adds no
  // line since it has no handler. The label refuses, so releasing on it gives a leave and an end
  // without a target.
  EXPECT_EQ(log, (std::vector<std::string>{"click", "list over 0 " + std::to_string(RowY(3) - 10),
                                           "list over 1 " + std::to_string(50 - 10), "label over 0",
                                           "label over 1", "end none"}));
  EXPECT_EQ(list.Items()->Strings(1), "b");
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST_F(DragDropTest, EscapeCancelsADragOverAnAcceptingTarget) {
  Down(20, RowY(0));
  Move(20, RowY(3));
  // Escape ends the drag while the button is still down. The list gets a leave at the unchanged
  // position, then the end event with no target, and the later release must add nothing.
  window::InputKey(form.Handle(), window::kVkEscape, true);
  window::InputKey(form.Handle(), window::kVkEscape, false);
  Pump();
  EXPECT_FALSE(list.Dragging());
  Up(20, RowY(3));
  const std::string y3 = std::to_string(RowY(3) - 10);
  EXPECT_EQ(log, (std::vector<std::string>{"click", "list over 0 " + y3, "list over 1 " + y3,
                                           "end none"}));
  EXPECT_EQ(list.Items()->Strings(0), "a");
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

}  // namespace
}  // namespace platform::forms
