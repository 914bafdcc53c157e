/*
 * Drives a plain edit control with window messages and checks the caret, selection, dragging and
 * layout that result. The fixture shows a form with one edit holding known text, and its helpers
 * turn character positions into client x values and send the mouse messages. Time moves in Wait,
 * which steps a manual clock and pumps messages after each step. Measuring a position moves the
 * caret, so a test that needs a given start state sets it after measuring.
 */
#include <gtest/gtest.h>

#include "desktop/controls/application.h"
#include "desktop/controls/base_edit.h"
#include "desktop/controls/testing/plain_edit.h"
#include "platform/base/clock.h"
#include "platform/forms/controls.h"

namespace brindle {
namespace {

namespace pf = platform::forms;
namespace win = platform::window;
using testing::TPlainEdit;

// Packs x into the low and y into the high 16 bits, as mouse messages carry them. The masks keep a
// negative x out of the y half: -30 becomes 0xFFE2, which reads as -30 again when taken as a
// signed 16-bit value.
int64_t Pos(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(x) & 0xFFFF) |
                              ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

class EditMouseTest : public ::testing::Test {
 protected:
  EditMouseTest() {
    // The edit mode belongs to the application, not to the edit, so it is set here and again in
    // the destructor to keep one test from affecting the next.
    QmxApplication().SetEditMode(emInsert);
    form.SetBounds(0, 0, 300, 100);
    edit.SetParent(&form);
    edit.SetBounds(10, 10, 200, 24);
    form.Show();
    edit.UpdateLayout();
    edit.SetText("alpha beta gamma");
    pf::Application().ProcessMessages();
  }
  ~EditMouseTest() override { QmxApplication().SetEditMode(emInsert); }
  // The client x of the boundary before character position p.
  int32_t X(int32_t p) {
    // This leaves the caret at p; callers set the caret and selection again when they matter.
    edit.SetCaretPos(p);
    return edit.CaretX();
  }
  void Down(int32_t x, uint64_t keys = win::kMkLButton) {
    edit.Perform(win::kWmLButtonDown, keys, Pos(x, 8));
  }
  void Move(int32_t x, uint64_t keys = win::kMkLButton) {
    edit.Perform(win::kWmMouseMove, keys, Pos(x, 8));
  }
  void Up(int32_t x) { edit.Perform(win::kWmLButtonUp, 0, Pos(x, 8)); }
  void Wait(uint32_t ms) {
    // Small steps let a timer fire close to its due time. A wait that is not a multiple of 10 is
    // rounded up: 25 advances the clock by 30.
    for (uint32_t t = 0; t < ms; t += 10) {
      clock.Advance(10);
      pf::Application().ProcessMessages();
    }
  }

