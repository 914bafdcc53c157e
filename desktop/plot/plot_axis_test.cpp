// The axis object: its range setters and events, its place in the layout pass, and the
// tick marks it draws.
#include "desktop/plot/plot_axis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_input_fixture.h"
#include "desktop/plot/plot_test_kinds.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"
#include "platform/forms/metafile.h"
#include "platform/window/keyboard.h"

namespace brindle {
namespace {

using namespace brindle::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Shared base of the axis tests: an unpainted plot that knows the real X and Y axes, and a log of
// the X axes' range events as text. Y axes have no handlers here, so their changes do not show in
// the log.
class PlotAxisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestKinds();
    RegisterTestKind<TgPlotXAxis>(TgPlotKind::kXAxis);
    RegisterTestKind<TgPlotYAxis>(TgPlotKind::kYAxis);
    // A log line holds the event's name, the axis index, the old value and the new one, so moving
    // axis 0 from 0 to 5 reads "min 0 0 5".
    plot.OnXAxisMinChange = [this](pf::TObject*, int32_t i, double o, double n) {
      log.push_back("min " + std::to_string(i) + " " + Text(o) + " " + Text(n));
    };
    plot.OnXAxisSpanChange = [this](pf::TObject*, int32_t i, double o, double n) {
      log.push_back("span " + std::to_string(i) + " " + Text(o) + " " + Text(n));
    };
    // The combined event gives the old minimum and span before the new pair: "minspan 0 0 100 5
    // 100" is a move from 0..100 to 5..105.
    plot.OnXAxisMinSpanChange = [this](pf::TObject*, int32_t i, double om, double os, double nm,
                                       double ns) {
      log.push_back("minspan " + std::to_string(i) + " " + Text(om) + " " + Text(os) + " " +
                    Text(nm) + " " + Text(ns));
    };
  }
  static std::string Text(double v) {
    char buffer[32];
    // %g drops trailing zeros and prints 1e300 as "1e+300"; the expected event texts depend on
    // that form.
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
  }
  template <class T>
  T* Make() {
    auto* object = new T(&plot, plot.ObjectManager()->Hooks());
    // Inserting puts the object under its manager, which names it if it has no name yet. A test
    // that wants its own name has to set it before this step, and one that deletes the object
    // takes it out of the plot.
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
  // Named before Insert, so the manager finds a name already there and leaves the title empty.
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
  // A new axis runs from 0 with a span of 100. A real change fires the single event and then the
  // combined one, both with the clamped value: 1e301 is stored and reported as 1e300. Setting the
  // same value or NaN changes nothing and fires nothing.
  const Case min_cases[] = {
      {"same", 0, 0, {}},
      {"plain", 5, 5, {"min 0 0 5", "minspan 0 0 100 5 100"}},
      {"huge", 1e301, 1e300, {"min 0 0 1e+300", "minspan 0 0 100 1e+300 100"}},
      {"minus infinity", -kInf, -1e300, {"min 0 0 -1e+300", "minspan 0 0 100 -1e+300 100"}},
      {"not a number", kNaN, 0, {}},
  };
  for (const Case& c : min_cases) {
    SCOPED_TRACE(c.what);
    // A fresh axis per case starts again at 0..100, and deleting the last one gives it index 0
    // again, as the expected texts need.
    auto* x = Make<TgPlotXAxis>();
    // Cleared after the axis is made, so the log holds just what the setter fires.
    log.clear();
    x->SetMin(c.value);
    EXPECT_EQ(x->Min(), c.stored);
    EXPECT_EQ(log, c.events);
    delete x;
  }
  // The span is kept positive: zero and -5 both become 1e-300, and infinity becomes 1e300. NaN
  // leaves the 100 in place.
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
  // Neither call may log anything: the first repeats the current range, the second passes NaN for
  // both values.
  x->SetMinSpan(0, 100);
  x->SetMinSpan(kNaN, kNaN);
  EXPECT_TRUE(log.empty());

  // Both values change in one call, so the combined event comes once, after the two single ones,
  // and goes straight from 0/100 to 20/10. Calling SetMin and SetSpan in turn would report it
  // twice.
  x->SetMinSpan(20, 10);
  EXPECT_EQ(log,
            (std::vector<std::string>{"min 0 0 20", "span 0 100 10", "minspan 0 0 100 20 10"}));
  log.clear();
  x->SetMinSpan(20, 30);  // only the span moves
  EXPECT_EQ(log, (std::vector<std::string>{"span 0 10 30", "minspan 0 20 10 20 30"}));
  // The maximum is derived from the other two: 20 + 30.
  EXPECT_EQ(x->Max(), 50);
}

TEST_F(PlotAxisTest, CursorAndLegendTextsChooseTheirFormat) {
  auto* x = Make<TgPlotXAxis>();
  x->SetLabelsFormatStyle(gptfPrefix);
  x->SetCursorFormatStyle(gptfExponent);
  x->SetLegendFormatStyle(gptfExponent);
  // The handler adds a second line to the label. Cursor and legend texts are one line, so the
  // break has to come out as a single space: "1.50K\r\nunit" becomes "1.50K unit".
  plot.OnXAxisCustomizeLabel = [](pf::TObject*, int32_t, double, std::string& label) {
    label += "\r\nunit";
  };
  struct Case {
    bool own_format;
    const char* cursor;
  };
  for (const Case& c : {Case{false, "1.50K unit"}, Case{true, "1.50E+003 unit"}}) {
    SCOPED_TRACE(c.own_format);
    // With the default format on, the cursor takes the labels' prefix style and 1500 reads 1.50K.
    // With it off, its own exponent style gives 1.50E+003.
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
  // A negative increment ends at 0, and NaN leaves the 0 that is already held. At the other end
  // 1e308 is cut to 1e300, the same limit the range has.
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
  // Back to linear first, so that the second switch to a log scale is a real change and meets a
  // positive minimum. 3 is valid there and stays, where -5 was replaced by 1.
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
    // Bitmap and plot have the same size, so a pixel of the bitmap has the same coordinates as the
    // layout rectangles.
    bitmap.SetSize(500, 200);
    plot.SetBounds(0, 0, 500, 200);
    // No axis is made here; a test adds the ones it needs, as their number and order decide the
    // layout.
    Make<TestToolBar>();
    Make<TestLegend>();
    view = Make<TestDataView>();
  }
  // Painting runs the layout pass too. Rectangles, ticks and scales are read after a Paint, and a
  // changed setting needs another one before they follow.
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
    // The Z order picks the side: 0 puts the X axis below and the Y axis left of the data view, 5
    // puts them above and right of it.
    x->SetZOrder(c.x_far ? 5 : 0);
    y->SetZOrder(c.y_far ? 5 : 0);
    Paint();
    const TgPlotLayoutRect& r = view->DrawRect();
    // The X scale gives the view its left and right edges, the Y scale its top and bottom, so that
    // grid lines and tick marks meet on the same pixels.
    EXPECT_EQ(r.left, x->ScaleRect().left);
    EXPECT_EQ(r.right, x->ScaleRect().right);
    EXPECT_EQ(r.top, y->ScaleRect().top);
    EXPECT_EQ(r.bottom, y->ScaleRect().bottom);
    // The side numbers seen here are 0 for left, 1 for right, 2 for above and 3 for below the
    // scale.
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
    // Both axes go before the next case. Left in place, they would share the sides with the new
    // pair and move its rectangles.
    delete x;
    delete y;
  }
}

