#include "platform/media/frame_claims.h"

#include <gtest/gtest.h>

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
      {"arithmetic 4096 square in 850 bytes", Jpeg(0xC9, 4096, 4096, 850), true},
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

}  // namespace
}  // namespace platform::media
