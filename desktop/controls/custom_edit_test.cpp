#include "desktop/controls/custom_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/controls/application.h"
#include "platform/base/clock.h"
#include "platform/forms/controls.h"
#include "platform/forms/filer.h"
#include "platform/forms/reach.h"
#include "platform/window/messages.h"

namespace brindle {
namespace {

namespace pf = platform::forms;
namespace win = platform::window;

int64_t Pos(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(x) & 0xFFFF) |
                              ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

class CustomEditTest : public ::testing::Test {
 protected:
  CustomEditTest() {
    QmxApplication().SetEditMode(emInsert);
    form.SetBounds(0, 0, 300, 100);
    edit.SetParent(&form);
    edit.SetBounds(10, 10, 120, 24);
    form.Show();
    pf::Application().ProcessMessages();
  }
  void Pump() { pf::Application().ProcessMessages(); }
  // The WM_SIZE messages waiting for the edit, taken from the queue and handled.
  int PendingSizes() {
    int n = 0;
    win::Message m;
    while (win::PeekMessage(&m, edit.Handle(), win::kWmSize, win::kWmSize, win::kPmRemove)) {
      ++n;
      win::DispatchMessage(m);
    }
    return n;
  }
  void Key(uint16_t key, TShiftState shift = {}) {
    edit.KeyDown(key, shift);
    Pump();
  }
  pf::TPoint Caret() {
    platform::gdi::Point p;
    EXPECT_TRUE(pf::GetCaretPos(&p));
    return {p.x, p.y};
  }

