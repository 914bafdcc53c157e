// Small vector routines, quantiser helpers, fast approximations and the circular sample
// history of the speech kit.
#pragma once

#include <cstdint>

namespace plenar {

// Sum of x[i] y[i].
float Dot(const float* x, const float* y, int count);
// y[i] = x[i] factor; y may be x.
void ScaleCopy(const float* x, int count, float factor, float* y);
// power[k] = re^2 + im^2 of interleaved pairs.
void PowerSpectrum(const float* pairs, float* power, int count);
// Interleaved pairs to separate arrays.
void SplitComplex(const float* pairs, float* re, float* im, int count);
// The largest value and its index, the first on ties; count >= 1.
void ArgMax(const float* x, int count, int* index, float* value);
// The peak of the parabola through (-1, ym1), (0, y0), (1, yp1): writes its value and
// returns its offset (0 when the three are collinear).
float ParabolicPeak(float ym1, float y0, float yp1, float* value);
// Index of the level nearest to x (squared error), the first on ties.
int NearestLevel(float x, const float* table, int count);
// table[i], or table[0] when i is past the table.
float LevelAt(const float* table, int count, int i);
// floor(x + 0.5).
float RoundHalfUp(float x);
// state = state * 16807 mod (2^31 - 1), exactly in 32-bit arithmetic; returns the new
// state. A state of 0 stays 0.
int32_t ParkMiller(int32_t* state);
// Piecewise-linear log2 and 2^y, exact at powers of two.
float Log2Chord(float x);
float Exp2Chord(float y);

// A circular float buffer. The caller owns `samples` (size floats).
struct SpeechHistory {
  int size = 0;
  int write = 0;
  float* samples = nullptr;
};
// Writes count samples at the write position (wrapping) and advances it.
void HistoryWrite(SpeechHistory* history, const float* x, int count);
// Reads count samples centred `delay` samples before the write position: the first is
// delay + (count + 1)/2 samples before it.
void HistoryRead(const SpeechHistory& history, float* out, int count, int delay);

}  // namespace plenar
