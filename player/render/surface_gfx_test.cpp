/*
 * Checks the bitmap helpers, the surface list, the pixel transfers and the drawing contexts
 * against exact pixel words, and finally one composed drawing against a stored PNG. Fill and
 * Content move whole surfaces through SetContent and GetContent, so a typical case paints a
 * background, draws, and compares the array read back. Each test builds its own list, whose
 * destructor deletes the surfaces, so the tests free nothing themselves. One test gives its list a
 * counting engine to check the viewer lock; the others pass null and run without that lock.
 */
#include "player/render/surface_gfx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/png_io.h"
#include "player/render/dib_helpers.h"
#include "player/render/surface_test_engine.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

namespace gdi = platform::gdi;

using CountingEngine = testing::SurfaceTestEngine;

// The vector starts as zeros, so a surface without a memory context reads as all zeros. The size
// matches the surface exactly, as GetContent refuses a shorter array.
std::vector<uint32_t> Content(CSurfaceGfx* s) {
  std::vector<uint32_t> pixels(static_cast<size_t>(s->GetWidth()) * s->GetHeight());
  s->GetContent(pixels.data(), pixels.size());
  return pixels;
}

// Goes through SetContent, so the word also decides the transparent colour: a top byte of 0 sets
// it, any other leaves the surface without one.
void Fill(CSurfaceGfx* s, uint32_t word) {
  std::vector<uint32_t> pixels(static_cast<size_t>(s->GetWidth()) * s->GetHeight(), word);
  s->SetContent(pixels.data(), pixels.size());
}

// --- DIB helpers ------------------------------------------------------------------------------

TEST(DibHelpersTest, Rgb332Palette) {
  gdi::PaletteRef palette = CreateRgb332Palette();
  ASSERT_TRUE(palette);
  ASSERT_EQ(palette->entries.size(), 256u);
  // The index holds red in its low three bits, green in the next three and blue in the top two.
  // Index 255 gives 7 x 32 = 224 twice and 3 x 64 = 192; index 9 is 1 + 8, one step of red and one
  // of green.
  EXPECT_EQ(palette->entries[255], (gdi::PaletteEntry{224, 224, 192, 0}));
  EXPECT_EQ(palette->entries[9], (gdi::PaletteEntry{32, 32, 0, 0}));
  EXPECT_EQ(palette->entries[0], (gdi::PaletteEntry{0, 0, 0, 0}));
}

TEST(DibHelpersTest, SectionsByDepth) {
  struct Case {
    int bits;
    size_t colours;
    uint32_t compression;
    uint32_t red_mask;
  };
  // Up to 8 bits the colour table has 2 to the power of the depth entries; deeper sections have
  // none. The 16-bit mask 0x7C00 covers bits 10 to 14, five bits of red.
  const Case cases[] = {{1, 2, gdi::kBiRgb, 0},       {4, 16, gdi::kBiRgb, 0},
                        {8, 256, gdi::kBiRgb, 0},     {16, 0, gdi::kBiBitfields, 0x7C00},
                        {24, 0, gdi::kBiRgb, 0},      {32, 0, gdi::kBiBitfields, 0xFF0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    gdi::BitmapRef section = CreateDibSectionByDepth(16, 16, c.bits);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->bit_count(), c.bits);
    EXPECT_FALSE(section->top_down());
    EXPECT_EQ(section->info().colors.size(), c.colours);
    EXPECT_EQ(section->info().compression, c.compression);
    // The mask is compared only for the depths that use bit fields; the 0 in the other cases is a
    // filler.
    if (c.compression == gdi::kBiBitfields) {
      EXPECT_EQ(section->info().red_mask, c.red_mask);
    }
  }
  // The 16 colours and the 3-3-2 table.
  gdi::BitmapRef four = CreateDibSectionByDepth(2, 2, 4);
  EXPECT_EQ(four->info().colors[7], (gdi::RgbQuad{192, 192, 192, 0}));
  EXPECT_EQ(four->info().colors[9], (gdi::RgbQuad{255, 0, 0, 0}));  // blue 255
  gdi::BitmapRef eight = CreateDibSectionByDepth(2, 2, 8);
  // The same colour as palette entry 255 above, but an RgbQuad stores blue first, so the 192 moves
  // to the front.
  EXPECT_EQ(eight->info().colors[255], (gdi::RgbQuad{192, 224, 224, 0}));
  // No section for depths without one, or without pixels.
  EXPECT_FALSE(CreateDibSectionByDepth(16, 16, 2));
  EXPECT_FALSE(CreateDibSectionByDepth(0, 16, 32));
  EXPECT_FALSE(CreateDibSectionByDepth(16, 0, 32));
}

