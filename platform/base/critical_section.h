// Re-entrant critical sections: the thread that holds one may enter it again and must
// leave it as often. Lock order and scope are the caller's; the section has no policy.
#pragma once

#include <mutex>

namespace platform::base {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Blocks until the calling thread holds the section (at once when it already does).
  void Enter();
  // Releases one Enter (or successful TryEnter) of the calling thread.
  void Leave();
  // Enters without waiting; false when another thread holds the section.
  bool TryEnter();

  // The standard lockable names, so std::lock_guard and std::unique_lock work too.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

// The player's recursive mutex, waiting without time-out: one class guards the inflater's
// process-wide state and each drawing surface.
class CMutex : public CriticalSection {
 public:
  CMutex() = default;
  virtual ~CMutex() = default;

  void Lock() { Enter(); }
  void Unlock() { Leave(); }
};

}  // namespace platform::base
