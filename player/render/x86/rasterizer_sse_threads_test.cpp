#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "player/render/x86/rasterizer_sse.h"

namespace plenar {
namespace {

// Views on different threads pack clones of one prop at once: every packed group ends
// up with the one shared copy of the blocks, with the bytes that were packed, and the
// copies go when the last group lets go of them.
TEST(PackedBlocksThreadsTest, ClonesPackedOnManyThreadsShareOneCopy) {
  CPrimitiveGroup source;
  for (int i = 0; i < 37; ++i) {
    const float f = static_cast<float>(i);
    source.vertices.push_back({f, 2.0f * f, -f, 0.0f, 0.0f, 1.0f});
  }
  for (int i = 0; i + 2 < 37; ++i) {
    source.faces.push_back({0.5f, 0.0f, 0.0f, 1.0f,
                            {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1),
                             static_cast<uint16_t>(i + 2)}});
  }
  const size_t before = SharedPackedBlockCount();
  constexpr int kThreads = 4, kRounds = 50;
  std::vector<std::vector<std::unique_ptr<CPackedGroup>>> packed(kThreads);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        CPrimitiveGroup group = source;  // each view's own group of the same geometry
        for (int r = 0; r < kRounds; ++r) {
          auto p = std::make_unique<CPackedGroup>();
          if (PackGroup(group, p.get())) packed[t].push_back(std::move(p));
          // Some let go at once, so that arrays are dropped while others are found.
          if (r % 3 == 0) packed[t].pop_back();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  const CPackedGroup& first = *packed[0].front();
  for (const auto& list : packed) {
    for (const auto& p : list) {
      ASSERT_EQ(p->vertex_blocks.get(), first.vertex_blocks.get());
      ASSERT_EQ(p->face_blocks.get(), first.face_blocks.get());
      ASSERT_EQ(p->face_bits.get(), first.face_bits.get());
    }
  }
  EXPECT_EQ(first.vertex_blocks[9].y[0], 72.0f);
  EXPECT_EQ(first.face_blocks[8].vertices[2][2], 36);
  EXPECT_EQ(first.face_bits[8].lane[2], uint64_t{1} << 8 | uint64_t{1} << 9);
  // The vertex blocks, the face blocks and the face bits.
  EXPECT_EQ(SharedPackedBlockCount(), before + 3);
  packed.clear();
  EXPECT_EQ(SharedPackedBlockCount(), before);
}

}  // namespace
}  // namespace plenar
