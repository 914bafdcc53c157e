/*
 * Paints threshold lines and bands into a plot and lets the user drag them. Draw finds both axes,
 * turns the stored positions into pixels and records in line_drawn_ and grab_ which lines it drew
 * and where. The mouse methods work from that record, so hits follow the last paint and not the
 * current properties. Setters store a changed value, then call DoChange; a moved line is also
 * reported to the plot, whether code or a drag moved it. IsXTypeLimitStyle decides which axis a
 * limit works along, and At turns pixels along and across it into client pixels.
 */
#include "desktop/plot/plot_limit.h"

#include <algorithm>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {

// Half the width of the strip around a line that takes the mouse.
constexpr int32_t kGrabHalfWidth = 5;

}  // namespace

bool IsXTypeLimitStyle(TgPlotLimitStyle style) {
  return style == gplsLineX || style == gplsBandX || style == gplsPolyBandX;
}

TgPlotLimit::TgPlotLimit(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotManagerObject(owner, hooks) {}

const ClassInfo& TgPlotLimit::StaticClass() {
  using B = TgPlotLimit;
  // Built on the first call and shared by later ones. The defaults repeat the member initialisers
  // in the class (colour 255, width 0, both lines at 50), so the two must be changed together.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotLimit")
          .Property("Color", &B::Color, &B::SetColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{255})
          .Property("LineStyle", &B::LineStyle, &B::SetLineStyle)
          .Default(pf::psSolid)
          .Property("LineWidth", &B::LineWidth, &B::SetLineWidth)
          .Default(0)
          .Property("FillStyle", &B::FillStyle, &B::SetFillStyle)
          .Default(pf::bsSolid)
          .Property("XAxisName", &B::XAxisName, &B::SetXAxisName)
          .NoDefault()
          .Property("YAxisName", &B::YAxisName, &B::SetYAxisName)
          .NoDefault()
          .Property("Style", &B::Style, &B::SetStyle)
          .Default(gplsLineY)
          .Property("Line1Position", &B::Line1Position, &B::SetLine1Position)
          .Default(50.0)
          .Property("Line2Position", &B::Line2Position, &B::SetLine2Position)
          .Default(50.0)
          .Property("UserCanMove", &B::UserCanMove, &B::SetUserCanMove)
          .Default(false)
          .Build();
  return info;
}

// ---- properties ----

void TgPlotLimit::SetColor(pf::TColor v) {
  if (v == color_) return;
  color_ = v;
  DoChange();
}

void TgPlotLimit::SetLineStyle(pf::TPenStyle v) {
  if (v == line_style_) return;
  line_style_ = v;
  DoChange();
}

void TgPlotLimit::SetFillStyle(pf::TBrushStyle v) {
  if (v == fill_style_) return;
  fill_style_ = v;
  DoChange();
}

// The positions stay and are read on the new style's axis: a line at X 50 becomes one at Y 50 when
// gplsLineX turns into gplsLineY. The grab rectangles keep the old geometry until the next paint.
void TgPlotLimit::SetStyle(TgPlotLimitStyle v) {
  if (v == style_) return;
  style_ = v;
  DoChange();
}

void TgPlotLimit::SetXAxisName(const std::string& v) {
  if (axes_.SetName(true, v)) DoChange();
}

void TgPlotLimit::SetYAxisName(const std::string& v) {
  if (axes_.SetName(false, v)) DoChange();
}

void TgPlotLimit::SetLine1Position(double v) {
  // Neither smaller nor larger means equal or not comparable, so a NaN is dropped like an
  // unchanged value and does not reach the pixel arithmetic.
  if (!(v < line1_position_) && !(v > line1_position_)) return;
  const double old = line1_position_;
  line1_position_ = v;
  // The new value is stored and announced before the plot's event goes out, so a handler reading
  // the limit finds it already moved.
  DoChange();
  if (TgPlotComponent* plot = Plot()) plot->DoLimitLine1PositionChange(this, old, v);
}

void TgPlotLimit::SetLine2Position(double v) {
  if (!(v < line2_position_) && !(v > line2_position_)) return;
  const double old = line2_position_;
  line2_position_ = v;
  DoChange();
  if (TgPlotComponent* plot = Plot()) plot->DoLimitLine2PositionChange(this, old, v);
}

// ---- axes ----

TgPlotComponent* TgPlotLimit::Plot() const { return dynamic_cast<TgPlotComponent*>(Owner()); }

TgPlotAxis* TgPlotLimit::XAxis() { return axes_.Axis(Plot(), true); }
TgPlotAxis* TgPlotLimit::YAxis() { return axes_.Axis(Plot(), false); }

void TgPlotLimit::ObjectRemoved(TgPlotObject* object) { axes_.ObjectRemoved(object); }
void TgPlotLimit::ObjectRenamed(TgPlotObject* object) { axes_.ObjectRenamed(object); }

void TgPlotLimit::ObjectSelected(TgPlotObject* object) {
  if (object != nullptr && object != this && object->UserSelected()) SetUserSelected(false);
}

// ---- drawing ----

bool TgPlotLimit::IsFilledBand() const {
  switch (style_) {
    case gplsBandX:
    case gplsBandY:
      return fill_style_ != pf::bsClear;
    case gplsPolyBandX:
    case gplsPolyBandY:
      return true;
    default:
      return false;
  }
}

pf::TPoint TgPlotLimit::At(int32_t a, int32_t b) const {
  // X-type limits run a along X; the plot then exchanges X and Y when reversed.
  return IsXTypeLimitStyle(style_) ? OrientedPoint(XYAxesReverse(), a, b)
                                   : OrientedPoint(XYAxesReverse(), b, a);
}

void TgPlotLimit::DrawLines(pf::TCanvas& canvas, int32_t a1, int32_t a2, int32_t b1, int32_t b2,
                            bool both) {
  for (int line = 0; line < (both ? 2 : 1); ++line) {
    const int32_t a = line == 0 ? a1 : a2;
    const pf::TPoint from = At(a, b1), to = At(a, b2);
    DrawLine(canvas, from.x, from.y, to.x, to.y);
  }
}

void TgPlotLimit::Draw(pf::TCanvas& canvas, pf::TColor) {
  // Cleared before any return, so a limit that is hidden or lacks an axis cannot be grabbed where
  // an earlier paint left it. Poly bands leave both flags false and so have no line to drag.
  line_drawn_[0] = line_drawn_[1] = false;
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (!Visible() || x_axis == nullptr || y_axis == nullptr) return;
  const bool x_type = IsXTypeLimitStyle(style_);
  TgPlotAxis& along = x_type ? *x_axis : *y_axis;
  TgPlotAxis& across = x_type ? *y_axis : *x_axis;
  if (style_ == gplsPolyBandX || style_ == gplsPolyBandY) {
    DrawPolyBand(canvas, along, across);
    return;
  }
  const int32_t b1 = across.ValueToPixel(across.Min());
  const int32_t b2 = across.ValueToPixel(across.Max());
  const int32_t a1 = along.ValueToPixel(line1_position_);
  const int32_t a2 = along.ValueToPixel(line2_position_);
  // PtInRect leaves out the right and bottom edges, hence the extra 1: for a = 100 the strip runs
  // from 95 to 106 and takes 95 to 105. The corners need ordering because pixels can fall as
  // values rise.
  auto grab = [&](int32_t a) {
    // The strip includes both a - 5 and a + 5.
    const pf::TPoint p = At(a - kGrabHalfWidth, b1), q = At(a + kGrabHalfWidth + 1, b2);
    return OrderedRect(p.x, p.y, q.x, q.y);
  };
  pf::TPen& pen = *canvas.Pen();
  pf::TBrush& brush = *canvas.Brush();
  pen.SetColor(color_);

  if (style_ == gplsLineX || style_ == gplsLineY) {
    // At 150 on an axis from 0 to 100 the line is neither drawn nor grabbable; a value exactly at
    // either end still draws.
    if (line1_position_ < along.Min() || line1_position_ > along.Max()) return;
    pen.SetWidth(line_width_);
    pen.SetStyle(line_style_);
    DrawLines(canvas, a1, a1, b1, b2, false);
    line_drawn_[0] = true;
    grab_[0] = grab(a1);
    return;
  }

  // A band: both lines count as drawn wherever they lie, so either can be dragged back.
  line_drawn_[0] = line_drawn_[1] = true;
  grab_[0] = grab(a1);
  grab_[1] = grab(a2);
  brush.SetColor(color_);
  brush.SetStyle(fill_style_);
  const pf::TPoint p = At(a1, b1), q = At(a2, b2);
  const pf::TRect band = OrderedRect(p.x, p.y, q.x, q.y);
  if (fill_style_ == pf::bsSolid) {
    pen.SetStyle(line_style_);
    pen.SetWidth(1);
    canvas.Rectangle(band);
  } else if (fill_style_ == pf::bsClear) {
    pen.SetStyle(line_style_);
    pen.SetWidth(line_width_);
    DrawLines(canvas, a1, a2, b1, b2, true);
  } else {
    // The clear pen keeps the hatched rectangle from outlining its two ends; the lines then mark
    // just the two positions.
    pen.SetStyle(pf::psClear);
    canvas.Rectangle(band);
    pen.SetStyle(line_style_);
    pen.SetWidth(1);
    DrawLines(canvas, a1, a2, b1, b2, true);
  }
}

void TgPlotLimit::DrawPolyBand(pf::TCanvas& canvas, TgPlotAxis& along, TgPlotAxis& across) {
  if (data_.Count() < 2) return;
  pf::TPen& pen = *canvas.Pen();
  pf::TBrush& brush = *canvas.Brush();
  // Applied again after each hatched segment, which sets the pen to clear. LineStyle and LineWidth
  // play no part in poly bands.
  auto outline_pen = [&] {
    pen.SetColor(color_);
    pen.SetWidth(1);
    pen.SetStyle(pf::psSolid);
  };
  outline_pen();
  brush.SetColor(color_);
  brush.SetStyle(fill_style_);
  // Positions lie on the other axis; the edges on the limit's own.
  for (int i = 0; i + 1 < data_.Count(); ++i) {
    TgLimitData d0, d1;
    data_.GetItem(i, d0);
    data_.GetItem(i + 1, d1);
    // Relies on points in ascending order of position: segments wholly below the axis are skipped,
    // and the first one starting above it ends the loop.
    if (d0.Position < across.Min() && d1.Position < across.Min()) continue;
    if (d0.Position > across.Max()) break;
    const int32_t b0 = across.ValueToPixel(d0.Position), b1 = across.ValueToPixel(d1.Position);
    const pf::TPoint e1_0 = At(along.ValueToPixel(d0.Edge1), b0);
    const pf::TPoint e2_0 = At(along.ValueToPixel(d0.Edge2), b0);
    const pf::TPoint e2_1 = At(along.ValueToPixel(d1.Edge2), b1);
    const pf::TPoint e1_1 = At(along.ValueToPixel(d1.Edge1), b1);
    if (fill_style_ == pf::bsSolid) {
      // The corners go round the segment; swapping the last two would make the outline cross
      // itself. In an X-type band, points (10, 20, 30) and (90, 40, 70) give (20, 10), (30, 10),
      // (70, 90) and (40, 90).
      canvas.Polygon({e1_0, e2_0, e2_1, e1_1});
      continue;
    }
    pen.SetStyle(pf::psClear);
    canvas.Polygon({e1_0, e2_0, e2_1, e1_1});
    outline_pen();
    DrawLine(canvas, e1_0.x, e1_0.y, e1_1.x, e1_1.y);
    DrawLine(canvas, e2_0.x, e2_0.y, e2_1.x, e2_1.y);
  }
}

// ---- input ----

bool TgPlotLimit::HitTest(const TgPlotMouseRecord& mouse) {
  if (TgPlotManagerObject::HitTest(mouse)) return true;
  const pf::TPoint p{mouse.x, mouse.y};
  return (line_drawn_[0] && pf::PtInRect(grab_[0], p)) ||
         (line_drawn_[1] && pf::PtInRect(grab_[1], p));
}

bool TgPlotLimit::MovableNow() const {
  // Asked when a drag starts and for the cursor, not on each move, so a drag under way runs until
  // MouseUp.
  TgPlotComponent* plot = Plot();
  return user_can_move_ && plot != nullptr && plot->SelectModeActive();
}

void TgPlotLimit::MouseDown(const TgPlotMouseRecord& mouse) {
  if (!MovableNow()) return;
  const pf::TPoint p{mouse.x, mouse.y};
  if (line_drawn_[0] && pf::PtInRect(grab_[0], p)) {
    dragged_line_ = 1;
    press_position_ = line1_position_;
  } else if (line_drawn_[1] && pf::PtInRect(grab_[1], p)) {
    dragged_line_ = 2;
    press_position_ = line2_position_;
  } else {
    return;
  }
  // Kept in oriented pixels for PixelToValue in MouseMoveDown, while the grab rectangles are
  // compared with client pixels.
  press_x_ = mouse.oriented_x;
  press_y_ = mouse.oriented_y;
  RepaintNow();
}

void TgPlotLimit::MouseMoveDown(const TgPlotMouseRecord& mouse) {
  if (dragged_line_ == 0) return;
  const bool x_type = IsXTypeLimitStyle(style_);
  TgPlotAxis* axis = x_type ? XAxis() : YAxis();
  if (axis == nullptr) return;
  // Measured from the press and not from the previous move, so rounding does not add up and the
  // line keeps its offset from the mouse: a line at 50 pressed at 49.8 goes to 52 when the mouse
  // reaches 51.8. The result is not held to the axis range.
  const double at_press = axis->PixelToValue(x_type ? press_x_ : press_y_);
  const double now = axis->PixelToValue(x_type ? mouse.oriented_x : mouse.oriented_y);
  const double position = press_position_ - (at_press - now);
  if (dragged_line_ == 1) {
    SetLine1Position(position);
  } else {
    SetLine2Position(position);
  }
}

void TgPlotLimit::MouseUp(const TgPlotMouseRecord& mouse) {
  dragged_line_ = 0;
  if (MouseIsDown() && HitTest(mouse)) {
    if (TgPlotComponent* plot = Plot()) plot->DoClickEvent(this);
  }
}

pf::TCursor TgPlotLimit::GetMouseCursor(pf::TPoint) {
  if (!MovableNow()) return 0;
  // Draw sets both flags for plain bands only, so this tells them from a single line without
  // asking for the style.
  if (!(line_drawn_[0] && line_drawn_[1])) return pf::crHandPoint;
  // Across the lines: along X for X-type limits, unless the plot exchanges X and Y.
  return IsXTypeLimitStyle(style_) != XYAxesReverse() ? pf::crSizeWE : pf::crSizeNS;
}

void TgPlotLimit::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  TgPlotManagerObject::BuildPopupMenu(popup_menu);
  AddEditMenuItem(popup_menu);
}

}  // namespace brindle
