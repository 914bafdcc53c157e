/*
 * Exercises the controls library end to end: real forms and controls are built, messages are
 * pumped, and the tests read back pixels, messages and counters. Two small control classes paint a
 * flat colour so that a pixel shows which control drew it, and a third records what it finds
 * beneath itself. Painting and timers run only inside ProcessMessages, so a test changes
 * something, pumps, then looks. Tests about time install a manual clock and advance it by hand.
 * The application, the clipboard and the screen are reached through global accessors, so a test
 * that hooks the application takes its handler away again.
 */
#include "platform/forms/controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/base/clock.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/gdi/dc_internal.h"

namespace platform::forms {
namespace {

// A graphic control that fills its client rectangle with Color.
class TSwatch : public TGraphicControl {
 public:
  KVX_FORMS_CLASS(TSwatch, TGraphicControl)
  explicit TSwatch(TComponent* owner) : TGraphicControl(owner) {}
  // Counts Paint calls, so that a test can tell a repaint from pixels that merely stayed the same.
  int paints = 0;

 protected:
  void Paint() override {
    ++paints;
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(ClientRect());
  }
};

const ClassInfo& TSwatch::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TSwatch>("TSwatch").Build();
  return info;
}

// A windowed control that paints itself.
class TPanelish : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TPanelish, TCustomControl)
  explicit TPanelish(TComponent* owner) : TCustomControl(owner) {}

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(ClientRect());
  }
};

const ClassInfo& TPanelish::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TPanelish>("TPanelish").Build();
  return info;
}

// Reads one pixel from the window's picture, which is stored row by row: in a form 40 wide, (2, 2)
// is element 2 * 40 + 2 = 82. The indexing has no bounds check, so x and y must lie inside the
// form.
uint32_t PictureAt(TCustomForm& form, int x, int y) {
  const std::vector<uint32_t> picture = window::GetPicture(form.Handle());
  return picture[static_cast<size_t>(y) * form.Width() + x];
}

TEST(ControlsTest, VisibleRegionTakesOutManyWindowsInOneStep) {
  // A grid of 400 windowed children, each 5 x 5 every 10 pixels, and one over two of them.
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      auto* cell = new TPanelish(&form);
      cell->SetParent(&form);
      // The cells cover the pixels whose x and y both leave a remainder of 0 to 4 when divided by
      // 10; the last cell spans 190 to 194.
      cell->SetBounds(x * 10, y * 10, 5, 5);
    }
  auto* wide = new TPanelish(&form);
  wide->SetParent(&form);
  // Covers x 3 to 12 and y 3 to 4, so it bridges the gap between the first two cells of the top
  // row.
  wide->SetBounds(3, 3, 10, 2);
  // The counter is global and keeps running, so only the difference across the one call counts.
  const uint64_t before = gdi::internal::pixman_regions_built.load();
  const gdi::Region region = form.VisibleRegion(true);
  // Cut one window at a time this was two builds per window.
  EXPECT_LE(gdi::internal::pixman_regions_built.load() - before, 8u);
  struct Case {
    int x, y;
    bool visible;
  };
  // The points sit on edges: (4, 4) is the last pixel of the first cell and (5, 5) the first free
  // one. (7, 3) lies between cells but under the wide window, while (16, 3) is past both the wide
  // window and the cell that ends at 14.
  const Case cases[] = {{0, 0, false},    {4, 4, false},   {5, 5, true},     {7, 3, false},
                        {12, 4, false},   {16, 3, true},   {195, 195, true}, {194, 194, false},
                        {199, 199, true}, {100, 107, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(region.Contains(c.x, c.y), c.visible);
  }
}

