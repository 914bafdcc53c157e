// Stateless painting routines of the drawing unit that every self-drawn control uses for
// its frame: bevel rings, the fifteen standard border styles, the drop-shadow style,
// small triangular arrows, and two font measurements. They change only the canvas's pen
// and brush and the rectangle passed in (which then holds the area inside the frame).
#pragma once

#include <cstdint>

#include "desktop/controls/graphics_types.h"
#include "platform/forms/graphics.h"

namespace brindle {

using platform::forms::TCanvas;
using platform::forms::TColor;
using platform::forms::TFont;
using platform::forms::TRect;

// One ring of the custom bevel; false (nothing painted, rect kept) for width 0, bvNone
// and bvShadow.
bool DrawBevelLines(TCanvas* canvas, TRect* rect, TQmxBevelStyle style, TColor light,
                    TColor shadow, int32_t width);
bool DrawShadowBevel(TCanvas* canvas, TRect* rect, TColor frame, bool transparent,
                     int32_t frame_lines, int32_t depth, TColor corner, TColor shadow);
int32_t BorderStyleWidth(TQmxBorderStyle style);
bool DrawBorderStyle(TCanvas* canvas, TRect* rect, TQmxBorderStyle style, uint32_t extra_flags);
// A filled triangle of 2 * size - 1 pixels at its base; nothing for sizes outside 2..15.
void DrawArrowGlyph(TCanvas* canvas, int32_t x, int32_t y, int32_t size, TColor color,
                    bool down, bool enabled);
bool IsTrueTypeCanvasFont(TCanvas* canvas);
// The height of "Wq" in the font, 0 when it cannot be measured.
int32_t FontTextHeight(TFont* font);

}  // namespace brindle
