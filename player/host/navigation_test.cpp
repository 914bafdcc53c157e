/*
 * Checks the mouse arithmetic with plain values, without a player or a window: button masks,
 * navigation kinds with their cursors, and drag steps. Drag distances are the previous position
 * minus the new one, so positive values mean left and up.
 */
#include "player/host/navigation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace plenar {
namespace {

TEST(NavigationTest, ButtonsGoOutLeftRightMiddle) {
  using Order = std::vector<uint8_t>;
  EXPECT_EQ(ButtonsInPostOrder(0), Order{});
  EXPECT_EQ(ButtonsInPostOrder(7), (Order{2, 1, 4}));
  // 5 is 4 + 1, middle and right; the right button still goes first.
  EXPECT_EQ(ButtonsInPostOrder(5), (Order{1, 4}));
  // Mask 2, then a press of 6: only the middle button is new; a release holding nothing
  // lets go of both.
  EXPECT_EQ(NewButtons(2, 6), 4);
  EXPECT_EQ(NewButtons(2, 2), 0);
  EXPECT_EQ(ButtonsInPostOrder(ReleasedButtons(6, 0)), (Order{2, 4}));
  EXPECT_EQ(ReleasedButtons(6, 7), 0);
}

TEST(NavigationTest, KindsAndTheirCursors) {
  NavigationState state;
  state.fallback = kNavigateMove;
  state.current = kNavigateMove;
  EXPECT_TRUE(state.SetNavigation(kNavigateZoom));
  EXPECT_FALSE(state.SetNavigation(kNavigateZoom));
  // Anything outside 1 to 4, link hover included, is the default kind.
  EXPECT_TRUE(state.SetNavigation(0));
  EXPECT_EQ(state.current, kNavigateMove);
  // The link kind falls back to the default, which is already current, so nothing changes.
  EXPECT_FALSE(state.SetNavigation(kNavigateLink));

  // Pairs of kind and cursor. The link kind has a cursor although SetNavigation never makes it
  // current.
  const int kCursors[][2] = {{0, 1}, {1, 6}, {2, 7}, {3, 5}, {4, 8}, {5, 3}, {6, 1}, {-1, 1}};
  for (const auto& [kind, cursor] : kCursors) EXPECT_EQ(NavigationCursor(kind), cursor) << kind;
}

TEST(NavigationTest, DragSteps) {
  const Spin still = RotateXYSpin(0, 0);
  EXPECT_EQ(still.speed, 0.0f);

  const Spin left = RotateXYSpin(1, 0);
  EXPECT_FLOAT_EQ(left.axis[0], 0.0f);
  EXPECT_FLOAT_EQ(left.axis[1], -1.0f);
  EXPECT_FLOAT_EQ(left.axis[2], 0.0f);
  EXPECT_FLOAT_EQ(left.speed, 4.0f * std::asin(1.0f / std::sqrt(1048577.0f)));

  const Spin up = RotateXYSpin(0, 3);  // the mouse went up three pixels
  EXPECT_FLOAT_EQ(up.axis[0], -1.0f);
  EXPECT_FLOAT_EQ(up.axis[1], 0.0f);

  // A 3-4-5 triangle: the drag is 500 pixels long.
  const Spin diagonal = RotateXYSpin(300, -400);
  EXPECT_NEAR(std::hypot(diagonal.axis[0], diagonal.axis[1]), 1.0f, 1e-6f);
  EXPECT_NEAR(diagonal.speed, 4.0f * std::asin(500.0f / std::sqrt(500.0f * 500 + 1048576)), 1e-5f);

  // The 9 has no effect: only dx turns the view about z.
  const Spin z = RotateZSpin(-2, 9);
  EXPECT_EQ(z.axis[2], 1.0f);
  EXPECT_FLOAT_EQ(z.speed, -2 * 0.0061359233f);
  EXPECT_EQ(RotateZSpin(0, 0).speed, 0.0f);

  EXPECT_FLOAT_EQ(PanStepX(10), -0.04f);
  EXPECT_FLOAT_EQ(PanStepY(10), 0.04f);

  EXPECT_FLOAT_EQ(ZoomStep(1.0f, 100), 0.8f);
  EXPECT_FLOAT_EQ(ZoomStep(1.0f, -100), 1.2f);
  // 0.02 - 2.0 would be negative, so the lower limit applies.
  EXPECT_EQ(ZoomStep(0.02f, 1000), 0.01f);
}

}  // namespace
}  // namespace plenar
