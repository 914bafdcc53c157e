/*
 * Draws bitmaps and canvas areas with placement and transparency chosen by flags, and derives
 * masks and recoloured glyphs from bitmaps. DrawBitmap and DrawBitmapClipped check the bitmap and
 * pass it on to DrawImage, the clipped one through DrawImageClipped. DrawImage first settles the
 * target rectangle or the tile grid, then picks one way of copying and runs it for each target.
 * Transparent copies go through MaskCopy, which needs a mask and an image prepared as
 * SplitTransparentArea leaves them.
 */
#include "desktop/controls/bitmap_draw.h"

#include <memory>

#include "desktop/controls/procs.h"
#include "platform/forms/arith.h"

namespace brindle {

namespace gdi = platform::gdi;
using platform::forms::clBlack;
using platform::forms::clBtnHighlight;
using platform::forms::clBtnShadow;
using platform::forms::clWhite;
using platform::forms::ColorToRGB;

namespace {

struct Placement {
  int32_t left, top, width, height;
  TRect AsRect() const { return {left, top, left + width, top + height}; }
};

// Runs draw(rect) once into the placement or once per tile.
template <class F>
void ForEachTarget(const Placement& p, bool tiling, int columns, int rows, int32_t sw,
                   int32_t sh, const TRect& d, F&& draw) {
  if (!tiling) {
    draw(p.AsRect());
    return;
  }
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)
      draw(TRect{d.left + i * sw, d.top + j * sh, d.left + (i + 1) * sw, d.top + (j + 1) * sh});
}

// Expects a mask that is white where the image is transparent, and an image that is black there.
// The AND keeps the destination under white and blackens it under black; the OR then adds the
// image. The order matters, as the AND would otherwise cut away the image just drawn. White
// background and black text colour make a monochrome mask expand to exactly these two values.
void MaskCopy(TCanvas* dest, const TRect& target, TCanvas* mask, TCanvas* image,
              const TRect& source_rect) {
  gdi::Dc* dc = dest->Handle();
  const uint32_t old_bk = dc->SetBkColor(0xFFFFFF);
  const uint32_t old_text = dc->SetTextColor(0);
  const int32_t old_mode = dest->CopyMode();
  dest->SetCopyMode(static_cast<int32_t>(gdi::kSrcAnd));
  dest->CopyRect(target, mask, source_rect);
  dest->SetCopyMode(static_cast<int32_t>(gdi::kSrcPaint));
  dest->CopyRect(target, image, source_rect);
  dest->SetCopyMode(old_mode);
  dc->SetTextColor(old_text);
  dc->SetBkColor(old_bk);
}

}  // namespace

