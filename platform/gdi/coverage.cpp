/*
 * Turns polygons, ellipses and stroked paths into masks with one byte per pixel by drawing them
 * with Cairo. The fill and stroke functions work out a bounding box and a callback that builds the
 * path, and pass both to Render. Render cuts the box to the limit, draws on a temporary surface
 * and copies the result into a Coverage. No state is kept between calls, and a shape with nothing
 * inside the limit gives an empty mask.
 */
#include "platform/gdi/coverage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace platform::gdi::internal {
namespace {

// Renders a path built by `build` (in device coordinates) into a one-bit mask covering the
// area box ∩ limit.
Coverage Render(Rect area, const Rect& limit, const std::function<void(cairo_t*)>& build,
                bool stroke, double width, int fill_mode) {
  Coverage out;
  area = Intersect(area, limit);
  if (area.IsEmpty()) return out;
  area.right = std::min(area.right, area.left + kMaxCoverageSide);
  area.bottom = std::min(area.bottom, area.top + kMaxCoverageSide);
  const int w = area.Width(), h = area.Height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  // If Cairo cannot provide the surface, the mask stays empty and the shape is simply not painted.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return out;
  }
  cairo_t* cr = cairo_create(surface);
  // Without antialiasing a pixel is either in or out, which the threshold below turns into 1 or 0.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Moves the box's corner to the surface's origin, so that the callbacks can go on using device
  // coordinates.
  cairo_translate(cr, -area.left, -area.top);
  build(cr);
  if (stroke) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, fill_mode == kWinding ? CAIRO_FILL_RULE_WINDING
                                                  : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // Cairo requires the flush before the pixels are read directly.
  cairo_surface_flush(surface);
  out.bounds = area;
  out.cells.assign(static_cast<size_t>(w) * h, 0);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo's rows may be longer than w, while the mask's rows are packed.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.cells[static_cast<size_t>(y) * w + x] = data[y * stride + x] >= 128 ? 1 : 0;
  cairo_surface_destroy(surface);
  return out;
}

// A unit circle is scaled to the radii. The scaling is undone before the caller strokes; otherwise
// the line width would be stretched too.
void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

}  // namespace

// The extra 1 makes right and bottom exclusive: the point (5, 5) with margin 1 gives {4, 4, 7, 7}.
Rect BoundsOf(const std::vector<Point>& points, int32_t margin) {
  Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point& p : points) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return {r.left - margin, r.top - margin, r.right + margin + 1, r.bottom + margin + 1};
}

Coverage FillPolygon(const std::vector<Point>& points, int fill_mode, const Rect& limit,
                     bool outlined) {
  if (points.size() < 3) return {};
  auto fill = [&](double shift) {
    return Render(
        BoundsOf(points, 1), limit,
        [&](cairo_t* cr) {
          cairo_move_to(cr, points[0].x + shift, points[0].y + shift);
          for (size_t i = 1; i < points.size(); ++i)
            cairo_line_to(cr, points[i].x + shift, points[i].y + shift);
          cairo_close_path(cr);
        },
        false, 0, fill_mode);
  };
  Coverage out = fill(0);
  if (!outlined) return out;
  // Both masks cover the same box: the half-pixel shift stays inside the margin.
  const Coverage centred = fill(0.5);
  // The second bound covers a failed second pass, whose mask has no cells.
  for (size_t i = 0; i < out.cells.size() && i < centred.cells.size(); ++i)
    out.cells[i] |= centred.cells[i];
  return out;
}

Coverage FillEllipse(const Rect& box, const Rect& limit) {
  if (box.IsEmpty()) return {};
  return Render(
      box, limit,
      [&](cairo_t* cr) {
        EllipsePath(cr, (box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0,
                    box.Width() / 2.0, box.Height() / 2.0);
      },
      false, 0, kWinding);
}

// The line reaches width / 2 beyond the points, so a margin of width holds it with its round caps.
Coverage StrokePath(const std::vector<Point>& points, bool closed, int32_t width,
                    const Rect& limit) {
  if (points.empty()) return {};
  // Pixel centres lie at half coordinates: the path runs through them.
  return Render(
      BoundsOf(points, width), limit,
      [&](cairo_t* cr) {
        cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
        for (size_t i = 1; i < points.size(); ++i)
          cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
        if (closed) cairo_close_path(cr);
      },
      true, width, kWinding);
}

// The path runs through the centres of the border pixels: a box from 0 to 10 has centre 5 and
// radius 4.5, so it spans 0.5 to 9.5. Half the line lies outside, hence the inflated area.
Coverage StrokeEllipse(const Rect& box, int32_t width, const Rect& limit) {
  if (box.IsEmpty()) return {};
  return Render(
      Inflate(box, width, width), limit,
      [&](cairo_t* cr) {
        EllipsePath(cr, (box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0,
                    (box.Width() - 1) / 2.0, (box.Height() - 1) / 2.0);
      },
      true, width, kWinding);
}

}  // namespace platform::gdi::internal
