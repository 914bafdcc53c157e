/*
 * Exercises the in-memory window system through its public calls: window life and geometry, bitmap
 * copies, regions, palettes, size limits and use from several threads. The tests create a window,
 * draw through a device context or FillClosedLook, then read back with GetPicture, which covers
 * the client area, or GetSizedPicture, which also tells where the kept part lies. Expected pixels
 * are worked out in the tests by their own arithmetic. The display depth belongs to no single
 * window, so the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {
namespace {

TEST(MemoryWindowsTest, IdsRectanglesAndDeadWindows) {
  const WindowId a = CreateWindow(100, 50, 40, 30);
  const WindowId b = CreateWindow(0, 0, 10, 10);
  EXPECT_NE(a, 0u);
  EXPECT_GT(b, a);
  Rect rect;
  ASSERT_TRUE(GetClientRect(a, &rect));
  EXPECT_EQ(rect.right, 40);
  EXPECT_EQ(rect.bottom, 30);
  // The point just past the client's bottom right corner still converts, since only the window
  // origin is added: 100 + 40 = 140 and 50 + 30 = 80.
  int32_t x = 40, y = 30;
  ASSERT_TRUE(ClientToScreen(a, &x, &y));
  EXPECT_EQ(x, 140);
  EXPECT_EQ(y, 80);
  // Resizing keeps the top left corner and moves the other two edges: right is 100 + 20 = 120,
  // bottom is 50 + 5 = 55.
  ASSERT_TRUE(ResizeWindow(a, 20, 5));
  ASSERT_TRUE(GetWindowRect(a, &rect));
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.right, 120);
  EXPECT_EQ(rect.bottom, 55);
  // Hidden windows keep their picture.
  EXPECT_TRUE(IsWindowVisible(a));
  ASSERT_TRUE(ShowWindow(a, false));
  EXPECT_FALSE(IsWindowVisible(a));
  // 100 is 20 x 5, the size after the resize, not the 40 x 30 the window began with.
  EXPECT_EQ(GetPicture(a).size(), 100u);
  ASSERT_TRUE(ShowWindow(a, true));
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_TRUE(DestroyWindow(a));
  // With the window destroyed, its id must make calls fail by their return value: false, 0 or an
  // empty picture.
  EXPECT_FALSE(ShowWindow(a, true));
  EXPECT_FALSE(IsWindowVisible(a));
  EXPECT_FALSE(GetClientRect(a, &rect));
  EXPECT_FALSE(ResizeWindow(a, 1, 1));
  EXPECT_EQ(GetDC(a), 0u);
  EXPECT_TRUE(GetPicture(a).empty());
  EXPECT_GT(CreateWindow(0, 0, 1, 1), b);  // ids are never reused
  DestroyWindow(b);
}

// A 4 x 3 top-down bitmap of the format whose pixel (col, row) is colour(col, row),
// copied as the presenter copies a band: rows 1-2, columns 1-2.
TEST(MemoryWindowsTest, TopDownBitmapsOfEveryDepth) {
  // Multiplication binds tighter than &, so the mask comes last. It clears the low three bits of
  // each channel, so five bits hold a channel without loss. Pixel (1, 1) is 6 * 0x102030 =
  // 0x60C120, masked to 0x60C020.
  const auto colour = [](int col, int row) {
    return 0x102030u * static_cast<uint32_t>(1 + col + 4 * row) & 0xF8F8F8u;
  };
  for (uint16_t bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const WindowId window = CreateWindow(0, 0, 4, 3);
    // Rows are rounded up to a multiple of 4 bytes. Four pixels take 4, 8, 12 and 16 bytes at the
    // four depths, so there is no padding here.
    const size_t pitch = ((4 * bits + 31) / 32) * 4;
    std::vector<uint8_t> data(pitch * 3, 0);
    std::vector<uint8_t> table;
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 4; ++col) {
        const uint32_t c = colour(col, row);
        uint8_t* p = data.data() + row * pitch;
        if (bits == 8) {
          // The index must be taken before the insert, while size / 4 is still the number of the
          // entry about to be added. Each pixel gets its own entry, 0 to 11, stored blue first.
          p[col] = static_cast<uint8_t>(table.size() / 4);
          table.insert(table.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c >> 16), 0});
        } else if (bits == 16) {
          // Five bits for each channel: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4.
          const uint16_t v = static_cast<uint16_t>(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 |
                                                   ((c >> 3) & 31));
          std::memcpy(p + 2 * col, &v, 2);
        } else if (bits == 24) {
          p[3 * col] = static_cast<uint8_t>(c);
          p[3 * col + 1] = static_cast<uint8_t>(c >> 8);
          p[3 * col + 2] = static_cast<uint8_t>(c >> 16);
        } else {
          std::memcpy(p + 4 * col, &c, 4);
        }
      }
    }
    // The negative height marks the rows as top-down. The header points into table, so it is built
    // after the last insert, which could move the storage. At depths other than 8 the table is
    // empty and its count is 0.
    BitmapHeader header{4, -3, bits, table.data(), static_cast<uint32_t>(table.size() / 4)};
    const DcHandle dc = GetDC(window);
    // Rows 1-2 (bottom = 2): y_src = height - bottom - 1 = 0.
    EXPECT_EQ(SetDIBitsToDevice(dc, 1, 1, 2, 2, 1, 0, 0, 3, data.data(), header), 2);
    ReleaseDC(window, dc);
    const std::vector<uint32_t> picture = GetPicture(window);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 4; ++col) {
        const bool inside = row >= 1 && col >= 1 && col <= 2;
        // A new window is all 0, so every pixel outside the copied band must still be 0.
        uint32_t want = inside ? colour(col, row) : 0;
        if (bits == 16 && inside) {
          // Five bits become eight by repeating the top bits at the bottom, so 31 gives 255 rather
          // than 248. A channel of 0x60 is 12 in five bits and comes back as 0x63.
          const auto widen = [](uint32_t c8) {
            const uint32_t c = c8 >> 3;
            return (c << 3) | (c >> 2);
          };
          want = widen(want >> 16 & 0xFF) << 16 | widen(want >> 8 & 0xFF) << 8 | widen(want & 0xFF);
        }
        EXPECT_EQ(picture[row * 4 + col], want) << row << "," << col;
      }
    }
    DestroyWindow(window);
  }
}

// Copies that start and end outside the bitmap, the window and its seen part, for each
// depth: every window pixel must be the bitmap pixel that lands on it, or stay as it was.
TEST(MemoryWindowsTest, CopiesClippedOnEverySide) {
  constexpr int32_t kBitmapWidth = 7, kBitmapHeight = 5;
  // x, y, w and h place the copy in the window. x_src is counted from the bitmap's left, y_src
  // from its bottom row. Without a region the whole window is seen.
  struct Copy {
    const char* name;
    int32_t x, y, w, h, x_src, y_src;
    std::optional<Rect> region;
  } copies[] = {
      {"whole", 0, 0, 7, 5, 0, 0, std::nullopt},
      {"into the middle", 3, 2, 7, 5, 0, 0, std::nullopt},
      {"left of and above the window", -3, -2, 7, 5, 0, 0, std::nullopt},
      {"past the window's right and bottom", 6, 4, 7, 5, 0, 0, std::nullopt},
      {"source offset, band", 1, 1, 4, 3, 2, 1, std::nullopt},
      {"wider than the bitmap", 0, 0, 12, 8, -2, -1, std::nullopt},
      {"source past the bitmap's right", 0, 0, 5, 5, 5, 0, std::nullopt},
      {"seen part inside", -1, 0, 9, 5, 0, 0, Rect{2, 1, 6, 4}},
      {"seen part at the right edge", 2, 1, 7, 5, 0, 0, Rect{5, 0, 9, 6}},
      {"nothing seen of it", 0, 0, 7, 5, 0, 0, Rect{8, 0, 9, 6}},
  };
  for (int bits : {8, 16, 24, 32}) {
    // Seven pixels take 7, 14 and 21 bytes at the first three depths, padded to 8, 16 and 24, so
    // stepping by width instead of pitch would read wrong rows.
    const size_t pitch = ((kBitmapWidth * bits + 31) / 32) * 4;
    std::vector<uint8_t> data(pitch * kBitmapHeight);
    // Values wrap at 256, but 37 is odd and the buffer holds at most 140 bytes, so no byte value
    // repeats and a shifted copy shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    // A palette shorter than the indices: indices past it are black.
    std::vector<uint8_t> table(4 * 200);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 13 + 5);
    const BitmapHeader header{kBitmapWidth, -kBitmapHeight, static_cast<uint16_t>(bits),
                              table.data(), 200};
    // The colour of bitmap pixel (sx, sy), top-down.
    const auto pixel = [&](int32_t sx, int32_t sy) -> uint32_t {
      const uint8_t* q = data.data() + sy * pitch;
      switch (bits) {
        case 8:
          return q[sx] < 200
                     ? (table[4 * q[sx] + 2] << 16 | table[4 * q[sx] + 1] << 8 | table[4 * q[sx]])
                     : 0u;
        case 16: {
          // The low byte comes first. Bit 15 may be set by the fill pattern and is dropped by the
          // masks.
          const uint32_t p = q[2 * sx] | q[2 * sx + 1] << 8;
          const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
          return widen(p >> 10 & 31) << 16 | widen(p >> 5 & 31) << 8 | widen(p & 31);
        }
        case 24:
          return q[3 * sx] | q[3 * sx + 1] << 8 | q[3 * sx + 2] << 16;
        default:
          // The fourth byte is filled by the pattern too, but must not reach the picture.
          return (q[4 * sx] | q[4 * sx + 1] << 8 | q[4 * sx + 2] << 16);
      }
    };
    for (const Copy& c : copies) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bits) + " bits");
      constexpr int32_t kWidth = 9, kHeight = 6;
      const WindowId window = CreateWindow(0, 0, kWidth, kHeight);
      // The region goes on before the copy, because pixels outside it are not kept when they are
      // drawn.
      if (c.region) {
        ASSERT_TRUE(SetWindowRgn(window, &*c.region, false));
      }
      const DcHandle dc = GetDC(window);
      SetDIBitsToDevice(dc, c.x, c.y, c.w, c.h, c.x_src, c.y_src, 0, kBitmapHeight, data.data(),
                        header);
      ReleaseDC(window, dc);
      const SizedPicture picture = GetSizedPicture(window);
      for (int32_t py = 0; py < picture.height; ++py) {
        for (int32_t px = 0; px < picture.width; ++px) {
          // Picture coordinates start at the kept part, so left and top are added to get client
          // coordinates.
          const int32_t wx = picture.left + px, wy = picture.top + py;
          const int32_t j = wx - c.x, i = wy - c.y;
          // y_src counts from the bottom, hence the flip. For "source offset, band" the first row
          // is 5 - 1 - 3 = 1. For "wider than the bitmap" it is 5 + 1 - 8 = -2, so window rows 0
          // and 1 stay black.
          const int32_t sx = c.x_src + j, sy = kBitmapHeight - c.y_src - c.h + i;
          const bool lands = j >= 0 && j < c.w && i >= 0 && i < c.h && sx >= 0 &&
                             sx < kBitmapWidth && sy >= 0 && sy < kBitmapHeight;
          EXPECT_EQ(picture.pixels[py * picture.width + px], lands ? pixel(sx, sy) : 0u)
              << wx << "," << wy;
        }
      }
      DestroyWindow(window);
    }
  }
}

TEST(MemoryWindowsTest, DepthAndPalette) {
  EXPECT_EQ(GetDisplayDepth(), 32);
  EXPECT_FALSE(SetDisplayDepth(12));
  const WindowId window = CreateWindow(0, 0, 2, 2);
  const DcHandle dc = GetDC(window);
  // The context was obtained before this change and must still report the new depth.
  ASSERT_TRUE(SetDisplayDepth(8));
  EXPECT_EQ(GetDeviceCaps(dc, kBitsPixel), 8);
  PaletteEntry entries[256];
  EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 256, entries), 256u);
  EXPECT_EQ(entries[215].red, 255);
  const PaletteHandle palette = CreatePalette(entries, 216);
  // The result is the palette selected before, and 0 means there was none.
  EXPECT_EQ(SelectPalette(dc, palette, true), 0u);
  EXPECT_EQ(RealizePalette(dc), 216u);
  ReleaseDC(window, dc);
  DeletePalette(palette);
  // The depth outlasts the window, so it goes back to the 32 that this test itself expects at its
  // start.
  SetDisplayDepth(32);
  DestroyWindow(window);
}

TEST(MemoryWindowsTest, CallsFromManyThreads) {
  const WindowId window = CreateWindow(0, 0, 8, 8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([window, t] {
      for (int i = 0; i < 200; ++i) {
        // Widths run from 8 to 12, and t shifts each thread's sequence. Results in the loop depend
        // on how the threads interleave, so none is checked.
        ResizeWindow(window, 8 + (i + t) % 5, 8);
        Rect rect;
        GetClientRect(window, &rect);
        GetPicture(window);
      }
    });
  }
  // Joining first keeps the window alive for all the calls above; the destroy must then find it
  // intact.
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(DestroyWindow(window));
}

// A page may ask for any size: a side out of range or a picture that cannot be had
// fails the call, leaves the window as it was and throws nothing.
TEST(MemoryWindowsTest, SizesOutOfRangeAreRefusedWithoutThrowing) {
  const WindowId window = CreateWindow(0, 0, 30, 20);
  ASSERT_NE(window, 0u);
  struct Case {
    int32_t width;
    int32_t height;
    bool ok;
  };
  // Zero is a valid side and kMaxWindowSide is the last accepted one. The product of the huge
  // sides does not fit in 32 bits. All refused sizes come first, so they are measured against the
  // starting 30 x 20.
  const Case kCases[] = {
      {-1, 10, false},           {10, -1000000, false},
      {kMaxWindowSide + 1, 1, false}, {1, kMaxWindowSide + 1, false},
      {1000000, 1000000, false}, {INT32_MAX, INT32_MAX, false},
      {kMaxWindowSide, 1, true}, {0, 0, true},
      {40, 25, true},
  };
  Rect before{0, 0, 30, 20};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(ResizeWindow(window, c.width, c.height), c.ok);
    const WindowId made = CreateWindow(0, 0, c.width, c.height);
    EXPECT_EQ(made != 0, c.ok);
    if (made) DestroyWindow(made);
    Rect rect;
    ASSERT_TRUE(GetClientRect(window, &rect));
    // Only an accepted size moves the expectation; after a refusal the checks below still want the
    // last good size.
    if (c.ok) before = {0, 0, c.width, c.height};
    EXPECT_EQ(rect.right, before.right);
    EXPECT_EQ(rect.bottom, before.bottom);
    // A very wide client is pictured only in part; the picture always has its own size.
    const SizedPicture picture = GetSizedPicture(window);
    EXPECT_EQ(picture.width, std::min(before.right, 4096));
    EXPECT_EQ(picture.height, std::min(before.bottom, 4096));
    EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * picture.height);
  }
  DestroyWindow(window);
  EXPECT_TRUE(GetSizedPicture(window).pixels.empty());
}

// The picture and its size come from one look: another thread resizing in between can
// never pair a picture with a size it does not have.
TEST(MemoryWindowsTest, SizedPicturesMatchTheirSizeWhileAnotherThreadResizes) {
  const WindowId window = CreateWindow(0, 0, 64, 48);
  std::atomic<bool> done{false};
  std::thread resizer([&] {
    // 97 and 53 share no factor, so width and height run through 5141 different pairs before
    // repeating.
    for (int i = 0; !done.load(); ++i) ResizeWindow(window, 8 + i % 97, 4 + i % 53);
  });
  int mismatched = 0;
  for (int i = 0; i < 20000; ++i) {
    const SizedPicture picture = GetSizedPicture(window);
    if (picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) ++mismatched;
  }
  // The flag must be set before the join, since the resizer's loop has no other end.
  done = true;
  resizer.join();
  EXPECT_EQ(mismatched, 0);
  DestroyWindow(window);
}

TEST(MemoryWindowsTest, RegionsBoundTheWindowAndSurviveResizing) {
  const WindowId window = CreateWindow(0, 0, 20, 10);
  Rect rect;
  EXPECT_FALSE(GetWindowRgn(window, &rect));
  const Rect region{4, 2, 12, 8};
  ASSERT_TRUE(SetWindowRgn(window, &region, false));
  ASSERT_TRUE(ResizeWindow(window, 30, 10));
  ASSERT_TRUE(GetWindowRgn(window, &rect));
  EXPECT_EQ(rect.left, 4);
  EXPECT_EQ(rect.bottom, 8);
  struct Case { int32_t x, y; bool in; };
  // Right and bottom edges are outside: column 11 is in and 12 is not, and row 8 is already out.
  const Case kCases[] = {{4, 2, true}, {11, 7, true}, {12, 7, false}, {3, 5, false},
                         {5, 8, false}, {-1, 3, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(PtInWindowRgn(window, c.x, c.y), c.in);
  }
  ASSERT_TRUE(SetWindowRgn(window, nullptr, false));
  EXPECT_FALSE(GetWindowRgn(window, &rect));
  // Without a region the window's own bounds decide, here 30 columns, 0 to 29.
  EXPECT_TRUE(PtInWindowRgn(window, 29, 9));
  EXPECT_FALSE(PtInWindowRgn(window, 30, 9));
  DestroyWindow(window);
  EXPECT_FALSE(SetWindowRgn(window, &region, false));
  EXPECT_FALSE(PtInWindowRgn(window, 5, 5));
}

// A page may make a window of the largest size and show a corner of it: the picture is
// kept for the seen part alone, wherever it lies, and follows the region and the size.
TEST(MemoryWindowsTest, PictureHoldsWhatTheRegionLeavesSeen) {
  const WindowId window = CreateWindow(0, 0, kMaxWindowSide, kMaxWindowSide);
  const Rect corner{5000, 7000, 5100, 7100};
  ASSERT_TRUE(SetWindowRgn(window, &corner, false));
  uint32_t pixels[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
  const BitmapHeader header{4, -2, 32, nullptr, 0};
  const DcHandle dc = GetDC(window);
  // Two rows of four pixels across the region's left edge: only those inside are kept.
  EXPECT_EQ(SetDIBitsToDevice(dc, 4998, 7000, 4, 2, 0, 0, 0, 2, pixels, header), 2);
  SizedPicture picture = GetSizedPicture(window);
  EXPECT_EQ(picture.width, 100);
  EXPECT_EQ(picture.height, 100);
  EXPECT_EQ(picture.left, 5000);
  EXPECT_EQ(picture.top, 7000);
  ASSERT_EQ(picture.pixels.size(), 100u * 100u);
  // The copy starts two columns left of the region, so 1 and 2 are dropped and 3 comes first.
  // Picture rows are 100 wide, so the second row starts at index 100 with 7.
  EXPECT_EQ(picture.pixels[0], 3u);
  EXPECT_EQ(picture.pixels[1], 4u);
  EXPECT_EQ(picture.pixels[100], 7u);

  struct Case {
    const char* name;
    std::optional<Rect> region;
    int32_t width, height;  // the window's new size
    Rect pictured;
    uint32_t at_5000_7000;  // the kept pixel, 0 where it left the picture
  } cases[] = {
      {"scrolled by one",
       Rect{4999, 7000, 5099, 7100},
       kMaxWindowSide,
       kMaxWindowSide,
       {4999, 7000, 5099, 7100},
       3},
      {"shrunk under it", Rect{4999, 7000, 5099, 7100}, 5050, 7050, {4999, 7000, 5050, 7050}, 3},
      {"out of sight", Rect{0, 0, 10, 10}, 5050, 7050, {0, 0, 10, 10}, 0},
      {"nothing seen", Rect{20, 20, 10, 10}, 5050, 7050, {0, 0, 0, 0}, 0},
      {"no region: the top left 4096", std::nullopt, 5050, 7050, {0, 0, 4096, 4096}, 0},
  };
  // The cases share one window and their order matters: the pixel with value 3 survives the first
  // two, is lost when the region moves away, and does not come back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetWindowRgn(window, c.region ? &*c.region : nullptr, false));
    ASSERT_TRUE(ResizeWindow(window, c.width, c.height));
    picture = GetSizedPicture(window);
    EXPECT_EQ(picture.left, c.pictured.left);
    EXPECT_EQ(picture.top, c.pictured.top);
    // A region with right below left, such as 20 to 10, must give an empty picture at 0, 0 and not
    // a negative size.
    EXPECT_EQ(picture.width, c.pictured.right - c.pictured.left);
    EXPECT_EQ(picture.height, c.pictured.bottom - c.pictured.top);
    EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * picture.height);
    // Turns client coordinates into picture ones: after "scrolled by one" the pixel sits at x =
    // 5000 - 4999 = 1, y = 0.
    const int32_t x = 5000 - picture.left, y = 7000 - picture.top;
    const bool kept = x >= 0 && y >= 0 && x < picture.width && y < picture.height;
    EXPECT_EQ(kept ? picture.pixels[static_cast<size_t>(y) * picture.width + x] : 0u,
              c.at_5000_7000);
  }
  // The client-anchored picture shows black where nothing is kept.
  const Rect part{2, 1, 5, 3};
  ASSERT_TRUE(ResizeWindow(window, 6, 4));
  ASSERT_TRUE(SetWindowRgn(window, &part, false));
  ASSERT_TRUE(FillClosedLook(window, Rect{0, 0, 6, 4}));
  const std::vector<uint32_t> whole = GetPicture(window);
  ASSERT_EQ(whole.size(), 24u);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      const bool seen = x >= 2 && x < 5 && y >= 1 && y < 3;
      // Within the seen part x - y runs from 0 to 3, so (2, 2) is its one black pixel and the
      // other five are white.
      const bool line = ((x - y) % 8 + 8) % 8 == 0;
      EXPECT_EQ(whole[static_cast<size_t>(y) * 6 + x], seen && !line ? 0xFFFFFFu : 0u)
          << x << "," << y;
    }
  }
  ReleaseDC(window, dc);
  DestroyWindow(window);
}

TEST(MemoryWindowsTest, ClosedLookIsWhiteWithDiagonalsEveryEightPixels) {
  const WindowId window = CreateWindow(0, 0, 20, 12);
  // Bounds reaching past the window are clipped; the pattern keeps the client origin.
  ASSERT_TRUE(FillClosedLook(window, Rect{-5, 1, 40, 12}));
  const std::vector<uint32_t> picture = GetPicture(window);
  int black = 0;
  for (int32_t y = 0; y < 12; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      const uint32_t p = picture[static_cast<size_t>(y) * 20 + x];
      if (y == 0) {
        EXPECT_EQ(p, 0u) << "row 0 lies outside the bounds";
        continue;
      }
      // % keeps the sign of a negative x - y, so 8 is added before the second %. At column 0, row
      // 1 gives 7, no line, and row 8 gives 0, a line.
      const bool line = ((x - y) % 8 + 8) % 8 == 0;
      EXPECT_EQ(p, line ? 0x000000u : 0xFFFFFFu) << x << "," << y;
      // Rows 1 to 3 and 8 to 11 add three each and rows 4 to 7 add two: 21 + 8 = 29.
      black += line;
    }
  }
  // Rows 1 to 11 of 20 columns: two or three diagonal pixels each.
  EXPECT_EQ(black, 29);
  EXPECT_FALSE(FillClosedLook(0xFFFFFF, Rect{0, 0, 1, 1}));
  DestroyWindow(window);
}

}  // namespace
}  // namespace platform::window
