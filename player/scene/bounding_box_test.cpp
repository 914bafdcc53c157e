/*
 * Checks the box's extents, corner numbering, face triangles, transforms, unions and growth.
 * Expected values are either worked out by hand for small boxes or computed with Eigen for
 * matrices and points from a seeded Random. Extents that are merely copied or compared are tested
 * exactly, while transformed ones get NearVector's default tolerance. Several tests first fill a
 * box with unrelated values, so that anything left over would show.
 */
#include "player/scene/bounding_box.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "player/scene/maths_test_util.h"

namespace plenar {
namespace {

using testing::NearVector;
using testing::Random;
using testing::ToEigen;

void ExpectExtents(const CBoundingBox& box, float x_min, float x_max, float y_min, float y_max,
                   float z_min, float z_max) {
  EXPECT_EQ(box.x_min, x_min);
  EXPECT_EQ(box.x_max, x_max);
  EXPECT_EQ(box.y_min, y_min);
  EXPECT_EQ(box.y_max, y_max);
  EXPECT_EQ(box.z_min, z_min);
  EXPECT_EQ(box.z_max, z_max);
}

void ExpectZero(const CVector3 corners[8]) {
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(NearVector(corners[i], {0, 0, 0}, 0)) << i;
}

void ExpectEmpty(const CBoundingBox& box) {
  EXPECT_TRUE(box.IsEmpty());
  ExpectExtents(box, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX);
}

TEST(BoundingBoxTest, EmptyBoxStaysEmpty) {
  CBoundingBox box;
  ExpectEmpty(box);
  ExpectZero(box.corners);
  ExpectZero(box.world_corners);

  CMatrix4x4 m = Random(30).Matrix();
  box.Transform(m);
  ExpectZero(box.world_corners);
  // Starts as a box with content, so the checks below prove that the output is really emptied.
  CBoundingBox moved(1, 2, 3, 4, 5, 6);
  box.TransformedBounds(&moved, m);
  ExpectEmpty(moved);
  ExpectZero(moved.corners);
}

TEST(BoundingBoxTest, CornersFollowTheBitNumbering) {
  const CBoundingBox box(-1, 2, -0.5f, 0.5f, 0, 3);
  // Corner 5, for example, has bits 2 and 0 set: minimum x, maximum y and minimum z, which is (-1,
  // 0.5, 0).
  const Eigen::Vector3f kExpected[8] = {
      {2, 0.5f, 3},  {2, 0.5f, 0},  {2, -0.5f, 3},  {2, -0.5f, 0},
      {-1, 0.5f, 3}, {-1, 0.5f, 0}, {-1, -0.5f, 3}, {-1, -0.5f, 0},
  };
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(NearVector(box.corners[i], kExpected[i], 0)) << i;
  ExpectZero(box.world_corners);
}

TEST(BoundingBoxTest, FaceTrianglesFaceOutwards) {
  // A triangle faces the side opposite to (v1 - v0) x (v2 - v0): that cross product must
  // point into the box, and the three corners must lie on one face.
  const CBoundingBox box(-1, 2, -0.5f, 0.5f, 0, 3);
  const Eigen::Vector3f centre(0.5f, 0, 1.5f);
  for (const auto& triangle : CBoundingBox::kTriangles) {
    Eigen::Vector3f v[3];
    for (int j = 0; j < 3; ++j) {
      const CVector3& c = box.corners[triangle[j]];
      v[j] = {c.x, c.y, c.z};
    }
    const Eigen::Vector3f normal = (v[1] - v[0]).cross(v[2] - v[0]);
    // The vector from the centre to v[0] points out of the box, so a negative product means the
    // normal points in. For triangle {0, 1, 3} the normal is (-3, 0, 0) and the vector (1.5, 0.5,
    // 1.5), giving -4.5.
    EXPECT_LT(normal.dot(v[0] - centre), 0.0f);
    // A normal with a single non-zero component is parallel to an axis, so the three corners lie
    // on one face.
    EXPECT_EQ((normal.array() != 0).count(), 1);
  }
}

TEST(BoundingBoxTest, TransformMovesEveryCorner) {
  Random random(31);
  for (int i = 0; i < 100; ++i) {
    CBoundingBox box(-1, 2, -0.5f, 0.5f, 0, 3);
    const CMatrix4x4 m = random.Matrix();
    box.Transform(m);
    const Eigen::Affine3f affine(ToEigen(m));
    for (int c = 0; c < 8; ++c) {
      const CVector3& p = box.corners[c];
      EXPECT_TRUE(NearVector(box.world_corners[c], affine * Eigen::Vector3f(p.x, p.y, p.z)));
    }
    // Transform may write only the world corners; the extents must come through unchanged.
    ExpectExtents(box, -1, 2, -0.5f, 0.5f, 0, 3);
    EXPECT_EQ(box.GetWorldCorners(), box.world_corners);
  }
}

TEST(BoundingBoxTest, TransformedBoundsEncloseTheMovedCorners) {
  Random random(32);
  for (int i = 0; i < 100; ++i) {
    CBoundingBox box(-1, 2, -0.5f, 0.5f, 0, 3);
    const CMatrix4x4 m = random.Matrix();
    const Eigen::Affine3f affine(ToEigen(m));
    Eigen::AlignedBox3f expected;
    // The reference moves each corner separately, whereas the box works from its centre and
    // half-axes, so the two routes check each other.
    for (const CVector3& p : box.corners) expected.extend(affine * Eigen::Vector3f(p.x, p.y, p.z));
    CBoundingBox out;
    box.TransformedBounds(&out, m);
    EXPECT_TRUE(NearVector({out.x_min, out.y_min, out.z_min}, expected.min()));
    EXPECT_TRUE(NearVector({out.x_max, out.y_max, out.z_max}, expected.max()));
    ExpectZero(out.corners);
    ExpectZero(out.world_corners);

    box.TransformedBounds(&box, m);  // in place
    // The box was both input and output, and must match the result computed into a separate box.
    EXPECT_EQ(box.x_min, out.x_min);
    EXPECT_EQ(box.z_max, out.z_max);
  }
}

TEST(BoundingBoxTest, Union) {
  const CBoundingBox a(-1, 2, -0.5f, 0.5f, 0, 3);
  const CBoundingBox b(0.5f, 4, -2, 0, 1, 2);
  CBoundingBox out(9, 9, 9, 9, 9, 9);
  a.Union(&out, b);
  // Each bound comes from whichever box reaches further: x_max = 4 and y_min = -2 from b, the
  // other four from a.
  ExpectExtents(out, -1, 4, -2, 0.5f, 0, 3);
  ExpectZero(out.corners);

  const CBoundingBox empty;
  // The empty box is tried on either side, as both orders must give the extents of a.
  empty.Union(&out, a);
  ExpectExtents(out, -1, 2, -0.5f, 0.5f, 0, 3);
  a.Union(&out, empty);
  ExpectExtents(out, -1, 2, -0.5f, 0.5f, 0, 3);
  empty.Union(&out, empty);
  ExpectEmpty(out);
}

TEST(BoundingBoxTest, FromVertices) {
  Random random(33);
  std::vector<CVector3> points;
  for (int i = 0; i < 9; ++i) points.push_back(random.Vector(-10, 10));
  // Every prefix from one to nine points is tried, so a single point, whose minima equal its
  // maxima, is included.
  for (int count = 1; count <= 9; ++count) {
    Eigen::AlignedBox3f expected;
    for (int i = 0; i < count; ++i) {
      expected.extend(Eigen::Vector3f(points[i].x, points[i].y, points[i].z));
    }
    CBoundingBox box;
    box.FromVertices(points.data(), count);
    EXPECT_TRUE(NearVector({box.x_min, box.y_min, box.z_min}, expected.min(), 0)) << count;
    EXPECT_TRUE(NearVector({box.x_max, box.y_max, box.z_max}, expected.max(), 0)) << count;
    // Corner 7 has all three bits set and so holds the three minima.
    EXPECT_TRUE(NearVector(box.corners[7], expected.min(), 0));
  }

  CBoundingBox none(1, 2, 3, 4, 5, 6);
  none.FromVertices(points.data(), 0);
  ExpectEmpty(none);
  // Corner 0 takes the maxima, which are the negative extremes in an empty box. FromVertices
  // derives the corners even here, unlike a plain Reset, which leaves them zero.
  EXPECT_TRUE(NearVector(none.corners[0], {-FLT_MAX, -FLT_MAX, -FLT_MAX}, 0));
  EXPECT_TRUE(NearVector(none.corners[7], {FLT_MAX, FLT_MAX, FLT_MAX}, 0));
}

TEST(BoundingBoxTest, ExtendDerivesCornersOnlyWhenAnExtentChanges) {
  CBoundingBox box(0, 1, 0, 1, 0, 1);
  // A false corner serves as a marker: it survives as long as the corners are not derived again.
  box.corners[0] = {9, 9, 9};
  box.Extend(0.5f, 1, 0);  // inside or on the boundary: nothing changes
  EXPECT_TRUE(NearVector(box.corners[0], {9, 9, 9}, 0));
  // x = 2 raises x_max and y = -1 lowers y_min, while z stays inside. The corners are rebuilt and
  // the marker gives way to (2, 1, 1).
  box.Extend(2, -1, 0.5f);
  ExpectExtents(box, 0, 2, -1, 1, 0, 1);
  EXPECT_TRUE(NearVector(box.corners[0], {2, 1, 1}, 0));

  CBoundingBox grown;
  grown.Extend(1, 2, 3);
  ExpectExtents(grown, 1, 1, 2, 2, 3, 3);
  // A box around one point has equal bounds, and IsEmpty asks for a minimum above the maximum.
  EXPECT_FALSE(grown.IsEmpty());
}

}  // namespace
}  // namespace plenar
