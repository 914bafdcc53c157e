// Limits: their defaults and binding, the six styles' geometry, drags and cursors, and the
// form round trip.
#include "desktop/plot/plot_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/registration.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

// The plot with its paint-order question open to the test.
class TestPlot : public TgPlotComponent {
 public:
  using TgPlotComponent::IsFilledBandLimit;
  using TgPlotComponent::TgPlotComponent;
};

// A painted plot with a toolbar (for select mode), X axis and Y axis 0 … 100 and one limit.
class PlotLimitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPlotClasses(); }
  // The axes are added before the limit because a new limit is bound to the first axes the plot
  // has. Each test then starts from a line at Y 50 on axes that run from 0 to 100.
  void SetUp() override {
    plot.SetBounds(0, 0, 500, 300);
    plot.AddToolBar();
    plot.AddLegend();
    x = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
    y = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kYAxis, plot.AddYAxis()));
    view = static_cast<TgPlotDataView*>(plot.Object(TgPlotKind::kDataView, plot.AddDataView()));
    for (TgPlotAxis* axis : {x, y}) {
      axis->SetTrackingEnabled(false);
      axis->SetMin(0);
      axis->SetSpan(100);
    }
    view->SetGridShow(false);  // the grid would paint over filled bands' edges
    limit = static_cast<TgPlotLimit*>(plot.Object(TgPlotKind::kLimit, plot.AddLimit()));
    // InkBox finds the limit by this colour alone, so nothing else in the plot may be painted in
    // it.
    limit->SetColor(pf::clLime);
    bitmap.SetPixelFormat(pf::pf32bit);
    // The same size as the plot's bounds and as the area InkBox scans; the three must change
    // together.
    bitmap.SetSize(500, 300);
  }
  // Needed before a test looks at drawn flags, grab rectangles or hits, since those change only
  // when the limit is painted.
  void Paint() { plot.PaintToCanvas(*bitmap.Canvas()); }
  // The client pixel of a point in axis units.
  pf::TPoint PixelOf(double vx, double vy) const {
    // Makes the same exchange as the limit's own drawing: when reversed, the Y axis supplies the
    // horizontal pixel and the X axis the vertical one.
    const int32_t px = x->ValueToPixel(vx), py = y->ValueToPixel(vy);
    return plot.XYAxesReverse() ? pf::Point(py, px) : pf::Point(px, py);
  }
  // The box of every pixel in the limit's colour, inclusive; empty (right < left) when none.
  pf::TRect InkBox() {
    // Starts inside out, so the first matching pixel sets all four sides, and a picture without
    // one keeps right (-1) below left (10000).
    pf::TRect ink{10000, 10000, -1, -1};
    pf::TCanvas& canvas = *bitmap.Canvas();
    for (int32_t py = 0; py < 300; ++py) {
      for (int32_t px = 0; px < 500; ++px) {
        if (canvas.Pixel(px, py) != pf::clLime) continue;
        ink = {std::min(ink.left, px), std::min(ink.top, py), std::max(ink.right, px),
               std::max(ink.bottom, py)};
      }
    }
    return ink;
  }
  // Fills in just the client position, which is what the limit's grab strips are tested against.
  // Drags also need the oriented position, so the drag tests go through DoMouseDown and
  // DoMouseMove instead.
  TgPlotMouseRecord Mouse(pf::TPoint p) const {
    TgPlotMouseRecord m;
    m.x = p.x;
    m.y = p.y;
    return m;
  }

  TestPlot plot{nullptr};
  pf::TBitmap bitmap;
  // These four point at objects held by the plot; SetUp fills them in for each test.
  TgPlotAxis* x = nullptr;
  TgPlotAxis* y = nullptr;
  TgPlotDataView* view = nullptr;
  TgPlotLimit* limit = nullptr;
};

