// The set-up of one-pixel triangles eight at a time, for processors with AVX2: what
// CTriangleRasterizer::DrawOnePixel works out of each triangle's corners before its depth
// test, with the same operations in the same order on eight lanes (no fused multiply-add,
// the same correctly rounded divisions), so that every lane holds what the one-at-a-time
// path computes bit for bit.
//
// Built for AVX2 by attribute; it must only run where the render system enables AVX2.
#pragma once

#if defined(__SSE2__)

#include <cstdint>

#include "player/render/span_pipeline.h"

namespace plenar {

// Of eight triangles (corners[3k] .. corners[3k + 2], each corner at least x, y, an
// ignored word and the reciprocal depth), each one's only pixel at column[k] of its first
// row, for a target of `width` x `height` pixels cut into column blocks of 2^block_shift,
// and reciprocal depths scaled by `depth_scale`:
struct COnePixels8 {
  unsigned scan = 0;       // bit k: DrawOnePixel would leave triangle k to the full scan
  int32_t row[8];          // the first row
  uint32_t blocks[8];      // the column blocks of the box (BlocksOfColumns)
  float depth[8];          // the depth plane at the pixel's centre
  uint32_t weights[8];     // the weight planes there, packed (PackWeights)
  float dudx[8], dvdx[8];  // the weight planes' steps along the row
  CCornerFacts8 facts;     // for the pixel routines, which would load them again
};
void PrepareOnePixels8(const float* const corners[24], const int column[8], int width, int height,
                       int block_shift, float depth_scale, COnePixels8* out);

}  // namespace plenar

#endif  // __SSE2__
