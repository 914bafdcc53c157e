/*
 * Checks the strip's layout, hit zones and handle arithmetic on plain rectangles, without a host
 * or a video. Each test calls CollectRects and then places the handle, since the later calls read
 * both. Three of the tests use a strip 100 wide, whose handle travels 69 - 16 - 8 = 45 pixels.
 */
#include "xtras/vidarro/toolbar_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace vidarro {
namespace {

// Keeps the horizontal edges as a vector, so one EXPECT_EQ compares and prints both.
std::vector<int32_t> H(const MoaRect& r) { return {r.left, r.right}; }

TEST(ToolbarGeometry, AreasOfAHundredPixelStrip) {
  // The order is top, left, bottom, right: 80 high and 100 wide, so the strip's top is 80 - 16 =
  // 64.
  const MoaRect sprite{0, 0, 80, 100};
  ToolbarRects r;
  CollectRects(sprite, 100, &r);
  EXPECT_EQ(H(r.play), (std::vector<int32_t>{0, 16}));
  EXPECT_EQ(H(r.left_cap), (std::vector<int32_t>{16, 23}));
  EXPECT_EQ(H(r.track), (std::vector<int32_t>{23, 62}));
  EXPECT_EQ(H(r.right_cap), (std::vector<int32_t>{62, 69}));
  EXPECT_EQ(H(r.back), (std::vector<int32_t>{69, 85}));
  EXPECT_EQ(H(r.forward), (std::vector<int32_t>{85, 100}));
  EXPECT_EQ(r.play.top, 64);
  EXPECT_EQ(r.forward.bottom, 80);

  // The handle runs from 16 (time 0) to 61 (the duration); nothing moves without one.
  CalculateHandlePosition(sprite, 0, 5000, false, &r);
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{16, 24}));
  CalculateHandlePosition(sprite, 5000, 5000, false, &r);
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{61, 69}));
  CalculateHandlePosition(sprite, 0, 0, false, &r);
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{61, 69}));
  CalculateHandlePosition(sprite, 0, 5000, true, &r);  // dragging: the hand places it
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{61, 69}));
  EXPECT_EQ(r.handle.top, 64);
}

TEST(ToolbarGeometry, ZonesIncludeEdgesAndLaterAreasWin) {
  ToolbarRects r;
  const MoaRect sprite{0, 0, 80, 100};
  CollectRects(sprite, 100, &r);
  CalculateHandlePosition(sprite, 0, 1000, false, &r);  // handle 16-24
  struct Case {
    MoaPoint point;
    ToolbarZone zone;
  };
  // Points give v first, then h. Column 16 belongs to play, the left cap and the handle, and the
  // handle wins; 69 goes to the slider over step back, and 85 to step forward over step back.
  const Case cases[] = {
      {{70, 0}, kZonePlay},     {{64, 15}, kZonePlay},     {{80, 16}, kZoneHandle},
      {{70, 24}, kZoneHandle},  {{70, 25}, kZoneSlider},   {{70, 62}, kZoneSlider},
      {{70, 69}, kZoneSlider},  {{70, 70}, kZoneBack},     {{70, 85}, kZoneForward},
      {{70, 100}, kZoneForward},
      {{63, 50}, kZoneNone},    {{81, 50}, kZoneNone},     {{70, 101}, kZoneNone},
      {{70, -1}, kZoneNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZoneOf(r, c.point), c.zone) << c.point.v << "," << c.point.h;
  }
}

TEST(ToolbarGeometry, SliderClicksAndDragsGiveTimes) {
  const MoaRect sprite{0, 0, 80, 100};
  ToolbarRects r;
  CollectRects(sprite, 100, &r);
  CalculateHandlePosition(sprite, 0, 4500, false, &r);
  SliderStep(50, &r);  // right of the handle: 8 to the right
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{24, 32}));
  // The handle is 8 pixels into its travel: 8 * 4500 / 45 = 800.
  EXPECT_EQ(HandleTime(r, 4500), 800);
  // The first step returns to 16; the second would reach 8 and is held at 16.
  SliderStep(0, &r);
  SliderStep(0, &r);  // kept on the slider
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{16, 24}));
  EXPECT_EQ(HandleTime(r, 4500), 0);

  HandleTrackTo(40, &r);
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{36, 44}));
  // At the far right the handle sits a pixel past the duration's place.
  HandleTrackTo(1000, &r);
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{62, 70}));
  // 46 pixels on a travel of 45: 46 * 4500 / 45 = 4600.
  EXPECT_EQ(HandleTime(r, 4500), 4600);
  HandleTrackTo(-1000, &r);
  EXPECT_EQ(H(r.handle), (std::vector<int32_t>{16, 24}));
}

TEST(ToolbarGeometry, LongVideosOnWideSpritesDoNotOverflow) {
  const MoaRect sprite{0, 0, 600, 30000};
  ToolbarRects r;
  CollectRects(sprite, 30000, &r);
  const int32_t day = 86400000;
  // The product 86400000 * 29945 is about 2.6e12, far beyond 32 bits.
  CalculateHandlePosition(sprite, day, day, false, &r);
  EXPECT_EQ(r.handle.left, 30000 - 39);
  HandleTrackTo(15000, &r);
  const int64_t expected = (int64_t{14996} - 16) * day / (30000 - 31 - 16 - 8);
  EXPECT_EQ(HandleTime(r, day), expected);
}

}  // namespace
}  // namespace vidarro
