// Windows, their device contexts and the screen's palette, as the renderer's presenters
// use them. This build keeps every window in memory: a window is a 32-bit id (never
// reused) with a client size, a position on screen and a picture of 0x00RRGGBB words
// that tests read back. Every call may come from any thread; a dead or unknown id is
// harmless (calls fail, nothing else).
#pragma once

#include <cstdint>
#include <vector>

namespace platform::window {

using WindowId = uint32_t;
using DcHandle = uintptr_t;
using PaletteHandle = uintptr_t;

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;
};

// A device-independent bitmap's header: a negative height is a top-down bitmap. 8-bit
// pixels index the colour table (blue, green, red, 0 per entry); 16-bit pixels are
// 5-5-5; 24-bit pixels are blue, green, red bytes; 32-bit pixels 0x00RRGGBB. Rows are
// padded to 4 bytes.
struct BitmapHeader {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 32;
  const uint8_t* colours = nullptr;  // 4 bytes per entry
  uint32_t colour_count = 0;
};

enum DeviceCap : int { kBitsPixel = 12 };

// A new window whose client area has the size and whose client origin lies at (x, y) on
// screen; 0 when a side is negative or above kMaxWindowSide, or the picture cannot be
// allocated.
WindowId CreateWindow(int32_t x, int32_t y, int32_t width, int32_t height);
bool DestroyWindow(WindowId window);
bool IsWindow(WindowId window);
// True when called on the thread that created the window (false for a dead one).
bool IsWindowThread(WindowId window);
// The largest client side, in pixels, a window may have: a picture is allocated whole.
inline constexpr int32_t kMaxWindowSide = 8192;
// New client size; the picture keeps what still fits, the rest is black. False, with the
// window as it was, for a negative side, a side above kMaxWindowSide or a picture that
// cannot be allocated.
bool ResizeWindow(WindowId window, int32_t width, int32_t height);
bool MoveWindow(WindowId window, int32_t x, int32_t y);
// (0, 0, width, height).
bool GetClientRect(WindowId window, Rect* out);
bool ClientToScreen(WindowId window, int32_t* x, int32_t* y);
// The client area on screen.
bool GetWindowRect(WindowId window, Rect* out);
// Shows or hides the window (windows start shown); false for a dead window. A hidden
// window keeps its picture and its messages; a backend that shows windows unmaps it. UI
// thread.
bool ShowWindow(WindowId window, bool show);
// False for a hidden or dead window.
bool IsWindowVisible(WindowId window);

// The screen's bits per pixel, 8 to 32 (32 at start; other values are refused).
bool SetDisplayDepth(int bits);
int GetDisplayDepth();

// A device context of the window (0 for a dead window); release every one obtained.
DcHandle GetDC(WindowId window);
void ReleaseDC(WindowId window, DcHandle dc);
int GetDeviceCaps(DcHandle dc, int cap);
// Copies entries of the system palette (the 216-colour cube and grey ramp of an 8-bit
// screen); the number copied.
uint32_t GetSystemPaletteEntries(DcHandle dc, uint32_t start, uint32_t count, PaletteEntry* out);
PaletteHandle CreatePalette(const PaletteEntry* entries, uint32_t count);
bool DeletePalette(PaletteHandle palette);
// Selects the palette into the DC; the previous one, or 0.
PaletteHandle SelectPalette(DcHandle dc, PaletteHandle palette, bool background);
uint32_t RealizePalette(DcHandle dc);
// Copies a w x h rectangle of a top-down bitmap to (x, y) of the window. (x_src, y_src)
// is the source rectangle's lower-left corner counted from the bitmap's bottom row, as
// for bottom-up bitmaps; start_scan must be 0 and lines the bitmap's height. Returns the
// number of lines copied, 0 on any error. Clipped to the window and the bitmap.
int SetDIBitsToDevice(DcHandle dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t x_src,
                      int32_t y_src, uint32_t start_scan, uint32_t lines, const void* bits,
                      const BitmapHeader& header);

// The window's picture, row by row: at most 4096 pixels a side from its top left corner,
// as no screen shows more; black where the window's region hides it (nothing is kept
// there); empty for a dead window.
std::vector<uint32_t> GetPicture(WindowId window);

// A picture with the size it was taken at and its place in the client area.
struct SizedPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width x height, row by row
  int32_t left = 0;              // client coordinates of the top left pixel
  int32_t top = 0;
};
// The picture and its size read together, so that a resize on another thread cannot pair
// one with the other's size: the part of the client area the window keeps a picture of
// (what its region leaves seen, at most 4096 pixels a side); empty (0 x 0) for a dead
// window or one of which nothing is seen.
SizedPicture GetSizedPicture(WindowId window);

// The window's region: the one rectangle of its client area (client coordinates) where it
// is seen and takes the mouse; null removes it (the whole window). False for a dead
// window. A backend that shows windows shapes the window to it; with redraw the window
// is invalidated.
bool SetWindowRgn(WindowId window, const Rect* region, bool redraw);
// The region, clipped to nothing outside the rectangle it was set to; false when the
// window has none (or is dead).
bool GetWindowRgn(WindowId window, Rect* out);
// Whether the client point lies in the window and in its region.
bool PtInWindowRgn(WindowId window, int32_t x, int32_t y);

// Paints the look of a window without a picture of its own into bounds (client
// coordinates, clipped to the window): white, crossed by black 1-pixel diagonals
// running down to the right every 8 pixels, aligned to the client origin (pixels where
// (x - y) is a multiple of 8). False for a dead window.
bool FillClosedLook(WindowId window, const Rect& bounds);

}  // namespace platform::window
