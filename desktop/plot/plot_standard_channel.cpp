/*
 * Stores Y values against time stamps or elapsed time and paints them as a trace with optional
 * fill, bars, high-low bars and markers. PrepareDraw has to run before Draw in a frame: it settles
 * the X direction, the visible index range, the digital level pixels and an emptied pixel cache,
 * and the drawing steps read these. The fast, staircase and digital traces walk the visible
 * points, where a null point breaks the line and an empty one is passed over. The curve traces
 * fill the pixel cache as they paint, and CursorTrace hands it on to the cursor.
 */
#include "desktop/plot/plot_standard_channel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/instruments/opc_item.h"
#include "desktop/instruments/plot_records.h"
#include "desktop/plot/plot_axis.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

// The creation time is taken once and is the zero point for both elapsed-time sources. The bar
// settings have no members of their own: they live in the list's attribute defaults, so they are
// set here and not by initialisers in the class.
TgPlotChannel::TgPlotChannel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotChannelCustom(owner, hooks), creation_time_(pf::Now()) {
  TgPlotDataAttributes& d = List().Defaults();
  d.BarReference = 0.0;
  d.BarWidth = 5.0;
  d.BarPenColor = 255;
  d.BarPenWidth = 0;
  d.BarPenStyle = pf::psSolid;
  d.BarBrushColor = 255;
  d.BarBrushStyle = pf::bsSolid;
}

// The property table is built on the first call and the static reference keeps it for later ones.
// Each Default belongs to the Property before it and repeats the member's initialiser or, for the
// bar settings, the value set in the constructor, so a changed default has to be changed in both
// places.
const ClassInfo& TgPlotChannel::StaticClass() {
  using B = TgPlotChannel;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotChannel")
          .Property("FastDrawEnabled", &B::FastDrawEnabled, &B::SetFastDrawEnabled)
          .Default(true)
          .Property("InterpolationStyle", &B::InterpolationStyle, &B::SetInterpolationStyle)
          .Default(gpistStraightLine)
          .Property("FillEnabled", &B::FillEnabled, &B::SetFillEnabled)
          .Default(false)
          .Property("FillReference", &B::FillReference, &B::SetFillReference)
          .Default(0.0)
          .Property("FillStyle", &B::FillStyle, &B::SetFillStyle)
          .Default(pf::bsSolid)
          .Property("FillColor", &B::FillColor, &B::SetFillColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{0})
          .Property("FillUseChannelColor", &B::FillUseChannelColor, &B::SetFillUseChannelColor)
          .Default(true)
          .Property("DigitalEnabled", &B::DigitalEnabled, &B::SetDigitalEnabled)
          .Default(false)
          .Property("DigitalReferenceStyle", &B::DigitalReferenceStyle,
                    &B::SetDigitalReferenceStyle)
          .Default(gpdrScale)
          .Property("DigitalReferenceLow", &B::DigitalReferenceLow, &B::SetDigitalReferenceLow)
          .Default(10.0)
          .Property("DigitalReferenceHigh", &B::DigitalReferenceHigh, &B::SetDigitalReferenceHigh)
          .Default(90.0)
          .Property("HighLowEnabled", &B::HighLowEnabled, &B::SetHighLowEnabled)
          .Default(false)
          .Property("HighLowBarColor", &B::HighLowBarColor, &B::SetHighLowBarColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{0xFFFF00})
          .Property("HighLowBarWidth", &B::HighLowBarWidth, &B::SetHighLowBarWidth)
          .Default(0.5)
          .Property("HighLowOpenShow", &B::HighLowOpenShow, &B::SetHighLowOpenShow)
          .Default(true)
          .Property("HighLowOpenColor", &B::HighLowOpenColor, &B::SetHighLowOpenColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{0x00FF00})
          .Property("HighLowOpenWidth", &B::HighLowOpenWidth, &B::SetHighLowOpenWidth)
          .Default(1.0)
          .Property("HighLowOpenHeight", &B::HighLowOpenHeight, &B::SetHighLowOpenHeight)
          .Default(1.0)
          .Property("HighLowCloseShow", &B::HighLowCloseShow, &B::SetHighLowCloseShow)
          .Default(true)
          .Property("HighLowCloseColor", &B::HighLowCloseColor, &B::SetHighLowCloseColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{0x0000FF})
          .Property("HighLowCloseWidth", &B::HighLowCloseWidth, &B::SetHighLowCloseWidth)
          .Default(1.0)
          .Property("HighLowCloseHeight", &B::HighLowCloseHeight, &B::SetHighLowCloseHeight)
          .Default(1.0)
          .Property("BarEnabled", &B::BarEnabled, &B::SetBarEnabled)
          .Default(false)
          .Property("BarPenUseChannelColor", &B::BarPenUseChannelColor,
                    &B::SetBarPenUseChannelColor)
          .Default(true)
          .Property("BarBrushUseChannelColor", &B::BarBrushUseChannelColor,
                    &B::SetBarBrushUseChannelColor)
          .Default(true)
          .Property("BarReference", &B::BarReference, &B::SetBarReference)
          .Default(0.0)
          .Property("BarWidth", &B::BarWidth, &B::SetBarWidth)
          .Default(5.0)
          .Property("BarPenColor", &B::BarPenColor, &B::SetBarPenColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{255})
          .Property("BarPenWidth", &B::BarPenWidth, &B::SetBarPenWidth)
          .Default(0)
          .Property("BarPenStyle", &B::BarPenStyle, &B::SetBarPenStyle)
          .Default(pf::psSolid)
          .Property("BarBrushColor", &B::BarBrushColor, &B::SetBarBrushColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{255})
          .Property("BarBrushStyle", &B::BarBrushStyle, &B::SetBarBrushStyle)
          .Default(pf::bsSolid)
          .Property("OPCXValueSource", &B::OPCXValueSource, &B::SetOPCXValueSource)
          .Default(iopcxvsOPCServerTimeStamp)
          .Build();
  return info;
}

