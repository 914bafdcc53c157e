/*
 * Gives plot objects their shared behaviour: guarded setters that notify on a real change, mouse
 * and popup handling, selection, and the report of their end. Outward traffic runs through
 * callbacks handed to the constructor or attached later, and each is tested before it is called.
 * DoMouseDown, DoMouseMove and DoMouseUp take raw events and pass them on as a mouse record, with
 * mouse_down_ telling a drag from a hover. Layout objects add a start and stop percent and
 * zero-padded text keys; buttons add clicks and auto-repeat.
 */
#include "desktop/plot/plot_object.h"

#include <cmath>
#include <cstdio>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Pads with zeros to at least the given width: 100 with 6 gives 000100. Texts of equal width
// compare as their non-negative numbers do; a longer number is not cut, so 1000 with 3 stays 1000
// and compares below 999.
std::string ZeroPadded(long long value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", digits, value);
  return buf;
}

}  // namespace

// ---- TgPlotObject ----

TgPlotObject::TgPlotObject(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : OnChange(hooks.on_change),
      OnRemove(hooks.on_remove),
      OnInsert(hooks.on_insert),
      OnRename(hooks.on_rename),
      owner_(owner) {}

TgPlotObject::~TgPlotObject() {
  // Removal is reported before the layout change, so the second round of handlers runs with the
  // managers' lists already updated. Only the base part of the object still exists here, so
  // handlers must not rely on a derived type.
  ReportRemoval();
  DoLayoutChange();
}

const ClassInfo& TgPlotObject::StaticClass() {
  using B = TgPlotObject;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotObject")
          .Property("Name", &B::Name, &B::SetName)
          .Default(std::string())
          .Property("Visible", &B::Visible, &B::SetVisible)
          .Default(true)
          .Property("Enabled", &B::Enabled, &B::SetEnabled)
          .Default(true)
          .Property("Layer", &B::Layer, &B::SetLayer)
          .Default(100)
          .Property("PopupEnabled", &B::PopupEnabled, &B::SetPopupEnabled)
          .Default(true)
          .Build();
  return info;
}

void TgPlotObject::ReportRemoval() {
  // Derived destructors may report first, as the layout object's does; the flag keeps the hook to
  // one call per object.
  if (removal_reported_) return;
  removal_reported_ = true;
  if (OnRemove) OnRemove(this);
}

void TgPlotObject::SetName(const std::string& value) {
  if (value == name_) return;
  // Both names are in place before OnRename runs, so its handlers can match the old name and take
  // the new one.
  previous_name_ = name_;
  name_ = value;
  if (OnRename) OnRename(this);
  DoChange();
}

void TgPlotObject::SetVisible(bool value) {
  SetBooleanValue(value, visible_, &TgPlotObject::DoChange);
}

void TgPlotObject::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  if (!value) {
    mouse_down_ = false;
    SetUserSelected(false);
  }
  DoChange();
}

void TgPlotObject::SetLayer(int32_t value) {
  SetIntegerValue(value, layer_, &TgPlotObject::DoChange);
}

void TgPlotObject::SetPopupEnabled(bool value) {
  SetBooleanValue(value, popup_enabled_, &TgPlotObject::DoChange);
}

void TgPlotObject::SetUserSelected(bool value) {
  if (value == user_selected_) return;
  user_selected_ = value;
  RepaintNow();
  if (!value) {
    LostFocus();
  } else {
    if (OnSelected) OnSelected(this);
    GotFocus();
  }
}

void TgPlotObject::DoChange() {
  if (OnChange) OnChange(this);
}

void TgPlotObject::DoLayoutChange() {
  if (OnLayoutChange) OnLayoutChange(this);
  DoChange();
}

TgPlotMouseRecord TgPlotObject::MakeMouseRecord(int32_t x, int32_t y) const {
  TgPlotMouseRecord r;
  r.x = x;
  r.y = y;
  // With the axes reversed, a point at (30, 80) keeps x 30 and y 80 while its oriented pair
  // becomes (80, 30).
  const pf::TPoint oriented = OrientPoint(x, y);
  r.oriented_x = oriented.x;
  r.oriented_y = oriented.y;
  return r;
}

