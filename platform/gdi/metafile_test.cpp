// Metafile contexts: the records of a small drawing against bytes written out by hand, and
// a drawing of every kind read back by libuemf and converted by emf2svg-conv.
#include <gtest/gtest.h>
#include <uemf.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/dc_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/testing/emf_check.h"

namespace platform::gdi {
namespace {

// Little-endian bytes written field by field, as the records are laid out.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u16(uint16_t x) {
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
    return *this;
  }
  Bytes& u32(uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
    return *this;
  }
  Bytes& i32(int32_t x) { return u32(static_cast<uint32_t>(x)); }
  Bytes& box(int32_t l, int32_t t, int32_t r, int32_t b) { return i32(l).i32(t).i32(r).i32(b); }
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(MetafileTest, SmallDrawingMatchesHandWrittenRecords) {
  // 265 hundredths of a millimetre are 10 pixels at 96 dpi.
  DcRef dc = CreateEnhMetaFile(nullptr, {0, 0, 265, 265}, "Gaugen", "Hi");
  ASSERT_TRUE(dc);
  EXPECT_EQ(dc->GetDeviceCaps(kTechnology), kDtMetafile);
  MoveTo(*dc, 1, 1);
  LineTo(*dc, 8, 8);
  dc->SelectBrush(CreateSolidBrush(Rgb(0, 0, 255)));
  dc->SetBkMode(kTransparent);
  Rectangle(*dc, 2, 2, 6, 6);
  dc->SelectPen(CreatePen(kPsDash, 1, Rgb(0, 255, 0)));
  dc->IntersectClipRect({0, 0, 5, 5});
  LineTo(*dc, 0, 8);  // wholly outside the clip: adds nothing to the bounds
  const std::vector<uint8_t> file = CloseEnhMetaFile(*dc);

  Bytes e;
  e.u32(1).u32(132);
  e.box(1, 1, 8, 8);      // bounds, inclusive device pixels
  e.box(0, 0, 265, 265);  // frame, 0.01 mm
  e.u32(0x464D4520).u32(0x10000).u32(0 /* size, below */).u32(15).u16(4).u16(0);
  e.u32(11).u32(108).u32(0);  // "Gaugen\0Hi\0\0", after the header; no palette
  e.i32(1920).i32(1080).i32(508).i32(286);
  e.u32(0).u32(0).u32(0);
  e.i32(508000).i32(286000);
  for (char16_t c : std::u16string(u"Gaugen\0Hi\0\0", 11)) e.u16(c);
  e.u16(0);                                              // padding to four bytes
  e.u32(27).u32(16).i32(1).i32(1);                       // MoveToEx
  e.u32(38).u32(28).u32(1).u32(0).i32(1).i32(0).u32(0);  // CreatePen 1: black
  e.u32(37).u32(12).u32(1);                              // SelectObject 1
  e.u32(54).u32(16).i32(8).i32(8);                       // LineTo
  e.u32(18).u32(12).u32(1);                              // SetBkMode transparent
  e.u32(39).u32(24).u32(2).u32(0).u32(0xFF0000).u32(0);  // CreateBrushIndirect 2
  e.u32(37).u32(12).u32(2);                              // SelectObject 2
  e.u32(43).u32(24).box(2, 2, 6, 6);                     // Rectangle
  e.u32(75).u32(64).u32(48).u32(5);                      // ExtSelectClipRgn, copy
  e.u32(32).u32(1).u32(1).u32(16).box(0, 0, 5, 5).box(0, 0, 5, 5);
  e.u32(38).u32(28).u32(3).u32(1).i32(1).i32(0).u32(0x00FF00);  // CreatePen 3: green dashes
  e.u32(37).u32(12).u32(3);                                     // SelectObject 3
  e.u32(40).u32(12).u32(1);                                     // DeleteObject 1
  e.u32(54).u32(16).i32(0).i32(8);                              // LineTo
  e.u32(14).u32(20).u32(0).u32(16).u32(20);                     // EOF
  const uint32_t size = static_cast<uint32_t>(e.v.size());
  for (int i = 0; i < 4; ++i) e.v[48 + i] = (size >> (8 * i)) & 0xFF;
  EXPECT_EQ(file, e.v);

  // Closed: nothing more to hand out, and drawing records nothing.
  EXPECT_TRUE(CloseEnhMetaFile(*dc).empty());
  EXPECT_TRUE(LineTo(*dc, 3, 3));
  EXPECT_NE(dc->GetDeviceCaps(kTechnology), kDtMetafile);
}

TEST(MetafileTest, DescriptionOnlyWhenGivenAndEmptyBounds) {
  struct Case {
    const char* creator;
    const char* description;
    uint32_t chars;
  };
  for (const Case& c : {Case{"", "", 0}, Case{"Gaugen", "", 9}, Case{"", "x", 4}}) {
    SCOPED_TRACE(c.chars);
    DcRef dc = CreateEnhMetaFile(nullptr, {0, 0, 2540, 1270}, c.creator, c.description);
    const std::vector<uint8_t> file = CloseEnhMetaFile(*dc);
    ASSERT_GE(file.size(), 108u + 20u);
    EXPECT_EQ(Le32(file, 60), c.chars);
    EXPECT_EQ(Le32(file, 64), c.chars ? 108u : 0u);
    EXPECT_EQ(Le32(file, 4), 108 + (2 * c.chars + 3) / 4 * 4);
    // Nothing drawn: the bounds are the empty rectangle.
    EXPECT_EQ(static_cast<int32_t>(Le32(file, 16)), -1);
    EXPECT_EQ(Le32(file, 52), 2u);
    EXPECT_EQ(Le32(file, 48), file.size());
  }
  // The surface is the frame at 96 dpi: one inch by half an inch.
  DcRef dc = CreateEnhMetaFile(nullptr, {0, 0, 2540, 1270}, "", "");
  Rect box;
  dc->GetClipBox(&box);
  EXPECT_EQ(box, (Rect{0, 0, 96, 48}));
  EXPECT_TRUE(dc->PtVisible(95, 47));
  EXPECT_FALSE(dc->PtVisible(96, 10));
}

TEST(MetafileTest, EveryKindOfRecordReadsBackAndConverts) {
  DcRef dc =
      CreateEnhMetaFile(nullptr, {0, 0, 120 * 2540 / 96, 80 * 2540 / 96}, "Gaugen", "Strip Chart");
  dc->SetViewportOrg({2, 3});  // recorded in device pixels
  dc->SelectPen(CreatePen(kPsSolid, 3, Rgb(200, 0, 0)));
  dc->SelectBrush(CreateHatchBrush(kHsCross, Rgb(0, 0, 200)));
  Polygon(*dc, {{5, 5}, {40, 8}, {20, 30}});
  Ellipse(*dc, 50, 5, 90, 30);
  Polyline(*dc, {{0, 40}, {30, 45}, {60, 40}});
  SetPixel(*dc, 100, 5, Rgb(1, 2, 3));
  FillRect(*dc, {0, 60, 20, 70}, Brush{kBsSolid, Rgb(0, 128, 0), 0, nullptr});
  FrameRect(*dc, {25, 60, 45, 70}, Brush{kBsSolid, 0, 0, nullptr});
  BitmapRef pattern = Bitmap::CreateRgb(8, 8);
  pattern->SetRaw(1, 1, 0xFF00FF);
  dc->SelectBrush(CreatePatternBrush(pattern));
  Rectangle(*dc, 50, 60, 70, 75);
  BeginPath(*dc);
  MoveTo(*dc, 80, 40);
  LineTo(*dc, 110, 50);
  EndPath(*dc);
  StrokePath(*dc);

  LogFont lf;
  lf.height = -12;
  lf.face_name = "Arial";
  dc->SelectFont(CreateFontIndirect(lf));
  dc->SetTextColor(Rgb(0, 0, 255));
  const std::string text = "Tank 1 \xC3\xA4";  // "Tank 1 ä"
  const Rect label{0, 45, 60, 58};
  ExtTextOut(*dc, 1, 46, kEtoOpaque | kEtoClipped, &label, text);
  lf.escapement = 900;
  dc->SelectFont(CreateFontIndirect(lf));
  TextOut(*dc, 100, 70, "Up");

  // Transfers from a memory context: a copy, a stretch and a monochrome mask.
  DcRef memory = CreateCompatibleDC(nullptr);
  BitmapRef image = Bitmap::CreateRgb(6, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) image->SetRaw(x, y, static_cast<uint32_t>(x * 40 + y * 9));
  memory->SelectBitmap(image);
  EXPECT_TRUE(BitBlt(*dc, 70, 30, 6, 4, memory.get(), 0, 0, kSrcCopy));
  EXPECT_TRUE(StretchBlt(*dc, 80, 30, 12, -8, memory.get(), 0, 0, 6, 4, kSrcInvert));
  DcRef mask_dc = CreateCompatibleDC(nullptr);
  mask_dc->SelectBitmap(Bitmap::CreateMonochrome(6, 4));
  EXPECT_TRUE(BitBlt(*dc, 70, 40, 6, 4, mask_dc.get(), 0, 0, kSrcAnd));
  EXPECT_TRUE(PatBlt(*dc, 0, 0, 4, 4, kDstInvert));
  // Clips are recorded when a drawing meets them: the first clip change below lasts for one
  // rectangle; the two after it cancel out and record nothing.
  dc->ExcludeClipRect({0, 0, 10, 10});
  Rectangle(*dc, 1, 1, 30, 30);
  dc->SelectClipRgn(std::nullopt);
  dc->IntersectClipRect({0, 0, 5, 5});
  dc->SelectClipRgn(std::nullopt);
  Rectangle(*dc, 1, 1, 3, 3);

  const std::vector<uint8_t> file = CloseEnhMetaFile(*dc);
  std::map<uint32_t, int> counts;
  std::string error;
  ASSERT_TRUE(testing::CheckEmfRecords(file, &counts, &error)) << error;
  // The check itself finds a cut file.
  std::map<uint32_t, int> cut_counts;
  EXPECT_FALSE(testing::CheckEmfRecords({file.begin(), file.end() - 4}, &cut_counts, &error));
  const std::map<uint32_t, int> expected_at_least = {{U_EMR_HEADER, 1},
                                                     {U_EMR_POLYGON, 1},
                                                     {U_EMR_ELLIPSE, 1},
                                                     {U_EMR_POLYLINE, 1},
                                                     {U_EMR_SETPIXELV, 1},
                                                     {U_EMR_BITBLT, 8},
                                                     {U_EMR_RECTANGLE, 3},
                                                     {U_EMR_BEGINPATH, 1},
                                                     {U_EMR_ENDPATH, 1},
                                                     {U_EMR_STROKEPATH, 1},
                                                     {U_EMR_MOVETOEX, 1},
                                                     {U_EMR_LINETO, 1},
                                                     {U_EMR_EXTTEXTOUTW, 2},
                                                     {U_EMR_EXTCREATEFONTINDIRECTW, 2},
                                                     {U_EMR_CREATEPEN, 1},
                                                     {U_EMR_CREATEBRUSHINDIRECT, 1},
                                                     {U_EMR_CREATEDIBPATTERNBRUSHPT, 1},
                                                     {U_EMR_STRETCHDIBITS, 1},
                                                     {U_EMR_EXTSELECTCLIPRGN, 2},
                                                     {U_EMR_SETTEXTCOLOR, 1},
                                                     {U_EMR_EOF, 1}};
  for (const auto& [type, n] : expected_at_least) {
    SCOPED_TRACE(type);
    EXPECT_GE(counts.count(type) ? counts.at(type) : 0, n);
  }
  EXPECT_EQ(counts.at(U_EMR_EXTSELECTCLIPRGN), 2);

  // The first ExtTextOutW: eight UTF-16 units whose advances add up to the text's width.
  size_t at = 0;
  while (Le32(file, at) != U_EMR_EXTTEXTOUTW) at += Le32(file, at + 4);
  EXPECT_EQ(static_cast<int32_t>(Le32(file, at + 36)), 3);  // reference point, device
  EXPECT_EQ(static_cast<int32_t>(Le32(file, at + 40)), 49);
  const uint32_t chars = Le32(file, at + 44);
  ASSERT_EQ(chars, 8u);
  EXPECT_EQ(Le32(file, at + 52), kEtoOpaque | kEtoClipped);
  EXPECT_EQ(file[at + Le32(file, at + 48) + 14], 0xE4);  // 'ä'
  const uint32_t dx_at = at + Le32(file, at + 72);
  int32_t sum = 0;
  for (uint32_t i = 0; i < chars; ++i) sum += static_cast<int32_t>(Le32(file, dx_at + 4 * i));
  DcRef measure = CreateDisplayDC();
  lf.escapement = 0;
  measure->SelectFont(CreateFontIndirect(lf));
  Size extent;
  GetTextExtentPoint(*measure, text, &extent);
  EXPECT_EQ(sum, extent.cx);

  // emf2svg-conv draws it without complaint.
  const std::string emf = ::testing::TempDir() + "/metafile_test.emf";
  std::ofstream(emf, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::string svg, log;
  EXPECT_TRUE(testing::ConvertEmfToSvg(emf, &svg, &log)) << log;
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("Tank 1"), std::string::npos);
  EXPECT_NE(svg.find("<image"), std::string::npos);
}

TEST(MetafileTest, TextAdvancesAddUpToTheExtent) {
  struct Case {
    const char* text;
    int32_t extra;
    uint32_t units;
    std::vector<uint32_t> zero_units;  // the second halves of UTF-16 pairs advance 0
  };
  const Case kCases[] = {
      {"Tank 1 \xC3\xA4", 0, 8, {}},
      {"Tank 1 \xC3\xA4", 2, 8, {}},
      {"a\xF0\x9F\x98\x80"
       "b",
       0,
       4,
       {2}},
      {"", 0, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " extra " + std::to_string(c.extra));
    DcRef dc = CreateEnhMetaFile(nullptr, {0, 0, 2540, 2540}, "", "");
    dc->SetTextCharacterExtra(c.extra);
    TextOut(*dc, 0, 0, c.text);
    Size extent;
    GetTextExtentPoint(*dc, c.text, &extent);
    const std::vector<uint8_t> file = CloseEnhMetaFile(*dc);
    size_t at = 0;
    while (at < file.size() && Le32(file, at) != 84) at += Le32(file, at + 4);
    ASSERT_LT(at, file.size());
    const uint32_t n = Le32(file, at + 44), dx_at = at + Le32(file, at + 72);
    ASSERT_EQ(n, c.units);
    int32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t d = static_cast<int32_t>(Le32(file, dx_at + 4 * i));
      sum += d;
      const bool second_half =
          std::find(c.zero_units.begin(), c.zero_units.end(), i) != c.zero_units.end();
      if (second_half) {
        EXPECT_EQ(d, 0) << i;
      } else {
        EXPECT_GT(d, 0) << i;
      }
    }
    EXPECT_EQ(sum, extent.cx);
  }
}