TEST(DibHelpersTest, BitmapInfoOfASection) {
  gdi::BitmapRef wide = CreateDibSectionByDepth(3, 2, 32);
  auto info = GetDibBitmapInfo(wide.get());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 3);
  EXPECT_EQ(info->height, 2);
  EXPECT_EQ(info->bit_count, 32);
  EXPECT_EQ(info->compression, gdi::kBiBitfields);
  EXPECT_EQ(info->green_mask, 0x00FF00u);
  // A 32-bit section has no colour table of its own, yet its info carries the 256 colours of the
  // 3-3-2 palette. Entry 9 is again red 32 and green 32, written with blue first.
  ASSERT_EQ(info->colors.size(), 256u);
  EXPECT_EQ(info->colors[9], (gdi::RgbQuad{0, 32, 32, 0}));

  gdi::BitmapRef four = CreateDibSectionByDepth(3, 2, 4);
  // Changing one entry first shows that the info takes the section's current table, not the
  // default 16 colours.
  four->SetColors(1, {gdi::RgbQuad{1, 2, 3, 0}});
  info = GetDibBitmapInfo(four.get());
  ASSERT_EQ(info->colors.size(), 16u);
  EXPECT_EQ(info->colors[1], (gdi::RgbQuad{1, 2, 3, 0}));
  EXPECT_EQ(info->red_mask, 0u);
  EXPECT_FALSE(GetDibBitmapInfo(nullptr));
}

// --- The list -----------------------------------------------------------------------------------

TEST(SurfaceGfxListTest, AddsAndDeletesSurfaces) {
  CSurfaceGfxList list(nullptr);
  struct Case {
    int32_t w, h;
    bool made;
  };
  const Case cases[] = {{-1, 4, false}, {4, -1, false},   {4097, 1, false},
                        {1, 4097, false}, {4096, 1, true}, {0, 0, true}, {3, 2, true}};
  // Seven requests, of which three succeed: the limit itself (4096), an empty surface and an
  // ordinary one. The refused ones must not use up serial numbers, which is why the next serial
  // below is 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 10000 + c.h);
    EXPECT_EQ(list.AddSurface(c.w, c.h) != nullptr, c.made);
  }
  ASSERT_EQ(list.GetSurfaceCount(), 3);
  EXPECT_EQ(list.GetNextSerial(), 3);
  auto* first = static_cast<CSurfaceGfx*>(list.GetHead());
  auto* last = static_cast<CSurfaceGfx*>(list.GetTail());
  EXPECT_EQ(first->GetSerial(), 0);
  EXPECT_EQ(last->GetSerial(), 2);
  EXPECT_EQ(last->GetOwner(), &list);

  CSurfaceGfxList other(nullptr);
  other.DelSurface(first);  // not its surface
  other.DelSurface(nullptr);
  EXPECT_EQ(list.GetSurfaceCount(), 3);
  // The returned context is not kept, because the surface owns it and deletes it along with
  // itself.
  last->GetGraphics();
  list.DelSurface(last);  // with its context
  EXPECT_EQ(list.GetSurfaceCount(), 2);
  // Serial 2 went with the deleted surface and is not given out again, so the new one gets 3.
  EXPECT_EQ(list.AddSurface(1, 1)->GetSerial(), 3);
}

