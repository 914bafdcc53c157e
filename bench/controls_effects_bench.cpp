// The background effects of the control library on a 1920 x 1080 24-bit bitmap: each
// pixel pass (grey, row flip, column flip, inversion, brightness), the alpha blend of
// two bitmaps, and ApplyBitmapEffects with every pass and a brush blend. Beside them,
// cairo_paint_with_alpha of one 1920 x 1080 RGB24 surface onto another.
// items/s = pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "desktop/controls/bitmap_effects.h"

#ifdef KVX_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

using brindle::TBitmap;
using brindle::TPoint;
using brindle::TRect;

// Times whole-picture pixel operations on 24-bit bitmaps filled by Picture with a repeatable
// pattern. The single passes go through RunPass, which works in place and checks the effect before
// the timed loop. The blend and the combined effects write to a separate bitmap and are checked
// after the loop, against their sources or a blank bitmap. The cairo row repeats a translucent
// paint onto one surface as the yardstick.
constexpr int kW = 1920, kH = 1080;

// The same seed gives the same bytes, which RunPass relies on when it builds its reference anew.
// Unsigned arithmetic wraps, and the shift keeps bits 7 to 14: with seed 40503, byte 0 of row 1 is
// 40503 >> 7 = 316, stored as 60. Row 0 does not depend on the seed, so it is alike in all
// pictures.
std::unique_ptr<TBitmap> Picture(uint32_t seed) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(platform::forms::pf24bit);
  b->SetSize(kW, kH);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < 3 * kW; ++x) row[x] = static_cast<uint8_t>((x * 2654435761u + y * seed) >> 7);
  }
  return b;
}

// Both bitmaps must be pf24bit and kW x kH, since the sizes are not checked. Only the 5760 pixel
// bytes of a row are compared, not its padding.
bool SamePixels(TBitmap& a, TBitmap& b) {
  for (int y = 0; y < kH; ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), 3 * kW) != 0) return false;
  }
  return true;
}

