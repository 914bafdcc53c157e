// The thread timers on the manual clock (workers due together post in slot order, and a
// step returns only when each released worker has posted and slept again), plus one run
// on the real clock.
#include "desktop/instruments/thread_timers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/base/clock.h"
#include "platform/window/messages.h"

namespace brindle {
namespace {

namespace f = platform::forms;
namespace w = platform::window;
using platform::base::ManualClock;

constexpr uint32_t kWaitMs = 60 * 1000;  // a bound for hangs only

// Runs every queued message, as the GUI loop would.
void Pump() {
  w::Message m;
  while (w::PeekMessage(&m, 0, 0, 0, w::kPmRemove)) w::DispatchMessage(m);
}

// Timers whose handlers log their slot number.
class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override { timers_ = std::make_unique<TgThreadTimers>(nullptr); }
  void TearDown() override {
    timers_.reset();
    Pump();
  }
  void Log(int n) {
    timers_->SetOnTimer(n, f::TNotifyEvent([this, n](f::TObject* sender) {
                          EXPECT_EQ(sender, timers_.get());
                          ticks_.push_back(n);
                        }));
  }
  std::vector<int> Take() {
    Pump();
    return std::exchange(ticks_, {});
  }
  ManualClock clock_{1000};
  std::unique_ptr<TgThreadTimers> timers_;
  std::vector<int> ticks_;
};

TEST_F(TimersTest, DefaultsSizeAndStoredIntervals) {
  EXPECT_EQ(timers_->Width(), 28);
  EXPECT_EQ(timers_->Height(), 28);
  EXPECT_FALSE(timers_->Visible());
  timers_->SetBounds(5, 6, 100, 200);
  EXPECT_EQ(timers_->Left(), 5);
  EXPECT_EQ(timers_->Top(), 6);
  EXPECT_EQ(timers_->Width(), 28);
  EXPECT_EQ(timers_->Height(), 28);
  for (int n = 1; n <= TgThreadTimers::kSlots; ++n) {
    EXPECT_FALSE(timers_->Enabled(n));
    EXPECT_EQ(timers_->Interval(n), 1000u);
    EXPECT_EQ(timers_->ThreadPriority(n), f::tpNormal);
  }
  struct Case {
    int32_t set;
    uint32_t stored;
  };
  for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{250, 250}}) {
    timers_->SetInterval(1, c.set);
    EXPECT_EQ(timers_->Interval(1), c.stored) << c.set;
  }
  // A disabled slot keeps its worker; an enabled one gets a new worker at normal priority.
  const uint32_t before = timers_->Worker(2)->NotifyWindow();
  timers_->SetThreadPriority(2, f::tpHighest);
  timers_->SetInterval(2, 10);
  EXPECT_EQ(timers_->Worker(2)->NotifyWindow(), before);
  EXPECT_EQ(timers_->ThreadPriority(2), f::tpHighest);
  timers_->SetEnabled(2, true);
  timers_->SetInterval(2, 20);
  EXPECT_NE(timers_->Worker(2)->NotifyWindow(), before);
  EXPECT_EQ(timers_->ThreadPriority(2), f::tpNormal);
  EXPECT_EQ(timers_->Interval(2), 20u);
}

TEST_F(TimersTest, SharedMillisecondsTickInSlotOrder) {
  for (int n : {7, 3, 1, 9}) {
    Log(n);
    timers_->SetInterval(n, 10);
    timers_->SetEnabled(n, true);
  }
  ASSERT_TRUE(clock_.WaitForSleepers(4, kWaitMs));
  clock_.Step(9);
  EXPECT_TRUE(Take().empty());
  clock_.Step(1);
  EXPECT_EQ(Take(), (std::vector<int>{1, 3, 7, 9}));
  clock_.Step(20);
  EXPECT_EQ(Take(), (std::vector<int>{1, 3, 7, 9, 1, 3, 7, 9}));
}

