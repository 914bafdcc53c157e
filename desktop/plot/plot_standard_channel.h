// The channel kind a plot makes by default: points ordered by X (either way), the visible
// range found by bisection, and a fast straight trace that strokes each pixel column once
// from its smallest to its largest value.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_interpolation.h"
#include "platform/forms/date_time.h"
#include "platform/forms/persistent.h"

namespace brindle {

// How the trace runs between points: straight, through a fitted curve, or as a staircase
// holding each value until the next point.
enum TgPlotInterpolationStyle {
  gpistStraightLine,
  gpistCubicSpline,
  gpistPolynomial,
  gpistRational,
  gpistDifferential
};
KVX_FORMS_ENUM(TgPlotInterpolationStyle, gpistStraightLine, gpistCubicSpline, gpistPolynomial,
               gpistRational, gpistDifferential)

// Whether the digital levels are Y values or percents of the Y axis's span.
enum TgPlotDigitalReferenceStyle { gpdrScale, gpdrPercent };
KVX_FORMS_ENUM(TgPlotDigitalReferenceStyle, gpdrScale, gpdrPercent)

// Where the X of a value from the OPC item comes from.
enum TgOPCXValueSourceStyle {
  iopcxvsOPCServerTimeStamp,
  iopcxvsSystemTimeStamp,
  iopcxvsElapsedTime,
  iopcxvsElapsedSeconds
};
KVX_FORMS_ENUM(TgOPCXValueSourceStyle, iopcxvsOPCServerTimeStamp, iopcxvsSystemTimeStamp,
               iopcxvsElapsedTime, iopcxvsElapsedSeconds)

class TgPlotChannel : public TgPlotChannelCustom {
 public:
  KVX_FORMS_CLASS(TgPlotChannel, TgPlotChannelCustom)
  TgPlotChannel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);

  bool FastDrawEnabled() const { return fast_draw_enabled_; }
  void SetFastDrawEnabled(bool v) {
    SetBooleanValue(v, fast_draw_enabled_, &TgPlotObject::DoChange);
  }

#define KVX_STANDARD_FIELD(Type, Name, field) \
  Type Name() const { return field; }         \
  void Set##Name(Type v) {                    \
    if (v == field) return;                   \
    field = v;                                \
    DoChange();                               \
  }
  KVX_STANDARD_FIELD(TgPlotInterpolationStyle, InterpolationStyle, interpolation_style_)
  KVX_STANDARD_FIELD(bool, FillEnabled, fill_enabled_)
  KVX_STANDARD_FIELD(pf::TBrushStyle, FillStyle, fill_style_)
  KVX_STANDARD_FIELD(pf::TColor, FillColor, fill_color_)
  KVX_STANDARD_FIELD(bool, FillUseChannelColor, fill_use_channel_color_)
  KVX_STANDARD_FIELD(bool, DigitalEnabled, digital_enabled_)
  KVX_STANDARD_FIELD(TgPlotDigitalReferenceStyle, DigitalReferenceStyle, digital_reference_style_)
  KVX_STANDARD_FIELD(bool, HighLowEnabled, high_low_enabled_)
  KVX_STANDARD_FIELD(pf::TColor, HighLowBarColor, high_low_bar_color_)
  KVX_STANDARD_FIELD(bool, HighLowOpenShow, high_low_open_show_)
  KVX_STANDARD_FIELD(pf::TColor, HighLowOpenColor, high_low_open_color_)
  KVX_STANDARD_FIELD(bool, HighLowCloseShow, high_low_close_show_)
  KVX_STANDARD_FIELD(pf::TColor, HighLowCloseColor, high_low_close_color_)
  KVX_STANDARD_FIELD(bool, BarEnabled, bar_enabled_)
  KVX_STANDARD_FIELD(bool, BarPenUseChannelColor, bar_pen_use_channel_color_)
  KVX_STANDARD_FIELD(bool, BarBrushUseChannelColor, bar_brush_use_channel_color_)
#undef KVX_STANDARD_FIELD
  // Doubles compare as the other plot objects' do: equal unless one is less or greater.