TEST(SurfaceGfxListTest, ASurfaceWithoutPixelsIgnoresEverything) {
  CSurfaceGfxList list(nullptr);
  // A width of 0 yields no section, hence no memory context, but still a surface that counts in
  // the list.
  CSurfaceGfx* empty = list.AddSurface(0, 5);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->HasDevice());
  CSurfaceGfx* other = list.AddSurface(2, 2);
  Fill(other, 0xFF123456);
  CSurfaceGfxContext* context = empty->GetGraphics();
  // A context is handed out even here; each of its calls then stops at the missing device.
  ASSERT_TRUE(context);
  context->SetPen(1, 2, 3);
  context->FillRect(0, 0, 5, 5);
  context->DrawLine(0, 0, 5, 5);
  context->SetFont("Arial", 2, 12);
  context->SetClip(0, 0, 1, 1);
  context->DrawImage(0, 0, other);
  context->DrawString(0, 0, "x");
  // SetPen returned before storing its bytes, so the colour is still the initial black.
  EXPECT_EQ(context->GetPenColour(), 0u);
  EXPECT_EQ(context->GetFontHeight(), 0);
  uint32_t none = 7;
  // 0 x 5 needs no words, so a count of 0 passes the size check and the call goes on to find that
  // there is no memory context.
  empty->SetContent(&none, 0);
  empty->CopyFromTexture(&none, 1, 1, 0, 0);
  empty->CopyToTexture(&none, 1, 1);
  EXPECT_EQ(none, 7u);
  // Drawing a surface without pixels onto one with pixels changes nothing either.
  other->GetGraphics()->DrawImage(0, 0, empty);
  EXPECT_EQ(Content(other), std::vector<uint32_t>(4, 0xFF123456));
}

// --- Pixel transfers -------------------------------------------------------------------------

TEST(SurfaceGfxTest, ContentRoundTripsAndFindsTheTransparentColour) {
  CountingEngine engine;
  CSurfaceGfxList list(&engine);
  CSurfaceGfx* s = list.AddSurface(2, 2);
  const std::vector<uint32_t> pixels = {0x00FF0000, 0xFFFFFFFF, 0xFF000000, 0xFF00FF00};
  s->SetContent(pixels.data(), pixels.size());
  EXPECT_EQ(Content(s), pixels);
  ASSERT_TRUE(s->GetTransparentColour());
  // Row 1 is searched first and is opaque, so the key comes from the first word of row 0.
  EXPECT_EQ(*s->GetTransparentColour(), gdi::Rgb(255, 0, 0));
  // Bottom-up: array row 0 is the top row of the section.
  EXPECT_EQ(s->GetSection()->GetRaw(0, 0), 0x00FF0000u);
  // Words are stored low byte first, which puts the top byte of a scan line's first pixel at
  // offset 3.
  EXPECT_EQ(s->GetSection()->bits()[0 + 3], 0xFF);  // scan line 0 starts with 0xFF000000
  // Each transfer took and left the viewer lock once.
  EXPECT_EQ(engine.locks, 2);
  EXPECT_EQ(engine.depth, 0);

  // The search starts at the last row; an opaque picture has none; a short array is
  // refused.
  const std::vector<uint32_t> two_keys = {0x00000001, 0xFF000000, 0xFF000000, 0x00000002};
  s->SetContent(two_keys.data(), two_keys.size());
  // Both candidates have alpha 0, but row 1 is searched before row 0, so 0x00000002 wins over
  // 0x00000001.
  EXPECT_EQ(*s->GetTransparentColour(), gdi::Rgb(0, 0, 2));
  Fill(s, 0xFF000000);
  EXPECT_FALSE(s->GetTransparentColour());
  // Three words for four pixels: the call returns before it takes a lock, and the earlier fill
  // survives.
  s->SetContent(pixels.data(), 3);
  EXPECT_EQ(Content(s), std::vector<uint32_t>(4, 0xFF000000));
}

