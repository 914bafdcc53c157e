/*
 * Implements what visual controls share: geometry, values inherited from the parent, actions,
 * popup menus, mouse input and dragging. Many setters return early when nothing changes, store the
 * value, then send a CM_ message through Perform and WindowProc to WndProc, where the reaction
 * happens. Mouse messages go from there to MouseMessage, which serves a running drag before it
 * raises clicks and mouse events. One DragState is shared by all controls, so a single control at
 * a time can be the drag source. The parent's InsertControl and RemoveControl keep the parent
 * link, and a graphic control repaints by invalidating its rectangle in the parent's window.
 */
#include "platform/forms/controls.h"

#include <algorithm>

#include "platform/forms/actions.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/controls_internal.h"
#include "platform/forms/filer.h"
#include "platform/forms/input_internal.h"
#include "platform/forms/menus.h"
#include "platform/forms/reach.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {

// ---------------------------------------------------------------------------------------
// TControl.

const ClassInfo& TControlCanvas::StaticClass() {
  // The local static runs the builder on the first call; later calls return the same object.
  static const ClassInfo& info = ClassBuilder<TControlCanvas>("TControlCanvas").Build();
  return info;
}

// Publishes the properties and events under the names used to reach them. Each Default or As call
// refers to the Property just before it, so keep them together when adding an entry.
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

// Zero means no limit, and negative input is stored as zero. The limit set last wins: with a
// minimum of 50, a maximum of 30 pulls the minimum down to 30, so an active maximum does not fall
// below the minimum. SetMaxWidth follows the same rule.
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
// The mirror case: with a maximum of 40, a minimum of 60 raises the maximum to 60. A maximum of 0
// is left alone, since it limits nothing.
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

// Copies the four limits directly instead of through the setters, so the control is resized once,
// with the full set in place. control_ is not copied: the limits go on serving their own control.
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

// The minimum is applied last. With limits 20 and 100, a width of 150 becomes 100 and a width of
// 10 becomes 20. Even with no minimum set, a negative size comes out as 0.
void TSizeConstraints::Apply(int32_t& width, int32_t& height) const {
  if (max_width_ > 0) width = std::min(width, max_width_);
  if (max_height_ > 0) height = std::min(height, max_height_);
  width = std::max(width, min_width_);
  height = std::max(height, min_height_);
}

// Sends the current bounds through SetBounds again, which applies the new limits and does nothing
// more if the size already fits.
void TSizeConstraints::Changed() {
  if (control_ != nullptr) control_->SetBounds(control_->Left(), control_->Top(),
                                               control_->Width(), control_->Height());
}

TControl::TControl(TComponent* owner)
    : TComponent(owner), font_(new TFont()), constraints_(new TSizeConstraints(this)) {
  // Messages go through this replaceable function, so other code can wrap the handling. It
  // captures this, so it is valid only for this object.
  WindowProc = [this](TMessage& m) { WndProc(m); };
  font_->OnChange = [this](TObject*) {
    // A change to the font counts as the control's own choice and ends inheritance. Code that
    // copies the parent's font triggers this hook too, so it must set parent_font_ back to true
    // afterwards.
    parent_font_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
  };
}

// A null source means that no drag is running.
DragState& Drag() {
  static DragState state;
  return state;
}

TControl::~TControl() {
  // A source that goes away cancels the drag; a target that goes away only drops out, and the
  // source can drag on to another.
  if (Drag().source == this) Drag() = {};
  if (Drag().target == this) Drag().target = nullptr;
  ForgetInputControl(this);
  // The action and the parent let go of this control before its own constraints and font are
  // deleted.
  SetAction(nullptr);
  SetParent(nullptr);
  delete constraints_;
  delete font_;
}

// Leaves parent_ itself to RemoveControl and InsertControl. The old area is invalidated first,
// because a control without a parent has no window to repaint it in.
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
  // Called before and after the move, so both the place left behind and the new one are repainted.
  Invalidate();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
  NoteAnchors();
  // While csAligning is set the parent is placing its children through this method, and another
  // Realign from here would start the layout again inside itself.
  if (parent_ && align_ != alNone && !parent_->control_state_.Contains(csAligning))
    parent_->Realign();
}

