/*
 * Tests the shared control base through small subclasses that expose or override what the checks
 * need, then covers panels, the storing of image lists, and the caret. A typical case builds a
 * form and a control on the stack, sets state through the setters and reads back what the control
 * chose or last painted. Tests that need themes load a recording theme library and unload it at
 * the end, because that state outlives a single test. The image list test makes a full round trip:
 * it writes a form to text, reads the text into a second form and compares the lists.
 */
#include "desktop/controls/custom_control.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/controls/application.h"
#include "desktop/controls/caret.h"
#include "desktop/controls/graphic_control.h"
#include "desktop/controls/panels.h"
#include "desktop/controls/testing/plain_edit.h"
#include "desktop/controls/theme_api.h"
#include "desktop/controls/theme_recorder.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

namespace pf = platform::forms;
namespace win = platform::window;
using testing::TPlainEdit;

// A custom control that counts its repaint requests.
class CountingControl : public TQmxCustomControl {
 public:
  using TQmxCustomControl::TQmxCustomControl;
  // Does not call the inherited version, so a request is counted here and has no further effect.
  void Changed(TObject* sender = nullptr) override { ++changes; }
  bool IsReadOnly() override { return read_only; }
  // Gives the erase test access to the inherited flag, which tells whether the parent's themed
  // face was drawn.
  bool ParentThemeDrawn() const { return parent_theme_drawn_; }
  int changes = 0;
  bool read_only = false;
};

// The cases fix the order of precedence. Focus alone gives 5, focus with the mouse above gives 2,
// read-only beats the mouse with 6, and disabled beats everything else with 4.
TEST(CustomControlTest, ThemeStatesLastMatchWins) {
  struct Case {
    bool focused, mouse_above, read_only, enabled;
    int state;
  };
  const Case kCases[] = {
      {false, false, false, true, 1}, {true, false, false, true, 5}, {true, true, false, true, 2},
      {false, true, true, true, 6},   {true, true, false, false, 4}, {true, true, true, false, 4},
  };
  for (const Case& c : kCases) {
    pf::TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    // The form is declared before the control, so it is destroyed after it and outlives the child
    // that names it as owner and parent.
    CountingControl control(&form);
    control.SetParent(&form);
    form.Show();
    // Focus is taken while the control is still enabled. The fifth and sixth cases want a control
    // that is both focused and disabled, and a disabled window would not accept the focus.
    if (c.focused) control.SetFocus();
    ASSERT_EQ(control.IsFocused(), c.focused);
    control.read_only = c.read_only;
    control.SetMouseAbove(c.mouse_above);
    control.SetEnabled(c.enabled);
    std::u16string name;
    int part = 0, state = 0;
    control.GetThemeParams(name, part, state);
    EXPECT_EQ(name, u"EDIT");
    EXPECT_EQ(part, 1);
    EXPECT_EQ(state, c.state);
  }
}

TEST(CustomControlTest, UpdateCounterAndIndexes) {
  CountingControl control(nullptr);
  control.EndUpdate(true);  // a counter of 0 repaints at once
  EXPECT_EQ(control.changes, 1);
  // Two calls raise the counter to 2. The first EndUpdate(true) only lowers it to 1, so nothing is
  // repainted. The second reaches 0 but passes false, so the count of changes stays at 1 while
  // updating has ended.
  control.BeginUpdate();
  control.BeginUpdate();
  control.EndUpdate(true);
  EXPECT_EQ(control.changes, 1);
  control.EndUpdate(false);
  EXPECT_EQ(control.changes, 1);
  EXPECT_FALSE(control.IsUpdating());
  control.SetIndex(0, 3);
  // An index of -1 must not overwrite the stored one, so ImageIndex still answers 3.
  control.SetIndex(0, -1);
  EXPECT_EQ(control.ImageIndex(), 3);
}

TEST(CustomControlTest, HitTestsForMovingAndSizing) {
  CountingControl control(nullptr);
  control.SetBounds(0, 0, 100, 40);
  const int64_t client = win::kHtClient;
  control.SetSizable(true);
  // The control is 100 by 40, so (97, 37) lies three pixels from both the right and the bottom
  // edge and counts as the corner. (50, 2) is near the top edge only.
  EXPECT_EQ(control.HitTest(TPoint{97, 37}, client), HTBOTTOMRIGHT);
  EXPECT_EQ(control.HitTest(TPoint{2, 2}, client), HTTOPLEFT);
  EXPECT_EQ(control.HitTest(TPoint{50, 2}, client), HTTOP);
  EXPECT_EQ(control.HitTest(TPoint{50, 20}, client), client);
  control.SetMovable(true);
  EXPECT_EQ(control.HitTest(TPoint{50, 20}, client), HTCAPTION);
  EXPECT_TRUE(control.Moving());
  // The lock wins over both settings: a point that was a sizing corner before is plain client area
  // again, although the control is still sizable and movable.
  control.SetMoveSizeLocked(true);
  EXPECT_EQ(control.HitTest(TPoint{97, 37}, client), client);
  control.SetMoveSizeLocked(false);
  control.SetAlign(pf::alTop);
  EXPECT_EQ(control.HitTest(TPoint{50, 20}, client), client);  // aligned: never HTCAPTION
  EXPECT_EQ(control.HitTest(TPoint{97, 37}, client), HTBOTTOMRIGHT);
}

