// Threads as the system uses them: created suspended and started when their owner says,
// with a priority that is kept even where the operating system will not apply it, stopped
// cooperatively through a stop flag that the body polls, and joined with a time-out. A
// thread is never killed: one that does not end in time is reported through the log and
// left running, detached. Its body and everything the body captured stay alive until the
// body returns, because the thread itself holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace platform::base {

// Priority levels, with the values the system stores and compares.
enum ThreadPriority : int {
  kThreadPriorityIdle = -15,
  kThreadPriorityLowest = -2,
  kThreadPriorityBelowNormal = -1,
  kThreadPriorityNormal = 0,
  kThreadPriorityAboveNormal = 1,
  kThreadPriorityHighest = 2,
  kThreadPriorityTimeCritical = 15,
};

// True for the seven levels above.
bool IsValidThreadPriority(int priority);

// A wait that never times out.
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

class Thread {
 public:
  // The body receives the thread's stop token and returns the exit code.
  using Body = std::function<uint32_t(std::stop_token)>;

  // Creates the thread suspended: the body runs after Resume. stack_size 0 takes the
  // default; others are rounded up to a page and to a floor that sanitizers can live with.
  // Returns null on failure and stores the errno value in *error (0 on success) when given.
  static std::unique_ptr<Thread> Create(Body body, size_t stack_size = 0, int* error = nullptr);
  // Creates the thread and lets it run at once (Create, then Resume), for owners that need
  // no suspended start. Null on failure, as Create.
  static std::unique_ptr<Thread> Start(Body body, size_t stack_size = 0, int* error = nullptr);

  // A thread that was never resumed ends without running its body and is joined here.
  // Otherwise the thread is detached (neither stopped nor waited for): call RequestStop and
  // Join first when that is wanted.
  ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets the body run. Further calls do nothing. Returns false once the thread was joined.
  bool Resume();

  // Stores the priority and applies it to the thread as far as the process may (lowering
  // a priority always works unprivileged, raising it often does not). Returns false only
  // for a value that is not a priority level; GetPriority reports the stored value.
  bool SetPriority(int priority);
  int GetPriority() const;

  // Sets the stop flag that the body polls through its stop token.
  void RequestStop();
  bool StopRequested() const;
  std::stop_token GetStopToken() const;

  // Waits up to timeout_ms for the body to return (a thread never resumed is cancelled
  // instead). True when it has ended; the thread is then joined. False on time-out (or
  // when called from the thread itself): the thread is logged and detached and runs on.
  bool Join(uint32_t timeout_ms);

  // True once the body has returned (or the thread was cancelled before running it).
  bool HasEnded() const;

  // The body's result once it has ended, else 0.
  uint32_t GetExitCode() const;

  // A process-unique number (never 0), for messages.
  uint32_t GetId() const;

  // True when called on this thread.
  bool IsCurrent() const;

  struct State;

 private:
  explicit Thread(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// The priority stored for the calling thread (set through Thread::SetPriority or
// SetCurrentThreadPriority; kThreadPriorityNormal for threads that never had one).
int GetCurrentThreadPriority();

// Stores and applies a priority for the calling thread, as Thread::SetPriority does.
bool SetCurrentThreadPriority(int priority);

// Gives up the rest of the calling thread's time slice.
void YieldThread();

// Blocks the calling thread for the given milliseconds (0 yields).
void SleepMs(uint32_t ms);

}  // namespace platform::base
