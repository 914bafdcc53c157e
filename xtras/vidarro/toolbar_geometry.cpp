/*
 * Lays out the strip's areas and converts between the handle's pixels and media times. The results
 * live in the caller's ToolbarRects: CollectRects must fill the areas first, because placing,
 * stepping, dragging and timing the handle all measure from the slider's caps. Times are
 * multiplied by pixels in 64 bits and narrowed only at the end.
 */
#include "xtras/vidarro/toolbar_geometry.h"

#include <algorithm>

namespace vidarro {
namespace {

MoaRect Span(int32_t top, int32_t bottom, int32_t left, int32_t right) { return {top, left, bottom, right}; }

// The slider's pixels the handle's left edge travels over.
int64_t SliderTravel(const ToolbarRects& r) {
  return static_cast<int64_t>(r.right_cap.right) - r.left_cap.left - kHandleWidth;
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

bool IsInside(const MoaPoint& point, const MoaRect& rect) {
  return rect.left <= point.h && point.h <= rect.right && rect.top <= point.v && point.v <= rect.bottom;
}

void CollectRects(const MoaRect& sprite, int16_t width, ToolbarRects* r) {
  const int32_t l = sprite.left;
  const int32_t b = sprite.bottom;
  const int32_t w = width;
  // The top is a 16-bit coordinate, as the strip's rectangles have always been.
  const int32_t top = static_cast<int16_t>(b - kToolbarHeight);
  r->play = Span(top, b, l, l + 16);
  r->left_cap = Span(top, b, l + 16, l + 23);
  // The outer areas have fixed widths, so the track takes the remaining w - 61 pixels: 39 for a
  // width of 100.
  r->track = Span(top, b, l + 23, l + w - 38);
  r->right_cap = Span(top, b, l + w - 38, l + w - 31);
  r->back = Span(top, b, l + w - 31, l + w - 15);
  r->forward = Span(top, b, l + w - 15, l + w);
}

void CalculateHandlePosition(const MoaRect& sprite, int32_t t, int32_t d, bool tracking,
                             ToolbarRects* r) {
  if (d == 0) return;
  r->handle.top = sprite.bottom - kToolbarHeight;
  r->handle.bottom = sprite.bottom;
  // A drag keeps its horizontal place, yet the handle has already followed the sprite's bottom
  // edge.
  if (tracking) return;
  r->handle.left = Clamp32(r->left_cap.left + static_cast<int64_t>(t) * SliderTravel(*r) / d);
  r->handle.right = r->handle.left + kHandleWidth;
}

ToolbarZone ZoneOf(const ToolbarRects& r, const MoaPoint& point) {
  // Later tests win: a shared edge belongs to the area tested last (the slider last of all).
  ToolbarZone zone = kZoneNone;
  if (IsInside(point, r.play)) zone = kZonePlay;
  if (IsInside(point, r.back)) zone = kZoneBack;
  if (IsInside(point, r.forward)) zone = kZoneForward;
  if (IsInside(point, r.right_cap) || IsInside(point, r.left_cap) || IsInside(point, r.track)) {
    zone = kZoneSlider;
  }
  // The handle counts only within the slider: at its far right it covers 62 to 70 of a 100 pixel
  // strip, yet 70 is step back.
  if (zone == kZoneSlider && IsInside(point, r.handle)) zone = kZoneHandle;
  return zone;
}

void SliderStep(int32_t x, ToolbarRects* r) {
  const int32_t step = x < r->handle.left ? -kHandleWidth : kHandleWidth;
  // The max keeps the upper bound from falling below the lower one on narrow strips, which
  // std::clamp does not allow.
  r->handle.left = std::clamp(r->handle.left + step, r->left_cap.left, std::max(r->left_cap.left, r->right_cap.left));
  r->handle.right = r->handle.left + kHandleWidth;
}

void HandleTrackTo(int32_t x, ToolbarRects* r) {
  const int32_t low = static_cast<int16_t>(r->left_cap.left + 4);
  const int32_t high = std::max(low, static_cast<int32_t>(static_cast<int16_t>(r->right_cap.left + 4)));
  const int32_t middle = std::clamp(x, low, high);
  r->handle.left = middle - 4;
  r->handle.right = r->handle.left + kHandleWidth;
}

int32_t HandleTime(const ToolbarRects& r, int32_t d) {
  const int64_t travel = SliderTravel(r);
  // A strip too narrow for any travel would otherwise divide by zero or flip the sign.
  if (travel <= 0) return 0;
  return Clamp32((static_cast<int64_t>(r.handle.left) - r.left_cap.left) * d / travel);
}

}  // namespace vidarro