TEST(ControlsTest, FormPaintsBackgroundGraphicAndWindowedChildren) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 30);
  auto* swatch = new TSwatch(&form);
  swatch->SetParent(&form);
  // Covers 2 to 11 both ways, which is why (11, 11) is expected red and (12, 12) is background.
  swatch->SetBounds(2, 2, 10, 10);
  swatch->SetColor(clRed);
  auto* panel = new TPanelish(&form);
  panel->SetParent(&form);
  panel->SetBounds(20, 0, 20, 20);
  panel->SetColor(clBlue);
  auto* inner = new TSwatch(&form);
  inner->SetParent(panel);
  // In form coordinates this spans x 15 to 24 and y 5 to 9; the panel starts at x 20, so only 20
  // to 24 may show.
  inner->SetBounds(-5, 5, 10, 5);  // cut by its parent
  inner->SetColor(clLime);
  form.Show();
  // Show alone is not enough for the checks: the pump delivers the paint messages, after which
  // none may be pending.
  Application().ProcessMessages();
  EXPECT_FALSE(window::PaintPending());
  EXPECT_EQ(PictureAt(form, 0, 0), 0xC0C0C0u);  // clBtnFace, as 0x00RRGGBB
  EXPECT_EQ(PictureAt(form, 2, 2), 0xFF0000u);
  EXPECT_EQ(PictureAt(form, 11, 11), 0xFF0000u);
  EXPECT_EQ(PictureAt(form, 12, 12), 0xC0C0C0u);
  EXPECT_EQ(PictureAt(form, 25, 15), 0x0000FFu);
  EXPECT_EQ(PictureAt(form, 20, 5), 0x00FF00u);
  EXPECT_EQ(PictureAt(form, 19, 5), 0xC0C0C0u);  // the part outside the panel is cut
  EXPECT_EQ(PictureAt(form, 39, 29), 0xC0C0C0u);

  // Repainting the form leaves the panel alone (the form clips its children).
  const int before = inner->paints;
  // No Invalidate follows, so the colour change itself has to bring about the repaint.
  swatch->SetColor(clYellow);
  Application().ProcessMessages();
  EXPECT_EQ(PictureAt(form, 5, 5), 0xFFFF00u);
  EXPECT_EQ(inner->paints, before);
}

TEST(ControlsTest, WindowProceduresCanBeSubclassedAndRestored) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 10, 10);
  const HWND h = form.Handle();
  std::vector<uint32_t> seen;
  // The old procedure is kept both for the hook to pass messages on to and for putting back at the
  // end.
  window::WndProcRef old = GetWindowLongProc(h);
  window::WndProcRef hook = MakeObjectInstance([&](TMessage& m) {
    seen.push_back(m.Msg);
    m.Result = window::CallWindowProc(old, h, m.Msg, m.WParam, m.LParam);
  });
  SetWindowLongProc(h, hook);
  window::SendMessage(h, window::kWmUser + 5, 0, 0);
  // Exactly one entry is expected, so a message sent straight to the window reaches the hook once
  // and brings no others with it.
  EXPECT_EQ(seen, std::vector<uint32_t>{window::kWmUser + 5});
  // Setting a procedure returns the one it replaces, so putting the old one back must yield the
  // hook.
  EXPECT_EQ(SetWindowLongProc(h, old), hook);
  window::SendMessage(h, window::kWmUser + 6, 0, 0);
  EXPECT_EQ(seen.size(), 1u);

  // WindowProc replaces the control's handling of messages sent through Perform.
  int custom = 0;
  // The replacement calls this copy; calling form.WindowProc from inside it would call itself
  // without end.
  TWndMethod saved = form.WindowProc;
  form.WindowProc = [&](TMessage& m) {
    if (m.Msg == CM_BASE + 100) ++custom;
    saved(m);
  };
  form.Perform(CM_BASE + 100, 0, 0);
  EXPECT_EQ(custom, 1);
  // The lambda refers to custom and saved, which are destroyed before the form, so it must be gone
  // before the form handles messages during its own destruction.
  form.WindowProc = saved;
}

