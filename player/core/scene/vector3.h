// The three-float record of positions, directions, scales and colours.
#pragma once

namespace plenar {

// x, y, z in that order; the stored form is three little-endian IEEE-754 singles.
struct CVector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

}  // namespace plenar
