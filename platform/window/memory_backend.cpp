// The in-memory window system: windows, DCs and palettes in tables under one lock.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/window/messages.h"
#include "platform/window/native.h"
#include "platform/window/window_system.h"

namespace platform::window {
namespace {

// A full picture of 4096 x 4096 pixels at 4 bytes each takes 64 MiB. Repicture counts the limit
// from the seen part's corner but GetPicture from the client origin, so the two differ for a
// region that starts further in.
constexpr int32_t kMostPictured = 4096;

// The helpers here take no lock, so callers hold State::mutex. The window's own size can exceed
// what is pictured.
struct Window {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool visible = true;
  std::optional<Rect> region;  // client coordinates
  // What the window shows, made at its first drawing: the part of the client area that is
  // seen (its region), at most kMostPictured pixels a side from that part's top left
  // corner, as no screen shows more, whatever size a page or a form asked for. Pixels
  // outside it are drawn nowhere.
  Rect pictured;
  // Row by row, 0x00RRGGBB. Either empty (nothing drawn yet, which reads as black) or exactly
  // PictureWidth() x PictureHeight() pixels of the current pictured; At relies on that.
  std::vector<uint32_t> picture;
  int32_t PictureWidth() const { return pictured.right - pictured.left; }
  int32_t PictureHeight() const { return pictured.bottom - pictured.top; }
  std::vector<uint32_t>& Picture() {
    if (picture.empty())
      picture.assign(static_cast<size_t>(PictureWidth()) * PictureHeight(), 0);
    return picture;
  }
  bool Pictures(int64_t cx, int64_t cy) const {
    return cx >= pictured.left && cx < pictured.right && cy >= pictured.top && cy < pictured.bottom;
  }
  // The caller must have clipped to pictured, as nothing is checked here. With pictured {3, 2, 7,
  // 5}, client pixel (4, 3) is index (3 - 2) * 4 + (4 - 3) = 5. The first call allocates the
  // picture.
  uint32_t& At(int32_t cx, int32_t cy) {
    return Picture()[static_cast<size_t>(cy - pictured.top) * PictureWidth() +
                     (cx - pictured.left)];
  }
  // Moves the picture to the part now seen, keeping the pixels both parts show.
  void Repicture() {
    Rect part{0, 0, width, height};
    if (region) {
      part = {std::max(part.left, region->left), std::max(part.top, region->top),
              std::min(part.right, region->right), std::min(part.bottom, region->bottom)};
    }
    // An empty or inverted part becomes all zeros, so that no side is ever negative and two empty
    // parts compare equal below.
    if (part.right <= part.left || part.bottom <= part.top) part = {};
    // The sum is taken in 64 bits so that a large left cannot wrap. A part from 100 to 10000 ends
    // at 4196.
    part.right =
        static_cast<int32_t>(std::min<int64_t>(part.right, int64_t{part.left} + kMostPictured));
    part.bottom =
        static_cast<int32_t>(std::min<int64_t>(part.bottom, int64_t{part.top} + kMostPictured));
    const Rect old_part = pictured;
    // An unchanged part keeps its pixels without a copy, as when a window without a region grows
    // from 5000 to 6000 wide at the same height: both show columns 0 to 4095.
    if (part.left == old_part.left && part.top == old_part.top && part.right == old_part.right &&
        part.bottom == old_part.bottom) {
      return;
    }
    // Picture() allocates only when the vector is empty, and by the size in pictured. So the old
    // pixels are moved out, the vector is cleared and pictured is set before the first At below.
    std::vector<uint32_t> old = std::move(picture);
    picture.clear();
    pictured = part;
    if (old.empty()) return;
    const int32_t old_width = old_part.right - old_part.left;
    // Only the overlap is copied. Going from {0, 0, 8, 6} to {3, 2, 7, 5}, pixel (3, 2) moves from
    // index 19 to index 0. Without an overlap the picture stays empty, hence black.
    for (int32_t cy = std::max(part.top, old_part.top); cy < std::min(part.bottom, old_part.bottom);
         ++cy) {
      for (int32_t cx = std::max(part.left, old_part.left);
           cx < std::min(part.right, old_part.right); ++cx) {
        At(cx, cy) = old[static_cast<size_t>(cy - old_part.top) * old_width + (cx - old_part.left)];
      }
    }
  }
  std::thread::id thread;  // the creator, whose queue handles the window's messages
};

// Holds ids rather than pointers: once its window or palette is gone, the lookup simply fails.
// Window 0 stands for no window, since ids start at 1.
struct Dc {
  WindowId window = 0;
  PaletteHandle palette = 0;
};

// The mutex guards every field and is not recursive. Hooks, ForgetWindow and InvalidateRect are
// therefore called only after it is released; a hook that read a window back under it would
// deadlock.
struct State {
  std::mutex mutex;
  WindowId next_window = 1;
  // DCs and palettes draw from this one counter, so a handle of one kind is never also a handle of
  // the other. It starts at 1 because 0 reports failure.
  uintptr_t next_handle = 1;
  int depth = 32;
  std::map<WindowId, Window> windows;
  std::map<DcHandle, Dc> dcs;
  std::map<PaletteHandle, std::vector<PaletteEntry>> palettes;
};

State& GetState() {
  // Never destroyed: worker threads may still post or look up windows while the process exits.
  static State& state = *new State;
  return state;
}

// The 8-bit screen's palette: the colour cube in 0-215, a grey ramp above.
PaletteEntry SystemEntry(uint32_t i) {
  // Each channel has six steps of 51. Entry 100 is red 100 / 36 = 2, green 16 % 6 = 4, blue 100 %
  // 6 = 4, so (102, 204, 204). The ramp runs from 0 at entry 216 to 255 at entry 255; callers keep
  // i below 256.
  if (i < 216) {
    return {static_cast<uint8_t>(51 * (i / 36)), static_cast<uint8_t>(51 * (i / 6 % 6)),
            static_cast<uint8_t>(51 * (i % 6)), 0};
  }
  const uint8_t grey = static_cast<uint8_t>((i - 216) * 255 / 39);
  return {grey, grey, grey, 0};
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, and 0 stays 0.
uint32_t Widen5(uint32_t c) { return (c << 3) | (c >> 2); }

// Whether a window may take the size: a page may ask for any, and a refusal must reach the
// caller as a failure, not as an exception. The picture itself is made at first drawing,
// no larger than kMostPictured a side.
bool SidesInRange(int32_t width, int32_t height) {
  // Zero is allowed. Refusing negative sides here is what keeps the size computed in Picture()
  // from wrapping.
  return width >= 0 && height >= 0 && width <= kMaxWindowSide && height <= kMaxWindowSide;
}

}  // namespace

// Returns 0 for a refused size. The calling thread becomes the window's thread for good, which
// IsWindowThread checks.
WindowId CreateWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!SidesInRange(width, height)) return 0;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const WindowId id = s.next_window++;
  Window& w = s.windows[id];
  w.x = x;
  w.y = y;
  w.width = width;
  w.height = height;
  w.Repicture();
  w.thread = std::this_thread::get_id();
  return id;
}