// Dates count in days, so the plain difference is the X: six hours after creation gives 0.25.
int32_t TgPlotChannel::AddYElapsedTime(double y) {
  return AppendPoint(pf::Now() - creation_time_, y);
}

// A day has 86400 seconds, so the same six hours give 0.25 * 86400 = 21600.
int32_t TgPlotChannel::AddYElapsedSeconds(double y) {
  return AppendPoint((pf::Now() - creation_time_) * 86400.0, y);
}

int32_t TgPlotChannel::OPCNewData(TgOPCItem* item) {
  const double y = item->Value().AsDouble();
  switch (opc_x_value_source_) {
    case iopcxvsSystemTimeStamp:
      return AppendPoint(pf::Now(), y);
    case iopcxvsElapsedTime:
      return AddYElapsedTime(y);
    case iopcxvsElapsedSeconds:
      return AddYElapsedSeconds(y);
    // Goes on to the return below the switch, which takes the item's own stamp; a value outside
    // the enum would end there too.
    case iopcxvsOPCServerTimeStamp:
      break;
  }
  return AppendPoint(item->TimeStamp(), y);
}

std::optional<double> TgPlotChannel::InterpolatedY(double x) {
  TgPlotAxis* x_axis = XAxis();
  if (x_axis == nullptr) return std::nullopt;
  // The qualifier is needed because this member hides the free function of the same name. The
  // direction is the one the last PrepareDraw found, and the interpolation style is not passed, so
  // a curve channel gets the same answer here as a straight one.
  return brindle::InterpolatedY(List(), x_ascending_, digital_enabled_, x_axis->Scale(), x);
}

bool TgPlotChannel::HitTest(const TgPlotMouseRecord& mouse) {
  if (TgPlotChannelCustom::HitTest(mouse)) return true;
  if (mouse.button != pf::mbRight) return false;
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (x_axis == nullptr || y_axis == nullptr) return false;
  // The trace is read at the pointer's own X, so only the distance along Y decides: with the
  // pointer at Y 100, a trace at 95 is hit and one at 120 is not. A gap in the data gives no value
  // and therefore no hit.
  const std::optional<double> y = InterpolatedY(x_axis->PixelToValue(mouse.oriented_x));
  if (!y) return false;
  const pf::TRect box{mouse.oriented_x - 10, mouse.oriented_y - 10, mouse.oriented_x + 10,
                      mouse.oriented_y + 10};
  return pf::PtInRect(box, pf::Point(mouse.oriented_x, y_axis->ValueToPixel(*y)));
}

