// The table caches are built on first use by whichever thread comes first: threads that
// start transforming at once must all see complete tables.
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/dsp/fft.h"

namespace plenar {
namespace {

std::vector<float> Transform(int order) {
  std::vector<float> data((size_t{1} << order) + 2);
  for (size_t i = 0; i + 2 < data.size(); ++i) data[i] = float((i * 37) % 11) - 5.0f;
  RealFft(data.data(), order, kFftForward);
  InverseRealFft(data.data(), order, kFftScale);
  ComplexFft(data.data(), order - 1, kFftForward | kFftScale);
  return data;
}

TEST(FftThreadsTest, FirstUseOnFourThreadsAtOnce) {
  constexpr int kMaxOrder = 13;
  std::vector<std::vector<std::vector<float>>> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &results] {
      for (int round = 0; round < 3; ++round) {
        for (int order = 2; order <= kMaxOrder; ++order) {
          // Each thread walks the sizes in its own order so that they meet on every one.
          const int o = t % 2 == 0 ? order : kMaxOrder + 2 - order;
          if (round == 0) results[t].push_back(Transform(o));
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < kMaxOrder - 1; ++i) {
      const int o = t % 2 == 0 ? i + 2 : kMaxOrder - i;
      EXPECT_EQ(results[t][i], Transform(o)) << "thread " << t << " order " << o;
    }
  }
}

}  // namespace
}  // namespace plenar
