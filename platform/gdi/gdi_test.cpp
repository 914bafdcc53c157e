#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/dc_internal.h"

namespace platform::gdi {
namespace {

constexpr ColorRef kWhite = 0xFFFFFF;
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);

struct Canvas {
  DcRef dc;
  BitmapRef bitmap;
  Canvas(int32_t w, int32_t h, int bits = 32) {
    dc = CreateCompatibleDC(nullptr);
    if (bits == 32) {
      bitmap = Bitmap::CreateRgb(w, h);
    } else {
      BitmapInfo info;
      info.width = w;
      info.height = -h;
      info.bit_count = static_cast<uint16_t>(bits);
      bitmap = Bitmap::Create(info);
    }
    dc->SelectBitmap(bitmap);
    FillRect(*dc, {0, 0, w, h}, Brush{kBsSolid, kWhite, 0, nullptr});
  }
  ColorRef At(int32_t x, int32_t y) const { return GetPixel(*dc, x, y); }
  // One character per pixel of a row: '#' for `ink`, '.' otherwise.
  std::string Row(int32_t y, ColorRef ink = 0) const {
    std::string s;
    for (int32_t x = 0; x < bitmap->width(); ++x) s += At(x, y) == ink ? '#' : '.';
    return s;
  }
};

TEST(GdiDcTest, MemoryAndWindowContextsAreRasterDisplays) {
  Canvas memory(4, 4);
  EXPECT_EQ(memory.dc->GetDeviceCaps(kTechnology), kDtRasDisplay);
  const DcRef window =
      CreateWindowDC(Bitmap::CreateRgb(4, 4), {0, 0}, Region::FromRect({0, 0, 4, 4}));
  EXPECT_EQ(window->GetDeviceCaps(kTechnology), kDtRasDisplay);
}

TEST(GdiDcTest, ContextOverTheCallersDibDrawsInPlace) {
  // A bottom-up 32-bit DIB of 3 x 2 and a top-down 24-bit one of 3 x 2 (rows padded to 12
  // bytes), both with what the owner put there first.
  struct Case {
    const char* name;
    int32_t height;
    uint16_t bits;
    size_t size;
    size_t top_left;  // the byte of pixel (0, 0)
  };
  const Case kCases[] = {
      {"bottom-up 32", 2, 32, 24, 12},
      {"top-down 24", -2, 24, 24, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> owned(c.size + 4, 0x11);  // the guard past the end stays
    BitmapInfo info;
    info.width = 3;
    info.height = c.height;
    info.bit_count = c.bits;
    DcRef dc = CreateDibDC(info, owned.data(), c.size);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetPixel(*dc, 2, 1), Rgb(0x11, 0x11, 0x11));  // kept, not cleared
    FillRect(*dc, {0, 0, 1, 1}, Brush{kBsSolid, kBlue, 0, nullptr});
    EXPECT_EQ(owned[c.top_left], 0xFF);      // blue first
    EXPECT_EQ(owned[c.top_left + 2], 0x00);  // red
    EXPECT_EQ(GetPixel(*dc, 1, 0), Rgb(0x11, 0x11, 0x11));
    EXPECT_EQ(owned[c.size], 0x11);
    // The owner's writes show through too.
    owned[c.top_left + 2] = 0xFF;
    EXPECT_EQ(GetPixel(*dc, 0, 0), Rgb(255, 0, 255));
    // Short memory and no memory are refused.
    EXPECT_EQ(CreateDibDC(info, owned.data(), c.size - 1), nullptr);
    EXPECT_EQ(CreateDibDC(info, nullptr, c.size), nullptr);
  }
}

TEST(GdiRectTest, FillsExcludeRightColumnAndBottomRow) {
  Canvas c(6, 5);
  FillRect(*c.dc, {1, 1, 4, 3}, Brush{kBsSolid, 0, 0, nullptr});
  EXPECT_EQ(c.Row(0), "......");
  EXPECT_EQ(c.Row(1), ".###..");
  EXPECT_EQ(c.Row(2), ".###..");
  EXPECT_EQ(c.Row(3), "......");

  Canvas f(6, 5);
  FrameRect(*f.dc, {0, 0, 5, 4}, Brush{kBsSolid, 0, 0, nullptr});
  EXPECT_EQ(f.Row(0), "#####.");
  EXPECT_EQ(f.Row(1), "#...#.");
  EXPECT_EQ(f.Row(3), "#####.");
  EXPECT_EQ(f.Row(4), "......");
}

TEST(GdiRectTest, RectangleWithAndWithoutPen) {
  Canvas c(6, 6);
  c.dc->SelectBrush(CreateSolidBrush(kRed));
  Rectangle(*c.dc, 0, 0, 5, 5);
  EXPECT_EQ(c.Row(0), "#####.");
  EXPECT_EQ(c.Row(2, kRed), ".###..");
  EXPECT_EQ(c.Row(4), "#####.");
  EXPECT_EQ(c.Row(5), "......");

  Canvas n(6, 6);
  n.dc->SelectPen(CreatePen(kPsNull, 1, 0));
  n.dc->SelectBrush(CreateSolidBrush(kRed));
  Rectangle(*n.dc, 0, 0, 5, 5);
  // A shape without a pen loses one more row and column.
  EXPECT_EQ(n.Row(0, kRed), "####..");
  EXPECT_EQ(n.Row(3, kRed), "####..");
  EXPECT_EQ(n.Row(4, kRed), "......");
}

TEST(GdiLineTest, EndPointExcludedAndStylesRepeat) {
  Canvas c(8, 3);
  MoveTo(*c.dc, 1, 1);
  LineTo(*c.dc, 6, 1);
  EXPECT_EQ(c.Row(1), ".#####..");
  EXPECT_EQ(c.dc->current_position(), (Point{6, 1}));

  struct Case {
    uint32_t style;
    int bk_mode;
    std::string on;  // 40 pixels, '#' = pen, 'o' = background colour, '.' untouched
  };
  const Case kCases[] = {
      {kPsDot, kTransparent, "###...###...###...###...###...###...###."},
      {kPsDash, kOpaque, "##################oooooo################"},
      {kPsDashDot, kTransparent, "#########......###......#########......#"},
      {kPsDashDotDot, kTransparent, "#########...###...###...#########...###."},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.style);
    Canvas s(41, 1);
    s.dc->SelectPen(CreatePen(k.style, 1, 0));
    s.dc->SetBkMode(k.bk_mode);
    s.dc->SetBkColor(kBlue);
    MoveTo(*s.dc, 0, 0);
    LineTo(*s.dc, 40, 0);
    std::string got;
    for (int x = 0; x < 40; ++x) {
      const ColorRef p = s.At(x, 0);
      got += p == 0 ? '#' : p == kBlue ? 'o' : '.';
    }
    EXPECT_EQ(got, k.on);
  }
}

// Lines reaching far beyond the target put on it exactly the pixels of the whole walk,
// keep their style's phase, and cost no more than a line across it: ends at the 32-bit
// limits finish at once.
TEST(GdiLineTest, LinesFarBeyondTheTargetDrawTheWalksPixelsOnIt) {
  constexpr int32_t kW = 32, kH = 24;
  // The walk itself, every step, onto a pixel set.
  const auto reference = [&](Point a, Point b) {
    std::vector<bool> on(kW * kH, false);
    const int64_t dx = std::abs(int64_t{b.x} - a.x), dy = std::abs(int64_t{b.y} - a.y);
    const int64_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int64_t err = dx - dy, x = a.x, y = a.y;
    for (int64_t i = 0; i < std::max(dx, dy); ++i) {
      if (x >= 0 && x < kW && y >= 0 && y < kH) on[y * kW + x] = true;
      const int64_t e2 = 2 * err;
      if (e2 > -dy) {
        err -= dy;
        x += sx;
      }
      if (e2 < dx) {
        err += dx;
        y += sy;
      }
    }
    return on;
  };
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> coordinate(-300, 300);
  for (int round = 0; round < 400; ++round) {
    const Point a{coordinate(random), coordinate(random)};
    const Point b{coordinate(random), coordinate(random)};
    Canvas c(kW, kH);
    MoveTo(*c.dc, a.x, a.y);
    LineTo(*c.dc, b.x, b.y);
    const std::vector<bool> want = reference(a, b);
    bool same = true;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) same = same && (c.At(x, y) == 0) == want[y * kW + x];
    ASSERT_TRUE(same) << a.x << "," << a.y << " to " << b.x << "," << b.y;
  }
  // A dotted line entering from the left goes on in its phase.
  Canvas dotted(41, 1);
  dotted.dc->SelectPen(CreatePen(kPsDot, 1, 0));
  MoveTo(*dotted.dc, -5, 0);
  LineTo(*dotted.dc, 40, 0);
  std::string want_dots;
  for (int x = 0; x < 40; ++x) want_dots += (x + 5) % 6 < 3 ? '#' : '.';
  EXPECT_EQ(dotted.Row(0).substr(0, 40), want_dots);
  // Ends at the limits of the coordinates.
  Canvas far(kW, kH);
  MoveTo(*far.dc, -2000000000, 5);
  LineTo(*far.dc, 2000000000, 5);
  MoveTo(*far.dc, 3, 2147483647);
  LineTo(*far.dc, 3, -2147483647);
  EXPECT_EQ(far.Row(5), std::string(kW, '#'));
  EXPECT_EQ(far.At(3, 0), 0u);
  EXPECT_EQ(far.At(3, kH - 1), 0u);
  EXPECT_EQ(far.At(4, 0), kWhite);
}