  platform::base::ManualClock clock{0};
  pf::TForm form{nullptr};
  TQmxCustomEdit edit{&form};
};

TEST_F(CustomEditTest, PasswordCharMasksWhatIsDrawnMeasuredAndCopied) {
  edit.SetText("abc");
  EXPECT_EQ(edit.DisplayText(), "abc");
  edit.Perform(EM_SETPASSWORDCHAR, U'*', 0);
  EXPECT_EQ(edit.Perform(EM_GETPASSWORDCHAR, 0, 0), U'*');
  EXPECT_EQ(edit.DisplayText(), "***");
  EXPECT_EQ(edit.GetText(), "abc");
  // Measures are of the stars.
  EXPECT_EQ(edit.DisplayWidth(), 3 * edit.MeasureCanvas()->TextWidth("*"));
  const int32_t star = edit.MeasureCanvas()->TextWidth("*");
  EXPECT_EQ(edit.CharAtMouse({edit.LineStart() + 2 * star + star / 2 + 1, 5}), 4);
  // No copy, cut or paste.
  pf::Clipboard().SetAsText("kept");
  edit.SelectAll();
  edit.Perform(WM_COPY, 0, 0);
  edit.Perform(WM_CUT, 0, 0);
  EXPECT_EQ(pf::Clipboard().AsText(), "kept");
  edit.Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(edit.GetText(), "abc");
  // A character beyond one byte; typing shows it once per character.
  edit.Perform(EM_SETPASSWORDCHAR, 0x2022, 0);
  edit.SetCaretPos(4);
  edit.TypeChar(U'\u00e9');
  EXPECT_EQ(edit.DisplayText(), "\u2022\u2022\u2022\u2022");
  edit.Perform(EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_EQ(edit.DisplayText(), "abc\u00e9");
  pf::Clipboard().SetAsText("");
}

TEST_F(CustomEditTest, AutoSizeFitsTheFontAndTheButtons) {
  edit.CustomButtons()->Add();
  edit.CustomButtons()->Add();
  edit.SetWidth(40);
  const int32_t qp = edit.TextHeightOf("Qp");
  edit.SetAutoSize(true);
  EXPECT_EQ(edit.Width(), 62);
  EXPECT_EQ(edit.Height(), qp * 5 / 4 + 5);
  edit.Bevel()->SetMode(bmStandard);
  edit.Bevel()->SetWidthInner(3);
  edit.Perform(CM_QMXFRAMECHANGED, 0, 0);
  EXPECT_EQ(edit.Height(), qp * 5 / 4 + 2 * edit.Bevel()->Extent());
  // A larger font makes it taller; a wide edit keeps its width.
  edit.SetWidth(150);
  const int32_t before = edit.Height();
  edit.Font()->SetSize(edit.Font()->Size() * 2);
  EXPECT_GT(edit.Height(), before);
  EXPECT_EQ(edit.Width(), 150);
}

// A stored form may give the buttons any width: the row of buttons and the edit area are
// summed within a control's reach, and the edit stays as wide as it can be.
TEST_F(CustomEditTest, ButtonWidthsAtTheirExtremesKeepTheRowWithinReach) {
  for (int i = 0; i < 3; ++i) edit.CustomButtons()->Add();
  for (const int32_t width : {INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(width);
    edit.SetCustomButtonWidth(width);
    PendingSizes();
    edit.SetAutoSize(true);
    edit.SetAutoSize(false);
    EXPECT_LE(edit.Width(), pf::kReach);
    const TRect area = edit.EditArea();
    EXPECT_GE(area.right, -2 * pf::kReach);
    for (int b = 0; b < 3; ++b) {
      const TQmxSpeedButton* button = edit.CustomButtons()->Items(b)->Button();
      EXPECT_GE(button->Left(), -2 * pf::kReach);
      EXPECT_LE(button->Left(), 2 * pf::kReach);
    }
  }
}

TEST_F(CustomEditTest, EachAddedButtonPostsOneSizeAndTakesItsPlaceAtTheRight) {
  PendingSizes();
  // Without buttons the edit area still loses a pixel on the right.
  edit.UpdateLayout();
  const int32_t right = edit.EditArea().right;
  EXPECT_EQ(right, edit.ClientArea().right - 1);
  TQmxSpecialButton* first = edit.CustomButtons()->Add();
  EXPECT_EQ(PendingSizes(), 1);
  TQmxSpecialButton* second = edit.CustomButtons()->Add();
  EXPECT_EQ(PendingSizes(), 1);
  EXPECT_EQ(edit.EditArea().right, right - 32);
  const TRect area = edit.EditArea();
  EXPECT_EQ(first->Button()->BoundsRect(),
            (TRect{area.right + 1, 0, area.right + 17, area.Height()}));
  EXPECT_EQ(second->Button()->BoundsRect(),
            (TRect{area.right + 17, 0, area.right + 33, area.Height()}));
  EXPECT_EQ(first->Button()->ButtonStyle(), ubsIntegrated);
  EXPECT_EQ(first->Button()->Tag(), 0);
  EXPECT_EQ(second->Button()->Tag(), 1);
  EXPECT_EQ(first->Button()->Parent(), &edit);
  // A changed font of an item reaches its button and lays the row out again.
  second->Font()->SetSize(20);
  EXPECT_EQ(second->Button()->Font()->Size(), 20);
  EXPECT_EQ(PendingSizes(), 1);
  // A style change lays out at once; deleting an item frees its button.
  edit.SetCustomButtonsStyle(ubsFlat);
  EXPECT_EQ(first->Button()->ButtonStyle(), ubsFlat);
  edit.CustomButtons()->Delete(0);
  EXPECT_EQ(PendingSizes(), 1);
  EXPECT_EQ(edit.EditArea().right, right - 16);
  // The moved item's button keeps the index it was made with.
  EXPECT_EQ(second->Button()->Tag(), 1);
  EXPECT_EQ(second->Button()->Left(), edit.EditArea().right + 1);
}

TEST_F(CustomEditTest, ButtonClicksReachTheItemThenTheEdit) {
  std::vector<std::string> calls;
  TQmxSpecialButton* a = edit.CustomButtons()->Add();
  TQmxSpecialButton* b = edit.CustomButtons()->Add();
  b->OnClick = [&](TObject* sender, int32_t index) {
    calls.push_back("item " + std::to_string(index) + (sender == b ? " b" : " ?"));
  };
  edit.OnCustomButtonClick = [&](TObject* sender, TQmxSpeedButton* button, int32_t index) {
    const bool right = sender == &edit && button == edit.CustomButtons()->Items(index)->Button();
    calls.push_back("edit " + std::to_string(index) + (right ? "" : " ?"));
  };
  Pump();
  b->Button()->MouseDown(pf::mbLeft, {}, 2, 2);
  b->Button()->MouseUp(pf::mbLeft, {}, 2, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"item 1 b", "edit 1"}));
  calls.clear();
  a->Button()->MouseDown(pf::mbLeft, {}, 2, 2);
  a->Button()->MouseUp(pf::mbLeft, {}, 2, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"edit 0"}));
}

