// The shared FFT beside FFTW in single precision. Our tables are prepared and FFTW's
// plans made (FFTW_MEASURE, in place) before timing; each iteration copies the same input
// into the buffer (both sides pay the same copy) and transforms it.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "benchmark/benchmark.h"
#include "player/codecs/dsp/fft.h"

namespace {

int Order(int64_t n) { return int(std::lround(std::log2(double(n)))); }

void Fill(float* data, size_t count) {
  for (size_t i = 0; i < count; ++i) data[i] = float((i * 7919) % 1000) / 500.0f - 1.0f;
}

// Times `transform` on a buffer of `floats` floats, copied in from the filled input at
// every iteration: transforming the last output again would run into denormals (scaled)
// or overflow (unscaled) and time those instead. Before that, once outside the timing,
// `check` judges one transform of the filled buffer.
template <typename Transform, typename Check>
void Run(benchmark::State& state, size_t floats, float* data, Transform transform, Check check) {
  std::vector<float> input(floats);
  Fill(input.data(), floats);
  std::copy(input.begin(), input.end(), data);
  transform();
  if (!check()) state.SkipWithError("the transform's output is wrong");
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), data);
    transform();
    benchmark::DoNotOptimize(data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Whether forward then inverse gives the filled samples back up to one scale factor.
template <typename Forward, typename Inverse>
bool RoundTrip(size_t floats, size_t samples, Forward forward, Inverse inverse) {
  std::vector<float> data(floats);
  Fill(data.data(), samples);
  const std::vector<float> input(data.begin(), data.begin() + samples);
  forward(data.data());
  inverse(data.data());
  double dot = 0, norm = 0;
  for (size_t i = 0; i < samples; ++i) {
    dot += double(data[i]) * input[i];
    norm += double(input[i]) * input[i];
  }
  const double k = dot / norm;
  double residual = 0;
  for (size_t i = 0; i < samples; ++i) residual += std::pow(data[i] - k * input[i], 2);
  return k > 0 && residual <= 1e-8 * norm * k * k;
}

// Whether a real transform of n samples forward and back through ours is the identity.
bool OursRealRoundTrip(int n) {
  return RoundTrip(
      n + 2, n,
      [n](float* d) { plenar::RealFft(d, Order(n), plenar::kFftForward | plenar::kFftScale); },
      [n](float* d) { plenar::InverseRealFft(d, Order(n), plenar::kFftScale); });
}

void BM_RealFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(n + 2);
  plenar::RealFft(data.data(), Order(n), plenar::kFftPrepare);
  Run(
      state, n, data.data(),
      [&] { plenar::RealFft(data.data(), Order(n), plenar::kFftForward | plenar::kFftScale); },
      [&] { return OursRealRoundTrip(n); });
}

void BM_InverseRealFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(n + 2);
  plenar::InverseRealFft(data.data(), Order(n), plenar::kFftPrepare);
  Run(
      state, n + 2, data.data(),
      [&] { plenar::InverseRealFft(data.data(), Order(n), plenar::kFftScale); },
      [&] { return OursRealRoundTrip(n); });
}

void BM_ComplexFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(2 * n);
  plenar::GetFftTables(Order(n));
  Run(
      state, 2 * n, data.data(),
      [&] { plenar::ComplexFft(data.data(), Order(n), plenar::kFftForward | plenar::kFftScale); },
      [&] {
        return RoundTrip(
            2 * n, 2 * n,
            [n](float* d) {
              plenar::ComplexFft(d, Order(n), plenar::kFftForward | plenar::kFftScale);
            },
            [n](float* d) { plenar::ComplexFft(d, Order(n), 0); });
      });
}

// FFTW in place on `floats` floats (real transforms use n + 2, as ours do); the plan is
// made with FFTW_MEASURE before the data is filled. `first` is what the first output
// float must be, from the filled input.
template <typename MakePlan, typename First>
void RunFftw(benchmark::State& state, size_t floats, MakePlan make_plan, First first) {
  float* data = fftwf_alloc_real(floats);
  fftwf_plan plan = make_plan(int(state.range(0)), data);
  std::vector<float> input(floats);
  Fill(input.data(), floats);
  const double expected = first(int(state.range(0)), input.data());
  Run(
      state, floats, data, [&] { fftwf_execute(plan); },
      [&] { return std::fabs(data[0] - expected) <= 1e-3 * (1 + std::fabs(expected)); });
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}

// The sum of every step-th float of the first count.
double Sum(const float* in, int count, int step) {
  double sum = 0;
  for (int i = 0; i < count; i += step) sum += in[i];
  return sum;
}

fftwf_complex* AsComplex(float* data) { return reinterpret_cast<fftwf_complex*>(data); }

void BM_RealFft_Fftw(benchmark::State& state) {
  RunFftw(
      state, state.range(0) + 2,
      [](int n, float* data) {
        return fftwf_plan_dft_r2c_1d(n, data, AsComplex(data), FFTW_MEASURE);
      },
      // The real part of bin 0: the sum of the samples.
      [](int n, const float* in) { return Sum(in, n, 1); });
}

void BM_InverseRealFft_Fftw(benchmark::State& state) {
  RunFftw(
      state, state.range(0) + 2,
      [](int n, float* data) {
        return fftwf_plan_dft_c2r_1d(n, AsComplex(data), data, FFTW_MEASURE);
      },
      // Sample 0: bin 0, twice the real parts of bins 1 .. n/2 - 1, bin n/2.
      [](int n, const float* in) { return 2 * Sum(in, n + 2, 2) - in[0] - in[n]; });
}

void BM_ComplexFft_Fftw(benchmark::State& state) {
  RunFftw(
      state, 2 * state.range(0),
      [](int n, float* data) {
        return fftwf_plan_dft_1d(n, AsComplex(data), AsComplex(data), FFTW_FORWARD, FFTW_MEASURE);
      },
      // The real part of bin 0: the sum of the real parts.
      [](int n, const float* in) { return Sum(in, 2 * n, 2); });
}

#define REAL_SIZES Arg(64)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)
#define COMPLEX_SIZES Arg(256)->Arg(1024)->Arg(2048)->Arg(4096)
BENCHMARK(BM_RealFft_Ours)->REAL_SIZES;
BENCHMARK(BM_RealFft_Fftw)->REAL_SIZES;
BENCHMARK(BM_InverseRealFft_Ours)->REAL_SIZES;
BENCHMARK(BM_InverseRealFft_Fftw)->REAL_SIZES;
BENCHMARK(BM_ComplexFft_Ours)->COMPLEX_SIZES;
BENCHMARK(BM_ComplexFft_Fftw)->COMPLEX_SIZES;

}  // namespace

BENCHMARK_MAIN();
