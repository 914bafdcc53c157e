/*
 * Runs a body on a POSIX thread that first waits at a gate, and lets its owner resume, stop, join
 * or abandon it. The Thread object and the running thread share one State through shared_ptr, so
 * either can go first. Entry waits until the state is resumed or cancelled, runs the body without
 * the lock, then publishes the exit code and the end under the mutex, where Join waits for it.
 * Priorities are remembered in the state and applied as nice values where the system permits.
 */
#include "platform/base/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/log.h"

namespace platform::base {

struct Thread::State {
  std::mutex mutex;
  // Announces both the opening of the gate and the end, so waiters check their own condition and
  // notifiers wake all.
  std::condition_variable changed;
  Body body;
  std::stop_source stop;
  uint32_t id = 0;
  pthread_t handle{};
  // Whether this object still has to join or detach the handle.
  bool handle_owned = false;
  // At most one of resumed and cancelled becomes true: cancelling happens only before a resume,
  // and Resume refuses afterwards.
  bool resumed = false;
  bool cancelled = false;
  bool ended = false;
  uint32_t exit_code = 0;
  pid_t tid = 0;  // 0 until the thread has started
  // Atomic because GetPriority and SetCurrentThreadPriority use it without the mutex.
  std::atomic<int> priority{kThreadPriorityNormal};
};

namespace {

std::atomic<uint32_t> g_next_id{1};

thread_local Thread::State* t_current = nullptr;
// Stands in for State::priority on threads not created here, such as the main thread.
thread_local int t_priority = kThreadPriorityNormal;

pid_t CurrentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The nice value of the process when threads first asked: priorities are applied
// relative to it, so a program started with `nice` keeps its place.
int BaseNice() {
  static const int base = [] {
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? value : 0;
  }();
  return base;
}

int NiceOffset(int priority) {
  switch (priority) {
    case kThreadPriorityIdle:
      return 19;
    case kThreadPriorityLowest:
      return 10;
    case kThreadPriorityBelowNormal:
      return 5;
    case kThreadPriorityAboveNormal:
      return -5;
    case kThreadPriorityHighest:
      return -10;
    case kThreadPriorityTimeCritical:
      return -20;
    default:
      return 0;
  }
}

// Best effort: on Linux a thread id given to setpriority addresses that thread alone.
// Failure (no right to raise a priority) is normal for unprivileged processes.
void ApplyPriority(pid_t tid, int priority) {
  // With a base of 5, lowest gives 5 + 10 = 15, and idle gives 24, cut to 19. BaseNice runs before
  // setpriority, so the first reading is not shifted by this call.
  const int nice = std::clamp(BaseNice() + NiceOffset(priority), -20, 19);
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
    Log(LogLevel::kDebug, "thread priority " + std::to_string(priority) +
                              " kept but not applied: " + std::to_string(errno));
  }
}

void* Entry(void* arg) {
  // The argument is a heap-allocated shared_ptr that belongs to this thread once it runs. Moving
  // it out keeps the State alive even if the Thread object is destroyed meanwhile.
  std::shared_ptr<Thread::State> state =
      std::move(*static_cast<std::shared_ptr<Thread::State>*>(arg));
  delete static_cast<std::shared_ptr<Thread::State>*>(arg);
  t_current = state.get();
  Thread::Body body;
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->tid = CurrentTid();
    // Done under the mutex together with setting tid: a SetPriority that came earlier is applied
    // here, and a later one finds the tid and applies it itself.
    const int priority = state->priority.load();
    if (priority != kThreadPriorityNormal) ApplyPriority(state->tid, priority);
    state->changed.wait(lock, [&] { return state->resumed || state->cancelled; });
    if (state->cancelled) {
      // The body was not run, but the end must still be published or Join would wait for it in
      // vain.
      state->ended = true;
      state->changed.notify_all();
      return nullptr;
    }
    body = std::move(state->body);
  }
  const uint32_t code = body(state->stop.get_token());
  // What the body captured dies here, on its own thread, before the end is signalled.
  body = nullptr;
  std::lock_guard<std::mutex> lock(state->mutex);
  state->exit_code = code;
  state->ended = true;
  state->changed.notify_all();
  return nullptr;
}

// Raises the size to the minimum, then rounds up to whole pages: with 4096-byte pages, 200000
// becomes 49 pages, 200704 bytes.
size_t RoundStack(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size = std::max<size_t>({size, 128 * 1024, static_cast<size_t>(PTHREAD_STACK_MIN)});
  return (size + page - 1) / page * page;
}

}  // namespace

bool IsValidThreadPriority(int priority) {
  switch (priority) {
    case kThreadPriorityIdle:
    case kThreadPriorityLowest:
    case kThreadPriorityBelowNormal:
    case kThreadPriorityNormal:
    case kThreadPriorityAboveNormal:
    case kThreadPriorityHighest:
    case kThreadPriorityTimeCritical:
      return true;
    default:
      return false;
  }
}

