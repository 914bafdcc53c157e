// The plot's object model: everything a plot shows or lets the user touch is a plot object
// (channels, axes, data views, legends, tables, labels, toolbars, limits, data cursors,
// annotations, and the buttons inside toolbars, legends and tables). The classes here hold
// what all of them share: identity, visibility, layer, selection, change notification and
// the mouse and popup-menu plumbing (TgPlotObject); the wiring to a plot's switchboard
// (TgPlotManagerObject); a place around the data view (TgPlotLayoutObject); clickable
// sub-objects (TgPlotButton).
//
// An object never paints or invalidates a window itself: it reports through hooks that
// its owner wires when the object is created, and the plot turns them into repaints and
// events. A hook is called only when set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/plot/translation_table.h"
#include "platform/forms/controls.h"
#include "platform/forms/graphics.h"
#include "platform/forms/menus.h"

namespace brindle {

class TgPlotObject;

// What plot objects ask of the plot that owns them: the translation of fixed words and the
// events that report an object's focus and popup menu.
class TgPlotObjectOwner {
 public:
  virtual ~TgPlotObjectOwner() = default;
  // text through the plot's translation table.
  virtual std::string Translate(const std::string& text) const = 0;
  // object became selected (deselected).
  virtual void DoGotFocus(TgPlotObject* object) = 0;
  virtual void DoLostFocus(TgPlotObject* object) = 0;
  // Before object shows its popup menu; setting cancel suppresses the menu.
  virtual void DoPopupMenu(TgPlotObject* object, bool& cancel, int32_t screen_x,
                           int32_t screen_y) = 0;
};

// The four hooks every managed object and every manager takes at construction.
struct TgPlotObjectHooks {
  TgPlotNotifyLink on_change;
  TgPlotNotifyLink on_insert;
  TgPlotNotifyLink on_remove;
  TgPlotNotifyLink on_rename;
};

// What the mouse handlers of an object receive. x, y are client pixels of the plot;
// oriented_x, oriented_y the same point, exchanged when the plot exchanges its X and Y
// directions.
struct TgPlotMouseRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t spare1 = 0;
  int32_t spare2 = 0;
  int32_t oriented_x = 0;
  int32_t oriented_y = 0;
  bool double_click = false;             // moves and releases
  pf::TMouseButton button = pf::mbLeft;  // filled for presses only
};

// The hint a hovered object asks for: its text and the top-left pixel of its box.
struct TgPlotHintRecord {
  std::string text;
  int32_t top = 0;
  int32_t left = 0;
  int32_t spare = 0;
};

// What a legend shows of a channel, filled by the channel kind.
struct TgPlotLegendFacts {
  bool listed = false;  // VisibleInLegend
  std::string title;    // TitleText
  pf::TColor color = pf::clRed;
  int32_t line_style = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
  int32_t count = 0;       // points held
  double newest_x = 0;
  double newest_y = 0;
  double y_max = 0;
  double y_min = 0;
  double y_mean = 0;
  TgPlotObject* x_axis = nullptr;  // null when the channel's axis does not resolve
  TgPlotObject* y_axis = nullptr;
  std::string cursor_x_text;  // CursorXText, CursorYText
  std::string cursor_y_text;
};

// What a legend shows of an axis, filled by the axis kind.
struct TgPlotAxisLegendFacts {
  std::string title;
  int32_t legend_text_min_width = 0;
  int32_t cursor_text_min_width = 0;
};

