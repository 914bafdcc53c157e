/*
 * Events built on a mutex and a condition variable. The flag is changed and tested under the same
 * mutex, so no wake-up is lost between a waiter's test and its sleep. A manual-reset waiter leaves
 * the flag alone; an auto-reset waiter clears it as it returns.
 */
#include "platform/base/event.h"

#include <chrono>

namespace platform::base {
namespace {

// Waits on the condition until ready() holds or the time-out passes; returns ready().
template <typename Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeout_ms,
             Ready ready) {
  if (timeout_ms == kWaitInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
}

}  // namespace

void ManualResetEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

void ManualResetEvent::Pulse() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
  ++pulses_;
  changed_.notify_all();
}

bool ManualResetEvent::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Remembers the count on entry: if it is 4, the next Pulse makes it 5 and releases this waiter
  // although set_ is false, while earlier pulses do not count.
  const uint64_t pulses = pulses_;
  return WaitFor(changed_, lock, timeout_ms, [&] { return set_ || pulses_ != pulses; });
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

void AutoResetEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  changed_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool AutoResetEvent::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitFor(changed_, lock, timeout_ms, [&] { return set_; })) return false;
  // Cleared under the lock that saw it set, so one Set cannot release two waiters.
  set_ = false;
  return true;
}

}  // namespace platform::base
