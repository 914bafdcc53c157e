#include "platform/forms/controls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "platform/forms/actions.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/forms/input_internal.h"
#include "platform/forms/list_box.h"
#include "platform/forms/menus.h"
#include "platform/forms/picture.h"
#include "platform/forms/reach.h"
#include "platform/forms/standard_controls.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {
namespace {

// Windowed controls by their window, for the caret.
std::map<HWND, TWinControl*>& WindowControls() {
  static std::map<HWND, TWinControl*> controls;
  return controls;
}

constexpr uint32_t kCaretTimerId = 0xFFFE;

void CaretBlink();

// Runs paint with the canvas on dc in the control's font; the canvas lets go of dc
// however paint ends.
template <class F>
void PaintOnCanvas(TControlCanvas* canvas, gdi::Dc& dc, TFont* font, F&& paint) {
  canvas->SetDc(&dc);
  canvas->Font()->Assign(font);
  try {
    paint();
  } catch (...) {
    canvas->SetDc(nullptr);
    throw;
  }
  canvas->SetDc(nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Window procedures.

window::WndProcRef MakeObjectInstance(TWndMethod method) {
  return window::MakeWndProc(
      [method = std::move(method)](HWND, uint32_t msg, uint64_t wparam, int64_t lparam) {
        TMessage m{msg, wparam, lparam, 0};
        method(m);
        return m.Result;
      });
}

void FreeObjectInstance(window::WndProcRef& instance) { instance.reset(); }

HWND AllocateHWnd(TWndMethod method) {
  const HWND w = window::CreateWindow(0, 0, 0, 0);
  if (w == 0) return 0;
  window::SetWindowProc(w, MakeObjectInstance(std::move(method)));
  return w;
}

void DeallocateHWnd(HWND window) {
  if (window != 0) window::DestroyWindow(window);
}

TWinControl* FindControl(HWND window) {
  const auto it = WindowControls().find(window);
  return it == WindowControls().end() ? nullptr : it->second;
}

window::WndProcRef GetWindowLongProc(HWND window) { return window::GetWindowProc(window); }

window::WndProcRef SetWindowLongProc(HWND window, window::WndProcRef proc) {
  return window::SetWindowProc(window, std::move(proc));
}

int64_t GetWindowLong(HWND window, int index) {
  TWinControl* control = FindControl(window);
  if (control == nullptr) return 0;
  if (index == GWL_EXSTYLE) return control->Params().ExStyle;
  if (index == GWL_HWNDPARENT)
    return control->Parent() != nullptr ? static_cast<int64_t>(control->Parent()->Handle()) : 0;
  return 0;
}

int64_t SetWindowLong(HWND window, int index, int64_t value) {
  TWinControl* control = FindControl(window);
  if (control == nullptr) return 0;
  const int64_t before = GetWindowLong(window, index);
  if (index == GWL_EXSTYLE) {
    control->SetExStyle(static_cast<uint32_t>(value));
  } else if (index == GWL_HWNDPARENT) {
    TWinControl* parent = FindControl(static_cast<HWND>(value));
    if (parent != nullptr && parent != control->Parent()) control->SetParent(parent);
    if (control->TransparentWindow()) control->InvalidateBeneath();
    control->Invalidate();
  }
  return before;
}

// ---------------------------------------------------------------------------------------
// TControl.

const ClassInfo& TControlCanvas::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TControlCanvas>("TControlCanvas").Build();
  return info;
}

const ClassInfo& TControl::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TControl>("TControl")
          .Property("Left", &TControl::Left, &TControl::SetLeft)
          .Property("Top", &TControl::Top, &TControl::SetTop)
          .Property("Width", &TControl::Width, &TControl::SetWidth)
          .Property("Height", &TControl::Height, &TControl::SetHeight)
          .Property("Align", &TControl::Align, &TControl::SetAlign)
          .Default(alNone)
          .Property("Caption", &TControl::Caption, &TControl::SetCaption)
          .Default(std::string())
          .Property("Color", &TControl::Color, &TControl::SetColor)
          .As(ColorTypeInfo())
          .Default(clWindow)
          .Property("Enabled", &TControl::Enabled, &TControl::SetEnabled)
          .Default(true)
          .Property("Font", &TControl::Font, &TControl::SetFont)
          .Property("ParentColor", &TControl::ParentColor, &TControl::SetParentColor)
          .Default(false)
          .Property("ParentFont", &TControl::ParentFont, &TControl::SetParentFont)
          .Default(true)
          .Property("Visible", &TControl::Visible, &TControl::SetVisible)
          .Default(true)
          .Property("Anchors", &TControl::Anchors, &TControl::SetAnchors)
          .Default(TAnchors{akLeft, akTop})
          .Property("BiDiMode", &TControl::BiDiMode, &TControl::SetBiDiMode)
          .Default(bdLeftToRight)
          .Property("Constraints", &TControl::Constraints, &TControl::SetConstraints)
          .Property("Cursor", &TControl::Cursor, &TControl::SetCursor)
          .Default(crDefault)
          .Property("DragCursor", &TControl::DragCursor, &TControl::SetDragCursor)
          .Default(crDrag)
          .Property("DragKind", &TControl::DragKind, &TControl::SetDragKind)
          .Default(dkDrag)
          .Property("OnDragOver", &TControl::OnDragOver, &TControl::OnDragOver)
          .Property("OnDragDrop", &TControl::OnDragDrop, &TControl::OnDragDrop)
          .Property("OnEndDrag", &TControl::OnEndDrag, &TControl::OnEndDrag)
          .Property("DragMode", &TControl::DragMode, &TControl::SetDragMode)
          .Default(dmManual)
          .Property("Hint", &TControl::Hint, &TControl::SetHint)
          .Default(std::string())
          .Property("ParentBiDiMode", &TControl::ParentBiDiMode, &TControl::SetParentBiDiMode)
          .Default(true)
          .Property("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint)
          .Default(true)
          .Property("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu)
          .Property("ShowHint", &TControl::ShowHint, &TControl::SetShowHint)
          .Default(false)
          .Property("OnClick", &TControl::OnClick)
          .Property("OnContextPopup", &TControl::OnContextPopup)
          .Property("OnDblClick", &TControl::OnDblClick)
          .Property("OnEndDock", &TControl::OnEndDock)
          .Property("OnMouseDown", &TControl::OnMouseDown)
          .Property("OnMouseMove", &TControl::OnMouseMove)
          .Property("OnMouseUp", &TControl::OnMouseUp)
          .Property("OnMouseWheel", &TControl::OnMouseWheel)
          .Property("OnStartDock", &TControl::OnStartDock)
          .Build();
  return info;
}

const ClassInfo& TSizeConstraints::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TSizeConstraints>("TSizeConstraints")
          .Property("MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight)
          .Default(0)
          .Property("MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth)
          .Default(0)
          .Property("MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight)
          .Default(0)
          .Property("MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth)
          .Default(0)
          .Build();
  return info;
}

void TSizeConstraints::SetMaxHeight(int32_t v) {
  if (v == max_height_) return;
  max_height_ = std::max(v, 0);
  if (max_height_ > 0 && max_height_ < min_height_) min_height_ = max_height_;
  Changed();
}
void TSizeConstraints::SetMaxWidth(int32_t v) {
  if (v == max_width_) return;
  max_width_ = std::max(v, 0);
  if (max_width_ > 0 && max_width_ < min_width_) min_width_ = max_width_;
  Changed();
}
void TSizeConstraints::SetMinHeight(int32_t v) {
  if (v == min_height_) return;
  min_height_ = std::max(v, 0);
  if (max_height_ > 0 && min_height_ > max_height_) max_height_ = min_height_;
  Changed();
}
void TSizeConstraints::SetMinWidth(int32_t v) {
  if (v == min_width_) return;
  min_width_ = std::max(v, 0);
  if (max_width_ > 0 && min_width_ > max_width_) max_width_ = min_width_;
  Changed();
}

void TSizeConstraints::Assign(const TPersistent* source) {
  if (const auto* c = dynamic_cast<const TSizeConstraints*>(source)) {
    max_height_ = c->max_height_;
    max_width_ = c->max_width_;
    min_height_ = c->min_height_;
    min_width_ = c->min_width_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TSizeConstraints::Apply(int32_t& width, int32_t& height) const {
  if (max_width_ > 0) width = std::min(width, max_width_);
  if (max_height_ > 0) height = std::min(height, max_height_);
  width = std::max(width, min_width_);
  height = std::max(height, min_height_);
}

void TSizeConstraints::Changed() {
  if (control_ != nullptr) control_->SetBounds(control_->Left(), control_->Top(),
                                               control_->Width(), control_->Height());
}

TControl::TControl(TComponent* owner)
    : TComponent(owner), font_(new TFont()), constraints_(new TSizeConstraints(this)) {
  WindowProc = [this](TMessage& m) { WndProc(m); };
  font_->OnChange = [this](TObject*) {
    parent_font_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
  };
}

namespace {

// The drag under way (one per program: the mouse is one).
struct DragState {
  TControl* source = nullptr;
  bool started = false;
  int32_t threshold = 5;
  TPoint start;
  TPoint at;
  TControl* target = nullptr;
  bool accepted = false;
};

DragState& Drag() {
  static DragState state;
  return state;
}

}  // namespace

TControl::~TControl() {
  if (Drag().source == this) Drag() = {};
  if (Drag().target == this) Drag().target = nullptr;
  ForgetInputControl(this);
  SetAction(nullptr);
  SetParent(nullptr);
  delete constraints_;
  delete font_;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    Invalidate();
    parent_->RemoveControl(this);
  }
  if (parent) parent->InsertControl(this);
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  constraints_->Apply(width, height);
  // Places and sizes are held within reach of the origin, far past any screen, so the sums
  // that layout and drawing make of nested controls' places cannot overflow whatever a
  // stored form asks for.
  left = HoldToReach(left);
  top = HoldToReach(top);
  width = HoldLength(width);
  height = HoldLength(height);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  Invalidate();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
  NoteAnchors();
  if (parent_ && align_ != alNone && !parent_->control_state_.Contains(csAligning))
    parent_->Realign();
}

void TControl::NoteAnchors() {
  if (parent_ == nullptr || parent_->control_state_.Contains(csAligning)) return;
  anchor_rect_ = BoundsRect();
  const TRect c = parent_->ClientRect();
  anchor_parent_ = {c.Width(), c.Height()};
}

TPoint TControl::ClientOrigin() const {
  if (parent_ == nullptr) return {left_, top_};
  const TPoint p = parent_->ClientOrigin();
  return {p.x + left_, p.y + top_};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.x + o.x, p.y + o.y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  const TPoint o = ClientOrigin();
  return {p.x - o.x, p.y - o.y};
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Invalidate();
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  const TAlign old = align_;
  align_ = a;
  if (parent_ == nullptr) return;
  if (old != alNone && a == alNone) {
    // Back where it was before alignment took it.
  }
  parent_->Realign();
}

void TControl::SetAnchors(TAnchors a) {
  if (a == anchors_) return;
  anchors_ = a;
  NoteAnchors();
}

void TControl::SetCursor(TCursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetShowHint(bool v) {
  if (v == show_hint_ && !parent_show_hint_) return;
  show_hint_ = v;
  parent_show_hint_ = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool v) {
  if (v == parent_show_hint_) return;
  parent_show_hint_ = v;
  if (v && parent_) {
    show_hint_ = parent_->ShowHint();
    Perform(CM_SHOWHINTCHANGED, 0, 0);
  }
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  if (menu == popup_menu_) return;
  if (popup_menu_) popup_menu_->RemoveFreeNotification(this);
  popup_menu_ = menu;
  if (menu) menu->FreeNotification(this);
}

void TControl::SetAction(TBasicAction* action) {
  if (action == action_) return;
  if (action_) {
    action_->UnRegisterChanges(this);
    action_->RemoveFreeNotification(this);
  }
  action_ = action;
  if (action) {
    action->RegisterChanges(this);
    action->FreeNotification(this);
    ActionChange(action, IsLoading());
    control_style_.Include(csActionClient);
  } else {
    control_style_.Exclude(csActionClient);
  }
}

void TControl::ActionChange(TObject* sender, bool check_defaults) {
  auto* action = dynamic_cast<TCustomAction*>(sender);
  if (action == nullptr) return;
  if (!check_defaults || caption_.empty()) SetCaption(action->Caption());
  if (!check_defaults || enabled_) SetEnabled(action->Enabled());
  if (!check_defaults || hint_.empty()) SetHint(action->Hint());
  if (!check_defaults || visible_) SetVisible(action->Visible());
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == popup_menu_) popup_menu_ = nullptr;
  if (component == action_) {
    action_ = nullptr;
    control_style_.Exclude(csActionClient);
  }
}

void TControl::Click() {
  // An action runs instead of OnClick unless OnClick was set apart from it.
  if (action_ != nullptr && !OnClick) {
    action_->Execute();
    return;
  }
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int32_t delta, TPoint mouse_pos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, mouse_pos, handled);
  return handled;
}

bool TControl::DoContextPopup(TPoint mouse_pos) {
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, mouse_pos, handled);
  if (handled) return true;
  if (popup_menu_ != nullptr && popup_menu_->AutoPopup()) {
    TPoint at = mouse_pos;
    if (at.x == -1 && at.y == -1) at = ClientToScreen({0, 0});
    popup_menu_->SetPopupComponent(this);
    popup_menu_->Popup(at.x, at.y);
    return true;
  }
  return false;
}

bool TControl::MouseCapture() const { return CaptureControl() == this; }

void TControl::SetMouseCapture(bool v) {
  if (v == MouseCapture()) return;
  SetCaptureControl(v ? this : nullptr);
}

void TControl::SetZOrder(bool topmost) {
  if (parent_ == nullptr) return;
  auto& list = parent_->controls_;
  std::erase(list, this);
  if (topmost) {
    list.push_back(this);
  } else {
    list.insert(list.begin(), this);
  }
  Invalidate();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  if (!v) Invalidate();
  visible_ = v;
  if (v) Invalidate();
  Perform(CM_VISIBLECHANGED, v, 0);
}

bool TControl::Showing() const {
  if (!visible_) return false;
  if (parent_) return parent_->Showing();
  return dynamic_cast<const TCustomForm*>(this) != nullptr;
}

void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  parent_color_ = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v) {
  if (v == parent_color_) return;
  parent_color_ = v;
  if (v && parent_) {
    color_ = parent_->Color();
    Perform(CM_COLORCHANGED, 0, 0);
    parent_color_ = true;
  }
}

void TControl::SetParentFont(bool v) {
  if (v == parent_font_) return;
  parent_font_ = v;
  if (v && parent_) {
    font_->Assign(parent_->Font());
    parent_font_ = true;
  }
}

void TControl::SetCaption(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  Invalidate();
  Perform(CM_TEXTCHANGED, 0, 0);
}

int64_t TControl::Perform(uint32_t msg, uint64_t wparam, int64_t lparam) {
  TMessage m{msg, wparam, lparam, 0};
  if (WindowProc) WindowProc(m);
  return m.Result;
}

// ---------------------------------------------------------------------------------------
// Drag and drop.

TControl* TControl::FindDragTarget(TWinControl* form, TPoint screen) {
  TWinControl* c = form;
  for (;;) {
    TControl* child = c->ControlAtPos(c->ScreenToClient(screen), false, true);
    if (child == nullptr) return c;
    auto* windowed = dynamic_cast<TWinControl*>(child);
    if (windowed == nullptr) return child;
    c = windowed;
  }
}

void TControl::BeginDrag(bool immediate, int32_t threshold) {
  DragState& d = Drag();
  if (d.source != nullptr) return;
  d = DragState{};
  d.source = this;
  d.threshold = threshold < 0 ? 5 : threshold;
  GetCursorPos(d.start);
  d.at = d.start;
  SetMouseCapture(true);
  if (immediate) {
    d.started = true;
    DragTo(d.start);
  }
}

bool TControl::Dragging() const { return Drag().source == this; }

void TControl::DragTo(TPoint screen) {
  DragState& d = Drag();
  d.at = screen;
  if (!d.started) {
    if (std::abs(screen.x - d.start.x) < d.threshold && std::abs(screen.y - d.start.y) < d.threshold)
      return;
    d.started = true;
  }
  TWinControl* form = ParentForm();
  if (form == nullptr) form = dynamic_cast<TWinControl*>(this);
  TControl* target = form != nullptr ? FindDragTarget(form, screen) : nullptr;
  if (target != d.target) {
    if (d.target != nullptr) {
      const TPoint p = d.target->ScreenToClient(screen);
      bool ignored = false;
      d.target->DragOver(this, p.x, p.y, dsDragLeave, ignored);
    }
    d.target = target;
    d.accepted = false;
    if (target != nullptr) {
      const TPoint p = target->ScreenToClient(screen);
      target->DragOver(this, p.x, p.y, dsDragEnter, d.accepted);
    }
  } else if (target != nullptr) {
    const TPoint p = target->ScreenToClient(screen);
    d.accepted = false;
    target->DragOver(this, p.x, p.y, dsDragMove, d.accepted);
  }
  Screen().SetCursor(d.accepted ? drag_cursor_ : crNoDrop);
}

void TControl::EndDrag(bool drop) {
  DragState& d = Drag();
  if (d.source != this) return;
  const DragState ended = d;
  d = DragState{};
  if (MouseCapture()) SetMouseCapture(false);
  if (ended.started) {
    Screen().SetCursor(crDefault);
    control_state_.Exclude(csClicked);  // the button's release after a drag is no click
  }
  TControl* dropped = nullptr;
  if (ended.started && ended.target != nullptr) {
    const TPoint p = ended.target->ScreenToClient(ended.at);
    if (drop && ended.accepted) {
      dropped = ended.target;
      dropped->DragDrop(this, p.x, p.y);
    } else {
      bool ignored = false;
      ended.target->DragOver(this, p.x, p.y, dsDragLeave, ignored);
    }
  }
  const TPoint p = dropped != nullptr ? dropped->ScreenToClient(ended.at) : TPoint{0, 0};
  DoEndDrag(dropped, p.x, p.y);
}

void TControl::DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept) {
  accept = static_cast<bool>(OnDragOver);
  if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
}

void TControl::DragDrop(TObject* source, int32_t x, int32_t y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::DoEndDrag(TObject* target, int32_t x, int32_t y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}

void TControl::MouseMessage(TMessage& message) {
  const int32_t x = static_cast<int16_t>(message.LParam & 0xFFFF);
  const int32_t y = static_cast<int16_t>((message.LParam >> 16) & 0xFFFF);
  TShiftState shift = KeysToShiftState(message.WParam);
  TMouseButton button = mbLeft;
  switch (message.Msg) {
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: button = mbRight; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK: button = mbMiddle; break;
    default: break;
  }
  if (Dragging()) {
    const bool started = Drag().started;
    if (message.Msg == WM_MOUSEMOVE) {
      DragTo(ClientToScreen({x, y}));
      if (started) return;
    } else if (message.Msg == WM_LBUTTONUP) {
      Drag().at = ClientToScreen({x, y});
      EndDrag(true);
      if (started) {
        // The release ended the drag: it is no click.
        control_state_.Exclude(csClicked);
        control_state_.Exclude(csLButtonDown);
        return;
      }
    }
  }
  switch (message.Msg) {
    case WM_MOUSEMOVE:
      MouseMove(shift, x, y);
      return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
      const bool dbl = message.Msg == WM_LBUTTONDBLCLK || message.Msg == WM_RBUTTONDBLCLK ||
                       message.Msg == WM_MBUTTONDBLCLK;
      if (control_style_.Contains(csCaptureMouse)) SetMouseCapture(true);
      if (button == mbLeft && control_style_.Contains(csClickEvents))
        control_state_.Include(csClicked);
      if (dbl) {
        shift.Include(ssDouble);
        if (button == mbLeft && control_style_.Contains(csDoubleClicks)) DblClick();
      }
      if (button == mbLeft) control_state_.Include(csLButtonDown);
      // Before MouseDown: its handlers may free the control.
      if (button == mbLeft && !dbl && drag_mode_ == dmAutomatic) BeginDrag(false);
      MouseDown(button, shift, x, y);
      return;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      if (MouseCapture()) SetMouseCapture(false);
      if (button == mbLeft) {
        control_state_.Exclude(csLButtonDown);
        if (control_state_.Contains(csClicked)) {
          control_state_.Exclude(csClicked);
          if (PtInRect(ClientRect(), {x, y})) Click();
        }
      }
      MouseUp(button, shift, x, y);
      if (button == mbRight) {
        const TPoint p = ClientToScreen({x, y});
        Perform(WM_CONTEXTMENU, 0,
                static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16) |
                                     static_cast<uint16_t>(p.x)));
      }
      return;
    }
    default:
      return;
  }
}

void TControl::WndProc(TMessage& message) {
  if (message.Msg >= WM_MOUSEMOVE && message.Msg <= WM_MBUTTONDBLCLK) {
    MouseMessage(message);
    return;
  }
  switch (message.Msg) {
    case WM_CONTEXTMENU: {
      const TPoint p{static_cast<int16_t>(message.LParam & 0xFFFF),
                     static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
      if (!DoContextPopup(p) && parent_ != nullptr) parent_->Perform(WM_CONTEXTMENU, 0, message.LParam);
      message.Result = 1;
      return;
    }
    case WM_MOUSEWHEEL: {
      const int32_t delta = static_cast<int16_t>((message.WParam >> 16) & 0xFFFF);
      const TPoint p{static_cast<int16_t>(message.LParam & 0xFFFF),
                     static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
      if (DoMouseWheel(KeysToShiftState(message.WParam & 0xFFFF), delta, p)) {
        message.Result = 1;
      } else if (parent_ != nullptr) {
        message.Result = parent_->Perform(WM_MOUSEWHEEL, message.WParam, message.LParam);
      }
      return;
    }
    case WM_CANCELMODE:
      if (MouseCapture()) SetMouseCapture(false);
      break;
    case CM_SHOWHINTCHANGED:
      if (auto* w = dynamic_cast<TWinControl*>(this)) w->NotifyControls(CM_PARENTSHOWHINTCHANGED);
      break;
    case CM_PARENTSHOWHINTCHANGED:
      if (parent_show_hint_ && parent_) {
        show_hint_ = parent_->ShowHint();
        if (auto* w = dynamic_cast<TWinControl*>(this)) w->NotifyControls(CM_PARENTSHOWHINTCHANGED);
      }
      break;
    default:
      break;
  }
  switch (message.Msg) {
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_INVALIDATE:
      Invalidate();
      break;
    case CM_PARENTCOLORCHANGED:
      if (parent_color_ && parent_) {
        color_ = parent_->Color();
        Invalidate();
      }
      break;
    case CM_PARENTFONTCHANGED:
      if (parent_font_ && parent_) {
        font_->Assign(parent_->Font());
        parent_font_ = true;
      }
      break;
    default:
      break;
  }
  DefaultHandler(message);
}

void TControl::Invalidate() {}

void TControl::Repaint() {
  Invalidate();
  if (parent_) parent_->Update();
}

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

gdi::Point TControl::FormOrigin() const {
  if (parent_ == nullptr) return {0, 0};
  const gdi::Point o = ClientFormOrigin(parent_);
  return {o.x + left_, o.y + top_};
}

void TControl::Loaded() {
  TComponent::Loaded();
  if (parent_ && parent_font_) {
    font_->Assign(parent_->Font());
    parent_font_ = true;
  }
  if (parent_ && parent_color_) color_ = parent_->Color();
}

void TControl::ReadState(TReader& reader) {
  if (auto* parent = dynamic_cast<TWinControl*>(reader.Parent()); parent && parent != this)
    SetParent(parent);
  TComponent::ReadState(reader);
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::SetParentComponent(TComponent* parent) {
  SetParent(dynamic_cast<TWinControl*>(parent));
}

// ---------------------------------------------------------------------------------------
// TGraphicControl.

const ClassInfo& TGraphicControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TGraphicControl>("TGraphicControl").Build();
  return info;
}

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), canvas_(new TControlCanvas()) {}

TGraphicControl::~TGraphicControl() { delete canvas_; }

void TGraphicControl::Invalidate() {
  TWinControl* p = Parent();
  if (p == nullptr || !p->HandleAllocated() || !Visible()) return;
  const TRect r = BoundsRect();
  const window::Rect wr{r.left, r.top, r.right, r.bottom};
  window::InvalidateRect(p->Handle(), &wr, true);
}

void TGraphicControl::PaintInto(gdi::Dc& dc) {
  PaintOnCanvas(canvas_, dc, Font(), [this] { Paint(); });
}

// ---------------------------------------------------------------------------------------
// TWinControl.

const ClassInfo& TWinControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TWinControl>("TWinControl").Build();
  return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Leaving the parent while still a windowed control lets the form forget its focus.
  if (Parent() != nullptr) SetParent(nullptr);
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
  if (handle_) DestroyWnd();
}

void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  c->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(c)) tab_list_.push_back(w);
  if (c->parent_show_hint_) c->show_hint_ = ShowHint();
  c->NoteAnchors();
  if (c->parent_font_) {
    c->font_->Assign(Font());
    c->parent_font_ = true;
  }
  if (c->parent_color_) c->color_ = Color();
  if (auto* w = dynamic_cast<TWinControl*>(c); w && HandleAllocated()) w->Handle();
  c->Invalidate();
}

