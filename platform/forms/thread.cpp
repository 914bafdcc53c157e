/*
 * Runs a subclass's Execute on a thread that pauses and stops only where Execute cooperates. The
 * mutex guards the started and suspended flags, the priority and the fault text, while the stop
 * request lives in the underlying thread object. Checkpoint brings the two together: it parks on
 * the condition variable until the gate opens or a stop is requested. Without an underlying
 * thread, Terminated, Finished and WaitFor answer as if it had already ended.
 */
#include "platform/forms/thread.h"

#include <exception>

#include "platform/base/clock.h"
#include "platform/forms/exceptions.h"

namespace platform::forms {
namespace {

// Indexed by TThreadPriority, so the entries must stay in the enumerators' order, tpIdle first.
constexpr int kBasePriority[] = {
    platform::base::kThreadPriorityIdle,         platform::base::kThreadPriorityLowest,
    platform::base::kThreadPriorityBelowNormal,  platform::base::kThreadPriorityNormal,
    platform::base::kThreadPriorityAboveNormal,  platform::base::kThreadPriorityHighest,
    platform::base::kThreadPriorityTimeCritical,
};

// How long a stop may take before it is logged as slow.
constexpr uint32_t kSlowStopMs = 5000;

}  // namespace

TThread::TThread() {
  thread_ = platform::base::Thread::Create([this](std::stop_token) {
    try {
      Execute();
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(gate_mutex_);
      fatal_message_ = e.what();
    }
    return 0u;
  });
}

TThread::~TThread() { TerminateAndJoin(); }

void TThread::Resume() {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(gate_mutex_);
    suspended_ = false;
    // Read and set under one lock, so that of several concurrent first calls just one starts the
    // thread.
    start = !started_;
    started_ = true;
  }
  gate_.notify_all();
  if (start && thread_) thread_->Resume();
}

void TThread::Suspend() {
  std::lock_guard<std::mutex> lock(gate_mutex_);
  suspended_ = true;
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> lock(gate_mutex_);
  return suspended_;
}

void TThread::Terminate() {
  if (thread_) thread_->RequestStop();
  { std::lock_guard<std::mutex> lock(gate_mutex_); }
  // The empty lock above keeps this wake-up from being lost: a thread that has tested the stop
  // flag but is not yet waiting still holds the mutex, so the notification cannot fall between its
  // test and its wait.
  gate_.notify_all();
}

bool TThread::Terminated() const { return !thread_ || thread_->StopRequested(); }

bool TThread::WaitFor(uint32_t timeout_ms) { return !thread_ || thread_->Join(timeout_ms); }

bool TThread::Finished() const { return !thread_ || thread_->HasEnded(); }

TThreadPriority TThread::Priority() const {
  std::lock_guard<std::mutex> lock(gate_mutex_);
  return priority_;
}

void TThread::SetPriority(TThreadPriority priority) {
  // Also keeps the table index below within 0 to 6.
  if (priority < tpIdle || priority > tpTimeCritical) return;
  {
    std::lock_guard<std::mutex> lock(gate_mutex_);
    priority_ = priority;
  }
  if (thread_) thread_->SetPriority(kBasePriority[priority]);
}

uint32_t TThread::ThreadID() const { return thread_ ? thread_->GetId() : 0; }

std::string TThread::FatalMessage() const {
  std::lock_guard<std::mutex> lock(gate_mutex_);
  return fatal_message_;
}

bool TThread::Checkpoint() {
  std::unique_lock<std::mutex> lock(gate_mutex_);
  if (suspended_ && !Terminated()) {
    // A manual clock's Step must not wait for a thread parked here.
    platform::base::ManualClockIdle();
    gate_.wait(lock, [this] { return !suspended_ || Terminated(); });
  }
  return !Terminated();
}

bool TThread::Sleep(uint32_t ms, uint64_t order_key) {
  if (!thread_) return false;
  // Suspend does not cut this sleep short; the thread parks afterwards, in Checkpoint.
  platform::base::SleepFor(ms, thread_->GetStopToken(), order_key);
  return Checkpoint();
}

bool TThread::TerminateAndWait(uint32_t timeout_ms) {
  if (!thread_) return true;
  Terminate();
  return WaitFor(timeout_ms);
}

void TThread::TerminateAndJoin() {
  // The first wait is bounded only so that a slow thread shows in the log.
  if (!TerminateAndWait(kSlowStopMs)) WaitFor(platform::base::kWaitInfinite);
}

}  // namespace platform::forms
