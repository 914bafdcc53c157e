/*
 * Checks the chain through its block layout, its counters and the bytes it gives back. Most cases
 * use blocks of 8 bytes, so that short inputs already span several of them. The bytes count up
 * from 0, which makes a lost or swapped piece show.
 */
#include "player/codecs/inflate/memory_chain.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace plenar {
namespace {

// Lists the unread bytes of each block, so a partly read first block shows its remainder.
std::vector<int32_t> BlockSizes(const CMemoryChain& chain) {
  std::vector<int32_t> sizes;
  for (const CMemoryChainBlock* b = chain.first(); b != nullptr; b = b->next) {
    sizes.push_back(b->used - b->read_offset);
  }
  return sizes;
}

TEST(MemoryChainTest, AppendStartsNewBlocksOnEveryCall) {
  CMemoryChain chain(8);
  std::vector<uint8_t> bytes(20);
  std::iota(bytes.begin(), bytes.end(), 0);
  ASSERT_TRUE(chain.Append(bytes.data(), 3));
  ASSERT_TRUE(chain.Append(bytes.data() + 3, 17));
  // The 3 bytes leave 5 free in their block, yet the 17 that follow start afresh as 8, 8 and 1.
  EXPECT_EQ(BlockSizes(chain), (std::vector<int32_t>{3, 8, 8, 1}));
  EXPECT_EQ(chain.total(), 20);
  ASSERT_TRUE(chain.Append(bytes.data(), 0));
  EXPECT_EQ(BlockSizes(chain).size(), 4u);
}

TEST(MemoryChainTest, ReadCrossesAndFreesBlocks) {
  CMemoryChain chain(8);
  std::vector<uint8_t> bytes(20);
  std::iota(bytes.begin(), bytes.end(), 0);
  ASSERT_TRUE(chain.Append(bytes.data(), 20));
  std::vector<uint8_t> out(11);
  size_t count = 0;
  // The blocks hold 8, 8 and 4; reading 11 takes 8 and then 3.
  chain.Read(out.data(), out.size(), &count);
  EXPECT_EQ(count, 11u);
  EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 11));
  // The first block is freed, the second partly read.
  EXPECT_EQ(BlockSizes(chain), (std::vector<int32_t>{5, 4}));
  EXPECT_EQ(chain.available(), 9u);
}

TEST(MemoryChainTest, ReadPastTheEndReturnsWhatIsThere) {
  CMemoryChain chain;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(chain.Append(bytes, 4));
  uint8_t out[10] = {};
  size_t count = 99;
  chain.Read(out, 10, &count);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(chain.first(), nullptr);
  chain.Read(out, 10, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(chain.total(), 4);
}

}  // namespace
}  // namespace plenar
