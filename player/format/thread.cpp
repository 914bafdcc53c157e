/*
 * Runs a CThread's Run on a system thread and ends it by a stop request and a timed wait. Both
 * sides share the Gate: the thread body checks it once before calling Run, and StopAndJoin and the
 * destructor close it. Start stores the suspended system thread before resuming it, so
 * system_thread_ is set by the time Run begins.
 */
#include "player/format/thread.h"

#include <mutex>

namespace plenar {

struct CThread::Gate {
  std::mutex mutex;
  CThread* owner = nullptr;
  bool closed = false;  // Run is not to be started any more
};

CSystemThread::CSystemThread(CThread* owner, bool start, size_t stack_size, bool join)
    : join_(join) {
  // A copy for the wait on destruction; CThread::SetJoinTimeout passes later changes on.
  join_timeout_ms_ = owner->GetJoinTimeout();
  std::shared_ptr<CThread::Gate> gate = owner->gate_;
  // The body holds the gate, never the owner itself: a closed gate means the owner may
  // be gone.
  auto body = [gate](std::stop_token) -> uint32_t {
    CThread* target = nullptr;
    {
      // The lock is dropped before Run. Held any longer, it would block StopAndJoin at the gate
      // before it could request the stop.
      std::lock_guard<std::mutex> lock(gate->mutex);
      if (gate->closed) return 0;
      target = gate->owner;
    }
    return target->Run();
  };
  int error = 0;
  thread_ = platform::base::Thread::Create(std::move(body), stack_size, &error);
  error_ = error;
  if (thread_ && start) thread_->Resume();
}

CSystemThread::~CSystemThread() {
  // Without the abandoned_ test, a hung Run would cost the time-out twice: 10 s at the default
  // 5000 ms.
  if (thread_ && join_ && !abandoned_) JoinOrDetachThread(this, join_timeout_ms_);
}

bool CSystemThread::Resume() { return thread_ && thread_->Resume(); }

bool CSystemThread::SetPriority(int priority) { return thread_ && thread_->SetPriority(priority); }

int CSystemThread::GetPriority() const {
  return thread_ ? thread_->GetPriority() : platform::base::kThreadPriorityNormal;
}

uint32_t CSystemThread::GetThreadId() const { return thread_ ? thread_->GetId() : 0; }

uint32_t CSystemThread::GetExitCode() const { return thread_ ? thread_->GetExitCode() : 0; }

bool CSystemThread::HasEnded() const { return !thread_ || thread_->HasEnded(); }

bool JoinOrDetachThread(CSystemThread* thread, uint32_t timeout_ms) {
  if (thread == nullptr || thread->thread_ == nullptr) return true;
  if (thread->thread_->Join(timeout_ms)) return true;
  thread->abandoned_ = true;
  return false;
}

CThread::CThread(bool join_on_delete)
    : gate_(std::make_shared<Gate>()), join_on_delete_(join_on_delete) {
  gate_->owner = this;
}

CThread::~CThread() {
  {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    // Closed for a non-joining thread too: one resumed later then returns 0 without using the
    // owner.
    gate_->closed = true;
  }
  // Has to come before the reset, whose destructor does the waiting; a Run that polls the flag
  // would otherwise use up the whole time-out.
  if (system_thread_ && join_on_delete_) RequestStop();
  system_thread_.reset();
}

bool CThread::Start(bool resume, size_t stack_size) {
  if (system_thread_) return false;
  system_thread_ = std::make_unique<CSystemThread>(this, false, stack_size, join_on_delete_);
  // The failed CSystemThread is kept so that its error can be read, which also makes a second
  // Start return false.
  if (system_thread_->GetHandle() == nullptr) return false;
  if (resume) system_thread_->Resume();
  return true;
}

bool CThread::Resume() { return system_thread_ && system_thread_->Resume(); }

bool CThread::SetPriority(int priority) {
  return system_thread_ && system_thread_->SetPriority(priority);
}

int CThread::GetPriority() const {
  return system_thread_ ? system_thread_->GetPriority() : platform::base::kThreadPriorityNormal;
}

void CThread::RequestStop() { stop_.request_stop(); }

bool CThread::StopRequested() const { return stop_.stop_requested(); }

std::stop_token CThread::GetStopToken() const { return stop_.get_token(); }

bool CThread::StopAndJoin() {
  {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    gate_->closed = true;
  }
  RequestStop();
  // Before Start the pointer is null, which counts as joined.
  return JoinOrDetachThread(system_thread_.get(), join_timeout_ms_);
}

void CThread::SetJoinTimeout(uint32_t timeout_ms) {
  join_timeout_ms_ = timeout_ms;
  if (system_thread_) system_thread_->SetJoinTimeout(timeout_ms);
}

}  // namespace plenar
