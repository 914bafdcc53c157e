// A drawable scale of major and minor ticks with numeric labels, and the position
// component that carries one and can choose a round range and tick count for it.
//
// The owner tells the scale where it lies (start and stop pixel, base line, orientation
// and side) before drawing; every setter that changes a value calls OnChange, which the
// component points at its background repaint.
#pragma once

#include <string>
#include <vector>

#include "desktop/instruments/position_component.h"

namespace brindle {

using TOnCustomizeTickLabel =
    pf::Event<void(pf::TObject* sender, int index, std::string& display_text)>;

// One element of a drawn scale: a tick line from `from` to `to` (drawn as DrawTickLine
// draws it), or a label whose text box has its top-left corner at `from`.
struct TgScaleMark {
  enum Kind { kMajorTick, kMinorTick, kLabel };
  Kind kind;
  pf::TPoint from;
  pf::TPoint to;
  std::string text;
  bool operator==(const TgScaleMark&) const = default;
};

class TgScaleObject : public pf::TObject {
 public:
  TgScaleObject();
  ~TgScaleObject() override;

  bool ShowTicksMinor() const { return show_ticks_minor_; }
  void SetShowTicksMinor(bool value) { Store(value, show_ticks_minor_); }
  bool ShowTicksMajor() const { return show_ticks_major_; }
  void SetShowTicksMajor(bool value) { Store(value, show_ticks_major_); }
  bool ShowTickLabels() const { return show_tick_labels_; }
  void SetShowTickLabels(bool value) { Store(value, show_tick_labels_); }
  // Off: the first and the last major tick are left out (their labels stay).
  bool ShowEndTicks() const { return show_end_ticks_; }
  void SetShowEndTicks(bool value) { Store(value, show_end_ticks_); }
  // Minor ticks between two major ones, 1 … 100.
  int32_t TickMinorCount() const { return tick_minor_count_; }
  void SetTickMinorCount(int32_t value);
  int32_t TickMinorLength() const { return tick_minor_length_; }
  void SetTickMinorLength(int32_t value) { Store(std::max(value, 1), tick_minor_length_); }
  int32_t TickMajorLength() const { return tick_major_length_; }
  void SetTickMajorLength(int32_t value) { Store(std::max(value, 1), tick_major_length_); }
  int32_t TickMargin() const { return tick_margin_; }
  void SetTickMargin(int32_t value) { Store(value, tick_margin_); }
  // Major ticks including both ends, 2 … 100.
  int32_t TickMajorCount() const { return tick_major_count_; }
  void SetTickMajorCount(int32_t value);
  int32_t TickLabelPrecision() const { return tick_label_precision_; }
  void SetTickLabelPrecision(int32_t value) { Store(std::max(value, 0), tick_label_precision_); }
  int32_t TickLabelMargin() const { return tick_label_margin_; }
  void SetTickLabelMargin(int32_t value) { Store(value, tick_label_margin_); }
  pf::TColor TickMinorColor() const { return tick_minor_color_; }
  void SetTickMinorColor(pf::TColor value) { Store(value, tick_minor_color_); }
  pf::TColor TickMajorColor() const { return tick_major_color_; }
  void SetTickMajorColor(pf::TColor value) { Store(value, tick_major_color_); }
  pf::TFont* TickLabelFont() const { return tick_label_font_; }
  void SetTickLabelFont(pf::TFont* value) { tick_label_font_->Assign(value); }
  double Max() const { return max_; }
  void SetMax(double value) { Store(value, max_); }
  double Min() const { return min_; }
  void SetMin(double value) { Store(value, min_); }
  // The pixels of Min and of Max along the scale.
  int32_t StartPixel() const { return start_pixel_; }
  void SetStartPixel(int32_t value) { Store(value, start_pixel_); }
  int32_t StopPixel() const { return stop_pixel_; }
  void SetStopPixel(int32_t value) { Store(value, stop_pixel_); }
  TgTickMinorAlignment TickMinorAlignment() const { return tick_minor_alignment_; }
  void SetTickMinorAlignment(TgTickMinorAlignment value) { Store(value, tick_minor_alignment_); }
  // False: the scale runs vertically and its ticks across it.
  bool Horizontal() const { return horizontal_; }
  void SetHorizontal(bool value) { Store(value, horizontal_); }
  // Ticks drawn toward the top (horizontal) or the left (vertical) of the base line.
  bool TicksTopLeft() const { return ticks_top_left_; }
  void SetTicksTopLeft(bool value) { Store(value, ticks_top_left_); }
  // The coordinate across the scale where the ticks start.
  int32_t BaseLine() const { return base_line_; }
  void SetBaseLine(int32_t value) { Store(value, base_line_); }
  TgBevelStyle TickMajorStyle() const { return tick_major_style_; }
  void SetTickMajorStyle(TgBevelStyle value) { Store(value, tick_major_style_); }
  TgBevelStyle TickMinorStyle() const { return tick_minor_style_; }
  void SetTickMinorStyle(TgBevelStyle value) { Store(value, tick_minor_style_); }
  // Inside and outside exchanged, for an owner whose ticks point the other way.
  bool MirrorMinorAlignment() const { return mirror_minor_alignment_; }
  void SetMirrorMinorAlignment(bool value) { Store(value, mirror_minor_alignment_); }
  // Min drawn at the stop pixel.
  bool ReverseScale() const { return reverse_scale_; }
  void SetReverseScale(bool value) { Store(value, reverse_scale_); }
  TgPrecisionStyle PrecisionStyle() const { return precision_style_; }
  void SetPrecisionStyle(TgPrecisionStyle value) { Store(value, precision_style_); }
  // The owner's auto-scale settings; with gassFixedMinMax the ticks run on the grid.
  bool AutoScaleEnabled() const { return auto_scale_enabled_; }
  void SetAutoScaleEnabled(bool value) { Store(value, auto_scale_enabled_); }
  int32_t AutoScaleMaxTicks() const { return auto_scale_max_ticks_; }
  void SetAutoScaleMaxTicks(int32_t value) { Store(value, auto_scale_max_ticks_); }
  int32_t AutoScaleDesiredTicks() const { return auto_scale_desired_ticks_; }
  void SetAutoScaleDesiredTicks(int32_t value) { Store(value, auto_scale_desired_ticks_); }
  TgAutoScaleStyle AutoScaleStyle() const { return auto_scale_style_; }
  void SetAutoScaleStyle(TgAutoScaleStyle value) { Store(value, auto_scale_style_); }
  double GridMin() const { return grid_min_; }
  void SetGridMin(double value) { Store(value, grid_min_); }
  double GridMax() const { return grid_max_; }
  void SetGridMax(double value) { Store(value, grid_max_); }

