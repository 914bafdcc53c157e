/*
 * Builds scrambled files in memory, passes them through a CDataFeed and checks what
 * CScrambledReadStream delivers, counts and reports. The keystream is checked alone first, because
 * the file builder scrambles with the same CKeystream the tests cover, and a fault shared by both
 * sides could cancel out in the stream tests. A read for more bytes than the feed holds is made
 * only once end of data is set.
 */
#include "player/format/scrambled_read_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "player/format/data_feed.h"
#include "player/format/keystream.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

using tools::Bytes;

// A feed that already holds all of bytes and has its end of data set.
struct EndedFeed {
  explicit EndedFeed(const Bytes& bytes) {
    if (!bytes.empty()) feed.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
    feed.SetEndOfData();
  }
  CDataFeed feed;
};

// The scrambled file of a clear prefix, a key header and a body.
Bytes ScrambledFile(const Bytes& body, uint32_t seed, int32_t total) {
  // Scrambles a copy, so the caller keeps the clear body to compare with.
  Bytes scrambled = body;
  CKeystream(seed).Apply(scrambled.data(), scrambled.size());
  // Eight clear bytes and three little-endian words put the body at offset 20. The total is
  // written as given, not computed, so a test can state a wrong length.
  return tools::Cat({Bytes{'K', 'V', 'X', 'F', '0', '9', '5', '1'}, tools::Le32(seed),
                     tools::Le32(77), tools::Le32(static_cast<uint32_t>(total)), scrambled});
}

Bytes Body(size_t n) {
  Bytes body(n);
  // i * 7 alone repeats every 256 bytes; the i >> 8 term tells the blocks apart (body[0] is 0,
  // body[256] is 1), so data shifted by a whole block is noticed.
  for (size_t i = 0; i < n; ++i) body[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return body;
}

TEST(KeystreamTest, AdvancesBeforeEachByteModulo2To31) {
  // Reference: the same generator in 64-bit arithmetic, wrapped to 32 bits first.
  uint64_t state = 0xFFFFFFFFu;
  CKeystream keystream(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    // From 0xFFFFFFFF the first state is 1043980748 and its low byte 204. The product stays below
    // 2^63, so the 64-bit step cannot overflow.
    state = ((state * 1103515245u + 12345u) & 0xFFFFFFFFu) % 2147483648u;
    ASSERT_EQ(keystream.Next(), static_cast<uint8_t>(state)) << i;
    ASSERT_EQ(keystream.state(), state);
  }
  // From seed 0 the first state is 12345 and the byte 57; taking the byte before the step would
  // give 0.
  CKeystream zero(0);
  EXPECT_EQ(zero.Next(), 12345 & 0xFF);
}

TEST(ScrambledReadStreamTest, DescramblesAfterTheClearPrefixAndKeyHeader) {
  const Bytes body = Body(1000);
  const Bytes file = ScrambledFile(body, 0x1234567, 1020);
  EndedFeed input(file);
  // Starts away from 0 so that the reset by the constructor shows.
  std::atomic<int32_t> counter{55};
  CScrambledReadStream stream(&input.feed, 8, &counter);
  EXPECT_EQ(counter.load(), 0);
  Bytes out(2000);
  // 8 clear bytes and 1000 of the body: the 12-byte key header is consumed but not delivered, so
  // the counter below reaches 1020.
  EXPECT_EQ(stream.Read(out.data(), out.size()), 1008u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(file.begin(), file.begin() + 8));
  EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 1008), body);
  EXPECT_EQ(stream.GetTotalLength(), 1020);
  EXPECT_EQ(stream.GetReserved(), 77u);
  // Every byte of the file is counted, the key header included.
  EXPECT_EQ(counter.load(), static_cast<int32_t>(file.size()));
  EXPECT_EQ(stream.Read(out.data(), 10), 0u);
}