// The search may end on either neighbour of the axis's edge, so the result is stepped back once if
// it lies inside the view. With X values 0, 10, 20, 30 and Min 15, a search ending on 20 steps
// back to 10 and one ending on 10 stays. For descending points the first index belongs to the
// axis's Max. Only the first index changes; the last is passed back as it was.
void TgPlotChannel::CalcFirstVisibleIndex() {
  TgPlotAxis* axis = XAxis();
  if (axis == nullptr || Count() == 0) {
    SetVisibleRange(-1, LastVisibleIndex());
    return;
  }
  int32_t i;
  if (x_ascending_) {
    i = SearchXAscending(axis->Min());
    if (GetX(i) > axis->Min()) --i;
  } else {
    i = SearchXDescending(axis->Max());
    if (axis->Max() > GetX(i)) --i;
  }
  // Stepping back from index 0 gives -1, which would read as an empty range; the clamp brings it
  // back to the first point.
  SetVisibleRange(std::clamp(i, 0, Count() - 1), LastVisibleIndex());
}

// The mirror of CalcFirstVisibleIndex: with X values 0, 10, 20, 30 and Max 25, a search ending on
// 20 steps forward to 30. When the axis reaches past the newest point the step leaves the list,
// and the clamp returns it to Count() - 1.
void TgPlotChannel::CalcLastVisibleIndex() {
  TgPlotAxis* axis = XAxis();
  if (axis == nullptr || Count() == 0) {
    SetVisibleRange(FirstVisibleIndex(), -1);
    return;
  }
  int32_t i;
  if (x_ascending_) {
    i = SearchXAscending(axis->Max());
    if (axis->Max() > GetX(i)) ++i;
  } else {
    i = SearchXDescending(axis->Min());
    if (GetX(i) > axis->Min()) ++i;
  }
  SetVisibleRange(FirstVisibleIndex(), std::clamp(i, 0, Count() - 1));
}

double TgPlotChannel::GetXMax() {
  if (!CanShowExtents()) return -1e300;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (!GetNull(i)) return MarkerExtentXMax(i);
  }
  return -1e300;
}

double TgPlotChannel::GetXMin() {
  if (!CanShowExtents()) return 1e300;
  for (int32_t i = 0; i < Count(); ++i) {
    if (!GetNull(i)) return MarkerExtentXMin(i);
  }
  return 1e300;
}

// Finds the visible range again from the X axis's present limits, since those may have moved since
// the last paint. It overwrites the stored range as it does so, and the X axis must have its final
// limits before this is asked, or the Y extent belongs to the old view.
double TgPlotChannel::YExtent(bool maximum) {
  double result = maximum ? -1e300 : 1e300;
  if (!CanShowExtents()) return result;
  CalcFirstVisibleIndex();
  CalcLastVisibleIndex();
  if (FirstVisibleIndex() < 0 || LastVisibleIndex() < 0) return result;
  for (int32_t i = FirstVisibleIndex(); i <= LastVisibleIndex(); ++i) {
    if (GetNull(i)) continue;
    result =
        maximum ? std::max(result, MarkerExtentYMax(i)) : std::min(result, MarkerExtentYMin(i));
  }
  return result;
}

double TgPlotChannel::GetYMax() { return YExtent(true); }
double TgPlotChannel::GetYMin() { return YExtent(false); }

void TgPlotChannel::PrepareDraw(pf::TCanvas& canvas) {
  // Cleared first, so that each early return below leaves the channel marked as not ready to draw.
  SetDrawReady(false);
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  // Each paint starts with an empty cache, so a cursor never reads a curve since moved.
  if (x_axis != nullptr) {
    pixel_cache_.Reset(x_axis->ValueToPixel(x_axis->Min()), x_axis->ValueToPixel(x_axis->Max()));
  }
  if (x_axis == nullptr || y_axis == nullptr || !Visible() || Count() == 0) return;
  // This has to come before the two range calculations, which choose their search by it. Only the
  // first two points are compared, so the rest of the list is taken to run the same way; equal X
  // values count as ascending.
  x_ascending_ = Count() < 3 || GetX(1) >= GetX(0);
  CalcFirstVisibleIndex();
  CalcLastVisibleIndex();
  if ((FirstVisibleIndex() == -1 || LastVisibleIndex() == -1) &&
      interpolation_style_ != gpistDifferential) {
    return;
  }
  double high = digital_reference_high_;
  double low = digital_reference_low_;
  // Percents are turned into Y values of the present axis: with Min -100, a span of 200 and a high
  // reference of 90, the level is 200 * 90 / 100 - 100 = 80.
  if (digital_reference_style_ == gpdrPercent) {
    high = y_axis->Span() * digital_reference_high_ / 100 + y_axis->Min();
    low = y_axis->Span() * digital_reference_low_ / 100 + y_axis->Min();
  }
  digital_high_pixel_ = y_axis->ValueToPixel(high);
  digital_low_pixel_ = y_axis->ValueToPixel(low);
  SetDrawReady(true);
}

