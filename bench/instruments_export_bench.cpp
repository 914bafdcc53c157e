// SaveImageToJPEG's work on a 640 × 480 control at quality 90 (paint into a bitmap, take
// its pixels, compress with the slow integer DCT), beside libjpeg alone compressing the
// same RGB pixels with the same settings. items/s = images. Then the metafile export's
// recording of the same control, and of text labels: items/s = metafile records.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/instruments/testing/property_swatch.h"
#include "platform/base/byte_order.h"
#include "platform/forms/metafile.h"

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

// Whether bytes are a JPEG image of 640 x 480 pixels, by its decoded header.
bool Jpeg640x480(const uint8_t* bytes, size_t size) {
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  const bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width == 640 &&
                  info.image_height == 480;
  jpeg_destroy_decompress(&info);
  return ok;
}

void BM_SaveImageToJpeg_Ours(benchmark::State& state) {
  Picture control(nullptr);
  control.SetBounds(0, 0, 640, 480);
  for (auto _ : state) {
    auto jpeg = control.GetJPEGImage(90, false);
    benchmark::DoNotOptimize(jpeg->Data().size());
  }
  const auto jpeg = control.GetJPEGImage(90, false);
  if (!Jpeg640x480(jpeg->Data().data(), jpeg->Data().size()))
    state.SkipWithError("the export is not a 640 x 480 JPEG image");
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
  // One compression; with keep given, its bytes go there.
  const auto compress = [&](std::vector<uint8_t>* keep) {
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
    if (keep != nullptr) keep->assign(buffer, buffer + size);
    std::free(buffer);
  };
  std::vector<uint8_t> jpeg;
  compress(&jpeg);
  if (!Jpeg640x480(jpeg.data(), jpeg.size()))
    state.SkipWithError("the output is not a 640 x 480 JPEG image");
  for (auto _ : state) compress(nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveImageToJpeg_Libjpeg)->Unit(benchmark::kMillisecond);

// Records in a finished metafile (the header's count).
uint32_t RecordCount(const pf::TMetafile& metafile) {
  const std::vector<uint8_t>& f = metafile.Data();
  return f.size() < 56 ? 0 : platform::base::LoadLE32(f.data() + 52);
}

// SaveImageToMetafile's recording without the file: the control painted on a metafile
// canvas of its size. items/s = records.
// A picture with fewer than least records fails the row.
void RecordPicture(benchmark::State& state, pf::TCustomControl& control,
                   void (*paint)(pf::TCustomControl&, pf::TCanvas&), int64_t least) {
  int64_t records = 0;
  for (auto _ : state) {
    pf::TMetafile metafile;
    metafile.SetWidth(control.Width());
    metafile.SetHeight(control.Height());
    {
      pf::TMetafileCanvas canvas(&metafile, nullptr, "Gaugen", "");
      paint(control, canvas);
    }
    const int64_t count = RecordCount(metafile);
    if (count < least) state.SkipWithError("the metafile misses records");
    records += count;
    benchmark::DoNotOptimize(metafile.Data().data());
  }
  state.SetItemsProcessed(records);
  state.counters["records_per_picture"] =
      static_cast<double>(records) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// Lines and shapes: the picture of the JPEG export.
void BM_MetafileRecords_Shapes(benchmark::State& state) {
  Picture control(nullptr);
  control.SetBounds(0, 0, 640, 480);
  RecordPicture(
      state, control,
      [](pf::TCustomControl& c, pf::TCanvas& canvas) {
        static_cast<Picture&>(c).PaintToCanvas(canvas);
      },
      /*least=*/80);  // a move and a line for each of the 40 strokes
}
BENCHMARK(BM_MetafileRecords_Shapes);

// Text: a scale's worth of labels in two colours (ExtTextOutW with its advances).
void BM_MetafileRecords_Labels(benchmark::State& state) {
  Picture control(nullptr);
  control.SetBounds(0, 0, 640, 480);
  RecordPicture(
      state, control,
      [](pf::TCustomControl&, pf::TCanvas& canvas) {
        canvas.Brush()->SetStyle(pf::bsClear);
        for (int i = 0; i < 20; ++i) {
          canvas.Font()->SetColor(i % 2 ? pf::clRed : pf::clNavy);
          canvas.TextOut(10, 10 + 22 * i, "Level " + std::to_string(i * 5) + " %");
        }
      },
      /*least=*/20);  // a text record for each label
}
BENCHMARK(BM_MetafileRecords_Labels);

}  // namespace

BENCHMARK_MAIN();