void TgPlotObject::DoMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y,
                               int32_t screen_x, int32_t screen_y, pf::TPopupMenu* popup_menu) {
  if (!enabled_) return;
  TgPlotMouseRecord mouse = MakeMouseRecord(x, y);
  mouse.button = button;
  if (button == pf::mbRight) {
    if (!popup_enabled_) return;
    bool cancel = false;
    if (owner_ != nullptr) owner_->DoPopupMenu(this, cancel, screen_x, screen_y);
    if (cancel || popup_menu == nullptr) return;
    BuildPopupMenu(popup_menu);
    popup_menu->Popup(screen_x, screen_y);
  } else if (button == pf::mbLeft) {
    mouse_down_ = true;
    MouseDown(mouse);
  }
}

void TgPlotObject::DoMouseMove(TgPlotHintRecord& hint, pf::TShiftState shift, int32_t x, int32_t y,
                               int32_t screen_x, int32_t screen_y, bool double_click) {
  TgPlotMouseRecord mouse = MakeMouseRecord(x, y);
  mouse.double_click = double_click;
  if (mouse_down_) {
    MouseMoveDown(mouse);
  } else {
    MouseHover(mouse, hint);
  }
}

void TgPlotObject::DoMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y,
                             int32_t screen_x, int32_t screen_y, bool double_click) {
  TgPlotMouseRecord mouse = MakeMouseRecord(x, y);
  mouse.double_click = double_click;
  // The flag is cleared after MouseUp, because TgPlotButton::MouseUp reads it to tell whether the
  // press began on the button.
  MouseUp(mouse);
  mouse_down_ = false;
}

void TgPlotObject::GotFocus() {
  if (owner_ != nullptr) owner_->DoGotFocus(this);
}

void TgPlotObject::LostFocus() {
  if (owner_ != nullptr) owner_->DoLostFocus(this);
}

TgPlotObject* TgPlotObject::GetMouseTarget(int32_t x, int32_t y) {
  mouse_target_ = this;
  return this;
}

pf::TCursor TgPlotObject::GetMouseCursor(pf::TPoint point) {
  if (mouse_target_ != nullptr && mouse_target_ != this) {
    return mouse_target_->GetMouseCursor(point);
  }
  if (mouse_target_ == nullptr) mouse_target_ = this;
  return pf::crDefault;
}

void TgPlotObject::Insert() {
  if (OnInsert) OnInsert(this);
}

void TgPlotObject::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  pf::TMenuItem* items = popup_menu->Items();
  // Runs backwards so that removing an item does not shift the ones still to come.
  for (int i = items->Count() - 1; i >= 0; --i) {
    pf::TMenuItem* item = items->Items(i);
    items->Remove(item);
    delete item;
  }
}

void TgPlotObject::RepaintNow() {
  if (OnRepaintNow) OnRepaintNow(this);
}

std::string TgPlotObject::Translate(const std::string& text) const {
  return owner_ != nullptr ? owner_->Translate(text) : text;
}

void TgPlotObject::AddEditMenuItem(pf::TPopupMenu* popup_menu) {
  if (!user_can_edit_) return;
  auto* item = new pf::TMenuItem(popup_menu);
  item->SetCaption(Translate("Edit..."));
  item->SetVisible(true);
  item->OnClick = pf::TNotifyEvent([this](pf::TObject*) {
    if (OnEdit) OnEdit(this);
  });
  popup_menu->Items()->Add(item);
}

std::string TgPlotObject::LayerKey() const { return ZeroPadded(layer_, 6); }

pf::TPoint TgPlotObject::OrientPoint(int32_t x, int32_t y) const {
  return xy_axes_reverse_ ? pf::Point(y, x) : pf::Point(x, y);
}

