// The axis object: its range setters and events, its place in the layout pass, and the
// tick marks it draws.
#include "desktop/plot/plot_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_test_kinds.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

using namespace brindle::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class PlotAxisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestKinds();
    RegisterTestKind<TgPlotXAxis>(TgPlotKind::kXAxis);
    RegisterTestKind<TgPlotYAxis>(TgPlotKind::kYAxis);
    plot.OnXAxisMinChange = [this](pf::TObject*, int32_t i, double o, double n) {
      log.push_back("min " + std::to_string(i) + " " + Text(o) + " " + Text(n));
    };
    plot.OnXAxisSpanChange = [this](pf::TObject*, int32_t i, double o, double n) {
      log.push_back("span " + std::to_string(i) + " " + Text(o) + " " + Text(n));
    };
    plot.OnXAxisMinSpanChange = [this](pf::TObject*, int32_t i, double om, double os, double nm,
                                       double ns) {
      log.push_back("minspan " + std::to_string(i) + " " + Text(om) + " " + Text(os) + " " +
                    Text(nm) + " " + Text(ns));
    };
  }
  static std::string Text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
  }
  template <class T>
  T* Make() {
    auto* object = new T(&plot, plot.ObjectManager()->Hooks());
    object->Insert();
    return object;
  }
  TgPlotComponent plot{nullptr};
  std::vector<std::string> log;
};

TEST_F(PlotAxisTest, NewAxesAreNamedAndTitledByTheirManager) {
  auto* x = Make<TgPlotXAxis>();
  auto* y = Make<TgPlotYAxis>();
  auto* named = new TgPlotXAxis(&plot, plot.ObjectManager()->Hooks());
  named->SetName("Time");
  named->Insert();
  EXPECT_EQ(x->Name(), "X-Axis 1");
  EXPECT_EQ(x->Title(), "X-Axis 1");
  EXPECT_EQ(y->Title(), "Y-Axis 1");
  EXPECT_EQ(named->Title(), "");  // only an unnamed axis takes its name as title
  EXPECT_TRUE(x->Horizontal());
  EXPECT_FALSE(y->Horizontal());
  EXPECT_EQ(x->TrackingAlignFirstStyle(), gpafsAuto);
  EXPECT_EQ(y->TrackingAlignFirstStyle(), gpafsNone);
  EXPECT_EQ(x->TrackingStyle(), gptsScaleMinMax);
}

TEST_F(PlotAxisTest, MinAndSpanClampAndFireTheirEvents) {
  struct Case {
    const char* what;
    double value;
    double stored;
    std::vector<std::string> events;
  };
  const Case min_cases[] = {
      {"same", 0, 0, {}},
      {"plain", 5, 5, {"min 0 0 5", "minspan 0 0 100 5 100"}},
      {"huge", 1e301, 1e300, {"min 0 0 1e+300", "minspan 0 0 100 1e+300 100"}},
      {"minus infinity", -kInf, -1e300, {"min 0 0 -1e+300", "minspan 0 0 100 -1e+300 100"}},
      {"not a number", kNaN, 0, {}},
  };
  for (const Case& c : min_cases) {
    SCOPED_TRACE(c.what);
    auto* x = Make<TgPlotXAxis>();
    log.clear();
    x->SetMin(c.value);
    EXPECT_EQ(x->Min(), c.stored);
    EXPECT_EQ(log, c.events);
    delete x;
  }
  const Case span_cases[] = {
      {"same", 100, 100, {}},
      {"plain", 40, 40, {"span 0 100 40", "minspan 0 0 100 0 40"}},
      {"zero", 0, 1e-300, {"span 0 100 1e-300", "minspan 0 0 100 0 1e-300"}},
      {"negative", -5, 1e-300, {"span 0 100 1e-300", "minspan 0 0 100 0 1e-300"}},
      {"huge", kInf, 1e300, {"span 0 100 1e+300", "minspan 0 0 100 0 1e+300"}},
      {"not a number", kNaN, 100, {}},
  };
  for (const Case& c : span_cases) {
    SCOPED_TRACE(c.what);
    auto* x = Make<TgPlotXAxis>();
    log.clear();
    x->SetSpan(c.value);
    EXPECT_EQ(x->Span(), c.stored);
    EXPECT_EQ(log, c.events);
    delete x;
  }
}