TEST_F(TimersTest, DisablingPausesAndEnablingFinishesTheSleep) {
  Log(1);
  timers_->SetInterval(1, 100);
  timers_->SetEnabled(1, true);
  ASSERT_TRUE(clock_.WaitForSleepers(1, kWaitMs));
  clock_.Step(100);
  timers_->SetEnabled(1, false);
  EXPECT_EQ(Take(), (std::vector<int>{1}));  // sent before the pause: still delivered

  clock_.Step(50);
  timers_->SetEnabled(1, false);  // unchanged: nothing
  timers_->SetEnabled(1, true);   // mid-sleep: the sleep runs on
  clock_.Step(49);
  EXPECT_TRUE(Take().empty());
  clock_.Step(1);
  EXPECT_EQ(Take(), (std::vector<int>{1}));

  clock_.Step(40);
  timers_->SetEnabled(1, false);
  clock_.Step(200);  // the sleep ends while paused: no tick
  EXPECT_TRUE(Take().empty());
  timers_->SetEnabled(1, true);  // the finished sleep's tick, then the interval again
  ASSERT_TRUE(clock_.WaitForSleepers(1, kWaitMs));
  EXPECT_EQ(Take(), (std::vector<int>{1}));
  clock_.Step(99);
  EXPECT_TRUE(Take().empty());
  clock_.Step(1);
  EXPECT_EQ(Take(), (std::vector<int>{1}));
}

TEST_F(TimersTest, IntervalChangeTicksOneNewIntervalLaterAndNoOldTick) {
  Log(4);
  timers_->SetEnabled(4, true);  // the 1000 ms default worker
  timers_->SetInterval(4, 100);
  ASSERT_TRUE(clock_.WaitForSleepers(1, kWaitMs));
  clock_.Step(100);
  EXPECT_EQ(Take(), (std::vector<int>{4}));
  clock_.Step(60);
  timers_->SetInterval(4, 30);
  ASSERT_TRUE(clock_.WaitForSleepers(1, kWaitMs));
  clock_.Step(29);
  EXPECT_TRUE(Take().empty());
  clock_.Step(1);
  EXPECT_EQ(Take(), (std::vector<int>{4}));
  clock_.Step(10);  // where the old worker would have ticked
  EXPECT_TRUE(Take().empty());
  clock_.Step(20);
  EXPECT_EQ(Take(), (std::vector<int>{4}));
  EXPECT_EQ(clock_.SleeperCount(), 1u);
}

TEST_F(TimersTest, TicksBeforeAHandlerOrAfterAStopAreDropped) {
  timers_->SetInterval(5, 10);
  timers_->SetEnabled(5, true);
  ASSERT_TRUE(clock_.WaitForSleepers(1, kWaitMs));
  clock_.Step(10);
  EXPECT_TRUE(Take().empty());  // handled before a handler was attached: dropped
  Log(5);
  clock_.Step(10);
  const uint32_t window = timers_->Worker(5)->NotifyWindow();
  timers_->SetInterval(5, 10);  // replaces the worker; its queued tick dies with its window
  EXPECT_FALSE(w::IsWindow(window));
  EXPECT_TRUE(Take().empty());
}

TEST_F(TimersTest, FreeingWithAWorkerAsleepReturnsWithoutTime) {
  Log(2);
  timers_->SetInterval(2, 5000);
  timers_->SetEnabled(2, true);
  timers_->SetEnabled(3, true);
  timers_->SetEnabled(3, false);  // a paused worker too
  ASSERT_TRUE(clock_.WaitForSleepers(1, kWaitMs));
  clock_.Step(100);
  timers_.reset();
  EXPECT_EQ(clock_.Now(), 1100u);
  EXPECT_EQ(clock_.SleeperCount(), 0u);
  EXPECT_TRUE(Take().empty());
}

// On the real clock: a handler slower than the interval lets ticks queue, and every one
// of them runs when the GUI thread is free again.
TEST(ThreadTimersRealClockTest, SlowHandlerLetsTicksQueueAndAllRun) {
  TgThreadTimers timers(nullptr);
  int handled = 0;
  uint64_t sent_at_pause = 0;
  timers.SetOnTimer(
      1, f::TNotifyEvent([&](f::TObject*) {
        if (++handled > 1) return;
        // Busy until five more ticks are queued behind this one.
        TgTimerThread* worker = timers.Worker(1);
        const uint32_t start = platform::base::TimeGetTime();
        while (worker->TicksSent() < 6 && platform::base::TimeGetTime() - start < kWaitMs) {
          platform::base::YieldThread();
        }
        timers.SetEnabled(1, false);
        sent_at_pause = worker->TicksSent();
      }));
  timers.SetInterval(1, 1);
  timers.SetEnabled(1, true);
  const uint32_t start = platform::base::TimeGetTime();
  while (handled == 0 && platform::base::TimeGetTime() - start < kWaitMs) Pump();
  Pump();
  ASSERT_GE(sent_at_pause, 6u);
  // At most one more tick may have been sent between the check and the pause.
  EXPECT_GE(static_cast<uint64_t>(handled) + 1, timers.Worker(1)->TicksSent());
  EXPECT_GE(static_cast<uint64_t>(handled), sent_at_pause);
}

}  // namespace
}  // namespace brindle
