// Loader threads inflate at the same time: the process-wide state and the descriptor list
// are shared, so each call must be served whole before the next one starts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "player/codecs/inflate/inflater.h"
#include "player/codecs/inflate/memory_descriptor.h"
#include "testing/codecs/keyframe/packed_member.h"

namespace plenar {
namespace {

TEST(InflaterThreadsTest, ConcurrentCallsEachGetTheirOwnBytes) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 12;
  std::vector<std::vector<uint8_t>> data(kThreads);
  std::vector<std::vector<uint8_t>> members(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // Sizes beyond one window, so that calls would interleave their flushes.
    data[t] = tools::SmoothTrackBytes(20000 + 7000 * t, static_cast<uint32_t>(t));
    members[t] = tools::PackMember(data[t], 1 + 2 * t);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        InflateEnd end{};
        auto chain = InflateBuffer(members[t].data(), members[t].size(), data[t].size(), &end);
        if (chain == nullptr || end != InflateEnd::kComplete) {
          ++failures;
          continue;
        }
        std::vector<uint8_t> out(chain->available());
        size_t count = 0;
        chain->Read(out.data(), out.size(), &count);
        if (out != data[t]) ++failures;
        // Descriptors opened outside an inflation keep their own numbers.
        const int number = OpenMemoryDescriptor(nullptr, kMemoryDescriptorOutput, 0);
        if (number < 4 || CloseMemoryDescriptor(number) != 0) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(OpenMemoryDescriptorCount(), 0);
}

}  // namespace
}  // namespace plenar
