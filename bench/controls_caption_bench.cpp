// Captions per second: DrawEffectText of "Tank level 42 %" in Liberation Sans 11 px onto
// a 200 x 40 24-bit bitmap with no effect, sunken, enhanced extrusion (ShadowDepth 4) and
// turned by 45 degrees, and MeasureEffectTextScreen of the same text. Beside them,
// pango_cairo_show_layout onto a 200 x 40 cairo image and pango_layout_get_pixel_extents
// of the same text and font. items/s = captions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/controls/captions.h"

#ifdef KVX_HAVE_PANGOCAIRO
#include <pango/pangocairo.h>
#endif

namespace {

using brindle::TBitmap;
using brindle::TRect;

// Times drawing and measuring one short caption, next to Pango doing the same work. The four
// drawing rows differ only in the caption object they set up. Draw then prepares a bitmap, repeats
// the text call on it and compares the pixels with a copy taken before the loop. The measuring row
// works on a font alone, without a bitmap. The Pango rows build a new layout through Layout in
// each iteration, so creating it and setting its text counts in their time.
constexpr const char* kText = "Tank level 42 %";

// The bitmap's rows of pixels, to see whether a caption changed them.
std::vector<uint8_t> Pixels(TBitmap& bitmap) {
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    pixels.insert(pixels.end(), row, row + 3 * bitmap.Width());
  }
  return pixels;
}

// Iterations draw over each other on one bitmap, which is never cleared, so the time holds the
// text call alone. The caption stays the caller's and must outlive the call.
void Draw(benchmark::State& state, brindle::TQmx3DCaption* caption) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(platform::forms::pf24bit);
  bitmap.SetSize(200, 40);
  bitmap.Canvas()->Font()->SetName("Arial");
  bitmap.Canvas()->Font()->SetHeight(-11);
  const std::vector<uint8_t> blank = Pixels(bitmap);
  for (auto _ : state) {
    brindle::DrawEffectText(bitmap.Canvas(), kText, caption, TRect{4, 4, 196, 36}, 0,
                            brindle::kCaptionEnabled, nullptr);
    benchmark::ClobberMemory();
  }
  if (Pixels(bitmap) == blank) state.SkipWithError("the caption left no ink");
  state.SetItemsProcessed(state.iterations());
}

void BM_None(benchmark::State& s) {
  brindle::TQmx3DCaption c;
  Draw(s, &c);
}
BENCHMARK(BM_None)->Name("caption/draw_none")->Unit(benchmark::kMicrosecond);

void BM_Sunken(benchmark::State& s) {
  brindle::TQmx3DCaption c;
  c.SetStyle(brindle::tdSunken);
  Draw(s, &c);
}
BENCHMARK(BM_Sunken)->Name("caption/draw_sunken")->Unit(benchmark::kMicrosecond);

void BM_Extrude(benchmark::State& s) {
  brindle::TQmx3DCaption c;
  c.SetStyle(brindle::tdExtrudeEnh);
  c.SetDepth(1, 4);
  Draw(s, &c);
}
BENCHMARK(BM_Extrude)->Name("caption/draw_extrude_enh_4")->Unit(benchmark::kMicrosecond);

void BM_Turned(benchmark::State& s) {
  // Draw takes a TQmx3DCaption pointer, so this type must stay convertible to it.
  brindle::TQmxFxCaption c;
  c.SetAngle(45);
  Draw(s, &c);
}
BENCHMARK(BM_Turned)->Name("caption/draw_rotated_45")->Unit(benchmark::kMicrosecond);

void BM_Measure(benchmark::State& state) {
  platform::forms::TFont font;
  font.SetName("Arial");
  font.SetHeight(-11);
  for (auto _ : state) {
    // The call writes the extent back into r, so each iteration starts again from the same 200
    // wide rectangle rather than from the last result.
    TRect r{0, 0, 200, 0};
    brindle::MeasureEffectTextScreen(kText, nullptr, &r, &font, false, false, 0, 0);
    benchmark::DoNotOptimize(r);
  }
  TRect r{0, 0, 200, 0};
  brindle::MeasureEffectTextScreen(kText, nullptr, &r, &font, false, false, 0, 0);
  // An untouched rectangle would pass the width test with 200 but fail on its height of 0, so both
  // sides are tested.
  if (r.right - r.left < 20 || r.bottom - r.top < 5) state.SkipWithError("no extent measured");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Measure)->Name("caption/measure_screen")->Unit(benchmark::kMicrosecond);

#ifdef KVX_HAVE_PANGOCAIRO
// The caller owns the returned layout and must unref it. The description can be freed at once
// because the layout keeps its own copy.
PangoLayout* Layout(cairo_t* cr) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* d = pango_font_description_from_string("Liberation Sans");
  // An absolute size is in device units, not points: 11 * 1024 = 11264 Pango units is 11 px
  // whatever the resolution.
  pango_font_description_set_absolute_size(d, 11 * PANGO_SCALE);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(layout, kText, -1);
  return layout;
}

void BM_PangoShow(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 40);
  cairo_t* cr = cairo_create(surface);
  // White paper, black ink, as the captions draw.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (auto _ : state) {
    PangoLayout* layout = Layout(cr);
    cairo_move_to(cr, 4, 4);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_surface_flush(surface);
  }
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(surface)) * 40;
  size_t ink = 0;
  // RGB24 takes 4 bytes per pixel, so the step of 4 reads one colour byte of each on a
  // little-endian machine. White paper gives 0xFF there, and black or grey ink less.
  for (size_t i = 0; i < bytes; i += 4) ink += data[i] != 0xFF;
  if (ink == 0) state.SkipWithError("the layout left no ink");
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PangoShow)->Name("peer/pango_cairo_show_layout")->Unit(benchmark::kMicrosecond);

void BM_PangoExtents(benchmark::State& state) {
  // Nothing is painted here: the surface only provides the context that Layout needs, so one pixel
  // is enough.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    PangoLayout* layout = Layout(cr);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    benchmark::DoNotOptimize(logical);
    g_object_unref(layout);
    if (logical.width < 20) state.SkipWithError("no extent measured");
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PangoExtents)->Name("peer/pango_layout_get_pixel_extents")->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