void TWinControl::RemoveControl(TControl* c) {
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    if (TCustomForm* form = ParentForm()) form->ControlRemoved(w);
    if (w->HandleAllocated()) w->DestroyWnd();
    std::erase(tab_list_, w);
  }
  ForgetInputControl(c);
  std::erase(controls_, c);
  c->parent_ = nullptr;
}

void TWinControl::NotifyControls(uint32_t msg) {
  TMessage m{msg, 0, 0, 0};
  for (TControl* c : std::vector<TControl*>(controls_)) c->WindowProc(m);
}

TControl* TWinControl::ControlAtPos(TPoint pos, bool allow_disabled, bool allow_windowed) const {
  for (int pass = 0; pass < (allow_windowed ? 2 : 1); ++pass) {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
      TControl* c = *it;
      const bool windowed = dynamic_cast<TWinControl*>(c) != nullptr;
      if (windowed != (pass == 1)) continue;
      if (!c->Visible() || (!allow_disabled && !c->Enabled())) continue;
      if (PtInRect(c->BoundsRect(), pos)) return c;
    }
  }
  return nullptr;
}

int32_t TWinControl::BorderInset() const {
  TCreateParams p = params_;
  if (handle_ == 0) const_cast<TWinControl*>(this)->CreateParams(p);
  int32_t inset = 0;
  if (p.Style & WS_BORDER) inset += 1;
  if (p.ExStyle & WS_EX_CLIENTEDGE) inset += 2;
  return inset;
}

