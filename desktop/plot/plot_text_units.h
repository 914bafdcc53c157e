// Lengths that the legend, the table and the label give in characters: widths and heights
// of "0" in a font, turned into pixels at each layout pass.
#pragma once

#include <algorithm>
#include <cstdint>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/arith.h"
#include "platform/forms/graphics.h"

namespace brindle {

// The size of "0" in font; the font stays selected on canvas.
struct TgPlotCharSize {
  int32_t width = 0;
  int32_t height = 0;
};
inline TgPlotCharSize PlotCharSize(pf::TCanvas& canvas, pf::TFont* font) {
  canvas.SetFont(font);
  return {MaxLineTextWidth(canvas, "0"), MultiLineTextHeight(canvas, "0")};
}

// count characters of unit pixels, rounded to the nearest pixel (ties to even). Stored
// forms may carry any count: the result stays within 100 000 pixels, NaN counts none.
inline int32_t CharsToPixels(int32_t unit, double count) {
  const double pixels = unit * count;
  if (!(pixels == pixels)) return 0;
  return static_cast<int32_t>(pf::Round(std::clamp(pixels, -1e5, 1e5)));
}

// Entry counts read from forms, bounded so that products of two stay in range.
inline int32_t BoundedCount(int32_t count) { return std::clamp(count, 1, 1000); }

}  // namespace brindle
