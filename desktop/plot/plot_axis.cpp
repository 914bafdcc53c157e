#include "desktop/plot/plot_axis.h"

#include <algorithm>
#include <cmath>

#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_managers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

constexpr double kMaxValue = 1E300;
constexpr double kMinSpan = 1E-300;

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// NaN counts as lo.
double Clamp(double value, double lo, double hi) {
  if (!(value >= lo)) return lo;
  return std::min(value, hi);
}

}  // namespace

TgPlotAxis::TgPlotAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotLayoutObject(owner, hooks) {}

const ClassInfo& TgPlotAxis::StaticClass() {
  using B = TgPlotAxis;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotAxis")
          .Property("Min", &B::Min, &B::SetMin)
          .Default(0.0)
          .Property("Span", &B::Span, &B::SetSpan)
          .Default(100.0)
          .Property("DesiredStart", &B::DesiredStart, &B::SetDesiredStart)
          .Default(0.0)
          .Property("DesiredIncrement", &B::DesiredIncrement, &B::SetDesiredIncrement)
          .Default(0.0)
          .Property("ReverseScale", &B::ReverseScale, &B::SetReverseScale)
          .Default(false)
          .Property("InnerMargin", &B::InnerMargin, &B::SetInnerMargin)
          .Default(5)
          .Property("OuterMargin", &B::OuterMargin, &B::SetOuterMargin)
          .Default(5)
          .Property("Title", &B::Title, &B::SetTitle)
          .Default(std::string())
          .Property("TitleMargin", &B::TitleMargin, &B::SetTitleMargin)
          .Default(0.25)
          .Property("TitleShow", &B::TitleShow, &B::SetTitleShow)
          .Default(false)
          .Property("MajorLength", &B::MajorLength, &B::SetMajorLength)
          .Default(7)
          .Property("MinorLength", &B::MinorLength, &B::SetMinorLength)
          .Default(3)
          .Property("MinorCount", &B::MinorCount, &B::SetMinorCount)
          .Default(1)
          .Property("LabelsVisible", &B::LabelsVisible, &B::SetLabelsVisible)
          .Default(true)
          .Property("LabelsMargin", &B::LabelsMargin, &B::SetLabelsMargin)
          .Default(0.25)
          .Property("LabelSeparation", &B::LabelSeparation, &B::SetLabelSeparation)
          .Default(2.0)
          .Property("LabelsPrecision", &B::LabelsPrecision, &B::SetLabelsPrecision)
          .Default(3)
          .Property("LabelsPrecisionStyle", &B::LabelsPrecisionStyle, &B::SetLabelsPrecisionStyle)
          .Default(gpsSignificantDigits)
          .Property("LabelsFormatStyle", &B::LabelsFormatStyle, &B::SetLabelsFormatStyle)
          .Default(gptfValue)
          .Property("DateTimeFormat", &B::DateTimeFormat, &B::SetDateTimeFormat)
          .Default(std::string("hh:nn:ss"))
          .Property("LabelsMinLength", &B::LabelsMinLength, &B::SetLabelsMinLength)
          .Default(5.0)
          .Property("LabelsMinLengthAutoAdjust", &B::LabelsMinLengthAutoAdjust,
                    &B::SetLabelsMinLengthAutoAdjust)
          .Default(false)
          .Property("ScaleLineShow", &B::ScaleLineShow, &B::SetScaleLineShow)
          .Default(true)
          .Property("ScaleLinesShow", &B::ScaleLinesShow, &B::SetScaleLinesShow)
          .Default(true)
          .Property("ScaleLinesColor", &B::ScaleLinesColor, &B::SetScaleLinesColor)
          .Default(pf::clWhite)
          .Property("StackingEndsMargin", &B::StackingEndsMargin, &B::SetStackingEndsMargin)
          .Default(0.5)
          .Property("ScaleType", &B::ScaleType, &B::SetScaleType)
          .Default(gpstLinear)
          .Property("TrackingEnabled", &B::TrackingEnabled, &B::SetTrackingEnabled)
          .Default(true)
          .Property("TrackingStyle", &B::TrackingStyle, &B::SetTrackingStyle)
          .Property("TrackingAlignFirstStyle", &B::TrackingAlignFirstStyle,
                    &B::SetTrackingAlignFirstStyle)
          .Property("TrackingScrollCompressMax", &B::TrackingScrollCompressMax,
                    &B::SetTrackingScrollCompressMax)
          .Default(0.0)
          .Property("CursorUseDefaultFormat", &B::CursorUseDefaultFormat,
                    &B::SetCursorUseDefaultFormat)
          .Default(true)
          .Property("CursorFormatStyle", &B::CursorFormatStyle, &B::SetCursorFormatStyle)
          .Default(gptfValue)
          .Property("CursorDateTimeFormat", &B::CursorDateTimeFormat, &B::SetCursorDateTimeFormat)
          .Default(std::string("hh:nn:ss"))
          .Property("CursorPrecisionStyle", &B::CursorPrecisionStyle, &B::SetCursorPrecisionStyle)
          .Default(gpsSignificantDigits)
          .Property("CursorPrecision", &B::CursorPrecision, &B::SetCursorPrecision)
          .Default(3)
          .Property("CursorMinLength", &B::CursorMinLength, &B::SetCursorMinLength)
          .Default(5.0)
          .Property("CursorMinLengthAutoAdjust", &B::CursorMinLengthAutoAdjust,
                    &B::SetCursorMinLengthAutoAdjust)
          .Default(false)
          .Property("LegendUseDefaultFormat", &B::LegendUseDefaultFormat,
                    &B::SetLegendUseDefaultFormat)
          .Default(true)
          .Property("LegendFormatStyle", &B::LegendFormatStyle, &B::SetLegendFormatStyle)
          .Default(gptfValue)
          .Property("LegendDateTimeFormat", &B::LegendDateTimeFormat, &B::SetLegendDateTimeFormat)
          .Default(std::string("hh:nn:ss"))
          .Property("LegendPrecisionStyle", &B::LegendPrecisionStyle, &B::SetLegendPrecisionStyle)
          .Default(gpsSignificantDigits)
          .Property("LegendPrecision", &B::LegendPrecision, &B::SetLegendPrecision)
          .Default(3)
          .Property("LegendMinLength", &B::LegendMinLength, &B::SetLegendMinLength)
          .Default(5.0)
          .Property("LegendMinLengthAutoAdjust", &B::LegendMinLengthAutoAdjust,
                    &B::SetLegendMinLengthAutoAdjust)
          .Default(false)
          .Property("CursorScaler", &B::CursorScaler, &B::SetCursorScaler)
          .Default(1.0)
          .Property("ScrollMinMaxEnabled", &B::ScrollMinMaxEnabled, &B::SetScrollMinMaxEnabled)
          .Default(false)
          .Property("ScrollMax", &B::ScrollMax, &B::SetScrollMax)
          .Default(100.0)
          .Property("ScrollMin", &B::ScrollMin, &B::SetScrollMin)
          .Default(0.0)
          .Property("RestoreValuesOnResume", &B::RestoreValuesOnResume,
                    &B::SetRestoreValuesOnResume)
          .Default(true)
          .Property("MasterUIInput", &B::MasterUIInput, &B::SetMasterUIInput)
          .Default(false)
          .Property("CartesianStyle", &B::CartesianStyle, &B::SetCartesianStyle)
          .Default(gpcsNone)
          .Property("CartesianChildRefAxisName", &B::CartesianChildRefAxisName,
                    &B::SetCartesianChildRefAxisName)
          .Default(std::string("<None>"))
          .Property("CartesianChildRefValue", &B::CartesianChildRefValue,
                    &B::SetCartesianChildRefValue)
          .Default(0.0)
          .Property("AlignRefAxisName", &B::AlignRefAxisName, &B::SetAlignRefAxisName)
          .Default(std::string("<None>"))
          .Property("GridLinesVisible", &B::GridLinesVisible, &B::SetGridLinesVisible)
          .Default(true)
          .Property("ForceStacking", &B::ForceStacking, &B::SetForceStacking)
          .Default(false)
          .Build();
  return info;
}

