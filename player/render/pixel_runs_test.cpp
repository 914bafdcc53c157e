#include "player/render/pixel_runs.h"

#include <gtest/gtest.h>

#include <vector>

namespace plenar {
namespace {

// Every length from 0 to 200 at every pixel alignment of source and destination: the
// SSE forms leave exactly the plain words, and nothing outside the run.
TEST(PixelRunsTest, SseFormsEqualThePlainOnes) {
  constexpr uint32_t kGuard = 0xDEADBEEFu;
  std::vector<uint32_t> source(220);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 0x9E3779B9u);
  for (int length = 0; length <= 200; ++length) {
    for (int to = 0; to < 4; ++to) {
      for (int from = 0; from < 4; ++from) {
        std::vector<uint32_t> plain(216, kGuard), sse(216, kGuard);
        CopyPixels32(plain.data() + to, source.data() + from, length, false);
        CopyPixels32(sse.data() + to, source.data() + from, length, true);
        ASSERT_EQ(sse, plain) << "copy of " << length << " at " << to << ", " << from;
        ASSERT_EQ(plain[to + length], kGuard);
      }
      std::vector<uint32_t> plain(216, kGuard), sse(216, kGuard);
      FillPixels32(plain.data() + to, length, 0x00123456u, false);
      FillPixels32(sse.data() + to, length, 0x00123456u, true);
      ASSERT_EQ(sse, plain) << "fill of " << length << " at " << to;
      if (length > 0) {
        ASSERT_EQ(plain[to + length - 1], 0x00123456u);
      }
    }
  }
}

}  // namespace
}  // namespace plenar
