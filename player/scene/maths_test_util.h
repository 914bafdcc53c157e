// Test helpers: conversions between the scene maths records and Eigen, random inputs
// from a fixed seed, and comparisons at single-precision tolerance.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <random>

#include "player/scene/matrix4x4.h"
#include "player/scene/quaternion.h"
#include "player/scene/vector3.h"

namespace plenar::testing {

using RowMatrix4f = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;

// The map views the 16 floats in place and the return copies them. It must be row-major, as
// element (r, c) is at 4 * r + c; Eigen's default column order would yield the transpose.
inline RowMatrix4f ToEigen(const CMatrix4x4& m) { return Eigen::Map<const RowMatrix4f>(m.m); }

inline CMatrix4x4 FromEigen(const RowMatrix4f& e) {
  CMatrix4x4 m;
  Eigen::Map<RowMatrix4f>(m.m) = e;
  return m;
}

// Eigen's quaternion constructor takes w first.
inline Eigen::Quaternionf ToEigen(const CQuaternion& q) {
  return Eigen::Quaternionf(q.w, q.x, q.y, q.z);
}

// Angles are in radians. The signs agree with SetAxisRotation for axis 0: minus the sine at row 1,
// column 2 and plus the sine at row 2, column 1.
inline Eigen::Matrix3f RotX(float a) {
  return Eigen::AngleAxisf(a, Eigen::Vector3f::UnitX()).toRotationMatrix();
}
inline Eigen::Matrix3f RotY(float a) {
  return Eigen::AngleAxisf(a, Eigen::Vector3f::UnitY()).toRotationMatrix();
}
inline Eigen::Matrix3f RotZ(float a) {
  return Eigen::AngleAxisf(a, Eigen::Vector3f::UnitZ()).toRotationMatrix();
}

// All draws come from one engine, so a value depends on the seed and on the draws before it; an
// added call changes the inputs of later ones.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  float Uniform(float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(engine_);
  }
  CMatrix4x4 Matrix(float low = -2.0f, float high = 2.0f) {
    CMatrix4x4 m;
    for (float& e : m.m) e = Uniform(low, high);
    return m;
  }
  // A matrix whose determinant stays well away from zero.
  CMatrix4x4 Invertible() {
    CMatrix4x4 m = Matrix(-1.0f, 1.0f);
    // Index 5 * i walks the diagonal: 0, 5, 10, 15. Those entries end up between 3 and 5, beside
    // others of magnitude at most 1.
    for (int i = 0; i < 4; ++i) m.m[5 * i] += 4.0f;
    return m;
  }
  CVector3 Vector(float low, float high) {
    return {Uniform(low, high), Uniform(low, high), Uniform(low, high)};
  }
  CQuaternion UnitQuaternion() {
    const Eigen::Quaternionf q =
        Eigen::Quaternionf(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1))
            .normalized();
    // The components go out x first, although Eigen's constructor took w first. The drawn w may be
    // negative.
    return {q.x(), q.y(), q.z(), q.w()};
  }

 private:
  std::mt19937 engine_;
};

// Element-wise comparison with an absolute tolerance scaled by the larger magnitude.
inline ::testing::AssertionResult NearMatrix(const RowMatrix4f& actual, const RowMatrix4f& expected,
                                             float tolerance = 1e-5f) {
  // The scale is the largest expected magnitude but at least 1. With a largest entry of 200 the
  // default tolerance allows an error of 0.002 in each element, small ones included; below 1 it
  // stays at 1e-5.
  const float scale = std::max(1.0f, expected.cwiseAbs().maxCoeff());
  const float error = (actual - expected).cwiseAbs().maxCoeff();
  if (error <= tolerance * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "max error " << error << "\nactual\n"
                                       << actual << "\nexpected\n"
                                       << expected;
}

inline ::testing::AssertionResult NearQuaternion(const CQuaternion& actual,
                                                 const Eigen::Quaternionf& expected,
                                                 float tolerance = 1e-5f) {
  const Eigen::Vector4f a(actual.x, actual.y, actual.z, actual.w);
  const Eigen::Vector4f e = expected.coeffs();  // x, y, z, w
  // Signs are compared as they stand, so q and -q count as different here even though they rotate
  // alike. Callers that accept either must first bring both to one sign.
  const float error = (a - e).cwiseAbs().maxCoeff();
  if (error <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "max error " << error << " actual (" << a.transpose()
                                       << ") expected (" << e.transpose() << ")";
}

// The same rotation may come with either sign.
inline Eigen::Quaternionf WithPositiveW(Eigen::Quaternionf q) {
  // Negating all four components keeps the rotation. A w of exactly zero is left alone, so two
  // opposite quaternions with w = 0 stay different.
  if (q.w() < 0) q.coeffs() = -q.coeffs();
  return q;
}

inline ::testing::AssertionResult NearVector(const CVector3& actual,
                                             const Eigen::Vector3f& expected,
                                             float tolerance = 1e-5f) {
  const Eigen::Vector3f a(actual.x, actual.y, actual.z);
  // Scaled as in NearMatrix: an expected vector of (100, 0, 0) allows 0.001 on each component, the
  // zeros too.
  const float scale = std::max(1.0f, expected.cwiseAbs().maxCoeff());
  const float error = (a - expected).cwiseAbs().maxCoeff();
  if (error <= tolerance * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "actual (" << a.transpose() << ") expected (" << expected.transpose() << ")";
}

}  // namespace plenar::testing
