#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/render/image24.h"
#include "player/render/image_test_util.h"
#include "tools/kvx-image/image_chunks.h"

namespace plenar {
namespace {

// A loader thread feeds an image a byte at a time while the drawing thread watches its
// change counter: rows stored before a change was counted are complete and visible to
// the thread that sees the count, and the counter only grows.
TEST(ImageThreadsTest, RowsBecomeVisibleThroughTheChangeCounter) {
  constexpr int kRows = 64;
  std::vector<testing::Bytes> rows(kRows, testing::Bytes(3 * 4));
  for (int r = 0; r < kRows; ++r) {
    for (int i = 0; i < 12; ++i) rows[r][i] = static_cast<uint8_t>(r * 12 + i + 1);
  }
  const testing::Bytes body =
      tools::Cat({testing::ImageHead("watched", 4, kRows), testing::DeltaRows(rows)});
  CImage24 image;
  std::thread loader([&] { tools::FeedProgressively(image, body, 1, kVersion0300); });
  int32_t last = 0;
  bool saw_first_row = false;
  // The counter moves on row 18 and every 18 rows after, and once more at the end.
  while (last < 4) {
    const int32_t count = image.GetChangeCount();
    ASSERT_GE(count, last);
    if (count >= 1 && !saw_first_row) {
      EXPECT_EQ(image.GetWidth(), 4);
      EXPECT_EQ(image.GetTexel(0, 0), 0xFF030201u);
      saw_first_row = true;
    }
    last = count;
    std::this_thread::yield();
  }
  loader.join();
  EXPECT_TRUE(saw_first_row);
  EXPECT_EQ(image.GetChangeCount(), 4);
}

}  // namespace
}  // namespace plenar
