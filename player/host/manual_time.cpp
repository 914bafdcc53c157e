#include "player/host/manual_time.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/net/transfer.h"
#include "player/host/frame_timer.h"
#include "player/host/loader_thread.h"

namespace plenar {
namespace {

struct ManualTime {
  std::mutex mutex;
  // Made once and never deleted: threads of players still closing may read it at exit.
  platform::base::ManualClock* clock = nullptr;
  uint32_t next_frame_ms = kFramePeriodMs;
  bool frame_due = false;
};

ManualTime& State() {
  static ManualTime state;
  return state;
}

std::atomic<int> g_real_time_players{0};

}  // namespace

CRealTimePlayerMark::CRealTimePlayerMark() { g_real_time_players.fetch_add(1); }
CRealTimePlayerMark::~CRealTimePlayerMark() { g_real_time_players.fetch_sub(1); }

bool UseManualTime() {
  ManualTime& t = State();
  std::lock_guard lock(t.mutex);
  if (t.clock) return true;
  if (platform::base::ManualClockActive()) return false;
  if (!ProcessFrameTimer().UseManualSource()) return false;
  t.clock = new platform::base::ManualClock(0);
  platform::media::SetProcessMediaControl(std::make_unique<platform::media::MediaControl>(
      std::make_unique<platform::media::SimulatedBackend>()));
  return true;
}

bool ManualTimeInUse() {
  ManualTime& t = State();
  std::lock_guard lock(t.mutex);
  return t.clock != nullptr;
}

bool PlayersSettled() {
  if (!ManualTimeInUse()) return true;
  return ProcessFrameTimer().AllWaiting() && ObjectLoadersIdle() &&
         platform::net::BusyFileTransfers() == 0;
}

uint32_t AdvanceManualTime(uint32_t ms) {
  ManualTime& t = State();
  uint32_t step = 0;
  {
    std::lock_guard lock(t.mutex);
    if (!t.clock || ms == 0) return 0;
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
    t.frame_due = false;
  }
  ProcessFrameTimer().Pulse();
  return true;
}

}  // namespace plenar