TEST_F(PlotAxisTest, SetMinSpanFiresOneRangeEvent) {
  auto* x = Make<TgPlotXAxis>();
  log.clear();
  x->SetMinSpan(0, 100);
  x->SetMinSpan(kNaN, kNaN);
  EXPECT_TRUE(log.empty());

  x->SetMinSpan(20, 10);
  EXPECT_EQ(log,
            (std::vector<std::string>{"min 0 0 20", "span 0 100 10", "minspan 0 0 100 20 10"}));
  log.clear();
  x->SetMinSpan(20, 30);  // only the span moves
  EXPECT_EQ(log, (std::vector<std::string>{"span 0 10 30", "minspan 0 20 10 20 30"}));
  EXPECT_EQ(x->Max(), 50);
}

TEST_F(PlotAxisTest, CursorAndLegendTextsChooseTheirFormat) {
  auto* x = Make<TgPlotXAxis>();
  x->SetLabelsFormatStyle(gptfPrefix);
  x->SetCursorFormatStyle(gptfExponent);
  x->SetLegendFormatStyle(gptfExponent);
  plot.OnXAxisCustomizeLabel = [](pf::TObject*, int32_t, double, std::string& label) {
    label += "\r\nunit";
  };
  struct Case {
    bool own_format;
    const char* cursor;
  };
  for (const Case& c : {Case{false, "1.50K unit"}, Case{true, "1.50E+003 unit"}}) {
    SCOPED_TRACE(c.own_format);
    x->SetCursorUseDefaultFormat(!c.own_format);
    x->SetLegendUseDefaultFormat(!c.own_format);
    EXPECT_EQ(x->CursorText(1500), c.cursor);
    EXPECT_EQ(x->LegendText(1500), c.cursor);
  }
  // The plain text is a value whatever the format.
  EXPECT_EQ(x->CursorPlainText(1500).substr(0, 4), "1500");
}

TEST_F(PlotAxisTest, SetterClamps) {
  auto* x = Make<TgPlotXAxis>();
  x->SetDesiredIncrement(-3);
  EXPECT_EQ(x->DesiredIncrement(), 0);
  x->SetDesiredIncrement(kNaN);
  EXPECT_EQ(x->DesiredIncrement(), 0);
  x->SetDesiredIncrement(1e308);
  EXPECT_EQ(x->DesiredIncrement(), 1e300);

  // A log scale cannot start at or below 0.
  x->SetMin(-5);
  x->SetScaleType(gpstLog10);
  EXPECT_EQ(x->Min(), 1);
  x->SetScaleType(gpstLinear);
  x->SetMin(3);
  x->SetScaleType(gpstLog10);
  EXPECT_EQ(x->Min(), 3);
}

// A painted plot: toolbar, legend and data view of the test kinds with the real axes.
class PlotAxisLayoutTest : public PlotAxisTest {
 protected:
  void SetUp() override {
    PlotAxisTest::SetUp();
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(500, 200);
    plot.SetBounds(0, 0, 500, 200);
    Make<TestToolBar>();
    Make<TestLegend>();
    view = Make<TestDataView>();
  }
  void Paint() { plot.PaintToCanvas(*bitmap.Canvas()); }
  pf::TBitmap bitmap;
  TestDataView* view = nullptr;
};