// The window leaves the table first, so the hook and ForgetWindow run once per window, and
// IsWindow is already false by then. DCs on it stay until ReleaseDC, but drawing through them
// copies nothing.
bool DestroyWindow(WindowId window) {
  State& s = GetState();
  {
    std::lock_guard lock(s.mutex);
    if (s.windows.erase(window) == 0) return false;
  }
  if (native::Hooks* hooks = native::Current()) hooks->Destroyed(window);
  ForgetWindow(window);
  return true;
}

bool IsWindow(WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.windows.count(window) != 0;
}

bool IsWindowThread(WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  return it != s.windows.end() && it->second.thread == std::this_thread::get_id();
}

// Pixels inside both the old and the new size survive. A resize to 0 x 0 drops them all, so
// growing again starts from black. The hook is told even when the size is unchanged, unlike in
// MoveWindow and ShowWindow.
bool ResizeWindow(WindowId window, int32_t width, int32_t height) {
  if (!SidesInRange(width, height)) return false;
  State& s = GetState();
  std::unique_lock lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return false;
  Window& w = it->second;
  w.width = width;
  w.height = height;
  w.Repicture();
  // The reference w must not be used past this point, as another thread may destroy the window.
  lock.unlock();
  if (native::Hooks* hooks = native::Current()) hooks->Resized(window, width, height);
  return true;
}