TEST(GdiLineTest, Rop2ModesAgainstTheirFormulas) {
  for (int rop = kR2Black; rop <= kR2White; ++rop) {
    SCOPED_TRACE(rop);
    Canvas c(2, 1);
    SetPixel(*c.dc, 0, 0, 0x00A5C3);
    c.dc->SelectPen(CreatePen(kPsSolid, 1, 0x5A3C81));
    c.dc->SetRop2(rop);
    MoveTo(*c.dc, 0, 0);
    LineTo(*c.dc, 1, 0);
    const uint32_t p = 0x813C5A, d = 0xC3A500;  // as 0x00RRGGBB pixels
    const uint32_t want = ApplyRop2(rop, p, d) & 0xFFFFFF;
    EXPECT_EQ(c.bitmap->GetRaw(0, 0), want);
  }
  // Formulas of a few modes, independent of the table.
  EXPECT_EQ(ApplyRop2(kR2CopyPen, 0xF0, 0xCC) & 0xFF, 0xF0u);
  EXPECT_EQ(ApplyRop2(kR2XorPen, 0xF0, 0xCC) & 0xFF, 0x3Cu);
  EXPECT_EQ(ApplyRop2(kR2Not, 0xF0, 0xCC) & 0xFF, 0x33u);
  EXPECT_EQ(ApplyRop2(kR2MaskPen, 0xF0, 0xCC) & 0xFF, 0xC0u);
  EXPECT_EQ(ApplyRop2(kR2MergeNotPen, 0xF0, 0xCC) & 0xFF, 0xCFu);
}

// Every ROP3 against its boolean formula (the index's bit (p<<2 | s<<1 | d)) on random
// pixels, through BitBlt with a pattern brush and a source.
TEST(GdiBlitTest, EveryRop3MatchesItsTruthTable) {
  std::mt19937 rng(7);
  auto src = Canvas(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src.bitmap->SetRaw(x, y, rng() & 0xFFFFFF);
  BitmapRef pat = Bitmap::CreateRgb(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pat->SetRaw(x, y, rng() & 0xFFFFFF);
  std::vector<uint32_t> dst_bits(64);
  for (auto& v : dst_bits) v = rng() & 0xFFFFFF;
  for (int rop = 0; rop < 256; ++rop) {
    Canvas dst(8, 8);
    for (int i = 0; i < 64; ++i) dst.bitmap->SetRaw(i % 8, i / 8, dst_bits[i]);
    dst.dc->SelectBrush(CreatePatternBrush(pat));
    BitBlt(*dst.dc, 0, 0, 8, 8, src.dc.get(), 0, 0, static_cast<uint32_t>(rop) << 16);
    for (int i = 0; i < 64; ++i) {
      const int x = i % 8, y = i / 8;
      const uint32_t p = pat->GetRaw(x, y), s = src.bitmap->GetRaw(x, y), d = dst_bits[i];
      uint32_t want = 0;
      for (int bit = 0; bit < 24; ++bit) {
        const int idx = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
        want |= ((rop >> idx) & 1u) << bit;
      }
      ASSERT_EQ(dst.bitmap->GetRaw(x, y) & 0xFFFFFF, want) << "rop " << rop << " at " << i;
    }
  }
}

TEST(GdiBlitTest, AlphaByteKeptByTransfersClearedByDrawing) {
  Canvas src(2, 1), dst(2, 1);
  src.bitmap->SetRaw(0, 0, 0x80123456);
  BitBlt(*dst.dc, 0, 0, 1, 1, src.dc.get(), 0, 0, kSrcCopy);
  EXPECT_EQ(dst.bitmap->GetRaw(0, 0), 0x80123456u);
  StretchBlt(*dst.dc, 1, 0, 1, 1, src.dc.get(), 0, 0, 1, 1, kSrcCopy);
  EXPECT_EQ(dst.bitmap->GetRaw(1, 0), 0x80123456u);
  FillRect(*dst.dc, {0, 0, 1, 1}, Brush{kBsSolid, kRed, 0, nullptr});
  EXPECT_EQ(dst.bitmap->GetRaw(0, 0), 0x00FF0000u);
  PatBlt(*dst.dc, 1, 0, 1, 1, kDstInvert);
  EXPECT_EQ(dst.bitmap->GetRaw(1, 0) >> 24, 0u);
}

TEST(GdiBlitTest, MonochromeConversions) {
  // Colour to monochrome: the source's background colour becomes white, all else black.
  Canvas colour(3, 1);
  SetPixel(*colour.dc, 0, 0, kRed);
  SetPixel(*colour.dc, 1, 0, kBlue);
  colour.dc->SetBkColor(kRed);
  Canvas mono(3, 1, 1);
  BitBlt(*mono.dc, 0, 0, 3, 1, colour.dc.get(), 0, 0, kSrcCopy);
  EXPECT_EQ(mono.bitmap->GetRaw(0, 0), 1u);
  EXPECT_EQ(mono.bitmap->GetRaw(1, 0), 0u);
  EXPECT_EQ(mono.bitmap->GetRaw(2, 0), 0u);  // white is not the background colour

  // Monochrome to colour: 0 bits take the destination's text colour, 1 bits its
  // background colour.
  Canvas out(3, 1);
  out.dc->SetTextColor(kBlue);
  out.dc->SetBkColor(Rgb(0, 255, 0));
  BitBlt(*out.dc, 0, 0, 3, 1, mono.dc.get(), 0, 0, kSrcCopy);
  EXPECT_EQ(out.At(0, 0), Rgb(0, 255, 0));
  EXPECT_EQ(out.At(1, 0), kBlue);
}

TEST(GdiBlitTest, StretchNearestPixelAndMirror) {
  Canvas src(2, 1);
  SetPixel(*src.dc, 0, 0, kRed);
  SetPixel(*src.dc, 1, 0, kBlue);
  Canvas dst(5, 1);
  dst.dc->SetStretchBltMode(kColorOnColor);
  StretchBlt(*dst.dc, 0, 0, 4, 1, src.dc.get(), 0, 0, 2, 1, kSrcCopy);
  EXPECT_EQ(dst.At(0, 0), kRed);
  EXPECT_EQ(dst.At(1, 0), kRed);
  EXPECT_EQ(dst.At(2, 0), kBlue);
  EXPECT_EQ(dst.At(3, 0), kBlue);
  EXPECT_EQ(dst.At(4, 0), kWhite);
  Canvas mirrored(2, 1);
  StretchBlt(*mirrored.dc, 1, 0, -2, 1, src.dc.get(), 0, 0, 2, 1, kSrcCopy);
  EXPECT_EQ(mirrored.At(0, 0), kBlue);
  EXPECT_EQ(mirrored.At(1, 0), kRed);
}

// Stretches, flips and plain transfers with the source-only operations into a 32-bit
// bitmap take a row path; a 24-bit target of the same colours takes the pixel path. Both
// must paint the same, from sources of every depth, through a clip with a hole and with
// sources partly off the bitmap.
TEST(GdiBlitTest, RowTransfersPaintAsThePixelPath) {
  struct Case {
    const char* name;
    int32_t x, y, w, h, sx, sy, sw, sh;
  };
  const Case kCases[] = {
      {"same size", 1, 2, 9, 7, 0, 0, 9, 7},
      {"doubled", 0, 0, 22, 18, 0, 0, 11, 9},
      {"doubled from an inner column", 1, 1, 16, 12, 3, 2, 8, 6},
      {"shrunk", 2, 1, 5, 4, 0, 0, 11, 9},
      {"odd ratio", 0, 0, 17, 13, 1, 1, 7, 5},
      {"mirrored", 20, 0, -13, 9, 0, 0, 11, 9},
      {"flipped", 0, 17, 11, -15, 0, 0, 11, 9},
      {"source flipped", 0, 0, 11, 9, 10, 8, -11, -9},
      {"source partly off", -3, 2, 14, 10, -4, 3, 14, 10},
  };
  const uint32_t kRops[] = {kSrcCopy, kSrcAnd, kSrcPaint, kSrcInvert};
  Region clip = Region::FromRect({0, 0, 24, 20});
  clip.Combine(clip, Region::FromRect({6, 5, 10, 12}), kRgnDiff);
  for (int bits : {32, 24, 8, 1}) {
    Canvas src(11, 9, bits);
    for (int32_t y = 0; y < 9; ++y) {
      for (int32_t x = 0; x < 11; ++x) {
        SetPixel(*src.dc, x, y,
                 Rgb(static_cast<uint8_t>(x * 23), static_cast<uint8_t>(y * 29),
                     static_cast<uint8_t>((x ^ y) * 13)));
      }
    }
    for (const Case& c : kCases) {
      for (uint32_t rop : kRops) {
        SCOPED_TRACE(std::string(c.name) + ", source bits " + std::to_string(bits) + ", rop " +
                     std::to_string(rop >> 16));
        Canvas rows(24, 20), pixels(24, 20, 24);
        for (Canvas* canvas : {&rows, &pixels}) {
          for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 24; ++x)
              SetPixel(*canvas->dc, x, y,
                       Rgb(static_cast<uint8_t>(x * 7), 90, static_cast<uint8_t>(y * 11)));
          }
          canvas->dc->SelectClipRgn(clip);
          canvas->dc->SetStretchBltMode(kColorOnColor);
          EXPECT_TRUE(StretchBlt(*canvas->dc, c.x, c.y, c.w, c.h, src.dc.get(), c.sx, c.sy,
                                 c.sw, c.sh, rop));
        }
        for (int32_t y = 0; y < 20; ++y) {
          for (int32_t x = 0; x < 24; ++x)
            ASSERT_EQ(rows.At(x, y), pixels.At(x, y)) << x << "," << y;
        }
      }
    }
  }
}