TEST_F(PlotAxisLayoutTest, ASideWithoutAxesKeepsTheRingsRectangle) {
  auto* x = Make<TgPlotXAxis>();
  Paint();
  const pf::TRect rings = plot.DataRect();
  // With just an X axis there is no vertical scale to take an extent from, so top and bottom stay
  // as the rings left them while left and right follow X.
  EXPECT_EQ(view->DrawRect().top, rings.top);
  EXPECT_EQ(view->DrawRect().bottom, rings.bottom);
  EXPECT_EQ(view->DrawRect().left, x->ScaleRect().left);
  // Deleted so that the second half has a Y axis alone and checks the other two sides.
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
  // A range from -1 to 1 brings negative values and a zero inside the scale into the check.
  y->SetMinSpan(-1, 2);
  Paint();
  // The casts give both list entries one type; a braced list of two different pointer types would
  // not compile in a range-based for.
  for (TgPlotAxis* axis : {static_cast<TgPlotAxis*>(x), static_cast<TgPlotAxis*>(y)}) {
    SCOPED_TRACE(axis->Name());
    int majors = 0;
    for (const TgPlotTickObject& tick : axis->Ticks()) {
      // Checked before hidden ticks are skipped: a tick outside the range still has to carry the
      // position the scale computes for it.
      EXPECT_EQ(tick.Position, axis->ValueToPixel(tick.Value));
      EXPECT_EQ(tick.Visible, axis->IsValueVisible(tick.Value));
      if (!tick.Visible) continue;
      // The mark's far end, beyond the scale line, in the scale lines' colour.
      const int32_t length = tick.Major ? axis->MajorLength() : axis->MinorLength();
      const pf::TRect& s = axis->ScaleRect();
      // Marks of X run down from the top of the scale and marks of Y run left from its right edge.
      // With an inner margin of 2 and a length of 5, the last pixel is top + 6 for X and right - 6
      // for Y. One pixel further would be background.
      const pf::TPoint p =
          axis->Horizontal()
              ? pf::TPoint{tick.Position, s.top + axis->InnerMargin() + length - 1}
              : pf::TPoint{s.right - axis->InnerMargin() - length + 1, tick.Position};
      EXPECT_EQ(bitmap.Canvas()->Pixel(p.x, p.y), axis->ScaleLinesColor()) << tick.Value;
      if (tick.Major) ++majors;
    }
    // Without this the loop could pass on an axis that shows no major tick at all.
    EXPECT_GE(majors, 2);
  }
}