// The picture is in client coordinates, so a move leaves it alone. Moving to the same place
// succeeds without telling the hooks.
bool MoveWindow(WindowId window, int32_t x, int32_t y) {
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return false;
    if (it->second.x == x && it->second.y == y) return true;
    it->second.x = x;
    it->second.y = y;
  }
  if (native::Hooks* hooks = native::Current()) hooks->Moved(window, x, y);
  return true;
}

// Only a flag: drawing does not look at it, so a hidden window's picture goes on being updated.
bool ShowWindow(WindowId window, bool show) {
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return false;
    if (it->second.visible == show) return true;
    it->second.visible = show;
  }
  if (native::Hooks* hooks = native::Current()) hooks->Shown(window, show);
  return true;
}

bool IsWindowVisible(WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  return it != s.windows.end() && it->second.visible;
}

// The size asked for, not the part pictured, so it can be larger than any picture of the window.
bool GetClientRect(WindowId window, Rect* out) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || !out) return false;
  *out = {0, 0, it->second.width, it->second.height};
  return true;
}

// Adds the window's position in place: for a window at (10, 20), client (2, 2) becomes (12, 22).
// Both pointers are checked before either value changes, so a failure leaves them as they were.
bool ClientToScreen(WindowId window, int32_t* x, int32_t* y) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || !x || !y) return false;
  *x += it->second.x;
  *y += it->second.y;
  return true;
}

bool GetWindowRect(WindowId window, Rect* out) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || !out) return false;
  const Window& w = it->second;
  *out = {w.x, w.y, w.x + w.width, w.y + w.height};
  return true;
}

// One depth for all DCs, reported by GetDeviceCaps. Pictures keep 32-bit pixels whatever it is.
bool SetDisplayDepth(int bits) {
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.depth = bits;
  return true;
}

int GetDisplayDepth() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.depth;
}

// Window 0 gives a DC that answers queries such as depth and system palette, while drawing through
// it returns 0.
DcHandle GetDC(WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  if (window != 0 && !s.windows.count(window)) return 0;
  const DcHandle dc = s.next_handle++;
  s.dcs[dc].window = window;
  return dc;
}

void ReleaseDC(WindowId, DcHandle dc) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.dcs.erase(dc);
}

int GetDeviceCaps(DcHandle dc, int cap) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  if (!s.dcs.count(dc) || cap != kBitsPixel) return 0;
  return s.depth;
}

// Stops at entry 255: a start of 250 with a count of 10 copies 6. The entries are the same at
// every display depth.
uint32_t GetSystemPaletteEntries(DcHandle dc, uint32_t start, uint32_t count, PaletteEntry* out) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  if (!s.dcs.count(dc) || !out) return 0;
  uint32_t copied = 0;
  for (uint32_t i = start; i < 256 && copied < count; ++i) out[copied++] = SystemEntry(i);
  return copied;
}

// The entries are copied, so the caller may free its array afterwards.
PaletteHandle CreatePalette(const PaletteEntry* entries, uint32_t count) {
  if (!entries || count == 0 || count > 256) return 0;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const PaletteHandle handle = s.next_handle++;
  s.palettes[handle].assign(entries, entries + count);
  return handle;
}

// A DC may still have the palette selected. Its handle then matches nothing and RealizePalette
// returns 0.
bool DeletePalette(PaletteHandle palette) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.palettes.erase(palette) != 0;
}

// A result of 0 means either failure or that nothing was selected before. Palette 0 is refused
// like any unknown handle.
PaletteHandle SelectPalette(DcHandle dc, PaletteHandle palette, bool) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.dcs.find(dc);
  if (it == s.dcs.end() || !s.palettes.count(palette)) return 0;
  const PaletteHandle previous = it->second.palette;
  it->second.palette = palette;
  return previous;
}

// Only reports the number of entries. Drawing takes its colours from the bitmap header, not from
// the selected palette.
uint32_t RealizePalette(DcHandle dc) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.dcs.find(dc);
  if (it == s.dcs.end()) return 0;
  auto palette = s.palettes.find(it->second.palette);
  return palette == s.palettes.end() ? 0 : static_cast<uint32_t>(palette->second.size());
}