TgPlotCursorTrace TgPlotChannel::CursorTrace() const {
  TgPlotCursorTrace trace;
  trace.Ascending = x_ascending_;
  trace.Digital = digital_enabled_;
  switch (interpolation_style_) {
    case gpistCubicSpline:
    case gpistPolynomial:
    case gpistRational:
      // A digital channel draws its levels whatever the style, so no curve fills the
      // cache; it reports the value held, as on a straight trace.
      if (digital_enabled_) break;
      trace.Rule = TgPlotCursorValueRule::Cached;
      // The cursor gets a pointer to this channel's own cache, not a copy, so it is good only
      // while the channel lives, and its contents change with the next paint.
      trace.Cache = &pixel_cache_;
      break;
    case gpistDifferential:
      trace.Rule = TgPlotCursorValueRule::Differential;
      break;
    case gpistStraightLine:
      break;
  }
  return trace;
}

// The order of the steps is the stacking order: the fill lies at the bottom, and the trace and
// markers cover the bars. An exception skips the steps after it, and one not derived from
// std::exception still leaves this method.
void TgPlotChannel::Draw(pf::TCanvas& canvas, pf::TColor) {
  const bool reversed = XYAxesReverse();
  try {
    DrawFill(canvas, reversed);
    if (bar_enabled_) DrawBars(canvas, reversed);
    if (high_low_enabled_) DrawHighLow(canvas, reversed);
    DrawTrace(canvas, reversed);
    DrawMarkers(canvas, reversed);
  } catch (const std::exception&) {
    // The rest of the plot still paints.
  }
}

void TgPlotChannel::DrawTrace(pf::TCanvas& canvas, bool reversed) {
  if (!TraceVisible()) return;
  // The pen is set before the choice of trace because the methods below draw with whatever pen
  // they find; FillUnder and the curve's column fill change only its colour and put the channel's
  // back.
  SetTracePen(canvas, Color(), TraceLineStyle(), TraceLineWidth());
  canvas.Brush()->SetStyle(pf::bsClear);
  // Digital comes before the style, so a digital channel set to a spline still draws levels.
  if (digital_enabled_) {
    DrawDigitalTrace(canvas, reversed);
    return;
  }
  switch (interpolation_style_) {
    case gpistStraightLine:
      if (fast_draw_enabled_) {
        DrawFastTrace(canvas, reversed);
      } else {
        TgPlotChannelCustom::DrawTrace(canvas, reversed);
      }
      break;
    case gpistCubicSpline:
    case gpistPolynomial:
    case gpistRational:
      DrawCurveTrace(canvas, reversed);
      break;
    case gpistDifferential:
      DrawDifferentialTrace(canvas, reversed);
      break;
  }
}

// On false the canvas is left untouched, so a caller that ignores the result would paint with the
// previous brush.
bool TgPlotChannel::SetFillBrush(pf::TCanvas& canvas) {
  if (!fill_enabled_ || fill_style_ == pf::bsClear) return false;
  pf::TBrush& brush = *canvas.Brush();
  brush.SetStyle(fill_style_);
  brush.SetColor(fill_use_channel_color_ ? Color() : fill_color_);
  return true;
}

// Runs round the quad from the reference at x2, along the level and back down at x1: for x1 0, x2
// 10, level 5 and reference 0 the corners are (10,0), (10,5), (0,5), (0,0). The brush must already
// be set by SetFillBrush, as the pen colour is copied from it.
void TgPlotChannel::FillUnder(pf::TCanvas& canvas, bool reversed, double x1, double x2,
                              double level) {
  pf::TPen& pen = *canvas.Pen();
  pen.SetColor(canvas.Brush()->Color());
  FillQuad(
      canvas, reversed,
      {TgPlotWorldPoint{x2, fill_reference_}, {x2, level}, {x1, level}, {x1, fill_reference_}});
  pen.SetColor(Color());
}

