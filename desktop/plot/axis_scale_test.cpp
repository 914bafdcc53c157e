/*
 * Checks the arithmetic behind a plot axis, from mapping values to pixels and back, through
 * choosing steps and generating ticks, to label texts and axis thickness. Most tests run a table
 * of named rows through one function, with the row's name or inputs in the failure trace. Expected
 * values are worked out by hand, so a change in rounding, clamping or step choice shows up as a
 * changed number. The tests share no scale, but the text tests temporarily change the process-wide
 * format settings. The last tests feed extreme, infinite and NaN settings and check bounds on
 * ticks, labels and layout sums instead of exact results.
 */
#include "desktop/plot/axis_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/forms/date_time.h"
#include "platform/forms/format_settings.h"

namespace brindle {
namespace {

// A 400-pixel scale of 0 … 100.
TgPlotScale Scale(bool horizontal = true, bool reverse = false, double min = 0, double span = 100,
                  TgPlotScaleType type = gpstLinear, int32_t start = 0, int32_t stop = 400) {
  // The range runs from min to min + span, so the fourth argument is a length and not an upper
  // end: the log scales below pass 1 and 999 to reach 1000.
  TgPlotScale s;
  s.Min = min;
  s.Span = span;
  s.ScaleType = type;
  s.Horizontal = horizontal;
  s.ReverseScale = reverse;
  s.StartPixel = start;
  s.StopPixel = stop;
  return s;
}

TEST(AxisScaleTest, ValueToPixel) {
  // Finite, yet far outside any pixel integer once scaled, so the clamp has to come before the
  // conversion to int.
  const double kHuge = 1E300;
  struct Case {
    const char* name;
    TgPlotScale scale;
    double value;
    int32_t pixel;
  };
  // The default scale has 4 pixels per unit, so 50 lands on 200 and 1E7 on 4E7, which is cut to
  // 32000. A vertical scale grows upwards, and reversing it turns it back, so 25 is at pixel 100.
  // The tie rows have 2 pixels per unit: 0.25 is 0.5 pixels and goes to 0, 0.75 is 1.5 and goes to
  // 2. A span near zero gives the middle pixel, 200. The log rows spread three decades over 300
  // pixels, 100 for each.
  const Case kCases[] = {
      {"left end", Scale(), 0, 0},
      {"middle", Scale(), 50, 200},
      {"right end", Scale(), 100, 400},
      {"reversed min", Scale(true, true), 0, 400},
      {"reversed max", Scale(true, true), 100, 0},
      {"vertical min at bottom", Scale(false), 0, 400},
      {"vertical max at top", Scale(false), 100, 0},
      {"vertical reversed", Scale(false, true), 25, 100},
      // Offsets of ±n.5 pixels round to even.
      {"tie down", Scale(true, false, 0, 100, gpstLinear, 0, 200), 0.25, 0},
      {"tie up", Scale(true, false, 0, 100, gpstLinear, 0, 200), 0.75, 2},
      {"tie 2.5", Scale(true, false, 0, 100, gpstLinear, 0, 200), 1.25, 2},
      {"clamped high", Scale(), 1E7, 32000},
      {"clamped low", Scale(), -1E7, -32000},
      {"huge", Scale(), kHuge, 32000},
      {"huge reversed", Scale(true, true), kHuge, -32000},
      {"huge vertical", Scale(false), kHuge, -32000},
      {"infinite", Scale(), std::numeric_limits<double>::infinity(), 32000},
      {"no pixels", Scale(true, false, 0, 100, gpstLinear, 70, 70), 30, 70},
      {"no span", Scale(true, false, 0, 1E-301), 30, 200},
      {"log decade", Scale(true, false, 1, 999, gpstLog10, 0, 300), 10, 100},
      {"log top", Scale(true, false, 1, 999, gpstLog10, 0, 300), 1000, 300},
      {"log of 0 counts as 1", Scale(true, false, 1, 999, gpstLog10, 0, 300), 0, 0},
      {"log tiny clamped", Scale(true, false, 1, 999, gpstLog10, 0, 300), 1E-320, -32000},
      {"log with Min 0", Scale(true, false, 0, 9, gpstLog10, 0, 300), 10, 300},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.scale.ValueToPixel(c.value), c.pixel);
  }
}

// The mapper has to agree with ValueToPixel on every pixel, so ValueToPixel serves as the
// reference here and is itself pinned by the table above. A change to rounding or clamping in one
// has to be made in the other.
TEST(AxisScaleTest, PixelMapperGivesValueToPixelsPixels) {
  // Hides the helper function of the same name inside this test, which is why the scales are
  // filled field by field in the loop.
  struct Scale {
    double min, span;
    TgPlotScaleType type;
    bool horizontal, reverse;
    int32_t start, stop;
  };
  // Besides ordinary scales, the rows cover a reversed one, a vertical one with a tiny span around
  // -5, a log one, one without pixels and one whose span is practically zero.
  const Scale scales[] = {
      {0, 100, gpstLinear, true, false, 10, 410},   {20.5, 10, gpstLinear, true, true, 0, 333},
      {-5, 1e-3, gpstLinear, false, false, 7, 199}, {1, 1000, gpstLog10, true, false, 0, 300},
      {0, 100, gpstLinear, true, false, 50, 50},    {0, 1e-301, gpstLinear, true, false, 0, 9},
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0, 0.5, 1.5, 2.5, -0.5, 99.999, 1e12, -1e12, nan, inf, -inf};
  // Runs from -150 to about 157 in an uneven step, so the values fall at many different fractions
  // of a pixel, both inside and outside the scales.
  for (int i = 0; i < 2000; ++i) values.push_back(-150 + i * 0.1537);
  for (const Scale& c : scales) {
    TgPlotScale scale;
    scale.Min = c.min;
    scale.Span = c.span;
    scale.ScaleType = c.type;
    scale.Horizontal = c.horizontal;
    scale.ReverseScale = c.reverse;
    scale.StartPixel = c.start;
    scale.StopPixel = c.stop;
    // Built once per scale, after its fields are set, and then used for the whole list of values.
    const TgPlotPixelMapper mapper(scale);
    for (double v : values) {
      // Exact halves land on ties, which must round as the framework does.
      for (double x : {v, c.min + (v - c.min) / 2}) {
        // Stops at the first mismatch, since one wrong rule could otherwise report thousands of
        // values.
        ASSERT_EQ(mapper(x), scale.ValueToPixel(x)) << c.min << " " << c.span << " at " << x;
      }
    }
  }
}

// Going from pixel to value and back must return the same pixel. The value itself may carry a
// floating-point error, which the rounding in ValueToPixel absorbs.
TEST(AxisScaleTest, PixelToValueInvertsValueToPixel) {
  const TgPlotScale kScales[] = {
      Scale(),
      Scale(true, true),
      Scale(false),
      Scale(false, true, -7.5, 33),
      Scale(true, false, 1, 999, gpstLog10, 20, 320),
      Scale(false, true, 0.01, 99.99, gpstLog10, 5, 205),
  };
  for (const TgPlotScale& s : kScales) {
    SCOPED_TRACE(std::to_string(s.Horizontal) + std::to_string(s.ReverseScale) +
                 std::to_string(s.ScaleType));
    // Includes both end pixels. The loop needs StartPixel at or below StopPixel, as in all rows
    // above; a row with swapped ends would test nothing.
    for (int32_t p = s.StartPixel; p <= s.StopPixel; ++p)
      ASSERT_EQ(s.ValueToPixel(s.PixelToValue(p)), p) << p;
  }
  // Pixels may be fractional: 0.5 of 400 pixels is 0.125 of 100 units. Pixel 100 is a quarter of
  // the way along, which counts from the far end on a vertical or a reversed scale and so gives
  // 75.
  EXPECT_DOUBLE_EQ(Scale().PixelToValue(0.5), 0.125);
  EXPECT_DOUBLE_EQ(Scale(false).PixelToValue(100), 75);
  EXPECT_DOUBLE_EQ(Scale(true, true).PixelToValue(100), 75);
  // 200 of 300 pixels are two of the three decades above 1, hence 100.
  EXPECT_DOUBLE_EQ(Scale(true, false, 1, 999, gpstLog10, 0, 300).PixelToValue(200), 100);
  // A scale without pixels has nothing to divide by and answers with Min, whatever pixel is asked
  // for.
  EXPECT_EQ(Scale(true, false, 3, 100, gpstLinear, 9, 9).PixelToValue(4), 3);
}

TEST(AxisScaleTest, VisibilityAndSpans) {
  // Visibility is decided on the rounded pixel and not on the value: 100.1 is at 400.4 and rounds
  // to the last pixel, while 100.2 is at 400.8 and rounds to 401.
  const TgPlotScale s = Scale();
  EXPECT_TRUE(s.IsValueVisible(0));
  EXPECT_TRUE(s.IsValueVisible(100));
  EXPECT_TRUE(s.IsValueVisible(100.1));  // still pixel 400
  EXPECT_FALSE(s.IsValueVisible(100.2));
  EXPECT_FALSE(s.IsValueVisible(-1));
  EXPECT_EQ(s.SpanToPixels(25), 100);
  // A span turns into a length, so neither its sign nor the direction of the scale matters.
  EXPECT_EQ(Scale(false, true).SpanToPixels(-25), 100);
  EXPECT_EQ(s.MinPixel(), 0);
  EXPECT_EQ(s.MaxPixel(), 400);
  // The sign is negative for a plain left-to-right scale, so code that needs a density has to take
  // the absolute value.
  EXPECT_DOUBLE_EQ(s.PixelsPerUnit(), -4);
  // The length stays positive when the start pixel lies above the stop pixel.
  EXPECT_EQ(Scale(false, false, 0, 100, gpstLinear, 30, 10).ScaleLength(), 20);
}

TEST(AxisScaleTest, ScaleRectsAndEnds) {
  EXPECT_EQ(VerticalEndsMargin(10, 0.5), 7);        // (10 + 5) div 2
  EXPECT_EQ(VerticalEndsMargin(13, 0.5), 9);        // (13 + round(6.5) = 6) div 2
  EXPECT_EQ(HorizontalEndsMargin(40, 7, 0.5), 24);  // 20 + round(3.5) = 4
  EXPECT_EQ(HorizontalEndsMargin(41, 5, 0.5), 22);  // round(20.5) = 20, round(2.5) = 2

  const pf::TRect dr{10, 20, 410, 60};
  struct Case {
    const char* name;
    bool horizontal, before, after;
    pf::TRect scale, hit;
  };
  // With a margin of 6, a set before or after flag moves that end of Scale inwards by 6. Hit is
  // then Scale grown by 6 at both ends along the axis and shrunk by 2 on each side across it. For
  // "horizontal before" the left edge goes from 10 to 16 and Hit starts at 10 again. On a vertical
  // scale "before" is the bottom and "after" the top, following the direction in which values
  // grow.
  const Case kCases[] = {
      {"horizontal free", true, false, false, {10, 20, 410, 60}, {4, 22, 416, 58}},
      {"horizontal before", true, true, false, {16, 20, 410, 60}, {10, 22, 416, 58}},
      {"horizontal both", true, true, true, {16, 20, 404, 60}, {10, 22, 410, 58}},
      {"vertical before", false, true, false, {10, 20, 410, 54}, {12, 14, 408, 60}},
      {"vertical after", false, false, true, {10, 26, 410, 60}, {12, 20, 408, 66}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TgPlotScaleRects r = CalcScaleRects(dr, c.horizontal, c.before, c.after, 6);
    EXPECT_EQ(r.Scale, c.scale);
    EXPECT_EQ(r.Hit, c.hit);
  }

  TgPlotScale s;
  // Set before the call, because a vertical scale takes its pixels from the top and bottom of the
  // rectangle and not from left and right.
  s.Horizontal = false;
  s.SetScaleRect(dr);
  EXPECT_EQ(s.StartPixel, 20);
  EXPECT_EQ(s.StopPixel, 60);

  EXPECT_EQ(PlotLabelSide(false, false, false), 0);
  EXPECT_EQ(PlotLabelSide(false, true, false), 1);
  EXPECT_EQ(PlotLabelSide(true, true, false), 2);
  EXPECT_EQ(PlotLabelSide(true, false, false), 3);
  // The last flag swaps the side within its pair: 0 becomes 1 and 2 becomes 3.
  EXPECT_EQ(PlotLabelSide(false, false, true), 1);
  EXPECT_EQ(PlotLabelSide(true, true, true), 3);
}

TEST(AxisScaleTest, LabelSpacing) {
  // The horizontal pitch is the label width plus three digit widths, 40 + 3 × 7 = 61. The vertical
  // one needs only heights, 3 × 12 = 36.
  EXPECT_EQ(LabelPitch(true, 40, 7, 12, 2), 61);
  EXPECT_EQ(LabelPitch(false, 40, 7, 12, 2), 36);
  EXPECT_EQ(LabelPitch(true, 40, 7, 12, 1E300), INT32_MAX);  // no exception
  // 400 / 61 is about 6.6 and gives 7. A pitch or a length of 0 gives one interval, so callers can
  // divide by the result.
  EXPECT_EQ(MaxMajorIntervals(400, 61), 7);
  EXPECT_EQ(MaxMajorIntervals(400, 0), 1);
  EXPECT_EQ(MaxMajorIntervals(0, 61), 1);

  EXPECT_EQ(LabelSampleValue(0, 100), 100);
  EXPECT_EQ(LabelSampleValue(250, 100), 300);
  // The widest of three things wins: the minimum length in pixels (7 × 5 = 35), the sample label's
  // width, and the widths in the list, which may be empty.
  EXPECT_EQ(MaxLabelWidth(7, 5, 20, {}), 35);
  EXPECT_EQ(MaxLabelWidth(7, 5, 50, {10, 40}), 50);
  EXPECT_EQ(MaxLabelWidth(7, 5, 20, {10, 60}), 60);
}

TEST(AxisScaleTest, TickSteps) {
  // The chooser is stored as a function pointer, so one table can drive the decimal, date-time and
  // price rules.
  struct Case {
    const char* name;
    TgPlotTickStep (*choose)(double, int32_t);
    double span;
    int32_t n;
    double step;
    int64_t count;
    TgPlotTickStep::Unit unit;
  };
  // Date-times count in days, so a millisecond is this fraction of 1.
  const double kMs = 1.0 / 86400000;
  const auto V = TgPlotTickStep::kValue;
  // The step is the finest round one that needs no more than n intervals: 100 in 7 cannot take 10,
  // which needs ten, so it takes 20 with five. The count holds whole steps, so 20 days in steps of
  // 7 give 2, but it is 1 even where the step exceeds the span, as with 1E-8 over 7E-9. With month
  // or year units, Step counts months or years and not days. Prices halve down to 1/256 and take
  // decimal steps for large spans.
  const Case kCases[] = {
      {"decimal 100 in 7", DecimalTickStep, 100, 7, 20, 5, V},
      {"decimal 1 in 5", DecimalTickStep, 1, 5, 0.2, 5, V},
      {"decimal 1 in 10", DecimalTickStep, 1, 10, 0.1, 10, V},
      {"decimal 7e-9 in 1", DecimalTickStep, 7E-9, 1, 1E-8, 1, V},
      {"decimal n below 1", DecimalTickStep, 100, 0, 100, 1, V},
      {"decimal 1e300", DecimalTickStep, 1E300, 3, 5E299, 2, V},
      {"ms", DateTimeTickStep, 1000 * kMs, 5, 200 * kMs, 5, V},
      {"seconds", DateTimeTickStep, 60000 * kMs, 4, 15000 * kMs, 4, V},
      {"minutes", DateTimeTickStep, 1.0 / 24, 7, 10.0 / 1440, 6, V},
      {"hours", DateTimeTickStep, 1, 5, 0.25, 4, V},
      {"days", DateTimeTickStep, 20, 4, 7, 2, V},
      {"months", DateTimeTickStep, 365, 5, 2, 5, TgPlotTickStep::kMonths},
      {"half years", DateTimeTickStep, 730, 4, 6, 3, TgPlotTickStep::kMonths},
      {"decades", DateTimeTickStep, 36525, 5, 20, 5, TgPlotTickStep::kYears},
      {"millennia", DateTimeTickStep, 1E6, 3, 1000, 2, TgPlotTickStep::kYears},
      // 2^32 ms: a 32-bit millisecond count wraps to about 0 and asked for 1 ms steps.
      {"wrapped millisecond count", DateTimeTickStep, 4294967296.5 * kMs, 5, 14, 3, V},
      {"price eighths", PriceTickStep, 1, 8, 0.125, 8, V},
      {"price 1/256", PriceTickStep, 0.01, 8, 1.0 / 256, 2, V},
      {"price decimal", PriceTickStep, 100, 7, 20, 5, V},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TgPlotTickStep s = c.choose(c.span, c.n);
    EXPECT_DOUBLE_EQ(s.Step, c.step);
    EXPECT_EQ(s.Count, c.count);
    EXPECT_EQ(s.StepUnit, c.unit);
  }
}

TEST(AxisScaleTest, StepRules) {
  struct Case {
    const char* name;
    double span;
    TgPlotTickSettings settings;
    int32_t n;
    double step;
    int32_t n_after;
  };
  // The settings list the desired start, desired increment, minor count, labels flag and text
  // format; 0 as increment leaves the choice to the span. An increment of 25 needs four intervals
  // and fits in 7, while 10 needs ten and gives way to 20. Without labels, 5 is accepted and n
  // rises to the 20 intervals it needs, but 0.25 would need 400, one per pixel, and is refused.
  const Case kCases[] = {
      {"no span", 1E-300, {}, 7, 1E-300, 7},
      {"desired increment fits", 100, {0, 25, 1, true, gptfValue}, 7, 25, 7},
      {"desired increment too fine", 100, {0, 10, 1, true, gptfValue}, 7, 20, 7},
      // Without labels the increment only has to leave room for its minor ticks.
      {"no labels", 100, {0, 5, 1, false, gptfValue}, 7, 5, 20},
      {"no labels too fine", 100, {0, 0.25, 1, false, gptfValue}, 7, 20, 7},
      {"price", 1, {0, 0, 1, true, gptfPrice32nds}, 8, 0.125, 8},
      {"date-time", 1, {0, 0, 1, true, gptfDateTime}, 5, 0.25, 5},
      {"n raised", 100, {}, -3, 100, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TgPlotScale s = Scale(true, false, 0, c.span);
    // A copy, because ChooseTickStep takes n by reference and may change it.
    int32_t n = c.n;
    EXPECT_DOUBLE_EQ(ChooseTickStep(s, c.settings, n).Step, c.step);
    EXPECT_EQ(n, c.n_after);
  }
}

// The parts of a tick that the expected lists name. The defaulted comparison is exact, so the
// lists below need values that the generator reaches without rounding error.
struct Tick {
  bool major;
  double value;
  bool operator==(const Tick&) const = default;
};

// Takes the scale by non-const reference because generating ticks can move its Min and Span, which
// the calendar test checks afterwards. Use it only with settings under which every major gets its
// text, since it expects a label on majors and none on minors. Pass out to get the full tick
// objects as well.
std::vector<Tick> Generate(TgPlotScale& s, const TgPlotTickSettings& settings, int32_t n,
                           std::vector<TgPlotTickObject>* out = nullptr) {
  std::vector<TgPlotTickObject> ticks;
  GeneratePlotTicks(
      s, settings, n, [](double v) { return "L" + std::to_string(v); }, ticks);
  std::vector<Tick> result;
  for (const TgPlotTickObject& t : ticks) {
    result.push_back({t.Major, t.Value});
    EXPECT_EQ(t.Label.empty(), !t.Major);
  }
  if (out) *out = ticks;
  return result;
}

TEST(AxisScaleTest, DecimalTicksKeepOnlyVisibleValues) {
  // 400 pixels, labels 40 wide, "0" 7 wide, separation 2: pitch 61, seven intervals.
  TgPlotScale s = Scale();
  const int32_t n = MaxMajorIntervals(s.ScaleLength(), LabelPitch(true, 40, 7, 12, 2));
  std::vector<TgPlotTickObject> objects;
  const std::vector<Tick> ticks = Generate(s, {}, n, &objects);
  std::vector<Tick> expected;
  // The step is 20 with one minor in between, so multiples of 20 are majors and the other tens are
  // minors, in rising order.
  for (int v = 0; v <= 100; v += 10) expected.push_back({v % 20 == 0, double(v)});
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(objects[1].Label, "");
  EXPECT_EQ(objects[2].Label, "L20.000000");

  // Refreshing updates Position and Visible from the current scale and leaves the tick values as
  // they are: 20 is at pixel 80, and at (20 - 30) × 4 = -40 once Min is 30.
  RefreshPlotTicks(s, objects);
  EXPECT_EQ(objects[2].Position, 80);
  EXPECT_TRUE(objects[2].Visible);
  s.Min = 30;
  RefreshPlotTicks(s, objects);
  EXPECT_FALSE(objects[2].Visible);
  EXPECT_EQ(objects[2].Position, -40);

  // A desired start lays the majors on 15 + k × 20.
  TgPlotScale d = Scale();
  const std::vector<Tick> shifted = Generate(d, {15, 0, 1, true, gptfValue}, 7);
  // The minor at 5 belongs to the interval that begins at -5; its major is off the scale and
  // dropped, yet the minor stays. The size is asserted because the lines below index up to 9.
  ASSERT_EQ(shifted.size(), 10u);
  EXPECT_EQ(shifted[0], (Tick{false, 5}));
  EXPECT_EQ(shifted[1], (Tick{true, 15}));
  EXPECT_EQ(shifted[9], (Tick{true, 95}));

  // Three minors per interval, none without minors.
  TgPlotScale m = Scale();
  // Six majors and three minors in each of the five intervals make 6 + 15 = 21.
  EXPECT_EQ(Generate(m, {0, 0, 3, true, gptfValue}, 7).size(), 21u);
  EXPECT_EQ(Generate(m, {0, 0, 0, true, gptfValue}, 7).size(), 6u);
}

TEST(AxisScaleTest, TickGenerationEndsWhereStepsVanish) {
  // At 1e20 a step of 20 no longer changes the value.
  TgPlotScale s = Scale(true, false, 1E20, 100);
  // Neighbouring doubles at 1E20 are 16384 apart, so a loop that adds the step until it passes the
  // end would not finish.
  EXPECT_LE(Generate(s, {}, 7).size(), 2u);
  // A minor count beyond the pixels between majors is cut to them: steps of 50 at 20 pixels.
  TgPlotScale m = Scale(true, false, 0, 100, gpstLinear, 0, 40);
  // Majors at 0, 50 and 100, plus 20 minors in each of the two intervals, make 43.
  EXPECT_EQ(Generate(m, {0, 0, 2000000000, true, gptfValue}, 2).size(), 43u);
}

TEST(AxisScaleTest, LogTicks) {
  TgPlotScale s = Scale(true, false, 1, 999, gpstLog10, 0, 300);
  const std::vector<Tick> ticks = Generate(s, {}, 7);
  std::vector<Tick> expected;
  // Minors are the whole multiples 2 to 9 of their decade, so they crowd towards its upper end on
  // screen.
  for (double decade : {1.0, 10.0, 100.0}) {
    expected.push_back({true, decade});
    for (int i = 2; i <= 9; ++i) expected.push_back({false, i * decade});
  }
  expected.push_back({true, 1000});
  EXPECT_EQ(ticks, expected);

  // Within a decade the decimal steps apply.
  TgPlotScale narrow = Scale(true, false, 1, 4, gpstLog10, 0, 300);
  const std::vector<Tick> decimal = Generate(narrow, {}, 5);
  ASSERT_FALSE(decimal.empty());
  EXPECT_EQ(decimal.front(), (Tick{true, 1}));
  EXPECT_EQ(decimal.back(), (Tick{true, 5}));

  // Twelve decades in three intervals: every fifth decade, no minors.
  TgPlotScale wide = Scale(true, false, 1, 1E12 - 1, gpstLog10, 0, 300);
  // The list stops at 1E10 because the next step, 1E15, lies beyond the upper end of 1E12.
  EXPECT_EQ(Generate(wide, {}, 3), (std::vector<Tick>{{true, 1}, {true, 1E5}, {true, 1E10}}));
}

TEST(AxisScaleTest, CalendarTicksStartOnFirstDays) {
  // Two-month steps over a year from 15 March 2020, noon: the first of every other month,
  // at noon.
  TgPlotScale s = Scale(true, false, pf::EncodeDate(2020, 3, 15) + 0.5, 365);
  const std::vector<Tick> ticks = Generate(s, {0, 0, 1, true, gptfDateTime}, 5);
  // The first of March is before the start, so April comes first; April 2021 would be past the
  // end, on 15 March 2021. All ticks are majors although the settings ask for one minor.
  const int kMonths[][2] = {{2020, 4}, {2020, 6}, {2020, 8}, {2020, 10}, {2020, 12}, {2021, 2}};
  ASSERT_EQ(ticks.size(), std::size(kMonths));
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_TRUE(ticks[i].major);
    EXPECT_EQ(ticks[i].value, pf::EncodeDate(kMonths[i][0], kMonths[i][1], 1) + 0.5);
  }

  // Monthly from 31 January: setting the month first would name 31 February.
  TgPlotScale j = Scale(true, false, pf::EncodeDate(2021, 1, 31), 120);
  const std::vector<Tick> monthly = Generate(j, {0, 0, 1, true, gptfDateTime}, 4);
  // 120 days from 31 January end on 31 May, so the first days of February to May fit.
  ASSERT_EQ(monthly.size(), 4u);
  EXPECT_EQ(monthly[0].value, pf::EncodeDate(2021, 2, 1));
  EXPECT_EQ(monthly[3].value, pf::EncodeDate(2021, 5, 1));

  // Year steps force Min into the calendar: from 26 December 1399, every twentieth year.
  TgPlotScale y = Scale(true, false, -1E6, 30000);
  const std::vector<Tick> years = Generate(y, {0, 0, 1, true, gptfDateTime}, 5);
  // The generator writes the corrected Min back into the caller's scale and keeps the span, so the
  // axis shown moves along with its ticks.
  EXPECT_EQ(y.Min, -182625);
  EXPECT_EQ(y.Span, 30000);
  std::vector<int> tick_years;
  for (const Tick& t : years) {
    int year = 0, month = 0, day = 0;
    pf::DecodeDate(t.value, &year, &month, &day);
    // 101 stands for month 1, day 1: year ticks have to fall on 1 January.
    EXPECT_EQ(month * 100 + day, 101) << t.value;
    tick_years.push_back(year);
  }
  EXPECT_EQ(tick_years, (std::vector<int>{1400, 1420, 1440, 1460, 1480}));

  // Month steps cut the span to a century.
  TgPlotScale h = Scale(true, false, -5, 40000);
  const std::vector<Tick> halves = Generate(h, {0, 0, 1, true, gptfDateTime}, 300);
  EXPECT_EQ(h.Min, 0);
  // 36525 days are 100 years of 365.25 days. Min has moved too, from -5 to 0.
  EXPECT_EQ(h.Span, 36525);
  ASSERT_FALSE(halves.empty());
  // Visible by pixel: 29 days before Min are a third of a pixel at 400 pixels a century.
  EXPECT_EQ(halves.front().value, pf::EncodeDate(1899, 12, 1));
  EXPECT_EQ(halves.back().value, pf::EncodeDate(1999, 12, 1));

  TgPlotScale late = Scale(true, false, 2593000, 36525);
  Generate(late, {0, 0, 1, true, gptfDateTime}, 5);  // must not throw past 9999
}

// Labels follow the process's separators; the tables pin them.
class PinnedSeparators {
 public:
  // Copies the complete settings before changing any of them. The settings are shared by the
  // process, so the object has to be created before the first text is made and live until the
  // last.
  PinnedSeparators() : saved_(pf::DefaultFormatSettings()) {
    pf::DefaultFormatSettings().decimal_separator = ".";
    pf::DefaultFormatSettings().thousand_separator = ",";
    pf::DefaultFormatSettings().time_separator = ":";
  }
  // Puts the whole structure back, also when a failed assertion leaves the test early.
  ~PinnedSeparators() { pf::DefaultFormatSettings() = saved_; }

 private:
  const pf::TFormatSettings saved_;
};

TEST(AxisScaleTest, ValueTexts) {
  const PinnedSeparators pinned;
  struct Case {
    const char* name;
    double value;
    TgPlotValueFormat format;
    double span;
    TgPlotScaleType type;
    const char* text;
  };
  // Builds a format from the parts the rows vary; the defaults are three significant digits and a
  // time of day.
  const auto Fmt = [](TgPlotTextFormat style, int precision = 3,
                      TgPrecisionStyle ps = gpsSignificantDigits,
                      const char* date_time = "hh:nn:ss") {
    TgPlotValueFormat f;
    f.FormatStyle = style;
    f.Precision = precision;
    f.PrecisionStyle = ps;
    f.DateTimeFormat = date_time;
    return f;
  };
  const auto L = gpstLinear;
  // Plain values take their decimals from the span: with three digits, 1.23456 shows none at 100,
  // two at 1 and three at 0.5, while fixed decimals ignore the span. Zero has no logarithm and
  // reads "Unknown", as does a number beyond the largest prefix; NaN and dates out of range read
  // "Error". Prices show 32nds after the point: a half is 16, written .160, and the last digit
  // holds the part of a 32nd, so 3/32 + 1/128 gives .032.
  const Case kCases[] = {
      {"value span 100", 1.23456, Fmt(gptfValue), 100, L, "1"},
      {"value span 1", 1.23456, Fmt(gptfValue), 1, L, "1.23"},
      {"value span 0.5", 1.23456, Fmt(gptfValue), 0.5, L, "1.235"},
      {"value fixed", 1.23456, Fmt(gptfValue, 2, gpsFixedDecimalPoints), 1000, L, "1.23"},
      {"value negative", -20, Fmt(gptfValue), 100, L, "-20"},
      {"log value 0", 0, Fmt(gptfValue), 100, gpstLog10, "Unknown"},
      {"log value 0.01", 0.01, Fmt(gptfValue), 100, gpstLog10, "0.01"},
      {"log value 200", 200, Fmt(gptfValue), 100, gpstLog10, "200"},
      {"exponent", 1234.5, Fmt(gptfExponent), 100, L, "1.23E+003"},
      {"exponent fixed", 1234.5, Fmt(gptfExponent, 3, gpsFixedDecimalPoints), 100, L, "1.235E+003"},
      {"prefix none", 0.5, Fmt(gptfPrefix), 100, L, "0.500"},
      {"prefix milli", 0.0005, Fmt(gptfPrefix), 100, L, "0.500m"},
      {"prefix kilo", 1500, Fmt(gptfPrefix), 100, L, "1.50K"},
      {"prefix negative", -1500, Fmt(gptfPrefix), 100, L, "-1.50K"},
      {"prefix micro", 1E-7, Fmt(gptfPrefix), 100, L, "0.1000\u00B5"},
      {"prefix yotta", 2E24, Fmt(gptfPrefix), 100, L, "2.00Y"},
      {"prefix 0", 0, Fmt(gptfPrefix), 100, L, "0.0"},
      {"prefix beyond", 1E27, Fmt(gptfPrefix), 100, L, "Unknown"},
      {"prefix NaN", std::nan(""), Fmt(gptfPrefix), 100, L, "Error"},
      {"date-time", 0.5, Fmt(gptfDateTime), 1, L, "12:00:00"},
      {"date-time days", 3.25, Fmt(gptfDateTime, 3, gpsSignificantDigits, "Jhh:nn"), 1, L,
       "3 06:00"},
      {"date-time out of range", 1E20, Fmt(gptfDateTime), 1, L, "Error"},
      {"price half", 101.5, Fmt(gptfPrice32nds), 1, L, "101.160"},
      {"price whole", 100, Fmt(gptfPrice32nds), 1, L, "100.000"},
      {"price quarter", 100.25, Fmt(gptfPrice32nds), 1, L, "100.080"},
      {"price 3/32 and a bit", 100 + 3.0 / 32 + 1.0 / 128, Fmt(gptfPrice32nds), 1, L, "100.032"},
      {"thousands", 1234567.891, Fmt(gptfThousands), 100, L, "1,234,568"},
      {"thousands decimals", 1234567.891, Fmt(gptfThousands, 2, gpsFixedDecimalPoints), 100, L,
       "1,234,567.89"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlotValueText(c.value, c.format, c.span, c.type), c.text);
  }
}

TEST(AxisScaleTest, CursorAndLegendFormats) {
  const PinnedSeparators pinned;
  TgPlotValueFormat labels;
  labels.FormatStyle = gptfDateTime;
  labels.MinLength = 9;
  TgPlotValueFormat cursor;
  cursor.FormatStyle = gptfPrefix;
  cursor.Precision = 2;
  cursor.PrecisionStyle = gpsFixedDecimalPoints;
  // Compares addresses: the function returns a reference to one of its arguments, so both formats
  // must outlive the use of the result.
  EXPECT_EQ(&ChooseValueFormat(labels, cursor, true), &labels);
  EXPECT_EQ(&ChooseValueFormat(labels, cursor, false), &cursor);
  EXPECT_EQ(PlotValueText(0.75, ChooseValueFormat(labels, cursor, true), 1, gpstLinear),
            "18:00:00");
  EXPECT_EQ(PlotValueText(1500, ChooseValueFormat(labels, cursor, false), 1, gpstLinear), "1.50K");
  // The plain text keeps the chosen precision but never the date-time or prefix form.
  const TgPlotValueFormat plain = PlainValueFormat(cursor);
  EXPECT_EQ(PlotValueText(1500, plain, 1, gpstLinear), "1500.00");
  EXPECT_EQ(PlainValueFormat(labels).MinLength, 9);
  EXPECT_EQ(PlotValueText(0.75, PlainValueFormat(labels), 1, gpstLinear), "0.75");
}

TEST(AxisScaleTest, MinLengthsAndOneLineTexts) {
  struct Case {
    const char* text;
    bool auto_adjust, measuring;
    double grown;
  };
  // The length grows only if adjusting and measuring are both on and the text is longer than the
  // current 5. It counts characters and not bytes, which matters for the two-byte micro sign.
  const Case kCases[] =
      {
          {"12345678", true, true, 8},    {"12345678", true, false, 5},
          {"12345678", false, true, 5},   {"123", true, true, 5},
          {"1.00\u00B5", true, true, 5},  // five characters in six bytes
          {"1.000\u00B5", true, true, 6},
      };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Serves as input and output: the call raises it in place, and its return value says whether
    // it did.
    double length = 5;
    EXPECT_EQ(GrowMinLength(c.text, c.auto_adjust, c.measuring, length), c.grown != 5);
    EXPECT_EQ(length, c.grown);
  }
  // A CR LF pair becomes one space and so does a lone CR, while a lone LF stays.
  EXPECT_EQ(PlotOneLineText("a\r\nb\rc\nd\r"), "a b c\nd ");
  EXPECT_EQ(MinLengthPixels(7, 5), 35);
  EXPECT_EQ(MinLengthPixels(5, 0.5), 2);  // ties to even
}

TEST(AxisScaleTest, Thickness) {
  TgPlotThicknessParts p;
  p.a_height = 12;  // labels margin round(3) = 3
  p.label_size = 30;
  p.title_height = 14;  // title part round(17.5) = 18
  struct Case {
    const char* name;
    bool lines, labels, title, cartesian;
    int32_t thickness, distance;
  };
  // The first row sums two margins of 5, the tick length 7, the label margin 3, the label size 30
  // and the title part 18 to 68. The title distance leaves out one margin and the title itself,
  // giving 45. Hiding the lines takes 7 off both results, and hiding the labels takes off 33.
  const Case kCases[] = {
      {"all", true, true, true, false, 5 + 5 + 7 + 3 + 30 + 18, 7 + 5 + 3 + 30},
      {"no title", true, true, false, false, 50, 45},
      {"cartesian drops the title", true, true, true, true, 50, 45},
      {"no lines", false, true, false, false, 43, 38},
      {"no labels", true, false, false, false, 17, 12},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The parts object is reused, so each row has to set all four flags or it would inherit those
    // of the row before.
    p.ScaleLinesShow = c.lines;
    p.LabelsVisible = c.labels;
    p.TitleShow = c.title;
    p.cartesian = c.cartesian;
    const TgPlotThickness t = PlotAxisThickness(p);
    EXPECT_EQ(t.Thickness, c.thickness);
    EXPECT_EQ(t.TitleDistance, c.distance);
  }
}

// Stored forms can hold any value the setters let through; no combination may throw or
// run away.
TEST(AxisScaleTest, TicksSurviveExtremeSettings) {
  const double kNan = std::nan("");
  const double kMins[] = {-1E300, -1E10, 0, 1E-300, 0.5, 1E300, kNan};
  const double kSpans[] = {1E-300, 1E-10, 1, 400, 1E10, 1E300};
  const double kIncrements[] = {0, 1E-300, 1, 1E300};
  const int32_t kMinorCounts[] = {-5, 0, 4, 2000000000};
  const int32_t kNs[] = {-10, 1, 7, 41};
  const TgPlotTextFormat kFormats[] = {gptfValue, gptfDateTime, gptfPrice32nds};
  size_t most = 0;
  // 64,512 combinations, so a single one that runs for long would already be noticed as a slow
  // test.
  for (double min : kMins)
    for (double span : kSpans)
      for (TgPlotScaleType type : {gpstLinear, gpstLog10})
        for (TgPlotTextFormat format : kFormats)
          for (double increment : kIncrements)
            for (bool start : {false, true})
              for (int32_t minors : kMinorCounts)
                for (int32_t n : kNs)
                  for (bool labels : {false, true}) {
                    // Scale and tick list are made anew each time, because generating can change
                    // the scale and one combination must not affect the next.
                    TgPlotScale s = Scale(true, false, min, span, type, 0, 40);
                    TgPlotTickSettings t{start ? min + span / 3 : 0, increment, minors, labels,
                                         format};
                    std::vector<TgPlotTickObject> ticks;
                    ASSERT_NO_THROW(GeneratePlotTicks(
                        s, t, n, [](double) { return std::string("x"); }, ticks))
                        << min << " " << span << " " << type << " " << format << " " << increment
                        << " " << start << " " << minors << " " << n;
                    most = std::max(most, ticks.size());
                  }
  // The scale is only 40 pixels long, so the largest list has to stay small even with an increment
  // of 1E-300 or two billion minors.
  EXPECT_LE(most, 1000u);
}

// The ticks offered for one scale stay within a few per pixel of what it can show, for
// spans and steps that are not finite, not above 0, or too small to move a value.
TEST(AxisScaleTest, TickCountIsBoundedByThePixelsOfTheScale) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double min, span, increment, start;
    int32_t minors, n, stop_pixel;
    bool labels;
  };
  const Case kCases[] = {
      {0, 1E300, 1E-300, 0, 0, INT32_MAX, INT32_MAX, false},
      {0, 1E300, 1E-300, 0, -1, 1, 400, false},
      {0, 1E300, 1E-300, 0, INT32_MIN, 1, 400, false},
      {1E15, 1, 1E-300, 1E15 + 0.5, 4, INT32_MAX, 400, true},
      {0, 1E10, 1E-3, 9E9, 2000000000, INT32_MAX, INT32_MAX, false},
      {0, kInf, 1, 0, 4, 41, 400, true},
      {0, std::nan(""), 1, 0, 4, 41, 400, true},
      {0, -5, 1, 0, 4, 41, 400, true},
      {0, 100, -1, 0, 4, 41, 400, false},
      {0, 100, std::nan(""), 0, 4, 41, 400, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.span << " step " << c.increment << " minors " << c.minors
                                    << " length " << c.stop_pixel);
    TgPlotScale s;
    s.Min = c.min;
    s.Span = c.span;
    // The scale lies on both sides of 0, so its length is twice stop_pixel. With INT32_MAX that is
    // 4294967294, which a 32-bit integer cannot hold.
    s.StartPixel = -c.stop_pixel;
    s.StopPixel = c.stop_pixel;
    int labels = 0;
    std::vector<TgPlotTickObject> ticks;
    GeneratePlotTicks(
        s, TgPlotTickSettings{c.start, c.increment, c.minors, c.labels, gptfValue}, c.n,
        [&labels](double) {
          ++labels;
          return std::string("x");
        },
        ticks);
    EXPECT_LE(static_cast<int64_t>(ticks.size()), PlotTickBudget(s.ScaleLength()));
    // Counts the calls that format a label, since a bounded list would not help if far more texts
    // were built on the way to it.
    EXPECT_LE(labels, PlotTickBudget(s.ScaleLength()));
  }
  // The budget stops growing at twice the pixel limit, and a negative length counts as 0.
  EXPECT_EQ(PlotTickBudget(INT32_MAX), PlotTickBudget(2 * kPlotPixelLimit));
  EXPECT_EQ(PlotTickBudget(-5), PlotTickBudget(0));
}

