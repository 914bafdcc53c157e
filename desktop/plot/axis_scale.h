// The numeric core of a plot axis: where values land along its scale, which ticks it
// carries and how its values read as text. These are plain functions of the axis's own
// property values (the parameters carry the property names), so the axis object calls
// them during its layout pass and tests run them without a canvas; text widths come in
// as measured numbers or through a callback.
//
// Values along a date-time scale are day counts (TDateTime): one unit is one day.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/instruments/instrument_types.h"
#include "platform/forms/graphics.h"
#include "platform/forms/persistent.h"

namespace brindle {

namespace pf = platform::forms;

enum TgPlotScaleType { gpstLinear, gpstLog10 };
KVX_FORMS_ENUM(TgPlotScaleType, gpstLinear, gpstLog10)

enum TgPlotTextFormat {
  gptfValue,
  gptfExponent,
  gptfPrefix,
  gptfDateTime,
  gptfPrice32nds,
  gptfThousands
};
KVX_FORMS_ENUM(TgPlotTextFormat, gptfValue, gptfExponent, gptfPrefix, gptfDateTime, gptfPrice32nds,
               gptfThousands)

// Pixels along a scale stay within ±kPlotPixelLimit, so a far-off value never overflows
// the drawing routines' coordinates.
inline constexpr int32_t kPlotPixelLimit = 32000;

// Layout thicknesses and coordinates stay within ±kPlotLayoutLimit, far beyond any
// control's size, so that a sum or difference of two of them still fits 32 bits.
inline constexpr int32_t kPlotLayoutLimit = 1 << 28;
inline int32_t ClampLayout(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kPlotLayoutLimit, kPlotLayoutLimit));
}
// Round half to even, as all drawing arithmetic rounds, within the layout limit (NaN is 0).
inline int32_t RoundLayout(double value) {
  if (std::isnan(value)) return 0;
  const double limit = kPlotLayoutLimit;
  return static_cast<int32_t>(std::nearbyint(std::clamp(value, -limit, limit)));
}

// One scale: its values and its pixel extent along the axis. StartPixel and StopPixel are
// the scale rectangle's left and right on a horizontal axis, its top and bottom on a
// vertical one. Min sits at the left (bottom); ReverseScale puts it at the right (top).
struct TgPlotScale {
  double Min = 0;
  double Span = 100;
  TgPlotScaleType ScaleType = gpstLinear;
  bool Horizontal = true;
  bool ReverseScale = false;
  int32_t StartPixel = 0;
  int32_t StopPixel = 0;

  // Takes the scale's extent along the axis from the scale rectangle.
  void SetScaleRect(const pf::TRect& scale_rect);

  double Max() const { return Min + Span; }
  int32_t MinPixel() const;
  int32_t MaxPixel() const;
  // (MinPixel − MaxPixel) / Span: negative on a left-to-right scale.
  double PixelsPerUnit() const;
  // |StopPixel − StartPixel|.
  int32_t ScaleLength() const;

  // The pixel of a value, within ±kPlotPixelLimit. An empty scale (equal end pixels, or a
  // Span of at most 1E-300) puts every value at its middle. On a logarithmic scale a
  // value not above 0 counts as 1, and a Min or Span not above 0 as 1; a scale whose
  // logarithmic extent is 0 puts every value at pixel 0.
  int32_t ValueToPixel(double value) const;
  // The value at a (possibly fractional) pixel; Min when the scale has no length.
  double PixelToValue(double pixel) const;
  // The value's pixel lies between the scale's ends, both included.
  bool IsValueVisible(double value) const;
  // |ValueToPixel(Min + delta) − ValueToPixel(Min)|.
  int32_t SpanToPixels(double delta) const;
};

// ValueToPixel for many values of one linear scale, with the scale's constants taken
// once: the same pixels, for loops over many points. Other scales go through the scale.
class TgPlotPixelMapper {
 public:
  explicit TgPlotPixelMapper(const TgPlotScale& scale)
      : scale_(scale),
        min_pixel_(scale.MinPixel()),
        max_pixel_(scale.MaxPixel()),
        min_(scale.Min),
        pixels_per_unit_(min_pixel_ == max_pixel_ ? 0.0 : scale.PixelsPerUnit()),
        linear_(scale.ScaleType != gpstLog10 && min_pixel_ != max_pixel_ && scale.Span > 1E-300) {}

  int32_t operator()(double value) const {
    if (!linear_) return scale_.ValueToPixel(value);
    const double offset = (value - min_) * pixels_per_unit_;
    if (offset != offset) return Clamp(min_pixel_);
    if (offset > 1E9 || offset < -1E9) return offset > 0 ? -kPlotPixelLimit : kPlotPixelLimit;
    // Ties to even, as the framework's Round.
    double r = std::floor(offset);
    const double diff = offset - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return Clamp(min_pixel_ - static_cast<int64_t>(r));
  }

