/*
 * Drives CThread through a derived class whose Run signals its progress by events, so the tests
 * wait for a known state instead of sleeping. entered tells that Run has begun, release lets a Run
 * that ignores the stop return, and finished marks its end. Tests that destroy the thread object
 * first take a shared_ptr to its RunState and check the outcome there. LogCapture collects the
 * message of a timed-out join.
 */
#include "player/format/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/event.h"
#include "platform/base/log.h"

namespace plenar {
namespace {

using platform::base::ManualResetEvent;

// Everything a TestThread's Run touches: shared, so that it outlives the thread object.
struct RunState {
  // Not atomic: it is set in the constructor, before the thread exists.
  bool honour_stop = true;
  std::atomic<int> runs{0};
  std::atomic<bool> saw_stop{false};
  ManualResetEvent entered;
  ManualResetEvent release;  // lets a Run that ignores the stop return
  ManualResetEvent finished;
};

class TestThread : public CThread {
 public:
  TestThread(bool join_on_delete, bool join_in_destructor, bool honour_stop = true)
      : CThread(join_on_delete),
        state_(std::make_shared<RunState>()),
        join_in_destructor_(join_in_destructor) {
    state_->honour_stop = honour_stop;
  }
  ~TestThread() override {
    // When this is skipped, state_ is already destroyed by the time ~CThread acts. A test that
    // runs such a thread must wait for entered first, when Run holds its own copy.
    if (join_in_destructor_) StopAndJoin();
  }
  std::shared_ptr<RunState> state() const { return state_; }

 protected:
  uint32_t Run() override {
    // Both copies are made before entered is set, so a test that has seen entered may destroy the
    // object.
    const std::shared_ptr<RunState> state = state_;
    const std::stop_token stop = GetStopToken();
    // From here on only the locals are used.
    ++state->runs;
    state->entered.Set();
    if (state->honour_stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate is never true, so only a stop request ends the wait, and a spurious wake-up
      // goes back to waiting.
      wake.wait(lock, stop, [] { return false; });
    } else {
      state->release.Wait();
    }
    // Stored before finished is set, so whoever waits for finished reads the final value.
    state->saw_stop = stop.stop_requested();
    state->finished.Set();
    return 9;
  }