TRect TWinControl::ClientRect() const {
  const int32_t i = BorderInset();
  return {0, 0, std::max(Width() - 2 * i, 0), std::max(Height() - 2 * i, 0)};
}

TPoint TWinControl::ClientOrigin() const {
  const TPoint p = TControl::ClientOrigin();
  const int32_t i = BorderInset();
  return {p.x + i, p.y + i};
}

gdi::Point ClientFormOrigin(const TWinControl* control) {
  if (control->Parent() == nullptr) return {0, 0};
  const gdi::Point o = control->FormOrigin();
  const int32_t i = control->BorderInset();
  return {o.x + i, o.y + i};
}

void TWinControl::SetZOrder(bool topmost) {
  TControl::SetZOrder(topmost);
  if (Parent() != nullptr && Parent()->HandleAllocated()) Parent()->Invalidate();
}

void TWinControl::SetTabStop(bool v) {
  if (v == tab_stop_) return;
  tab_stop_ = v;
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

int32_t TWinControl::TabOrder() const {
  if (Parent() == nullptr) return -1;
  const auto& list = Parent()->tab_list_;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

void TWinControl::SetTabOrder(int32_t v) {
  if (Parent() == nullptr) return;
  auto& list = Parent()->tab_list_;
  std::erase(list, this);
  const size_t at = v < 0 ? list.size() : std::min<size_t>(static_cast<size_t>(v), list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
}

std::vector<TWinControl*> TWinControl::TabOrderList() const { return tab_list_; }

namespace {
void AddTabOrder(const TWinControl* w, std::vector<TWinControl*>& out) {
  for (TWinControl* c : w->TabOrderList()) {
    out.push_back(c);
    AddTabOrder(c, out);
  }
}
}  // namespace

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool go_forward,
                                          bool check_tab_stop, bool check_parent) const {
  std::vector<TWinControl*> list;
  AddTabOrder(this, list);
  if (list.empty()) return nullptr;
  const auto found = std::find(list.begin(), list.end(), current);
  const int n = static_cast<int>(list.size());
  int start = found == list.end() ? (go_forward ? n - 1 : 0)
                                   : static_cast<int>(found - list.begin());
  int i = start;
  do {
    i = go_forward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    if (c->CanFocus() && (!check_tab_stop || c->TabStop()) &&
        (!check_parent || c->Parent() == this))
      return c;
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool go_forward, bool check_tab_stop) {
  if (TWinControl* next = FindNextControl(current, go_forward, check_tab_stop, false))
    next->SetFocus();
}

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c != nullptr; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
  }
  return ParentForm() != nullptr;
}

bool TWinControl::Focused() const { return handle_ != 0 && GetFocus() == handle_; }

void TWinControl::SetFocus() {
  if (TCustomForm* form = ParentForm()) {
    form->SetFocusedControl(this);
  } else {
    forms::SetFocus(Handle());
  }
}

void TWinControl::SetCtl3D(bool v) {
  if (v == ctl3d_ && !parent_ctl3d_) return;
  ctl3d_ = v;
  parent_ctl3d_ = false;
  Perform(CM_CTL3DCHANGED, 0, 0);
  NotifyControls(CM_PARENTCTL3DCHANGED);
}

void TWinControl::SetParentCtl3D(bool v) {
  if (v == parent_ctl3d_) return;
  parent_ctl3d_ = v;
  if (v && Parent()) {
    ctl3d_ = Parent()->Ctl3D();
    Perform(CM_CTL3DCHANGED, 0, 0);
  }
}

void TWinControl::Realign() {
  TRect r = ClientRect();
  AlignControls(nullptr, r);
}

void TWinControl::AlignControls(TControl*, TRect& rect) {
  control_state_.Include(csAligning);
  const TRect client = ClientRect();
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : std::vector<TControl*>(controls_)) {
      if (c->Align() != a || !c->Visible()) continue;
      switch (a) {
        case alTop:
          c->SetBounds(rect.left, rect.top, rect.Width(), c->Height());
          rect.top += c->Height();
          break;
        case alBottom:
          c->SetBounds(rect.left, rect.bottom - c->Height(), rect.Width(), c->Height());
          rect.bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(rect.left, rect.top, c->Width(), rect.Height());
          rect.left += c->Width();
          break;
        case alRight:
          c->SetBounds(rect.right - c->Width(), rect.top, c->Width(), rect.Height());
          rect.right -= c->Width();
          break;
        case alClient:
          c->SetBounds(rect.left, rect.top, rect.Width(), rect.Height());
          break;
        default:
          break;
      }
    }
  }
  // Anchored controls keep their distances to the anchored edges.
  for (TControl* c : std::vector<TControl*>(controls_)) {
    if (c->Align() != alNone || (c->anchor_parent_.cx == 0 && c->anchor_parent_.cy == 0)) continue;
    const TAnchors an = c->Anchors();
    const TRect a = c->anchor_rect_;
    const int32_t dw = client.Width() - c->anchor_parent_.cx;
    const int32_t dh = client.Height() - c->anchor_parent_.cy;
    int32_t l = a.left, t = a.top, w = a.Width(), h = a.Height();
    if (an.Contains(akRight)) {
      if (an.Contains(akLeft)) w += dw; else l += dw;
    } else if (!an.Contains(akLeft)) {
      l += dw / 2;
    }
    if (an.Contains(akBottom)) {
      if (an.Contains(akTop)) h += dh; else t += dh;
    } else if (!an.Contains(akTop)) {
      t += dh / 2;
    }
    c->SetBounds(l, t, w, h);
  }
  control_state_.Exclude(csAligning);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyPress(uint32_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyMessage(TMessage& message) {
  TCustomForm* form = ParentForm();
  const TShiftState shift = KeyboardShiftState();
  switch (message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const uint64_t vk = message.WParam;
      // Escape cancels a drag under way, wherever the focus is.
      if (vk == window::kVkEscape && Drag().source != nullptr && Drag().started) {
        Drag().source->EndDrag(false);
        message.Result = 1;
        return;
      }
      const bool special = vk == window::kVkTab || vk == window::kVkReturn ||
                           vk == window::kVkEscape || (vk >= window::kVkLeft && vk <= window::kVkDown);
      // The control may claim the key before it is taken as a dialog key.
      const bool claimed =
          special && form != nullptr && Perform(CM_WANTSPECIALKEY, vk, message.LParam) != 0;
      tab_claimed_ = vk == window::kVkTab && claimed;
      if (special && !claimed && form != nullptr) {
        if (vk == window::kVkTab && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt) &&
            (Perform(WM_GETDLGCODE, 0, 0) & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) == 0) {
          form->SelectNext(form->ActiveControl(), !shift.Contains(ssShift), true);
          return;
        }
        if (vk != window::kVkTab && form->Perform(CM_DIALOGKEY, vk, message.LParam) != 0) {
          message.Result = 1;
          return;
        }
      }
      uint16_t key = static_cast<uint16_t>(message.WParam);
      KeyDown(key, shift);
      // A consumed key reaches descendants' handlers as 0.
      message.WParam = key;
      if (key != 0) DefaultHandler(message);
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      uint16_t key = static_cast<uint16_t>(message.WParam);
      KeyUp(key, shift);
      message.WParam = key;
      if (key != 0) DefaultHandler(message);
      return;
    }
    case WM_CHAR: {
      const int64_t code = Perform(WM_GETDLGCODE, 0, 0);
      // Tab moved the focus when its key went down; a character another control took
      // as its accelerator is gone. Either way descendants see the character as 0.
      const bool tab_wanted = (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) != 0 || tab_claimed_;
      if ((message.WParam == 9 && !tab_wanted && form) ||
          ((code & DLGC_WANTCHARS) == 0 && form != nullptr &&
           form->Perform(CM_DIALOGCHAR, message.WParam, message.LParam) != 0)) {
        message.WParam = 0;
        message.Result = 1;
        return;
      }
      uint32_t key = static_cast<uint32_t>(message.WParam);
      KeyPress(key);
      message.WParam = key;
      if (key != 0) DefaultHandler(message);
      return;
    }
    case WM_SYSCHAR:
      if (form != nullptr && form->Perform(CM_DIALOGCHAR, message.WParam, message.LParam) != 0)
        message.Result = 1;
      return;
    default:
      return;
  }
}

