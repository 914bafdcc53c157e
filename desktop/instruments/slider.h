// The linear slider: a track, a movable pointer in one of five styles and a tick scale
// beside the track, vertical or horizontal. The user drags the pointer, clicks on the
// track, uses the arrow, page, Home and End keys or turns the wheel; programs set
// Position. A user's change goes out to OPC when it is finished, a program's at once.
//
// Geometry is worked out at every paint (Layout); state the tests look at (dragging, key
// held, the last layout) is kept apart from the drawing.
#pragma once

#include <cstdint>

#include "desktop/instruments/scale_component.h"

namespace brindle {

enum TgSliderPointerStyle { gspsLed, gspsPointer, gspsBar, gspsLightBar, gspsBarColor };
KVX_FORMS_ENUM(TgSliderPointerStyle, gspsLed, gspsPointer, gspsBar, gspsLightBar, gspsBarColor)

enum TgSliderTrackStyle { gstsBox, gstsLine, gstsBevelLowered, gstsBevelRasied };
KVX_FORMS_ENUM(TgSliderTrackStyle, gstsBox, gstsLine, gstsBevelLowered, gstsBevelRasied)

// Dragging from anywhere; paging beside the pointer; jumping to the click.
enum TgSliderMouseControlStyle { gsmcsSlideOnly, gsmcsSlidePage, gsmcsGoto };
KVX_FORMS_ENUM(TgSliderMouseControlStyle, gsmcsSlideOnly, gsmcsSlidePage, gsmcsGoto)

class TgSlider : public TgScaleComponent {
 public:
  KVX_FORMS_CLASS(TgSlider, TgScaleComponent)
  explicit TgSlider(pf::TComponent* owner);

  // Empty space before and after the track along the travel axis.
  int32_t EndsMargin() const { return ends_margin_; }
  void SetEndsMargin(int32_t value) { SetIntegerProperty(value, ends_margin_, 1); }
  pf::TColor PointerIndicatorInactiveColor() const { return indicator_inactive_color_; }
  void SetPointerIndicatorInactiveColor(pf::TColor value) {
    SetColorProperty(value, indicator_inactive_color_, 1);
  }
  pf::TColor PointerIndicatorActiveColor() const { return indicator_active_color_; }
  void SetPointerIndicatorActiveColor(pf::TColor value) {
    SetColorProperty(value, indicator_active_color_, 1);
  }
  double KeyArrowStepSize() const { return key_arrow_step_size_; }
  void SetKeyArrowStepSize(double value) { SetDoubleProperty(value, key_arrow_step_size_, 0); }
  double KeyPageStepSize() const { return key_page_step_size_; }
  void SetKeyPageStepSize(double value) { SetDoubleProperty(value, key_page_step_size_, 0); }
  double MouseWheelStepSize() const { return mouse_wheel_step_size_; }
  void SetMouseWheelStepSize(double value) { SetDoubleProperty(value, mouse_wheel_step_size_, 0); }
  TgOrientation Orientation() const { return orientation_; }
  // Unless loading, a new orientation exchanges Width and Height.
  void SetOrientation(TgOrientation value);
  // The side of the track the ticks stand on.
  TgOrientationSide OrientationTickMarks() const { return orientation_tick_marks_; }
  void SetOrientationTickMarks(TgOrientationSide value) {
    SetProperty(value, orientation_tick_marks_, 1);
  }
  // The pointer's extent along the travel axis.
  int32_t PointerHeight() const { return pointer_height_; }
  void SetPointerHeight(int32_t value) { SetIntegerProperty(value, pointer_height_, 1); }
  TgSliderPointerStyle PointerStyle() const { return pointer_style_; }
  void SetPointerStyle(TgSliderPointerStyle value);
  // The pointer's extent across the track.
  int32_t PointerWidth() const { return pointer_width_; }
  void SetPointerWidth(int32_t value) { SetIntegerProperty(value, pointer_width_, 1); }
  bool ShowFocusRect() const { return show_focus_rect_; }
  void SetShowFocusRect(bool value) { SetBooleanProperty(value, show_focus_rect_, 0); }
  pf::TColor TrackColor() const { return track_color_; }
  void SetTrackColor(pf::TColor value) { SetColorProperty(value, track_color_, 1); }
  TgSliderTrackStyle TrackStyle() const { return track_style_; }
  void SetTrackStyle(TgSliderTrackStyle value) { SetProperty(value, track_style_, 1); }
  TgSliderMouseControlStyle MouseControlStyle() const { return mouse_control_style_; }
  void SetMouseControlStyle(TgSliderMouseControlStyle value) { mouse_control_style_ = value; }
  // PositionMin at the top (vertical) or at the right (horizontal).
  bool ReverseScale() const { return reverse_scale_; }
  void SetReverseScale(bool value) { SetBooleanProperty(value, reverse_scale_, 1); }
  // Track and scale centred across the control.
  bool AutoCenter() const { return auto_center_; }
  void SetAutoCenter(bool value) { SetBooleanProperty(value, auto_center_, 1); }

