/*
 * Draws bevels, shadows, borders and arrow glyphs on a canvas and answers two questions about
 * fonts. The border routines take the rectangle by pointer and shrink it to what is left inside,
 * so a caller can nest them or go on painting within the result. They change the canvas's pen and
 * brush as they go and do not restore the caller's settings, so set both again before drawing
 * anything else.
 */
#include "desktop/controls/draw_utils.h"

#include <algorithm>

namespace brindle {

namespace gdi = platform::gdi;
using platform::forms::bsSolid;
using platform::forms::clBlack;
using platform::forms::clGrayText;
using platform::forms::clHighlightText;
using platform::forms::psClear;
using platform::forms::psSolid;

// Lines lie between light on the top left and shadow on the bottom right for a raised look; the
// lowered styles swap the two colours. Returns false, with the rectangle untouched, when there is
// nothing to draw.
bool DrawBevelLines(TCanvas* canvas, TRect* rect, TQmxBevelStyle style, TColor light,
                    TColor shadow, int32_t width) {
  if (width == 0 || style == bvNone || style == bvShadow) return false;
  TColor top_left = light, bottom_right = shadow;
  if (style == bvLowered || style == bvFrameLowered) std::swap(top_left, bottom_right);
  if (style == bvNormal) top_left = bottom_right = clBlack;
  const int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  if (style == bvFrameLowered || style == bvFrameRaised) {
    canvas->Brush()->SetStyle(bsSolid);
    // Each pass draws two one-pixel frames shifted by one against each other, the second covering
    // the first where they cross. The shift costs an extra pixel, so width 3 uses 4 pixels on each
    // side.
    for (int32_t k = 0; k < width; ++k) {
      canvas->Brush()->SetColor(bottom_right);
      canvas->FrameRect({l + k + 1, t + k + 1, r, b});
      canvas->Brush()->SetColor(top_left);
      canvas->FrameRect({l, t, r - k - 1, b - k - 1});
    }
    *rect = {l + width + 1, t + width + 1, r - width - 1, b - width - 1};
    return true;
  }
  const int32_t b1 = b - 1;
  // One pixel is drawn with the pen. The second line starts at the corner (r - 1, t) where the
  // first one ends, so that pixel takes the bottom right colour.
  if (width == 1) {
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetColor(top_left);
    canvas->Polyline({{l, b1}, {l, t}, {r - 1, t}});
    canvas->Pen()->SetColor(bottom_right);
    canvas->Polyline({{r - 1, t}, {r - 1, b1}, {l, b1}});
    *rect = {l + 1, t + 1, r - 1, b - 1};
    return true;
  }
  // Wider bevels are two filled polygons that meet on the diagonals. For {0, 0, 20, 20} and width
  // 3 the inner corners are il = 3, it = 3, ir = 17 and ib = 16. The pen is clear so that no
  // outline is added to the fill, and the top left polygon comes second, so it wins where the two
  // overlap.
  const int32_t il = l + width, it = t + width, ir = r - width, ib = b1 - width;
  canvas->Pen()->SetStyle(psClear);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(bottom_right);
  canvas->Polygon({{l, b1 + 1}, {il, ib}, {ir, ib}, {ir, it}, {r, t}, {r, b1 + 1}});
  canvas->Brush()->SetColor(top_left);
  canvas->Polygon({{l, b1}, {il, ib}, {il, it}, {ir - 1, it}, {r - 1, t}, {l, t}});
  // A pen left clear would make later lines on this canvas invisible.
  canvas->Pen()->SetStyle(psSolid);
  *rect = {l + width, t + width, r - width, b - width};
  return true;
}

// The shadow is an L of two strips that start depth pixels in from the left and top. That leaves a
// square at the top right and one at the bottom left, filled with the corner colour unless
// transparent is set. For {0, 0, 20, 20}, depth 4 and 2 frame lines, the rectangle becomes {0, 0,
// 16, 16} and then {2, 2, 14, 14}.
bool DrawShadowBevel(TCanvas* canvas, TRect* rect, TColor frame, bool transparent,
                     int32_t frame_lines, int32_t depth, TColor corner, TColor shadow) {
  const int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom, d = depth;
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Pen()->SetStyle(psClear);
  canvas->Brush()->SetColor(shadow);
  canvas->FillRect({r - d, t + d, r, b});
  canvas->FillRect({l + d, b - d, r, b});
  if (!transparent) {
    canvas->Brush()->SetColor(corner);
    canvas->FillRect({r - d, t, r, t + d});
    canvas->FillRect({l, b - d, l + d, b});
  }
  *rect = {l, t, r - d, b - d};
  canvas->Brush()->SetColor(frame);
  for (int32_t i = 0; i < frame_lines; ++i) {
    canvas->FrameRect(*rect);
    *rect = gdi::Inflate(*rect, -1, -1);
  }
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetWidth(1);
  return true;
}

// This is one number for the whole style and can differ from what DrawBorderStyle takes off a
// side: lsRaisedspb counts as 2 but moves left and top by 1.
int32_t BorderStyleWidth(TQmxBorderStyle style) {
  switch (style) {
    case lsNone: return 0;
    case lsSingle:
    case lsSingleRaised:
    case lsSingleLowered: return 1;
    default: return 2;
  }
}

// The adjust flag makes DrawEdge shrink the rectangle by what it drew, so successive calls nest
// inward. Flags in extra reach just the calls that pass f. The result is true even for lsNone.
bool DrawBorderStyle(TCanvas* canvas, TRect* rect, TQmxBorderStyle style, uint32_t extra) {
  const uint32_t f = extra | gdi::kBfAdjust;
  constexpr uint32_t kSoft = gdi::kBfSoft, kRect = gdi::kBfRect;
  constexpr uint32_t kLeftTop = gdi::kBfLeft | gdi::kBfTop;
  constexpr uint32_t kRightBottom = gdi::kBfRight | gdi::kBfBottom;
  gdi::Dc* dc = canvas->Handle();
  auto edge = [&](uint32_t e, uint32_t flags) { gdi::DrawEdge(*dc, rect, e, flags); };
  switch (style) {
    case lsNone: break;
    case lsSingle:
      edge(2, f | kSoft | kLeftTop);
      // Without the adjust flag the right and bottom sides stay put: {0, 0, 10, 10} ends as {1, 1,
      // 10, 10}.
      edge(1, kRightBottom);
      break;
    case lsLowered: edge(10, f | kSoft | kRect); break;
    case lsRaised: edge(5, f | kSoft | kRect); break;
    case lsRaisedspb:
    case lsRaisedExt:
      edge(1, f | kSoft | kRect);
      edge(4, gdi::kBfAdjust | kRightBottom);
      // The second edge moved just the right and bottom, giving {1, 1, 8, 8}; this style evens out
      // the other two sides by hand to {2, 2, 8, 8}.
      if (style == lsRaisedExt) {
        ++rect->top;
        ++rect->left;
      }
      break;
    case lsLoweredspb:
      edge(2, f | kRect);
      edge(8, f | kLeftTop);
      break;
    case lsLoweredExt:
      edge(2, f | kRect);
      edge(8, gdi::kBfAdjust | kLeftTop);
      --rect->right;
      --rect->bottom;
      break;
    case lsFrameInset: edge(6, f | kRect); break;
    case lsFrameOffset:
      edge(4, f | kRect);
      edge(2, f | kRect);
      break;
    case lsWindowBorder:
      edge(1, f | kRightBottom);
      // The first edge covers right and bottom alone, so left and top are moved by hand before the
      // full edge: {0, 0, 9, 9} becomes {1, 1, 9, 9}, then {2, 2, 8, 8}.
      ++rect->top;
      ++rect->left;
      edge(4, f | kRect);
      break;
    case lsSingleRaised: edge(4, f | kRect); break;
    case lsSingleLowered: edge(2, f | kRect); break;
    case lsDoubleRaised:
      edge(4, f | kRect);
      edge(4, f | kRect);
      break;
    case lsDoubleLowered:
      edge(2, f | kRect);
      edge(2, f | kRect);
      break;
  }
  return true;
}

void DrawArrowGlyph(TCanvas* canvas, int32_t x, int32_t y, int32_t size, TColor color, bool down,
                    bool enabled) {
  if (size < 2 || size > 15) return;
  // The highlight copy must come first so that the grey arrow covers it. Passing true for enabled
  // ends the recursion after one level.
  if (!enabled) DrawArrowGlyph(canvas, x + 1, y + 1, size, clHighlightText, down, true);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetColor(enabled ? color : clGrayText);
  if (down) {
    for (int32_t k = 0; k <= size - 2; ++k) {
      canvas->MoveTo(x + k, y + k);
      // LineTo stops before its end point, so the first row of a size 3 arrow covers x to x + 4.
      canvas->LineTo(x + 2 * size - k - 1, y + k);
    }
    canvas->MoveTo(x + size - 1, y + size - 1);
    canvas->LineTo(x + size, y + size - 1);
  } else {
    // The tip sits at x + size / 2 while the last row is 2 * size - 1 wide, so the arrow reaches
    // left of x: for size 3 that row runs from x - 1 to x + 3.
    const int32_t c = x + size / 2;
    for (int32_t k = 0; k <= size - 1; ++k) {
      canvas->MoveTo(c - k, y + k);
      canvas->LineTo(c + k + 1, y + k);
    }
  }
}

bool IsTrueTypeCanvasFont(TCanvas* canvas) {
  gdi::TextMetric tm;
  // When the metrics cannot be read the font counts as not TrueType.
  if (!gdi::GetTextMetrics(*canvas->Handle(), &tm)) return false;
  return (tm.pitch_and_family & gdi::kTmpfTrueType) != 0;
}

// Measures on a display context, so no canvas is needed. A null font or a failed measurement gives
// 0, which callers must allow for.
int32_t FontTextHeight(TFont* font) {
  if (font == nullptr) return 0;
  gdi::DcRef screen = gdi::CreateDisplayDC();
  gdi::FontRef old = screen->SelectFont(font->Handle());
  gdi::Size size;
  const bool ok = gdi::GetTextExtentPoint(*screen, "Wq", &size);
  // The previous font goes back before the context is released, so that font is not left selected
  // in it.
  screen->SelectFont(old);
  return ok ? size.cy : 0;
}

}  // namespace brindle
