/*
 * Exercises the painting helpers and the bevel and fill objects by drawing on small bitmaps and
 * reading single pixels back. Many calls also report a rectangle, either the space left inside a
 * border or the area a bitmap covered, and those are compared with exact coordinates. Sizes are
 * kept small so that each expected number can be worked out by hand. The object tests also count
 * change notifications, because some setters stay silent in certain states.
 */
#include <gtest/gtest.h>

#include "desktop/controls/bevel.h"
#include "desktop/controls/bitmap_draw.h"
#include "desktop/controls/draw_utils.h"
#include "desktop/controls/fill.h"

namespace brindle {
namespace {

using namespace platform::forms;  // colours

// A canvas to draw on that starts out white, so a white pixel in an expectation means that nothing
// was painted there or that white was.
struct Surface {
  TBitmap bitmap;
  explicit Surface(int w, int h) { bitmap.SetSize(w, h); }
  TCanvas* c() { return bitmap.Canvas(); }
  TColor At(int x, int y) { return c()->Pixel(x, y); }
};

TEST(DrawUtilsTest, BevelRingsLeaveTheirInnerRectangles) {
  // A width of 0 draws nothing for each of these styles, returns false and leaves the rectangle
  // alone.
  for (TQmxBevelStyle s : {bvNone, bvLowered, bvRaised, bvFrameLowered, bvNormal, bvShadow}) {
    Surface surface(20, 20);
    TRect r{0, 0, 20, 20};
    EXPECT_FALSE(DrawBevelLines(surface.c(), &r, s, clWhite, clGray, 0));
    EXPECT_EQ(r, (TRect{0, 0, 20, 20}));
  }
  Surface s(20, 20);
  TRect r{0, 0, 20, 20};
  // A frame style takes one pixel more than its width, as its two sets of lines are offset by one:
  // width 3 insets by 4. The plain raised style insets by exactly 3.
  EXPECT_TRUE(DrawBevelLines(s.c(), &r, bvFrameLowered, clWhite, clGray, 3));
  EXPECT_EQ(r, (TRect{4, 4, 16, 16}));
  // The call before has shrunk r, so it has to be reset. The new bevel is painted over the old one
  // on the same surface.
  r = {0, 0, 20, 20};
  EXPECT_TRUE(DrawBevelLines(s.c(), &r, bvRaised, clWhite, clGray, 3));
  EXPECT_EQ(r, (TRect{3, 3, 17, 17}));
  EXPECT_EQ(s.At(0, 0), clWhite);
  EXPECT_EQ(s.At(19, 19), clGray);
  EXPECT_EQ(s.At(1, 10), clWhite);
  EXPECT_EQ(s.At(18, 10), clGray);
  Surface n(4, 4);
  r = {0, 0, 4, 4};
  // bvNormal ignores the two colours passed, white here, and draws in black.
  DrawBevelLines(n.c(), &r, bvNormal, clWhite, clWhite, 1);
  EXPECT_EQ(n.At(0, 0), clBlack);
  EXPECT_EQ(n.At(3, 3), clBlack);
}

TEST(DrawUtilsTest, ShadowBordersAndArrows) {
  Surface s(10, 10);
  TRect r{0, 0, 10, 10};
  // The depth of 3 comes off right and bottom first, giving {0, 0, 7, 7}, then one frame line
  // insets all sides by 1. The red corner colour goes unused because transparent is true.
  DrawShadowBevel(s.c(), &r, clBlack, true, 1, 3, clRed, clGray);
  EXPECT_EQ(r, (TRect{1, 1, 6, 6}));
  EXPECT_EQ(s.At(9, 0), clWhite);  // transparent: corner untouched
  EXPECT_EQ(s.At(9, 3), clGray);
  EXPECT_EQ(s.At(0, 0), clBlack);

  struct Case {
    TQmxBorderStyle style;
    int width;
    TRect inner;
  };
  // The inner rectangle does not always match the width. lsSingle moves just left and top, and
  // lsRaisedspb takes 1 pixel on the left and top but 2 on the right and bottom.
  const Case kCases[] = {
      {lsNone, 0, {0, 0, 10, 10}},      {lsSingle, 1, {1, 1, 10, 10}},
      {lsLowered, 2, {2, 2, 8, 8}},     {lsRaisedspb, 2, {1, 1, 8, 8}},
      {lsRaisedExt, 2, {2, 2, 8, 8}},   {lsLoweredExt, 2, {2, 2, 8, 8}},
      {lsWindowBorder, 2, {2, 2, 8, 8}}, {lsSingleLowered, 1, {1, 1, 9, 9}},
      {lsDoubleRaised, 2, {2, 2, 8, 8}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.style);
    Surface b(10, 10);
    TRect rect{0, 0, 10, 10};
    EXPECT_TRUE(DrawBorderStyle(b.c(), &rect, c.style, 0));
    EXPECT_EQ(BorderStyleWidth(c.style), c.width);
    EXPECT_EQ(rect, c.inner);
  }

  Surface a(12, 8);
  // Size 3 pointing down gives rows of 5, 3 and 1 pixels: x from 0 to 4, from 1 to 3, then 2
  // alone.
  DrawArrowGlyph(a.c(), 0, 0, 3, clBlack, true, true);
  EXPECT_EQ(a.At(0, 0), clBlack);
  EXPECT_EQ(a.At(4, 0), clBlack);
  EXPECT_EQ(a.At(5, 0), clWhite);
  EXPECT_EQ(a.At(2, 2), clBlack);
  EXPECT_EQ(a.At(1, 2), clWhite);
  // These are the sizes just outside the accepted range of 2 to 15.
  for (int size : {1, 16}) {
    Surface none(40, 40);
    DrawArrowGlyph(none.c(), 0, 0, size, clBlack, true, true);
    EXPECT_EQ(none.At(0, 0), clWhite);
  }
  Surface d(12, 8);
  // The disabled arrow is a highlight copy moved by (1, 1) with the grey arrow over it. The grey
  // rows end at y = 2, so the pixel at (2, 3) can come only from the highlight.
  DrawArrowGlyph(d.c(), 0, 0, 3, clBlack, false, false);
  EXPECT_EQ(d.At(1, 0), ColorToRGB(clGrayText));
  EXPECT_EQ(d.At(2, 3), ColorToRGB(clHighlightText));
  EXPECT_GT(FontTextHeight(a.c()->Font()), 10);
  EXPECT_TRUE(IsTrueTypeCanvasFont(a.c()));
}

TEST(BevelTest, ExtentsModesAndPainting) {
  TQmxBevel bevel;
  EXPECT_EQ(bevel.Extent(), 0);
  // bvShadow is set on both styles together, and choosing another inner style below drops the
  // outer one to bvNone.
  bevel.SetStyleOuter(bvShadow);
  EXPECT_EQ(bevel.StyleInner(), bvShadow);
  bevel.SetWidthOuter(4);
  EXPECT_EQ(bevel.Extent(), 1);
  EXPECT_EQ(bevel.ExtentRightBottom(), 5);
  // The shadow takes 1 pixel on the left and top and 5 on the right and bottom, so 100 becomes 95
  // and 50 becomes 45.
  EXPECT_EQ(BevelClientRect(bevel, {0, 0, 100, 50}), (TRect{1, 1, 95, 45}));
  bevel.SetStyleInner(bvLowered);
  EXPECT_EQ(bevel.StyleOuter(), bvNone);

  TQmxBevel edge;
  edge.SetMode(bmEdge);
  edge.SetBorderSides(TQmxFrameSides{fsBottom});
  // Extent gives 2 although a single side has an edge; the painted rectangle loses 2 pixels at the
  // bottom and none elsewhere.
  EXPECT_EQ(edge.Extent(), 2);
  Surface s(10, 10);
  s.c()->Brush()->SetColor(clRed);
  EXPECT_EQ(edge.PaintBevel(s.c(), {0, 0, 10, 10}, false), (TRect{0, 0, 10, 8}));
  EXPECT_EQ(s.At(0, 5), clRed);  // the strips without an edge take the brush
  EXPECT_EQ(s.At(5, 5), clWhite);

  TQmxBevel windows;
  // With the border supplied by the owner, the inner width of 3 adds nothing to the extent in
  // bmWindows mode.
  windows.OwnerSuppliesBorder = true;
  windows.SetBorderInnerWidth(3);
  windows.SetMode(bmWindows);
  EXPECT_EQ(windows.Extent(), 0);
  int changes = 0;
  TQmxBevel standard;
  standard.OnChange = [&](TObject*) { ++changes; };
  // The mode is still the default one here, and setting a standard style then raises no
  // notification and leaves the display text at the custom style.
  standard.SetStandardStyle(lsRaised);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(standard.GetDisplayText(), "{Custom style}");
  TFont not_a_bevel;
  EXPECT_THROW(standard.Assign(&not_a_bevel), EConvertError);
}

TEST(FillTest, GradientColoursAndSegments) {
  TQmxGradient g;
  ASSERT_EQ(g.StepColors().size(), 16u);
  EXPECT_EQ(g.StepColors()[0], clBlue);
  // TColor keeps blue in the high byte. Sixteen steps from 255 to 0 differ by 17, so step 7 is 255
  // - 7 * 17 = 136, or 0x88.
  EXPECT_EQ(g.StepColors()[7], 0x880000);  // RGB(0, 0, 136)
  EXPECT_EQ(g.StepColors()[15], clBlack);
  g.Colors = {clRed, clLime, clBlue};
  g.SetTwoColors(false);
  EXPECT_EQ(g.StepColors().size(), 9u);  // 5 + 4
  // Lime closes the first segment of 5 and is not repeated by the second, which adds 4.
  EXPECT_EQ(g.StepColors()[4], clLime);
  // A count of 2 yields no steps for three colours, and below a lone colour yields none even with
  // a count of 16.
  g.SetColorCount(2);
  EXPECT_TRUE(g.StepColors().empty());
  g.Colors = {clRed};
  g.SetColorCount(16);
  EXPECT_TRUE(g.StepColors().empty());
  EXPECT_EQ(g.GetDisplayText(), "vertical, Col: 16, mult. col mode");
  std::vector<TColor> one;
  GradientColors(0x102030, clBlack, 1, true, &one);
  EXPECT_EQ(one, std::vector<TColor>{0x102030});  // not the start darkened by one
  // The 16 by 16 image is pushed into the corner: 40 - 16 = 24 and 30 - 16 = 14.
  EXPECT_EQ(AlignRect(agBottomRight, {0, 0, 16, 16}, {10, 10, 40, 30}), (TRect{24, 14, 40, 30}));
}

TEST(FillTest, PaintFillStyles) {
  TQmxFillObject fill;
  Surface s(12, 8);
  EXPECT_FALSE(PaintFill(&fill, s.c(), {0, 0, 12, 8}, clRed));  // sfNone
  EXPECT_EQ(s.At(0, 0), clWhite);
  // No bitmap has been assigned, so PaintFill returns false, but unlike sfNone it still paints the
  // background.
  fill.SetStyle(sfBitmap);
  EXPECT_FALSE(PaintFill(&fill, s.c(), {0, 0, 12, 8}, clRed));
  EXPECT_EQ(s.At(0, 0), clRed);  // the background only
  int changes = 0;
  fill.OnChange = [&](TObject*) { ++changes; };
  fill.SetOffset(0, 5);  // tiled: no notification
  EXPECT_EQ(changes, 0);
  fill.OnChange.Clear();

  fill.SetStyle(sfGradient);
  fill.Gradient()->SetStyle(gstHorizontal);
  fill.Gradient()->SetColorCount(2);
  fill.Gradient()->SetColor(clRed);
  fill.Gradient()->SetEndColor(clBlue);
  // Two colours share the 12 pixels of width, 6 each, so the change falls between x = 5 and x = 6.
  EXPECT_TRUE(PaintFill(&fill, s.c(), {0, 0, 12, 8}, clWhite));
  EXPECT_EQ(s.At(0, 7), clRed);
  EXPECT_EQ(s.At(5, 0), clRed);
  EXPECT_EQ(s.At(6, 0), clBlue);

  TQmxFillObject other;
  other.SetAlignment(agCenter);
  // Assign takes over the style but leaves the target's own alignment.
  other.Assign(&fill);
  EXPECT_EQ(other.Alignment(), agCenter);
  EXPECT_EQ(other.Style(), sfGradient);
}

TEST(BitmapDrawTest, PlacementsAndTransparency) {
  TBitmap image;
  image.SetSize(16, 16);
  image.Canvas()->Brush()->SetColor(clRed);
  image.Canvas()->FillRect({0, 0, 16, 16});
  image.Canvas()->SetPixel(0, 0, clLime);
  Surface s(40, 30);
  TRect drawn;
  // Centring leaves (40 - 16) / 2 = 12 on the left and (30 - 16) / 2 = 7 at the top.
  DrawBitmap(s.c(), {0, 0, 40, 30}, &image, &drawn, clNone, kDrawCenter);
  EXPECT_EQ(drawn, (TRect{12, 7, 28, 23}));
  EXPECT_EQ(s.At(12, 7), clLime);
  // A destination without width resets drawn to an empty rectangle instead of keeping the previous
  // result.
  DrawBitmap(s.c(), {0, 0, 0, 30}, &image, &drawn, clNone, 0);
  EXPECT_EQ(drawn, TRect{});
  TBitmap wide;
  wide.SetSize(20, 10);
  // Both calls scale 20 by 10 by a factor of 5: keeping the width fills 100 across, and fitting is
  // limited by that same side.
  DrawBitmap(s.c(), {0, 0, 100, 100}, &wide, &drawn, clNone, kDrawStretch | kDrawKeepWidth);
  EXPECT_EQ(drawn, (TRect{0, 0, 100, 50}));
  DrawBitmap(s.c(), {0, 0, 100, 100}, &wide, &drawn, clNone, kDrawStretch | kDrawFit);
  EXPECT_EQ(drawn, (TRect{0, 0, 100, 50}));
  TBitmap tile;
  tile.SetSize(30, 30);
  // For tiles drawn is the whole destination, even though 30 does not divide 100 or 50.
  DrawBitmap(s.c(), {0, 0, 100, 50}, &tile, &drawn, clNone, kDrawTile);
  EXPECT_EQ(drawn, (TRect{0, 0, 100, 50}));

  // The key colour keeps the destination.
  Surface k(16, 16);
  k.c()->Brush()->SetColor(clBlue);
  k.c()->FillRect({0, 0, 16, 16});
  DrawBitmap(k.c(), {0, 0, 16, 16}, &image, nullptr, clLime, kDrawKeyColor);
  EXPECT_EQ(k.At(0, 0), clBlue);
  EXPECT_EQ(k.At(1, 0), clRed);
  // Brush copy: the bitmap's own transparent colour (bottom-left, red) takes the colour.
  Surface b(16, 16);
  DrawBitmap(b.c(), {0, 0, 16, 16}, &image, nullptr, clYellow, kDrawBrushCopy);
  EXPECT_EQ(b.At(5, 5), clYellow);
  EXPECT_EQ(b.At(0, 0), clLime);

  TBitmap mask, split;
  // The mask is white where the key colour was, and the split image is black at those pixels and
  // unchanged at the others.
  SplitTransparentBitmap(&image, &mask, &split, clLime);
  EXPECT_TRUE(mask.Monochrome());
  EXPECT_EQ(mask.Canvas()->Pixel(0, 0), clWhite);
  EXPECT_EQ(split.Canvas()->Pixel(0, 0), clBlack);
  EXPECT_EQ(split.Canvas()->Pixel(1, 1), clRed);

  TBitmap plain, four;
  plain.SetSize(4, 4);
  MakeFourToneGlyph(&four, &plain);
  EXPECT_EQ(four.Canvas()->Pixel(2, 2), clWhite);
  TBitmap glyph, embossed;
  glyph.SetSize(4, 4);
  glyph.Canvas()->SetPixel(1, 1, clBlack);
  // The single black pixel at (1, 1) turns into a shadow there and a highlight one pixel further
  // down and right.
  MakeEmbossedGlyph(&embossed, &glyph, 0, 0);
  EXPECT_EQ(embossed.Canvas()->Pixel(1, 1), static_cast<TColor>(ColorToRGB(clBtnShadow)));
  EXPECT_EQ(embossed.Canvas()->Pixel(2, 2), clWhite);  // highlight
  EXPECT_EQ(embossed.Canvas()->Pixel(3, 0), clWhite);  // the transparent colour
  TBitmap filled;
  FillBitmap(&filled, {0, 0, 0, 5}, clRed);
  EXPECT_TRUE(filled.Empty());
}

}  // namespace
}  // namespace brindle
