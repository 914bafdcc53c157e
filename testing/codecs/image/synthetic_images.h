// Deterministic test pictures that behave like photographs for a wavelet coder: smooth
// gradients and shading, fine noise, hard edges and rows of small text-like glyphs.
#pragma once

#include <cstdint>

#include "testing/codecs/image/cis_encoder.h"

namespace plenar::tools {

// A photograph-like picture; the same size and seed always give the same pixels.
CisImage MakeSyntheticPhoto(uint32_t width, uint32_t height, uint32_t seed, bool colour = true);

// A picture of flat areas in at most `colours` colours (for paletted kinds).
CisImage MakeFewColourImage(uint32_t width, uint32_t height, uint32_t colours, uint32_t seed,
                            bool colour = true);

}  // namespace plenar::tools
