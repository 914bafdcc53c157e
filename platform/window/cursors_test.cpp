/*
 * Checks the in-memory mouse through its public calls: position and metrics, the capture and the
 * messages its moves post, and the life of cursor handles. The mouse state is shared by the whole
 * process, so the tests destroy the windows they create, release the capture and bring the show
 * counter back to where it started.
 */
#include "platform/window/cursors.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/messages.h"

namespace platform::window {
namespace {

TEST(CursorsTest, PositionCaptureAndMetrics) {
  EXPECT_EQ(GetSystemMetrics(kSmCxScreen), 1024);
  EXPECT_EQ(GetSystemMetrics(kSmCyScreen), 768);
  EXPECT_EQ(GetSystemMetrics(kSmCxCursor), 32);
  EXPECT_EQ(GetSystemMetrics(kSmCyCursor), 32);
  EXPECT_EQ(GetSystemMetrics(99), 0);

  const WindowId w = CreateWindow(100, 50, 64, 48);
  ASSERT_TRUE(SetCursorPos(130, 60));
  Point p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p, (Point{130, 60}));
  ASSERT_TRUE(ScreenToClient(w, &p));
  EXPECT_EQ(p, (Point{30, 10}));
  SetCursorPos(-5, 5000);
  GetCursorPos(&p);
  EXPECT_EQ(p, (Point{0, 767}));

  EXPECT_EQ(SetCapture(w), 0u);
  EXPECT_EQ(GetCapture(), w);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), 0u);
  SetCapture(w);
  // Destroyed while it holds the capture: the next query must report no holder, and the dead
  // window cannot take the capture again.
  DestroyWindow(w);
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(SetCapture(w), 0u);
  EXPECT_FALSE(ScreenToClient(w, &p));
}

// The window that loses the capture hears of it, with the new holder; one that keeps it or
// never had it hears nothing.
TEST(CursorsTest, LosingTheCapturePostsCaptureChanged) {
  const WindowId a = CreateWindow(0, 0, 8, 8);
  const WindowId b = CreateWindow(0, 0, 8, 8);
  // Takes the capture messages out of the window's queue and returns their lparams, so a second
  // call sees only what came later.
  const auto changes = [](WindowId w) {
    std::vector<int64_t> got;
    Message m;
    while (PeekMessage(&m, w, kWmCaptureChanged, kWmCaptureChanged, 1)) got.push_back(m.lparam);
    return got;
  };
  SetCapture(a);
  SetCapture(a);
  EXPECT_TRUE(changes(a).empty());
  SetCapture(b);
  EXPECT_EQ(changes(a), (std::vector<int64_t>{static_cast<int64_t>(b)}));
  ReleaseCapture();
  ReleaseCapture();
  // Two releases but one message: the second finds no holder to tell. The 0 says that no window
  // took over.
  EXPECT_EQ(changes(b), (std::vector<int64_t>{0}));
  EXPECT_TRUE(changes(a).empty());
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(CursorsTest, StandardAndImageCursors) {
  const CursorHandle arrow = LoadStandardCursor(kIdcArrow);
  EXPECT_NE(arrow, 0u);
  EXPECT_EQ(LoadStandardCursor(kIdcArrow), arrow);
  EXPECT_NE(LoadStandardCursor(kIdcWait), arrow);
  EXPECT_EQ(LoadStandardCursor(1), 0u);
  EXPECT_FALSE(DestroyCursor(arrow));

  // Six pixels fit the 3 x 2 cases. The refused rows try a hotspot one past the right edge, a
  // negative one and a zero width.
  const std::vector<uint32_t> pixels(6, 0xFF00FF00u);
  struct Case {
    int32_t width, height, hot_x, hot_y;
    bool made;
  };
  const Case kCases[] = {
      {3, 2, 1, 1, true}, {3, 2, 3, 0, false}, {3, 2, 0, -1, false}, {0, 2, 0, 0, false},
  };
  for (const Case& c : kCases) {
    const CursorHandle cursor = CreateArgbCursor(c.width, c.height, pixels.data(), c.hot_x, c.hot_y);
    EXPECT_EQ(cursor != 0, c.made);
    if (!cursor) continue;
    const CursorImage image = GetCursorImage(cursor);
    EXPECT_EQ(image.pixels, pixels);
    EXPECT_EQ(image.hot_x, c.hot_x);
    SetCursor(cursor);
    EXPECT_EQ(GetCursor(), cursor);
    EXPECT_TRUE(DestroyCursor(cursor));
    EXPECT_EQ(GetCursor(), 0u);
    EXPECT_TRUE(GetCursorImage(cursor).pixels.empty());
  }
  EXPECT_EQ(SetCursor(arrow), 0u);
  // An unknown handle still returns the previous cursor, and leaves none current.
  EXPECT_EQ(SetCursor(12345), arrow);
  EXPECT_EQ(GetCursor(), 0u);

  EXPECT_EQ(ShowCursor(false), -1);
  EXPECT_EQ(ShowCursor(false), -2);
  EXPECT_EQ(ShowCursor(true), -1);
  EXPECT_EQ(ShowCursor(true), 0);
}

}  // namespace
}  // namespace platform::window
