// Labels, edits, buttons, group boxes, panels and modal forms on the memory backend,
// driven by the window layer's scripted input.
#include "platform/forms/standard_controls.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/forms/control_drawing.h"
#include "platform/forms/filer.h"
#include "platform/forms/scripted_input.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

class StandardControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ClearInputState();
    form.SetBounds(0, 0, 300, 200);
    edit.SetParent(&form);
    edit.SetBounds(10, 10, 150, 21);
    edit.OnChange = [this](TObject*) { ++changes; };
    button.SetParent(&form);
    button.SetBounds(10, 50, 75, 25);
    button.SetCaption("&Go");
    button.OnClick = [this](TObject*) { ++clicks; };
    form.Show();
    Pump();
  }
  void TearDown() override { SetModalStepHook(nullptr); }
  void Pump() { Application().ProcessMessages(); }
  // The form's painted colour at a client point, as a TColor.
  uint32_t PixelAt(int32_t x, int32_t y) {
    const gdi::BitmapRef& fb = form.Framebuffer();
    const uint8_t* p = fb->bits() + static_cast<size_t>(y) * fb->stride() + 4 * x;
    return p[2] | (p[1] << 8) | (p[0] << 16);
  }
  HWND W() { return form.Handle(); }
  void Key(uint32_t vk) { input.Key(vk); }
  void Chord(uint32_t modifier, uint32_t vk) { input.Chord(modifier, vk); }
  void Type(std::u32string_view text) { input.Type(text); }
  void Click(int x, int y) { input.Click(x, y); }

  // A key (with a modifier unless 0) and the selection and text it leaves.
  struct Step {
    uint32_t modifier;
    uint32_t vk;
    int32_t sel_start, sel_length;
    const char* text;
  };
  void RunSteps(const TCustomEdit& target, std::initializer_list<Step> steps) {
    for (const Step& s : steps) {
      if (s.modifier != 0) {
        Chord(s.modifier, s.vk);
      } else {
        Key(s.vk);
      }
      EXPECT_EQ(target.SelStart(), s.sel_start) << s.vk;
      EXPECT_EQ(target.SelLength(), s.sel_length) << s.vk;
      EXPECT_EQ(target.Text(), s.text) << s.vk;
    }
  }

  base::ManualClock clock{100000};
  TForm form{nullptr};
  TEdit edit{&form};
  TButton button{&form};
  ScriptedInput input{&form};
  int changes = 0;
  int clicks = 0;
};

TEST_F(StandardControlsTest, EditTypesMovesSelectsAndErasesByCharacter) {
  edit.SetFocus();
  Type(U"héllo");
  EXPECT_EQ(edit.Text(), "héllo");
  EXPECT_EQ(changes, 5);
  EXPECT_TRUE(edit.Modified());
  RunSteps(edit, {
                     {0, window::kVkHome, 0, 0, "héllo"},
                     {window::kVkShift, window::kVkRight, 0, 1, "héllo"},
                     {window::kVkShift, window::kVkRight, 0, 2, "héllo"},
                     {0, window::kVkRight, 2, 0, "héllo"},  // collapses to the selection's end
                     {0, window::kVkBack, 1, 0, "hllo"},    // 'é' goes whole
                     {0, window::kVkDelete, 1, 0, "hlo"},
                     {window::kVkShift, window::kVkEnd, 1, 2, "hlo"},
                     {0, window::kVkDelete, 1, 0, "h"},
                     {0, window::kVkLeft, 0, 0, "h"},
                     {0, window::kVkLeft, 0, 0, "h"},  // stays at the start
                     {0, window::kVkBack, 0, 0, "h"},  // nothing before the caret
                     {window::kVkControl, window::kVkA, 0, 1, "h"},
                 });
  Type(U"x");  // replaces the selection
  EXPECT_EQ(edit.Text(), "x");
  EXPECT_EQ(edit.CaretPos(), 1);
}

