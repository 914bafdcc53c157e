// A painted plot for input tests: the real toolbar (its first toolbar sets the modes), a
// test legend, the real data view, one X and one Y axis, 500 x 200 pixels.
#pragma once

#include <gtest/gtest.h>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/plot_toolbar.h"
#include "desktop/plot/toolbar_resources.h"
#include "platform/forms/graphics.h"

namespace brindle::testing {

// A test derives from this class and finds the plot built, laid out and painted once. It then
// calls Paint again after a change and makes its mouse records with At.
class PlotInputFixture : public ::testing::Test {
 protected:
  // The kinds are registered before the first Make. The legend stays a test kind because only the
  // axes, the data view and the toolbar get their real class registered here.
  void SetUp() override {
    RegisterTestKinds();
    RegisterTestKind<TgPlotXAxis>(TgPlotKind::kXAxis);
    RegisterTestKind<TgPlotYAxis>(TgPlotKind::kYAxis);
    RegisterTestKind<TgPlotDataView>(TgPlotKind::kDataView);
    RegisterTestKind<TgPlotToolBar>(TgPlotKind::kToolBar);
    RegisterToolBarImages();
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(500, 200);
    plot.SetBounds(0, 0, 500, 200);
    toolbar = Make<TgPlotToolBar>();
    Make<TestLegend>();
    x = Make<TgPlotXAxis>();
    y = Make<TgPlotYAxis>();
    view = Make<TgPlotDataView>();
    // Painting comes last, so the first picture already contains every object made above.
    Paint();
  }
  template <class T>
  T* Make() {
    // The fixture keeps plain pointers and deletes none of them.
    auto* object = new T(&plot, plot.ObjectManager()->Hooks());
    object->Insert();
    return object;
  }
  void Paint() { plot.PaintToCanvas(*bitmap.Canvas()); }
  static TgPlotMouseRecord At(int32_t px, int32_t py, bool double_click = false) {
    TgPlotMouseRecord m;
    m.x = px;
    m.y = py;
    m.double_click = double_click;
    return m;
  }
  static TgPlotMouseRecord At(pf::TPoint p, bool double_click = false) {
    return At(p.x, p.y, double_click);
  }

  // Declared before plot, so the bitmap is destroyed after it.
  pf::TBitmap bitmap;
  TgPlotComponent plot{nullptr};
  TgPlotToolBar* toolbar = nullptr;
  TgPlotXAxis* x = nullptr;
  TgPlotYAxis* y = nullptr;
  TgPlotDataView* view = nullptr;
};

}  // namespace brindle::testing
