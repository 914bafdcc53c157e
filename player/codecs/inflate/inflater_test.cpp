/*
 * Checks the inflater from three sides: hand-written bit streams with one exact expected outcome,
 * samples whose result is compared with zlib's, and cut or limited runs that must give a prefix of
 * the known data. BitWriter or PackMember makes a member, and Inflate runs it through
 * InflateBuffer and drains the chain into a vector to compare. The tests share the inflater's
 * process-wide window and the memory descriptor table. Some of them depend on that: one fills the
 * window before it tries bad back references, and the last expects descriptor numbers that hold
 * only while none is open.
 */
#include "player/codecs/inflate/inflater.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <string>
#include <vector>

#include "player/codecs/inflate/memory_descriptor.h"
#include "testing/codecs/keyframe/packed_member.h"

namespace plenar {
namespace {

using tools::DeflateStrategy;
using tools::PackMember;

// 2^40 bytes, so that no sample here meets the limit; the shift needs a 64-bit size_t.
constexpr size_t kNoLimit = size_t{1} << 40;

// Sizes the buffer from available() but returns only what Read counted, so a short read shows up
// as a size difference in the caller's comparison.
std::vector<uint8_t> Drain(CMemoryChain& chain) {
  std::vector<uint8_t> out(chain.available());
  size_t count = 0;
  chain.Read(out.data(), out.size(), &count);
  out.resize(count);
  return out;
}

// A null chain is recorded as a failure and turned into an empty vector, so a test goes on to its
// next case instead of dereferencing null.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& member, InflateEnd* end,
                             size_t limit = kNoLimit) {
  auto chain = InflateBuffer(member.data(), member.size(), limit, end);
  EXPECT_NE(chain, nullptr);
  return chain ? Drain(*chain) : std::vector<uint8_t>{};
}

// Bytes of a DEFLATE stream written bit by bit, least significant first, as the format
// packs them; Huffman codes go most significant bit first.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  // Reversed against Bits: Code(1, 5) writes 0, 0, 0, 0, 1, while Bits(1, 5) writes 1, 0, 0, 0, 0.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  // A fixed-code literal/length symbol.
  void FixedSymbol(int symbol) {
    // The four ranges of the fixed code have their own first code and length. 'a' (97) becomes
    // 0x30 + 97 = 0x91 in 8 bits, 257 becomes 1 in 7 bits, and 286 becomes 0xC0 + 6 = 0xC6 in 8
    // bits.
    if (symbol < 144)
      Code(0x30 + symbol, 8);
    else if (symbol < 256)
      Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
      Code(symbol - 256, 7);
    else
      Code(0xC0 + symbol - 280, 8);
  }
  void AlignToByte() {
    while (bit_ != 0) Bit(0);
  }
  void Byte(uint8_t b) { Bits(b, 8); }
  // A member around what was written: method, flag byte, stream, trailer.
  std::vector<uint8_t> Member() {
    // Closes the last partial byte, so call this once, after everything is written. Zeros do for
    // the trailer because its values are not checked.
    AlignToByte();
    std::vector<uint8_t> member = {8, 0};
    member.insert(member.end(), bytes_.begin(), bytes_.end());
    member.insert(member.end(), 8, 0);
    return member;
  }