TEST(CustomControlTest, FlatFramesByFocusMouseAndCtl3D) {
  struct Case {
    bool ctl3d, focused, mouse_above;
    TQmxCustomControl::FrameKind frame;
    int width;
  };
  const Case kCases[] = {
      {true, false, false, TQmxCustomControl::kFlatFrame, 2},
      {false, false, false, TQmxCustomControl::kFlatFrame, 1},
      {true, true, false, TQmxCustomControl::k3DFrame, 2},
      {true, false, true, TQmxCustomControl::kNoFrame, 0},
  };
  for (const Case& c : kCases) {
    pf::TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    CountingControl control(&form);
    control.SetParent(&form);
    form.Show();
    // Ctl3D and the mouse state are set before the control turns flat, so the frame painted for
    // the flat look already takes them into account. LastFrame and LastFrameWidth then report the
    // latest painting.
    control.SetCtl3D(c.ctl3d);
    control.SetMouseAbove(c.mouse_above);
    control.SetFlat(true);
    if (c.focused) control.SetFocus();  // entering paints the 3D frame
    EXPECT_EQ(control.LastFrame(), c.frame);
    EXPECT_EQ(control.LastFrameWidth(), c.width);
  }
}

// A parent that offers a background: left half red, right half blue.
class BackgroundPanel : public TQmxCustomPanel {
 public:
  explicit BackgroundPanel(TComponent* owner) : TQmxCustomPanel(owner) {
    back_.SetSize(200, 100);
    back_.Canvas()->Brush()->SetColor(pf::clRed);
    back_.Canvas()->FillRect(TRect{0, 0, 100, 100});
    back_.Canvas()->Brush()->SetColor(pf::clBlue);
    back_.Canvas()->FillRect(TRect{100, 0, 200, 100});
  }
  // The bitmap stays a member of the panel. The pointer handed out is good only while the panel
  // lives, and the caller must not delete it.
  TBitmap* GetBackBitmap() override { return &back_; }
  bool HasBackBitmap() override { return true; }

 private:
  pf::TBitmap back_;
};

TEST(PanelTest, BackgroundsComeFromTheParent) {
  pf::TForm form(nullptr);
  // Locals go in reverse order, so the child is destroyed before this parent and the form goes
  // last.
  BackgroundPanel parent(&form);
  parent.SetParent(&form);
  parent.SetBounds(0, 0, 200, 100);
  TQmxCustomPanel child(&form);
  child.SetParent(&parent);
  // The child starts at x = 90 in the parent, ten pixels before the colours change at 100. Its
  // pixel 5 therefore shows the parent's column 95, which is red, and its pixel 15 shows column
  // 105, which is blue.
  child.SetBounds(90, 10, 20, 20);
  pf::TBitmap target;
  target.SetSize(20, 20);
  // Opaque children draw no parent background.
  EXPECT_FALSE(child.DrawBackground(target.Canvas(), TRect{0, 0, 20, 20}, TPoint{0, 0}, 0));
  child.SetTransparent(true);
  ASSERT_TRUE(child.HasBackBitmap());
  EXPECT_TRUE(child.DrawBackground(target.Canvas(), TRect{0, 0, 20, 20}, TPoint{0, 0}, 0));
  EXPECT_EQ(target.Canvas()->Pixel(5, 5), pf::clRed);
  EXPECT_EQ(target.Canvas()->Pixel(15, 5), pf::clBlue);
  // A panel without such a parent answers false.
  TQmxCustomPanel orphan(nullptr);
  orphan.SetTransparent(true);
  EXPECT_FALSE(orphan.DrawBackground(target.Canvas(), TRect{0, 0, 20, 20}, TPoint{0, 0}, 0));
}

