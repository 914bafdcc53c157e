/*
 * Checks CQuaternion and EulerToQuaternion against Eigen, which serves as the independent
 * reference, over random inputs and over hand-picked edge cases. Random tests draw a value, run
 * the member under test, build the expected result with Eigen and compare the two within a
 * tolerance. A quaternion and its negation are the same rotation, so results promised with w ≥ 0
 * are compared with an expectation folded by WithPositiveW, while the others are compared with
 * their sign as it stands. Eigen's four-number constructor takes w first and CQuaternion's takes
 * it last, so the literals of the two types are ordered differently.
 */
#include "player/scene/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "player/scene/maths_test_util.h"

namespace plenar {
namespace {

using testing::NearMatrix;
using testing::NearQuaternion;
using testing::NearVector;
using testing::Random;
using testing::RowMatrix4f;
using testing::ToEigen;
using testing::WithPositiveW;

constexpr int kTrials = 200;
constexpr float kPi = std::numbers::pi_v<float>;

Eigen::Quaternionf AxisAngle(float angle, const Eigen::Vector3f& axis) {
  return Eigen::Quaternionf(Eigen::AngleAxisf(angle, axis));
}

// The rest of the matrix stays identity, so a comparison also covers the zero translation and the
// 1 in element 15.
RowMatrix4f Homogeneous(const Eigen::Matrix3f& r) {
  RowMatrix4f m = RowMatrix4f::Identity();
  m.topLeftCorner<3, 3>() = r;
  return m;
}

TEST(QuaternionTest, InitEulerAppliesXThenYThenZ) {
  Random random(20);
  for (int i = 0; i < kTrials; ++i) {
    const float a = random.Uniform(-kPi, kPi);
    const float b = random.Uniform(-kPi, kPi);
    const float c = random.Uniform(-kPi, kPi);
    CQuaternion q;
    q.InitEuler(a, b, c);
    // In a quaternion product the right-hand factor acts first, so X stands last here. The sign is
    // left unfolded because InitEuler promises none.
    const Eigen::Quaternionf expected = AxisAngle(c, Eigen::Vector3f::UnitZ()) *
                                        AxisAngle(b, Eigen::Vector3f::UnitY()) *
                                        AxisAngle(a, Eigen::Vector3f::UnitX());
    EXPECT_TRUE(NearQuaternion(q, expected));
  }
}

TEST(QuaternionTest, EulerToQuaternionAppliesZThenYThenX) {
  Random random(21);
  for (int i = 0; i < kTrials; ++i) {
    const CVector3 angles = random.Vector(-kPi, kPi);
    const CQuaternion q = EulerToQuaternion(angles);
    // Unlike InitEuler, this function must settle the sign, which is why the expected value below
    // is folded too.
    EXPECT_GE(q.w, 0.0f);
    const Eigen::Quaternionf expected = AxisAngle(angles.x, Eigen::Vector3f::UnitX()) *
                                        AxisAngle(angles.y, Eigen::Vector3f::UnitY()) *
                                        AxisAngle(angles.z, Eigen::Vector3f::UnitZ());
    EXPECT_TRUE(NearQuaternion(q, WithPositiveW(expected)));
  }
}

TEST(QuaternionTest, TheTwoEulerOrdersDifferOnceTwoAnglesAreSet) {
  struct Case {
    CVector3 angles;
    bool same;
  };
  // With a single non-zero angle the other two factors are the identity, so the order cannot
  // matter.
  const Case kCases[] = {
      {{0.7f, 0, 0}, true},     {{0, -1.2f, 0}, true},     {{0, 0, 2.0f}, true},
      {{0.7f, 0.3f, 0}, false}, {{0, 0.3f, -0.5f}, false}, {{0.4f, 0.5f, 0.6f}, false},
  };
  for (const Case& c : kCases) {
    CQuaternion zyx;
    zyx.InitEuler(c.angles.x, c.angles.y, c.angles.z);
    const Eigen::Quaternionf xyz = ToEigen(EulerToQuaternion(c.angles));
    // The dot product of unit quaternions is 1 or -1 for the same rotation, hence the inner
    // absolute value. For angles (0.7, 0.3, 0) only the sign of z differs, which gives 1 - 2(sin
    // 0.35 · sin 0.15)² ≈ 0.995, far outside the tolerance.
    const bool same = std::abs(std::abs(ToEigen(zyx).dot(xyz)) - 1.0f) < 1e-6f;
    EXPECT_EQ(same, c.same) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
  }
}

TEST(QuaternionTest, InitEulerKeepsTheSignOfW) {
  CQuaternion q;
  // The half angle is 2 radians, so w = cos 2 ≈ -0.416 and x = sin 2 ≈ 0.909. The trip through a
  // matrix loses that sign, and FromMatrix returns the negated quaternion with w ≈ 0.416.
  q.InitEuler(4, 0, 0);
  EXPECT_TRUE(NearQuaternion(q, Eigen::Quaternionf(std::cos(2.0f), std::sin(2.0f), 0, 0)));
  EXPECT_LT(q.w, 0.0f);
  CMatrix4x4 m;
  q.ToMatrix(&m);
  CQuaternion back;
  CQuaternion::FromMatrix(m, &back);
  EXPECT_TRUE(NearQuaternion(back, Eigen::Quaternionf(-q.w, -q.x, -q.y, -q.z)));
}

TEST(QuaternionTest, ProductAgreesWithEigenAndDependsOnOrder) {
  Random random(22);
  for (int i = 0; i < kTrials; ++i) {
    const CQuaternion a(random.Uniform(-2, 2), random.Uniform(-2, 2), random.Uniform(-2, 2),
                        random.Uniform(-2, 2));
    const CQuaternion b(random.Uniform(-2, 2), random.Uniform(-2, 2), random.Uniform(-2, 2),
                        random.Uniform(-2, 2));
    CQuaternion product;
    a.Multiply(&product, b);
    // Each component sums four products of factors up to 2 in size, so it can reach 16, and the
    // tolerance grows to match.
    EXPECT_TRUE(NearQuaternion(product, ToEigen(a) * ToEigen(b), 1e-5f * 16));
    // The output may be the left operand itself. Writing a component before all inputs were read
    // would break the exact match with the separate output.
    CQuaternion aliased = a;
    aliased.Multiply(&aliased, b);
    EXPECT_TRUE(NearQuaternion(aliased, ToEigen(product), 0));
  }
  CQuaternion x_then_y;
  CQuaternion y_then_x;
  const CQuaternion qx(std::sin(0.5f), 0, 0, std::cos(0.5f));
  const CQuaternion qy(0, std::sin(0.5f), 0, std::cos(0.5f));
  // Both products share x, y and w; only z differs, at plus or minus sin²(0.5) ≈ 0.23.
  qx.Multiply(&x_then_y, qy);
  qy.Multiply(&y_then_x, qx);
  EXPECT_FALSE(NearQuaternion(x_then_y, ToEigen(y_then_x)));
}

TEST(QuaternionTest, MatrixConversionsAgreeWithEigen) {
  Random random(23);
  for (int i = 0; i < kTrials; ++i) {
    const CQuaternion q = random.UnitQuaternion();
    CMatrix4x4 m;
    q.ToMatrix(&m);
    EXPECT_TRUE(NearMatrix(ToEigen(m), Homogeneous(ToEigen(q).toRotationMatrix())));

    CQuaternion back;
    CQuaternion::FromMatrix(m, &back);
    EXPECT_GE(back.w, 0.0f);
    EXPECT_TRUE(NearQuaternion(back, WithPositiveW(ToEigen(q))));

    // A non-unit quaternion scales the rotation by its squared length.
    const CQuaternion doubled(2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w);
    CMatrix4x4 scaled;
    doubled.ToMatrix(&scaled);
    EXPECT_TRUE(NearMatrix(ToEigen(scaled), 4.0f * ToEigen(m)));
    CQuaternion from_scaled;
    CQuaternion::FromMatrix(scaled, &from_scaled);
    // The length survives the round trip. The four diagonal elements sum to 4w² for the unit
    // quaternion and to 16w² here, whose root yields the doubled w.
    EXPECT_TRUE(NearQuaternion(from_scaled, WithPositiveW(ToEigen(doubled))));
  }
}

TEST(QuaternionTest, FromMatrixEdgeCases) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    RowMatrix4f matrix;
    Eigen::Quaternionf expected;  // w, x, y, z
  };
  // Half turns have w = 0, so the other components cannot be found by dividing by w.
  RowMatrix4f nan_matrix;
  nan_matrix.setConstant(kNaN);
  const Case kCases[] = {
      {"identity", RowMatrix4f::Identity(), {1, 0, 0, 0}},
      {"half turn about x", RowMatrix4f(Eigen::Vector4f(1, -1, -1, 1).asDiagonal()), {0, 1, 0, 0}},
      {"half turn about z", RowMatrix4f(Eigen::Vector4f(-1, -1, 1, 1).asDiagonal()), {0, 0, 0, 1}},
      {"all NaN", nan_matrix, {1, 0, 0, 0}},
      {"zero", RowMatrix4f::Zero(), {1, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starting from sevens exposes a path that returns without writing the output.
    CQuaternion q(7, 7, 7, 7);
    CQuaternion::FromMatrix(testing::FromEigen(c.matrix), &q);
    EXPECT_TRUE(NearQuaternion(q, c.expected, 0));
  }
  CQuaternion identity(5, 5, 5, 5);
  identity.InitIdentity();
  CMatrix4x4 m;
  identity.ToMatrix(&m);
  EXPECT_EQ(ToEigen(m), RowMatrix4f::Identity());
}

TEST(QuaternionTest, SlerpAgreesWithEigen) {
  Random random(24);
  for (int i = 0; i < kTrials; ++i) {
    const CQuaternion a = random.UnitQuaternion();
    const CQuaternion b = random.UnitQuaternion();
    const float t = random.Uniform(0, 1);
    CQuaternion out;
    a.Slerp(&out, b, t);
    // No sign folding is needed: both sides keep the first quaternion as given and turn only the
    // second.
    const Eigen::Quaternionf expected = ToEigen(a).slerp(t, ToEigen(b));
    // Eigen turns the second quaternion round for the shorter arc as well.
    EXPECT_TRUE(NearQuaternion(out, expected, 1e-4f));
  }
}

TEST(QuaternionTest, SlerpEnds) {
  const CQuaternion a = Random(25).UnitQuaternion();
  CQuaternion b = Random(26).UnitQuaternion();
  if (ToEigen(a).dot(ToEigen(b)) < 0) b = {-b.x, -b.y, -b.z, -b.w};  // same hemisphere
  const CQuaternion minus_b(-b.x, -b.y, -b.z, -b.w);
  struct Case {
    const char* name;
    CQuaternion other;
    float t;
    CQuaternion expected;
  };
  // Interpolating between equal quaternions has a zero angle, where the usual sine weights would
  // be 0/0; the result must stay put even for t = 7.
  const Case kCases[] = {
      {"t = 0", b, 0.0f, a},
      {"t = 1", b, 1.0f, b},
      {"opposite sign, shorter arc", minus_b, 1.0f, b},
      {"same quaternion", a, 0.3f, a},
      {"same quaternion beyond the ends", a, 7.0f, a},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQuaternion out;
    a.Slerp(&out, c.other, c.t);
    EXPECT_TRUE(NearQuaternion(out, ToEigen(c.expected), 1e-5f));
  }
}

TEST(QuaternionTest, RotateVectorAgreesWithEigenWhateverTheLength) {
  Random random(27);
  for (int i = 0; i < kTrials; ++i) {
    const CQuaternion q = random.UnitQuaternion();
    const CVector3 v = random.Vector(-5, 5);
    const Eigen::Vector3f expected = ToEigen(q) * Eigen::Vector3f(v.x, v.y, v.z);
    CVector3 out;
    q.RotateVector(&out, v.x, v.y, v.z);
    EXPECT_TRUE(NearVector(out, expected));
    // The squared length is 9, so leaving out the normalisation would give a vector nine times too
    // long.
    const CQuaternion scaled(3 * q.x, 3 * q.y, 3 * q.z, 3 * q.w);
    scaled.RotateVector(&out, v.x, v.y, v.z);
    EXPECT_TRUE(NearVector(out, expected));
  }
  // A quarter turn about z must take +x to +y, which pins the rotation sense without relying on
  // Eigen.
  const CQuaternion quarter_z(0, 0, std::sin(kPi / 4), std::cos(kPi / 4));
  CVector3 out;
  quarter_z.RotateVector(&out, 1, 0, 0);
  EXPECT_TRUE(NearVector(out, {0, 1, 0}));
}

TEST(QuaternionTest, NormalizeAndComponents) {
  CQuaternion q(1, 2, 3, 4);
  q.Normalize();
  EXPECT_TRUE(NearQuaternion(q, Eigen::Quaternionf(4, 1, 2, 3).normalized()));

  // Dividing by the zero length would give NaN, so the identity is expected exactly.
  CQuaternion zero(0, 0, 0, 0);
  zero.Normalize();
  EXPECT_TRUE(NearQuaternion(zero, Eigen::Quaternionf::Identity(), 0));

  CQuaternion c(10, 20, 30, 40);
  struct Case {
    int index;
    float value;
  };
  // Indices 4 and -1 lie outside the range and must fall back to x.
  for (const Case& k :
       {Case{0, 10}, Case{1, 20}, Case{2, 30}, Case{3, 40}, Case{4, 10}, Case{-1, 10}}) {
    EXPECT_EQ(*c.Component(k.index), k.value) << k.index;
  }
  CQuaternion assigned;
  assigned.Assign(c);
  EXPECT_TRUE(NearQuaternion(assigned, ToEigen(c), 0));
}

}  // namespace
}  // namespace plenar