void DrawImage(TCanvas* dest, const TRect& d, TCanvas* source, const TRect& s, uint16_t flags,
               TColor color, gdi::PaletteRef palette, platform::forms::TObject* extra,
               TRect* drawn) {
  // Cleared first, so that a caller sees an empty rectangle when nothing is drawn.
  if (drawn) *drawn = TRect{};
  if (dest == nullptr || d.IsEmpty()) return;
  const int32_t dw = d.Width(), dh = d.Height(), sw = s.Width(), sh = s.Height();
  Placement p{d.left, d.top, sw, sh};
  // A source larger than d gets a negative offset and sticks out on both sides: 16 wide in 10
  // starts 3 to the left.
  if (flags & kDrawCenter) p = {d.left + (dw - sw) / 2, d.top + (dh - sh) / 2, sw, sh};
  if (flags & kDrawStretch) {
    // Stretching replaces any centring. This mode drops surplus lines and does not blend them, so
    // masks and key colours keep their exact values.
    dest->Handle()->SetStretchBltMode(gdi::kColorOnColor);
    p = {d.left, d.top, dw, dh};
    // The test needs all bits of kDrawFit; a flag value with only some of them goes on to the
    // branches below.
    if ((flags & kDrawFit) == kDrawFit) {
      TRect fit;
      if (sw != 0 && sh != 0) {
        FitRect(s, d, &fit);
        p = {fit.left, fit.top, fit.Width(), fit.Height()};
      }
    } else if ((flags & kDrawKeepWidth) && sw != 0) {
      // Only the height follows the proportions, and it may exceed d: a 40 x 20 source in a width
      // of 100 becomes 50 high.
      p.height = static_cast<int32_t>(platform::forms::Round(static_cast<double>(dw) / sw * sh));
    } else if ((flags & kDrawKeepHeight) && sh != 0) {
      p.width = static_cast<int32_t>(platform::forms::Round(static_cast<double>(dh) / sh * sw));
    }
  }
  bool tiling = false;
  int columns = 0, rows = 0;
  if ((flags & kDrawTile) && sw != 0 && sh != 0) {
    tiling = true;
    // The extra column covers a partial tile: 20 wide with tiles of 8 gives 3 columns, which end
    // at 24. The overhang is not cut here; DrawImageClipped can limit it with a clip.
    columns = dw / sw + 1;
    rows = dh / sh + 1;
  }
  if (drawn) *drawn = (tiling || p.width <= 0 || p.height <= 0) ? d : p.AsRect();

  auto* extra_bitmap = dynamic_cast<TBitmap*>(extra);
  auto* extra_canvas = dynamic_cast<TCanvas*>(extra);
  // The ways of copying are tried in the order brush copy, mask, key colour, plain. One whose
  // argument is missing falls through to the next.
  if ((flags & kDrawBrushCopy) && extra_bitmap != nullptr) {
    dest->Brush()->SetColor(color);
    ForEachTarget(p, tiling, columns, rows, sw, sh, d, [&](const TRect& t) {
      dest->BrushCopy(t, extra_bitmap, s, extra_bitmap->TransparentColor());
    });
  } else if ((flags & kDrawMask) && extra_canvas != nullptr && source != nullptr) {
    ForEachTarget(p, tiling, columns, rows, sw, sh, d,
                  [&](const TRect& t) { MaskCopy(dest, t, extra_canvas, source, s); });
  } else if ((flags & kDrawKeyColor) && source != nullptr) {
    TBitmap image, mask;
    if (palette) image.SetPalette(palette);
    SplitTransparentArea(source, s, &mask, color, &image);
    // The split bitmaps start at 0, 0 whatever the position of s, so the copy needs its own source
    // rectangle. The split is done once and serves all tiles.
    const TRect whole{0, 0, sw, sh};
    ForEachTarget(p, tiling, columns, rows, sw, sh, d, [&](const TRect& t) {
      MaskCopy(dest, t, mask.Canvas(), image.Canvas(), whole);
    });
  } else if (source != nullptr) {
    ForEachTarget(p, tiling, columns, rows, sw, sh, d,
                  [&](const TRect& t) { dest->CopyRect(t, source, s); });
  }
}

void DrawImageClipped(TCanvas* dest, const TRect& d, TCanvas* source,
                      platform::forms::TObject* extra, TColor color, uint32_t clip_offset,
                      uint16_t flags, const TRect& s) {
  if (dest == nullptr) return;
  if (!(flags & kDrawClip)) {
    DrawImage(dest, d, source, s, flags, color, nullptr, extra, nullptr);
    return;
  }
  // Two signed 16-bit offsets share one value, x in the low half: 0xFFFE0003 is 3 right and 2 up.
  // They move only the clip; the image is still placed by d.
  const int16_t dx = static_cast<int16_t>(clip_offset & 0xFFFF);
  const int16_t dy = static_cast<int16_t>(clip_offset >> 16);
  gdi::Dc* dc = dest->Handle();
  dc->SelectClipRgn(gdi::Region::FromRect(gdi::Offset(d, dx, dy)));
  try {
    DrawImage(dest, d, source, s, flags, color, nullptr, extra, nullptr);
  } catch (...) {
    // The clip must also go when drawing throws, or later painting on this canvas would stay cut.
    dc->SelectClipRgn(std::nullopt);
    throw;
  }
  dc->SelectClipRgn(std::nullopt);
}