TEST(ControlsTest, TimersRunOnTheManualClockAndExceptionsGoToTheApplication) {
  base::ManualClock clock(0);
  // Handles whatever is already queued before the timer exists, so that the later pumps concern
  // the timer.
  Application().ProcessMessages();
  TTimer timer(nullptr);
  int ticks = 0;
  std::string reported;
  Application().OnException = [&](TObject*, const std::exception& e) { reported = e.what(); };
  timer.SetInterval(100);
  timer.SetOnTimer([&](TObject*) {
    // The count goes up before the throw, so the failing second tick is still counted and the test
    // can check both the count and the report.
    if (++ticks == 2) throw std::runtime_error("tick failed");
  });
  // One millisecond short of the interval; the next single step completes it.
  clock.Advance(99);
  Application().ProcessMessages();
  EXPECT_EQ(ticks, 0);
  clock.Advance(1);
  Application().ProcessMessages();
  EXPECT_EQ(ticks, 1);
  clock.Advance(100);
  Application().ProcessMessages();
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(reported, "tick failed");
  timer.SetEnabled(false);
  // Time for five more ticks, none of which may arrive at a disabled timer.
  clock.Advance(500);
  Application().ProcessMessages();
  EXPECT_EQ(ticks, 2);
  // The handler refers to the local string reported, and the application outlives this test.
  Application().OnException.Clear();
}

TEST(ControlsTest, CaretInvertsBlinksAndStaysOffDuringPainting) {
  base::ManualClock clock(0);
  TForm form(nullptr);
  form.SetBounds(0, 0, 20, 20);
  form.Show();
  Application().ProcessMessages();
  // Two wide and five high: at (3, 4) it covers x 3 to 4 and y 4 to 8, so (5, 4) is the first
  // pixel beside it.
  ASSERT_TRUE(CreateCaret(form.Handle(), nullptr, 2, 5));
  SetCaretPos(3, 4);
  EXPECT_FALSE(CaretDrawn());  // created hidden
  ShowCaret(form.Handle());
  EXPECT_TRUE(CaretDrawn());
  // Each channel of the button face is inverted: 0xC0 XOR 0xFF is 0x3F.
  EXPECT_EQ(PictureAt(form, 3, 4), 0x3F3F3Fu);  // inverted button face
  EXPECT_EQ(PictureAt(form, 5, 4), 0xC0C0C0u);
  HideCaret(form.Handle());
  // A second hide, so the first ShowCaret after it only brings the count back by one and the caret
  // stays off.
  HideCaret(form.Handle());
  ShowCaret(form.Handle());
  EXPECT_FALSE(CaretDrawn());  // hides are counted
  ShowCaret(form.Handle());
  EXPECT_TRUE(CaretDrawn());
  EXPECT_EQ(GetCaretBlinkTime(), 530u);
  // One full blink period turns the drawn caret off, and the next one turns it on again.
  clock.Advance(530);
  Application().ProcessMessages();
  EXPECT_FALSE(CaretDrawn());
  EXPECT_EQ(PictureAt(form, 3, 4), 0xC0C0C0u);
  clock.Advance(530);
  Application().ProcessMessages();
  EXPECT_TRUE(CaretDrawn());
  form.Invalidate();  // painting takes the caret off and puts it back
  Application().ProcessMessages();
  EXPECT_TRUE(CaretDrawn());
  EXPECT_EQ(PictureAt(form, 3, 4), 0x3F3F3Fu);
  // The caret is drawn at this point, so destroying it has to restore the pixels beneath without a
  // pump.
  DestroyCaret();
  EXPECT_EQ(PictureAt(form, 3, 4), 0xC0C0C0u);
}