TEST_F(PlotAxisLayoutTest, GridLinesFollowTheTicksAndTheirSwitch) {
  auto* x = Make<TgPlotXAxis>();
  Paint();
  pf::TCanvas& canvas = *bitmap.Canvas();
  const pf::TRect area = pf::Rect(0, 0, 500, 200);
  // Draws the grid alone, without a paint, on a canvas filled black first, so a line left from the
  // previous case cannot pass for a new one. Minor lines are blue and major ones red, which tells
  // the two switches apart.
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
  // The last case has both switches on but the axis's own grid turned off; the axis setting wins
  // and nothing is drawn.
  for (const Case& c : {Case{true, true, true}, Case{true, false, true}, Case{true, true, false},
                        Case{false, true, true}}) {
    x->SetGridLinesVisible(c.visible);
    draw(c.minors, c.majors);
    for (const TgPlotTickObject& tick : x->Ticks()) {
      if (!tick.Visible) continue;
      const bool shown = c.visible && (tick.Major ? c.majors : c.minors);
      const pf::TColor expected = !shown ? pf::clBlack : tick.Major ? pf::clRed : pf::clBlue;
      // Row 100 is halfway down the 200 pixel area, so it meets any vertical line drawn through
      // it.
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
    // A black background makes a missing grid or frame line, or a transparent view, show up as
    // plain black.
    plot.SetBackGroundColor(pf::clBlack);
    Make<TestToolBar>();
    Make<TestLegend>();
    // The axes are in the plot before the view is made, so the new view can bind its grids to the
    // first X and the first Y axis.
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
      // Ticks on the view's left or right edge are left out, because the frame runs there and its
      // colour would pass for a grid line.
      if (tick.Major && tick.Visible && tick.Position > view->DrawRect().left &&
          tick.Position < view->DrawRect().right) {
        // One tick without its line makes the result false. An axis with no major tick strictly
        // inside the view gives true.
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
  // The view's stored grid name has to follow the rename, or the grid would be lost at the next
  // lookup.
  x1->SetName("Time");
  EXPECT_EQ(view->GridXAxisName(), "Time");
  // After the axis is deleted the view must give null and not the old pointer.
  delete x1;
  EXPECT_EQ(view->GridXAxis(), nullptr);
}

TEST_F(PlotDataViewTest, GridNamesPickTheAxes) {
  struct Case {
    const char* name;
    bool first, second;
  };
  // Names match whatever their case, "<all>" stands for both X axes, and a name no axis has draws
  // no X grid.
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
  // The axis's own switch beats the view's choice: "<All>" names x2 as well, but its lines stay
  // away while x1 gets the custom colour.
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
  // Just the top frame line is turned off, so the pixel there must show the background, which
  // proves that the fill reaches the edge, while the other three edges keep their line.
  view->SetGridLineShowTop(false);
  Paint();
  // A copy, so the same pixels are looked at again after the second paint.
  const TgPlotLayoutRect r = view->DrawRect();
  const int32_t mx = (r.left + r.right) / 2;
  const int32_t my = (r.top + r.bottom) / 2;
  EXPECT_EQ(At(mx, my), pf::clNavy);
  EXPECT_EQ(At(r.left, my), pf::TColor(0x008000));
  EXPECT_EQ(At(r.right, my), pf::TColor(0x008000));
  EXPECT_EQ(At(mx, r.bottom), pf::TColor(0x008000));
  EXPECT_EQ(At(mx, r.top), pf::clNavy);  // the top line is off

  // Hiding the grid takes the frame with it, and a transparent background lets the plot's black
  // through, so centre and left edge both turn black.
  view->SetGridShow(false);
  view->SetBackgroundTransparent(true);
  Paint();
  EXPECT_EQ(At(mx, my), pf::clBlack);
  EXPECT_EQ(At(r.left, my), pf::clBlack);
}

TEST_F(PlotDataViewTest, AxesAndViewRoundTripThroughTheForm) {
  // The settings below differ from what a new object has, so one that is not written or not read
  // back shows as a difference.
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
  // Writing the copy again and comparing the whole text covers the written properties that have no
  // check of their own below.
  EXPECT_EQ(pf::ComponentToText(&copy), text);
  auto* time = dynamic_cast<TgPlotXAxis*>(copy.Object(TgPlotKind::kXAxis, 1));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->Name(), "Time");
  // The title was taken from the name at insertion and did not change with the later rename to
  // "Time", so the two differ here and both must survive.
  EXPECT_EQ(time->Title(), "X-Axis 2");
  EXPECT_EQ(time->TrackingStyle(), gptsScrollPage);
  EXPECT_EQ(time->TrackingAlignFirstStyle(), gpafsAuto);
  EXPECT_EQ(time->AlignRefAxisName(), "X-Axis 1");
  auto* read_y = dynamic_cast<TgPlotYAxis*>(copy.Object(TgPlotKind::kYAxis, 0));
  ASSERT_NE(read_y, nullptr);
  EXPECT_EQ(read_y->ScaleType(), gpstLog10);
  // Switching the scale to log raised the minimum from 0 to 1 before writing, and the copy must
  // hold the same start.
  EXPECT_EQ(read_y->Min(), 1);
  auto* read_view = dynamic_cast<TgPlotDataView*>(copy.Object(TgPlotKind::kDataView, 0));
  ASSERT_NE(read_view, nullptr);
  // The name comes back as it was typed, not in a normalized case.
  EXPECT_EQ(read_view->GridXAxisName(), "<ALL>");
  EXPECT_EQ(read_view->GridLineYMinorStyle(), gpglsDot);
  // Widths are constructed 0 but published with default 1: 0 is written, 1 is not.
  EXPECT_EQ(read_view->GridLineXMajorWidth(), 0);
  EXPECT_EQ(read_view->AxesControlWheelStyle(), gpacsBoth);
}

TEST_F(PlotDataViewTest, PercentsRunFromTheBottomLeftCorner) {
  // Set by hand and not by a paint, so the numbers are fixed: 200 pixels wide from x 100, 100 high
  // with the bottom at y 150. The fields are in the order bottom, left, top, right.
  view->SetDrawRect({/*bottom=*/150, /*left=*/100, /*top=*/50, /*right=*/300});
  struct Case {
    double percent;
    int32_t x, y;
  };
  // 25 percent is 50 pixels right of 100 and 25 above 150, so 150 and 125. Halves go to the even
  // pixel: 0.25 percent is 0.5 pixel across and stays at 100, while 0.75 percent is 1.5 pixels and
  // gives 102.
  for (const Case& c : {Case{0, 100, 150}, Case{100, 300, 50}, Case{50, 200, 100},
                        Case{25, 150, 125}, Case{0.25, 100, 150}, Case{0.75, 102, 149}}) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(view->PercentToPixelX(c.percent), c.x);
    EXPECT_EQ(view->PercentToPixelY(c.percent), c.y);
  }
  // The way back is not rounded: (250 - 100) / 200 and (150 - 75) / 100 are both 75 percent.
  EXPECT_DOUBLE_EQ(view->PixelXToPercent(250), 75);
  EXPECT_DOUBLE_EQ(view->PixelYToPercent(75), 75);
}

TEST_F(PlotAxisLayoutTest, FontsAreMeasuredAndTheVerticalTitleIsTurned) {
  auto* x = Make<TgPlotXAxis>();
  auto* y = Make<TgPlotYAxis>();
  pf::TCanvas& canvas = *bitmap.Canvas();
  EXPECT_EQ(y->TitleFont()->Name(), "Arial");
  EXPECT_EQ(y->TitleFont()->Size(), 10);
  EXPECT_EQ(y->LabelsFont()->Color(), pf::clWhite);
  // Measured with the original fonts, as the base for the comparisons after each size change.
  const int32_t thin_y = y->RequiredThickness(canvas);
  const int32_t thin_x = x->RequiredThickness(canvas);
  log.clear();
  y->LabelsFont()->SetSize(24);
  x->LabelsFont()->SetSize(24);
  EXPECT_GT(y->RequiredThickness(canvas), thin_y);  // wider labels
  EXPECT_GT(x->RequiredThickness(canvas), thin_x);  // taller labels
  y->SetTitleShow(true);
  y->SetTitle("Amplitude in volts");
  const int32_t titled = y->RequiredThickness(canvas);
  y->TitleFont()->SetSize(20);
  EXPECT_GT(y->RequiredThickness(canvas), titled);

  // The title reads upwards: its ink is taller than wide, beside the labels.
  y->TitleFont()->SetColor(pf::clFuchsia);
  y->LabelsFont()->SetSize(8);
  Paint();
  // The bounds start inside out, so the first matching pixel sets all four. If none matches, right
  // stays -1 and the assertion after the loops stops the test.
  int32_t left = 500, right = -1, top = 200, bottom = -1;
  for (int32_t py = 0; py < 200; ++py) {
    for (int32_t px = 0; px < 500; ++px) {
      if (canvas.Pixel(px, py) != pf::clFuchsia) continue;
      left = std::min(left, px);
      right = std::max(right, px);
      top = std::min(top, py);
      bottom = std::max(bottom, py);
    }
  }
  ASSERT_GE(right, 0);
  // A line of text lying flat would be far wider than tall; a factor of three leaves no doubt that
  // it is turned.
  EXPECT_GT(bottom - top, 3 * (right - left));
  EXPECT_GE(left, y->DrawRect().left);
  // The major marks end one pixel to the right of this bound, so the title's ink must lie wholly
  // on their left.
  EXPECT_LT(right, y->ScaleRect().right - y->InnerMargin() - y->MajorLength());
}

TEST_F(PlotDataViewTest, FontsAndOlderEntriesRoundTripThroughTheForm) {
  y->TitleFont()->SetSize(14);
  y->LabelsFont()->SetColor(pf::clYellow);
  y->SetLabelSeparation(0);
  y->SetTitleMargin(0);
  // A span that no other axis has, so the text search further down finds this axis's entry.
  x1->SetSpan(40);
  const std::string text = pf::ComponentToText(&plot);
  // The zero margins are written once each.
  for (const char* entry : {"LabelSeparation = 0", "TitleMargin = 0"}) {
    const size_t at = text.find(entry);
    ASSERT_NE(at, std::string::npos) << entry << "\n" << text;
    // The search starts one character after the first hit, so a second entry of the same name
    // would be found and fail the test.
    EXPECT_EQ(text.find(entry, at + 1), std::string::npos) << entry;
  }
  TgPlotComponent copy{nullptr};
  pf::TextToComponent(text, &copy);
  EXPECT_EQ(pf::ComponentToText(&copy), text);
  auto* read_y = dynamic_cast<TgPlotYAxis*>(copy.Object(TgPlotKind::kYAxis, 0));
  ASSERT_NE(read_y, nullptr);
  EXPECT_EQ(read_y->TitleFont()->Size(), 14);
  EXPECT_EQ(read_y->LabelsFont()->Color(), pf::clYellow);
  EXPECT_EQ(read_y->LabelSeparation(), 0);
  EXPECT_EQ(read_y->TitleMargin(), 0);

  // An older form's span entry.
  std::string older = text;
  const size_t span = older.find("Span = 40");
  ASSERT_NE(span, std::string::npos) << text;
  // Four characters are replaced, the word "Span", which leaves " = 40" behind the new entry name.
  older.replace(span, 4, "Span_2");
  TgPlotComponent old_copy{nullptr};
  pf::TextToComponent(older, &old_copy);
  // The entry under its older name must still set the span; if it were passed over, the axis would
  // keep 100.
  EXPECT_EQ(dynamic_cast<TgPlotAxis*>(old_copy.Object(TgPlotKind::kXAxis, 0))->Span(), 40);
}

// Range changes by input, on a painted plot whose first toolbar is the real one.
using PlotAxisInputTest = PlotInputFixture;

TEST_F(PlotAxisInputTest, DragsWheelAndKeysScrollOrZoom) {
  namespace pw = platform::window;
  // One wheel step zooms by 10 to the power 0.025, about 1.059, so a span of 100 shrinks to about
  // 94.4. The middle, 50, stays where it is, which puts the minimum at about 2.8.
  const double zoomed = 100 / std::pow(10.0, 0.025);
  const int32_t length = x->ScaleRect().right - x->ScaleRect().left;
  const int32_t row = (x->HitRect().top + x->HitRect().bottom) / 2;
  // Ten pixels inside the scale, so that press and release both fall on the axis.
  const int32_t from = x->ScaleRect().left + 10;
  struct Case {
    const char* what;
    bool zoom_mode;
    bool ctrl;
    std::function<void(TgPlotAxis&)> input;
    double min, span;
  };
  auto wheel = [](int32_t delta, bool ctrl) {
    return [=](TgPlotAxis& a) {
      pf::TShiftState shift;
      if (ctrl) shift.Include(pf::ssCtrl);
      // The result says whether the wheel was used: true for a turn either way, false for a delta
      // of 0.
      EXPECT_EQ(a.DoMouseWheel(shift, delta, {}), delta != 0);
    };
  };
  auto key = [](uint16_t code) {
    return [=](TgPlotAxis& a) {
      // A fresh copy of the code goes in with the shift state the axis already holds, which the
      // loop sets from the case.
      uint16_t k = code;
      a.KeyDown(k, a.ShiftState());
    };
  };
  // A tenth of the scale to the right.
  auto drag = [&](bool double_click) {
    return [=](TgPlotAxis& a) {
      a.MouseDown(At(from, row));
      // The double-click flag is set on the move alone; a drag carrying it must leave the range as
      // it was.
      a.MouseMoveDown(At(from + length / 10, row, double_click));
      a.MouseUp(At(from + length / 10, row));
    };
  };
  // The inner division drops the fraction because the mouse moves by whole pixels. At a length of
  // 405 the drag is 40 pixels, or 0.0988 of the scale and not 0.1, and the expected values have to
  // use that.
  const double tenth = static_cast<double>(length / 10) / length;
  // From 0..100, a wheel step scrolls 5 percent of the span, an arrow key 1 percent, and Page Up
  // or Home a whole span. In zoom mode Page Up divides the span by 10 around 50, giving 45 and 10.
  // Ctrl swaps scrolling and zooming for wheel and drag but not for keys. Dragging right lowers
  // the minimum, as the data moves with the mouse.
  const Case cases[] = {
      {"wheel up scrolls", false, false, wheel(120, false), 5, 100},
      {"wheel down scrolls back", false, false, wheel(-120, false), -5, 100},
      {"wheel with ctrl zooms", false, true, wheel(120, true), 50 - zoomed / 2, zoomed},
      {"wheel in zoom mode", true, false, wheel(120, false), 50 - zoomed / 2, zoomed},
      {"wheel with ctrl in zoom mode scrolls", true, true, wheel(120, true), 5, 100},
      {"no wheel turn", false, false, wheel(0, false), 0, 100},
      {"page up", false, false, key(pw::kVkPrior), 100, 100},
      {"home", false, false, key(pw::kVkHome), -100, 100},
      {"left", false, false, key(pw::kVkLeft), -1, 100},
      {"ctrl leaves keys alone", false, true, key(pw::kVkRight), 1, 100},
      {"page up zooms", true, false, key(pw::kVkPrior), 45, 10},
      {"other key", false, false, key('A'), 0, 100},
      {"drag: the data follows", false, false, drag(false), -100 * tenth, 100},
      {"drag with ctrl zooms", false, true, drag(false), 50 - 100 / std::pow(10.0, tenth / 4) / 2,
       100 / std::pow(10.0, tenth / 4)},
      {"double-click drag", false, false, drag(true), 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tracking is turned on before the range is set, because resuming can bring back an earlier
    // range; the other way round the case could start from the last one's values.
    x->SetTrackingEnabled(true);
    x->SetMinSpan(0, 100);
    if (c.zoom_mode) {
      toolbar->ZoomMode();
    } else {
      toolbar->ScrollMode();
    }
    pf::TShiftState shift;
    if (c.ctrl) shift.Include(pf::ssCtrl);
    // Drags and keys take Ctrl from this state, while the wheel gets its own copy as an argument,
    // so both have to agree.
    x->SetShiftState(shift);
    c.input(*x);
    EXPECT_NEAR(x->Min(), c.min, 1e-9);
    EXPECT_NEAR(x->Span(), c.span, 1e-9);
    // Input turns tracking off, even the letter key that moves nothing. The two exceptions are the
    // wheel without a turn and the double-click drag. The name is wrapped in a string because
    // comparing two char pointers would compare addresses.
    EXPECT_FALSE(x->TrackingEnabled() && std::string(c.what) != "no wheel turn" &&
                 std::string(c.what) != "double-click drag")
        << "input pauses tracking";
    EXPECT_EQ(y->Min(), 0);  // only the axis that heard it
  }
}

TEST_F(PlotAxisInputTest, AVerticalDragAndReversedScalesFollowTheMouse) {
  const int32_t column = (y->HitRect().left + y->HitRect().right) / 2;
  const int32_t length = y->ScaleRect().bottom - y->ScaleRect().top;
  const int32_t mid = (y->ScaleRect().top + y->ScaleRect().bottom) / 2;
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    y->SetReverseScale(reverse);
    y->SetMinSpan(0, 100);
    // The reversed scale has to be laid out before the drag.
    Paint();
    y->MouseDown(At(column, mid));
    // A quarter of the scale upwards. Normally the values move up with the mouse and the minimum
    // falls by about 25; reversed, larger values lie further down, so it rises by the same amount.
    y->MouseMoveDown(At(column, mid - length / 4));  // upwards
    // Whole pixels again: the quarter is rounded down before it is turned into a value.
    const double quarter = 100.0 * (length / 4) / length;
    EXPECT_NEAR(y->Min(), reverse ? quarter : -quarter, 1e-9);
    // Ends the press, so the second round starts with a new one.
    y->MouseUp(At(column, mid));
  }
}

TEST_F(PlotAxisInputTest, MasterInputReachesTheOtherAxesOfTheKind) {
  auto* x2 = Make<TgPlotXAxis>();
  Paint();
  for (bool master : {false, true}) {
    SCOPED_TRACE(master);
    x->SetMasterUIInput(master);
    x->SetMinSpan(0, 100);
    x2->SetMinSpan(0, 100);
    // Page Up adds a full span, from 0 to 100. With the master switch on, the other X axis gets
    // the same input; the Y axis stays at 0 in both rounds, as it is of the other kind.
    uint16_t key = platform::window::kVkPrior;
    x->KeyDown(key, {});
    EXPECT_EQ(x->Min(), 100);
    EXPECT_EQ(x2->Min(), master ? 100 : 0);
    EXPECT_EQ(y->Min(), 0);
  }
}

TEST_F(PlotAxisInputTest, CursorsClicksAndSelection) {
  // Scrolling shows the hand on the axis; zooming shows the arrows of the axis's own direction.
  EXPECT_EQ(x->GetMouseCursor({}), pf::crHandPoint);
  toolbar->ZoomMode();
  EXPECT_EQ(x->GetMouseCursor({}), pf::crSizeWE);
  EXPECT_EQ(y->GetMouseCursor({}), pf::crSizeNS);

  std::vector<int32_t> clicks;
  plot.OnClickXAxis = [&](pf::TObject*, int32_t i) { clicks.push_back(i); };
  const pf::TRect& hit = x->HitRect();
  x->MouseDown(At(hit.left + 5, hit.top + 2));
  // Press and release on the axis make the one click that counts. A release outside its rectangle
  // or one without a press must not add a second entry.
  x->MouseUp(At(hit.left + 5, hit.top + 2));
  x->MouseDown(At(hit.left + 5, hit.top + 2));
  x->MouseUp(At(hit.left + 5, hit.bottom + 20));  // released outside
  x->MouseUp(At(hit.left + 5, hit.top + 2));      // no press
  EXPECT_EQ(clicks, std::vector<int32_t>{0});

  // A title not shown is the hint.
  TgPlotHintRecord hint;
  x->MouseHover(At(40, 150), hint);
  EXPECT_EQ(hint.text, "X-Axis 1");
  EXPECT_EQ(hint.left, 40);
  EXPECT_EQ(hint.top, 130);
  x->SetTitleShow(true);
  // A new record, as the first one already holds a text and could not show that nothing was
  // written.
  TgPlotHintRecord none;
  x->MouseHover(At(40, 150), none);
  EXPECT_EQ(none.text, "");

  // Axes stay selected together while Shift or Ctrl is held; other objects take over.
  struct Case {
    const char* what;
    TgPlotObject* other;
    pf::TShiftStateItem held;
    bool kept;
  };
  auto* legend = plot.Object(TgPlotKind::kLegend, 0);
  // Shift or Ctrl keeps x selected when another axis is chosen. Alt does not, and neither does
  // Shift when the newly selected object is a legend.
  for (const Case& c :
       {Case{"axis with shift", y, pf::ssShift, true}, Case{"axis with ctrl", y, pf::ssCtrl, true},
        Case{"axis alone", y, pf::ssAlt, false},
        Case{"legend with shift", legend, pf::ssShift, false}}) {
    SCOPED_TRACE(c.what);
    // Selected again for each case, since the cases that drop the selection leave x unselected.
    x->SetUserSelected(true);
    pf::TShiftState shift;
    shift.Include(c.held);
    x->SetShiftState(shift);
    c.other->SetUserSelected(true);
    x->ObjectSelected(c.other);
    EXPECT_EQ(x->UserSelected(), c.kept);
    c.other->SetUserSelected(false);
  }
}

TEST_F(PlotAxisInputTest, ResumeRestoresThePausedRange) {
  x->SetTrackingStyle(gptsScrollSmooth);
  x->TrackValue(150);  // the first value lies outside: Min 150, then it scrolls
  // The value 150 now lies exactly at the end of 50..150, so tracking it must not scroll. That
  // gives a known range to pause from.
  x->SetMinSpan(50, 100);
  x->TrackValue(150);
  ASSERT_EQ(x->Min(), 50);
  auto menu_item = [&](const char* caption) -> pf::TMenuItem* {
    // The menu is built anew at each call, because check marks and enabled states are those of the
    // moment it was built. A caption that is not there gives null.
    x->BuildPopupMenu(plot.PopupMenu());
    pf::TMenuItem* items = plot.PopupMenu()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      if (items->Items(i)->Caption() == caption) return items->Items(i);
    }
    return nullptr;
  };
  x->BuildPopupMenu(plot.PopupMenu());
  ASSERT_GE(plot.PopupMenu()->Items()->Count(), 3);
  EXPECT_EQ(plot.PopupMenu()->Items()->Items(0)->Caption(), "Tracking Enabled");
  EXPECT_TRUE(plot.PopupMenu()->Items()->Items(0)->Checked());
  EXPECT_EQ(plot.PopupMenu()->Items()->Items(1)->Caption(), "Update Resume Values");
  // While tracking runs there is no paused range to replace, so the entry is disabled.
  EXPECT_FALSE(plot.PopupMenu()->Items()->Items(1)->Enabled());
  EXPECT_EQ(plot.PopupMenu()->Items()->Items(2)->Caption(), "Zoom to Fit");

  // Pausing remembers the current range, 50 with a span of 100. The change to 70 and 10 comes
  // while paused, and resuming throws it away.
  menu_item("Tracking Enabled")->Click();  // pause
  EXPECT_FALSE(x->TrackingEnabled());
  x->SetMinSpan(70, 10);
  EXPECT_FALSE(menu_item("Tracking Enabled")->Checked());
  toolbar->Resume();
  EXPECT_EQ(x->Min(), 50);
  EXPECT_EQ(x->Span(), 100);

  toolbar->Pause();
  x->SetMinSpan(70, 10);
  pf::TMenuItem* update = menu_item("Update Resume Values");
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->Enabled());
  // Replaces the remembered range by the current 70 and 10. The later change to 0 and 1 is not
  // stored, so resuming returns to 70 and 10.
  update->Click();
  EXPECT_FALSE(menu_item("Update Resume Values")->Enabled());  // nothing left to update
  x->SetMinSpan(0, 1);
  toolbar->Resume();
  EXPECT_EQ(x->Min(), 70);
  EXPECT_EQ(x->Span(), 10);

  // Without restoring, resuming keeps what the user left.
  x->SetRestoreValuesOnResume(false);
  x->SetTrackingEnabled(false);
  x->SetMinSpan(1, 2);
  x->SetTrackingEnabled(true);
  EXPECT_EQ(x->Min(), 1);
  EXPECT_EQ(x->Span(), 2);
}