TEST_F(PlotLimitTest, NewLimitDefaultsAndBinding) {
  EXPECT_EQ(limit->Name(), "Limit 1");
  EXPECT_EQ(limit->Style(), gplsLineY);
  EXPECT_EQ(limit->Line1Position(), 50);
  EXPECT_EQ(limit->Line2Position(), 50);
  EXPECT_EQ(limit->LineWidth(), 0);
  EXPECT_EQ(limit->FillStyle(), pf::bsSolid);
  EXPECT_FALSE(limit->UserCanMove());
  EXPECT_EQ(limit->Data().Count(), 0);
  EXPECT_EQ(limit->XAxisName(), x->Name());
  EXPECT_EQ(limit->YAxisName(), y->Name());
  EXPECT_EQ(limit->XAxis(), x);

  // The binding follows a renamed axis and lets go of a removed one.
  y->SetName("Pressure");
  EXPECT_EQ(limit->YAxisName(), "Pressure");
  EXPECT_EQ(limit->YAxis(), y);
  plot.DeleteXAxis(0);
  EXPECT_EQ(limit->XAxis(), nullptr);
  Paint();
  EXPECT_FALSE(limit->Line1Drawn());  // inert without an axis

  // Either axis name reports a change (the plot repaints); the same name does not.
  int changes = 0;
  // Three calls give two changes: "Flow" counts once, its repeat does not, and "Time" counts
  // although no axis has that name.
  limit->OnChange = [&](pf::TObject*) { ++changes; };
  limit->SetYAxisName("Flow");
  limit->SetYAxisName("Flow");
  limit->SetXAxisName("Time");
  EXPECT_EQ(changes, 2);
}

// Append takes position, edge 1, edge 2, so index 0 holds (1, 2, 3) and index 1 holds (4, 5, 6).
// With two points, index 2 is the first one out of range and must raise the error.
TEST_F(PlotLimitTest, BandPointsAppendAndStayBounded) {
  TgLimitDataList& data = limit->Data();
  data.Append(1, 2, 3);
  data.Append(4, 5, 6);
  ASSERT_EQ(data.Count(), 2);
  EXPECT_EQ(data.GetPosition(1), 4);
  EXPECT_EQ(data.GetEdge1(0), 2);
  EXPECT_EQ(data.GetEdge2(1), 6);
  EXPECT_EQ(testing::MessageOf([&] { data.GetEdge1(2); }), "Index out of Bounds");
  data.Clear();
  EXPECT_EQ(data.Count(), 0);
}