// A drawing of every kind the recorder writes, on a 120 x 80 surface.
void DrawEveryKind(Dc& dc) {
  dc.SetViewportOrg({2, 3});
  dc.SelectPen(CreatePen(kPsSolid, 3, Rgb(200, 0, 0)));
  dc.SelectBrush(CreateHatchBrush(kHsCross, Rgb(0, 0, 200)));
  Polygon(dc, {{5, 5}, {40, 8}, {20, 30}});
  dc.SelectPen(CreatePen(kPsDash, 1, Rgb(0, 90, 0)));
  Ellipse(dc, 50, 5, 90, 30);
  dc.SelectPen(CreatePen(kPsSolid, 0, Rgb(0, 0, 0)));
  Polyline(dc, {{0, 40}, {30, 45}, {60, 40}});
  SetPixel(dc, 100, 5, Rgb(1, 2, 3));
  FillRect(dc, {0, 60, 20, 70}, Brush{kBsSolid, Rgb(0, 128, 0), 0, nullptr});
  FrameRect(dc, {25, 60, 45, 70}, Brush{kBsSolid, 0, 0, nullptr});
  BitmapRef pattern = Bitmap::CreateRgb(8, 8);
  pattern->SetRaw(1, 1, 0xFF00FF);
  dc.SelectBrush(CreatePatternBrush(pattern));
  Rectangle(dc, 50, 60, 70, 75);
  BeginPath(dc);
  MoveTo(dc, 80, 40);
  LineTo(dc, 110, 50);
  EndPath(dc);
  StrokePath(dc);
  LogFont lf;
  lf.height = -12;
  lf.face_name = "Arial";
  dc.SelectFont(CreateFontIndirect(lf));
  dc.SetTextColor(Rgb(0, 0, 255));
  dc.SetBkColor(Rgb(255, 255, 0));
  const Rect label{0, 45, 60, 58};
  dc.SetTextCharacterExtra(1);
  ExtTextOut(dc, 1, 46, kEtoOpaque | kEtoClipped, &label, "Tank 1 \xC3\xA4");
  dc.SetTextCharacterExtra(0);
  dc.SetBkMode(kTransparent);
  lf.escapement = 900;
  dc.SelectFont(CreateFontIndirect(lf));
  TextOut(dc, 100, 70, "Up");
  DcRef memory = CreateCompatibleDC(nullptr);
  BitmapRef image = Bitmap::CreateRgb(6, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) image->SetRaw(x, y, static_cast<uint32_t>(x * 40 + y * 9));
  memory->SelectBitmap(image);
  BitBlt(dc, 70, 30, 6, 4, memory.get(), 0, 0, kSrcCopy);
  StretchBlt(dc, 80, 30, 12, -8, memory.get(), 0, 0, 6, 4, kSrcInvert);
  PatBlt(dc, 0, 0, 4, 4, kDstInvert);
  dc.ExcludeClipRect({0, 0, 10, 10});
  dc.SetRop2(kR2XorPen);
  Rectangle(dc, 1, 1, 30, 30);
}