 private:
  void Bit(uint32_t b) {
    // bit_ is the next free position in the last byte; 0 means that byte is full or there is none
    // yet. A byte starts as zero, so OR is enough to set its bits.
    if (bit_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(b << bit_);
    bit_ = (bit_ + 1) % 8;
  }
  std::vector<uint8_t> bytes_;
  int bit_ = 0;
};

// Writes the last-block bit, type 0, padding to the byte boundary, the length and its ones'
// complement, then the raw bytes. "hello" as a last block gives 01 05 00 FA FF and the five
// letters. The length field has 16 bits, so text must stay within 65535 bytes.
void StoredBlock(BitWriter& w, bool last, const std::string& text) {
  w.Bits(last, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits(static_cast<uint32_t>(text.size()), 16);
  w.Bits(~static_cast<uint32_t>(text.size()) & 0xFFFF, 16);
  for (char c : text) w.Byte(static_cast<uint8_t>(c));
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(InflaterTest, StoredBlockOfFiveBytes) {
  BitWriter w;
  StoredBlock(w, true, "hello");
  InflateEnd end{};
  EXPECT_EQ(Inflate(w.Member(), &end), Bytes("hello"));
  EXPECT_EQ(end, InflateEnd::kComplete);
  // The inflation must close each descriptor it opened, or the table would grow from call to call.
  EXPECT_EQ(OpenMemoryDescriptorCount(), 0);
}

TEST(InflaterTest, OutputLeavesInWindowsOfBlocks) {
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
  const auto member = PackMember(data, 6);
  InflateEnd end{};
  auto chain = InflateBuffer(member.data(), member.size(), kNoLimit, &end);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(end, InflateEnd::kComplete);
  // Three full windows of four blocks each, then the rest.
  std::vector<int32_t> sizes;
  for (const CMemoryChainBlock* b = chain->first(); b != nullptr; b = b->next) {
    sizes.push_back(b->used);
  }
  // 12 * 8192 = 98304 bytes fill three 32768-byte windows; the remaining 100000 - 98304 = 1696
  // bytes come out in a last, partly used block.
  std::vector<int32_t> expected(12, 8192);
  expected.push_back(1696);
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(Drain(*chain), data);
}

TEST(InflaterTest, OtherMethodsInflateNothing) {
  auto member = PackMember(Bytes("some bytes"), 6);
  for (uint8_t method : {0, 7, 9, 255}) {
    // Only the method byte changes; the stream behind it stays valid, so the refusal can come from
    // nothing else.
    member[0] = method;
    InflateEnd end{};
    EXPECT_TRUE(Inflate(member, &end).empty());
    EXPECT_EQ(end, InflateEnd::kMethod);
  }
  InflateEnd end{};
  // The method is right here, but one byte is less than the two-byte header, and that counts as
  // kMethod too, not as truncation.
  EXPECT_TRUE(Inflate({8}, &end).empty());
  EXPECT_EQ(end, InflateEnd::kMethod);
}

struct OracleCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int level;
  DeflateStrategy strategy;
};

class InflaterOracleTest : public ::testing::TestWithParam<OracleCase> {};

// Text, smooth float tracks, noise, long runs and runs of every short period: each
// strategy and level makes its own mix of stored, fixed and dynamic blocks and of short
// and long distances, overlapping copies among them, well past the 64 KB of history.
std::vector<uint8_t> MixedSample() {
  std::vector<uint8_t> data;
  const std::string text =
      "Keys arrive frame by frame while the file still downloads; every adjacent pair of "
      "keys completes a segment. ";
  for (int i = 0; i < 300; ++i) data.insert(data.end(), text.begin(), text.end());
  const auto track = tools::SmoothTrackBytes(40000, 3);
  data.insert(data.end(), track.begin(), track.end());
  // A fixed seed makes the noise, and so the whole sample, the same on every call. The top byte is
  // taken because the low bits of such a generator repeat after short periods.
  uint32_t x = 12345;
  for (int i = 0; i < 50000; ++i) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<uint8_t>(x >> 24));
  }
  // Longer than the 65536-byte ring, so a single run wraps around it.
  data.insert(data.end(), 70000, 'z');
  for (size_t period = 2; period <= 40; ++period) {
    // Each section is period random bytes followed by copies of the byte period places back, up to
    // 700 + 37 * period bytes: 774 for period 2. That exceeds the 258 bytes of one DEFLATE copy,
    // so a section takes several copies in a row.
    const size_t start = data.size();
    for (size_t i = 0; i < period; ++i) {
      x = x * 1103515245u + 12345u;
      data.push_back(static_cast<uint8_t>(x >> 24));
    }
    while (data.size() - start < 700 + 37 * period) data.push_back(data[data.size() - period]);
  }
  return data;
}

