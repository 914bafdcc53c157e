/*
 * Checks the cursor's value, status and text stages as one chain, without a plot or axes. Small
 * point lists, a linear scale and marked text formats feed Read, which passes the result of one
 * stage to the next; the tests then compare status and text. The markers in the formats show which
 * path a text took: a leading ~ means it was translated, and "plain" that the plain X format was
 * used.
 */
#include "desktop/plot/plot_cursor_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brindle {
namespace {

using List = std::unique_ptr<TgPlotDataCustomList>;

// The list gets the pairs in the order given; Read passes ascending as true, so X must not fall
// from one pair to the next.
List Points(std::vector<std::pair<double, double>> points) {
  List list(CreatePlotDataList(gpdsStandard));
  for (auto [x, y] : points) list->AddXY(x, y);
  return list;
}

// X 0 … 10 over 100 pixels: one pixel is worth 0.1.
TgPlotScale Scale() {
  TgPlotScale s;
  s.Min = 0;
  s.Span = 10;
  s.StopPixel = 100;
  return s;
}

std::string Fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// A switched-off axis leaves its functions empty, which is how CursorValueTexts recognises a
// missing axis.
TgPlotCursorFormats Formats(bool x_axis = true, bool y_axis = true) {
  TgPlotCursorFormats f;
  if (x_axis) {
    f.FormatX = Fixed;
    f.PlainX = [](double v) { return "plain " + Fixed(v); };
  }
  if (y_axis) f.FormatY = Fixed;
  f.Translate = [](const std::string& word) { return "~" + word; };
  return f;
}

// A cursor with its pointers at X1 and X2 over one channel, end to end: the channel's value,
// the reported values and the texts.
struct Reading {
  TgPlotCursorValues Values;
  TgPlotCursorTexts Texts;
};
Reading Read(const TgPlotDataCustomList& list, TgPlotDataCursorStyle style, double x1,
             double x2 = 0, bool digital = false,
             TgPlotCursorValueRule rule = TgPlotCursorValueRule::Straight,
             const TgPlotPixelValueCache& cache = TgPlotPixelValueCache(),
             const TgPlotCursorFormats& formats = Formats()) {
  const TgPlotScale scale = Scale();
  const auto value =
      CursorChannelValue(list, true, digital, rule, scale, x1, scale.ValueToPixel(x1), cache);
  // Y at a pointer is taken as twice its X, so pointers at 3 and 7 give |6 - 14| = 8 for delta Y,
  // a result that can't be confused with the delta X of 4. No FormatY means no Y pair either.
  const auto y_values = formats.FormatY ? std::optional(std::pair(x1 * 2, x2 * 2)) : std::nullopt;
  Reading r;
  r.Values = CursorReportedValues(style, x1, x2, value, 1.0, y_values);
  r.Texts = CursorValueTexts(style, r.Values, digital, formats);
  return r;
}

TEST(PlotCursorValues, StraightLineAtHalfway) {
  const List line = Points({{0, 0}, {10, 10}});
  const Reading r = Read(*line, gpcsValueXY, 5);
  EXPECT_EQ(r.Values.Status, kCursorValid);
  EXPECT_NEAR(r.Values.X, 5, 0.1);
  EXPECT_NEAR(r.Values.Y, 5, 0.1);  // one pixel's worth
  EXPECT_EQ(r.Texts.Text, r.Texts.XText + ", " + r.Texts.YText);
  EXPECT_EQ(r.Texts.Text, "5.0, 5.0");
}

TEST(PlotCursorValues, StatusAndTextsTable) {
  const List line = Points({{0, 0}, {10, 10}});
  // Y drops from 3 to 0 at X 5: a held digital trace is high at X 2 and low at X 7, and the
  // differential rule gives 3 at X 2 but 0 at 7.5 and 12.
  const List levels = Points({{0, 3}, {5, 0}, {10, 0}});
  TgPlotPixelValueCache unfilled;  // a spline paint stored every column but its first
  unfilled.Reset(0, 100);
  // Column p holds p / 10, the X it stands for, so a pointer at X 2.5 reads column 25 and gets
  // 2.5. Column 0 stays unstored and must come back as Null.
  for (int32_t p = 1; p <= 100; ++p) unfilled.Store(p, p / 10.0);
  struct Case {
    const char* what;
    Reading r;
    uint8_t status;
    std::string text;
  } cases[] = {
      {"left of all points", Read(*line, gpcsValueXY, -1), kCursorEmpty, "-1.0, ~Empty"},
      {"left of all points, differential",
       Read(*line, gpcsValueXY, -1, 0, false, TgPlotCursorValueRule::Differential), kCursorNull,
       "-1.0, ~Null"},
      {"differential holds the point before",
       Read(*levels, gpcsValueY, 7.5, 0, false, TgPlotCursorValueRule::Differential), kCursorValid,
       "0.0"},
      {"differential before the second point",
       Read(*levels, gpcsValueY, 2, 0, false, TgPlotCursorValueRule::Differential), kCursorValid,
       "3.0"},
      {"differential beyond the last point",
       Read(*levels, gpcsValueY, 12, 0, false, TgPlotCursorValueRule::Differential), kCursorValid,
       "0.0"},
      {"curve's unfilled first column",
       Read(*line, gpcsValueXY, 0, 0, false, TgPlotCursorValueRule::Cached, unfilled), kCursorNull,
       "0.0, ~Null"},
      {"curve's stored column",
       Read(*line, gpcsValueY, 2.5, 0, false, TgPlotCursorValueRule::Cached, unfilled),
       kCursorValid, "2.5"},
      {"digital high, X and Y", Read(*levels, gpcsValueXY, 2, 0, true), kCursorValid, "2.0, ~High"},
      {"digital high, Y", Read(*levels, gpcsValueY, 2, 0, true), kCursorValid, "~High"},
      {"digital low", Read(*levels, gpcsValueY, 7, 0, true), kCursorValid, "~Low"},
      {"X only", Read(*line, gpcsValueX, 3), kCursorValid, "3.0"},
      {"delta X", Read(*line, gpcsDeltaX, 3, 7), kCursorValid, "plain 4.0"},
      {"delta Y", Read(*line, gpcsDeltaY, 3, 7), kCursorValid, "8.0"},
      {"inverse delta X", Read(*line, gpcsInverseDeltaX, 3, 8), kCursorValid, "plain 0.2"},
      {"inverse delta X, one position", Read(*line, gpcsInverseDeltaX, 4, 4), kCursorValid,
       "~Infinite"},
      {"no X axis",
       Read(*line, gpcsValueXY, 5, 0, false, TgPlotCursorValueRule::Straight, {},
            Formats(false, true)),
       kCursorValid, "~No X-Axis"},
      // Not translated: the Y texts keep this word as it stands.
      {"no Y axis",
       Read(*line, gpcsValueXY, 5, 0, false, TgPlotCursorValueRule::Straight, {},
            Formats(true, false)),
       kCursorValid, "5.0, No Y-Axis"},
      {"delta Y without a Y axis",
       Read(*line, gpcsDeltaY, 3, 7, false, TgPlotCursorValueRule::Straight, {},
            Formats(true, false)),
       kCursorNull, "No Y-Axis"},
  };
  // The case name is added to a failure, since the loop gives the same source line for the whole
  // table.
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.Values.Status, c.status) << c.what;
    EXPECT_EQ(c.r.Texts.Text, c.text) << c.what;
  }
  // An empty list has no first or last point to compare with, so it must report Empty before any
  // lookup.
  EXPECT_EQ(Read(*Points({}), gpcsValueXY, 5).Values.Status, kCursorEmpty);
}

}  // namespace
}  // namespace brindle
