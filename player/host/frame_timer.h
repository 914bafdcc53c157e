// The process's frame pulse: one timer pulses one event every 17 ms and every engine thread
// waits on that event between frames, so the players of a page tick together and the
// process has one timer however many players it has. The timer starts with the first
// acquirer and stops with the last; several start and stop cycles may follow.
//
// A pulse releases the threads waiting at that moment and no others: a thread that is still
// drawing misses it and waits for the next one. The pulsing thread keeps absolute deadlines
// 17 ms apart and skips the ones it missed rather than catching up. When that thread cannot
// be made, a wait ends after two frames' time instead, so players still run.
//
// Tests and the headless players use a manual source: nothing pulses until Pulse is called,
// and WaitUntilAllWaiting and AllWaiting tell when every acquirer has finished its frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform::base {
class Thread;
}

namespace plenar {

inline constexpr uint32_t kFramePeriodMs = 17;
// How long a wait lasts when no thread pulses.
inline constexpr uint32_t kFrameFallbackWaitMs = 2 * kFramePeriodMs;

// The pulsed event of one running cycle of the timer.
class CFramePulse {
 public:
  explicit CFramePulse(uint32_t fallback_wait_ms) : fallback_wait_ms_(fallback_wait_ms) {}
  CFramePulse(const CFramePulse&) = delete;
  CFramePulse& operator=(const CFramePulse&) = delete;

  // Waits for the next pulse. Returns early, false, when `quit` is set (before the wait or
  // once Wake was called) or when no thread pulses and the fallback wait has passed.
  bool Wait(const std::atomic<bool>* quit = nullptr);
  // Releases the threads that wait now.
  void Pulse();
  // Lets waiters look at their quit flags again (a player that asks its engine thread to
  // quit calls it after setting the flag).
  void Wake();
  // Pulses counted so far.
  uint64_t Generation() const;
  // Threads waiting for the next pulse (those a pulse released no longer count).
  int Waiters() const;

 private:
  friend class CFrameTimer;
  void SetFallback(bool on);
  void AddAcquirer(int delta);
  // Blocks until every acquirer waits for the next pulse (or none is left).
  void WaitUntilAllWaiting();

  mutable std::mutex mutex_;
  std::condition_variable pulsed_;
  std::condition_variable settled_;
  uint64_t generation_ = 0;
  uint64_t wakes_ = 0;
  int waiters_ = 0;
  int acquirers_ = 0;
  bool fallback_ = false;
  const uint32_t fallback_wait_ms_;
};

class CFrameTimer {
 public:
  enum class Source { kThread, kManual };
  explicit CFrameTimer(Source source = Source::kThread);
  // Stops a timer that is still running.
  virtual ~CFrameTimer();
  CFrameTimer(const CFrameTimer&) = delete;
  CFrameTimer& operator=(const CFrameTimer&) = delete;

  // Counts one more user; the first starts the timer with a new event. Returns the event,
  // shared by every user of this cycle.
  std::shared_ptr<CFramePulse> AcquireFrameTimer();
  // Counts one user less; when the count reaches 0 and `event` is the current one, the
  // timer stops and the event is dropped. Another event only lowers the count.
  void ReleaseFrameTimer(const std::shared_ptr<CFramePulse>& event);

  // Manual source: pulses the current event (nothing without one)...
  void Pulse();
  // ...and waits until every acquirer waits for the next pulse.
  void WaitUntilAllWaiting();
  // One frame of every player: waits until all wait, pulses, and waits until all wait again.
  void PulseAndSettle();

  bool IsRunning() const;
  int RefCount() const;

  // Switch a timer that is not running to the manual source, or back to its pulsing
  // thread; false while it runs (unless it has that source already).
  bool UseManualSource();
  bool UseThreadSource();
  bool IsManual() const;
  // A user about to acquire (an engine thread being made) counts as one that does not wait
  // yet: delta +1 before it starts, -1 when it could not be made. Its acquire takes the
  // count back.
  void ExpectUser(int delta);
  // Whether every user, expected ones included, waits for the next pulse (true for none).
  bool AllWaiting() const;

  // For tests: pretend the pulsing thread could not be made.
  void SimulateThreadFailure(bool on) { simulate_failure_ = on; }

 private:
  void StartLocked();
  void StopLocked();

  Source source_;
  mutable std::mutex lock_;
  int ref_count_ = 0;
  int expected_ = 0;
  std::shared_ptr<CFramePulse> event_;
  std::unique_ptr<platform::base::Thread> thread_;
  bool simulate_failure_ = false;
};

// The timer every player of the process shares.
CFrameTimer& ProcessFrameTimer();

}  // namespace plenar