void TWinControl::Broadcast(TMessage& message) {
  for (TControl* c : std::vector<TControl*>(controls_)) {
    c->WindowProc(message);
    if (message.Result != 0) return;
  }
}

void TWinControl::GetChildren(const GetChildProc& proc, TComponent* root) {
  for (TControl* c : controls_)
    if (c->Owner() == root) proc(c);
}

HWND TWinControl::Handle() {
  if (handle_ == 0) {
    if (Parent()) Parent()->Handle();
    CreateWnd();
  }
  return handle_;
}

void TWinControl::CreateParams(TCreateParams& params) {
  params = {};
  params.Caption = Caption();
  params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (Visible()) params.Style |= WS_VISIBLE;
  params.X = Left();
  params.Y = Top();
  params.Width = Width();
  params.Height = Height();
  if (Parent()) params.WndParent = Parent()->Handle();
}

namespace {

// A side of the window behind a control: the window layer takes none larger than
// kMaxWindowSide (no screen shows more), while the control keeps the size it was given,
// so that a form that holds a larger one still loads, paints and saves it.
int32_t WindowSide(int32_t side) { return std::clamp(side, 0, window::kMaxWindowSide); }

}  // namespace

void TWinControl::CreateWnd() {
  CreateParams(params_);
  const int32_t width = WindowSide(params_.Width), height = WindowSide(params_.Height);
  // A form is a window of its own on the display; windowed controls are drawn into their
  // form's framebuffer, so they stay windows of the layer's tables.
  // A tool window (a drop-down list's) floats above the others and is not activated.
  if (params_.WndParent != 0)
    handle_ = window::CreateWindow(params_.X, params_.Y, width, height);
  else if (params_.ExStyle & WS_EX_TOOLWINDOW)
    handle_ = window::CreateFloatingWindow(window::FloatingKind::kTool, params_.X, params_.Y, width,
                                           height);
  else
    handle_ =
        window::CreateTopLevelWindow(params_.X, params_.Y, width, height, params_.Caption.c_str());
  if (handle_ == 0) throw EInvalidOp("Error creating window");
  WindowControls()[handle_] = this;
  instance_ = MakeObjectInstance([this](TMessage& m) { MainWndProc(0, m); });
  window::SetWindowProc(handle_, instance_);
  Perform(window::kWmCreate, 0, 0);
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Handle();
  window::InvalidateRect(handle_, nullptr, true);
}

