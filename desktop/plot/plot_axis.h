// The plot's axes: a layout object that owns one value range, maps values to pixels
// through TgPlotScale, lays its ticks with the tick core and draws its scale line,
// tick marks, labels and title beside the data view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/plot/axis_scale.h"
#include "desktop/plot/axis_tracking.h"
#include "desktop/plot/plot_object.h"

namespace brindle {

class TgPlotComponent;

// How drags, wheel steps and keys change an axis's range; the plot's first toolbar sets it
// for every axis (scroll without one).
enum class TgPlotAxesMode { kScroll, kZoom };

class TgPlotAxis : public TgPlotLayoutObject {
 public:
  KVX_FORMS_CLASS(TgPlotAxis, TgPlotLayoutObject)
  TgPlotAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotAxis() override;

  // Clamped to ±1E300; a change fires the plot's min event, then (outside SetMinSpan) the
  // min-span event with the span on both sides.
  double Min() const { return min_; }
  void SetMin(double value);
  // Clamped to 1E-300 .. 1E300, with events as for Min.
  double Span() const { return span_; }
  void SetSpan(double value);
  double Max() const { return min_ + span_; }
  // Both at once: nothing when unchanged, else one min-span event with old and new values.
  void SetMinSpan(double min, double span);
  // A channel's new value: while TrackingEnabled the range follows it in TrackingStyle
  // (the first value places the range by TrackingAlignFirstStyle).
  void TrackValue(double value);
  // The next tracked value aligns the range again.
  void ResetTracking() { first_value_aligned_ = false; }

  // Range changes, each through SetMinSpan.
  // fraction × Span along the scale (decades on a log scale), within the scroll limits.
  void Scroll(double fraction);
  // Span divided by 10^power about the middle.
  void ZoomByPower(double power);
  // Span times factor about the middle; throws pf::Exception for a factor not above 0 on a
  // linear axis, leaving the range.
  void Zoom(double factor);
  // The values under a pixel rectangle of the current scale.
  void ZoomToRect(const pf::TRect& rect);
  // Over the channels bound to this axis by name; nothing without usable data.
  void ZoomToFit();
  // Pausing keeps Min, Span and LabelsMinLength here; resuming restores them when
  // RestoreValuesOnResume.
  void SaveResumeValues();
  double ResumeMin() const { return resume_min_; }
  double ResumeSpan() const { return resume_span_; }
  TgPlotAxesMode AxesMode() const;

