// Small vector helpers of the geometry stage, in single precision as the stage computes.
#pragma once

#include <cmath>

#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

// Divides by sqrt(|v|² + kNormaliseBias), as the per-vertex work does (Normalised in
// vector3.h multiplies by the reciprocal instead; the two can differ in the last bit).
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