// The passes used here take the bitmap as source and destination at once, so each iteration works
// on the result of the one before.
template <class Pass>
void RunPass(benchmark::State& state, Pass pass) {
  auto b = Picture(40503u);
  const TRect r{0, 0, kW, kH};
  // Once outside the timing: the pass changes the picture.
  pass(b.get(), r);
  // Checked after exactly one pass because a flip or an inversion done twice restores the picture:
  // after the loop, the result would depend on whether the iteration count is odd or even.
  if (SamePixels(*b, *Picture(40503u))) state.SkipWithError("the pass changed nothing");
  for (auto _ : state) {
    pass(b.get(), r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_Grey(benchmark::State& s) {
  RunPass(s, [](TBitmap* b, const TRect& r) { brindle::GrayScaleBitmap(b, r, b, TPoint{0, 0}); });
}
BENCHMARK(BM_Grey)->Name("effects/grey")->Unit(benchmark::kMillisecond);

void BM_FlipRows(benchmark::State& s) {
  RunPass(s, [](TBitmap* b, const TRect& r) { brindle::FlipBitmapRows(b, r, b, TPoint{0, 0}); });
}
BENCHMARK(BM_FlipRows)->Name("effects/flip_rows")->Unit(benchmark::kMillisecond);

void BM_FlipColumns(benchmark::State& s) {
  RunPass(s, [](TBitmap* b, const TRect& r) { brindle::FlipBitmapColumns(b, r, b, TPoint{0, 0}); });
}
BENCHMARK(BM_FlipColumns)->Name("effects/flip_columns")->Unit(benchmark::kMillisecond);

void BM_Invert(benchmark::State& s) {
  RunPass(s, [](TBitmap* b, const TRect& r) { brindle::InvertBitmap(b, r, b, TPoint{0, 0}); });
}
BENCHMARK(BM_Invert)->Name("effects/invert")->Unit(benchmark::kMillisecond);

void BM_Brighten(benchmark::State& s) {
  RunPass(s, [](TBitmap* b, const TRect& r) { brindle::BrightenBitmap(b, r, b, 20, TPoint{0, 0}); });
}
BENCHMARK(BM_Brighten)->Name("effects/brighten")->Unit(benchmark::kMillisecond);

void BM_Blend(benchmark::State& state) {
  // The output starts with a third pattern, so a call that wrote nothing is caught: byte 0 of row
  // 1 is 60 in a, 61 in b and 0 in out, which is not between them.
  auto a = Picture(40503u), b = Picture(7919u), out = Picture(1u);
  for (auto _ : state) {
    brindle::AlphaBlendBitmaps(a.get(), b.get(), TRect{0, 0, kW, kH}, TPoint{0, 0}, out.get(), 0.6f,
                               TPoint{0, 0});
    benchmark::ClobberMemory();
  }
  // Every byte of the blend lies between its two sources', and some differ from both.
  bool between = true, mixed = false;
  // The range test alone would accept a plain copy of either source, hence the second flag, which
  // needs at least one byte unlike both.
  for (int y = 0; y < kH && between; ++y) {
    const uint8_t *pa = a->ScanLine(y), *pb = b->ScanLine(y), *po = out->ScanLine(y);
    for (int x = 0; x < 3 * kW; ++x) {
      between = between && po[x] >= std::min(pa[x], pb[x]) && po[x] <= std::max(pa[x], pb[x]);
      mixed = mixed || (po[x] != pa[x] && po[x] != pb[x]);
    }
  }
  if (!between || !mixed) state.SkipWithError("the output is not a blend of its sources");
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Blend)->Name("effects/alpha_blend")->Unit(benchmark::kMillisecond);

void BM_Apply(benchmark::State& state) {
  auto source = Picture(40503u);
  TBitmap dest;
  dest.SetPixelFormat(platform::forms::pf24bit);
  dest.SetSize(kW, kH);
  brindle::TQmxBitmapEffectObject fx;
  for (int f = 0; f < 4; ++f) fx.SetFlag(f, true);
  fx.SetBrightness(20);
  fx.AlphaBlend()->FillObject()->SetStyle(brindle::sfBrush);
  for (auto _ : state) {
    brindle::ApplyBitmapEffects(&fx, source.get(), TRect{0, 0, kW, kH}, TRect{0, 0, kW, kH},
                                &dest);
    benchmark::ClobberMemory();
  }
  // Set up just as dest was, so equality with it means that nothing was written, while equality
  // with the source means a mere copy.
  TBitmap blank;
  blank.SetPixelFormat(platform::forms::pf24bit);
  blank.SetSize(kW, kH);
  if (SamePixels(dest, blank) || SamePixels(dest, *source))
    state.SkipWithError("the effects changed nothing");
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Apply)->Name("effects/apply_all")->Unit(benchmark::kMillisecond);

#ifdef KVX_HAVE_CAIRO
void BM_CairoPaintWithAlpha(benchmark::State& state) {
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  std::memset(cairo_image_surface_get_data(src), 0x5A,
              static_cast<size_t>(cairo_image_surface_get_stride(src)) * kH);
  // Cairo must be told that the pixels were written directly, or it may go on using what it knew
  // of the surface before.
  cairo_surface_mark_dirty(src);
  cairo_t* cr = cairo_create(dst);
  for (auto _ : state) {
    cairo_set_source_surface(cr, src, 0, 0);
    // The destination is not cleared between iterations. 0x5A is 90, so the first paint over black
    // gives about 54, the second 54 + 0.4 * 54, about 76, and later ones approach 90.
    cairo_paint_with_alpha(cr, 0.6);
    cairo_surface_flush(dst);
    benchmark::ClobberMemory();
  }
  // 0x5A at 0.6 over black, then again over that: never black.
  if (cairo_image_surface_get_data(dst)[0] == 0) state.SkipWithError("nothing was painted");
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_CairoPaintWithAlpha)->Name("peer/cairo_paint_with_alpha")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
