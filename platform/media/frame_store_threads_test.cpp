#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// A seek waits for the frame a streaming thread hands in after it: each wait returns once
// that frame is there (and its time with it), and a wait with nothing coming gives up.
TEST(FrameStoreThreadsTest, WaitsEndWithTheFrameTheyWaitFor) {
  constexpr int32_t kWidth = 4, kHeight = 2;
  FrameStore store;
  std::vector<uint8_t> frame(kWidth * kHeight * 4, 7);
  EXPECT_FALSE(store.WaitPast(store.Serial(), std::chrono::milliseconds(0)));
  std::atomic<int> asked{-1};
  std::thread producer([&] {
    for (int k = 0; k < 200; ++k) {
      while (asked.load() != k) std::this_thread::yield();
      store.Put(kWidth, kHeight, frame.data(), kWidth * 4, frame.size(), k);
    }
  });
  for (int k = 0; k < 200; ++k) {
    const uint64_t serial = store.Serial();
    asked = k;
    ASSERT_TRUE(store.WaitPast(serial, std::chrono::seconds(30))) << k;
    int64_t time = -1;
    ASSERT_TRUE(store.StreamTime(&time));
    EXPECT_EQ(time, k);
  }
  producer.join();
}

}  // namespace
}  // namespace platform::media
