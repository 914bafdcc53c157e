// The lapped transform of the music coder: the MDCT pair on an L/2-point complex FFT, the
// sine-slope windows of every frame type, and the decoder's overlap-add synthesis.
//
//   X[k] = sqrt(2/L) sum_{n<2L} x[n] cos(pi/L (n + 1/2 + L/2)(k + 1/2))   (forward)
//   y[n] = sqrt(2/L) sum_{k<L}  X[k] cos(pi/L (n + 1/2 + L/2)(k + 1/2))   (inverse)
//
// With windows whose squares add to 1 across an overlap, forward and inverse transforms
// with overlap-add give the input back.
#pragma once

#include "player/codecs/music/coder_state.h"

namespace plenar::music {

// The slopes of a window: long (N samples), medium (Lm) or short (Ls/2).
enum Slope : int { kSlopeLong = 0, kSlopeMedium = 1, kSlopeShort = 2 };

// The left and right slopes of block `block` of `blocks` in a frame of the type.
void BlockSlopes(int frame_type, int block, int blocks, int* left, int* right);
// Multiplies 2L samples by the block window of the slopes.
void ApplyBlockWindow(const CoderCommon& s, int length, int left, int right, float* samples);
// The window value of sample n (< 2L) of a block.
float BlockWindowAt(const CoderCommon& s, int length, int left, int right, int n);

// L coefficients to 2L samples; scratch from the state's arena.
void InverseMdct(CoderCommon* s, int kind, const float* coefficients, float* samples);
// 2L samples to L coefficients.
void ForwardMdct(CoderCommon* s, int kind, const float* samples, float* coefficients);

// The C x N samples of a frame from its coefficients, overlap-added with `overlap`
// (N per channel), which receives the frame's second halves. `output` holds
// kFrameOutputFloats: a channel may spill past its N samples into the next.
void SynthesiseFrame(CoderCommon* s, int frame_type, const float* coefficients, float* overlap,
                     float* output);

}  // namespace plenar::music