void TWinControl::DestroyWnd() {
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) w->DestroyWnd();
  const HWND h = handle_;
  window::SendMessage(h, window::kWmDestroy, 0, 0);
  window::SendMessage(h, window::kWmNcDestroy, 0, 0);
  WindowControls().erase(h);
  window::DestroyWindow(h);
  handle_ = 0;
  instance_.reset();
}

void TWinControl::RecreateWnd() {
  if (!handle_) return;
  // The focus stays with this control or the child that had it.
  TWinControl* focused = FindControl(GetFocus());
  bool inside = false;
  for (const TControl* c = focused; c != nullptr; c = c->Parent()) inside |= c == this;
  DestroyWnd();
  Handle();
  if (inside && focused->HandleAllocated()) {
    InputFocusRestore(focused->Handle());
  }
}

void TWinControl::MainWndProc(uint64_t, TMessage& message) {
  // The caret blinks on its window's timer whichever loop dispatches it (ours or the
  // host toolkit's), before the control's own procedure sees anything.
  if (message.Msg == window::kWmTimer && message.WParam == kCaretTimerId) {
    CaretBlink();
    return;
  }
  try {
    WindowProc(message);
  } catch (const std::exception& e) {
    Application().HandleException(this, e);
  }
}

TControl* TWinControl::MouseMessageTarget(const TMessage& message) const {
  if (message.Msg < WM_MOUSEMOVE || message.Msg > WM_MBUTTONDBLCLK) return nullptr;
  // A graphic child holding the capture, else the topmost one under the point, takes it.
  TControl* capture = CaptureControl();
  if (capture != nullptr && capture != this) {
    if (capture->Parent() == this && dynamic_cast<TWinControl*>(capture) == nullptr)
      return capture;
  } else if (capture == nullptr) {
    const TPoint p{static_cast<int16_t>(message.LParam & 0xFFFF),
                   static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
    TControl* c = ControlAtPos(p, false);
    if (c != nullptr && dynamic_cast<TWinControl*>(c) == nullptr) return c;
  }
  return nullptr;
}

void TWinControl::WndProc(TMessage& message) {
  if (message.Msg >= WM_MOUSEMOVE && message.Msg <= WM_MBUTTONDBLCLK) {
    if (TControl* target = MouseMessageTarget(message)) {
      const int32_t x = static_cast<int16_t>(message.LParam & 0xFFFF) - target->Left();
      const int32_t y = static_cast<int16_t>((message.LParam >> 16) & 0xFFFF) - target->Top();
      message.Result = target->Perform(
          message.Msg, message.WParam,
          static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                               static_cast<uint16_t>(x)));
      return;
    }
  }
  switch (message.Msg) {
    case window::kWmPaint:
      PaintHandler(message);
      return;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      KeyMessage(message);
      return;
    case WM_SETFOCUS:
      if (TCustomForm* form = ParentForm()) form->FocusChanged(this);
      break;
    case CM_ENTER:
      DoEnter();
      break;
    case CM_EXIT:
      DoExit();
      break;
    case CM_DIALOGCHAR:
    case CM_DIALOGKEY:
      Broadcast(message);
      return;
    case WM_COMMAND:
      // A child control's notice goes back to the control itself.
      if (message.LParam != 0) {
        if (TWinControl* child = FindControl(static_cast<HWND>(message.LParam));
            child != nullptr && child != this) {
          message.Result = child->Perform(CN_COMMAND, message.WParam, message.LParam);
          return;
        }
      }
      break;
    case WM_NCLBUTTONDOWN:
      BeginMoveSize(this, static_cast<int64_t>(message.WParam));
      return;
    case WM_NCPAINT:
      if (message.WParam != 0) PaintNonClient(*reinterpret_cast<gdi::Dc*>(message.WParam));
      return;
    case CM_PARENTCTL3DCHANGED:
      if (parent_ctl3d_ && Parent()) {
        ctl3d_ = Parent()->Ctl3D();
        Perform(CM_CTL3DCHANGED, 0, 0);
      }
      break;
    case CM_CTL3DCHANGED:
    case CM_ENABLEDCHANGED:
      Invalidate();
      break;
    case window::kWmEraseBkgnd:
      if (message.WParam != 0) EraseBackground(*reinterpret_cast<gdi::Dc*>(message.WParam));
      message.Result = 1;
      return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED: {
      TMessage m{message.Msg == CM_COLORCHANGED ? CM_PARENTCOLORCHANGED : CM_PARENTFONTCHANGED,
                 0, 0, 0};
      Broadcast(m);
      break;
    }
    default:
      break;
  }
  TControl::WndProc(message);
}