void TgPlotChannel::DrawFill(pf::TCanvas& canvas, bool reversed) {
  // The other traces fill as they draw, because their outline is not the straight line between
  // points.
  if (digital_enabled_ || interpolation_style_ != gpistStraightLine) return;
  if (!SetFillBrush(canvas)) return;
  pf::TPen& pen = *canvas.Pen();
  pen.SetColor(canvas.Brush()->Color());
  pen.SetWidth(0);
  // With a clear pen the quads get no outline. The style stays on the canvas afterwards; bars and
  // high-low bars set their own.
  pen.SetStyle(pf::psClear);
  bool have_previous = false;
  double px = 0, py = 0;
  // An empty point leaves the previous one in place, so with points at 0, 10 and 20 and the middle
  // one empty, one quad spans 0 to 20. If the middle one is null, no quad is drawn and 20 starts
  // afresh.
  ForEachVisiblePoint([&](int32_t, double x, double y, bool null, bool empty) {
    if (empty) return;
    if (null) {
      have_previous = false;
      return;
    }
    if (have_previous) {
      FillQuad(canvas, reversed,
               {TgPlotWorldPoint{x, fill_reference_}, {x, y}, {px, py}, {px, fill_reference_}});
    }
    have_previous = true;
    px = x;
    py = y;
  });
}

void TgPlotChannel::DrawBars(pf::TCanvas& canvas, bool reversed) {
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (x_axis == nullptr || y_axis == nullptr) return;
  const TgPlotDataCustomList& list = List();
  ForEachVisiblePoint([&](int32_t i, double x, double y, bool null, bool empty) {
    if (null || empty) return;
    // Visibility, width, reference, pen and brush styles come from the point itself, so points in
    // one channel can differ; the channel's colour replaces the point's only where the matching
    // flag is set.
    const TgPlotDataAttributes& a = list.GetAttributes(i);
    if (!a.BarVisible) return;
    pf::TPen& pen = *canvas.Pen();
    pen.SetColor(bar_pen_use_channel_color_ ? Color() : a.BarPenColor);
    pen.SetWidth(a.BarPenWidth);
    pen.SetStyle(static_cast<pf::TPenStyle>(a.BarPenStyle));
    pf::TBrush& brush = *canvas.Brush();
    brush.SetColor(bar_brush_use_channel_color_ ? Color() : a.BarBrushColor);
    brush.SetStyle(static_cast<pf::TBrushStyle>(a.BarBrushStyle));
    // BarWidth is in X axis units and centred on the point: X 20 with width 5 runs from 17.5 to
    // 22.5, and its pixel width follows the zoom.
    DrawRectangle(canvas,
                  OrientedRect(reversed, x_axis->ValueToPixel(x - a.BarWidth / 2),
                               y_axis->ValueToPixel(a.BarReference),
                               x_axis->ValueToPixel(x + a.BarWidth / 2), y_axis->ValueToPixel(y)));
  });
}

