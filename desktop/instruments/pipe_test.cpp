// The pipe's phases, its animation timer on manual time and its indicator boxes; the
// joint's border.
#include "desktop/instruments/pipe.h"

#include <gtest/gtest.h>

#include <vector>

#include "desktop/instruments/testing/message_pump.h"
#include "platform/base/clock.h"

namespace brindle {
namespace {

using platform::base::ManualClock;
using testing::PumpMessages;

TEST(PipeTest, PhasesWrapForwardAndBack) {
  TgPipe pipe(nullptr);
  std::vector<int> phases;
  for (int i = 0; i < 5; ++i) {
    pipe.StepFlow();
    phases.push_back(pipe.Phase());
  }
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 0, 1}));
  pipe.SetFlowReverse(true);
  phases.clear();
  for (int i = 0; i < 3; ++i) {
    pipe.StepFlow();
    phases.push_back(pipe.Phase());
  }
  EXPECT_EQ(phases, (std::vector<int>{0, 3, 2}));
}

TEST(PipeTest, FlowTimerStepsAtTheIntervalAndRestartsWithANewOne) {
  ManualClock clock(0);
  TgPipe pipe(nullptr);
  const auto advance = [&](uint32_t ms) {
    clock.Advance(ms);
    PumpMessages();
  };
  pipe.SetFlowInterval(100);  // off: stored only
  EXPECT_FALSE(pipe.TimerRunning());
  pipe.SetFlowOn(true);
  EXPECT_TRUE(pipe.TimerRunning());
  advance(99);
  EXPECT_EQ(pipe.Phase(), 0);
  advance(1);
  EXPECT_EQ(pipe.Phase(), 1);
  advance(100);
  EXPECT_EQ(pipe.Phase(), 2);
  pipe.SetFlowInterval(30);  // running: restarts, the first step after the new interval
  advance(29);
  EXPECT_EQ(pipe.Phase(), 2);
  advance(1);
  EXPECT_EQ(pipe.Phase(), 3);
  advance(30);
  EXPECT_EQ(pipe.Phase(), 0);
  pipe.SetFlowOn(false);
  EXPECT_FALSE(pipe.TimerRunning());
  advance(300);
  EXPECT_EQ(pipe.Phase(), 0);  // kept while off
  pipe.SetFlowInterval(-5);
  pipe.SetFlowOn(true);  // no interval: no animation, no endless timer
  advance(1000);
  EXPECT_EQ(pipe.Phase(), 0);
}

TEST(PipeTest, IndicatorBoxesByOrientationPhaseAndSize) {
  TgPipe pipe(nullptr);
  // 300 x 17, size 6, spacing 8: boxes every 14 from -6 (phase 0) or -6 + 7 (phase 2).
  std::vector<pf::TRect> boxes = pipe.IndicatorBoxes();
  ASSERT_EQ(boxes.size(), 22u);  // b = -6, 8, ..., 288
  EXPECT_EQ(boxes[0], (pf::TRect{-6, 5, 0, 11}));
  EXPECT_EQ(boxes[1], (pf::TRect{8, 5, 14, 11}));
  pipe.StepFlow();
  pipe.StepFlow();
  EXPECT_EQ(pipe.IndicatorBoxes()[0], (pf::TRect{1, 5, 7, 11}));
  // Vertical (a square counts as vertical): positions count from the bottom.
  pipe.SetBounds(0, 0, 17, 17);
  EXPECT_FALSE(pipe.Horizontal());
  boxes = pipe.IndicatorBoxes();
  ASSERT_EQ(boxes.size(), 2u);  // b = 1, 15
  EXPECT_EQ(boxes[0], (pf::TRect{5, 10, 11, 16}));
  // An odd size draws one pixel smaller; the step stays size + spacing.
  pipe.SetBounds(0, 0, 300, 17);
  pipe.SetFlowIndicatorSize(7);
  boxes = pipe.IndicatorBoxes();
  EXPECT_EQ(boxes[0], (pf::TRect{1, 5, 7, 11}));  // Round(7.5) - 7, ties to even
  EXPECT_EQ(boxes[1].left - boxes[0].left, 15);
  // Sizes below 1 and spacings below 0 are ignored.
  pipe.SetFlowIndicatorSize(0);
  pipe.SetFlowIndicatorSpacing(-1);
  EXPECT_EQ(pipe.FlowIndicatorSize(), 7);
  EXPECT_EQ(pipe.FlowIndicatorSpacing(), 8);
  pipe.SetFlowIndicatorSpacing(0);
  EXPECT_EQ(pipe.FlowIndicatorSpacing(), 0);
}

TEST(PipeTest, TubeHighlightAndHiddenIndicators) {
  TgPipe pipe(nullptr);
  EXPECT_EQ(pipe.HighlightColor(), pf::TColor{0xFFFF80});
  pipe.SetTubeColor(0x7F80FF);
  EXPECT_EQ(pipe.HighlightColor(), pf::TColor{0xFFFFFF});
  pipe.SetTubeColor(0x000000);
  EXPECT_EQ(pipe.HighlightColor(), pf::TColor{0x808080});

  // Red indicators on a black tube: shown only with the flow on unless told otherwise.
  pipe.SetFlowIndicatorUseTubeColor(false);
  pipe.SetFlowIndicatorStyle(gpfisBox);
  const auto centre_of_box = [&] {
    pf::TBitmap b;
    b.SetSize(pipe.Width(), pipe.Height());
    pipe.PaintToCanvas(*b.Canvas());
    return b.Canvas()->Pixel(10, 8);  // inside the box at 8
  };
  EXPECT_NE(centre_of_box(), pf::clRed);
  pipe.SetFlowIndicatorHideWhenOff(false);
  EXPECT_EQ(centre_of_box(), pf::clRed);
}

TEST(PipeJointTest, NewJointIsARaisedSquare) {
  TgPipeJoint joint(nullptr);
  EXPECT_EQ(joint.Width(), 25);
  EXPECT_EQ(joint.Height(), 25);
  EXPECT_EQ(joint.BorderStyle(), gbsRaised);
}

}  // namespace
}  // namespace brindle