TEST_P(InflaterOracleTest, EqualsZlib) {
  // Built once and shared by the parameterized cases that run in this process.
  static const std::vector<uint8_t> data = MixedSample();
  const auto member = PackMember(data, GetParam().level, GetParam().strategy);
  const auto oracle = tools::ZlibInflateMember(member, kNoLimit);
  // Stops here if zlib itself did not reach the end, since a partial reference would prove
  // nothing.
  ASSERT_TRUE(oracle.complete);
  InflateEnd end{};
  EXPECT_EQ(Inflate(member, &end), oracle.bytes);
  EXPECT_EQ(end, InflateEnd::kComplete);
}

// The strategy cases stay at level 6, so each differs from level6 in the strategy alone.
INSTANTIATE_TEST_SUITE_P(Levels, InflaterOracleTest,
                         ::testing::Values(OracleCase{"level0", 0, DeflateStrategy::kDefault},
                                           OracleCase{"level1", 1, DeflateStrategy::kDefault},
                                           OracleCase{"level2", 2, DeflateStrategy::kDefault},
                                           OracleCase{"level3", 3, DeflateStrategy::kDefault},
                                           OracleCase{"level4", 4, DeflateStrategy::kDefault},
                                           OracleCase{"level5", 5, DeflateStrategy::kDefault},
                                           OracleCase{"level6", 6, DeflateStrategy::kDefault},
                                           OracleCase{"level7", 7, DeflateStrategy::kDefault},
                                           OracleCase{"level8", 8, DeflateStrategy::kDefault},
                                           OracleCase{"level9", 9, DeflateStrategy::kDefault},
                                           OracleCase{"fixed", 6, DeflateStrategy::kFixed},
                                           OracleCase{"huffman_only", 6,
                                                      DeflateStrategy::kHuffmanOnly},
                                           OracleCase{"rle", 6, DeflateStrategy::kRle},
                                           OracleCase{"filtered", 6, DeflateStrategy::kFiltered}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InflaterTest, DebianChangelogsEqualZlib) {
  const auto paths = tools::DebianChangelogs(40);
  if (paths.empty()) GTEST_SKIP() << "no Debian changelogs installed";
  for (const auto& path : paths) {
    SCOPED_TRACE(path.string());
    const auto member = tools::GzipToMember(tools::ReadFileBytes(path));
    // The value is dereferenced below, so a file that could not be converted has to end the test
    // here.
    ASSERT_TRUE(member.has_value());
    const auto oracle = tools::ZlibInflateMember(*member, kNoLimit);
    ASSERT_TRUE(oracle.complete);
    InflateEnd end{};
    EXPECT_EQ(Inflate(*member, &end), oracle.bytes);
    EXPECT_EQ(end, InflateEnd::kComplete);
  }
}

// Damage ends the inflation where it is met; the bytes before it stay.
TEST(InflaterTest, DamageKeepsTheBytesBeforeIt) {
  struct Case {
    const char* name;
    std::vector<uint8_t> member;
    std::string kept;
    InflateEnd end;
  };
  std::vector<Case> cases;
  {
    BitWriter w;
    // A good block that is not the last comes first, so the case also shows that output of earlier
    // blocks survives damage in a later one.
    StoredBlock(w, false, "first");
    w.Bits(1, 1);
    w.Bits(3, 2);  // block type 3
    cases.push_back({"reserved block type", w.Member(), "first", InflateEnd::kDamaged});
  }
  {
    BitWriter w;
    StoredBlock(w, false, "first");
    w.Bits(1, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits(4, 16);
    // The complement of 4 would be 0xFFFB.
    w.Bits(0x1234, 16);  // not the complement
    cases.push_back({"stored length mismatch", w.Member(), "first", InflateEnd::kDamaged});
  }
  {
    BitWriter w;
    StoredBlock(w, false, "first");
    w.Bits(1, 1);
    w.Bits(2, 2);
    // The field counts from 257, so 30 means 287, one more than the 286 accepted.
    w.Bits(30, 5);  // 287 literal/length codes
    w.Bits(0, 5);
    w.Bits(0, 4);
    cases.push_back({"too many literal codes", w.Member(), "first", InflateEnd::kDamaged});
  }
  {
    BitWriter w;
    StoredBlock(w, false, "first");
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    // The field counts from 1, so 30 means 31, one more than the 30 accepted. The literal/length
    // field before it is a valid 257, which leaves this count as the only fault.
    w.Bits(30, 5);  // 31 distance codes
    w.Bits(0, 4);
    cases.push_back({"too many distance codes", w.Member(), "first", InflateEnd::kDamaged});
  }
  {
    // Code-length code with every one of its 19 lengths 1: over-subscribed.
    BitWriter w;
    StoredBlock(w, false, "first");
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    // The field counts from 4, so 15 announces all 19 lengths. Codes of one bit have room for two
    // symbols, not 19.
    w.Bits(15, 4);
    for (int i = 0; i < 19; ++i) w.Bits(1, 3);
    cases.push_back({"over-subscribed code", w.Member(), "first", InflateEnd::kDamaged});
  }
  {
    // A back reference before the first byte of this member: the window still holds the
    // bytes of an earlier call, which must not leak into this one.
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedSymbol('a');
    w.FixedSymbol(257);  // length 3
    // Only one byte is out, so distance 1 is the furthest valid reference; distance 2 reaches one
    // byte too far.
    w.Code(1, 5);        // distance 2
    cases.push_back({"distance before the output", w.Member(), "a", InflateEnd::kDamaged});
  }
  {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedSymbol('a');
    // The fixed code does assign bits to 286, so decoding succeeds and the symbol itself has to be
    // refused.
    w.FixedSymbol(286);  // no such length
    cases.push_back({"length symbol 286", w.Member(), "a", InflateEnd::kDamaged});
  }
  {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedSymbol('a');
    w.FixedSymbol(257);
    // Fixed distance codes are plain 5-bit numbers, so 30 can be written although no distance
    // belongs to it.
    w.Code(30, 5);  // no such distance
    cases.push_back({"distance symbol 30", w.Member(), "a", InflateEnd::kDamaged});
  }
  {
    const std::string text(5000, 'q');
    auto member = PackMember(Bytes("stored part"), 0);
    // Drops the trailer and the last 3 of the 11 stored bytes. The 8 that remain must all come
    // out: the inflater may not set aside the last 8 input bytes as a trailer.
    member.resize(member.size() - 8 - 3);  // the stream cut inside the stored block
    cases.push_back({"cut stored block", member, "stored p", InflateEnd::kTruncated});
  }
  // An earlier call fills the window with bytes a stale reference could reach.
  InflateEnd end{};
  Inflate(PackMember(std::vector<uint8_t>(40000, 'x'), 6), &end);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Inflate(c.member, &end), Bytes(c.kept));
    EXPECT_EQ(end, c.end);
  }
}

