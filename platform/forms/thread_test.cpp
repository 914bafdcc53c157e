// TThread's start, gate, stop and priority, on the manual clock where it sleeps.
#include "platform/forms/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/forms/exceptions.h"

namespace platform::forms {
namespace {

// Counts its rounds: each sleeps `interval_ms` and then records the round.
class Counter : public TThread {
 public:
  explicit Counter(uint32_t interval_ms) : interval_ms_(interval_ms) {}
  ~Counter() override { TerminateAndWait(60 * 1000); }
  int rounds() const { return rounds_.load(); }
  std::atomic<bool> throw_next{false};

 protected:
  void Execute() override {
    while (Sleep(interval_ms_)) {
      if (throw_next) throw Exception("broken");
      ++rounds_;
    }
  }

 private:
  const uint32_t interval_ms_;
  std::atomic<int> rounds_{0};
};

TEST(TThreadTest, SuspendedUntilResumedThenGatedBySuspend) {
  platform::base::ManualClock clock;
  Counter counter(10);
  EXPECT_TRUE(counter.Suspended());
  clock.Step(50);
  EXPECT_EQ(counter.rounds(), 0);  // never started
  counter.Resume();
  ASSERT_TRUE(clock.WaitForSleepers(1, 60 * 1000));
  clock.Step(20);
  EXPECT_EQ(counter.rounds(), 2);
  clock.Step(5);
  counter.Suspend();  // caught mid-sleep: the sleep ends, the round waits at the gate
  clock.Step(25);
  EXPECT_EQ(counter.rounds(), 2);
  counter.Resume();
  ASSERT_TRUE(clock.WaitForSleepers(1, 60 * 1000));
  EXPECT_EQ(counter.rounds(), 3);
  clock.Step(10);
  EXPECT_EQ(counter.rounds(), 4);
  counter.Terminate();
  EXPECT_TRUE(counter.WaitFor(60 * 1000));
  EXPECT_TRUE(counter.Finished());
  EXPECT_TRUE(counter.Terminated());
}

TEST(TThreadTest, TerminateEndsASuspendedOrSleepingThreadAndKeepsTheFault) {
  {
    Counter suspended(10);
    suspended.Resume();
    suspended.Suspend();
    suspended.Terminate();
    EXPECT_TRUE(suspended.WaitFor(60 * 1000));
  }
  Counter sleeping(3600 * 1000);  // on the real clock
  sleeping.Resume();
  sleeping.Terminate();
  EXPECT_TRUE(sleeping.WaitFor(60 * 1000));

  platform::base::ManualClock clock;
  Counter faulty(1);
  faulty.throw_next = true;
  faulty.Resume();
  ASSERT_TRUE(clock.WaitForSleepers(1, 60 * 1000));
  clock.Step(1);
  EXPECT_TRUE(faulty.WaitFor(60 * 1000));
  EXPECT_EQ(faulty.FatalMessage(), "broken");

  Counter never(1);  // destroyed without ever running
  EXPECT_EQ(never.Priority(), tpNormal);
  never.SetPriority(tpIdle);
  EXPECT_EQ(never.Priority(), tpIdle);
  never.SetPriority(static_cast<TThreadPriority>(7));  // no level
  EXPECT_EQ(never.Priority(), tpIdle);
  EXPECT_NE(never.ThreadID(), 0u);
}

// Deaf to Terminate until released, then passes one more checkpoint (which reads the
// object's own state) before it returns.
class Stubborn : public TThread {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::string> events;
    void Add(const std::string& event) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(event);
    }
  };
  explicit Stubborn(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 protected:
  void Execute() override {
    std::shared_ptr<Shared> shared = shared_;
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      shared->events.push_back("running");
      shared->changed.notify_all();
      shared->changed.wait(lock, [&] { return shared->released; });
    }
    Checkpoint();
    shared->Add("execute returns");
  }

 private:
  const std::shared_ptr<Shared> shared_;
};

// A thread slow to stop is logged, and its object stays until Execute has returned: the
// destructor never frees state that Execute still uses. The release comes from the log
// line, after the five seconds that a slow stop is given before it is logged.
TEST(TThreadTest, DestructionWaitsForExecuteHoweverLongItTakes) {
  auto shared = std::make_shared<Stubborn::Shared>();
  platform::base::SetLogSink([shared](platform::base::LogLevel, std::string_view message) {
    if (message.find("did not stop") == std::string_view::npos) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->events.push_back("logged slow");
    shared->released = true;
    shared->changed.notify_all();
  });
  auto* thread = new Stubborn(shared);
  thread->Resume();
  {
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->changed.wait(lock, [&] { return !shared->events.empty(); });
  }
  delete thread;
  shared->Add("destroyed");
  platform::base::SetLogSink(nullptr);
  std::lock_guard<std::mutex> lock(shared->mutex);
  EXPECT_EQ(shared->events,
            (std::vector<std::string>{"running", "logged slow", "execute returns", "destroyed"}));
}

}  // namespace
}  // namespace platform::forms
