#include "player/render/frame_accumulator.h"

#include <gtest/gtest.h>

#include <vector>

namespace plenar {
namespace {

TEST(FrameAccumulatorTest, JitterSamplesFollowTheGrid) {
  CFrameAccumulator acc;
  struct Case {
    int sample;
    float x, y;
  } cases[] = {{0, 0.0f, 0.0f},
               {1, 0.16666667f, -0.16666667f},
               {2, -0.16666667f, 0.16666667f},
               {24, 0.16666667f, 0.0f},
               {11, -2 * 0.16666667f, -2 * 0.16666667f},
               {25, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    float x = -9, y = -9;
    acc.JitterFor(c.sample, &x, &y);
    EXPECT_FLOAT_EQ(x, c.x) << c.sample;
    EXPECT_FLOAT_EQ(y, c.y) << c.sample;
  }
}

// The shown average of a channel sum over k + 1 frames: a truncated weight and a shift.
uint32_t Avg(uint32_t sum, int k) { return (sum * ((1u << 24) / (k + 1))) >> 24; }

// Feeds frame values v(k) of one pixel and returns what is shown after each call.
std::vector<uint32_t> Feed(const std::vector<uint32_t>& rendered, bool sixteen_bit) {
  CFrameAccumulator acc;
  acc.SetSize(1, 1);
  std::vector<uint32_t> shown;
  for (uint32_t v : rendered) {
    uint32_t pixel = v;
    acc.SetFrame(&pixel, 4, sixteen_bit);
    EXPECT_TRUE(acc.Accumulate());
    shown.push_back(sixteen_bit ? (pixel & 0xFFFF) : pixel);
  }
  return shown;
}

TEST(FrameAccumulatorTest, ShowsRunningAverageAndSettlesAfter25Frames) {
  // Frame k has red k * 8: a sequence whose averages are easy to name.
  std::vector<uint32_t> rendered;
  for (int k = 0; k < 30; ++k) rendered.push_back(static_cast<uint32_t>(k * 8) << 16);
  const std::vector<uint32_t> shown = Feed(rendered, false);
  EXPECT_EQ(shown[0], rendered[0]);       // sample 0 as rendered
  EXPECT_EQ(shown[1], rendered[0]);       // the average of one frame
  EXPECT_EQ(shown[2], Avg(24, 2) << 16);  // (0 + 8 + 16) / 3, rounded down
  EXPECT_EQ(shown[3], Avg(24, 2) << 16);  // the same average again
  EXPECT_EQ(shown[4], Avg(80, 4) << 16);
  const uint32_t final_red = Avg(23 * 24 / 2 * 8, 23);
  for (int k = 24; k < 30; ++k) EXPECT_EQ(shown[k], final_red << 16) << k;
}

TEST(FrameAccumulatorTest, DoneFlagRestartAndResize) {
  CFrameAccumulator acc;
  uint32_t pixels[4] = {0x00FFFFFF, 0, 0x123456, 0x00808080};
  acc.SetSize(2, 2);
  acc.SetFrame(pixels, 8, false);
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(acc.Accumulate());
    EXPECT_FALSE(acc.IsDone());
  }
  ASSERT_TRUE(acc.Accumulate());
  EXPECT_TRUE(acc.IsDone());
  EXPECT_EQ(acc.GetFrames(), 25);
  // Constant frames: the truncated weight may lose one step.
  const uint32_t c = Avg(24 * 0xFF, 23);
  EXPECT_EQ(pixels[0], c << 16 | c << 8 | c);
  EXPECT_EQ(pixels[1], 0u);
  acc.Restart();
  EXPECT_FALSE(acc.IsDone());
  EXPECT_EQ(acc.GetFrames(), 0);
  acc.SetSize(3, 2);
  acc.SetFrame(nullptr, 0, false);
  EXPECT_FALSE(acc.Accumulate());
  acc.SetSize(0, 0);
  acc.SetFrame(pixels, 8, false);
  EXPECT_FALSE(acc.Accumulate());
}

TEST(FrameAccumulatorTest, SixteenBitKeepsChannelWidths) {
  // Red 31, green 63, blue 31 alternating with black: averages stay in 5-6-5 ranges.
  std::vector<uint32_t> rendered;
  for (int k = 0; k < 26; ++k) rendered.push_back(k % 2 ? 0 : 0xFFFF);
  const std::vector<uint32_t> shown = Feed(rendered, true);
  const uint32_t last = shown.back();
  const uint32_t red = last >> 11, green = (last >> 5) & 0x3F, blue = last & 0x1F;
  // 12 white frames of 24: half of each channel, rounded down.
  EXPECT_EQ(red, Avg(12 * 31, 23));
  EXPECT_EQ(green, Avg(12 * 63, 23));
  EXPECT_EQ(blue, red);
}

}  // namespace
}  // namespace plenar
