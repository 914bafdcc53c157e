#include "platform/base/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/base/log.h"

namespace platform::base {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_manual_ms{0};

// A thread waiting in SleepFor on manual time. Each thread has a condition of its own,
// so that a release, a stop or the clock's end wakes only the thread it concerns (a step
// would otherwise wake every sleeper at each hand-over), shared so that Step can signal
// it after unlocking, when the thread may already have left SleepFor: a thread woken
// with the lock still held would only block on it again.
struct Sleeper {
  uint32_t deadline_ms;
  uint64_t key;
  uint64_t seq;  // entry order, the last tie-breaker
  std::thread::id thread;
  std::stop_token stop;
  std::shared_ptr<std::condition_variable> wake;
  bool released = false;
};

// Step's hand-over: the thread it released last, and whether that thread is back in
// SleepFor, gone or stopped.
struct Pending {
  bool active = false;
  std::thread::id thread;
  bool done = false;
};

struct SleepState {
  std::mutex mutex;
  std::condition_variable changed;  // the number of sleepers grew (WaitForSleepers)
  std::condition_variable back;     // pending.done was set (Step)
  std::vector<Sleeper*> sleepers;
  Pending pending;
  uint64_t next_seq = 0;
  std::mutex step_mutex;
};

// Never destroyed: threads may still leave SleepFor while statics are torn down.
SleepState& State() {
  static SleepState* state = new SleepState;
  return *state;
}

// Called with the state locked. True when Step was waiting for this thread: the caller
// signals s.back once it has unlocked.
bool MarkBack(SleepState& s, std::thread::id thread) {
  if (!s.pending.active || s.pending.thread != thread || s.pending.done) return false;
  s.pending.done = true;
  return true;
}

void MarkBackAndTell(SleepState& s) {
  bool tell = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    tell = MarkBack(s, std::this_thread::get_id());
  }
  if (tell) s.back.notify_all();
}

// Tells Step when a released thread ends without sleeping again.
struct ExitNotice {
  ~ExitNotice() { MarkBackAndTell(State()); }
  void Touch() {}
};

int32_t Until(uint32_t deadline_ms, uint32_t now_ms) {
  return static_cast<int32_t>(deadline_ms - now_ms);
}

// Releases the sleepers due now, one by one, each after the previous one is back.
void ReleaseDue() {
  SleepState& s = State();
  for (;;) {
    std::stop_token stop;
    std::shared_ptr<std::condition_variable> wake;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      const uint32_t now = g_manual_ms.load();
      auto next = s.sleepers.end();
      for (auto it = s.sleepers.begin(); it != s.sleepers.end(); ++it) {
        const Sleeper& c = **it;
        if (Until(c.deadline_ms, now) > 0) continue;
        if (next == s.sleepers.end()) {
          next = it;
          continue;
        }
        const Sleeper& b = **next;
        const auto ck = std::make_tuple(Until(c.deadline_ms, now), c.key, c.seq);
        const auto bk = std::make_tuple(Until(b.deadline_ms, now), b.key, b.seq);
        if (ck < bk) next = it;
      }
      if (next == s.sleepers.end()) return;
      (*next)->released = true;
      s.pending = Pending{true, (*next)->thread, false};
      stop = (*next)->stop;
      wake = (*next)->wake;
      s.sleepers.erase(next);
    }
    wake->notify_one();
    // A stop request counts as back: the thread may now be waiting to be joined.
    std::stop_callback stopped(stop, [&s] {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.pending.done = true;
      s.back.notify_all();
    });
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool back =
        s.back.wait_for(lock, std::chrono::seconds(10), [&] { return s.pending.done; });
    s.pending.active = false;
    if (!back) Log(LogLevel::kWarning, "ManualClock: a released sleeper did not come back");
  }
}

// Advance listeners. One lock covers the table and the calls, so that a removed listener
// is never running once RemoveAdvanceListener returns.
struct Listeners {
  std::mutex mutex;
  std::map<uint64_t, AdvanceListener> table;
  uint64_t next_id = 1;
};

Listeners& AdvanceListeners() {
  static Listeners* listeners = new Listeners;
  return *listeners;
}

void NotifyAdvanceListeners(uint32_t now_ms) {
  Listeners& l = AdvanceListeners();
  std::lock_guard<std::mutex> lock(l.mutex);
  for (auto& [id, listener] : l.table) listener(now_ms);
}

}  // namespace

