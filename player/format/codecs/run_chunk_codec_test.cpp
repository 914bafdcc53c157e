/*
 * Checks the exact coded bytes of the run codec, its decoding of short, cut and overlong data, and
 * its refusal to touch a source that has already failed. Expected codings are put together by hand
 * from lengths, control bytes and groups, so a change of format shows up even if encoder and
 * decoder still agree with each other.
 */
#include "player/format/codecs/run_chunk_codec.h"

#include <gtest/gtest.h>

#include "platform/base/byte_order.h"
#include "player/format/codecs/codec_test_support.h"

namespace plenar {

using platform::base::StoreLE32;
namespace {

using testing::Bytes;
using testing::DecodeStored;

Bytes Le32(uint32_t v) {
  Bytes b(4);
  StoreLE32(b.data(), v);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// n distinct groups: group i is the 32-bit value i + 1.
Bytes DistinctGroups(uint32_t n) {
  Bytes out;
  for (uint32_t i = 0; i < n; ++i) out = Cat({out, Le32(i + 1)});
  return out;
}

Bytes Repeat(const Bytes& group, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), group.begin(), group.end());
  return out;
}

// Each input must give exactly the listed bytes and decode back to itself, padding removed.
TEST(RunChunkCodecTest, Encoding) {
  const Bytes g = Le32(0xAABBCCDDu);
  struct Case {
    const char* name;
    Bytes input;
    Bytes coded;
  };
  // The 300 equal groups split at the run limit: 241 groups take control 255, and the other 59
  // take 59 + 14 = 73. Likewise 17 distinct groups split into 16 with control 15 and one with
  // control 0.
  const Case kCases[] = {
      {"empty", {}, {}},
      {"five bytes pad the second group",
       {1, 2, 3, 4, 5},
       Cat({Le32(5), {1}, {1, 2, 3, 4}, {5, 0, 0, 0}})},
      {"300 equal groups", Repeat(g, 300), Cat({Le32(1200), {255}, g, {73}, g})},
      {"two equal groups are a run", Repeat(g, 2), Cat({Le32(8), {16}, g})},
      {"17 distinct groups", DistinctGroups(17),
       Cat({Le32(68), {15}, DistinctGroups(16), {0}, Le32(17)})},
      {"literals before a run", Cat({Le32(7), Repeat(g, 3)}),
       Cat({Le32(16), {0}, Le32(7), {17}, g})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes coded;
    EXPECT_TRUE(CRunChunkCodec().Encode(c.input, &coded));
    EXPECT_EQ(coded, c.coded);
    const auto decoded = DecodeStored(2, coded);
    EXPECT_EQ(decoded.bytes, c.input);
    EXPECT_FALSE(decoded.truncated);
  }
}

TEST(RunChunkCodecTest, DecodingStopsAtTheDeclaredLength) {
  const Bytes g = {1, 2, 3, 4};
  struct Case {
    const char* name;
    Bytes coded;
    Bytes decoded;
    bool truncated;
  };
  // In the first four cases the length is reached, so nothing counts as truncated even if tokens
  // follow. In the last four the source runs out first: whole groups before the cut are delivered,
  // the partial one is dropped.
  const Case kCases[] = {
      {"length cuts the last group", Cat({Le32(6), {1}, g, g}), {1, 2, 3, 4, 1, 2}, false},
      {"length cuts a run", Cat({Le32(9), {255}, g}), Cat({g, g, {1}}), false},
      {"tokens after the length are not read", Cat({Le32(4), {0}, g, {0}, g}), g, false},
      {"zero length", Cat({Le32(0), {0}, g}), {}, false},
      {"source shorter than the length", Cat({Le32(12), {1}, g, g}), Cat({g, g}), true},
      {"token cut inside its group", Cat({Le32(8), {0}, g, {0}, {9, 9}}), g, true},
      {"literal group cut", Cat({Le32(8), {1}, g, {9, 9, 9}}), g, true},
      {"part of a length", {5, 0}, {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeStored(2, c.coded);
    EXPECT_EQ(decoded.bytes, c.decoded);
    EXPECT_EQ(decoded.truncated, c.truncated);
  }
}

TEST(RunChunkCodecTest, NothingIsReadFromAFailedSource) {
  CMemoryStream memory;
  auto source = CChunkStream::InitOverMemory(memory, false);
  uint8_t byte;
  source->Read(&byte, 1);  // nothing there yet: the source fails
  ASSERT_EQ(source->status(), StreamStatus::kError);
  // A complete coding of "abcd" arrives after the failure, so only the source's status can stop
  // the decoder. The size is given because the literal contains zero bytes.
  memory.Write("\x04\0\0\0\0abcd", 9);
  auto decoder = CRunChunkCodec::CreateDecoder(*source);
  char out[4];
  EXPECT_EQ(decoder->Read(out, 4), 0u);
  // An unmoved position shows that not even the length was taken.
  EXPECT_EQ(memory.read_position(), 0u);
}

}  // namespace
}  // namespace plenar
