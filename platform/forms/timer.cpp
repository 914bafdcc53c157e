/*
 * Turns window timer messages into OnTimer calls. Each TTimer owns a hidden message window, and
 * the property setters all lead to UpdateTimer, which decides whether a system timer runs on that
 * window. Its messages come back through WndProc, which calls the handler.
 */
#include "platform/forms/controls.h"

#include "platform/forms/class_builder.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {

// ---------------------------------------------------------------------------------------
// TTimer.

const ClassInfo& TTimer::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TTimer>("TTimer")
                                     .Property("Enabled", &TTimer::Enabled, &TTimer::SetEnabled)
                                     .Default(true)
                                     .Property("Interval", &TTimer::Interval, &TTimer::SetInterval)
                                     .Default(1000u)
                                     .Property("OnTimer", &TTimer::OnTimer, &TTimer::SetOnTimer)
                                     .Build();
  return info;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TTimer::~TTimer() {
  enabled_ = false;
  DeallocateHWnd(window_);
}

void TTimer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t v) {
  if (v == interval_) return;
  interval_ = v;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent e) {
  OnTimer = std::move(e);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  // Stopping first makes each change start a full new interval, and leaves no timer running when
  // one of the three conditions below fails.
  window::KillTimer(window_, 1);
  if (enabled_ && interval_ != 0 && OnTimer) {
    if (window::SetTimer(window_, 1, interval_) == 0)
      throw EInvalidOp("Not enough timers available");
  }
}

void TTimer::WndProc(TMessage& message) {
  if (message.Msg == window::kWmTimer) {
    try {
      // Exceptions from the handler are passed to the application object here, so that those
      // derived from std::exception do not unwind into the code that dispatched the message.
      if (OnTimer) OnTimer(this);
    } catch (const std::exception& e) {
      Application().HandleException(this, e);
    }
    return;
  }
  message.Result = window::DefWindowProc(window_, message.Msg, message.WParam, message.LParam);
}

}  // namespace platform::forms