TEST(PanelTest, BorderStylesByCtl3DAndThemes) {
  TQmxCustomBevelPanel panel(nullptr);
  panel.Bevel()->SetMode(bmWindows);
  pf::TCreateParams params;
  panel.CreateParams(params);
  EXPECT_TRUE(params.ExStyle & WS_EX_CLIENTEDGE);
  panel.SetCtl3D(false);
  // The structure is cleared before each further call. Otherwise the WS_EX_CLIENTEDGE bit from the
  // first call could still be set and spoil the check that it is gone.
  params = {};
  panel.CreateParams(params);
  EXPECT_TRUE(params.Style & WS_BORDER);
  EXPECT_FALSE(params.ExStyle & WS_EX_CLIENTEDGE);
  // Any bevel change recreates the window.
  const int before = panel.RecreateCount();
  panel.Bevel()->SetWidthInner(3);
  EXPECT_EQ(panel.RecreateCount(), before + 1);

  // With themes in use (the edits support them) neither border is set.
  InitThemeApi(KVX_THEME_RECORDER_PATH);
  QmxApplication().SetThemedDrawing(true);
  TPlainEdit edit(nullptr);
  ASSERT_TRUE(edit.ThemesInUse());
  params = {};
  edit.CreateParams(params);
  EXPECT_FALSE(params.Style & WS_BORDER);
  EXPECT_FALSE(params.ExStyle & WS_EX_CLIENTEDGE);
  DoneThemeApi();
  QmxApplication().RefreshThemes();
}

