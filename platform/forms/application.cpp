#include "platform/forms/controls.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/forms/class_builder.h"
#include "platform/forms/input_internal.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {

// ---------------------------------------------------------------------------------------
// Application.

const ClassInfo& TApplication::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TApplication>("TApplication").Build();
  return info;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
  if (handle_) DeallocateHWnd(handle_);
}

TApplication& Application() {
  static TApplication* app = [] {
    auto* created = new TApplication(nullptr);
    // Loops that the window layer runs for the host toolkit have no caller to raise to.
    window::SetProcedureExceptionHandler(
        [created](const std::exception& e) { created->HandleException(created, e); });
    return created;
  }();
  return *app;
}

HWND TApplication::Handle() {
  if (handle_ == 0 || !window::IsWindow(handle_))
    handle_ = AllocateHWnd([this](TMessage& m) { AppWndProc(m); });
  return handle_;
}

void TApplication::AppWndProc(TMessage& message) {
  if (message.Msg == window::kWmTimer &&
      HandleHintTimer({handle_, message.Msg, message.WParam, message.LParam, 0, nullptr}))
    return;
  for (auto it = hooks_.rbegin(); it != hooks_.rend(); ++it)
    if ((*it)(message)) return;
  message.Result = window::DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
}

void TApplication::HookMainWindow(TWindowHook hook) { hooks_.push_back(std::move(hook)); }
void TApplication::UnhookMainWindow() {
  if (!hooks_.empty()) hooks_.pop_back();
}

void TApplication::HandleException(TObject* sender, const std::exception& e) {
  if (OnException) {
    OnException(sender, e);
    return;
  }
  std::fprintf(stderr, "%s\n", e.what());
}

bool TApplication::ProcessMessage() {
  window::Message m;
  if (!window::PeekMessage(&m, 0, 0, 0, window::kPmRemove)) return false;
  if (m.message == window::kWmQuit) {
    terminated_ = true;
    return true;
  }
  // Framework timers (caret, hint) are handled by their windows' procedures, so that a
  // host toolkit's loop, which dispatches without coming here, runs them too.
  try {
    window::DispatchMessage(m);
  } catch (const std::exception& e) {
    HandleException(this, e);
  }
  // A procedure that does not paint must not keep WM_PAINT coming.
  if (m.message == window::kWmPaint) window::ValidateRect(m.window, nullptr);
  return true;
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

void TApplication::Run() {
  while (!terminated_) {
    if (ProcessMessage()) continue;
    if (IdleWait)
      IdleWait();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace platform::forms
