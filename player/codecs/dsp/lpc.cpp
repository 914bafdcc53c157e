#include "player/codecs/dsp/lpc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plenar {
namespace {

constexpr int kMaxLsfOrder = 32;

// Multiplies poly (degree deg, in z^-1) by (1 - 2 cos(w) z^-1 + z^-2) in place.
void MultiplyQuadratic(double* poly, int deg, double w) {
  const double c = -2.0 * std::cos(w);
  for (int i = deg + 2; i >= 0; --i) {
    double v = poly[i];
    if (i >= 1) v += c * poly[i - 1];
    if (i >= 2) v += poly[i - 2];
    poly[i] = v;
  }
}

double Evaluate(const double* c, int deg, double x, double* derivative) {
  double f = c[deg], d = 0.0;
  for (int i = deg - 1; i >= 0; --i) {
    d = d * x + f;
    f = f * x + c[i];
  }
  *derivative = d;
  return f;
}

// Divides c (degree deg) by (x - root) in place; the quotient has degree deg - 1.
void Deflate(double* c, int deg, double root) {
  double carry = c[deg];
  for (int i = deg - 1; i >= 0; --i) {
    const double v = c[i];
    c[i] = carry;
    carry = v + carry * root;
  }
}

// The symmetric polynomial p[0..2m] in z^-1, written in x = 2 cos w: out[0..m].
void ToChebyshev(const double* p, int m, double* out) {
  // p(z) z^m = p_m + sum_j p_(m-j) (z^j + z^-j), and z^j + z^-j = C_j(x) with C_0 = 2,
  // C_1 = x, C_j = x C_(j-1) - C_(j-2).
  double prev[kMaxLsfOrder / 2 + 1] = {}, cur[kMaxLsfOrder / 2 + 1] = {};
  double next[kMaxLsfOrder / 2 + 1] = {};
  for (int i = 0; i <= m; ++i) out[i] = 0.0;
  out[0] = p[m];
  prev[0] = 2.0;  // C_0
  if (m >= 1) {
    cur[1] = 1.0;  // C_1
    out[1] += p[m - 1];
  }
  for (int j = 2; j <= m; ++j) {
    for (int i = 0; i <= m; ++i) next[i] = (i > 0 ? cur[i - 1] : 0.0) - prev[i];
    for (int i = 0; i <= m; ++i) out[i] += p[m - j] * next[i];
    for (int i = 0; i <= m; ++i) {
      prev[i] = cur[i];
      cur[i] = next[i];
    }
  }
}

bool NewtonRoot(double* c, int deg, double start, double* root) {
  double x = start;
  for (int it = 0; it < 15; ++it) {
    double d;
    const double f = Evaluate(c, deg, x, &d);
    if (d == 0.0) break;
    const double step = f / d;
    x -= step;
    if (std::fabs(step) <= 1e-6) break;
  }
  double d;
  if (!(std::fabs(Evaluate(c, deg, x, &d)) < 0.01)) return false;
  *root = x;
  return true;
}

// The four real roots of c[0] + c[1] x + ... + c[4] x^4 in descending order, by
// Ferrari's method with the resolvent cubic solved trigonometrically. False when the
// roots are not all real.
bool QuarticRoots(const double* c, double* roots) {
  if (c[4] == 0.0) return false;
  const double a = c[3] / c[4], b = c[2] / c[4], cc = c[1] / c[4], d = c[0] / c[4];
  // y^4 + p y^2 + q y + r with x = y - a/4.
  const double p = b - 3.0 * a * a / 8.0;
  const double q = cc - a * b / 2.0 + a * a * a / 8.0;
  const double r = d - a * cc / 4.0 + a * a * b / 16.0 - 3.0 * a * a * a * a / 256.0;
  // The largest root m of m^3 + p m^2 + (p^2/4 - r) m - q^2/8, through t = m + p/3.
  const double e = p * p / 4.0 - r;
  const double big_p = e - p * p / 3.0;
  const double big_q = 2.0 * p * p * p / 27.0 - p * e / 3.0 - q * q / 8.0;
  double m;
  if (big_p < 0.0) {
    const double k = 2.0 * std::sqrt(-big_p / 3.0);
    const double arg = std::clamp(3.0 * big_q / (big_p * k), -1.0, 1.0);
    m = k * std::cos(std::acos(arg) / 3.0) - p / 3.0;
  } else {
    m = std::cbrt(-big_q) - p / 3.0;  // a triple root
  }
  double y[4];
  if (m <= 1e-12) {
    // Biquadratic: y^2 = (-p +- sqrt(p^2 - 4r)) / 2.
    const double disc = p * p - 4.0 * r;
    if (disc < 0.0) return false;
    const double hi = (-p + std::sqrt(disc)) / 2.0, lo = (-p - std::sqrt(disc)) / 2.0;
    if (lo < 0.0) return false;
    y[0] = std::sqrt(hi);
    y[1] = std::sqrt(lo);
    y[2] = -std::sqrt(lo);
    y[3] = -std::sqrt(hi);
  } else {
    const double s = std::sqrt(2.0 * m);
    const double t = q / (2.0 * s);
    // y^2 - s y + (p/2 + m + t) and y^2 + s y + (p/2 + m - t).
    const double d1 = s * s - 4.0 * (p / 2.0 + m + t);
    const double d2 = s * s - 4.0 * (p / 2.0 + m - t);
    if (d1 < 0.0 || d2 < 0.0) return false;
    y[0] = (s + std::sqrt(d1)) / 2.0;
    y[1] = (s - std::sqrt(d1)) / 2.0;
    y[2] = (-s + std::sqrt(d2)) / 2.0;
    y[3] = (-s - std::sqrt(d2)) / 2.0;
  }
  for (int i = 0; i < 4; ++i) roots[i] = y[i] - a / 4.0;
  std::sort(roots, roots + 4, [](double u, double v) { return u > v; });
  return true;
}

}  // namespace

