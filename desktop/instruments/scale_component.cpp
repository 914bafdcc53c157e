/*
 * Lays out and paints a scale of ticks and labels, and fits a component's range to round numbers.
 * ScaleMarks turns range, pixels and tick settings into a list of lines and label boxes, which
 * DrawScale paints in order, so range and pixels must be set before either runs. The component
 * keeps the auto-scale settings and copies them, with the grid and tick count, into the scale it
 * owns. Changes to the scale come back through OnChange and end in BackGroundChange.
 */
#include "desktop/instruments/scale_component.h"

#include <algorithm>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/format.h"
#include "platform/forms/reach.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

TgScaleObject::TgScaleObject() : tick_label_font_(new pf::TFont()) {
  // The font can be edited through TickLabelFont() without passing a setter here, so its own
  // change event is forwarded.
  tick_label_font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { Changed(); });
}

TgScaleObject::~TgScaleObject() { delete tick_label_font_; }

void TgScaleObject::SetTickMinorCount(int32_t value) {
  // Clamping comes before Store compares: 500 on a stored 100 changes nothing and raises no event.
  Store(std::clamp(value, 1, 100), tick_minor_count_);
}

void TgScaleObject::SetTickMajorCount(int32_t value) {
  // The lower bound of 2 keeps the division by the count minus one in ScaleMarks from dividing by
  // zero.
  Store(std::clamp(value, 2, 100), tick_major_count_);
}

int32_t TgScaleObject::ValueToPixel(double value) const {
  int32_t p0 = start_pixel_;
  int32_t p1 = stop_pixel_;
  if (reverse_scale_) std::swap(p0, p1);
  if (max_ == min_) return (p0 + p1) / 2;
  // With range 0 to 10, start 100 and stop 0, the value 2.5 gives 100 - 25 = 75. Values outside
  // the range are not clamped but land beyond the end pixels.
  return p0 - static_cast<int32_t>(pf::Round((value - min_) / (max_ - min_) * (p0 - p1)));
}

int TgScaleObject::TickLabelDecimals() const {
  return CalcDecimalPlaces(tick_label_precision_, precision_style_, min_, max_);
}

std::vector<TgScaleMark> TgScaleObject::ScaleMarks(pf::TCanvas& canvas) {
  canvas.SetFont(tick_label_font_);
  const bool grid = auto_scale_enabled_ && auto_scale_style_ == gassFixedMinMax;
  const double lo = grid ? grid_min_ : min_;
  const double hi = grid ? grid_max_ : max_;
  TgTickMinorAlignment alignment = tick_minor_alignment_;
  if (mirror_minor_alignment_ && alignment != gtmnaCenter)
    alignment = alignment == gtmnaInside ? gtmnaOutside : gtmnaInside;

  const double major_step = (hi - lo) / (tick_major_count_ - 1);
  // Four minor ticks cut a major step into five parts: for 0 to 10 with 5 major ticks the steps
  // are 2.5 and 0.5.
  const double minor_step = major_step / (tick_minor_count_ + 1);
  const int32_t d = ticks_top_left_ ? -1 : 1;
  // The products are formed in 64 bits so that a large margin or length cannot overflow before the
  // sum.
  const int32_t major_start = pf::ReachSum(base_line_, int64_t{d} * tick_margin_);
  const int32_t label_line =
      pf::ReachSum(major_start, int64_t{d} * tick_major_length_, int64_t{d} * tick_label_margin_);
  // How far along the major tick a minor one starts. For lengths 7 and 3 that is 0 inside, 3 - 1 =
  // 2 centred and 7 - 3 = 4 outside.
  int32_t offset = 0;
  if (alignment == gtmnaCenter)
    offset = pf::ReachSum(tick_major_length_ / 2, -(tick_minor_length_ / 2));
  if (alignment == gtmnaOutside)
    offset = pf::ReachSum(tick_major_length_, -int64_t{tick_minor_length_});
  const int32_t minor_start =
      pf::ReachSum(base_line_, int64_t{d} * tick_margin_, int64_t{d} * offset);

  std::vector<TgScaleMark> marks;
  // A tick across the scale at pixel p along it.
  const auto tick = [&](TgScaleMark::Kind kind, int32_t p, int32_t start, int32_t length) {
    const int32_t end = pf::ReachSum(start, int64_t{d} * length);
    if (horizontal_)
      marks.push_back({kind, {p, start}, {p, end}, {}});
    else
      marks.push_back({kind, {start, p}, {end, p}, {}});
  };
  const int decimals = TickLabelDecimals();
  const std::string pattern = "%." + std::to_string(decimals) + "f";
  const int32_t last = tick_major_count_ - 1;
  for (int32_t i = 0; i <= last; ++i) {
    const double v = lo + i * major_step;
    const int32_t p = ValueToPixel(v);
    if (show_ticks_major_ && (show_end_ticks_ || (i != 0 && i != last)))
      tick(TgScaleMark::kMajorTick, p, major_start, tick_major_length_);
    if (show_tick_labels_) {
      std::string text = pf::Trim(pf::Format(pattern, {v}));
      // The handler may replace the text, so it runs before the measuring that centres the label.
      if (OnCustomizeTickLabel) OnCustomizeTickLabel(this, i, text);
      const pf::TSize size = canvas.TextExtent(text);
      pf::TPoint at;
      if (horizontal_)
        at = {p - size.cx / 2, d < 0 ? label_line - size.cy : label_line};
      else
        at = {d < 0 ? label_line - size.cx : label_line, p - size.cy / 2};
      marks.push_back({TgScaleMark::kLabel, at, at, std::move(text)});
    }
    // Minor ticks belong to the gap after major tick i, so the last one has none.
    if (show_ticks_minor_ && show_ticks_major_ && i != last) {
      for (int32_t k = 1; k <= tick_minor_count_; ++k)
        tick(TgScaleMark::kMinorTick, ValueToPixel(v + k * minor_step), minor_start,
             tick_minor_length_);
    }
  }
  // The fixed grid leaves part of the range beyond its ends; minor ticks go on there. The
  // steps are counted so that a step too small to move a large value still ends.
  if (grid && show_ticks_minor_ && minor_step > 0) {
    // With a grid ending at 10, a minor step of 0.5 and Max 11.2, ticks are added at 10.5 and 11.
    constexpr int kMaxExtraTicks = 10000;
    for (int k = 1; k <= kMaxExtraTicks && hi + k * minor_step <= max_; ++k)
      tick(TgScaleMark::kMinorTick, ValueToPixel(hi + k * minor_step), minor_start,
           tick_minor_length_);
    for (int k = 1; k <= kMaxExtraTicks && lo - k * minor_step >= min_; ++k)
      tick(TgScaleMark::kMinorTick, ValueToPixel(lo - k * minor_step), minor_start,
           tick_minor_length_);
  }
  return marks;
}