  double DesiredStart() const { return desired_start_; }
  void SetDesiredStart(double value) {
    SetDoubleValue(value, desired_start_, &TgPlotObject::DoChange);
  }
  // Clamped to 0 .. 1E300 (NaN counts as 0).
  double DesiredIncrement() const { return desired_increment_; }
  void SetDesiredIncrement(double value);
  bool ReverseScale() const { return reverse_scale_; }
  void SetReverseScale(bool value) {
    SetBooleanValue(value, reverse_scale_, &TgPlotObject::DoChange);
  }
  int32_t InnerMargin() const { return inner_margin_; }
  void SetInnerMargin(int32_t value) {
    SetIntegerValue(value, inner_margin_, &TgPlotObject::DoChange);
  }
  int32_t OuterMargin() const { return outer_margin_; }
  void SetOuterMargin(int32_t value) {
    SetIntegerValue(value, outer_margin_, &TgPlotObject::DoChange);
  }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& value) {
    SetStringValue(value, title_, &TgPlotObject::DoChange);
  }
  double TitleMargin() const { return title_margin_; }
  void SetTitleMargin(double value) {
    SetDoubleValue(value, title_margin_, &TgPlotObject::DoChange);
  }
  // Owned; a change of either font notifies.
  pf::TFont* TitleFont() const { return title_font_; }
  void SetTitleFont(pf::TFont* value) { title_font_->Assign(value); }
  pf::TFont* LabelsFont() const { return labels_font_; }
  void SetLabelsFont(pf::TFont* value) { labels_font_->Assign(value); }
  bool TitleShow() const { return title_show_; }
  void SetTitleShow(bool value) { SetBooleanValue(value, title_show_, &TgPlotObject::DoChange); }
  int32_t MajorLength() const { return major_length_; }
  void SetMajorLength(int32_t value) {
    SetIntegerValue(value, major_length_, &TgPlotObject::DoChange);
  }
  int32_t MinorLength() const { return minor_length_; }
  void SetMinorLength(int32_t value) {
    SetIntegerValue(value, minor_length_, &TgPlotObject::DoChange);
  }
  int32_t MinorCount() const { return minor_count_; }
  void SetMinorCount(int32_t value) {
    SetIntegerValue(value, minor_count_, &TgPlotObject::DoChange);
  }
  bool LabelsVisible() const { return labels_visible_; }
  void SetLabelsVisible(bool value) {
    SetBooleanValue(value, labels_visible_, &TgPlotObject::DoChange);
  }
  double LabelsMargin() const { return labels_margin_; }
  void SetLabelsMargin(double value) {
    SetDoubleValue(value, labels_margin_, &TgPlotObject::DoChange);
  }
  double LabelSeparation() const { return label_separation_; }
  void SetLabelSeparation(double value) {
    SetDoubleValue(value, label_separation_, &TgPlotObject::DoChange);
  }
  int32_t LabelsPrecision() const { return labels_.Precision; }
  void SetLabelsPrecision(int32_t value) {
    SetIntegerValue(value, labels_.Precision, &TgPlotObject::DoChange);
  }
  TgPrecisionStyle LabelsPrecisionStyle() const { return labels_.PrecisionStyle; }
  void SetLabelsPrecisionStyle(TgPrecisionStyle value);
  TgPlotTextFormat LabelsFormatStyle() const { return labels_.FormatStyle; }
  void SetLabelsFormatStyle(TgPlotTextFormat value);
  const std::string& DateTimeFormat() const { return labels_.DateTimeFormat; }
  void SetDateTimeFormat(const std::string& value) {
    SetStringValue(value, labels_.DateTimeFormat, &TgPlotObject::DoChange);
  }
  double LabelsMinLength() const { return labels_.MinLength; }
  void SetLabelsMinLength(double value) {
    SetDoubleValue(value, labels_.MinLength, &TgPlotObject::DoChange);
  }
  bool LabelsMinLengthAutoAdjust() const { return labels_.MinLengthAutoAdjust; }
  void SetLabelsMinLengthAutoAdjust(bool value) {
    SetBooleanValue(value, labels_.MinLengthAutoAdjust, &TgPlotObject::DoChange);
  }
  bool ScaleLineShow() const { return scale_line_show_; }
  void SetScaleLineShow(bool value) {
    SetBooleanValue(value, scale_line_show_, &TgPlotObject::DoChange);
  }
  bool ScaleLinesShow() const { return scale_lines_show_; }
  void SetScaleLinesShow(bool value) {
    SetBooleanValue(value, scale_lines_show_, &TgPlotObject::DoChange);
  }
  pf::TColor ScaleLinesColor() const { return scale_lines_color_; }
  void SetScaleLinesColor(pf::TColor value);
  double StackingEndsMargin() const { return stacking_ends_margin_; }
  void SetStackingEndsMargin(double value) {
    SetDoubleValue(value, stacking_ends_margin_, &TgPlotObject::DoChange);
  }
  // Switching to the log scale while Min is not above 0 sets Min to 1.
  TgPlotScaleType ScaleType() const { return scale_type_; }
  void SetScaleType(TgPlotScaleType value);
  // Settings of the cursor and legend texts, tracking, scrolling and crossing.
  bool TrackingEnabled() const { return tracking_enabled_; }
  // Pausing saves the resume values, resuming restores them (RestoreValuesOnResume).
  void SetTrackingEnabled(bool value);
#define KVX_AXIS_FIELD(Type, Name, field) \
  Type Name() const { return field; }     \
  void Set##Name(Type value) {            \
    if (value == field) return;           \
    field = value;                        \
    DoChange();                           \
  }
  KVX_AXIS_FIELD(TgPlotTrackingStyle, TrackingStyle, tracking_style_)
  KVX_AXIS_FIELD(TgPlotAlignFirstStyle, TrackingAlignFirstStyle, tracking_align_first_style_)
  KVX_AXIS_FIELD(double, TrackingScrollCompressMax, tracking_scroll_compress_max_)
  KVX_AXIS_FIELD(bool, CursorUseDefaultFormat, cursor_use_default_format_)
  KVX_AXIS_FIELD(TgPlotTextFormat, CursorFormatStyle, cursor_.FormatStyle)
  KVX_AXIS_FIELD(std::string, CursorDateTimeFormat, cursor_.DateTimeFormat)
  KVX_AXIS_FIELD(TgPrecisionStyle, CursorPrecisionStyle, cursor_.PrecisionStyle)
  KVX_AXIS_FIELD(int32_t, CursorPrecision, cursor_.Precision)
  KVX_AXIS_FIELD(double, CursorMinLength, cursor_.MinLength)
  KVX_AXIS_FIELD(bool, CursorMinLengthAutoAdjust, cursor_.MinLengthAutoAdjust)
  KVX_AXIS_FIELD(bool, LegendUseDefaultFormat, legend_use_default_format_)
  KVX_AXIS_FIELD(TgPlotTextFormat, LegendFormatStyle, legend_.FormatStyle)
  KVX_AXIS_FIELD(std::string, LegendDateTimeFormat, legend_.DateTimeFormat)
  KVX_AXIS_FIELD(TgPrecisionStyle, LegendPrecisionStyle, legend_.PrecisionStyle)
  KVX_AXIS_FIELD(int32_t, LegendPrecision, legend_.Precision)
  KVX_AXIS_FIELD(double, LegendMinLength, legend_.MinLength)
  KVX_AXIS_FIELD(bool, LegendMinLengthAutoAdjust, legend_.MinLengthAutoAdjust)
  KVX_AXIS_FIELD(double, CursorScaler, cursor_scaler_)
  KVX_AXIS_FIELD(bool, ScrollMinMaxEnabled, scroll_min_max_enabled_)
  KVX_AXIS_FIELD(double, ScrollMax, scroll_max_)
  KVX_AXIS_FIELD(double, ScrollMin, scroll_min_)
  KVX_AXIS_FIELD(bool, RestoreValuesOnResume, restore_values_on_resume_)
  KVX_AXIS_FIELD(bool, MasterUIInput, master_ui_input_)
  KVX_AXIS_FIELD(TgPlotCartesianStyle, CartesianStyle, cartesian_style_)
  KVX_AXIS_FIELD(double, CartesianChildRefValue, cartesian_child_ref_value_)