TEST(ScrambledReadStreamTest, SplitReadsGiveTheSameBytes) {
  const Bytes file = ScrambledFile(Body(700), 99, 0);
  Bytes whole(800);
  {
    EndedFeed input(file);
    CScrambledReadStream stream(&input.feed, 8);
    whole.resize(stream.Read(whole.data(), whole.size()));
  }
  // The first read ends inside the clear bytes, right at the key header, one byte into the body,
  // or around and past 256 delivered bytes. The keystream position has to carry over between the
  // reads.
  for (size_t first : {size_t{1}, size_t{8}, size_t{9}, size_t{255}, size_t{256}, size_t{300}}) {
    SCOPED_TRACE(first);
    EndedFeed input(file);
    CScrambledReadStream stream(&input.feed, 8);
    Bytes split(800);
    const size_t a = stream.Read(split.data(), first);
    const size_t b = stream.Read(split.data() + a, split.size() - a);
    split.resize(a + b);
    EXPECT_EQ(split, whole);
    EXPECT_EQ(stream.GetCount(), static_cast<int32_t>(file.size()));
  }
}

TEST(ScrambledReadStreamTest, ShortFilesEndQuietly) {
  struct Case {
    const char* name;
    size_t length;
    size_t delivered;
  };
  const Case kCases[] = {
      {"clear bytes only", 8, 8},
      {"inside the clear bytes", 5, 5},
      {"inside the key header", 15, 8},
      {"key header only", 20, 8},
  };
  const Bytes file = ScrambledFile(Body(64), 5, 84);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A cut at 15 leaves 7 of the 12 key header bytes: they are counted, yet only the 8 clear
    // bytes come out.
    EndedFeed input(Bytes(file.begin(), file.begin() + c.length));
    CScrambledReadStream stream(&input.feed, 8);
    Bytes out(100);
    EXPECT_EQ(stream.Read(out.data(), out.size()), c.delivered);
    EXPECT_EQ(stream.Read(out.data(), out.size()), 0u);
    EXPECT_EQ(stream.GetCount(), static_cast<int32_t>(c.length));
    EXPECT_EQ(stream.HeaderRead(), c.length >= 20);
  }
}

// The total length is for the progress display only: whether the feed is open or has
// ended, and whatever length the file states, the stream delivers every byte that came.
TEST(ScrambledReadStreamTest, TheTotalLengthEndsNothing) {
  const Bytes body = Body(900);
  const int32_t whole = static_cast<int32_t>(body.size()) + 20;
  // Zeros pad the body to 4096 bytes, so data goes on past the stated end even where the total is
  // 920.
  constexpr size_t kAfter = 4096 - 900;
  struct Case {
    const char* name;
    int32_t total;
    bool ended;
  };
  const Case kCases[] = {
      {"the file's length, open", whole, false},
      {"shorter than the data, open", 500, false},
      {"shorter than the data, ended", 500, true},
      {"the file's length, ended", whole, true},
      {"none, ended", 0, true},
      {"inside the key header, ended", 15, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = ScrambledFile(body, 4242, c.total);
    file.insert(file.end(), kAfter, 0);
    CDataFeed feed;
    feed.Append(file.data(), static_cast<int32_t>(file.size()));
    if (c.ended) feed.SetEndOfData();
    CScrambledReadStream stream(&feed, 8);
    // 4116 file bytes less the key header make 4104. The open cases must ask for exactly that, as
    // nothing marks their end yet.
    Bytes out(file.size() - 12);
    EXPECT_EQ(stream.Read(out.data(), out.size()), out.size());
    EXPECT_EQ(feed.GetPendingBytes(), 0);
    EXPECT_EQ(stream.GetTotalLength(), c.total);
    // The open cases get their end of data only here, before a read that finds the feed empty.
    feed.SetEndOfData();
    EXPECT_EQ(stream.Read(out.data(), 1), 0u);
  }
}

TEST(ScrambledReadStreamTest, WithoutASourceTheStreamIsInvalid) {
  CScrambledReadStream stream(nullptr, 8);
  EXPECT_FALSE(stream.IsValid());
  uint8_t byte;
  EXPECT_EQ(stream.Read(&byte, 1), 0u);
}

}  // namespace
}  // namespace plenar