TEST_F(PlotAxisLayoutTest, DataViewSpansTheAxesScales) {
  struct Case {
    const char* what;
    bool x_far;  // X axis above the data view
    bool y_far;  // Y axis right of it
  };
  for (const Case& c : {Case{"below and left", false, false}, Case{"above and right", true, true},
                        Case{"below and right", false, true}}) {
    SCOPED_TRACE(c.what);
    auto* x = Make<TgPlotXAxis>();
    auto* y = Make<TgPlotYAxis>();
    x->SetZOrder(c.x_far ? 5 : 0);
    y->SetZOrder(c.y_far ? 5 : 0);
    Paint();
    const TgPlotLayoutRect& r = view->DrawRect();
    EXPECT_EQ(r.left, x->ScaleRect().left);
    EXPECT_EQ(r.right, x->ScaleRect().right);
    EXPECT_EQ(r.top, y->ScaleRect().top);
    EXPECT_EQ(r.bottom, y->ScaleRect().bottom);
    EXPECT_EQ(x->LabelSide(), c.x_far ? 2 : 3);
    EXPECT_EQ(y->LabelSide(), c.y_far ? 1 : 0);
    // The axes stand outside the data view, on their sides.
    if (c.x_far) {
      EXPECT_LE(x->DrawRect().bottom, r.top);
    } else {
      EXPECT_GE(x->DrawRect().top, r.bottom);
    }
    if (c.y_far) {
      EXPECT_GE(y->DrawRect().left, r.right);
    } else {
      EXPECT_LE(y->DrawRect().right, r.left);
    }
    EXPECT_GT(x->RequiredThickness(*bitmap.Canvas()), 0);
    delete x;
    delete y;
  }
}

TEST_F(PlotAxisLayoutTest, ASideWithoutAxesKeepsTheRingsRectangle) {
  auto* x = Make<TgPlotXAxis>();
  Paint();
  const pf::TRect rings = plot.DataRect();
  EXPECT_EQ(view->DrawRect().top, rings.top);
  EXPECT_EQ(view->DrawRect().bottom, rings.bottom);
  EXPECT_EQ(view->DrawRect().left, x->ScaleRect().left);
  delete x;

  auto* y = Make<TgPlotYAxis>();
  Paint();
  EXPECT_EQ(view->DrawRect().left, plot.DataRect().left);
  EXPECT_EQ(view->DrawRect().right, plot.DataRect().right);
  EXPECT_EQ(view->DrawRect().top, y->ScaleRect().top);
}

TEST_F(PlotAxisLayoutTest, TickMarksStandWhereTheScalePutsThem) {
  auto* x = Make<TgPlotXAxis>();
  auto* y = Make<TgPlotYAxis>();
  x->SetScaleLinesColor(pf::clYellow);
  y->SetScaleLinesColor(pf::clAqua);
  y->SetMinSpan(-1, 2);
  Paint();
  for (TgPlotAxis* axis : {static_cast<TgPlotAxis*>(x), static_cast<TgPlotAxis*>(y)}) {
    SCOPED_TRACE(axis->Name());
    int majors = 0;
    for (const TgPlotTickObject& tick : axis->Ticks()) {
      EXPECT_EQ(tick.Position, axis->ValueToPixel(tick.Value));
      EXPECT_EQ(tick.Visible, axis->IsValueVisible(tick.Value));
      if (!tick.Visible) continue;
      // The mark's far end, beyond the scale line, in the scale lines' colour.
      const int32_t length = tick.Major ? axis->MajorLength() : axis->MinorLength();
      const pf::TRect& s = axis->ScaleRect();
      const pf::TPoint p =
          axis->Horizontal()
              ? pf::TPoint{tick.Position, s.top + axis->InnerMargin() + length - 1}
              : pf::TPoint{s.right - axis->InnerMargin() - length + 1, tick.Position};
      EXPECT_EQ(bitmap.Canvas()->Pixel(p.x, p.y), axis->ScaleLinesColor()) << tick.Value;
      if (tick.Major) ++majors;
    }
    EXPECT_GE(majors, 2);
  }
}

TEST_F(PlotAxisLayoutTest, GridLinesFollowTheTicksAndTheirSwitch) {
  auto* x = Make<TgPlotXAxis>();
  Paint();
  pf::TCanvas& canvas = *bitmap.Canvas();
  const pf::TRect area = pf::Rect(0, 0, 500, 200);
  auto draw = [&](bool minors, bool majors) {
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Brush()->SetColor(pf::clBlack);
    canvas.FillRect(area);
    x->DrawGridLines(canvas, area, 0, 0, pf::clBlue, pf::clRed, pf::psSolid, pf::psSolid, minors,
                     majors);
  };
  struct Case {
    bool visible, minors, majors;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, true}, Case{true, true, false},
                        Case{false, true, true}}) {
    x->SetGridLinesVisible(c.visible);
    draw(c.minors, c.majors);
    for (const TgPlotTickObject& tick : x->Ticks()) {
      if (!tick.Visible) continue;
      const bool shown = c.visible && (tick.Major ? c.majors : c.minors);
      const pf::TColor expected = !shown ? pf::clBlack : tick.Major ? pf::clRed : pf::clBlue;
      EXPECT_EQ(canvas.Pixel(tick.Position, 100), expected)
          << tick.Value << " visible " << c.visible << " minors " << c.minors;
    }
  }
}

