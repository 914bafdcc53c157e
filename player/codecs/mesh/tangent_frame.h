// Per-vertex tangent frames of the renderer's bump mapping: nine floats, three axes of
// three floats each.
#pragma once

#include <span>

namespace plenar::qc {

// Divides each axis by sqrt(its squared length + 2^-126), so that a zero axis stays zero
// instead of dividing by zero.
void NormalizeTangentFrame(std::span<float, 9> frame);

// Adds the nine components of other to frame.
void AccumulateTangentFrame(std::span<float, 9> frame, std::span<const float, 9> other);

}  // namespace plenar::qc
