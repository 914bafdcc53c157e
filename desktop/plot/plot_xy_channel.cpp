/*
 * Draws and measures a channel whose points may come in any X order, so nothing here narrows the
 * points to a range of X. On a paint, PrepareDraw decides whether the channel can be drawn and
 * marks all points as visible, and Draw then lays down the trace and the markers. For a data
 * cursor, UpdateDataCursor reads both axes at the pointer pixels, turns the readings into values
 * and texts, and keeps them in cursor_. LegendFacts hands out those kept texts, so the legend
 * shows the last cursor update.
 */
#include "desktop/plot/plot_xy_channel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_data_cursor.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

TgPlotCursorValues XYCursorValues(TgPlotDataCursorStyle style, double x1, double x2, double y1,
                                  double y2, double cursor_scaler) {
  switch (style) {
    case gpcsValueXY:
      return {kCursorValid, x1, y2};
    case gpcsValueX:
      return {kCursorValid, x1, 0};
    case gpcsValueY:
      return {kCursorValid, 0, y2};
    case gpcsDeltaX:
      return {kCursorValid, std::fabs(x1 - x2), 0};
    case gpcsDeltaY:
      return {kCursorValid, 0, std::fabs(y1 - y2)};
    case gpcsInverseDeltaX:
      // Equal positions or a zero scaler would divide by zero, so infinity is returned directly.
      // Otherwise 2 and 7 with scaler 0.1 give |1 / (0.1 * -5)| = 2.
      if (x1 == x2 || cursor_scaler == 0)
        return {kCursorValid, std::numeric_limits<double>::infinity(), 0};
      return {kCursorValid, std::fabs(1 / (cursor_scaler * (x1 - x2))), 0};
  }
  return {};
}

TgXYPlotChannel::TgXYPlotChannel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotChannelCustom(owner, hooks) {}

const ClassInfo& TgXYPlotChannel::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgXYPlotChannel>("TgXYPlotChannel").Build();
  return info;
}

double TgXYPlotChannel::Extent(double (TgPlotChannelCustom::*extent)(int32_t), bool maximum) {
  CalcFirstVisibleIndex();
  CalcLastVisibleIndex();
  double result = maximum ? -1e300 : 1e300;
  if (!AxesAssigned() || !Visible()) return result;
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetNull(i)) continue;
    const double v = (this->*extent)(i);
    result = maximum ? std::max(result, v) : std::min(result, v);
  }
  return result;
}

double TgXYPlotChannel::GetXMax() { return Extent(&TgPlotChannelCustom::MarkerExtentXMax, true); }
double TgXYPlotChannel::GetXMin() { return Extent(&TgPlotChannelCustom::MarkerExtentXMin, false); }
double TgXYPlotChannel::GetYMax() { return Extent(&TgPlotChannelCustom::MarkerExtentYMax, true); }
double TgXYPlotChannel::GetYMin() { return Extent(&TgPlotChannelCustom::MarkerExtentYMin, false); }

void TgXYPlotChannel::PrepareDraw(pf::TCanvas&) {
  // Cleared first so that an early return cannot leave the flag set from the paint before.
  SetDrawReady(false);
  if (!AxesAssigned() || !Visible() || Count() == 0) return;
  SetVisibleRange(0, Count() - 1);
  SetDrawReady(true);
}

void TgXYPlotChannel::Draw(pf::TCanvas& canvas, pf::TColor) {
  DrawTrace(canvas, XYAxesReverse());
  DrawMarkers(canvas, XYAxesReverse());
}

void TgXYPlotChannel::UpdateDataCursor(TgPlotDataCursor& cursor) {
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, scaler = 0;
  // With either axis missing all five stay 0, even the values of the axis that exists. The
  // frequency style then reports infinity.
  if (x_axis != nullptr && y_axis != nullptr) {
    // Both pairs are read at the same pixel positions, whichever way the pointers run.
    const int32_t p1 = cursor.Pointer1PixelPosition(), p2 = cursor.Pointer2PixelPosition();
    x1 = x_axis->PixelToValue(p1);
    x2 = x_axis->PixelToValue(p2);
    y1 = y_axis->PixelToValue(p1);
    y2 = y_axis->PixelToValue(p2);
    scaler = x_axis->CursorScaler();
  }
  cursor_.Values = XYCursorValues(cursor.Style(), x1, x2, y1, y2, scaler);
  TgPlotCursorFormats formats;
  // A formatter is set only for an axis that exists; one left empty yields a text such as "No
  // Y-Axis". The lambdas hold plain axis pointers, which is fine because formats does not outlive
  // this call.
  if (x_axis != nullptr) {
    // Period and frequency read as the axis's value text here, not its plain text.
    formats.FormatX = [x_axis](double v) { return x_axis->CursorText(v); };
    formats.PlainX = formats.FormatX;
  }
  if (y_axis != nullptr) formats.FormatY = [y_axis](double v) { return y_axis->CursorText(v); };
  formats.Translate = [this](const std::string& word) { return Translate(word); };
  cursor_.Texts = CursorValueTexts(cursor.Style(), cursor_.Values, false, formats);
  // Y is passed before X here, and both are doubles, so swapping them would compile without a
  // word.
  cursor.SetCursorValues(cursor_.Values.Status, cursor_.Values.Y, cursor_.Values.X);
  cursor.SetHintText(cursor_.Texts.Text);
}

bool TgXYPlotChannel::LegendFacts(TgPlotLegendFacts& facts) {
  // The base fills the facts first, so the cursor texts set after it are the ones that stay.
  TgPlotChannelCustom::LegendFacts(facts);
  facts.cursor_x_text = cursor_.Texts.XText;
  facts.cursor_y_text = cursor_.Texts.YText;
  return true;
}

}  // namespace brindle
