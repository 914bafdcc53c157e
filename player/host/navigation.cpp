#include "player/host/navigation.h"

#include <cmath>

namespace plenar {

std::vector<uint8_t> ButtonsInPostOrder(uint8_t bits) {
  std::vector<uint8_t> order;
  for (const uint8_t button : {kButtonLeft, kButtonRight, kButtonMiddle}) {
    if (bits & button) order.push_back(button);
  }
  return order;
}

bool NavigationState::SetNavigation(int kind) {
  const int before = current;
  current = kind >= kNavigateRotateXY && kind <= kNavigateZoom ? kind : fallback;
  return current != before;
}

int NavigationCursor(int kind) {
  switch (kind) {
    case kNavigateRotateXY:
      return kCursorRotateXY;
    case kNavigateRotateZ:
      return kCursorRotateZ;
    case kNavigateMove:
      return kCursorMove;
    case kNavigateZoom:
      return kCursorZoom;
    case kNavigateLink:
      return kCursorLink;
    default:
      return kCursorArrow;
  }
}

Spin RotateXYSpin(int32_t dx, int32_t dy) {
  Spin spin;
  if (dx == 0 && dy == 0) return spin;
  // The drag seen as a turn of the viewing direction (0, 0, 1) towards (dx, -dy) at a
  // distance of 1024 pixels; its axis is the cross product, its angle the arcsine.
  const float x = static_cast<float>(dx);
  const float y = -static_cast<float>(dy);
  const float length = std::sqrt(x * x + y * y + 1048576.0f);
  const float vx = x / length;
  const float vy = y / length;
  const float cx = vy;
  const float cy = -vx;
  const float c_squared = cx * cx + cy * cy;
  // The smallest normal float keeps the division finite however short the product is.
  const float norm = std::sqrt(c_squared + 1.1754944e-38f);
  spin.axis[0] = cx / norm;
  spin.axis[1] = cy / norm;
  spin.axis[2] = 0.0f;
  spin.speed = 4.0f * std::asin(std::sqrt(c_squared));
  return spin;
}

Spin RotateZSpin(int32_t dx, int32_t dy) {
  Spin spin;
  if (dx == 0 && dy == 0) return spin;
  spin.axis[2] = 1.0f;
  spin.speed = static_cast<float>(dx) * 0.0061359233f;  // pi / 512 per pixel
  return spin;
}

float ZoomStep(float distance, int32_t dy) {
  const float zoomed = distance - static_cast<float>(dy) * 0.002f;
  return zoomed < 0.01f ? 0.01f : zoomed;
}

}  // namespace plenar