  // The pixel of value between the start and the stop pixel; their middle for an empty
  // range.
  int32_t ValueToPixel(double value) const;
  // The decimals of the labels for the precision, its style and the range.
  int TickLabelDecimals() const;
  // What DrawScale draws, in drawing order; label boxes are measured in canvas's font
  // (which becomes the label font).
  std::vector<TgScaleMark> ScaleMarks(pf::TCanvas& canvas);
  void DrawScale(pf::TCanvas& canvas);

  pf::TNotifyEvent OnChange;
  TOnCustomizeTickLabel OnCustomizeTickLabel;

 private:
  template <class T>
  void Store(const T& value, T& field) {
    if (field == value) return;
    field = value;
    Changed();
  }
  void Changed() {
    if (OnChange) OnChange(this);
  }

  bool show_ticks_minor_ = true;
  bool show_ticks_major_ = true;
  bool show_tick_labels_ = true;
  bool show_end_ticks_ = true;
  int32_t tick_minor_count_ = 4;
  int32_t tick_minor_length_ = 3;
  int32_t tick_major_length_ = 7;
  int32_t tick_margin_ = 5;
  int32_t tick_major_count_ = 5;
  int32_t tick_label_precision_ = 0;
  int32_t tick_label_margin_ = 5;
  pf::TColor tick_minor_color_ = pf::clBlack;
  pf::TColor tick_major_color_ = pf::clBlack;
  pf::TFont* tick_label_font_;
  double max_ = 0;
  double min_ = 0;
  int32_t start_pixel_ = 0;
  int32_t stop_pixel_ = 0;
  TgTickMinorAlignment tick_minor_alignment_ = gtmnaInside;
  bool horizontal_ = false;
  bool ticks_top_left_ = false;
  int32_t base_line_ = 0;
  TgBevelStyle tick_major_style_ = gbsNone;
  TgBevelStyle tick_minor_style_ = gbsNone;
  bool mirror_minor_alignment_ = false;
  bool reverse_scale_ = false;
  TgPrecisionStyle precision_style_ = gpsFixedDecimalPoints;
  bool auto_scale_enabled_ = false;
  int32_t auto_scale_max_ticks_ = 6;
  int32_t auto_scale_desired_ticks_ = 5;
  TgAutoScaleStyle auto_scale_style_ = gassAutoMinMax;
  double grid_min_ = 0;
  double grid_max_ = 0;
};

// A position component with a scale. Descendants publish the scale's properties through
// Scale(); the auto-scale settings live here and are copied into the scale.
class TgScaleComponent : public TgPositionComponent {
 public:
  KVX_FORMS_CLASS(TgScaleComponent, TgPositionComponent)
  explicit TgScaleComponent(pf::TComponent* owner);
  ~TgScaleComponent() override;

  TgScaleObject& Scale() { return *scale_; }
  const TgScaleObject& Scale() const { return *scale_; }

  // With auto-scaling on (and not loading), a new range end goes through AutoScale.
  void SetPositionMin(double value) override;
  void SetPositionMax(double value) override;

  // Each setter stores its value here and in the scale, then runs AutoScale on the
  // current range. Tick counts below 2 are ignored.
  bool AutoScaleEnabled() const { return auto_scale_enabled_; }
  void SetAutoScaleEnabled(bool value);
  int32_t AutoScaleDesiredTicks() const { return auto_scale_desired_ticks_; }
  void SetAutoScaleDesiredTicks(int32_t value);
  int32_t AutoScaleMaxTicks() const { return auto_scale_max_ticks_; }
  void SetAutoScaleMaxTicks(int32_t value);
  TgAutoScaleStyle AutoScaleStyle() const { return auto_scale_style_; }
  void SetAutoScaleStyle(TgAutoScaleStyle value);
  double GridMin() const { return grid_min_; }
  double GridMax() const { return grid_max_; }

  // Nothing while auto-scaling is off or the component is loading. A round range around
  // [min, max] becomes the range; or, for gassFixedMinMax, [min, max] stays the range and
  // a round grid inside it carries the ticks. Either way TickMajorCount follows.
  void AutoScale(double min, double max);
  // The label decimals for the precision settings and the component's range.
  virtual int GetTickLabelDecimals() const;
  // After the form is read: AutoScale on the range read.
  void Loaded() override;

 private:
  TgScaleObject* scale_;
  bool auto_scale_enabled_ = false;
  int32_t auto_scale_desired_ticks_ = 5;
  int32_t auto_scale_max_ticks_ = 6;
  TgAutoScaleStyle auto_scale_style_ = gassAutoMinMax;
  double grid_min_ = 0;
  double grid_max_ = 0;
};

}  // namespace brindle
