/*
 * Releases waiting threads one frame at a time. A running timer holds one CFramePulse and shares
 * it with its users; a pulse raises the generation, and a waiter returns once the generation
 * differs from the one it saw on entry. Pulses come from a thread started with the cycle or from a
 * caller of Pulse. The counts of waiters and acquirers meet in settled_, which lets a caller step
 * frames in lockstep. Where both locks are held, the timer's lock_ is taken before the pulse's
 * mutex_.
 */
#include "player/host/frame_timer.h"

#include <algorithm>
#include <chrono>
#include <stop_token>

#include "platform/base/log.h"
#include "platform/base/thread.h"

namespace plenar {

bool CFramePulse::Wait(const std::atomic<bool>* quit) {
  std::unique_lock lock(mutex_);
  // Both counts are read under the lock that the wait gives up, so a pulse or wake after this
  // point shows as a change even if the thread has not slept yet.
  const uint64_t generation = generation_;
  const uint64_t wakes = wakes_;
  auto quitting = [&] { return quit && quit->load(std::memory_order_acquire); };
  if (quitting()) return false;
  ++waiters_;
  settled_.notify_all();
  // A set flag alone does not end the wait: it takes a Wake as well, and a Wake with the flag
  // still clear lets the thread sleep on.
  auto done = [&] { return generation_ != generation || (wakes_ != wakes && quitting()); };
  bool pulsed = true;
  if (fallback_) {
    pulsed = pulsed_.wait_for(lock, std::chrono::milliseconds(fallback_wait_ms_), done);
  } else {
    pulsed_.wait(lock, done);
  }
  // A pulse restarted the count of those waiting for the next one; a thread that leaves
  // without a pulse takes itself off it.
  if (generation_ == generation) --waiters_;
  // When a pulse and a quit both came, the pulse wins and the caller gets that frame; its next
  // Wait sees the flag.
  return pulsed && generation_ != generation;
}

void CFramePulse::Pulse() {
  std::lock_guard lock(mutex_);
  ++generation_;
  // Cleared here and not by the released threads, so a WaitUntilAllWaiting right after the pulse
  // cannot count threads that have yet to wake.
  waiters_ = 0;
  pulsed_.notify_all();
}

void CFramePulse::Wake() {
  std::lock_guard lock(mutex_);
  ++wakes_;
  pulsed_.notify_all();
}

uint64_t CFramePulse::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

int CFramePulse::Waiters() const {
  std::lock_guard lock(mutex_);
  return waiters_;
}

void CFramePulse::SetFallback(bool on) {
  std::lock_guard lock(mutex_);
  fallback_ = on;
}

void CFramePulse::AddAcquirer(int delta) {
  std::lock_guard lock(mutex_);
  acquirers_ += delta;
  // Fewer acquirers can be what a settling thread waits for, so a change of this count must wake
  // it too.
  settled_.notify_all();
}

void CFramePulse::WaitUntilAllWaiting() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [&] { return waiters_ >= acquirers_; });
}

CFrameTimer::CFrameTimer(Source source) : source_(source) {}

CFrameTimer::~CFrameTimer() {
  std::lock_guard lock(lock_);
  if (event_) StopLocked();
}

std::shared_ptr<CFramePulse> CFrameTimer::AcquireFrameTimer() {
  std::lock_guard lock(lock_);
  // A stale release may have left the count at 0 with the timer running: keep that cycle.
  if (ref_count_++ == 0 && !event_) StartLocked();
  if (expected_ > 0) --expected_;
  event_->AddAcquirer(1);
  return event_;
}

void CFrameTimer::ReleaseFrameTimer(const std::shared_ptr<CFramePulse>& event) {
  std::lock_guard lock(lock_);
  // The user leaves the event it was given, even a stale one, so that nobody settling on that
  // event waits for it.
  if (event) event->AddAcquirer(-1);
  if (--ref_count_ == 0 && event_ && event == event_) StopLocked();
}