TEST(ControlsTest, ClipboardHookAndMdiClient) {
  // With no clipboard service set, the text must still come back within the program.
  window::SetClipboardService(nullptr);
  EXPECT_FALSE(Clipboard().HasFormat(CF_TEXT));
  Clipboard().SetAsText("copied");
  EXPECT_TRUE(Clipboard().HasFormat(CF_TEXT));
  EXPECT_EQ(Clipboard().AsText(), "copied");

  int hooked = 0;
  Application().HookMainWindow([&](TMessage& m) {
    // Returning false leaves other messages to the application's own handling; true claims this
    // one.
    if (m.Msg != window::kWmUser + 9) return false;
    ++hooked;
    return true;
  });
  window::SendMessage(Application().Handle(), window::kWmUser + 9, 0, 0);
  Application().UnhookMainWindow();
  // The same message once more after unhooking, so the count must stay at 1.
  window::SendMessage(Application().Handle(), window::kWmUser + 9, 0, 0);
  EXPECT_EQ(hooked, 1);

  TForm mdi(nullptr);
  // A form has no client window until its style makes it an MDI form; then the client window is
  // distinct from the form's own.
  EXPECT_EQ(mdi.ClientHandle(), 0u);
  mdi.SetFormStyle(fsMDIForm);
  EXPECT_NE(mdi.ClientHandle(), 0u);
  EXPECT_NE(mdi.ClientHandle(), mdi.Handle());
  // The newest form is the last in the screen's list.
  EXPECT_EQ(Screen().Forms(Screen().FormCount() - 1), &mdi);
}

TEST(ControlsTest, FormsReadWithTheirControls) {
  // The reader finds classes by the names in the text, so both the library's and the test's own
  // classes are registered before reading.
  RegisterControlClasses();
  RegisterClasses({&TSwatch::StaticClass(), &TPanelish::StaticClass()});
  const char* text =
      "object Form1: TForm\n"
      "  Left = 0\n  Top = 0\n  ClientHeight = 20\n  ClientWidth = 30\n"
      "  Color = clWhite\n"
      "  object Panel1: TPanelish\n    Left = 10\n    Top = 0\n    Width = 20\n"
      "    Height = 20\n    Color = clRed\n"
      "    object Swatch1: TSwatch\n      Left = 0\n      Top = 0\n      Width = 5\n"
      "      Height = 5\n      Color = clBlack\n    end\n"
      "  end\n"
      "  object Timer1: TTimer\n    Interval = 50\n  end\n"
      "end\n";
  TReader reader{std::string_view(text)};
  std::unique_ptr<TComponent> root(reader.ReadRootComponent());
  // A borrowed pointer: root keeps ownership and deletes the form with its controls.
  auto* form = dynamic_cast<TForm*>(root.get());
  ASSERT_NE(form, nullptr);
  // The text gives the form two children, but the timer is not a control and so is not counted
  // here.
  ASSERT_EQ(form->ControlCount(), 1);
  auto* panel = dynamic_cast<TWinControl*>(form->Controls(0));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->ControlCount(), 1);
  form->Show();
  Application().ProcessMessages();
  EXPECT_EQ(PictureAt(*form, 0, 0), 0xFFFFFFu);
  // The panel starts at x 10 and the swatch at its corner, so the swatch covers x 10 to 14 and y 0
  // to 4; (16, 10) is bare panel.
  EXPECT_EQ(PictureAt(*form, 12, 2), 0x000000u);
  EXPECT_EQ(PictureAt(*form, 16, 10), 0xFF0000u);
  // Writing the form back must keep the nested swatch and also the timer, which has no place on
  // the screen.
  TWriter writer;
  writer.WriteRootComponent(form);
  EXPECT_NE(writer.Text().find("object Swatch1: TSwatch"), std::string::npos) << writer.Text();
  EXPECT_NE(writer.Text().find("object Timer1: TTimer"), std::string::npos);
}

}  // namespace
}  // namespace platform::forms

