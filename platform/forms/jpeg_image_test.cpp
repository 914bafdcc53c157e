/*
 * Checks TJPEGImage against libjpeg itself: a painted 64 x 48 bitmap is compressed, decoded by a
 * separate plain libjpeg reader and compared with the original by signal-to-noise ratio. Paint,
 * Decode, Psnr and IsProgressive are the shared tools. The tests cover the encoder settings, when
 * the compressed bytes are made anew, loading and handing pixels to bitmaps, and refused input
 * that must leave the image untouched.
 */
#include "platform/forms/jpeg_image.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace platform::forms {
namespace {

// A picture with smooth gradients and a few hard edges.
void Paint(TBitmap& bitmap) {
  bitmap.SetSize(64, 48);
  TCanvas& c = *bitmap.Canvas();
  // Red sits in the low byte and grows to 63 * 4 = 252, green in the next and grows to 47 * 5 =
  // 235, and blue is 128 throughout, so no channel spills into its neighbour.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) c.SetPixel(x, y, (x * 4) | ((y * 5) << 8) | (128 << 16));
  c.Brush()->SetColor(clWhite);
  c.FillRect({20, 10, 40, 30});
}

// Decodes with libjpeg: RGB bytes, top row first.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& data, int* width, int* height) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  // The standard error manager ends the process on a fatal error, so this helper must be given
  // data that decodes.
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  std::vector<uint8_t> rgb(static_cast<size_t>(*width) * *height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb.data() + info.output_scanline * *width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rgb;
}

// Peak signal-to-noise ratio in decibels over all three channels; higher is closer. The decoded
// bytes must have the bitmap's size, since the index is computed from the bitmap alone.
double Psnr(TBitmap& bitmap, const std::vector<uint8_t>& rgb) {
  double sum = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.Canvas()->Pixel(x, y);
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * bitmap.Width() + x) * 3];
      const int want[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
      for (int k = 0; k < 3; ++k) sum += (want[k] - p[k]) * (want[k] - p[k]);
    }
  }
  const double mse = sum / (bitmap.Width() * bitmap.Height() * 3.0);
  // Equal pictures would divide by zero, so they score 99. A mean square error of 6.5 gives about
  // 40 and one of 650 about 20.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Whether the frame header is the progressive one (SOF2).
bool IsProgressive(const std::vector<uint8_t>& data) {
  // Inside the entropy-coded data an FF is followed by 00 or a restart marker, so compressed
  // pixels cannot be taken for this header.
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xC2) return true;
  return false;
}

TEST(JpegImageTest, BestQualityRoundTripsAndProgressiveIsAsked) {
  TBitmap bitmap;
  Paint(bitmap);
  struct Case {
    int quality;
    bool progressive;
    TJPEGPixelFormat format;
    double min_psnr;
  };
  // The floor falls with what the case throws away: quality 10 loses detail, and the grey case
  // loses the colours that Psnr still compares.
  const Case kCases[] = {{100, false, jf24Bit, 40},
                         {100, true, jf24Bit, 40},
                         {10, false, jf24Bit, 20},
                         {100, false, jf8Bit, 10}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.quality << " " << c.progressive << " " << c.format);
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(c.quality);
    jpeg.SetProgressiveEncoding(c.progressive);
    jpeg.SetPerformance(jpBestQuality);
    jpeg.SetPixelFormat(c.format);
    jpeg.Assign(&bitmap);
    jpeg.Compress();
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = Decode(jpeg.Data(), &w, &h);
    // These stop the test on a wrong size, because Psnr would then index outside the decoded
    // bytes.
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    EXPECT_GE(Psnr(bitmap, rgb), c.min_psnr);
    EXPECT_EQ(IsProgressive(jpeg.Data()), c.progressive);
  }
}