TEST_F(PlotAxisInputTest, ZoomOperations) {
  // A factor of 0 would leave no span. It must throw and leave the range untouched.
  EXPECT_THROW(x->Zoom(0), pf::Exception);
  EXPECT_EQ(x->Span(), 100);
  // The middle, 50, is kept: a factor of 2 doubles the span to 200 and puts the minimum at 50 -
  // 100.
  x->Zoom(2);
  EXPECT_EQ(x->Min(), -50);
  EXPECT_EQ(x->Span(), 200);
  // The argument is a power of ten to zoom in by: 200 / 10 is 20, and half of that below 50 is 40.
  x->ZoomByPower(1);
  EXPECT_EQ(x->Min(), 40);
  EXPECT_EQ(x->Span(), 20);
  // The rectangle's ends on the current scale.
  x->SetMinSpan(0, 100);
  Paint();
  const int32_t a = x->ValueToPixel(20);
  const int32_t b = x->ValueToPixel(60);
  // The values pass through whole pixels and back, so the ends come out close to 20 and 60 but not
  // exact; hence the tolerance of 1.
  x->ZoomToRect(pf::Rect(a, 0, b, 10));
  EXPECT_NEAR(x->Min(), 20, 1);
  EXPECT_NEAR(x->Max(), 60, 1);
  // No channel: fitting changes nothing.
  x->ZoomToFit();
  EXPECT_NEAR(x->Min(), 20, 1);
}