TEST(GdiBlitTest, CoordinatesAtTheIntegerLimitsLeaveTheTargetAlone) {
  // Stored pictures can hold any coordinates: edges beyond the 32-bit range are refused,
  // and a source far from the target copies nothing.
  struct Case {
    const char* name;
    int32_t x, w, sx, sw;
  };
  const Case kCases[] = {
      {"mirrored source below the range", 0, 2, -2097152000, -1145162469},
      {"destination beyond the range", INT32_MAX - 1, 4, 0, 4},
      {"mirrored destination below the range", INT32_MIN, -4, 0, 4},
      {"source and destination at opposite ends", INT32_MIN + 4, INT32_MAX, 0, INT32_MAX},
      {"widest mirror", 0, INT32_MIN, 0, 2},
  };
  Canvas src(2, 2);
  SetPixel(*src.dc, 0, 0, kRed);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Canvas dst(4, 2);
    StretchBlt(*dst.dc, c.x, 0, c.w, 2, src.dc.get(), c.sx, 0, c.sw, 2, kSrcCopy);
    if (c.w > 0) BitBlt(*dst.dc, c.x, 0, c.w, 2, src.dc.get(), c.sx, 0, kSrcCopy);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, 0), kWhite) << x;
  }
}

TEST(GdiBlitTest, OverlappingCopyWithinOneBitmap) {
  Canvas c(4, 4);
  for (int i = 0; i < 4; ++i) SetPixel(*c.dc, 0, i, Rgb(0, 0, static_cast<uint8_t>(i * 10 + 1)));
  BitBlt(*c.dc, 0, 1, 1, 3, c.dc.get(), 0, 0, kSrcCopy);
  EXPECT_EQ(c.At(0, 1), Rgb(0, 0, 1));
  EXPECT_EQ(c.At(0, 2), Rgb(0, 0, 11));
  EXPECT_EQ(c.At(0, 3), Rgb(0, 0, 21));
}

TEST(GdiBlitTest, CopyWithinOneRowThroughAClipWithAHole) {
  // The hole is narrower than the move: a run written first must not feed the next one.
  struct Case {
    int32_t dst_x, src_x;
    std::vector<int> want;  // blue of each pixel after the copy
  };
  const Case kCases[] = {
      {2, 0, {1, 2, 1, 2, 5, 4, 5, 6, 7, 8}},
      {0, 2, {3, 4, 5, 6, 5, 8, 9, 10, 9, 10}},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.dst_x);
    Canvas c(10, 1);
    for (int x = 0; x < 10; ++x) SetPixel(*c.dc, x, 0, Rgb(0, 0, static_cast<uint8_t>(x + 1)));
    Region clip = Region::FromRect({0, 0, 10, 1});
    clip.Combine(clip, Region::FromRect({4, 0, 5, 1}), kRgnDiff);
    c.dc->SelectClipRgn(clip);
    BitBlt(*c.dc, k.dst_x, 0, 8, 1, c.dc.get(), k.src_x, 0, kSrcCopy);
    std::vector<int> got;
    for (int x = 0; x < 10; ++x) got.push_back(static_cast<int>(c.bitmap->GetRaw(x, 0) & 0xFF));
    EXPECT_EQ(got, k.want);
  }
}

TEST(GdiBrushTest, HatchGapsFollowBackgroundMode) {
  Canvas opaque(8, 2);
  opaque.dc->SetBkColor(kBlue);
  FillRect(*opaque.dc, {0, 0, 8, 2}, *CreateHatchBrush(kHsHorizontal, kRed));
  EXPECT_EQ(opaque.Row(0, kRed), "########");
  EXPECT_EQ(opaque.Row(1, kBlue), "########");
  Canvas clear(10, 3);
  clear.dc->SetBkMode(kTransparent);
  clear.dc->SelectPen(CreatePen(kPsNull, 1, 0));
  clear.dc->SelectBrush(CreateHatchBrush(kHsVertical, kRed));
  Rectangle(*clear.dc, 0, 0, 10, 3);  // shapes leave the gaps in transparent mode
  EXPECT_EQ(clear.Row(1, kRed), "#.......#.");
  EXPECT_EQ(clear.Row(1, kWhite), ".#######.#");
  clear.dc->SetBkColor(kBlue);
  FillRect(*clear.dc, {0, 0, 8, 1}, *CreateHatchBrush(kHsVertical, kRed));
  EXPECT_EQ(clear.Row(0, kBlue), ".#######..");
}

TEST(GdiRegionTest, CombineOffsetAndContains) {
  Region a = Region::FromRect({0, 0, 4, 4});
  Region b = Region::FromRect({2, 2, 6, 6});
  struct Case {
    int mode;
    int kind;
    Point in, out;
  };
  const Case kCases[] = {
      {kRgnAnd, kSimpleRegion, {3, 3}, {1, 1}},
      {kRgnOr, kComplexRegion, {5, 5}, {5, 0}},
      {kRgnXor, kComplexRegion, {1, 1}, {3, 3}},
      {kRgnDiff, kComplexRegion, {1, 3}, {3, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    Region r;
    EXPECT_EQ(r.Combine(a, b, c.mode), c.kind);
    EXPECT_TRUE(PtInRegion(r, c.in.x, c.in.y));
    EXPECT_FALSE(PtInRegion(r, c.out.x, c.out.y));
  }
  Region none;
  EXPECT_EQ(none.Combine(a, Region::FromRect({10, 10, 12, 12}), kRgnAnd), kNullRegion);
  Region tri = Region::FromPolygon({{0, 0}, {8, 0}, {0, 8}}, kAlternate);
  EXPECT_TRUE(PtInRegion(tri, 1, 1));
  EXPECT_FALSE(PtInRegion(tri, 6, 6));
  tri.Offset(10, 0);
  EXPECT_TRUE(PtInRegion(tri, 11, 1));
  EXPECT_FALSE(PtInRegion(tri, 1, 1));
  EXPECT_FALSE(PtInRegion(a, 4, 0));  // right column excluded
}

// A pixel set over a small square, the plain reference the regions are checked against.
struct PixelSet {
  static constexpr int32_t kSide = 40;
  std::vector<bool> in = std::vector<bool>(kSide * kSide);
  static bool Inside(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < kSide && y < kSide; }
  bool At(int32_t x, int32_t y) const { return Inside(x, y) && in[y * kSide + x]; }
};

// A random operand: a few rectangles combined in turn, or a polygon with a random fill mode
// (its reference drawn by the context's polygon fill), or nothing.
enum Operand { kRects, kPolygon, kNothing };

std::pair<Region, PixelSet> RandomOperand(Operand kind, std::mt19937& rng) {
  auto coord = [&] { return static_cast<int32_t>(rng() % PixelSet::kSide); };
  Region region;
  PixelSet set;
  if (kind == kRects) {
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) {
      int32_t l = coord(), t = coord(), r = coord(), b = coord();
      if (l > r) std::swap(l, r);
      if (t > b) std::swap(t, b);
      const int mode = i == 0 ? kRgnOr : kRgnAnd + static_cast<int>(rng() % 4);
      region.Combine(region, Region::FromRect({l, t, r, b}), mode);
      for (int32_t y = 0; y < PixelSet::kSide; ++y)
        for (int32_t x = 0; x < PixelSet::kSide; ++x) {
          const bool a = set.At(x, y), in = x >= l && x < r && y >= t && y < b;
          set.in[y * PixelSet::kSide + x] = mode == kRgnAnd   ? a && in
                                            : mode == kRgnOr  ? a || in
                                            : mode == kRgnXor ? a != in
                                                              : a && !in;
        }
    }
  } else if (kind == kPolygon) {
    std::vector<Point> points(3 + rng() % 5);
    for (Point& p : points) p = {coord(), coord()};
    const int fill_mode = rng() % 2 ? kAlternate : kWinding;
    region = Region::FromPolygon(points, fill_mode);
    Canvas canvas(PixelSet::kSide, PixelSet::kSide);
    canvas.dc->SelectPen(CreatePen(kPsNull, 1, 0));
    canvas.dc->SelectBrush(CreateSolidBrush(0));
    canvas.dc->SetPolyFillMode(fill_mode);
    Polygon(*canvas.dc, points);
    for (int32_t y = 0; y < PixelSet::kSide; ++y)
      for (int32_t x = 0; x < PixelSet::kSide; ++x)
        set.in[y * PixelSet::kSide + x] = canvas.At(x, y) == 0;
  }
  return {region, set};
}

// Checks every pixel, the bounds, the kind and the banded rectangles of region against set.
void ExpectSameSet(const Region& region, const PixelSet& set) {
  Rect box{PixelSet::kSide, PixelSet::kSide, 0, 0};
  for (int32_t y = -2; y < PixelSet::kSide + 2; ++y)
    for (int32_t x = -2; x < PixelSet::kSide + 2; ++x) {
      ASSERT_EQ(region.Contains(x, y), set.At(x, y)) << x << "," << y;
      if (set.At(x, y))
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
    }
  if (box.IsEmpty()) {
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_EQ(region.Kind(), kNullRegion);
    EXPECT_TRUE(region.Rects().empty());
    return;
  }
  EXPECT_EQ(region.bounds(), box);
  bool full = true;
  for (int32_t y = box.top; y < box.bottom; ++y)
    for (int32_t x = box.left; x < box.right; ++x) full = full && set.At(x, y);
  EXPECT_EQ(region.Kind(), full ? kSimpleRegion : kComplexRegion);
  // The rectangles cover the set once each, in bands top to bottom and left to right, and
  // each row's rectangles are those of its band.
  std::vector<int> covered(PixelSet::kSide * PixelSet::kSide);
  const Rect* previous = nullptr;
  for (const Rect& r : region.Rects()) {
    ASSERT_FALSE(r.IsEmpty());
    if (previous) {
      EXPECT_TRUE(previous->bottom <= r.top ||
                  (previous->top == r.top && previous->bottom == r.bottom &&
                   previous->right < r.left));
    }
    previous = &r;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) ++covered[y * PixelSet::kSide + x];
  }
  for (int32_t y = 0; y < PixelSet::kSide; ++y) {
    int32_t row_pixels = 0;
    for (const Rect& r : region.RowRects(y)) {
      EXPECT_TRUE(r.top <= y && y < r.bottom);
      row_pixels += r.Width();
    }
    for (int32_t x = 0; x < PixelSet::kSide; ++x) {
      ASSERT_EQ(covered[y * PixelSet::kSide + x], set.At(x, y) ? 1 : 0) << x << "," << y;
      row_pixels -= set.At(x, y);
    }
    EXPECT_EQ(row_pixels, 0) << y;
  }
}

