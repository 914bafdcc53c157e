// The shared FFT beside FFTW in single precision. Our tables are prepared and FFTW's
// plans made (FFTW_MEASURE, in place) before timing; each iteration transforms the same
// buffer, refilled outside the timer only at the start.
#include <fftw3.h>

#include <cmath>
#include <vector>

#include "benchmark/benchmark.h"
#include "player/codecs/dsp/fft.h"

namespace {

int Order(int64_t n) { return int(std::lround(std::log2(double(n)))); }

void Fill(float* data, size_t count) {
  for (size_t i = 0; i < count; ++i) data[i] = float((i * 7919) % 1000) / 500.0f - 1.0f;
}

// Times `transform` on a buffer of `floats` floats filled once.
template <typename Transform>
void Run(benchmark::State& state, size_t floats, float* data, Transform transform) {
  Fill(data, floats);
  for (auto _ : state) {
    transform();
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RealFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(n + 2);
  plenar::RealFft(data.data(), Order(n), plenar::kFftPrepare);
  Run(state, n, data.data(),
      [&] { plenar::RealFft(data.data(), Order(n), plenar::kFftForward | plenar::kFftScale); });
}

void BM_InverseRealFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(n + 2);
  plenar::InverseRealFft(data.data(), Order(n), plenar::kFftPrepare);
  Run(state, n + 2, data.data(),
      [&] { plenar::InverseRealFft(data.data(), Order(n), plenar::kFftScale); });
}

void BM_ComplexFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(2 * n);
  plenar::GetFftTables(Order(n));
  Run(state, 2 * n, data.data(),
      [&] { plenar::ComplexFft(data.data(), Order(n), plenar::kFftForward | plenar::kFftScale); });
}

// FFTW in place on `floats` floats (real transforms use n + 2, as ours do); the plan is
// made with FFTW_MEASURE before the data is filled.
template <typename MakePlan>
void RunFftw(benchmark::State& state, size_t floats, MakePlan make_plan) {
  float* data = fftwf_alloc_real(floats);
  fftwf_plan plan = make_plan(int(state.range(0)), data);
  Run(state, floats, data, [&] { fftwf_execute(plan); });
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}

fftwf_complex* AsComplex(float* data) { return reinterpret_cast<fftwf_complex*>(data); }

void BM_RealFft_Fftw(benchmark::State& state) {
  RunFftw(state, state.range(0) + 2, [](int n, float* data) {
    return fftwf_plan_dft_r2c_1d(n, data, AsComplex(data), FFTW_MEASURE);
  });
}

void BM_InverseRealFft_Fftw(benchmark::State& state) {
  RunFftw(state, state.range(0) + 2, [](int n, float* data) {
    return fftwf_plan_dft_c2r_1d(n, AsComplex(data), data, FFTW_MEASURE);
  });
}

void BM_ComplexFft_Fftw(benchmark::State& state) {
  RunFftw(state, 2 * state.range(0), [](int n, float* data) {
    return fftwf_plan_dft_1d(n, AsComplex(data), AsComplex(data), FFTW_FORWARD, FFTW_MEASURE);
  });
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