uint32_t TimeGetTime() {
  if (g_manual.load(std::memory_order_acquire)) return g_manual_ms.load();
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint32_t TimerResolutionMs() {
  if (g_manual.load(std::memory_order_acquire)) return 1;
  timespec resolution{};
  if (::clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return 0;
  const uint64_t ns = static_cast<uint64_t>(resolution.tv_sec) * 1000000000u +
                      static_cast<uint64_t>(resolution.tv_nsec);
  const uint64_t ms = (ns + 999999u) / 1000000u;
  return ms == 0 ? 1 : static_cast<uint32_t>(ms);
}

bool ManualClockActive() { return g_manual.load(std::memory_order_acquire); }

ManualClock::ManualClock(uint32_t start_ms) {
  g_manual_ms.store(start_ms);
  const bool was_manual = g_manual.exchange(true, std::memory_order_acq_rel);
  if (was_manual) {
    std::fputs("ManualClock: only one may exist at a time\n", stderr);
    std::abort();
  }
}

ManualClock::~ManualClock() {
  g_manual.store(false, std::memory_order_release);
  SleepState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (Sleeper* sleeper : s.sleepers) sleeper->wake->notify_one();
}

void ManualClock::Set(uint32_t now_ms) {
  g_manual_ms.store(now_ms);
  NotifyAdvanceListeners(now_ms);
}

void ManualClock::Advance(uint32_t ms) { NotifyAdvanceListeners(g_manual_ms.fetch_add(ms) + ms); }

uint32_t ManualClock::Now() const { return g_manual_ms.load(); }

void ManualClock::Step(uint32_t ms) {
  std::lock_guard<std::mutex> step_lock(State().step_mutex);
  ReleaseDue();
  for (uint32_t i = 0; i < ms; ++i) {
    NotifyAdvanceListeners(g_manual_ms.fetch_add(1) + 1);
    ReleaseDue();
  }
}

bool ManualClock::WaitForSleepers(size_t count, uint32_t timeout_ms) const {
  SleepState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return s.sleepers.size() >= count; });
}

size_t ManualClock::SleeperCount() const {
  SleepState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.sleepers.size();
}

void ManualClockIdle() { MarkBackAndTell(State()); }

bool SleepFor(uint32_t ms, std::stop_token stop, uint64_t order_key) {
  thread_local ExitNotice exit_notice;
  exit_notice.Touch();
  SleepState& s = State();
  const std::thread::id self = std::this_thread::get_id();
  // This thread's own condition, for every wait below.
  thread_local const auto wake = std::make_shared<std::condition_variable>();
  // Declared before the lock below so that it outlives it: its destructor waits for a
  // running callback, which needs the lock.
  std::stop_callback on_stop(stop, [&s, own = wake.get()] {
    std::lock_guard<std::mutex> lock(s.mutex);
    own->notify_one();
  });
  std::unique_lock<std::mutex> lock(s.mutex);
  if (stop.stop_requested() || ms == 0) {
    const bool tell = MarkBack(s, self);
    lock.unlock();
    if (tell) s.back.notify_all();
    if (ms == 0) std::this_thread::yield();
    return !stop.stop_requested();
  }
  if (g_manual.load(std::memory_order_acquire)) {
    Sleeper me{g_manual_ms.load() + ms, order_key, s.next_seq++, self, stop, wake};
    s.sleepers.push_back(&me);
    s.changed.notify_all();
    // Registered and back in one step, so that Step never misses this sleeper; Step is
    // told with the lock let go, and whatever happens meanwhile the predicate sees.
    if (MarkBack(s, self)) {
      lock.unlock();
      s.back.notify_all();
      lock.lock();
    }
    wake->wait(lock, [&] {
      return me.released || stop.stop_requested() || !g_manual.load(std::memory_order_acquire);
    });
    if (me.released) return true;
    s.sleepers.erase(std::find(s.sleepers.begin(), s.sleepers.end(), &me));
    if (stop.stop_requested()) return false;
    // The manual clock went away: the real clock takes over the rest of the sleep.
    const int32_t rest = Until(me.deadline_ms, g_manual_ms.load());
    if (rest <= 0) return true;
    ms = static_cast<uint32_t>(rest);
  } else if (MarkBack(s, self)) {
    lock.unlock();
    s.back.notify_all();
    lock.lock();
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  return !wake->wait_until(lock, until, [&] { return stop.stop_requested(); });
}

uint64_t AddAdvanceListener(AdvanceListener listener) {
  Listeners& l = AdvanceListeners();
  std::lock_guard<std::mutex> lock(l.mutex);
  const uint64_t id = l.next_id++;
  l.table.emplace(id, std::move(listener));
  return id;
}

void RemoveAdvanceListener(uint64_t id) {
  Listeners& l = AdvanceListeners();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.table.erase(id);
}

}  // namespace platform::base