// Remembers the control's bounds together with the parent's client size at that moment. Moves made
// while the parent is aligning are not recorded, so the layout's own results do not replace the
// bounds it started from.
void TControl::NoteAnchors() {
  if (parent_ == nullptr || parent_->control_state_.Contains(csAligning)) return;
  anchor_rect_ = BoundsRect();
  const TRect c = parent_->ClientRect();
  anchor_parent_ = {c.Width(), c.Height()};
}

// Adds up the offsets on the way to the top, where the root's own place counts as its screen
// position. A form at (100, 50), a panel at (10, 20) and a button at (5, 5) give (115, 75).
TPoint TControl::ClientOrigin() const {
  if (parent_ == nullptr) return {left_, top_};
  const TPoint p = parent_->ClientOrigin();
  return {p.x + left_, p.y + top_};
}

// With an origin of (115, 75), the client point (3, 4) is (118, 79) on the screen; ScreenToClient
// subtracts the same origin to go back.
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
  // Also runs on a change to alNone, because siblings may take the space this control gives up.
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

// Setting the value that is already inherited still has an effect: it makes the value the
// control's own, so the early return requires inheritance to be off.
void TControl::SetShowHint(bool v) {
  if (v == show_hint_ && !parent_show_hint_) return;
  show_hint_ = v;
  parent_show_hint_ = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

// Turning inheritance on takes the parent's value at once. Turning it off keeps the present value
// and sends no message.
void TControl::SetParentShowHint(bool v) {
  if (v == parent_show_hint_) return;
  parent_show_hint_ = v;
  if (v && parent_) {
    show_hint_ = parent_->ShowHint();
    Perform(CM_SHOWHINTCHANGED, 0, 0);
  }
}

// The free notification is what lets Notification clear popup_menu_ when the menu is destroyed
// first.
void TControl::SetPopupMenu(TPopupMenu* menu) {
  if (menu == popup_menu_) return;
  if (popup_menu_) popup_menu_->RemoveFreeNotification(this);
  popup_menu_ = menu;
  if (menu) menu->FreeNotification(this);
}

// Links both ways: the action reports its changes to this control, and its destruction reaches
// Notification. The old action is unlinked before the new one is stored, and null just unlinks.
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
    // During loading only values still at their defaults are taken from the action, so what the
    // stored form has set is kept.
    ActionChange(action, IsLoading());
    control_style_.Include(csActionClient);
  } else {
    control_style_.Exclude(csActionClient);
  }
}

// With check_defaults, a property is overwritten only while it is empty or true: a caption "Save"
// stays, and a disabled control stays disabled. The setters are used so that the usual messages go
// out.
void TControl::ActionChange(TObject* sender, bool check_defaults) {
  auto* action = dynamic_cast<TCustomAction*>(sender);
  if (action == nullptr) return;
  if (!check_defaults || caption_.empty()) SetCaption(action->Caption());
  if (!check_defaults || enabled_) SetEnabled(action->Enabled());
  if (!check_defaults || hint_.empty()) SetHint(action->Hint());
  if (!check_defaults || visible_) SetVisible(action->Visible());
}

// The component is on its way out, so the pointers are simply dropped and nothing is unregistered
// from it.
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

// Returning false, as happens without a handler, makes WndProc offer the wheel to the parent.
bool TControl::DoMouseWheel(TShiftState shift, int32_t delta, TPoint mouse_pos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, mouse_pos, handled);
  return handled;
}

// OnContextPopup comes first and can suppress the menu by setting handled. False tells WndProc to
// pass the request to the parent.
bool TControl::DoContextPopup(TPoint mouse_pos) {
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, mouse_pos, handled);
  if (handled) return true;
  if (popup_menu_ != nullptr && popup_menu_->AutoPopup()) {
    TPoint at = mouse_pos;
    // A position of (-1, -1) means the request came from the keyboard, so the menu opens at the
    // control's own corner.
    if (at.x == -1 && at.y == -1) at = ClientToScreen({0, 0});
    popup_menu_->SetPopupComponent(this);
    popup_menu_->Popup(at.x, at.y);
    return true;
  }
  return false;
}

