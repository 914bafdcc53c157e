#include "player/codecs/mesh/scratch_blocks.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec.h"
#include "testing/failing_allocator/failing_allocator.h"
#include "tools/mesh_io/mesh_file.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc::internal {
namespace {

TEST(ScratchBlocksTest, KeepsLargeBlocksWithinItsLimits) {
  if (!kScratchKeeps) GTEST_SKIP() << "blocks are not kept under AddressSanitizer";
  ReleaseKeptScratch();
  ASSERT_EQ(KeptScratchBytes(), 0u);
  struct Case {
    const char* what;
    size_t bytes;
    int blocks;
    size_t kept;  // bytes kept after all are freed
  };
  const Case cases[] = {
      {"small blocks go to the heap", kScratchMinBytes - 1, 4, 0},
      {"large blocks are kept", kScratchMinBytes, 3, 3 * kScratchMinBytes},
      {"no more blocks than the count allows", kScratchMinBytes, kScratchMaxBlocks + 5,
       kScratchMaxBlocks * kScratchMinBytes},
      {"no more bytes than the limit allows", kScratchMaxBytes / 2, 3, kScratchMaxBytes / 2 * 2},
      {"a block past the limit alone", kScratchMaxBytes + 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<void*> blocks;
    for (int b = 0; b < c.blocks; ++b) blocks.push_back(AllocateScratch(c.bytes));
    for (void* block : blocks) FreeScratch(block, c.bytes);
    EXPECT_EQ(KeptScratchBytes(), c.kept);
    // A request of the same size takes a kept block back: one the thread freed.
    if (c.kept > 0) {
      void* again = AllocateScratch(c.bytes);
      EXPECT_NE(std::find(blocks.begin(), blocks.end(), again), blocks.end());
      EXPECT_LT(KeptScratchBytes(), c.kept);
      FreeScratch(again, c.bytes);
    }
    ReleaseKeptScratch();
  }
}

TEST(ScratchBlocksTest, BlocksServeRequestsOfTheirSizeClassOnly) {
  if (!kScratchKeeps) GTEST_SKIP() << "blocks are not kept under AddressSanitizer";
  ReleaseKeptScratch();
  const size_t bytes = size_t{1} << 20;
  void* block = AllocateScratch(bytes);
  FreeScratch(block, bytes);
  // Twice the size is another class: a new block, the kept one stays.
  void* larger = AllocateScratch(2 * bytes);
  EXPECT_NE(larger, block);
  EXPECT_GT(KeptScratchBytes(), 0u);
  // A few bytes less rounds to the same class.
  void* same = AllocateScratch(bytes - 100);
  EXPECT_EQ(same, block);
  FreeScratch(same, bytes - 100);
  FreeScratch(larger, 2 * bytes);
  ReleaseKeptScratch();
}

TEST(ScratchBlocksTest, AThreadStartsWithNoneAndItsBlocksEndWithIt) {
  if (!kScratchKeeps) GTEST_SKIP() << "blocks are not kept under AddressSanitizer";
  ReleaseKeptScratch();
  FreeScratch(AllocateScratch(kScratchMinBytes), kScratchMinBytes);
  const long live_before = kvx_testing::LiveAllocations();
  std::thread worker([] {
    EXPECT_EQ(KeptScratchBytes(), 0u);
    FreeScratch(AllocateScratch(2 * kScratchMinBytes), 2 * kScratchMinBytes);
    EXPECT_EQ(KeptScratchBytes(), 2 * kScratchMinBytes);
  });
  worker.join();
  // The worker's kept block was deleted as it ended; this thread's is still here.
  EXPECT_EQ(kvx_testing::LiveAllocations(), live_before);
  EXPECT_EQ(KeptScratchBytes(), kScratchMinBytes);
  ReleaseKeptScratch();
}

TEST(ScratchBlocksTest, TheOldestBlocksGiveWayWhenFull) {
  if (!kScratchKeeps) GTEST_SKIP() << "blocks are not kept under AddressSanitizer";
  ReleaseKeptScratch();
  std::vector<void*> old;
  for (int b = 0; b < kScratchMaxBlocks; ++b) old.push_back(AllocateScratch(kScratchMinBytes));
  for (void* block : old) FreeScratch(block, kScratchMinBytes);
  // A block of another size, freed now, is kept in place of the oldest.
  const size_t other = 4 * kScratchMinBytes;
  void* newer = AllocateScratch(other);
  FreeScratch(newer, other);
  EXPECT_EQ(KeptScratchBytes(), (kScratchMaxBlocks - 1) * kScratchMinBytes + other);
  EXPECT_EQ(AllocateScratch(other), newer);
  FreeScratch(newer, other);
  // Past the byte limit, as many old blocks go as the new one needs.
  const size_t large = kScratchMaxBytes - 2 * kScratchMinBytes;
  void* big = AllocateScratch(large);
  FreeScratch(big, large);
  EXPECT_LE(KeptScratchBytes(), kScratchMaxBytes);
  EXPECT_EQ(AllocateScratch(large), big);
  FreeScratch(big, large);
  ReleaseKeptScratch();
  EXPECT_EQ(KeptScratchBytes(), 0u);
}

// A second decode of a mesh whose slot arrays pass the size kept takes them from the
// blocks the first left, and decodes the same mesh from them (they are not cleared).
TEST(ScratchBlocksTest, ASecondDecodeReusesTheFirstsArrays) {
  ReleaseKeptScratch();
  const tools::MeshFile grid = tools::GridMesh(90, 90, false, {});
  const CMeshCodecFaceSet face_set = tools::ToFaceSet(grid);
  const CMeshCodecFaceSet* face_sets[] = {&face_set};
  MeshStreams streams;
  ASSERT_EQ(CompressMesh(face_sets, {}, &streams), kQcOk);
  const MeshStreamViews views = ViewsOf(streams);
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> first, second;
  const long before_first = kvx_testing::AllocationCount();
  ASSERT_EQ(DecompressMesh(views, &first, nullptr, {}), kQcOk);
  const long first_count = kvx_testing::AllocationCount() - before_first;
  EXPECT_EQ(KeptScratchBytes() > 0, kScratchKeeps);
  const long before_second = kvx_testing::AllocationCount();
  ASSERT_EQ(DecompressMesh(views, &second, nullptr, {}), kQcOk);
  const long second_count = kvx_testing::AllocationCount() - before_second;
  if (kScratchKeeps) {
    EXPECT_LT(second_count, first_count);
  }
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->coordinate_indices, first[0]->coordinate_indices);
  ASSERT_TRUE(first[0]->coordinates && second[0]->coordinates);
  EXPECT_EQ(second[0]->coordinates->values, first[0]->coordinates->values);
  ReleaseKeptScratch();
}

}  // namespace
}  // namespace plenar::qc::internal
