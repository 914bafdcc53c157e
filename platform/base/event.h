// Events that threads wait on. A manual-reset event stays set until reset and releases
// every waiter; an auto-reset event releases one waiter and resets itself. Waits take a
// time-out in milliseconds (kWaitInfinite waits for good), measured on the steady clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/base/thread.h"

namespace platform::base {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initially_set = false) : set_(initially_set) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  // Sets the event: current and later waiters return until Reset.
  void Set();
  void Reset();
  // Releases the threads waiting now and leaves the event reset (a frame tick).
  void Pulse();
  // True when the event was set (or pulsed) within the time-out, false on time-out.
  bool Wait(uint32_t timeout_ms = kWaitInfinite);
  bool IsSet() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
  uint64_t pulses_ = 0;  // a waiter returns when this moves on
};

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initially_set = false) : set_(initially_set) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  // Sets the event; the next waiter (one only) takes it and resets it.
  void Set();
  void Reset();
  // True when this waiter took the event within the time-out, false on time-out.
  bool Wait(uint32_t timeout_ms = kWaitInfinite);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
};

}  // namespace platform::base
