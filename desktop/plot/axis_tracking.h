// How a plot axis's range moves: tracking appended data, scrolling, zooming by factor, by
// power of ten, to a pixel rectangle or to the channels' extents, and the steps the
// mouse, the wheel and the keys ask for. Each function takes the axis's current range and
// settings and returns the new range; the axis applies it through its SetMinSpan, which
// raises the plot's events, and keeps its own flags (tracking on or off, selection).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/plot/axis_scale.h"

namespace brindle {

enum TgPlotTrackingStyle {
  gptsScaleMinMax,
  gptsScaleMax,
  gptsScaleMin,
  gptsScrollSmooth,
  gptsScrollPage,
  gptsExpandCollapse
};
KVX_FORMS_ENUM(TgPlotTrackingStyle, gptsScaleMinMax, gptsScaleMax, gptsScaleMin, gptsScrollSmooth,
               gptsScrollPage, gptsExpandCollapse)

enum TgPlotAlignFirstStyle { gpafsMin, gpafsMax, gpafsAuto, gpafsNone };
KVX_FORMS_ENUM(TgPlotAlignFirstStyle, gpafsMin, gpafsMax, gpafsAuto, gpafsNone)

enum TgPlotCartesianStyle { gpcsNone, gpcsMaster, gpcsChild };
KVX_FORMS_ENUM(TgPlotCartesianStyle, gpcsNone, gpcsMaster, gpcsChild)

// An axis range: Min and Span as the axis holds them.
struct TgPlotRange {
  double Min = 0;
  double Span = 100;
  bool operator==(const TgPlotRange&) const = default;
};

// The tracking settings of an axis.
struct TgPlotTrackingSettings {
  TgPlotTrackingStyle TrackingStyle = gptsScaleMinMax;
  TgPlotAlignFirstStyle TrackingAlignFirstStyle = gpafsNone;
  double TrackingScrollCompressMax = 0;
  TgPlotScaleType ScaleType = gpstLinear;
};

// The range ZoomToFit finds, or none; asked only by gptsExpandCollapse.
using TgPlotFitRange = std::function<std::optional<TgPlotRange>()>;

// The range after tracking the value x. first_value_aligned is the axis's first-value
// flag: while clear, TrackingAlignFirstStyle places the range around x and the flag is
// set. The axis calls this only while TrackingEnabled.
TgPlotRange TrackValueRange(double x, TgPlotRange range, const TgPlotTrackingSettings& settings,
                            bool& first_value_aligned, const TgPlotFitRange& fit);

// The scroll limits of an axis; they apply to a linear axis only.
struct TgPlotScrollLimits {
  bool ScrollMinMaxEnabled = false;
  double ScrollMin = 0;
  double ScrollMax = 100;
};

// The range moved by fraction × Span (linear) or by fraction of its decades (logarithmic).
TgPlotRange ScrollRange(TgPlotRange range, double fraction, TgPlotScaleType ScaleType,
                        const TgPlotScrollLimits& limits);
// Span divided by 10^power about the middle (linear); Min × 10^power and Span / 10^power
// (logarithmic).
TgPlotRange ZoomByPowerRange(TgPlotRange range, double power, TgPlotScaleType ScaleType);
// Span times factor about the middle (linear); Min / 10^factor and Span × 10^factor
// (logarithmic). Throws pf::Exception "Linear Scale Zoom Factor must be Greater than Zero"
// for a factor not above 0 on a linear axis.
TgPlotRange ZoomRange(TgPlotRange range, double factor, TgPlotScaleType ScaleType);
// The values under a pixel rectangle: its left and right on a horizontal scale, its bottom
// and top on a vertical one, the other way round on a reversed scale.
TgPlotRange ZoomToRectRange(const TgPlotScale& scale, const pf::TRect& rect);

// The extent of one channel along the axis (GetXMin/GetXMax or GetYMin/GetYMax).
struct TgPlotExtent {
  double Min = 0;
  double Max = 0;
};
// The range covering every extent given (the channels on this axis); none when there is
// no data (the extents' reset values) or it has no width.
std::optional<TgPlotRange> FitRange(const std::vector<TgPlotExtent>& extents);

// A range change that user input asks for.
struct TgPlotAxisStep {
  enum Kind { kNone, kScroll, kZoomByPower };
  Kind StepKind = kNone;
  double Amount = 0;
  bool operator==(const TgPlotAxisStep&) const = default;
};

// Applies a step: ScrollRange or ZoomByPowerRange, or the range unchanged.
TgPlotRange ApplyAxisStep(TgPlotRange range, const TgPlotAxisStep& step, TgPlotScaleType ScaleType,
                          const TgPlotScrollLimits& limits);

// A drag from one point to another as a fraction of the scale length, positive toward
// larger values; 0 on a scale without length.
double DragFraction(bool Horizontal, bool ReverseScale, pf::TPoint last, pf::TPoint point,
                    int32_t scale_length);
// A drag's step: scroll mode makes the data follow the mouse, zoom mode zooms by a
// quarter of the fraction (linear) or twice it (logarithmic) as a power of ten.
TgPlotAxisStep DragStep(double fraction, bool zoom_mode, TgPlotScaleType ScaleType);
// A wheel notch: 5 % of the span in scroll mode; 10^0.025 (linear) or 10^0.05
// (logarithmic) in zoom mode; nothing for a delta of 0.
TgPlotAxisStep WheelStep(int32_t delta, bool zoom_mode, TgPlotScaleType ScaleType);
// A key: Page Up and End +1, Page Down and Home −1, Up and Right +0.01, Left and Down
// −0.01, as a scroll fraction or a zoom power; other keys nothing.
TgPlotAxisStep KeyStep(uint32_t key, bool zoom_mode);

}  // namespace brindle
