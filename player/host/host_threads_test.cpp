// The frame pulse and the hook registry with several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/notices.h"
#include "platform/base/clock.h"
#include "player/host/engine_thread.h"
#include "player/host/frame_timer.h"
#include "player/host/loader_thread.h"
#include "player/host/request_store.h"
#include "player/host/window_hook_registry.h"

namespace plenar {
namespace {

// A gate a test opens once.
class Gate {
 public:
  // The gate stays open, so a Pass that comes after Open goes straight through.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// An engine thread's loop reduced to its waits: a frame per pulse until quit.
class FakePlayer {
 public:
  FakePlayer(CFrameTimer& timer, Gate* busy_in_frame = nullptr, int busy_frame = -1)
      : timer_(timer), busy_(busy_in_frame), busy_frame_(busy_frame) {
    // Acquired here and not on the new thread, so the timer counts the player as soon as it is
    // constructed and WaitUntilAllWaiting cannot pass before the player waits.
    event_ = timer_.AcquireFrameTimer();
    thread_ = std::thread([this] {
      while (event_->Wait(&quit_)) {
        const int frame = frames_.fetch_add(1) + 1;
        // While held at the gate the player is not a waiter, so pulses sent meanwhile pass it by.
        // Frames count from 1, and the default of -1 matches none.
        if (frame == busy_frame_ && busy_) busy_->Pass();
      }
      // Released on the player's own thread before it ends, so once Quit has joined, the timer no
      // longer counts this player.
      timer_.ReleaseFrameTimer(event_);
    });
  }
  ~FakePlayer() { Quit(); }
  void Quit() {
    // A test may quit a player early; the destructor's second call then finds nothing to join.
    if (!thread_.joinable()) return;
    // The flag must be set before Wake, because a woken waiter looks at it once and sleeps on if
    // it is still clear.
    quit_ = true;
    event_->Wake();
    thread_.join();
  }
  int frames() const { return frames_.load(); }

