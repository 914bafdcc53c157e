#include "desktop/controls/glyph.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

// A strip of n images of 16 x 16; image i is filled with colour 0x10 * (i + 1) on a white
// border (the transparent colour).
std::unique_ptr<TBitmap> Strip(int width, int height = 16) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(platform::forms::pf24bit);
  b->SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool border = y == 0 || y == height - 1 || x % height == 0;
      b->Canvas()->SetPixel(x, y, border ? 0xFFFFFF : 0x10 * (x / height + 1));
    }
  return b;
}

TEST(GlyphTest, NumGlyphsFollowsTheBitmap) {
  TQmxGlyph glyph;
  struct Case {
    int width;
    int num;
  };
  // 40 x 16 is no multiple: the previous count stays.
  for (const Case& c : {Case{64, 4}, Case{96, 1}, Case{32, 2}, Case{40, 2}, Case{80, 5}}) {
    glyph.SetBitmap(Strip(c.width).get());
    EXPECT_EQ(glyph.NumGlyphs(), c.num) << c.width;
  }
}

TEST(GlyphTest, StateImagesAreDerivedAndShared) {
  ASSERT_EQ(GlyphCache(), nullptr);
  {
    TQmxGlyph a, b;
    ASSERT_NE(GlyphCache(), nullptr);
    auto one = Strip(16);
    a.SetBitmap(one.get());
    b.SetBitmap(one.get());
    const int up = a.GetStateImage(gsUp);
    const int disabled = a.GetStateImage(gsDisabled);
    const int hot = a.GetStateImage(gsHot);
    EXPECT_EQ(a.GetStateImage(gsDisabledDown), disabled);  // states 1 and 7 share index 1
    EXPECT_EQ(hot, up);  // past the images, style 0: the first image's slot
    EXPECT_EQ(a.GlyphStrip()->UsedCount(), 2);
    TQmxGlyphList* strip = a.GlyphStrip();
    // The hot image is a copy of the first; the disabled one is not.
    const TRect ru = strip->ImageRect(up), rh = strip->ImageRect(hot), rd = strip->ImageRect(disabled);
    EXPECT_EQ(strip->Strip()->Canvas()->Pixel(ru.left + 5, 5), 0x10);
    EXPECT_EQ(strip->Strip()->Canvas()->Pixel(rh.left + 5, 5), 0x10);
    EXPECT_NE(strip->Strip()->Canvas()->Pixel(rd.left + 5, 5), 0x10);

    b.GetStateImage(gsUp);
    EXPECT_EQ(b.GlyphStrip(), strip);  // one strip per size
    EXPECT_EQ(GlyphCache()->StripCount(), 1);
    EXPECT_EQ(strip->UsedCount(), 3);
    const int images = strip->ImageCount();
    a.Invalidate();
    EXPECT_EQ(strip->UsedCount(), 1);
    // A released slot is reused before the strip grows.
    a.GetStateImage(gsUp);
    EXPECT_EQ(strip->ImageCount(), images);
    EXPECT_EQ(a.GetStateImage(5), a.GetStateImage(gsUp));  // past the images: index 0

    a.SetStyle(1);  // style 1: four tones for up, the first image for others
    EXPECT_NE(a.GetStateImage(gsUp), -1);
    EXPECT_EQ(a.GetStateImage(gsMenuOpen), a.GetStateImage(gsMenuOpen));
  }
  // Both glyphs gone: the strip and the cache are freed.
  EXPECT_EQ(GlyphCache(), nullptr);

  TQmxGlyph empty;
  EXPECT_EQ(empty.GetStateImage(gsUp), -1);
}

TEST(GlyphTest, StripsOfSeveralImagesCutTheirStates) {
  TQmxGlyph glyph;
  glyph.SetBitmap(Strip(64).get());
  ASSERT_EQ(glyph.NumGlyphs(), 4);
  for (int state : {0, 2, 3}) {
    const int image = glyph.GetStateImage(state);
    const TRect r = glyph.GlyphStrip()->ImageRect(image);
    EXPECT_EQ(glyph.GlyphStrip()->Strip()->Canvas()->Pixel(r.left + 5, 5), 0x10 * (state + 1))
        << state;
  }
  int changes = 0;
  glyph.OnChange = [&](TObject*) { ++changes; };
  glyph.Bitmap()->Canvas()->SetPixel(1, 1, 0);
  glyph.Bitmap()->SetWidth(32);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(glyph.GlyphStrip(), nullptr);  // the bitmap's change released everything
}

TEST(GlyphTest, DrawPutsTheStateImageThroughItsMask) {
  TQmxGlyph glyph;
  glyph.SetBitmap(Strip(32).get());  // two images: up and disabled
  TQmxButtonLayout layout;
  TBitmap target;
  target.SetPixelFormat(platform::forms::pf24bit);
  target.SetSize(40, 20);
  target.Canvas()->Brush()->SetColor(0x00FF00);
  target.Canvas()->FillRect(TRect{0, 0, 40, 20});
  TQmxLayoutResult result;
  glyph.Draw(target.Canvas(), "", nullptr, &layout, false, true, kCaptionEnabled, 0, gsDisabled,
             TRect{0, 0, 40, 20}, &result);
  EXPECT_EQ(result.glyph, (TRect{12, 2, 28, 18}));
  // Image 1's colour inside, the background where the glyph is transparent (its border).
  EXPECT_EQ(target.Canvas()->Pixel(12 + 5, 2 + 5), 0x20);
  EXPECT_EQ(target.Canvas()->Pixel(12, 2), 0x00FF00);
  TQmxGlyph empty;
  empty.Draw(target.Canvas(), "", nullptr, &layout, false, true, 0, 0, gsUp, TRect{0, 0, 40, 20},
             &result);
  EXPECT_TRUE(result.glyph.right <= result.glyph.left);
}

}  // namespace
}  // namespace brindle