void TgPlotChannel::DrawHighLow(pf::TCanvas& canvas, bool reversed) {
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (x_axis == nullptr || y_axis == nullptr) return;
  const TgPlotScale& xs = x_axis->Scale();
  const TgPlotScale& ys = y_axis->Scale();
  canvas.Pen()->SetWidth(0);
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Brush()->SetStyle(pf::bsSolid);
  auto rect = [&](pf::TColor color, int32_t l, int32_t t, int32_t r, int32_t b) {
    canvas.Pen()->SetColor(color);
    canvas.Brush()->SetColor(color);
    DrawRectangle(canvas, OrientedRect(reversed, l, t, r, b));
  };
  // A tick's extent across its centre row: oh rows, or two for a one-pixel height.
  auto tick_rows = [](int32_t t, int32_t oh, int32_t& top, int32_t& bottom) {
    if (oh == 1) {
      top = t;
      bottom = t + 1;
    } else {
      top = t - oh / 2;
      bottom = t + oh - oh / 2 - 1;
    }
  };
  // Widths are in axis units, so they are turned into pixels at the present scale; the bar's is
  // the same for each point and is taken once.
  const int32_t w = xs.SpanToPixels(high_low_bar_width_);
  const TgPlotDataCustomList& list = List();
  ForEachVisiblePoint([&](int32_t i, double x, double, bool null, bool empty) {
    if (null || empty) return;
    const int32_t px = xs.ValueToPixel(x);
    int32_t left = px - w / 2, right = left + w - 1;
    // The rectangle's right column is not painted, so a one-pixel bar asks for px to px + 1; the
    // general formula would give it no width at all.
    if (w == 1) {
      left = px;
      right = px + 1;
    }
    const int32_t m = (left + right) / 2;
    const int32_t top = ys.ValueToPixel(list.GetHigh(i));
    int32_t bottom = ys.ValueToPixel(list.GetLow(i));
    // Equal high and low fall on one row, which would give an empty rectangle; one more row keeps
    // the bar visible.
    if (top == bottom) ++bottom;
    // The open tick lies left of the bar's middle and the close tick right of it. With m at 100
    // and both 4 pixels wide, the open runs from 97 to 100 and the close from 100 to 103. A
    // one-pixel tick ends at m + 1 for the same reason as a one-pixel bar.
    if (high_low_open_show_) {
      const int32_t ow = xs.SpanToPixels(high_low_open_width_);
      int32_t t, b;
      tick_rows(ys.ValueToPixel(list.GetOpen(i)), ys.SpanToPixels(high_low_open_height_), t, b);
      rect(high_low_open_color_, m - ow + 1, t, ow == 1 ? m + 1 : m, b);
    }
    if (high_low_close_show_) {
      const int32_t cw = xs.SpanToPixels(high_low_close_width_);
      int32_t t, b;
      tick_rows(ys.ValueToPixel(list.GetClose(i)), ys.SpanToPixels(high_low_close_height_), t, b);
      rect(high_low_close_color_, m, t, cw == 1 ? m + 1 : m + cw - 1, b);
    }
    // Drawn last, so that the bar covers the inner ends of both ticks.
    rect(high_low_bar_color_, left, top, right, bottom);
  });
}

// Each value is held from its point to the next one, so points (0,3) and (10,7) give a flat line
// at 3 from 0 to 10 and a riser at 10 from 3 to 7.
void TgPlotChannel::DrawDifferentialTrace(pf::TCanvas& canvas, bool reversed) {
  TgPlotAxis* x_axis = XAxis();
  if (x_axis == nullptr || Count() == 0) return;
  const bool fill = SetFillBrush(canvas);
  bool have_previous = false;
  double px = 0, py = 0;
  if (FirstVisibleIndex() < 0 || LastVisibleIndex() < 0) {
    // Nothing in view: the newest real point's level may still cross it.
    const TgPlotDataCustomList& list = List();
    for (int32_t i = Count() - 1; i >= 0; --i) {
      const TgPlotDataCustomList::Point p = list.GetPoint(i);
      if (p.Empty || p.Null) continue;
      have_previous = true;
      px = p.X;
      py = p.Y;
      break;
    }
  } else {
    ForEachVisiblePoint([&](int32_t, double x, double y, bool null, bool empty) {
      if (empty) return;
      if (have_previous) {
        // The fill goes down first, so that the flat line stays visible on top of it.
        if (fill) FillUnder(canvas, reversed, px, x, py);
        DrawClippedLine(canvas, reversed, px, py, x, py);
      }
      // The value before a null point is held up to the null's X and stops there without a riser,
      // which is why this test stands between the flat line and the riser.
      if (null) {
        have_previous = false;
        return;
      }
      if (have_previous) DrawClippedLine(canvas, reversed, x, py, x, y);
      have_previous = true;
      px = x;
      py = y;
    });
  }
  // The last value still holds, so its line runs on to the right end of the axis, unless a null
  // point ended the trace.
  if (have_previous) DrawClippedLine(canvas, reversed, px, py, x_axis->Max(), py);
}