TEST(GdiRegionTest, CombineMatchesPixelReference) {
  struct Case {
    Operand a, b;
  };
  const Case kCases[] = {
      {kRects, kRects}, {kRects, kPolygon}, {kPolygon, kRects},
      {kPolygon, kPolygon}, {kNothing, kPolygon}, {kRects, kNothing},
  };
  std::mt19937 rng(7);
  for (int mode = kRgnAnd; mode <= kRgnCopy; ++mode)
    for (const Case& c : kCases)
      for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " operands " << c.a << "," << c.b
                                        << " round " << round);
        const auto [a, set_a] = RandomOperand(c.a, rng);
        const auto [b, set_b] = RandomOperand(c.b, rng);
        ExpectSameSet(a, set_a);
        ExpectSameSet(b, set_b);
        PixelSet want;
        for (int32_t y = 0; y < PixelSet::kSide; ++y)
          for (int32_t x = 0; x < PixelSet::kSide; ++x) {
            const bool in_a = set_a.At(x, y), in_b = set_b.At(x, y);
            want.in[y * PixelSet::kSide + x] = mode == kRgnAnd   ? in_a && in_b
                                               : mode == kRgnOr  ? in_a || in_b
                                               : mode == kRgnXor ? in_a != in_b
                                               : mode == kRgnDiff ? in_a && !in_b
                                                                  : in_a;
          }
        Region result;
        const RegionKind kind = result.Combine(a, b, mode);
        ExpectSameSet(result, want);
        EXPECT_EQ(kind, result.Kind());
        // Combining in place gives the same set.
        Region in_place = a;
        in_place.Combine(in_place, b, mode);
        EXPECT_TRUE(in_place == result);

        // The same set built row by row from single-pixel-high rectangles is equal; one
        // pixel more is not.
        Region rows;
        for (int32_t y = 0; y < PixelSet::kSide; ++y)
          for (int32_t x = 0; x < PixelSet::kSide; ++x)
            if (want.At(x, y)) rows.Combine(rows, Region::FromRect({x, y, x + 1, y + 1}), kRgnOr);
        EXPECT_TRUE(rows == result);
        Region more = result;
        more.Combine(more, Region::FromRect({5, 5, 6, 6}), want.At(5, 5) ? kRgnDiff : kRgnOr);
        EXPECT_FALSE(more == result);

        // Clipping to the result lets a fill reach exactly its pixels.
        Canvas canvas(PixelSet::kSide, PixelSet::kSide);
        canvas.dc->SelectClipRgn(result);
        FillRect(*canvas.dc, {0, 0, PixelSet::kSide, PixelSet::kSide},
                 Brush{kBsSolid, 0, 0, nullptr});
        for (int32_t y = 0; y < PixelSet::kSide; ++y)
          for (int32_t x = 0; x < PixelSet::kSide; ++x)
            ASSERT_EQ(canvas.At(x, y) == 0, want.At(x, y)) << x << "," << y;

        // Offset moves every pixel.
        Region moved = result;
        moved.Offset(-3, 4);
        for (int32_t y = 0; y < PixelSet::kSide; ++y)
          for (int32_t x = 0; x < PixelSet::kSide; ++x)
            ASSERT_EQ(moved.Contains(x - 3, y + 4), want.At(x, y)) << x << "," << y;
      }
}

TEST(GdiRegionTest, ClipLimitsDrawing) {
  Canvas c(6, 1);
  Region clip = Region::FromRect({0, 0, 6, 1});
  clip.Combine(clip, Region::FromRect({2, 0, 4, 1}), kRgnDiff);
  c.dc->SelectClipRgn(clip);
  FillRect(*c.dc, {0, 0, 6, 1}, Brush{kBsSolid, 0, 0, nullptr});
  EXPECT_EQ(c.Row(0), "##..##");
  c.dc->SelectClipRgn(std::nullopt);
  c.dc->IntersectClipRect({1, 0, 3, 1});
  FillRect(*c.dc, {0, 0, 6, 1}, Brush{kBsSolid, kRed, 0, nullptr});
  EXPECT_EQ(c.Row(0, kRed), ".##...");
}

TEST(GdiRegionTest, WindowContextOriginAndVisiblePart) {
  BitmapRef frame = Bitmap::CreateRgb(10, 10);
  Region visible = Region::FromRect({2, 2, 8, 8});
  DcRef dc = CreateWindowDC(frame, {2, 2}, visible);
  FillRect(*dc, {-5, -5, 20, 20}, Brush{kBsSolid, kRed, 0, nullptr});
  EXPECT_EQ(frame->GetRaw(1, 1), 0u);
  EXPECT_EQ(frame->GetRaw(2, 2), 0xFF0000u);
  EXPECT_EQ(frame->GetRaw(7, 7), 0xFF0000u);
  EXPECT_EQ(frame->GetRaw(8, 8), 0u);
  EXPECT_EQ(GetPixel(*dc, 0, 0), kRed);
}

TEST(GdiShapeTest, PolygonAndEllipseStayInsideTheirBoxes) {
  Canvas c(12, 12);
  c.dc->SelectPen(CreatePen(kPsNull, 1, 0));
  c.dc->SelectBrush(CreateSolidBrush(0));
  Ellipse(*c.dc, 1, 1, 11, 11);
  int inked = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      if (c.At(x, y) == 0) {
        ++inked;
        EXPECT_TRUE(x >= 1 && x < 10 && y >= 1 && y < 10) << x << "," << y;
      }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(c.At(5, 5), 0u);

  Canvas p(10, 10);
  p.dc->SelectBrush(CreateSolidBrush(kRed));
  Polygon(*p.dc, {{0, 0}, {9, 0}, {9, 9}, {0, 9}});
  EXPECT_EQ(p.Row(0), "##########");
  EXPECT_EQ(p.At(5, 5), kRed);
}

// The outline runs through the points' pixels and the fill must reach it: a shape outlined
// in its fill colour is solid, each row one run, on slanted edges of every steepness.
TEST(GdiShapeTest, OutlinedPolygonHasNoGapsBetweenFillAndOutline) {
  const std::vector<std::vector<Point>> kShapes = {
      {{2, 2}, {40, 14}, {2, 26}},   // shallow edges
      {{20, 1}, {37, 38}, {3, 38}},  // steep edges
      {{15, 1}, {28, 9}, {22, 20}, {36, 36}, {4, 30}, {10, 15}},
  };
  for (size_t i = 0; i < kShapes.size(); ++i) {
    SCOPED_TRACE(i);
    Canvas c(42, 40);
    c.dc->SelectPen(CreatePen(kPsSolid, 1, kRed));
    c.dc->SelectBrush(CreateSolidBrush(kRed));
    Polygon(*c.dc, kShapes[i]);
    for (int32_t y = 0; y < 40; ++y) {
      const std::string row = c.Row(y, kRed);
      const size_t first = row.find('#');
      if (first == std::string::npos) continue;
      const size_t last = row.rfind('#');
      EXPECT_EQ(row.substr(first, last - first + 1).find('.'), std::string::npos)
          << y << ": " << row;
    }
  }
}

