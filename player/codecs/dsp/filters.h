// Recursive filters of the speech kit. Each keeps its memory in a caller-owned state so
// that a stream can be filtered in pieces.
#pragma once

#include <cstdint>

namespace plenar {

// Transposed direct form II: numerator b_0..b_order, denominator 1, a_1..a_order.
// `coefficients` holds b_0..b_order and then a_0..a_order (a_0 is not read); `state`
// holds `order` values kept between calls (zero at the start). Order 0 is a gain.
// x and y may be the same buffer.
void PoleZeroFilter(const float* x, float* y, int count, const float* coefficients, int order,
                    float* state);

// The DC blocker y = x - x_prev + alpha y_prev; a previous output below 1e-5 in
// magnitude restarts from 0 (so the filter never runs on denormals).
struct DcBlockState {
  float previous_input = 0.0f;
  float previous_output = 0.0f;
  float alpha = 0.99f;
};
void DcBlock(const int16_t* in, float* out, int count, DcBlockState* state);

// All-pole synthesis y[n] = x[n] - sum_(k=1..order) lpc[k] y[n-k] (lpc[0] is not read).
// `memory` holds the last `order` outputs, newest first, and is updated. x and y may be
// the same buffer.
void AllPoleSynthesis(const float* lpc, int order, const float* x, float* y, int count,
                      float* memory);

}  // namespace plenar