void DrawBitmap(TCanvas* canvas, const TRect& rect, TBitmap* bitmap, TRect* drawn, TColor color,
                uint16_t flags) {
  if (drawn) *drawn = TRect{};
  if (canvas == nullptr || bitmap == nullptr || bitmap->Empty()) return;
  // A pen x of -1 on the bitmap's own canvas suppresses the drawing, and drawn stays empty.
  if (bitmap->Canvas()->PenPos().x == -1) return;
  const TRect s{0, 0, bitmap->Width(), bitmap->Height()};
  // A brush copy reads the bitmap itself, so it travels as extra with no source canvas. The
  // palette has an effect only in the key colour branch of DrawImage.
  if (flags & kDrawBrushCopy)
    DrawImage(canvas, rect, nullptr, s, flags, color, nullptr, bitmap, drawn);
  else
    DrawImage(canvas, rect, bitmap->Canvas(), s, flags, color,
              (flags & kDrawPalette) ? bitmap->Palette() : nullptr, nullptr, drawn);
}

void DrawBitmapClipped(TCanvas* canvas, const TRect& rect, TBitmap* bitmap, TColor color,
                       uint32_t clip_offset, uint16_t flags) {
  if (canvas == nullptr || bitmap == nullptr || bitmap->Empty()) return;
  if (bitmap->Canvas()->PenPos().x == -1) return;
  const TRect s{0, 0, bitmap->Width(), bitmap->Height()};
  if (flags & kDrawBrushCopy)
    DrawImageClipped(canvas, rect, nullptr, bitmap, color, clip_offset, flags, s);
  else
    DrawImageClipped(canvas, rect, bitmap->Canvas(), nullptr, color, clip_offset, flags, s);
}

void SplitTransparentArea(TCanvas* canvas, const TRect& rect, TBitmap* mask, TColor key,
                          TBitmap* image) {
  // The key may be a system colour, so it is resolved before pixels are compared with it.
  const TColor rgb = static_cast<TColor>(ColorToRGB(key));
  const TRect whole{0, 0, rect.Width(), rect.Height()};
  image->SetSize(rect.Width(), rect.Height());
  image->Canvas()->SetCopyMode(static_cast<int32_t>(gdi::kSrcCopy));
  image->Canvas()->CopyRect(whole, canvas, rect);
  mask->SetSize(rect.Width(), rect.Height());
  mask->Canvas()->SetCopyMode(static_cast<int32_t>(gdi::kSrcCopy));
  mask->Canvas()->CopyRect(whole, canvas, rect);
  mask->Mask(rgb);
  gdi::Dc* dc = image->Canvas()->Handle();
  // These colours invert the mask as it expands: key pixels turn black and the others white. The
  // AND then blackens the key area of the image and keeps the rest, as the OR in MaskCopy
  // requires.
  dc->SetBkColor(0);
  dc->SetTextColor(0xFFFFFF);
  image->Canvas()->SetCopyMode(static_cast<int32_t>(gdi::kSrcAnd));
  image->Canvas()->CopyRect(whole, mask->Canvas(), whole);
  image->Canvas()->SetCopyMode(static_cast<int32_t>(gdi::kSrcCopy));
}

void SplitTransparentBitmap(TBitmap* bitmap, TBitmap* mask, TBitmap* image, TColor key) {
  if (bitmap == nullptr || bitmap->Empty()) return;
  SplitTransparentArea(bitmap->Canvas(), {0, 0, bitmap->Width(), bitmap->Height()}, mask, key,
                       image);
}

