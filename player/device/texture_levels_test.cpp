#include "player/device/texture_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace plenar {
namespace {

TEST(TextureLevelsTest, SidesGoToTheNearestPowerOfTwoInRatio) {
  const struct {
    int32_t side, sampled;
  } cases[] = {{1, 1},       {0, 1},       {2, 2},      {3, 4},     {5, 4},
               {6, 8},       {96, 128},    {181, 128},  {182, 256}, {211, 256},
               {4096, 4096}, {5000, 4096}, {8192, 8192}};
  for (const auto& c : cases) EXPECT_EQ(CTextureLevels::SampledSide(c.side), c.sampled) << c.side;
}

TEST(TextureLevelsTest, LevelFollowsTheTexelsAPixelCovers) {
  const struct {
    float texels;
    int level;
  } cases[] = {{-1.0f, 0},
               {0.0f, 0},
               {1.0f, 0},
               {2.0f, 0},
               {2.01f, 1},
               {8.0f, 1},
               {8.5f, 2},
               {32.0f, 2},
               {33.0f, 3},
               {1e30f, 50},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(CTextureLevels::LevelFor(c.texels), c.level) << c.texels;
}

// A 3 x 5 picture: its first column red, its last half-transparent blue (premultiplied),
// green between. Sampled at 4 x 4, the outer columns of level 0 are the picture's outer
// columns, so coordinates 0 to 1 reach all of it; alpha is filtered with the colours.
TEST(TextureLevelsTest, OddSizesAreResampledWhole) {
  constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0x80000080u;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 5; ++y) pixels.insert(pixels.end(), {kRed, kGreen, kBlue});
  const auto levels = CTextureLevels::Make(pixels.data(), 3, 5);
  ASSERT_TRUE(levels);
  ASSERT_EQ(levels->Count(), 3);
  const CTextureLevels::Level& top = levels->Get(0);
  ASSERT_EQ(top.width, 4);
  ASSERT_EQ(top.height, 4);
  EXPECT_NE(top.pixels, pixels.data());
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(top.pixels[y * 4], kRed) << y;
    EXPECT_EQ(top.pixels[y * 4 + 3], kBlue) << y;
  }
  const CTextureLevels::Level& last = levels->Get(2);
  ASSERT_EQ(last.width, 1);
  ASSERT_EQ(last.height, 1);
  // Alpha averages between the opaque columns and the half-transparent one.
  const uint32_t alpha = last.pixels[0] >> 24;
  EXPECT_GT(alpha, 0x80u);
  EXPECT_LT(alpha, 0xFFu);
}

// Powers of two are sampled from the bitmap's own block; each level averages 2 x 2.
TEST(TextureLevelsTest, PowerOfTwoLevelsHalve) {
  const std::vector<uint32_t> pixels = {0x00000000u, 0xFF0000FFu, 0xFF0000FFu, 0x40000040u,
                                        0x00000000u, 0xFF0000FFu, 0xFF0000FFu, 0x40000040u};
  const auto levels = CTextureLevels::Make(pixels.data(), 4, 2);
  ASSERT_TRUE(levels);
  ASSERT_EQ(levels->Count(), 3);
  EXPECT_EQ(levels->Get(0).pixels, pixels.data());
  ASSERT_EQ(levels->Get(1).width, 2);
  ASSERT_EQ(levels->Get(1).height, 1);
  EXPECT_EQ(levels->Get(1).pixels[0], 0x80000080u);
  EXPECT_EQ(levels->Get(1).pixels[1], 0xA00000A0u);
  EXPECT_EQ(levels->Get(2).pixels[0], 0x90000090u);
}

TEST(TextureLevelsTest, NothingToSample) {
  const uint32_t pixel = 0;
  EXPECT_FALSE(CTextureLevels::Make(nullptr, 4, 4));
  EXPECT_FALSE(CTextureLevels::Make(&pixel, 0, 4));
  EXPECT_FALSE(CTextureLevels::Make(&pixel, 1, -1));
}

}  // namespace
}  // namespace plenar