BitmapRef Paint(int32_t w, int32_t h, const std::function<void(Dc&)>& draw) {
  BitmapRef pixels = Bitmap::CreateRgb(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) pixels->SetRaw(x, y, 0xC0C0C0);
  DcRef dc = CreateCompatibleDC(nullptr);
  dc->SelectBitmap(pixels);
  draw(*dc);
  return pixels;
}

std::vector<uint8_t> Record(int32_t w, int32_t h, const std::function<void(Dc&)>& draw) {
  DcRef dc = CreateEnhMetaFile(nullptr,
                               {0, 0, static_cast<int32_t>(std::lround(w * kHundredthsMmPerPixel)),
                                static_cast<int32_t>(std::lround(h * kHundredthsMmPerPixel))},
                               "Gaugen", "");
  draw(*dc);
  return CloseEnhMetaFile(*dc);
}

TEST(MetafilePlayerTest, PlayedAtItsOwnSizeGivesTheDirectPaintsPixels) {
  const BitmapRef direct = Paint(120, 80, DrawEveryKind);
  const std::vector<uint8_t> file = Record(120, 80, DrawEveryKind);
  // Played where it was drawn, and shifted into a larger context whose own attributes
  // differ from a new context's: neither changes a pixel.
  struct Case {
    const char* name;
    Point at;
  };
  for (const Case& c : {Case{"in place", {0, 0}}, Case{"shifted", {7, 5}}}) {
    SCOPED_TRACE(c.name);
    const BitmapRef played = Paint(140, 90, [&](Dc& dc) {
      dc.SetBkMode(kTransparent);
      dc.SetTextColor(Rgb(9, 9, 9));
      dc.SelectPen(CreatePen(kPsSolid, 5, Rgb(1, 1, 1)));
      EXPECT_TRUE(PlayEnhMetaFile(dc, file, {c.at.x, c.at.y, c.at.x + 120, c.at.y + 80}));
      // The context's own state is back.
      EXPECT_EQ(dc.bk_mode(), kTransparent);
      EXPECT_EQ(dc.text_color(), Rgb(9, 9, 9));
      EXPECT_EQ(dc.pen()->width, 5);
      EXPECT_EQ(dc.rop2(), kR2CopyPen);
      EXPECT_TRUE(dc.PtVisible(c.at.x + 1, c.at.y + 1));
    });
    int differing = 0;
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 120; ++x)
        differing += direct->GetRaw(x, y) != played->GetRaw(x + c.at.x, y + c.at.y);
    EXPECT_EQ(differing, 0);
  }
}

