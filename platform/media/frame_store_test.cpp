/*
 * Exercises the frame store from a single thread with a tiny frame whose pixels all differ, so a
 * swapped row, column or channel changes the result. The tests follow a frame from Put to its
 * bottom-up copy, then cut the copy short, then offer frames whose stated layout must be refused.
 * Each refused case gets a fresh store, so a frame kept from an earlier case cannot hide a
 * failure.
 */
#include "platform/media/frame_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::media {
namespace {

// A 2 x 3 frame, rows `stride` bytes apart; pixel (x, y) is B = 10y + x, G = 100 + y,
// R = 200, x = 0xFF.
std::vector<uint8_t> MakeFrame(size_t stride) {
  // No pixel byte equals 0xAB, so gap bytes copied by mistake would show up in the comparison.
  std::vector<uint8_t> bytes(stride * 3, 0xAB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = &bytes[y * stride + x * 4];
      p[0] = static_cast<uint8_t>(10 * y + x);
      p[1] = static_cast<uint8_t>(100 + y);
      p[2] = 200;
      p[3] = 0xFF;
    }
  return bytes;
}

TEST(FrameStoreTest, GivesRowsBottomUpWithZeroPadding) {
  // Stride 8 is exactly one row of two pixels; stride 12 leaves four gap bytes after each row.
  // Both must give the same 24 bytes.
  for (size_t stride : {size_t{8}, size_t{12}}) {
    SCOPED_TRACE(stride);
    FrameStore store;
    const std::vector<uint8_t> frame = MakeFrame(stride);
    store.Put(2, 3, frame.data(), stride, frame.size(), 40000000);
    size_t size = 0;
    ASSERT_TRUE(store.Size(&size));
    ASSERT_EQ(size, 24u);
    std::vector<uint8_t> out(size);
    ASSERT_TRUE(store.CopyBottomUp(&size, out.data()));
    const std::vector<uint8_t> expected = {20, 102, 200, 0, 21, 102, 200, 0,   // bottom row
                                           10, 101, 200, 0, 11, 101, 200, 0,   //
                                           0,  100, 200, 0, 1,  100, 200, 0};  // top row
    EXPECT_EQ(out, expected);
    int64_t t = 0;
    ASSERT_TRUE(store.StreamTime(&t));
    EXPECT_EQ(t, 40000000);
  }
}

TEST(FrameStoreTest, CopiesNoMoreThanTheDestinationHolds) {
  FrameStore store;
  const std::vector<uint8_t> frame = MakeFrame(8);
  store.Put(2, 3, frame.data(), 8, frame.size(), -1);
  // The frame is 24 bytes in rows of 8: these sizes copy nothing, stop inside a pixel, stop inside
  // the second row, fall one byte short, and exceed the frame.
  for (size_t room : {size_t{0}, size_t{3}, size_t{10}, size_t{23}, size_t{100}}) {
    SCOPED_TRACE(room);
    // The extra byte keeps out[size] valid when the room is filled: with room 23 the vector has 24
    // bytes, and the last must still be 0xEE.
    std::vector<uint8_t> out(room + 1, 0xEE);
    size_t size = room;
    ASSERT_TRUE(store.CopyBottomUp(&size, out.data()));
    EXPECT_EQ(size, std::min<size_t>(room, 24));
    EXPECT_EQ(out[size], 0xEE);
  }
  int64_t t = 0;
  EXPECT_FALSE(store.StreamTime(&t));  // the frame came with no time
}

TEST(FrameStoreTest, DropsFramesThatDoNotHoldTheirRows) {
  struct Case {
    const char* name;
    int32_t width, height;
    size_t stride, size;
  };
  const std::vector<uint8_t> frame = MakeFrame(12);
  // The first case is one byte below the 12 * 2 + 8 = 32 needed, and the second has a stride below
  // the 8 bytes of a row. The huge width has a stride that fits its row, but its side is over the
  // limit and 36 bytes could not hold it either.
  const Case kCases[] = {
      {"short last row", 2, 3, 12, 31},
      {"stride below a row", 2, 3, 7, 36},
      {"zero width", 0, 3, 12, 36},
      {"negative height", 2, -3, 12, 36},
      {"huge width", 1 << 20, 1, 1u << 22, 36},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameStore store;
    store.Put(c.width, c.height, frame.data(), c.stride, c.size, 0);
    size_t size = 0;
    EXPECT_FALSE(store.Size(&size));
    // A null buffer will do here because the call must return false before it copies anything.
    EXPECT_FALSE(store.CopyBottomUp(&size, nullptr));
  }
  // The exact size is enough: the last row needs no padding after it.
  FrameStore store;
  // Same layout as the 31-byte case with one byte more, which pins the limit from both sides.
  store.Put(2, 3, frame.data(), 12, 32, 0);
  size_t size = 0;
  EXPECT_TRUE(store.Size(&size));
  store.Clear();
  EXPECT_FALSE(store.Size(&size));
}

}  // namespace
}  // namespace platform::media
