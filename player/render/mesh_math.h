// Small vector helpers of the geometry stage, in single precision as the stage computes.
#pragma once

#include <cmath>

#include "player/core/scene/matrix4x4.h"
#include "player/core/scene/vector3.h"

namespace plenar {

// Added under every square root of a normalisation, so a zero vector gives zeros.
inline constexpr float kNormaliseBias = 1.1754944e-38f;

inline float Dot(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline CVector3 Cross(const CVector3& a, const CVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline CVector3 Subtract(const CVector3& a, const CVector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline CVector3 Normalise(const CVector3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + kNormaliseBias);
  return {v.x / length, v.y / length, v.z / length};
}

// m · (p, 1), rows 0 to 2.
inline CVector3 TransformPoint(const CMatrix4x4& m, const CVector3& p) {
  const float* e = m.m;
  return {e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3], e[4] * p.x + e[5] * p.y + e[6] * p.z + e[7],
          e[8] * p.x + e[9] * p.y + e[10] * p.z + e[11]};
}

}  // namespace plenar