void CFrameTimer::StartLocked() {
  event_ = std::make_shared<CFramePulse>(kFrameFallbackWaitMs);
  if (source_ == Source::kManual) return;
  // The thread holds its own reference and touches nothing of the timer, which is why StopLocked
  // can join it with lock_ held.
  std::shared_ptr<CFramePulse> event = event_;
  // Absolute deadlines on the steady clock, so that lateness does not add up; deadlines
  // already past when the thread wakes are skipped.
  platform::base::Thread::Body body = [event](std::stop_token stop) -> uint32_t {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(kFramePeriodMs);
    std::mutex mutex;
    std::condition_variable_any sleeper;
    auto deadline = Clock::now() + period;
    std::unique_lock lock(mutex);
    // The predicate stays false, so the wait ends at the deadline or on a stop request, and the
    // second test tells the two apart.
    while (!sleeper.wait_until(lock, stop, deadline, [] { return false; }) &&
           !stop.stop_requested()) {
      event->Pulse();
      deadline += period;
      const auto now = Clock::now();
      // With a 17 ms period, a deadline of 117 and a clock at 160, 43 / 17 + 1 = 3 periods are
      // added and the next deadline is 168.
      if (deadline <= now) deadline += ((now - deadline) / period + 1) * period;
    }
    return 0;
  };
  if (!simulate_failure_) thread_ = platform::base::Thread::Create(std::move(body));
  if (!thread_) {
    platform::base::Log(platform::base::LogLevel::kWarning,
                        "frame timer: no pulsing thread; frames wait 34 ms each");
    event_->SetFallback(true);
    return;
  }
  thread_->SetPriority(platform::base::kThreadPriorityTimeCritical);
  thread_->Resume();
}

void CFrameTimer::StopLocked() {
  if (thread_) {
    thread_->RequestStop();
    thread_->Join(5000);
    thread_.reset();
  }
  event_.reset();
}

void CFrameTimer::Pulse() {
  std::shared_ptr<CFramePulse> event;
  {
    std::lock_guard lock(lock_);
    event = event_;
  }
  if (event) event->Pulse();
}

void CFrameTimer::WaitUntilAllWaiting() {
  std::shared_ptr<CFramePulse> event;
  {
    // Only the pointer is taken under lock_; waiting with it held would block the users that must
    // acquire or release for the wait to end.
    std::lock_guard lock(lock_);
    event = event_;
  }
  if (event) event->WaitUntilAllWaiting();
}

void CFrameTimer::PulseAndSettle() {
  // An acquirer still drawing would miss the pulse, so all must wait before it is sent.
  WaitUntilAllWaiting();
  Pulse();
  WaitUntilAllWaiting();
}

bool CFrameTimer::IsRunning() const {
  std::lock_guard lock(lock_);
  return event_ != nullptr;
}

int CFrameTimer::RefCount() const {
  std::lock_guard lock(lock_);
  return ref_count_;
}

bool CFrameTimer::UseManualSource() {
  std::lock_guard lock(lock_);
  if (event_) return source_ == Source::kManual;
  source_ = Source::kManual;
  return true;
}

bool CFrameTimer::UseThreadSource() {
  std::lock_guard lock(lock_);
  if (event_) return source_ == Source::kThread;
  source_ = Source::kThread;
  return true;
}

bool CFrameTimer::IsManual() const {
  std::lock_guard lock(lock_);
  return source_ == Source::kManual;
}

void CFrameTimer::ExpectUser(int delta) {
  std::lock_guard lock(lock_);
  // Kept at 0 or above, so taking back an announcement that an acquire already used up does no
  // harm.
  expected_ = std::max(0, expected_ + delta);
}

bool CFrameTimer::AllWaiting() const {
  std::lock_guard lock(lock_);
  if (expected_ > 0) return false;
  return !event_ || event_->Waiters() >= ref_count_;
}

CFrameTimer& ProcessFrameTimer() {
  static CFrameTimer timer;
  return timer;
}

}  // namespace plenar
