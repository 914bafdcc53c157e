/*
 * Keeps the process's manual clock, the time of its next frame and the posts held back from the
 * players' windows, all in one state under one mutex. HoldPlayerPost fills the queue and
 * PlayersSettled empties it; AdvanceManualTime marks a frame as due and PulseDueFrame uses up the
 * mark. Those last three do their posting, pumping and pulsing after letting go of the mutex, so
 * code reached from there may call back in.
 */
#include "player/host/manual_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/net/transfer.h"
#include "player/host/frame_timer.h"
#include "player/host/loader_thread.h"

namespace plenar {
namespace {

struct HeldPost {
  platform::window::WindowId window;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  // Decides at delivery which of the two post functions is used.
  std::optional<platform::window::Payload> payload;
};

// A clock that is set is what marks manual time as in use; the other fields mean something only
// then.
struct ManualTime {
  std::mutex mutex;
  std::vector<HeldPost> held;  // under mutex
  // Goes only once no player runs (UseRealTime).
  std::unique_ptr<platform::base::ManualClock> clock;
  // An absolute clock time, kept ahead of the clock: reaching it moves it on by one period at
  // once.
  uint32_t next_frame_ms = kFramePeriodMs;
  // A flag and not a count: two frame times reached without a pulse between them give one pulse.
  bool frame_due = false;
};

// Never destroyed: threads of players still closing may read the clock while exit runs.
ManualTime& State() {
  static ManualTime& state = *new ManualTime;
  return state;
}

// Atomic because the marks change it without taking the mutex.
std::atomic<int> g_real_time_players{0};

}  // namespace

CRealTimePlayerMark::CRealTimePlayerMark() { g_real_time_players.fetch_add(1); }
CRealTimePlayerMark::~CRealTimePlayerMark() { g_real_time_players.fetch_sub(1); }

bool UseManualTime() {
  ManualTime& t = State();
  std::lock_guard lock(t.mutex);
  if (!t.clock) {
    // Asked before the frame timer is switched, so a foreign clock leaves the timer as it was.
    if (platform::base::ManualClockActive()) return false;
    if (!ProcessFrameTimer().UseManualSource()) return false;
    t.clock = std::make_unique<platform::base::ManualClock>(0);
  } else if (ProcessFrameTimer().RefCount() == 0) {
    // A host's next run in the same process, once no player of the last one runs: it starts
    // where a new process would.
    t.clock->Set(0);
  } else {
    return true;
  }
  // Reached by a new and by a rewound clock alike: the first frame is one period away, and posts
  // left from an earlier run are dropped.
  t.next_frame_ms = kFramePeriodMs;
  t.frame_due = false;
  t.held.clear();
  platform::media::SetProcessMediaControl(std::make_unique<platform::media::MediaControl>(
      std::make_unique<platform::media::SimulatedBackend>()));
  return true;
}

bool UseRealTime() {
  ManualTime& t = State();
  std::lock_guard lock(t.mutex);
  if (!t.clock) return true;
  // Comes before anything is torn down, so a refusal leaves manual time fully working.
  if (!ProcessFrameTimer().UseThreadSource()) return false;
  // No player runs: nothing reads the clock in a way that a jump back to real time harms.
  t.clock.reset();
  t.held.clear();
  platform::media::SetProcessMediaControl(nullptr);
  return true;
}

bool ManualTimeInUse() {
  ManualTime& t = State();
  std::lock_guard lock(t.mutex);
  return t.clock != nullptr;
}

PlayersRest PlayersSettled(bool host_quiet) {
  if (!ManualTimeInUse()) return PlayersRest::kSettled;
  if (!ProcessFrameTimer().AllWaiting()) return PlayersRest::kFramesDrawing;
  if (!host_quiet || !ObjectLoadersIdle() || platform::net::BusyFileTransfers() != 0)
    return PlayersRest::kLoading;
  // Nothing runs that could post: what was held goes out in its fixed order.
  std::vector<HeldPost> held;
  {
    ManualTime& t = State();
    std::lock_guard lock(t.mutex);
    // Swapped out so that the posting below runs without the lock.
    held.swap(t.held);
  }
  // The sort must be stable to keep each window's own order: posts for windows 7, 3, 7 go out as
  // 3, then the first 7, then the second.
  std::stable_sort(held.begin(), held.end(),
                   [](const HeldPost& a, const HeldPost& b) { return a.window < b.window; });
  for (HeldPost& p : held) {
    if (p.payload) {
      platform::window::PostMessageWithPayload(p.window, p.message, p.wparam, p.lparam,
                                               std::move(*p.payload));
    } else {
      platform::window::PostMessage(p.window, p.message, p.wparam, p.lparam);
    }
  }
  return PlayersRest::kSettled;
}

bool HoldPlayerPost(platform::window::WindowId window, uint32_t message, uint64_t wparam,
                    int64_t lparam, std::optional<platform::window::Payload>&& payload) {
  ManualTime& t = State();
  std::lock_guard lock(t.mutex);
  if (!t.clock) return false;
  t.held.push_back({window, message, wparam, lparam, std::move(payload)});
  return true;
}

uint32_t AdvanceManualTime(uint32_t ms) {
  ManualTime& t = State();
  uint32_t step = 0;
  {
    std::lock_guard lock(t.mutex);
    if (!t.clock || ms == 0) return 0;
    // With the next frame at 100 and the clock at 90, a request for 25 moves 10 and returns 10;
    // the caller asks again for the other 15.
    const uint32_t to_frame = t.next_frame_ms - t.clock->Now();
    step = ms < to_frame ? ms : to_frame;
    if (g_real_time_players.load() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
    t.clock->Advance(step);
    if (step == to_frame) {
      t.frame_due = true;
      t.next_frame_ms += kFramePeriodMs;
    }
    t.clock->Step(0);
  }
  platform::media::ProcessMediaControl().Pump();
  return step;
}

bool PulseDueFrame() {
  ManualTime& t = State();
  {
    std::lock_guard lock(t.mutex);
    if (!t.frame_due) return false;
    // Cleared before the pulse, so each mark is used once.
    t.frame_due = false;
  }
  ProcessFrameTimer().Pulse();
  return true;
}

}  // namespace plenar