TEST_F(PlotLimitTest, StylesDrawWhereTheirValuesAre) {
  struct Band {
    double position, edge1, edge2;
  };
  // Band points as (position, edge 1, edge 2), expected in ascending order of position.
  const std::vector<Band> kBandSets[] = {
      {},
      {{10, 20, 30}, {90, 40, 70}},
      {{10, 20, 30}, {50, 25, 35}, {90, 40, 70}},
      {{10, 20, 30}},
      {{-20, 20, 30}, {-10, 40, 70}},
  };
  // One row sets up the limit and gives the box its ink must fill. The corners are in axis units,
  // so a row does not depend on the plot's layout and reads the same when the axes are reversed.
  struct Case {
    const char* name;
    TgPlotLimitStyle style;
    pf::TBrushStyle fill;
    double line1, line2;
    int band_set;
    bool reversed;
    bool inked;
    double x1, y1, x2, y2;  // corners of the ink in axis units
    bool filled;            // painted under the grid
  };
  const Case kCases[] = {
      {"line x", gplsLineX, pf::bsSolid, 30, 50, 0, false, true, 30, 0, 30, 100, false},
      {"line y", gplsLineY, pf::bsSolid, 40, 50, 0, false, true, 0, 40, 100, 40, false},
      {"line x off the axis", gplsLineX, pf::bsSolid, 150, 50, 0, false, false, 0, 0, 0, 0, false},
      {"band x solid", gplsBandX, pf::bsSolid, 20, 60, 0, false, true, 20, 0, 60, 100, true},
      {"band y solid", gplsBandY, pf::bsSolid, 70, 20, 0, false, true, 0, 20, 100, 70, true},
      {"band x clear", gplsBandX, pf::bsClear, 20, 60, 0, false, true, 20, 0, 60, 100, false},
      {"band y hatched", gplsBandY, pf::bsCross, 20, 60, 0, false, true, 0, 20, 100, 60, true},
      {"poly band x", gplsPolyBandX, pf::bsSolid, 0, 0, 1, false, true, 20, 10, 70, 90, true},
      {"poly band y hatched", gplsPolyBandY, pf::bsDiagCross, 0, 0, 2, false, true, 10, 20, 90, 70,
       true},
      {"poly band, one entry", gplsPolyBandX, pf::bsSolid, 0, 0, 3, false, false, 0, 0, 0, 0, true},
      {"poly band below the axis", gplsPolyBandX, pf::bsSolid, 0, 0, 4, false, false, 0, 0, 0, 0,
       true},
      {"line x reversed", gplsLineX, pf::bsSolid, 30, 50, 0, true, true, 30, 0, 30, 100, false},
      {"band y reversed", gplsBandY, pf::bsSolid, 20, 60, 0, true, true, 0, 20, 100, 60, true},
  };
  // All rows share one limit, so each round sets every property a row can vary and clears the band
  // points; otherwise a row would inherit them from the one before.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    plot.SetXYAxesReverse(c.reversed);
    limit->SetStyle(c.style);
    limit->SetFillStyle(c.fill);
    limit->SetLine1Position(c.line1);
    limit->SetLine2Position(c.line2);
    limit->Data().Clear();
    for (const Band& b : kBandSets[c.band_set]) limit->Data().Append(b.position, b.edge1, b.edge2);
    EXPECT_EQ(limit->IsFilledBand(), c.filled);
    // The plot chooses the paint order by its own question, which has to agree with the limit's
    // answer.
    EXPECT_EQ(plot.IsFilledBandLimit(limit), c.filled);
    Paint();
    const pf::TRect ink = InkBox();
    if (!c.inked) {
      EXPECT_LT(ink.right, ink.left);
      continue;
    }
    // Y pixels can run against Y values, and reversing swaps the two directions, so either corner
    // may be the left or the top one; min and max below sort that out.
    const pf::TPoint p = PixelOf(c.x1, c.y1), q = PixelOf(c.x2, c.y2);
    // Lines leave out their end pixel, rectangles their right column and bottom row.
    EXPECT_NEAR(ink.left, std::min(p.x, q.x), 1);
    EXPECT_NEAR(ink.right, std::max(p.x, q.x), 1);
    EXPECT_NEAR(ink.top, std::min(p.y, q.y), 1);
    EXPECT_NEAR(ink.bottom, std::max(p.y, q.y), 1);
  }
}

TEST_F(PlotLimitTest, OnlyDrawnLinesCanBeHit) {
  limit->SetStyle(gplsLineX);
  // Off the axis, which ends at 100. The hit is then tried at X 100, the end nearest to the line,
  // where no strip may have been left.
  limit->SetLine1Position(150);
  Paint();
  EXPECT_FALSE(limit->Line1Drawn());
  EXPECT_FALSE(limit->HitTest(Mouse(PixelOf(100, 50))));

  // A band keeps both grab strips, even for a line beyond the axis.
  limit->SetStyle(gplsBandX);
  limit->SetLine1Position(40);
  Paint();
  ASSERT_TRUE(limit->Line1Drawn());
  ASSERT_TRUE(limit->Line2Drawn());
  const pf::TPoint at40 = PixelOf(40, 50);
  // The right side is exclusive: 5 pixels to the left, the line itself and 5 to the right make a
  // width of 11, with the right edge at +6. Offsets of -5 and 5 therefore hit, while -6 and 6
  // miss.
  EXPECT_EQ(limit->Line1Rect().left, at40.x - 5);
  EXPECT_EQ(limit->Line1Rect().right, at40.x + 6);
  EXPECT_EQ(limit->Line2Rect().right - limit->Line2Rect().left, 11);
  for (int32_t dx : {-5, 0, 5}) {
    EXPECT_TRUE(limit->HitTest(Mouse(pf::Point(at40.x + dx, at40.y)))) << dx;
  }
  EXPECT_FALSE(limit->HitTest(Mouse(pf::Point(at40.x + 6, at40.y))));
  EXPECT_FALSE(limit->HitTest(Mouse(pf::Point(at40.x - 6, at40.y))));
}

