// Fitting and colour reduction of pointer images.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/render/image_set.h"

namespace plenar {
namespace {

// The same value goes into all three low bytes, as in Grey(100) = 0x646464, so the tests don't
// depend on channel order.
uint32_t Grey(uint8_t v) { return v | (v << 8) | (v << 16); }

// The shrink works in whole blocks, not by a fractional scale. In all three cases the block is 2
// pixels: 48 gives 24 filled columns, and 33 gives 17, because the last block holds one leftover
// source column. That column is number 32, which is even and so opaque.
TEST(CursorBitmapTest, ShrinkAveragesOpaquePixelsOfEachBlock) {
  struct Case {
    const char* name;
    int32_t from, to;
    int32_t filled;  // destination rows and columns that hold picture
  };
  const Case kCases[] = {
      {"64 to 32", 64, 32, 32}, {"48 to 32", 48, 32, 24}, {"33 to 32", 33, 32, 17}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CRgbBitmap colour(c.from, c.from);
    CMaskBitmap mask(c.from, c.from);
    for (int32_t y = 0; y < c.from; ++y) {
      for (int32_t x = 0; x < c.from; ++x) {
        // Odd columns transparent: only the even ones count, all 100 grey; the odd ones
        // are 250 and must not show.
        colour.SetPixel(x, y, Grey(x % 2 ? 250 : 100));
        mask.SetPixel(x, y, x % 2 ? 1 : 0);
      }
    }
    // The colour goes first because it needs the mask at the old size to tell which source pixels
    // are opaque. The mask then shrinks by its own contents.
    colour.Resize(c.to, c.to, mask);
    mask.Resize(c.to, c.to, mask);
    ASSERT_EQ(colour.GetWidth(), c.to);
    for (int32_t y = 0; y < c.to; ++y) {
      for (int32_t x = 0; x < c.to; ++x) {
        const bool inside = x < c.filled && y < c.filled;
        EXPECT_EQ(colour.GetPixel(x, y), inside ? Grey(100) : 0u) << x << "," << y;
        EXPECT_EQ(mask.IsTransparent(x, y), !inside) << x << "," << y;
      }
    }
  }
}

// Growing doesn't scale: the old pixels stay at their coordinates. (3,1) lies in the new column,
// (0,2) in a new row and (3,3) in both. The mask is never written here, so (2,1) also shows that a
// new mask starts opaque.
TEST(CursorBitmapTest, GrowingCopiesAndFillsBlackAndTransparent) {
  CRgbBitmap colour(3, 2);
  CMaskBitmap mask(3, 2);
  colour.SetPixel(2, 1, 0x123456);
  colour.Resize(4, 4, mask);
  mask.Resize(4, 4, mask);
  EXPECT_EQ(colour.GetPixel(2, 1), 0x123456u);
  EXPECT_EQ(colour.GetPixel(3, 3), 0u);
  EXPECT_FALSE(mask.IsTransparent(2, 1));
  EXPECT_TRUE(mask.IsTransparent(3, 1));
  EXPECT_TRUE(mask.IsTransparent(0, 2));
}

TEST(CursorBitmapTest, ReductionKeepsTheMostFrequentColours) {
  CRgbBitmap bitmap(10, 1);
  const uint32_t kColours[10] = {0x000010, 0x0000F0, 0x0000F0, 0x0000F0, 0x000020,
                                 0x000020, 0xFF0000, 0xFF0000, 0xFE0000, 0x000011};
  for (int x = 0; x < 10; ++x) bitmap.SetPixel(x, 0, kColours[x]);
  EXPECT_EQ(bitmap.GetColourCount(), 6u);
  // The list is in order of first appearance, not sorted by colour or count. That order also
  // settles ties in the reduction below.
  const std::vector<CColourCount> expected_list = {{0x000010, 1}, {0x0000F0, 3}, {0x000020, 2},
                                                   {0xFF0000, 2}, {0xFE0000, 1}, {0x000011, 1}};
  EXPECT_EQ(bitmap.CountColourList(), expected_list);

  CRgbBitmap unchanged = bitmap;
  // Six colours already fit into 16, so the pixels must stay exactly as they were.
  unchanged.ReduceColours(16);
  EXPECT_EQ(unchanged.GetData(), bitmap.GetData());

  // Three colours: 0xF0 (3), then 0x20 and 0xFF0000 (2 each, met in that order).
  bitmap.ReduceColours(3);
  // Dropped colours move to the nearest one kept: 0x10 and 0x11 are 16 and 15 away from 0x20 but
  // over 200 from 0xF0, and 0xFE0000 is one step from 0xFF0000.
  const uint32_t kReduced[10] = {0x000020, 0x0000F0, 0x0000F0, 0x0000F0, 0x000020,
                                 0x000020, 0xFF0000, 0xFF0000, 0xFF0000, 0x000020};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(bitmap.GetPixel(x, 0), kReduced[x]) << x;
  EXPECT_EQ(bitmap.GetColourCount(), 3u);
}

// The four colours cover 8 pixels each, so frequency can't pick the two survivors. The mid-grey
// columns 6 and 7 may come out as either black or white, and just the others have a fixed result.
TEST(CursorBitmapTest, TwoColoursDitherToBlackAndWhite) {
  CRgbBitmap bitmap(8, 4);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      bitmap.SetPixel(x, y, x < 2 ? 0xFFFFFF : x < 4 ? 0xFEFEFE : x < 6 ? 0 : 0x808080);
    }
  }
  bitmap.ReduceColours(2);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const uint32_t p = bitmap.GetPixel(x, y);
      EXPECT_TRUE(p == 0 || p == 0xFFFFFF) << x << "," << y;
      if (x < 4) {
        EXPECT_EQ(p, 0xFFFFFFu) << x << "," << y;  // white and near-white alike
      } else if (x < 6) {
        EXPECT_EQ(p, 0u) << x << "," << y;
      }
    }
  }
  EXPECT_LE(bitmap.GetColourCount(), 2u);
}

TEST(CursorImageTest, FitSizeScalesTheHotspot) {
  struct Case {
    int32_t size, hot_x, hot_y;
    int32_t fitted_x, fitted_y;
  };
  // The hotspot is divided by the same whole block size as the picture, rounding down: for size 48
  // the block is 2, so (47, 3) becomes (23, 1). Size 20 grows without scaling, so its hotspot
  // stays.
  const Case kCases[] = {
      {64, 40, 10, 20, 5}, {32, 31, 7, 31, 7}, {20, 4, 9, 4, 9}, {48, 47, 3, 23, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    CCursorImage image;
    image.Create(c.size, c.size, 2);
    image.SetHotspot(c.hot_x, c.hot_y);
    image.FitSize(32, 32);
    EXPECT_EQ(image.GetWidth(), 32);
    EXPECT_EQ(image.GetMask()->GetWidth(), 32);
    EXPECT_EQ(image.GetHotspotX(), c.fitted_x);
    EXPECT_EQ(image.GetHotspotY(), c.fitted_y);
  }
}

// A pointer of the largest size with every pixel a colour of its own counts quickly.
TEST(CursorBitmapTest, LargestPointerOfDistinctColoursCounts) {
  CRgbBitmap bitmap(CCursorImage::kMaxSize, CCursorImage::kMaxSize);
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) bitmap.SetPixel(x, y, (y << 12) | x);
  }
  // 1 << 24 is 4096 * 4096: y fills the upper 12 bits and x the lower 12, so no two pixels share a
  // value.
  EXPECT_EQ(bitmap.GetColourCount(), 1u << 24);
}

}  // namespace
}  // namespace plenar
