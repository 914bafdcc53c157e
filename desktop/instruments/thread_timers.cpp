/*
 * Runs nine slots, each with its own worker thread and hidden window. The constructor creates all
 * the workers suspended, SetEnabled lets them run or holds them, and a tick travels from Execute
 * through the window's queue to WndProc, which calls the handler. The handler and the interval
 * live in the worker, while the enabled flag lives in the component, so SetInterval must carry the
 * handler over when it replaces a worker. Each worker keeps a bare pointer to the component and
 * therefore has to be gone before it.
 */
#include "desktop/instruments/thread_timers.h"

#include <cmath>
#include <string>

#include "platform/base/check.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/window/messages.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;
using platform::forms::TCanvas;
using platform::forms::TComponent;
using platform::forms::TMessage;

// The window belongs to the thread that creates it, so making it here and not in Execute is what
// brings the ticks to the GUI thread.
TgTimerThread::TgTimerThread(TgThreadTimers* owner, int slot) : owner_(owner), slot_(slot) {
  window_ = platform::forms::AllocateHWnd([this](TMessage& message) { WndProc(message); });
}

// The order matters: the mark makes WndProc drop ticks from now on, the join ends the last use of
// window_ by Execute, and only then may the window go.
TgTimerThread::~TgTimerThread() {
  MarkStopped();
  // Quick: the sleep ends at once, and only a post that waits for no one stands between
  // the stop request and the end of Execute.
  TerminateAndJoin();
  platform::forms::DeallocateHWnd(window_);
}

void TgTimerThread::Execute() {
  while (!Terminated()) {
    if (!Sleep(interval_ms_.load(), static_cast<uint64_t>(slot_))) break;
    // A stop requested just as the sleep ran out must not send one more tick.
    if (Terminated()) break;
    // A send that waited for the window's thread could deadlock, as that thread may itself be
    // waiting in the destructor for this worker to end.
    platform::window::SendNotifyMessage(window_, kTimerTickMessage, 0, 0);
    ++ticks_sent_;
  }
}

void TgTimerThread::WndProc(TMessage& message) {
  if (message.Msg != kTimerTickMessage) return;
  if (StopMarked() || !OnTimer) return;
  // As the framework's own timer: a handler's failure is the application's to report, and
  // the next tick runs again.
  try {
    // The handler receives the component as its sender, not the worker.
    OnTimer(owner_);
  } catch (const std::exception& e) {
    platform::forms::Application().HandleException(owner_, e);
  }
}

TgThreadTimers::TgThreadTimers(TComponent* owner) : TCustomControl(owner) {
  TCustomControl::SetBounds(Left(), Top(), 28, 28);
  SetVisible(false);
  for (int n = 1; n <= kSlots; ++n) workers_[Index(n)] = std::make_unique<TgTimerThread>(this, n);
}

// Stops the workers one after another while the component is still whole, since they refer to it
// through owner_.
TgThreadTimers::~TgThreadTimers() {
  for (auto& worker : workers_) {
    if (worker) StopTimerThread(worker);
  }
}

// Maps slots 1 to 9 to array places 0 to 8; the check keeps other numbers from reaching outside
// the arrays.
size_t TgThreadTimers::Index(int n) {
  CHECK(n >= 1 && n <= kSlots) << "timer " << n << " of " << kSlots;
  return static_cast<size_t>(n - 1);
}

void TgThreadTimers::SetEnabled(int n, bool value) {
  bool& enabled = enabled_[Index(n)];
  // Leaving early on an unchanged value keeps Resume and Suspend strictly alternating for the
  // worker.
  if (enabled == value) return;
  enabled = value;
  if (IsDesigning()) return;
  TgTimerThread* worker = Worker(n);
  if (!worker) return;
  if (value) {
    worker->Resume();
  } else {
    worker->Suspend();
  }
}

uint32_t TgThreadTimers::Interval(int n) const {
  const TgTimerThread* worker = Worker(n);
  return worker ? worker->Interval() : 0;
}

// A running worker is replaced because it reads its interval only before a sleep: going from 60000
// to 100 ms would otherwise take up to a minute to show. There is no test for an equal value, so
// setting the same interval also restarts the period.
void TgThreadTimers::SetInterval(int n, int32_t value) {
  const uint32_t interval = value <= 0 ? 1u : static_cast<uint32_t>(value);
  std::unique_ptr<TgTimerThread>& worker = workers_[Index(n)];
  if (enabled_[Index(n)] && !IsDesigning()) {
    // Copied before the stop, because the handler is a member of the worker about to be destroyed.
    const TNotifyEvent handler = worker ? worker->OnTimer : TNotifyEvent();
    if (worker) StopTimerThread(worker);
    worker = std::make_unique<TgTimerThread>(this, n);
    // Set before Resume, so that the very first sleep already uses the new interval.
    worker->SetInterval(interval);
    worker->OnTimer = handler;
    worker->Resume();
  } else if (worker) {
    worker->SetInterval(interval);
  }
}

