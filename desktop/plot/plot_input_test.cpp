// The plot's input: what the mouse hits, the selection, where presses, drags, releases,
// wheel turns and keys go, and the hint's cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_test_kinds.h"

namespace brindle {
namespace {

using namespace brindle::testing;

// Each test builds its own small plot from recording test objects. Their input vector logs what
// reached them as words such as "down", "drag", "up" and "hover", so a test can compare both the
// receivers and the order.
class PlotInputTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestKinds(); }
  // An object of kind T covering left, top .. right, bottom (layout kinds), or
  // everywhere.
  template <class T>
  T* Make(const char* name, pf::TRect rect = {}, bool everywhere = false) {
    // The rect only matters for kinds derived from TgPlotLayoutObject. For the others, such as the
    // channel, limit and annotation, it is dropped, and hit_all is the switch these tests use to
    // make them hittable.
    auto* object = new T(&plot, plot.ObjectManager()->Hooks());
    object->SetName(name);
    object->hit_all = everywhere;
    object->Insert();
    if constexpr (std::is_base_of_v<TgPlotLayoutObject, T>) {
      // The braces run bottom, left, top, right, while pf::Rect takes left, top, right, bottom.
      object->SetDrawRect({rect.bottom, rect.left, rect.top, rect.right});
    }
    return object;
  }
  TgPlotComponent plot{nullptr};
};

// The four rectangles overlap so that each point separates one rule from the next. The view is
// made first, yet at (30, 30), inside the view, A and B, the hit is A: axes come before the view
// whatever the order of insertion.
TEST_F(PlotInputTest, HitPriority) {
  auto* view = Make<TestDataView>("View", pf::Rect(0, 0, 100, 100));
  auto* legend = Make<TestLegend>("Legend", pf::Rect(50, 0, 150, 100));
  auto* a = Make<TestXAxis>("A", pf::Rect(0, 0, 40, 40));
  auto* b = Make<TestYAxis>("B", pf::Rect(20, 20, 60, 60));
  struct Case {
    const char* name;
    int x, y;
    TgPlotObject* hit;
  };
  // At (80, 80) both the view and the legend cover the point and the view, made first, wins. At
  // (120, 80) the view has ended at 100, so the legend is left.
  const std::vector<Case> kCases = {
      {"first in list order", 30, 30, a},
      {"only b", 50, 50, b},
      {"view and legend: list order", 80, 80, view},
      {"legend beside the view", 120, 80, legend},
      {"view alone", 10, 80, view},
      {"nothing", 150, 150, nullptr},
  };
  for (const Case& c : kCases) {
    TgPlotMouseRecord m;
    m.x = c.x;
    m.y = c.y;
    EXPECT_EQ(plot.ObjectAt(m), c.hit) << c.name;
  }
  TgPlotMouseRecord m;
  m.x = m.y = 30;
  // B comes after A in the list, so only its selection can make it win at this point.
  b->SetUserSelected(true);
  EXPECT_EQ(plot.ObjectAt(m), b);  // selected wins
  // B is still selected here, so this shows that being hidden outweighs being selected.
  b->SetVisible(false);
  EXPECT_EQ(plot.ObjectAt(m), a);
  // With B hidden and A disabled, the point falls through to the view beneath them.
  a->SetEnabled(false);
  EXPECT_EQ(plot.ObjectAt(m), view);
}

// The steps build on each other: what one press leaves selected decides who hears the next one.
// The limit is made with hit_all off so that it stays out of the way until the last step.
TEST_F(PlotInputTest, PressesSelectAndDeliver) {
  auto* axis = Make<TestXAxis>("Axis", pf::Rect(0, 0, 50, 20));
  auto* channel = Make<TestChannel>("Trace", {}, false);
  auto* tools = Make<TestToolBar>("Tools", pf::Rect(0, 100, 50, 120));
  auto* limit = Make<TestLimit>("Limit");
  channel->SetUserSelected(true);

  // A plain press on the axis selects it and reaches every selected object.
  plot.gMouseDown(pf::mbLeft, {pf::ssLeft}, 10, 10);
  EXPECT_TRUE(axis->UserSelected());
  EXPECT_EQ(axis->input, std::vector<std::string>{"down"});
  // The channel covers no point and was selected beforehand, so its "down" can only come from the
  // selection. It also shows that a plain left press on another object leaves it selected.
  EXPECT_EQ(channel->input, std::vector<std::string>{"down"});
  EXPECT_EQ(plot.MouseDownObject(), axis);
  plot.gMouseUp(pf::mbLeft, {}, 10, 10);
  // The axis hears the release twice because it is reached once as the pressed object and once as
  // a selected one.
  EXPECT_EQ(axis->input, (std::vector<std::string>{"down", "up", "up"}));  // pressed + selected
  EXPECT_EQ(plot.LastClickedObject(), axis);
  EXPECT_EQ(plot.MouseDownObject(), nullptr);

  // A press on a toolbar selects nothing; the press goes to the selected objects (the
  // toolbar's buttons, hit through its mouse target, take theirs directly).
  channel->input.clear();
  // The toolbar covers y 100 to 120, so this point is on it and off the axis, which ends at 20.
  plot.gMouseDown(pf::mbLeft, {}, 10, 110);
  EXPECT_FALSE(tools->UserSelected());
  EXPECT_TRUE(tools->input.empty());
  EXPECT_EQ(channel->input, std::vector<std::string>{"down"});
  plot.gMouseUp(pf::mbLeft, {}, 10, 110);

  // Pressing nothing deselects everything.
  plot.gMouseDown(pf::mbLeft, {}, 300, 150);
  EXPECT_FALSE(axis->UserSelected());
  EXPECT_FALSE(channel->UserSelected());
  plot.gMouseUp(pf::mbLeft, {}, 300, 150);

  // A limit hears its press alone.
  limit->hit_all = true;
  channel->SetUserSelected(true);
  channel->input.clear();
  // The same point hit nothing in the step before. It now hits the limit because hit_all was
  // switched on, and the selected channel no longer gets a share.
  plot.gMouseDown(pf::mbLeft, {}, 300, 150);
  EXPECT_EQ(limit->input, std::vector<std::string>{"down"});
  EXPECT_TRUE(channel->input.empty());
  plot.gMouseUp(pf::mbLeft, {}, 300, 150);
}

