#include "platform/base/clock.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform::base {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_manual_ms{0};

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

void ManualClock::Set(uint32_t now_ms) { g_manual_ms.store(now_ms); }

void ManualClock::Advance(uint32_t ms) { g_manual_ms.fetch_add(ms); }

uint32_t ManualClock::Now() const { return g_manual_ms.load(); }

}  // namespace platform::base