class TgPlotObject : public pf::TPersistent {
 public:
  KVX_FORMS_CLASS(TgPlotObject, pf::TPersistent)
  // Any hook may be unset. Visible, Enabled and PopupEnabled start true, Layer 100.
  TgPlotObject(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  // Reports the removal (OnRemove) unless a kind already did, then OnLayoutChange and
  // OnChange, so the layout is redone and the plot repaints.
  ~TgPlotObject() override;

  TgPlotObjectOwner* Owner() const { return owner_; }

  // Name: on a change the old name becomes PreviousName, then OnRename, then DoChange.
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  const std::string& PreviousName() const { return previous_name_; }
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  bool Enabled() const { return enabled_; }
  // Disabling ends a press in progress and deselects the object.
  virtual void SetEnabled(bool value);
  int32_t Layer() const { return layer_; }
  void SetLayer(int32_t value);
  bool PopupEnabled() const { return popup_enabled_; }
  void SetPopupEnabled(bool value);

  bool UserSelected() const { return user_selected_; }
  // On a change: RepaintNow, then LostFocus, or OnSelected and GotFocus.
  void SetUserSelected(bool value);
  bool UserCanEdit() const { return user_can_edit_; }
  void SetUserCanEdit(bool value) { user_can_edit_ = value; }
  bool XYAxesReverse() const { return xy_axes_reverse_; }
  virtual void SetXYAxesReverse(bool value) { xy_axes_reverse_ = value; }
  bool DrawReady() const { return draw_ready_; }
  pf::TShiftState ShiftState() const { return shift_state_; }
  void SetShiftState(pf::TShiftState value) { shift_state_ = value; }
  bool MouseIsDown() const { return mouse_down_; }

  // Hooks. OnChange, OnInsert, OnRemove and OnRename come from the constructor; the
  // layout manager sets OnLayoutChange, the switchboard the other three.
  TgPlotNotifyLink OnChange;
  TgPlotNotifyLink OnLayoutChange;
  TgPlotNotifyLink OnRemove;
  TgPlotNotifyLink OnInsert;
  TgPlotNotifyLink OnRename;
  TgPlotNotifyLink OnSelected;
  TgPlotNotifyLink OnEdit;
  TgPlotNotifyLink OnRepaintNow;

  // OnChange(this).
  virtual void DoChange();
  // OnLayoutChange(this), then DoChange.
  virtual void DoLayoutChange();
  // Another object is being removed: drop every reference to it.
  virtual void ObjectRemoved(TgPlotObject* object) {}
  // Another object was renamed: rewrite every stored name that referred to it.
  virtual void ObjectRenamed(TgPlotObject* object) {}
  // Another object became selected; single-selection kinds deselect themselves.
  virtual void ObjectSelected(TgPlotObject* object) {}
  // Per-paint work before drawing; sets DrawReady.
  virtual void PrepareDraw(pf::TCanvas& canvas) { draw_ready_ = true; }
  virtual void Draw(pf::TCanvas& canvas, pf::TColor background_color) {}

  // Input entry points. A disabled object ignores presses. A right press fires the plot's
  // popup event and, unless cancelled, fills popup_menu and shows it at the screen point
  // (only when PopupEnabled); a left press starts the object's press.
  virtual void DoMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y,
                           int32_t screen_x, int32_t screen_y, pf::TPopupMenu* popup_menu);
  // MouseMoveDown while the press lasts, else MouseHover with the hint record.
  virtual void DoMouseMove(TgPlotHintRecord& hint, pf::TShiftState shift, int32_t x, int32_t y,
                           int32_t screen_x, int32_t screen_y, bool double_click);
  // MouseUp, then the press ends.
  virtual void DoMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y,
                         int32_t screen_x, int32_t screen_y, bool double_click);
  // Whether the point belongs to the object.
  virtual bool HitTest(const TgPlotMouseRecord& mouse) { return false; }
  // Whether the object took the wheel turn.
  virtual bool DoMouseWheel(pf::TShiftState shift, int32_t wheel_delta, pf::TPoint mouse_pos) {
    return false;
  }
  virtual void MouseHover(const TgPlotMouseRecord& mouse, TgPlotHintRecord& hint) {}
  virtual void MouseDown(const TgPlotMouseRecord& mouse) {}
  virtual void MouseMoveDown(const TgPlotMouseRecord& mouse) {}
  virtual void MouseUp(const TgPlotMouseRecord& mouse) {}
  // Forwarded to the owner's focus events.
  virtual void GotFocus();
  virtual void LostFocus();
  virtual void MouseLeave() {}
  // The object that takes the mouse at (x, y), remembered as the mouse target; the base
  // answers itself.
  virtual TgPlotObject* GetMouseTarget(int32_t x, int32_t y);
  // The cursor to show: asked of a different mouse target when one is stored, else the
  // default cursor (0).
  virtual pf::TCursor GetMouseCursor(pf::TPoint point);
  virtual void KeyDown(uint16_t& key, pf::TShiftState shift) {}

  // The legend's view of channels and axes; other objects answer false and draw nothing.
  virtual bool LegendFacts(TgPlotLegendFacts& facts) { return false; }
  // A channel's marker sample centred on (x, y).
  virtual void DrawLegendMarker(pf::TCanvas& canvas, int32_t x, int32_t y) {}
  // A channel's entry in a legend (empty when it has none), for hits on the channel.
  virtual void SetLegendRect(const pf::TRect& rect) {}
  virtual bool AxisLegendFacts(TgPlotAxisLegendFacts& facts) { return false; }
  // An axis's text of value in a legend.
  virtual std::string LegendText(double value) { return std::string(); }
  // OnInsert(this): registers the object everywhere. Called once after construction or
  // after a form reader filled the object.
  virtual void Insert();
  // Frees every item of the menu; kinds then add theirs and call AddEditMenuItem.
  virtual void BuildPopupMenu(pf::TPopupMenu* popup_menu);

  // OnRepaintNow(this): the plot repaints at once.
  void RepaintNow();
  // text through the owner's translation table (text itself without an owner).
  std::string Translate(const std::string& text) const;
  // When UserCanEdit: appends "Edit..." (translated), whose click calls OnEdit(this).
  void AddEditMenuItem(pf::TPopupMenu* popup_menu);
  // Layer as six decimal digits, the key that orders drawing.
  std::string LayerKey() const;
  // (x, y), exchanged when XYAxesReverse.
  pf::TPoint OrientPoint(int32_t x, int32_t y) const;

 protected:
  void SetDrawReady(bool value) { draw_ready_ = value; }
  // For kinds that need their own class while the removal is heard: called first in
  // their destructor, it reports OnRemove once.
  void ReportRemoval();
  TgPlotMouseRecord MakeMouseRecord(int32_t x, int32_t y) const;

  // Store-when-different helpers; notify is DoChange, DoLayoutChange or null.
  using Notify = void (TgPlotObject::*)();
  void SetBooleanValue(bool value, bool& field, Notify notify);
  void SetIntegerValue(int32_t value, int32_t& field, Notify notify);
  // Equal only when neither is less or greater than the other.
  void SetDoubleValue(double value, double& field, Notify notify);
  void SetStringValue(const std::string& value, std::string& field, Notify notify);

  bool mouse_down_ = false;
  TgPlotObject* mouse_target_ = nullptr;

 private:
  std::string name_;
  bool visible_ = true;
  bool enabled_ = true;
  int32_t layer_ = 100;
  bool popup_enabled_ = true;
  std::string previous_name_;
  TgPlotObjectOwner* owner_;
  pf::TShiftState shift_state_;
  bool user_selected_ = false;
  bool user_can_edit_ = false;
  bool xy_axes_reverse_ = false;
  bool draw_ready_ = false;
  bool removal_reported_ = false;
};