TEST_F(CustomEditTest, ClicksMapToTheCharacterWhoseMiddleLiesRightOfThem) {
  edit.SetText("Wil iam");
  const pf::TRect area = edit.TextArea();
  for (TAlignment alignment : {taLeftJustify, taRightJustify, taCenter}) {
    SCOPED_TRACE(static_cast<int>(alignment));
    edit.SetAlignment(alignment);
    const int32_t width = edit.DisplayWidth();
    const int32_t start = alignment == taLeftJustify    ? area.left
                          : alignment == taRightJustify ? area.right - width
                                                        : area.left + (area.Width() - width) / 2;
    EXPECT_EQ(edit.LineStart(), start);
    for (int32_t p = 1; p <= edit.Length(); ++p) {
      // Just left of and at character p's middle.
      const int32_t w = edit.PrefixWidth(p) - edit.PrefixWidth(p - 1);
      const int32_t middle = start + edit.PrefixWidth(p) - w / 2;
      EXPECT_EQ(edit.CharAtMouse({middle, 5}), p) << p;
      EXPECT_EQ(edit.CharAtMouse({middle + 1, 5}), p + 1) << p;
    }
    EXPECT_EQ(edit.CharAtMouse({-100, 5}), 1);
    EXPECT_EQ(edit.CharAtMouse({5000, 5}), edit.Length() + 1);
    // A click reaches the same position through the mouse messages.
    edit.Perform(win::kWmLButtonDown, win::kMkLButton, Pos(start + edit.PrefixWidth(2), 8));
    edit.Perform(win::kWmLButtonUp, 0, Pos(start + edit.PrefixWidth(2), 8));
    EXPECT_EQ(edit.CaretPos(), 3);
  }
}

TEST_F(CustomEditTest, LongTextScrollsTheCaretIntoViewAndDrawsOnlyWhatShows) {
  TQmxCustomEdit other_focus(&form);
  other_focus.SetParent(&form);
  other_focus.SetBounds(10, 50, 120, 24);
  edit.SetFocus();
  Pump();
  ASSERT_TRUE(edit.IsFocused());
  const pf::TRect area = edit.TextArea();
  for (int i = 0; i < 300; ++i) edit.TypeChar(i % 10 == 9 ? U' ' : U'a' + (i % 10));
  Pump();
  EXPECT_EQ(edit.Length(), 300);
  EXPECT_EQ(edit.CaretPos(), 301);
  EXPECT_GT(edit.ScrollOffset(), 0);
  pf::TPoint caret = Caret();
  EXPECT_GE(caret.x, area.left);
  EXPECT_LE(caret.x, area.right);
  EXPECT_EQ(caret.x, area.left + edit.PrefixWidth(300) - edit.ScrollOffset());
  // Only the characters near the text area are drawn, and the measures were taken once
  // per distinct character.
  EXPECT_GT(edit.PaintCount(), 0);
  edit.Invalidate();
  Pump();
  EXPECT_LT(edit.LastDrawnChars(), 100);
  EXPECT_GT(edit.LastDrawnChars(), 0);
  EXPECT_LE(edit.MeasuredAdvances(), 12);
  // Home brings the start back; End goes out again; the vertical arrows move sideways.
  Key(36);  // Home
  EXPECT_EQ(edit.ScrollOffset(), 0);
  EXPECT_EQ(Caret().x, area.left);
  Key(40);  // Down
  EXPECT_EQ(edit.CaretPos(), 2);
  Key(38);  // Up
  EXPECT_EQ(edit.CaretPos(), 1);
  Key(35);  // End
  EXPECT_GT(edit.ScrollOffset(), 0);
  // Walking left from the end keeps the caret inside the text area.
  for (int i = 0; i < 300; ++i) {
    Key(37);
    caret = Caret();
    ASSERT_GE(caret.x, area.left - 1) << i;
    ASSERT_LE(caret.x, area.right) << i;
  }
  EXPECT_EQ(edit.ScrollOffset(), 0);
  // Emptied, or given a new text, the line starts at the left edge again.
  Key(35);
  ASSERT_GT(edit.ScrollOffset(), 0);
  edit.SelectAll();
  Key(46);  // Delete
  EXPECT_EQ(edit.Length(), 0);
  EXPECT_EQ(edit.ScrollOffset(), 0);
  EXPECT_EQ(Caret().x, area.left);
  for (int i = 0; i < 100; ++i) edit.TypeChar(U'w');
  ASSERT_GT(edit.ScrollOffset(), 0);
  other_focus.SetFocus();
  edit.SetText("abc");
  EXPECT_EQ(edit.ScrollOffset(), 0);
}

