#include "player/format/data_feed.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/base/thread.h"

namespace plenar {
namespace {

// The byte at a stream offset: varies with every bit of the offset's low 24 bits.
uint8_t PatternByte(int64_t offset) {
  return static_cast<uint8_t>(offset ^ (offset >> 8) ^ (offset >> 16));
}

std::vector<uint8_t> Pattern(int64_t offset, int32_t size) {
  std::vector<uint8_t> bytes(size > 0 ? size : 0);
  for (int32_t i = 0; i < size; ++i) bytes[i] = PatternByte(offset + i);
  return bytes;
}

void WaitUntilReaderWaits(const CDataFeed& feed) {
  while (!feed.IsReaderWaiting()) platform::base::YieldThread();
}

TEST(DataFeedTest, ReadsAcrossBlocksUntilTheEnd) {
  struct Case {
    const char* name;
    std::vector<int32_t> blocks;  // appended in order; sizes <= 0 store nothing
    std::vector<int32_t> reads;
    std::vector<int32_t> results;
  };
  const Case kCases[] = {
      {"10 from 4 and 8 leaves 2", {4, 8}, {10, 5, 1}, {10, 2, 0}},
      {"3 left at the end", {3}, {10, 10}, {3, 0}},
      {"empty feed", {}, {1}, {0}},
      {"empty appends change nothing", {0, -1, 5, 0}, {10}, {5}},
      {"block boundaries", {4, 4}, {4, 4, 1}, {4, 4, 0}},
      {"one byte at a time", {3, 2}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0}},
      {"zero-size read", {2}, {0, 2}, {0, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CDataFeed feed;
    int64_t appended = 0;
    for (int32_t size : c.blocks) {
      const auto bytes = Pattern(appended, size);
      EXPECT_EQ(feed.Append(bytes.data(), size), size > 0);
      if (size > 0) appended += size;
    }
    EXPECT_EQ(feed.GetPendingBytes(), appended);
    feed.SetEndOfData();
    int64_t offset = 0;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      std::vector<uint8_t> buffer(c.reads[i] + 1, 0xEE);
      EXPECT_EQ(feed.Read(buffer.data(), c.reads[i]), c.results[i]);
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.results[i]),
                Pattern(offset, c.results[i]));
      EXPECT_EQ(buffer[c.results[i]], 0xEE);  // nothing written past the count
      offset += c.results[i];
    }
    EXPECT_EQ(feed.GetError(), CDataFeed::Error::kNone);
  }
}

TEST(DataFeedTest, AbortEndsEveryRead) {
  CDataFeed feed;
  const auto bytes = Pattern(0, 8);
  feed.Append(bytes.data(), 8);
  feed.SetAbort();
  uint8_t buffer[8];
  EXPECT_EQ(feed.Read(buffer, 4), 0);
  EXPECT_FALSE(feed.Append(bytes.data(), 8));
  EXPECT_TRUE(feed.IsAborted());
  EXPECT_EQ(feed.GetError(), CDataFeed::Error::kNone);
}

// A feed whose n-th block allocation fails.
class FailingFeed : public CDataFeed {
 public:
  explicit FailingFeed(int fail_at) : fail_at_(fail_at) {}

 protected:
  std::unique_ptr<uint8_t[]> AllocateBlockData(int32_t size) override {
    if (++calls_ == fail_at_) return nullptr;
    return CDataFeed::AllocateBlockData(size);
  }

 private:
  int fail_at_;
  int calls_ = 0;
};

TEST(DataFeedTest, FailedAllocationAbortsWithAnError) {
  FailingFeed feed(2);
  const auto bytes = Pattern(0, 16);
  EXPECT_TRUE(feed.Append(bytes.data(), 8));
  EXPECT_FALSE(feed.Append(bytes.data() + 8, 8));
  EXPECT_FALSE(feed.Append(bytes.data() + 8, 8));  // nothing after the hole
  feed.SetEndOfData();
  feed.SetAbort(false);  // the error keeps the feed aborted
  EXPECT_TRUE(feed.IsAborted());
  EXPECT_EQ(feed.GetError(), CDataFeed::Error::kOutOfMemory);
  uint8_t buffer[16];
  EXPECT_EQ(feed.Read(buffer, 16), 0);
}

TEST(DataFeedTest, ReadWaitsForBlocksThatComeLater) {
  CDataFeed feed;
  std::vector<uint8_t> buffer(10);
  int32_t result = -1;
  std::thread reader([&] { result = feed.Read(buffer.data(), 10); });
  WaitUntilReaderWaits(feed);
  const auto bytes = Pattern(0, 12);
  feed.Append(bytes.data(), 4);
  feed.Append(bytes.data() + 4, 8);
  reader.join();
  EXPECT_EQ(result, 10);
  EXPECT_EQ(buffer, Pattern(0, 10));
  EXPECT_EQ(feed.GetPendingBytes(), 2);
}

// Abort and end of data both wake a waiting reader, which keeps what it already copied.
TEST(DataFeedTest, WaitingReaderWakesOnAbortOrEnd) {
  struct Case {
    const char* name;
    int32_t available;
    bool abort;
  };
  const Case kCases[] = {
      {"abort, nothing read", 0, true},
      {"abort after 5 bytes", 5, true},
      {"end after 5 bytes", 5, false},
      {"end, nothing read", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CDataFeed feed;
    const auto bytes = Pattern(0, c.available);
    feed.Append(bytes.data(), c.available);
    std::vector<uint8_t> buffer(100);
    int32_t result = -1;
    std::thread reader([&] { result = feed.Read(buffer.data(), 100); });
    WaitUntilReaderWaits(feed);
    if (c.abort) {
      feed.SetAbort();
    } else {
      feed.SetEndOfData();
    }
    reader.join();
    EXPECT_EQ(result, c.available);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.available), bytes);
    EXPECT_EQ(feed.Read(buffer.data(), 1), 0);
  }
}