  // Where the pointer's inset, the track's offset from the edge and the pointer's
  // overhang across the track come from: the LED sits inside the track, the others stand
  // over it.
  int32_t PointerInset() const { return pointer_style_ == gspsLed ? 2 : 0; }
  int32_t TrackOffset() const { return pointer_style_ == gspsLed ? 0 : 5; }
  int32_t PointerOverhang() const { return pointer_style_ == gspsLed ? 0 : 4; }
  // The pointer's travel in pixels; may be 0 or negative for a control too small.
  int32_t TravelLength() const;
  // The pointer's offset along the travel for the current position.
  int32_t PointerOffset() const;

  // Works out the track and the pointer rectangles, shifted by the offsets and the
  // auto-centre offset (the label of PositionMax is measured on canvas). Paint runs it;
  // input runs it on the control's canvas.
  void Layout(pf::TCanvas& canvas);
  const pf::TRect& TrackRect() const { return track_rect_; }
  const pf::TRect& PointerRect() const { return pointer_rect_; }
  int32_t AutoCenterOffset() const { return auto_center_offset_; }

  // The position a click or drag at pixel (along the travel axis of the unshifted
  // client area: X horizontal, Y vertical) stands for, clamped to the range. A control
  // with no travel gives PositionMin.
  double PixelToPosition(int32_t pixel) const;

  bool Dragging() const { return dragging_; }
  bool KeyHeld() const { return key_held_; }

  void PaintToCanvas(pf::TCanvas& canvas) override;
  void PositionUpdated() override;

  void gMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void gMouseMove(pf::TShiftState shift, int32_t x, int32_t y) override;
  void gMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void gWantSpecialKey(uint16_t& char_code, int64_t& result) override;
  void gKeyDown(uint16_t& key, pf::TShiftState shift) override;
  void gKeyUp(uint16_t& key, pf::TShiftState shift) override;
  // Taken only 30 ms or more (by Now) after the last taken one: one step of
  // MouseWheelStepSize in the wheel's direction, finished at once.
  bool gMouseWheel(int32_t wheel_delta, pf::TShiftState shift, pf::TPoint mouse_pos) override;
  void FocusLost() override;

 protected:
  void DefineProperties(pf::TFiler& filer) override;

 private:
  void DrawTrack(pf::TCanvas& canvas);
  void DrawPointer(pf::TCanvas& canvas);
  // Hands the scale its range, orientation and pixels without asking for a repaint.
  void PlaceScale();

  int32_t ends_margin_ = 5;
  pf::TColor indicator_inactive_color_ = pf::clBlack;
  pf::TColor indicator_active_color_ = pf::clRed;
  double key_arrow_step_size_ = 1.0;
  double key_page_step_size_ = 10.0;
  double mouse_wheel_step_size_ = 1.0;
  TgOrientation orientation_ = goVertical;
  TgOrientationSide orientation_tick_marks_ = gosBottomRight;
  int32_t pointer_height_ = 10;
  TgSliderPointerStyle pointer_style_ = gspsLed;
  int32_t pointer_width_ = 15;
  bool show_focus_rect_ = true;
  pf::TColor track_color_ = pf::clWhite;
  TgSliderTrackStyle track_style_ = gstsBox;
  TgSliderMouseControlStyle mouse_control_style_ = gsmcsSlideOnly;
  bool reverse_scale_ = false;
  bool auto_center_ = false;

  pf::TRect track_rect_{};
  pf::TRect pointer_rect_{};
  int32_t auto_center_offset_ = 0;
  bool dragging_ = false;
  bool key_held_ = false;
  int32_t drag_x_ = 0;
  int32_t drag_y_ = 0;
  double drag_position_ = 0;
  pf::TDateTime last_wheel_time_ = 0;
};

}  // namespace brindle