// The new thread exists but waits at the gate until Resume. `error`, if given, receives the
// pthread error number, or 0 on success; on failure the result is null.
std::unique_ptr<Thread> Thread::Create(Body body, size_t stack_size, int* error) {
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  state->id = g_next_id.fetch_add(1);
  // The counter can wrap around to 0, which is skipped as an id.
  if (state->id == 0) state->id = g_next_id.fetch_add(1);

  pthread_attr_t attr;
  int result = ::pthread_attr_init(&attr);
  if (result == 0 && stack_size != 0) {
    result = ::pthread_attr_setstacksize(&attr, RoundStack(stack_size));
  }
  if (result == 0) {
    auto* arg = new std::shared_ptr<State>(state);
    result = ::pthread_create(&state->handle, &attr, Entry, arg);
    // No thread started to take over the argument, so it is freed here.
    if (result != 0) delete arg;
  }
  ::pthread_attr_destroy(&attr);
  if (error) *error = result;
  if (result != 0) return nullptr;
  state->handle_owned = true;
  return std::unique_ptr<Thread>(new Thread(std::move(state)));
}

std::unique_ptr<Thread> Thread::Start(Body body, size_t stack_size, int* error) {
  std::unique_ptr<Thread> thread = Create(std::move(body), stack_size, error);
  if (thread) thread->Resume();
  return thread;
}

Thread::Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}

// A thread that was not resumed is cancelled and joined, with the lock released because Entry
// needs it to wake. A resumed one is detached and goes on with its own hold on the State; no stop
// is requested.
Thread::~Thread() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (!state_->handle_owned) return;
  state_->handle_owned = false;
  if (!state_->resumed) {
    state_->cancelled = true;
    state_->changed.notify_all();
    lock.unlock();
    ::pthread_join(state_->handle, nullptr);
  } else {
    ::pthread_detach(state_->handle);
  }
}

bool Thread::Resume() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->cancelled) return false;
  state_->resumed = true;
  state_->changed.notify_all();
  return true;
}

bool Thread::SetPriority(int priority) {
  if (!IsValidThreadPriority(priority)) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->priority = priority;
  // After the end the system may give the same tid to another thread, which must not be changed.
  if (state_->tid != 0 && !state_->ended) ApplyPriority(state_->tid, priority);
  return true;
}

int Thread::GetPriority() const { return state_->priority.load(); }

void Thread::RequestStop() { state_->stop.request_stop(); }

bool Thread::StopRequested() const { return state_->stop.stop_requested(); }

std::stop_token Thread::GetStopToken() const { return state_->stop.get_token(); }

bool Thread::Join(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Waiting for itself would not end, so the handle is given up instead.
  if (IsCurrent()) {
    if (state_->handle_owned) {
      state_->handle_owned = false;
      ::pthread_detach(state_->handle);
    }
    Log(LogLevel::kWarning,
        "thread " + std::to_string(state_->id) + " cannot join itself; left running detached");
    return false;
  }
  // Joining a thread that was not resumed cancels it: the body does not run, and the exit code
  // stays 0.
  if (!state_->resumed) {
    state_->cancelled = true;
    state_->changed.notify_all();
  }
  const auto ended = [&] { return state_->ended; };
  if (timeout_ms == kWaitInfinite) {
    state_->changed.wait(lock, ended);
  } else {
    state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), ended);
  }
  if (!state_->ended) {
    // Once detached, the handle must not be joined, but a later Join can still wait for `ended`
    // and return true.
    if (state_->handle_owned) {
      state_->handle_owned = false;
      ::pthread_detach(state_->handle);
    }
    Log(LogLevel::kWarning, "thread " + std::to_string(state_->id) + " did not stop within " +
                                std::to_string(timeout_ms) + " ms; left running detached");
    return false;
  }
  // A repeated Join finds the handle already released and just returns true.
  if (state_->handle_owned) {
    state_->handle_owned = false;
    lock.unlock();
    ::pthread_join(state_->handle, nullptr);
  }
  return true;
}

bool Thread::HasEnded() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->ended;
}

uint32_t Thread::GetExitCode() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // 0 also stands for "still running"; HasEnded tells the two apart.
  return state_->ended ? state_->exit_code : 0;
}

uint32_t Thread::GetId() const { return state_->id; }

bool Thread::IsCurrent() const { return t_current == state_.get(); }

int GetCurrentThreadPriority() { return t_current ? t_current->priority.load() : t_priority; }

bool SetCurrentThreadPriority(int priority) {
  if (!IsValidThreadPriority(priority)) return false;
  if (t_current) {
    t_current->priority = priority;
  } else {
    t_priority = priority;
  }
  ApplyPriority(CurrentTid(), priority);
  return true;
}

void YieldThread() { std::this_thread::yield(); }

void SleepMs(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

}  // namespace platform::base
