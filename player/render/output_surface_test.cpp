/*
 * Checks the output surface end to end: a small source is filled from a colour function, converted
 * into a byte buffer, and single pixels are read back and compared. Expected values are constants
 * or, for dither mode 1, a per-pixel calculation that does not use the surface's own tables. The
 * order within a test matters: the fixture attaches the source and the size, Format supplies the
 * destination, and only then can Convert write anything. The buffer starts out as 0xEE bytes, so
 * pixels that must stay untouched can be told from converted ones.
 */
#include "player/render/output_surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/render/raster_target.h"

namespace plenar {
namespace {

// A source of w x h pixels filled by f(x, y), every block dirty, and a surface on it
// writing into a buffer of `bits` per pixel with 4-byte aligned rows.
struct Fixture {
  // f is a plain function pointer, so only lambdas without captures can be passed. Source rows are
  // filled as w pixels each, with no padding between them.
  Fixture(int w, int h, uint32_t (*f)(int, int)) : width(w), height(h) {
    EXPECT_TRUE(target.Resize(w, h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) target.GetPixels()[y * w + x] = f(x, y);
    }
    surface.SetSource(&target);
    surface.SetSize(w, h);
  }
  // Rows are rounded up to 4 bytes: 5 pixels of 24 bits take 15 bytes and get a pitch of 16. The
  // 16 extra bytes at the end show writes past the last row. The surface keeps a bare pointer into
  // out, so nothing else may resize it before Convert.
  void Format(int bits, uint32_t r = 0xFF0000, uint32_t g = 0xFF00, uint32_t b = 0xFF) {
    pitch = ((bits / 8) * width + 3) & ~3;
    out.assign(static_cast<size_t>(pitch) * height + 16, 0xEE);
    surface.SetFormat(bits, r, g, b, out.data(), pitch, 0, 0);
  }
  // Copies the pixel into the low bytes of a zeroed word, which relies on a little-endian machine
  // for 2 and 3 byte pixels.
  uint32_t At(int x, int y, int bytes) const {
    uint32_t v = 0;
    std::memcpy(&v, out.data() + y * pitch + x * bytes, bytes);
    return v;
  }
  int width, height, pitch = 0;
  CRasterTarget target;
  // Declared after target, so it is destroyed before the source it points to.
  COutputSurface surface;
  std::vector<uint8_t> out;
};

TEST(OutputSurfaceTest, CubeIndicesWithoutAndWithDither) {
  Fixture white(4, 4, [](int, int) { return 0xFFFFFFu; });
  white.Format(8);
  white.surface.Convert(0, 0, 4, 4);
  Fixture black(4, 4, [](int, int) { return 0u; });
  black.Format(8);
  black.surface.Convert(0, 0, 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // White is level 5 in each channel: 5 + 6 * 5 + 36 * 5 = 215, the last cube entry.
      EXPECT_EQ(white.At(x, y, 1), 215u);
      EXPECT_EQ(black.At(x, y, 1), 0u);
    }
  }
  // Mid-grey under the 4 x 4 dither mixes the two neighbouring cube levels.
  Fixture grey(4, 4, [](int, int) { return 0x808080u; });
  grey.surface.SetDither(2, 1);
  grey.Format(8);
  grey.surface.Convert(0, 0, 4, 4);
  int low = 0, high = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint32_t index = grey.At(x, y, 1);
      // The same level n in all channels gives n + 6n + 36n = 43n, so the two accepted indices are
      // 86 and 129.
      if (index == 2 * 43)
        ++low;  // level 2 in every channel
      else if (index == 3 * 43)
        ++high;  // level 3
      else
        ADD_FAILURE() << "index " << index;
    }
  }
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0);
}

TEST(OutputSurfaceTest, PaletteMapPicksNearestLowestIndex) {
  Fixture f(2, 1, [](int x, int) { return x ? 0xFFFFFFu : 0u; });
  CPaletteEntry entries[256];
  for (int i = 0; i < 256; ++i) entries[i] = {128, 128, 128, 0};
  entries[7] = {255, 255, 255, 0};
  entries[9] = {255, 255, 255, 0};
  entries[3] = {0, 0, 0, 0};
  f.surface.SetPalette(entries);
  // Entries 7 and 9 are both exact matches for white; the lower index has to win.
  EXPECT_EQ(f.surface.GetPaletteMap()[215], 7);
  EXPECT_EQ(f.surface.GetPaletteMap()[0], 3);
  f.Format(8);
  f.surface.Convert(0, 0, 2, 1);
  EXPECT_EQ(f.At(0, 0, 1), 3u);
  EXPECT_EQ(f.At(1, 0, 1), 7u);
  f.surface.SetDither(0, 0);  // drops the mapping
  f.surface.Convert(0, 0, 2, 1);
  EXPECT_EQ(f.At(1, 0, 1), 215u);
}

