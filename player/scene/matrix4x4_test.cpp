/*
 * Checks the transform type's arithmetic against Eigen, or against results worked out by hand. The
 * random tests build matrices, run one operation, and compare the result with the same operation
 * on the Eigen copies. The comparison is exact where the operation only moves elements or rounds
 * once, and within a tolerance where the order of sums may differ. Other tests pin down the edge
 * rules: outputs that alias operands, singular input, indices out of range, and elements an
 * operation must leave alone. The tests share no state, so their order does not matter.
 */
#include "player/scene/matrix4x4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "player/scene/maths_test_util.h"

namespace plenar {
namespace {

using testing::FromEigen;
using testing::NearMatrix;
using testing::NearVector;
using testing::Random;
using testing::RowMatrix4f;
using testing::ToEigen;

constexpr int kTrials = 200;
constexpr float kPi = std::numbers::pi_v<float>;

CMatrix4x4 Identity() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

// Written out from the elements rather than through TransformPoint, so the direction and shear
// checks do not depend on that function. There is no division by w, so it suits only matrices
// whose bottom row is 0, 0, 0, 1.
CVector3 Apply(const CMatrix4x4& m, float x, float y, float z) {
  return {m.m[0] * x + m.m[1] * y + m.m[2] * z + m.m[3],
          m.m[4] * x + m.m[5] * y + m.m[6] * z + m.m[7],
          m.m[8] * x + m.m[9] * y + m.m[10] * z + m.m[11]};
}

TEST(MatrixTest, ProductTransposeAndScaleAgreeWithEigen) {
  Random random(1);
  for (int i = 0; i < kTrials; ++i) {
    const CMatrix4x4 a = random.Matrix();
    const CMatrix4x4 b = random.Matrix();
    CMatrix4x4 product;
    a.Multiply(&product, b);
    EXPECT_TRUE(NearMatrix(ToEigen(product), ToEigen(a) * ToEigen(b)));

    CMatrix4x4 t;
    a.Transposed(&t);
    // Exact, unlike the product above: transposing only moves elements, and scaling rounds each
    // element once.
    EXPECT_EQ(ToEigen(t), ToEigen(a).transpose());
    CMatrix4x4 s;
    a.Scaled(&s, 2.5f);
    EXPECT_EQ(ToEigen(s), ToEigen(a) * 2.5f);
  }
}

TEST(MatrixTest, ProductMayWriteIntoEitherOperand) {
  Random random(2);
  const CMatrix4x4 a = random.Matrix();
  const CMatrix4x4 b = random.Matrix();
  CMatrix4x4 separate;
  a.Multiply(&separate, b);

  CMatrix4x4 left = a;
  EXPECT_EQ(left.Multiply(&left, b), &left);
  CMatrix4x4 right = b;
  // Here the output is the right-hand operand. Storing elements as they are computed would
  // overwrite columns of b that later rows still need.
  a.Multiply(&right, right);
  CMatrix4x4 by = a;
  by.MultiplyBy(b);
  for (const CMatrix4x4* result : {&left, &right, &by}) {
    // Exact equality is right because aliasing must not change the arithmetic, not even its
    // rounding.
    EXPECT_EQ(ToEigen(*result), ToEigen(separate));
  }
  CMatrix4x4 transposed = a;
  transposed.Transposed(&transposed);
  EXPECT_EQ(ToEigen(transposed), ToEigen(a).transpose());
}

TEST(MatrixTest, DeterminantAdjugateAndInverseAgreeWithEigen) {
  Random random(3);
  for (int i = 0; i < kTrials; ++i) {
    const CMatrix4x4 a = random.Invertible();
    const RowMatrix4f e = ToEigen(a);
    // The tolerance scales with the determinant, so large and small determinants are held to the
    // same relative precision.
    EXPECT_NEAR(a.Determinant(), e.determinant(), 1e-5f * std::abs(e.determinant()));

    CMatrix4x4 adjugate;
    a.Adjugate(&adjugate);
    // For an invertible matrix the adjugate equals inverse times determinant, which gives a
    // reference computed by a different route.
    EXPECT_TRUE(NearMatrix(ToEigen(adjugate), e.inverse() * e.determinant(), 1e-4f));

    CMatrix4x4 inverse;
    a.Inverse(&inverse);
    EXPECT_TRUE(NearMatrix(ToEigen(inverse), e.inverse()));
    CMatrix4x4 round_trip;
    a.Multiply(&round_trip, inverse);
    EXPECT_TRUE(NearMatrix(ToEigen(round_trip), RowMatrix4f::Identity()));

    CMatrix4x4 in_place = a;
    in_place.Inverse(&in_place);
    EXPECT_EQ(ToEigen(in_place), ToEigen(inverse));
  }
}

// Each element of the adjugate by cofactor expansion along the minor's first row, in the
// order of operations whose results stored pictures were drawn with: every bit counts,
// signed zeros and infinities from infinite or huge elements too. Which NaN comes out
// where two meet depends on the operand order the compiler picks, so a NaN is only
// checked to be one.
TEST(MatrixTest, AdjugateKeepsItsOrderOfOperations) {
  Random random(6);
  const float kSpecial[] = {0.0f,    -0.0f,    1.0f,     -1.0f,     1e30f, -1e30f, 1e-40f,
                            FLT_MAX, -FLT_MAX, INFINITY, -INFINITY, NAN,   3.0f,   -0.5f};
  constexpr int kSpecialCount = sizeof kSpecial / sizeof kSpecial[0];
  // Three phases of 200 trials: ordinary matrices, then matrices with some special elements, then
  // matrices made wholly of special values.
  for (int i = 0; i < 3 * kTrials; ++i) {
    CMatrix4x4 a = i % 2 ? random.Matrix() : random.Invertible();
    if (i >= kTrials) {
      // A few elements, or all of them past 2 kTrials, from the special values.
      for (int k = 0; k < 16; ++k) {
        // Spreads the choices without further random draws. For i = 200, elements 0 to 4 get picks
        // 0, 2, 4, 6 and 8: the first four become 0, 1, 1e30 and 1e-40, and the fifth stays random
        // because 8 is not below 7. The middle phase therefore uses just the first seven special
        // values; infinities, NaN and FLT_MAX enter in the last phase.
        const int pick = (i * 7 + k * 5 + (i >> 3) * k) % (2 * kSpecialCount);
        if (i >= 2 * kTrials || pick < kSpecialCount / 2) a.m[k] = kSpecial[pick % kSpecialCount];
      }
    }
    CMatrix4x4 adjugate;
    a.Adjugate(&adjugate);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        int rows[3], cols[3];
        // Lists the three rows that remain once row r is struck out, in ascending order: r = 1
        // gives 0, 2, 3. The columns are treated alike.
        for (int k = 0, n = 0; k < 4; ++k) {
          if (k != r) rows[n++] = k;
        }
        for (int k = 0, n = 0; k < 4; ++k) {
          if (k != c) cols[n++] = k;
        }
        const auto at = [&](int y, int x) { return a.m[4 * rows[y] + cols[x]]; };
        const float minor = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                            at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                            at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
        // Negation flips the sign bit even of a zero, so a minor of 0 at an odd position must come
        // out as -0.
        const float expected = (r + c) % 2 == 0 ? minor : -minor;
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(adjugate.m[4 * c + r])) << "trial " << i;
          continue;
        }
        // The index is transposed: the cofactor of row r, column c belongs in row c, column r, so
        // r = 0, c = 1 is found in element 4. Bits are compared because == would accept 0 for -0.
        EXPECT_EQ(std::bit_cast<uint32_t>(adjugate.m[4 * c + r]), std::bit_cast<uint32_t>(expected))
            << "trial " << i << " row " << r << " column " << c;
      }
    }
  }
}

