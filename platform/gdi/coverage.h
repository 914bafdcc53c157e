// Pixel coverage of filled and stroked shapes, sampled at pixel centres without
// antialiasing. Shapes are rasterised by Cairo into one-bit masks; what is done with the
// covered pixels (raster operations, brushes, clipping) stays with the context.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi::internal {

struct Coverage {
  Rect bounds;                 // device pixels
  std::vector<uint8_t> cells;  // bounds.Width() x bounds.Height(), 1 = covered
  bool At(int32_t x, int32_t y) const {
    if (x < bounds.left || y < bounds.top || x >= bounds.right || y >= bounds.bottom) return false;
    return cells[static_cast<size_t>(y - bounds.top) * bounds.Width() + (x - bounds.left)] != 0;
  }
};

// Largest side of a coverage mask; shapes beyond it are cut to it around the limit box.
inline constexpr int32_t kMaxCoverageSide = 1 << 14;

// The pixels the points span, widened by margin on every side (right and bottom excluded).
// points must not be empty.
Rect BoundsOf(const std::vector<Point>& points, int32_t margin);
// The interior of a polygon (pixel centres inside, by the fill mode), within limit. With
// outlined set the pixels whose centres lie inside the polygon through the points' pixel
// centres are covered as well: that is where a 1-pixel outline through the points runs, so
// the fill meets it on slanted edges instead of leaving a row of pixels between them.
Coverage FillPolygon(const std::vector<Point>& points, int fill_mode, const Rect& limit,
                     bool outlined = false);
// The interior of the ellipse inscribed in the box (right and bottom excluded).
Coverage FillEllipse(const Rect& box, const Rect& limit);
// A stroke of the given width along the points, with round caps and joins.
Coverage StrokePath(const std::vector<Point>& points, bool closed, int32_t width,
                    const Rect& limit);
// The 1-pixel outline of the ellipse inscribed in the box.
Coverage StrokeEllipse(const Rect& box, int32_t width, const Rect& limit);

}  // namespace platform::gdi::internal