TgPlotComponent* TgPlotAxis::Plot() const { return dynamic_cast<TgPlotComponent*>(Owner()); }

void TgPlotAxis::Notify(bool min_changed, double old_value, double new_value) {
  DoChange();
  TgPlotComponent* plot = Plot();
  if (plot == nullptr) return;
  if (min_changed) {
    plot->DoAxisMinChange(this, old_value, new_value);
    if (!min_span_in_progress_) plot->DoAxisMinSpanChange(this, old_value, span_, new_value, span_);
  } else {
    plot->DoAxisSpanChange(this, old_value, new_value);
    if (!min_span_in_progress_) plot->DoAxisMinSpanChange(this, min_, old_value, min_, new_value);
  }
}

void TgPlotAxis::SetMin(double value) {
  // A NaN range would leave every conversion undefined: it is refused.
  if (std::isnan(value)) return;
  value = Clamp(value, -kMaxValue, kMaxValue);
  if (value == min_) return;
  const double old = min_;
  min_ = value;
  Notify(true, old, value);
}

void TgPlotAxis::SetSpan(double value) {
  if (std::isnan(value)) return;
  value = Clamp(value, kMinSpan, kMaxValue);
  if (value == span_) return;
  const double old = span_;
  span_ = value;
  Notify(false, old, value);
}

