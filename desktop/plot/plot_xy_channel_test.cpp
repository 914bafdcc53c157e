// The X-Y channel: its trace in the order points came, its extents and its cursor values.
#include "desktop/plot/plot_xy_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/plot_toolbar.h"
#include "desktop/plot/registration.h"

namespace brindle {
namespace {

// Sees the segments the trace asks for.
class RecordingXYChannel : public TgXYPlotChannel {
 public:
  using TgXYPlotChannel::TgXYPlotChannel;
  void DrawClippedLine(pf::TCanvas& canvas, bool reversed, double x1, double y1, double x2,
                       double y2) override {
    // The segment is recorded as the trace asks for it, before any clipping, and then passed on so
    // that the pixel tests still find ink on the bitmap.
    segments.push_back({x1, y1, x2, y2});
    TgXYPlotChannel::DrawClippedLine(canvas, reversed, x1, y1, x2, y2);
  }
  std::vector<TgPlotSegment> segments;
};

// A plot making X-Y channels: X axis and Y axis 0 … 10, one channel.
class XYChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPlotClasses(); }
  void SetUp() override {
    plot.SetBounds(0, 0, 500, 200);
    // The plot lays out only with a toolbar and a legend; the real toolbar gives select
    // mode (another suite of this program puts a test kind in its place).
    SetPlotKindClass(TgPlotKind::kToolBar, TgPlotToolBar::StaticClass(),
                     PlotObjectClassOf<TgPlotToolBar>());
    plot.AddToolBar();
    plot.AddLegend();
    x = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
    y = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kYAxis, plot.AddYAxis()));
    view = static_cast<TgPlotDataView*>(plot.Object(TgPlotKind::kDataView, plot.AddDataView()));
    for (TgPlotAxis* axis : {x, y}) {
      // Tracking goes off before the range is set. A tracking axis moves when points are appended,
      // as AnExpandingAxisFitsTheChannelsExtents shows, and the pixel tests rely on 0 to 10
      // staying put.
      axis->SetTrackingEnabled(false);
      axis->SetMin(0);
      axis->SetSpan(10);
    }
    // This must come before AddChannel, which makes the channel from the class chosen here. The
    // class information stays that of TgXYPlotChannel while the factory returns the recording
    // subclass, so the channel still reports the plain class name.
    plot.MasterManager()->SetChannelClass(
        {&TgXYPlotChannel::StaticClass(),
         [](TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks) -> TgPlotObject* {
           return new RecordingXYChannel(owner, hooks);
         }});
    channel =
        dynamic_cast<RecordingXYChannel*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(500, 200);
  }
  void Paint() {
    // The recorder only ever adds, so without this the segments of several paints would pile up.
    channel->segments.clear();
    plot.PaintToCanvas(*bitmap.Canvas());
  }
  static TgPlotMouseRecord Mouse(pf::TPoint p) {
    TgPlotMouseRecord m;
    // The oriented position is set equal to the plain one, so these records suit a plot whose axes
    // are not turned.
    m.x = m.oriented_x = p.x;
    m.y = m.oriented_y = p.y;
    return m;
  }
  void Append(const std::vector<TgPlotWorldPoint>& points) {
    for (const TgPlotWorldPoint& p : points) channel->AppendPoint(p.x, p.y);
  }

  TgPlotComponent plot{nullptr};
  pf::TBitmap bitmap;
  TgPlotAxis* x = nullptr;
  TgPlotAxis* y = nullptr;
  TgPlotDataView* view = nullptr;
  RecordingXYChannel* channel = nullptr;
};

TEST_F(XYChannelTest, TheManagerMakesTheChosenClass) {
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->ClassType().Name(), "TgXYPlotChannel");
  // The fixture sets no axis names on the channel; being added after the axes, it was given the
  // ones already there.
  EXPECT_EQ(channel->XAxisName(), x->Name());
  EXPECT_EQ(channel->YAxisName(), y->Name());
}

