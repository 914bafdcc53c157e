// The arithmetic of the player's mouse handling: which buttons a press or release concerns
// and in which order their events go out, and the built-in navigation's drag steps (spin
// from a rotating drag, pan, zoom) with the cursor of each navigation kind. The player
// applies the results to its view state under its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "player/behaviour/posted_event.h"

namespace plenar {

// Mouse buttons are encoded as the engine's pointer records encode them (kButtonLeft 2,
// kButtonRight 1, kButtonMiddle 4).

// Navigation kinds.
inline constexpr int kNavigateRotateXY = 1;
inline constexpr int kNavigateRotateZ = 2;
inline constexpr int kNavigateMove = 3;
inline constexpr int kNavigateZoom = 4;
inline constexpr int kNavigateLink = 5;

// Standard cursor kinds.
inline constexpr int kCursorArrow = 1;
inline constexpr int kCursorWait = 2;
inline constexpr int kCursorLink = 3;
inline constexpr int kCursorPressed = 4;
inline constexpr int kCursorMove = 5;
inline constexpr int kCursorRotateXY = 6;
inline constexpr int kCursorRotateZ = 7;
inline constexpr int kCursorZoom = 8;

// The buttons of `bits`, in the order their events are posted: left, right, middle.
std::vector<uint8_t> ButtonsInPostOrder(uint8_t bits);
// Buttons a press adds to the held mask, and buttons a release lets go of.
inline uint8_t NewButtons(uint8_t mask, uint8_t buttons) {
  return static_cast<uint8_t>(buttons & ~mask);
}
inline uint8_t ReleasedButtons(uint8_t mask, uint8_t held) {
  return static_cast<uint8_t>(mask & ~held);
}

// The current and default navigation kinds.
struct NavigationState {
  int current = kNavigateRotateXY;
  int fallback = kNavigateRotateXY;
  // Kinds 1 to 4 become current; any other value returns to the default kind. True when
  // the current kind changed.
  bool SetNavigation(int kind);
};
// The standard cursor of a navigation kind (the arrow for anything unknown).
int NavigationCursor(int kind);

struct Spin {
  float axis[3] = {0, 0, 0};
  float speed = 0;
};
// dx, dy: the previous position minus the new one. A still mouse stops the spin.
Spin RotateXYSpin(int32_t dx, int32_t dy);
Spin RotateZSpin(int32_t dx, int32_t dy);
// The pan matrix's x and y translation change for a move drag.
inline float PanStepX(int32_t dx) { return -static_cast<float>(dx) * 0.004f; }
inline float PanStepY(int32_t dy) { return static_cast<float>(dy) * 0.004f; }
// The zoom distance after a zoom drag; never below 0.01.
float ZoomStep(float distance, int32_t dy);

}  // namespace plenar