// The real data view among the test toolbar and legend, painted on a black plot.
class PlotDataViewTest : public PlotAxisTest {
 protected:
  void SetUp() override {
    PlotAxisTest::SetUp();
    RegisterTestKind<TgPlotDataView>(TgPlotKind::kDataView);
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(500, 200);
    plot.SetBounds(0, 0, 500, 200);
    plot.SetBackGroundColor(pf::clBlack);
    Make<TestToolBar>();
    Make<TestLegend>();
    x1 = Make<TgPlotXAxis>();
    x2 = Make<TgPlotXAxis>();
    x2->SetMinSpan(3, 7);  // ticks elsewhere than x1's
    y = Make<TgPlotYAxis>();
    view = Make<TgPlotDataView>();
  }
  void Paint() { plot.PaintToCanvas(*bitmap.Canvas()); }
  pf::TColor At(int32_t x, int32_t y) { return bitmap.Canvas()->Pixel(x, y); }
  // Whether every visible major tick of axis has a grid line in colour at the view's
  // vertical middle.
  bool GridOf(TgPlotAxis* axis, pf::TColor colour) {
    const int32_t middle = (view->DrawRect().top + view->DrawRect().bottom) / 2;
    bool all = true;
    for (const TgPlotTickObject& tick : axis->Ticks()) {
      if (tick.Major && tick.Visible && tick.Position > view->DrawRect().left &&
          tick.Position < view->DrawRect().right) {
        all = all && At(tick.Position, middle) == colour;
      }
    }
    return all;
  }
  pf::TBitmap bitmap;
  TgPlotXAxis* x1 = nullptr;
  TgPlotXAxis* x2 = nullptr;
  TgPlotYAxis* y = nullptr;
  TgPlotDataView* view = nullptr;
};

TEST_F(PlotDataViewTest, ANewViewDrawsTheFirstAxesGrids) {
  EXPECT_EQ(view->Name(), "Data View 1");
  EXPECT_EQ(view->GridXAxisName(), "X-Axis 1");
  EXPECT_EQ(view->GridYAxisName(), "Y-Axis 1");
  EXPECT_EQ(view->GridXAxis(), x1);
  EXPECT_EQ(view->GridYAxis(), y);
  x1->SetName("Time");
  EXPECT_EQ(view->GridXAxisName(), "Time");
  delete x1;
  EXPECT_EQ(view->GridXAxis(), nullptr);
}

TEST_F(PlotDataViewTest, GridNamesPickTheAxes) {
  struct Case {
    const char* name;
    bool first, second;
  };
  for (const Case& c :
       {Case{"X-Axis 1", true, false}, Case{"x-axis 2", false, true}, Case{"<all>", true, true},
        Case{"<ALL>", true, true}, Case{"Nothing", false, false}}) {
    SCOPED_TRACE(c.name);
    view->SetGridXAxisName(c.name);
    Paint();
    EXPECT_EQ(GridOf(x1, 0x008000), c.first);
    EXPECT_EQ(GridOf(x2, 0x008000), c.second);
  }
  // The custom setting takes over from the common colour; an axis may keep its grid off.
  view->SetGridXAxisName("<All>");
  view->SetGridLineXMajorCustom(true);
  view->SetGridLineXMajorColor(pf::clFuchsia);
  x2->SetGridLinesVisible(false);
  Paint();
  EXPECT_TRUE(GridOf(x1, pf::clFuchsia));
  EXPECT_FALSE(GridOf(x2, pf::clFuchsia));
}