TEST_F(XYChannelTest, TraceJoinsPointsInTheOrderAdded) {
  struct Case {
    const char* name;
    std::vector<TgPlotWorldPoint> points;
    int null_index, empty_index;  // -1: none
    std::vector<TgPlotSegment> segments;
  };
  // A null point ends the line: with index 2 null, 1 joins 2 and then 4 stands alone with nothing
  // to join, leaving one segment. An empty point is skipped and the line goes on, so with index 1
  // empty, 1 joins 3 directly. A lone point gives no segment at all.
  const Case kCases[] = {
      {"closed square",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       -1,
       -1,
       {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}}},
      {"X back and forth", {{8, 1}, {2, 2}, {6, 3}}, -1, -1, {{8, 1, 2, 2}, {2, 2, 6, 3}}},
      {"null breaks", {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 2, -1, {{1, 1, 2, 2}}},
      {"empty passed over", {{1, 1}, {2, 2}, {3, 3}}, -1, 1, {{1, 1, 3, 3}}},
      {"one point", {{5, 5}}, -1, -1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    channel->Clear();
    Append(c.points);
    if (c.null_index >= 0) channel->SetNull(c.null_index, true);
    if (c.empty_index >= 0) channel->List().SetEmpty(c.empty_index, true);
    Paint();
    EXPECT_TRUE(channel->DrawReady());
    // The range covers the whole list, null and empty points included; it is the trace that passes
    // them over or breaks at them.
    EXPECT_EQ(channel->FirstVisibleIndex(), 0);
    EXPECT_EQ(channel->LastVisibleIndex(), channel->Count() - 1);
    // Exact comparison works because the points reach the recorder as the same doubles that were
    // appended.
    EXPECT_EQ(channel->segments, c.segments);
  }
}

TEST_F(XYChannelTest, SquareInkReachesAllFourSides) {
  channel->SetColor(pf::clLime);
  Append({{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}});
  Paint();
  const int32_t left = x->ValueToPixel(2), right = x->ValueToPixel(8);
  // Pixel rows grow downwards, so the larger value, 8, gives the top side.
  const int32_t top = y->ValueToPixel(8), bottom = y->ValueToPixel(2);
  pf::TCanvas& canvas = *bitmap.Canvas();
  const int32_t mid_x = (left + right) / 2, mid_y = (top + bottom) / 2;
  // The middles of the sides are probed, away from the corners where two sides meet. A missing
  // segment thus shows up as one missing colour, and the centre shows that the square is an
  // outline.
  for (const pf::TPoint p : {pf::Point(mid_x, top), pf::Point(mid_x, bottom),
                             pf::Point(left, mid_y), pf::Point(right, mid_y)}) {
    EXPECT_EQ(canvas.Pixel(p.x, p.y), pf::clLime) << p.x << "," << p.y;
  }
  EXPECT_NE(canvas.Pixel(mid_x, mid_y), pf::clLime);
}

TEST_F(XYChannelTest, NotReadyWithoutAxesPointsOrVisibility) {
  Paint();
  EXPECT_FALSE(channel->DrawReady());  // no points
  Append({{1, 1}, {2, 2}});
  // Each cause is tried alone: visibility is taken away and given back before the axis name is
  // spoiled, so the second failure cannot be blamed on the first.
  channel->SetVisible(false);
  Paint();
  EXPECT_FALSE(channel->DrawReady());
  channel->SetVisible(true);
  channel->SetYAxisName("nowhere");
  Paint();
  EXPECT_FALSE(channel->DrawReady());
  // Paint() empties the list, so this speaks for the last paint only, the one without a Y axis.
  EXPECT_TRUE(channel->segments.empty());
}

TEST_F(XYChannelTest, ExtentsCoverEveryPointThatIsNotNull) {
  // Extents do not depend on what the axes show.
  Append({{5, 1}, {-3, 40}, {8, -2}, {100, 100}});
  // The point at 100, 100 would be the maximum on both axes, so a scan that counted it would fail
  // two of the checks below. The others reach -3 and 40, well outside the axes' 0 to 10.
  channel->SetNull(3, true);
  EXPECT_EQ(channel->GetXMin(), -3);
  EXPECT_EQ(channel->GetXMax(), 8);
  EXPECT_EQ(channel->GetYMin(), -2);
  EXPECT_EQ(channel->GetYMax(), 40);

  // Markers widen each side by half a marker in axis units.
  channel->SetMarkersVisible(true);
  channel->SetMarkersSize(5);
  plot.PaintToCanvas(*bitmap.Canvas());  // the axes learn their pixels
  // Ten pixels' worth of axis units, halved, is the width of five pixels, which matches the marker
  // size of 5.
  const double half = std::abs(x->PixelToValue(10) - x->PixelToValue(0)) / 2;
  // An axis without pixels could give 0 here, and then the widened extents would equal the bare
  // ones and prove nothing.
  ASSERT_GT(half, 0);
  EXPECT_DOUBLE_EQ(channel->GetXMax(), 8 + half);
  EXPECT_DOUBLE_EQ(channel->GetXMin(), -3 - half);
  channel->SetMarkersVisible(false);

  channel->SetVisible(false);
  EXPECT_EQ(channel->GetXMax(), -1e300);
  EXPECT_EQ(channel->GetYMin(), 1e300);
  channel->SetVisible(true);
  channel->SetXAxisName("nowhere");
  // A missing X axis voids the Y extents too, since all four need both axes.
  EXPECT_EQ(channel->GetYMax(), -1e300);
  EXPECT_EQ(channel->GetXMin(), 1e300);
}

TEST_F(XYChannelTest, AnExpandingAxisFitsTheChannelsExtents) {
  x->SetTrackingStyle(gptsExpandCollapse);
  // Turned on again because SetUp switched it off, and before the points arrive, since it is their
  // arrival that moves the axis. No paint is needed for the new range.
  x->SetTrackingEnabled(true);
  Append({{5, 1}, {-3, 2}, {8, 3}, {1, 4}});
  EXPECT_EQ(x->Min(), -3);
  EXPECT_EQ(x->Max(), 8);
}

TEST_F(XYChannelTest, MarkersAndLegendEntryTakeClicks) {
  channel->SetMarkersVisible(true);
  channel->SetMarkersSize(4);
  Append({{2, 2}, {8, 8}, {5, 5}});
  std::vector<std::pair<int32_t, int32_t>> points;
  plot.OnClickDataPoint = [&](pf::TObject*, int32_t c, int32_t i) { points.push_back({c, i}); };
  int channel_clicks = 0;
  plot.OnClickChannel = [&](pf::TObject*, int32_t) { ++channel_clicks; };
  Paint();
  // Three pixels right of and above the point at 8, 8 is still inside a marker of size 4. Two more
  // to the right make five and miss it.
  const pf::TPoint marker{x->ValueToPixel(8) + 3, y->ValueToPixel(8) - 3};
  EXPECT_FALSE(channel->HitTest(Mouse(marker)));  // markers take the mouse in select mode only

  plot.SetSelectMode(true);
  Paint();
  ASSERT_TRUE(channel->HitTest(Mouse(marker)));
  EXPECT_EQ(channel->MarkerHitIndex(), 1);
  EXPECT_FALSE(channel->HitTest(Mouse({marker.x + 2, marker.y})));
  EXPECT_EQ(channel->GetMouseCursor(marker), pf::crHandPoint);

  // Press and release on the marker click it; a release elsewhere does not.
  ASSERT_TRUE(channel->HitTest(Mouse(marker)));
  channel->DoMouseDown(pf::mbLeft, {}, marker.x, marker.y, 0, 0, nullptr);
  channel->DoMouseUp(pf::mbLeft, {}, marker.x, marker.y, 0, 0, false);
  ASSERT_TRUE(channel->HitTest(Mouse(marker)));
  channel->DoMouseDown(pf::mbLeft, {}, marker.x, marker.y, 0, 0, nullptr);
  channel->DoMouseUp(pf::mbLeft, {}, marker.x + 40, marker.y, 0, 0, false);
  // One entry, channel 0 and point 1, shows that the release 40 pixels away added nothing.
  EXPECT_EQ(points, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
  EXPECT_EQ(channel_clicks, 0);

  // The legend entry is the channel's too, while it is listed.
  const pf::TRect entry = channel->LegendRect();
  // An empty rectangle would mean the legend has not placed an entry, and the point one pixel
  // inside it would test nothing.
  ASSERT_LT(entry.left, entry.right);
  const pf::TPoint in_entry{entry.left + 1, entry.top + 1};
  EXPECT_TRUE(channel->HitTest(Mouse(in_entry)));
  channel->DoMouseDown(pf::mbLeft, {}, in_entry.x, in_entry.y, 0, 0, nullptr);
  channel->DoMouseUp(pf::mbLeft, {}, in_entry.x, in_entry.y, 0, 0, false);
  EXPECT_EQ(channel_clicks, 1);
  channel->SetVisibleInLegend(false);
  // The point is the same as before, so only the channel's absence from the legend can explain the
  // miss.
  EXPECT_FALSE(channel->HitTest(Mouse(in_entry)));
}

TEST_F(XYChannelTest, SelectionAndPopup) {
  channel->SetUserSelected(true);
  plot.Object(TgPlotKind::kLegend, 0)->SetUserSelected(true);  // a legend keeps it
  EXPECT_TRUE(channel->UserSelected());
  x->SetUserSelected(true);  // anything else does not
  EXPECT_FALSE(channel->UserSelected());

  channel->SetUserCanEdit(true);
  EXPECT_EQ(testing::PopupCaptions(*channel), std::vector<std::string>{"Edit..."});
}

TEST(XYCursorValuesTest, StylesReadThePointersAxesOnly) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TgPlotDataCursorStyle style;
    double x1, x2, y1, y2, scaler;
    double x, y;
  } kCases[] = {
      {gpcsValueXY, 2, 7, 30, 40, 1, 2, 40},  // X from pointer 1, Y from pointer 2
      {gpcsValueX, 2, 7, 30, 40, 1, 2, 0},        {gpcsValueY, 2, 7, 30, 40, 1, 0, 40},
      {gpcsDeltaX, 2, 7, 30, 40, 1000, 5, 0},  // period is not scaled
      {gpcsDeltaY, 2, 7, 45, 40, 1, 0, 5},        {gpcsInverseDeltaX, 2, 7, 0, 0, 0.1, 2, 0},
      {gpcsInverseDeltaX, 7, 7, 0, 0, 1, inf, 0}, {gpcsInverseDeltaX, 2, 7, 0, 0, 0, inf, 0},
  };
  for (const Case& c : kCases) {
    const TgPlotCursorValues v = XYCursorValues(c.style, c.x1, c.x2, c.y1, c.y2, c.scaler);
    EXPECT_EQ(v.Status, kCursorValid) << c.style;
    // This also holds for the infinite rows, because two equal infinities compare as equal.
    EXPECT_DOUBLE_EQ(v.X, c.x) << c.style;
    EXPECT_DOUBLE_EQ(v.Y, c.y) << c.style;
  }
}