void LsfToLpc(const float* lsf, int order, float scale, float* lpc) {
  double p[kMaxLsfOrder + 3] = {1.0};
  double q[kMaxLsfOrder + 3] = {1.0};
  int deg_p = 0, deg_q = 0;
  for (int i = 0; i < order; ++i) {
    const double w = 2.0 * std::numbers::pi * double(scale) * double(lsf[i]);
    if (i % 2 == 0) {
      MultiplyQuadratic(p, deg_p, w);
      deg_p += 2;
    } else {
      MultiplyQuadratic(q, deg_q, w);
      deg_q += 2;
    }
  }
  // P(z) (1 + z^-1), Q(z) (1 - z^-1).
  for (int i = order + 1; i >= 1; --i) {
    p[i] += p[i - 1];
    q[i] -= q[i - 1];
  }
  lpc[0] = 1.0f;
  for (int k = 1; k <= order; ++k) lpc[k] = float(0.5 * (p[k] + q[k]));
}

int LpcToLsf(const float* lpc, int order, float sample_rate, float* lsf) {
  const auto fallback = [&] {
    for (int i = 0; i < order; ++i) lsf[i] = (float(i) + 0.5f) * (sample_rate / 2) / float(order);
    return 1;
  };
  if (order <= 0 || order % 2 != 0 || order > kMaxLsfOrder) return fallback();
  const int m = order / 2;
  // Sum and difference polynomials, with their trivial roots at z = -1 and z = 1 divided
  // out: both are then symmetric of degree `order`.
  double sum[kMaxLsfOrder + 2], diff[kMaxLsfOrder + 2];
  for (int k = 0; k <= order + 1; ++k) {
    const double a = k <= order ? lpc[k] : 0.0;
    const double b = order + 1 - k <= order ? lpc[order + 1 - k] : 0.0;
    sum[k] = a + b;
    diff[k] = a - b;
  }
  double ps[kMaxLsfOrder + 1], qs[kMaxLsfOrder + 1];
  ps[0] = sum[0];
  qs[0] = diff[0];
  for (int k = 1; k <= order; ++k) {
    ps[k] = sum[k] - ps[k - 1];
    qs[k] = diff[k] + qs[k - 1];
  }
  double px[kMaxLsfOrder / 2 + 1], qx[kMaxLsfOrder / 2 + 1];
  ToChebyshev(ps, m, px);
  ToChebyshev(qs, m, qx);
  // Roots in x = 2 cos w, from x = 2 downwards, alternately of the sum and the difference
  // polynomial (the LSFs interlace).
  double roots[kMaxLsfOrder];
  double start = 2.0;
  int deg_p = m, deg_q = m;
  // Orders 8 to 14 leave two quartics, solved in closed form.
  const bool quartics = order >= 8 && order <= 14;
  int found = 0;
  for (int i = 0; i < order; ++i) {
    double* c = i % 2 == 0 ? px : qx;
    int& deg = i % 2 == 0 ? deg_p : deg_q;
    if (quartics && deg == 4) break;
    double root;
    if (deg == 1) {
      if (c[1] == 0.0) return fallback();
      root = -c[0] / c[1];
    } else if (!NewtonRoot(c, deg, start, &root)) {
      return fallback();
    }
    Deflate(c, deg, root);
    --deg;
    roots[i] = root;
    start = root;
    ++found;
  }
  if (found < order) {
    double from_p[4], from_q[4];
    if (!QuarticRoots(px, from_p) || !QuarticRoots(qx, from_q)) return fallback();
    for (int j = 0; j < 4; ++j) {
      roots[found + 2 * j] = from_p[j];
      roots[found + 2 * j + 1] = from_q[j];
    }
  }
  if (!(roots[0] < 2.0) || !(roots[order - 1] > -2.0)) return fallback();
  for (int i = 1; i < order; ++i) {
    if (!(roots[i] < roots[i - 1])) return fallback();
  }
  for (int i = 0; i < order; ++i) {
    lsf[i] = float(std::acos(roots[i] / 2.0) * sample_rate / (2.0 * std::numbers::pi));
  }
  return 0;
}