TEST_F(PlotLimitTest, DraggingALineMovesItByTheAxisValue) {
  // One Y unit per 10 pixels.
  Paint();
  // The pixel length is read after a first paint. An axis 200 pixels long, for example, gets a
  // span of 20 and runs from 40 to 60, which keeps the line at 50 in view.
  y->SetMin(40);
  y->SetSpan(std::abs(y->MaxPixel() - y->MinPixel()) / 10.0);
  limit->SetUserCanMove(true);
  plot.SetSelectMode(true);
  // Painted again because the new scale moves the line's grab strip, and the press below is tested
  // against that strip.
  Paint();
  ASSERT_TRUE(plot.SelectModeActive());
  ASSERT_TRUE(limit->Line1Drawn());
  std::vector<std::pair<double, double>> changes;
  plot.OnLimitLine1PositionChange = [&](pf::TObject*, int32_t index, double old_value,
                                        double new_value) {
    EXPECT_EQ(index, 0);
    changes.push_back({old_value, new_value});
  };
  int clicks = 0;
  plot.OnClickLimit = [&](pf::TObject*, int32_t) { ++clicks; };
  const pf::TPoint grab = PixelOf(50, 50);
  EXPECT_EQ(limit->GetMouseCursor(grab), pf::crHandPoint);
  // Pressed 2 pixels below the line, inside the strip, to show that the line keeps this offset and
  // does not jump to the mouse.
  limit->DoMouseDown(pf::mbLeft, {}, grab.x, grab.y + 2, 0, 0, nullptr);
  EXPECT_EQ(limit->DraggedLine(), 1);
  TgPlotHintRecord hint;
  // From +2 to -8 is 10 pixels up, one unit, so the line goes to 51. The next move ends 20 pixels
  // above the press and gives 52; its 30 pixels sideways have no effect on a Y-type limit.
  limit->DoMouseMove(hint, {}, grab.x, grab.y - 8, 0, 0, false);
  limit->DoMouseMove(hint, {}, grab.x + 30, grab.y - 18, 0, 0, false);  // 20 pixels up
  EXPECT_NEAR(limit->Line1Position(), 52, 1e-9);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].first, 50);
  EXPECT_NEAR(changes[0].second, 51, 1e-9);
  // Moves the grab strip to the line's new place, 20 pixels above the old one. The release at 18
  // pixels up is then 2 pixels from the line and counts as a click; the old strip would be too far
  // away.
  Paint();
  limit->DoMouseUp(pf::mbLeft, {}, grab.x, grab.y - 18, 0, 0, false);
  EXPECT_EQ(limit->DraggedLine(), 0);
  EXPECT_EQ(clicks, 1);  // released on the line

  // Without UserCanMove, or outside select mode, nothing moves and the cursor stays.
  for (bool can_move : {false, true}) {
    // Each round meets one of the two conditions and fails the other: first select mode without
    // UserCanMove, then UserCanMove without select mode.
    limit->SetUserCanMove(can_move);
    plot.SetSelectMode(!can_move);
    Paint();
    // Right on the line, so that a missed grab cannot be the reason why no drag starts.
    const pf::TPoint at = PixelOf(50, limit->Line1Position());
    EXPECT_EQ(limit->GetMouseCursor(at), 0);
    limit->DoMouseDown(pf::mbLeft, {}, at.x, at.y, 0, 0, nullptr);
    EXPECT_EQ(limit->DraggedLine(), 0);
    limit->DoMouseUp(pf::mbLeft, {}, at.x, at.y, 0, 0, false);
  }
}