// A memo: Enter breaks the line (not the default button's key), the caret moves by lines
// and steps over a line break whole, and Lines follows Text both ways.
TEST_F(StandardControlsTest, MemoBreaksLinesOnEnterAndKeepsLinesWithText) {
  TMemo memo(&form);
  memo.SetParent(&form);
  memo.SetBounds(10, 90, 200, 80);
  int memo_changes = 0;
  memo.OnChange = [&](TObject*) { ++memo_changes; };
  button.SetDefault(true);
  memo.SetFocus();
  Type(U"ab");
  Key(window::kVkReturn);
  Type(U"cd");
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(memo.Text(), "ab\r\ncd");
  EXPECT_EQ(memo.Lines()->Text(), "ab\r\ncd\r\n");
  EXPECT_EQ(memo_changes, 5);
  Key(window::kVkReturn);  // a break at the end: an empty last line
  EXPECT_EQ(memo.Lines()->Count(), 3);
  EXPECT_EQ(memo.Lines()->Strings(2), "");
  Key(window::kVkBack);  // the whole CR LF
  EXPECT_EQ(memo.Text(), "ab\r\ncd");

  RunSteps(memo, {
                     {0, window::kVkUp, 2, 0, "ab\r\ncd"},    // the same place a line higher
                     {0, window::kVkHome, 0, 0, "ab\r\ncd"},  // the line's start
                     {0, window::kVkDown, 4, 0, "ab\r\ncd"},
                     {0, window::kVkLeft, 2, 0, "ab\r\ncd"},  // over the break whole
                     {0, window::kVkRight, 4, 0, "ab\r\ncd"},
                     {0, window::kVkEnd, 6, 0, "ab\r\ncd"},
                     {0, window::kVkDown, 6, 0, "ab\r\ncd"},  // the last line: to the end
                     {window::kVkShift, window::kVkUp, 2, 4, "ab\r\ncd"},
                     {window::kVkControl, window::kVkHome, 0, 0, "ab\r\ncd"},
                     {0, window::kVkUp, 0, 0, "ab\r\ncd"},
                     {0, window::kVkEnd, 2, 0, "ab\r\ncd"},
                     {0, window::kVkDelete, 2, 0, "abcd"},  // joins the lines
                 });
  EXPECT_EQ(memo.Lines()->Count(), 1);

  // A program's lines and text.
  memo_changes = 0;
  memo.Lines()->Add("ef");
  EXPECT_EQ(memo.Text(), "abcd\r\nef");
  EXPECT_EQ(memo_changes, 1);
  memo.SetText("x\ny\r\n");
  EXPECT_EQ(memo.Lines()->Count(), 3);
  EXPECT_EQ(memo.Lines()->Strings(1), "y");
  EXPECT_EQ(memo_changes, 2);
  // Pasted breaks are kept, as CR LF.
  window::SetClipboardService(nullptr);
  Clipboard().SetAsText("1\n2");
  memo.SetSelStart(0);
  Chord(window::kVkControl, 'V');
  EXPECT_EQ(memo.Text(), "1\r\n2x\ny\r\n");

  // Without WantReturns, Enter is the form's.
  memo.SetWantReturns(false);
  Key(window::kVkReturn);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(memo.Text(), "1\r\n2x\ny\r\n");
}