TEST(MatrixTest, SingularMatrixInvertsToIdentity) {
  CMatrix4x4 zero;
  CMatrix4x4 repeated_row = Random(4).Matrix();
  // SetRow counts from 1, so this makes the third row (elements 8 to 11) a copy of the first.
  repeated_row.SetRow(3, repeated_row.m[0], repeated_row.m[1], repeated_row.m[2],
                      repeated_row.m[3]);
  for (const CMatrix4x4* singular : {&zero, &repeated_row}) {
    // The identity result applies only to a determinant of exactly 0, so a rounding residue here
    // would make the check below meaningless.
    ASSERT_EQ(singular->Determinant(), 0.0f);
    // Starts from unrelated contents, so the identity has to be written and cannot be left over.
    CMatrix4x4 inverse = Random(5).Matrix();
    singular->Inverse(&inverse);
    EXPECT_EQ(ToEigen(inverse), RowMatrix4f::Identity());
  }
}

TEST(MatrixTest, NearlySingularMatrixGivesLargeFiniteInverse) {
  struct Case {
    const char* name;
    float scale;  // the first two diagonal elements
  };
  // 1e-20 squared is a subnormal determinant, whose reciprocal overflows a float.
  for (const Case& c : {Case{"normal determinant", 1e-10f}, Case{"subnormal", 1e-20f}}) {
    SCOPED_TRACE(c.name);
    CMatrix4x4 m = Identity();
    m.m[0] = m.m[5] = c.scale;
    // The upper 2×2 block is s, s/2 over 0, s. Its determinant is s² and its inverse has 1/s on
    // the diagonal and -0.5/s beside it. For s = 1e-20 those elements are near 1e20, well within a
    // float, although 1/s² is not.
    m.m[1] = 0.5f * c.scale;
    CMatrix4x4 inverse;
    m.Inverse(&inverse);
    for (float e : inverse.m) EXPECT_TRUE(std::isfinite(e));
    EXPECT_NEAR(inverse.m[0], 1.0f / c.scale, 1e-5f / c.scale);
    EXPECT_NEAR(inverse.m[1], -0.5f / c.scale, 1e-5f / c.scale);
  }
}

