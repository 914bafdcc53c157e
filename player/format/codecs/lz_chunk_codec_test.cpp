/*
 * Feeds the method-1 decoder bit streams packed by hand and compares the bytes and the truncation
 * flag with what the format calls for. The small helpers return pairs of value and bit count that
 * PackBits joins, so a test spells out its tokens; a literal header must be followed by as many
 * byte fields as it announces. The stream walker near the end parses the test-side encoder's
 * output without using the decoder, so the encoder's promises are checked on their own.
 */
#include "player/format/codecs/lz_chunk_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "player/format/codecs/codec_test_support.h"
#include "testing/common/lz_chunk_encoder.h"
#include "testing/common/sample_payload.h"

namespace plenar {
namespace {

using testing::Bytes;
using testing::DecodeStored;
using testing::PackBits;

// Token fields.
std::pair<uint32_t, int> Literal(uint32_t count) { return {0x8 | (count - 1), 4}; }
std::pair<uint32_t, int> Byte(uint8_t b) { return {b, 8}; }
// A zero flag bit, 12 position bits and 4 length bits make 17. Lengths 2 to 17 are stored less 2,
// so Copy(2, 2) has the value 32. Position 0 cannot be used, as it reads as the end token.
std::pair<uint32_t, int> Copy(uint32_t position, uint32_t length) {
  return {(position << 4) | (length - 2), 17};
}
// The flag and a position of 0, with no length field: 1 + 12 bits.
constexpr std::pair<uint32_t, int> kEnd = {0, 13};

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(LzChunkCodecTest, Tokens) {
  struct Case {
    const char* name;
    Bytes coded;
    Bytes decoded;
  };
  // Writing starts at window position 1, so the first literal lies there. That is why Copy(1, 17)
  // after a single z repeats it and gives 18 bytes in all.
  const Case kCases[] = {
      {"one literal then the end", PackBits({Literal(1), Byte('x'), kEnd}), Text("x")},
      {"end at once", PackBits({kEnd}), {}},
      // After "ab" the write position is 3; a copy from 2 of 2 bytes reads the byte it
      // has just written.
      {"copy of the last byte repeats it",
       PackBits({Literal(2), Byte('a'), Byte('b'), Copy(2, 2), kEnd}), Text("abbb")},
      {"copy of the longest length", PackBits({Literal(1), Byte('z'), Copy(1, 17), kEnd}),
       Bytes(18, 'z')},
      {"eight literals",
       PackBits({Literal(8), Byte('1'), Byte('2'), Byte('3'), Byte('4'), Byte('5'), Byte('6'),
                 Byte('7'), Byte('8'), kEnd}),
       Text("12345678")},
      {"unwritten window positions read as zero", PackBits({Copy(100, 3), kEnd}), Bytes(3, 0)},
      {"nothing after the end token is read",
       PackBits({Literal(1), Byte('x'), kEnd, Literal(1), Byte('y'), kEnd}), Text("x")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = DecodeStored(1, c.coded);
    EXPECT_EQ(result.bytes, c.decoded);
    EXPECT_FALSE(result.truncated);
  }
}

TEST(LzChunkCodecTest, CopyWrapsPastTheEndOfTheWindow) {
  // 4095 literals fill positions 1..4095; the write position is back at 0.
  Bytes literals(4095);
  for (size_t i = 0; i < literals.size(); ++i) literals[i] = static_cast<uint8_t>(i * 7 + 1);
  testing::BitFields fields;
  for (size_t i = 0; i < literals.size(); i += 8) {
    // 4095 is 511 runs of 8 and a last one of 7.
    const size_t run = std::min<size_t>(8, literals.size() - i);
    fields.push_back(Literal(static_cast<uint32_t>(run)));
    for (size_t k = 0; k < run; ++k) fields.push_back(Byte(literals[i + k]));
  }
  // With the write position at 0, position 4094 is two bytes back. The copy reads 4094 and 4095,
  // then wraps to 0 and 1, which it has just written, so the pair comes out twice.
  fields.push_back(Copy(4094, 4));
  fields.push_back(kEnd);
  const Bytes coded = PackBits(fields);
  Bytes expected = literals;
  const uint8_t a = literals[4093];  // at position 4094
  const uint8_t b = literals[4094];  // at position 4095
  for (uint8_t v : {a, b, a, b}) expected.push_back(v);
  EXPECT_EQ(DecodeStored(1, coded).bytes, expected);
}

// 12 + 17 bits cut after 24: the copy's position is incomplete.
Bytes CopyThenCut() {
  Bytes coded = PackBits({Literal(1), Byte('q'), Copy(1, 5)});
  // The three bytes kept hold the 12 literal bits, the copy's flag and 11 of its 12 position bits.
  coded.resize(3);
  return coded;
}

Bytes SevenCopiesThenPosition() {
  testing::BitFields fields = {Literal(1), Byte('q')};
  for (int i = 0; i < 7; ++i) fields.push_back(Copy(1, 2));
  fields.push_back({1, 13});  // a copy from position 1 whose length never arrives
  Bytes coded = PackBits(fields);
  // The bits add up to 12 + 119 + 13 = 144, exactly 18 bytes. Without padding, no zero bits can
  // pass for the missing length field.
  EXPECT_EQ(coded.size(), 18u);
  return coded;
}

TEST(LzChunkCodecTest, SourceEndingInsideATokenEndsTheData) {
  struct Case {
    const char* name;
    Bytes coded;
    Bytes decoded;
  };
  // Padding bits do not change these results. The stream without an end token has 12 bits and 4 of
  // padding, too few for the 13 of an end token; the cut literal run has 4 bits after its second
  // byte, too few for a third.
  const Case kCases[] = {
      {"empty source", {}, {}},
      {"no end token", PackBits({Literal(1), Byte('x')}), Text("x")},
      {"inside a copy's position", CopyThenCut(), Text("q")},
      // 12 + 7 * 17 bits, then a position of 13 bits: the length field would start on the
      // byte the source does not have.
      {"between copy position and length", SevenCopiesThenPosition(), Bytes(15, 'q')},
      // A literal run delivers the bytes that arrived whole.
      {"inside a literal run", PackBits({Literal(4), Byte('a'), Byte('b'), {0x3, 2}}), Text("ab")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = DecodeStored(1, c.coded);
    EXPECT_EQ(result.bytes, c.decoded);
    EXPECT_TRUE(result.truncated);
  }
}

TEST(LzChunkCodecTest, EncoderFormAlwaysFails) {
  // Filled beforehand, so that the test shows Encode emptying it.
  Bytes out{1, 2, 3};
  EXPECT_FALSE(CLzChunkCodec().Encode(Text("anything"), &out));
  EXPECT_TRUE(out.empty());
}

// Walks a method-1 stream and checks what the test-side encoder promises: copies start at a
// position other than 0 and read only window positions already written.
void CheckEncoderStream(const Bytes& coded, size_t decoded_size) {
  size_t bit = 0;
  // Reads a field, most significant bit first. Once the data has run out it records a failure and
  // returns 0, which the loop below takes as an end token, so the walk still finishes.
  auto take = [&](int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      EXPECT_LT(bit / 8, coded.size());
      if (bit / 8 >= coded.size()) return v;
      v = (v << 1) | ((coded[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
  };
  std::vector<bool> written(4096, false);
  // Position 0 is written only after the first wrap, when 4095 bytes are out.
  uint32_t w = 1;
  size_t out = 0;
  for (;;) {
    if (take(1) == 1) {
      const uint32_t run = take(3) + 1;
      for (uint32_t k = 0; k < run; ++k, ++out) {
        take(8);
        written[w] = true;
        w = (w + 1) & 4095;
      }
      continue;
    }
    const uint32_t position = take(12);
    if (position == 0) break;
    const uint32_t length = take(4) + 2;
    // Each source position is checked before its target is marked, one byte at a time, so a copy
    // may read bytes that it wrote itself.
    for (uint32_t k = 0; k < length; ++k, ++out) {
      ASSERT_TRUE(written[(position + k) & 4095]) << "copy reads an unwritten position";
      written[w] = true;
      w = (w + 1) & 4095;
    }
  }
  EXPECT_EQ(out, decoded_size);
  // Rounded up to whole bytes, the bits used must match the stream's size, so nothing but padding
  // may follow the end token.
  EXPECT_EQ((bit + 7) / 8, coded.size());
}

TEST(LzChunkCodecTest, TestSideEncoderOnlyCopiesWrittenPositions) {
  // The sizes lie around the wrap: 4095 bytes bring the write position back to 0, 4097 take it on
  // to 2.
  for (size_t size : {size_t{0}, size_t{5}, size_t{4095}, size_t{4097}, size_t{70000}}) {
    SCOPED_TRACE(size);
    const Bytes input = tools::MakeMixedPayload(size, 3);
    CheckEncoderStream(tools::EncodeLzChunk(input), input.size());
  }
  // One long run makes copies that overlap their own output likely.
  const Bytes runs(20000, 'r');
  CheckEncoderStream(tools::EncodeLzChunk(runs), runs.size());
}

}  // namespace
}  // namespace plenar
