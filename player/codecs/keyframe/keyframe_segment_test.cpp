/*
 * Checks the fitted segment against hand-picked keys, against degenerate ones and against a
 * reference computed in double precision. The last two tests cover ProgressiveKeyOrder, first with
 * exact orders and then by showing that each result is a permutation. The random keys come from a
 * fixed seed, so a failure repeats on the next run.
 */
#include "player/codecs/keyframe/keyframe_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "player/codecs/keyframe/progressive_key_order.h"

namespace plenar {
namespace {

TEST(KeyframeSegmentTest, FitsThroughItsKeys) {
  struct Case {
    const char* name;
    int32_t t0, t1;
    float y0, y1, a, b;
    bool passes_end;  // the curve reaches y1 at t1
  };
  const Case kCases[] = {
      {"line", 10, 20, 1.0f, 3.0f, 0.0f, 0.0f, true},
      {"cubic", 10, 20, 1.0f, 3.0f, 0.001f, -0.02f, true},
      {"cubic from 0", 0, 30, -2.0f, 5.0f, 0.0005f, 0.01f, true},
      // One coefficient: fitted as the line, evaluated with the coefficient.
      {"quadratic only", 0, 10, 0.0f, 10.0f, 0.0f, 2.0f, false},
      {"cubic only", 0, 10, 0.0f, 10.0f, 0.5f, 0.0f, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CKeyframeSegment segment(c.t0, c.t1, c.y0, c.y1, c.a, c.b);
    EXPECT_EQ(segment.a(), c.a);
    EXPECT_EQ(segment.b(), c.b);
    // The two one-coefficient cases meet y0 only because they start at frame 0, where the cubic
    // and square terms vanish. Started at frame 10 with b = 2, the curve would be off by 200.
    EXPECT_NEAR(segment.ValueAt(c.t0), c.y0, 1e-4);
    if (c.passes_end) {
      EXPECT_NEAR(segment.ValueAt(c.t1), c.y1, 1e-4);
    } else {
      EXPECT_NEAR(segment.slope(), (c.y1 - c.y0) / (c.t1 - c.t0), 1e-6);
      EXPECT_NEAR(segment.offset(), c.y0 - segment.slope() * c.t0, 1e-5);
    }
  }
}

TEST(KeyframeSegmentTest, QuadraticCoefficientAloneKeepsTheLine) {
  const CKeyframeSegment segment(0, 10, 0.0f, 10.0f, 0.0f, 2.0f);
  EXPECT_FLOAT_EQ(segment.slope(), 1.0f);
  EXPECT_FLOAT_EQ(segment.offset(), 0.0f);
  EXPECT_FLOAT_EQ(segment.ValueAt(5), 2.0f * 25 + 5);
}

TEST(KeyframeSegmentTest, SegmentThatDoesNotRunForwardHoldsItsStart) {
  // An end equal to the start would divide by zero in the fit; the other two ends lie before it.
  for (int32_t t1 : {7, 3, -100}) {
    const CKeyframeSegment segment(7, t1, 2.5f, 9.0f, 0.1f, 0.2f);
    // Exact equality is fair here: the other three terms are zero and offset is y0 itself.
    for (int32_t t : {0, 7, 8, 1000}) EXPECT_EQ(segment.ValueAt(t), 2.5f);
  }
}

// Random keys, fitted and evaluated, against the same curve computed in double precision
// from the unrounded fit: only the rounding of slope and offset to floats may differ.
TEST(KeyframeSegmentTest, RandomKeysFollowADoublePrecisionReference) {
  std::mt19937 random(11);
  // Lengths start at 1, so that no segment falls into the constant case.
  std::uniform_int_distribution<int32_t> start(0, 600), length(1, 40);
  std::uniform_real_distribution<float> value(-50.0f, 50.0f), coefficient(-1e-3f, 1e-3f);
  for (int i = 0; i < 500; ++i) {
    const int32_t t0 = start(random), t1 = t0 + length(random);
    const float y0 = value(random), y1 = value(random);
    const float a = coefficient(random), b = coefficient(random);
    const CKeyframeSegment segment(t0, t1, y0, y1, a, b);
    const double s = t0, e = t1;
    // This is the cubic fit whatever the coefficients, so it matches the segment only while a and
    // b are both non-zero.
    const double slope =
        (double{y1} - y0 + a * (s * s * s - e * e * e) + b * (s * s - e * e)) / (e - s);
    const double offset = y0 - slope * s - b * s * s - a * s * s * s;
    for (int32_t t = t0; t <= t1; ++t) {
      const double x = t;
      const double reference = a * x * x * x + b * x * x + slope * x + offset;
      // Float slope and offset near frame 600: relative error 6e-8 of terms up to ~2e5.
      ASSERT_NEAR(segment.ValueAt(t), reference, 0.05) << "t0 " << t0 << " t " << t;
    }
  }
}

// Whole orders are compared, because the sequence matters and not just the set of keys. Four keys
// come in ascending order, while with five key 0 moves to the end. A count of zero or below gives
// an empty order.
TEST(ProgressiveKeyOrderTest, KnownOrders) {
  struct Case {
    int32_t n;
    std::vector<int32_t> order;
  };
  const Case kCases[] = {
      {0, {}},
      {1, {0}},
      {4, {0, 1, 2, 3}},
      {5, {1, 2, 3, 4, 0}},
      {8, {2, 3, 6, 7, 1, 5, 0, 4}},
      {10, {2, 3, 7, 8, 1, 5, 6, 9, 0, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(ProgressiveKeyOrder(c.n), c.order);
  }
  EXPECT_TRUE(ProgressiveKeyOrder(-3).empty());
}

TEST(ProgressiveKeyOrderTest, EveryKeyOnce) {
  for (int32_t n = 1; n <= 700; ++n) {
    const auto order = ProgressiveKeyOrder(n);
    ASSERT_EQ(order.size(), static_cast<size_t>(n));
    // n entries, n distinct values, smallest 0 and largest n - 1 together leave no room for a
    // missing or repeated key.
    const std::set<int32_t> keys(order.begin(), order.end());
    ASSERT_EQ(keys.size(), static_cast<size_t>(n));
    ASSERT_EQ(*keys.begin(), 0);
    ASSERT_EQ(*keys.rbegin(), n - 1);
  }
}

}  // namespace
}  // namespace plenar