// The published plot makes its new X axes scroll smoothly.
class SmoothPlot : public TgPlotComponent {
 public:
  using TgPlotComponent::TgPlotComponent;
  bool NewXAxesScrollSmoothly() const override { return true; }
};

TEST_F(PlotAxisTest, ThePublishedPlotsXAxesScrollSmoothly) {
  SmoothPlot smooth{nullptr};
  // Built without being inserted: the tracking style is set on construction from what the plot
  // answers. It applies to X axes, while a Y axis of the same plot keeps scaling to minimum and
  // maximum.
  TgPlotXAxis x_axis(&smooth, smooth.ObjectManager()->Hooks());
  TgPlotYAxis y_axis(&smooth, smooth.ObjectManager()->Hooks());
  EXPECT_EQ(x_axis.TrackingStyle(), gptsScrollSmooth);
  EXPECT_EQ(y_axis.TrackingStyle(), gptsScaleMinMax);
  TgPlotXAxis plain(&plot, plot.ObjectManager()->Hooks());
  EXPECT_EQ(plain.TrackingStyle(), gptsScaleMinMax);
}

TEST_F(PlotAxisLayoutTest, CartesianAxesCrossTheDataView) {
  auto* x = Make<TgPlotXAxis>();
  auto* y = Make<TgPlotYAxis>();
  Paint();
  // The data rectangle with both axes beside it. A crossing axis gives up its place there, so
  // later rectangles are compared with this one.
  const pf::TRect plain = plot.DataRect();
  x->SetMinSpan(0, 100);
  y->SetMinSpan(0, 100);
  struct Case {
    const char* what;
    TgPlotCartesianStyle x_style, y_style;
    const char* x_ref;  // the Y axis an X child crosses
  };
  // The last case depends on the layout order: masters are placed before children, since the X
  // child asks the Y axis, itself crossing here, for the pixel of 25. It also names its reference
  // in another case.
  for (const Case& c : {Case{"x through the middle", gpcsMaster, gpcsNone, "<None>"},
                        Case{"y through the middle", gpcsNone, gpcsMaster, "<None>"},
                        Case{"x at 25 on y", gpcsChild, gpcsNone, "Y-Axis 1"},
                        Case{"x child without reference", gpcsChild, gpcsNone, "<None>"},
                        Case{"both crossing", gpcsChild, gpcsMaster, "y-axis 1"}}) {
    SCOPED_TRACE(c.what);
    x->SetCartesianStyle(c.x_style);
    y->SetCartesianStyle(c.y_style);
    x->SetCartesianChildRefAxisName(c.x_ref);
    x->SetCartesianChildRefValue(25);
    Paint();
    const pf::TRect d = plot.DataRect();
    // A crossing axis takes no room beside the data view.
    if (c.x_style != gpcsNone) {
      // Without the X axis below, the data area reaches further down; without the Y axis on the
      // left, it starts further left.
      EXPECT_GT(d.bottom, plain.bottom);
    }
    if (c.y_style != gpcsNone) {
      EXPECT_LT(d.left, plain.left);
    }
    const TgPlotLayoutRect xr = x->DrawRect();
    const TgPlotLayoutRect yr = y->DrawRect();
    if (c.y_style == gpcsMaster) {
      // A vertical axis through the middle is a rectangle without width: with a view from 60 to
      // 460, left and right are both 260. Top and bottom are those of the data area.
      EXPECT_EQ(
          yr, (TgPlotLayoutRect{d.bottom, (d.left + d.right) / 2, d.top, (d.left + d.right) / 2}));
      EXPECT_EQ(y->LabelSide(), 1);
    }
    if (c.x_style == gpcsMaster) {
      EXPECT_EQ(
          xr, (TgPlotLayoutRect{(d.top + d.bottom) / 2, d.left, (d.top + d.bottom) / 2, d.right}));
    } else if (c.x_style == gpcsChild && x->ChildRefAxis() != nullptr) {
      // The line lies at the pixel of 25 on Y, a quarter of the way up its 0..100 scale.
      const int32_t at = y->ValueToPixel(25);
      EXPECT_EQ(xr, (TgPlotLayoutRect{at, d.left, at, d.right}));
      EXPECT_EQ(x->ScaleRect().top, at);
    } else if (c.x_style == gpcsChild) {
      // A child with no axis to cross has no place, so the layout gives it an empty rectangle
      // instead of the one from the previous case.
      EXPECT_EQ(xr, TgPlotLayoutRect{});
    }
    if (c.x_style != gpcsNone) {
      EXPECT_EQ(x->LabelSide(), 3);
      // Drawn with the objects inside the data view, and its line is claimed.
      bool ordered = false;
      for (const auto& [key, object] : plot.DrawOrder())
        ordered |= object == x && key.back() == 'E';
      EXPECT_TRUE(ordered);
      EXPECT_GT(plot.ReservedRectCount(), 0);
    }
  }
  // The reference follows a rename and is forgotten with the axis.
  x->SetCartesianStyle(gpcsChild);
  // Looked up before the rename and the deletion, so both act on a reference that has already been
  // found.
  x->SetCartesianChildRefAxisName("Y-Axis 1");
  ASSERT_EQ(x->ChildRefAxis(), y);
  y->SetName("Volts");
  EXPECT_EQ(x->CartesianChildRefAxisName(), "Volts");
  delete y;
  EXPECT_EQ(x->ChildRefAxis(), nullptr);
  Paint();
  EXPECT_EQ(x->DrawRect(), TgPlotLayoutRect{});
}

