#include "player/codecs/mesh/normal_table.h"

#include <cmath>
#include <random>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec_result.h"

namespace plenar::qc {
namespace {

double AngleBetween(const float a[3], const Vector3d& b) {
  const double la = std::sqrt(double{a[0]} * a[0] + double{a[1]} * a[1] + double{a[2]} * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
  return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

TEST(NormalTableTest, Layout) {
  CNormalTable table;
  ASSERT_EQ(BuildNormalTable(&table, 2), kQcOk);
  // a = 4, three rings: the poles hold one point each (sin 3.141592653 truncates to 0).
  EXPECT_EQ(table.ring_count, 3);
  EXPECT_EQ(table.ring_point_counts, (std::vector<int32_t>{1, 4, 1}));
  EXPECT_EQ(table.ring_first_index, (std::vector<int32_t>{0, 1, 5}));
  EXPECT_EQ(table.point_count, 6);
  EXPECT_EQ(table.points[2], 1.0f);    // north pole
  EXPECT_EQ(table.points[17], -1.0f);  // south pole
  // Ring 1 starts at azimuth -3.141592653.
  EXPECT_NEAR(table.points[3], -1.0f, 1e-7);

  ASSERT_EQ(BuildNormalTable(&table, 0), kQcOk);  // a single ring: the pole
  EXPECT_EQ(table.point_count, 1);
  EXPECT_EQ(table.points, (std::vector<float>{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(LookupNormalIndex(table, 2.0, -1.0), 0);

  EXPECT_EQ(BuildNormalTable(&table, kMaxNormalTableBits + 1), kQcErrInvalidParameter);
  EXPECT_EQ(table.point_count, 0);
}

TEST(NormalTableTest, LookupClampsItsAngles) {
  CNormalTable table;
  ASSERT_EQ(BuildNormalTable(&table, 4), kQcOk);
  EXPECT_EQ(LookupNormalIndex(table, -1.0, 0.0), 0);
  EXPECT_EQ(LookupNormalIndex(table, std::nan(""), std::nan("")), 0);
  EXPECT_EQ(LookupNormalIndex(table, 10.0, 0.0), table.point_count - 1);
  // The azimuth wraps: +pi and -pi name the same point of a ring.
  EXPECT_EQ(LookupNormalIndex(table, 1.5, kTablePi), LookupNormalIndex(table, 1.5, -kTablePi));
}

TEST(NormalTableTest, NormalEqualToItsReference) {
  CNormalTable table;
  ASSERT_EQ(BuildNormalTable(&table, 6), kQcOk);
  const Vector3d reference = {0.3, -0.4, 0.5};
  const float normal[3] = {0.3f, -0.4f, 0.5f};
  double polar = 1, azimuth = 1;
  NormalToFrameAngles(reference, normal, &polar, &azimuth);
  EXPECT_NEAR(polar, 0.0, 1e-6);
  const int32_t index = LookupNormalIndex(table, polar, azimuth);
  EXPECT_EQ(index, 0);
  float back[3];
  NormalFromFrame(back, reference, &table.points[3 * index]);
  EXPECT_LT(AngleBetween(back, reference), 1e-6);
}

// Every direction comes back within the table's worst case, 8.2 / 2^k radians (half a
// ring apart in polar angle plus half a point apart along the ring), in any frame.
TEST(NormalTableTest, RoundTripWithinTheTableResolution) {
  std::mt19937 random(7);
  std::normal_distribution<float> gauss;
  for (int bits : {1, 3, 6, 9}) {
    SCOPED_TRACE(bits);
    CNormalTable table;
    ASSERT_EQ(BuildNormalTable(&table, bits), kQcOk);
    double worst = 0;
    for (int i = 0; i < 4000; ++i) {
      const float normal[3] = {gauss(random), gauss(random), gauss(random)};
      const Vector3d reference =
          i % 4 == 0 ? Vector3d{0, 0, 1} : Vector3d{gauss(random), gauss(random), gauss(random)};
      double polar = 0, azimuth = 0;
      NormalToFrameAngles(reference, normal, &polar, &azimuth);
      float back[3];
      NormalFromFrame(back, reference, &table.points[3 * LookupNormalIndex(table, polar, azimuth)]);
      worst = std::fmax(worst, AngleBetween(back, {normal[0], normal[1], normal[2]}));
    }
    EXPECT_LE(worst, 8.2 / std::ldexp(1.0, bits));
  }
}

TEST(NormalTableTest, FaceNormals) {
  const float v[3] = {0, 0, 0}, a[3] = {2, 0, 0}, b[3] = {0, 3, 0};
  Vector3d normal;
  EXPECT_TRUE(ComputeFaceNormal(v, a, b, &normal));
  EXPECT_EQ(normal, (Vector3d{0, 0, 1}));
  // A degenerate triangle gives its short vector, unnormalised.
  EXPECT_FALSE(ComputeFaceNormal(v, a, a, &normal));
  EXPECT_EQ(normal, (Vector3d{0, 0, 0}));
}

}  // namespace
}  // namespace plenar::qc