void TgScaleObject::DrawScale(pf::TCanvas& canvas) {
  canvas.Brush()->SetStyle(pf::bsClear);
  for (const TgScaleMark& mark : ScaleMarks(canvas)) {
    if (mark.kind == TgScaleMark::kLabel) {
      canvas.TextOut(mark.from.x, mark.from.y, mark.text);
      continue;
    }
    const bool major = mark.kind == TgScaleMark::kMajorTick;
    canvas.Pen()->SetColor(major ? tick_major_color_ : tick_minor_color_);
    DrawTickLine(canvas, mark.from.x, mark.from.y, mark.to.x, mark.to.y,
                 major ? tick_major_style_ : tick_minor_style_);
  }
}

TgScaleComponent::TgScaleComponent(pf::TComponent* owner)
    : TgPositionComponent(owner), scale_(new TgScaleObject()) {
  scale_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { BackGroundChange(); });
}

TgScaleComponent::~TgScaleComponent() { delete scale_; }

void TgScaleComponent::SetPositionMin(double value) {
  // While loading, the other end may not have been read yet, so the value is stored as it is and
  // Loaded fits both ends together.
  if (!auto_scale_enabled_ || IsLoading())
    TgPositionComponent::SetPositionMin(value);
  else
    AutoScale(value, PositionMax());
}

void TgScaleComponent::SetPositionMax(double value) {
  if (!auto_scale_enabled_ || IsLoading())
    TgPositionComponent::SetPositionMax(value);
  else
    AutoScale(PositionMin(), value);
}

void TgScaleComponent::SetAutoScaleEnabled(bool value) {
  auto_scale_enabled_ = value;
  scale_->SetAutoScaleEnabled(value);
  // Does nothing when value is false, so switching off leaves the last fitted range in place.
  AutoScale(PositionMin(), PositionMax());
}

void TgScaleComponent::SetAutoScaleDesiredTicks(int32_t value) {
  if (value < 2) return;
  auto_scale_desired_ticks_ = value;
  scale_->SetAutoScaleDesiredTicks(value);
  AutoScale(PositionMin(), PositionMax());
}

void TgScaleComponent::SetAutoScaleMaxTicks(int32_t value) {
  if (value < 2) return;
  auto_scale_max_ticks_ = value;
  scale_->SetAutoScaleMaxTicks(value);
  AutoScale(PositionMin(), PositionMax());
}

void TgScaleComponent::SetAutoScaleStyle(TgAutoScaleStyle value) {
  auto_scale_style_ = value;
  scale_->SetAutoScaleStyle(value);
  AutoScale(PositionMin(), PositionMax());
}

void TgScaleComponent::AutoScale(double min, double max) {
  if (!auto_scale_enabled_ || IsLoading()) return;
  if (auto_scale_style_ == gassFixedMinMax) {
    const ScaleFit fit = AutoScaleFixed(auto_scale_desired_ticks_, auto_scale_max_ticks_, min, max);
    // Here the requested ends stay the range and the fit goes only to the grid; in the other style
    // the fit itself becomes the range.
    SetRange(min, max);
    grid_min_ = fit.min;
    grid_max_ = fit.max;
    scale_->SetGridMin(fit.min);
    scale_->SetGridMax(fit.max);
    BackGroundChange();
    scale_->SetTickMajorCount(fit.count);
  } else {
    const ScaleFit fit =
        AutoScaleMinMax(auto_scale_desired_ticks_, auto_scale_max_ticks_, min, max);
    SetRange(fit.min, fit.max);
    scale_->SetTickMajorCount(fit.count);
  }
}

int TgScaleComponent::GetTickLabelDecimals() const {
  // Uses the component's own range, not the Min and Max held by the scale.
  return CalcDecimalPlaces(scale_->TickLabelPrecision(), scale_->PrecisionStyle(), PositionMin(),
                           PositionMax());
}

void TgScaleComponent::Loaded() {
  // The inherited call comes first because it ends the loading state, during which AutoScale
  // returns at once.
  TgPositionComponent::Loaded();
  AutoScale(PositionMin(), PositionMax());
}

const ClassInfo& TgScaleComponent::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgScaleComponent>("TgScaleComponent").Build();
  return info;
}

}  // namespace brindle