void TWinControl::DefaultHandler(TMessage& message) {
  if (message.Msg == WM_NCHITTEST) {
    const TPoint screen{static_cast<int16_t>(message.LParam & 0xFFFF),
                        static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
    const TPoint p = ScreenToClient(screen);
    const TRect client = ClientRect();
    const int32_t i = BorderInset();
    if (PtInRect(client, p)) {
      message.Result = HTCLIENT;
    } else if (PtInRect({-i, -i, client.right + i, client.bottom + i}, p)) {
      message.Result = HTBORDER;
    } else {
      message.Result = HTNOWHERE;
    }
    return;
  }
  if (handle_ != 0 && message.Msg < CM_BASE)
    message.Result = window::DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  const TRect before = BoundsRect();
  TControl::SetBounds(left, top, width, height);
  const TRect after = BoundsRect();
  const bool sized = before.Width() != after.Width() || before.Height() != after.Height();
  const bool moved = before.left != after.left || before.top != after.top;
  if (handle_ && (sized || moved)) {
    window::ResizeWindow(handle_, WindowSide(Width()), WindowSide(Height()));
    // A form moves its own window on screen only when it is moved, so a position the
    // window system chose stays until the program asks for another.
    if (Parent() != nullptr || moved) window::MoveWindow(handle_, Left(), Top());
    if (sized) {
      const TRect c = ClientRect();
      Perform(WM_SIZE, 0, (static_cast<int64_t>(static_cast<uint16_t>(c.Height())) << 16) |
                              static_cast<uint16_t>(c.Width()));
    }
    if (moved) {
      Perform(WM_MOVE, 0, (static_cast<int64_t>(static_cast<uint16_t>(Top())) << 16) |
                              static_cast<uint16_t>(Left()));
    }
  }
  if (sized) Realign();
}

void TWinControl::Invalidate() {
  if (!handle_) return;
  window::InvalidateRect(handle_, nullptr, true);
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Invalidate();
}

void TWinControl::Update() {
  if (handle_) window::UpdateWindow(handle_);
}

// A window's box in form coordinates. No sum overflows: places and sizes are held within
// 2^24 pixels (SetBounds).
static gdi::Rect BoxAt(gdi::Point origin, int32_t width, int32_t height) {
  return {origin.x, origin.y, origin.x + width, origin.y + height};
}

gdi::Region TWinControl::VisibleRegion(bool clip_children) {
  gdi::Rect r = BoxAt(FormOrigin(), Width(), Height());
  for (const TWinControl* c = Parent(); c != nullptr; c = c->Parent()) {
    const gdi::Point po = ClientFormOrigin(c);
    const TRect cr = c->ClientRect();
    r = gdi::Intersect(r, gdi::Offset(cr, po.x, po.y));
  }
  // Windowed siblings above this one and above each parent cover it; the covered parts
  // are taken out in one step, however many windows there are.
  std::vector<gdi::Rect> covered;
  for (const TWinControl* w = this; w->Parent() != nullptr; w = w->Parent()) {
    const auto& siblings = w->Parent()->controls_;
    auto it = std::find(siblings.begin(), siblings.end(), w);
    if (it == siblings.end()) continue;
    for (++it; it != siblings.end(); ++it) {
      auto* s = dynamic_cast<TWinControl*>(*it);
      if (s == nullptr || !s->Visible() || s->TransparentWindow()) continue;
      covered.push_back(BoxAt(s->FormOrigin(), s->Width(), s->Height()));
    }
  }
  if (clip_children) {
    for (TControl* c : controls_) {
      auto* w = dynamic_cast<TWinControl*>(c);
      if (w == nullptr || !w->Visible() || w->TransparentWindow()) continue;
      covered.push_back(BoxAt(w->FormOrigin(), w->Width(), w->Height()));
    }
  }
  gdi::Region region = gdi::Region::FromRect(r);
  if (!covered.empty()) region.Combine(region, gdi::Region::FromRects(covered), gdi::kRgnDiff);
  return region;
}

gdi::DcRef TWinControl::GetDC(bool whole_window) {
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Framebuffer()) return nullptr;
  gdi::Region visible = VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0);
  if (whole_window) return gdi::CreateWindowDC(form->Framebuffer(), FormOrigin(), visible);
  const gdi::Point o = ClientFormOrigin(this);
  visible.Combine(visible, gdi::Region::FromRect(gdi::Offset(ClientRect(), o.x, o.y)),
                  gdi::kRgnAnd);
  return gdi::CreateWindowDC(form->Framebuffer(), o, visible);
}

