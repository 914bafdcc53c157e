/*
 * Checks caption drawing, measuring and layout on off-screen bitmaps, so results can be compared
 * pixel by pixel or rectangle by rectangle. Drawn effects are set against the same passes made
 * directly with DrawTextEx, and layouts against arithmetic written out in the tests. Text sizes
 * are measured at run time instead of being fixed numbers, so the layout checks do not hang on one
 * font's metrics. White supplies the canvases and Pixels the lists that the drawing tests compare
 * or count.
 */
#include "desktop/controls/captions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/forms/reach.h"

namespace brindle {
namespace {

namespace gdi = platform::gdi;
using platform::forms::clNone;
using platform::forms::pf24bit;

// 24 bits a pixel hold an RGB colour exactly, so a test can look for a colour by its value. The
// caller owns the bitmap.
std::unique_ptr<TBitmap> White(int w, int h, TColor colour = 0xFFFFFF) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(colour);
  b->Canvas()->FillRect(TRect{0, 0, w, h});
  return b;
}

// Row by row from the top, so two bitmaps of equal size give equal lists only when every pixel
// agrees.
std::vector<TColor> Pixels(TBitmap* b) {
  std::vector<TColor> out;
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) out.push_back(b->Canvas()->Pixel(x, y));
  return out;
}

// With a = 0 the blend is the first colour and with a = b the second. The expected values go
// through ColorToRGB because system colours are not RGB values themselves.
TEST(CaptionsTest, BlendColorsEnds) {
  using platform::forms::clBtnHighlight;
  using platform::forms::clBtnShadow;
  using platform::forms::ColorToRGB;
  EXPECT_EQ(static_cast<uint32_t>(BlendColors(clBtnShadow, clBtnHighlight, 0, 4)),
            ColorToRGB(clBtnShadow));
  EXPECT_EQ(static_cast<uint32_t>(BlendColors(clBtnShadow, clBtnHighlight, 4, 4)),
            ColorToRGB(clBtnHighlight));
  EXPECT_EQ(BlendColors(0x000000, 0x0A0A0A, 1, 4), 0x020202);  // 2.5 truncates
}

// Each effect gives the pixels of its passes drawn by hand with DrawTextEx.
TEST(CaptionsTest, EffectsAreTheirPasses) {
  struct Pass {
    int dx, dy;
    TColor colour;
  };
  const TColor L = 0x00FFFF, S = 0x808080, M = 0x000080;
  // ld and sd become depths 0 and 1 of the caption. right_cut is how far the right edge moves in
  // before a pass is shifted; the other three edges only shift.
  struct Case {
    TQmxThreeDStyle style;
    int ld, sd;
    int right_cut;
    std::vector<Pass> passes;  // cumulative offsets
  };
  // With depths 1 and 2, tdSunkenShadow draws the shadow at 0, the light at 1 + 2 = 3 and the text
  // at 2, and gives up 1 + 2 = 3 pixels on the right. tdExtrude repeats the shadow at each step up
  // to its depth and cuts nothing.
  const std::vector<Case> cases = {
      {tdNone, 1, 1, 0, {{0, 0, M}}},
      {tdSunken, 1, 1, 1, {{1, 1, L}, {0, 0, M}}},
      {tdRaised, 2, 1, 2, {{0, 0, L}, {2, 2, M}}},
      {tdSunkenShadow, 1, 2, 3, {{0, 0, S}, {3, 3, L}, {2, 2, M}}},
      {tdRaisedShadow, 1, 2, 3, {{3, 3, S}, {0, 0, L}, {1, 1, M}}},
      {tdShadow, 1, 3, 3, {{3, 3, S}, {0, 0, M}}},
      {tdExtrude, 1, 2, 0, {{1, 1, S}, {2, 2, S}, {2, 2, M}}},  // toTopLeft
  };
  for (const Case& c : cases) {
    TQmx3DCaption caption;
    caption.SetStyle(c.style);
    caption.SetDepth(0, static_cast<uint8_t>(c.ld));
    caption.SetDepth(1, static_cast<uint8_t>(c.sd));
    caption.SetColor(0, L);
    caption.SetColor(1, S);
    const TRect rect{4, 3, 80, 30};
    auto got = White(90, 36);
    // The main pass takes its colour from the canvas font, not from the caption.
    got->Canvas()->Font()->SetColor(M);
    DrawEffectText(got->Canvas(), "Caption", &caption, rect, 0, kCaptionEnabled, nullptr);

    auto want = White(90, 36);
    gdi::Dc* dc = want->Canvas()->Handle();
    // In transparent mode a later pass adds only its letters and does not paint a background over
    // the earlier ones.
    dc->SetBkMode(gdi::kTransparent);
    for (const Pass& p : c.passes) {
      dc->SetTextColor(platform::forms::ColorToRGB(p.colour));
      // The last tdSunkenShadow pass, offset 2 with a cut of 3, gets left 4 + 2 = 6, top 5, right
      // 80 - 3 + 2 = 79 and bottom 32. The rectangle is made afresh for each pass, since
      // DrawTextEx takes it by pointer and the offsets count from rect.
      TRect r{rect.left + p.dx, rect.top + p.dy, rect.right - c.right_cut + p.dx,
              rect.bottom + p.dy};
      gdi::DrawTextEx(*dc, "Caption", &r, 0, nullptr);
    }
    EXPECT_EQ(Pixels(got.get()), Pixels(want.get())) << c.style;
  }
}