TEST(GdiEdgeTest, DrawEdgeAdjustsAndPaintsClassicColours) {
  Canvas c(6, 6);
  Rect r{0, 0, 6, 6};
  DrawEdge(*c.dc, &r, kEdgeSunken, kBfRect | kBfAdjust);
  EXPECT_EQ(r, (Rect{2, 2, 4, 4}));
  EXPECT_EQ(c.At(0, 0), GetSysColor(kColorBtnShadow));
  EXPECT_EQ(c.At(5, 5), GetSysColor(kColorBtnHighlight));
  EXPECT_EQ(c.At(1, 1), GetSysColor(kColor3DDkShadow));
  EXPECT_EQ(c.At(4, 4), GetSysColor(kColor3DLight));
  Rect keep{0, 0, 6, 6};
  DrawEdge(*c.dc, &keep, kEdgeRaised, kBfRect);
  EXPECT_EQ(keep, (Rect{0, 0, 6, 6}));
  Canvas f(6, 6);
  DrawFocusRect(*f.dc, {0, 0, 4, 4});
  EXPECT_EQ(f.Row(0), "#.#...");
  EXPECT_EQ(f.Row(1), "...#..");
}

TEST(GdiBitmapTest, FormatsRoundTripThroughDibTransfers) {
  Canvas src(5, 3);
  const ColorRef colours[] = {0, kWhite, kRed, kBlue, Rgb(0, 128, 0)};
  for (int i = 0; i < 15; ++i) SetPixel(*src.dc, i % 5, i / 5, colours[i % 5]);
  for (int bits : {4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    BitmapInfo info;
    info.bit_count = static_cast<uint16_t>(bits);
    info.height = 3;  // bottom-up
    std::vector<uint8_t> data(DibStride(5, bits) * 3);
    ASSERT_EQ(GetDIBits(*src.bitmap, 0, 3, data.data(), &info), 3);
    BitmapRef back = Bitmap::CreateRgb(5, 3);
    ASSERT_EQ(SetDIBits(*back, 0, 3, data.data(), info), 3);
    for (int i = 0; i < 15; ++i)
      EXPECT_EQ(back->ColorFromRaw(back->GetRaw(i % 5, i / 5)), colours[i % 5]) << i;
  }
}

TEST(GdiBitmapTest, BmpFilesRoundTripAndRejectTruncation) {
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    BitmapInfo info;
    info.width = 7;
    info.height = 3;
    info.bit_count = static_cast<uint16_t>(bits);
    BitmapRef b = Bitmap::Create(info);
    ASSERT_TRUE(b);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) b->SetRaw(x, y, b->RawFromColor(x & 1 ? kWhite : 0));
    const std::vector<uint8_t> file = WriteBmp(*b);
    BitmapRef back = ReadBmp(file.data(), file.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bit_count(), bits);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(back->ColorFromRaw(back->GetRaw(x, y)), x & 1 ? kWhite : 0);
    for (size_t cut : {size_t{0}, size_t{13}, size_t{40}, file.size() - 1})
      EXPECT_FALSE(ReadBmp(file.data(), cut)) << cut;
  }
}

// A 16-bit 5-6-5 BI_BITFIELDS file, top-down, with its masks after the info header.
TEST(GdiBitmapTest, ReadsBitfieldsAndTopDownFiles) {
  std::vector<uint8_t> f;
  auto put16 = [&](uint32_t v) { f.push_back(v & 0xFF); f.push_back((v >> 8) & 0xFF); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  f.push_back('B');
  f.push_back('M');
  put32(14 + 40 + 12 + 8);
  put32(0);
  put32(14 + 40 + 12);
  put32(40);
  put32(2);
  put32(static_cast<uint32_t>(-2));  // top-down
  put16(1);
  put16(16);
  put32(kBiBitfields);
  put32(8);
  for (int i = 0; i < 4; ++i) put32(0);
  put32(0xF800);
  put32(0x07E0);
  put32(0x001F);
  put16(0xF800);  // red, top-left
  put16(0x001F);  // blue
  put16(0x07E0);  // green, bottom-left
  put16(0xFFFF);  // white
  BitmapRef b = ReadBmp(f.data(), f.size());
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->top_down());
  EXPECT_EQ(b->ColorFromRaw(b->GetRaw(0, 0)), kRed);
  EXPECT_EQ(b->ColorFromRaw(b->GetRaw(1, 0)), kBlue);
  EXPECT_EQ(b->ColorFromRaw(b->GetRaw(0, 1)), Rgb(0, 255, 0));
  EXPECT_EQ(b->ColorFromRaw(b->GetRaw(1, 1)), kWhite);
  // Masks that overlap are refused, as are other compressions.
  std::vector<uint8_t> bad = f;
  bad[14 + 40 + 4] = 0x00;
  bad[14 + 40 + 5] = 0xF8;  // green mask = red mask
  EXPECT_FALSE(ReadBmp(bad.data(), bad.size()));
  bad = f;
  bad[14 + 16] = 1;  // BI_RLE8
  EXPECT_FALSE(ReadBmp(bad.data(), bad.size()));
}

// Bitmap files written by ImageMagick read back to their sources' pixels.
TEST(GdiBitmapTest, ReadsImageMagickFiles) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char* type;
    int bits;
  };
  const Case kCases[] = {{"bilevel", 1}, {"palette", 4}, {"palette", 8}, {"truecolor", 24}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bits);
    const std::string dir = ::testing::TempDir();
    const std::string ppm = dir + "im_src.ppm";
    const std::string bmp = dir + "im_" + std::to_string(c.bits) + ".bmp";
    {
      std::ofstream out(ppm, std::ios::binary);
      out << "P6\n4 2\n255\n";
      const uint8_t px[8][3] = {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0},
                                {255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
      for (int i = 0; i < 8; ++i) {
        uint8_t v[3] = {px[i][0], px[i][1], px[i][2]};
        if (c.bits == 1) v[0] = v[1] = v[2] = (i == 1 || i == 2 || i == 7) ? 255 : 0;
        out.write(reinterpret_cast<const char*>(v), 3);
      }
    }
    const std::string depth = c.bits == 1 ? "" : " -depth 8";
    const std::string cmd = "convert " + ppm + " -type " + c.type + depth + " -colors " +
                            std::to_string(c.bits == 24 ? 256 : (1 << c.bits)) +
                            " BMP3:" + bmp + (c.bits == 4 ? "" : "") + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(bmp, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    BitmapRef b = ReadBmp(file.data(), file.size());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width(), 4);
    EXPECT_EQ(b->height(), 2);
    const ColorRef want[8] = {0,   kWhite, kWhite, 0, c.bits == 1 ? 0 : kRed,
                              c.bits == 1 ? 0 : kBlue, c.bits == 1 ? 0 : Rgb(0, 255, 0), kWhite};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b->ColorFromRaw(b->GetRaw(i % 4, i / 4)), want[i]) << i;
  }
}

TEST(GdiTextTest, FontsMapAndMetricsArePinned) {
  EXPECT_EQ(MappedFamily("MS Sans Serif"), "Liberation Sans");
  EXPECT_EQ(MappedFamily("arial"), "Liberation Sans");
  EXPECT_EQ(MappedFamily("SimSun"), "WenQuanYi Zen Hei");
  EXPECT_EQ(MappedFamily("\xE5\xAE\x8B\xE4\xBD\x93"), "WenQuanYi Zen Hei");
  EXPECT_EQ(MappedFamily("Tahoma"), "DejaVu Sans");

  DcRef dc = CreateDisplayDC();
  LogFont lf;
  lf.height = -11;
  lf.face_name = "MS Sans Serif";
  dc->SelectFont(CreateFontIndirect(lf));
  TextMetric tm;
  ASSERT_TRUE(GetTextMetrics(*dc, &tm));
  EXPECT_TRUE(tm.pitch_and_family & kTmpfTrueType);
  EXPECT_EQ(tm.height, tm.ascent + tm.descent);
  EXPECT_GE(tm.height, 11);
  Size a, b, ab;
  GetTextExtentPoint(*dc, "AV", &ab);
  GetTextExtentPoint(*dc, "A", &a);
  GetTextExtentPoint(*dc, "V", &b);
  // No kerning: an extent is the sum of the advances.
  EXPECT_EQ(ab.cx, a.cx + b.cx);
  EXPECT_EQ(ab.cy, tm.height);
  // Pinned: Liberation Sans at 11 pixels, hinted.
  EXPECT_EQ(tm.height, 13);
  EXPECT_EQ(tm.ascent, 10);
  EXPECT_EQ(tm.descent, 3);
  EXPECT_EQ(tm.ave_char_width, 6);
  EXPECT_EQ(tm.max_char_width, 10);
  EXPECT_EQ(ab.cx, 14);

  LogFont cell = lf;
  cell.height = 20;
  dc->SelectFont(CreateFontIndirect(cell));
  GetTextMetrics(*dc, &tm);
  EXPECT_LE(tm.height, 20);
  EXPECT_GE(tm.height, 17);
}

