// SaveImageToJPEG's work on a 640 × 480 control at quality 90 (paint into a bitmap, take
// its pixels, compress with the slow integer DCT), beside libjpeg alone compressing the
// same RGB pixels with the same settings. items/s = images.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdlib>
#include <vector>

#include "desktop/instruments/testing/property_swatch.h"

namespace {

namespace pf = platform::forms;

// A 640 × 480 control with a gradient-free fill and a few shapes over it.
class Picture : public brindle::testing::TgPropertySpecimen {
 public:
  using TgPropertySpecimen::TgPropertySpecimen;
  void PaintToCanvas(pf::TCanvas& canvas) override {
    TgPropertySpecimen::PaintToCanvas(canvas);
    canvas.Brush()->SetColor(0x00336699);
    canvas.Ellipse(40, 40, 600, 440);
    canvas.Pen()->SetColor(pf::clWhite);
    for (int x = 0; x < 640; x += 16) {
      canvas.MoveTo(x, 0);
      canvas.LineTo(639 - x, 479);
    }
  }
};

void BM_SaveImageToJpeg_Ours(benchmark::State& state) {
  Picture control(nullptr);
  control.SetBounds(0, 0, 640, 480);
  for (auto _ : state) {
    auto jpeg = control.GetJPEGImage(90, false);
    benchmark::DoNotOptimize(jpeg->Data().size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveImageToJpeg_Ours)->Unit(benchmark::kMillisecond);

void BM_SaveImageToJpeg_Libjpeg(benchmark::State& state) {
  Picture control(nullptr);
  control.SetBounds(0, 0, 640, 480);
  pf::TBitmap bitmap;
  bitmap.SetSize(640, 480);
  control.PaintToCanvas(*bitmap.Canvas());
  std::vector<uint8_t> rgb(640 * 480 * 3);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const pf::TColor c = bitmap.Canvas()->Pixel(x, y);
      uint8_t* p = &rgb[(y * 640 + x) * 3];
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
    }
  }
  for (auto _ : state) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 640;
    info.image_height = 480;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = rgb.data() + info.next_scanline * 640 * 3;
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(size);
    std::free(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveImageToJpeg_Libjpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
