#include "desktop/controls/wnd_proc_component.h"

#include "desktop/controls/application.h"
#include "platform/forms/class_builder.h"

namespace brindle {

namespace window = platform::window;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;
using platform::forms::TCustomForm;

const ClassInfo& TQmxWndProcComponent::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TQmxWndProcComponent>("TQmxWndProcComponent").Build();
  return info;
}

TQmxWndProcComponent::TQmxWndProcComponent(TComponent* owner) : TQmxCustomComponent(owner) {
  if (auto* form = dynamic_cast<TCustomForm*>(owner)) {
    if (form->FormStyle() == platform::forms::fsMDIChild) mdi_kind_ = 1;
    if (form->FormStyle() == platform::forms::fsMDIForm) mdi_kind_ = 2;
  }
}

TQmxWndProcComponent::~TQmxWndProcComponent() { Unhook(); }

HWND TQmxWndProcComponent::HookedWindow() {
  auto* form = dynamic_cast<TCustomForm*>(Owner());
  auto* control = dynamic_cast<platform::forms::TWinControl*>(Owner());
  if (control == nullptr) return 0;
  try {
    if (form && mdi_kind_ == 2 && !HookMDIFormItself) return form->ClientHandle();
    return control->Handle();
  } catch (const std::exception&) {
    return 0;
  }
}

bool TQmxWndProcComponent::Hook() {
  const HWND w = HookedWindow();
  if (w == 0 || new_proc_ || (IsDesigning() && !HookInDesigner)) return false;
  try {
    window_dying_ = false;
    if (HookApplication) {
      platform::forms::Application().HookMainWindow(
          [this](TMessage& m) { return AppHookHandler(m); });
      app_hooked_ = true;
    }
    new_proc_ = platform::forms::MakeObjectInstance([this](TMessage& m) { WindowHandler(m); });
    window_ = w;
    old_proc_ = window::SetWindowProc(w, new_proc_);
    return true;
  } catch (const std::exception&) {
    Unhook();
    return false;
  }
}

bool TQmxWndProcComponent::Unhook() {
  if (old_proc_ && window_ && window::IsWindow(window_) &&
      window::GetWindowProc(window_) == new_proc_)
    window::SetWindowProc(window_, old_proc_);
  new_proc_.reset();
  old_proc_.reset();
  window_ = 0;
  if (HookApplication && app_hooked_) platform::forms::Application().UnhookMainWindow();
  app_hooked_ = false;
  QuietFlag = false;
  window_dying_ = false;
  return true;
}

void TQmxWndProcComponent::Activate() {
  if (Enabled && !new_proc_) Hook();
}

void TQmxWndProcComponent::CheckDesignState() {
  if (IsDesigning() && !HookInDesigner) Unhook();
}

void TQmxWndProcComponent::Loaded() {
  TQmxCustomComponent::Loaded();
  if (!(IsDesigning() && !HookInDesigner)) Activate();
}

void TQmxWndProcComponent::CallOld(TMessage& message) {
  message.Result =
      window::CallWindowProc(old_proc_, window_, message.Msg, message.WParam, message.LParam);
}

void TQmxWndProcComponent::WindowHandler(TMessage& message) {
  // Keep the procedure alive while it runs: unhooking releases it.
  const window::WndProcRef self = new_proc_;
  const window::WndProcRef old = old_proc_;
  const HWND w = window_;
  if (message.Msg == window::kWmDestroy) {
    window_dying_ = true;
    if (mdi_kind_ == 1) Unhook();
  }
  message.Result = window::CallWindowProc(old, w, message.Msg, message.WParam, message.LParam);
  if (message.Msg == window::kWmNcDestroy) Unhook();
}

const ClassInfo& TQmxXPThemeManager::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxXPThemeManager>("TQmxXPThemeManager").Build();
  return info;
}

void TQmxXPThemeManager::WindowHandler(TMessage& message) {
  if (message.Msg == window::kWmCreate) {
    QmxApplication().RefreshThemes();
  } else if (message.Msg == window::kWmThemeChanged && QmxApplication().UseThemes()) {
    QmxApplication().SetThemedDrawing(false);
    QmxApplication().SetThemedDrawing(true);
  }
}

}  // namespace brindle
