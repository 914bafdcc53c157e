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

// The window's painter scales the frame while frames arrive: one frame per picture too.
TEST(FrameStoreThreadsTest, ScaledPicturesAreWholeFrames) {
  constexpr int32_t kWidth = 16, kHeight = 8;
  FrameStore store;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::vector<uint8_t> frame(kWidth * kHeight * 4);
    for (int k = 0; k < 2000; ++k) {
      std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(k % 200 + 1));
      store.Put(kWidth, kHeight, frame.data(), kWidth * 4, frame.size(), k);
    }
    done = true;
  });
  std::vector<uint32_t> picture;
  uint64_t last = 0;
  while (!done || last == 0) {
    const uint64_t serial = store.Serial();
    if (serial == last || !store.Scale(kWidth * 3, kHeight / 2, &picture)) continue;
    last = serial;
    ASSERT_EQ(picture.size(), size_t{kWidth * 3 * kHeight / 2});
    for (uint32_t p : picture) ASSERT_EQ(p, picture[0]);
  }
  producer.join();
}

}  // namespace
}  // namespace platform::media
