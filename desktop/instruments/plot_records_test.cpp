/*
 * Checks the running aggregate for one plot column, the bounds of an empty limit list and the
 * flags of a digital sequence record.
 */
#include "desktop/instruments/plot_records.h"

#include <gtest/gtest.h>

#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

TEST(PlotRecordsTest, MinMaxPointAggregatesAColumn) {
  TgPlotMinMaxPoint p;
  EXPECT_TRUE(p.Empty);
  p.AddValue(10, 2.5, 7);
  EXPECT_FALSE(p.Empty);
  EXPECT_EQ(p.PixelX, 10);
  EXPECT_EQ(p.X, 2.5);
  EXPECT_EQ(p.Max, 7);
  EXPECT_EQ(p.Min, 7);
  EXPECT_EQ(p.First, 7);
  EXPECT_EQ(p.Last, 7);
  p.AddValue(11, 3, 7);  // equal to Max: only Last moves
  p.AddValue(12, 4, -1);
  p.AddValue(13, 5, 2);
  EXPECT_EQ(p.PixelX, 10);
  EXPECT_EQ(p.Max, 7);
  EXPECT_EQ(p.Min, -1);
  EXPECT_EQ(p.First, 7);
  EXPECT_EQ(p.Last, 2);
  // Copied before the Reset below, so the last two checks show that the copy keeps its own values.
  TgPlotMinMaxPoint copy;
  copy.CopyFrom(p);
  p.Reset();
  EXPECT_TRUE(p.Empty);
  // Extremes turned inside out: a value between -1e301 and 1e301 beats both.
  EXPECT_EQ(p.Max, -1e301);
  EXPECT_EQ(p.Min, 1e301);
  EXPECT_EQ(p.Last, 2);  // kept
  EXPECT_EQ(copy.Min, -1);
  EXPECT_FALSE(copy.Empty);
}

TEST(PlotRecordsTest, LimitDataListIsBounded) {
  TgLimitDataList list;
  EXPECT_EQ(list.Count(), 0);
  TgLimitData d;
  for (int index : {-1, 0, 1}) {
    // Caught by hand because the message is checked too; index 0 must fail as well, the list being
    // empty.
    try {
      list.GetItem(index, d);
      ADD_FAILURE() << index;
    } catch (const platform::forms::Exception& e) {
      EXPECT_EQ(e.Message(), "Index out of Bounds");
    }
  }
  EXPECT_THROW(list.GetEdge2(0), platform::forms::Exception);
  TDigitalSequenceData seq;
  seq.HasFirst = seq.HasSecond = seq.HasThird = true;
  seq.Level = 3;
  seq.Reset();
  EXPECT_FALSE(seq.HasFirst || seq.HasSecond || seq.HasThird);
  EXPECT_EQ(seq.Level, 3);
}

}  // namespace
}  // namespace brindle
