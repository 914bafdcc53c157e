// Captions on a face: text drawn and measured with the effects of a TQmx3DCaption or
// TQmxFxCaption (sunken, raised, shadowed, outlined, extruded, turned, letter-spaced,
// greyed when disabled), and the layout of a caption with a glyph and a drop-down arrow
// inside a rectangle by a TQmxGlyphTextLayout or TQmxButtonLayout.
#pragma once

#include <cstdint>
#include <string_view>

#include "desktop/controls/caption_effects.h"
#include "platform/forms/graphics.h"

namespace brindle {

using platform::forms::TBitmap;
using platform::forms::TCanvas;
using platform::forms::TFont;
using platform::forms::TRect;

// Caption flags.
inline constexpr uint16_t kCaptionEnabled = 0x0002;
inline constexpr uint16_t kCaptionAutoSunken = 0x0004;
inline constexpr uint16_t kCaptionClip = 0x0008;
// Layout flags, besides the caption flags.
inline constexpr uint16_t kLayoutAtCorner = 0x0020;
inline constexpr uint16_t kLayoutRefreshText = 0x0040;
inline constexpr uint16_t kLayoutRefreshGlyph = 0x0080;
inline constexpr uint16_t kLayoutRefreshUnion = 0x0100;
inline constexpr uint16_t kLayoutMeasureOnly = 0x0200;
inline constexpr uint16_t kLayoutGlyphWithoutCanvas = 0x0400;
inline constexpr uint16_t kLayoutClipText = 0x0800;

// What DrawGlyphAndText laid out: the union of text and glyph, the text, the glyph, and a
// rectangle that is always empty.
struct TQmxLayoutResult {
  TRect union_rect;
  TRect text;
  TRect glyph;
  TRect unused;
};

// Each channel Trunc(C1 + a * (C2 - C1) / b) of the two colours' RGB values.
TColor BlendColors(TColor c1, TColor c2, int32_t a, int32_t b);

// One text with the caption's effects (plain DrawTextEx without a caption). clip may be
// null. A turned caption leaves the canvas font turned.
void DrawEffectText(TCanvas* canvas, std::string_view text, TQmx3DCaption* caption,
                    const TRect& rect, uint32_t format, uint16_t flags, const TRect* clip);
// The rectangle DrawEffectText needs, grown by 2 * (margin + 1). A turned caption writes
// PosX and PosY through their notifying setters; a positioned one resets them silently.
void MeasureEffectText(TCanvas* canvas, std::string_view text, TQmx3DCaption* caption,
                       TRect* rect, TFont* font, bool word_wrap, bool show_accel,
                       int32_t margin, uint32_t format);
void MeasureEffectTextScreen(std::string_view text, TQmx3DCaption* caption, TRect* rect,
                             TFont* font, bool word_wrap, bool show_accel, int32_t margin,
                             uint32_t format);

// Lays out (and unless kLayoutMeasureOnly draws) text, glyph and arrow in bounds; on
// return glyph_rect holds the refresh rectangle.
void DrawGlyphAndText(TCanvas* canvas, std::string_view text, TQmx3DCaption* caption,
                      const TRect& bounds, TCanvas* glyph_canvas, TRect* glyph_rect,
                      TCanvas* mask_canvas, TColor transparent, TQmxGlyphTextLayout* layout,
                      bool word_wrap, bool show_accel, bool transparent_glyph, uint16_t flags,
                      uint32_t format, TQmxLayoutResult* result);
// The same with the glyph's bitmap (none when null or empty) and mask bitmap.
void DrawGlyphAndTextBitmaps(TCanvas* canvas, std::string_view text, TQmx3DCaption* caption,
                             const TRect& bounds, TBitmap* glyph, TBitmap* mask,
                             TQmxGlyphTextLayout* layout, bool word_wrap, bool show_accel,
                             bool transparent_glyph, uint16_t flags, uint32_t format);

}  // namespace brindle
