// MB/s of the output surface converting a 640 x 480 frame whose blocks are all dirty
// into 8-bit cube indices, 16-bit pixels (plain and dithered), 24-bit and 32-bit pixels,
// counted in source bytes; beside it pixman's SRC composite of the same frame into a
// 32-bit and a 16-bit image. Accumulation: one refinement step of the frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "player/render/frame_accumulator.h"
#include "player/render/output_surface.h"
#include "player/render/raster_target.h"

#ifdef KVX_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

using namespace plenar;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int64_t kSourceBytes = int64_t{kWidth} * kHeight * 4;

void Fill(CRasterTarget& target) {
  target.Resize(kWidth, kHeight);
  uint32_t* p = target.GetPixels();
  for (int i = 0; i < kWidth * kHeight; ++i)
    p[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
}

// range(0): bits; range(1): 16-bit dither.
void BM_Convert(benchmark::State& state) {
  CRasterTarget target;
  Fill(target);
  COutputSurface surface;
  surface.SetDither(2, static_cast<int>(state.range(1)));
  surface.SetSource(&target);
  surface.SetSize(kWidth, kHeight);
  const int bits = static_cast<int>(state.range(0));
  const int pitch = ((bits / 8) * kWidth + 3) & ~3;
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * kHeight);
  const uint32_t red = bits == 16 ? 0x7C00 : 0xFF0000;
  const uint32_t green = bits == 16 ? 0x03E0 : 0xFF00;
  const uint32_t blue = bits == 16 ? 0x001F : 0xFF;
  surface.SetFormat(bits, red, green, blue, out.data(), pitch, 0, 0);
  for (auto _ : state) {
    surface.Convert(0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kSourceBytes);
}
BENCHMARK(BM_Convert)->Args({8, 0})->Args({16, 0})->Args({16, 1})->Args({24, 0})->Args({32, 0});

#ifdef KVX_HAVE_PIXMAN
// range(0): destination bits (32 or 16).
void BM_PixmanSrc(benchmark::State& state) {
  CRasterTarget target;
  Fill(target);
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.GetPixels(), kWidth * 4);
  const bool sixteen = state.range(0) == 16;
  std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
  pixman_image_t* destination =
      pixman_image_create_bits(sixteen ? PIXMAN_x1r5g5b5 : PIXMAN_x8r8g8b8, kWidth, kHeight,
                               out.data(), sixteen ? kWidth * 2 : kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0, kWidth,
                             kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kSourceBytes);
  pixman_image_unref(destination);
  pixman_image_unref(source);
}
BENCHMARK(BM_PixmanSrc)->Arg(32)->Arg(16);
#endif

void BM_Accumulate(benchmark::State& state) {
  CRasterTarget target;
  Fill(target);
  CFrameAccumulator accumulator;
  accumulator.SetSize(kWidth, kHeight);
  accumulator.SetFrame(target.GetPixels(), target.GetPitch(), false);
  for (auto _ : state) {
    if (accumulator.GetFrames() >= 12) accumulator.Restart();
    accumulator.Accumulate();
  }
}
BENCHMARK(BM_Accumulate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