 private:
  static int32_t Clamp(int64_t pixel) {
    return static_cast<int32_t>(pixel < -kPlotPixelLimit  ? -kPlotPixelLimit
                                : pixel > kPlotPixelLimit ? kPlotPixelLimit
                                                          : pixel);
  }

  const TgPlotScale& scale_;
  int32_t min_pixel_, max_pixel_;
  double min_, pixels_per_unit_;
  bool linear_;
};

// The scale rectangle and the hit rectangle an axis derives from its draw rectangle.
struct TgPlotScaleRects {
  pf::TRect Scale;
  pf::TRect Hit;
};

// The gap at a stacked end of a vertical scale: (h + round(h × StackingEndsMargin)) div 2
// with h the height of "0".
int32_t VerticalEndsMargin(int32_t zero_height, double StackingEndsMargin);
// The same for a horizontal scale: round(L / 2) + round(w × StackingEndsMargin) with L the
// widest label (0 without labels) and w the width of "0".
int32_t HorizontalEndsMargin(int32_t max_label_width, int32_t zero_width,
                             double StackingEndsMargin);

// The scale rectangle shortened by ends_margin at each stacked end (the low end for
// StackedBefore: bottom or left), and the hit rectangle: 2 pixels inside the draw
// rectangle across the axis, ends_margin beyond the scale along it. A cartesian axis
// passes an ends_margin of 0.
TgPlotScaleRects CalcScaleRects(const pf::TRect& draw_rect, bool Horizontal, bool StackedBefore,
                                bool StackedAfter, int32_t ends_margin);

// The side the labels stand on: 0 left of a vertical axis, 1 right of it, 2 above a
// horizontal axis, 3 below it. An axis beyond the data view (far_side) takes 1 or 2, else
// 0 or 3; a cartesian axis always 1 or 3.
int PlotLabelSide(bool Horizontal, bool far_side, bool cartesian);

// The value whose label stands for the width of labels to come:
// (Int(Min / Span) + 1) × Span.
double LabelSampleValue(double Min, double Span);

// The widest label: round(zero_width × LabelsMinLength), the sample label's width and
// every given label's width, whichever is largest. The sample is formatted (and may
// grow LabelsMinLength) before this is called.
int32_t MaxLabelWidth(int32_t zero_width, double LabelsMinLength, int32_t sample_width,
                      const std::vector<int32_t>& label_widths);

// The most labels one measuring of the widest label looks at: an axis on any screen has
// fewer, and an axis at extreme values is measured by a spread of its labels instead.
inline constexpr size_t kPlotMeasuredLabels = 256;
// The indices, in order, of the labels of count that stand for all of them when the
// widest is measured: every one up to kPlotMeasuredLabels, else the first, the last and
// evenly spaced ones between, kPlotMeasuredLabels in all.
std::vector<size_t> MeasuredLabelIndices(size_t count);

// The distance between neighbouring major labels: round(L + w × (LabelSeparation + 1)) on
// a horizontal axis (L the widest label, w the width of "0"), round(h × (LabelSeparation
// + 1)) on a vertical one (h the height of "0").
int32_t LabelPitch(bool Horizontal, int32_t max_label_width, int32_t zero_width,
                   int32_t zero_height, double LabelSeparation);
// How many major intervals fit: Trunc(scale_length / pitch) + 1, or 1 when that does not
// fit an integer (a pitch of 0 included).
int32_t MaxMajorIntervals(int32_t scale_length, int32_t pitch);
// The pitch the ticks are spaced by: a positive pitch below the size of one character
// along the axis (at least a pixel) is raised to it, so an axis never offers more labels
// than characters fit along it. A pitch of 0 or less stays: it asks for one interval.
int32_t ShownLabelPitch(int32_t pitch, int32_t char_size);

// One tick of the axis. Label is set on major ticks only.
struct TgPlotTickObject {
  bool Major = true;
  double Value = 0;
  int32_t Position = 0;
  std::string Label;
  bool Visible = false;
  // Label holds the tick's text: majors outside the shown pixels get it only when measured.
  bool Labelled = false;
};

// A major step. Step counts months or years when Unit says so, else values.
struct TgPlotTickStep {
  enum Unit { kValue, kMonths, kYears };
  double Step = 0;
  int64_t Count = 0;
  Unit StepUnit = kValue;
};

// 1, 2, 5 × 10^e, from e = Trunc(log10(Span) − 1 − log10(n)) upward: the first step with
// n ≥ Span / step; Count = round(Span / step). n is at least 1.
TgPlotTickStep DecimalTickStep(double Span, int32_t n);
// Steps of whole milliseconds, seconds, minutes, hours, days, months or years: in the
// first unit in which a candidate c has n ≥ (whole units of Span) div c, the first such c;
// Count = max(1, units div c). Months and years are whole calendar steps.
TgPlotTickStep DateTimeTickStep(double Span, int32_t n);
// Binary fractions 1/256 … 1/2, then 1, 2, 5 × 10^i: the first with n ≥ Span / step;
// Count = Trunc(Span / step).
TgPlotTickStep PriceTickStep(double Span, int32_t n);