void Autocorrelation(int count, const float* x, int n, float* r) {
  for (int k = 0; k < count; ++k) {
    float s = 0.0f;
    for (int i = 0; i + k < n; ++i) s += x[i] * x[i + k];
    r[k] = s;
  }
}

float LevinsonDurbin(const float* r, int order, float* a, float* k) {
  float tmp[kMaxLsfOrder + 1];
  float error = r[0] != 0.0f ? r[0] : 1e-30f;
  a[0] = 1.0f;
  for (int i = 1; i <= order; ++i) a[i] = 0.0f;
  for (int i = 1; i <= order; ++i) {
    float acc = r[i];
    for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
    float ki = -acc / error;
    if (ki > 0.9999f) ki = 0.9999f;
    if (ki < -0.9999f) ki = -0.9999f;
    if (k != nullptr) k[i - 1] = ki;
    for (int j = 1; j < i; ++j) tmp[j] = a[j] + ki * a[i - j];
    for (int j = 1; j < i; ++j) a[j] = tmp[j];
    a[i] = ki;
    error *= 1.0f - ki * ki;
  }
  return error;
}

void BandwidthExpand(const float* a, float* out, int order, float gamma) {
  float g = 1.0f;
  for (int i = 0; i <= order; ++i) {
    out[i] = a[i] * g;
    g *= gamma;
  }
}

void StepUp(const float* k, float* a, int order) {
  float tmp[kMaxLsfOrder + 1];
  a[0] = 1.0f;
  for (int i = 1; i <= order; ++i) {
    for (int j = 1; j < i; ++j) tmp[j] = a[j] + k[i - 1] * a[i - j];
    for (int j = 1; j < i; ++j) a[j] = tmp[j];
    a[i] = k[i - 1];
  }
}

void LpcToCepstrum(float gain, const float* a, int order, float* c, int count) {
  if (count <= 0) return;
  // g_n is kept in c[n] until every value is known.
  for (int n = 1; n < count; ++n) {
    float v = n <= order ? -float(n) * a[n] : 0.0f;
    for (int j = 1; j < n && j <= order; ++j) v -= a[j] * c[n - j];
    c[n] = v;
  }
  for (int n = 1; n < count; ++n) c[n] *= 1.0f / (2.0f * float(n) * std::numbers::ln2_v<float>);
  c[0] = gain;
}

}  // namespace plenar