TEST(OutputSurfaceTest, PixelFormats) {
  const auto colour = [](int x, int y) { return 0x00C08040u + static_cast<uint32_t>(x + 16 * y); };
  struct Case {
    int bits;
    uint32_t r, g, b;
    int dither16;
    uint32_t expect_at_00;  // pixel (0, 0) = 0xC08040
  } cases[] = {
      {16, 0x7C00, 0x03E0, 0x001F, 0, (0xC0 >> 3) << 10 | (0x80 >> 3) << 5 | (0x40 >> 3)},
      {16, 0xF800, 0x07E0, 0x001F, 0, (0xC0 >> 3) << 11 | (0x80 >> 2) << 5 | (0x40 >> 3)},
      {24, 0xFF0000, 0xFF00, 0xFF, 0, 0xC08040},
      {32, 0xFF0000, 0xFF00, 0xFF, 0, 0xC08040},
      {32, 0xFF, 0xFF00, 0xFF0000, 0, 0x4080C0},
  };
  for (const Case& c : cases) {
    Fixture f(5, 3, colour);
    f.surface.SetDither(0, c.dither16);
    f.Format(c.bits, c.r, c.g, c.b);
    f.surface.Convert(0, 0, 5, 3);
    EXPECT_EQ(f.At(0, 0, c.bits / 8), c.expect_at_00) << c.bits << " " << c.r;
    // The last pixel of an odd-sized image shows that row ends and padded rows are handled. Its
    // source value is 0xC08040 + 36 = 0xC08064, or 0x6480C0 with red and blue swapped.
    if (c.bits >= 24) {
      const uint32_t p = colour(4, 2);
      const uint32_t want = c.r == 0xFF ? ((p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF)) : p;
      EXPECT_EQ(f.At(4, 2, c.bits / 8), want);
    }
  }
}

TEST(OutputSurfaceTest, SixteenBitDitherKeepsExtremes) {
  Fixture f(4, 2, [](int x, int) { return x < 2 ? 0xFFFFFFu : 0u; });
  f.surface.SetDither(0, 1);
  f.Format(16, 0x7C00, 0x03E0, 0x001F);
  f.surface.Convert(0, 0, 4, 2);
  for (int y = 0; y < 2; ++y) {
    // White must not wrap when the threshold is added: a 5-bit channel scales to 248, the largest
    // threshold is 6, and 254 >> 3 is still 31.
    EXPECT_EQ(f.At(0, y, 2), 0x7FFFu);
    EXPECT_EQ(f.At(1, y, 2), 0x7FFFu);
    EXPECT_EQ(f.At(2, y, 2), 0u);
    EXPECT_EQ(f.At(3, y, 2), 0u);
  }
}

