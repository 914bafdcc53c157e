// The standard channel: its visible range and the segments of its fast trace.
#include "desktop/plot/plot_standard_channel.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_test_kinds.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

// Keeps the segments the trace asks for instead of drawing them.
class RecordingChannel : public TgPlotChannel {
 public:
  using TgPlotChannel::TgPlotChannel;
  void DrawClippedLine(pf::TCanvas&, bool, double x1, double y1, double x2,
                       double y2) override {
    seen.push_back({x1, y1, x2, y2});
  }
  std::vector<TgPlotSegment> seen;
};

struct StandardKinds {
  StandardKinds() {
    testing::RegisterTestKinds();
    testing::RegisterTestKind<TgPlotXAxis>(TgPlotKind::kXAxis);
    testing::RegisterTestKind<TgPlotYAxis>(TgPlotKind::kYAxis);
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
    bitmap.SetSize(10, 10);
  }
  void Prepare() {
    x->UpdateScale();
    y->UpdateScale();
    channel->PrepareDraw(*bitmap.Canvas());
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
      {true, 20, 30, 20, 30},     {true, 20.5, 29.5, 20, 30}, {true, 150, 200, 100, 100},
      {true, -50, -10, 0, 0},     {false, 20.5, 29.5, 70, 80}, {false, 20, 30, 70, 80},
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
  for (TgPlotWorldPoint p : std::vector<TgPlotWorldPoint>{{0, 5}, {10, 50}, {20, -5}, {30, 7},
                                                           {40, 900}, {50, 0}}) {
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

TEST_F(StandardChannelTest, FastTraceStrokesColumnsOnceAndJoinsThem) {
  constexpr double kNull = std::numeric_limits<double>::quiet_NaN();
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

}  // namespace
}  // namespace brindle
