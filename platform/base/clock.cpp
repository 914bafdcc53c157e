#include "platform/base/clock.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform::base {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_manual_ms{0};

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

ManualClock::~ManualClock() { g_manual.store(false, std::memory_order_release); }

void ManualClock::Set(uint32_t now_ms) {
  g_manual_ms.store(now_ms);
  NotifyAdvanceListeners(now_ms);
}

void ManualClock::Advance(uint32_t ms) { NotifyAdvanceListeners(g_manual_ms.fetch_add(ms) + ms); }

uint32_t ManualClock::Now() const { return g_manual_ms.load(); }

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