// Every new face name makes a font; the kept ones stay at the capacity, the least
// recently used going first, and a font made again after it went measures as before.
TEST(GdiTextTest, FontCacheKeepsTheRecentlyUsedUpToItsCapacity) {
  LogFont lf;
  lf.height = -12;
  auto named = [&](size_t i) {
    LogFont f = lf;
    f.face_name = "Face " + std::to_string(i);
    return f;
  };
  auto metrics = [](const FontRef& font) {
    DcRef dc = CreateDisplayDC();
    dc->SelectFont(font);
    TextMetric tm;
    GetTextMetrics(*dc, &tm);
    return std::pair(tm.height, tm.ave_char_width);
  };
  const FontRef first = CreateFontIndirect(named(0));
  CreateFontIndirect(named(1));
  // Equal requests give fonts of their own that measure alike.
  const FontRef second = CreateFontIndirect(named(0));
  EXPECT_NE(second, first);
  EXPECT_EQ(metrics(second), metrics(first));
  for (size_t i = 2; i < kFontCacheCapacity + 16; ++i) {
    CreateFontIndirect(named(i));
    if (i % 8 == 0) CreateFontIndirect(named(1));  // used now and then
    EXPECT_LE(FontCacheSize(), kFontCacheCapacity);
  }
  EXPECT_EQ(FontCacheSize(), kFontCacheCapacity);
  EXPECT_TRUE(FontCacheHolds(named(1)));
  EXPECT_FALSE(FontCacheHolds(named(0)));
  EXPECT_EQ(metrics(CreateFontIndirect(named(0))), metrics(first));
  EXPECT_TRUE(FontCacheHolds(named(0)));
}

TEST(GdiTextTest, TextOutPaintsInsideItsCellWithoutAntialiasing) {
  Canvas c(60, 20);
  c.dc->SetBkMode(kTransparent);
  c.dc->SetTextColor(kRed);
  TextOut(*c.dc, 2, 2, "Hello");
  Size sz;
  GetTextExtentPoint(*c.dc, "Hello", &sz);
  int red = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      const ColorRef p = c.At(x, y);
      EXPECT_TRUE(p == kRed || p == kWhite) << x << "," << y;
      if (p == kRed) {
        ++red;
        EXPECT_LT(x, 2 + sz.cx + 1);
        EXPECT_LT(y, 2 + sz.cy);
      }
    }
  EXPECT_GT(red, 20);

  Canvas opaque(60, 20);
  opaque.dc->SetBkColor(kBlue);
  TextOut(*opaque.dc, 0, 0, "Hi");
  GetTextExtentPoint(*opaque.dc, "Hi", &sz);
  EXPECT_EQ(opaque.At(sz.cx - 1, sz.cy - 1), kBlue);
  EXPECT_EQ(opaque.At(sz.cx, 0), kWhite);

  Canvas cjk(40, 20);
  cjk.dc->SetBkMode(kTransparent);
  LogFont lf;
  lf.height = -12;
  lf.face_name = "SimSun";
  cjk.dc->SelectFont(CreateFontIndirect(lf));
  TextOut(*cjk.dc, 0, 0, "\xE4\xB8\xAD\xE6\x96\x87");  // 中文
  int ink = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) ink += cjk.At(x, y) == 0;
  EXPECT_GT(ink, 20);
}

TEST(GdiTextTest, DrawTextAlignsAndShortensPaths) {
  DcRef dc = CreateDisplayDC();
  Rect calc{0, 0, 0, 0};
  const int h = DrawText(*dc, "&File", &calc, kDtSingleLine | kDtCalcRect);
  Size sz;
  GetTextExtentPoint(*dc, "File", &sz);
  EXPECT_EQ(calc.right, sz.cx);
  EXPECT_EQ(calc.bottom, h);

  Canvas c(80, 16);
  c.dc->SetBkMode(kTransparent);
  Rect r{0, 0, 80, 16};
  DrawText(*c.dc, "C:\\Program Files\\Some Folder\\file.txt", &r,
           kDtSingleLine | kDtPathEllipsis);
  int rightmost = -1;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 80; ++x)
      if (c.At(x, y) == 0) rightmost = std::max(rightmost, x);
  EXPECT_GE(rightmost, 0);
  EXPECT_LT(rightmost, 80);
}

TEST(GdiTextTest, DrawTextExLaysOutLines) {
  DcRef dc = CreateDisplayDC();
  TextMetric tm;
  GetTextMetrics(*dc, &tm);
  const int32_t h = tm.height;
  auto width = [&](std::string_view s) {
    Size sz;
    GetTextExtentPoint(*dc, s, &sz);
    return sz.cx;
  };
  const int32_t stop = 8 * tm.ave_char_width;
  struct Case {
    std::string text;
    uint32_t format;
    int32_t rect_width;  // for word breaks
    int32_t right, bottom;
  };
  const std::vector<Case> cases = {
      {"one", 0, 0, width("one"), h},
      {"one\r\nlonger line\nx", 0, 0, width("longer line"), 3 * h},
      {"one\r\ntwo", kDtSingleLine, 0, width("one\r\ntwo"), h},
      {"&File && &Edit", 0, 0, width("File & Edit"), h},
      {"&File", kDtNoPrefix, 0, width("&File"), h},
      {"a\tb", kDtExpandTabs, 0, stop + width("b"), h},
      {"abc\tdef\tg", kDtExpandTabs, 0, 2 * stop + width("g"), h},
      // Breaks at blanks; a word wider than the rectangle stands alone.
      {"aa bb cc", kDtWordBreak, width("aa bb") + 1, width("aa bb"), 2 * h},
      {"x extraordinarily y", kDtWordBreak, width("x y"), width("extraordinarily"), 3 * h},
      {"aa bb\ncc", kDtWordBreak, width("aa") + 1, width("aa"), 3 * h},
  };
  for (const Case& c : cases) {
    Rect r{5, 7, 5 + c.rect_width, 7};
    const int got = DrawTextEx(*dc, c.text, &r, c.format | kDtCalcRect, nullptr);
    EXPECT_EQ(r.left, 5) << c.text;
    EXPECT_EQ(r.right, 5 + c.right) << c.text;
    EXPECT_EQ(r.bottom, 7 + c.bottom) << c.text;
    EXPECT_EQ(got, c.bottom) << c.text;
  }
}

TEST(GdiTextTest, DrawTextExShortensLinesWithEllipses) {
  DcRef dc = CreateDisplayDC();
  auto width = [&](std::string_view s) {
    Size sz;
    GetTextExtentPoint(*dc, s, &sz);
    return sz.cx;
  };
  struct Case {
    std::string text;
    uint32_t format;
    int32_t rect_width;
    std::string drawn;
  };
  const std::vector<Case> cases = {
      {"abcdefghij", kDtEndEllipsis, width("abcd..."), "abcd..."},
      {"alpha beta gamma", kDtWordEllipsis, width("alpha beta...") + 1, "alpha beta..."},
      {"alpha beta gamma", kDtWordEllipsis, width("alpha...") + 1, "alpha..."},
      {"extraordinarily", kDtWordEllipsis, width("extra..."), "extra..."},
      {"ab", kDtEndEllipsis, 1, "..."},
      // Any line, not only a single one; the others stay as they are.
      {"short\nC:\\dir\\sub\\file.txt", kDtPathEllipsis, width("C:\\d...\\file.txt"),
       "short\r\nC:\\d...\\file.txt"},
      // Forward slashes separate too: a linked movie's path shown in one line.
      {"/movies/clips/clip.mp4", kDtPathEllipsis | kDtSingleLine, width("/mov.../clip.mp4"),
       "/mov.../clip.mp4"},
      // Breaking at blanks comes first: nothing is left too wide.
      {"one\ntwo six", kDtWordEllipsis | kDtWordBreak, std::max(width("one"), width("six")) + 1,
       "one\r\ntwo\r\nsix"},
      {"&File menu", kDtEndEllipsis, width("File..."), "File..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rect r{0, 0, c.rect_width, 100};
    std::string text = c.text;
    DrawTextEx(*dc, &text, &r, c.format | kDtModifyString | kDtCalcRect, nullptr);
    // Lines that fit leave the text alone.
    EXPECT_EQ(text, c.drawn.find("...") == std::string::npos ? c.text : c.drawn);
    EXPECT_LE(r.right, std::max(c.rect_width, width("...")));
    // Without DT_MODIFYSTRING the text is not touched.
    std::string kept = c.text;
    Rect r2{0, 0, c.rect_width, 100};
    DrawTextEx(*dc, &kept, &r2, c.format | kDtCalcRect, nullptr);
    EXPECT_EQ(kept, c.text);
  }
}

// The columns that hold ink in rows [y0, y1).
std::pair<int, int> InkColumns(const Canvas& c, int32_t y0, int32_t y1) {
  int first = 1 << 30, last = -1;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = 0; x < c.bitmap->width(); ++x)
      if (c.At(x, y) == 0) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  return {first, last};
}