void TgPlotAxis::SetMinSpan(double min, double span) {
  if (min == min_ && span == span_) return;
  const double old_min = min_;
  const double old_span = span_;
  min_span_in_progress_ = true;
  try {
    SetMin(min);
    SetSpan(span);
  } catch (...) {
    min_span_in_progress_ = false;
    throw;
  }
  min_span_in_progress_ = false;
  // Refused values (NaN) change nothing and report nothing.
  if (min_ == old_min && span_ == old_span) return;
  if (TgPlotComponent* plot = Plot()) {
    plot->DoAxisMinSpanChange(this, old_min, old_span, min_, span_);
  }
}

void TgPlotAxis::TrackValue(double value) {
  if (!tracking_enabled_) return;
  const TgPlotTrackingSettings settings{tracking_style_, tracking_align_first_style_,
                                        tracking_scroll_compress_max_, scale_type_};
  // Expanding asks for the extents of every channel bound to this axis by name.
  const bool x_kind = IsPlotKind(this, TgPlotKind::kXAxis);
  auto fit = [this, x_kind]() -> std::optional<TgPlotRange> {
    TgPlotComponent* plot = Plot();
    if (plot == nullptr) return std::nullopt;
    std::vector<TgPlotExtent> extents;
    for (int i = 0; i < plot->ChannelCount(); ++i) {
      auto* channel = dynamic_cast<TgPlotChannelCustom*>(plot->Object(TgPlotKind::kChannel, i));
      if (channel == nullptr) continue;
      const std::string& bound = x_kind ? channel->XAxisName() : channel->YAxisName();
      if (!pf::SameText(bound, Name())) continue;
      extents.push_back(x_kind ? TgPlotExtent{channel->GetXMin(), channel->GetXMax()}
                               : TgPlotExtent{channel->GetYMin(), channel->GetYMax()});
    }
    return FitRange(extents);
  };
  const TgPlotRange range =
      TrackValueRange(value, TgPlotRange{min_, span_}, settings, first_value_aligned_, fit);
  SetMinSpan(range.Min, range.Span);
}

void TgPlotAxis::SetDesiredIncrement(double value) {
  SetDoubleValue(Clamp(value, 0, kMaxValue), desired_increment_, &TgPlotObject::DoChange);
}

void TgPlotAxis::SetLabelsPrecisionStyle(TgPrecisionStyle value) {
  if (value == labels_.PrecisionStyle) return;
  labels_.PrecisionStyle = value;
  DoChange();
}

void TgPlotAxis::SetLabelsFormatStyle(TgPlotTextFormat value) {
  if (value == labels_.FormatStyle) return;
  labels_.FormatStyle = value;
  DoChange();
}

void TgPlotAxis::SetScaleLinesColor(pf::TColor value) {
  if (value == scale_lines_color_) return;
  scale_lines_color_ = value;
  DoChange();
}

