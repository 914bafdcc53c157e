/*
 * Implements top-level forms, the screen object that lists them and the registration of control
 * classes. A form joins the screen's list when constructed and leaves it when destroyed;
 * ActiveForm and ShowModal walk that list. CreateWnd makes the window together with a framebuffer,
 * which WM_SIZE keeps at the window's size and Present copies to the display. active_control_ is
 * where the focus returns on activation, entered_ is the control last entered, and FocusChanged
 * moves both. ShowModal runs its own message loop until modal_result_ is set.
 */
#include "platform/forms/controls.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/forms/actions.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/controls_internal.h"
#include "platform/forms/input_internal.h"
#include "platform/forms/list_box.h"
#include "platform/forms/menus.h"
#include "platform/forms/standard_controls.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {

// ---------------------------------------------------------------------------------------
// TCustomControl and forms.

const ClassInfo& TCustomControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TCustomControl>("TCustomControl").Build();
  return info;
}

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), canvas_(new TControlCanvas()) {}

TCustomControl::~TCustomControl() { delete canvas_; }

void TCustomControl::PaintWindow(gdi::Dc& dc) {
  PaintOnCanvas(canvas_, dc, Font(), [this] { Paint(); });
}

// Constructed on first use. Each form's constructor uses it, so it is complete before a static
// form is, and is destroyed after that form has removed itself from the list.
TScreen& Screen() {
  static TScreen screen;
  return screen;
}

void TScreen::SetCursor(TCursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  window::SetCursor(Cursors(c == crDefault ? crArrow : c));
}

window::CursorHandle TScreen::Cursors(TCursor c) const {
  int id = window::kIdcArrow;
  switch (c) {
    case crNone: return 0;
    case crCross: id = window::kIdcCross; break;
    case crIBeam: id = window::kIdcIBeam; break;
    case crSizeNESW: id = window::kIdcSizeNesw; break;
    case crSizeNS: id = window::kIdcSizeNs; break;
    case crSizeNWSE: id = window::kIdcSizeNwse; break;
    case crSizeWE: id = window::kIdcSizeWe; break;
    case crUpArrow: id = window::kIdcUpArrow; break;
    case crHourGlass: id = window::kIdcWait; break;
    case crNo:
    case crNoDrop: id = window::kIdcNo; break;
    case crHandPoint: id = window::kIdcHand; break;
    case crSizeAll: id = window::kIdcSizeAll; break;
    default: break;  // the arrow, and the drag cursors, which have no look of their own
  }
  return window::LoadStandardCursor(id);
}

// HandleAllocated() is asked first, so that looking for the active form does not bring windows
// into being. The result is null when the active window belongs to no form in the list.
TCustomForm* TScreen::ActiveForm() const {
  const HWND active = window::GetActiveWindow();
  for (TCustomForm* f : forms_)
    if (f->HandleAllocated() && f->Handle() == active) return f;
  return nullptr;
}

TWinControl* TScreen::ActiveControl() const {
  TCustomForm* form = ActiveForm();
  return form ? form->ActiveControl() : nullptr;
}

int32_t TScreen::Width() const { return window::GetSystemMetrics(window::kSmCxScreen); }
int32_t TScreen::Height() const { return window::GetSystemMetrics(window::kSmCyScreen); }

// Each Default applies to the property named just before it. The one for Color must match the
// colour the constructor sets: the writer leaves out a value equal to its default, and a form read
// back then keeps the constructor's colour.
const ClassInfo& TCustomForm::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TCustomForm>("TCustomForm")
          .Republish("Color")
          .Default(clBtnFace)
          .Property("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight)
          .Property("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth)
          .Property("FormStyle", &TCustomForm::FormStyle, &TCustomForm::SetFormStyle)
          .Default(fsNormal)
          .Property("Position", &TCustomForm::Position, &TCustomForm::SetPosition)
          .Default(poDesigned)
          .Property("OnCreate", &TCustomForm::OnCreate)
          .Property("OnPaint", &TCustomForm::OnPaint)
          .Build();
  return info;
}

const ClassInfo& TForm::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TForm>("TForm").Build();
  return info;
}

