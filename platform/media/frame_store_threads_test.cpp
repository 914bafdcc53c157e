#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/media/frame_store.h"

namespace platform::media {
namespace {

// A streaming thread hands in frames of one solid value each while the UI thread reads:
// every copy must be one whole frame, never a mix of two.
TEST(FrameStoreThreadsTest, ReadersSeeWholeFrames) {
  constexpr int32_t kWidth = 32, kHeight = 16;
  constexpr size_t kBytes = kWidth * kHeight * 4;
  FrameStore store;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::vector<uint8_t> frame(kBytes);
    for (int k = 0; k < 2000; ++k) {
      std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(k % 200 + 1));
      store.Put(kWidth, kHeight, frame.data(), kWidth * 4, frame.size(), k);
    }
    done = true;
  });
  std::vector<uint8_t> out(kBytes);
  int reads = 0;
  while (!done || reads == 0) {
    size_t size = out.size();
    if (!store.CopyBottomUp(&size, out.data())) continue;
    ++reads;
    ASSERT_EQ(size, kBytes);
    for (size_t i = 0; i < kBytes; ++i) {
      if (i % 4 == 3) continue;
      ASSERT_EQ(out[i], out[0]) << i;
    }
  }
  producer.join();
}

}  // namespace
}  // namespace platform::media