TEST(GdiTextTest, DrawTextExAlignsAndUnderlinesPrefixes) {
  TextMetric tm;
  {
    DcRef dc = CreateDisplayDC();
    GetTextMetrics(*dc, &tm);
  }
  const int32_t h = tm.height;
  // Alignment of each line, and single-line vertical placement.
  for (uint32_t align : {kDtLeft, kDtCenter, kDtRight}) {
    Canvas c(100, 3 * h);
    c.dc->SetBkMode(kTransparent);
    Rect r{0, 0, 100, 3 * h};
    DrawTextEx(*c.dc, "Wide line\nI", &r, align, nullptr);
    const auto [first, last] = InkColumns(c, h, 2 * h);
    ASSERT_GE(last, 0);
    if (align == kDtLeft) {
      EXPECT_LT(first, 3);
    }
    if (align == kDtRight) {
      EXPECT_GT(last, 96);
    }
    if (align == kDtCenter) {
      EXPECT_GT(first, 40);
      EXPECT_LT(last, 60);
    }
  }
  for (uint32_t v : {kDtTop, kDtVCenter, kDtBottom}) {
    Canvas c(60, 3 * h);
    c.dc->SetBkMode(kTransparent);
    Rect r{0, 0, 60, 3 * h};
    DrawTextEx(*c.dc, "Hg", &r, kDtSingleLine | v, nullptr);
    const int band = v == kDtTop ? 0 : v == kDtVCenter ? 1 : 2;
    for (int b = 0; b < 3; ++b)
      EXPECT_EQ(InkColumns(c, b * h, (b + 1) * h).second >= 0, b == band) << v << " " << b;
  }
  // "&x" underlines x: the row below the baseline has ink under the second word only.
  Canvas c(100, h + 2);
  c.dc->SetBkMode(kTransparent);
  Rect r{0, 0, 100, h + 2};
  DrawTextEx(*c.dc, "ab &cd", &r, 0, nullptr);
  Canvas plain(100, h + 2);
  plain.dc->SetBkMode(kTransparent);
  DrawTextEx(*plain.dc, "ab cd", &r, 0, nullptr);
  int differing = 0, left_of_c = 0;
  DcRef dc = CreateDisplayDC();
  Size ab;
  GetTextExtentPoint(*dc, "ab ", &ab);
  for (int32_t y = 0; y < h + 2; ++y)
    for (int32_t x = 0; x < 100; ++x)
      if (c.At(x, y) != plain.At(x, y)) {
        ++differing;
        if (x < ab.cx) ++left_of_c;
      }
  EXPECT_GT(differing, 0);
  EXPECT_EQ(left_of_c, 0);
}

TEST(GdiTextTest, CharacterExtraWidensExtents) {
  DcRef dc = CreateDisplayDC();
  Size plain, spaced;
  GetTextExtentPoint(*dc, "Korvex", &plain);
  dc->SetTextCharacterExtra(3);
  GetTextExtentPoint(*dc, "Korvex", &spaced);
  EXPECT_EQ(spaced.cx, plain.cx + 6 * 3);
  EXPECT_EQ(spaced.cy, plain.cy);
  dc->SetTextCharacterExtra(-1);
  GetTextExtentPoint(*dc, "Korvex", &spaced);
  EXPECT_EQ(spaced.cx, plain.cx - 6);
}

TEST(GdiTextTest, EscapementTurnsTextAboutItsReferencePoint) {
  LogFont lf;
  lf.height = -14;
  lf.face_name = "Arial";
  Size plain;
  {
    DcRef dc = CreateDisplayDC();
    dc->SelectFont(CreateFontIndirect(lf));
    GetTextExtentPoint(*dc, "Turned", &plain);
  }
  struct Case {
    int32_t escapement;
    // Expected ink box (left, top, right, bottom) relative to the reference point, with a
    // pixel of slack for overhangs.
    int32_t l, t, r, b;
  };
  const int32_t w = plain.cx, h = plain.cy;
  const std::vector<Case> cases = {
      {900, 0, -w, h, 0},     // upwards, the cell to the right of the point
      {2700, -h, 0, 0, w},    // downwards
      {1800, -w, -h, 0, 0},   // upside down, to the left
      {3600, 0, 0, w, h},     // a full turn is none
  };
  for (const Case& c : cases) {
    lf.escapement = c.escapement;
    Canvas canvas(160, 160);
    canvas.dc->SelectFont(CreateFontIndirect(lf));
    canvas.dc->SetBkMode(kTransparent);
    Size extent;
    GetTextExtentPoint(*canvas.dc, "Turned", &extent);
    EXPECT_EQ(extent.cx, plain.cx) << c.escapement;
    EXPECT_EQ(extent.cy, plain.cy) << c.escapement;
    TextOut(*canvas.dc, 80, 80, "Turned");
    int l = 1 << 30, t = 1 << 30, r = -(1 << 30), b = -(1 << 30);
    bool ink = false;
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 160; ++x)
        if (canvas.At(x, y) == 0) {
          ink = true;
          l = std::min(l, x - 80);
          t = std::min(t, y - 80);
          r = std::max(r, x - 80 + 1);
          b = std::max(b, y - 80 + 1);
        }
    ASSERT_TRUE(ink) << c.escapement;
    EXPECT_GE(l, c.l - 1) << c.escapement;
    EXPECT_GE(t, c.t - 1) << c.escapement;
    EXPECT_LE(r, c.r + 1) << c.escapement;
    EXPECT_LE(b, c.b + 1) << c.escapement;
    // The long side of the ink runs along the turned direction.
    const bool vertical = c.escapement % 1800 != 0;
    EXPECT_EQ(b - t > r - l, vertical) << c.escapement;
  }
}

TEST(GdiTextTest, StrokedPathsOutlineTextAndLines) {
  LogFont lf;
  lf.height = -24;
  lf.face_name = "Arial";
  for (int32_t pen_width : {1, 3}) {
    Canvas c(200, 60);
    c.dc->SelectFont(CreateFontIndirect(lf));
    c.dc->SetBkMode(kOpaque);
    c.dc->SelectPen(CreatePen(kPsSolid, pen_width, kRed));
    Size extent;
    GetTextExtentPoint(*c.dc, "Path", &extent);
    ASSERT_TRUE(BeginPath(*c.dc));
    TextOut(*c.dc, 20, 10, "Path");
    MoveTo(*c.dc, 150, 10);
    LineTo(*c.dc, 150, 40);
    ASSERT_TRUE(EndPath(*c.dc));
    // Nothing is drawn while recording.
    for (int32_t y = 0; y < 60; ++y) ASSERT_EQ(c.Row(y, kWhite), std::string(200, '#')) << y;
    ASSERT_TRUE(StrokePath(*c.dc));
    // Every stroked pixel lies in the text's box or on the line, grown by the pen, and
    // only the pen's colour is used (no antialiasing, no opaque cell).
    const int32_t grow = pen_width / 2 + 1;
    int in_text = 0, on_line = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const ColorRef p = c.At(x, y);
        if (p == kWhite) continue;
        ASSERT_EQ(p, kRed) << x << "," << y;
        const bool text_box = x >= 20 - grow && x < 20 + extent.cx + grow && y >= 10 - grow &&
                              y < 10 + extent.cy + grow;
        const bool line = x >= 150 - grow && x <= 150 + grow && y >= 10 - grow && y <= 40 + grow;
        ASSERT_TRUE(text_box || line) << x << "," << y << " pen " << pen_width;
        in_text += text_box;
        on_line += line;
      }
    EXPECT_GT(in_text, 40);
    EXPECT_GE(on_line, 30);
    // The path is used up.
    Canvas again(200, 60);
    again.dc->SelectPen(CreatePen(kPsSolid, 1, kRed));
    EXPECT_FALSE(EndPath(*again.dc));
    EXPECT_TRUE(StrokePath(*again.dc));
    EXPECT_EQ(again.Row(20, kWhite), std::string(200, '#'));
  }
  // Text far from the origin keeps all its glyphs, where TextOut would draw them.
  Canvas plain(500, 60), far(500, 60);
  for (Canvas* c : {&plain, &far}) {
    c->dc->SelectFont(CreateFontIndirect(lf));
    c->dc->SetViewportOrg({100, 0});
  }
  TextOut(*plain.dc, 300, 10, "Path");
  BeginPath(*far.dc);
  TextOut(*far.dc, 300, 10, "Path");
  EndPath(*far.dc);
  StrokePath(*far.dc);
  auto span = [](const Canvas& c) {
    int lo = 1000, hi = -1;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 500; ++x)
        if (c.At(x, y) != kWhite) {
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
    return std::pair{lo, hi};
  };
  const auto [plain_lo, plain_hi] = span(plain);
  const auto [far_lo, far_hi] = span(far);
  ASSERT_GT(plain_lo, 250);
  EXPECT_NEAR(far_lo, plain_lo, 2);
  EXPECT_NEAR(far_hi, plain_hi, 2);
}

}  // namespace
}  // namespace platform::gdi