  // Members are destroyed in reverse order, so the clock outlives both controls and the edit goes
  // before the form that owns it.
  platform::base::ManualClock clock{0};
  pf::TForm form{nullptr};
  TPlainEdit edit{&form};
};

TEST_F(EditMouseTest, ClicksMapToTheNearestBoundary) {
  const int32_t x3 = X(3), x4 = X(4);
  ASSERT_LT(x3, x4);
  edit.SetCaretPos(1);
  // One pixel left of the middle between the two boundaries still belongs to 3, while one pixel
  // left of x4 belongs to 4.
  Down(x3 + (x4 - x3) / 2 - 1);
  Up(0);
  EXPECT_EQ(edit.CaretPos(), 3);
  Down(x4 - 1);
  Up(0);
  EXPECT_EQ(edit.CaretPos(), 4);
  // Far beyond the text the caret stops after the last character. Positions count from 1, so 16
  // characters give 17.
  Down(5000);
  Up(5000);
  EXPECT_EQ(edit.CaretPos(), edit.Length() + 1);
}

TEST_F(EditMouseTest, DragSelectsAndAutoScrollFollowsTheMouseEvery200Ms) {
  const int32_t x2 = X(2), x6 = X(6);
  edit.SetCaretPos(1);
  Down(x6);
  ASSERT_NE(edit.AutoScrollTimer(), nullptr);
  Move(x2);
  EXPECT_EQ(edit.CaretPos(), 2);
  EXPECT_EQ(edit.SelStart(), 2);
  // The press at 6 is the anchor and the caret is now at 2, so characters 2 to 5 are selected.
  EXPECT_EQ(edit.SelLength(), 4);
  // Left of the text area the next tick extends the selection to the start.
  Move(-30, 0);  // a move without the button state only records the position
  EXPECT_EQ(edit.SelLength(), 4);
  // At 190 ms the tick is not yet due; the next 20 ms carry the clock past 200.
  Wait(190);
  EXPECT_EQ(edit.SelStart(), 2);
  Wait(20);
  EXPECT_EQ(edit.SelStart(), 1);
  EXPECT_EQ(edit.SelLength(), 5);
  Up(-30);
  EXPECT_EQ(edit.AutoScrollTimer(), nullptr);
  EXPECT_FALSE(edit.ButtonDown());
}

TEST_F(EditMouseTest, ShiftDragLeavesTheCaret) {
  const int32_t x8 = X(8);
  edit.SetCaretPos(3);
  Move(x8, win::kMkLButton | win::kMkShift);
  EXPECT_EQ(edit.CaretPos(), 3);
}

TEST_F(EditMouseTest, DraggingTheSelectionMovesIt) {
  // "alpha beta gamma": select "beta" (7..10) and drop it before "gamma" (12).
  edit.SetCaretPos(7);
  edit.SetSelStart(7);
  edit.SetSelLength(4);
  const int32_t inside = X(9), target = X(12);
  edit.SetCaretPos(7);
  edit.SetSelStart(7);
  edit.SetSelLength(4);
  Down(inside);
  EXPECT_TRUE(edit.DraggingSelection());
  Move(target);
  Up(target);
  // Taking "beta" out leaves two spaces before "gamma" and shifts the drop position from 12 to 8,
  // where the text goes in and the caret stays.
  EXPECT_EQ(edit.GetText(), "alpha  betagamma");
  EXPECT_EQ(edit.CaretPos(), 8);
  EXPECT_FALSE(edit.DraggingSelection());

  // Clicking inside a selection and releasing there leaves an empty selection.
  edit.SetText("alpha beta gamma");
  edit.SetCaretPos(1);
  edit.SetSelStart(1);
  edit.SetSelLength(5);
  const int32_t x3 = X(3);
  edit.SetCaretPos(1);
  edit.SetSelStart(1);
  edit.SetSelLength(5);
  Down(x3);
  Up(x3);
  EXPECT_EQ(edit.GetText(), "alpha beta gamma");
  EXPECT_EQ(edit.SelLength(), 0);
  EXPECT_EQ(edit.SelStart(), 3);
}

TEST_F(EditMouseTest, DoubleClickSelectsTheWord) {
  const int32_t x8 = X(8);
  edit.SetCaretPos(1);
  Down(x8);
  edit.Perform(WM_LBUTTONDBLCLK, win::kMkLButton, Pos(x8, 8));
  Up(x8);
  EXPECT_EQ(edit.GetSelText(), "beta");
}

TEST_F(EditMouseTest, AutoSelectByFocusNotByClick) {
  edit.SetBoolProp(3, true);
  edit.Perform(win::kWmSetFocus, 0, 0);
  EXPECT_EQ(edit.SelLength(), edit.Length());
  EXPECT_FALSE(edit.SelectionHidden());
  edit.Perform(win::kWmKillFocus, 0, 0);
  EXPECT_TRUE(edit.SelectionHidden());
  EXPECT_EQ(edit.OffscreenBitmap(), nullptr);
  edit.SetCaretPos(2);
  Down(X(4));  // the press focuses the edit; the caret goes where it was clicked
  Up(X(4));
  EXPECT_EQ(edit.SelLength(), 0);
  EXPECT_EQ(edit.CaretPos(), 4);
}

TEST_F(EditMouseTest, NarrowHeightTextArea) {
  const TRect normal = edit.TextArea();
  edit.Options.Include(eoNarrowHeight);
  edit.UpdateLayout();
  const TRect narrow = edit.TextArea();
  // The option adds one pixel above and one below and leaves the left edge alone.
  EXPECT_EQ(narrow.top, normal.top - 1);
  EXPECT_EQ(narrow.bottom, normal.bottom + 1);
  EXPECT_EQ(narrow.left, normal.left);
  TRect rect{};
  edit.Perform(EM_GETRECT, 0, reinterpret_cast<int64_t>(&rect));
  EXPECT_EQ(rect, narrow);
  TPoint point{};
  edit.Perform(EM_POSFROMCHAR, reinterpret_cast<uint64_t>(&point), 0);
  EXPECT_EQ(point.x, narrow.left);
}

}  // namespace
}  // namespace brindle
