// The standard channel: its visible range and the segments of its fast trace.
#include "desktop/plot/plot_standard_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "desktop/instruments/opc_item.h"
#include "desktop/instruments/property_text.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/plot_toolbar.h"
#include "desktop/plot/registration.h"
#include "platform/base/clock.h"
#include "platform/forms/date_time.h"
#include "platform/forms/graphics.h"
#include "platform/forms/string_list.h"

namespace brindle {
namespace {

constexpr double kNull = std::numeric_limits<double>::quiet_NaN();

// Keeps the segments, fill quads and rectangles the channel asks for instead of drawing
// them (a quad as the segment from its third to its first point: from P down to Q's base).
class RecordingChannel : public TgPlotChannel {
 public:
  using TgPlotChannel::TgPlotChannel;
  void DrawClippedLine(pf::TCanvas&, bool, double x1, double y1, double x2, double y2) override {
    seen.push_back({x1, y1, x2, y2});
  }
  void FillQuad(pf::TCanvas& canvas, bool, const std::array<TgPlotWorldPoint, 4>& p) override {
    quads.push_back(p);
    quad_colors.push_back(canvas.Brush()->Color());
  }
  void DrawRectangle(pf::TCanvas& canvas, const pf::TRect& r) override {
    rects.push_back({r, canvas.Brush()->Color()});
  }
  void Forget() {
    seen.clear();
    quads.clear();
    quad_colors.clear();
    rects.clear();
  }
  struct Rect {
    pf::TRect r;
    pf::TColor color;
    bool operator==(const Rect&) const = default;
  };
  std::vector<TgPlotSegment> seen;
  std::vector<std::array<TgPlotWorldPoint, 4>> quads;
  std::vector<pf::TColor> quad_colors;
  std::vector<Rect> rects;
};

struct StandardKinds {
  StandardKinds() {
    testing::RegisterTestKinds();
    testing::RegisterTestKind<TgPlotXAxis>(TgPlotKind::kXAxis);
    testing::RegisterTestKind<TgPlotYAxis>(TgPlotKind::kYAxis);
    testing::RegisterTestKind<TgPlotChannel>(TgPlotKind::kChannel);
  }
};

// A recording channel on an X axis 500 pixels wide and a Y axis, both 0 .. 100.
class StandardChannelTest : public ::testing::Test, StandardKinds {
 protected:
  void SetUp() override {
    TgPlotMasterManager& m = *plot.MasterManager();
    x = static_cast<TgPlotAxis*>(m.XAxes()->Items(m.AddXAxis()));
    y = static_cast<TgPlotAxis*>(m.YAxes()->Items(m.AddYAxis()));
    for (TgPlotAxis* axis : {x, y}) {
      axis->SetTrackingEnabled(false);
      axis->SetMinSpan(0, 100);
    }
    x->SetDrawRect({310, 0, 300, 520});
    y->SetDrawRect({300, 0, 0, 20});
    channel = new RecordingChannel(&plot, plot.ObjectManager()->Hooks());
    channel->Insert();
    channel->SetXAxisName(x->Name());
    channel->SetYAxisName(y->Name());
    bitmap.SetSize(640, 640);  // shows every column of the axis
  }
  void Prepare() {
    x->UpdateScale();
    y->UpdateScale();
    channel->PrepareDraw(*bitmap.Canvas());
  }
  // Appends the points; a NaN Y makes a null point.
  void Points(const std::vector<TgPlotWorldPoint>& points) {
    for (const TgPlotWorldPoint& p : points) {
      const bool null = p.y != p.y;
      const int32_t index = channel->AppendPoint(p.x, null ? 0 : p.y);
      if (null) channel->SetNull(index, true);
    }
  }
  // A whole paint of the channel into the recorder.
  void Paint() {
    Prepare();
    channel->Forget();
    channel->Draw(*bitmap.Canvas(), 0);
  }
  TgPlotComponent plot{nullptr};
  pf::TBitmap bitmap;
  TgPlotAxis* x = nullptr;
  TgPlotAxis* y = nullptr;
  RecordingChannel* channel = nullptr;
};

TEST_F(StandardChannelTest, VisibleRangeReachesOnePointBeyondEachEnd) {
  struct Case {
    bool ascending;
    double min, max;
    int32_t first, last;
  };
  // Exact hits on the axis ends stay the ends: the bisection stops on them.
  const std::vector<Case> cases = {
      {true, 20, 30, 20, 30},      {true, 20.5, 29.5, 20, 30},  {true, 150, 200, 100, 100},
      {true, -50, -10, 0, 0},      {false, 20.5, 29.5, 70, 80}, {false, 20, 30, 70, 80},
      {false, -50, -10, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ascending << " " << c.min << " .. " << c.max);
    channel->Clear();
    for (int i = 0; i <= 100; ++i) channel->AppendPoint(c.ascending ? i : 100 - i, 50);
    x->SetMinSpan(c.min, c.max - c.min);
    Prepare();
    EXPECT_EQ(channel->XAscending(), c.ascending);
    EXPECT_EQ(channel->FirstVisibleIndex(), c.first);
    EXPECT_EQ(channel->LastVisibleIndex(), c.last);
  }
}

TEST_F(StandardChannelTest, ExtentsCoverAllXButOnlyTheVisibleY) {
  EXPECT_EQ(channel->GetXMax(), -1e300);  // no points
  EXPECT_EQ(channel->GetYMin(), 1e300);
  for (TgPlotWorldPoint p :
       std::vector<TgPlotWorldPoint>{{0, 5}, {10, 50}, {20, -5}, {30, 7}, {40, 900}, {50, 0}}) {
    channel->AppendPoint(p.x, p.y);
  }
  channel->SetNull(5, true);
  x->SetMinSpan(0, 15);
  // X: first and last points that are not null; Y: indexes 0 .. 2, one beyond the axis.
  EXPECT_EQ(channel->GetXMin(), 0);
  EXPECT_EQ(channel->GetXMax(), 40);
  EXPECT_EQ(channel->GetYMax(), 50);
  EXPECT_EQ(channel->GetYMin(), -5);
  channel->SetVisible(false);
  EXPECT_EQ(channel->GetXMax(), -1e300);
  EXPECT_EQ(channel->GetYMax(), -1e300);
}

// An axis fitting itself asks each bound channel for its extents: the standard channel
// gives Y over the points the X axis shows.
TEST_F(StandardChannelTest, AxisFitAsksTheChannelsExtents) {
  x->SetMinSpan(0, 15);
  y->SetTrackingEnabled(true);
  y->SetTrackingStyle(gptsExpandCollapse);
  Points({{0, 5}, {10, 50}, {20, -5}, {30, 900}});
  EXPECT_EQ(y->Min(), -5);
  EXPECT_EQ(y->Span(), 55);
  // Hidden, the channel shows nothing and the range stays.
  channel->SetVisible(false);
  channel->AppendPoint(5, -500);
  EXPECT_EQ(y->Min(), -5);
  EXPECT_EQ(y->Span(), 55);
}

TEST_F(StandardChannelTest, FastTraceStrokesColumnsOnceAndJoinsThem) {
  struct Case {
    const char* what;
    int32_t ring;
    std::vector<TgPlotWorldPoint> points;  // Y NaN: a null point
    std::vector<TgPlotSegment> segments;
  };
  const std::vector<Case> cases = {
      {"columns with several points",
       0,
       {{10, 5}, {10, 9}, {10, 7}, {20, 3}, {30, 4}, {30, 8}},
       {{10, 9, 10, 5}, {10, 7, 20, 3}, {20, 3, 30, 4}, {30, 8, 30, 4}}},
      {"a null point breaks the trace",
       0,
       {{10, 1}, {20, 2}, {25, kNull}, {30, 3}, {40, 4}},
       {{10, 1, 20, 2}, {30, 3, 40, 4}}},
      {"through the seam of a wrapped ring",
       4,
       {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}},
       {{30, 3, 40, 4}, {40, 4, 50, 5}, {50, 5, 60, 6}}},
      {"one point draws nothing", 0, {{10, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel->Clear();
    channel->SetRingBufferSize(c.ring);
    for (const TgPlotWorldPoint& p : c.points) {
      const bool null = p.y != p.y;
      const int32_t index = channel->AppendPoint(p.x, null ? 0 : p.y);
      if (null) channel->SetNull(index, true);
    }
    Prepare();
    channel->seen.clear();
    channel->DrawTrace(*bitmap.Canvas(), false);
    EXPECT_EQ(channel->seen, c.segments);
  }
}

TEST_F(StandardChannelTest, SlowTraceJoinsEveryPairAndNothingWhenHidden) {
  for (double px : {10.0, 10.0, 20.0}) channel->AppendPoint(px, px);
  Prepare();
  channel->SetFastDrawEnabled(false);
  channel->DrawTrace(*bitmap.Canvas(), false);
  EXPECT_EQ(channel->seen, (std::vector<TgPlotSegment>{{10, 10, 10, 10}, {10, 10, 20, 20}}));
  channel->seen.clear();
  channel->SetTraceVisible(false);
  channel->SetFastDrawEnabled(true);
  channel->DrawTrace(*bitmap.Canvas(), false);
  EXPECT_TRUE(channel->seen.empty());
}

TEST_F(StandardChannelTest, SettingsStartAtTheirDefaultsAndStream) {
  TgPlotChannel& c = *channel;
  EXPECT_EQ(c.InterpolationStyle(), gpistStraightLine);
  EXPECT_FALSE(c.FillEnabled());
  EXPECT_EQ(c.FillStyle(), pf::bsSolid);
  EXPECT_TRUE(c.FillUseChannelColor());
  EXPECT_EQ(c.DigitalReferenceStyle(), gpdrScale);
  EXPECT_EQ(c.DigitalReferenceLow(), 10.0);
  EXPECT_EQ(c.DigitalReferenceHigh(), 90.0);
  EXPECT_EQ(c.HighLowBarColor(), pf::TColor{0xFFFF00});
  EXPECT_EQ(c.HighLowOpenColor(), pf::TColor{0x00FF00});
  EXPECT_EQ(c.HighLowCloseColor(), pf::TColor{0x0000FF});
  EXPECT_EQ(c.HighLowBarWidth(), 0.5);
  EXPECT_EQ(c.BarWidth(), 5.0);
  EXPECT_EQ(c.BarPenColor(), pf::TColor{255});
  EXPECT_EQ(c.BarBrushColor(), pf::TColor{255});
  EXPECT_EQ(c.OPCXValueSource(), iopcxvsOPCServerTimeStamp);

  c.SetInterpolationStyle(gpistRational);
  c.SetFillEnabled(true);
  c.SetFillReference(-2.5);
  c.SetFillColor(0x123456);
  c.SetDigitalReferenceStyle(gpdrPercent);
  c.SetHighLowBarWidth(2.25);
  c.SetHighLowCloseShow(false);
  c.SetBarWidth(7);
  c.SetBarBrushStyle(pf::bsCross);
  c.SetOPCXValueSource(iopcxvsElapsedSeconds);
  pf::TStringList lines;
  WritePropertiesToStrings(c, "Channel", lines);
  RecordingChannel copy(&plot, plot.ObjectManager()->Hooks());
  ReadPropertiesFromStrings(copy, "Channel", lines);
  EXPECT_EQ(copy.InterpolationStyle(), gpistRational);
  EXPECT_EQ(copy.FillReference(), -2.5);
  EXPECT_EQ(copy.FillColor(), pf::TColor{0x123456});
  EXPECT_EQ(copy.DigitalReferenceStyle(), gpdrPercent);
  EXPECT_EQ(copy.HighLowBarWidth(), 2.25);
  EXPECT_FALSE(copy.HighLowCloseShow());
  EXPECT_EQ(copy.BarWidth(), 7);
  EXPECT_EQ(copy.BarBrushStyle(), pf::bsCross);
  EXPECT_EQ(copy.OPCXValueSource(), iopcxvsElapsedSeconds);
  pf::TStringList written, again;
  WritePropertiesToStrings(c, "Channel", written);
  WritePropertiesToStrings(copy, "Channel", again);
  EXPECT_EQ(again.Text(), written.Text());

  // The bar settings are the list's defaults: new points take them, and they survive a
  // change of list kind.
  c.AppendPoint(1, 1);
  EXPECT_EQ(c.List().GetBarWidth(0), 7);
  c.SetDataStyle(gpdsFullFeature);
  EXPECT_EQ(c.BarWidth(), 7);
  EXPECT_EQ(c.BarBrushStyle(), pf::bsCross);
}

// Fills: what each trace kind fills, and that a hidden trace keeps only the straight fill.
TEST_F(StandardChannelTest, FillsBelongToTheirTraceKind) {
  using Quad = std::array<TgPlotWorldPoint, 4>;
  struct Case {
    const char* what;
    TgPlotInterpolationStyle style;
    bool digital, trace_visible;
    pf::TBrushStyle brush;
    std::vector<Quad> quads;
  };
  // Points (10, 5), (20, 8), null at 25, (30, 0), (40, 4); reference 1.
  const std::vector<Case> cases = {
      {"straight: a quad per pair, broken by the null",
       gpistStraightLine,
       false,
       true,
       pf::bsSolid,
       {{{{20, 1}, {20, 8}, {10, 5}, {10, 1}}}, {{{40, 1}, {40, 4}, {30, 0}, {30, 1}}}}},
      {"straight without its trace",
       gpistStraightLine,
       false,
       false,
       pf::bsSolid,
       {{{{20, 1}, {20, 8}, {10, 5}, {10, 1}}}, {{{40, 1}, {40, 4}, {30, 0}, {30, 1}}}}},
      {"a clear brush fills nothing", gpistStraightLine, false, true, pf::bsClear, {}},
      {"staircase: under each step, the null ending one",
       gpistDifferential,
       false,
       true,
       pf::bsSolid,
       {{{{20, 1}, {20, 5}, {10, 5}, {10, 1}}},
        {{{25, 1}, {25, 8}, {20, 8}, {20, 1}}},
        {{{40, 1}, {40, 0}, {30, 0}, {30, 1}}}}},
      {"staircase without its trace", gpistDifferential, false, false, pf::bsSolid, {}},
      {"digital: under each level run up to its end or change",
       gpistStraightLine,
       true,
       true,
       pf::bsSolid,
       {{{{20, 1}, {20, 90}, {10, 90}, {10, 1}}}, {{{40, 1}, {40, 10}, {30, 10}, {30, 1}}}}},
      {"digital without its trace", gpistStraightLine, true, false, pf::bsSolid, {}},
      {"a curve fills with lines, not quads", gpistCubicSpline, false, true, pf::bsSolid, {}},
  };
  Points({{10, 5}, {20, 8}, {25, kNull}, {30, 0}, {40, 4}});
  channel->SetFillEnabled(true);
  channel->SetFillReference(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel->SetInterpolationStyle(c.style);
    channel->SetDigitalEnabled(c.digital);
    channel->SetTraceVisible(c.trace_visible);
    channel->SetFillStyle(c.brush);
    Paint();
    EXPECT_EQ(channel->quads, c.quads);
  }
  // The fill takes its own colour when asked to.
  channel->SetInterpolationStyle(gpistStraightLine);
  channel->SetDigitalEnabled(false);
  channel->SetFillStyle(pf::bsSolid);
  channel->SetColor(0x0000FF);
  channel->SetFillColor(0x00FF00);
  Paint();
  EXPECT_EQ(channel->quad_colors, (std::vector<pf::TColor>{0x0000FF, 0x0000FF}));
  channel->SetFillUseChannelColor(false);
  Paint();
  EXPECT_EQ(channel->quad_colors, (std::vector<pf::TColor>{0x00FF00, 0x00FF00}));
}

TEST_F(StandardChannelTest, DigitalAndStaircaseTraces) {
  struct Case {
    const char* what;
    bool digital;
    double axis_min;
    std::vector<TgPlotWorldPoint> points;
    std::vector<TgPlotSegment> segments;
  };
  const std::vector<Case> cases = {
      {"digital: low 1 .. 3, rise, high 3 .. 5, fall; the last point alone adds nothing",
       true,
       0,
       {{1, 0}, {2, 0}, {3, 5}, {4, 5}, {5, 0}},
       {{1, 10, 3, 10}, {3, 10, 3, 90}, {3, 90, 5, 90}, {5, 90, 5, 10}}},
      {"digital: a null ends the run without an edge",
       true,
       0,
       {{1, 0}, {2, 0}, {3, kNull}, {4, 7}, {5, -1}},
       {{1, 10, 2, 10}, {4, 90, 5, 90}}},
      {"digital: one point draws nothing", true, 0, {{1, 3}, {2, kNull}}, {}},
      {"staircase: across, up, then on to the axis's end",
       false,
       0,
       {{1, 1}, {2, 3}},
       {{1, 1, 2, 1}, {2, 1, 2, 3}, {2, 3, 100, 3}}},
      {"staircase: a null ends the step at its X",
       false,
       0,
       {{1, 1}, {2, 3}, {3, kNull}, {4, 2}},
       {{1, 1, 2, 1}, {2, 1, 2, 3}, {2, 3, 3, 3}, {4, 2, 100, 2}}},
      {"staircase: data left of the axis still carries its last level",
       false,
       50,
       {{1, 1}, {2, 3}},
       {{2, 3, 100, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel->Clear();
    channel->SetDigitalEnabled(c.digital);
    channel->SetInterpolationStyle(c.digital ? gpistStraightLine : gpistDifferential);
    x->SetMinSpan(c.axis_min, 100 - c.axis_min);
    Points(c.points);
    Paint();
    EXPECT_EQ(channel->seen, c.segments);
  }
}

TEST_F(StandardChannelTest, DigitalMarkersSitOnTheLevelPixels) {
  // Percent levels on a Y axis 0 .. 200: markers at 180 and 20, while the trace stays at
  // the values 90 and 10 themselves.
  y->SetMinSpan(0, 200);
  channel->SetDigitalEnabled(true);
  channel->SetDigitalReferenceStyle(gpdrPercent);
  Points({{10, 0}, {20, 4}});
  Prepare();
  EXPECT_EQ(channel->DigitalHighPixel(), y->ValueToPixel(180));
  EXPECT_EQ(channel->DigitalLowPixel(), y->ValueToPixel(20));
  channel->Forget();
  channel->DrawTrace(*bitmap.Canvas(), false);
  EXPECT_EQ(channel->seen, (std::vector<TgPlotSegment>{{10, 10, 20, 10}, {20, 10, 20, 90}}));

  channel->SetMarkersVisible(true);
  channel->SetMarkersStyle(gpmsSquare);
  channel->SetMarkersSize(2);
  channel->SetTraceVisible(false);
  pf::TBitmap canvas_bitmap;
  canvas_bitmap.SetPixelFormat(pf::pf32bit);
  canvas_bitmap.SetSize(540, 320);
  pf::TCanvas& canvas = *canvas_bitmap.Canvas();
  canvas.Brush()->SetColor(pf::clBlack);
  canvas.FillRect(pf::Rect(0, 0, 540, 320));
  channel->TgPlotChannel::DrawMarkers(canvas, false);
  // A square marker of half-size 2 inks its box but the right column and bottom row.
  for (auto [value, level] : {std::pair{10.0, 20.0}, std::pair{20.0, 180.0}}) {
    const int32_t px = x->ValueToPixel(value);
    const int32_t py = y->ValueToPixel(level);
    EXPECT_EQ(canvas.Pixel(px - 2, py - 2), channel->Color()) << value;
    EXPECT_EQ(canvas.Pixel(px + 1, py + 1), channel->Color()) << value;
    EXPECT_NE(canvas.Pixel(px + 2, py + 2), channel->Color()) << value;
    EXPECT_NE(canvas.Pixel(px, y->ValueToPixel(value == 10 ? 10.0 : 90.0)), channel->Color());
  }
}

TEST_F(StandardChannelTest, BarsAndHighLowRectangles) {
  Prepare();
  const int32_t x_per_unit = x->ValueToPixel(1) - x->ValueToPixel(0);
  const int32_t y_per_unit = y->ValueToPixel(0) - y->ValueToPixel(1);
  ASSERT_GE(x_per_unit, 2);
  ASSERT_GE(y_per_unit, 2);
  channel->SetDataStyle(gpdsFullFeature);
  channel->SetColor(0x0000FF);
  Points({{20, 30}, {50, 40}});
  TgPlotDataCustomList& list = channel->List();
  list.SetBarVisible(0, false);
  const auto px = [&](double v) { return x->ValueToPixel(v); };
  const auto py = [&](double v) { return y->ValueToPixel(v); };

  // Bars: X +- BarWidth / 2, from BarReference to Y; own colours when asked.
  channel->SetBarEnabled(true);
  channel->SetBarWidth(10);
  channel->SetBarReference(5);
  channel->SetBarBrushColor(0x00FF00);
  list.SetBarReference(1, 5);
  list.SetBarWidth(1, 10);
  list.SetBarBrushColor(1, 0x00FF00);
  Paint();
  EXPECT_EQ(
      channel->rects,
      (std::vector<RecordingChannel::Rect>{{pf::Rect(px(45), py(40), px(55), py(5)), 0x0000FF}}));
  channel->SetBarBrushUseChannelColor(false);
  channel->SetXYAxesReverse(true);
  Paint();
  EXPECT_EQ(
      channel->rects,
      (std::vector<RecordingChannel::Rect>{{pf::Rect(py(40), px(45), py(5), px(55)), 0x00FF00}}));
  channel->SetXYAxesReverse(false);
  channel->SetBarEnabled(false);

  // High-low: the bar w = 4 pixels wide at x, left x - 2, right x + 1, centre x - 1; an
  // open tick ow = 3 wide ends at the centre, a close tick of one pixel starts there.
  channel->SetHighLowEnabled(true);
  const double x_unit = 1.0 / x_per_unit, y_unit = 1.0 / y_per_unit;
  channel->SetHighLowBarWidth(4 * x_unit);
  channel->SetHighLowOpenWidth(3 * x_unit);
  channel->SetHighLowOpenHeight(3 * y_unit);
  channel->SetHighLowCloseWidth(x_unit);
  channel->SetHighLowCloseHeight(y_unit);
  list.SetHigh(1, 60);
  list.SetLow(1, 20);
  list.SetOpen(1, 30);
  list.SetClose(1, 45);
  list.SetHigh(0, 10);
  list.SetLow(0, 10);
  list.SetOpen(0, 10);
  list.SetClose(0, 10);
  Paint();
  const int32_t x0 = px(20), x1 = px(50);
  const pf::TColor bar = channel->HighLowBarColor(), open = channel->HighLowOpenColor(),
                   close = channel->HighLowCloseColor();
  EXPECT_EQ(channel->rects, (std::vector<RecordingChannel::Rect>{
                                // High = Low: the bar's bottom moves one pixel down.
                                {pf::Rect(x0 - 3, py(10) - 1, x0 - 1, py(10) + 1), open},
                                {pf::Rect(x0 - 1, py(10), x0, py(10) + 1), close},
                                {pf::Rect(x0 - 2, py(10), x0 + 1, py(10) + 1), bar},
                                {pf::Rect(x1 - 3, py(30) - 1, x1 - 1, py(30) + 1), open},
                                {pf::Rect(x1 - 1, py(45), x1, py(45) + 1), close},
                                {pf::Rect(x1 - 2, py(60), x1 + 1, py(20)), bar},
                            }));
  // With the axes exchanged every rectangle is transposed.
  std::vector<RecordingChannel::Rect> transposed;
  for (const RecordingChannel::Rect& r : channel->rects) {
    transposed.push_back({pf::Rect(r.r.top, r.r.left, r.r.bottom, r.r.right), r.color});
  }
  channel->SetXYAxesReverse(true);
  Paint();
  EXPECT_EQ(channel->rects, transposed);
}

// A spline over (0, 0), (1, 1), null, (3, 3), (4, 4) on an X axis 0 .. 4: two curves, each
// column of them cached but the first of an unfilled run.
TEST_F(StandardChannelTest, CurveTracesFillTheColumnCache) {
  x->SetMinSpan(0, 4);
  channel->SetInterpolationStyle(gpistCubicSpline);
  Points({{0, 0}, {1, 1}, {2, kNull}, {3, 3}, {4, 4}});
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reversed X axis" : "X axis left to right");
    x->SetReverseScale(reverse);
    channel->SetFillEnabled(false);
    Paint();
    const TgPlotPixelValueCache& cache = channel->PixelValueCache();
    EXPECT_EQ(channel->PixelStart(), std::min(x->ValueToPixel(0), x->ValueToPixel(4)));
    EXPECT_EQ(channel->PixelEnd(), std::max(x->ValueToPixel(0), x->ValueToPixel(4)));
    ASSERT_FALSE(channel->seen.empty());
    for (const TgPlotSegment& s : channel->seen) {
      EXPECT_FALSE(s.x1 > 1 + 1e-9 && s.x1 < 3 - 1e-9) << s.x1;  // nothing across the gap
    }
    auto value_at = [&](double v) { return cache.Read(x->ValueToPixel(v)); };
    EXPECT_FALSE(value_at(2));
    for (double v : {0.5, 3.5}) {
      ASSERT_TRUE(value_at(v)) << v;
      EXPECT_NEAR(*value_at(v), v, 0.05) << v;
    }
    // The first column of each run: cached only when filling.
    EXPECT_FALSE(value_at(reverse ? 1 : 0));
    EXPECT_FALSE(value_at(reverse ? 4 : 3));
    channel->SetFillEnabled(true);
    Paint();
    EXPECT_TRUE(value_at(reverse ? 1 : 0));
    EXPECT_TRUE(value_at(reverse ? 4 : 3));
    // The next paint starts empty.
    channel->SetVisible(false);
    Prepare();
    EXPECT_FALSE(value_at(0.5));
    channel->SetVisible(true);
  }
  x->SetReverseScale(false);

  // Polynomial and rational curves run through all real points at once.
  for (TgPlotInterpolationStyle style : {gpistPolynomial, gpistRational}) {
    channel->SetInterpolationStyle(style);
    channel->SetFillEnabled(false);
    Paint();
    const std::optional<double> y2 = channel->PixelValueCache().Read(x->ValueToPixel(2));
    ASSERT_TRUE(y2) << style;
    EXPECT_NEAR(*y2, 2, 0.05) << style;
  }
}

TEST_F(StandardChannelTest, ElapsedXAndOpcSources) {
  platform::base::ManualClock clock;
  RecordingChannel timed(&plot, plot.ObjectManager()->Hooks());
  clock.Advance(90000);  // 90 s
  timed.AddYElapsedSeconds(1);
  timed.AddYElapsedTime(2);
  EXPECT_NEAR(timed.GetX(0), 90, 1e-6);
  EXPECT_NEAR(timed.GetX(1), 90.0 / 86400, 1e-9);

  // An item that never connected holds an empty value at time 0.
  TgOPCItem& item = *timed.OPCItem();
  struct Case {
    TgOPCXValueSourceStyle source;
    double x;
  } cases[] = {{iopcxvsOPCServerTimeStamp, 0},
               {iopcxvsSystemTimeStamp, pf::Now()},
               {iopcxvsElapsedTime, 90.0 / 86400},
               {iopcxvsElapsedSeconds, 90}};
  for (const Case& c : cases) {
    timed.SetOPCXValueSource(c.source);
    const int32_t index = timed.OPCNewData(&item);
    EXPECT_NEAR(timed.GetX(index), c.x, 1e-6) << c.source;
  }
}

// Hits: the legend entry, a marker while selecting (a press and release there click the
// point), and a right press near the trace.
TEST_F(StandardChannelTest, HitTestsAndClicks) {
  Points({{10, 10}, {50, 50}, {90, 10}});
  Prepare();
  auto mouse = [](int32_t mx, int32_t my, pf::TMouseButton button = pf::mbLeft) {
    TgPlotMouseRecord m;
    m.x = m.oriented_x = mx;
    m.y = m.oriented_y = my;
    m.button = button;
    return m;
  };
  const int32_t x50 = x->ValueToPixel(50), y50 = y->ValueToPixel(50);
  EXPECT_FALSE(channel->HitTest(mouse(5, 5)));
  channel->SetLegendRect(pf::Rect(0, 0, 10, 10));
  EXPECT_TRUE(channel->HitTest(mouse(5, 5)));
  channel->SetVisibleInLegend(false);
  EXPECT_FALSE(channel->HitTest(mouse(5, 5)));

  // The trace answers right presses only, within a 20-pixel box around the mouse.
  EXPECT_FALSE(channel->HitTest(mouse(x50, y50)));
  EXPECT_TRUE(channel->HitTest(mouse(x50, y50 + 10, pf::mbRight)));
  EXPECT_TRUE(channel->HitTest(mouse(x50, y50 - 9, pf::mbRight)));
  EXPECT_FALSE(channel->HitTest(mouse(x50, y50 - 11, pf::mbRight)));
  EXPECT_FALSE(channel->HitTest(mouse(x->ValueToPixel(95), y50, pf::mbRight)));  // past the data
  EXPECT_EQ(channel->GetMouseCursor(pf::Point(0, 0)), pf::crHandPoint);
}

// While the toolbar's select button is down a marker is a target: a press and release on it
// click its point, a release elsewhere does not.
TEST(StandardChannelClickTest, MarkerClickWhileSelecting) {
  RegisterPlotClasses();
  TgPlotComponent plot{nullptr};
  auto* x = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
  auto* y = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kYAxis, plot.AddYAxis()));
  for (TgPlotAxis* axis : {x, y}) {
    axis->SetTrackingEnabled(false);
    axis->SetMinSpan(0, 100);
  }
  x->SetDrawRect({310, 0, 300, 520});
  y->SetDrawRect({300, 0, 0, 20});
  x->UpdateScale();
  y->UpdateScale();
  auto* channel = static_cast<TgPlotChannel*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
  plot.AddToolBar();
  channel->SetMarkersVisible(true);
  channel->AppendPoint(10, 10);
  channel->AppendPoint(50, 50);
  const int32_t mx = x->ValueToPixel(50) + 2, my = y->ValueToPixel(50) - 3;
  TgPlotMouseRecord mouse;
  mouse.x = mouse.oriented_x = mx;
  mouse.y = mouse.oriented_y = my;
  EXPECT_FALSE(channel->HitTest(mouse));  // not selecting
  plot.SetSelectMode(true);
  ASSERT_TRUE(plot.SelectModeActive());
  ASSERT_TRUE(channel->HitTest(mouse));
  EXPECT_EQ(channel->MarkerHitIndex(), 1);

  std::vector<int32_t> clicked;
  plot.OnClickDataPoint = [&](pf::TObject*, int32_t, int32_t index) { clicked.push_back(index); };
  channel->DoMouseDown(pf::mbLeft, {}, mx, my, 0, 0, nullptr);
  channel->DoMouseUp(pf::mbLeft, {}, mx, my, 0, 0, false);
  channel->DoMouseDown(pf::mbLeft, {}, mx, my, 0, 0, nullptr);
  channel->DoMouseUp(pf::mbLeft, {}, mx + 10, my, 0, 0, false);
  EXPECT_EQ(clicked, (std::vector<int32_t>{1}));
}

// Every trace kind inks a painted plot in the channel's colour beyond what the plot shows
// with the trace hidden (the legend's line).
TEST(StandardChannelPaintTest, EveryTraceKindInks) {
  RegisterPlotClasses();
  TgPlotComponent plot{nullptr};
  plot.SetBounds(0, 0, 500, 200);
  plot.AddToolBar();
  plot.AddLegend();
  auto* x = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
  auto* y = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kYAxis, plot.AddYAxis()));
  plot.AddDataView();
  auto* channel = static_cast<TgPlotChannel*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
  for (TgPlotAxis* axis : {x, y}) {
    axis->SetTrackingEnabled(false);
    axis->SetMinSpan(0, 10);
  }
  channel->SetColor(0x00FF00);
  channel->SetDigitalReferenceLow(2);
  channel->SetDigitalReferenceHigh(8);
  // Smooth samples: where a rational fit meets a zero denominator it raises, and the
  // channel's paint ends for that frame.
  for (double v : {0.5, 2.0, 3.5, 5.0, 6.5, 8.0, 9.5}) channel->AppendPoint(v, 5 + 4 * std::sin(v));
  pf::TBitmap bitmap;
  bitmap.SetPixelFormat(pf::pf32bit);
  bitmap.SetSize(500, 200);
  auto inked = [&] {
    plot.PaintToCanvas(*bitmap.Canvas());
    int count = 0;
    for (int32_t py = 0; py < 200; ++py) {
      for (int32_t px = 0; px < 500; ++px) count += bitmap.Canvas()->Pixel(px, py) == 0x00FF00;
    }
    return count;
  };
  struct Case {
    const char* what;
    TgPlotInterpolationStyle style;
    bool digital, fast;
  } cases[] = {
      {"fast straight", gpistStraightLine, false, true},
      {"straight", gpistStraightLine, false, false},
      {"spline", gpistCubicSpline, false, true},
      {"polynomial", gpistPolynomial, false, true},
      {"rational", gpistRational, false, true},
      {"staircase", gpistDifferential, false, true},
      {"digital", gpistStraightLine, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel->SetInterpolationStyle(c.style);
    channel->SetDigitalEnabled(c.digital);
    channel->SetFastDrawEnabled(c.fast);
    channel->SetTraceVisible(false);
    const int hidden = inked();
    channel->SetTraceVisible(true);
    EXPECT_GT(inked() - hidden, 100);
  }
}

// A paint holds room for what it shows: nothing for a hidden or an empty channel, and for a
// curve only the columns of the canvas, however wide the axis: here a legend of long titles
// squeezes the data view of a small plot.
TEST(StandardChannelPaintTest, APaintHoldsOnlyTheColumnsItShows) {
  RegisterPlotClasses();
  TgPlotComponent plot{nullptr};
  plot.AddToolBar();
  plot.AddLegend();
  auto* x = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
  auto* y = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kYAxis, plot.AddYAxis()));
  plot.AddDataView();
  for (TgPlotAxis* axis : {x, y}) {
    axis->SetTrackingEnabled(false);
    axis->SetMinSpan(0, 10);
  }
  enum Kind { kShown, kHidden, kEmpty };
  std::vector<std::pair<TgPlotChannel*, Kind>> channels;
  for (int i = 0; i < 30; ++i) {
    auto* channel =
        static_cast<TgPlotChannel*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
    const Kind kind = static_cast<Kind>(i % 3);
    channel->SetInterpolationStyle(gpistCubicSpline);
    channel->SetFillEnabled(i % 2 == 0);
    if (kind != kEmpty) {
      for (double v : {0.0, 2.5, 5.0, 7.5, 10.0}) channel->AppendPoint(v, 5 + i % 4);
    }
    channel->SetVisible(kind != kHidden);
    channels.emplace_back(channel, kind);
  }
  // Squeezed, then with room to show the curves.
  for (const bool squeezed : {true, false}) {
    SCOPED_TRACE(squeezed ? "squeezed" : "with room");
    const int32_t width = squeezed ? 100 : 500;
    plot.SetBounds(0, 0, width, 200);
    for (const auto& [channel, kind] : channels)
      channel->SetTitleText(squeezed ? std::string(40, 'W') : std::string("c"));
    pf::TBitmap bitmap;
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(width, 200);
    plot.PaintToCanvas(*bitmap.Canvas());
    if (squeezed) {
      EXPECT_GT(std::abs(x->ValueToPixel(10) - x->ValueToPixel(0)), width);
    }
    for (const auto& [channel, kind] : channels) {
      const TgPlotPixelValueCache& cache = channel->PixelValueCache();
      if (kind != kShown) {
        EXPECT_EQ(cache.Held(), 0u) << kind;
        continue;
      }
      EXPECT_LE(cache.Held(), 2 * (size_t(width) + 2));
      if (!squeezed) {
        EXPECT_GT(cache.Held(), 0u);
        EXPECT_TRUE(cache.Read(x->ValueToPixel(5)).has_value());
      }
    }
  }
}

}  // namespace
}  // namespace brindle
