// Input routing: focus, keys and the mouse reach the controls of a form through its
// top-level window, which is the only window a backend shows. The mouse goes to the
// windowed control under the point (or the one holding the capture), which hands it to
// its topmost graphic control there; keys go to the control with the focus. Also here:
// double clicks, mouse enter and leave, cursors, hints and run-time moving and sizing.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/base/clock.h"
#include "platform/forms/input_internal.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/menus.h"
#include "platform/forms/text_utils.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {
namespace {

constexpr uint32_t kHintTimerId = 0xFFF0;
constexpr uint32_t kDoubleClickMs = 500;
constexpr int32_t kDoubleClickDistance = 4;

struct InputState {
  HWND focus = 0;
  TControl* capture = nullptr;
  TControl* mouse_control = nullptr;  // under the mouse, for enter and leave
  // The last press, for double clicks.
  HWND last_window = 0;
  uint32_t last_message = 0;
  uint32_t last_time = 0;
  TPoint last_point;
  bool last_was_double = false;
  // Moving and sizing.
  TWinControl* drag = nullptr;
  int64_t drag_hit = 0;
  TPoint drag_start;
  TRect drag_bounds;
  // Hints.
  TControl* hint_control = nullptr;
  HWND hint_window = 0;
  std::string hint_text;
};

InputState& State() {
  thread_local InputState state;
  return state;
}

int32_t LowX(int64_t lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }
int32_t HighY(int64_t lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }
int64_t PointParam(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                              static_cast<uint16_t>(x));
}

bool IsMouseMessage(uint32_t msg) {
  return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK;
}
bool IsKeyMessage(uint32_t msg) { return msg >= WM_KEYDOWN && msg <= WM_SYSCHAR; }

// The deepest visible, enabled windowed control under p (form client coordinates).
TWinControl* WindowAt(TWinControl* parent, TPoint p) {
  const gdi::Point o = ClientFormOrigin(parent);
  const TRect client = parent->ClientRect();
  if (!PtInRect(gdi::Offset(client, o.x, o.y), p)) return parent;
  for (int i = parent->ControlCount() - 1; i >= 0; --i) {
    auto* w = dynamic_cast<TWinControl*>(parent->Controls(i));
    if (w == nullptr || !w->Visible() || !w->Enabled()) continue;
    const gdi::Point wo = w->FormOrigin();
    if (PtInRect({wo.x, wo.y, wo.x + w->Width(), wo.y + w->Height()}, p))
      return WindowAt(w, p);
  }
  return parent;
}

// The control the mouse is over: the windowed control's topmost graphic child there.
TControl* ControlUnder(TWinControl* w, TPoint form_point) {
  const gdi::Point o = ClientFormOrigin(w);
  if (TControl* c = w->ControlAtPos({form_point.x - o.x, form_point.y - o.y}, true)) return c;
  return w;
}

void SetMouseControl(TControl* control) {
  InputState& s = State();
  if (control == s.mouse_control) return;
  TControl* old = s.mouse_control;
  s.mouse_control = control;
  if (old) old->Perform(CM_MOUSELEAVE, 0, reinterpret_cast<int64_t>(old));
  if (control) control->Perform(CM_MOUSEENTER, 0, reinterpret_cast<int64_t>(control));
}

void ApplyCursor(TControl* control) {
  TCursor c = Screen().Cursor();
  for (TControl* k = control; c == crDefault && k != nullptr; k = k->Parent()) c = k->Cursor();
  window::SetCursor(Screen().Cursors(c));
}

// The effective ShowHint: the control's own unless it follows its parent.
bool ShowsHint(const TControl* c) {
  while (c != nullptr && c->ParentShowHint() && c->Parent() != nullptr) c = c->Parent();
  return c != nullptr && c->ShowHint();
}

void RestartHintTimer(TControl* control) {
  InputState& s = State();
  if (control == s.hint_control && s.hint_window != 0) return;
  if (control != s.hint_control) Application().HideHint();
  s.hint_control = control;
  const HWND app = Application().Handle();
  window::KillTimer(app, kHintTimerId);
  if (control != nullptr && Application().ShowHint() && ShowsHint(control) &&
      !control->Hint().empty()) {
    window::SetTimer(app, kHintTimerId, Application().HintPause());
  }
}

