// Nine periodic timers whose periods are measured by worker threads rather than the
// window system's timer queue, while every tick handler still runs on the GUI thread: a
// worker sleeps its interval and posts message 1124 to a hidden window of its own, whose
// procedure calls the slot's handler. Ticks are not corrected for drift; when the GUI
// thread is busy they wait in its queue and all run later.
//
// Under a manual clock the workers sleep on manual time, and workers due in the same
// millisecond post in slot order.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/forms/controls.h"
#include "platform/forms/thread.h"

namespace brindle {

using platform::forms::TNotifyEvent;
using platform::forms::TThreadPriority;

class TgThreadTimers;

// The notification a worker posts to its window after each sleep.
inline constexpr uint32_t kTimerTickMessage = platform::forms::WM_USER + 100;  // 1124

// The worker of one slot. Created suspended (on the GUI thread, which then owns its
// window), with interval 1000 ms and no handler.
class TgTimerThread : public platform::forms::TThread {
 public:
  TgTimerThread(TgThreadTimers* owner, int slot);
  // Stops the worker (ending its sleep at once) and destroys its window with any tick
  // still queued for it.
  ~TgTimerThread() override;

  uint32_t Interval() const { return interval_ms_.load(); }
  // Takes effect at the worker's next sleep.
  void SetInterval(uint32_t ms) { interval_ms_.store(ms); }
  // Marks the worker as told to stop: from then on no tick reaches the handler.
  void MarkStopped() { stopped_.store(true); }
  bool StopMarked() const { return stopped_.load(); }
  platform::forms::HWND NotifyWindow() const { return window_; }
  // The ticks posted so far (counted once queued).
  uint64_t TicksSent() const { return ticks_sent_.load(); }

  // The slot's handler; used on the GUI thread only.
  TNotifyEvent OnTimer;

 protected:
  void Execute() override;

 private:
  void WndProc(platform::forms::TMessage& message);
  TgThreadTimers* const owner_;
  const int slot_;
  std::atomic<uint32_t> interval_ms_{1000};
  std::atomic<bool> stopped_{false};
  std::atomic<uint64_t> ticks_sent_{0};
  platform::forms::HWND window_ = 0;
};

// The component: invisible at run time, always 28 × 28 pixels, slots 1 to 9.
class TgThreadTimers : public platform::forms::TCustomControl {
 public:
  KVX_FORMS_CLASS(TgThreadTimers, platform::forms::TCustomControl)
  static constexpr int kSlots = 9;

  explicit TgThreadTimers(platform::forms::TComponent* owner);
  ~TgThreadTimers() override;

  // The control's own Enabled stays reachable beside the slots'.
  using TCustomControl::Enabled;
  using TCustomControl::SetEnabled;
  // Slot n = 1 … 9; other numbers are a programming error.
  bool Enabled(int n) const { return enabled_[Index(n)]; }
  // Resumes the worker when enabled, suspends it when disabled (a worker caught asleep
  // finishes that sleep once resumed). At design time only stores.
  void SetEnabled(int n, bool value);
  uint32_t Interval(int n) const;
  // 0 or less becomes 1. An enabled slot gets a new worker with the new interval and the
  // same handler, running at once at normal priority; a disabled one only stores it.
  void SetInterval(int n, int32_t value);
  TThreadPriority ThreadPriority(int n) const;
  void SetThreadPriority(int n, TThreadPriority value);
  TNotifyEvent OnTimer(int n) const;
  void SetOnTimer(int n, const TNotifyEvent& handler);
  // The slot's worker (null only while it is being replaced).
  TgTimerThread* Worker(int n) const { return workers_[Index(n)].get(); }

  // Keeps the position and always 28 × 28.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

  // The design-time glyph (a clock face) on any canvas.
  static void PaintGlyph(platform::forms::TCanvas& canvas);

 protected:
  void Paint() override;

 private:
  static size_t Index(int n);
  // Marks the worker, ends it at once and frees it with its window; the slot is empty.
  void StopTimerThread(std::unique_ptr<TgTimerThread>& worker);
  std::array<std::unique_ptr<TgTimerThread>, kSlots> workers_;
  std::array<bool, kSlots> enabled_{};
};

}  // namespace brindle
