// The control strip's layout along the bottom 16 pixels of a sprite (play/pause, a slider
// with its handle, step back, step forward) and the slider's arithmetic between handle
// positions and media times. Shared by the sprite's strip and the dialog's preview strip.
#pragma once

#include <cstdint>

#include "platform/moa/moa_types.h"

namespace vidarro {

struct ToolbarRects {
  MoaRect play{}, back{}, forward{}, left_cap{}, track{}, right_cap{}, handle{};
};

// Where a point lies on the strip.
enum ToolbarZone : int {
  kZoneNone = 0,
  kZonePlay = 1,
  kZoneBack = 2,
  kZoneForward = 3,
  kZoneHandle = 4,
  kZoneSlider = 8,
};

inline constexpr int32_t kToolbarHeight = 16;
inline constexpr int32_t kToolbarMinWidth = 64;
inline constexpr int32_t kHandleWidth = 8;

// True when left <= h <= right and top <= v <= bottom: the edges belong to the rectangle.
bool IsInside(const MoaPoint& point, const MoaRect& rect);

// The strip's areas for the sprite rectangle and width; the handle is left as it is.
void CollectRects(const MoaRect& sprite, int16_t width, ToolbarRects* rects);

// Places the handle for time t of duration d (nothing when d is 0); unless tracking, its
// left follows the time.
void CalculateHandlePosition(const MoaRect& sprite, int32_t t, int32_t d, bool tracking,
                             ToolbarRects* rects);

ToolbarZone ZoneOf(const ToolbarRects& rects, const MoaPoint& point);

// A click on the slider: the handle moves 8 pixels towards x, kept on the slider.
void SliderStep(int32_t x, ToolbarRects* rects);
// A drag: the handle's middle follows x, kept on the slider.
void HandleTrackTo(int32_t x, ToolbarRects* rects);
// The media time at the handle's place for duration d. The handle may sit one pixel past
// the duration's place, so the time may pass d slightly.
int32_t HandleTime(const ToolbarRects& rects, int32_t d);

}  // namespace vidarro
