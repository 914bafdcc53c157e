/*
 * Checks the default view matrix of a projection, how moving the eye alters it, and that a
 * horizontal range reads back as it was set.
 */
#include "player/scene/projection.h"

#include <gtest/gtest.h>

namespace plenar {
namespace {

TEST(ProjectionTest, DefaultViewMatrixScalesByWindowAndFar) {
  CProjection p;
  CMatrix4x4 m;
  p.GetViewMatrix(&m);
  // 2·1/(1·50), 2·1/(0.75·50), 1/50, and the reference distance moved into depth.
  const float expected[16] = {0.04f,  0, 0, 0, 0, 2.0f / 37.5f, 0, 0, 0, 0, 0.02f,
                              -0.02f, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i], expected[i]) << i;
}

TEST(ProjectionTest, MovingTheEyeChangesOnlyTheTranslation) {
  CProjection p;
  CMatrix4x4 a, b;
  p.GetViewMatrix(&a);
  p.SetEye(1, 2, 3);
  p.GetViewMatrix(&b);
  // The indices left out, 3, 7 and 11, hold the translation. An eye at x = 1 with scale 0.04 gives
  // -0.04, and depth goes from -0.02 to -0.08.
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15}) EXPECT_EQ(a.m[i], b.m[i]) << i;
  EXPECT_FLOAT_EQ(b.m[3], -0.04f);
  EXPECT_FLOAT_EQ(b.m[7], -2 * 2.0f / 37.5f);
  EXPECT_FLOAT_EQ(b.m[11], -0.02f - 3 * 0.02f);
}

TEST(ProjectionTest, RangesRoundTripThroughExtentAndCentre) {
  CProjection p;
  p.SetHorizontalRange(-2, 4);
  float lo = 0, hi = 0;
  p.GetHorizontalRange(&lo, &hi);
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 4);
  EXPECT_EQ(p.GetHorizontalExtent(), 6);
}

}  // namespace
}  // namespace plenar