void TgPlotObject::SetBooleanValue(bool value, bool& field, Notify notify) {
  // The shared setter pattern: an equal value is ignored, the field is written before notify so
  // handlers read the new value, and a null notify stores it silently.
  if (value == field) return;
  field = value;
  if (notify != nullptr) (this->*notify)();
}

void TgPlotObject::SetIntegerValue(int32_t value, int32_t& field, Notify notify) {
  if (value == field) return;
  field = value;
  if (notify != nullptr) (this->*notify)();
}

void TgPlotObject::SetDoubleValue(double value, double& field, Notify notify) {
  // Neither test holds for NaN, so a NaN value leaves the field as it was and sends no notice.
  if (!(value < field) && !(value > field)) return;
  field = value;
  if (notify != nullptr) (this->*notify)();
}

void TgPlotObject::SetStringValue(const std::string& value, std::string& field, Notify notify) {
  if (value == field) return;
  field = value;
  if (notify != nullptr) (this->*notify)();
}

// ---- TgPlotManagerObject ----

TgPlotManagerObject::TgPlotManagerObject(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotObject(owner, hooks) {
  // A throw here comes after the base part is complete, so ~TgPlotObject runs and calls whichever
  // of the remove and change hooks are set, for an object that was never inserted.
  if (owner == nullptr) throw pf::Exception("Owner must be assigned");
  if (!hooks.on_change) throw pf::Exception("OnChange event handler can not be null");
  if (!hooks.on_insert) throw pf::Exception("OnInsert event handler can not be null");
  if (!hooks.on_remove) throw pf::Exception("OnRemove event handler can not be null");
  if (!hooks.on_rename) throw pf::Exception("AOnRename event handler can not be null");
}

const ClassInfo& TgPlotManagerObject::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgPlotManagerObject>("TgPlotManagerObject").Build();
  return info;
}

// ---- TgPlotLayoutObject ----

