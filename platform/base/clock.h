// The multimedia clock: milliseconds since an arbitrary start (boot, here) as an unsigned
// 32-bit value that wraps about every 49.7 days. Differences of two readings are taken as
// unsigned 32-bit differences, which stay right across the wrap.
//
// Tests drive time by hand: while a ManualClock exists, TimeGetTime returns its value in
// every thread of the process, and SleepFor waits for manual time, which ManualClock::Step
// hands out one sleeper at a time so that threads due together run in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>

namespace platform::base {

// Milliseconds of the monotonic clock, truncated to 32 bits (or the manual clock's value).
uint32_t TimeGetTime();

// The finest period the clock can measure, in whole milliseconds (at least 1); 0 when
// the system cannot tell. A manual clock reports 1.
uint32_t TimerResolutionMs();

// Whether a ManualClock stands in for the clock now.
bool ManualClockActive();

// The process-wide stand-in for the clock. At most one exists at a time (a second one is
// a programming error). Reading and setting are thread-safe.
class ManualClock {
 public:
  explicit ManualClock(uint32_t start_ms = 0);
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Set and Advance move the time without waking sleepers; the next Step releases the
  // ones that are due by then.
  void Set(uint32_t now_ms);
  // Moves the clock on, wrapping at 2^32 as the real clock does.
  void Advance(uint32_t ms);
  uint32_t Now() const;

  // Moves the clock on one millisecond at a time (Step(0) only releases). After each
  // millisecond the sleepers that are due are released one by one in (deadline, order key)
  // order; each is released only after the previous one has entered SleepFor again, ended
  // its thread or been asked to stop. A released thread that does none of these within
  // ten seconds of real time is logged and no longer waited for.
  void Step(uint32_t ms);

  // Waits up to timeout_ms of real time until at least count threads sleep in SleepFor on
  // manual time. True when they do.
  bool WaitForSleepers(size_t count, uint32_t timeout_ms) const;

  // The number of threads sleeping on manual time now.
  size_t SleeperCount() const;
};

// Sleeps ms milliseconds and returns true, or returns false as soon as stop is requested
// (at once when it already is). On the real clock it waits on the steady clock. While a
// ManualClock exists it waits until ManualClock::Step releases it; order_key breaks ties
// among sleepers due in the same millisecond (lower first). A ManualClock that goes away
// mid-sleep leaves the rest of the sleep to the real clock. ms 0 only yields.
bool SleepFor(uint32_t ms, std::stop_token stop, uint64_t order_key = 0);

// Called by a thread that is about to block on something other than SleepFor (a suspend
// gate): a Step that released it goes on without waiting for it.
void ManualClockIdle();

// Advance listeners: code that keeps its own copy of manual time (a media pipeline's test
// clock) follows the ManualClock. Set and Advance call every listener with the new time,
// on the calling thread, after the time has changed; a listener returns once its copy has
// caught up. Listeners must not add or remove listeners.
using AdvanceListener = std::function<void(uint32_t now_ms)>;

// Registers a listener; the id to remove it with (never 0).
uint64_t AddAdvanceListener(AdvanceListener listener);
// Removes a listener; once this returns it is not running and is never called again.
void RemoveAdvanceListener(uint64_t id);

}  // namespace platform::base