// Only a transparent control drawing with themes erases to its parent's themed face, and
// then leaves that face in place when it paints its background.
TEST(CustomControlTest, TransparentThemedControlsEraseToTheParentsThemedFace) {
  std::vector<std::string>* calls = RecordedThemeCalls();
  ASSERT_NE(calls, nullptr);
  InitThemeApi(KVX_THEME_RECORDER_PATH);
  QmxApplication().SetThemedDrawing(true);
  struct Case {
    bool transparent, ctl_xp, drawn;
  };
  // The first case has both conditions and expects drawing. Each of the others lacks one of them,
  // which shows that neither transparency nor themes alone is enough.
  for (const Case c :
       {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
    pf::TForm form(nullptr);
    form.SetBounds(0, 0, 100, 60);
    form.SetColor(pf::clRed);
    CountingControl control(&form);
    control.SetParent(&form);
    control.SetBounds(10, 10, 20, 20);
    control.SetColor(pf::clBlue);
    control.SetTransparent(c.transparent);
    control.SetCtlXP(c.ctl_xp);
    form.Show();
    pf::Application().ProcessMessages();
    // Showing the form has already made theme calls of its own. They are dropped here so that the
    // list holds only what the erase message below causes.
    calls->clear();
    platform::gdi::DcRef dc = control.GetDC();
    ASSERT_TRUE(dc);
    EXPECT_EQ(control.Perform(pf::WM_ERASEBKGND, reinterpret_cast<uint64_t>(dc.get()), 0), 1);
    EXPECT_EQ(control.ParentThemeDrawn(), c.drawn);
    const std::vector<std::string> want =
        c.drawn ? std::vector<std::string>{"parent " + std::to_string(control.Handle())}
                : std::vector<std::string>{};
    EXPECT_EQ(*calls, want);
  }
  DoneThemeApi();
  QmxApplication().RefreshThemes();
}

// A windowed and a graphic control publishing ImageList under the stored rule.
class TListedControl : public TQmxCustomControl {
 public:
  KVX_FORMS_CLASS(TListedControl, TQmxCustomControl)
  using TQmxCustomControl::TQmxCustomControl;
};

// The class description is built once, on the first call, and later calls return the same object.
// StoredIf asks ImageListStored for each instance, so the writer can leave out a list that must
// not be stored by name.
const ClassInfo& TListedControl::StaticClass() {
  using C = TListedControl;
  static const ClassInfo& info = pf::ClassBuilder<C>("TListedControl")
                                     .Property("ImageList", &C::ImageList, &C::SetImageList)
                                     .StoredIf([](const C& c) { return c.ImageListStored(); })
                                     .Build();
  return info;
}

class TListedGraphic : public TQmxBaseControl {
 public:
  KVX_FORMS_CLASS(TListedGraphic, TQmxBaseControl)
  using TQmxBaseControl::TQmxBaseControl;
};

const ClassInfo& TListedGraphic::StaticClass() {
  using C = TListedGraphic;
  static const ClassInfo& info = pf::ClassBuilder<C>("TListedGraphic")
                                     .Property("ImageList", &C::ImageList, &C::SetImageList)
                                     .StoredIf([](const C& c) { return c.ImageListStored(); })
                                     .Build();
  return info;
}

// Each control on the form holds the shared image list, the shared bitmap list, a list
// of the form's own or none; the shared ones are written as tags only.
TEST(ControlImageListTest, SharedListsTravelAsTagsOwnListsByName) {
  RegisterContainerClasses();
  // Reading the text creates components by class name, so both classes have to be registered
  // before TextToComponent runs.
  pf::RegisterClasses({&TListedControl::StaticClass(), &TListedGraphic::StaticClass()});
  TQmxContainer* shared = QmxContainer();
  // The argument is a null pointer that serves only to pass the type T; it is never dereferenced.
  // The form and the controls it owns are gone when the lambda returns, so only the text survives.
  const auto write = [&](auto* sample) {
    using T = std::remove_pointer_t<decltype(sample)>;
    pf::TForm form(nullptr);
    form.SetName("ListsForm");
    auto* own = new TQmxImageList(&form);
    own->SetName("Own");
    TQmxCustomImageList* lists[] = {shared->ImageList(), shared->BitmapList(), own, nullptr};
    for (int i = 0; i < 4; ++i) {
      auto* c = new T(&form);
      c->SetName("C" + std::to_string(i));
      c->SetParent(&form);
      c->SetImageList(lists[i]);
    }
    return pf::ComponentToText(&form);
  };
  for (const std::string& text : {write(static_cast<TListedControl*>(nullptr)),
                                  write(static_cast<TListedGraphic*>(nullptr))}) {
    SCOPED_TRACE(text);
    // Counts the places where the words occur, starting each search one character after the last
    // hit.
    const auto count = [&](const std::string& what) {
      int n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("Internal = 'QmxIML30'"), 1);
    EXPECT_EQ(count("Internal = 'QmxBML30'"), 1);
    // Together with the two checks above this proves that C2 and C3 write no tag: one tag belongs
    // to C0, one to C1. In the same way the only named list is C2's, since C3 has none.
    EXPECT_EQ(count("Internal"), 2);
    EXPECT_EQ(count("ImageList = Own"), 1);
    EXPECT_EQ(count("ImageList = "), 1);
    pf::TForm back(nullptr);
    pf::TextToComponent(text, &back);
    // The windowed and the graphic class are asked through different base types, so one lookup has
    // to try both.
    auto list_of = [&](const char* name) {
      pf::TComponent* c = back.FindComponent(name);
      if (auto* w = dynamic_cast<TQmxCustomControl*>(c)) return w->ImageList();
      return dynamic_cast<TQmxBaseControl*>(c)->ImageList();
    };
    EXPECT_EQ(list_of("C0"), shared->ImageList());
    EXPECT_EQ(list_of("C1"), shared->BitmapList());
    // The own list is compared with the one found in the second form. The original belonged to the
    // first form and no longer exists.
    EXPECT_EQ(list_of("C2"), back.FindComponent("Own"));
    EXPECT_EQ(list_of("C3"), nullptr);
  }
}

// Showing the caret replaces the blink time of 500 with its own 530, and both hiding and
// destroying must bring 500 back. The inner scope ends while the caret is shown, so the destructor
// has to do it.
TEST(CaretTest, BlinkTimeWhileShownAndShapes) {
  pf::SetCaretBlinkTime(500);
  {
    TQmxCaret caret;
    caret.BlinkRate = 530;
    caret.Show();
    EXPECT_EQ(pf::GetCaretBlinkTime(), 530u);
    caret.Hide();
    EXPECT_EQ(pf::GetCaretBlinkTime(), 500u);
    caret.Show();
    EXPECT_TRUE(caret.Created());
  }
  EXPECT_EQ(pf::GetCaretBlinkTime(), 500u);  // destroying puts it back

  TQmxCaret a, b;
  a.SetStyle(csUnder);
  const TQmxCaretShape under = a.ShapeFor();
  a.SetStyle(csOver);
  const TQmxCaretShape over = a.ShapeFor();
  EXPECT_EQ(under.width, over.width);
  EXPECT_EQ(under.height, 1);
  EXPECT_EQ(over.height, 1);
  a.SetStyle(csBlock);
  a.SetWidth(4);
  a.SetHeight(12);
  b.Assign(&a);
  EXPECT_EQ(b.ShapeFor().width, 4);
  EXPECT_EQ(b.ShapeFor().height, 12);
  // The default style does not use the 4 by 12 size copied from a. It is one pixel wide and as
  // high as the line, here 17.
  b.SetStyle(csDefault);
  b.SetLineHeight(17);
  EXPECT_EQ(b.ShapeFor().width, 1);
  EXPECT_EQ(b.ShapeFor().height, 17);
}

}  // namespace
}  // namespace brindle