// Copies a rectangle of a top-down bitmap into the window's picture. Returns the number of rows
// that lie in both, which can be fewer than h; a row counts even when none of its columns are
// shown.
int SetDIBitsToDevice(DcHandle dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t x_src,
                      int32_t y_src, uint32_t start_scan, uint32_t lines, const void* bits,
                      const BitmapHeader& header) {
  const int32_t width = header.width;
  const int32_t height = header.height < 0 ? -header.height : header.height;
  const int bpp = header.bits;
  // Only whole top-down bitmaps are taken: a negative height, and all scans in one call. The bits
  // must therefore hold every row of the bitmap, as no length is passed to check against.
  if (!bits || header.height >= 0 || width <= 0 || start_scan != 0 ||
      lines != static_cast<uint32_t>(height) || w <= 0 || h <= 0) {
    return 0;
  }
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (bpp == 8 && !header.colours) return 0;
  State& s = GetState();
  std::unique_lock lock(s.mutex);
  auto dc_it = s.dcs.find(dc);
  if (dc_it == s.dcs.end()) return 0;
  auto it = s.windows.find(dc_it->second.window);
  if (it == s.windows.end()) return 0;
  Window& window = it->second;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 = 4 words
  // gives 16 bytes.
  const size_t pitch = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  const auto* data = static_cast<const uint8_t*>(bits);
  int copied = 0;
  // y_src counts from the bitmap's bottom while its rows are stored from the top. With height 6,
  // y_src 1 and h 3, the stored rows shown are 2, 3 and 4.
  for (int32_t i = 0; i < h; ++i) {
    // Destination row y + i shows bottom-up row y_src + h - 1 - i of the bitmap.
    const int64_t source_row = static_cast<int64_t>(height) - y_src - h + i;
    const int64_t out_row = static_cast<int64_t>(y) + i;
    if (source_row < 0 || source_row >= height || out_row < window.pictured.top ||
        out_row >= window.pictured.bottom) {
      continue;
    }
    const uint8_t* row = data + static_cast<size_t>(source_row) * pitch;
    // The columns that both the bitmap and the picture hold, found once a row, so that the
    // frame's copy is one pass over each row.
    const int64_t first = std::max<int64_t>(
        {0, -static_cast<int64_t>(x_src), window.pictured.left - static_cast<int64_t>(x)});
    const int64_t end = std::min<int64_t>(
        {w, static_cast<int64_t>(width) - x_src, window.pictured.right - static_cast<int64_t>(x)});
    // Drawing 8 columns at x = -2 into a picture starting at 0 gives first = 2 and end = 8. Within
    // these bounds the source column is not negative and the output run stays in one picture row,
    // so the loops need no checks. A draw wholly outside never reaches At and allocates nothing.
    if (first < end) {
      uint32_t* out = &window.At(static_cast<int32_t>(x + first), static_cast<int32_t>(out_row));
      const size_t sx = static_cast<size_t>(x_src + first);
      const size_t n = static_cast<size_t>(end - first);
      switch (bpp) {
        case 8:
          for (size_t j = 0; j < n; ++j) {
            const uint8_t index = row[sx + j];
            uint32_t colour = 0;
            // An index past the colour table is drawn black instead of reading beyond it. Entries
            // are 4 bytes: blue, green, red and one ignored.
            if (index < header.colour_count) {
              const uint8_t* e = header.colours + 4 * index;
              colour =
                  (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
            }
            out[j] = colour;
          }
          break;
        case 16:
          for (size_t j = 0; j < n; ++j) {
            const uint8_t* q = row + 2 * (sx + j);
            const uint32_t p = q[0] | (static_cast<uint32_t>(q[1]) << 8);
            // Five bits a channel with the top bit ignored, so 0x7FFF becomes 0xFFFFFF.
            out[j] = (Widen5((p >> 10) & 31) << 16) | (Widen5((p >> 5) & 31) << 8) | Widen5(p & 31);
          }
          break;
        case 24:
          for (size_t j = 0; j < n; ++j) {
            const uint8_t* q = row + 3 * (sx + j);
            out[j] =
                q[0] | (static_cast<uint32_t>(q[1]) << 8) | (static_cast<uint32_t>(q[2]) << 16);
          }
          break;
        default:
          for (size_t j = 0; j < n; ++j) {
            uint32_t colour;
            // The caller's bits need not be aligned for a 32-bit read, hence memcpy. The top byte
            // is cleared to keep the picture's 0x00RRGGBB form.
            std::memcpy(&colour, row + 4 * (sx + j), 4);
            out[j] = colour & 0xFFFFFF;
          }
          break;
      }
    }
    ++copied;
  }
  // Read before the unlock, after which another thread may release the DC and invalidate dc_it.
  const WindowId target = dc_it->second.window;
  lock.unlock();
  if (native::Hooks* hooks = native::Current(); hooks && copied > 0) {
    // The rectangle as asked for, not clipped, so it may reach past the window.
    hooks->Changed(target, Rect{x, y, x + w, y + h});
  }
  return copied;
}

// Always laid out from the client origin, with black where the region hides the window. For an 8 x
// 6 window with region {3, 2, 7, 5} that is 48 pixels, 12 of them from the picture. An unknown
// window gives an empty vector.
std::vector<uint32_t> GetPicture(WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return {};
  Window& w = it->second;
  const int32_t width = std::min(w.width, kMostPictured),
                height = std::min(w.height, kMostPictured);
  if (w.pictured.left == 0 && w.pictured.top == 0 && w.PictureWidth() == width &&
      w.PictureHeight() == height) {
    return w.Picture();
  }
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
  for (int32_t cy = w.pictured.top; cy < std::min(w.pictured.bottom, height); ++cy) {
    for (int32_t cx = w.pictured.left; cx < std::min(w.pictured.right, width); ++cx) {
      out[static_cast<size_t>(cy) * width + cx] = w.At(cx, cy);
    }
  }
  return out;
}

// Only the seen part, with its client offset, so a caller can place it without the black
// surroundings GetPicture adds.
SizedPicture GetSizedPicture(WindowId window) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return {};
  Window& w = it->second;
  return {w.PictureWidth(), w.PictureHeight(), w.Picture(), w.pictured.left, w.pictured.top};
}