 private:
  CFrameTimer& timer_;
  Gate* busy_;
  int busy_frame_;
  std::shared_ptr<CFramePulse> event_;
  std::atomic<bool> quit_{false};
  std::atomic<int> frames_{0};
  std::thread thread_;
};

TEST(FrameTimerThreadsTest, ABusyPlayerMissesPulsesTheOtherTakes) {
  CFrameTimer timer(CFrameTimer::Source::kManual);
  Gate gate;
  FakePlayer steady(timer);
  FakePlayer busy(timer, &gate, 1);
  timer.WaitUntilAllWaiting();

  timer.Pulse();  // both draw; the busy one stays in its first frame
  // Acquired only to read the waiter count. The test thread is now an acquirer that does not wait,
  // so WaitUntilAllWaiting would block; the loops poll until the steady player alone waits.
  std::shared_ptr<CFramePulse> event = timer.AcquireFrameTimer();
  while (!(steady.frames() == 1 && event->Waiters() == 1)) std::this_thread::yield();
  for (int i = 0; i < 3; ++i) {
    // The steady player has drawn one frame already, so pulse i brings it to 2 + i, ending at 4.
    timer.Pulse();
    while (!(steady.frames() == 2 + i && event->Waiters() == 1)) std::this_thread::yield();
  }
  gate.Open();
  // The test's own share must go before the next line, which would otherwise wait for a third
  // waiter that does not come.
  timer.ReleaseFrameTimer(event);
  timer.WaitUntilAllWaiting();
  EXPECT_EQ(steady.frames(), 4);
  // The three pulses sent while it was held are not made up for: it still has its one frame.
  EXPECT_EQ(busy.frames(), 1);

  timer.PulseAndSettle();
  EXPECT_EQ(steady.frames(), 5);
  EXPECT_EQ(busy.frames(), 2);
}

TEST(FrameTimerThreadsTest, QuitEndsAWaitAndTheLastUserStopsTheTimer) {
  CFrameTimer timer(CFrameTimer::Source::kManual);
  {
    FakePlayer a(timer);
    FakePlayer b(timer);
    timer.PulseAndSettle();
    a.Quit();
    EXPECT_TRUE(timer.IsRunning());
    // Quit has joined the first player, so settling now takes only the second one to wait again.
    timer.PulseAndSettle();
    EXPECT_EQ(a.frames(), 1);
    EXPECT_EQ(b.frames(), 2);
  }
  // Leaving the block quits the second player, whose release is the last one and stops the timer.
  EXPECT_FALSE(timer.IsRunning());
}

TEST(FrameTimerThreadsTest, TheTimerThreadPulses) {
  CFrameTimer timer;
  FakePlayer a(timer);
  // Both players share the cycle the first one started, and no test code pulses: the frames
  // counted below come from the timer's own thread.
  FakePlayer b(timer);
  while (a.frames() < 3 || b.frames() < 3) std::this_thread::yield();
  a.Quit();
  b.Quit();
  EXPECT_FALSE(timer.IsRunning());
}

class CountingClient : public CHookClient {
 public:
  void OnDisplayChange() override { ++displays; }
  void Pause(uint32_t) override { ++pauses; }
  void Resume(uint32_t) override {}
  // Atomic because the notifier thread raises the counts, not the thread that owns the client.
  std::atomic<int> displays{0};
  std::atomic<int> pauses{0};
};

// Players come and go while another thread delivers notices; a removed player is never
// called after Remove returned (its destructor poisons it for the sanitizer otherwise).
TEST(WindowHookRegistryThreadsTest, RemoveWaitsForNoticesInFlight) {
  CWindowHookRegistry registry;
  registry.Setup();
  std::atomic<bool> stop{false};
  std::thread notifier([&] {
    while (!stop) {
      platform::window::DeliverNotice(0, platform::window::kWmDisplayChange, 32, 0);
      platform::window::DeliverNotice(0, platform::window::kWmPowerBroadcast,
                                      platform::window::kPbtApmSuspend, 0);
    }
  });
  std::vector<std::thread> players;
  for (int t = 0; t < 3; ++t) {
    players.emplace_back([&registry, t] {
      for (int i = 0; i < 200; ++i) {
        auto client = std::make_unique<CountingClient>();
        // Each thread has its own window, 1 to 3, so the threads meet inside the registry but do
        // not compete for one entry.
        const platform::window::WindowId window = static_cast<platform::window::WindowId>(t + 1);
        // A failed ASSERT in a lambda returns from that lambda only, so the other threads run on
        // and can still be joined.
        ASSERT_TRUE(registry.Add(window, client.get()));
        // The client is destroyed at the end of this iteration, right after Remove, which leaves
        // no slack for a notice still being delivered to it.
        EXPECT_TRUE(registry.Remove(window));
      }
    });
  }
  // The players finish before the notifier is told to stop, so notices keep coming during the adds
  // and removes.
  for (auto& thread : players) thread.join();
  stop = true;
  notifier.join();
  EXPECT_FALSE(registry.IsInstalled());
}

class DrainingTarget : public CObjectLoadTarget {
 public:
  void BeginLoad() override {}
  void Load(CDataFeed* feed) override {
    char buffer[777];
    // Reads until the feed returns 0 or less. The 777-byte buffer does not line up with the blocks
    // appended, so reads and appends cross each other's boundaries.
    for (int32_t n; (n = feed->Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  }
  void EndLoad() override { ended = true; }
  std::string bytes;  // the loader thread's until it ended
  bool ended = false;
};

// The control's thread feeds blocks of every size while the loader thread reads.
TEST(LoaderThreadsTest, FeedingWhileReadingKeepsEveryByteInOrder) {
  std::string stream = "KVXF0951";
  // The bytes vary with their position, so a block that is lost, repeated or out of order shows in
  // the final comparison.
  for (int i = 0; stream.size() < 100000; ++i) stream.push_back(static_cast<char>(i * 131 + i / 7));
  auto target = std::make_unique<DrainingTarget>();
  // The loader takes ownership of the target; this pointer is kept to look at the result while the
  // loader still exists.
  DrainingTarget* seen = target.get();
  CFeedLoaderThread loader(nullptr, std::move(target));
  ASSERT_TRUE(loader.StartLoader());
  size_t block = 1;
  // The sizes run 1, 2, 3, 5, 7, 10, 14 and grow by about a third each time, until the remainder
  // by 4099 folds a large one back.
  for (size_t at = 0; at < stream.size(); at += block, block = block % 4099 + 1 + block / 3) {
    // The last block is cut to what is left of the stream.
    const size_t n = std::min(block, stream.size() - at);
    ASSERT_TRUE(loader.Append(stream.data() + at, static_cast<int32_t>(n)));
  }
  // The end is announced before Stop, and the checks below expect the target to have read
  // everything once Stop returns.
  loader.EndOfData();
  loader.Stop(false);
  EXPECT_TRUE(seen->ended);
  EXPECT_EQ(seen->bytes, stream);
}

// The control's thread posts while the engine thread takes; quit ends the taking, and
// nothing taken is a code nobody posted.
TEST(RequestStoreThreadsTest, PostsFromAnotherThreadEndWithQuit) {
  CRequestStore store;
  std::thread engine_thread([&] {
    // Kept by the taking thread, as the store is told with each call whether the engine runs.
    bool running = false;
    uint8_t time_enabled = 0;
    for (;;) {
      const uint8_t code = store.TakeRequest(running, running, &time_enabled);
      // A failure leaves only this lambda, so the join below still returns.
      ASSERT_TRUE(code == 0 || code == 4 || code == 8 || code == 16 || code == 32) << int{code};
      if (code == kRequestStart) running = true;
      if (code == kRequestQuit) break;
    }
  });
  // The posts rotate through stop, start and time on without waiting for the taker, so several can
  // arrive between two takes.
  for (int i = 0; i < 2000; ++i) {
    store.PostRequest(i % 3 == 0 ? kRequestStop : i % 3 == 1 ? kRequestStart : kRequestTimeOn);
  }
  // Quit comes after all other posts; it is what breaks the loop and lets the join return.
  store.PostRequest(kRequestQuit);
  engine_thread.join();
  EXPECT_EQ(store.LastRequest(), kRequestQuit);
}

// A player reduced to what its engine thread calls, with the frames it drew.
class FakeEngineHost : public CEngineThreadHost, public CHookClient {
 public:
  explicit FakeEngineHost(platform::window::WindowId window) : window_(window) {}
  platform::window::WindowId GetWindow() override { return window_; }
  CHookClient* GetHookClient() override { return this; }
  void OnEngineThreadStart() override { ++starts; }
  void OnEngineThreadEnd() override { ++ends; }
  bool DispatchAction() override {
    // The quit flag has a lock of its own, so posting a quit does not need the player's lock.
    std::lock_guard lock(requests_);
    return !quit_;
  }
  void LockPlayer() override { player_lock.lock(); }
  void UnlockPlayer() override { player_lock.unlock(); }
  // Read without locking here, so the caller must hold the player's lock, which Pause and Resume
  // take to change the bits.
  uint8_t GetPauseBits() override { return pause_bits; }
  bool IsBuiltInNavigation() override { return true; }
  void AdvanceSpin(float elapsed) override { spin += elapsed; }
  void UpdateFrame() override { ++updates; }
  void RenderFrame() override { ++renders; }
  bool IsFixedRate() override { return false; }
  void PostQuitRequest() override {
    std::lock_guard lock(requests_);
    quit_ = true;
  }
  // The hook registry's calls, under the player's lock as the real player takes it.
  void OnDisplayChange() override {}
  void Pause(uint32_t bits) override {
    std::lock_guard lock(player_lock);
    pause_bits |= static_cast<uint8_t>(bits);
  }
  void Resume(uint32_t bits) override {
    std::lock_guard lock(player_lock);
    // Clears only the bits it is given: with bits 1 and 2 set, a resume of 1 leaves 2 and the
    // player stays paused.
    pause_bits &= static_cast<uint8_t>(~bits);
  }

  std::recursive_mutex player_lock;
  uint8_t pause_bits = 0;  // under player_lock
  float spin = 0;          // under player_lock
  std::atomic<int> updates{0}, renders{0}, starts{0}, ends{0};

 private:
  platform::window::WindowId window_;
  std::mutex requests_;
  bool quit_ = false;
};

// Two players on one manual timer: each pulse is one frame of each; a suspend pauses
// both until the resume; quit ends a thread that waits for a pulse.
TEST(EngineThreadThreadsTest, PulsesPauseAndQuit) {
  platform::base::ManualClock clock(1000);
  CFrameTimer timer(CFrameTimer::Source::kManual);
  CWindowHookRegistry hooks;
  hooks.Setup();
  // Declared outside the block below, like the timer and the hooks, so they outlive the engine
  // threads that hold pointers to them.
  FakeEngineHost a(11), b(12);
  {
    CEngineThread thread_a(&a, &timer, &hooks);
    CEngineThread thread_b(&b, &timer, &hooks);
    // Engine threads acquire the timer after they start, so before both are counted
    // WaitUntilAllWaiting could pass with one user or none.
    while (!(thread_a.IsStarted() && thread_b.IsStarted() && timer.RefCount() == 2)) {
      std::this_thread::yield();
    }
    timer.WaitUntilAllWaiting();
    EXPECT_EQ(hooks.Find(11), &a);
    // A thread may have drawn before its first wait, so the frames are counted from here and not
    // from 0.
    const int first = a.updates.load();
    for (int i = 0; i < 3; ++i) {
      // The clock stands still by itself. It is moved by one period before each pulse so that a
      // frame sees time pass, which the spin check at the end depends on.
      clock.Advance(kFramePeriodMs);
      timer.PulseAndSettle();
    }
    EXPECT_EQ(a.updates.load(), first + 3);
    EXPECT_EQ(a.renders.load(), a.updates.load());

    platform::window::DeliverNotice(0, platform::window::kWmPowerBroadcast,
                                    platform::window::kPbtApmSuspend, 0);
    timer.PulseAndSettle();  // the round that sees the pause draws nothing
    const int paused_at = b.updates.load();
    for (int i = 0; i < 3; ++i) timer.PulseAndSettle();
    EXPECT_EQ(b.updates.load(), paused_at);
    platform::window::DeliverNotice(0, platform::window::kWmPowerBroadcast,
                                    platform::window::kPbtApmResumeSuspend, 0);
    // Two rounds are allowed for the resume to take effect, so the check below asks for more
    // frames and not for an exact number.
    timer.PulseAndSettle();
    timer.PulseAndSettle();
    EXPECT_GT(b.updates.load(), paused_at);

    thread_a.Stop();
    // Stop is expected to return with the end reported, the window out of the registry and the
    // timer released, which leaves one user.
    EXPECT_EQ(a.ends.load(), 1);
    EXPECT_EQ(hooks.Find(11), nullptr);
    EXPECT_EQ(timer.RefCount(), 1);
    timer.PulseAndSettle();
  }
  EXPECT_EQ(b.ends.load(), 1);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_FALSE(hooks.IsInstalled());
  // Both threads have ended by now, but spin is still read under the lock it belongs to.
  std::lock_guard lock(a.player_lock);
  EXPECT_GT(a.spin, 0.0f);
}

}  // namespace
}  // namespace plenar
