#include "player/render/raster_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

TEST(RasterTargetTest, FirstThreeClearsRepaintAllThenOnlyTouchedBlocks) {
  CRasterTarget target;
  CRasterBackground background;
  background.colour = 0x00112233;
  target.SetBackground(&background);
  ASSERT_TRUE(target.Resize(640, 4));
  EXPECT_EQ(target.GetBlockShift(), 5);
  auto paint = [&] { std::fill(target.GetPixels(), target.GetPixels() + 640 * 4, 0xFFu); };
  // Resize itself ran the first clear; two more repaint everything.
  for (int i = 0; i < 2; ++i) {
    paint();
    target.Clear(false);
    EXPECT_EQ(target.GetPixels()[639], 0x00112233u) << "clear " << i;
  }
  paint();
  target.GetTouchedMasks()[1] = 0b100;  // columns 64..95 drawn in row 1
  target.Clear(false);
  EXPECT_EQ(target.GetPixels()[0], 0xFFu);
  EXPECT_EQ(target.GetPixels()[640 + 63], 0xFFu);
  EXPECT_EQ(target.GetPixels()[640 + 64], 0x00112233u);
  EXPECT_EQ(target.GetPixels()[640 + 95], 0x00112233u);
  EXPECT_EQ(target.GetPixels()[640 + 96], 0xFFu);
  // The block is remembered for one more frame.
  paint();
  target.Clear(false);
  EXPECT_EQ(target.GetPixels()[640 + 70], 0x00112233u);
  paint();
  target.Clear(false);
  EXPECT_EQ(target.GetPixels()[640 + 70], 0xFFu);
}

TEST(RasterTargetTest, FailedOrEmptyTargetsClearNothing) {
  CRasterTarget target;
  EXPECT_TRUE(target.Resize(0, 10));
  EXPECT_EQ(target.GetPixels(), nullptr);
  EXPECT_TRUE(target.Clear(true));
  EXPECT_EQ(target.View().height, 0);
  target.Downsample2x2Row(target, 0);
  target.MergeStereoRow(target, 0, true);
}

TEST(RasterTargetTest, BackgroundImageColumnsTileOrStretch) {
  PixelBlock pixels = AllocatePixels(64 * 2);
  for (int i = 0; i < 128; ++i) pixels[i] = static_cast<uint32_t>(i);
  CTextureBitmap image(64, 2, std::move(pixels));
  CRasterBackground background;
  background.image = &image;
  CRasterTarget target;
  target.SetBackground(&background);
  ASSERT_TRUE(target.Resize(100, 2));
  for (int x = 0; x < 100; ++x) EXPECT_EQ(target.GetPixels()[x], static_cast<uint32_t>(x % 64));
  EXPECT_EQ(target.GetPixels()[100], 64u);  // row 1 of the image
  target.SetSamplingFactor(2);
  target.Clear(true);
  for (int x = 0; x < 100; ++x) EXPECT_EQ(target.GetPixels()[x], static_cast<uint32_t>(x / 2 % 64));
  EXPECT_EQ(target.GetPixels()[100], 0u);  // rows shown twice
  // A change of the background forces a full clear.
  target.Clear(false);
  EXPECT_FALSE(target.NeedsFullClear());
  background.change_count = 5;
  target.RefreshBackground();
  EXPECT_TRUE(target.NeedsFullClear());
}

TEST(RasterTargetTest, DownsampleAveragesFourPixels) {
  CRasterTarget source, output;
  ASSERT_TRUE(source.Resize(4, 2));
  ASSERT_TRUE(output.Resize(2, 1));
  uint32_t* s = source.GetPixels();
  s[0] = 0xFF, s[1] = 0xFF, s[4] = 0x00, s[5] = 0x01;
  s[2] = 0xFF102030, s[3] = 0x00102030, s[6] = 0x00102030, s[7] = 0x00102034;
  output.Downsample2x2Row(source, 0);
  EXPECT_EQ(output.GetPixels()[0], 127u);  // 511 >> 2
  EXPECT_EQ(output.GetPixels()[1], 0x00102031u);
}

