// The channel kind a plot makes by default: points ordered by X (either way), the visible
// range found by bisection, and a fast straight trace that strokes each pixel column once
// from its smallest to its largest value.
#pragma once

#include <cstdint>

#include "desktop/plot/plot_channel.h"

namespace brindle {

class TgPlotChannel : public TgPlotChannelCustom {
 public:
  KVX_FORMS_CLASS(TgPlotChannel, TgPlotChannelCustom)
  TgPlotChannel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);

  bool FastDrawEnabled() const { return fast_draw_enabled_; }
  void SetFastDrawEnabled(bool v) {
    SetBooleanValue(v, fast_draw_enabled_, &TgPlotObject::DoChange);
  }
  // Decided at each PrepareDraw: fewer than 3 points count as ascending.
  bool XAscending() const { return x_ascending_; }

  // The last index probed while bisecting for x: the match, or a neighbour of where x
  // would go; -1 without points.
  int32_t SearchXAscending(double x) const;
  int32_t SearchXDescending(double x) const;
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
  // A failure while painting ends this channel's painting for the frame.
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  void DrawTrace(pf::TCanvas& canvas, bool reversed) override;

 private:
  void DrawFastTrace(pf::TCanvas& canvas, bool reversed);
  bool CanShowExtents() { return AxesAssigned() && Visible() && Count() > 0; }
  double YExtent(bool maximum);

  bool fast_draw_enabled_ = true;
  bool x_ascending_ = true;
};

}  // namespace brindle
