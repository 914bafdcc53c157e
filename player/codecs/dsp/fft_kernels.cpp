#include "player/codecs/dsp/fft_kernels.h"

namespace plenar {
namespace {

// One L-shaped butterfly of the decimation-in-frequency split-radix scheme on the four
// quarters of a block of length 4q, point j of each quarter. (wr, wi) = t^j and
// (w3r, w3i) = t^(3j) with t = e^(-2 pi i/(4q)).
inline void Butterfly(float* x, int i0, int q, int j, float wr, float wi, float w3r, float w3i,
                      bool forward) {
  float* a = x + 2 * (i0 + j);
  float* b = x + 2 * (i0 + q + j);
  float* c = x + 2 * (i0 + 2 * q + j);
  float* e = x + 2 * (i0 + 3 * q + j);
  const float d0r = a[0] - c[0], d0i = a[1] - c[1];
  const float d1r = b[0] - e[0], d1i = b[1] - e[1];
  a[0] += c[0];
  a[1] += c[1];
  b[0] += e[0];
  b[1] += e[1];
  // u = d0 - i d1, v = d0 + i d1.
  const float ur = d0r + d1i, ui = d0i - d1r;
  const float vr = d0r - d1i, vi = d0i + d1r;
  if (forward) {
    c[0] = ur * wr - ui * wi;
    c[1] = ur * wi + ui * wr;
    e[0] = vr * w3r - vi * w3i;
    e[1] = vr * w3i + vi * w3r;
  } else {
    // (d0 + i d1) conj(t^j) and (d0 - i d1) conj(t^3j).
    c[0] = vr * wr + vi * wi;
    c[1] = vi * wr - vr * wi;
    e[0] = ur * w3r + ui * w3i;
    e[1] = ui * w3r - ur * w3i;
  }
}

}  // namespace

void SplitRadixFftKernel(float* x, int n, int sign, const float* twiddles) {
  if (n < 2) return;
  const bool forward = sign >= 0;
  // Stages of sub-transform length L = n .. 4; the L = 4 stage needs no twiddles. Each
  // twiddle pair is looked up once per stage and applied to every block of the stage.
  for (int len = n; len >= 4; len /= 2) {
    const int q = len / 4;
    const int stride = n / len;  // table step: t^j = w^(j n/L)
    for (int j = 0; j < q; ++j) {
      float wr = 1.0f, wi = 0.0f, w3r = 1.0f, w3i = 0.0f;
      if (j > 0) {
        const int k = j * stride;
        wr = twiddles[2 * k];
        wi = twiddles[2 * k + 1];
        const int k3 = 3 * k;
        if (k3 < n / 2) {
          w3r = twiddles[2 * k3];
          w3i = twiddles[2 * k3 + 1];
        } else {
          // w^(3k) = -w^(3k - n/2).
          w3r = -twiddles[2 * (k3 - n / 2)];
          w3i = -twiddles[2 * (k3 - n / 2) + 1];
        }
      }
      for (int s = 0, d = 2 * len; s < n; s = 2 * d - len, d *= 4) {
        for (int i0 = s; i0 < n; i0 += d) Butterfly(x, i0, q, j, wr, wi, w3r, w3i, forward);
      }
    }
  }
  // Length-2 butterflies with the same block walk.
  for (int s = 0, d = 4; s < n - 1; s = 2 * d - 2, d *= 4) {
    for (int i0 = s; i0 < n; i0 += d) {
      float* a = x + 2 * i0;
      float* b = a + 2;
      const float r = a[0] - b[0], i = a[1] - b[1];
      a[0] += b[0];
      a[1] += b[1];
      b[0] = r;
      b[1] = i;
    }
  }
}

void RealFftSplit(float* data, int m, int sign, const float* factors) {
  if (m < 2) return;
  for (int k = 1; k < m / 2; ++k) {
    float* a = data + 2 * k;
    float* b = data + 2 * (m - k);
    const float h = factors[2 * (k - 1)];
    const float g = factors[2 * (k - 1) + 1];
    const float l = a[1] + b[1];
    const float e = a[0] - b[0];
    if (sign >= 0) {
      const float mm = e * g + l * h;
      const float are = a[0], aim = a[1], bim = b[1];
      a[0] = b[0] + mm;
      b[0] = are - mm;
      const float l2 = l * g - h * e;
      a[1] = l2 - bim;
      b[1] = l2 - aim;
    } else {
      const float o = l * h - e * g;
      a[0] += o;
      b[0] -= o;
      const float mm = h * e + l * g;
      a[1] -= mm;
      b[1] -= mm;
    }
  }
  // The middle bin pairs with itself: only its imaginary part changes sign.
  if (sign >= 0) data[2 * (m / 2) + 1] = -data[2 * (m / 2) + 1];
}

}  // namespace plenar
