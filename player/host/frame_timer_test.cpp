#include "player/host/frame_timer.h"

#include <gtest/gtest.h>

namespace plenar {
namespace {

TEST(FrameTimerTest, CountsUsersAndStopsWithTheLast) {
  CFrameTimer timer(CFrameTimer::Source::kManual);
  EXPECT_FALSE(timer.IsRunning());
  auto first = timer.AcquireFrameTimer();
  auto second = timer.AcquireFrameTimer();
  EXPECT_EQ(first, second);
  EXPECT_EQ(timer.RefCount(), 2);
  timer.ReleaseFrameTimer(first);
  EXPECT_TRUE(timer.IsRunning());
  timer.ReleaseFrameTimer(second);
  EXPECT_FALSE(timer.IsRunning());

  // A new cycle has a new event; releasing a stale one only lowers the count.
  auto third = timer.AcquireFrameTimer();
  EXPECT_NE(third, first);
  timer.ReleaseFrameTimer(first);
  EXPECT_EQ(timer.RefCount(), 0);
  EXPECT_TRUE(timer.IsRunning());
  timer.AcquireFrameTimer();
  timer.ReleaseFrameTimer(third);
  EXPECT_FALSE(timer.IsRunning());
}

TEST(FrameTimerTest, APulseIsNotKept) {
  CFrameTimer timer(CFrameTimer::Source::kManual);
  auto event = timer.AcquireFrameTimer();
  timer.Pulse();
  EXPECT_EQ(event->Generation(), 1u);
  // Nobody waited: a wait now needs the next pulse, so a set quit flag is what ends it.
  std::atomic<bool> quit{true};
  EXPECT_FALSE(event->Wait(&quit));
  timer.ReleaseFrameTimer(event);
}

TEST(FrameTimerTest, WithoutAPulsingThreadWaitsEndByThemselves) {
  CFrameTimer timer;
  timer.SimulateThreadFailure(true);
  auto event = timer.AcquireFrameTimer();
  EXPECT_FALSE(event->Wait());
  EXPECT_FALSE(event->Wait());
  timer.ReleaseFrameTimer(event);
}

}  // namespace
}  // namespace plenar