// Gathers neighbouring points of one level into a single run and draws each run as one flat line.
// First is the run's start, second its latest point at the same level, third the point where the
// level changes. For X 0, 1, 2, 3 with Y 0, 0, 5, 5 the low run is drawn from 0 to 2 with a riser
// at 2, then the high run from 2 to 3.
void TgPlotChannel::DrawDigitalTrace(pf::TCanvas& canvas, bool reversed) {
  if (FirstVisibleIndex() == LastVisibleIndex()) return;
  const bool fill = SetFillBrush(canvas);
  TDigitalSequenceData sequence;
  auto level_y = [&](uint8_t level) {
    return level != 0 ? digital_reference_high_ : digital_reference_low_;
  };
  auto emit = [&] {
    if (!sequence.HasFirst) return;
    const double level = level_y(sequence.Level);
    // The third value wins over the second, because the level is held right up to the change. A
    // run with only a first value has no length and draws nothing, but is still reset so that the
    // next point starts a new one.
    if (sequence.HasThird) {
      if (fill) FillUnder(canvas, reversed, sequence.FirstValue, sequence.ThirdValue, level);
      DrawClippedLine(canvas, reversed, sequence.FirstValue, level, sequence.ThirdValue, level);
      DrawClippedLine(canvas, reversed, sequence.ThirdValue, level, sequence.ThirdValue,
                      level_y(sequence.Level == 0));
    } else if (sequence.HasSecond) {
      if (fill) FillUnder(canvas, reversed, sequence.FirstValue, sequence.SecondValue, level);
      DrawClippedLine(canvas, reversed, sequence.FirstValue, level, sequence.SecondValue, level);
    }
    sequence.Reset();
  };
  auto start = [&](double x, uint8_t level) {
    sequence.HasFirst = true;
    sequence.FirstValue = x;
    sequence.Level = level;
  };
  ForEachVisiblePoint([&](int32_t, double x, double y, bool null, bool empty) {
    if (empty) return;
    if (null) {
      emit();
      return;
    }
    // Any value other than zero is high, negative ones included.
    const uint8_t level = y != 0 ? 1 : 0;
    if (!sequence.HasFirst) {
      start(x, level);
    } else if (level == sequence.Level) {
      sequence.HasSecond = true;
      sequence.SecondValue = x;
    } else {
      sequence.HasThird = true;
      sequence.ThirdValue = x;
      emit();
      // The changing point ends one run and begins the next, so that the two meet at the riser.
      start(x, level);
    }
  });
  // No change of level closes the last run, so it is drawn here.
  emit();
}

void TgPlotChannel::DrawCurveTrace(pf::TCanvas& canvas, bool reversed) {
  TgPlotAxis* x_axis = XAxis();
  if (x_axis == nullptr || Count() < 2) return;
  const bool fill = SetFillBrush(canvas);
  // Only the columns the canvas shows are evaluated, drawn and stored (all of them on a
  // canvas without a surface).
  int32_t shown_first = std::numeric_limits<int32_t>::min();
  int32_t shown_last = std::numeric_limits<int32_t>::max();
  if (canvas.Handle() != nullptr) {
    const pf::TRect clip = canvas.ClipRect();
    // On reversed axes X runs down the canvas, so the clip's rows bound the columns. The clip's
    // far edge lies outside it: a clip from 0 to 200 shows 0 to 199.
    shown_first = reversed ? clip.top : clip.left;
    shown_last = (reversed ? clip.bottom : clip.right) - 1;
  }
  // The previous point is local to each call, so two spline runs are never joined by a line.
  // Storing a value outside the cache's pixel span throws, which Draw catches, ending this
  // channel's painting.
  auto draw = [&](const TgPlotCurve& curve) {
    bool have_previous = false;
    double px = 0, py = 0;
    for (const TgPlotCurveColumn& c :
         CurveColumns(curve, x_axis->Scale(), shown_first, shown_last)) {
      // One line per pixel column down to the reference makes up the fill. It comes before the
      // segment that ends in this column, so the trace stays on top.
      if (fill) {
        canvas.Pen()->SetColor(canvas.Brush()->Color());
        DrawClippedLine(canvas, reversed, c.X, c.Y, c.X, fill_reference_);
        canvas.Pen()->SetColor(Color());
      }
      if (have_previous) DrawClippedLine(canvas, reversed, px, py, c.X, c.Y);
      // An unfilled curve's first column holds no value: no segment reaches it yet.
      if (fill || have_previous) StorePixelValue(c.Pixel, c.Y);
      have_previous = true;
      px = c.X;
      py = c.Y;
    }
  };
  if (interpolation_style_ == gpistCubicSpline) {
    // Each run becomes a curve of its own, whereas the polynomial and rational kinds below fit one
    // curve through all the samples.
    for (TgPlotCurveRun& run : SplineRuns(List()))
      draw(TgPlotCurve(TgPlotCurveKind::Spline, std::move(run)));
    return;
  }
  TgPlotCurveRun samples = CurveSamples(List());
  if (samples.Count() < 2) return;
  draw(TgPlotCurve(interpolation_style_ == gpistPolynomial ? TgPlotCurveKind::Polynomial
                                                           : TgPlotCurveKind::Rational,
                   std::move(samples)));
}