TEST(InflaterTest, CutMembersGiveAPrefix) {
  const auto data = MixedSample();
  const auto member = PackMember(data, 9);
  // From the header alone (2) and one stream byte (3) up to a member that lacks the trailer and
  // just the last byte of the stream.
  for (size_t cut : {size_t{2}, size_t{3}, size_t{100}, member.size() / 3, member.size() - 9}) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> part(member.begin(), member.begin() + cut);
    InflateEnd end{};
    const auto out = Inflate(part, &end);
    EXPECT_EQ(end, InflateEnd::kTruncated);
    // Must stop the test on failure: the std::equal below takes no end for data and would read
    // past it if out were longer.
    ASSERT_LE(out.size(), data.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  }
  // Only the trailer missing: the stream itself is whole.
  const std::vector<uint8_t> no_trailer(member.begin(), member.end() - 8);
  InflateEnd end{};
  EXPECT_EQ(Inflate(no_trailer, &end), data);
  EXPECT_EQ(end, InflateEnd::kComplete);
}

TEST(InflaterTest, OutputStopsAtTheLimit) {
  std::vector<uint8_t> data(100000);
  // Values wrap at 256, so the data repeats 0 to 255.
  std::iota(data.begin(), data.end(), 0);
  for (int level : {0, 1, 9}) {
    const auto member = PackMember(data, level);
    // Nothing, one byte, part of a window, exactly one window, and one byte short of everything.
    for (size_t limit : {size_t{0}, size_t{1}, size_t{5000}, size_t{32768}, size_t{99999}}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " limit " << limit);
      InflateEnd end{};
      EXPECT_EQ(Inflate(member, &end, limit),
                std::vector<uint8_t>(data.begin(), data.begin() + limit));
      EXPECT_EQ(end, InflateEnd::kLimit);
    }
    InflateEnd end{};
    // A limit equal to the full size is not kLimit: the stream's end still has to be recognized
    // once the last allowed byte is out.
    EXPECT_EQ(Inflate(member, &end, data.size()), data);
    EXPECT_EQ(end, InflateEnd::kComplete);
  }
}