// The bounding box of the pixels that are not the background.
Rect InkBox(const Bitmap& b, const Rect& within) {
  Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = within.top; y < within.bottom; ++y)
    for (int32_t x = within.left; x < within.right; ++x)
      if (b.GetRaw(x, y) != 0xC0C0C0) {
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
      }
  return box;
}

TEST(MetafilePlayerTest, ScaledTwiceTheGeometryDoubles) {
  const auto draw = [](Dc& dc) {
    dc.SelectPen(CreatePen(kPsNull, 1, 0));
    dc.SelectBrush(CreateSolidBrush(Rgb(255, 0, 0)));
    Rectangle(dc, 10, 10, 30, 20);  // the null pen leaves the last column and row out
    dc.SelectPen(CreatePen(kPsSolid, 0, Rgb(0, 0, 255)));
    MoveTo(dc, 40, 5);
    LineTo(dc, 40, 25);  // a 0-width pen: one pixel at any scale
    dc.SelectPen(CreatePen(kPsSolid, 2, Rgb(0, 0, 255)));
    MoveTo(dc, 50, 5);
    LineTo(dc, 50, 25);
    DcRef memory = CreateCompatibleDC(nullptr);
    BitmapRef image = Bitmap::CreateRgb(2, 2);
    image->SetRaw(0, 0, 0x00FF00);
    image->SetRaw(1, 1, 0x00FF00);
    memory->SelectBitmap(image);
    BitBlt(dc, 2, 30, 2, 2, memory.get(), 0, 0, kSrcCopy);
    LogFont lf;
    lf.height = -12;
    lf.face_name = "Arial";
    dc.SelectFont(CreateFontIndirect(lf));
    dc.SetBkMode(kTransparent);
    TextOut(dc, 10, 30, "HH");
  };
  const std::vector<uint8_t> file = Record(64, 50, draw);
  const BitmapRef one = Paint(64, 50, [&](Dc& dc) { PlayEnhMetaFile(dc, file, {0, 0, 64, 50}); });
  const BitmapRef two = Paint(160, 110, [&](Dc& dc) {
    EXPECT_TRUE(PlayEnhMetaFile(dc, file, {10, 5, 138, 105}));
  });
  auto at2 = [](int32_t x, int32_t y) { return Point{10 + 2 * x, 5 + 2 * y}; };
  EXPECT_EQ(InkBox(*two, {at2(5, 5).x, at2(5, 5).y, at2(35, 5).x, at2(35, 25).y}),
            (Rect{at2(10, 10).x, at2(10, 10).y, at2(30, 20).x - 1, at2(30, 20).y - 1}));
  const Rect thin = InkBox(*two, {at2(38, 10).x, at2(38, 10).y, at2(45, 10).x, at2(45, 12).y});
  EXPECT_EQ(thin.Width(), 1);
  EXPECT_EQ(thin.left, at2(40, 0).x);
  const Rect wide = InkBox(*two, {at2(47, 10).x, at2(47, 10).y, at2(54, 10).x, at2(54, 12).y});
  EXPECT_EQ(wide.Width(), 4);
  // The bitmap stretches pixel for pixel: each source pixel covers 2 x 2.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const Point p = at2(2, 30);
      const uint32_t want = (x / 2 == y / 2) ? 0x00FF00u : 0u;
      EXPECT_EQ(two->GetRaw(p.x + x, p.y + y), want) << x << "," << y;
    }
  // The text is as wide and as tall again, give or take the hinting of each size.
  const Rect small = InkBox(*one, {8, 28, 40, 48});
  const Rect large = InkBox(*two, {at2(8, 28).x, at2(8, 28).y, at2(40, 48).x, at2(40, 48).y});
  EXPECT_NEAR(large.Width(), 2 * small.Width(), 2);
  EXPECT_NEAR(large.Height(), 2 * small.Height(), 2);
}