void MakeEmbossedGlyph(TBitmap* dest, TBitmap* source, int32_t x, int32_t y) {
  if (dest == nullptr || source == nullptr || source->Empty()) return;
  TBitmap mono;
  mono.Assign(source);
  // The brush must be black before the conversion, since it decides which pixels become the set
  // bits that the raster operation below paints.
  mono.Canvas()->Brush()->SetColor(clBlack);
  mono.SetMonochrome(true);
  if (dest->Empty()) dest->SetSize(source->Width(), source->Height());
  TCanvas* c = dest->Canvas();
  c->Brush()->SetColor(source->TransparentColor());
  c->FillRect({0, 0, dest->Width(), dest->Height()});
  gdi::Dc* dc = c->Handle();
  dc->SetTextColor(0);
  dc->SetBkColor(0xFFFFFF);
  gdi::Dc* src = mono.Canvas()->Handle();
  // Where the source was black the brush is painted, elsewhere the destination stays.
  constexpr uint32_t kPaintWhereSet = 0x00E20746;
  // The highlight goes first, one pixel right and down, and the shadow then covers the overlap. A
  // black pixel at 4, 4 with x and y of 0 leaves highlight at 5, 5 and shadow at 4, 4.
  for (const auto& [offset, color] : {std::pair{1, clBtnHighlight}, std::pair{0, clBtnShadow}}) {
    c->Brush()->SetColor(color);
    dc = c->Handle();
    dc->SetTextColor(0);
    dc->SetBkColor(0xFFFFFF);
    gdi::BitBlt(*dc, x + offset, y + offset, mono.Width(), mono.Height(), src, 0, 0,
                kPaintWhereSet);
  }
}

// Reduces a picture to black, shadow, highlight and white, relative to its own mean brightness.
// Pixels in the colour of the top left one count as background: they stay out of the mean and keep
// their colour from the Assign.
void MakeFourToneGlyph(TBitmap* dest, TBitmap* source) {
  if (dest == nullptr || source == nullptr || source->Empty()) return;
  dest->Assign(source);
  TCanvas* in = source->Canvas();
  TCanvas* out = dest->Canvas();
  const TColor reference = in->Pixel(0, 0);
  auto sum_of = [](TColor c) {
    const uint32_t v = static_cast<uint32_t>(c);
    return static_cast<int64_t>((v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF));
  };
  int64_t sum = 0, count = 0;
  for (int32_t y = 0; y < source->Height(); ++y)
    for (int32_t x = 0; x < source->Width(); ++x) {
      const TColor c = in->Pixel(x, y);
      if (c == reference) continue;
      sum += sum_of(c);
      ++count;
    }
  // This is the mean channel sum less 200. A mean of 300 gives b = 100, so sums above 650 become
  // white, above 350 highlight, above 150 shadow, and the rest black.
  const int64_t b =
      count ? -platform::forms::Round(200.0 - static_cast<double>(sum) / count) : 0;
  for (int32_t y = 0; y < source->Height(); ++y)
    for (int32_t x = 0; x < source->Width(); ++x) {
      const TColor c = in->Pixel(x, y);
      if (c == reference) continue;
      const int64_t s = sum_of(c);
      TColor tone = clBlack;
      if (s > b + 550)
        tone = clWhite;
      else if (s > b + 250)
        tone = clBtnHighlight;
      else if (s > b + 50)
        tone = clBtnShadow;
      out->SetPixel(x, y, tone);
    }
}

// Only the size of rect counts, not its position: 5, 5, 15, 25 makes a 10 x 20 bitmap filled from
// its origin. An empty rect leaves the bitmap as it was.
void FillBitmap(TBitmap* bitmap, const TRect& rect, TColor color) {
  if (bitmap == nullptr || rect.IsEmpty()) return;
  bitmap->SetSize(rect.Width(), rect.Height());
  bitmap->Canvas()->Brush()->SetColor(color);
  bitmap->Canvas()->Brush()->SetStyle(platform::forms::bsSolid);
  bitmap->Canvas()->FillRect({0, 0, rect.Width(), rect.Height()});
}

}  // namespace brindle