TEST_F(PlotDataViewTest, BackgroundAndFrame) {
  view->SetGridXAxisName("");
  view->SetGridYAxisName("");
  view->SetBackgroundTransparent(false);
  view->SetBackgroundColor(pf::clNavy);
  view->SetGridLineShowTop(false);
  Paint();
  const TgPlotLayoutRect r = view->DrawRect();
  const int32_t mx = (r.left + r.right) / 2;
  const int32_t my = (r.top + r.bottom) / 2;
  EXPECT_EQ(At(mx, my), pf::clNavy);
  EXPECT_EQ(At(r.left, my), pf::TColor(0x008000));
  EXPECT_EQ(At(r.right, my), pf::TColor(0x008000));
  EXPECT_EQ(At(mx, r.bottom), pf::TColor(0x008000));
  EXPECT_EQ(At(mx, r.top), pf::clNavy);  // the top line is off

  view->SetGridShow(false);
  view->SetBackgroundTransparent(true);
  Paint();
  EXPECT_EQ(At(mx, my), pf::clBlack);
  EXPECT_EQ(At(r.left, my), pf::clBlack);
}

TEST_F(PlotDataViewTest, AxesAndViewRoundTripThroughTheForm) {
  x2->SetName("Time");
  x2->SetDesiredIncrement(2.5);
  x2->SetTrackingStyle(gptsScrollPage);
  x2->SetCursorFormatStyle(gptfDateTime);
  x2->SetAlignRefAxisName("X-Axis 1");
  y->SetScaleType(gpstLog10);
  y->SetLabelsFormatStyle(gptfPrefix);
  view->SetGridXAxisName("<ALL>");
  view->SetGridLineYMinorCustom(true);
  view->SetGridLineYMinorStyle(gpglsDot);
  view->SetAxesControlWheelStyle(gpacsBoth);
  const std::string text = pf::ComponentToText(&plot);
  EXPECT_NE(text.find("DesiredIncrement = 2.5"), std::string::npos) << text;

  TgPlotComponent copy{nullptr};
  pf::TextToComponent(text, &copy);
  EXPECT_EQ(pf::ComponentToText(&copy), text);
  auto* time = dynamic_cast<TgPlotXAxis*>(copy.Object(TgPlotKind::kXAxis, 1));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->Name(), "Time");
  EXPECT_EQ(time->Title(), "X-Axis 2");
  EXPECT_EQ(time->TrackingStyle(), gptsScrollPage);
  EXPECT_EQ(time->TrackingAlignFirstStyle(), gpafsAuto);
  EXPECT_EQ(time->AlignRefAxisName(), "X-Axis 1");
  auto* read_y = dynamic_cast<TgPlotYAxis*>(copy.Object(TgPlotKind::kYAxis, 0));
  ASSERT_NE(read_y, nullptr);
  EXPECT_EQ(read_y->ScaleType(), gpstLog10);
  EXPECT_EQ(read_y->Min(), 1);
  auto* read_view = dynamic_cast<TgPlotDataView*>(copy.Object(TgPlotKind::kDataView, 0));
  ASSERT_NE(read_view, nullptr);
  EXPECT_EQ(read_view->GridXAxisName(), "<ALL>");
  EXPECT_EQ(read_view->GridLineYMinorStyle(), gpglsDot);
  // Widths are constructed 0 but published with default 1: 0 is written, 1 is not.
  EXPECT_EQ(read_view->GridLineXMajorWidth(), 0);
  EXPECT_EQ(read_view->AxesControlWheelStyle(), gpacsBoth);
}

TEST_F(PlotDataViewTest, PercentsRunFromTheBottomLeftCorner) {
  view->SetDrawRect({/*bottom=*/150, /*left=*/100, /*top=*/50, /*right=*/300});
  struct Case {
    double percent;
    int32_t x, y;
  };
  for (const Case& c : {Case{0, 100, 150}, Case{100, 300, 50}, Case{50, 200, 100},
                        Case{25, 150, 125}, Case{0.25, 100, 150}, Case{0.75, 102, 149}}) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(view->PercentToPixelX(c.percent), c.x);
    EXPECT_EQ(view->PercentToPixelY(c.percent), c.y);
  }
  EXPECT_DOUBLE_EQ(view->PixelXToPercent(250), 75);
  EXPECT_DOUBLE_EQ(view->PixelYToPercent(75), 75);
}

}  // namespace
}  // namespace brindle