bool TControl::MouseCapture() const { return CaptureControl() == this; }

void TControl::SetMouseCapture(bool v) {
  // This also keeps a control from releasing a capture held by another: for it MouseCapture is
  // already false.
  if (v == MouseCapture()) return;
  SetCaptureControl(v ? this : nullptr);
}

void TControl::SetZOrder(bool topmost) {
  if (parent_ == nullptr) return;
  auto& list = parent_->controls_;
  // The list runs from back to front, so the topmost control is the last one. Taking the control
  // out first keeps it from being listed twice.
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
  // A graphic control ignores Invalidate while hidden, so the call has to come before the flag
  // goes off and after it goes on.
  if (!v) Invalidate();
  visible_ = v;
  if (v) Invalidate();
  Perform(CM_VISIBLECHANGED, v, 0);
}

// A control shows only if it and all its parents are visible and the topmost one is a form. A
// visible control that stands alone is not showing.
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
    // Written directly, because SetColor would switch inheritance off again.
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
    // The copy above can fire the font's change hook, which clears this flag.
    parent_font_ = true;
  }
}

void TControl::SetCaption(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  Invalidate();
  Perform(CM_TEXTCHANGED, 0, 0);
}

// Runs the handler at once, without a message queue, and returns what it left in Result, or 0 if
// it set nothing.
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

// Does nothing while another drag is running. A negative threshold means 5 pixels. The capture
// keeps mouse messages coming to this control after the pointer leaves it.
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
    // The drag starts once either axis reaches the threshold: with 5, a move of (4, 4) is still
    // ignored, and (5, 0) starts it.
    if (std::abs(screen.x - d.start.x) < d.threshold && std::abs(screen.y - d.start.y) < d.threshold)
      return;
    d.started = true;
  }
  TWinControl* form = ParentForm();
  // Without a form around it, a windowed control searches its own children.
  if (form == nullptr) form = dynamic_cast<TWinControl*>(this);
  TControl* target = form != nullptr ? FindDragTarget(form, screen) : nullptr;
  // On a change of target the old one is told of the leave before the new one hears of the enter.
  // Acceptance is reset because the old answer says nothing about the new target.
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
  // The shared state is copied and reset before any handler runs, so a handler can start a new
  // drag, and a nested EndDrag stops at the source check.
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
  // A null target with point (0, 0) tells OnEndDrag that nothing took the drop.
  const TPoint p = dropped != nullptr ? dropped->ScreenToClient(ended.at) : TPoint{0, 0};
  DoEndDrag(dropped, p.x, p.y);
}

