/*
 * Checks the spin button and its graphic-control base by sending mouse messages and comparing the
 * clicks, part states and theme calls that come back. The fixture puts a 20 by 20 button on a
 * shown form and logs each up or down click as a letter, so a whole press-and-repeat sequence is
 * compared as one string. Time comes from a manual clock that Wait moves in small steps, running
 * the message loop after each, which lets the repeat delays be tested to 10 ms. The themed test
 * swaps in a recording theme library and must put the application back afterwards.
 */
#include "desktop/controls/spin_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/controls/theme_api.h"
#include "desktop/controls/theme_recorder.h"
#include "platform/base/clock.h"
#include "platform/forms/controls.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

// Packs a point as mouse messages carry it, x in the low word and y in the high word: At(17, 2) is
// 2 * 65536 + 17 = 131089.
int64_t At(int32_t x, int32_t y) { return (x & 0xFFFF) | ((y & 0xFFFF) << 16); }

class PaintCounter : public TQmxGraphicControl {
 public:
  using TQmxGraphicControl::TQmxGraphicControl;
  int paints = 0;

 protected:
  void Paint() override {
    ++paints;
    TQmxGraphicControl::Paint();
  }
};

TEST(GraphicControlTest, BevelChangesRepaint) {
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 60, 60);
  form.SetColor(pf::clRed);
  PaintCounter control(&form);
  control.SetParent(&form);
  control.SetBounds(10, 10, 30, 30);
  form.Show();
  pf::Application().ProcessMessages();
  ASSERT_GT(control.paints, 0);
  EXPECT_EQ(control.Bevel()->Extent(), 0);

  // A bevel change repaints through Changed.
  const int before = control.paints;
  control.Bevel()->SetStyleOuter(bvRaised);
  pf::Application().ProcessMessages();
  EXPECT_GT(control.paints, before);
  EXPECT_EQ(control.Bevel()->Extent(), 1);
}

class SpinButtonTest : public ::testing::Test {
 protected:
  SpinButtonTest() {
    form.SetBounds(0, 0, 100, 60);
    spin.SetParent(&form);
    spin.SetBounds(10, 10, 20, 20);
    spin.SetParts({spUp, spDown});
    spin.OnUpClick = [this](TObject*) { clicks += "u"; };
    spin.OnDownClick = [this](TObject*) { clicks += "d"; };
    form.Show();
    pf::Application().ProcessMessages();
  }
  // Runs the timers for ms of the manual clock, 10 ms at a time.
  void Wait(uint32_t ms) {
    // Whole 10 ms steps, so ms is rounded up: Wait(15) moves the clock by 20. The messages run
    // after every step, so a tick is handled within the step in which it falls due.
    for (uint32_t t = 0; t < ms; t += 10) {
      clock.Advance(10);
      pf::Application().ProcessMessages();
    }
  }
  void Press(int32_t x, int32_t y) { spin.Perform(pf::WM_LBUTTONDOWN, pf::MK_LBUTTON, At(x, y)); }
  void Release(int32_t x, int32_t y) { spin.Perform(pf::WM_LBUTTONUP, 0, At(x, y)); }

  // Members are destroyed in reverse order: the button goes before the form it sits on, and the
  // clock that the timers run by goes last.
  platform::base::ManualClock clock{0};
  pf::TForm form{nullptr};
  TQmxSpinButton spin{&form};
  std::string clicks;
};

