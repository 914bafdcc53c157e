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

}  // namespace plenar