void TWinControl::PaintNonClient(gdi::Dc& dc) {
  const TCreateParams& p = params_;
  gdi::Rect r{0, 0, Width(), Height()};
  if (p.Style & WS_BORDER) {
    gdi::FrameRect(dc, r, gdi::Brush{gdi::kBsSolid, ColorToRGB(clWindowFrame), 0, nullptr});
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (p.ExStyle & WS_EX_CLIENTEDGE) gdi::DrawEdge(dc, &r, gdi::kEdgeSunken, gdi::kBfRect);
}

void TWinControl::EraseBackground(gdi::Dc& dc) {
  gdi::Rect clip;
  dc.GetClipBox(&clip);
  gdi::FillRect(dc, {0, 0, Width(), Height()},
                gdi::Brush{gdi::kBsSolid, ColorToRGB(Color()), 0, nullptr});
}

void TWinControl::PaintControls(gdi::Dc& dc, const TRect& update) {
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Framebuffer()) return;
  const gdi::Point o = ClientFormOrigin(this);
  // Computed once: with many windowed children it costs a pass over them each.
  const gdi::Region own = VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0);
  for (TControl* c : std::vector<TControl*>(controls_)) {
    auto* g = dynamic_cast<TGraphicControl*>(c);
    if (g == nullptr || !g->Visible()) continue;
    const TRect b = gdi::Intersect(g->BoundsRect(), update);
    if (b.IsEmpty()) continue;
    // The control's part of the update belongs to the context's visible part, as the
    // update region does: clipping set and removed while painting cannot widen it.
    gdi::Region visible = own;
    visible.Combine(visible, gdi::Region::FromRect(gdi::Offset(b, o.x, o.y)), gdi::kRgnAnd);
    gdi::DcRef cdc = gdi::CreateWindowDC(
        form->Framebuffer(), {o.x + g->Left(), o.y + g->Top()}, visible);
    g->PaintInto(*cdc);
  }
}

namespace {
void DrawCaretIfIn(HWND window, bool want_drawn);
}

void TWinControl::SetExStyle(uint32_t ex_style) {
  const bool was_transparent = TransparentWindow();
  params_.ExStyle = ex_style;
  if (was_transparent == TransparentWindow() || !handle_) return;
  // What lay beneath was cut out of the parent and the lower siblings, or now must be.
  InvalidateBeneath();
  Invalidate();
}

void TWinControl::InvalidateBeneath() {
  if (Parent() == nullptr) return;
  const TRect b = BoundsRect();
  const window::Rect r{b.left, b.top, b.right, b.bottom};
  if (Parent()->HandleAllocated()) window::InvalidateRect(Parent()->Handle(), &r, true);
  for (TWinControl* s : OverlappedSiblings(false)) s->Invalidate();
}

std::vector<TWinControl*> TWinControl::OverlappedSiblings(bool above) const {
  std::vector<TWinControl*> found;
  if (Parent() == nullptr) return found;
  const auto& siblings = Parent()->controls_;
  const auto self = std::find(siblings.begin(), siblings.end(), this);
  if (self == siblings.end()) return found;
  const TRect b = BoundsRect();
  const auto add = [&](TControl* c) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w != nullptr && w->Visible() && w->HandleAllocated() &&
        !gdi::Intersect(b, w->BoundsRect()).IsEmpty())
      found.push_back(w);
  };
  if (above)
    std::for_each(self + 1, siblings.end(), add);
  else
    std::for_each(siblings.begin(), self, add);
  return found;
}

void TWinControl::PaintHandler(TMessage& message) {
  window::Rect update;
  bool erase = false;
  if (!window::GetUpdateRect(handle_, &update, &erase)) return;
  if (TransparentWindow()) {
    // What lies beneath is drawn first, so that this window paints over it.
    if (Parent() != nullptr) Parent()->Update();
    for (TWinControl* s : OverlappedSiblings(false)) s->Update();
    if (!window::GetUpdateRect(handle_, &update, &erase)) return;
  }
  window::ValidateRect(handle_, nullptr);
  // Transparent windows over this one show its drawing: they paint again after it.
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->TransparentWindow()) w->Invalidate();
  for (TWinControl* s : OverlappedSiblings(true))
    if (s->TransparentWindow()) s->Invalidate();
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Framebuffer() || !Showing()) return;
  DrawCaretIfIn(handle_, false);
  const TRect r = gdi::Intersect({update.left, update.top, update.right, update.bottom},
                                 ClientRect());
  {
    if (BorderInset() > 0) {
      gdi::DcRef window_dc = GetDC(true);
      Perform(WM_NCPAINT, reinterpret_cast<uint64_t>(window_dc.get()), 0);
    }
    const gdi::Point o = ClientFormOrigin(this);
    gdi::Region visible = VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0);
    visible.Combine(visible, gdi::Region::FromRect(gdi::Offset(r, o.x, o.y)), gdi::kRgnAnd);
    gdi::DcRef dc = gdi::CreateWindowDC(form->Framebuffer(), o, visible);
    if (erase) Perform(window::kWmEraseBkgnd, reinterpret_cast<uint64_t>(dc.get()), 0);
    PaintWindow(*dc);
    PaintControls(*dc, r);
  }
  DrawCaretIfIn(handle_, true);
  const gdi::Point fo = FormOrigin();
  form->Present({fo.x, fo.y, fo.x + Width(), fo.y + Height()});
  message.Result = 0;
}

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
  forms::SetFocus(control->Handle());
  return true;
}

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
  header.height = -framebuffer_->height();
  header.bits = 32;
  window::SetDIBitsToDevice(dc, r.left, r.top, r.Width(), r.Height(), r.left,
                            framebuffer_->height() - r.bottom, 0,
                            static_cast<uint32_t>(framebuffer_->height()), framebuffer_->bits(),
                            header);
  window::ReleaseDC(Handle(), dc);
}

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
  window::KillTimer(window_, 1);
  if (enabled_ && interval_ != 0 && OnTimer) {
    if (window::SetTimer(window_, 1, interval_) == 0)
      throw EInvalidOp("Not enough timers available");
  }
}

