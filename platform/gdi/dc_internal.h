// What the context's drawing and its text share inside this folder.
#pragma once

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gdi/coverage.h"
#include "platform/gdi/gdi.h"

namespace platform::gdi {

class DcAccess {
 public:
  static int32_t CharExtra(const Dc& dc) { return dc.char_extra_; }
  static void SetCurrent(Dc& dc, Point p) { dc.current_ = p; }
  static uint32_t* StylePos(Dc& dc) { return &dc.style_pos_; }
  static void ResetStyle(Dc& dc) { dc.style_pos_ = 0; }
  static bool Recording(const Dc& dc) { return dc.path_recording_; }
  static internal::MetafileRecorder* Metafile(const Dc& dc) { return dc.metafile_.get(); }
  static const std::optional<Region>& Clip(const Dc& dc) { return dc.clip_; }
  // Appends a figure (device coordinates) to the path being recorded.
  static void AddFigure(Dc& dc, std::vector<Point> points, bool closed) {
    if (points.size() < 2) return;
    dc.path_.push_back(std::move(points));
    dc.path_closed_.push_back(closed);
  }
};

namespace internal {

// Regions handed to pixman for a set operation: the work a region operation costs.
extern std::atomic<uint64_t> pixman_regions_built;
// Rectangles of the regions pixman gave back.
extern std::atomic<uint64_t> pixman_rects_out;
// Pixels of the text cells drawn: the work glyph rendering costs.
extern std::atomic<uint64_t> text_cell_pixels;
// Text layouts made to measure or draw, and the bytes they held: the work text costs
// before any pixel.
extern std::atomic<uint64_t> text_layouts;
extern std::atomic<uint64_t> text_layout_bytes;
// Bytes of laid-out text walked to find where characters stand.
extern std::atomic<uint64_t> text_position_bytes;

// Whether a ROP3 (its index, bits 16..23 of the code) reads the source or the pattern.
inline bool RopUsesSource(uint8_t rop) { return ((rop ^ (rop >> 2)) & 0x33) != 0; }
inline bool RopUsesPattern(uint8_t rop) { return ((rop ^ (rop >> 4)) & 0x0F) != 0; }

// Writes raw (the target's pixel value of a colour) to every covered pixel that the
// context may draw, through the context's ROP2 when use_rop2, else as a copy. Coverage
// is in device coordinates.
void PaintCoverage(Dc& dc, const Coverage& coverage, ColorRef color, bool use_rop2);
// Fills a device rectangle with a colour, as a copy.
void FillDeviceRect(Dc& dc, const Rect& device, ColorRef color);
// The target's bounds in device coordinates (empty for the display).
Rect TargetBounds(const Dc& dc);

}  // namespace internal
}  // namespace platform::gdi