TEST_F(PlotAxisLayoutTest, AnAlignedAxisCopiesItsReferencesExtent) {
  auto* left_half = Make<TgPlotXAxis>();
  auto* right_half = Make<TgPlotXAxis>();
  auto* aligned = Make<TgPlotXAxis>();
  // The two halves share one ring, 0 to 50 and 50 to 100 percent, so the left one has a neighbour
  // after it. The third axis stands in a ring of its own from 10 to 20 percent, with no neighbour
  // until it is aligned.
  left_half->SetStopPercent(50);
  right_half->SetStartPercent(50);
  left_half->SetZOrder(0);
  right_half->SetZOrder(0);
  aligned->SetZOrder(1);
  aligned->SetStartPercent(10);
  aligned->SetStopPercent(20);
  Paint();
  ASSERT_TRUE(left_half->StackedAfter());
  EXPECT_FALSE(aligned->StackedAfter());
  // A copy of the place it takes by itself, to show later that aligning changes the extent along
  // the axis and not its ring.
  const TgPlotLayoutRect own = aligned->DrawRect();

  aligned->SetAlignRefAxisName("x-axis 1");
  Paint();
  EXPECT_EQ(aligned->AlignRefAxis(), left_half);
  EXPECT_EQ(aligned->DrawRect().left, left_half->DrawRect().left);
  EXPECT_EQ(aligned->DrawRect().right, left_half->DrawRect().right);
  EXPECT_EQ(aligned->DrawRect().top, own.top);  // its own ring across
  EXPECT_TRUE(aligned->StackedAfter());
  // Extent and stacking are both copied, so the two scales end on the same pixel.
  EXPECT_EQ(aligned->ScaleRect().right, left_half->ScaleRect().right);

  left_half->SetName("Early");
  EXPECT_EQ(aligned->AlignRefAxisName(), "Early");
  aligned->SetAlignRefAxisName("Y-Axis 1");  // an axis of the other kind aligns nothing
  EXPECT_EQ(aligned->AlignRefAxis(), nullptr);
}