void TTimer::WndProc(TMessage& message) {
  if (message.Msg == window::kWmTimer) {
    try {
      if (OnTimer) OnTimer(this);
    } catch (const std::exception& e) {
      Application().HandleException(this, e);
    }
    return;
  }
  message.Result = window::DefWindowProc(window_, message.Msg, message.WParam, message.LParam);
}

// ---------------------------------------------------------------------------------------
// Caret.

namespace {

struct Caret {
  HWND window = 0;
  gdi::BitmapRef bitmap;
  CaretShape shape = CaretShape::kSolid;
  int32_t width = 0, height = 0;
  gdi::Point pos;
  int hide_count = 1;  // a new caret is hidden
  bool drawn = false;
  bool blink_on = true;  // the blink phase
};

thread_local Caret g_caret;
uint32_t g_blink_ms = 530;

void InvertCaret() {
  Caret& c = g_caret;
  auto it = WindowControls().find(c.window);
  if (it == WindowControls().end()) return;
  TWinControl* control = it->second;
  gdi::DcRef dc = control->GetDC();
  if (!dc) return;
  const TRect r{c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height};
  switch (c.shape) {
    case CaretShape::kSolid:
      gdi::PatBlt(*dc, r.left, r.top, r.Width(), r.Height(), gdi::kDstInvert);
      break;
    case CaretShape::kGrey: {
      gdi::BitmapRef pattern = gdi::Bitmap::CreateMonochrome(8, 8);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pattern->SetRaw(x, y, (x + y) & 1);
      dc->SetTextColor(0);
      dc->SetBkColor(0xFFFFFF);
      dc->SelectBrush(gdi::CreatePatternBrush(pattern));
      gdi::PatBlt(*dc, r.left, r.top, r.Width(), r.Height(), gdi::kPatInvert);
      break;
    }
    case CaretShape::kBitmap: {
      gdi::DcRef src = gdi::CreateCompatibleDC(nullptr);
      src->SelectBitmap(c.bitmap);
      gdi::BitBlt(*dc, r.left, r.top, r.Width(), r.Height(), src.get(), 0, 0, gdi::kSrcInvert);
      break;
    }
  }
  c.drawn = !c.drawn;
  if (TCustomForm* form = control->ParentForm()) {
    const gdi::Point o = ClientFormOrigin(control);
    form->Present(gdi::Offset(r, o.x, o.y));
  }
}

void DrawCaretIfIn(HWND window, bool want_drawn) {
  Caret& c = g_caret;
  if (c.window != window || c.window == 0) return;
  const bool should = want_drawn && c.hide_count == 0 && c.blink_on;
  if (should != c.drawn) InvertCaret();
}

void CaretBlink() {
  Caret& c = g_caret;
  if (c.window == 0) return;
  c.blink_on = !c.blink_on;
  DrawCaretIfIn(c.window, true);
}

}  // namespace

bool CreateCaret(HWND window, const gdi::BitmapRef& bitmap, int32_t width, int32_t height,
                 CaretShape shape) {
  if (!window::IsWindow(window)) return false;
  DestroyCaret();
  Caret& c = g_caret;
  c = Caret{};
  c.window = window;
  c.shape = bitmap ? CaretShape::kBitmap : shape;
  c.bitmap = bitmap;
  c.width = bitmap ? bitmap->width() : std::max(width, 1);
  c.height = bitmap ? bitmap->height() : std::max(height, 1);
  window::SetTimer(window, kCaretTimerId, g_blink_ms);
  return true;
}

bool DestroyCaret() {
  Caret& c = g_caret;
  if (c.window == 0) return false;
  if (c.drawn) InvertCaret();
  window::KillTimer(c.window, kCaretTimerId);
  c = Caret{};
  return true;
}

bool ShowCaret(HWND window) {
  Caret& c = g_caret;
  if (c.window == 0 || (window != 0 && window != c.window)) return false;
  if (c.hide_count > 0) --c.hide_count;
  c.blink_on = true;
  DrawCaretIfIn(c.window, true);
  return true;
}

bool HideCaret(HWND window) {
  Caret& c = g_caret;
  if (c.window == 0 || (window != 0 && window != c.window)) return false;
  ++c.hide_count;
  DrawCaretIfIn(c.window, true);
  return true;
}

bool SetCaretPos(int32_t x, int32_t y) {
  Caret& c = g_caret;
  if (c.window == 0) return false;
  const bool was = c.drawn;
  if (was) InvertCaret();
  c.pos = {x, y};
  if (was) InvertCaret();
  return true;
}

bool GetCaretPos(gdi::Point* out) {
  if (g_caret.window == 0 || out == nullptr) return false;
  *out = g_caret.pos;
  return true;
}

uint32_t GetCaretBlinkTime() { return g_blink_ms; }

bool SetCaretBlinkTime(uint32_t ms) {
  if (ms == 0) return false;
  g_blink_ms = ms;
  if (g_caret.window) window::SetTimer(g_caret.window, kCaretTimerId, ms);
  return true;
}

bool CaretDrawn() { return g_caret.drawn; }

// ---------------------------------------------------------------------------------------
// Clipboard and registration.

std::string TClipboard::AsText() const { return window::GetClipboardText().value_or(""); }
void TClipboard::SetAsText(const std::string& text) { window::SetClipboardText(text); }
bool TClipboard::HasFormat(uint32_t format) const {
  return window::IsClipboardFormatAvailable(format);
}

void TClipboard::Assign(const TPersistent* source) {
  TPicture picture;
  if (const auto* held = dynamic_cast<const TPicture*>(source)) {
    picture.SetGraphic(held->Graphic());
  } else {
    if (source == nullptr) throw EInvalidGraphic("Cannot copy an empty picture");
    picture.SetGraphic(source);
  }
  auto [format, bytes] = picture.SaveToClipboardFormat();
  window::SetClipboardFormats({{format, std::move(bytes)}});
}

void TClipboard::AssignTo(TPersistent* dest) const {
  auto* picture = dynamic_cast<TPicture*>(dest);
  std::vector<uint32_t> formats;
  if (picture != nullptr) {
    // The bitmap last: the display's clipboard offers any image as one.
    formats = TPicture::ClipboardFormats();
    std::stable_partition(formats.begin(), formats.end(),
                          [](uint32_t f) { return f != CF_BITMAP; });
  } else if (const uint32_t own = TPicture::ClipboardFormatOf(dest->ClassType())) {
    formats = {own};
  } else {
    TPersistent::AssignTo(dest);
    return;
  }
  for (uint32_t format : formats) {
    std::optional<std::vector<uint8_t>> bytes = window::GetClipboardFormat(format);
    if (!bytes) continue;
    TPicture read;
    read.LoadFromClipboardFormat(format, *bytes);
    if (picture != nullptr) {
      picture->Assign(&read);
    } else {
      dest->Assign(read.Graphic());
    }
    return;
  }
  throw EInvalidGraphic("The clipboard holds no picture of this kind");
}

TClipboard& Clipboard() {
  // Never destroyed: other objects may reach it while the process exits.
  static TClipboard& clipboard = *new TClipboard;
  return clipboard;
}

const ClassInfo& TClipboard::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TClipboard>("TClipboard").Build();
  return info;
}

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