#undef KVX_AXIS_FIELD
  // Axis names ("<None>" for none); a change drops the cached axis. A renamed axis takes
  // the name with it.
  const std::string& CartesianChildRefAxisName() const { return cartesian_child_ref_axis_name_; }
  void SetCartesianChildRefAxisName(const std::string& value);
  const std::string& AlignRefAxisName() const { return align_ref_axis_name_; }
  void SetAlignRefAxisName(const std::string& value);
  // The axis of the other kind a child axis crosses, and the axis of this kind whose extent
  // this one copies; null when the name resolves to none.
  TgPlotAxis* ChildRefAxis();
  TgPlotAxis* AlignRefAxis();
  // Drawn across the data view rather than beside it.
  bool Cartesian() const { return cartesian_style_ != gpcsNone; }
  bool GridLinesVisible() const { return grid_lines_visible_; }
  void SetGridLinesVisible(bool value) {
    SetBooleanValue(value, grid_lines_visible_, &TgPlotObject::DoChange);
  }

  // Conversions through the scale of the last CalculateScale.
  const TgPlotScale& Scale() const { return scale_; }
  int32_t ValueToPixel(double value) const { return scale_.ValueToPixel(value); }
  double PixelToValue(double pixel) const { return scale_.PixelToValue(pixel); }
  bool IsValueVisible(double value) const { return scale_.IsValueVisible(value); }
  int32_t MinPixel() const { return scale_.MinPixel(); }
  int32_t MaxPixel() const { return scale_.MaxPixel(); }
  int32_t SpanToPixels(double delta) const { return scale_.SpanToPixels(delta); }

  // The labels' text of value, after the plot's customize-label event.
  std::string LabelText(double value);
  // One-line texts for the data cursor and the legend, in their own format or the labels'.
  std::string CursorText(double value);
  std::string LegendText(double value) override;
  // The cursor's format as a plain value, without date-time.
  std::string CursorPlainText(double value);
  // Minimum widths of those texts in the canvas's current font.
  int32_t CursorTextMinWidth(pf::TCanvas& canvas) const;
  int32_t LegendTextMinWidth(pf::TCanvas& canvas) const;

  // Measures the labels on canvas, then UpdateScale.
  void CalculateScale(pf::TCanvas& canvas);
  // The scale for the current draw rectangle, with the text sizes last measured.
  void UpdateScale();
  void CalculateTicks(pf::TCanvas& canvas);
  int32_t RequiredThickness(pf::TCanvas& canvas) override;
  int32_t RequiredOverhang(pf::TCanvas& canvas) override;
  bool HitTest(const TgPlotMouseRecord& mouse) override;
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  // The axis's ticks as lines across rect (vertical lines for a horizontal axis).
  void DrawGridLines(pf::TCanvas& canvas, const pf::TRect& rect, int32_t minor_width,
                     int32_t major_width, pf::TColor minor_color, pf::TColor major_color,
                     pf::TPenStyle minor_style, pf::TPenStyle major_style, bool show_minors,
                     bool show_majors);

  // Input: a drag scrolls or zooms (the mode turned over while Ctrl is held), so do the
  // wheel and the keys; any of them pauses tracking. With MasterUIInput the other axes of
  // the kind hear the same.
  void MouseDown(const TgPlotMouseRecord& mouse) override;
  void MouseMoveDown(const TgPlotMouseRecord& mouse) override;
  void MouseUp(const TgPlotMouseRecord& mouse) override;
  bool DoMouseWheel(pf::TShiftState shift, int32_t wheel_delta, pf::TPoint mouse_pos) override;
  void KeyDown(uint16_t& key, pf::TShiftState shift) override;
  pf::TCursor GetMouseCursor(pf::TPoint point) override;
  // An axis without a shown title offers it as the hint, 20 pixels above the mouse.
  void MouseHover(const TgPlotMouseRecord& mouse, TgPlotHintRecord& hint) override;
  // "Tracking Enabled", "Update Resume Values" and "Zoom to Fit" above the base items.
  void BuildPopupMenu(pf::TPopupMenu* popup_menu) override;
  // Another axis keeps this one selected while Shift or Ctrl is held.
  void ObjectSelected(TgPlotObject* object) override;
  void ObjectRemoved(TgPlotObject* object) override;
  void ObjectRenamed(TgPlotObject* object) override;
  // A cartesian axis claims its scale line so that labels keep off it.
  void PrepareDraw(pf::TCanvas& canvas) override;

  const std::vector<TgPlotTickObject>& Ticks() const { return ticks_; }
  const pf::TRect& ScaleRect() const { return scale_rect_; }
  const pf::TRect& HitRect() const { return hit_rect_; }
  // 0 left of the data view, 1 right, 2 above, 3 below.
  int LabelSide() const { return label_side_; }

 protected:
  // Older forms name the span "Span_2"; the two margins are written here rather than with
  // the published properties when they are 0, as older readers expect.
  void DefineProperties(pf::TFiler& filer) override;
  // Kinds fire their own plot events (X or Y).
  TgPlotComponent* Plot() const;
  // The kind's starting value, set without notification.
  void InitTrackingAlignFirstStyle(TgPlotAlignFirstStyle value) {
    tracking_align_first_style_ = value;
  }
  void InitTrackingStyle(TgPlotTrackingStyle value) { tracking_style_ = value; }

 private:
  void Notify(bool min_changed, double old_value, double new_value);
  int32_t MaxLabelWidth(pf::TCanvas& canvas);
  // The tick's label, formatted now if generation left it out.
  const std::string& TickLabel(TgPlotTickObject& tick);
  // Whether a tick stands where the current paint can show it or its label.
  bool Shown(const TgPlotTickObject& tick) const {
    return tick.Position >= shown_from_ && tick.Position <= shown_to_;
  }
  std::string CustomizedText(double value, const TgPlotValueFormat& format);
  std::optional<TgPlotRange> FitChannels();
  void ApplyStep(const TgPlotAxisStep& step);
  bool ZoomModeUnder(pf::TShiftState shift) const;
  TgPlotAxis* FindAxis(bool same_kind, const std::string& name) const;

  double min_ = 0;
  double span_ = 100;
  double desired_start_ = 0;
  double desired_increment_ = 0;
  bool reverse_scale_ = false;
  int32_t inner_margin_ = 5;
  int32_t outer_margin_ = 5;
  std::string title_;
  double title_margin_ = 0.25;
  bool title_show_ = false;
  int32_t major_length_ = 7;
  int32_t minor_length_ = 3;
  int32_t minor_count_ = 1;
  bool labels_visible_ = true;
  double labels_margin_ = 0.25;
  double label_separation_ = 2;
  TgPlotValueFormat labels_;
  bool scale_line_show_ = true;
  bool scale_lines_show_ = true;
  pf::TColor scale_lines_color_ = pf::clWhite;
  double stacking_ends_margin_ = 0.5;
  TgPlotScaleType scale_type_ = gpstLinear;
  bool tracking_enabled_ = true;
  bool first_value_aligned_ = false;
  TgPlotTrackingStyle tracking_style_ = gptsScaleMinMax;
  TgPlotAlignFirstStyle tracking_align_first_style_ = gpafsNone;
  double tracking_scroll_compress_max_ = 0;
  bool cursor_use_default_format_ = true;
  TgPlotValueFormat cursor_;
  bool legend_use_default_format_ = true;
  TgPlotValueFormat legend_;
  double cursor_scaler_ = 1;
  bool scroll_min_max_enabled_ = false;
  double scroll_max_ = 100;
  double scroll_min_ = 0;
  bool restore_values_on_resume_ = true;
  bool master_ui_input_ = false;
  TgPlotCartesianStyle cartesian_style_ = gpcsNone;
  std::string cartesian_child_ref_axis_name_ = "<None>";
  double cartesian_child_ref_value_ = 0;
  std::string align_ref_axis_name_ = "<None>";
  bool grid_lines_visible_ = true;
  pf::TFont* title_font_;
  pf::TFont* labels_font_;

  bool min_span_in_progress_ = false;
  double resume_min_ = 0;
  double resume_span_ = 100;
  double resume_labels_min_length_ = 0;
  bool dragging_ = false;
  TgPlotAxis* child_ref_axis_ = nullptr;
  TgPlotAxis* align_ref_axis_ = nullptr;
  pf::TPoint last_point_{};
  bool measuring_ = false;
  TgPlotScale scale_;
  pf::TRect scale_rect_{};
  pf::TRect hit_rect_{};
  int label_side_ = 0;
  std::vector<TgPlotTickObject> ticks_;
  // The pixels along the axis the current paint can show, widened by a label pitch.
  int32_t shown_from_ = -kPlotPixelLimit;
  int32_t shown_to_ = kPlotPixelLimit;
  int32_t title_distance_ = 0;
  int32_t required_thickness_ = 0;
  // Text sizes from the last measuring, for scale updates without a canvas.
  int32_t zero_width_ = 0;
  int32_t zero_height_ = 0;
  int32_t max_label_width_ = 0;
};

// Tracking starts aligned to the first value (scrolling smoothly inside a TgPlot, which
// sets that itself).
class TgPlotXAxis : public TgPlotAxis {
 public:
  KVX_FORMS_CLASS(TgPlotXAxis, TgPlotAxis)
  TgPlotXAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
};

class TgPlotYAxis : public TgPlotAxis {
 public:
  KVX_FORMS_CLASS(TgPlotYAxis, TgPlotAxis)
  TgPlotYAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
};

}  // namespace brindle