// The widest label is measured on a spread of at most kPlotMeasuredLabels labels, from the
// first to the last, in order; fewer labels are all measured.
TEST(AxisScaleTest, MeasuredLabelsAreABoundedSpread) {
  // The counts sit around the limit and far above it. The largest works because only indices are
  // computed, no labels are made, so the cost must not depend on the count.
  for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, kPlotMeasuredLabels,
                       kPlotMeasuredLabels + 1, size_t{128018}, size_t{1} << 40}) {
    SCOPED_TRACE(count);
    const std::vector<size_t> indices = MeasuredLabelIndices(count);
    ASSERT_EQ(indices.size(), std::min(count, kPlotMeasuredLabels));
    // An empty list has no front or back to read.
    if (count == 0) continue;
    EXPECT_EQ(indices.front(), 0u);
    EXPECT_EQ(indices.back(), count - 1);
    // Strictly rising, so no label is measured twice.
    for (size_t i = 1; i < indices.size(); ++i) EXPECT_LT(indices[i - 1], indices[i]);
  }
}

// Only majors whose pixel a paint can show get their text; the others keep their place.
TEST(AxisScaleTest, OnlyShownMajorsAreLabelled) {
  struct Case {
    int32_t from, to;
    int labelled;
  };
  // 0 to 100 in steps of 10 on 1000 pixels: a major every 100 pixels from 0 to 1000.
  const Case kCases[] = {{-kPlotPixelLimit, kPlotPixelLimit, 11},
                         {250, 549, 3},
                         {300, 300, 1},
                         {2000, 3000, 0},
                         {500, 400, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
    TgPlotScale s;
    s.StartPixel = 0;
    s.StopPixel = 1000;
    TgPlotTickSettings settings{0, 10, 1, true, gptfValue};
    settings.ShownFrom = c.from;
    settings.ShownTo = c.to;
    int formatted = 0;
    std::vector<TgPlotTickObject> ticks;
    GeneratePlotTicks(
        s, settings, 11,
        [&formatted](double) {
          ++formatted;
          return std::string("x");
        },
        ticks);
    int labelled = 0;
    for (const TgPlotTickObject& tick : ticks) {
      const bool shown = tick.Position >= c.from && tick.Position <= c.to;
      EXPECT_EQ(tick.Labelled, tick.Major && shown) << tick.Value;
      labelled += tick.Labelled;
    }
    EXPECT_EQ(labelled, c.labelled);
    // The formatter must run only for labelled majors; making texts and then throwing them away
    // would fail here.
    EXPECT_EQ(formatted, c.labelled);
    // Every major, shown or not; minors only where shown.
    int minors = 0;
    for (const TgPlotTickObject& tick : ticks) {
      minors += !tick.Major;
      if (!tick.Major) {
        EXPECT_TRUE(tick.Position >= c.from && tick.Position <= c.to);
      }
    }
    EXPECT_EQ(static_cast<int>(ticks.size()) - minors, 11);
  }
  // Of many majors no paint shows, an even spread is kept for measuring, first and last
  // included.
  TgPlotScale s;
  // One unit per pixel with a step of 1 gives 30001 candidate majors, far more than need
  // measuring.
  s.Span = 30000;
  s.StartPixel = 0;
  s.StopPixel = 30000;
  TgPlotTickSettings settings{0, 1, 0, true, gptfValue};
  settings.ShownFrom = 100;
  settings.ShownTo = 199;
  std::vector<TgPlotTickObject> ticks;
  GeneratePlotTicks(
      s, settings, 30001, [](double) { return std::string("x"); }, ticks);
  std::vector<double> unshown;
  int shown = 0;
  for (const TgPlotTickObject& tick : ticks) {
    if (tick.Position >= 100 && tick.Position <= 199) {
      ++shown;
    } else {
      unshown.push_back(tick.Value);
    }
  }
  // Pixels 100 to 199 hold one major each, and none of those may be thinned out.
  EXPECT_EQ(shown, 100);
  EXPECT_LE(unshown.size(), 2 * kPlotMeasuredLabels + 1);
  EXPECT_GE(unshown.size(), kPlotMeasuredLabels);
  // Guards the two lines below, which dereference the smallest and largest element.
  ASSERT_FALSE(unshown.empty());
  EXPECT_EQ(*std::min_element(unshown.begin(), unshown.end()), 0);
  EXPECT_EQ(*std::max_element(unshown.begin(), unshown.end()), 30000);

  // A pitch below one character is raised to it; none or a negative one asks for one
  // interval and stays.
  EXPECT_EQ(ShownLabelPitch(1, 13), 13);
  EXPECT_EQ(ShownLabelPitch(40, 13), 40);
  EXPECT_EQ(ShownLabelPitch(1, 0), 1);
  EXPECT_EQ(ShownLabelPitch(0, 13), 0);
  EXPECT_EQ(ShownLabelPitch(-5, 13), -5);
}

// Margins, lengths and label sizes at the ends of their range sum without overflow and stay
// within the layout limit.
TEST(AxisScaleTest, LayoutSumsHoldAtExtremeSettings) {
  TgPlotThicknessParts p;
  p.MajorLength = INT32_MAX;
  p.InnerMargin = INT32_MAX;
  p.OuterMargin = INT32_MAX;
  p.label_size = INT32_MAX;
  p.a_height = 12;
  p.LabelsMargin = 1E300;
  p.TitleShow = true;
  p.title_height = 14;
  p.TitleMargin = 1E300;
  // Added as 32-bit integers these parts would overflow, so the sum has to be formed in a wider
  // type or limited on the way.
  EXPECT_EQ(PlotAxisThickness(p).Thickness, kPlotLayoutLimit);
  EXPECT_EQ(PlotAxisThickness(p).TitleDistance, kPlotLayoutLimit);
  p.InnerMargin = p.OuterMargin = p.MajorLength = INT32_MIN;
  p.label_size = 0;
  p.LabelsMargin = p.TitleMargin = -1E300;
  EXPECT_EQ(PlotAxisThickness(p).Thickness, -kPlotLayoutLimit);

  EXPECT_EQ(HorizontalEndsMargin(INT32_MAX, INT32_MAX, 1E300), kPlotLayoutLimit);
  EXPECT_EQ(VerticalEndsMargin(INT32_MAX, 1E300), kPlotLayoutLimit);
  // The rectangle already lies on the layout limit, so a margin added outwards has to be cut back.
  // INT32_MIN is the harder margin, as its negation does not fit in 32 bits.
  const pf::TRect draw{-kPlotLayoutLimit, -kPlotLayoutLimit, kPlotLayoutLimit, kPlotLayoutLimit};
  for (bool horizontal : {false, true}) {
    for (int32_t margin : {INT32_MAX, INT32_MIN}) {
      const TgPlotScaleRects r = CalcScaleRects(draw, horizontal, true, true, margin);
      for (int32_t v : {r.Scale.left, r.Scale.top, r.Scale.right, r.Scale.bottom, r.Hit.left,
                        r.Hit.top, r.Hit.right, r.Hit.bottom}) {
        EXPECT_LE(std::abs(v), kPlotLayoutLimit);
      }
    }
  }
  // NaN needs its own answer, because it passes through comparisons with the limits and converting
  // it to an integer is undefined.
  EXPECT_EQ(RoundLayout(std::nan("")), 0);
  EXPECT_EQ(RoundLayout(1E300), kPlotLayoutLimit);
  EXPECT_EQ(RoundLayout(-1E300), -kPlotLayoutLimit);
  EXPECT_EQ(RoundLayout(2.5), 2);
}

}  // namespace
}  // namespace brindle