// A memo's lines come from and go to form files as the lines' strings.
TEST(MemoFormTest, LinesReadAndWriteWithTheForm) {
  RegisterControlClasses();
  const char* text =
      "object Form1: TForm\n"
      "  object Memo1: TMemo\n"
      "    Left = 4\n    Top = 4\n    Width = 100\n    Height = 60\n"
      "    Lines.Strings = (\n      'first'\n      ''\n      'third')\n"
      "    WantReturns = False\n"
      "  end\n"
      "end\n";
  TReader reader{std::string_view(text)};
  std::unique_ptr<TComponent> root(reader.ReadRootComponent());
  auto* memo = dynamic_cast<TMemo*>(root->FindComponent("Memo1"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Text(), "first\r\n\r\nthird");
  EXPECT_EQ(memo->Lines()->Count(), 3);
  EXPECT_FALSE(memo->WantReturns());
  TWriter writer;
  writer.WriteRootComponent(root.get());
  EXPECT_NE(writer.Text().find("Lines.Strings = (\n      'first'\n      ''\n      'third')"),
            std::string::npos)
      << writer.Text();
}

// Each line is drawn on its own row, and a click picks the row.
TEST_F(StandardControlsTest, MemoDrawsAndClicksByLine) {
  TMemo memo(&form);
  memo.SetParent(&form);
  memo.SetBounds(10, 90, 200, 80);
  memo.SetBorderStyle(bsNone);
  const int32_t h = MeasureText(memo.Font(), "Wq").cy;
  auto inked_rows = [&](int32_t first, int32_t last) {
    int count = 0;
    for (int32_t y = 90 + first; y < 90 + last; ++y)
      for (int32_t x = 12; x < 60; ++x) count += PixelAt(x, y) != ColorToRGB(clWindow);
    return count;
  };
  memo.SetText("WWW");
  Pump();
  EXPECT_GT(inked_rows(2, 2 + h), 0);
  EXPECT_EQ(inked_rows(2 + h, 2 + 2 * h), 0);
  memo.SetText("WWW\r\nWWW");
  Pump();
  EXPECT_GT(inked_rows(2 + h, 2 + 2 * h), 0);
  EXPECT_EQ(inked_rows(2 + 2 * h, 2 + 3 * h), 0);

  Click(10 + 2, 90 + 2 + h + h / 2);  // the second line's start
  EXPECT_EQ(memo.CaretPos(), 5);
  Click(10 + 150, 90 + 2 + h / 2);  // past the first line's end
  EXPECT_EQ(memo.CaretPos(), 3);
}

TEST_F(StandardControlsTest, EditLimitsReadOnlyAndClipboard) {
  window::SetClipboardService(nullptr);
  edit.SetFocus();
  edit.SetMaxLength(4);
  Type(U"abcdef");
  EXPECT_EQ(edit.Text(), "abcd");
  edit.SetSelStart(1);
  edit.SetSelLength(2);
  EXPECT_EQ(edit.SelText(), "bc");
  Chord(window::kVkControl, 'X');
  EXPECT_EQ(Clipboard().AsText(), "bc");
  EXPECT_EQ(edit.Text(), "ad");
  // A pasted text keeps to the limit and to its first line.
  Clipboard().SetAsText("123\nrest");
  Chord(window::kVkControl, 'V');
  EXPECT_EQ(edit.Text(), "a12d");
  // A program's text is not cut to the limit and leaves the caret at the end.
  changes = 0;
  edit.SetText("programmatic");
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(edit.Modified());
  EXPECT_EQ(edit.CaretPos(), 12);

  edit.SetReadOnly(true);
  Chord(window::kVkControl, 'A');
  Chord(window::kVkControl, 'C');
  EXPECT_EQ(Clipboard().AsText(), "programmatic");
  Type(U"z");
  Key(window::kVkBack);
  Key(window::kVkDelete);
  Chord(window::kVkControl, 'X');
  Chord(window::kVkControl, 'V');
  EXPECT_EQ(edit.Text(), "programmatic");
  EXPECT_EQ(changes, 1);
}

TEST_F(StandardControlsTest, EditKeyboardContractWithTheForm) {
  // It wants characters and arrows and has a selection, but leaves Tab to the form.
  EXPECT_EQ(edit.Perform(WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  EXPECT_EQ(edit.Perform(WM_GETDLGCODE, 0, 0), 0x89);
  edit.SetText("all");
  edit.SetFocus();
  EXPECT_EQ(edit.SelLength(), 3);  // entering selects all
  Key(window::kVkTab);
  EXPECT_TRUE(button.Focused());
  EXPECT_EQ(edit.Text(), "all");
  // A click places the caret, and entering by click does not select all.
  Click(10 + 2 + 1, 20);
  EXPECT_TRUE(edit.Focused());
  EXPECT_EQ(edit.SelLength(), 0);
  EXPECT_EQ(edit.CaretPos(), 0);
}

TEST_F(StandardControlsTest, ButtonClicksByMouseSpaceAndDialogKeys) {
  Click(20, 60);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(button.Focused());
  // Released away from the button: no click, and it springs back.
  window::InputMouseButton(W(), 1, true, 20, 60);
  Pump();
  EXPECT_TRUE(button.Pressed());
  window::InputMouseMove(W(), 200, 150);
  Pump();
  EXPECT_FALSE(button.Pressed());
  window::InputMouseButton(W(), 1, false, 200, 150);
  Pump();
  EXPECT_EQ(clicks, 1);
  // Space clicks when it comes up.
  window::InputKey(W(), window::kVkSpace, true);
  Pump();
  EXPECT_TRUE(button.Pressed());
  EXPECT_EQ(clicks, 1);
  window::InputKey(W(), window::kVkSpace, false);
  Pump();
  EXPECT_EQ(clicks, 2);
  // From the edit, Return goes to the default button and Escape to the cancel button;
  // neither fires without those flags.
  edit.SetFocus();
  Key(window::kVkReturn);
  Key(window::kVkEscape);
  EXPECT_EQ(clicks, 2);
  button.SetDefault(true);
  Key(window::kVkReturn);
  EXPECT_EQ(clicks, 3);
  button.SetCancel(true);
  Key(window::kVkEscape);
  EXPECT_EQ(clicks, 4);
  // The accelerator clicks it from a control that takes no characters.
  EXPECT_EQ(form.Perform(CM_DIALOGCHAR, 'g', 0), 1);
  EXPECT_EQ(clicks, 5);
  // A disabled button takes nothing.
  button.SetEnabled(false);
  Key(window::kVkReturn);
  EXPECT_EQ(form.Perform(CM_DIALOGCHAR, 'g', 0), 0);
  EXPECT_EQ(clicks, 5);
}

TEST_F(StandardControlsTest, ShowModalEndsWithTheButtonsResult) {
  TForm dialog(nullptr);
  dialog.SetBounds(20, 20, 200, 100);
  TButton ok(&dialog);
  ok.SetParent(&dialog);
  ok.SetBounds(10, 10, 75, 25);
  ok.SetModalResult(mrOk);
  TButton plain(&dialog);
  plain.SetParent(&dialog);
  plain.SetBounds(100, 10, 75, 25);
  std::vector<std::string> seen;
  int step = 0;
  SetModalStepHook([&](TCustomForm& f) {
    seen.push_back(form.Enabled() ? "owner enabled" : "owner disabled");
    // A button without a result keeps the loop going.
    if (step++ == 0) {
      window::InputMouseButton(f.Handle(), 1, true, 110, 20);
      window::InputMouseButton(f.Handle(), 1, false, 110, 20);
    } else {
      window::InputMouseButton(f.Handle(), 1, true, 20, 20);
      window::InputMouseButton(f.Handle(), 1, false, 20, 20);
    }
    return true;
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"owner disabled", "owner disabled"}));
  EXPECT_TRUE(form.Enabled());
  EXPECT_FALSE(dialog.Visible());
  EXPECT_EQ(dialog.ModalResult(), mrNone);

  // A handler's result ends it too; steps running out cancel it.
  SetModalStepHook([&](TCustomForm& f) {
    f.SetModalResult(mrRetry);
    return true;
  });
  EXPECT_EQ(dialog.ShowModal(), mrRetry);
  SetModalStepHook([](TCustomForm&) { return false; });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
}

// WM_CLOSE ends a modal loop with mrCancel unless OnClose keeps the form open; a form
// that is not modal is hidden.
TEST_F(StandardControlsTest, ClosingEndsTheModalLoop) {
  TForm dialog(nullptr);
  dialog.SetBounds(20, 20, 200, 100);
  int closes = 0;
  dialog.OnClose = [&](TObject*, TCloseAction& action) {
    if (++closes == 1) action = caNone;
  };
  SetModalStepHook([&](TCustomForm& f) {
    if (closes >= 2) return false;  // would end with mrCancel as well: not reached
    window::PostMessage(f.Handle(), window::kWmClose, 0, 0);
    return true;
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(dialog.Visible());

  dialog.Show();
  window::SendMessage(dialog.Handle(), window::kWmClose, 0, 0);
  EXPECT_EQ(closes, 3);
  EXPECT_FALSE(dialog.Visible());
  EXPECT_FALSE(Application().Terminated());

  // The main form's close ends the program's loop.
  TCustomForm* const main_form = Application().MainForm();
  Application().SetMainForm(&dialog);
  dialog.Show();
  dialog.Close();
  EXPECT_TRUE(Application().Terminated());
  Application().SetMainForm(main_form);
}

// Activation moves between forms with OnDeactivate before OnActivate; closing asks
// OnClose first. A stay-on-top form's window is topmost, and stops being so with its style.
TEST_F(StandardControlsTest, FormsReportActivationAndClosingInOrder) {
  std::vector<std::string> events;
  auto watch = [&events](TForm& f, const std::string& name) {
    f.OnActivate = [&events, name](TObject*) { events.push_back(name + " activate"); };
    f.OnDeactivate = [&events, name](TObject*) { events.push_back(name + " deactivate"); };
    f.OnClose = [&events, name](TObject*, TCloseAction&) { events.push_back(name + " close"); };
  };
  TForm editor(nullptr);
  editor.SetBounds(320, 0, 120, 80);
  editor.SetFormStyle(fsStayOnTop);
  watch(form, "main");
  watch(editor, "editor");
  ASSERT_TRUE(form.Active());
  editor.Show();
  Pump();
  EXPECT_TRUE(window::IsWindowTopmost(editor.Handle()));
  EXPECT_FALSE(window::IsWindowTopmost(form.Handle()));
  EXPECT_EQ(editor.Params().ExStyle & WS_EX_TOPMOST, WS_EX_TOPMOST);
  form.Activate();
  Pump();
  editor.Activate();
  Pump();
  editor.Close();
  Pump();
  const std::vector<std::string> want = {"main deactivate", "editor activate", "editor deactivate",
                                         "main activate",   "main deactivate", "editor activate",
                                         "editor close"};
  EXPECT_EQ(std::vector<std::string>(events.begin(),
                                     events.begin() + std::min(events.size(), want.size())),
            want);
  EXPECT_FALSE(editor.Visible());

  editor.SetFormStyle(fsNormal);
  editor.Show();
  Pump();
  EXPECT_FALSE(window::IsWindowTopmost(editor.Handle()));
  EXPECT_EQ(editor.Params().ExStyle & WS_EX_TOPMOST, 0u);
  editor.Close();
  form.OnActivate = nullptr;
  form.OnDeactivate = nullptr;
  form.OnClose = nullptr;
}

TEST_F(StandardControlsTest, ButtonsArePushButtonWindows) {
  EXPECT_EQ(button.Params().WinClassName, "BUTTON");
  EXPECT_EQ(button.Params().Style & BS_DEFPUSHBUTTON, 0u);
  TButton default_button(&form);
  default_button.SetDefault(true);
  default_button.SetParent(&form);
  EXPECT_EQ(default_button.Params().Style & BS_DEFPUSHBUTTON, BS_DEFPUSHBUTTON);
}

TEST_F(StandardControlsTest, CentredFormsArePlacedWhenShown) {
  struct Case {
    TPosition position;
    bool on_owner;
  };
  for (const Case c : {Case{poScreenCenter, false}, Case{poDesktopCenter, false},
                       Case{poOwnerFormCenter, true}, Case{poDesigned, false}}) {
    form.SetBounds(40, 30, 300, 200);
    TForm dialog(&form);
    dialog.SetBounds(5, 6, 100, 50);
    dialog.SetPosition(c.position);
    dialog.Show();
    Pump();
    if (c.position == poDesigned) {
      EXPECT_EQ(dialog.Left(), 5);
      EXPECT_EQ(dialog.Top(), 6);
    } else if (c.on_owner) {
      EXPECT_EQ(dialog.Left(), 40 + 100);
      EXPECT_EQ(dialog.Top(), 30 + 75);
    } else {
      EXPECT_EQ(dialog.Left(), (Screen().Width() - 100) / 2) << c.position;
      EXPECT_EQ(dialog.Top(), (Screen().Height() - 50) / 2) << c.position;
    }
  }
}

TEST_F(StandardControlsTest, LabelSizesToItsTextAndPassesItsAccelerator) {
  TLabel label(&form);
  label.SetParent(&form);
  label.SetBounds(200, 10, 10, 10);
  label.SetCaption("&Name");
  const int32_t width = label.Width();
  EXPECT_GT(width, 0);
  label.SetCaption("Name");  // the '&' mark takes no room
  EXPECT_EQ(label.Width(), width);
  label.SetCaption("Name, longer");
  EXPECT_GT(label.Width(), width);
  EXPECT_GT(label.Height(), 0);
  label.SetAlignment(taRightJustify);
  const int32_t right = label.Left() + label.Width();
  label.SetCaption("N");
  EXPECT_EQ(label.Left() + label.Width(), right);
  label.SetAutoSize(false);
  label.SetCaption("Name, longer again");
  EXPECT_EQ(label.Left() + label.Width(), right);

  label.SetCaption("&Name");
  button.SetFocus();
  EXPECT_EQ(form.Perform(CM_DIALOGCHAR, 'n', 0), 0);  // no focus control yet
  label.SetFocusControl(&edit);
  EXPECT_EQ(form.Perform(CM_DIALOGCHAR, 'N', 0), 1);
  EXPECT_TRUE(edit.Focused());
  {
    TEdit gone(&form);
    gone.SetParent(&form);
    label.SetFocusControl(&gone);
  }
  EXPECT_EQ(label.FocusControl(), nullptr);
}

TEST_F(StandardControlsTest, ContainersKeepTheirChildrenInsideFrameAndBevels) {
  TGroupBox group(&form);
  group.SetParent(&form);
  group.SetBounds(100, 40, 180, 100);
  group.SetCaption("Group");
  TPanel panel(&form);
  panel.SetParent(&group);
  panel.SetAlign(alClient);
  TButton inner(&form);
  inner.SetParent(&panel);
  inner.SetAlign(alClient);
  const TRect g = group.DisplayRect();
  EXPECT_GT(g.top, 1);  // below the caption
  EXPECT_EQ(panel.BoundsRect(), g);
  EXPECT_EQ(inner.BoundsRect(), (TRect{1, 1, g.Width() - 1, g.Height() - 1}));
  panel.SetBevelInner(bvLowered);
  panel.SetBevelWidth(2);
  panel.SetBorderWidth(3);
  EXPECT_EQ(inner.BoundsRect(), (TRect{7, 7, g.Width() - 7, g.Height() - 7}));
  panel.SetBevelOuter(bvNone);
  panel.SetBevelInner(bvNone);
  EXPECT_EQ(inner.BoundsRect(), (TRect{3, 3, g.Width() - 3, g.Height() - 3}));
  // Painted: the raised bevel lit at the top left and shaded at the bottom right, the face
  // inside.
  panel.SetBevelOuter(bvRaised);
  panel.SetBorderWidth(0);
  panel.SetBevelWidth(1);
  inner.SetVisible(false);
  form.Invalidate();
  Pump();
  const gdi::Point o = panel.FormOrigin();
  const int32_t w = panel.Width(), h = panel.Height();
  EXPECT_EQ(PixelAt(o.x, o.y), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelAt(o.x + w - 1, o.y + h - 1), ColorToRGB(clBtnShadow));
  EXPECT_EQ(PixelAt(o.x + 1, o.y + 1), ColorToRGB(clBtnFace));
}

// Every integer property of the panel at the ends of its range: the inner rectangle stays
// inside the panel and a paint draws no more rings than the panel can show.
TEST_F(StandardControlsTest, PanelIntegerPropertiesAtTheirExtremes) {
  TPanel panel(&form);
  panel.SetParent(&form);
  panel.SetBounds(10, 10, 60, 40);
  panel.SetBevelInner(bvLowered);
  for (const PropInfo* prop : TPanel::StaticClass().Properties()) {
    if (prop->Kind() != TypeKind::kInteger) continue;
    for (int64_t value : {int64_t{INT32_MAX}, int64_t{INT32_MIN}, int64_t{0}, int64_t{1} << 20}) {
      SCOPED_TRACE(prop->Name() + " = " + std::to_string(value));
      SetOrdProp(panel, *prop, value);
      const TRect inner = panel.DisplayRect();
      const TRect client = panel.ClientRect();
      EXPECT_GE(inner.left, client.left);
      EXPECT_GE(inner.top, client.top);
      EXPECT_LE(inner.right, client.right);
      EXPECT_LE(inner.bottom, client.bottom);
      EXPECT_LE(inner.left, inner.right);
      EXPECT_LE(inner.top, inner.bottom);
      form.Invalidate();
      Pump();
    }
    SetOrdProp(panel, *prop, 1);
  }
}

TEST(StandardControlsStreamTest, PropertiesRoundTripThroughFormText) {
  RegisterControlClasses();
  TPanel panel(nullptr);
  panel.SetBevelOuter(bvLowered);
  panel.SetBorderWidth(4);
  panel.SetAlignment(taLeftJustify);
  TPanel panel_copy(nullptr);
  TextToComponent(ComponentToText(&panel), &panel_copy);
  EXPECT_EQ(panel_copy.BevelOuter(), bvLowered);
  EXPECT_EQ(panel_copy.BorderWidth(), 4);
  EXPECT_EQ(panel_copy.Alignment(), taLeftJustify);

  TButton button(nullptr);
  button.SetModalResult(mrCancel);
  button.SetCancel(true);
  TButton button_copy(nullptr);
  TextToComponent(ComponentToText(&button), &button_copy);
  EXPECT_EQ(button_copy.ModalResult(), mrCancel);
  EXPECT_TRUE(button_copy.Cancel());
  EXPECT_FALSE(button_copy.Default());

  TEdit edit(nullptr);
  edit.SetText("x y");
  edit.SetReadOnly(true);
  edit.SetMaxLength(8);
  TEdit edit_copy(nullptr);
  TextToComponent(ComponentToText(&edit), &edit_copy);
  EXPECT_EQ(edit_copy.Text(), "x y");
  EXPECT_TRUE(edit_copy.ReadOnly());
  EXPECT_EQ(edit_copy.MaxLength(), 8);
}

}  // namespace
}  // namespace platform::forms