TEST(MetafilePlayerTest, RejectsWhatIsNotAMetafileAndStopsAtABadRecord) {
  std::vector<uint8_t> file = Record(20, 20, [](Dc& dc) {
    dc.SelectBrush(CreateSolidBrush(Rgb(255, 0, 0)));
    Rectangle(dc, 0, 0, 10, 10);
    Rectangle(dc, 10, 10, 20, 20);
  });
  DcRef dc = CreateCompatibleDC(nullptr);
  dc->SelectBitmap(Bitmap::CreateRgb(20, 20));
  const Rect dest{0, 0, 20, 20};
  EXPECT_FALSE(PlayEnhMetaFile(*dc, {}, dest));
  EXPECT_FALSE(PlayEnhMetaFile(*dc, std::span(file).first(50), dest));
  std::vector<uint8_t> not_emf = file;
  not_emf[40] ^= 1;  // the signature
  EXPECT_FALSE(PlayEnhMetaFile(*dc, not_emf, dest));
  // A polygon whose count runs past its record, a record longer than the file, a handle
  // beyond the header's count: each stops the play, with what came before drawn.
  size_t at = Le32(file, 4);
  while (Le32(file, at) != 43) at += Le32(file, at + 4);  // the second Rectangle is last
  size_t second = at + Le32(file, at + 4);
  while (Le32(file, second) != 43) second += Le32(file, second + 4);
  std::vector<uint8_t> cut = file;
  cut[second + 4] = 0xF0;  // its size
  const BitmapRef pixels = Bitmap::CreateRgb(20, 20);
  dc->SelectBitmap(pixels);
  EXPECT_FALSE(PlayEnhMetaFile(*dc, cut, dest));
  EXPECT_EQ(pixels->GetRaw(5, 5), 0xFF0000u);
  EXPECT_EQ(pixels->GetRaw(15, 15), 0u);
  EXPECT_TRUE(PlayEnhMetaFile(*dc, file, dest));
  EXPECT_EQ(pixels->GetRaw(15, 15), 0xFF0000u);

  // Coordinates at the ends of 32 bits (once a walk of four billion pixels) still draw the
  // part that shows.
  const std::vector<uint8_t> far = Record(20, 20, [](Dc& dc) {
    Polyline(dc, {{-2000000000, 5}, {2000000000, 5}});
  });
  const BitmapRef line = Paint(20, 20, [&](Dc& on) { EXPECT_TRUE(PlayEnhMetaFile(on, far, dest)); });
  EXPECT_EQ(line->GetRaw(0, 5), 0u);
  EXPECT_EQ(line->GetRaw(19, 5), 0u);
  EXPECT_EQ(line->GetRaw(0, 4), 0xC0C0C0u);
}

}  // namespace
}  // namespace platform::gdi

