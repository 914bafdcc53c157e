/*
 * The filters here work sample by sample and share no state: each pass reads its input before
 * storing the output at the same index, and history carries over only through the caller's array
 * or struct.
 */
#include "player/codecs/dsp/filters.h"

#include <cmath>

namespace plenar {

void PoleZeroFilter(const float* x, float* y, int count, const float* coefficients, int order,
                    float* state) {
  const float* b = coefficients;
  const float* a = coefficients + order + 1;
  for (int n = 0; n < count; ++n) {
    const float in = x[n];
    if (order == 0) {
      y[n] = b[0] * in;
      continue;
    }
    const float out = b[0] * in + state[0];
    // Ascending order matters: state[i] needs the old state[i + 1], which the next pass
    // overwrites. The last element has no successor and is set after the loop.
    for (int i = 0; i + 1 < order; ++i) state[i] = b[i + 1] * in - a[i + 1] * out + state[i + 1];
    state[order - 1] = b[order] * in - a[order] * out;
    y[n] = out;
  }
}

void DcBlock(const int16_t* in, float* out, int count, DcBlockState* state) {
  for (int n = 0; n < count; ++n) {
    if (std::fabs(state->previous_output) < 1e-5f) state->previous_output = 0.0f;
    const float x = float(in[n]);
    const float y = x - state->previous_input + state->alpha * state->previous_output;
    state->previous_input = x;
    state->previous_output = y;
    out[n] = y;
  }
}

void AllPoleSynthesis(const float* lpc, int order, const float* x, float* y, int count,
                      float* memory) {
  for (int n = 0; n < count; ++n) {
    float v = x[n];
    for (int k = 1; k <= order; ++k) v -= lpc[k] * memory[k - 1];
    // Shifts from the oldest end so that each value is copied before it is overwritten.
    for (int k = order - 1; k >= 1; --k) memory[k] = memory[k - 1];
    if (order > 0) memory[0] = v;
    y[n] = v;
  }
}

}  // namespace plenar
