/*
 * Builds one cycle of a waveform from harmonic amplitudes and phases and plays it back at a chosen
 * pitch. BuildWavetable boosts each bin by as much as the reader's smoothing will weaken it, and
 * adds guard entries that let ReadWavetable interpolate across the seam. The phase ReadWavetable
 * returns can start the next call, so blocks join without a jump.
 */
#include "player/codecs/speech/speech_wavetable.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "player/codecs/dsp/fft.h"

namespace plenar {
namespace {

float Sinc(float x) {
  const double a = std::numbers::pi * x;
  return x == 0.0f ? 1.0f : float(std::sin(a) / a);
}

}  // namespace

void BuildWavetable(const float* amplitudes, const int* phase_index, int bins, float* storage) {
  float next[kWavetableSize + 2] = {};
  for (int k = 1; k <= bins && k < kWavetableSize / 2; ++k) {
    const float sinc = Sinc(float(k) / kWavetableSize);
    const float m = amplitudes[k - 1] * 0.5f / (sinc * sinc * sinc * sinc);
    const double phi = 2.0 * std::numbers::pi * phase_index[k - 1] / kWavetableSize;
    next[2 * k] = m * float(std::sin(phi));
    next[2 * k + 1] = -m * float(std::cos(phi));
  }
  InverseRealFft(next, 8, kFftNoScale);
  float* table = storage + 1;
  std::memcpy(table, next, sizeof(float) * kWavetableSize);
  // Entry 255 is repeated in front and entries 0 to 2 behind, so the four-point read needs no
  // wrapping: index 255 reaches 257, which holds entry 1.
  table[-1] = table[kWavetableSize - 1];
  for (int i = 0; i < 3; ++i) table[kWavetableSize + i] = table[i];
}

float ReadWavetable(const float* storage, float phase, float step, int count, float* out) {
  const float* table = storage + 1;
  const double start = double(phase) - std::floor(double(phase));
  // Phase in 8.16 fixed point: a start of 0.5 gives 128 << 16. The 24-bit mask wraps it at the
  // table's end.
  uint32_t acc = uint32_t(start * kWavetableSize * 65536.0) & 0xFFFFFF;
  const uint32_t increment = uint32_t(double(step) * 65536.0) & 0xFFFFFF;
  for (int i = 0; i < count; ++i) {
    const int idx = int(acc >> 16);
    const float t = float((acc >> 10) & 63) / 64.0f;
    const float t2 = t * t, t3 = t2 * t;
    const float w0 = (1 - t) * (1 - t) * (1 - t);
    const float w1 = 3 * t3 - 6 * t2 + 4;
    const float w2 = -3 * t3 + 3 * t2 + 3 * t + 1;
    const float w3 = t3;
    out[i] =
        (w0 * table[idx - 1] + w1 * table[idx] + w2 * table[idx + 1] + w3 * table[idx + 2]) / 6.0f;
    acc = (acc + increment) & 0xFFFFFF;
  }
  return float(double(acc) / (kWavetableSize * 65536.0));
}

}  // namespace plenar