// A toolbar whose one button takes the mouse everywhere on it.
class ToolsWithButton : public TestToolBar {
 public:
  using TestToolBar::TestToolBar;
  // The coordinates are ignored, so whichever point of the toolbar is pressed, the button is the
  // target.
  TgPlotObject* GetMouseTarget(int32_t, int32_t) override { return &button; }
  TgPlotButton button{nullptr, {}};
};

// The channel is selected before the press so that the test can tell a direct delivery from one to
// the selection: had the press gone the usual way, the channel would have logged a "down".
TEST_F(PlotInputTest, ButtonsTakeTheirPressDirectly) {
  auto* tools = Make<ToolsWithButton>("Tools", pf::Rect(0, 0, 100, 20));
  auto* channel = Make<TestChannel>("Trace");
  channel->SetUserSelected(true);
  // The press and the release at (5, 5) both lie inside this rectangle, and the pair counts as one
  // click.
  tools->button.SetButtonRect(pf::Rect(0, 0, 20, 20));
  int clicks = 0;
  tools->button.OnClick = [&](pf::TObject*) { ++clicks; };
  plot.gMouseDown(pf::mbLeft, {pf::ssLeft}, 5, 5);
  EXPECT_EQ(plot.MouseDownObject(), &tools->button);
  EXPECT_TRUE(channel->input.empty());
  EXPECT_TRUE(channel->UserSelected());  // a button is selected, nothing else changes
  plot.gMouseUp(pf::mbLeft, {}, 5, 5);
  EXPECT_EQ(clicks, 1);
}

// A left press leaves other objects selected, as PressesSelectAndDeliver shows with its channel. A
// right press clears them first, so the popup belongs to the hit axis alone.
TEST_F(PlotInputTest, RightPressDeselectsThenSelectsTheHitObject) {
  auto* axis = Make<TestXAxis>("Axis", pf::Rect(0, 0, 50, 20));
  auto* other = Make<TestYAxis>("Other", pf::Rect(100, 0, 150, 20));
  other->SetUserSelected(true);
  int popups = 0;
  plot.OnPopupMenuXAxis = [&](pf::TObject*, int, bool& cancel, int, int) {
    ++popups;
    cancel = true;
  };
  plot.gMouseDown(pf::mbRight, {pf::ssRight}, 10, 10);
  EXPECT_FALSE(other->UserSelected());
  EXPECT_TRUE(axis->UserSelected());
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(axis->input.empty());  // a right press starts no drag
}

// The axis starts out selected, because the click must toggle it off. SelectionClick then stays
// true until the release, and moves in between reach nobody.
TEST_F(PlotInputTest, CtrlClickOnASelectedAxisDeselectsAndFreezesMoves) {
  auto* axis = Make<TestXAxis>("Axis", pf::Rect(0, 0, 50, 20));
  axis->hint = "Axis";
  axis->SetUserSelected(true);
  plot.gMouseDown(pf::mbLeft, {pf::ssCtrl, pf::ssLeft}, 10, 10);
  EXPECT_FALSE(axis->UserSelected());
  EXPECT_TRUE(plot.SelectionClick());
  // Clearing the log here drops whatever the press itself delivered, so the check below sees the
  // move alone.
  axis->input.clear();
  plot.gMouseMove({pf::ssCtrl}, 12, 10);
  EXPECT_TRUE(axis->input.empty());
  plot.gMouseUp(pf::mbLeft, {}, 12, 10);
  EXPECT_FALSE(plot.SelectionClick());
  plot.gMouseMove({}, 12, 10);
  // There is one "up", not two as after a plain press: the axis was still the pressed object but
  // no longer a selected one. The "hover" shows that moves work again after the release.
  EXPECT_EQ(axis->input, (std::vector<std::string>{"up", "hover"}));
}