TgPlotLayoutObject::TgPlotLayoutObject(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotManagerObject(owner, hooks) {}

// Reports while the object still is a TgPlotLayoutObject, so a handler's dynamic_cast to that type
// succeeds; in the base destructor it would fail.
TgPlotLayoutObject::~TgPlotLayoutObject() { ReportRemoval(); }

const ClassInfo& TgPlotLayoutObject::StaticClass() {
  using B = TgPlotLayoutObject;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotLayoutObject")
          .Property("StopPercent", &B::StopPercent, &B::SetStopPercent)
          .Default(100.0)
          .Property("StartPercent", &B::StartPercent, &B::SetStartPercent)
          .Default(0.0)
          .Property("ZOrder", &B::ZOrder, &B::SetZOrder)
          .Default(0)
          .Property("Horizontal", &B::Horizontal, &B::SetHorizontal)
          .Default(false)
          .Build();
  return info;
}

void TgPlotLayoutObject::SetStartPercent(double value) {
  // The negated test also turns NaN into 0.
  if (!(value >= 0)) value = 0;
  if (value > 100) value = 100;
  // Keeps at least 5 between start and stop by pushing stop ahead. With stop at 60, a start of 58
  // moves stop to 63; with stop at 100, a start of 97 would need 102, so stop stays at 100 and
  // start becomes 95.
  if (stop_percent_ - value < 5) {
    stop_percent_ = value + 5;
    if (stop_percent_ > 100) {
      stop_percent_ = 100;
      value = 95;
    }
  }
  SetDoubleValue(value, start_percent_, &TgPlotObject::DoChange);
}

void TgPlotLayoutObject::SetStopPercent(double value) {
  if (!(value >= 0)) value = 0;
  if (value > 100) value = 100;
  // The mirror case pushes start back: with start at 40, a stop of 42 moves start to 37. With
  // start at 0, a stop of 3 would put start at -2, so start stays 0 and stop becomes 5.
  if (value - start_percent_ < 5) {
    start_percent_ = value - 5;
    if (start_percent_ < 0) {
      start_percent_ = 0;
      value = 5;
    }
  }
  SetDoubleValue(value, stop_percent_, &TgPlotObject::DoChange);
}

void TgPlotLayoutObject::SetPercents(double start, double stop) {
  // Stores the pair as given, without the limits or the gap of 5 that the single setters keep, so
  // the caller must supply a valid pair. One notice covers both.
  start_percent_ = start;
  stop_percent_ = stop;
  DoChange();
}

std::string TgPlotLayoutObject::ZOrderKey() const { return ZeroPadded(z_order_, 3); }

std::string TgPlotLayoutObject::StartPercentKey() const {
  // Round half to even, as the drawing code rounds.
  return ZeroPadded(static_cast<long long>(std::nearbyint(start_percent_)), 3);
}

bool TgPlotLayoutObject::HitTest(const TgPlotMouseRecord& mouse) {
  // Left and top edges belong to the rectangle, right and bottom do not, so neighbours that share
  // an edge do not both claim a point on it; an empty rectangle is never hit. Raw, not oriented,
  // coordinates are compared.
  return mouse.x >= draw_rect_.left && mouse.x < draw_rect_.right && mouse.y >= draw_rect_.top &&
         mouse.y < draw_rect_.bottom;
}

void TgPlotLayoutObject::Insert() {
  TgPlotObject::Insert();
  if (OnLayoutChange) OnLayoutChange(this);
}

// ---- TgPlotButton ----

TgPlotButton::TgPlotButton(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotObject(owner, hooks) {
  SetEnabled(true);
}

TgPlotButton::~TgPlotButton() = default;

const ClassInfo& TgPlotButton::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgPlotButton>("TgPlotButton").Build();
  return info;
}

void TgPlotButton::SetDown(bool value) {
  if (value == down_) return;
  down_ = value;
  if (OnInvalidate) OnInvalidate(this);
  if (OnDownChange) OnDownChange(this);
}

void TgPlotButton::SetEnabled(bool value) {
  TgPlotObject::SetEnabled(value);
  // Disabling during a press frees the timer, which stops the repeat.
  if (!Enabled()) repeat_timer_.reset();
}

void TgPlotButton::MouseDown(const TgPlotMouseRecord& mouse) {
  if (auto_repeat_) {
    if (!repeat_timer_) repeat_timer_ = std::make_unique<pf::TTimer>(nullptr);
    // The first repeat waits 500 ms, and RepeatTick then shortens the interval to 50 ms. A button
    // held for 620 ms clicks at about 500, 550 and 600.
    repeat_timer_->SetInterval(500);
    repeat_timer_->SetOnTimer(pf::TNotifyEvent([this](pf::TObject*) { RepeatTick(); }));
    repeat_timer_->SetEnabled(true);
    repeat_started_ = true;
  }
  if (OnInvalidate) OnInvalidate(this);
}

void TgPlotButton::RepeatTick() {
  if (repeat_started_) {
    if (repeat_timer_) repeat_timer_->SetInterval(50);
    repeat_started_ = false;
  }
  if (OnClick) OnClick(this);
  if (OnInvalidate) OnInvalidate(this);
}

void TgPlotButton::MouseUp(const TgPlotMouseRecord& mouse) {
  // A release is ignored when no press began here, or when disabling has cleared the flag in the
  // meantime.
  if (!mouse_down_) return;
  mouse_down_ = false;
  repeat_timer_.reset();
  if (OnInvalidate) OnInvalidate(this);
  // A release outside the button gives no click, but the redraw above has already been asked for.
  if (!pf::PtInRect(rect_, pf::Point(mouse.x, mouse.y))) return;
  if (group_index_ != 0 && OnGroupClick) OnGroupClick(this);
  if (OnClick) OnClick(this);
}

const ClassInfo& TgMenuItem::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgMenuItem>("TgMenuItem").Build();
  return info;
}

}  // namespace brindle
