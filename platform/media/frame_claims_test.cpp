#include "platform/media/frame_claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace platform::media {
namespace {

TEST(FrameClaimsTest, RatesOutsideAThousandthToAThousandAreUnknown) {
  const struct {
    int64_t n, d;
    bool believed;
  } cases[] = {
      {25, 1, true},          {30000, 1001, true},    {1000, 1, true},
      {1, 1000, true},        {1001, 1, false},       {1, 1001, false},
      {2147483647, 1, false}, {1500000000, 1, false}, {1, 2147483647, false},
      {0, 1, false},          {25, 0, false},         {-25, 1, false},
      {INT64_MAX, 1, false},  {1, INT64_MAX, false},  {INT64_MAX, INT64_MAX, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FrameRateBelievable(c.n, c.d), c.believed) << c.n << "/" << c.d;
}

TEST(FrameClaimsTest, FrameAreaIsCappedBySideAndPixels) {
  EXPECT_TRUE(FrameAreaAllowed(1920, 1080));
  EXPECT_TRUE(FrameAreaAllowed(8192, 4608));
  EXPECT_TRUE(FrameAreaAllowed(16384, 16));
  EXPECT_FALSE(FrameAreaAllowed(16385, 16));
  EXPECT_FALSE(FrameAreaAllowed(16384, 16384));
  EXPECT_FALSE(FrameAreaAllowed(16384, 12288));
  EXPECT_FALSE(FrameAreaAllowed(0, 48));
  EXPECT_FALSE(FrameAreaAllowed(64, -1));
}

// A JPEG picture of `size` bytes whose frame header (marker `sof`) claims width x height in
// three components, the first sampled `luma` (h << 4 | v), the others once.
std::vector<uint8_t> Jpeg(uint8_t sof, int width, int height, size_t size, uint8_t luma = 0x22) {
  std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, sof, 0x00, 17, 8};
  for (int v : {height, width}) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  b.insert(b.end(), {3, 1, luma, 0, 2, 0x11, 1, 3, 0x11, 1, 0xFF, 0xDA});
  b.resize(std::max(size, b.size()), 0x55);
  return b;
}

TEST(FrameClaimsTest, JpegPicturesMustHoldABitForEveryBlock) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool decodable;
  } cases[] = {
      {"small baseline", Jpeg(0xC0, 64, 48, 100), true},
      {"1080p in 8 KB", Jpeg(0xC0, 1920, 1080, 8192), true},
      {"progressive 4096 square in 40 KB", Jpeg(0xC2, 4096, 4096, 40 * 1024), true},
      {"16384 square", Jpeg(0xC0, 16384, 16384, 1 << 20), false},
      {"4096 square in 850 bytes", Jpeg(0xC0, 4096, 4096, 850), false},
      {"progressive 4096 square in 850 bytes", Jpeg(0xC2, 4096, 4096, 850), false},
      // Luma sampled once: chroma has as many blocks, luma still bounds it.
      {"4:4:4 2048 square in 4 KB", Jpeg(0xC0, 2048, 2048, 4096, 0x11), false},
      {"4:4:4 2048 square in 8 KB", Jpeg(0xC0, 2048, 2048, 8192, 0x11), true},
      // An arithmetic coder gives no floor of its own: held to the Huffman one.
      {"arithmetic 4096 square in 850 bytes", Jpeg(0xC9, 4096, 4096, 850), false},
      {"arithmetic 8192x4608 in 112 bytes", Jpeg(0xC9, 8192, 4608, 112), false},
      {"arithmetic 160x120 in 112 bytes", Jpeg(0xC9, 160, 120, 112), true},
      {"arithmetic 4096 square in 40 KB", Jpeg(0xC9, 4096, 4096, 40 * 1024), true},
      {"arithmetic 16384 square", Jpeg(0xC9, 16384, 16384, 850), false},
      {"no frame header", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, true},
      {"not a JPEG", {1, 2, 3, 4, 5, 6}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JpegBytesHoldFrame(c.bytes.data(), c.bytes.size()), c.decodable) << c.name;

  // A frame header cut short reads as none, at every length.
  const std::vector<uint8_t> whole = Jpeg(0xC0, 4096, 4096, 30);
  for (size_t n = 0; n < 27; ++n) {
    JpegFrameClaim claim;
    EXPECT_FALSE(ReadJpegFrameClaim(whole.data(), n, &claim)) << n;
  }
  JpegFrameClaim claim;
  ASSERT_TRUE(ReadJpegFrameClaim(whole.data(), whole.size(), &claim));
  EXPECT_EQ(claim.width, 4096);
  EXPECT_EQ(claim.height, 4096);
  EXPECT_EQ(claim.largest_component_blocks, 512 * 512);
}

// A PNG picture of `size` bytes whose header claims width x height at `depth` bits in
// colour type `colour`.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, size_t size, uint8_t depth = 8,
                         uint8_t colour = 2) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  b.insert(b.end(), {depth, colour, 0, 0, 0, 0, 0, 0, 0});
  b.resize(std::max(size, b.size()), 0x55);
  return b;
}

TEST(FrameClaimsTest, PngPicturesMustHoldTheirRowsAtDeflatesBestRatio) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool decodable;
  } cases[] = {
      {"64x48 in 200 bytes", Png(64, 48, 200), true},
      {"1920x1080 in 6 KB", Png(1920, 1080, 6 * 1024), true},
      {"8192x4608 in 300 bytes", Png(8192, 4608, 300), false},
      // 8192x4608 RGB rows are 24577 bytes each: 110 KB of deflate at the least.
      {"8192x4608 in 100 KB", Png(8192, 4608, 100 * 1024), false},
      {"8192x4608 in 120 KB", Png(8192, 4608, 120 * 1024), true},
      {"8192x4608 one bit grey in 5 KB", Png(8192, 4608, 5 * 1024, 1, 0), true},
      {"16384 square", Png(16384, 16384, 1 << 20), false},
      {"zero wide", Png(0, 48, 200), false},
      {"a header cut short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, true},
      {"not a PNG", {1, 2, 3, 4, 5, 6}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PngBytesHoldFrame(c.bytes.data(), c.bytes.size()), c.decodable) << c.name;
}

}  // namespace
}  // namespace platform::media