TThreadPriority TgThreadTimers::ThreadPriority(int n) const {
  const TgTimerThread* worker = Worker(n);
  return worker ? worker->Priority() : platform::forms::tpNormal;
}

void TgThreadTimers::SetThreadPriority(int n, TThreadPriority value) {
  if (TgTimerThread* worker = Worker(n)) worker->SetPriority(value);
}

TNotifyEvent TgThreadTimers::OnTimer(int n) const {
  const TgTimerThread* worker = Worker(n);
  return worker ? worker->OnTimer : TNotifyEvent();
}

void TgThreadTimers::SetOnTimer(int n, const TNotifyEvent& handler) {
  if (TgTimerThread* worker = Worker(n)) worker->OnTimer = handler;
}

void TgThreadTimers::SetBounds(int32_t left, int32_t top, int32_t, int32_t) {
  // The qualified call reaches the base class; an unqualified one would call this override again
  // without end.
  TCustomControl::SetBounds(left, top, 28, 28);
}

void TgThreadTimers::StopTimerThread(std::unique_ptr<TgTimerThread>& worker) {
  // The destructor marks the worker, ends its sleep or opens its gate, joins it, and
  // destroys its window together with any tick still queued there.
  worker.reset();
}

void TgThreadTimers::Paint() { PaintGlyph(*Canvas()); }

void TgThreadTimers::PaintGlyph(TCanvas& canvas) {
  using platform::forms::Round;
  namespace f = platform::forms;
  canvas.Pen()->SetColor(f::clBtnHighlight);
  canvas.MoveTo(0, 27);
  canvas.LineTo(0, 0);
  canvas.LineTo(27, 0);
  canvas.Pen()->SetColor(f::clBtnShadow);
  canvas.LineTo(27, 27);
  // Aims at column -1 because the end point is not drawn; column 0 is thus still covered.
  canvas.LineTo(-1, 27);
  canvas.Pen()->SetColor(f::clBlack);
  canvas.Brush()->SetColor(f::clWhite);
  canvas.Ellipse(6, 6, 23, 23);
  canvas.MoveTo(14, 9);
  canvas.LineTo(14, 14);
  canvas.LineTo(18, 14);
  canvas.MoveTo(21, 21);
  canvas.LineTo(26, 21);
  canvas.MoveTo(23, 21);
  canvas.LineTo(23, 26);
  for (int i = 0; i < 12; ++i) {
    const double angle = 30.0 * i * M_PI / 180.0;
    // Twelve dots on a circle of radius 6 round (14, 14), starting at three o'clock. For i = 1 the
    // offsets are 5 and 3, giving (19, 11); the sine is subtracted because rows grow downwards.
    canvas.SetPixel(14 + static_cast<int32_t>(Round(6 * std::cos(angle))),
                    14 - static_cast<int32_t>(Round(6 * std::sin(angle))), 128);
  }
}

const ClassInfo& TgThreadTimers::StaticClass() {
  using B = TgThreadTimers;
  static const ClassInfo& info = []() -> const ClassInfo& {
    ClassBuilder<B> builder("TgThreadTimers");
    // The accessors capture n by value, as they are called long after the loop has ended. Slot 1
    // yields Enabled1, Interval1 and so on, and the defaults repeat what a new worker and an
    // untouched flag hold.
    for (int n = 1; n <= kSlots; ++n) {
      const std::string suffix = std::to_string(n);
      builder
          .Property(
              "Enabled" + suffix, [n](const B& t) { return t.Enabled(n); },
              [n](B& t, bool v) { t.SetEnabled(n, v); })
          .Default(false)
          .Property(
              "Interval" + suffix, [n](const B& t) { return static_cast<int32_t>(t.Interval(n)); },
              [n](B& t, int32_t v) { t.SetInterval(n, v); })
          .Default(1000)
          .Property(
              "ThreadPriority" + suffix, [n](const B& t) { return t.ThreadPriority(n); },
              [n](B& t, TThreadPriority v) { t.SetThreadPriority(n, v); })
          .Default(platform::forms::tpNormal)
          .Property(
              "OnTimer" + suffix, [n](const B& t) { return t.OnTimer(n); },
              [n](B& t, const TNotifyEvent& e) { t.SetOnTimer(n, e); });
    }
    // These defaults match the size and visibility set in the constructor.
    builder.Republish("Width").Default(28).Republish("Height").Default(28);
    builder.Republish("Visible").Default(false);
    return builder.Build();
  }();
  return info;
}

}  // namespace brindle
