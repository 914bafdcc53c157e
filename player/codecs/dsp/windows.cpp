/*
 * Builds window tables and applies windows to blocks of samples; CentredFft goes on to the
 * spectrum. KaiserWindow takes its shape from BesselI0, and NormalisedHamming is CosineTaper with
 * coefficients scaled by the length. Callers supply the buffers, and nothing is kept between
 * calls.
 */
#include "player/codecs/dsp/windows.h"

#include <cmath>
#include <numbers>

#include "player/codecs/dsp/fft.h"

namespace plenar {
namespace {

// Sums the squares of (x/2)^k / k! for k from 0 to 21. Each term is made from the one before, so
// no factorial is formed.
double BesselI0(double x) {
  double sum = 0.0, term = 1.0;
  for (int k = 0; k <= 21; ++k) {
    if (k > 0) term *= (x / 2.0) / double(k);
    sum += term * term;
  }
  return sum;
}

}  // namespace

void KaiserWindow(float* w, int length, float beta) {
  if (length <= 0) return;
  if (length == 1) {
    w[0] = 1.0f;
    return;
  }
  const double i0_beta = BesselI0(beta);
  for (int i = 0; i < length / 2; ++i) {
    const double f = 2.0 * i / double(length - 1) - 1.0;
    const float v = float(BesselI0(beta * std::sqrt(1.0 - f * f)) / i0_beta);
    w[i] = v;
    w[length - 1 - i] = v;
  }
  // The middle of an odd length has f = 0, where the ratio is exactly 1; the mirrored loop stops
  // just short of it.
  if (length % 2 != 0) w[length / 2] = 1.0f;
  double square = 0.0;
  for (int i = 0; i < length; ++i) square += double(w[i]) * w[i];
  const float norm = float(1.0 / std::sqrt(square / length));
  for (int i = 0; i < length; ++i) w[i] *= norm;
}

void HammingHalves(float* w, int rise_length, int fall_length) {
  const double pi2 = 2.0 * std::numbers::pi;
  int out = 0;
  for (int i = 0; i < rise_length / 2; ++i) {
    w[out++] = float(0.54 - 0.46 * std::cos(pi2 * i / double(rise_length - 1)));
  }
  for (int i = fall_length / 2; i < fall_length; ++i) {
    w[out++] = float(0.54 - 0.46 * std::cos(pi2 * i / double(fall_length - 1)));
  }
}

// For an odd length the middle sample is written twice, so y must not be x there: the sample would
// be scaled twice.
void ApplySymmetricWindow(const float* x, const float* half, float* y, int length) {
  for (int i = 0; i < (length + 1) / 2; ++i) {
    y[i] = x[i] * half[i];
    y[length - 1 - i] = x[length - 1 - i] * half[i];
  }
}

void CosineTaper(float* x, int length, float b, float c) {
  if (length < 2) {
    if (length == 1) x[0] *= b - c;
    return;
  }
  // cos(2 pi i/(L-1)) by the rotation recurrence.
  const double step = 2.0 * std::numbers::pi / double(length - 1);
  const double cs = std::cos(step), sn = std::sin(step);
  double cr = 1.0, ci = 0.0;
  for (int i = 0; i < length; ++i) {
    x[i] *= b - c * float(cr);
    const double nr = cr * cs - ci * sn;
    ci = cr * sn + ci * cs;
    cr = nr;
  }
}

void NormalisedHamming(float* x, int length) {
  CosineTaper(x, length, 0.54f * 2.0f / float(length), 0.46f * 2.0f / float(length));
}

// With length 5 and order 3, x[2..4] go to out[0..2] and x[0..1] to out[6..7]. x must not overlap
// out, which is cleared first.
void CentredFft(const float* x, int length, float* out, int order) {
  const int n = 1 << order;
  const int half = length / 2;
  const int tail = length - half;  // x[half..length-1] go to the start
  for (int i = 0; i < n + 2; ++i) out[i] = 0.0f;
  for (int i = 0; i < tail; ++i) out[i] = x[half + i];
  for (int i = 0; i < half; ++i) out[n - half + i] = x[i];
  RealFft(out, order, kFftForward);
}

}  // namespace plenar
