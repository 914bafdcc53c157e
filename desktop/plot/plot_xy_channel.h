// The channel kind for points in any order, such as a curve X(t), Y(t): every point is
// drawn on every paint, joined in the order it was added, and a data cursor reads its
// values from the axes alone. A plot makes it when its channel manager's class is set to
// it (TgPlotChannelManager::SetChannelClass).
#pragma once

#include <cstdint>
#include <string>

#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_cursor_values.h"
#include "desktop/plot/plot_data_cursor.h"

namespace brindle {

// What a cursor of style reports from the X values (x1, x2) and the Y values (y1, y2) at
// its two pointers and the X axis's cursor scaler: X from pointer 1 and Y from pointer 2,
// or the distance between the pointers; the status is always valid. Period is not
// scaled; frequency is infinite when the pointers meet or the scaler is 0.
TgPlotCursorValues XYCursorValues(TgPlotDataCursorStyle style, double x1, double x2, double y1,
                                  double y2, double cursor_scaler);

class TgXYPlotChannel : public TgPlotChannelCustom {
 public:
  KVX_FORMS_CLASS(TgXYPlotChannel, TgPlotChannelCustom)
  TgXYPlotChannel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);

  // Over every point that is not null, markers included; -1e300 (a maximum) or +1e300
  // (a minimum) without both axes, while hidden or without such a point.
  double GetXMax() override;
  double GetXMin() override;
  double GetYMax() override;
  double GetYMin() override;

  // Ready with both axes, visible and holding points.
  void PrepareDraw(pf::TCanvas& canvas) override;
  // The trace, then the markers; a failure reaches the plot's paint.
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;

  // The axes' values at the cursor's pointer pixels (0 without both axes), reported with
  // status 0, and the hint text.
  void UpdateDataCursor(TgPlotDataCursor& cursor) override;
  uint8_t CursorStatus() const { return cursor_.Values.Status; }
  double CursorX() const { return cursor_.Values.X; }
  double CursorY() const { return cursor_.Values.Y; }
  const std::string& CursorXText() const { return cursor_.Texts.XText; }
  const std::string& CursorYText() const { return cursor_.Texts.YText; }
  bool LegendFacts(TgPlotLegendFacts& facts) override;

 private:
  double Extent(double (TgPlotChannelCustom::*extent)(int32_t), bool maximum);

  TgPlotCursorResult cursor_;
};

}  // namespace brindle
