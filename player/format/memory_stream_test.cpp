/*
 * Feeds known bytes through the stream's public calls and checks both what comes back and how the
 * blocks are laid out. Content drains a stream through CopyOut and leaves it empty, so checks of
 * its blocks or method have to come first. Several tests begin with a write of 1000 bytes, which
 * leaves 24 free in a block of 1024 and makes the next write cross into a second block.
 */
#include "player/format/memory_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "player/format/codecs/run_chunk_codec.h"
#include "player/format/chunk_stream.h"

namespace plenar {
namespace {

using Bytes = std::vector<uint8_t>;

// The second term shifts the pattern by one every 256 bytes: byte 0 is 0 and byte 256 is 1.
// Without it the data would repeat, and a copy from an offset wrong by 256 would pass unnoticed.
Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return b;
}

Bytes Content(CMemoryStream& memory) {
  Bytes out(memory.total_size());
  EXPECT_TRUE(memory.CopyOut(out));
  return out;
}

TEST(MemoryStreamTest, WritesFillTheLastBlockFirst) {
  struct Case {
    const char* name;
    std::vector<size_t> writes;
    std::vector<std::pair<size_t, size_t>> blocks;  // capacity, used
  };
  // In the scalar case 256 writes of 4 bytes fill the first block exactly, and the other 44 put
  // 176 bytes into the second. A write of 3000 is above the minimum, so its block has no spare
  // room.
  const Case kCases[] = {
      {"1000 then 100", {1000, 100}, {{1024, 1024}, {1024, 76}}},
      {"3000 at once", {3000}, {{3000, 3000}}},
      {"many scalars", std::vector<size_t>(300, 4), {{1024, 1024}, {1024, 176}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMemoryStream memory;
    const Bytes data = Counting(4000);
    size_t total = 0;
    for (size_t n : c.writes) {
      EXPECT_EQ(memory.Write(data.data() + total, n), n);
      total += n;
    }
    EXPECT_EQ(memory.total_size(), total);
    ASSERT_EQ(memory.block_count(), c.blocks.size());
    size_t start = 0;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(memory.block(i).capacity(), c.blocks[i].first);
      EXPECT_EQ(memory.block(i).used(), c.blocks[i].second);
      EXPECT_EQ(memory.block(i).start(), start);
      start += memory.block(i).used();
    }
    EXPECT_EQ(Content(memory), Bytes(data.begin(), data.begin() + total));
  }
}

TEST(MemoryStreamTest, ReadingCrossesAndFreesBlocks) {
  CMemoryStream memory;
  const Bytes data = Counting(5000);
  memory.Write(data.data(), 1000);
  memory.Write(data.data() + 1000, 4000);  // 24 into the first block, then one of 3976
  ASSERT_EQ(memory.block_count(), 2u);
  const uint32_t serial = memory.block(1).serial();
  EXPECT_GT(serial, memory.block(0).serial());

  Bytes got(5000);
  // This takes all 1024 bytes of the first block and 476 of the second, yet both blocks stay until
  // the next read.
  EXPECT_EQ(memory.Read(got.data(), 1500), 1500u);
  EXPECT_EQ(memory.read_position(), 1500u);
  EXPECT_EQ(memory.Read(got.data() + 1500, 10), 10u);
  EXPECT_EQ(memory.block_count(), 1u);  // the first block went on this read
  EXPECT_EQ(memory.block(0).serial(), serial);
  EXPECT_EQ(memory.Read(got.data() + 1510, 9999), 3490u);
  EXPECT_EQ(got, data);
  EXPECT_EQ(memory.Read(got.data(), 1), 0u);
  EXPECT_EQ(memory.Read(nullptr, 1), 0u);
  EXPECT_EQ(memory.total_size(), 5000u);  // reading does not reduce it
}

TEST(MemoryStreamTest, BytesWrittenAfterReadingToTheEndAreRead) {
  CMemoryStream memory;
  const Bytes data = Counting(2000);
  memory.Write(data.data(), 100);
  Bytes got(2000);
  // The read stops at the end of the used bytes, with 924 bytes of room left in the block. The
  // next write fills that room and puts its other 976 bytes into a new block.
  EXPECT_EQ(memory.Read(got.data(), 500), 100u);
  memory.Write(data.data() + 100, 1900);  // fills the read block's room, then a new block
  EXPECT_EQ(memory.Read(got.data() + 100, 2000), 1900u);
  EXPECT_EQ(got, data);
}

TEST(MemoryStreamTest, ConsolidateDropsWhatWasRead) {
  CMemoryStream memory;
  EXPECT_TRUE(memory.Consolidate());  // nothing there
  const Bytes data = Counting(3000);
  memory.Write(data.data(), 1000);
  memory.Write(data.data() + 1000, 2000);
  Bytes head(100);
  // The read ends inside the first block, so both blocks are still there to be joined, and 3000
  // bytes less the 100 read give 2900.
  memory.Read(head.data(), 100);
  EXPECT_TRUE(memory.Consolidate());
  ASSERT_EQ(memory.block_count(), 1u);
  EXPECT_EQ(memory.total_size(), 2900u);
  EXPECT_EQ(memory.read_position(), 0u);
  EXPECT_EQ(Content(memory), Bytes(data.begin() + 100, data.end()));
  EXPECT_EQ(memory.total_size(), 0u);  // CopyOut clears
}

TEST(MemoryStreamTest, CopyOutNeedsRoomForEverything) {
  CMemoryStream memory;
  memory.Write("abcdef", 6);
  // One byte too few: the size is checked before anything is consolidated or cleared, so the
  // content survives the refusal.
  Bytes small(5);
  EXPECT_FALSE(memory.CopyOut(small));
  EXPECT_EQ(memory.total_size(), 6u);
}

TEST(MemoryStreamTest, FlushToWritesEveryBlockThenClears) {
  CMemoryStream source;
  const Bytes data = Counting(2500);
  source.Write(data.data(), 1000);
  source.Write(data.data() + 1000, 1500);
  CMemoryStream target;
  {
    // The writer has a scope of its own, so it is gone before the target is drained.
    auto out = CChunkStream::InitOverMemory(target, true);
    EXPECT_TRUE(source.FlushTo(*out));
    EXPECT_EQ(out->position(), 2500u);
  }
  EXPECT_EQ(source.total_size(), 0u);
  EXPECT_EQ(source.block_count(), 0u);
  EXPECT_EQ(Content(target), data);
}

TEST(MemoryStreamTest, CompressKeepsTheSmallestEnabledResult) {
  Bytes runs(4000, 0x55);
  Bytes noise = Counting(4000);
  Bytes coded_runs;
  ASSERT_TRUE(CRunChunkCodec().Encode(runs, &coded_runs));
  Bytes coded_noise;
  ASSERT_TRUE(CRunChunkCodec().Encode(noise, &coded_noise));
  // The noise must grow when encoded, or the cases with and without bit 0 would not differ.
  ASSERT_GT(coded_noise.size(), noise.size());
  struct Case {
    const char* name;
    unsigned flags;
    const Bytes* input;
    uint8_t method;
    const Bytes* content;
  };
  // Flags of 5 set bits 0 and 2, so method 2 is tried and kept only if smaller. Flags of 15 enable
  // all three methods under the same size rule.
  const Case kCases[] = {
      {"no method enabled", CMemoryStream::kCompressSmaller, &runs, 0, &runs},
      {"method 2 shrinks", 5, &runs, 2, &coded_runs},
      {"method 2 cannot shrink", 5, &noise, 0, &noise},
      {"larger is kept without bit 0", CMemoryStream::kTryMethod2, &noise, 2, &coded_noise},
      {"method 1 never encodes", CMemoryStream::kTryMethod1, &runs, 0, &runs},
      // Method 3 is stored coded again by method 1, which has no encoder.
      {"method 3 never encodes", CMemoryStream::kTryMethod3, &runs, 0, &runs},
      {"all methods", 15, &runs, 2, &coded_runs},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMemoryStream memory;
    memory.Write(c.input->data(), 1000);
    // The second write leaves two blocks, so Compress has to join them before it can encode.
    memory.Write(c.input->data() + 1000, c.input->size() - 1000);
    EXPECT_TRUE(memory.Compress(c.flags));
    EXPECT_EQ(memory.method(), c.method);
    EXPECT_EQ(Content(memory), *c.content);
  }
  CMemoryStream empty;
  // Empty content returns before the front block is touched, as there is none.
  EXPECT_TRUE(empty.Compress(15));
  EXPECT_EQ(empty.method(), 0);
  EXPECT_EQ(empty.total_size(), 0u);
}

TEST(MemoryStreamTest, ClearResetsEverything) {
  CMemoryStream memory;
  Bytes runs(4000, 1);
  memory.Write(runs.data(), runs.size());
  memory.Compress(5);
  ASSERT_EQ(memory.method(), 2);
  uint8_t byte;
  // Together with the compression before it, this read makes the method and the read position
  // non-zero, so the checks below show that Clear resets them.
  memory.Read(&byte, 1);
  EXPECT_TRUE(memory.Clear());
  EXPECT_EQ(memory.total_size(), 0u);
  EXPECT_EQ(memory.read_position(), 0u);
  EXPECT_EQ(memory.method(), 0);
  EXPECT_EQ(memory.block_count(), 0u);
}

}  // namespace
}  // namespace plenar