TEST_F(CustomEditTest, SelectionHighlightEndsWithTheText) {
  edit.SetText("abc");
  edit.HighlightBack = pf::clRed;
  edit.SetBoolProp(0, false);  // HideSelection off: shown unfocused too
  edit.SetSelStart(2);
  edit.SetSelLength(50);
  edit.Invalidate();
  Pump();
  const std::vector<uint32_t> picture = win::GetPicture(form.Handle());
  const pf::TPoint origin = edit.ClientToScreen({0, 0});
  const pf::TPoint form_origin = form.ClientToScreen({0, 0});
  const int32_t y = origin.y - form_origin.y + edit.TextArea().top + 2;
  const auto red_at = [&](int32_t client_x) {
    const int32_t x = origin.x - form_origin.x + client_x;
    return picture[static_cast<size_t>(y * 300 + x)] == 0xFF0000u;
  };
  const int32_t left = edit.LineStart();
  int red = 0;
  for (int32_t x = left; x < edit.TextArea().right; ++x) red += red_at(x) ? 1 : 0;
  EXPECT_GT(red, 0);
  EXPECT_FALSE(red_at(left + edit.PrefixWidth(3) + 2));
}

// An edit that can be put in the loading state, as the form reader does.
class TLoadingEdit : public TQmxCustomEdit {
 public:
  using TQmxCustomEdit::TQmxCustomEdit;
  void StartLoading() { Loading(); }
};

TEST_F(CustomEditTest, ButtonStyleSetWhileLoadingWaitsForTheLayout) {
  TLoadingEdit loading(&form);
  loading.SetParent(&form);
  loading.CustomButtons()->Add();
  Pump();
  TQmxSpeedButton* button = loading.CustomButtons()->Items(0)->Button();
  ASSERT_EQ(button->ButtonStyle(), ubsIntegrated);
  loading.StartLoading();
  loading.SetCustomButtonsStyle(ubsFlat);
  win::Message m;
  EXPECT_FALSE(
      win::PeekMessage(&m, loading.Handle(), win::kWmSize, win::kWmSize, win::kPmNoRemove));
  EXPECT_EQ(button->ButtonStyle(), ubsIntegrated);
  loading.Loaded();
  EXPECT_EQ(button->ButtonStyle(), ubsFlat);
}

TEST_F(CustomEditTest, OldSingleButtonStyleIsReadAndNeverWritten) {
  RegisterCustomEdit();
  edit.CustomButtons()->Add();
  Pump();
  pf::TextToComponent("object TQmxCustomEdit\n  CustomButtonStyle = ubsWinXPCombo\nend\n", &edit);
  EXPECT_EQ(edit.CustomButtonsStyle(), ubsCombo);
  EXPECT_TRUE(edit.CustomButtons()->Items(0)->CtlXP());
  EXPECT_EQ(edit.CustomButtons()->Items(0)->Button()->ButtonStyle(), ubsCombo);
  EXPECT_EQ(pf::ComponentToText(&edit).find("CustomButtonStyle"), std::string::npos);
}

}  // namespace
}  // namespace brindle