void TgPlotChannel::DrawMarkers(pf::TCanvas& canvas, bool reversed) {
  if (FirstVisibleIndex() < 0 || LastVisibleIndex() < 0 || !MarkersVisible()) return;
  if (!digital_enabled_) {
    TgPlotChannelCustom::DrawMarkers(canvas, reversed);
    return;
  }
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (x_axis == nullptr || y_axis == nullptr) return;
  const TgPlotDataCustomList& list = List();
  ForEachVisiblePoint([&](int32_t i, double x, double y, bool null, bool empty) {
    if (null || empty) return;
    // A point's own marker flag counts where the base's markers heed it too.
    if (MarkersAllowIndividual() && !list.GetMarkersVisible(i)) return;
    if (!x_axis->IsValueVisible(x) || !y_axis->IsValueVisible(y)) return;
    // The marker sits on the drawn level and not at the point's Y: a value of 5 goes to the high
    // pixel, 0 to the low one. Both pixels come from PrepareDraw.
    const int32_t level = y != 0 ? digital_high_pixel_ : digital_low_pixel_;
    DrawMarker(canvas, i, OrientedPoint(reversed, x_axis->ValueToPixel(x), level));
  });
}

// Holds at most three neighbouring pixel columns: p and q collect points, and the first point of a
// third column, r, triggers the drawing. For pixels 5, 5, 6, 7, 7, 8 the arrival of 7 draws
// columns 5 and 6 and the joins 5 to 6 and 6 to 7; 7 then becomes p, and the last call draws it
// with its join to 8. The cost follows the columns, not the number of points.
void TgPlotChannel::DrawFastTrace(pf::TCanvas& canvas, bool reversed) {
  const int32_t first = FirstVisibleIndex();
  const int32_t last = LastVisibleIndex();
  TgPlotAxis* x_axis = XAxis();
  if (first == last || first < 0 || x_axis == nullptr) return;
  TgPlotMinMaxPoint p, q, r;
  auto column = [&](const TgPlotMinMaxPoint& c) {
    // A column with a single value needs no stroke, as the joins to its neighbours pass through
    // it.
    if (!c.Empty && c.Min != c.Max) DrawClippedLine(canvas, reversed, c.X, c.Max, c.X, c.Min);
  };
  auto draw_columns = [&] {
    column(p);
    column(q);
    if (!p.Empty && !q.Empty) DrawClippedLine(canvas, reversed, p.X, p.Last, q.X, q.First);
    if (!q.Empty && !r.Empty) DrawClippedLine(canvas, reversed, q.X, q.Last, r.X, r.First);
  };
  // The scale's constants are taken once for all the points.
  const TgPlotPixelMapper to_pixel(x_axis->Scale());
  ForEachVisiblePoint([&](int32_t, double x, double y, bool null, bool empty) {
    if (empty) return;
    if (null) {
      // What was gathered is drawn before the reset, and emptying all three keeps a join from
      // crossing the gap.
      draw_columns();
      p.Reset();
      q.Reset();
      r.Reset();
      return;
    }
    const int32_t pixel = to_pixel(x);
    if (p.Empty || pixel == p.PixelX) {
      p.AddValue(pixel, x, y);
    } else if (q.Empty || pixel == q.PixelX) {
      q.AddValue(pixel, x, y);
    } else {
      r.AddValue(pixel, x, y);
      draw_columns();
      // The third column is not finished yet, since later points may share its pixel; as p it goes
      // on collecting and its stroke is drawn in the next round.
      p.CopyFrom(r);
      q.Reset();
      r.Reset();
    }
  });
  // Draws the one or two columns still held when the points run out.
  draw_columns();
}

}  // namespace brindle
