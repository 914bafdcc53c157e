// The software renderer's frame leaving for the screen: a frame of 32-bit pixels copied
// row by row into a screen-sized destination, plain and with the SSE streaming copy, into
// an aligned destination and one shifted by a pixel; and the solid background fill of the
// frame, plain and 16 bytes at a time. bytes/s = frame bytes. Frames are 1024 x 768
// (3 MB, which the caches hold, so the plain copy's destination stays cached between
// runs) and 4096 x 2304 (36 MB, more than the caches: the case streaming is made for).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "player/render/pixel_runs.h"

namespace {

// range(0): streaming copy (1) or plain (0); range(1): destination shifted by a pixel;
// range(2): frame width (the height is three quarters or nine sixteenths of it).
void BM_Copy(benchmark::State& state) {
  const bool sse = state.range(0) != 0;
  const int shift = static_cast<int>(state.range(1));
  const int kWidth = static_cast<int>(state.range(2));
  const int kHeight = kWidth == 1024 ? 768 : kWidth * 9 / 16;
  std::vector<uint32_t> source(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint32_t> screen(source.size() + 4, 0);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      plenar::CopyPixels32(screen.data() + shift + static_cast<size_t>(y) * kWidth,
                           source.data() + static_cast<size_t>(y) * kWidth, kWidth, sse);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_Copy)
    ->Name("output/copy32")
    ->ArgsProduct({{0, 1}, {0, 1}, {1024, 4096}})
    ->ArgNames({"sse", "shifted", "width"})
    ->Unit(benchmark::kMicrosecond);

void BM_Fill(benchmark::State& state) {
  constexpr int kWidth = 1024;
  constexpr int kHeight = 768;
  const bool sse = state.range(0) != 0;
  std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      plenar::FillPixels32(frame.data() + static_cast<size_t>(y) * kWidth, kWidth, 0x00203040u,
                           sse);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_Fill)
    ->Name("output/fill")
    ->Arg(0)
    ->Arg(1)
    ->ArgName("sse")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