// Moving or sizing by the mouse: the bounds for the pointer's screen position p.
void DragTo(TPoint p) {
  InputState& s = State();
  const int32_t dx = p.x - s.drag_start.x, dy = p.y - s.drag_start.y;
  TRect r = s.drag_bounds;
  switch (s.drag_hit) {
    case HTCAPTION: r = gdi::Offset(r, dx, dy); break;
    case HTLEFT: r.left += dx; break;
    case HTRIGHT: r.right += dx; break;
    case HTTOP: r.top += dy; break;
    case HTBOTTOM: r.bottom += dy; break;
    case HTTOPLEFT: r.left += dx; r.top += dy; break;
    case HTTOPRIGHT: r.right += dx; r.top += dy; break;
    case HTBOTTOMLEFT: r.left += dx; r.bottom += dy; break;
    case HTBOTTOMRIGHT: r.right += dx; r.bottom += dy; break;
    default: break;
  }
  s.drag->SetBounds(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
}

// A press is a double click when it follows a press of the same button on the same
// window within the time and distance, unless that one was a double click itself.
uint32_t DoubleClickOf(HWND window, uint32_t message, uint32_t time, TPoint p) {
  InputState& s = State();
  const bool is_double = !s.last_was_double && window == s.last_window &&
                         message == s.last_message && time - s.last_time <= kDoubleClickMs &&
                         std::abs(p.x - s.last_point.x) <= kDoubleClickDistance &&
                         std::abs(p.y - s.last_point.y) <= kDoubleClickDistance;
  s.last_window = window;
  s.last_message = message;
  s.last_time = time;
  s.last_point = p;
  s.last_was_double = is_double;
  return is_double ? message + 2 : message;  // WM_xBUTTONDOWN + 2 is WM_xBUTTONDBLCLK
}

bool RouteMouse(TCustomForm* form, TMessage& message) {
  InputState& s = State();
  const TPoint p{LowX(message.LParam), HighY(message.LParam)};
  const TPoint screen = form->ClientToScreen(p);
  const bool press = message.Msg == WM_LBUTTONDOWN || message.Msg == WM_RBUTTONDOWN ||
                     message.Msg == WM_MBUTTONDOWN;
  if (press || message.Msg == WM_LBUTTONUP || message.Msg == WM_RBUTTONUP) Application().HideHint();

  if (s.drag != nullptr && s.drag->ParentForm() == form) {
    // The pointer's own position: a message's client point is relative to where the window
    // stood when it was made, and a moved window would take a late one twice.
    TPoint cursor;
    DragTo(GetCursorPos(cursor) ? cursor : screen);
    if (message.Msg == WM_LBUTTONUP || message.Msg == WM_RBUTTONUP) {
      s.drag = nullptr;
      window::ReleaseCapture();
    }
    return true;
  }

  TControl* target = nullptr;
  TPoint local;
  if (s.capture != nullptr && s.capture->ParentForm() == form) {
    target = s.capture;
    local = s.capture->ScreenToClient(screen);
    // Entering and leaving follow the pointer, captured or not.
    SetMouseControl(ControlUnder(WindowAt(form, p), p));
  } else {
    TWinControl* w = WindowAt(form, p);
    // Child controls answer hit codes of their own; so may a form that has no frame from
    // the window system and is moved or sized by its client area.
    if (w != form || form->Parent() == nullptr) {
      const int64_t hit = w->Perform(WM_NCHITTEST, 0, PointParam(screen.x, screen.y));
      if (hit != HTCLIENT) {
        if (message.Msg == WM_LBUTTONDOWN) w->Perform(WM_NCLBUTTONDOWN, hit, PointParam(screen.x, screen.y));
        SetMouseControl(w);
        return true;
      }
    }
    target = w;
    local = w->ScreenToClient(screen);
    if (!IsMouseMessage(message.Msg)) return false;
    SetMouseControl(ControlUnder(w, p));
    if (message.Msg == WM_MOUSEMOVE) {
      ApplyCursor(s.mouse_control);
      RestartHintTimer(s.mouse_control);
    }
  }
  uint32_t msg = message.Msg;
  if (press) {
    auto* w = dynamic_cast<TWinControl*>(target);
    if (w == nullptr) w = target->Parent();
    msg = DoubleClickOf(w ? w->Handle() : 0, msg, window::GetMessageTime(), screen);
  }
  auto* w = dynamic_cast<TWinControl*>(target);
  if (target == form) {
    // The form handles it itself, in its own client coordinates.
    message.Msg = msg;
    message.LParam = PointParam(local.x, local.y);
    return false;
  }
  if (w != nullptr) {
    message.Result = window::SendMessage(w->Handle(), msg, message.WParam,
                                         PointParam(local.x, local.y));
  } else {
    message.Result = target->Perform(msg, message.WParam, PointParam(local.x, local.y));
  }
  return true;
}

bool RouteWheel(TCustomForm* form, TMessage& message) {
  TWinControl* target = FindControl(GetFocus());
  if (target == nullptr || target->ParentForm() != form) target = form;
  if (target != form) {
    message.Result = window::SendMessage(target->Handle(), message.Msg, message.WParam,
                                         message.LParam);
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Shift states and accelerators.

TShiftState KeysToShiftState(uint64_t mk_bits) {
  TShiftState s;
  if (mk_bits & MK_SHIFT) s.Include(ssShift);
  if (mk_bits & MK_CONTROL) s.Include(ssCtrl);
  if (mk_bits & MK_LBUTTON) s.Include(ssLeft);
  if (mk_bits & MK_RBUTTON) s.Include(ssRight);
  if (mk_bits & MK_MBUTTON) s.Include(ssMiddle);
  if (window::GetKeyState(window::kVkMenu) & 0x8000) s.Include(ssAlt);
  return s;
}

TShiftState KeyboardShiftState() {
  TShiftState s;
  if (window::GetKeyState(window::kVkShift) & 0x8000) s.Include(ssShift);
  if (window::GetKeyState(window::kVkControl) & 0x8000) s.Include(ssCtrl);
  if (window::GetKeyState(window::kVkMenu) & 0x8000) s.Include(ssAlt);
  const uint64_t buttons = window::GetMouseKeyBits();
  if (buttons & MK_LBUTTON) s.Include(ssLeft);
  if (buttons & MK_RBUTTON) s.Include(ssRight);
  if (buttons & MK_MBUTTON) s.Include(ssMiddle);
  return s;
}

bool IsAccel(uint32_t key, std::string_view caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    size_t pos = i + 1;
    const uint32_t c = DecodeUtf8(caption, &pos);
    return CharUpper(c) == CharUpper(key);
  }
  return false;
}

std::string StripHotkey(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&';
      if (i + 1 < caption.size()) ++i; else break;
      if (caption[i] == '&') continue;
    }
    out += caption[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Focus and capture.

HWND GetFocus() {
  InputState& s = State();
  if (s.focus != 0 && !window::IsWindow(s.focus)) s.focus = 0;
  return s.focus;
}

HWND SetFocus(HWND w) {
  InputState& s = State();
  if (w != 0 && !window::IsWindow(w)) return 0;
  const HWND old = GetFocus();
  if (old == w) return old;
  s.focus = w;
  if (old != 0) window::SendMessage(old, WM_KILLFOCUS, w, 0);
  // A handler may have moved the focus again; the new window hears only if it still has it.
  if (w != 0 && s.focus == w) window::SendMessage(w, WM_SETFOCUS, old, 0);
  return old;
}

void InputFocusRestore(HWND w) { State().focus = w; }

TControl* CaptureControl() { return State().capture; }

void SetCaptureControl(TControl* control) {
  InputState& s = State();
  if (control == s.capture) return;
  TControl* old = s.capture;
  s.capture = control;
  TCustomForm* form = control ? control->ParentForm() : nullptr;
  if (form != nullptr && form->HandleAllocated()) {
    window::SetCapture(form->Handle());
  } else if (control == nullptr) {
    window::ReleaseCapture();
  }
  if (old != nullptr) old->Perform(WM_CAPTURECHANGED, 0, 0);
}

bool GetCursorPos(TPoint& out) {
  window::Point p;
  if (!window::GetCursorPos(&p)) return false;
  out = {p.x, p.y};
  return true;
}

void ForgetInputControl(TControl* control) {
  InputState& s = State();
  if (s.capture == control) {
    s.capture = nullptr;
    window::ReleaseCapture();
  }
  if (s.mouse_control == control) s.mouse_control = nullptr;
  if (s.drag == control) s.drag = nullptr;
  if (s.hint_control == control) {
    Application().HideHint();
    s.hint_control = nullptr;
  }
}

void BeginMoveSize(TWinControl* control, int64_t hit) {
  if (hit != HTCAPTION && (hit < HTLEFT || hit > HTBOTTOMRIGHT)) return;
  InputState& s = State();
  TPoint p;
  GetCursorPos(p);
  s.drag = control;
  s.drag_hit = hit;
  s.drag_start = p;
  s.drag_bounds = control->BoundsRect();
  if (control->Parent() == nullptr && control->HandleAllocated()) {
    // A form starts from where its window really is, which the window system may have
    // chosen.
    window::Rect on_screen;
    if (window::GetWindowRect(control->Handle(), &on_screen))
      s.drag_bounds = gdi::Offset(s.drag_bounds, on_screen.left - s.drag_bounds.left,
                                  on_screen.top - s.drag_bounds.top);
  }
  if (TCustomForm* form = control->ParentForm()) window::SetCapture(form->Handle());
}

bool RouteFormInput(TCustomForm* form, TMessage& message) {
  if (PopupMenuActive() && RoutePopupInput(message)) return true;
  if (IsMouseMessage(message.Msg)) return RouteMouse(form, message);
  if (message.Msg == WM_MOUSEWHEEL) return RouteWheel(form, message);
  if (message.Msg == window::kWmMouseLeave) {
    if (State().capture == nullptr) SetMouseControl(nullptr);
    RestartHintTimer(nullptr);
    return true;
  }
  if (IsKeyMessage(message.Msg)) {
    if (message.Msg == WM_KEYDOWN || message.Msg == WM_SYSKEYDOWN) Application().HideHint();
    TWinControl* target = FindControl(GetFocus());
    if (target == nullptr || target == form || target->ParentForm() != form) return false;
    if (message.Msg == WM_KEYUP || message.Msg == WM_SYSKEYUP) {
      // The reflected notice first; a control that answers it keeps the key up.
      const int64_t taken = window::SendMessage(target->Handle(), CN_BASE + message.Msg,
                                                message.WParam, message.LParam);
      if (taken != 0) {
        message.Result = 0;
        return true;
      }
    }
    message.Result =
        window::SendMessage(target->Handle(), message.Msg, message.WParam, message.LParam);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Hints.

void TApplication::SetShowHint(bool v) {
  show_hint_ = v;
  if (!v) HideHint();
}

void TApplication::HideHint() {
  InputState& s = State();
  if (s.hint_window != 0) window::DestroyWindow(s.hint_window);
  s.hint_window = 0;
  s.hint_text.clear();
}

void TApplication::CancelHint() {
  HideHint();
  InputState& s = State();
  s.hint_control = nullptr;
  if (handle_ != 0) window::KillTimer(handle_, kHintTimerId);
}

std::string TApplication::HintShowing() const { return State().hint_text; }
HWND TApplication::HintWindow() const { return State().hint_window; }

bool TApplication::Active() const {
  const HWND active = window::GetActiveWindow();
  return active != 0 && (FindControl(active) != nullptr || PopupMenuActive());
}

namespace {

// Where a hint of the size goes for the pointer at cursor (screen coordinates): below
// the cursor's image, so the pointer does not cover the text, and inside the screen:
// above the pointer when there is no room below, moved left at the right edge.
TPoint HintPosition(TPoint cursor, TSize size) {
  int32_t below = window::GetSystemMetrics(window::kSmCyCursor);
  if (const window::CursorHandle shown = window::GetCursor(); shown != 0) {
    const window::CursorImage image = window::GetCursorImage(shown);
    if (image.height > 0) below = image.height - image.hot_y;
  }
  const int32_t screen_w = window::GetSystemMetrics(window::kSmCxScreen);
  const int32_t screen_h = window::GetSystemMetrics(window::kSmCyScreen);
  TPoint at{cursor.x, cursor.y + below};
  if (at.y + size.cy > screen_h) at.y = cursor.y - size.cy;
  at.y = std::max(0, std::min(at.y, screen_h - size.cy));
  at.x = std::max(0, std::min(at.x, screen_w - size.cx));
  return at;
}

}  // namespace

// The hint window: the text on the info colour in a black frame, below the pointer.
void ShowHintNow() {
  InputState& s = State();
  window::KillTimer(Application().Handle(), kHintTimerId);
  TControl* c = s.hint_control;
  if (c == nullptr || c->Hint().empty()) return;
  TPoint cursor;
  GetCursorPos(cursor);
  TBitmap probe;
  probe.SetWidth(1);
  probe.SetHeight(1);
  TCanvas* measure = probe.Canvas();
  const TSize extent = measure->TextExtent(c->Hint());
  const int32_t w = extent.cx + 6, h = extent.cy + 4;
  TBitmap picture;
  picture.SetPixelFormat(pf32bit);
  picture.SetWidth(w);
  picture.SetHeight(h);
  TCanvas* canvas = picture.Canvas();
  canvas->Brush()->SetColor(clInfoBk);
  canvas->FillRect({0, 0, w, h});
  canvas->Brush()->SetColor(clBlack);
  canvas->FrameRect({0, 0, w, h});
  canvas->Brush()->SetStyle(bsClear);
  canvas->Font()->SetColor(clInfoText);
  canvas->TextOut(3, 2, c->Hint());
  const TPoint at = HintPosition(cursor, {w, h});
  const HWND hw = window::CreateFloatingWindow(window::FloatingKind::kPopup, at.x, at.y, w, h);
  if (hw == 0) return;
  PresentBitmap(hw, picture);
  s.hint_window = hw;
  s.hint_text = c->Hint();
}

bool HandleHintTimer(const window::Message& m) {
  if (m.message != WM_TIMER || m.wparam != kHintTimerId || m.window != Application().Handle())
    return false;
  ShowHintNow();
  return true;
}

}  // namespace platform::forms
