/*
 * Turns a current axis range plus a value, a factor or user input into the next range, by
 * arithmetic alone; the one thing changed in place is the caller's first_value_aligned flag. Input
 * takes two stages: DragStep, WheelStep and KeyStep build a TgPlotAxisStep, then ApplyAxisStep
 * hands its amount to ScrollRange or ZoomByPowerRange. A drag needs DragFraction first, since
 * DragStep works on a fraction of the scale and not on pixels. Linear ranges move by parts of
 * their span and zoom about their middle, while logarithmic ones work through powers of ten.
 */
#include "desktop/plot/axis_tracking.h"

#include <algorithm>
#include <cmath>

#include "platform/forms/exceptions.h"
#include "platform/window/keyboard.h"

namespace brindle {

namespace {

double Pow10(double exponent) { return std::pow(10.0, exponent); }

// A logarithmic range counts a Min or Span not above 0 as 1, as its scale does.
double LogLow(const TgPlotRange& r) { return r.Min > 0 ? r.Min : 1; }
double LogHigh(const TgPlotRange& r) { return LogLow(r) + (r.Span > 0 ? r.Span : 1); }

// The middle is the mean of both ends, (Min + Max) / 2, and half the new span goes to each side:
// {0, 100} with a new span of 10 gives {45, 10}.
TgPlotRange AboutMiddle(const TgPlotRange& r, double new_span) {
  return {(r.Min + r.Span + r.Min) / 2 - new_span / 2, new_span};
}

}  // namespace

TgPlotRange TrackValueRange(double x, TgPlotRange range, const TgPlotTrackingSettings& settings,
                            bool& first_value_aligned, const TgPlotFitRange& fit) {
  double new_min = range.Min;
  double new_span = range.Span;
  // The flag is set even for gpafsNone, so alignment gets one chance per clearing of the flag. The
  // tracking style below then works on the aligned minimum.
  if (!first_value_aligned) {
    first_value_aligned = true;
    switch (settings.TrackingAlignFirstStyle) {
      case gpafsMin:
        new_min = x;
        break;
      case gpafsMax:
        new_min = x - range.Span;
        break;
      case gpafsAuto:
        // A first value already inside the range, ends included, leaves it where it is.
        if (x < range.Min || x > range.Min + range.Span) new_min = x;
        break;
      case gpafsNone:
        break;
    }
  }
  switch (settings.TrackingStyle) {
    case gptsScaleMinMax:
      if (x > new_min + range.Span) new_span = x - new_min;
      // The span stays, so the maximum moves down with the minimum.
      if (x < new_min) new_min = x;
      break;
    case gptsScaleMax:
      if (x > new_min + range.Span) new_span = x - new_min;
      break;
    case gptsScaleMin:
      if (x < new_min) new_min = x;
      break;
    case gptsScrollSmooth:
    case gptsScrollPage: {
      const bool smooth = settings.TrackingStyle == gptsScrollSmooth;
      const double compress_max = settings.TrackingScrollCompressMax;
      if (x > new_min + range.Span) {
        // With a nonzero limit the span first grows to reach x, and is cut back once the span held
        // before this value exceeds the limit. With a limit of 200, {0, 100} tracking 150, 250 and
        // 260 becomes {0, 150}, {0, 250} and then {60, 200}.
        if (compress_max != 0) {
          if (x - new_min > range.Span) new_span = x - new_min;
          if (range.Span > compress_max) new_span = compress_max;
        }
        // Smooth scrolling puts x at the upper end; paging moves on by one span however far away x
        // lies, so {0, 100} tracking 101 becomes {100, 100}.
        new_min = smooth ? x - new_span : new_min + new_span;
      } else if (x < range.Min) {
        new_min = smooth ? x : new_min - new_span;
      }
      break;
    }
    case gptsExpandCollapse:
      if (fit) {
        // Without a fitted range the present one is kept.
        if (const std::optional<TgPlotRange> found = fit()) {
          new_min = found->Min;
          new_span = found->Span;
        }
      }
      break;
  }
  if (settings.ScaleType == gpstLog10) {
    // Zero, negative and NaN all fail the test, so a logarithmic axis gets numbers it can take the
    // logarithm of.
    if (!(new_min > 0)) new_min = 1;
    if (!(new_span > 0)) new_span = 1;
  }
  return {new_min, new_span};
}

TgPlotRange ScrollRange(TgPlotRange range, double fraction, TgPlotScaleType ScaleType,
                        const TgPlotScrollLimits& limits) {
  if (ScaleType == gpstLog10) {
    const double lo = LogLow(range);
    const double hi = LogHigh(range);
    // Multiplying both ends by the same k keeps their ratio, and so the number of decades. For {1,
    // 999} and 1/3 the ends are 1 and 1000, k is 10 and the result is {10, 9990}.
    const double k = Pow10(fraction * (std::log10(hi) - std::log10(lo)));
    return {lo * k, hi * k - lo * k};
  }
  double new_min = range.Min + fraction * range.Span;
  if (limits.ScrollMinMaxEnabled) {
    // The lower limit is tested first, so it wins when the span is wider than the limits allow.
    // The span itself is never cut.
    if (new_min <= limits.ScrollMin)
      new_min = limits.ScrollMin;
    else if (new_min + range.Span >= limits.ScrollMax)
      new_min = limits.ScrollMax - range.Span;
  }
  return {new_min, range.Span};
}

TgPlotRange ZoomByPowerRange(TgPlotRange range, double power, TgPlotScaleType ScaleType) {
  // The power is used as an exponent, so negative and zero amounts are valid here as well.
  if (ScaleType == gpstLog10) return {Pow10(power) * range.Min, range.Span / Pow10(power)};
  return AboutMiddle(range, range.Span / Pow10(power));
}

TgPlotRange ZoomRange(TgPlotRange range, double factor, TgPlotScaleType ScaleType) {
  if (ScaleType == gpstLog10) return {range.Min / Pow10(factor), Pow10(factor) * range.Span};
  // Written as a negation so that NaN is refused too. The logarithmic branch needs no such test
  // because its factor is an exponent.
  if (!(factor > 0))
    throw platform::forms::Exception("Linear Scale Zoom Factor must be Greater than Zero");
  return AboutMiddle(range, factor * range.Span);
}

TgPlotRange ZoomToRectRange(const TgPlotScale& scale, const pf::TRect& rect) {
  int32_t first = scale.Horizontal ? rect.left : rect.bottom;
  int32_t second = scale.Horizontal ? rect.right : rect.top;
  // After the swap, first is the pixel of the lower value in either direction, which keeps the
  // span positive.
  if (scale.ReverseScale) std::swap(first, second);
  const double a = scale.PixelToValue(first);
  const double b = scale.PixelToValue(second);
  return {a, b - a};
}

std::optional<TgPlotRange> FitRange(const std::vector<TgPlotExtent>& extents) {
  // The starting values lie outside ordinary data, so the first real extent replaces both; an
  // extent still at 1E300 and -1E300 changes neither.
  double max = -1E300;
  double min = 1E300;
  for (const TgPlotExtent& e : extents) {
    max = std::max(max, e.Max);
    min = std::min(min, e.Min);
  }
  if (max > -1E299 && min < 1E299 && max != min) return TgPlotRange{min, max - min};
  return std::nullopt;
}

TgPlotRange ApplyAxisStep(TgPlotRange range, const TgPlotAxisStep& step, TgPlotScaleType ScaleType,
                          const TgPlotScrollLimits& limits) {
  // Scroll limits reach only the scroll step; a zoom may pass them.
  switch (step.StepKind) {
    case TgPlotAxisStep::kScroll:
      return ScrollRange(range, step.Amount, ScaleType, limits);
    case TgPlotAxisStep::kZoomByPower:
      return ZoomByPowerRange(range, step.Amount, ScaleType);
    case TgPlotAxisStep::kNone:
      break;
  }
  return range;
}

double DragFraction(bool Horizontal, bool ReverseScale, pf::TPoint last, pf::TPoint point,
                    int32_t scale_length) {
  if (scale_length <= 0) return 0;
  // Screen y grows downward, values upward.
  const int32_t moved = Horizontal ? point.x - last.x : last.y - point.y;
  // Moving 40 pixels right on a 400 pixel scale gives 0.1, or -0.1 when the scale is reversed.
  return (ReverseScale ? -moved : moved) / static_cast<double>(scale_length);
}

TgPlotAxisStep DragStep(double fraction, bool zoom_mode, TgPlotScaleType ScaleType) {
  // The sign is turned because dragging toward larger values must lower Min for the data to move
  // along with the mouse.
  if (!zoom_mode) return {TgPlotAxisStep::kScroll, -fraction};
  return {TgPlotAxisStep::kZoomByPower, ScaleType == gpstLog10 ? fraction * 2 : fraction / 4};
}

TgPlotAxisStep WheelStep(int32_t delta, bool zoom_mode, TgPlotScaleType ScaleType) {
  if (delta == 0) return {};
  // Only the sign of delta counts, so one large delta makes the same step as a small one.
  const double s = delta > 0 ? 1 : -1;
  if (!zoom_mode) return {TgPlotAxisStep::kScroll, s * 0.05};
  return {TgPlotAxisStep::kZoomByPower, s * (ScaleType == gpstLog10 ? 0.05 : 0.025)};
}

TgPlotAxisStep KeyStep(uint32_t key, bool zoom_mode) {
  namespace pw = platform::window;
  double value = 0;
  switch (key) {
    case pw::kVkPrior:
    case pw::kVkEnd:
      value = 1;
      break;
    case pw::kVkNext:
    case pw::kVkHome:
      value = -1;
      break;
    case pw::kVkUp:
    case pw::kVkRight:
      value = 0.01;
      break;
    case pw::kVkLeft:
    case pw::kVkDown:
      value = -0.01;
      break;
    default:
      return {};
  }
  return {zoom_mode ? TgPlotAxisStep::kZoomByPower : TgPlotAxisStep::kScroll, value};
}

}  // namespace brindle