TCustomForm::TCustomForm(TComponent* owner)
    : TWinControl(owner), canvas_(new TControlCanvas()) {
  SetColor(clBtnFace);
  SetVisible(false);
  Screen().forms_.push_back(this);
}

// The form leaves the screen's list first and forgets its focus controls, so that detaching the
// children finds no stale pointers there. DestroyWnd is called here because in a base destructor
// the virtual call would no longer reach this class's version, which also frees the client window
// and the framebuffer.
TCustomForm::~TCustomForm() {
  std::erase(Screen().forms_, this);
  active_control_ = nullptr;
  entered_ = nullptr;
  while (ControlCount() > 0) Controls(ControlCount() - 1)->SetParent(nullptr);
  if (HandleAllocated()) DestroyWnd();
  delete canvas_;
}

void TCustomForm::GetChildren(const GetChildProc& proc, TComponent* root) {
  TWinControl::GetChildren(proc, root);
  TComponent::GetChildren(proc, root);
}

void TCustomForm::SetFormStyle(TFormStyle s) {
  if (s == form_style_) return;
  form_style_ = s;
  RecreateWnd();
}

HWND TCustomForm::ClientHandle() {
  if (form_style_ != fsMDIForm) return 0;
  Handle();
  return client_handle_;
}

void TCustomForm::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.Style &= ~WS_CHILD;
  params.Style |= WS_CLIPCHILDREN;
  params.WndParent = 0;
  if (form_style_ == fsStayOnTop) params.ExStyle |= WS_EX_TOPMOST;
}

// The framebuffer exists before the window does, so messages sent during creation already find it.
// Its sides are at least 1, even for a form of no size. Topmost and the client window need the
// finished handle and come last.
void TCustomForm::CreateWnd() {
  framebuffer_ = gdi::Bitmap::CreateRgb(std::max(Width(), 1), std::max(Height(), 1));
  TWinControl::CreateWnd();
  if (Params().ExStyle & WS_EX_TOPMOST) window::SetWindowTopmost(Handle(), true);
  if (form_style_ == fsMDIForm) {
    client_handle_ = window::CreateWindow(0, 0, Width(), Height());
    window::SetWindowProc(client_handle_, window::MakeWndProc(&window::DefWindowProc));
  }
}

void TCustomForm::DestroyWnd() {
  if (client_handle_) window::DestroyWindow(client_handle_);
  client_handle_ = 0;
  TWinControl::DestroyWnd();
  framebuffer_.reset();
}

// Centres the form on the screen or on another form. On a screen of 1920 by 1080 a form of 800 by
// 600 goes to (560, 240). Without a main form, with an owner that is no form, or when the other
// form would be this one, the screen is used. Other positions leave the bounds alone.
void TCustomForm::ApplyPosition() {
  TRect area{0, 0, Screen().Width(), Screen().Height()};
  const TCustomForm* around = nullptr;
  if (position_ == poMainFormCenter) around = Application().MainForm();
  if (position_ == poOwnerFormCenter) around = dynamic_cast<const TCustomForm*>(Owner());
  if (around == this) around = nullptr;
  switch (position_) {
    case poScreenCenter:
    case poDesktopCenter:
    case poMainFormCenter:
    case poOwnerFormCenter:
      if (around != nullptr) area = around->BoundsRect();
      SetBounds(area.left + (area.Width() - Width()) / 2, area.top + (area.Height() - Height()) / 2,
                Width(), Height());
      break;
    default:
      break;
  }
}

// The position is applied only when the form was hidden, so showing it again does not undo a move.
// Handle() comes before Activate(), which does nothing without a window.
void TCustomForm::Show() {
  if (!Visible()) ApplyPosition();
  SetVisible(true);
  Handle();
  Invalidate();
  Activate();
}

TModalStepHook& ModalStepHook() {
  static TModalStepHook hook;
  return hook;
}

void SetModalStepHook(TModalStepHook hook) { ModalStepHook() = std::move(hook); }