void TgPlotAxis::SetScaleType(TgPlotScaleType value) {
  if (value == scale_type_) return;
  scale_type_ = value;
  if (value == gpstLog10 && !(min_ > 0)) SetMin(1);
  DoChange();
}

std::string TgPlotAxis::LabelText(double value) {
  std::string text = PlotValueText(value, labels_, span_, scale_type_);
  if (TgPlotComponent* plot = Plot()) plot->DoAxisCustomizeLabel(this, text, value);
  GrowMinLength(text, labels_.MinLengthAutoAdjust, measuring_, labels_.MinLength);
  return text;
}

std::string TgPlotAxis::CustomizedText(double value, const TgPlotValueFormat& format) {
  std::string text = PlotValueText(value, format, span_, scale_type_);
  if (TgPlotComponent* plot = Plot()) plot->DoAxisCustomizeLabel(this, text, value);
  return PlotOneLineText(std::move(text));
}

std::string TgPlotAxis::CursorText(double value) {
  return CustomizedText(value, ChooseValueFormat(labels_, cursor_, cursor_use_default_format_));
}

std::string TgPlotAxis::LegendText(double value) {
  return CustomizedText(value, ChooseValueFormat(labels_, legend_, legend_use_default_format_));
}

std::string TgPlotAxis::CursorPlainText(double value) {
  return CustomizedText(
      value, PlainValueFormat(ChooseValueFormat(labels_, cursor_, cursor_use_default_format_)));
}

int32_t TgPlotAxis::CursorTextMinWidth(pf::TCanvas& canvas) const {
  return MinLengthPixels(canvas.TextWidth("0"),
                         ChooseValueFormat(labels_, cursor_, cursor_use_default_format_).MinLength);
}

int32_t TgPlotAxis::LegendTextMinWidth(pf::TCanvas& canvas) const {
  return MinLengthPixels(canvas.TextWidth("0"),
                         ChooseValueFormat(labels_, legend_, legend_use_default_format_).MinLength);
}

int32_t TgPlotAxis::MaxLabelWidth(pf::TCanvas& canvas) {
  measuring_ = true;
  std::string sample;
  try {
    sample = LabelText(LabelSampleValue(min_, span_));
  } catch (...) {
    measuring_ = false;
    throw;
  }
  measuring_ = false;
  std::vector<int32_t> widths;
  widths.reserve(ticks_.size());
  for (const TgPlotTickObject& tick : ticks_) {
    if (tick.Major) widths.push_back(canvas.TextWidth(tick.Label));
  }
  return brindle::MaxLabelWidth(canvas.TextWidth("0"), labels_.MinLength, canvas.TextWidth(sample),
                                widths);
}

void TgPlotAxis::CalculateScale(pf::TCanvas& canvas) {
  zero_width_ = canvas.TextWidth("0");
  zero_height_ = canvas.TextHeight("0");
  max_label_width_ = MaxLabelWidth(canvas);
  UpdateScale();
}

void TgPlotAxis::UpdateScale() {
  int32_t margin = 0;
  if (!Cartesian()) {
    if (IsHorizontal()) {
      margin = HorizontalEndsMargin(labels_visible_ ? max_label_width_ : 0, zero_width_,
                                    stacking_ends_margin_);
    } else {
      margin = VerticalEndsMargin(zero_height_, stacking_ends_margin_);
    }
  }
  const TgPlotLayoutRect& d = DrawRect();
  const TgPlotScaleRects rects =
      CalcScaleRects(pf::Rect(d.left, d.top, d.right, d.bottom), IsHorizontal(), StackedBefore(),
                     StackedAfter(), margin);
  scale_rect_ = rects.Scale;
  hit_rect_ = rects.Hit;
  scale_.Min = min_;
  scale_.Span = span_;
  scale_.ScaleType = scale_type_;
  scale_.Horizontal = IsHorizontal();
  scale_.ReverseScale = reverse_scale_;
  scale_.SetScaleRect(scale_rect_);
  label_side_ = PlotLabelSide(IsHorizontal(), FarSide(), Cartesian());
}

