/*
 * Checks both kinds of event: Wait(0) polls the state without sleeping, and real threads show who
 * is released. The threaded tests hold whichever side runs first, so they need no sleeps to line
 * the threads up.
 */
#include "platform/base/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform::base {
namespace {

TEST(EventTest, ManualResetStaysSetUntilReset) {
  ManualResetEvent event;
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  EXPECT_TRUE(ManualResetEvent(true).Wait(0));
}

TEST(EventTest, ManualResetReleasesEveryWaiter) {
  ManualResetEvent event;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait()) ++released;
    });
  }
  // A thread that reaches Wait only after this still returns, since nothing resets the event; the
  // count is 3 in any order of running.
  event.Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 3);
}

TEST(EventTest, PulseReleasesWaitersAndLeavesEventReset) {
  ManualResetEvent event;
  std::atomic<bool> released{false};
  std::thread waiter([&] { released = event.Wait(); });
  // The waiter may not be waiting yet when a pulse comes; pulses repeat until it returns.
  while (!released) {
    event.Pulse();
    YieldThread();
  }
  waiter.join();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, AutoResetReleasesOneWaiterAndResets) {
  AutoResetEvent event;
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));

  std::thread waiter([&] { EXPECT_TRUE(event.Wait()); });
  // If this runs before the thread waits, the flag stays set until the thread takes it; either way
  // the wait after the join finds the event reset.
  event.Set();
  waiter.join();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, TimedWaitTimesOut) {
  ManualResetEvent manual;
  AutoResetEvent automatic;
  EXPECT_FALSE(manual.Wait(5));
  EXPECT_FALSE(automatic.Wait(5));
}

}  // namespace
}  // namespace platform::base
