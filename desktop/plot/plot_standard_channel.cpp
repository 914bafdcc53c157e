#include "desktop/plot/plot_standard_channel.h"

#include <algorithm>

#include "desktop/instruments/plot_records.h"
#include "desktop/plot/plot_axis.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

TgPlotChannel::TgPlotChannel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotChannelCustom(owner, hooks) {}

const ClassInfo& TgPlotChannel::StaticClass() {
  using B = TgPlotChannel;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotChannel")
          .Property("FastDrawEnabled", &B::FastDrawEnabled, &B::SetFastDrawEnabled)
          .Default(true)
          .Build();
  return info;
}

int32_t TgPlotChannel::SearchXAscending(double x) const {
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  int32_t result = -1;
  while (hi >= lo) {
    const int32_t mid = (lo + hi) / 2;
    result = mid;
    const double at = GetX(mid);
    if (at == x) break;
    if (x < at) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return result;
}

int32_t TgPlotChannel::SearchXDescending(double x) const {
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  int32_t result = -1;
  while (hi >= lo) {
    const int32_t mid = (lo + hi) / 2;
    result = mid;
    const double at = GetX(mid);
    if (at == x) break;
    if (x < at) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return result;
}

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
  SetVisibleRange(std::clamp(i, 0, Count() - 1), LastVisibleIndex());
}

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

double TgPlotChannel::YExtent(bool maximum) {
  double result = maximum ? -1e300 : 1e300;
  if (!CanShowExtents()) return result;
  CalcFirstVisibleIndex();
  CalcLastVisibleIndex();
  if (FirstVisibleIndex() < 0 || LastVisibleIndex() < 0) return result;
  for (int32_t i = FirstVisibleIndex(); i <= LastVisibleIndex(); ++i) {
    if (GetNull(i)) continue;
    result = maximum ? std::max(result, MarkerExtentYMax(i)) : std::min(result, MarkerExtentYMin(i));
  }
  return result;
}

double TgPlotChannel::GetYMax() { return YExtent(true); }
double TgPlotChannel::GetYMin() { return YExtent(false); }

void TgPlotChannel::PrepareDraw(pf::TCanvas& canvas) {
  SetDrawReady(false);
  if (!AxesAssigned() || !Visible() || Count() == 0) return;
  x_ascending_ = Count() < 3 || GetX(1) >= GetX(0);
  CalcFirstVisibleIndex();
  CalcLastVisibleIndex();
  if (FirstVisibleIndex() == -1 || LastVisibleIndex() == -1) return;
  SetDrawReady(true);
}

void TgPlotChannel::Draw(pf::TCanvas& canvas, pf::TColor) {
  try {
    DrawTrace(canvas, XYAxesReverse());
    DrawMarkers(canvas, XYAxesReverse());
  } catch (const std::exception&) {
    // The rest of the plot still paints.
  }
}

void TgPlotChannel::DrawTrace(pf::TCanvas& canvas, bool reversed) {
  if (!TraceVisible()) return;
  if (!fast_draw_enabled_) {
    TgPlotChannelCustom::DrawTrace(canvas, reversed);
    return;
  }
  SetTracePen(canvas, Color(), TraceLineStyle(), TraceLineWidth());
  canvas.Brush()->SetStyle(pf::bsClear);
  DrawFastTrace(canvas, reversed);
}

void TgPlotChannel::DrawFastTrace(pf::TCanvas& canvas, bool reversed) {
  const int32_t first = FirstVisibleIndex();
  const int32_t last = LastVisibleIndex();
  TgPlotAxis* x_axis = XAxis();
  if (first == last || first < 0 || x_axis == nullptr) return;
  TgPlotMinMaxPoint p, q, r;
  auto column = [&](const TgPlotMinMaxPoint& c) {
    if (!c.Empty && c.Min != c.Max) DrawClippedLine(canvas, reversed, c.X, c.Max, c.X, c.Min);
  };
  auto draw_columns = [&] {
    column(p);
    column(q);
    if (!p.Empty && !q.Empty) DrawClippedLine(canvas, reversed, p.X, p.Last, q.X, q.First);
    if (!q.Empty && !r.Empty) DrawClippedLine(canvas, reversed, q.X, q.Last, r.X, r.First);
  };
  // Points are read through the list's own kind, so the walk below inlines.
  const TgPlotPixelMapper to_pixel(x_axis->Scale());
  List().Dispatch([&](const auto& list) {
    list.ForEachPoint(first, last, [&](int32_t, double x, double y, bool null, bool empty) {
      if (empty) return;
      if (null) {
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
        p.CopyFrom(r);
        q.Reset();
        r.Reset();
      }
    });
  });
  draw_columns();
}

}  // namespace brindle
