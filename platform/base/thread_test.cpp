/*
 * Exercises Thread through its public interface, from suspended creation through resume, stop
 * request and priority to join and detachment. Bodies report back through exit codes, atomics or
 * events, and the tests read codes and flags only after a join has settled them. A body that may
 * outlive its handle captures shared_ptrs by value; one that captures locals by reference is
 * joined without a time limit before those locals go. LogCapture takes over the log sink so that
 * the reported warnings can be checked.
 */
#include "platform/base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/event.h"
#include "platform/base/log.h"

namespace platform::base {
namespace {

// Collects warnings for the duration of a test.
class LogCapture {
 public:
  // The sink keeps a pointer to this object, so the destructor has to unset it before the members
  // go.
  LogCapture() {
    SetLogSink([this](LogLevel level, std::string_view message) {
      // Messages may arrive from a thread under test while the test thread searches the lines.
      std::lock_guard<std::mutex> lock(mutex_);
      if (level >= LogLevel::kWarning) lines_.emplace_back(message);
    });
  }
  ~LogCapture() { SetLogSink(nullptr); }
  bool Contains(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(ThreadTest, NeverResumedThreadNeverRunsItsBody) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  {
    // Leaving this block destroys the handle unresumed; the second thread below takes the other
    // way out, an explicit Join.
    auto thread = Thread::Create([ran](std::stop_token) {
      *ran = true;
      return 0u;
    });
    ASSERT_NE(thread, nullptr);
  }
  auto joined = Thread::Create([ran](std::stop_token) {
    *ran = true;
    return 0u;
  });
  ASSERT_NE(joined, nullptr);
  // The infinite wait returns because Join cancels a suspended thread instead of waiting for its
  // body.
  EXPECT_TRUE(joined->Join(kWaitInfinite));
  EXPECT_TRUE(joined->HasEnded());
  EXPECT_FALSE(joined->Resume());
  EXPECT_FALSE(*ran);
}

TEST(ThreadTest, ResumedBodyRunsAndJoinGivesExitCode) {
  // Starts at -1 so that the later 0 proves Create wrote it.
  int error = -1;
  auto thread = Thread::Create([](std::stop_token) { return 7u; }, /*stack_size=*/1, &error);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_NE(thread->GetId(), 0u);
  EXPECT_FALSE(thread->IsCurrent());
  EXPECT_TRUE(thread->Resume());
  EXPECT_TRUE(thread->Resume());
  EXPECT_TRUE(thread->Join(kWaitInfinite));
  EXPECT_EQ(thread->GetExitCode(), 7u);
  // The thread is already joined, so even a zero time-out succeeds.
  EXPECT_TRUE(thread->Join(0));
}

TEST(ThreadTest, StartedThreadRunsWithoutResume) {
  int error = -1;
  auto thread = Thread::Start([](std::stop_token) { return 9u; }, 0, &error);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(error, 0);
  // Never resumed by us: a thread made suspended would be cancelled here, not run.
  EXPECT_TRUE(thread->Join(kWaitInfinite));
  EXPECT_EQ(thread->GetExitCode(), 9u);
}

TEST(ThreadTest, StopIsCooperative) {
  ManualResetEvent started;
  auto thread = Thread::Create([&](std::stop_token stop) {
    started.Set();
    uint32_t rounds = 0;
    while (!stop.stop_requested()) {
      ++rounds;
      YieldThread();
    }
    // Stop may be requested between started.Set and the first poll, leaving rounds at 0, so either
    // result is valid; the test only rules out 0, which GetExitCode gives for an unfinished body.
    return rounds > 0 ? 1u : 2u;
  });
  ASSERT_NE(thread, nullptr);
  thread->Resume();
  started.Wait();
  EXPECT_FALSE(thread->StopRequested());
  thread->RequestStop();
  EXPECT_TRUE(thread->StopRequested());
  EXPECT_TRUE(thread->GetStopToken().stop_requested());
  EXPECT_TRUE(thread->Join(kWaitInfinite));
  EXPECT_NE(thread->GetExitCode(), 0u);
}

TEST(ThreadTest, PriorityIsKeptEvenWhereNotApplied) {
  // The offset keeps the result positive for the negative levels too: -15 would give 85.
  auto thread = Thread::Create(
      [](std::stop_token) { return static_cast<uint32_t>(GetCurrentThreadPriority() + 100); });
  ASSERT_NE(thread, nullptr);
  // Highest comes last on purpose: its value 2 is what the rejected values must leave in place and
  // what the body turns into 102.
  const int kLevels[] = {kThreadPriorityIdle,        kThreadPriorityLowest,
                         kThreadPriorityBelowNormal, kThreadPriorityNormal,
                         kThreadPriorityAboveNormal, kThreadPriorityTimeCritical,
                         kThreadPriorityHighest};
  for (int level : kLevels) {
    SCOPED_TRACE(level);
    EXPECT_TRUE(thread->SetPriority(level));
    EXPECT_EQ(thread->GetPriority(), level);
  }
  for (int bad : {3, -3, 16, -16, 100}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(thread->SetPriority(bad));
    EXPECT_EQ(thread->GetPriority(), kThreadPriorityHighest);
  }
  thread->Resume();
  EXPECT_TRUE(thread->Join(kWaitInfinite));
  EXPECT_EQ(thread->GetExitCode(), 102u);
}

TEST(ThreadTest, CurrentThreadPriorityIsKept) {
  const int before = GetCurrentThreadPriority();
  EXPECT_TRUE(SetCurrentThreadPriority(kThreadPriorityAboveNormal));
  EXPECT_EQ(GetCurrentThreadPriority(), kThreadPriorityAboveNormal);
  // 5 lies between Highest (2) and TimeCritical (15), yet only the named levels count as valid.
  EXPECT_FALSE(SetCurrentThreadPriority(5));
  EXPECT_EQ(GetCurrentThreadPriority(), kThreadPriorityAboveNormal);
  // This is the test runner's own thread, so later tests would inherit the change.
  SetCurrentThreadPriority(before);
}

// A body that ignores the stop flag outlives the join: the join reports it, leaves the
// thread detached, and the body keeps what it captured until it returns.
TEST(ThreadTest, JoinTimeOutLeavesThreadRunningDetached) {
  LogCapture log;
  auto release = std::make_shared<ManualResetEvent>();
  auto finished = std::make_shared<ManualResetEvent>();
  auto thread = Thread::Create([release, finished](std::stop_token) {
    release->Wait();
    finished->Set();
    return 3u;
  });
  ASSERT_NE(thread, nullptr);
  thread->Resume();
  thread->RequestStop();
  // The body is blocked on release, which is set only further down, so this join has to time out.
  EXPECT_FALSE(thread->Join(20));
  EXPECT_TRUE(log.Contains("did not stop within 20 ms"));
  EXPECT_FALSE(thread->HasEnded());
  release->Set();
  // The detached thread can still be waited for through its shared state.
  EXPECT_TRUE(thread->Join(kWaitInfinite));
  EXPECT_TRUE(finished->IsSet());
  EXPECT_EQ(thread->GetExitCode(), 3u);
}

TEST(ThreadTest, DestroyingResumedThreadDoesNotWait) {
  auto release = std::make_shared<ManualResetEvent>();
  auto finished = std::make_shared<ManualResetEvent>();
  {
    auto thread = Thread::Create([release, finished](std::stop_token) {
      release->Wait();
      finished->Set();
      return 0u;
    });
    ASSERT_NE(thread, nullptr);
    // The block ends with the body still waiting; a destructor that waited would hang here, since
    // release is set only afterwards.
    thread->Resume();
  }
  release->Set();
  EXPECT_TRUE(finished->Wait());
}

TEST(ThreadTest, JoiningItselfFailsWithoutDeadlock) {
  LogCapture log;
  ManualResetEvent go;
  std::atomic<Thread*> self{nullptr};
  // Starts true so that the final false must come from the inner Join.
  std::atomic<bool> joined_self{true};
  auto thread = Thread::Create([&](std::stop_token) {
    go.Wait();
    joined_self = self.load()->Join(kWaitInfinite);
    return 0u;
  });
  ASSERT_NE(thread, nullptr);
  // Stored before Resume, so the body cannot load a null pointer.
  self = thread.get();
  thread->Resume();
  go.Set();
  EXPECT_TRUE(thread->Join(kWaitInfinite));
  EXPECT_FALSE(joined_self);
  EXPECT_TRUE(log.Contains("cannot join itself"));
}

}  // namespace
}  // namespace platform::base
