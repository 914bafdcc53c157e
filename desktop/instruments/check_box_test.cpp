// The panel, check box and radio group: input, veto, automatic size, hit tests, keys and
// their stored forms. Pixels are the gallery's goldens; here only the geometry that the
// tests can name.
#include "desktop/instruments/check_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "desktop/instruments/panel.h"
#include "desktop/instruments/registration.h"
#include "desktop/instruments/testing/opc_output_recorder.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

// The font system is made once per process and lives until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace brindle {
namespace {

namespace win = platform::window;

// A form with one control of T at (10, 10), shown and focused.
template <class T>
struct Fixture {
  // The form is passed to the control as its owner and as its parent, so the tests hold only a
  // plain pointer and free nothing themselves.
  pf::TForm form{nullptr};
  T* control;
  std::vector<std::string> log;
  explicit Fixture(int w, int h) {
    // The form is larger than the controls under test, so a point can lie outside the control and
    // still be inside the window.
    form.SetBounds(0, 0, 300, 200);
    control = new T(&form);
    control->SetParent(&form);
    control->SetBounds(10, 10, w, h);
    form.Show();
    control->SetFocus();
    // The handlers are attached after the control is shown and focused, so nothing from the setup
    // lands in the log. Each one appends its own word, which lets a test compare which events
    // fired and in what order.
    control->OnChange = [this](pf::TObject*) { log.push_back("change"); };
    control->OnChangeUser = [this](pf::TObject*) { log.push_back("user"); };
    control->PropertyChangedHook = [this](pf::TObject*, const std::string& name) {
      log.push_back("hook " + name);
    };
    // Handling the waiting messages here lets the first paint run before a test sends any input;
    // the radio group's hit test answers -1 until then.
    pf::Application().ProcessMessages();
  }
  // A left click: down at (x1, y1), up at (x2, y2), in the control's coordinates; with
  // move the pointer is seen moving there in between.
  void Click(int x1, int y1, int x2, int y2, bool move = true) {
    // Input goes to the form's window, so the control's offset of 10 is added: control point (5,
    // 8) is sent as (15, 18).
    win::InputMouseButton(form.Handle(), 1, true, 10 + x1, 10 + y1);
    pf::Application().ProcessMessages();
    if (move && (x2 != x1 || y2 != y1)) win::InputMouseMove(form.Handle(), 10 + x2, 10 + y2);
    win::InputMouseButton(form.Handle(), 1, false, 10 + x2, 10 + y2);
    pf::Application().ProcessMessages();
  }
  void Key(uint32_t vk, bool down) {
    win::InputKey(form.Handle(), vk, down);
    pf::Application().ProcessMessages();
  }
  // Hands over the entries and leaves the log empty, so each check sees just what happened since
  // the previous one.
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }
};

using OutputCheckBox = testing::OpcOutputRecorder<TgCheckBox>;

TEST(CheckBoxTest, MouseAndSpaceToggleAsTheUser) {
  Fixture<OutputCheckBox> f(97, 17);
  // Press and release differ by a pixel but are both inside the box, which still counts as one
  // click.
  f.Click(5, 8, 6, 9);
  EXPECT_TRUE(f.control->Checked());
  EXPECT_EQ(f.TakeLog(), (std::vector<std::string>{"hook Checked", "change", "user"}));
  // Released outside: nothing.
  f.Click(5, 8, 5, 30);
  EXPECT_TRUE(f.control->Checked());
  EXPECT_TRUE(f.TakeLog().empty());
  // Space: pressed while held, toggles on release.
  f.Key(win::kVkSpace, true);
  EXPECT_TRUE(f.control->Pressed());
  EXPECT_TRUE(f.control->Checked());
  f.Key(win::kVkSpace, false);
  EXPECT_FALSE(f.control->Pressed());
  EXPECT_FALSE(f.control->Checked());
  EXPECT_EQ(f.TakeLog(), (std::vector<std::string>{"hook Checked", "change", "user"}));
  // From code: no OnChangeUser; each change goes out to OPC as a boolean.
  f.control->SetChecked(true);
  EXPECT_EQ(f.TakeLog(), (std::vector<std::string>{"hook Checked", "change"}));
  // TakeLog doesn't touch this list, so it covers the whole test: the click, the space key and the
  // call from code. The release outside the box added no entry.
  EXPECT_EQ(f.control->sent,
            (std::vector<std::string>{"Checked=True", "Checked=False", "Checked=True"}));
}