TEST(MemoryDescriptorTest, NumbersAndKinds) {
  const uint8_t input[6] = {1, 2, 3, 4, 5, 6};
  const int in = OpenMemoryDescriptor(input, kMemoryDescriptorInput, 6);
  const int out = OpenMemoryDescriptor(nullptr, kMemoryDescriptorOutput, 0);
  // Holds only while no other descriptor is open; one left behind by an earlier test in the
  // process could shift the numbers.
  EXPECT_EQ(in, 4);
  EXPECT_EQ(out, 5);
  uint8_t buffer[8] = {};
  // Cleared before each failing call, so that a value left from before cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(ReadMemoryDescriptor(out, buffer, 4), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(WriteMemoryDescriptor(in, buffer, 4), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(ReadMemoryDescriptor(in, buffer, 4), 4);
  // Two of the six bytes are left, so the read is short and puts 5 and 6 at the front of the
  // buffer; the next read returns 0 for the end of input.
  EXPECT_EQ(ReadMemoryDescriptor(in, buffer, 4), 2);
  EXPECT_EQ(buffer[1], 6);
  EXPECT_EQ(ReadMemoryDescriptor(in, buffer, 4), 0);
  EXPECT_EQ(WriteMemoryDescriptor(out, input, 6), 6);
  EXPECT_EQ(GetMemoryDescriptorChain(in), nullptr);
  ASSERT_NE(GetMemoryDescriptorChain(out), nullptr);
  EXPECT_EQ(GetMemoryDescriptorChain(out)->total(), 6);
  errno = 0;
  // 1 is not a valid kind, and the refused call must use up no number: the next descriptor opened
  // is still 6.
  EXPECT_EQ(OpenMemoryDescriptor(input, 1, 6), -1);
  EXPECT_EQ(errno, EINVAL);

  // Numbers stay unique while descriptors close out of order.
  EXPECT_EQ(CloseMemoryDescriptor(in), 0);
  // Number 4 is free again and 5 is still open. Reusing 4 would let the second close of in below
  // hit this descriptor, and numbering by the count of open ones would give 5 twice.
  const int third = OpenMemoryDescriptor(input, kMemoryDescriptorInput, 6);
  EXPECT_EQ(third, 6);
  EXPECT_EQ(CloseMemoryDescriptor(in), -1);
  // Taking the chain moves it to the caller and leaves the descriptor open without one, so out
  // still has to be closed.
  auto chain = TakeMemoryDescriptorChain(out);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(GetMemoryDescriptorChain(out), nullptr);
  EXPECT_EQ(CloseMemoryDescriptor(out), 0);
  EXPECT_EQ(CloseMemoryDescriptor(third), 0);
  EXPECT_EQ(OpenMemoryDescriptorCount(), 0);
}

}  // namespace
}  // namespace plenar
