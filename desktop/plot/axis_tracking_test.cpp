/*
 * Checks the range functions with worked numbers, mostly from tables of cases with one loop over
 * each. Ranges that go through floating-point arithmetic are compared by ExpectRange within a
 * tolerance, while steps and ranges made of whole numbers are often compared exactly. The last
 * test also chains a step builder with ApplyAxisStep, so the path from input to range is covered
 * and not just its two halves.
 */
#include "desktop/plot/axis_tracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/forms/exceptions.h"
#include "platform/window/keyboard.h"

namespace brindle {
namespace {

// The tolerance is relative for large numbers and a flat 1E-9 for those below 1 in size, so an
// expected 0 doesn't demand an exact match.
void ExpectRange(const TgPlotRange& got, double min, double span) {
  EXPECT_NEAR(got.Min, min, 1E-9 * std::max(1.0, std::fabs(min)));
  EXPECT_NEAR(got.Span, span, 1E-9 * std::max(1.0, std::fabs(span)));
}

// Each case starts from the default range {0, 100} and feeds its values one after another, each
// result being the input of the next. That is how cases such as "smooth compressed" reach a state
// that one value can't produce.
TEST(AxisTrackingTest, TrackValue) {
  struct Case {
    const char* name;
    TgPlotTrackingSettings settings;
    bool aligned;  // the first-value flag at the start
    std::vector<double> xs;
    TgPlotRange expected;
  };
  // Takes the compress limit before the alignment, unlike the struct, so that the scrolling cases
  // can leave out the later arguments.
  const auto S = [](TgPlotTrackingStyle style, double compress = 0,
                    TgPlotAlignFirstStyle align = gpafsNone, TgPlotScaleType type = gpstLinear) {
    return TgPlotTrackingSettings{style, align, compress, type};
  };
  // In "align once" 500 moves Min to 500 and sets the flag; 700 then finds the flag set and
  // gpafsMin no longer applies. "aligned already" starts with the flag set and so keeps {0, 100}.
  const Case kCases[] = {
      {"smooth", S(gptsScrollSmooth), true, {150}, {50, 100}},
      {"smooth inside", S(gptsScrollSmooth), true, {60}, {0, 100}},
      {"smooth below", S(gptsScrollSmooth), true, {-30}, {-30, 100}},
      {"smooth grows", S(gptsScrollSmooth, 200), true, {150}, {0, 150}},
      {"smooth grows on", S(gptsScrollSmooth, 200), true, {150, 250}, {0, 250}},
      {"smooth compressed", S(gptsScrollSmooth, 200), true, {150, 250, 260}, {60, 200}},
      {"page", S(gptsScrollPage), true, {101}, {100, 100}},
      {"page back", S(gptsScrollPage), true, {101, -1}, {0, 100}},
      {"scale max", S(gptsScaleMax), true, {150}, {0, 150}},
      {"scale max below", S(gptsScaleMax), true, {-50}, {0, 100}},
      {"scale min", S(gptsScaleMin), true, {-5, 500}, {-5, 100}},
      {"scale min max below", S(gptsScaleMinMax), true, {-20}, {-20, 100}},
      {"scale min max above", S(gptsScaleMinMax), true, {130}, {0, 130}},
      {"align max", S(gptsScaleMinMax, 0, gpafsMax), false, {10}, {-90, 100}},
      {"align min", S(gptsScaleMinMax, 0, gpafsMin), false, {500}, {500, 100}},
      {"align auto inside", S(gptsScrollSmooth, 0, gpafsAuto), false, {50}, {0, 100}},
      {"align auto outside", S(gptsScrollSmooth, 0, gpafsAuto), false, {-500}, {-500, 100}},
      {"align once", S(gptsScaleMin, 0, gpafsMin), false, {500, 700}, {500, 100}},
      {"aligned already", S(gptsScaleMin, 0, gpafsMin), true, {500}, {0, 100}},
      {"log keeps Min above 0", S(gptsScaleMinMax, 0, gpafsNone, gpstLog10), true, {-5}, {1, 100}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TgPlotRange range;
    bool aligned = c.aligned;
    // A null fit is enough here because no case in the table uses gptsExpandCollapse.
    for (double x : c.xs) range = TrackValueRange(x, range, c.settings, aligned, nullptr);
    ExpectRange(range, c.expected.Min, c.expected.Span);
    // Holds for both starting states: a clear flag must have been set, and a set one must have
    // stayed so.
    EXPECT_TRUE(aligned);
  }

  // Expand-collapse takes the fitted range, and keeps the range without one.
  bool aligned = true;
  // The tracked value 7 plays no part in this style; just the callback's answer decides.
  const TgPlotTrackingSettings expand{gptsExpandCollapse, gpafsNone, 0, gpstLinear};
  EXPECT_EQ(TrackValueRange(7, {}, expand, aligned,
                            [] {
                              return TgPlotRange{2, 5};
                            }),
            (TgPlotRange{2, 5}));
  EXPECT_EQ(TrackValueRange(7, {}, expand, aligned, [] { return std::optional<TgPlotRange>(); }),
            TgPlotRange{});
}

TEST(AxisTrackingTest, ScrollAndZoom) {
  // The default limits are switched off, so kFree lets a range go anywhere.
  const TgPlotScrollLimits kFree;
  const TgPlotScrollLimits kLimited{true, 0, 100};
  ExpectRange(ScrollRange({0, 100}, 0.05, gpstLinear, kFree), 5, 100);
  // A whole span down would give -40, which is held at the lower limit. Five spans up would give
  // 200, held at 100 - 40 = 60 so that the upper end meets the limit. The case after these lands
  // on 40 with its end at 80 and is left alone.
  ExpectRange(ScrollRange({0, 40}, -1, gpstLinear, kLimited), 0, 40);
  ExpectRange(ScrollRange({0, 40}, 5, gpstLinear, kLimited), 60, 40);
  ExpectRange(ScrollRange({30, 40}, 0.25, gpstLinear, kLimited), 40, 40);
  // A logarithmic axis scrolls by decades and ignores the limits.
  ExpectRange(ScrollRange({1, 999}, 1.0 / 3, gpstLog10, kLimited), 10, 9990);

  ExpectRange(ZoomRange({0, 100}, 2, gpstLinear), -50, 200);
  ExpectRange(ZoomRange({0, 100}, 0.5, gpstLinear), 25, 50);
  // On a logarithmic axis the factor is a power: 10 / 10^1 and 100 × 10^1.
  ExpectRange(ZoomRange({10, 100}, 1, gpstLog10), 1, 1000);
  // Zero is the edge of the refused values and -1 lies beyond it. A call that returns without
  // throwing is reported by ADD_FAILURE.
  for (double bad : {0.0, -1.0}) {
    try {
      ZoomRange({0, 100}, bad, gpstLinear);
      ADD_FAILURE() << bad;
    } catch (const pf::Exception& e) {
      EXPECT_EQ(e.Message(), "Linear Scale Zoom Factor must be Greater than Zero");
    }
  }

  // Power 1 divides the span by ten about the middle at 50, and power -1 multiplies it by ten,
  // which takes Min to 50 - 500.
  ExpectRange(ZoomByPowerRange({0, 100}, 1, gpstLinear), 45, 10);
  ExpectRange(ZoomByPowerRange({0, 100}, -1, gpstLinear), -450, 1000);
  ExpectRange(ZoomByPowerRange({0, 100}, 0.025, gpstLinear), 50 - 50 / std::pow(10, 0.025),
              100 / std::pow(10, 0.025));
  ExpectRange(ZoomByPowerRange({1, 100}, 1, gpstLog10), 10, 10);
}

TEST(AxisTrackingTest, ZoomToRectAndFit) {
  TgPlotScale s;
  s.StartPixel = 0;
  s.StopPixel = 400;
  // The box is centred on the 400 pixel scale, so its edges at 100 and 300 mean 25 and 75 in every
  // orientation. What the four calls check is that the edges are taken in the right order: a wrong
  // one would give {75, -50}.
  const pf::TRect box{100, 100, 300, 300};
  ExpectRange(ZoomToRectRange(s, box), 25, 50);
  s.ReverseScale = true;
  ExpectRange(ZoomToRectRange(s, box), 25, 50);
  s.Horizontal = false;
  ExpectRange(ZoomToRectRange(s, box), 25, 50);
  s.ReverseScale = false;
  ExpectRange(ZoomToRectRange(s, {0, 0, 400, 400}), 0, 100);

  // With no extents the starting values of the search remain and must not be taken for a range.
  EXPECT_FALSE(FitRange({}));
  EXPECT_FALSE(FitRange({{1E300, -1E300}}));  // a channel without points
  // One distinct value has no width to show, so there is no fit.
  EXPECT_FALSE(FitRange({{5, 5}}));
  // The empty channel must not widen the result; the other two reach from -3 to 10, a span of 13.
  EXPECT_EQ(FitRange({{1E300, -1E300}, {-3, 4}, {2, 10}}), (TgPlotRange{-3, 13}));
}

TEST(AxisTrackingTest, InputSteps) {
  using K = TgPlotAxisStep;
  // Every drag covers 40 pixels of a 400 pixel scale, so only the sign differs: a downward drag
  // counts as negative on a vertical scale, and reversing the scale turns the sign again.
  struct DragCase {
    bool horizontal, reverse;
    pf::TPoint last, now;
    double fraction;
  };
  const DragCase kDrags[] = {
      {true, false, {100, 0}, {140, 0}, 0.1},
      {true, true, {100, 0}, {140, 0}, -0.1},
      {false, false, {0, 100}, {0, 140}, -0.1},
      {false, true, {0, 100}, {0, 140}, 0.1},
  };
  for (const DragCase& c : kDrags)
    EXPECT_DOUBLE_EQ(DragFraction(c.horizontal, c.reverse, c.last, c.now, 400), c.fraction);
  // A scale without length must give 0 instead of dividing by it.
  EXPECT_EQ(DragFraction(true, false, {0, 0}, {50, 0}, 0), 0);

  EXPECT_EQ(DragStep(0.1, false, gpstLinear), (K{K::kScroll, -0.1}));
  EXPECT_EQ(DragStep(0.1, true, gpstLinear), (K{K::kZoomByPower, 0.025}));
  EXPECT_EQ(DragStep(0.1, true, gpstLog10), (K{K::kZoomByPower, 0.2}));

  EXPECT_EQ(WheelStep(0, false, gpstLinear), K{});
  EXPECT_EQ(WheelStep(120, false, gpstLinear), (K{K::kScroll, 0.05}));
  // Three times the usual delta in one call still makes a single step.
  EXPECT_EQ(WheelStep(-360, false, gpstLinear), (K{K::kScroll, -0.05}));
  EXPECT_EQ(WheelStep(120, true, gpstLinear), (K{K::kZoomByPower, 0.025}));
  EXPECT_EQ(WheelStep(-120, true, gpstLog10), (K{K::kZoomByPower, -0.05}));

  namespace pw = platform::window;
  struct KeyCase {
    uint32_t key;
    double value;
  };
  // The last key has no step of its own; its value 0 also tells the loop below to expect kNone in
  // both modes.
  const KeyCase kKeys[] = {{pw::kVkPrior, 1},    {pw::kVkEnd, 1},      {pw::kVkNext, -1},
                           {pw::kVkHome, -1},    {pw::kVkUp, 0.01},    {pw::kVkRight, 0.01},
                           {pw::kVkLeft, -0.01}, {pw::kVkDown, -0.01}, {pw::kVkA, 0}};
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(c.key);
    const K scroll = KeyStep(c.key, false);
    const K zoom = KeyStep(c.key, true);
    EXPECT_EQ(scroll.Amount, c.value);
    EXPECT_EQ(zoom.Amount, c.value);
    EXPECT_EQ(scroll.StepKind, c.value == 0 ? K::kNone : K::kScroll);
    EXPECT_EQ(zoom.StepKind, c.value == 0 ? K::kNone : K::kZoomByPower);
  }

  // A positive wheel notch on a scroll-mode axis of span 100 raises Min by 5.
  const TgPlotScrollLimits free;
  ExpectRange(ApplyAxisStep({0, 100}, WheelStep(120, false, gpstLinear), gpstLinear, free), 5, 100);
  // In zoom mode the same key amount of 1 acts as a power of ten, so the span shrinks from 100 to
  // 10 about 50.
  ExpectRange(ApplyAxisStep({0, 100}, KeyStep(pw::kVkPrior, true), gpstLinear, free), 45, 10);
  // An empty step hands back the range exactly, so this comparison needs no tolerance.
  EXPECT_EQ(ApplyAxisStep({3, 4}, K{}, gpstLinear, free), (TgPlotRange{3, 4}));
}

}  // namespace
}  // namespace brindle