TEST_F(PlotAxisLayoutTest, CrossingAxesLeaveOutLabelsOnEachOthersLines) {
  auto* x = Make<TgPlotXAxis>();
  auto* y = Make<TgPlotYAxis>();
  // From -50 to 50 on both axes, 0 lies in the middle, where two crossing lines meet. The label
  // "0" of one then falls on the line of the other.
  x->SetMinSpan(-50, 100);
  y->SetMinSpan(-50, 100);
  x->SetCartesianStyle(gpcsMaster);
  x->LabelsFont()->SetColor(pf::clYellow);
  for (bool y_crosses : {false, true}) {
    SCOPED_TRACE(y_crosses);
    y->SetCartesianStyle(y_crosses ? gpcsMaster : gpcsNone);
    Paint();
    // X's label "0" stands below its line at the middle, where a crossing Y's line runs.
    const int32_t column = x->ValueToPixel(0);
    const int32_t line = x->ScaleRect().top;
    // Counts label-coloured pixels in a patch 9 wide and 29 high below the line. With Y at the
    // side the label is drawn and some are found; with Y crossing it is left out and there are
    // none.
    int yellow = 0;
    for (int32_t py = line + 1; py < line + 30; ++py) {
      for (int32_t px = column - 4; px <= column + 4; ++px) {
        yellow += bitmap.Canvas()->Pixel(px, py) == pf::clYellow;
      }
    }
    EXPECT_EQ(yellow > 0, !y_crosses);
  }
}