TEST(MatrixTest, AxisRotationsAgreeWithEigen) {
  Random random(6);
  for (int i = 0; i < kTrials; ++i) {
    const float angle = random.Uniform(-2 * kPi, 2 * kPi);
    const Eigen::Matrix3f expected[3] = {testing::RotX(angle), testing::RotY(angle),
                                         testing::RotZ(angle)};
    for (int16_t axis = 0; axis < 3; ++axis) {
      CMatrix4x4 m;
      m.SetAxisRotation(angle, axis);
      // Starting from the identity also checks that the translation and bottom row carry nothing
      // from the rotation.
      RowMatrix4f e = RowMatrix4f::Identity();
      e.topLeftCorner<3, 3>() = expected[axis];
      EXPECT_TRUE(NearMatrix(ToEigen(m), e)) << "axis " << axis;
    }
  }
}

TEST(MatrixTest, AxisRotationTurnsCounterClockwise) {
  struct Case {
    int16_t axis;
    CVector3 from;
    Eigen::Vector3f to;
  };
  // A right-handed quarter turn takes each axis to the next in cyclic order: X to Y about Z, Y to
  // Z about X, Z to X about Y. A flipped sine sign would give the opposite direction.
  const Case kCases[] = {
      {2, {1, 0, 0}, {0, 1, 0}},
      {0, {0, 1, 0}, {0, 0, 1}},
      {1, {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case& c : kCases) {
    CMatrix4x4 m;
    m.SetAxisRotation(kPi / 2, c.axis);
    EXPECT_TRUE(NearVector(Apply(m, c.from.x, c.from.y, c.from.z), c.to)) << c.axis;
  }
  for (int16_t axis : {-1, 3}) {
    CMatrix4x4 m = Random(7).Matrix();
    const CMatrix4x4 before = m;
    m.SetAxisRotation(1.0f, axis);
    EXPECT_EQ(ToEigen(m), ToEigen(before)) << axis;
  }
}

TEST(MatrixTest, ArbitraryAxisRotationAgreesWithEigen) {
  Random random(8);
  for (int i = 0; i < kTrials; ++i) {
    const CVector3 axis = random.Vector(-3, 3);
    const float angle = random.Uniform(-2 * kPi, 2 * kPi);
    CMatrix4x4 m;
    m.SetRotation(axis, angle);
    RowMatrix4f e = RowMatrix4f::Identity();
    // Only Eigen's axis is normalised here; SetRotation gets the raw one and must cope with its
    // length.
    e.topLeftCorner<3, 3>() =
        Eigen::AngleAxisf(angle, Eigen::Vector3f(axis.x, axis.y, axis.z).normalized())
            .toRotationMatrix();
    EXPECT_TRUE(NearMatrix(ToEigen(m), e));
  }
  CMatrix4x4 zero_axis;
  zero_axis.SetRotation({0, 0, 0}, 0.5f);
  RowMatrix4f expected = RowMatrix4f::Zero();
  expected.diagonal() << std::cos(0.5f), std::cos(0.5f), std::cos(0.5f), 1.0f;
  EXPECT_EQ(ToEigen(zero_axis), expected);
}

TEST(MatrixTest, ScaleShearAndTranslation) {
  CMatrix4x4 scale = Random(9).Matrix();
  scale.SetScale({2, 3, 4});
  EXPECT_EQ(ToEigen(scale), RowMatrix4f(Eigen::Vector4f(2, 3, 4, 1).asDiagonal()));

  CMatrix4x4 shear;
  shear.SetShear(0.5f, -2.0f);
  // By hand: x = 1 + 0.5·2 = 2, y = 1 - 2·2 = -3, and z stays 2.
  EXPECT_TRUE(NearVector(Apply(shear, 1, 1, 2), {2, -3, 2}));

  CMatrix4x4 m = Identity();
  m.SetTranslation(1, 2, 3);
  EXPECT_EQ(m.m[3], 1);
  EXPECT_EQ(m.m[7], 2);
  EXPECT_EQ(m.m[11], 3);
  EXPECT_TRUE(NearVector(m.GetTranslation(), {1, 2, 3}));
  CMatrix4x4 other = Identity();
  other.CopyTranslation(m);
  EXPECT_TRUE(NearVector(other.GetTranslation(), {1, 2, 3}));
  other.ClearTranslation();
  EXPECT_EQ(ToEigen(other), RowMatrix4f::Identity());
}

TEST(MatrixTest, ElementAccessIsOneBasedExceptElementAt) {
  CMatrix4x4 m;
  // Each element holds its index plus one, so a value read back tells where it came from.
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i + 1);
  struct Case {
    int row, col;
    float get;    // Get (1-based)
    int element;  // index ElementAt (0-based) points at
  };
  const Case kCases[] = {
      {1, 1, 1, 5}, {1, 4, 4, 0},  {4, 4, 16, 0}, {2, 3, 7, 11}, {0, 1, 0, 1},
      {5, 5, 0, 0}, {3, 0, 0, 12}, {4, 0, 0, 0},  {-1, 2, 0, 0}, {0, 0, 0, 0},
  };
  // The same pair is read under both conventions. Row 2, column 3 is element 6 for Get, hence 7,
  // but element 11 for ElementAt. Row 3, column 0 is invalid for Get yet is element 12 for
  // ElementAt.
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.col);
    EXPECT_EQ(m.Get(c.row, c.col), c.get);
    EXPECT_EQ(m.ElementAt(c.row, c.col), &m.m[c.element]);
  }

  const CMatrix4x4 before = m;
  m.Set(5, 1, 99);
  m.Set(1, 0, 99);
  m.SetRow(0, 9, 9, 9, 9);
  m.SetColumn(5, 9, 9, 9, 9);
  EXPECT_EQ(ToEigen(m), ToEigen(before));

  m.Set(2, 4, -1);
  EXPECT_EQ(m.m[7], -1);
  m.SetRow(3, 21, 22, 23, 24);
  EXPECT_EQ(ToEigen(m).row(2), Eigen::RowVector4f(21, 22, 23, 24));
  m.SetColumn(2, 31, 32, 33, 34);
  EXPECT_EQ(ToEigen(m).col(1), Eigen::Vector4f(31, 32, 33, 34));
}

