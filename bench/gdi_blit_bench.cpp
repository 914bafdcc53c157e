// Transfers of the GDI layer between 32-bit bitmaps of 640 x 480: a plain copy (SRCCOPY),
// the mask pair of transparent drawing (SRCAND of a monochrome mask, then SRCPAINT of the
// image), and a stretch of a 320 x 240 source (COLORONCOLOR). Beside them, pixman's
// composite of the same sizes: SRC copy, and a scaled SRC with nearest filtering.
// items/s = destination pixels.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/gdi/gdi.h"

#ifdef KVX_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

namespace gdi = platform::gdi;

// Each benchmark builds its surfaces before the timed loop, repeats the blit on those same
// surfaces, then reports its pixel count. MakeDc supplies patterned device contexts to the GDI
// rows, while the pixman rows work on plain vectors. The copy and the stretch end in CheckCopied
// and the pixman rows test one pixel, all after the loop; the mask pair is only timed.
constexpr int kW = 640, kH = 480;

gdi::DcRef MakeDc(int w, int h, bool mono, uint32_t seed) {
  gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
  gdi::BitmapRef b = mono ? gdi::Bitmap::CreateMonochrome(w, h) : gdi::Bitmap::CreateRgb(w, h);
  // The sum wraps modulo 2^32 and the shift leaves 27 bits, so the top byte can be non-zero: x =
  // 1, y = 0, seed = 1 gives 0x9E3779B2 >> 5 = 0x04F1BBCD.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetRaw(x, y, (x * 2654435761u + y * 40503u + seed) >> 5);
  dc->SelectBitmap(b);
  return dc;
}

// Outside the timing: destination pixels hold their source pixels (x / scale, y / scale).
void CheckCopied(benchmark::State& state, gdi::Dc& dst, gdi::Dc& src, int scale) {
  // Samples 69 rows by 128 columns. The odd steps reach both even and odd coordinates, so at scale
  // 2 both halves of a doubled pixel are tested; the last sample (635, 476) maps to (317, 238).
  for (int y = 0; y < kH; y += 7) {
    for (int x = 0; x < kW; x += 5) {
      // The top byte is masked off, so only the 24 colour bits must match.
      if ((dst.target()->GetRaw(x, y) & 0xFFFFFF) !=
          (src.target()->GetRaw(x / scale, y / scale) & 0xFFFFFF)) {
        state.SkipWithError("a pixel differs from its source");
        return;
      }
    }
  }
}

void BM_BitBltCopy(benchmark::State& state) {
  gdi::DcRef src = MakeDc(kW, kH, false, 1), dst = MakeDc(kW, kH, false, 2);
  for (auto _ : state) {
    gdi::BitBlt(*dst, 0, 0, kW, kH, src.get(), 0, 0, gdi::kSrcCopy);
    benchmark::ClobberMemory();
  }
  // iterations() is 64-bit and multiplied first, so the product does not overflow int.
  state.SetItemsProcessed(state.iterations() * kW * kH);
  CheckCopied(state, *dst, *src, 1);
}
BENCHMARK(BM_BitBltCopy)->Name("gdi/bitblt_srccopy")->Unit(benchmark::kMicrosecond);

void BM_BitBltMask(benchmark::State& state) {
  gdi::DcRef image = MakeDc(kW, kH, false, 1), mask = MakeDc(kW, kH, true, 3),
             dst = MakeDc(kW, kH, false, 2);
  // Under GDI's rule for monochrome sources, 0 bits become the text colour and 1 bits the
  // background: ANDing with black clears a pixel, with white keeps it.
  dst->SetTextColor(0);
  dst->SetBkColor(0xFFFFFF);
  for (auto _ : state) {
    // The AND must come first: it clears the pixels that the OR then fills with the image.
    gdi::BitBlt(*dst, 0, 0, kW, kH, mask.get(), 0, 0, gdi::kSrcAnd);
    gdi::BitBlt(*dst, 0, 0, kW, kH, image.get(), 0, 0, gdi::kSrcPaint);
    benchmark::ClobberMemory();
  }
  // Both blits together count each destination pixel once.
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BitBltMask)->Name("gdi/bitblt_srcand_srcpaint")->Unit(benchmark::kMicrosecond);

void BM_StretchBlt(benchmark::State& state) {
  gdi::DcRef src = MakeDc(kW / 2, kH / 2, false, 1), dst = MakeDc(kW, kH, false, 2);
  dst->SetStretchBltMode(gdi::kColorOnColor);
  for (auto _ : state) {
    gdi::StretchBlt(*dst, 0, 0, kW, kH, src.get(), 0, 0, kW / 2, kH / 2, gdi::kSrcCopy);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  CheckCopied(state, *dst, *src, 2);
}
BENCHMARK(BM_StretchBlt)->Name("gdi/stretchblt")->Unit(benchmark::kMicrosecond);

#ifdef KVX_HAVE_PIXMAN
void BM_PixmanCopy(benchmark::State& state) {
  const bool scaled = state.range(0) != 0;
  const int sw = scaled ? kW / 2 : kW, sh = scaled ? kH / 2 : kH;
  // Pixman uses these buffers without owning them, so they must outlive both images.
  std::vector<uint32_t> src_bits(static_cast<size_t>(sw) * sh, 0x00123456),
      dst_bits(static_cast<size_t>(kW) * kH);
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, src_bits.data(), sw * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst_bits.data(), kW * 4);
  if (scaled) {
    pixman_transform_t t;
    // The transform maps destination to source, hence 0.5 for a doubling: column 639 reads source
    // column 319.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  // The destination starts zeroed; index 153600 is row 240, column 0.
  if (dst_bits[dst_bits.size() / 2] != 0x00123456) state.SkipWithError("nothing was composited");
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanCopy)->Name("pixman/composite32_src")->Arg(0)->ArgName("scaled")->Arg(1)
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
