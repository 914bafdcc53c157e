// The engine's threads. CThread is the base of the engine thread and the loader threads:
// a derived class supplies Run, the owner starts the thread (always created suspended,
// resumed at once or later), may give it a priority, and stops it. Stopping is
// cooperative: RequestStop sets a flag that Run polls (StopRequested, or a stop token).
// Nothing is ever killed: a join waits up to a time-out (5000 ms unless set otherwise)
// and a thread that has not ended by then is reported through the log and left running,
// detached.
//
// Lifetime rules (a late thread must never use freed memory):
//  1. Run executes on the object, so the object must outlive it. A derived class whose
//     Run uses its members calls StopAndJoin() first thing in its own destructor: by the
//     time ~CThread runs, the derived members are already gone. ~CThread stops and joins
//     a joining thread too, but only as a last resort.
//  2. When Run ignores the stop for longer than the join time-out, the object is destroyed
//     while Run goes on. So a Run that may block (on a data feed, a lock, an event) takes,
//     first thing, a std::shared_ptr copy of the state it works on and a stop token
//     (GetStopToken()), keeps that state in shared ownership rather than in plain members,
//     and after a stop request touches nothing else.
// A thread that was never resumed, or whose owner called StopAndJoin before Run began,
// ends without calling Run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "platform/base/thread.h"

namespace plenar {

// The error code of a handle owner that has no handle yet.
inline constexpr int kErrorInvalidHandle = 6;

// How long a joining thread is waited for before it is left running detached.
inline constexpr uint32_t kDefaultJoinTimeoutMs = 5000;

// The base of objects that own an operating-system object.
class CKernelHandle {
 public:
  CKernelHandle() = default;
  virtual ~CKernelHandle() = default;
  CKernelHandle(const CKernelHandle&) = delete;
  CKernelHandle& operator=(const CKernelHandle&) = delete;

  // Identifies the operating-system object; null when there is none.
  virtual const void* GetHandle() const = 0;
  // 0 once the object was made; the system's error number when making it failed;
  // kErrorInvalidHandle before any attempt.
  virtual int GetError() const { return error_; }

 protected:
  int error_ = kErrorInvalidHandle;
};

class CThread;

// The operating-system thread of one CThread.
class CSystemThread : public CKernelHandle {
 public:
  // Creates the thread that runs the owner's Run: suspended unless start is set. With
  // join set, destruction waits for the thread (JoinOrDetachThread with the join
  // time-out); without, the thread is left to run on.
  CSystemThread(CThread* owner, bool start, size_t stack_size, bool join);
  ~CSystemThread() override;

  const void* GetHandle() const override { return thread_.get(); }

  // Lets a suspended thread run; false when there is no thread.
  bool Resume();
  // Stores the priority (a platform::base::ThreadPriority level) and applies it where the
  // system allows; false for an unknown level or without a thread.
  bool SetPriority(int priority);
  int GetPriority() const;
  // A process-unique number, 0 without a thread.
  uint32_t GetThreadId() const;
  // Run's result once the thread has ended, else 0.
  uint32_t GetExitCode() const;
  bool HasEnded() const;

  void SetJoinTimeout(uint32_t timeout_ms) { join_timeout_ms_ = timeout_ms; }

  platform::base::Thread* GetThread() const { return thread_.get(); }

 private:
  friend bool JoinOrDetachThread(CSystemThread* thread, uint32_t timeout_ms);

  std::unique_ptr<platform::base::Thread> thread_;
  bool join_;
  std::atomic<uint32_t> join_timeout_ms_{kDefaultJoinTimeoutMs};
  // Set once a join timed out: the thread runs on detached and is not waited for again
  // on destruction.
  std::atomic<bool> abandoned_{false};
};

// Waits up to timeout_ms for the thread to end. True for null, for a thread that could
// not be created, and for a thread that ended. False on time-out: the thread is logged,
// left running detached, and its CSystemThread will not wait for it again.
bool JoinOrDetachThread(CSystemThread* thread, uint32_t timeout_ms);

class CThread {
 public:
  // join_on_delete: destruction stops the thread and waits for it (up to the join
  // time-out). Without it, destruction neither stops nor waits.
  explicit CThread(bool join_on_delete);
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Creates the system thread, suspended, and resumes it when resume is set. stack_size
  // 0 takes the default. False when the thread could not be created (GetSystemThread()
  // then tells the error) or was already started.
  bool Start(bool resume, size_t stack_size = 0);
  // Lets a thread started suspended run; false before Start.
  bool Resume();
  // See CSystemThread::SetPriority; false before Start.
  bool SetPriority(int priority);
  int GetPriority() const;

  // Asks Run to end. Any thread may call it, before or after Start.
  void RequestStop();
  bool StopRequested() const;
  // A token for the stop flag that stays valid after this object is gone.
  std::stop_token GetStopToken() const;

  // Requests the stop and waits up to the join time-out. Afterwards Run is never
  // started. True when the thread has ended (or never existed); false on time-out, when
  // the thread is logged and left running detached.
  bool StopAndJoin();

  void SetJoinTimeout(uint32_t timeout_ms);
  uint32_t GetJoinTimeout() const { return join_timeout_ms_; }
  bool GetJoinOnDelete() const { return join_on_delete_; }

  // The system thread, null before Start.
  CSystemThread* GetSystemThread() const { return system_thread_.get(); }

 protected:
  // The thread's work; its result is the thread's exit code. See the lifetime rules above.
  virtual uint32_t Run() = 0;

 private:
  friend class CSystemThread;
  // Shared with the system thread: decides, once, whether Run may still be called.
  struct Gate;

  std::shared_ptr<Gate> gate_;
  std::stop_source stop_;
  std::unique_ptr<CSystemThread> system_thread_;
  const bool join_on_delete_;
  std::atomic<uint32_t> join_timeout_ms_{kDefaultJoinTimeoutMs};
};

}  // namespace plenar
