/*
 * Checks the numeric routines on small hand-made lists, without a plot. Points builds a list from
 * pairs and Scale an axis of 100 pixels, and most tests run a table of cases through one routine.
 * The curve tests use data on a line or a parabola, so the expected Y follows from X alone. The
 * expected arrays start with an extra 0, the unused first element of a 1-based run.
 */
#include "desktop/plot/plot_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

using List = std::unique_ptr<TgPlotDataCustomList>;
constexpr double kNull = NAN;  // marks a null point in the fixtures below

// A NaN only marks the pair: the point is stored with Y 0 and then set null, so no NaN enters the
// list. The caller owns the result.
List Points(std::vector<std::pair<double, double>> points) {
  List list(CreatePlotDataList(gpdsStandard));
  for (auto [x, y] : points) {
    const int32_t i = list->AddXY(x, std::isnan(y) ? 0 : y);
    if (std::isnan(y)) list->SetNull(i, true);
  }
  return list;
}

// X 0 … 10 over 100 pixels: one pixel is worth 0.1.
TgPlotScale Scale(double min = 0, double span = 10) {
  TgPlotScale s;
  s.Min = min;
  s.Span = span;
  s.StartPixel = 0;
  s.StopPixel = 100;
  return s;
}

TEST(PlotInterpolation, FindIndexInBothDirections) {
  const List up = Points({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  const List down = Points({{3, 0}, {2, 0}, {1, 0}, {0, 0}});
  // The index is that of the nearest point at or above x in both lists. For 1.5 that is the point
  // with X 2, which sits at index 2 in the rising list and at index 1 in the falling one.
  struct Case {
    const TgPlotDataCustomList* list;
    bool ascending;
    double x;
    int32_t index;
  } cases[] = {
      {up.get(), true, -0.1, -1},   {up.get(), true, 0, 0},    {up.get(), true, 1.5, 2},
      {up.get(), true, 2, 2},       {up.get(), true, 3, 3},    {up.get(), true, 3.1, -1},
      {down.get(), false, 3.1, -1}, {down.get(), false, 3, 0}, {down.get(), false, 2.5, 0},
      {down.get(), false, 1.5, 1},  {down.get(), false, 0, 3}, {down.get(), false, -0.1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindIndex(*c.list, c.ascending, c.x), c.index) << c.x << " " << c.ascending;
  // The temporary list lives until the whole statement ends, so passing a reference to it is fine.
  EXPECT_EQ(FindIndex(*Points({}), true, 0), -1);
}

// Each case is one query, and an empty optional means that no value is expected. The lists are
// kept in locals because the table holds plain pointers to them.
TEST(PlotInterpolation, InterpolatedYTable) {
  const TgPlotScale scale = Scale();
  const List line = Points({{0, 0}, {10, 10}});
  const List falling = Points({{10, 10}, {0, 0}});
  const List gap = Points({{0, 0}, {4, kNull}, {10, 10}});
  // The levels drop from 3 to 0 at X 5. A query at 2 finds the point at 5 and steps back to the
  // one at 0, giving 3, where a linear trace would give a value between the two.
  const List levels = Points({{0, 3}, {5, 0}, {10, 0}});
  struct Case {
    const char* what;
    const TgPlotDataCustomList* list;
    bool ascending, digital;
    double x;
    std::optional<double> y;
  } cases[] = {
      {"between two points", line.get(), true, false, 5, 5.0},
      {"on a point", line.get(), true, false, 10, 10.0},
      {"first point", line.get(), true, false, 0, 0.0},
      {"before the data", line.get(), true, false, -1, std::nullopt},
      {"falling X between", falling.get(), false, false, 2.5, 2.5},
      // The neighbour of the first point of falling data is the second one.
      {"falling X first point", falling.get(), false, false, 10, 10.0},
      {"falling X last point", falling.get(), false, false, 0, 0.0},
      {"next to a null point", gap.get(), true, false, 2, std::nullopt},
      {"digital holds the value before", levels.get(), true, true, 2, 3.0},
      {"digital on a later point", levels.get(), true, true, 7, 0.0},
      {"digital at the first point", levels.get(), true, true, 0, 3.0},
  };
  for (const Case& c : cases) {
    const auto y = InterpolatedY(*c.list, c.ascending, c.digital, scale, c.x);
    // This must be an ASSERT: if it went on with only one of the two set, the comparison below
    // could read an empty optional.
    ASSERT_EQ(y.has_value(), c.y.has_value()) << c.what;
    if (y) {
      // Values are computed from whole pixels, and on these lines, where Y equals X, one pixel is
      // worth 0.1.
      EXPECT_NEAR(*y, *c.y, 0.1) << c.what;
    }
  }
}

TEST(PlotInterpolation, SplineRunsBreakAtNullAndSkipEmpty) {
  List list = Points({{0, 0}, {1, 1}, {2, kNull}, {3, 3}, {3.5, 9}, {4, 4}, {5, kNull}, {6, 6}});
  // Index 4 is the point (3.5, 9). It lies between (3, 3) and (4, 4), which still end up in one
  // run, while the null at X 2 splits the data.
  list->SetEmpty(4, true);
  const auto runs = SplineRuns(*list);
  ASSERT_EQ(runs.size(), 2u);  // the lone (6, 6) after the last null makes no curve
  EXPECT_EQ(runs[0].X, (TDoubleArray{0, 0, 1}));
  EXPECT_EQ(runs[1].X, (TDoubleArray{0, 3, 4}));
  EXPECT_EQ(runs[1].Y, (TDoubleArray{0, 3, 4}));
}

// The points left over, at X 0, 1, 3 and 4, all lie on Y = X, so each kind of curve must give back
// x itself.
TEST(PlotInterpolation, FittedCurvesLeaveNullAndEmptyPointsOut) {
  // The null and empty points carry wild values: fitted in, they would bend the line.
  List list = Points({{0, 0}, {1, 1}, {2, kNull}, {3, 3}, {4, 4}});
  // The point at index 2 stays null although it now has a Y, as the samples below confirm.
  list->SetY(2, 1e6);
  // The list has five points so far, so this one gets index 5, which the next line marks empty.
  list->AddXY(5, -1e6);
  list->SetEmpty(5, true);
  const TgPlotCurveRun samples = CurveSamples(*list);
  EXPECT_EQ(samples.X, (TDoubleArray{0, 0, 1, 3, 4}));
  for (TgPlotCurveKind kind :
       {TgPlotCurveKind::Spline, TgPlotCurveKind::Polynomial, TgPlotCurveKind::Rational}) {
    const TgPlotCurve curve(kind, samples);
    // 2.0 is the X of the null point, where its 1e6 would show most clearly.
    for (double x : {0.5, 2.0, 3.7}) EXPECT_NEAR(curve.Value(x), x, 1e-9) << int(kind) << " " << x;
  }
}

// Four samples of x * x fix a cubic, which reproduces the parabola exactly up to rounding, so Y
// can be checked in every column.
TEST(PlotInterpolation, CurveColumnsStayWithinRunAndScale) {
  TgPlotCurveRun run;
  for (double x : {2.0, 4.0, 6.0, 8.0}) run.Add(x, x * x);
  const TgPlotCurve curve(TgPlotCurveKind::Polynomial, run);
  // On the scale 0 to 10 the run from 2 to 8 covers pixels 20 to 80, which is 61 columns. On 5 to
  // 15 it is cut at 5 and runs from pixel 0 to 30, which is 31. On 20 to 30 nothing is left.
  struct Case {
    const char* what;
    TgPlotScale scale;
    size_t columns;
    int32_t first_pixel;
  } cases[] = {
      {"run inside the scale", Scale(), 61, 20},
      {"run cut by the scale", Scale(5, 10), 31, 0},
      {"run beyond the scale", Scale(20, 10), 0, 0},
  };
  for (const Case& c : cases) {
    const auto columns = CurveColumns(curve, c.scale);
    ASSERT_EQ(columns.size(), c.columns) << c.what;
    // Without columns there is no front to look at, so the first pixel of that case is not used.
    if (columns.empty()) continue;
    EXPECT_EQ(columns.front().Pixel, c.first_pixel) << c.what;
    for (const auto& col : columns) EXPECT_NEAR(col.Y, col.X * col.X, 1e-9) << c.what;
  }
}

TEST(PlotInterpolation, PixelValueCache) {
  TgPlotPixelValueCache cache;
  EXPECT_FALSE(cache.Read(0));  // never painted
  cache.Reset(50, 10);          // either order
  EXPECT_EQ(cache.PixelStart(), 10);
  EXPECT_EQ(cache.PixelEnd(), 50);
  cache.Store(10, 1.5);
  // Storing 50 right after 10 makes the cache grow over the 39 columns between them. They must
  // read as not stored, as the check on 11 shows.
  cache.Store(50, 2.5);
  EXPECT_EQ(cache.Read(10), 1.5);
  EXPECT_EQ(cache.Read(50), 2.5);
  EXPECT_FALSE(cache.Read(11));  // not stored
  EXPECT_FALSE(cache.Read(9));
  // One pixel beyond either end is tried, since both 10 and 50 themselves belong to the span.
  for (int32_t pixel : {9, 51}) {
    try {
      cache.Store(pixel, 0);
      // Reached only when Store did not throw. A try block is used so that the message can be
      // checked as well as the type.
      ADD_FAILURE() << pixel;
    } catch (const pf::Exception& e) {
      EXPECT_STREQ(e.what(), "Pixel List XPixel out of Range");
    }
  }
  cache.Reset(10, 60);  // a new paint empties every entry, the grown ones too
  for (int32_t pixel = 10; pixel <= 60; ++pixel) EXPECT_FALSE(cache.Read(pixel)) << pixel;
}

}  // namespace
}  // namespace brindle