void TgPlotAxis::CalculateTicks(pf::TCanvas& canvas) {
  CalculateScale(canvas);
  const int32_t pitch =
      LabelPitch(IsHorizontal(), max_label_width_, zero_width_, zero_height_, label_separation_);
  const int32_t n = MaxMajorIntervals(scale_.ScaleLength(), pitch);
  const TgPlotTickSettings settings{desired_start_, desired_increment_, minor_count_,
                                    labels_visible_, labels_.FormatStyle};
  GeneratePlotTicks(
      scale_, settings, n, [this](double v) { return LabelText(v); }, ticks_);
  // Calendar steps may have forced the range: take it back without events.
  min_ = scale_.Min;
  span_ = scale_.Span;
  RefreshPlotTicks(scale_, ticks_);
}

int32_t TgPlotAxis::RequiredThickness(pf::TCanvas& canvas) {
  CalculateTicks(canvas);
  TgPlotThicknessParts parts;
  parts.ScaleLinesShow = scale_lines_show_;
  parts.MajorLength = major_length_;
  parts.MinorLength = minor_length_;
  parts.LabelsVisible = labels_visible_;
  parts.LabelsMargin = labels_margin_;
  parts.a_height = canvas.TextHeight("A");
  parts.label_size = IsHorizontal() ? canvas.TextHeight(LabelText(min_)) : MaxLabelWidth(canvas);
  parts.TitleShow = title_show_;
  parts.cartesian = Cartesian();
  parts.TitleMargin = title_margin_;
  parts.title_height = canvas.TextHeight(title_.empty() ? std::string("0") : title_);
  parts.InnerMargin = inner_margin_;
  parts.OuterMargin = outer_margin_;
  const TgPlotThickness t = PlotAxisThickness(parts);
  title_distance_ = t.TitleDistance;
  return t.Thickness;
}

int32_t TgPlotAxis::RequiredOverhang(pf::TCanvas& canvas) {
  if (!labels_visible_) return 0;
  if (IsHorizontal()) return MaxLabelWidth(canvas) / 2;
  return canvas.TextHeight("XYZ") / 2;
}

bool TgPlotAxis::HitTest(const TgPlotMouseRecord& mouse) {
  return mouse.x >= hit_rect_.left && mouse.x < hit_rect_.right && mouse.y >= hit_rect_.top &&
         mouse.y < hit_rect_.bottom;
}

