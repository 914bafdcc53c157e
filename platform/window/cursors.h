// The mouse as the system sees it: the cursor's position on screen, the window that holds
// the capture, cursors (the standard arrow and hourglass, and 32-bit images with a
// hotspot) with the thread-wide show counter, and the metrics that size them. This build
// keeps it all in memory on a 1024 x 768 screen; every call may come from any thread and
// never waits for another window's work.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {

using CursorHandle = uintptr_t;

inline constexpr int kSmCxScreen = 0;
inline constexpr int kSmCyScreen = 1;
inline constexpr int kSmCxCursor = 13;
inline constexpr int kSmCyCursor = 14;
inline constexpr int kSmCyVScroll = 20;
inline constexpr int kSmCxHScroll = 21;
// 1024 and 768 for the screen, 32 for a cursor, 17 for the scroll bars' arrows; 0 for
// anything else.
int GetSystemMetrics(int index);

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// The cursor's position on screen (the centre at start).
bool GetCursorPos(Point* out);
// Moves it, clamped to the screen.
bool SetCursorPos(int32_t x, int32_t y);
bool ScreenToClient(WindowId window, Point* point);

// The window that gets every mouse message until released (0: none); the previous holder.
WindowId SetCapture(WindowId window);
bool ReleaseCapture();
WindowId GetCapture();

inline constexpr int kIdcArrow = 32512;
inline constexpr int kIdcIBeam = 32513;
inline constexpr int kIdcWait = 32514;
inline constexpr int kIdcCross = 32515;
inline constexpr int kIdcUpArrow = 32516;
inline constexpr int kIdcSizeNwse = 32642;
inline constexpr int kIdcSizeNesw = 32643;
inline constexpr int kIdcSizeWe = 32644;
inline constexpr int kIdcSizeNs = 32645;
inline constexpr int kIdcSizeAll = 32646;
inline constexpr int kIdcNo = 32648;
inline constexpr int kIdcHand = 32649;
// The name of a standard cursor's look (the CSS cursor names; "default" for the arrow);
// null for an unknown id.
const char* StandardCursorName(int id);
// The standard cursor (kept for the process; never destroyed); 0 for an unknown id.
CursorHandle LoadStandardCursor(int id);
// A cursor of width x height 0xAARRGGBB pixels, top row first, whose hotspot lies at
// (hot_x, hot_y); 0 for a bad size or a hotspot outside the image. The caller destroys it.
CursorHandle CreateArgbCursor(int32_t width, int32_t height, const uint32_t* pixels,
                              int32_t hot_x, int32_t hot_y);
bool DestroyCursor(CursorHandle cursor);
// Makes the cursor current (0 hides it); the previous one.
CursorHandle SetCursor(CursorHandle cursor);
CursorHandle GetCursor();
// Raises (show) or lowers the counter; the cursor shows while it is at least 0.
int ShowCursor(bool show);

// What a cursor looks like (for tests and backends): empty pixels for an unknown handle.
struct CursorImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t hot_x = 0;
  int32_t hot_y = 0;
  std::vector<uint32_t> pixels;
  int standard_id = 0;  // the standard cursor's id, or 0
};
CursorImage GetCursorImage(CursorHandle cursor);

}  // namespace platform::window
