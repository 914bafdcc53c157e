/*
 * Loops over float arrays, with scalar helpers for rounding, quantising, random numbers and
 * approximate logarithms. Results go to memory the caller supplies. State lives only in what is
 * passed in: the ParkMiller seed, and the ring whose write index HistoryWrite moves and
 * HistoryRead counts back from.
 */
#include "player/codecs/dsp/vector_ops.h"

#include <cmath>

namespace plenar {

float Dot(const float* x, const float* y, int count) {
  float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
  int i = 0;
  for (; i + 6 <= count; i += 6) {
    s0 += x[i] * y[i];
    s1 += x[i + 1] * y[i + 1];
    s2 += x[i + 2] * y[i + 2];
    s3 += x[i + 3] * y[i + 3];
    s4 += x[i + 4] * y[i + 4];
    s5 += x[i + 5] * y[i + 5];
  }
  float s = ((s0 + s1) + (s2 + s3)) + (s4 + s5);
  for (; i < count; ++i) s += x[i] * y[i];
  return s;
}

void ScaleCopy(const float* x, int count, float factor, float* y) {
  for (int i = 0; i < count; ++i) y[i] = x[i] * factor;
}

void PowerSpectrum(const float* pairs, float* power, int count) {
  for (int k = 0; k < count; ++k) {
    power[k] = pairs[2 * k] * pairs[2 * k] + pairs[2 * k + 1] * pairs[2 * k + 1];
  }
}

void SplitComplex(const float* pairs, float* re, float* im, int count) {
  for (int k = 0; k < count; ++k) {
    re[k] = pairs[2 * k];
    im[k] = pairs[2 * k + 1];
  }
}

void ArgMax(const float* x, int count, int* index, float* value) {
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (x[i] > x[best]) best = i;
  }
  *index = best;
  *value = x[best];
}

float ParabolicPeak(float ym1, float y0, float yp1, float* value) {
  // The curve is y0 + d t + e t^2, which turns at t = -d / (2 e). For the values 1, 3, 2, e is
  // -1.5 and d is 0.5, so the offset is 1/6 and the peak about 3.04.
  const float e = (ym1 + yp1) * 0.5f - y0;
  const float d = (yp1 - ym1) * 0.5f;
  const float offset = e == 0.0f ? 0.0f : -d / (2.0f * e);
  *value = y0 + offset * (d + e * offset);
  return offset;
}

int NearestLevel(float x, const float* table, int count) {
  int best = 0;
  float best_error = (x - table[0]) * (x - table[0]);
  for (int i = 1; i < count; ++i) {
    const float err = (x - table[i]) * (x - table[i]);
    if (err < best_error) {
      best_error = err;
      best = i;
    }
  }
  return best;
}

float LevelAt(const float* table, int count, int i) {
  return i >= 0 && i < count ? table[i] : table[0];
}

float RoundHalfUp(float x) { return std::floor(x + 0.5f); }

int32_t ParkMiller(int32_t* state) {
  // Schrage's method: 16807 s mod m without overflow, m = 2^31 - 1 = 16807 q + r.
  constexpr int32_t kA = 16807, kM = 2147483647, kQ = 127773, kR = 2836;
  int32_t s = *state;
  // For a state from 1 to m - 1 both products fit in 31 bits and their difference stays above -m,
  // so adding m once is enough.
  s = kA * (s % kQ) - kR * (s / kQ);
  if (s < 0) s += kM;
  *state = s;
  return s;
}

// Joins the powers of two by straight lines: 3 = 0.75 * 2^2 gives 2 - 0.5 = 1.5, and
// Exp2Chord(1.5) gives 0.75 * 2^2 = 3 again.
float Log2Chord(float x) {
  int e = 0;
  const float m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
  return float(e) + 2.0f * (m - 1.0f);
}

float Exp2Chord(float y) {
  const float b = std::floor(y) + 1.0f;
  return std::ldexp(1.0f + (y - b) * 0.5f, int(b));
}

void HistoryWrite(SpeechHistory* history, const float* x, int count) {
  for (int i = 0; i < count; ++i) {
    history->samples[history->write] = x[i];
    if (++history->write == history->size) history->write = 0;
  }
}

void HistoryRead(const SpeechHistory& history, float* out, int count, int delay) {
  int pos = (history.write - delay - (count + 1) / 2) % history.size;
  // The remainder takes the sign of the dividend. With size 8, write 2, count 4 and delay 1, pos
  // is -1 and becomes 7, so slots 7, 0, 1, 2 are read.
  if (pos < 0) pos += history.size;
  for (int i = 0; i < count; ++i) {
    out[i] = history.samples[pos];
    if (++pos == history.size) pos = 0;
  }
}

}  // namespace plenar