void TgPlotAxis::Draw(pf::TCanvas& canvas, pf::TColor) {
  if (!Visible()) return;
  RefreshPlotTicks(scale_, ticks_);
  const int32_t inner = Cartesian() ? 0 : inner_margin_;
  const pf::TRect& s = scale_rect_;
  // The edge next to the data view and the direction away from it.
  int32_t edge = 0;
  int32_t away = 1;
  switch (label_side_) {
    case 0:
      edge = s.right - inner;
      away = -1;
      break;
    case 1:
      edge = s.left + inner;
      away = 1;
      break;
    case 2:
      edge = s.bottom - inner;
      away = -1;
      break;
    default:
      edge = s.top + inner;
      away = 1;
      break;
  }
  const bool horizontal = IsHorizontal();
  auto across = [&](int32_t along, int32_t from, int32_t to) {
    if (horizontal) {
      canvas.MoveTo(along, from);
      canvas.LineTo(along, to);
    } else {
      canvas.MoveTo(from, along);
      canvas.LineTo(to, along);
    }
  };
  if (scale_lines_show_) {
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Pen()->SetStyle(pf::psSolid);
    canvas.Pen()->SetWidth(1);
    canvas.Pen()->SetColor(scale_lines_color_);
    if (horizontal) {
      canvas.MoveTo(s.left, edge);
      canvas.LineTo(s.right, edge);
    } else {
      canvas.MoveTo(edge, s.top);
      canvas.LineTo(edge, s.bottom);
    }
    for (const TgPlotTickObject& tick : ticks_) {
      if (!tick.Visible) continue;
      const int32_t length = tick.Major ? major_length_ : minor_length_;
      across(tick.Position, edge, edge + away * length);
    }
  }
  if (labels_visible_) {
    canvas.Brush()->SetStyle(pf::bsClear);
    const int32_t lm = RoundEven(canvas.TextHeight("A") * labels_margin_);
    const int32_t offset = lm + inner + (scale_lines_show_ ? major_length_ : 0);
    const int32_t base = edge + away * offset;
    for (const TgPlotTickObject& tick : ticks_) {
      if (!tick.Major || !tick.Visible) continue;
      const int32_t w = canvas.TextWidth(tick.Label);
      const int32_t h = canvas.TextHeight(tick.Label);
      int32_t x = 0;
      int32_t y = 0;
      if (horizontal) {
        x = tick.Position - w / 2;
        y = away > 0 ? base : base - h;
      } else {
        y = tick.Position - h / 2;
        x = away > 0 ? base : base - w;
      }
      canvas.TextOut(x, y, tick.Label);
    }
  }
  if (title_show_ && !Cartesian() && !title_.empty()) {
    canvas.Brush()->SetStyle(pf::bsClear);
    const int32_t w = canvas.TextWidth(title_);
    const int32_t h = canvas.TextHeight(title_);
    const TgPlotLayoutRect& d = DrawRect();
    if (horizontal) {
      const int32_t x = (s.left + s.right) / 2 - w / 2;
      const int32_t y = label_side_ == 2 ? d.top + outer_margin_ : d.bottom - outer_margin_ - h;
      canvas.TextOut(x, y, title_);
    } else {
      // Upright text on the title line: rotated fonts stay with the font owner.
      const int32_t x = label_side_ == 0 ? s.right - title_distance_ - h : s.left + title_distance_;
      canvas.TextOut(x, (s.top + s.bottom) / 2 - h / 2, title_);
    }
  }
  if (UserSelected()) {
    canvas.DrawFocusRect(
        pf::Rect(hit_rect_.left, hit_rect_.top, hit_rect_.right + 1, hit_rect_.bottom + 1));
  }
}

void TgPlotAxis::DrawGridLines(pf::TCanvas& canvas, const pf::TRect& rect, int32_t minor_width,
                               int32_t major_width, pf::TColor minor_color, pf::TColor major_color,
                               pf::TPenStyle minor_style, pf::TPenStyle major_style,
                               bool show_minors, bool show_majors) {
  if (!grid_lines_visible_) return;
  for (const TgPlotTickObject& tick : ticks_) {
    if (!tick.Visible || !(tick.Major ? show_majors : show_minors)) continue;
    canvas.Pen()->SetWidth(tick.Major ? major_width : minor_width);
    canvas.Pen()->SetColor(tick.Major ? major_color : minor_color);
    canvas.Pen()->SetStyle(tick.Major ? major_style : minor_style);
    if (IsHorizontal()) {
      canvas.MoveTo(tick.Position, rect.top);
      canvas.LineTo(tick.Position, rect.bottom);
    } else {
      canvas.MoveTo(rect.left, tick.Position);
      canvas.LineTo(rect.right, tick.Position);
    }
  }
}

namespace {

void AddAxis(TgPlotObjectOwnedManager& manager, TgPlotObject* object) {
  const bool unnamed = object->Name().empty();
  manager.TgPlotObjectOwnedManager::Add(object);
  auto* axis = dynamic_cast<TgPlotAxis*>(object);
  if (unnamed && axis != nullptr && manager.IndexOf(object) >= 0) axis->SetTitle(axis->Name());
}

}  // namespace

void TgPlotXAxisManager::Add(TgPlotObject* object) { AddAxis(*this, object); }
void TgPlotYAxisManager::Add(TgPlotObject* object) { AddAxis(*this, object); }

TgPlotXAxis::TgPlotXAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotAxis(owner, hooks) {
  InitTrackingAlignFirstStyle(gpafsAuto);
}

const ClassInfo& TgPlotXAxis::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgPlotXAxis>("TgPlotXAxis").Build();
  return info;
}

TgPlotYAxis::TgPlotYAxis(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotAxis(owner, hooks) {}

const ClassInfo& TgPlotYAxis::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgPlotYAxis>("TgPlotYAxis").Build();
  return info;
}

}  // namespace brindle