TEST(MatrixTest, RotationProductAddsTranslationsAndKeepsBottomRow) {
  Random random(10);
  for (int i = 0; i < 20; ++i) {
    const CMatrix4x4 a = random.Matrix();
    const CMatrix4x4 b = random.Matrix();
    CMatrix4x4 out = random.Matrix();
    const CMatrix4x4 before = out;
    MultiplyRotationsAddTranslations(a, b, &out);
    const RowMatrix4f ea = ToEigen(a);
    const RowMatrix4f eb = ToEigen(b);
    const RowMatrix4f eo = ToEigen(out);
    const Eigen::Matrix3f linear = ea.topLeftCorner<3, 3>() * eb.topLeftCorner<3, 3>();
    EXPECT_LT((eo.topLeftCorner<3, 3>() - linear).cwiseAbs().maxCoeff(), 1e-5f);
    // The translations simply add; a full product would first turn b's translation by a's 3×3
    // part.
    const Eigen::Vector3f translation = ea.col(3).head<3>() + eb.col(3).head<3>();
    EXPECT_EQ(Eigen::Vector3f(eo.col(3).head<3>()), translation);
    EXPECT_EQ(eo.row(3), ToEigen(before).row(3));

    CMatrix4x4 aliased = a;
    MultiplyRotationsAddTranslations(aliased, b, &aliased);
    // Only three rows are compared: the bottom row is preserved, so the aliased result keeps a's
    // while out keeps its own.
    EXPECT_TRUE(ToEigen(aliased).topRows<3>() == eo.topRows<3>());
  }
}

TEST(MatrixTest, ConjugateByRotationAgreesWithEigen) {
  Random random(11);
  for (int i = 0; i < kTrials; ++i) {
    CMatrix4x4 frame;
    frame.SetRotation(random.Vector(-1, 1), random.Uniform(-kPi, kPi));
    frame.SetTranslation(5, 6, 7);  // ignored
    const CMatrix4x4 m = random.Matrix();
    CMatrix4x4 out;
    m.ConjugateByRotation(&out, frame);

    const Eigen::Matrix3f r = ToEigen(frame).topLeftCorner<3, 3>();
    const Eigen::Matrix3f l = ToEigen(m).topLeftCorner<3, 3>();
    RowMatrix4f expected = RowMatrix4f::Identity();
    expected.topLeftCorner<3, 3>() = r * l * r.inverse();
    // Only m's translation is turned by r, so a contribution from the frame's 5, 6, 7 would show
    // up here.
    expected.topRightCorner<3, 1>() = r * ToEigen(m).topRightCorner<3, 1>();
    EXPECT_TRUE(NearMatrix(ToEigen(out), expected, 1e-4f));
  }
}

}  // namespace
}  // namespace plenar