// Only forms that were enabled are disabled and remembered. If a main form shows a dialog and that
// shows a second one, the second disables just the first dialog; when it ends, the main form stays
// disabled until the first dialog ends too.
int32_t TCustomForm::ShowModal() {
  modal_result_ = 0;
  const bool outer_modal = modal_;
  modal_ = true;
  std::vector<TCustomForm*> disabled;
  for (TCustomForm* f : Screen().forms_) {
    if (f != this && f->Enabled()) {
      f->SetEnabled(false);
      disabled.push_back(f);
    }
  }
  Show();
  while (modal_result_ == 0) {
    // Pending messages go first; the checks below run only when none was handled. A hook that
    // returns false ends the loop with 2 unless a result is already set, and the sleep keeps an
    // idle loop from spinning.
    if (Application().ProcessMessage()) continue;
    if (!Showing()) {
      modal_result_ = 2;  // hidden by a handler: the form was closed
    } else if (ModalStepHook()) {
      if (!ModalStepHook()(*this) && modal_result_ == 0) modal_result_ = 2;
    } else if (Application().IdleWait) {
      Application().IdleWait();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  modal_ = outer_modal;
  for (TCustomForm* f : disabled) f->SetEnabled(true);
  SetVisible(false);
  const int32_t result = modal_result_;
  modal_result_ = 0;
  return result;
}

// The handler can refuse by setting caNone. A modal form is not hidden here: it only gets a
// result, keeping one already set, and ShowModal hides it after enabling the other forms again.
void TCustomForm::Close() {
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (modal_) {
    if (modal_result_ == 0) modal_result_ = 2;  // mrCancel
    return;
  }
  SetVisible(false);
  // Closing the main form ends the program's loop.
  if (Application().MainForm() == this) Application().Terminate();
}

void TCustomForm::Activate() {
  if (HandleAllocated()) window::SetActiveWindow(Handle());
}

TPoint TCustomForm::ClientOrigin() const {
  if (HandleAllocated()) {
    int32_t x = 0, y = 0;
    window::ClientToScreen(const_cast<TCustomForm*>(this)->Handle(), &x, &y);
    return {x, y};
  }
  return {Left(), Top()};
}

// Silently ignores a control of another form and, while the form shows, one that cannot take the
// focus. On an active form the real focus moves and active_control_ follows through FocusChanged;
// otherwise the control is just remembered for the next activation.
void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == active_control_) return;
  if (control != nullptr && (control == this || control->ParentForm() != this)) return;
  if (control != nullptr && Showing() && !control->CanFocus()) return;
  if (HandleAllocated() && active_) {
    SetFocusedControl(control);
  } else {
    active_control_ = control;
  }
}

bool TCustomForm::SetFocusedControl(TWinControl* control) {
  if (control == nullptr) control = this;
  if (control != this && (control->ParentForm() != this || !control->CanFocus())) return false;
  // The qualifier is needed: inside the class a plain SetFocus would find the member function of
  // that name.
  forms::SetFocus(control->Handle());
  return true;
}

// Focus on the form itself counts as no control. Both fields are set before any message goes out,
// because a CM_EXIT handler may move the focus again. That nested call then enters its own
// control, entered_ no longer equals next, and the control that was skipped gets no CM_ENTER.
void TCustomForm::FocusChanged(TWinControl* control) {
  TWinControl* next = control == this ? nullptr : control;
  if (next == entered_) {
    active_control_ = next;
    return;
  }
  TWinControl* old = entered_;
  entered_ = next;
  active_control_ = next;
  if (old != nullptr) old->Perform(CM_EXIT, 0, 0);
  if (next != nullptr && entered_ == next) next->Perform(CM_ENTER, 0, 0);
}

// Walks up from the active and the entered control, so removing a panel also clears an edit field
// somewhere inside it. The Parent() links must still be in place when this is called.
void TCustomForm::ControlRemoved(TWinControl* control) {
  for (const TWinControl* c = active_control_; c != nullptr; c = c->Parent()) {
    if (c == control) {
      active_control_ = nullptr;
      break;
    }
  }
  for (const TWinControl* c = entered_; c != nullptr; c = c->Parent()) {
    if (c == control) {
      entered_ = nullptr;
      break;
    }
  }
  if (control->HandleAllocated() && GetFocus() == control->Handle()) {
    InputFocusRestore(HandleAllocated() ? Handle() : 0);
  }
}

