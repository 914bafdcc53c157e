// Loads through a feed that a producer thread fills while the reader waits, as downloads
// arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "player/format/content_base.h"
#include "player/format/data_feed.h"
#include "player/format/object_file_test_util.h"
#include "testing/common/feed_producer.h"
#include "testing/common/object_file_builder.h"
#include "testing/common/object_file_seeds.h"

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

// A download stopped before the file's end leaves a part of the object, not the object,
// even when the part holds whole objects and the file gives no length to compare with.
TEST(ContentBaseThreadsTest, AnAbortedFeedIsNoSuccessUnlessTheListHadEnded) {
  testing::RegisterClassesOnce();
  for (const bool end_tag : {false, true}) {
    SCOPED_TRACE(end_tag ? "with end tag" : "without end tag");
    tools::ObjectFileBuilder builder("0951");
    builder.SetTotal(0)
        .Add(tools::TopLevelObject(MakeTag("HEAD"), 0,
                                   tools::HeaderPayload({1, 2, 3, 4, 5, 6}, {"a", "b", "c", "d", "e"})))
        .Add(tools::TopLevelObject(MakeTag("NODE"), 0, tools::Bytes{'n', '2'}));
    if (end_tag) builder.Add(tools::EndChunk());
    const tools::Bytes bytes = builder.Build();
    CDataFeed feed;
    ASSERT_TRUE(feed.Append(bytes.data(), static_cast<int32_t>(bytes.size())));
    // The producer stops once the reader waits for more. After an "END " the abort only
    // comes after the object was read whole, which it must not undo.
    std::thread producer([&feed] {
      while (!feed.IsReaderWaiting() && !feed.IsReadingEnded()) std::this_thread::yield();
      feed.SetAbort();
    });
    CContentBase content;
    EXPECT_TRUE(content.OpenObjectFile(&feed, kVersion0951, kMagicKvxf));
    feed.EndReading();
    producer.join();
    EXPECT_EQ(content.GetLoadStatus(), end_tag ? kLoadOk : kLoadError);
    EXPECT_NE(content.GetFirstChild(), nullptr);
  }
}

// The length a file states is for the progress display: a file stating fewer bytes than
// it has loads every object however its bytes arrive, while they arrive.
TEST(ContentBaseThreadsTest, AStatedLengthShorterThanTheDataEndsNothing) {
  testing::RegisterClassesOnce();
  constexpr int kObjects = 302;
  for (const bool end_tag : {true, false}) {
    SCOPED_TRACE(end_tag ? "with end tag" : "without end tag");
    tools::ObjectFileBuilder builder("0951");
    builder.SetTotal(100);
    for (int i = 0; i < kObjects; ++i)
      builder.Add(tools::TopLevelObject(MakeTag("NODE"), 0, tools::Bytes{'n', uint8_t(i)}));
    if (end_tag) builder.Add(tools::EndChunk());
    const tools::Bytes file = builder.Build();
    const Outcome whole = LoadInBlocks(file, file.size());
    EXPECT_EQ(whole.status, kLoadOk);
    EXPECT_EQ(std::count(whole.tree.begin(), whole.tree.end(), '\n'), kObjects) << whole.tree;
    for (size_t block : {1, 7, 512}) EXPECT_EQ(LoadInBlocks(file, block), whole) << block;
  }
}

// A server that goes on sending after the objects, with no "END ": the bytes that are no
// object end the list, so the load ends with its objects while the transfer goes on.
TEST(ContentBaseThreadsTest, BytesAfterTheObjectsEndTheLoadWhileTheyArrive) {
  testing::RegisterClassesOnce();
  const tools::Bytes file =
      tools::ObjectFileBuilder("0951")
          .Add(tools::TopLevelObject(MakeTag("NODE"), 0, tools::Bytes{'n', '1'}))
          .Add(tools::TopLevelObject(MakeTag("NODE"), 0, tools::Bytes{'n', '2'}))
          .Build();
  for (const uint8_t filler : {uint8_t{0}, uint8_t{0xFF}}) {
    SCOPED_TRACE(int{filler});
    CDataFeed feed;
    ASSERT_TRUE(feed.Append(file.data(), static_cast<int32_t>(file.size())));
    // Sends filler for as long as the reader reads, up to far more than it may take.
    std::thread producer([&feed, filler] {
      const std::vector<uint8_t> block(4096, filler);
      for (int i = 0; i < 16384 && !feed.IsReadingEnded(); ++i) {
        while (!feed.HasRoom(nullptr) && !feed.IsReadingEnded()) std::this_thread::yield();
        feed.Append(block.data(), static_cast<int32_t>(block.size()));
      }
      feed.SetEndOfData();
    });
    CContentBase content;
    EXPECT_TRUE(content.OpenObjectFile(&feed, kVersion0951, kMagicKvxf));
    feed.EndReading();
    producer.join();
    EXPECT_EQ(content.GetLoadStatus(), kLoadOk);
    const std::string tree = testing::DescribeTree(content);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n'), 2) << tree;
  }
}

}  // namespace
}  // namespace plenar