TEST_F(SpinButtonTest, DiagonalOrHalvesDecideThePart) {
  struct Case {
    bool diag;
    int32_t x, y;
    const char* part;
  };
  // The diagonal cases fit a split from the bottom left to the top right corner: x + y is 14 or 19
  // for up and 27 for down. Without the diagonal the split is at half the height, so y = 9 is up
  // and y = 10 is down. The point (2, 12) is in both groups and changes sides.
  const Case kCases[] = {
      {true, 2, 2, "u"},   {true, 17, 17, "d"}, {true, 2, 12, "u"},
      {true, 15, 12, "d"}, {true, 17, 2, "u"},  {false, 2, 12, "d"},
      {false, 17, 2, "u"}, {false, 2, 9, "u"},  {false, 2, 10, "d"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.diag << " " << c.x << "," << c.y);
    spin.SetDiag(c.diag);
    clicks.clear();
    Press(c.x, c.y);
    EXPECT_EQ(clicks, c.part);
    const TQmxSpinPart part = c.part[0] == 'u' ? spUp : spDown;
    EXPECT_EQ(spin.PartState(part), kSpinPressed);
    EXPECT_EQ(spin.PartState(part == spUp ? spDown : spUp), kSpinNormal);
    Release(c.x, c.y);
    // Clears any hot state the mouse left behind, since the next case expects the part it does not
    // press to be normal.
    spin.ResetHot();
  }
  EXPECT_FALSE(spin.HalfMode() && spin.Diag());
  // One part takes the whole control.
  spin.SetParts({spRight});
  clicks.clear();
  spin.OnRightClick = [this](TObject*) { clicks += "r"; };
  // The last pixel in the corner of the 20 by 20 button, to show that a lone part reaches the far
  // edges.
  Press(19, 19);
  EXPECT_EQ(clicks, "r");
  Release(19, 19);
}

TEST_F(SpinButtonTest, RepeatsAfterDelayThenEveryIntervalWhileHeld) {
  Press(2, 2);
  EXPECT_EQ(clicks, "u");
  // Interval is 100 here, so the first repeat is due at 100 + 200 = 300 ms: nothing yet at 290,
  // one more click at 300.
  Wait(290);
  EXPECT_EQ(clicks, "u");
  Wait(10);  // 300
  EXPECT_EQ(clicks, "uu");
  Wait(100);  // 400
  EXPECT_EQ(clicks, "uuu");
  // Off the part the button stays held but the part is no longer pressed.
  spin.Perform(pf::WM_MOUSEMOVE, pf::MK_LBUTTON, At(50, 50));
  EXPECT_EQ(spin.PartState(spUp), kSpinNormal);
  Wait(300);
  EXPECT_EQ(clicks, "uuu");
  spin.Perform(pf::WM_MOUSEMOVE, pf::MK_LBUTTON, At(2, 2));
  // One period gives one click, so coming back to the part resumes the running beat and does not
  // start the 300 ms delay again.
  Wait(100);
  EXPECT_EQ(clicks, "uuuu");
  // Released: the timer ticks on without effect; the next press starts the delay again.
  Release(2, 2);
  ASSERT_NE(spin.RepeatTimer(), nullptr);
  Wait(300);
  EXPECT_EQ(clicks, "uuuu");
  Press(17, 17);
  Wait(290);
  EXPECT_EQ(clicks, "uuuud");
  Wait(10);
  EXPECT_EQ(clicks, "uuuudd");
  Release(17, 17);
}

TEST_F(SpinButtonTest, DisabledShowsTheDisabledCellAndIgnoresPresses) {
  spin.MouseMove({}, 2, 2);
  EXPECT_EQ(spin.PartState(spUp), kSpinHot);
  spin.SetEnabled(false);
  // Left and right are not in Parts here, yet they turn disabled too: the enabled state reaches
  // all four entries.
  for (TQmxSpinPart p : {spUp, spDown, spLeft, spRight})
    EXPECT_EQ(spin.PartState(p), kSpinDisabled);
  Press(2, 2);
  EXPECT_EQ(clicks, "");
  // The timer is made by the first press that counts, so its absence shows that the disabled press
  // stopped before that.
  EXPECT_EQ(spin.RepeatTimer(), nullptr);
  spin.SetEnabled(true);
  // Enabling gives normal and not hot, although the part was hot when the button was disabled; it
  // takes a new move to make it hot.
  EXPECT_EQ(spin.PartState(spUp), kSpinNormal);
  spin.MouseMove({}, 2, 2);
  spin.ResetHot();
  EXPECT_EQ(spin.PartState(spUp), kSpinNormal);
}