// A download thread hands 512-byte blocks, with pauses, to a reader that asks for
// assorted sizes; every byte arrives in order.
// A producer that asks before appending holds at most kMaxPendingBytes (plus a block)
// unread, and hears once, from the reader, when half of them were read.
TEST(DataFeedTest, PendingBytesAreBoundedForAProducerThatAsks) {
  CDataFeed feed;
  std::vector<uint8_t> block(64 * 1024, 7);
  int notices = 0;
  int64_t appended = 0;
  while (feed.HasRoom([&] { ++notices; })) {
    ASSERT_TRUE(feed.Append(block.data(), static_cast<int32_t>(block.size())));
    appended += static_cast<int64_t>(block.size());
  }
  EXPECT_EQ(appended, CDataFeed::kMaxPendingBytes);
  EXPECT_EQ(feed.GetPendingBytes(), CDataFeed::kMaxPendingBytes);
  std::vector<uint8_t> out(block.size());
  // Reading a quarter tells nothing yet; past half the producer hears, once.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(feed.Read(out.data(), static_cast<int32_t>(out.size())), 64 * 1024);
  EXPECT_EQ(notices, 0);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(feed.Read(out.data(), static_cast<int32_t>(out.size())), 64 * 1024);
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(feed.HasRoom([&] { ++notices; }));
  EXPECT_EQ(notices, 1);
}

// After the reader ended, bytes are refused (the binding is to be aborted), what was left
// unread is freed, and a producer waiting for room hears at once.
TEST(DataFeedTest, AppendsAfterTheReaderEndedAreRefused) {
  CDataFeed feed;
  std::vector<uint8_t> block(1 << 20, 1);
  while (feed.HasRoom([] {})) ASSERT_TRUE(feed.Append(block.data(), static_cast<int32_t>(block.size())));
  int notices = 0;
  EXPECT_FALSE(feed.HasRoom([&] { ++notices; }));
  feed.EndReading();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(feed.GetPendingBytes(), 0);
  EXPECT_TRUE(feed.IsReadingEnded());
  EXPECT_FALSE(feed.Append(block.data(), 16));
  EXPECT_EQ(feed.GetPendingBytes(), 0);
  EXPECT_TRUE(feed.HasRoom([&] { ++notices; }));  // room: the append itself is refused
}

// A caller that steps the reader in lockstep (feed, then wait until the reader waits again)
// must not take a reader that was just woken for an idle one: once the producer's call has
// returned, the reader no longer counts as waiting, however late its thread runs. Many
// rounds, because a woken reader that runs at once hides the fault.
TEST(DataFeedTest, AWokenReaderIsNotWaiting) {
  struct Case {
    const char* name;
    void (*wake)(CDataFeed&);
  };
  const Case kCases[] = {
      {"end of data", [](CDataFeed& feed) { feed.SetEndOfData(); }},
      {"abort", [](CDataFeed& feed) { feed.SetAbort(); }},
      {"the bytes it asked for",
       [](CDataFeed& feed) {
         const uint8_t bytes[4] = {1, 2, 3, 4};
         feed.Append(bytes, 4);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int still_waiting = 0;
    for (int round = 0; round < 200; ++round) {
      CDataFeed feed;
      std::thread reader([&] {
        uint8_t buffer[4];
        feed.Read(buffer, 4);
      });
      WaitUntilReaderWaits(feed);
      c.wake(feed);
      still_waiting += feed.IsReaderWaiting();
      reader.join();
      still_waiting += feed.IsReaderWaiting();
    }
    EXPECT_EQ(still_waiting, 0);
  }
}

TEST(DataFeedTest, ProducerAndConsumerThreads) {
  constexpr int kBlocks = 3000;
  constexpr int32_t kBlockSize = 512;
  constexpr int64_t kTotal = int64_t{kBlocks} * kBlockSize;
  CDataFeed feed;
  std::thread producer([&] {
    for (int i = 0; i < kBlocks; ++i) {
      const auto bytes = Pattern(int64_t{i} * kBlockSize, kBlockSize);
      ASSERT_TRUE(feed.Append(bytes.data(), kBlockSize));
      if (i % 97 == 0) {
        platform::base::SleepMs(1);
      } else if (i % 5 == 0) {
        platform::base::YieldThread();
      }
    }
    feed.SetEndOfData();
  });

  const int32_t kReadSizes[] = {1, 7, 512, 1000, 4096, 3, 511, 513};
  std::vector<uint8_t> buffer(4096);
  int64_t offset = 0;
  int64_t mismatches = 0;
  for (size_t round = 0;; ++round) {
    const int32_t want = kReadSizes[round % std::size(kReadSizes)];
    const int32_t got = feed.Read(buffer.data(), want);
    for (int32_t i = 0; i < got; ++i) mismatches += buffer[i] != PatternByte(offset + i);
    offset += got;
    if (got < want) break;
  }
  producer.join();
  EXPECT_EQ(offset, kTotal);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(feed.Read(buffer.data(), 1), 0);
  EXPECT_EQ(feed.GetPendingBytes(), 0);
  EXPECT_FALSE(feed.IsAborted());
}

}  // namespace
}  // namespace plenar