TEST(CaptionsTest, DisabledCaptionsGreyOrSink) {
  TQmx3DCaption caption;  // dsAuto, tdNone
  const TRect rect{2, 2, 60, 20};
  auto grey = White(64, 24, 0x204060);  // neither grey nor the white highlight
  // Flags without kCaptionEnabled mean a disabled caption; kCaptionAutoSunken is all that differs
  // between the two drawings.
  DrawEffectText(grey->Canvas(), "Off", &caption, rect, 0, 0, nullptr);
  auto sunk = White(64, 24, 0x204060);
  DrawEffectText(sunk->Canvas(), "Off", &caption, rect, 0, kCaptionAutoSunken, nullptr);
  const TColor g = static_cast<TColor>(platform::forms::ColorToRGB(platform::forms::clGrayText));
  const TColor h = static_cast<TColor>(platform::forms::ColorToRGB(platform::forms::clBtnHighlight));
  auto count = [](TBitmap* b, TColor c) {
    int n = 0;
    for (TColor p : Pixels(b)) n += p == c;
    return n;
  };
  // The grey text shows in both drawings, but highlight pixels appear only in the sunken one.
  EXPECT_GT(count(grey.get(), g), 0);
  EXPECT_EQ(count(grey.get(), h), 0);
  EXPECT_GT(count(sunk.get(), g), 0);
  EXPECT_GT(count(sunk.get(), h), 0);
}

TEST(CaptionsTest, MeasuringRotatedCaptionsWritesThePositionOnce) {
  TQmxFxCaption caption;
  caption.SetAngle(90);
  int changes = 0;
  caption.OnChange = [&](platform::forms::TObject*) { ++changes; };
  TFont font;
  TRect r{};
  MeasureEffectTextScreen("Turn", &caption, &r, &font, false, false, 0, 0);
  // The first measurement may write a new position and so notify. The second arrives at the same
  // numbers and must add no change.
  const int after_first = changes;
  const uint16_t x = caption.Pos(0), y = caption.Pos(1);
  TRect again{};
  MeasureEffectTextScreen("Turn", &caption, &again, &font, false, false, 0, 0);
  EXPECT_EQ(again, r);
  EXPECT_EQ(changes, after_first);
  EXPECT_EQ(caption.Pos(0), x);
  EXPECT_EQ(caption.Pos(1), y);
  // The box is turned: taller than wide.
  EXPECT_GT(r.bottom - r.top, r.right - r.left);

  // An empty text measures as one blank, plus 2.
  TRect blank{}, empty{};
  MeasureEffectTextScreen(" ", nullptr, &blank, &font, false, false, 0, 0);
  MeasureEffectTextScreen("", nullptr, &empty, &font, false, false, 0, 0);
  EXPECT_EQ(empty, blank);
  TRect amp{};
  // With accelerators shown, a lone ampersand only marks a prefix and leaves no letter, so it has
  // to measure like the blank.
  MeasureEffectTextScreen("&", nullptr, &amp, &font, false, true, 0, 0);
  EXPECT_EQ(amp, blank);
  TCanvas canvas;
  TRect plain{};
  MeasureEffectTextScreen("Wide text", nullptr, &plain, &font, false, false, 0, 0);
  gdi::DcRef dc = gdi::CreateDisplayDC();
  dc->SelectFont(font.Handle());
  gdi::Size size;
  gdi::GetTextExtentPoint(*dc, "Wide text", &size);
  // The margin is 0, so the plain text extent grows by 2 * (0 + 1) = 2 in each direction.
  EXPECT_EQ(plain.right, size.cx + 2);
  EXPECT_EQ(plain.bottom, size.cy + 2);
}