// The most tick values one generation offers on a scale of this many pixels: a few per
// pixel, whatever the span, step or counts; generation stops there.
int64_t PlotTickBudget(int32_t scale_length);

// The tick settings the axis passes on.
struct TgPlotTickSettings {
  double DesiredStart = 0;
  double DesiredIncrement = 0;
  int32_t MinorCount = 1;
  bool LabelsVisible = true;
  TgPlotTextFormat LabelsFormatStyle = gptfValue;
  // The pixels along the scale a paint can show: only major ticks there are labelled, and
  // only those minor ticks kept.
  int32_t ShownFrom = -kPlotPixelLimit;
  int32_t ShownTo = kPlotPixelLimit;
};

// Label text of a major tick's value (the axis's LabelText).
using TgPlotLabelText = std::function<std::string(double value)>;

// The major step the ticks use, n the maximum number of major intervals
// (MaxMajorIntervals); it may lower n (DesiredIncrement without labels).
TgPlotTickStep ChooseTickStep(const TgPlotScale& scale, const TgPlotTickSettings& settings,
                              int32_t& n);

// Fills ticks (cleared first) with the major and minor ticks of the scale, in order of
// generation; only visible ticks are added (on a logarithmic scale only those above 0),
// minor ones only between ShownFrom and ShownTo, and major ones there labelled through
// label_text. A logarithmic scale
// spanning more than a decade gets decade ticks. Month and year steps first force scale.Min into
// the calendar's range and scale.Span to at most 36525 days; the axis writes both back to its
// properties without notification. Minor ticks between two majors are at most as many as
// the pixels between them. Generation stops where a step no longer changes the value,
// where a calendar step would leave the years 1 to 9999, and once PlotTickBudget values
// have been offered. A span that is not finite and above 0 gets no ticks.
void GeneratePlotTicks(TgPlotScale& scale, const TgPlotTickSettings& settings, int32_t n,
                       const TgPlotLabelText& label_text, std::vector<TgPlotTickObject>& ticks);

// Sets every tick's Visible flag and Position from the scale.
void RefreshPlotTicks(const TgPlotScale& scale, std::vector<TgPlotTickObject>& ticks);

// One set of value-text settings: the labels', the cursor's or the legend's.
struct TgPlotValueFormat {
  TgPlotTextFormat FormatStyle = gptfValue;
  std::string DateTimeFormat = "hh:nn:ss";
  int32_t Precision = 3;
  TgPrecisionStyle PrecisionStyle = gpsSignificantDigits;
  double MinLength = 5;
  bool MinLengthAutoAdjust = false;
};

// The settings a cursor or legend text uses: its own, or the labels' when it uses the
// default format (CursorUseDefaultFormat, LegendUseDefaultFormat). Its MinLength is also
// the one CursorTextMinWidth and LegendTextMinWidth measure.
const TgPlotValueFormat& ChooseValueFormat(const TgPlotValueFormat& labels,
                                           const TgPlotValueFormat& own, bool use_default_format);
// The cursor's plain text: the chosen precision, precision style and minimum length, always
// as a plain value without a date-time format.
TgPlotValueFormat PlainValueFormat(const TgPlotValueFormat& chosen);

// The text of a value by a format; Span and ScaleType are the axis's. "Unknown" when the
// format has no text for the value (a value not above 0 on a logarithmic value format, a
// prefix beyond 10^±24), "Error" when the conversion fails. The axis then raises its
// customize-label event and calls GrowMinLength.
std::string PlotValueText(double value, const TgPlotValueFormat& format, double Span,
                          TgPlotScaleType ScaleType);

// With auto-adjust on and the axis measuring, a text longer (in characters) than
// min_length raises min_length to its length. Returns whether it grew.
bool GrowMinLength(const std::string& text, bool MinLengthAutoAdjust, bool measuring,
                   double& min_length);

// The text with every CR LF, then every lone CR, replaced by a blank (cursor and legend
// texts stand on one line).
std::string PlotOneLineText(std::string text);

// round(zero_width × min_length): the least width a value text takes.
int32_t MinLengthPixels(int32_t zero_width, double min_length);

// What an axis needs across itself, from its measured parts.
struct TgPlotThicknessParts {
  bool ScaleLinesShow = true;
  int32_t MajorLength = 7;
  int32_t MinorLength = 3;
  bool LabelsVisible = true;
  double LabelsMargin = 0.25;
  int32_t a_height = 0;  // height of "A" in the labels font
  // The widest label on a vertical axis, the height of Min's label on a horizontal one.
  int32_t label_size = 0;
  bool TitleShow = false;
  bool cartesian = false;
  double TitleMargin = 0.25;
  int32_t title_height = 0;  // text height of the title
  int32_t InnerMargin = 5;
  int32_t OuterMargin = 5;
};
struct TgPlotThickness {
  int32_t Thickness = 0;
  int32_t TitleDistance = 0;  // from the data-view edge to the title
};
TgPlotThickness PlotAxisThickness(const TgPlotThicknessParts& parts);

}  // namespace brindle
