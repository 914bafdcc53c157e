// What the axes and the data view add to the plot's layout pass and painting.
#include <algorithm>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"

namespace brindle {

bool TgPlotComponent::IsCartesianAxis(const TgPlotLayoutObject* object) const {
  auto* axis = dynamic_cast<const TgPlotAxis*>(object);
  return axis != nullptr && axis->Cartesian();
}

void TgPlotComponent::AxisScaleUpdate(TgPlotLayoutObject* axis) {
  if (auto* a = dynamic_cast<TgPlotAxis*>(axis)) a->UpdateScale();
}

void TgPlotComponent::LayoutAxes(pf::TCanvas& canvas) {
  TgPlotLayoutObject* data_view = nullptr;
  if (DataViewCount() > 0) {
    data_view = dynamic_cast<TgPlotLayoutObject*>(Object(TgPlotKind::kDataView, 0));
  }
  if (data_view == nullptr) return;
  const TgPlotLayoutRect data = data_view->DrawRect();

  // Axes across the data view: through its middle, or at a value of the crossing axis.
  auto each_axis = [this](const auto& visit) {
    for (TgPlotKind kind : {TgPlotKind::kXAxis, TgPlotKind::kYAxis}) {
      for (int i = 0; i < Count(kind); ++i) {
        if (auto* axis = dynamic_cast<TgPlotAxis*>(Object(kind, i))) visit(*axis);
      }
    }
  };
  auto cross = [&](TgPlotAxis& axis, int32_t at) {
    TgPlotLayoutRect r = data;
    if (axis.IsHorizontal()) {
      r.top = r.bottom = at;
    } else {
      r.left = r.right = at;
    }
    axis.SetDrawRect(r);
    axis.UpdateScale();
  };
  each_axis([&](TgPlotAxis& axis) {
    if (axis.CartesianStyle() != gpcsMaster) return;
    cross(axis, axis.IsHorizontal() ? (data.top + data.bottom) / 2 : (data.left + data.right) / 2);
  });
  each_axis([&](TgPlotAxis& axis) {
    if (axis.CartesianStyle() != gpcsChild) return;
    if (TgPlotAxis* reference = axis.ChildRefAxis()) {
      cross(axis, reference->ValueToPixel(axis.CartesianChildRefValue()));
    } else {
      axis.SetDrawRect({});
      axis.UpdateScale();
    }
  });
  // Aligned axes take the extent and the stacking of their reference.
  each_axis([&](TgPlotAxis& axis) {
    TgPlotAxis* reference = axis.AlignRefAxis();
    if (reference == nullptr) return;
    TgPlotLayoutRect r = axis.DrawRect();
    const TgPlotLayoutRect& from = reference->DrawRect();
    if (axis.IsHorizontal()) {
      r.left = from.left;
      r.right = from.right;
    } else {
      r.top = from.top;
      r.bottom = from.bottom;
    }
    axis.SetDrawRect(r);
    axis.SetStackedBefore(reference->StackedBefore());
    axis.SetStackedAfter(reference->StackedAfter());
    axis.UpdateScale();
  });

  // The extent of one kind's scales along its direction; hidden axes are not placed and
  // keep an old rectangle, so they do not count.
  auto extent = [this](TgPlotKind kind, bool columns, int32_t& lo, int32_t& hi) {
    bool any = false;
    for (int i = 0; i < Count(kind); ++i) {
      auto* axis = dynamic_cast<TgPlotAxis*>(Object(kind, i));
      if (axis == nullptr || !axis->Visible() || IsCartesianAxis(axis)) continue;
      axis->UpdateScale();
      const pf::TRect& s = axis->ScaleRect();
      const int32_t a = columns ? s.left : s.top;
      const int32_t b = columns ? s.right : s.bottom;
      lo = any ? std::min(lo, a) : a;
      hi = any ? std::max(hi, b) : b;
      any = true;
    }
    return any;
  };
  const bool reverse = XYAxesReverse();
  TgPlotLayoutRect r = data_view->DrawRect();
  int32_t lo = 0;
  int32_t hi = 0;
  // A plot without axes of a kind keeps the rings' rectangle on those sides.
  if (extent(reverse ? TgPlotKind::kXAxis : TgPlotKind::kYAxis, false, lo, hi)) {
    r.top = lo;
    r.bottom = hi;
  }
  if (extent(reverse ? TgPlotKind::kYAxis : TgPlotKind::kXAxis, true, lo, hi)) {
    r.left = lo;
    r.right = hi;
  }
  data_view->SetDrawRect(r);
}

void TgPlotComponent::DrawDataViewBackground(pf::TCanvas& canvas, TgPlotObject* data_view) {
  if (auto* view = dynamic_cast<TgPlotDataView*>(data_view)) view->FillBackground(canvas);
}

}  // namespace brindle