TEST(CaptionsTest, LayoutsPlaceTextAndGlyph) {
  auto canvas_bitmap = White(100, 40);
  TCanvas* canvas = canvas_bitmap->Canvas();
  auto glyph = White(16, 16);
  TQmxButtonLayout layout;  // centred, text right of the glyph
  const TRect bounds{0, 0, 100, 40};

  TQmxLayoutResult result;
  // The rectangle goes in as the glyph's size and comes back as the refresh area, so it is set
  // again before each call.
  TRect g{0, 0, 16, 16};
  DrawGlyphAndText(canvas, "", nullptr, bounds, glyph->Canvas(), &g, nullptr, clNone, &layout,
                   false, true, false, kLayoutMeasureOnly, 0, &result);
  // The glyph alone is centred: (100 - 16) / 2 = 42 across and (40 - 16) / 2 = 12 down.
  EXPECT_EQ(result.glyph, (TRect{42, 12, 58, 28}));
  EXPECT_EQ(result.union_rect, (TRect{42, 12, 58, 28}));
  EXPECT_EQ(g, (TRect{40, 10, 60, 30}));  // the union grown by 2 when measuring

  layout.SetAlignText2Glyph(taRightTop);
  g = TRect{0, 0, 16, 16};
  DrawGlyphAndText(canvas, "", nullptr, bounds, glyph->Canvas(), &g, nullptr, clNone, &layout,
                   false, true, false, kLayoutMeasureOnly, 0, &result);
  EXPECT_EQ(result.glyph, (TRect{42, 13, 58, 29}));  // one pixel down

  // Text beside the glyph, from the measured size of the text.
  TFont font;
  canvas->Font()->Assign(&font);
  TRect measured{0, 0, 100, 0};
  MeasureEffectTextScreen("OK", nullptr, &measured, &font, false, true, 0, 0);
  const int32_t tw = measured.right, th = measured.bottom;
  layout.SetAlignText2Glyph(taRight);
  g = TRect{0, 0, 16, 16};
  DrawGlyphAndText(canvas, "OK", nullptr, bounds, glyph->Canvas(), &g, nullptr, clNone, &layout,
                   false, true, false, kLayoutMeasureOnly, 0, &result);
  const int32_t s = 2;  // both present: the layout's spacing
  // The glyph, the spacing and the text are centred as one block. For a text 20 wide the block is
  // 16 + 2 + 20 = 38 wide and starts at (100 - 38) / 2 = 31, which puts the text at 31 + 16 + 2 +
  // 1 = 50.
  const int32_t kw = 16 + s + tw, kh = std::max(16, th);
  const int32_t kl = (100 - kw) / 2, kt = (40 - kh) / 2;
  EXPECT_EQ(result.glyph.left, kl);
  EXPECT_EQ(result.text.left, kl + 16 + s + 1);
  EXPECT_EQ(result.text.right - result.text.left, tw);
  EXPECT_EQ(result.text.bottom - result.text.top, th);
  // The taller of the two sets the block's height. A text lower than 16 leaves the glyph at the
  // top of the block; a higher one centres the glyph beside it.
  EXPECT_EQ(result.glyph.top - kt, th < 16 ? 0 : (kh - 16) / 2);

  // Text without a glyph: no spacing, the text alone centred.
  TRect none{};
  // A null glyph canvas with an empty rectangle stands for no glyph.
  DrawGlyphAndText(canvas, "OK", nullptr, bounds, nullptr, &none, nullptr, clNone, &layout,
                   false, true, false, kLayoutMeasureOnly, 0, &result);
  EXPECT_EQ(result.text.left, (100 - tw) / 2 + 1);
  EXPECT_TRUE(result.glyph.right <= result.glyph.left);
}

