// Loads through a feed that a producer thread fills while the reader waits, as downloads
// arrive.
#include <gtest/gtest.h>

#include <string>

#include "player/format/content_base.h"
#include "player/format/object_file_test_util.h"
#include "tools/common/feed_producer.h"
#include "tools/common/object_file_seeds.h"

namespace plenar {
namespace {

struct Outcome {
  int status;
  int32_t total;
  float progress;
  std::string tree;
  bool operator==(const Outcome&) const = default;
};

Outcome LoadInBlocks(const tools::Bytes& file, size_t block_size) {
  CContentBase base;
  const int status = tools::LoadObjectFile(base, file, block_size);
  return {status, base.GetTotalBytes(), base.GetLoadProgress(), testing::DescribeTree(base)};
}

TEST(ContentBaseThreadsTest, EveryBlockSizeGivesTheSameTree) {
  testing::RegisterClassesOnce();
  const tools::Bytes file = tools::MakeObjectFileSeeds().front().bytes;
  const Outcome whole = LoadInBlocks(file, file.size());
  ASSERT_EQ(whole.status, kLoadOk);
  ASSERT_FALSE(whole.tree.empty());
  for (size_t block = 1; block <= 4096; ++block) {
    const Outcome outcome = LoadInBlocks(file, block);
    ASSERT_EQ(outcome, whole) << "block size " << block;
  }
}

TEST(ContentBaseThreadsTest, EverySeedLoadsAlikeInSmallAndLargeBlocks) {
  testing::RegisterClassesOnce();
  for (const tools::NamedFile& seed : tools::MakeObjectFileSeeds()) {
    SCOPED_TRACE(seed.name);
    const Outcome whole = LoadInBlocks(seed.bytes, 1 << 20);
    for (size_t block : {1, 3, 512, 65536}) {
      EXPECT_EQ(LoadInBlocks(seed.bytes, block), whole) << "block size " << block;
    }
  }
}

}  // namespace
}  // namespace plenar