void TCustomForm::WndProc(TMessage& message) {
  if (RouteFormInput(this, message)) return;
  switch (message.Msg) {
    case window::kWmActivate: {
      const bool active = message.WParam != window::kWaInactive;
      if (active == active_) break;
      active_ = active;
      if (active) {
        // The focus comes back to the control that had it.
        TWinControl* target = active_control_ != nullptr && active_control_->CanFocus()
                                  ? active_control_
                                  : nullptr;
        SetFocusedControl(target);
        Perform(CM_ACTIVATE, 0, 0);
        if (OnActivate) OnActivate(this);
      } else {
        Perform(CM_DEACTIVATE, 0, 0);
        if (OnDeactivate) OnDeactivate(this);
      }
      break;
    }
    case WM_SETFOCUS:
      // The display's focus came to the form's window: it goes on to the active control.
      if (GetFocus() != Handle()) {
        SetFocusedControl(active_control_);
        return;
      }
      break;
    case WM_KILLFOCUS:
      if (GetFocus() != Handle()) return;  // the display's focus; the controls keep theirs
      break;
    // A window dragged from 300 to 400 wide passes here twice: the first time the bounds are set
    // to 400, the second time they match and the framebuffer is replaced. A new bitmap holds
    // nothing of the old picture, hence Invalidate().
    case WM_SIZE: {
      // A form is as large as its window: the size its user gives the window is the form's
      // (its anchored controls follow), and its framebuffer holds all it shows.
      window::Rect client{};
      if (window::GetClientRect(Handle(), &client) &&
          (client.right != WindowSide(Width()) || client.bottom != WindowSide(Height()))) {
        SetBounds(Left(), Top(), client.right, client.bottom);  // sends WM_SIZE again
        return;
      }
      const int32_t width = std::max(WindowSide(Width()), 1);
      const int32_t height = std::max(WindowSide(Height()), 1);
      if (framebuffer_ && (framebuffer_->width() != width || framebuffer_->height() != height)) {
        framebuffer_ = gdi::Bitmap::CreateRgb(width, height);
        Invalidate();
      }
      break;
    }
    case window::kWmClose:
      Close();
      return;
    // With LParam set, WParam is the handle of the control to focus. Otherwise WParam gives the
    // direction: 0 goes to the next control, anything else to the previous one.
    case window::kWmNextDlgCtl:
      if (message.LParam != 0) {
        if (TWinControl* c = FindControl(static_cast<HWND>(message.WParam))) c->SetFocus();
      } else {
        SelectNext(active_control_, message.WParam == 0, true);
      }
      return;
    default:
      break;
  }
  TWinControl::WndProc(message);
}

void TCustomForm::PaintWindow(gdi::Dc& dc) {
  PaintOnCanvas(canvas_, dc, Font(), [this] {
    if (OnPaint) OnPaint(this);
  });
}

void TCustomForm::Present(const TRect& rect) {
  if (!framebuffer_ || !HandleAllocated()) return;
  const TRect r = gdi::Intersect(rect, {0, 0, framebuffer_->width(), framebuffer_->height()});
  if (r.IsEmpty()) return;
  window::DcHandle dc = window::GetDC(Handle());
  window::BitmapHeader header;
  header.width = framebuffer_->width();
  // The negative height marks the rows as stored from the top down.
  header.height = -framebuffer_->height();
  header.bits = 32;
  window::SetDIBitsToDevice(dc, r.left, r.top, r.Width(), r.Height(), r.left,
                            framebuffer_->height() - r.bottom, 0,
                            static_cast<uint32_t>(framebuffer_->height()), framebuffer_->bits(),
                            header);
  window::ReleaseDC(Handle(), dc);
}

// The static's initializer runs once, so further calls register nothing again. The form reader can
// create these classes by name only after this has run.
void RegisterControlClasses() {
  static const bool once = [] {
    RegisterClasses({&TForm::StaticClass(), &TTimer::StaticClass(), &TPopupMenu::StaticClass(),
                     &TMenuItem::StaticClass(), &TActionList::StaticClass(),
                     &TAction::StaticClass(), &TListBox::StaticClass()});
    RegisterStandardControlClasses();
    return true;
  }();
  (void)once;
}

}  // namespace platform::forms