// Frames of 2 x 2 smoothing at every narrow width and past 32 columns: a rectangle drawn
// at a new place each frame (the source's blocks marked as the rasteriser marks them), the
// incremental clear before each; every output pixel must then be the fresh average of its
// four source pixels, whatever the two targets' block sizes.
TEST(RasterTargetTest, DownsampleAfterPartialClearsEqualsTheFullAverage) {
  const auto average = [](const CRasterTarget& source, int x, int y) {
    const uint32_t* top = source.GetPixels() + static_cast<size_t>(2 * y) * source.GetWidth();
    const uint32_t* bottom = top + source.GetWidth();
    uint32_t pixel = 0;
    for (int k = 0; k < 3; ++k) {
      const auto c = [k](uint32_t p) { return (p >> (8 * k)) & 0xFF; };
      pixel |= ((c(top[2 * x]) + c(top[2 * x + 1]) + c(bottom[2 * x]) + c(bottom[2 * x + 1])) >> 2)
               << (8 * k);
    }
    return pixel;
  };
  CRasterBackground background;
  background.colour = 0x00102030;
  for (int width = 1; width <= 33; ++width) {
    SCOPED_TRACE(width);
    CRasterTarget source, output;
    source.SetBackground(&background);
    output.SetBackground(&background);
    ASSERT_TRUE(source.Resize(2 * width, 4));
    ASSERT_TRUE(output.Resize(width, 2));
    const int sw = 2 * width;
    // Rectangles of source columns [first, last], one per frame, then frames without one.
    const int places[][2] = {{sw - 1, sw - 1}, {0, 0},           {sw / 2, sw - 1}, {sw / 3, sw / 3},
                             {1, sw / 2},      {sw - 2, sw - 1}, {-1, -1},         {-1, -1}};
    uint32_t colour = 0x00F08010;
    for (const auto& place : places) {
      source.Clear(false);
      const int first = std::max(place[0], 0), last = place[1];
      for (int y = 0; last >= 0 && y < 4; ++y) {
        for (int x = first; x <= last; ++x) source.GetPixels()[y * sw + x] = colour;
        source.GetTouchedMasks()[y] |= BlocksOfColumns(first, last, source.GetBlockShift());
      }
      colour += 0x00030507;
      for (int y = 0; y < 2; ++y) output.Downsample2x2Row(source, y);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(output.GetPixels()[y * width + x], average(source, x, y))
              << "column " << x << " row " << y << " after columns " << place[0] << ".."
              << place[1];
    }
  }
}

TEST(RasterTargetTest, StereoMergeCornersAndMonotonicity) {
  const uint32_t* cube = CRasterTarget::StereoCube();
  struct Corner {
    int l, r, g;
    uint32_t red, green, blue;
  } corners[] = {{0, 0, 0, 2, 4, 16},      {0, 0, 16, 28, 255, 0},     {0, 16, 0, 255, 5, 4},
                 {0, 16, 16, 255, 255, 0}, {16, 0, 0, 0, 0, 254},      {16, 0, 16, 2, 255, 254},
                 {16, 16, 0, 255, 4, 254}, {16, 16, 16, 255, 255, 254}};
  for (const Corner& c : corners) {
    EXPECT_EQ(cube[(c.l * 17 + c.r) * 17 + c.g], (c.red << 16) | (c.green << 8) | c.blue);
  }
  // Merging black eyes gives the first corner; more red in the first eye never lowers
  // red, more luminance in the second never lowers blue.
  CRasterTarget first, second;
  ASSERT_TRUE(first.Resize(256, 1));
  ASSERT_TRUE(second.Resize(256, 1));
  for (int x = 0; x < 256; ++x) {
    first.GetPixels()[x] = static_cast<uint32_t>(x) << 16;
    second.GetPixels()[x] = static_cast<uint32_t>(x) * 0x010101u;
  }
  first.GetPixels()[0] = 0, second.GetPixels()[0] = 0;
  first.MergeStereoRow(second, 0, true);
  EXPECT_EQ(first.GetPixels()[0], 0x00020410u);
  for (int x = 1; x < 256; ++x) {
    EXPECT_GE(first.GetPixels()[x] >> 16, first.GetPixels()[x - 1] >> 16) << x;
    EXPECT_EQ(second.GetPixels()[x], first.GetPixels()[x]);
  }
  EXPECT_EQ(first.GetPreviousMasks()[0], 0xFFFFFFFFu);
}

}  // namespace
}  // namespace plenar