// An object that a manager holds: it cannot live without its owner and the four hooks.
class TgPlotManagerObject : public TgPlotObject {
 public:
  KVX_FORMS_CLASS(TgPlotManagerObject, TgPlotObject)
  // Throws pf::Exception, checked in this order: "Owner must be assigned",
  // "OnChange event handler can not be null", "OnInsert event handler can not be null",
  // "OnRemove event handler can not be null", "AOnRename event handler can not be null".
  TgPlotManagerObject(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
};

// Integer rectangle of the layout: sides stored bottom, left, top, right.
struct TgPlotLayoutRect {
  int32_t bottom = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  bool operator==(const TgPlotLayoutRect&) const = default;
};

// An object placed around the data view by the layout pass: ZOrder is its ring counted
// from the data view, Horizontal says whether it stands above or below it (else left or
// right), and StartPercent .. StopPercent is the stretch of its side it covers.
class TgPlotLayoutObject : public TgPlotManagerObject {
 public:
  KVX_FORMS_CLASS(TgPlotLayoutObject, TgPlotManagerObject)
  TgPlotLayoutObject(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  // Reports the removal while the layout fields are still there.
  ~TgPlotLayoutObject() override;

  // The percents keep the object at least 5 % long: moving one end too close pushes the
  // other, and at the side's end pulls the moved one back. Values are clamped to 0 .. 100
  // (anything that is not at least 0, NaN included, counts as 0).
  double StartPercent() const { return start_percent_; }
  void SetStartPercent(double value);
  double StopPercent() const { return stop_percent_; }
  void SetStopPercent(double value);
  // Both at once, without the 5 % rule (the layout preview's drag), then DoChange.
  void SetPercents(double start, double stop);
  int32_t ZOrder() const { return z_order_; }
  void SetZOrder(int32_t value) { SetIntegerValue(value, z_order_, &TgPlotObject::DoLayoutChange); }
  bool Horizontal() const { return horizontal_; }
  void SetHorizontal(bool value) {
    SetBooleanValue(value, horizontal_, &TgPlotObject::DoLayoutChange);
  }
  // Beyond the data view (set by the layout manager).
  bool FarSide() const { return far_side_; }
  void SetFarSide(bool value) { SetBooleanValue(value, far_side_, &TgPlotObject::DoChange); }
  bool ForceStacking() const { return force_stacking_; }
  void SetForceStacking(bool value) {
    SetBooleanValue(value, force_stacking_, &TgPlotObject::DoLayoutChange);
  }

  // Written by the layout pass without notification.
  const TgPlotLayoutRect& DrawRect() const { return draw_rect_; }
  void SetDrawRect(const TgPlotLayoutRect& rect) { draw_rect_ = rect; }
  int32_t Width() const { return draw_rect_.right - draw_rect_.left; }
  int32_t Height() const { return draw_rect_.bottom - draw_rect_.top; }
  bool StackedBefore() const { return stacked_before_; }
  void SetStackedBefore(bool value) { stacked_before_ = value; }
  bool StackedAfter() const { return stacked_after_; }
  void SetStackedAfter(bool value) { stacked_after_ = value; }
  // The object's block in the layout preview.
  const TgPlotLayoutRect& ViewerRect() const { return viewer_rect_; }
  void SetViewerRect(const TgPlotLayoutRect& rect) { viewer_rect_ = rect; }

  // ZOrder as three decimal digits; StartPercent rounded, as three.
  std::string ZOrderKey() const;
  std::string StartPercentKey() const;

  // The point lies in the draw rectangle (right column and bottom row excluded).
  bool HitTest(const TgPlotMouseRecord& mouse) override;
  // OnInsert, then OnLayoutChange.
  void Insert() override;
  virtual bool IsHorizontal() const { return horizontal_; }
  bool IsVertical() const { return !IsHorizontal(); }
  // Pixels the object needs across its ring.
  virtual int32_t RequiredThickness(pf::TCanvas& canvas) { return 0; }
  // Pixels the object needs beyond the ends of its ring.
  virtual int32_t RequiredOverhang(pf::TCanvas& canvas) { return 0; }

 private:
  double stop_percent_ = 100.0;
  double start_percent_ = 0.0;
  int32_t z_order_ = 0;
  bool horizontal_ = false;
  bool far_side_ = false;
  TgPlotLayoutRect draw_rect_;
  bool stacked_before_ = false;
  bool stacked_after_ = false;
  TgPlotLayoutRect viewer_rect_;
  bool force_stacking_ = false;
};

// A clickable sub-object of a toolbar, legend or table, wired by its container after
// construction. An auto-repeat button clicks 500 ms after its press and then every 50 ms
// until released; a button of a group (GroupIndex not 0) lets its container release the
// others of the group before it clicks.
class TgPlotButton : public TgPlotObject {
 public:
  KVX_FORMS_CLASS(TgPlotButton, TgPlotObject)
  TgPlotButton(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotButton() override;

  // Left, top, right, bottom; the release test excludes the right column and bottom row.
  const pf::TRect& ButtonRect() const { return rect_; }
  void SetButtonRect(const pf::TRect& rect) { rect_ = rect; }
  bool Down() const { return down_; }
  // On a change: OnInvalidate, then OnDownChange.
  void SetDown(bool value);
  bool AutoRepeat() const { return auto_repeat_; }
  void SetAutoRepeat(bool value) { auto_repeat_ = value; }
  int32_t GroupIndex() const { return group_index_; }
  void SetGroupIndex(int32_t value) { group_index_ = value; }

  TgPlotNotifyLink OnClick;
  TgPlotNotifyLink OnGroupClick;
  TgPlotNotifyLink OnInvalidate;
  TgPlotNotifyLink OnDownChange;

  // A disabled button stops repeating.
  void SetEnabled(bool value) override;
  void MouseDown(const TgPlotMouseRecord& mouse) override;
  void MouseUp(const TgPlotMouseRecord& mouse) override;

  // The repeat timer while a repeating press lasts, else null.
  pf::TTimer* RepeatTimer() const { return repeat_timer_.get(); }
  // One tick of the repeat timer: the first after a press sets the 50 ms pace.
  void RepeatTick();

 private:
  pf::TRect rect_;
  bool down_ = false;
  std::unique_ptr<pf::TTimer> repeat_timer_;
  bool repeat_started_ = false;
  bool auto_repeat_ = false;
  int32_t group_index_ = 0;
};

// The plain rectangle the plot keeps while painting, one per reserved screen region.
struct TgPlotRectObject {
  pf::TRect rect;
};

// A menu item that stands for a plot object, by name.
class TgMenuItem : public pf::TMenuItem {
 public:
  KVX_FORMS_CLASS(TgMenuItem, pf::TMenuItem)
  explicit TgMenuItem(pf::TComponent* owner) : TMenuItem(owner) {}
  const std::string& ObjectName() const { return object_name_; }
  void SetObjectName(const std::string& value) { object_name_ = value; }

 private:
  std::string object_name_;
};

}  // namespace brindle