// A stored form may give a layout's numbers any 32-bit value: text and glyph are still
// placed within a few control reaches of the bounds, never wrapped around.
TEST(CaptionsTest, LayoutNumbersAtTheirExtremesPlaceWithinReach) {
  // Each case pushes one kind of number to an end of the 32-bit range and keeps the others small,
  // so the trace name tells which number went astray.
  struct Case {
    const char* name;
    int32_t spacing, indent, offset;
    bool arrow;
    TQmxArrowPosition arrow_at;
    TQmxTextArrange arrange;
  };
  const Case kCases[] = {
      {"spacing beside", INT32_MAX, 3, 0, false, apRightText, taRight},
      {"spacing below", INT32_MAX, 3, 0, false, apRightText, taTop},
      {"spacing negative", INT32_MIN, 3, 0, false, apRightText, taLeft},
      {"arrow indent right of text", 2, INT32_MAX, 0, true, apRightText, taRight},
      {"arrow indent left of text", 2, INT32_MAX, 0, true, apLeftText, taRight},
      {"arrow indent left of glyph", 2, INT32_MAX, 0, true, apLeftGlyph, taLeft},
      {"arrow indent right of glyph", 2, INT32_MIN, 0, true, apRightGlyph, taLeft},
      {"offset far", 2, 3, INT32_MAX, false, apRightText, taRight},
      {"offset negative", 2, 3, INT32_MIN, true, apLeftGlyph, taRight},
  };
  auto canvas_bitmap = White(100, 40);
  auto glyph = White(16, 16);
  // The limit is loose so that spacing, indent and offset may add up; the check is on the order of
  // size, not on the exact place.
  constexpr int32_t kFar = 4 * platform::forms::kReach;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TQmxButtonLayout layout;
    layout.SetSpacing(c.spacing);
    layout.SetArrow(c.arrow);
    layout.SetArrowIndent(c.indent);
    layout.SetArrowPosition(c.arrow_at);
    layout.SetAlignText2Glyph(c.arrange);
    layout.SetOffset(0, c.offset);
    layout.SetOffset(1, c.offset);
    TRect g{0, 0, 16, 16};
    TQmxLayoutResult result;
    // Flags are 0 and not kLayoutMeasureOnly, so the drawing too runs with the extreme numbers.
    DrawGlyphAndText(canvas_bitmap->Canvas(), "OK", nullptr, TRect{0, 0, 100, 40}, glyph->Canvas(),
                     &g, nullptr, clNone, &layout, false, true, false, 0, 0, &result);
    for (const TRect& r : {result.text, result.glyph, result.union_rect, g}) {
      for (const int32_t v : {r.left, r.top, r.right, r.bottom}) {
        EXPECT_GE(v, -kFar);
        EXPECT_LE(v, kFar);
      }
    }
  }
}

TEST(CaptionsTest, OutlineStrokesTheTextInTheMainColour) {
  TQmx3DCaption caption;
  caption.SetStyle(tdOutline);
  caption.SetDepth(1, 2);
  auto b = White(100, 30);
  b->Canvas()->Font()->SetHeight(-16);
  b->Canvas()->Font()->SetColor(0x000080);
  DrawEffectText(b->Canvas(), "Out", &caption, TRect{2, 2, 98, 28}, 0, kCaptionEnabled, nullptr);
  auto c = White(100, 30);
  c->Canvas()->Font()->SetHeight(-13);
  c->Canvas()->Font()->SetName("Arial");
  c->Canvas()->Brush()->SetStyle(platform::forms::bsClear);
  // A second drawing with the same caption, now with expanded tabs, an accelerator and a clear
  // brush, has to leave ink as well.
  DrawEffectText(c->Canvas(), "Effect &8", &caption, TRect{2, 2, 98, 28}, gdi::kDtExpandTabs,
                 kCaptionEnabled, nullptr);
  int cink = 0;
  for (TColor p : Pixels(c.get())) cink += p != 0xFFFFFF;
  EXPECT_GT(cink, 60);
  int ink = 0;
  for (TColor p : Pixels(b.get())) {
    // Any pixel that is not background must have exactly the font colour, so a stroke in another
    // colour fails here. The count below keeps an empty drawing from passing.
    if (p == 0xFFFFFF) continue;
    EXPECT_EQ(p, 0x000080);
    ++ink;
  }
  EXPECT_GT(ink, 30);
}

}  // namespace
}  // namespace brindle
