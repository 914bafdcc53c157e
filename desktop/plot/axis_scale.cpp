#include "desktop/plot/axis_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/instruments/math_routines.h"
#include "platform/forms/arith.h"
#include "platform/forms/conversions.h"
#include "platform/forms/date_time.h"
#include "platform/forms/format.h"
#include "platform/forms/text_utils.h"

namespace brindle {

namespace {

// Base-10 logarithm through the library's extended-precision routine; rounding its result
// to a double gives exact exponents for exact powers of ten (log10(1000) is 3).
double Lg(double x) { return static_cast<double>(Log10(x)); }

double Pow10(double exponent) { return std::pow(10.0, exponent); }

// Round (ties to even) of a pixel quantity, kept within the 32-bit range so that an
// absurd property value gives an absurd size instead of an exception.
int32_t RoundPixels(double value) {
  if (std::isnan(value)) return 0;
  value = std::clamp(value, -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(pf::Round(value));
}

int32_t ClampPixel(int64_t pixel) {
  return static_cast<int32_t>(std::clamp<int64_t>(pixel, -kPlotPixelLimit, kPlotPixelLimit));
}

// The logarithmic extent of a scale: Min and Span not above 0 count as 1.
struct LogExtent {
  double lo;
  double hi;
};
LogExtent LogExtentOf(const TgPlotScale& scale) {
  const double lo = scale.Min > 0 ? scale.Min : 1;
  const double span = scale.Span > 0 ? scale.Span : 1;
  return {lo, lo + span};
}

std::string Fixed(double value, int decimals) {
  return pf::Format("%." + std::to_string(std::max(decimals, 0)) + "f", {value});
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Scale geometry and conversions

void TgPlotScale::SetScaleRect(const pf::TRect& scale_rect) {
  StartPixel = Horizontal ? scale_rect.left : scale_rect.top;
  StopPixel = Horizontal ? scale_rect.right : scale_rect.bottom;
}

int32_t TgPlotScale::MinPixel() const {
  // Values grow rightward and upward unless reversed.
  if (Horizontal) return ReverseScale ? StopPixel : StartPixel;
  return ReverseScale ? StartPixel : StopPixel;
}

int32_t TgPlotScale::MaxPixel() const {
  if (Horizontal) return ReverseScale ? StartPixel : StopPixel;
  return ReverseScale ? StopPixel : StartPixel;
}

double TgPlotScale::PixelsPerUnit() const {
  return static_cast<double>(int64_t{MinPixel()} - MaxPixel()) / Span;
}

int32_t TgPlotScale::ScaleLength() const {
  const int64_t length = std::abs(static_cast<int64_t>(StopPixel) - StartPixel);
  return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
}

int32_t TgPlotScale::ValueToPixel(double value) const {
  const int32_t min_pixel = MinPixel();
  const int32_t max_pixel = MaxPixel();
  if (min_pixel == max_pixel || Span <= 1E-300) return (min_pixel + max_pixel) / 2;
  double offset;
  if (ScaleType == gpstLog10) {
    const LogExtent e = LogExtentOf(*this);
    const double lg_lo = Lg(e.lo);
    const double lg_range = Lg(e.hi) - lg_lo;
    if (lg_range == 0) return 0;
    const double x = value > 0 ? value : 1;
    offset = (Lg(x) - lg_lo) * (min_pixel - max_pixel) / lg_range;
  } else {
    offset = (value - Min) * PixelsPerUnit();
  }
  if (std::isnan(offset)) return ClampPixel(min_pixel);
  // Far beyond the limit the rounding could not even hold the offset.
  if (std::fabs(offset) > 1E9) return offset > 0 ? -kPlotPixelLimit : kPlotPixelLimit;
  return ClampPixel(min_pixel - pf::Round(offset));
}

double TgPlotScale::PixelToValue(double pixel) const {
  if (StartPixel == StopPixel) return Min;
  const double length = static_cast<double>(StopPixel) - StartPixel;
  double f = Horizontal ? (pixel - StartPixel) / length : (StopPixel - pixel) / length;
  if (ReverseScale) f = 1 - f;
  if (ScaleType == gpstLog10) {
    const LogExtent e = LogExtentOf(*this);
    const double lg_lo = Lg(e.lo);
    return Pow10(lg_lo + (Lg(e.hi) - lg_lo) * f);
  }
  return Min + Span * f;
}

bool TgPlotScale::IsValueVisible(double value) const {
  const int32_t p = ValueToPixel(value);
  return p >= std::min(StartPixel, StopPixel) && p <= std::max(StartPixel, StopPixel);
}

int32_t TgPlotScale::SpanToPixels(double delta) const {
  return std::abs(ValueToPixel(Min + delta) - ValueToPixel(Min));
}

int32_t VerticalEndsMargin(int32_t zero_height, double StackingEndsMargin) {
  return ClampLayout((int64_t{zero_height} + RoundPixels(zero_height * StackingEndsMargin)) / 2);
}

int32_t HorizontalEndsMargin(int32_t max_label_width, int32_t zero_width,
                             double StackingEndsMargin) {
  return ClampLayout(int64_t{RoundPixels(max_label_width / 2.0)} +
                     RoundPixels(zero_width * StackingEndsMargin));
}

TgPlotScaleRects CalcScaleRects(const pf::TRect& draw_rect, bool Horizontal, bool StackedBefore,
                                bool StackedAfter, int32_t ends_margin) {
  // In 64 bits, held within the layout limit: the margin may be as large as a label.
  TgPlotScaleRects r;
  r.Scale = draw_rect;
  const int64_t m = ends_margin;
  if (Horizontal) {
    if (StackedBefore) r.Scale.left = ClampLayout(r.Scale.left + m);
    if (StackedAfter) r.Scale.right = ClampLayout(r.Scale.right - m);
    r.Hit = {ClampLayout(r.Scale.left - m), ClampLayout(draw_rect.top + int64_t{2}),
             ClampLayout(r.Scale.right + m), ClampLayout(draw_rect.bottom - int64_t{2})};
  } else {
    if (StackedBefore) r.Scale.bottom = ClampLayout(r.Scale.bottom - m);
    if (StackedAfter) r.Scale.top = ClampLayout(r.Scale.top + m);
    r.Hit = {ClampLayout(draw_rect.left + int64_t{2}), ClampLayout(r.Scale.top - m),
             ClampLayout(draw_rect.right - int64_t{2}), ClampLayout(r.Scale.bottom + m)};
  }
  return r;
}

int PlotLabelSide(bool Horizontal, bool far_side, bool cartesian) {
  if (cartesian) return Horizontal ? 3 : 1;
  if (Horizontal) return far_side ? 2 : 3;
  return far_side ? 1 : 0;
}

double LabelSampleValue(double Min, double Span) { return (pf::Int(Min / Span) + 1) * Span; }

int32_t MaxLabelWidth(int32_t zero_width, double LabelsMinLength, int32_t sample_width,
                      const std::vector<int32_t>& label_widths) {
  int32_t widest = std::max(RoundPixels(zero_width * LabelsMinLength), sample_width);
  for (int32_t w : label_widths) widest = std::max(widest, w);
  return widest;
}

std::vector<size_t> MeasuredLabelIndices(size_t count) {
  std::vector<size_t> indices;
  const size_t taken = std::min(count, kPlotMeasuredLabels);
  indices.reserve(taken);
  for (size_t i = 0; i < taken; ++i) {
    // Spread over the whole range; exact in 64 bits for any count a vector can hold here.
    indices.push_back(
        taken < 2 ? i : static_cast<size_t>(static_cast<uint64_t>(i) * (count - 1) / (taken - 1)));
  }
  return indices;
}

int32_t LabelPitch(bool Horizontal, int32_t max_label_width, int32_t zero_width,
                   int32_t zero_height, double LabelSeparation) {
  if (Horizontal) return RoundPixels(max_label_width + zero_width * (LabelSeparation + 1));
  return RoundPixels(zero_height * (LabelSeparation + 1));
}

int64_t PlotTickBudget(int32_t scale_length) {
  // Ticks land on pixels within ±kPlotPixelLimit, however long the scale.
  const int64_t pixels = std::clamp<int64_t>(scale_length, 0, 2 * kPlotPixelLimit);
  return 2 * (pixels + 1) + 16;
}

int32_t MaxMajorIntervals(int32_t scale_length, int32_t pitch) {
  if (pitch == 0) return 1;
  const int64_t n = static_cast<int64_t>(scale_length) / pitch + 1;
  return n > INT32_MAX || n < INT32_MIN ? 1 : static_cast<int32_t>(n);
}

int32_t ShownLabelPitch(int32_t pitch, int32_t char_size) {
  if (pitch <= 0) return pitch;
  return std::max({pitch, char_size, int32_t{1}});
}

// ---------------------------------------------------------------------------------------
// Tick steps

TgPlotTickStep DecimalTickStep(double Span, int32_t n) {
  n = std::max(n, 1);
  static constexpr double kMantissas[] = {1, 2, 5};
  for (int e = static_cast<int>(pf::Trunc(Lg(Span) - 1 - Lg(n)));; ++e) {
    for (double mantissa : kMantissas) {
      const double step = mantissa * Pow10(e);
      if (n >= Span / step) return {step, pf::Round(Span / step), TgPlotTickStep::kValue};
    }
  }
}

namespace {

// Whole units in a span of days, as the time helpers count them; a span whose count
// passes 32 bits is MaxInt rather than the wrapped count, which could pass for a short
// span and ask for billions of ticks.
int64_t WholeUnits(double span, double per_day, int32_t (*helper)(pf::TDateTime)) {
  if (span * per_day >= 2147483647.0) return INT32_MAX;
  return helper(span);
}

}  // namespace

TgPlotTickStep DateTimeTickStep(double Span, int32_t n) {
  n = std::max(n, 1);
  struct Stage {
    double per_day;
    int32_t (*helper)(pf::TDateTime);
    std::vector<int> candidates;
  };
  const Stage kStages[] = {
      {86400000.0, &DateTimeToMilliseconds, {1, 2, 5, 10, 20, 50, 100, 200, 500}},
      {86400.0, &DateTimeToSeconds, {1, 2, 5, 10, 15, 20, 30}},
      {1440.0, &DateTimeToMinutes, {1, 2, 5, 10, 15, 20, 30}},
      {24.0, &DateTimeToHours, {1, 2, 4, 6, 12}},
  };
  for (const Stage& stage : kStages) {
    const int64_t units = WholeUnits(Span, stage.per_day, stage.helper);
    for (int c : stage.candidates) {
      if (n >= units / c)
        return {c / stage.per_day, std::max<int64_t>(1, units / c), TgPlotTickStep::kValue};
    }
  }
  const double days = std::trunc(Span);
  // Counts here are at most n once a candidate wins.
  auto fits = [&](double c) { return n >= std::floor(days / c); };
  auto count = [&](double c) { return std::max<int64_t>(1, static_cast<int64_t>(days / c)); };
  for (double c : {1.0, 7.0, 14.0})
    if (fits(c)) return {c, count(c), TgPlotTickStep::kValue};
  static constexpr struct {
    double days;
    double months;
  } kMonthSteps[] = {{31, 1}, {61, 2}, {92, 3}, {183, 6}};
  for (const auto& m : kMonthSteps)
    if (fits(m.days)) return {m.months, count(m.days), TgPlotTickStep::kMonths};
  for (double m = 1;; m *= 10) {
    for (double k : {1.0, 2.0, 5.0})
      if (fits(365 * k * m)) return {k * m, count(365 * k * m), TgPlotTickStep::kYears};
  }
}

TgPlotTickStep PriceTickStep(double Span, int32_t n) {
  n = std::max(n, 1);
  auto make = [&](double step) {
    return TgPlotTickStep{step, pf::Trunc(Span / step), TgPlotTickStep::kValue};
  };
  for (double step = 1.0 / 256; step < 1; step *= 2)
    if (n >= Span / step) return make(step);
  for (double m = 1;; m *= 10) {
    for (double k : {1.0, 2.0, 5.0})
      if (n >= Span / (k * m)) return make(k * m);
  }
}

TgPlotTickStep ChooseTickStep(const TgPlotScale& scale, const TgPlotTickSettings& settings,
                              int32_t& n) {
  const double span = scale.Span;
  if (!(span > 1E-299) || !std::isfinite(span)) return {span, 1, TgPlotTickStep::kValue};
  const double increment = settings.DesiredIncrement;
  const double minors = std::max(settings.MinorCount, 0);
  if (increment > 0 && !settings.LabelsVisible &&
      span / increment < static_cast<double>(scale.ScaleLength()) / (minors + 1.0)) {
    const int64_t count = pf::Round(span / increment);
    n = static_cast<int32_t>(count);
    return {increment, count, TgPlotTickStep::kValue};
  }
  if (increment > 0 && n > span / increment)
    return {increment, pf::Round(span / increment), TgPlotTickStep::kValue};
  n = std::max(n, 1);
  switch (settings.LabelsFormatStyle) {
    case gptfDateTime:
      return DateTimeTickStep(span, n);
    case gptfPrice32nds:
      return PriceTickStep(span, n);
    default:
      return DecimalTickStep(span, n);
  }
}

// ---------------------------------------------------------------------------------------
// Tick generation

namespace {

// A calendar date with the time of day of a date-time value.
struct CalendarPoint {
  int64_t year = 0;
  int64_t month = 0;  // 1 to 12
  double time = 0;    // fraction of a day
};

// The calendar date of a value; false outside the years 1 to 9999 (NaN included).
bool SplitDateTime(double value, CalendarPoint& point) {
  if (!(value > -693594 && value < 2958466)) return false;
  int year = 0, month = 0, day = 0;
  pf::DecodeDate(value, &year, &month, &day);
  point = {year, month, std::fabs(pf::Frac(value))};
  return true;
}

// The first day of the point's month at its time of day; false outside the years 1 to 9999.
bool FirstOfMonth(const CalendarPoint& p, double& value) {
  if (p.year < 1 || p.year > 9999) return false;
  pf::TDateTime date = 0;
  if (!pf::TryEncodeDate(static_cast<int>(p.year), static_cast<int>(p.month), 1, &date))
    return false;
  // Before the epoch the time of day counts away from it.
  value = date >= 0 ? date + p.time : date - p.time;
  return true;
}

CalendarPoint AddMonths(CalendarPoint p, int64_t months) {
  const int64_t total = p.year * 12 + (p.month - 1) + months;
  p.year = total >= 0 ? total / 12 : -((-total + 11) / 12);
  p.month = total - p.year * 12 + 1;
  return p;
}

class TickBuilder {
 public:
  TickBuilder(const TgPlotScale& scale, const TgPlotTickSettings& settings,
              const TgPlotLabelText& label_text, std::vector<TgPlotTickObject>& ticks)
      : scale_(scale),
        label_text_(label_text),
        ticks_(ticks),
        budget_(PlotTickBudget(scale.ScaleLength())),
        shown_from_(settings.ShownFrom),
        shown_to_(settings.ShownTo) {}

  // Every value offered, shown or not, counts: a loop that stops once the builder is
  // full does no more work than the scale can show.
  bool Full() const { return offered_ >= budget_; }

  void Add(bool major, double value) {
    if (Full()) return;
    ++offered_;
    if (scale_.ScaleType == gpstLog10 && !(value > 0)) return;
    const int32_t pixel = scale_.ValueToPixel(value);
    if (pixel < std::min(scale_.StartPixel, scale_.StopPixel) ||
        pixel > std::max(scale_.StartPixel, scale_.StopPixel))
      return;
    TgPlotTickObject tick;
    tick.Major = major;
    tick.Value = value;
    tick.Position = pixel;
    if (pixel >= shown_from_ && pixel <= shown_to_) {
      if (major && label_text_) {
        tick.Label = label_text_(value);
        tick.Labelled = true;
      }
      ticks_.push_back(std::move(tick));
    } else if (major) {
      KeepUnshown(std::move(tick));
    }
  }

  // Appends the kept majors no paint can show, unlabelled, after the shown ticks.
  void Finish() {
    if (last_unshown_ && !last_kept_) unshown_.push_back(std::move(*last_unshown_));
    for (TgPlotTickObject& tick : unshown_) ticks_.push_back(std::move(tick));
    unshown_.clear();
  }

 private:
  // Majors no paint can show are kept only so that the widest label can be measured along
  // the whole scale: an even spread of them, the first and the last, a few hundred at most
  // (every one while they are few). Minor ones are not kept.
  void KeepUnshown(TgPlotTickObject tick) {
    last_kept_ = unshown_count_++ % unshown_stride_ == 0;
    if (last_kept_) {
      unshown_.push_back(tick);
      if (unshown_.size() >= 2 * kPlotMeasuredLabels) {
        last_kept_ = false;  // it stood at an odd place
        // Every second one goes: the rest stay evenly spread at twice the stride.
        for (size_t i = 1; 2 * i < unshown_.size(); ++i) unshown_[i] = std::move(unshown_[2 * i]);
        unshown_.resize((unshown_.size() + 1) / 2);
        unshown_stride_ *= 2;
      }
    }
    last_unshown_ = std::move(tick);
  }

  const TgPlotScale& scale_;
  const TgPlotLabelText& label_text_;
  std::vector<TgPlotTickObject>& ticks_;
  const int64_t budget_;
  const int32_t shown_from_, shown_to_;
  int64_t offered_ = 0;
  std::vector<TgPlotTickObject> unshown_;
  std::optional<TgPlotTickObject> last_unshown_;
  uint64_t unshown_count_ = 0;
  uint64_t unshown_stride_ = 1;
  bool last_kept_ = false;
};

void GenerateLogTicks(const TgPlotScale& scale, int32_t n, TickBuilder& out) {
  const LogExtent e = LogExtentOf(scale);
  const double decades = Lg(e.hi) - Lg(e.lo);
  int64_t g = 200;
  double k = pf::Int(Lg(e.lo));
  if (n >= decades) {
    g = 1;
    k -= 1;
  } else {
    for (int64_t candidate : {2, 5, 10, 20, 50, 100}) {
      if (n >= decades / candidate) {
        g = candidate;
        break;
      }
    }
  }
  const double top = scale.Span + e.lo;
  for (; Pow10(k) <= top && !out.Full(); k += g) {
    const double major = Pow10(k);
    out.Add(true, major);
    if (g == 1)
      for (int i = 2; i <= 9; ++i) out.Add(false, i * major);
  }
}

void GenerateTicks(TgPlotScale& scale, const TgPlotTickSettings& settings, int32_t n,
                   TickBuilder& out) {
  if (scale.ScaleType == gpstLog10) {
    const LogExtent e = LogExtentOf(scale);
    if (Lg(e.hi) - Lg(e.lo) > 1) {
      GenerateLogTicks(scale, n, out);
      return;
    }
  }

  TgPlotTickStep step = ChooseTickStep(scale, settings, n);
  if (step.Count > n && n > 0) {
    step.Count = n;
    step.Step = scale.Span / n;
    step.StepUnit = TgPlotTickStep::kValue;
  }
  if (!(step.Step > 0) || !std::isfinite(step.Step)) return;

  const bool calendar = step.StepUnit != TgPlotTickStep::kValue;
  // Steps past the calendar's 9999 years all give the same single tick at most.
  const int64_t calendar_step =
      calendar ? std::max<int64_t>(1, pf::Round(std::min(step.Step, 100000.0))) : 0;
  double v;
  CalendarPoint date;
  if (settings.DesiredStart != 0 && scale.Min <= settings.DesiredStart &&
      settings.DesiredStart <= scale.Max()) {
    v = settings.DesiredStart;
    // A step far below the distance to Min would take more steps than the scale has
    // pixels; one jump of whole steps lands just above Min instead.
    const double steps_down = std::floor((v - scale.Min) / step.Step);
    if (steps_down > PlotTickBudget(scale.ScaleLength())) v -= steps_down * step.Step;
    while (v > scale.Min) {
      const double lower = v - step.Step;
      if (lower == v) break;
      v = lower;
    }
    if (calendar && !SplitDateTime(v, date)) return;
  } else if (calendar) {
    const bool months = step.StepUnit == TgPlotTickStep::kMonths;
    // The calendar covers the years 1 to 9999; ticks need the whole scale inside it.
    scale.Min = std::clamp(scale.Min, months ? 0.0 : -182625.0, 2593224.0);
    scale.Span = std::min(scale.Span, 36525.0);
    CalendarPoint min_date;
    if (!SplitDateTime(scale.Min, min_date)) return;
    date = min_date;
    if (months) {
      // The day goes to 1 before the month moves, so no step names a day its month lacks.
      date.month = std::max<int64_t>(1, (min_date.month / calendar_step) * calendar_step);
      date = AddMonths(date, -calendar_step);
    } else {
      date.year = (min_date.year / calendar_step) * calendar_step - calendar_step;
      date.month = 1;
      // Years before 1 do not exist; those ticks would lie before Min anyway.
      while (date.year < 1) date.year += calendar_step;
    }
    if (!FirstOfMonth(date, v)) return;
  } else {
    v = pf::Int(scale.Min / step.Step) * step.Step - step.Step;
  }
  if (calendar && step.StepUnit == TgPlotTickStep::kYears) date.month = 1;

  // More minor ticks than pixels between two majors only burn time: each lands on a pixel
  // already taken. The cap keeps a tick list within a few per pixel of the scale.
  // The first step from Min is the widest on a logarithmic scale.
  const int64_t minor_count = std::min<int64_t>(
      settings.MinorCount, std::min(scale.ScaleLength(), scale.SpanToPixels(step.Step)));
  const double d = step.Step / (minor_count + 1.0);
  const bool minors = minor_count > 0 && !calendar && d != 0;
  const double max = scale.Max();
  while (v <= max + step.Step && !out.Full()) {
    out.Add(true, v);
    if (minors) {
      for (int64_t i = 0; i < minor_count && !out.Full(); ++i) {
        const double next = v + d;
        if (next == v) return;
        v = next;
        out.Add(false, v);
      }
      const double next = v + d;
      if (next == v) return;
      v = next;
    } else if (calendar) {
      date = AddMonths(
          date, step.StepUnit == TgPlotTickStep::kMonths ? calendar_step : calendar_step * 12);
      if (!FirstOfMonth(date, v)) return;
    } else {
      const double next = v + step.Step;
      if (next == v) return;
      v = next;
    }
  }
}

}  // namespace

void GeneratePlotTicks(TgPlotScale& scale, const TgPlotTickSettings& settings, int32_t n,
                       const TgPlotLabelText& label_text, std::vector<TgPlotTickObject>& ticks) {
  ticks.clear();
  TickBuilder out(scale, settings, label_text, ticks);
  GenerateTicks(scale, settings, n, out);
  out.Finish();
}

void RefreshPlotTicks(const TgPlotScale& scale, std::vector<TgPlotTickObject>& ticks) {
  for (TgPlotTickObject& tick : ticks) {
    tick.Position = scale.ValueToPixel(tick.Value);
    tick.Visible = scale.IsValueVisible(tick.Value);
  }
}

// ---------------------------------------------------------------------------------------
// Value texts

namespace {

const char* PrefixSuffix(int64_t k) {
  switch (k) {
    case 0:
      return "";
    case 3:
      return "K";
    case 6:
      return "M";
    case 9:
      return "G";
    case 12:
      return "T";
    case 15:
      return "P";
    case 18:
      return "E";
    case 21:
      return "Z";
    case 24:
      return "Y";
    case -3:
      return "m";
    case -6:
      return "\u00B5";
    case -9:
      return "n";
    case -12:
      return "p";
    case -15:
      return "f";
    case -18:
      return "a";
    case -21:
      return "z";
    case -24:
      return "y";
    default:
      return nullptr;
  }
}

std::string ValueTextOrThrow(double value, const TgPlotValueFormat& format, double span,
                             TgPlotScaleType scale_type) {
  const int precision = format.Precision;
  const TgPrecisionStyle style = format.PrecisionStyle;
  switch (format.FormatStyle) {
    case gptfValue: {
      if (scale_type == gpstLinear)
        return pf::Trim(Fixed(value, CalcDecimalPlaces(precision, style, 0, span)));
      if (!(value > 0)) return "Unknown";
      const int64_t decimals = std::max<int64_t>(0, -pf::Trunc(Lg(value) - 0.5));
      return pf::Trim(Fixed(value, static_cast<int>(decimals)));
    }
    case gptfExponent: {
      const int digits = style == gpsFixedDecimalPoints ? precision + 1 : precision;
      return pf::Trim(pf::Format("%." + std::to_string(digits) + "e", {value}));
    }
    case gptfPrefix: {
      const int64_t k = value == 0 ? 0 : pf::Trunc(pf::Int(Lg(std::fabs(value)) / 3) * 3);
      const char* suffix = PrefixSuffix(k);
      if (suffix == nullptr) return "Unknown";
      const double mantissa = value / Pow10(static_cast<double>(k));
      return Fixed(mantissa, CalcDecimalPlaces(precision, style, 0, mantissa)) + suffix;
    }
    case gptfDateTime: {
      const std::string& f = format.DateTimeFormat;
      if (!f.empty() && (f[0] == 'J' || f[0] == 'j')) {
        return pf::Trim(pf::IntToStr(pf::Trunc(value)) + " " +
                        pf::FormatDateTime(std::string_view(f).substr(1), value));
      }
      return pf::Trim(pf::FormatDateTime(f, value));
    }
    case gptfPrice32nds: {
      const double shifted = value + 1.0 / 512;
      const int64_t q = pf::Round(pf::Frac(shifted) * 1024);
      return Fixed(pf::Int(shifted), 0) + "." + pf::Format("%.2d", {q / 32}) +
             pf::IntToStr((q % 32) / 4);
    }
    case gptfThousands: {
      const int decimals = CalcDecimalPlaces(precision, style, 0, span);
      std::string picture = "#,#0";
      if (decimals > 0) picture += "." + std::string(static_cast<size_t>(decimals), '0');
      return pf::Trim(pf::FormatFloat(picture, value));
    }
  }
  return "Unknown";
}

}  // namespace

const TgPlotValueFormat& ChooseValueFormat(const TgPlotValueFormat& labels,
                                           const TgPlotValueFormat& own, bool use_default_format) {
  return use_default_format ? labels : own;
}

TgPlotValueFormat PlainValueFormat(const TgPlotValueFormat& chosen) {
  TgPlotValueFormat plain = chosen;
  plain.FormatStyle = gptfValue;
  plain.DateTimeFormat.clear();
  return plain;
}

std::string PlotValueText(double value, const TgPlotValueFormat& format, double Span,
                          TgPlotScaleType ScaleType) {
  try {
    return ValueTextOrThrow(value, format, Span, ScaleType);
  } catch (const std::exception&) {
    return "Error";
  }
}

bool GrowMinLength(const std::string& text, bool MinLengthAutoAdjust, bool measuring,
                   double& min_length) {
  if (!MinLengthAutoAdjust || !measuring) return false;
  const double length = static_cast<double>(pf::Utf8ToChars(text).size());
  if (length <= min_length) return false;
  min_length = length;
  return true;
}

std::string PlotOneLineText(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += ' ';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

int32_t MinLengthPixels(int32_t zero_width, double min_length) {
  return RoundPixels(zero_width * min_length);
}

TgPlotThickness PlotAxisThickness(const TgPlotThicknessParts& p) {
  // Summed in 64 bits: every part may be near the 32-bit limits at extreme settings.
  const int64_t ticks = p.ScaleLinesShow ? std::max(p.MajorLength, p.MinorLength) : 0;
  const int64_t labels_margin = p.LabelsVisible ? RoundPixels(p.a_height * p.LabelsMargin) : 0;
  const int64_t label_size = p.LabelsVisible ? p.label_size : 0;
  const int64_t title =
      p.TitleShow && !p.cartesian ? RoundPixels(p.title_height * (p.TitleMargin + 1)) : 0;
  const int64_t distance = ticks + p.InnerMargin + labels_margin + label_size;
  TgPlotThickness t;
  t.TitleDistance = ClampLayout(distance);
  t.Thickness = ClampLayout(distance + p.OuterMargin + title);
  return t;
}

}  // namespace brindle
