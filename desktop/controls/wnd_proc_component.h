// TQmxWndProcComponent: a non-visual component that replaces the window procedure of its
// owner form (or of an MDI parent's client window) with its own message handler, and can
// also hook the application's main window. TQmxXPThemeManager keeps the application
// object's theme switch in step with the system's.
#pragma once

#include <cstdint>

#include "desktop/controls/custom_component.h"
#include "platform/forms/controls.h"

namespace brindle {

using platform::forms::HWND;
using platform::forms::TMessage;

class TQmxWndProcComponent : public TQmxCustomComponent {
 public:
  KVX_FORMS_CLASS(TQmxWndProcComponent, TQmxCustomComponent)
  explicit TQmxWndProcComponent(TComponent* owner);
  ~TQmxWndProcComponent() override;

  bool Enabled = true;
  bool HookInDesigner = false;
  bool HookApplication = false;
  bool HookMDIFormItself = false;
  bool QuietFlag = false;
  // 0 none, 1 the owner is an MDI child form, 2 an MDI parent form.
  uint8_t MdiKind() const { return mdi_kind_; }
  bool Hooked() const { return new_proc_ != nullptr; }
  bool WindowDying() const { return window_dying_; }

  // The window to hook: 0 without an owner; an MDI parent's client window unless
  // HookMDIFormItself; otherwise the owner's window.
  HWND HookedWindow();
  bool Hook();
  bool Unhook();

  void Loaded() override;
  virtual bool AppHookHandler(TMessage& message) { return true; }
  virtual void Activate();
  virtual void Deactivate() { Unhook(); }
  // Passes every message to the replaced procedure. The procedure goes back at
  // WM_NCDESTROY (an MDI child's already at WM_DESTROY), after the old one saw it.
  virtual void WindowHandler(TMessage& message);
  virtual void CheckDesignState();

 protected:
  // The replaced procedure with the message; its result is stored in the message.
  void CallOld(TMessage& message);

 private:
  uint8_t mdi_kind_ = 0;
  bool app_hooked_ = false;
  bool window_dying_ = false;
  HWND window_ = 0;
  platform::window::WndProcRef new_proc_;
  platform::window::WndProcRef old_proc_;
};

class TQmxXPThemeManager : public TQmxWndProcComponent {
 public:
  KVX_FORMS_CLASS(TQmxXPThemeManager, TQmxWndProcComponent)
  explicit TQmxXPThemeManager(TComponent* owner) : TQmxWndProcComponent(owner) {}
  // WM_CREATE refreshes the theme switch; WM_THEMECHANGED switches themed drawing off and
  // on again so the change is broadcast. No message is passed on.
  void WindowHandler(TMessage& message) override;
};

}  // namespace brindle