TEST_F(PlotLimitTest, BandDragsAlongItsAxisInEitherOrientation) {
  limit->SetUserCanMove(true);
  plot.SetSelectMode(true);
  limit->SetStyle(gplsBandX);
  limit->SetLine1Position(20);
  limit->SetLine2Position(60);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    plot.SetXYAxesReverse(reversed);
    limit->SetLine2Position(60);
    Paint();
    // Across X the sizing cursor runs east-west, unless X runs vertically.
    EXPECT_EQ(limit->GetMouseCursor({}), reversed ? pf::crSizeNS : pf::crSizeWE);
    const pf::TPoint from = PixelOf(60, 50), to = PixelOf(70, 50);
    limit->DoMouseDown(pf::mbLeft, {}, from.x, from.y, 0, 0, nullptr);
    EXPECT_EQ(limit->DraggedLine(), 2);
    TgPlotHintRecord hint;
    limit->DoMouseMove(hint, {}, to.x, to.y, 0, 0, false);
    limit->DoMouseUp(pf::mbLeft, {}, to.x, to.y, 0, 0, false);
    // The mouse stops on whole pixels, so the expected value is 70 after a trip to its pixel and
    // back, not 70 itself.
    EXPECT_NEAR(limit->Line2Position(), x->PixelToValue(x->ValueToPixel(70)), 1e-9);
    EXPECT_EQ(limit->Line1Position(), 20);
  }
  // With the axes exchanged, Y values run horizontally, so a Y-type band now gets the east-west
  // cursor that the X-type band had before reversing.
  limit->SetStyle(gplsBandY);
  Paint();
  EXPECT_EQ(limit->GetMouseCursor({}), pf::crSizeWE);  // still reversed
}

TEST_F(PlotLimitTest, SelectionAndPopup) {
  limit->SetUserSelected(true);
  // The limit is told of the axis's selection through ObjectSelected and gives up its own.
  x->SetUserSelected(true);
  EXPECT_FALSE(limit->UserSelected());

  // With editing allowed, the base adds no items of its own here, so the edit item stands alone.
  limit->SetUserCanEdit(true);
  EXPECT_EQ(testing::PopupCaptions(*limit), std::vector<std::string>{"Edit..."});
}

TEST_F(PlotLimitTest, FormRoundTripKeepsEveryProperty) {
  // Every value set here differs from the limit's default, so one that failed to be written or
  // read would show up. 12.5 and -7.25 are exact in binary, which allows comparing them without a
  // tolerance.
  limit->SetName("High");
  limit->SetColor(pf::clBlue);
  limit->SetLineStyle(pf::psDot);
  limit->SetLineWidth(3);
  limit->SetFillStyle(pf::bsBDiagonal);
  limit->SetStyle(gplsBandY);
  limit->SetLine1Position(12.5);
  limit->SetLine2Position(-7.25);
  limit->SetUserCanMove(true);
  plot.AddLimit();  // a second one with its defaults
  const std::string text = pf::ComponentToText(&plot);
  EXPECT_NE(text.find("Line1Position = 12.5"), std::string::npos) << text;

  TgPlotComponent copy{nullptr};
  pf::TextToComponent(text, &copy);
  // Writing the copy out again and comparing the texts also covers the axes and the other parts of
  // the plot; the checks below then look at the limits one by one.
  EXPECT_EQ(pf::ComponentToText(&copy), text);
  ASSERT_EQ(copy.LimitCount(), 2);
  auto* read = dynamic_cast<TgPlotLimit*>(copy.Object(TgPlotKind::kLimit, 0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Name(), "High");
  EXPECT_EQ(read->Color(), pf::clBlue);
  EXPECT_EQ(read->LineStyle(), pf::psDot);
  EXPECT_EQ(read->LineWidth(), 3);
  EXPECT_EQ(read->FillStyle(), pf::bsBDiagonal);
  EXPECT_EQ(read->Style(), gplsBandY);
  EXPECT_EQ(read->Line1Position(), 12.5);
  EXPECT_EQ(read->Line2Position(), -7.25);
  EXPECT_TRUE(read->UserCanMove());
  EXPECT_EQ(read->XAxisName(), x->Name());
  // The untouched limit must come back with its defaults and take nothing from the first one.
  auto* second = dynamic_cast<TgPlotLimit*>(copy.Object(TgPlotKind::kLimit, 1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Style(), gplsLineY);
  EXPECT_EQ(second->Line1Position(), 50);
}

}  // namespace
}  // namespace brindle