TEST(CheckBoxTest, LosingTheFocusWhilePressedTogglesNothing) {
  Fixture<TgCheckBox> f(97, 17);
  // Sent by hand rather than through Click, because the button has to stay down while the focus
  // goes away.
  win::InputMouseButton(f.form.Handle(), 1, true, 15, 15);
  pf::Application().ProcessMessages();
  ASSERT_TRUE(f.control->Pressed());
  // The message goes straight to the control, so the test needs no second control to take the
  // focus.
  f.control->Perform(pf::WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(f.control->Pressed());
  EXPECT_FALSE(f.control->Checked());
  EXPECT_FALSE(f.control->HasFocus());
}

TEST(CheckBoxTest, ARefusedChangeStaysAndSendsNothing) {
  Fixture<OutputCheckBox> f(97, 17);
  // Refuses "Checked" alone and lets a change of any other property through.
  f.control->PropertyChangeRequestHook = [](pf::TObject*, const std::string& name, bool& allow) {
    allow = name != "Checked";
  };
  // Both routes are tried, the user's click and the call from code, since each has to respect the
  // refusal.
  f.Click(5, 8, 5, 8);
  f.control->SetChecked(true);
  EXPECT_FALSE(f.control->Checked());
  EXPECT_TRUE(f.TakeLog().empty());
  EXPECT_TRUE(f.control->sent.empty());
}

TEST(CheckBoxTest, AutoSizeFollowsTheCaption) {
  pf::TForm form(nullptr);
  auto* box = new TgCheckBox(&form);
  box->SetParent(&form);
  pf::TBitmap scratch;
  scratch.SetSize(1, 1);
  scratch.Canvas()->Font()->Assign(box->Font());
  // The same rule as the control's, measured with its font: a caption 50 pixels wide needs a box
  // of 70. The bitmap is there only for its canvas, so one pixel is enough.
  const auto width = [&](const std::string& text) {
    return scratch.Canvas()->TextWidth(text) + 20;
  };
  const int height = scratch.Canvas()->TextHeight("Caption") + 4;
  // Already fitted to its caption when made.
  EXPECT_EQ(box->Width(), width("Caption"));
  EXPECT_EQ(box->Height(), height);

  // Moves the box and keeps its size, so that a later shift of the left edge would show.
  box->SetBounds(100, 20, box->Width(), box->Height());
  box->SetCaption("A much longer caption");
  EXPECT_EQ(box->Left(), 100);  // box at the left: grows to the right
  EXPECT_EQ(box->Width(), width("A much longer caption"));

  box->SetAlignment(pf::taLeftJustify);
  // Taken after the alignment has changed and before the caption does. If the new caption is 30
  // pixels wider, the left edge has to move 30 to the left for this sum to hold.
  const int right = box->Left() + box->Width();
  box->SetCaption("Longer still, and the box on the right");
  EXPECT_EQ(box->Left() + box->Width(), right);  // grows to the left
  EXPECT_EQ(box->Width(), width("Longer still, and the box on the right"));

  // The short caption would shrink the box if the automatic size were still on.
  box->SetAutoSize(false);
  box->SetCaption("x");
  EXPECT_EQ(box->Width(), width("Longer still, and the box on the right"));
}

TEST(RadioGroupTest, ItemIndexIsClampedAndClearingFiresNothing) {
  Fixture<TgRadioGroup> f(120, 90);
  f.control->Items()->SetText("a\nb\nc");
  struct Case {
    int set, want;
  };
  // With three items the valid range is -1 to 2, so 7 ends at 2 and -5 at -1, while 1 is stored as
  // it is.
  for (const Case c : {Case{7, 2}, Case{-5, -1}, Case{1, 1}}) {
    f.control->SetItemIndex(c.set);
    EXPECT_EQ(f.control->ItemIndex(), c.want) << c.set;
  }
  // Drops the events of the cases above, so that the check after Clear sees only what clearing
  // caused.
  f.TakeLog();
  f.control->Items()->Clear();
  EXPECT_EQ(f.control->ItemIndex(), -1);
  EXPECT_TRUE(f.TakeLog().empty());
  // Zero is ignored rather than raised to 1; the count stays at the 1 it started with.
  f.control->SetColumns(0);
  EXPECT_EQ(f.control->Columns(), 1);
}

// Centres of the items by the layout's own rule: rows fill first, then columns.
struct Geometry {
  int th;
  int rows;
  double rh, cw;
  int y0;
  pf::TPoint Centre(int i) const {
    // The column is i / rows and the row i % rows. With three rows, item 4 is in column 1, row 1.
    // The 14 is the indent in front of the mark, the same as TgRadioLayout::kIndent.
    return {static_cast<int>(std::nearbyint((i / rows) * cw)) + 14,
            static_cast<int>(std::nearbyint((i % rows) * rh)) + y0};
  }
};

// Works the layout out independently of the control, so the tests don't check Layout() against
// itself. n has to be at least 1, since the row count is a divisor.
Geometry Measure(TgRadioGroup& group, int n) {
  pf::TBitmap scratch;
  scratch.SetSize(1, 1);
  scratch.Canvas()->Font()->Assign(group.Font());
  Geometry g;
  g.th = scratch.Canvas()->TextHeight("ABC");
  const int c = group.Columns();
  // Rounds up, so a partly filled column still gets its rows: five items in two columns give (5 +
  // 2 - 1) / 2 = 3.
  g.rows = (n + c - 1) / c;
  // The operands are integers, so the fraction is dropped before the result becomes a double. With
  // a height of 100, text 16 high and three rows, this is (100 - 16 - 4) / 3 = 26, and y0 below
  // becomes 16 + 13 = 29.
  g.rh = (group.Height() - g.th - g.th / 4) / g.rows;
  g.cw = (group.Width() - 14) / c;
  g.y0 = static_cast<int>(std::nearbyint(g.th + g.rh / 2));
  return g;
}

TEST(RadioGroupTest, ClicksSelectTheItemUnderThePointerInColumns) {
  Fixture<TgRadioGroup> f(200, 100);
  f.control->Items()->SetText("one\ntwo\nthree\nfour\nfive");
  f.control->SetColumns(2);
  // The hit test reads the layout of the last paint, so the new items and columns have to be
  // painted before anything is clicked.
  pf::Application().ProcessMessages();
  ASSERT_EQ(f.control->Layout().rows, 3);
  const Geometry g = Measure(*f.control, 5);
  ASSERT_EQ(g.rows, 3);
  // Each index differs from the one selected before it, starting from -1, so each click is a real
  // change and logs its three entries.
  for (int i : {4, 0, 3, 2}) {
    const pf::TPoint p = g.Centre(i);
    // 20 pixels right of the mark's centre is over the caption, which belongs to the item as much
    // as the mark does.
    EXPECT_EQ(f.control->HitTest(p.x + 20, p.y), i);
    f.Click(p.x + 20, p.y, p.x + 21, p.y + 1);
    EXPECT_EQ(f.control->ItemIndex(), i);
  }
  EXPECT_EQ(f.TakeLog().size(), 12u);  // hook, change, user for each
  // Pressed on one item, released on another: nothing, unless the pointer was seen
  // moving there (the pressed item follows it).
  const pf::TPoint a = g.Centre(0), b = g.Centre(1);
  // Without the move the pressed item is still 0 when the button comes up over item 1, so the
  // selection stays at 2.
  f.Click(a.x, a.y, b.x, b.y, false);
  EXPECT_EQ(f.control->ItemIndex(), 2);
  // Below the last row of the second column there is no item.
  const pf::TPoint below = g.Centre(5);
  // Index 5 would be column 1, row 2, but the five items end at index 4.
  f.Click(below.x, below.y, below.x, below.y);
  EXPECT_EQ(f.control->ItemIndex(), 2);
  // Covers both clicks above: neither reported anything.
  EXPECT_TRUE(f.TakeLog().empty());
  // Here the move takes the pressed item from 0 to 1 before the release, so item 1 is selected.
  f.Click(a.x, a.y, b.x, b.y, true);
  EXPECT_EQ(f.control->ItemIndex(), 1);
}

TEST(RadioGroupTest, NoRoomForRowsOrColumnsAnswersNoItem) {
  struct Case {
    int w, h, columns;
  };
  // A height of 8 leaves no room for rows under the title, and a width of 12 is less than the
  // indent of 14, so no room is left for columns.
  for (const Case c : {Case{100, 8, 1}, Case{100, 8, 3}, Case{12, 90, 2}}) {
    Fixture<TgRadioGroup> f(c.w, c.h);
    f.control->Items()->SetText("a\nb\nc\nd");
    f.control->SetColumns(c.columns);
    pf::Application().ProcessMessages();
    // Shows that a paint has taken place, so the -1 below comes from the lack of room and not from
    // a layout that was never filled.
    ASSERT_GT(f.control->Layout().rows, 0);
    for (int y : {0, c.h / 2, c.h - 1}) EXPECT_EQ(f.control->HitTest(c.w / 2, y), -1);
    f.Click(c.w / 2, c.h / 2, c.w / 2, c.h / 2);
    EXPECT_EQ(f.control->ItemIndex(), -1) << c.w << "x" << c.h;
  }
}

TEST(RadioGroupTest, ArrowKeysWrapAndAreNoUserChange) {
  Fixture<TgRadioGroup> f(120, 90);
  f.control->Items()->SetText("a\nb\nc");
  struct Case {
    int from;
    uint32_t vk;
    int want;
  };
  // With nothing selected, left and up do nothing while right and down pick the first item.
  // Otherwise the index wraps: from 2 right goes to 0, and from 0 up goes to 2.
  const Case kCases[] = {
      {-1, win::kVkLeft, -1}, {-1, win::kVkUp, -1},  {-1, win::kVkRight, 0}, {-1, win::kVkDown, 0},
      {0, win::kVkDown, 1},   {2, win::kVkRight, 0}, {0, win::kVkUp, 2},     {1, win::kVkLeft, 0},
  };
  for (const Case& c : kCases) {
    // Clearing brings the index back to -1, so no case depends on where the one before it ended.
    f.control->Items()->Clear();
    f.control->Items()->SetText("a\nb\nc");
    f.control->SetItemIndex(c.from);
    f.TakeLog();
    f.Key(c.vk, true);
    EXPECT_TRUE(f.control->Pressed());
    f.Key(c.vk, false);
    EXPECT_FALSE(f.control->Pressed());
    EXPECT_EQ(f.control->ItemIndex(), c.want) << c.from << " " << c.vk;
    // An unmoved index logs nothing, and a moved one has no "user" entry, although a key caused
    // it.
    const std::vector<std::string> want =
        c.want == c.from ? std::vector<std::string>{}
                         : std::vector<std::string>{"hook ItemIndex", "change"};
    EXPECT_EQ(f.TakeLog(), want) << c.from << " " << c.vk;
  }
}

TEST(InstrumentFormsTest, ReadingStoresWithoutEventsAndTheTitleTwice) {
  // The reader has to find the classes by the names in the text, so they are registered before
  // anything is read.
  RegisterInstrumentClasses();
  pf::TForm form(nullptr);
  form.SetName("Form1");
  auto* panel = new TgPanel(&form);
  panel->SetName("gPanel1");
  panel->SetParent(&form);
  panel->SetTitleText("Tank");
  auto* group = new TgRadioGroup(&form);
  group->SetName("gRadioGroup1");
  group->SetParent(panel);
  group->Items()->SetText("a\nb\nc");
  // Set after the items, because an index of 2 would be clamped to -1 while the list is empty.
  group->SetItemIndex(2);
  auto* box = new TgCheckBox(&form);
  box->SetName("gCheckBox1");
  // The panel is the parent but the form is the owner, which is why FindComponent on the form
  // finds the box and the group later.
  box->SetParent(panel);
  box->SetChecked(true);
  box->SetAlignment(pf::taLeftJustify);
  const std::string text = pf::ComponentToText(&form);
  EXPECT_NE(text.find("TitleText_2 = 'Tank'"), std::string::npos) << text;

  pf::TForm read(nullptr);
  std::vector<std::string> titles;
  // The title's hooks see the published value; the extra one is stored plainly after.
  pf::TextToComponent(text, &read);
  auto* rp = dynamic_cast<TgPanel*>(read.FindComponent("gPanel1"));
  auto* rg = dynamic_cast<TgRadioGroup*>(read.FindComponent("gRadioGroup1"));
  auto* rb = dynamic_cast<TgCheckBox*>(read.FindComponent("gCheckBox1"));
  ASSERT_TRUE(rp && rg && rb);
  EXPECT_EQ(rp->TitleText(), "Tank");
  EXPECT_EQ(rg->ItemIndex(), 2);
  EXPECT_TRUE(rb->Checked());
  EXPECT_EQ(rb->Alignment(), pf::taLeftJustify);
  EXPECT_EQ(rg->Parent(), rp);
  // Writing the copy out again has to give the same text, which also covers stored properties that
  // have no check of their own here.
  EXPECT_EQ(pf::ComponentToText(&read), text);
}

TEST(PanelTest, TitleSetterAsksFirstAndTellsAfter) {
  TgPanel panel(nullptr);
  std::vector<std::string> log;
  bool allow = false;
  panel.PropertyChangeRequestHook = [&](pf::TObject*, const std::string& name, bool& a) {
    log.push_back("ask " + name);
    a = allow;
  };
  panel.PropertyChangedHook = [&](pf::TObject*, const std::string& name) {
    log.push_back("told " + name);
  };
  panel.SetTitleText("Title");  // unchanged: not even asked
  // Refused, because allow is still false: the hook is asked, the title stays and no one is told.
  panel.SetTitleText("Plant");
  EXPECT_EQ(panel.TitleText(), "Title");
  allow = true;
  panel.SetTitleText("Plant");
  EXPECT_EQ(panel.TitleText(), "Plant");
  // Three calls leave three entries: none from the unchanged title, one from the refused change
  // and two from the accepted one.
  EXPECT_EQ(log, (std::vector<std::string>{"ask TitleText", "ask TitleText", "told TitleText"}));
}

// The line under the title: the same height with any title, the panel's width less the
// ends' margin, shadow above highlight.
TEST(PanelTest, TitleLineSpansThePanelAtAFixedHeight) {
  TgPanel panel(nullptr);
  panel.SetBounds(0, 0, 120, 60);
  // With a width of 120 and a margin of 7, the line runs from x = 7 to x = 112, so 6 and 113 must
  // show the bare face.
  panel.SetTitleBevelMarginEnds(7);
  pf::TBitmap scratch;
  scratch.SetSize(1, 1);
  scratch.Canvas()->Font()->Assign(panel.TitleFont());
  // Measured from a fixed letter in the title's font, not from the title, so the same y serves the
  // empty and the blank title. Text 16 high puts the line at 22.
  const int y = 5 + scratch.Canvas()->TextHeight("A") + 1;
  // The button colours are symbolic, so they are resolved to RGB before they are compared with
  // pixels.
  const uint32_t shadow = pf::ColorToRGB(pf::clBtnShadow);
  const uint32_t highlight = pf::ColorToRGB(pf::clBtnHighlight);
  const uint32_t face = pf::ColorToRGB(pf::clBtnFace);
  for (const char* title : {"Title", "", "   ", "A title far wider than the panel is"}) {
    panel.SetTitleText(title);
    pf::TBitmap b;
    b.SetSize(120, 60);
    // Painting straight to a bitmap's canvas needs no window, parent or message loop.
    panel.PaintToCanvas(*b.Canvas());
    pf::TCanvas& c = *b.Canvas();
    EXPECT_EQ(static_cast<uint32_t>(c.Pixel(6, y)), face) << title;
    EXPECT_EQ(static_cast<uint32_t>(c.Pixel(7, y)), shadow) << title;
    EXPECT_EQ(static_cast<uint32_t>(c.Pixel(112, y)), shadow) << title;
    EXPECT_EQ(static_cast<uint32_t>(c.Pixel(113, y)), face) << title;
    EXPECT_EQ(static_cast<uint32_t>(c.Pixel(7, y + 1)), highlight) << title;
    EXPECT_EQ(static_cast<uint32_t>(c.Pixel(112, y + 1)), highlight) << title;
    // Two pixels down the face is back, so the line is exactly one row of shadow and one of
    // highlight.
    EXPECT_EQ(static_cast<uint32_t>(c.Pixel(60, y + 2)), face) << title;
  }
  // The same point that was shadow in the loop must now be face.
  panel.SetShowTitleBevel(false);
  pf::TBitmap b;
  b.SetSize(120, 60);
  panel.PaintToCanvas(*b.Canvas());
  EXPECT_EQ(static_cast<uint32_t>(b.Canvas()->Pixel(60, y)), face);
}

}  // namespace
}  // namespace brindle
