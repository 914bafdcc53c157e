/*
 * Tests SleepFor in real time and under a ManualClock that moves only when the test tells it to.
 * Workers on threads of their own record their wakes in a shared WakeLog, and the test takes the
 * log after a step to compare the order. The manual tests make the clock before the workers and
 * wait until all of them sleep, so that a step finds them all. Joins have a limit of a minute, so
 * a stuck worker shows as a failed assertion.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace platform::base {
namespace {

// Records which worker woke, in order.
class WakeLog {
 public:
  void Add(int key) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.push_back(key);
  }
  std::vector<int> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving the vector out empties the log, so the next Take sees only later wakes.
    return std::move(keys_);
  }

 private:
  std::mutex mutex_;
  std::vector<int> keys_;
};

// A worker that sleeps `interval_ms` under `key` `rounds` times, logging each wake.
std::unique_ptr<Thread> StartWorker(WakeLog* log, int key, uint32_t interval_ms, int rounds) {
  // The lambda copies the pointer, not the log, so the log must outlive the worker.
  auto thread = Thread::Create([=](std::stop_token stop) {
    for (int i = 0; i < rounds; ++i) {
      // Exit code 1 tells a sleep cut short by a stop from a worker that finished its rounds with
      // 0.
      if (!SleepFor(interval_ms, stop, static_cast<uint64_t>(key))) return 1u;
      log->Add(key);
    }
    return 0u;
  });
  thread->Resume();
  return thread;
}

TEST(SleepForTest, StopEndsARealSleepAtOnce) {
  auto thread =
      Thread::Create([](std::stop_token stop) { return SleepFor(3600 * 1000, stop, 0) ? 0u : 7u; });
  thread->Resume();
  thread->RequestStop();
  ASSERT_TRUE(thread->Join(60 * 1000));
  EXPECT_EQ(thread->GetExitCode(), 7u);

  std::stop_source stopped;
  stopped.request_stop();
  // A token stopped beforehand makes even an hour's sleep fail at once, while a sleep of 0 with an
  // empty token succeeds.
  EXPECT_FALSE(SleepFor(3600 * 1000, stopped.get_token(), 0));
  EXPECT_TRUE(SleepFor(0, std::stop_token(), 0));
}

TEST(SleepForTest, StepReleasesDueSleepersInDeadlineThenKeyOrder) {
  ManualClock clock(100);
  WakeLog log;
  // The workers start in the key order 9, 1, 5, 3, so a sorted log cannot come from the order of
  // starting.
  std::vector<std::unique_ptr<Thread>> workers;
  // Keys 5 and 9 every 2 ms, key 1 every 3 ms, key 3 every 2 ms but only once.
  workers.push_back(StartWorker(&log, 9, 2, 3));
  workers.push_back(StartWorker(&log, 1, 3, 2));
  workers.push_back(StartWorker(&log, 5, 2, 3));
  workers.push_back(StartWorker(&log, 3, 2, 1));
  ASSERT_TRUE(clock.WaitForSleepers(4, 60 * 1000));

  clock.Step(1);
  EXPECT_TRUE(log.Take().empty());
  clock.Step(1);  // 102: 3, 5, 9 due; 3 then ends its thread
  EXPECT_EQ(log.Take(), (std::vector<int>{3, 5, 9}));
  // One step passes several deadlines: worker 1, released at 103, sleeps again until 106 and is
  // released within the same step.
  clock.Step(4);  // 103: 1; 104: 5, 9; 106: 1 (ends), 5, 9 (end)
  EXPECT_EQ(log.Take(), (std::vector<int>{1, 5, 9, 1, 5, 9}));
  EXPECT_EQ(clock.Now(), 106u);
  for (auto& w : workers) {
    ASSERT_TRUE(w->Join(60 * 1000));
    EXPECT_EQ(w->GetExitCode(), 0u);
  }
  EXPECT_EQ(clock.SleeperCount(), 0u);
}

TEST(SleepForTest, ManualSleepEndsOnStopAndAdvanceWaitsForStep) {
  ManualClock clock(0);
  WakeLog log;
  auto stopped = StartWorker(&log, 1, 5000, 1);
  auto stepped = StartWorker(&log, 2, 10, 1);
  ASSERT_TRUE(clock.WaitForSleepers(2, 60 * 1000));
  stopped->RequestStop();
  ASSERT_TRUE(stopped->Join(60 * 1000));
  EXPECT_EQ(stopped->GetExitCode(), 1u);

  clock.Advance(50);
  EXPECT_EQ(clock.SleeperCount(), 1u);  // due, but only a step releases it
  // A step of no time still releases what is due: the deadline of 10 passed when the clock went to
  // 50.
  clock.Step(0);
  ASSERT_TRUE(stepped->Join(60 * 1000));
  EXPECT_EQ(log.Take(), (std::vector<int>{2}));
}

TEST(SleepForTest, ReleasedThreadThatBlocksElsewhereDoesNotHoldTheStep) {
  ManualClock clock(0);
  WakeLog log;
  std::mutex gate;
  gate.lock();
  auto blocked = Thread::Create([&](std::stop_token stop) {
    if (!SleepFor(1, stop, 1)) return 1u;
    // Must come before the wait on the gate, which the test opens only after Step returns: a step
    // that waited for this thread would never end.
    ManualClockIdle();
    std::lock_guard<std::mutex> wait(gate);
    log.Add(1);
    return 0u;
  });
  blocked->Resume();
  auto next = StartWorker(&log, 2, 1, 1);
  ASSERT_TRUE(clock.WaitForSleepers(2, 60 * 1000));
  clock.Step(1);
  EXPECT_EQ(log.Take(), (std::vector<int>{2}));
  gate.unlock();
  ASSERT_TRUE(blocked->Join(60 * 1000));
  ASSERT_TRUE(next->Join(60 * 1000));
  EXPECT_EQ(log.Take(), (std::vector<int>{1}));
}

}  // namespace
}  // namespace platform::base