// The note is hit everywhere and was made first, yet the press at (10, 10) goes to the axis. The
// note's log at the end holds only the second press and drag, so it heard nothing of the first.
TEST_F(PlotInputTest, DragsGoToThePressedAnnotationOrTheSelected) {
  auto* note = Make<TestAnnotation>("Note", {}, true);
  auto* axis = Make<TestXAxis>("Axis", pf::Rect(0, 0, 50, 20));
  axis->SetUserSelected(true);
  plot.gMouseDown(pf::mbLeft, {pf::ssLeft}, 10, 10);  // hits the axis, before the note
  plot.gMouseMove({pf::ssLeft}, 20, 10);
  EXPECT_EQ(axis->input, (std::vector<std::string>{"down", "drag"}));
  plot.gMouseUp(pf::mbLeft, {}, 20, 10);

  plot.gMouseDown(pf::mbLeft, {pf::ssLeft}, 300, 150);  // only the note is there
  // Without a selection, the only way left for the drag to reach the note is that it was the
  // pressed object.
  note->SetUserSelected(false);
  plot.gMouseMove({pf::ssLeft}, 310, 150);
  EXPECT_EQ(note->input, (std::vector<std::string>{"down", "drag"}));
  plot.gMouseUp(pf::mbLeft, {}, 310, 150);
}

// The ticks are called by hand, so the test runs through both pauses without waiting. One timer
// serves both: the first tick shows the hint and leaves the timer running, the second hides it and
// stops it.
TEST_F(PlotInputTest, HintCycle) {
  auto* axis = Make<TestXAxis>("Axis", pf::Rect(0, 0, 50, 20));
  axis->hint = "Time axis";
  plot.gMouseMove({}, 10, 10);
  EXPECT_EQ(plot.MouseOverObject(), axis);
  EXPECT_EQ(plot.HintText(), "Time axis");
  EXPECT_TRUE(plot.TimerRunning());
  EXPECT_FALSE(plot.HintShown());
  plot.HintTimerTick();  // after HintsPause
  EXPECT_TRUE(plot.HintShown());
  EXPECT_TRUE(plot.TimerRunning());
  plot.HintTimerTick();  // after HintsHidePause
  EXPECT_FALSE(plot.HintShown());
  EXPECT_FALSE(plot.TimerRunning());

  // Any move hides a shown hint.
  plot.gMouseMove({}, 10, 10);
  // The mouse has not left the axis since the last cycle ended, so this also shows that another
  // move over the same object starts a new cycle.
  plot.HintTimerTick();
  ASSERT_TRUE(plot.HintShown());
  plot.gMouseMove({}, 200, 150);
  EXPECT_FALSE(plot.HintShown());
  EXPECT_EQ(axis->input.back(), "leave");
  EXPECT_EQ(plot.MouseOverObject(), nullptr);

  // Without hints no timer starts, but the hover still reaches the object.
  plot.SetHintsShow(false);
  axis->input.clear();
  plot.gMouseMove({}, 10, 10);
  EXPECT_FALSE(plot.TimerRunning());
  EXPECT_EQ(axis->input, std::vector<std::string>{"hover"});
}

// Losing the capture acts like leaving the object: the hint goes, the axis hears "leave" and
// nothing is under the mouse any more.
TEST_F(PlotInputTest, CaptureTakenElsewhereEndsTheHoverAndSuppressesOneHint) {
  auto* axis = Make<TestXAxis>("Axis", pf::Rect(0, 0, 50, 20));
  axis->hint = "Time axis";
  plot.gMouseMove({}, 10, 10);
  plot.HintTimerTick();
  ASSERT_TRUE(plot.HintShown());
  // For this Windows message, the last argument is the handle of the window that gains the
  // capture.
  plot.Perform(pf::WM_CAPTURECHANGED, 0, 987654);
  EXPECT_FALSE(plot.HintShown());
  EXPECT_EQ(axis->input.back(), "leave");
  EXPECT_EQ(plot.MouseOverObject(), nullptr);
  plot.gMouseMove({}, 10, 10);
  EXPECT_FALSE(plot.TimerRunning());  // the suppressed one
  // Only one move is swallowed. The second one over the same axis starts the timer as usual.
  plot.gMouseMove({}, 11, 10);
  EXPECT_TRUE(plot.TimerRunning());
}

// The wheel reports itself handled even with an empty selection, whereas a key pressed then
// reaches no object. The same key is sent twice so that the selection is the only difference.
TEST_F(PlotInputTest, WheelIsHandledAndKeysReachTheSelected) {
  auto* axis = Make<TestXAxis>("Axis", pf::Rect(0, 0, 50, 20));
  EXPECT_TRUE(plot.gMouseWheel(120, {}, pf::Point(5, 5)));  // nothing selected: still handled
  uint16_t key = 38;
  plot.gKeyDown(key, {});
  EXPECT_TRUE(axis->input.empty());
  axis->SetUserSelected(true);
  plot.gKeyDown(key, {});
  EXPECT_EQ(axis->input, std::vector<std::string>{"key"});
}

}  // namespace
}  // namespace brindle
