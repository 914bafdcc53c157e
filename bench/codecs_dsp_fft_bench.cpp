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

void BM_RealFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(n + 2);
  Fill(data.data(), n);
  plenar::RealFft(data.data(), Order(n), plenar::kFftPrepare);
  for (auto _ : state) {
    plenar::RealFft(data.data(), Order(n), plenar::kFftForward | plenar::kFftScale);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InverseRealFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(n + 2);
  Fill(data.data(), n + 2);
  plenar::InverseRealFft(data.data(), Order(n), plenar::kFftPrepare);
  for (auto _ : state) {
    plenar::InverseRealFft(data.data(), Order(n), plenar::kFftScale);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ComplexFft_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> data(2 * n);
  Fill(data.data(), 2 * n);
  plenar::GetFftTables(Order(n));
  for (auto _ : state) {
    plenar::ComplexFft(data.data(), Order(n), plenar::kFftForward | plenar::kFftScale);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// FFTW's in-place real transforms use n + 2 floats, as ours do.
void BM_RealFft_Fftw(benchmark::State& state) {
  const int n = int(state.range(0));
  float* data = fftwf_alloc_real(n + 2);
  fftwf_plan plan =
      fftwf_plan_dft_r2c_1d(n, data, reinterpret_cast<fftwf_complex*>(data), FFTW_MEASURE);
  Fill(data, n);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
  state.SetItemsProcessed(state.iterations());
}

void BM_InverseRealFft_Fftw(benchmark::State& state) {
  const int n = int(state.range(0));
  float* data = fftwf_alloc_real(n + 2);
  fftwf_plan plan =
      fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(data), data, FFTW_MEASURE);
  Fill(data, n + 2);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
  state.SetItemsProcessed(state.iterations());
}

void BM_ComplexFft_Fftw(benchmark::State& state) {
  const int n = int(state.range(0));
  auto* data = fftwf_alloc_complex(n);
  fftwf_plan plan = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
  Fill(reinterpret_cast<float*>(data), 2 * n);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
  state.SetItemsProcessed(state.iterations());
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