#define KVX_STANDARD_DOUBLE(Name, field) \
  double Name() const { return field; }  \
  void Set##Name(double v) { SetDoubleValue(v, field, &TgPlotObject::DoChange); }
  KVX_STANDARD_DOUBLE(FillReference, fill_reference_)
  KVX_STANDARD_DOUBLE(DigitalReferenceLow, digital_reference_low_)
  KVX_STANDARD_DOUBLE(DigitalReferenceHigh, digital_reference_high_)
  KVX_STANDARD_DOUBLE(HighLowBarWidth, high_low_bar_width_)
  KVX_STANDARD_DOUBLE(HighLowOpenWidth, high_low_open_width_)
  KVX_STANDARD_DOUBLE(HighLowOpenHeight, high_low_open_height_)
  KVX_STANDARD_DOUBLE(HighLowCloseWidth, high_low_close_width_)
  KVX_STANDARD_DOUBLE(HighLowCloseHeight, high_low_close_height_)
#undef KVX_STANDARD_DOUBLE

  // The bar settings new points take (the list's attribute defaults).
  KVX_PLOT_CHANNEL_DEFAULT(double, BarReference)
  KVX_PLOT_CHANNEL_DEFAULT(double, BarWidth)
  KVX_PLOT_CHANNEL_DEFAULT(pf::TColor, BarPenColor)
  KVX_PLOT_CHANNEL_DEFAULT(int32_t, BarPenWidth)
  KVX_PLOT_CHANNEL_DEFAULT(pf::TPenStyle, BarPenStyle)
  KVX_PLOT_CHANNEL_DEFAULT(pf::TColor, BarBrushColor)
  KVX_PLOT_CHANNEL_DEFAULT(pf::TBrushStyle, BarBrushStyle)

  // Appends Y at the time since the channel was made: in days, or in seconds.
  int32_t AddYElapsedTime(double y);
  int32_t AddYElapsedSeconds(double y);
  pf::TDateTime CreationTime() const { return creation_time_; }
  // A new value from the OPC item, its X chosen by OPCXValueSource.
  int32_t OPCNewData(TgOPCItem* item) override;

  // The index of the first point at or beyond x in the points' X direction; -1 outside.
  int32_t FindIndex(double x) const { return brindle::FindIndex(List(), x_ascending_, x); }
  // The trace's value at x (linear in pixels, or held when digital); none outside the
  // points, next to a null point, or without an X axis.
  std::optional<double> InterpolatedY(double x);
  // Besides the base's hits: a right press within 10 pixels of the trace, so that the
  // channel's menu opens on it.
  bool HitTest(const TgPlotMouseRecord& mouse) override;

  // A bar or high-low rectangle in pixels, as the canvas's Rectangle takes it (the right
  // column and bottom row stay out); virtual so that a test can see what is asked for.
  virtual void DrawRectangle(pf::TCanvas& canvas, const pf::TRect& rect) { canvas.Rectangle(rect); }

  // Read when a value arrives; no repaint.
  TgOPCXValueSourceStyle OPCXValueSource() const { return opc_x_value_source_; }
  void SetOPCXValueSource(TgOPCXValueSourceStyle v) { opc_x_value_source_ = v; }

  // Decided at each PrepareDraw: fewer than 3 points count as ascending.
  bool XAscending() const { return x_ascending_; }

  // The last index probed while bisecting for x: the match, or a neighbour of where x
  // would go; -1 without points.
  int32_t SearchXAscending(double x) const { return brindle::SearchXAscending(List(), x); }
  int32_t SearchXDescending(double x) const { return brindle::SearchXDescending(List(), x); }
  // One point beyond each end of the X axis, so that segments leaving the view are
  // drawn clipped; -1 without an X axis or points.
  void CalcFirstVisibleIndex() override;
  void CalcLastVisibleIndex() override;

  // What zoom-to-fit shows: X over all points that are not null, Y over the visible
  // ones; -1e300 (a maximum) or +1e300 (a minimum) when there is nothing to show.
  double GetXMax() override;
  double GetXMin() override;
  double GetYMax() override;
  double GetYMin() override;

  void PrepareDraw(pf::TCanvas& canvas) override;
  // Fill, bars, high-low bars, trace and markers. A failure while painting ends this
  // channel's painting for the frame.
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  void DrawTrace(pf::TCanvas& canvas, bool reversed) override;
  void DrawMarkers(pf::TCanvas& canvas, bool reversed) override;

  // The curve traces hand the cursor what the last paint cached; the staircase holds the
  // value of the point before; the rest interpolate straight (or hold, when digital).
  TgPlotCursorTrace CursorTrace() const override;

  // The X pixel span of the last PrepareDraw, smaller end first.
  int32_t PixelStart() const { return pixel_cache_.PixelStart(); }
  int32_t PixelEnd() const { return pixel_cache_.PixelEnd(); }
  // The curve traces' value per pixel column of the last paint; each PrepareDraw empties it.
  const TgPlotPixelValueCache& PixelValueCache() const { return pixel_cache_; }
  // Sets a column's cached value; throws "Pixel List XPixel out of Range" outside the span.
  void StorePixelValue(int32_t pixel, double y) { pixel_cache_.Store(pixel, y); }
  // The Y pixels of the digital trace's two levels, from the last PrepareDraw.
  int32_t DigitalHighPixel() const { return digital_high_pixel_; }
  int32_t DigitalLowPixel() const { return digital_low_pixel_; }

 private:
  void DrawFastTrace(pf::TCanvas& canvas, bool reversed);
  void DrawFill(pf::TCanvas& canvas, bool reversed);
  void DrawBars(pf::TCanvas& canvas, bool reversed);
  void DrawHighLow(pf::TCanvas& canvas, bool reversed);
  void DrawDigitalTrace(pf::TCanvas& canvas, bool reversed);
  void DrawDifferentialTrace(pf::TCanvas& canvas, bool reversed);
  void DrawCurveTrace(pf::TCanvas& canvas, bool reversed);
  // The fill's brush (FillStyle in the channel's or the fill colour); false when the fill
  // is off or clear.
  bool SetFillBrush(pf::TCanvas& canvas);
  // A quad under a level from x1 to x2 down to FillReference, outlined in the brush colour;
  // the pen goes back to the channel colour.
  void FillUnder(pf::TCanvas& canvas, bool reversed, double x1, double x2, double level);
  // f(index, x, y, null, empty) over the visible points, read through the list's own kind.
  template <class F>
  void ForEachVisiblePoint(F&& f) const {
    if (FirstVisibleIndex() < 0 || LastVisibleIndex() < 0) return;
    List().Dispatch(
        [&](const auto& list) { list.ForEachPoint(FirstVisibleIndex(), LastVisibleIndex(), f); });
  }
  bool CanShowExtents() { return AxesAssigned() && Visible() && Count() > 0; }
  double YExtent(bool maximum);

  bool fast_draw_enabled_ = true;
  TgPlotInterpolationStyle interpolation_style_ = gpistStraightLine;
  bool fill_enabled_ = false;
  double fill_reference_ = 0.0;
  pf::TBrushStyle fill_style_ = pf::bsSolid;
  pf::TColor fill_color_ = 0;
  bool fill_use_channel_color_ = true;
  bool digital_enabled_ = false;
  TgPlotDigitalReferenceStyle digital_reference_style_ = gpdrScale;
  double digital_reference_low_ = 10.0;
  double digital_reference_high_ = 90.0;
  bool high_low_enabled_ = false;
  pf::TColor high_low_bar_color_ = 0xFFFF00;
  double high_low_bar_width_ = 0.5;
  bool high_low_open_show_ = true;
  pf::TColor high_low_open_color_ = 0x00FF00;
  double high_low_open_width_ = 1.0;
  double high_low_open_height_ = 1.0;
  bool high_low_close_show_ = true;
  pf::TColor high_low_close_color_ = 0x0000FF;
  double high_low_close_width_ = 1.0;
  double high_low_close_height_ = 1.0;
  bool bar_enabled_ = false;
  bool bar_pen_use_channel_color_ = true;
  bool bar_brush_use_channel_color_ = true;
  TgOPCXValueSourceStyle opc_x_value_source_ = iopcxvsOPCServerTimeStamp;
  pf::TDateTime creation_time_;
  int32_t digital_high_pixel_ = 0;
  int32_t digital_low_pixel_ = 0;
  TgPlotPixelValueCache pixel_cache_;
  bool x_ascending_ = true;
};

}  // namespace brindle
