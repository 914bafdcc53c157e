// The multimedia clock: milliseconds since an arbitrary start (boot, here) as an unsigned
// 32-bit value that wraps about every 49.7 days. Differences of two readings are taken as
// unsigned 32-bit differences, which stay right across the wrap.
//
// Tests drive time by hand: while a ManualClock exists, TimeGetTime returns its value in
// every thread of the process.
#pragma once

#include <cstdint>
#include <functional>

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

  void Set(uint32_t now_ms);
  // Moves the clock on, wrapping at 2^32 as the real clock does.
  void Advance(uint32_t ms);
  uint32_t Now() const;
};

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