// With visual styles every state of every part is drawn once into the strip, from the
// spin or scroll-bar class; the parts split into halves.
TEST_F(SpinButtonTest, ThemedStripsAskForTheirClassPartsAndStates) {
  std::vector<std::string>* calls = RecordedThemeCalls();
  ASSERT_NE(calls, nullptr);
  // From here theme drawing goes to the recorder library, which turns each call into a line of
  // text that the cases below compare.
  InitThemeApi(KVX_THEME_RECORDER_PATH);
  QmxApplication().SetThemedDrawing(true);
  spin.SetCtlXP(true);
  ASSERT_TRUE(spin.ThemesInUse());
  EXPECT_TRUE(spin.HalfMode());

  struct Case {
    uint8_t style;
    TQmxSpinParts parts;
    std::vector<std::string> draws;
  };
  // Each line gives class, part, state and the cell's rectangle. Cells are 20 wide, four states
  // per part, so the second part starts at 4 * 20 = 80. Up with down gets cells 10 high, other
  // pairs the full 20. In the SPIN class left is part 4 and right is part 3; SCROLLBAR has one
  // part and tells the directions apart by state, down from 5 and right from 13.
  const Case kCases[] = {
      {0,
       {spUp, spDown},
       {"draw SPIN 1 1 0,0,20,10 clipped", "draw SPIN 1 2 20,0,40,10 clipped",
        "draw SPIN 1 3 40,0,60,10 clipped", "draw SPIN 1 4 60,0,80,10 clipped",
        "draw SPIN 2 1 80,0,100,10 clipped", "draw SPIN 2 2 100,0,120,10 clipped",
        "draw SPIN 2 3 120,0,140,10 clipped", "draw SPIN 2 4 140,0,160,10 clipped", "close"}},
      {0,
       {spLeft, spRight},
       {"draw SPIN 4 1 0,0,20,20 clipped", "draw SPIN 4 2 20,0,40,20 clipped",
        "draw SPIN 4 3 40,0,60,20 clipped", "draw SPIN 4 4 60,0,80,20 clipped",
        "draw SPIN 3 1 80,0,100,20 clipped", "draw SPIN 3 2 100,0,120,20 clipped",
        "draw SPIN 3 3 120,0,140,20 clipped", "draw SPIN 3 4 140,0,160,20 clipped", "close"}},
      {1,
       {spDown, spRight},
       {"draw SCROLLBAR 1 5 0,0,20,20 clipped", "draw SCROLLBAR 1 6 20,0,40,20 clipped",
        "draw SCROLLBAR 1 7 40,0,60,20 clipped", "draw SCROLLBAR 1 8 60,0,80,20 clipped",
        "draw SCROLLBAR 1 13 80,0,100,20 clipped", "draw SCROLLBAR 1 14 100,0,120,20 clipped",
        "draw SCROLLBAR 1 15 120,0,140,20 clipped", "draw SCROLLBAR 1 16 140,0,160,20 clipped",
        "close"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.draws[0]);
    spin.Style = c.style;
    spin.SetParts(c.parts);
    pf::Application().ProcessMessages();
    // Changing the parts may already have painted, so the list is emptied to hold the calls of the
    // one Repaint below.
    calls->clear();
    spin.Repaint();
    EXPECT_EQ(*calls, c.draws);
  }
  // Halves, whatever Diag says.
  spin.SetParts({spUp, spDown});
  spin.Style = 0;
  // With the diagonal (2, 12) would be up; here y = 12 lies in the lower half, so it is down.
  Press(2, 12);
  EXPECT_EQ(clicks, "d");
  Release(2, 12);
  // Lets go of the recorder and has the application look at its themes again, so that later tests
  // do not draw through it.
  DoneThemeApi();
  QmxApplication().RefreshThemes();
}

}  // namespace
}  // namespace brindle
