// Interpolating a trace per drawn point at N = 8, 64 and 1024 samples: the instruments'
// spline (set-up once per trace, then one evaluation per point) and Neville polynomial
// interpolation, beside GSL's natural cubic spline and its divided-difference polynomial.
// items/s = evaluated points. Polynomials of high degree are numerically useless, but a
// plot channel lets the user pick them at any N, so their cost is measured as it is.
#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "desktop/instruments/math_routines.h"

namespace {

constexpr int kPoints = 256;  // evaluations per trace

struct Samples {
  brindle::TDoubleArray xa, ya;  // 1-based
  std::vector<double> at;
};

Samples MakeSamples(int n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_real_distribution<double> y(-1, 1), jitter(0.1, 1.0);
  Samples s;
  s.xa.assign(1, 0);
  s.ya.assign(1, 0);
  double x = 0;
  for (int i = 0; i < n; ++i) {
    x += jitter(rng);
    s.xa.push_back(x);
    s.ya.push_back(y(rng));
  }
  std::uniform_real_distribution<double> where(s.xa[1], s.xa[n]);
  for (int i = 0; i < kPoints; ++i) s.at.push_back(where(rng));
  return s;
}

// Whether an interpolation passes through the sample at index 2 (1-based), whose value
// every interpolating method must give back.
bool Through(const Samples& s, double y) { return std::fabs(y - s.ya[2]) <= 1e-6; }

void BM_Spline_Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Samples s = MakeSamples(n);
  brindle::TDoubleArray y2a;
  for (auto _ : state) {
    double yp1 = 0, ypn = 0;
    brindle::Spline(s.xa, s.ya, n, yp1, ypn, y2a);
    double sum = 0;
    for (double x : s.at) sum += brindle::Splint(s.xa, s.ya, y2a, n, x);
    benchmark::DoNotOptimize(sum);
  }
  if (!Through(s, brindle::Splint(s.xa, s.ya, y2a, n, s.xa[2])))
    state.SkipWithError("the spline misses a sample");
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Spline_Ours)->Arg(8)->Arg(64)->Arg(1024);

void BM_Spline_Gsl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Samples s = MakeSamples(n);
  gsl_interp* interp = gsl_interp_alloc(gsl_interp_cspline, static_cast<size_t>(n));
  gsl_interp_accel* accel = gsl_interp_accel_alloc();
  for (auto _ : state) {
    gsl_interp_init(interp, s.xa.data() + 1, s.ya.data() + 1, static_cast<size_t>(n));
    double sum = 0;
    for (double x : s.at)
      sum += gsl_interp_eval(interp, s.xa.data() + 1, s.ya.data() + 1, x, accel);
    benchmark::DoNotOptimize(sum);
  }
  if (!Through(s, gsl_interp_eval(interp, s.xa.data() + 1, s.ya.data() + 1, s.xa[2], accel)))
    state.SkipWithError("the spline misses a sample");
  gsl_interp_accel_free(accel);
  gsl_interp_free(interp);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Spline_Gsl)->Arg(8)->Arg(64)->Arg(1024);

void BM_Polynomial_Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Samples s = MakeSamples(n);
  for (auto _ : state) {
    double sum = 0;
    for (double x : s.at) {
      double y = 0, dy = 0;
      brindle::PolynomialInterpolate(s.xa, s.ya, n, x, y, dy);
      sum += y;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Rounding swamps high degrees; only the low degrees must hold.
  double y = 0, dy = 0;
  brindle::PolynomialInterpolate(s.xa, s.ya, n, s.xa[2], y, dy);
  if (n <= 64 && !Through(s, y)) state.SkipWithError("the polynomial misses a sample");
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Polynomial_Ours)->Arg(8)->Arg(64)->Arg(1024);

// GSL's polynomial builds its divided differences once in init, then evaluates each point
// in O(N); ours runs Neville's O(N²) tableau per point, as the channel drawing does.
void BM_Polynomial_Gsl(benchmark::State& state) {
  gsl_set_error_handler_off();
  const int n = static_cast<int>(state.range(0));
  const Samples s = MakeSamples(n);
  gsl_interp* interp = gsl_interp_alloc(gsl_interp_polynomial, static_cast<size_t>(n));
  for (auto _ : state) {
    gsl_interp_init(interp, s.xa.data() + 1, s.ya.data() + 1, static_cast<size_t>(n));
    double sum = 0;
    for (double x : s.at) {
      double y = 0;
      gsl_interp_eval_e(interp, s.xa.data() + 1, s.ya.data() + 1, x, nullptr, &y);
      sum += y;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Divided differences of high degree overflow; only the low degrees must hold.
  double y = 0;
  gsl_interp_eval_e(interp, s.xa.data() + 1, s.ya.data() + 1, s.xa[2], nullptr, &y);
  if (n <= 64 && !Through(s, y)) state.SkipWithError("the polynomial misses a sample");
  gsl_interp_free(interp);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Polynomial_Gsl)->Arg(8)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