TEST(JpegImageTest, SettingsChangeTheDataAndEmptyImagesFail) {
  TBitmap bitmap;
  Paint(bitmap);
  TJPEGImage jpeg;
  jpeg.Assign(&bitmap);
  const size_t at_75 = jpeg.Data().size();
  // The new quality empties the bytes made at 75, so the next Data() encodes again and the file
  // grows.
  jpeg.SetCompressionQuality(100);
  EXPECT_GT(jpeg.Data().size(), at_75);
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(jpeg.Data().size()));

  TJPEGImage empty;
  TBitmap nothing;
  // A bitmap that was given no size is accepted here; the failure comes when the empty picture is
  // compressed.
  empty.Assign(&nothing);
  EXPECT_THROW(empty.Compress(), EInvalidGraphic);
  // The directory does not exist either, so getting EInvalidGraphic and not EFCreateError shows
  // that compression comes before the file is created.
  EXPECT_THROW(empty.SaveToFile("/nonexistent-dir/never.jpg"), EInvalidGraphic);
  TFont font;
  // A font is neither a JPEG image nor a bitmap, so the call falls through to the base.
  EXPECT_THROW(empty.Assign(&font), EConvertError);
}

TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  return TMemoryStream(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A file read back keeps its bytes and settings and decodes to the picture; a bitmap takes
// the decoded pixels.
TEST(JpegImageTest, LoadsFilesAndHandsTheirPixelsToBitmaps) {
  TBitmap bitmap;
  Paint(bitmap);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    TJPEGImage made;
    made.SetCompressionQuality(100);
    made.SetProgressiveEncoding(progressive);
    made.Assign(&bitmap);
    // Copied, because Data() returns a reference into the image.
    const std::vector<uint8_t> bytes = made.Data();
    TJPEGImage loaded;
    TMemoryStream in = StreamOf(bytes);
    loaded.LoadFromStream(in);
    EXPECT_EQ(loaded.Width(), 64);
    EXPECT_EQ(loaded.Height(), 48);
    EXPECT_EQ(loaded.ProgressiveEncoding(), progressive);
    // The loaded image still has the default quality of 75, so equal bytes prove that nothing was
    // encoded again.
    EXPECT_EQ(loaded.Data(), bytes);
    TBitmap back;
    // The bitmap gets its pixels through the JPEG image's AssignTo.
    back.Assign(&loaded);
    ASSERT_EQ(back.Width(), 64);
    ASSERT_EQ(back.Height(), 48);
    int w = 0, h = 0;
    // One sample off by one among the 64 * 48 * 3 = 9216 would already score about 88, so 99 means
    // equality.
    EXPECT_GE(Psnr(back, Decode(bytes, &w, &h)), 99);  // exactly libjpeg's pixels
    EXPECT_GE(Psnr(bitmap, Decode(bytes, &w, &h)), 40);
    TJPEGImage copy;
    copy.Assign(&loaded);
    EXPECT_EQ(copy.Data(), bytes);
  }
}

// Bytes libjpeg cannot read, and sizes no file of that length can hold, are refused and
// leave the image as it was.
TEST(JpegImageTest, LoadingRefusesBadFilesAndKeepsTheImage) {
  TBitmap bitmap;
  Paint(bitmap);
  TJPEGImage image;
  // The default settings are baseline, which is why the search below looks for FF C0.
  image.Assign(&bitmap);
  const std::vector<uint8_t> good = image.Data();
  // The baseline frame header: FF C0, length, precision, height, width (big-endian).
  size_t frame = 0;
  while (frame + 1 < good.size() && !(good[frame] == 0xFF && good[frame + 1] == 0xC0)) ++frame;
  ASSERT_LT(frame + 9, good.size());
  std::vector<uint8_t> huge = good;
  // Bytes 5 and 7 after the marker are the high bytes of height and width, so 48 becomes 0xFF30 =
  // 65328 and 64 becomes 0xFF40 = 65344. Both are within libjpeg's own limit on a side, which
  // leaves the refusal to the pixel check.
  huge[frame + 5] = huge[frame + 7] = 0xFF;  // 65 3xx x 65 3xx pixels in a few kilobytes
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"no image", {'B', 'M', 0, 0, 0, 0}},
      {"only the start", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"huge", huge},
  };
  // All cases load into the same image, so each one also shows that the failure before it did no
  // damage.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TMemoryStream in = StreamOf(c.bytes);
    EXPECT_THROW(image.LoadFromStream(in), EInvalidGraphic);
    EXPECT_EQ(image.Width(), 64);
    EXPECT_EQ(image.Data(), good);
  }
}

}  // namespace
}  // namespace platform::forms