// Dither mode 1 (2 x 2 onto the cube) with the 16-bit dither on, every format against
// the conversion rules worked out per pixel: the cube index from thresholded channel
// levels, 16-bit channels scaled, thresholded and cut, 24 and 32 bits untouched.
TEST(OutputSurfaceTest, DitherModeOneInEveryFormat) {
  const auto colour = [](int x, int y) {
    return static_cast<uint32_t>((37 * x + 11 * y) & 255) << 16 |
           static_cast<uint32_t>((53 * y + 7 * x + 90) & 255) << 8 |
           static_cast<uint32_t>((29 * x * y + 200) & 255);
  };
  const auto cube = [](uint32_t p, int x, int y) {
    static const int k[2][2] = {{31, 10}, {0, 21}};
    const int t = k[y & 1][x & 1];
    const auto level = [t](int v, int divisor) {
      return (((214 * v / divisor) + t) & 255) * 6 >> 8;
    };
    const int r = static_cast<int>(p >> 16 & 255), g = static_cast<int>(p >> 8 & 255),
              b = static_cast<int>(p & 255);
    // Red is divided by 256, the others by 255, so a full channel scales to 213 in red and 214
    // elsewhere. Pixel (0, 0) has red 0, green 90, blue 200 and threshold 31: levels 0, 2 and 4,
    // index 4 + 6 * 2 = 16.
    return static_cast<uint32_t>(level(b, 255) + 6 * level(g, 255) + 36 * level(r, 256));
  };
  const auto pixel16 = [](uint32_t p, int x, int y, const int bits[3], const int shifts[3]) {
    static const int k[2][2] = {{12, 4}, {0, 8}};
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
      const int n = bits[c];
      const int v = static_cast<int>(p >> (16 - 8 * c) & 255);
      const int scaled = v * (256 - (1 << (8 - n))) / 255;
      // Thresholds shrink with the step being cut off: 12, 4, 0, 8 become 6, 2, 0, 4 for 5 bits
      // and 3, 1, 0, 2 for 6 bits.
      const int t = k[y & 1][x & 1] >> (n - 4);
      out += static_cast<uint32_t>(((scaled + t) & 255) >> (8 - n)) << shifts[c];
    }
    return out;
  };
  const int bits555[3] = {5, 5, 5}, shifts555[3] = {10, 5, 0};
  const int bits565[3] = {5, 6, 5}, shifts565[3] = {11, 5, 0};
  struct Case {
    int bits;
    uint32_t r, g, b;
  } cases[] = {{8, 0, 0, 0},
               {16, 0x7C00, 0x03E0, 0x001F},
               {16, 0xF800, 0x07E0, 0x001F},
               {24, 0xFF0000, 0xFF00, 0xFF},
               {32, 0xFF0000, 0xFF00, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, red " << c.r);
    Fixture f(8, 4, colour);
    f.surface.SetDither(1, 1);
    f.Format(c.bits, c.r, c.g, c.b);
    f.surface.Convert(0, 0, 8, 4);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint32_t p = colour(x, y);
        uint32_t want = p;
        if (c.bits == 8) want = cube(p, x, y);
        if (c.bits == 16) {
          // The green mask alone tells the two 16-bit layouts apart.
          want = c.g == 0x03E0 ? pixel16(p, x, y, bits555, shifts555)
                               : pixel16(p, x, y, bits565, shifts565);
        }
        EXPECT_EQ(f.At(x, y, c.bits / 8), want) << x << ", " << y;
      }
    }
  }
}

TEST(OutputSurfaceTest, OnlyDirtyBlocksAndRowsAreConverted) {
  Fixture f(64, 3, [](int, int) { return 0x123456u; });
  f.Format(32);
  const int shift = f.target.GetBlockShift();
  // Row 0 is clean in both masks, row 1 is dirty only through the previous frame's mask, and row 2
  // keeps the fully dirty state of a new target.
  f.target.GetTouchedMasks()[0] = 0;
  f.target.GetPreviousMasks()[0] = 0;
  f.target.GetTouchedMasks()[1] = 0;
  f.target.GetPreviousMasks()[1] = 2;  // block 1 dirty in the previous frame
  f.surface.Convert(0, 0, 64, 3);
  for (int x = 0; x < 64; ++x) {
    EXPECT_EQ(f.At(x, 0, 4), 0xEEEEEEEEu);
    const bool block1 = (x >> shift) == 1;
    EXPECT_EQ(f.At(x, 1, 4), block1 ? 0x123456u : 0xEEEEEEEEu) << x;
    EXPECT_EQ(f.At(x, 2, 4), 0x123456u);
  }
}

TEST(OutputSurfaceTest, StereoInterleaveAndClipping) {
  // Source row y holds y; five display rows: 0, 3, 1, 4, 2 (half = 3).
  Fixture f(2, 5, [](int, int y) { return static_cast<uint32_t>(y); });
  f.surface.SetStereoLayout(true);
  f.Format(32);
  // The rectangle overhangs on all sides and must be cut to 2 x 5. Even display rows y read source
  // row y / 2, odd ones y / 2 + 3, so row 3 reads 1 + 3 = 4.
  f.surface.Convert(-3, -3, 100, 100);
  const uint32_t want[5] = {0, 3, 1, 4, 2};
  for (int y = 0; y < 5; ++y) EXPECT_EQ(f.At(1, y, 4), want[y]) << y;
  EXPECT_EQ(f.out[5 * f.pitch], 0xEE);  // nothing past the last row
}

}  // namespace
}  // namespace plenar
