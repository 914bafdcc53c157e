/*
 * Adds tangent frames component by component and rescales each of a frame's three axes on its own.
 */
#include "player/codecs/mesh/tangent_frame.h"

#include <cmath>

namespace plenar::qc {

void NormalizeTangentFrame(std::span<float, 9> frame) {
  constexpr float kTiny = 1.1754944e-38f;  // 2^-126
  for (int axis = 0; axis < 3; ++axis) {
    float* a = frame.data() + 3 * axis;
    // The added term vanishes in rounding for ordinary lengths: (3, 0, 4) is divided by 5.
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + kTiny);
    for (int k = 0; k < 3; ++k) a[k] /= length;
  }
}

void AccumulateTangentFrame(std::span<float, 9> frame, std::span<const float, 9> other) {
  for (int k = 0; k < 9; ++k) frame[k] += other[k];
}

}  // namespace plenar::qc
