// Putting a bitmap or a canvas area onto a canvas: at its own size, centred, stretched
// (freely, by width, by height or proportionally), tiled, and transparently by a key
// colour, by the bitmap's own transparent colour (brush copy) or through a mask; and the
// glyph variants derived from a bitmap (mask pair, embossed, four-tone).
#pragma once

#include <cstdint>

#include "platform/forms/graphics.h"

namespace brindle {

using platform::forms::TBitmap;
using platform::forms::TCanvas;
using platform::forms::TColor;
using platform::forms::TRect;

inline constexpr uint16_t kDrawClip = 0x0001;
inline constexpr uint16_t kDrawCenter = 0x0008;
inline constexpr uint16_t kDrawStretch = 0x0010;
inline constexpr uint16_t kDrawTile = 0x0020;
inline constexpr uint16_t kDrawKeyColor = 0x0040;
inline constexpr uint16_t kDrawBrushCopy = 0x0080;
inline constexpr uint16_t kDrawMask = 0x0100;
inline constexpr uint16_t kDrawKeepHeight = 0x0200;
inline constexpr uint16_t kDrawKeepWidth = 0x0400;
inline constexpr uint16_t kDrawFit = 0x0600;
inline constexpr uint16_t kDrawPalette = 0x1000;

// The core routine. extra is the bitmap for brush copy or the mask canvas for the mask
// mode (a TBitmap or a TCanvas); drawn receives where the image went (dest when tiling
// or when nothing has an area; empty when dest is empty).
void DrawImage(TCanvas* dest, const TRect& dest_rect, TCanvas* source, const TRect& source_rect,
               uint16_t flags, TColor color, platform::gdi::PaletteRef palette,
               platform::forms::TObject* extra, TRect* drawn);
// DrawImage inside dest_rect (moved by the clip offset's low and high 16 bits when it is
// not 0) when kDrawClip is set.
void DrawImageClipped(TCanvas* dest, const TRect& dest_rect, TCanvas* source,
                      platform::forms::TObject* extra, TColor color, uint32_t clip_offset,
                      uint16_t flags, const TRect& source_rect);
// The same for a whole bitmap; nothing when the bitmap's canvas pen is at x = -1.
void DrawBitmap(TCanvas* canvas, const TRect& rect, TBitmap* bitmap, TRect* drawn, TColor color,
                uint16_t flags);
void DrawBitmapClipped(TCanvas* canvas, const TRect& rect, TBitmap* bitmap, TColor color,
                       uint32_t clip_offset, uint16_t flags);

// image: the area; mask: white where the area has the key colour, black elsewhere; the
// image's key-colour pixels become black.
void SplitTransparentArea(TCanvas* canvas, const TRect& rect, TBitmap* mask, TColor key,
                          TBitmap* image);
void SplitTransparentBitmap(TBitmap* bitmap, TBitmap* mask, TBitmap* image, TColor key);
// The disabled look: the source's transparent colour, with the source's black pixels
// drawn in highlight at (x + 1, y + 1) and shadow at (x, y).
void MakeEmbossedGlyph(TBitmap* dest, TBitmap* source, int32_t x, int32_t y);
// Four tones (white, highlight, shadow, black) by brightness; pixels of the colour of
// the source's top-left pixel stay.
void MakeFourToneGlyph(TBitmap* dest, TBitmap* source);
void FillBitmap(TBitmap* bitmap, const TRect& rect, TColor color);

}  // namespace brindle
