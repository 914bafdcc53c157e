// The engine's lock: a re-entrant critical section. Locking is explicit at each call site
// (Enter/Leave, or the guard below); the thread that holds it may enter it again and
// must leave it as often.
#pragma once

#include "platform/base/critical_section.h"

namespace plenar {

class CCriticalSection {
 public:
  CCriticalSection() = default;
  virtual ~CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  void Enter() { section_.Enter(); }
  void Leave() { section_.Leave(); }
  // Enters without waiting; false when another thread holds the section.
  bool TryEnter() { return section_.TryEnter(); }

  // The standard lockable names, for std::unique_lock and condition_variable_any.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  platform::base::CriticalSection section_;
};

// Holds a critical section for a scope.
class CCriticalSectionLock {
 public:
  explicit CCriticalSectionLock(CCriticalSection& section) : section_(section) { section_.Enter(); }
  ~CCriticalSectionLock() { section_.Leave(); }
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

 private:
  CCriticalSection& section_;
};

}  // namespace plenar
