#include "player/host/frame_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// On a manual source every user counts, also one still being made: the users are all
// waiting only once each has acquired the timer and waits for the next pulse, and again
// after a pulse only once each has finished its frame.
TEST(FrameTimerTest, AllWaitingCountsUsersNotYetWaiting) {
  CFrameTimer timer;
  ASSERT_TRUE(timer.UseManualSource());
  EXPECT_TRUE(timer.IsManual());
  EXPECT_TRUE(timer.AllWaiting());
  timer.ExpectUser(1);
  EXPECT_FALSE(timer.AllWaiting());
  std::atomic<bool> quit{false};
  std::atomic<int> frames{0};
  std::thread user([&] {
    auto event = timer.AcquireFrameTimer();
    while (event->Wait(&quit)) ++frames;
    timer.ReleaseFrameTimer(event);
  });
  timer.WaitUntilAllWaiting();
  while (!timer.AllWaiting()) std::this_thread::yield();
  timer.PulseAndSettle();
  EXPECT_EQ(frames.load(), 1);
  EXPECT_TRUE(timer.AllWaiting());
  quit = true;
  {
    auto event = timer.AcquireFrameTimer();
    event->Wake();
    timer.ReleaseFrameTimer(event);
  }
  user.join();
  EXPECT_TRUE(timer.AllWaiting());
  // A running timer keeps its source.
  auto event = timer.AcquireFrameTimer();
  CFrameTimer running;
  auto other = running.AcquireFrameTimer();
  EXPECT_FALSE(running.UseManualSource());
  running.ReleaseFrameTimer(other);
  timer.ReleaseFrameTimer(event);
}

}  // namespace
}  // namespace plenar
