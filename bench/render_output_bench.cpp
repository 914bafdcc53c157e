// The software renderer's frame leaving for the screen: a frame of 32-bit pixels copied
// row by row into a screen-sized destination, plain and with the SSE streaming copy, into
// an aligned destination and one shifted by a pixel; and the solid background fill of the
// frame, plain and 16 bytes at a time. bytes/s = frame bytes. Frames are 1024 x 768
// (3 MB, which the caches hold, so the plain copy's destination stays cached between
// runs) and 4096 x 2304 (36 MB, more than the caches: the case streaming is made for).
// Then the output surface converting a 640 x 480 frame whose blocks are all dirty into
// 8-bit cube indices, 16-bit pixels (plain and dithered), 24-bit and 32-bit pixels,
// counted in source bytes, beside pixman's SRC composite of the same frame into a 32-bit
// and a 16-bit image; and one frame-accumulation step of that frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/render/frame_accumulator.h"
#include "player/render/output_surface.h"
#include "player/render/pixel_runs.h"
#include "player/render/raster_target.h"

#ifdef KVX_HAVE_PIXMAN
#include <pixman.h>
#endif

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
  if (!std::equal(source.begin(), source.end(), screen.begin() + shift))
    state.SkipWithError("the copy differs from the source");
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
  if (std::any_of(frame.begin(), frame.end(), [](uint32_t p) { return p != 0x00203040u; }))
    state.SkipWithError("a pixel was not filled");
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_Fill)
    ->Name("output/fill")
    ->Arg(0)
    ->Arg(1)
    ->ArgName("sse")
    ->Unit(benchmark::kMicrosecond);

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr int64_t kSourceBytes = int64_t{kFrameWidth} * kFrameHeight * 4;

void Fill(plenar::CRasterTarget& target) {
  target.Resize(kFrameWidth, kFrameHeight);
  uint32_t* p = target.GetPixels();
  for (int i = 0; i < kFrameWidth * kFrameHeight; ++i)
    p[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
}

// range(0): bits; range(1): 16-bit dither.
void BM_Convert(benchmark::State& state) {
  plenar::CRasterTarget target;
  Fill(target);
  plenar::COutputSurface surface;
  surface.SetDither(2, static_cast<int>(state.range(1)));
  surface.SetSource(&target);
  surface.SetSize(kFrameWidth, kFrameHeight);
  const int bits = static_cast<int>(state.range(0));
  const int pitch = ((bits / 8) * kFrameWidth + 3) & ~3;
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * kFrameHeight);
  const uint32_t red = bits == 16 ? 0x7C00 : 0xFF0000;
  const uint32_t green = bits == 16 ? 0x03E0 : 0xFF00;
  const uint32_t blue = bits == 16 ? 0x001F : 0xFF;
  surface.SetFormat(bits, red, green, blue, out.data(), pitch, 0, 0);
  for (auto _ : state) {
    surface.Convert(0, 0, kFrameWidth, kFrameHeight);
    benchmark::DoNotOptimize(out.data());
  }
  // The last row's pixels were written: the source's colours are never all black there.
  const uint8_t* last = out.data() + static_cast<size_t>(pitch) * (kFrameHeight - 1);
  if (std::all_of(last, last + (bits / 8) * kFrameWidth, [](uint8_t b) { return b == 0; }))
    state.SkipWithError("the frame was not converted");
  state.SetBytesProcessed(state.iterations() * kSourceBytes);
}
BENCHMARK(BM_Convert)->Args({8, 0})->Args({16, 0})->Args({16, 1})->Args({24, 0})->Args({32, 0});

#ifdef KVX_HAVE_PIXMAN
// range(0): destination bits (32 or 16).
void BM_PixmanSrc(benchmark::State& state) {
  plenar::CRasterTarget target;
  Fill(target);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_x8r8g8b8, kFrameWidth, kFrameHeight,
                                                    target.GetPixels(), kFrameWidth * 4);
  const bool sixteen = state.range(0) == 16;
  std::vector<uint32_t> out(static_cast<size_t>(kFrameWidth) * kFrameHeight);
  pixman_image_t* destination = pixman_image_create_bits(
      sixteen ? PIXMAN_x1r5g5b5 : PIXMAN_x8r8g8b8, kFrameWidth, kFrameHeight, out.data(),
      sixteen ? kFrameWidth * 2 : kFrameWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0,
                             kFrameWidth, kFrameHeight);
    benchmark::DoNotOptimize(out.data());
  }
  // At 32 bits the copy is exact; at 16 the last pixel keeps its top five bits a channel.
  const uint32_t from = target.GetPixels()[kFrameWidth * kFrameHeight - 1];
  const uint32_t expected =
      sixteen ? ((from >> 9) & 0x7C00) | ((from >> 6) & 0x03E0) | ((from >> 3) & 0x1F) : from;
  const uint32_t got =
      sixteen ? reinterpret_cast<const uint16_t*>(out.data())[kFrameWidth * kFrameHeight - 1]
              : out[kFrameWidth * kFrameHeight - 1] & 0x00FFFFFFu;
  if (got != expected) state.SkipWithError("the composite differs from the source");
  state.SetBytesProcessed(state.iterations() * kSourceBytes);
  pixman_image_unref(destination);
  pixman_image_unref(source);
}
BENCHMARK(BM_PixmanSrc)->Arg(32)->Arg(16);
#endif

void BM_Accumulate(benchmark::State& state) {
  plenar::CRasterTarget target;
  Fill(target);
  plenar::CFrameAccumulator accumulator;
  accumulator.SetSize(kFrameWidth, kFrameHeight);
  accumulator.SetFrame(target.GetPixels(), target.GetPitch(), false);
  for (auto _ : state) {
    if (accumulator.GetFrames() >= 12) accumulator.Restart();
    accumulator.Accumulate();
  }
  if (accumulator.GetFrames() == 0) state.SkipWithError("no frame was accumulated");
}
BENCHMARK(BM_Accumulate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
