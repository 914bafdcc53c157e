// Points and rectangles of the framework, in integer pixels. A rectangle includes its left
// column and top row and excludes its right column and bottom row.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"

namespace platform::forms {

// The drawing layer's own types, so that canvas code passes them straight through.
using TPoint = gdi::Point;
using TRect = gdi::Rect;

inline TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }
inline TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return TRect{left, top, right, bottom};
}
// Whether p lies in r (its right column and bottom row excluded).
inline bool PtInRect(const TRect& r, TPoint p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace platform::forms