// The region is stored unclipped, so a later resize can uncover more of it. Pixels outside the new
// part are discarded: widening the region again shows black there until something is drawn.
bool SetWindowRgn(WindowId window, const Rect* region, bool redraw) {
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return false;
    if (region) {
      it->second.region = *region;
    } else {
      it->second.region.reset();
    }
    it->second.Repicture();
  }
  if (native::Hooks* hooks = native::Current()) hooks->RegionChanged(window, region);
  if (redraw) InvalidateRect(window, nullptr, true);
  return true;
}

bool GetWindowRgn(WindowId window, Rect* out) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || !it->second.region || !out) return false;
  *out = *it->second.region;
  return true;
}

// Tests the window's real size and region, not pictured, so points beyond the picture limit still
// hit. Right and bottom edges are outside.
bool PtInWindowRgn(WindowId window, int32_t x, int32_t y) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return false;
  const Window& w = it->second;
  if (x < 0 || y < 0 || x >= w.width || y >= w.height) return false;
  if (!w.region) return true;
  return x >= w.region->left && x < w.region->right && y >= w.region->top &&
         y < w.region->bottom;
}

bool FillClosedLook(WindowId window, const Rect& bounds) {
  State& s = GetState();
  std::unique_lock lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return false;
  Window& w = it->second;
  const Rect r{std::max(bounds.left, w.pictured.left), std::max(bounds.top, w.pictured.top),
               std::min(bounds.right, w.pictured.right),
               std::min(bounds.bottom, w.pictured.bottom)};
  // Black where x - y is a multiple of 8, white elsewhere: (1, 9) gives 0xFFFFFFF8 & 7 = 0, a
  // line. The pattern hangs from the client origin, not from bounds, so neighbouring fills join
  // up.
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      // Unsigned difference: (x - y) & 7 is the pattern column for negative values too.
      const bool line = ((static_cast<uint32_t>(x) - static_cast<uint32_t>(y)) & 7) == 0;
      w.At(x, y) = line ? 0x000000 : 0xFFFFFF;
    }
  }
  lock.unlock();
  // Unlike in SetDIBitsToDevice, the hook gets the clipped rectangle, and nothing at all when it
  // is empty; the call still succeeds then.
  if (native::Hooks* hooks = native::Current(); hooks && r.right > r.left && r.bottom > r.top) {
    hooks->Changed(window, r);
  }
  return true;
}

}  // namespace platform::window