// The EMF records of one type in a recording.
int CountRecords(const std::vector<uint8_t>& emf, uint32_t type) {
  // Puts four bytes together with the lowest first, so it does not depend on the alignment of the
  // data: 54 00 00 00 in hex gives 84.
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(emf[at]) | static_cast<uint32_t>(emf[at + 1]) << 8 |
           static_cast<uint32_t>(emf[at + 2]) << 16 | static_cast<uint32_t>(emf[at + 3]) << 24;
  };
  int count = 0;
  // An EMF record starts with its type and its size in bytes, header included. The loop needs
  // those 8 bytes to be there and then steps over the whole record.
  for (size_t at = 0; at + 8 <= emf.size();) {
    const uint32_t size = le32(at + 4);
    if (le32(at) == type) ++count;
    // A size below 8 cannot cover its own header, and 0 would keep the loop on the same record for
    // ever.
    if (size < 8) break;
    at += size;
  }
  return count;
}

// However large the control, however wide or fine its scales, a paint formats and draws
// only the labels its target can show: a 500 x 200 picture holds a few dozen.
TEST_F(PlotAxisLayoutTest, LabelsLaidOutAndDrawnAreBoundedByTheShownPixels) {
  constexpr uint32_t kExtTextOutW = 84;
  constexpr int32_t kHuge = 1 << 24;
  struct Case {
    const char* what;
    int32_t width, height;  // the control's; the picture stays 500 x 200
    double min, span;
    double increment;   // DesiredIncrement
    double separation;  // LabelSeparation
    int32_t minors;
  };
  // The rows go to the ends of what the setters accept: spans of 1e300 and 1e-300, a step of
  // 1e-300, the largest minor count, and a control of 16,777,216 pixels a side. A cost that grew
  // with one of them would break the limits or not finish.
  const Case kCases[] = {
      {"ordinary", 500, 200, 0, 100, 0, 2, 1},
      {"huge control", kHuge, kHuge, 0, 100, 0, 2, 1},
      {"huge control, many minors", kHuge, kHuge, 0, 100, 0, 2, INT32_MAX},
      {"widest span", kHuge, kHuge, -1E300, 1E300, 0, 2, 1},
      {"finest span", kHuge, kHuge, 1, 1E-300, 0, 2, 1},
      {"finest step", kHuge, kHuge, 0, 100, 1E-300, 2, 1},
      {"labels on every pixel", kHuge, kHuge, 0, 1E6, 0, -0.99, 1},
      {"labels overlapping", 500, 200, 0, 1E6, 0, -0.99, 1},
  };
  auto* x = Make<TgPlotXAxis>();
  auto* y = Make<TgPlotYAxis>();
  int laid_out = 0;
  // Counts labels as they are formatted and leaves the text alone. Both axes add to the same
  // total.
  plot.OnXAxisCustomizeLabel = [&](pf::TObject*, int32_t, double, std::string&) { ++laid_out; };
  plot.OnYAxisCustomizeLabel = [&](pf::TObject*, int32_t, double, std::string&) { ++laid_out; };
  pf::TCanvas& measure = *bitmap.Canvas();
  // The canvas measures with the font it holds, so the label font goes in first. If a digit were 6
  // by 14 pixels, the bound would be 83 + 14 + 8 = 105 labels.
  measure.SetFont(x->LabelsFont());
  // Labels stand at least a character apart along the picture's 500 + 200 pixels.
  const int shown = 500 / measure.TextWidth("0") + 200 / measure.TextHeight("0") + 8;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    plot.SetBounds(0, 0, c.width, c.height);
    for (TgPlotAxis* axis : {static_cast<TgPlotAxis*>(x), static_cast<TgPlotAxis*>(y)}) {
      axis->SetMinSpan(c.min, c.span);
      axis->SetDesiredIncrement(c.increment);
      axis->SetLabelSeparation(c.separation);
      axis->SetMinorCount(c.minors);
    }
    // Reset after the setters, so the count covers the paint alone.
    laid_out = 0;
    pf::TMetafile picture;
    picture.SetWidth(500);
    picture.SetHeight(200);
    {
      // The canvas has a scope of its own because the recording is complete in the picture once
      // the canvas is destroyed; the records are counted after that.
      pf::TMetafileCanvas canvas(&picture, nullptr);
      plot.PaintToCanvas(canvas);
    }
    // A few layout steps each format the shown labels and a bounded spread for measuring.
    EXPECT_LE(laid_out, 8 * (shown + static_cast<int>(kPlotMeasuredLabels)));
    // Tighter than the limit above: labels formatted for measuring may exceed what is shown, but
    // the text written to the picture may not.
    EXPECT_LE(CountRecords(picture.Data(), kExtTextOutW), shown);
  }
}

}  // namespace
}  // namespace brindle
