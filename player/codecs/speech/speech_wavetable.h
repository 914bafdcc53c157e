// The wavetable oscillator the speech decoders share: a 256-entry single-cycle table
// built from harmonic bins by an inverse FFT, pre-emphasised against the cubic B-spline
// reader's sinc^4 response, and read at any pitch with that reader.
#pragma once

#include <cstdint>

namespace plenar {

inline constexpr int kWavetableSize = 256;
// A table's storage: one guard entry before the 256 and three after.
inline constexpr int kWavetableStorage = kWavetableSize + 4;

// Fills `storage` from bins 1..bins (bins < 128): bin k has amplitude amplitudes[k - 1]
// and phase phase_index[k - 1] in 256ths of a turn.
void BuildWavetable(const float* amplitudes, const int* phase_index, int bins, float* storage);
// Reads count samples from `storage` starting at `phase` (a fraction of the table, any
// finite value) at `step` entries a sample; returns the phase after them, in [0, 1).
float ReadWavetable(const float* storage, float phase, float step, int count, float* out);

}  // namespace plenar