 private:
  std::shared_ptr<RunState> state_;
  bool join_in_destructor_;
};

class LogCapture {
 public:
  LogCapture() {
    // The sink captures this, so the destructor removes it before the members go. The lock lets
    // Text be called while another thread logs.
    platform::base::SetLogSink([this](platform::base::LogLevel, std::string_view message) {
      std::lock_guard<std::mutex> lock(mutex_);
      text_ += message;
      text_ += '\n';
    });
  }
  ~LogCapture() { platform::base::SetLogSink(nullptr); }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

TEST(ThreadTest, StartsSuspendedAndRunsAfterResume) {
  TestThread thread(true, true);
  EXPECT_EQ(thread.GetSystemThread(), nullptr);
  EXPECT_FALSE(thread.Resume());
  ASSERT_TRUE(thread.Start(false));
  EXPECT_FALSE(thread.Start(true));
  CSystemThread* system = thread.GetSystemThread();
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system->GetHandle(), nullptr);
  EXPECT_EQ(system->GetError(), 0);
  EXPECT_NE(system->GetThreadId(), 0u);
  EXPECT_EQ(thread.state()->runs, 0);
  EXPECT_TRUE(thread.Resume());
  // Without this wait StopAndJoin could close the gate before Run begins, leaving runs and the
  // exit code at 0.
  thread.state()->entered.Wait();
  EXPECT_TRUE(thread.StopAndJoin());
  EXPECT_TRUE(system->HasEnded());
  EXPECT_EQ(system->GetExitCode(), 9u);
  EXPECT_EQ(thread.state()->runs, 1);
  EXPECT_TRUE(thread.state()->saw_stop);
}

TEST(ThreadTest, NeverResumedThreadNeverRuns) {
  for (bool join : {true, false}) {
    SCOPED_TRACE(join);
    std::shared_ptr<RunState> state;
    {
      // With no join in the derived destructor, ~CThread alone has to deal with the suspended
      // thread.
      TestThread thread(join, false);
      state = thread.state();
      ASSERT_TRUE(thread.Start(false));
    }
    EXPECT_EQ(state->runs, 0);
  }
}

// The base destructor stops and joins a joining thread whose Run works on shared state.
TEST(ThreadTest, DestructionStopsAndJoins) {
  auto thread = std::make_unique<TestThread>(true, false);
  auto state = thread->state();
  ASSERT_TRUE(thread->Start(true));
  state->entered.Wait();
  thread.reset();
  EXPECT_TRUE(state->finished.IsSet());
  EXPECT_TRUE(state->saw_stop);
}

// A Run that ignores the stop outlives the join: the owner logs it, carries on, and the
// late thread only touches its shared state (ASan would catch anything else).
TEST(ThreadTest, LateThreadIsLoggedAndLeftRunning) {
  LogCapture log;
  auto thread = std::make_unique<TestThread>(true, true, /*honour_stop=*/false);
  auto state = thread->state();
  // Keeps the test short and fixes the number expected in the log text.
  thread->SetJoinTimeout(20);
  EXPECT_EQ(thread->GetJoinTimeout(), 20u);
  ASSERT_TRUE(thread->Start(true));
  state->entered.Wait();
  // ~TestThread waits the 20 ms and gives up; ~CSystemThread then sees abandoned_ and does not
  // wait again.
  thread.reset();
  EXPECT_NE(log.Text().find("did not stop within 20 ms"), std::string::npos) << log.Text();
  // The inner search finds the first message and the outer one starts a character later, so npos
  // means it was logged once.
  EXPECT_EQ(log.Text().find("did not stop", log.Text().find("did not stop") + 1), std::string::npos)
      << "waited twice";
  EXPECT_FALSE(state->finished.IsSet());
  state->release.Set();
  EXPECT_TRUE(state->finished.Wait());
  EXPECT_TRUE(state->saw_stop);
}

TEST(ThreadTest, StopAndJoinReportsTimeOutThenSuccess) {
  LogCapture log;
  TestThread thread(true, true, /*honour_stop=*/false);
  thread.SetJoinTimeout(10);
  ASSERT_TRUE(thread.Start(true));
  thread.state()->entered.Wait();
  EXPECT_FALSE(thread.StopAndJoin());
  thread.state()->release.Set();
  // 10 ms might not be enough for the released Run to return on a busy machine.
  thread.SetJoinTimeout(kDefaultJoinTimeoutMs);
  // A timed-out join does not rule out another: abandoned_ is checked only by ~CSystemThread.
  EXPECT_TRUE(thread.StopAndJoin());
  EXPECT_EQ(thread.GetSystemThread()->GetExitCode(), 9u);
}

// Without the join flag, destruction neither stops nor waits.
TEST(ThreadTest, NonJoiningThreadRunsOn) {
  auto thread = std::make_unique<TestThread>(false, false, /*honour_stop=*/false);
  auto state = thread->state();
  EXPECT_FALSE(thread->GetJoinOnDelete());
  ASSERT_TRUE(thread->Start(true));
  state->entered.Wait();
  // Comes before release is set, so Run is still blocked when its object goes.
  thread.reset();
  state->release.Set();
  EXPECT_TRUE(state->finished.Wait());
  EXPECT_FALSE(state->saw_stop);
}

TEST(ThreadTest, PriorityIsKept) {
  TestThread thread(true, true);
  EXPECT_FALSE(thread.SetPriority(platform::base::kThreadPriorityAboveNormal));
  EXPECT_EQ(thread.GetPriority(), platform::base::kThreadPriorityNormal);
  ASSERT_TRUE(thread.Start(false));
  EXPECT_TRUE(thread.SetPriority(platform::base::kThreadPriorityAboveNormal));
  EXPECT_EQ(thread.GetPriority(), platform::base::kThreadPriorityAboveNormal);
  // An unknown level is refused and the stored one stays.
  EXPECT_FALSE(thread.SetPriority(7));
  EXPECT_EQ(thread.GetPriority(), platform::base::kThreadPriorityAboveNormal);
  // There is no wait for entered: the destructor may close the gate before Run begins, and the
  // test passes either way.
  thread.Resume();
}

TEST(ThreadTest, JoiningNothingSucceeds) { EXPECT_TRUE(JoinOrDetachThread(nullptr, 0)); }

}  // namespace
}  // namespace plenar