void TControl::DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept) {
  // A handler starts from acceptance and may refuse by clearing accept; without a handler the drop
  // is refused.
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
  // The cast to 16 bits restores the sign: 0xFFFF becomes -1. Such points occur while the mouse is
  // captured and is left of or above the control.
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
    // Read before DragTo and EndDrag change it. The move that crosses the threshold therefore
    // still reaches MouseMove, and only later ones belong to the drag alone.
    const bool started = Drag().started;
    if (message.Msg == WM_MOUSEMOVE) {
      DragTo(ClientToScreen({x, y}));
      if (started) return;
    } else if (message.Msg == WM_LBUTTONUP) {
      Drag().at = ClientToScreen({x, y});
      // A press that never moved far enough ends its drag here and goes on to the ordinary release
      // below, so it still counts as a click.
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
      // The press only arms the click; the release completes it. A double click arms it too, so
      // with both styles set the handlers run as Click, DblClick, Click.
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
          // The mark is already cleared, so one press gives at most one click. A release outside
          // the control gives none. Click runs before MouseUp.
          if (PtInRect(ClientRect(), {x, y})) Click();
        }
      }
      MouseUp(button, shift, x, y);
      if (button == mbRight) {
        const TPoint p = ClientToScreen({x, y});
        // Packs the screen point as x in the low half and y in the high half. Cutting to 16 bits
        // first keeps the sign of a negative x out of y: (300, -2) becomes 0xFFFE012C, which
        // WndProc unpacks again.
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
  // This range covers moves and button messages; the wheel lies beyond it and has its own case
  // below. Messages handled here do not reach DefaultHandler.
  if (message.Msg >= WM_MOUSEMOVE && message.Msg <= WM_MBUTTONDBLCLK) {
    MouseMessage(message);
    return;
  }
  switch (message.Msg) {
    case WM_CONTEXTMENU: {
      const TPoint p{static_cast<int16_t>(message.LParam & 0xFFFF),
                     static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
      // The point is in screen coordinates, so it can go up to the parent unchanged.
      if (!DoContextPopup(p) && parent_ != nullptr) parent_->Perform(WM_CONTEXTMENU, 0, message.LParam);
      message.Result = 1;
      return;
    }
    case WM_MOUSEWHEEL: {
      // The high half holds a signed distance: 0xFF88 is -120.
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
      // Passed on only by controls that inherit the setting, so one with its own value shields
      // everything inside it.
      if (parent_show_hint_ && parent_) {
        show_hint_ = parent_->ShowHint();
        if (auto* w = dynamic_cast<TWinControl*>(this)) w->NotifyControls(CM_PARENTSHOWHINTCHANGED);
      }
      break;
    default:
      break;
  }
  // Reached by messages the first switch did not finish with; after this they go on to
  // DefaultHandler.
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

// Empty because a plain control has no surface of its own; TGraphicControl supplies a version that
// repaints.
void TControl::Invalidate() {}

void TControl::Repaint() {
  Invalidate();
  if (parent_) parent_->Update();
}

// Climbs to the topmost ancestor, so a form placed inside another yields the outer one. The result
// is null if the top is not a form.
TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// Unlike ClientOrigin, a control without a parent counts as (0, 0), so its place on the screen is
// left out.
gdi::Point TControl::FormOrigin() const {
  if (parent_ == nullptr) return {0, 0};
  const gdi::Point o = ClientFormOrigin(parent_);
  return {o.x + left_, o.y + top_};
}

// Takes the inherited font and colour again once loading is over, when the inheritance flags have
// their stored values.
void TControl::Loaded() {
  TComponent::Loaded();
  if (parent_ && parent_font_) {
    font_->Assign(parent_->Font());
    parent_font_ = true;
  }
  if (parent_ && parent_color_) color_ = parent_->Color();
}

// Joins the parent before TComponent reads the rest, so setters that look at parent_ find it. The
// reader's parent can be this control itself, which must not become its own parent.
void TControl::ReadState(TReader& reader) {
  if (auto* parent = dynamic_cast<TWinControl*>(reader.Parent()); parent && parent != this)
    SetParent(parent);
  TComponent::ReadState(reader);
}

TComponent* TControl::GetParentComponent() const { return parent_; }

// A component that is not a windowed control converts to null, which takes the control out of its
// present parent.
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

// The control has no window, so its rectangle is marked in the parent's window, in the parent's
// client coordinates. With no parent, no window handle yet, or the control hidden, there is
// nothing to mark.
void TGraphicControl::Invalidate() {
  TWinControl* p = Parent();
  if (p == nullptr || !p->HandleAllocated() || !Visible()) return;
  const TRect r = BoundsRect();
  const window::Rect wr{r.left, r.top, r.right, r.bottom};
  window::InvalidateRect(p->Handle(), &wr, true);
}

void TGraphicControl::PaintInto(gdi::Dc& dc) {
  // Paint is passed as a callback, so PaintOnCanvas can set up the canvas, device context and font
  // around the call.
  PaintOnCanvas(canvas_, dc, Font(), [this] { Paint(); });
}

}  // namespace platform::forms
