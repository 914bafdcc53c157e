// The framework's worker thread: a class whose Execute runs on its own thread. It is
// created suspended and the first Resume starts it; later Suspend and Resume close and
// open a gate that Execute passes at its checkpoints (a thread is never frozen from
// outside, so it cannot be caught holding a lock). Terminate asks it to stop; WaitFor
// waits with a time-out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/base/thread.h"
#include "platform/forms/type_info.h"

namespace platform::forms {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
KVX_FORMS_ENUM(TThreadPriority, tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest,
               tpTimeCritical)

class TThread {
 public:
  // Creates the thread suspended; null thread (and Execute never run) only when the system
  // refuses a thread, which Handle() then reports as 0.
  TThread();
  // Terminates the thread, opens its gate and waits until Execute has returned, however
  // long that takes: Execute runs on this object, so the object may not go before it ends.
  // A thread still running after five seconds is logged, and waited for all the same. A
  // class whose Execute uses its own members calls TerminateAndJoin in its destructor,
  // because those members are gone by the time this destructor runs.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // The first Resume starts Execute; later ones open the gate.
  void Resume();
  // Closes the gate: Execute stops at its next checkpoint until Resume or Terminate.
  void Suspend();
  bool Suspended() const;

  // Sets the stop request that Execute polls (Terminated) and opens the gate for it.
  void Terminate();
  bool Terminated() const;

  // Waits up to timeout_ms for Execute to return; a thread never started is cancelled.
  // True when the thread has ended.
  bool WaitFor(uint32_t timeout_ms);
  // True once Execute has returned.
  bool Finished() const;

  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority priority);

  // A process-unique number for messages (0 when no thread could be made).
  uint32_t ThreadID() const;

  // The message of an exception that ended Execute, else empty.
  std::string FatalMessage() const;

 protected:
  virtual void Execute() = 0;

  // Waits while the gate is closed; true when Execute may go on (not terminated).
  bool Checkpoint();
  // Sleeps ms milliseconds, on manual time while a ManualClock exists (ties broken by
  // order_key), ended at once by Terminate. Then passes a checkpoint. True when Execute
  // may go on.
  bool Sleep(uint32_t ms, uint64_t order_key = 0);

  // Terminate, then WaitFor(timeout_ms).
  bool TerminateAndWait(uint32_t timeout_ms);
  // Terminate, then wait until Execute has returned (logged once it takes five seconds).
  // Called on the thread itself it cannot wait and returns at once.
  void TerminateAndJoin();

 private:
  std::unique_ptr<platform::base::Thread> thread_;
  mutable std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool started_ = false;
  bool suspended_ = true;
  TThreadPriority priority_ = tpNormal;
  std::string fatal_message_;
};

}  // namespace platform::forms