namespace platform::gdi {
namespace {

TEST(RegionTest, FromRectsIsTheUnionBuiltInOneStep) {
  struct Case {
    const char* name;
    std::vector<Rect> rects;
  };
  const Case cases[] = {
      {"none", {}},
      {"one", {{1, 2, 5, 6}}},
      {"empty and inverted ones", {{3, 3, 3, 9}, {8, 8, 2, 2}, {0, 0, 4, 4}}},
      {"overlapping", {{0, 0, 10, 10}, {5, 5, 15, 15}, {2, 8, 12, 9}}},
      {"out of order", {{20, 20, 30, 30}, {0, 0, 5, 5}, {10, 0, 12, 40}, {0, 0, 5, 5}}},
      {"touching into one", {{0, 0, 5, 5}, {5, 0, 10, 5}, {0, 5, 10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region pairwise;
    for (const Rect& r : c.rects) pairwise.Combine(pairwise, Region::FromRect(r), kRgnOr);
    const uint64_t before = internal::pixman_regions_built.load();
    const Region joined = Region::FromRects(c.rects);
    EXPECT_LE(internal::pixman_regions_built.load() - before, 1u);
    EXPECT_TRUE(joined == pairwise);
    EXPECT_EQ(joined.bounds(), pairwise.bounds());
  }
}

TEST(MetafilePlayerTest, ClipOfManyRectanglesCostsOneRegionBuild) {
  // A checkerboard clip: one rectangle per lit cell, each its own band entry.
  const auto draw = [](Dc& dc) {
    std::vector<Rect> cells;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = y % 2; x < 40; x += 2) cells.push_back({x, y, x + 1, y + 1});
    dc.SelectClipRgn(Region::FromRects(cells));
    dc.SelectPen(CreatePen(kPsNull, 1, 0));
    dc.SelectBrush(CreateSolidBrush(Rgb(255, 0, 0)));
    Rectangle(dc, 0, 0, 41, 41);
  };
  const BitmapRef direct = Paint(40, 40, draw);
  const std::vector<uint8_t> file = Record(40, 40, draw);
  const uint64_t before = internal::pixman_regions_built.load();
  const BitmapRef played = Paint(40, 40, [&](Dc& dc) {
    EXPECT_TRUE(PlayEnhMetaFile(dc, file, {0, 0, 40, 40}));
  });
  // Joined one box at a time this was two builds per box (1 600 here).
  EXPECT_LE(internal::pixman_regions_built.load() - before, 8u);
  int differing = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) differing += direct->GetRaw(x, y) != played->GetRaw(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(played->GetRaw(0, 0), 0xFF0000u);
  EXPECT_NE(played->GetRaw(1, 0), 0xFF0000u);
}

TEST(MetafilePlayerTest, GlyphsAreDrawnNoLargerThanTheTarget) {
  // One letter per record, played on a 40 x 40 target at the file's size or stretched.
  struct Case {
    const char* name;
    int32_t height;
    Rect dest;
  };
  const Case cases[] = {
      {"huge character height", -2048, {0, 0, 40, 40}},
      {"huge cell height", 2048, {0, 0, 40, 40}},
      {"stretched past the target", -30, {0, 0, 400, 400}},
      {"beyond any page", -100000, {0, 0, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = Record(40, 40, [&](Dc& dc) {
      LogFont lf;
      lf.height = c.height;
      lf.face_name = "Sans";
      dc.SelectFont(CreateFontIndirect(lf));
      TextOut(dc, 0, 0, "W");
    });
    const uint64_t before = internal::text_cell_pixels.load();
    Paint(40, 40, [&](Dc& dc) { EXPECT_TRUE(PlayEnhMetaFile(dc, file, c.dest)); });
    const uint64_t drawn = internal::text_cell_pixels.load() - before;
    EXPECT_GT(drawn, 0u);
    // A cell a few times the target; one of 2 048 pixels is millions.
    EXPECT_LE(drawn, 16u * 40 * 40);
  }
}

// The file with its first clip record replaced by one of the given boxes.
std::vector<uint8_t> WithClipBoxes(std::vector<uint8_t> file, const std::vector<Rect>& boxes) {
  size_t at = Le32(file, 4);
  while (Le32(file, at) != 75) at += Le32(file, at + 4);
  const uint32_t n = static_cast<uint32_t>(boxes.size());
  Bytes rec;
  rec.u32(75).u32(16 + 32 + 16 * n).u32(32 + 16 * n).u32(kRgnCopy);
  rec.u32(32).u32(1).u32(n).u32(16 * n).box(0, 0, 0, 0);
  for (const Rect& b : boxes) rec.box(b.left, b.top, b.right, b.bottom);
  const uint32_t old_size = Le32(file, at + 4);
  file.erase(file.begin() + at, file.begin() + at + old_size);
  file.insert(file.begin() + at, rec.v.begin(), rec.v.end());
  const uint32_t total = static_cast<uint32_t>(file.size());
  for (int i = 0; i < 4; ++i) file[48 + i] = (total >> (8 * i)) & 0xFF;
  return file;
}

TEST(MetafilePlayerTest, OverlappingClipBoxesAreCutToTheTargetFirst) {
  // 3 000 tall boxes, each a column further and a row lower, in reverse order: joined whole
  // they make a band per box with up to thousands of rectangles each.
  std::vector<Rect> stairs;
  for (int32_t i = 2999; i >= 0; --i) stairs.push_back({i % 1000, i, i % 1000 + 1, i + 3000});
  const std::vector<uint8_t> file =
      WithClipBoxes(Record(40, 40,
                           [](Dc& dc) {
                             dc.IntersectClipRect({0, 0, 40, 40});
                             dc.SelectPen(CreatePen(kPsNull, 1, 0));
                             dc.SelectBrush(CreateSolidBrush(Rgb(255, 0, 0)));
                             Rectangle(dc, 0, 0, 41, 41);
                           }),
                    stairs);
  const uint64_t before = internal::pixman_rects_out.load();
  const BitmapRef played = Paint(40, 40, [&](Dc& dc) {
    EXPECT_TRUE(PlayEnhMetaFile(dc, file, {0, 0, 40, 40}));
  });
  EXPECT_LE(internal::pixman_rects_out.load() - before, 10u * 40);  // a few per row
  // Column x shows from row x down.
  for (const Point p : {Point{0, 0}, Point{5, 39}, Point{39, 39}})
    EXPECT_EQ(played->GetRaw(p.x, p.y), 0xFF0000u) << p.x << "," << p.y;
  for (const Point p : {Point{1, 0}, Point{39, 38}})
    EXPECT_NE(played->GetRaw(p.x, p.y), 0xFF0000u) << p.x << "," << p.y;
}

}  // namespace
}  // namespace platform::gdi