TEST_F(XYChannelTest, CursorReportsTheAxesValuesAndTexts) {
  Append({{0, 10}, {10, 0}});  // the points play no part
  const int cursor_index = plot.AddDataCursor();
  auto* cursor = static_cast<TgPlotDataCursor*>(plot.Object(TgPlotKind::kDataCursor, cursor_index));
  cursor->SetPointer1Position(20);
  cursor->SetPointer2Position(70);
  // The pointers' pixel positions depend on the layout, so the plot is painted before they are
  // read.
  plot.PaintToCanvas(*bitmap.Canvas());
  channel->UpdateDataCursor(*cursor);
  const int32_t p1 = cursor->Pointer1PixelPosition(), p2 = cursor->Pointer2PixelPosition();
  EXPECT_EQ(cursor->CursorStatus(), kCursorValid);
  EXPECT_DOUBLE_EQ(cursor->CursorX(), x->PixelToValue(p1));
  // Y comes from pointer 2 while X above comes from pointer 1. The pointers stand at 20 and 70, so
  // mixing them up would show.
  EXPECT_DOUBLE_EQ(cursor->CursorY(), y->PixelToValue(p2));
  EXPECT_EQ(cursor->HintText(),
            x->CursorText(cursor->CursorX()) + ", " + y->CursorText(cursor->CursorY()));
  EXPECT_EQ(channel->CursorXText(), x->CursorText(cursor->CursorX()));
  TgPlotLegendFacts facts;
  // The facts carry the texts kept by the last UpdateDataCursor, not freshly computed ones.
  channel->LegendFacts(facts);
  EXPECT_EQ(facts.cursor_y_text, channel->CursorYText());

  // Period reads as the axis's value text.
  cursor->SetStyle(gpcsDeltaX);
  channel->UpdateDataCursor(*cursor);
  EXPECT_DOUBLE_EQ(cursor->CursorX(), std::abs(x->PixelToValue(p1) - x->PixelToValue(p2)));
  EXPECT_EQ(cursor->HintText(), x->CursorText(cursor->CursorX()));

  cursor->SetStyle(gpcsInverseDeltaX);
  // Both pointers now stand at 20, so the two X readings are equal and the frequency has no finite
  // value.
  cursor->SetPointer2Position(20);
  channel->UpdateDataCursor(*cursor);
  EXPECT_EQ(cursor->HintText(), "Infinite");

  // Without both axes every value is 0; the texts say which axis is missing.
  cursor->SetStyle(gpcsValueXY);
  channel->SetYAxisName("nowhere");
  channel->UpdateDataCursor(*cursor);
  EXPECT_EQ(cursor->CursorX(), 0);
  // The X axis is still there, yet X reads 0, because the values need both axes while each text
  // needs only its own.
  EXPECT_EQ(cursor->HintText(), x->CursorText(0) + ", No Y-Axis");
  channel->SetXAxisName("nowhere");
  channel->UpdateDataCursor(*cursor);
  // With both axes gone, the text stops at the missing X axis and says nothing about Y.
  EXPECT_EQ(cursor->HintText(), "No X-Axis");
}

TEST_F(XYChannelTest, ShownCursorAsksTheChannelKind) {
  Append({{0, 0}, {10, 10}});
  const int cursor_index = plot.AddDataCursor();
  auto* cursor = static_cast<TgPlotDataCursor*>(plot.Object(TgPlotKind::kDataCursor, cursor_index));
  cursor->SetPointer1Position(50);
  plot.PaintToCanvas(*bitmap.Canvas());
  // Nothing in this test calls UpdateDataCursor; showing the cursor is what makes it ask the
  // channel for its values.
  cursor->SetVisible(true);
  // Pointer 2's pixel read on the Y axis, not the trace's value at X 5.
  EXPECT_DOUBLE_EQ(cursor->CursorY(), y->PixelToValue(cursor->Pointer2PixelPosition()));
}

}  // namespace
}  // namespace brindle