TEST(SurfaceGfxTest, CopyToTextureTakesTheTopLeftOverlap) {
  CSurfaceGfxList list(nullptr);
  CSurfaceGfx* s = list.AddSurface(3, 2);
  const std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
  s->SetContent(pixels.data(), pixels.size());
  struct Case {
    int32_t w, h;
    std::vector<uint32_t> expected;  // 9 fills what was not written
  };
  // Texture rows are as long as the texture is wide. At 4 x 3 the fourth word of each copied row
  // keeps its 9, and so does the whole third row, which the surface does not reach.
  const std::vector<Case> cases = {
      {3, 2, {1, 2, 3, 4, 5, 6}},
      {2, 1, {1, 2}},
      {4, 3, {1, 2, 3, 9, 4, 5, 6, 9, 9, 9, 9, 9}},
      {1, 3, {1, 4, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 10 + c.h);
    std::vector<uint32_t> texture(static_cast<size_t>(c.w * c.h), 9);
    s->CopyToTexture(texture.data(), c.w, c.h);
    EXPECT_EQ(texture, c.expected);
  }
}

TEST(SurfaceGfxTest, CopyFromTexturePlacesTheOverlap) {
  CSurfaceGfxList list(nullptr);
  CSurfaceGfx* s = list.AddSurface(3, 3);
  // A 2 x 2 texture: rows (a b) (c d).
  const std::vector<uint32_t> small = {0xA, 0xB, 0xC, 0xD};
  // y counts scan lines from the bottom; the written lines take the texture from row 0.
  struct Case {
    int32_t x, y;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {0, 0, {0, 0, 0, 0xA, 0xB, 0, 0xC, 0xD, 0}},
      {1, 0, {0, 0, 0, 0, 0xA, 0xB, 0, 0xC, 0xD}},
      {2, 1, {0, 0, 0xA, 0, 0, 0xC, 0, 0, 0}},
      {-1, 0, {0, 0, 0, 0xB, 0, 0, 0xD, 0, 0}},
      {0, -1, {0, 0, 0, 0, 0, 0, 0xA, 0xB, 0}},
      {0, 2, {0xA, 0xB, 0, 0, 0, 0, 0, 0, 0}},
      {3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-2, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, -2, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {INT32_MAX, INT32_MAX, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {INT32_MIN, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    // Clears what the previous case wrote, since a transfer leaves pixels outside the overlap
    // alone.
    Fill(s, 0);
    s->CopyFromTexture(small.data(), 2, 2, c.x, c.y);
    EXPECT_EQ(Content(s), c.expected);
  }
  // A texture at least the surface's size at (0, 0): its top-left part, upright.
  std::vector<uint32_t> big(16);
  for (uint32_t i = 0; i < 16; ++i) big[i] = i;
  s->CopyFromTexture(big.data(), 4, 4, 0, 0);
  EXPECT_EQ(Content(s), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 8, 9, 10}));

  // Through a texture bitmap; the transparent colour is forgotten.
  Fill(s, 0x00112233);
  ASSERT_TRUE(s->GetTransparentColour());
  CTextureBitmap texture(2, 2, DuplicatePixels(2, 2, small.data()));
  s->CopyFromTexture(&texture, 1, 1);
  EXPECT_FALSE(s->GetTransparentColour());
  EXPECT_EQ(Content(s)[1], 0xAu);
  s->CopyFromTexture(static_cast<CTextureBitmap*>(nullptr), 0, 0);
}

// --- Contexts -----------------------------------------------------------------------------------

TEST(SurfaceGfxContextTest, FillsAndLinesInThePenColour) {
  CSurfaceGfxList list(nullptr);
  CSurfaceGfx* s = list.AddSurface(4, 4);
  Fill(s, 0xFF000000);
  CSurfaceGfxContext* g = s->GetGraphics();
  g->SetColor(0x11, 0x22, 0x33);
  g->FillRect(1, 1, 3, 3);  // right column and bottom row excluded
  std::vector<uint32_t> p = Content(s);
  // Drawn pixels come back with a top byte of 0, while the untouched background keeps its 0xFF.
  const uint32_t o = 0xFF000000, c = 0x00112233;
  EXPECT_EQ(p, (std::vector<uint32_t>{o, o, o, o, o, c, c, o, o, c, c, o, o, o, o, o}));

  Fill(s, 0xFF000000);
  g->SetPen(0xFF, 0, 0);
  g->DrawLine(0, 3, 3, 3);  // end point excluded
  p = Content(s);
  // Row 3 starts at index 12 of the 4 x 4 array. Three pixels are red and the fourth, the end
  // point, keeps the background.
  EXPECT_EQ(std::vector<uint32_t>(p.begin() + 12, p.end()),
            (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0xFF0000, o}));
  // Drawing a line also sets the text colour, though the line itself uses the pen.
  EXPECT_EQ(s->GetDc()->text_color(), gdi::Rgb(0xFF, 0, 0));
}

TEST(SurfaceGfxContextTest, ClipsNarrowAndAreShared) {
  CSurfaceGfxList list(nullptr);
  CSurfaceGfx* s = list.AddSurface(20, 20);
  CSurfaceGfxContext* g = s->GetGraphics();
  ASSERT_TRUE(g->GetClip());
  EXPECT_EQ(g->GetClip()->bounds(), (gdi::Rect{0, 0, 20, 20}));
  g->SetClip(0, 0, 15, 15);
  g->ClipRect(10, 10, 20, 20);
  // The first clip ends at 15 and the second covers 10 to 30, so 10 to 15 remains on both axes.
  EXPECT_EQ(g->GetClip()->bounds(), (gdi::Rect{10, 10, 15, 15}));
  EXPECT_TRUE(g->GetClip()->IsRect());
  // The clip stays selected for every context of the surface.
  CSurfaceGfxContext* h = s->GetGraphics();
  h->SetClip(2, 2, 1, 1);
  g->SetColor(255, 255, 255);
  // g still stores its own clip of 10 to 15, but the device context obeys the one selected last,
  // h's single pixel at (2, 2). That is index 2 x 20 + 2 = 42.
  g->FillRect(0, 0, 20, 20);
  const std::vector<uint32_t> p = Content(s);
  int white = 0;
  for (uint32_t v : p) white += v == 0xFFFFFF;
  EXPECT_EQ(white, 1);
  EXPECT_EQ(p[2 * 20 + 2], 0xFFFFFFu);
  // Sums that would overflow saturate.
  g->SetClip(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
  // Left and right both end up at INT32_MAX, as do top and bottom, so no pixel is inside.
  EXPECT_TRUE(g->GetClip()->IsEmpty());
}

TEST(SurfaceGfxContextTest, FontsTextAndAlignment) {
  CSurfaceGfxList list(nullptr);
  CSurfaceGfx* s = list.AddSurface(40, 20);
  CSurfaceGfxContext* g = s->GetGraphics();
  // Read before the first SetFont, so this is the font the context must put back when it is
  // deleted.
  const gdi::FontRef initial_font = s->GetDc()->font();
  const gdi::PenRef initial_pen = s->GetDc()->pen();  // the context's black pen
  EXPECT_EQ(g->GetStyleFlags(), 1);
  g->SetFont("Arial", 2 | 4 | 8, 12);
  EXPECT_EQ(g->GetStyleFlags(), 1 | 2 | 4 | 8);
  // The stored height is the font's cell height, so the same request makes it again.
  const int16_t cell = g->GetFontHeight();
  // The cell height adds the internal leading to the 12 pixels asked for.
  EXPECT_GT(cell, 12);
  const gdi::FontRef first = s->GetDc()->font();
  g->SetFont("Arial", 2 | 4 | 8, 12);
  // Compares the font objects, not their looks: an equal request has still made a new one.
  EXPECT_NE(s->GetDc()->font(), first);
  g->SetFont("Arial", 0, 12);
  EXPECT_EQ(g->GetStyleFlags(), 1);
  // A request for the stored cell height is taken as unchanged.
  const gdi::FontRef third = s->GetDc()->font();
  g->SetFont("Arial", 0, g->GetFontHeight());
  EXPECT_EQ(s->GetDc()->font(), third);
  EXPECT_EQ(s->GetDc()->bk_mode(), gdi::kTransparent);
  // The test has not called ApplyTextAlign yet; SetFont applied the default flags 0x21.
  EXPECT_EQ(s->GetDc()->text_align(), gdi::kTaBaseline | gdi::kTaLeft);

  struct Case {
    uint8_t flags;
    uint32_t align;
  };
  // kTaLeft and kTaTop are zero in GDI, so a case that names only one constant still checks both
  // directions. 0x13 and 0x60 each set two competing bits to check which one wins.
  const Case cases[] = {{0x21, gdi::kTaBaseline | gdi::kTaLeft}, {0x02, gdi::kTaBottom},
                        {0x00, gdi::kTaTop},                     {0x13, gdi::kTaBaseline | gdi::kTaCenter},
                        {0x40, gdi::kTaRight},                   {0x60, gdi::kTaLeft}};
  for (const Case& c : cases) {
    g->SetAlignFlags(c.flags);
    g->ApplyTextAlign();
    EXPECT_EQ(s->GetDc()->text_align(), c.align) << int(c.flags);
  }

  // Text in the pen colour, over a transparent background.
  Fill(s, 0xFF000000);
  g->SetColor(0, 255, 0);
  g->SetAlignFlags(0x21);
  g->ApplyTextAlign();
  g->DrawString(2, 15, "Hi");
  int green = 0, other = 0;
  for (uint32_t v : Content(s)) {
    // Comparing with exactly two words makes the test strict: a blended edge pixel or a painted
    // text background would count as other.
    if (v == 0x00FF00) ++green;
    else if (v != 0xFF000000) ++other;
  }
  EXPECT_GT(green, 10);
  EXPECT_EQ(other, 0);

  // Deleting the context puts back what was selected before it.
  s->DelGraphics(g);
  EXPECT_EQ(s->GetDc()->font(), initial_font);
  // initial_pen is the context's own black pen, read after its constructor ran. The pen put back
  // is the one from before that, so the two must differ.
  EXPECT_NE(s->GetDc()->pen(), initial_pen);
  EXPECT_EQ(s->GetContextCount(), 0);
}

TEST(SurfaceGfxContextTest, DrawImageSkipsTheTransparentColour) {
  CSurfaceGfxList list(nullptr);
  CSurfaceGfx* keyed = list.AddSurface(2, 2);
  // The red first word has alpha 0 and becomes the key; the other three are opaque.
  const std::vector<uint32_t> pixels = {0x00FF0000, 0xFFFFFFFF, 0xFF000000, 0xFF00FF00};
  keyed->SetContent(pixels.data(), pixels.size());
  CSurfaceGfx* opaque = list.AddSurface(2, 1);
  // An alpha of 0x80 is not 0, so this surface has no transparent colour and takes the copying
  // branch of DrawImage.
  const std::vector<uint32_t> solid = {0xFF010203, 0x80040506};
  opaque->SetContent(solid.data(), solid.size());

  CSurfaceGfx* target = list.AddSurface(3, 3);
  Fill(target, 0xFF777777);
  CSurfaceGfxContext* g = target->GetGraphics();
  g->DrawImage(1, 1, keyed);
  const uint32_t b = 0xFF777777;
  // Pixel by pixel: drawn with a top byte of 0, the red one left out.
  EXPECT_EQ(Content(target),
            (std::vector<uint32_t>{b, b, b, b, b, 0xFFFFFF, b, 0, 0x00FF00}));
  // Without a transparent colour: one copy that keeps the top byte.
  g->DrawImage(0, 0, opaque);
  EXPECT_EQ(Content(target)[0], 0xFF010203u);
  EXPECT_EQ(Content(target)[1], 0x80040506u);
  g->DrawImage(0, 0, nullptr);
  // A surface drawn onto itself, pixel by pixel, takes its own mutex twice.
  keyed->GetGraphics()->DrawImage(1, 0, keyed);
  // One pixel changes. Red is skipped, and white would land in column 2, outside the surface.
  // Black moves from column 0 to column 1 of the last row and loses its top byte. Column 1 is then
  // read as black already and again falls outside.
  EXPECT_EQ(Content(keyed),
            (std::vector<uint32_t>{0x00FF0000, 0xFFFFFFFF, 0xFF000000, 0x00000000}));
}

// --- The golden picture ------------------------------------------------------------------------

TEST(SurfaceGfxGoldenTest, ADrawingMatchesItsGolden) {
  CSurfaceGfxList list(nullptr);
  CSurfaceGfx* s = list.AddSurface(96, 64);
  Fill(s, 0xFFF0F0E0);
  CSurfaceGfxContext* g = s->GetGraphics();
  g->SetColor(40, 80, 160);
  g->FillRect(4, 4, 44, 30);
  g->SetColor(200, 30, 30);
  g->DrawLine(0, 63, 95, 0);
  g->DrawLine(50, 4, 90, 4);
  g->SetColor(0, 0, 0);
  g->SetFont("Arial", 2, 13);
  g->DrawString(6, 48, "Plenar");
  g->SetFont("SimSun", 0, 12);
  g->DrawString(60, 60, "\xE5\xAE\x8B\xE4\xBD\x93");
  // A keyed sprite, clipped.
  CSurfaceGfx* sprite = list.AddSurface(16, 16);
  std::vector<uint32_t> pixels(256);
  // Builds a disc around (8, 8) on a ground with alpha 0. An offset of (6, 1) gives 37 and is
  // inside, (6, 2) gives 40 and is not. The corners lie outside, so the search in the last row
  // finds the ground colour as the key at once.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      pixels[y * 16 + x] = (x - 8) * (x - 8) + (y - 8) * (y - 8) < 40 ? 0xFF20A020 : 0x00FF00FF;
  sprite->SetContent(pixels.data(), pixels.size());
  // This clip spans columns 50 to 90 and rows 10 to 40; the ClipRect after it cuts the columns
  // back to 80.
  g->SetClip(50, 10, 40, 30);
  g->ClipRect(0, 0, 80, 100);
  // The two sprites test opposite edges. This one covers columns 70 to 85 and is cut from 80 on;
  // the next covers 40 to 55 and shows only from column 50.
  g->DrawImage(70, 14, sprite);
  g->DrawImage(40, 20, sprite);

  std::vector<uint32_t> content = Content(s);
  const platform::base::PngImage image = platform::base::PngFromPixels(content.data(), 96, 64);
  const std::string golden = KVX_RENDER_TESTDATA "/surface_gfx.png";
  std::string error;
  // With the variable set, the golden is rewritten before it is read, so the comparison below then
  // checks the picture against itself. It is a way to store a new golden, not a check of the
  // drawing.
  if (std::getenv("KVX_UPDATE_GOLDENS")) {
    ASSERT_TRUE(platform::base::WritePng(golden, image, &error)) << error;
  }
  platform::base::PngImage expected;
  ASSERT_TRUE(platform::base::ReadPng(golden, &expected, &error)) << error;
  EXPECT_EQ(expected.width, 96u);
  EXPECT_EQ(expected.height, 64u);
  // Compared as one truth value, so a mismatch reports a failure without printing the samples.
  EXPECT_TRUE(expected.samples == image.samples);
}

}  // namespace
}  // namespace plenar