namespace platform::gdi {
namespace {

struct LayoutWork {
  uint64_t layouts = internal::text_layouts.load();
  uint64_t bytes = internal::text_layout_bytes.load();
  uint64_t Layouts() const { return internal::text_layouts.load() - layouts; }
  uint64_t Bytes() const { return internal::text_layout_bytes.load() - bytes; }
};

std::string Repeat(std::string_view word, size_t n, std::string_view between) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.append(i ? between : "").append(word);
  return s;
}

// Word wrap measures each word once, whatever the width and the number of words: the
// layouts made and the bytes they hold grow with the text, not with its square.
TEST(GdiTextTest, WordWrapMeasuresEachWordOnce) {
  DcRef dc = CreateDisplayDC();
  TextMetric tm;
  GetTextMetrics(*dc, &tm);
  Size three;
  GetTextExtentPoint(*dc, "a a a", &three);
  struct Case {
    std::string word;
    size_t words;
    int32_t width;
    uint32_t format;
    size_t lines;  // 0: not checked
  };
  const std::vector<Case> cases = {
      {"a", 100000, 1 << 24, 0, 1},
      {"a", 10000, three.cx, 0, (10000 + 2) / 3},
      {"a", 10000, 1, 0, 10000},
      {"&a", 10000, three.cx, 0, (10000 + 2) / 3},
      {"&a", 100000, 400, 0, 0},
      {"&a&b\xC3\xA9\xE4\xB8\xAD", 10000, 400, 0, 0},
      {"a\tb", 10000, 1 << 24, kDtExpandTabs, 1},
  };
  for (const Case& c : cases) {
    const std::string text = Repeat(c.word, c.words, " ");
    for (uint32_t calc : {kDtCalcRect, 0u}) {
      Rect r{0, 0, c.width, 100};
      const LayoutWork work;
      const int height = DrawTextEx(*dc, text, &r, c.format | kDtWordBreak | calc, nullptr);
      if (c.lines != 0) {
        EXPECT_EQ(height, static_cast<int>(c.lines) * tm.height) << c.word;
      }
      // A measure per segment between tabs, another to draw it; a few more per line.
      const size_t segments = c.words * (1 + std::count(c.word.begin(), c.word.end(), '\t'));
      EXPECT_LE(work.Layouts(), 4 * segments + 16) << c.word << " " << c.width;
      EXPECT_LE(work.Bytes(), 8 * text.size() + 64) << c.word << " " << c.width;
    }
  }
}

// Underlines are placed from one layout of their line, and where the prefixes of the line
// end: the bars drawn are the cells of the prefixed characters, with and without spacing,
// tabs and characters of several bytes.
TEST(GdiTextTest, UnderlinesTakeOneLayoutOfTheLine) {
  {
    DcRef dc = CreateDisplayDC();
    const std::string text = Repeat("&a", 4000, "");
    for (uint32_t format : {0u, kDtWordBreak}) {
      Rect r{0, 0, 400, 100};
      const LayoutWork work;
      DrawTextEx(*dc, text, &r, format, nullptr);
      EXPECT_LE(work.Layouts(), 8u) << format;
      EXPECT_LE(work.Bytes(), 8 * text.size()) << format;
    }
  }
  struct Case {
    std::string text;
    uint32_t format;
  };
  const std::vector<Case> cases = {
      {"ab &cd e&f", 0},
      {"\xC3\xA9t &\xC3\xA9t\xC3\xA9 x&z ab &e\xCC\x81t", 0},
      {"\xE4\xB8\xAD&\xE6\x96\x87 a&b", 0},
      {"ab\t&cd\t&e", kDtExpandTabs},
      {"a\xFF&b \xC3&c", 0},
  };
  TextMetric tm;
  {
    DcRef dc = CreateDisplayDC();
    GetTextMetrics(*dc, &tm);
  }
  const int32_t w = 400, h = tm.height + 4;
  for (const Case& c : cases) {
    for (int32_t extra : {0, 3}) {
      Canvas marked(w, h), plain(w, h);
      for (Canvas* canvas : {&marked, &plain}) {
        canvas->dc->SetBkMode(kTransparent);
        canvas->dc->SetTextCharacterExtra(extra);
      }
      std::string drawn;  // the text without its prefix marks
      std::vector<size_t> underlined;
      for (size_t i = 0; i < c.text.size(); ++i) {
        if (c.text[i] == '&') {
          underlined.push_back(drawn.size());
          continue;
        }
        drawn += c.text[i];
      }
      Rect r{0, 0, w, h};
      DrawTextEx(*marked.dc, c.text, &r, c.format, nullptr);
      DrawTextEx(*plain.dc, drawn, &r, c.format | kDtNoPrefix, nullptr);
      Rect wide{0, 0, 1 << 20, h};
      auto width_of = [&](size_t n) {
        Rect calc = wide;
        DrawTextEx(*plain.dc, drawn.substr(0, n), &calc, c.format | kDtCalcRect | kDtNoPrefix,
                   nullptr);
        return n == 0 ? 0 : calc.right;
      };
      std::string want(w, '.');
      for (size_t at : underlined) {
        size_t end = at + 1;
        while (end < drawn.size() && (static_cast<uint8_t>(drawn[end]) & 0xC0) == 0x80) ++end;
        for (int32_t x = width_of(at); x < width_of(end) && x < w; ++x) want[x] = '#';
      }
      // The row of the bars: the one where the two drawings differ most.
      std::string best(w, '.');
      for (int32_t y = 0; y < h; ++y) {
        std::string row(w, '.');
        for (int32_t x = 0; x < w; ++x)
          if (marked.At(x, y) != plain.At(x, y)) row[x] = '#';
        if (std::count(row.begin(), row.end(), '#') > std::count(best.begin(), best.end(), '#'))
          best = row;
      }
      EXPECT_EQ(best, want) << c.text << " extra " << extra;
    }
  }
}

struct PositionWork {
  uint64_t bytes = internal::text_position_bytes.load();
  uint64_t Bytes() const { return internal::text_position_bytes.load() - bytes; }
};

// Where the characters of a line stand comes from one walk of its layout, and a long line
// of many direction runs is laid out in pieces: the layouts, the bytes they hold and the
// bytes walked for positions grow with the text, for underlined captions, metafile text,
// bidirectional text and zero-width marks. Up to 10^5 characters; text that changes
// direction at every character costs Pango a run each, so its cases stop at 2 * 10^4.
TEST(GdiTextTest, PositionsAndLayoutsAreLinearInTheText) {
  struct Case {
    const char* name;
    std::string unit;
    bool metafile;  // ExtTextOut into a metafile (an advance per character); else DrawText
    size_t most;    // units
  };
  const Case kCases[] = {
      {"underlines", "&a", false, 100000},
      {"underlined bidi", "&a&\xD7\x90", false, 10000},
      {"bidi", "a\xD7\x90", false, 10000},
      {"metafile", "a", true, 100000},
      {"metafile bidi", "a\xD7\x90", true, 10000},
      {"direction marks", "\xE2\x80\x8E\xE2\x80\x8F", true, 10000},
      {"zero width", "\xE2\x80\x8B\xE2\x80\x8D", true, 50000},
  };
  for (const Case& c : kCases) {
    for (size_t n = 1000; n <= c.most; n *= 10) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
      const std::string text = Repeat(c.unit, n, "");
      const LayoutWork layouts;
      const PositionWork positions;
      if (c.metafile) {
        DcRef dc = CreateEnhMetaFile(nullptr, {0, 0, 10000, 2000}, "", "");
        TextOut(*dc, 0, 0, text);
        EXPECT_FALSE(CloseEnhMetaFile(*dc).empty());
      } else {
        Canvas canvas(400, 30);
        Rect r{0, 0, 400, 30};
        DrawTextEx(*canvas.dc, text, &r, 0, nullptr);
      }
      EXPECT_LE(layouts.Bytes(), 4 * text.size());
      EXPECT_LE(positions.Bytes(), 2 * text.size());
      EXPECT_LE(layouts.Layouts(), 8 + 8 * text.size() / 1024);
    }
  }
}

// A long line laid out in pieces measures and shows as the line does: the pieces stand
// side by side in the line's direction, tab stops and all.
TEST(GdiTextTest, ALongLineInPiecesShowsAsTheWholeLine) {
  struct Case {
    const char* name;
    std::string unit;  // the line is this, 800 times
  };
  const Case kCases[] = {
      {"left to right", "a\xD7\x90"},
      {"right to left", std::string("\xD7\x90") + "a"},
      {"tabs", "ab\tc\xD7\x90"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    constexpr size_t kUnits = 800;
    const std::string line = Repeat(c.unit, kUnits, "");
    DcRef dc = CreateDisplayDC();
    Size unit{}, whole{};
    ASSERT_TRUE(GetTextExtentPoint(*dc, c.unit, &unit));
    ASSERT_TRUE(GetTextExtentPoint(*dc, line, &whole));
    // A tab's stop follows the line's grid: each unit of the tabbed line ends on a stop.
    if (c.unit.find('\t') == std::string::npos) {
      EXPECT_EQ(whole.cx, unit.cx * static_cast<int32_t>(kUnits));
    } else {
      Size two{};
      ASSERT_TRUE(GetTextExtentPoint(*dc, c.unit + c.unit, &two));
      EXPECT_EQ(whole.cx, two.cx + (two.cx - unit.cx) * static_cast<int32_t>(kUnits - 2));
      continue;
    }
    // The line's start, drawn, is the units drawn one beside the other from its start side.
    const int32_t w = 20 * unit.cx, h = whole.cy;
    Canvas drawn(w, h), units(w, h);
    const bool rtl = c.unit[0] != 'a';
    TextOut(*drawn.dc, rtl ? w - whole.cx : 0, 0, line);
    for (int32_t k = 0; k < 20; ++k)
      TextOut(*units.dc, rtl ? w - (k + 1) * unit.cx : k * unit.cx, 0, c.unit);
    for (int32_t y = 0; y < h; ++y) EXPECT_EQ(drawn.Row(y), units.Row(y)) << y;
  }
}

}  // namespace
}  // namespace platform::gdi