namespace platform::forms {
namespace {

// A windowed control that neither erases nor paints: it notes what its window context
// reads at its centre and whether its corners are visible.
class TSeeThrough : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TSeeThrough, TCustomControl)
  explicit TSeeThrough(TComponent* owner) : TCustomControl(owner) {}
  // Tests reset this to clNone before a pump, so an old reading cannot pass for a new one.
  TColor beneath = clNone;
  bool corners_visible = false;

 protected:
  void WndProc(TMessage& message) override {
    // Claims the erase as done without drawing, so that whatever was painted beneath is still
    // there when Paint reads it.
    if (message.Msg == WM_ERASEBKGND)
      message.Result = 1;
    else
      TCustomControl::WndProc(message);
  }
  void Paint() override {
    beneath = Canvas()->Pixel(Width() / 2, Height() / 2);
    gdi::Dc* dc = Canvas()->Handle();
    // Tests one pixel in from the top left and bottom right corners against the clip of the paint
    // context.
    corners_visible = dc->PtVisible(1, 1) && dc->PtVisible(Width() - 2, Height() - 2);
  }
};

const ClassInfo& TSeeThrough::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TSeeThrough>("TSeeThrough").Build();
  return info;
}

TEST(ControlsTest, TransparentWindowPaintsOverWhatLiesBeneath) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 60, 30);
  auto* glass = new TSeeThrough(&form);
  glass->SetParent(&form);
  // Its centre is at (30, 10) on the form, inside the red sibling that spans x 25 to 34.
  glass->SetBounds(20, 5, 20, 10);
  auto* red = new TPanelish(&form);  // created later: its window is the newer one
  red->SetParent(&form);
  red->SetBounds(25, 0, 10, 30);
  red->SetColor(clRed);
  glass->BringToFront();
  form.Show();
  Application().ProcessMessages();
  EXPECT_TRUE(glass->corners_visible);
  EXPECT_NE(glass->beneath, clRed);  // opaque: the sibling beneath is cut out of it

  const HWND h = glass->Handle();
  EXPECT_EQ(GetWindowLong(h, GWL_EXSTYLE), 0);
  // The call returns the style it replaces, here still 0. The pump below shows that the change
  // alone makes the window paint again.
  EXPECT_EQ(SetWindowLong(h, GWL_EXSTYLE, WS_EX_TRANSPARENT | WS_EX_CONTROLPARENT), 0);
  EXPECT_EQ(GetWindowLong(h, GWL_EXSTYLE), WS_EX_TRANSPARENT | WS_EX_CONTROLPARENT);
  EXPECT_EQ(GetWindowLong(h, GWL_HWNDPARENT), static_cast<int64_t>(form.Handle()));
  Application().ProcessMessages();
  EXPECT_FALSE(window::PaintPending());
  EXPECT_EQ(glass->beneath, clRed);  // the sibling beneath painted first, not cut out

  // The form paints again under it: the transparent window follows.
  red->SetBounds(0, 0, 10, 30);
  window::InvalidateRect(form.Handle(), nullptr, true);
  glass->beneath = clNone;
  Application().ProcessMessages();
  // clBtnFace names a system colour while a pixel read gives plain RGB, so it is resolved before
  // comparing.
  EXPECT_EQ(glass->beneath, ColorToRGB(clBtnFace));
  glass->beneath = clNone;
  // The parent is the same as before; setting it again must still repaint the window.
  SetWindowLong(h, GWL_HWNDPARENT, static_cast<int64_t>(form.Handle()));
  Application().ProcessMessages();
  EXPECT_EQ(glass->beneath, ColorToRGB(clBtnFace));

  // A sibling above it covers part of it.
  auto* cover = new TPanelish(&form);
  cover->SetParent(&form);
  // Starts at x 30, so it hides the glass's bottom right test point at x 38 but not the top left
  // one at x 21.
  cover->SetBounds(30, 0, 30, 30);
  glass->Invalidate();
  Application().ProcessMessages();
  EXPECT_FALSE(glass->corners_visible);
}

}  // namespace
}  // namespace platform::forms
