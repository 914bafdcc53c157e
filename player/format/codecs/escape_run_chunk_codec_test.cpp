#include "player/format/codecs/escape_run_chunk_codec.h"

#include <gtest/gtest.h>

#include "player/format/codecs/codec_test_support.h"
#include "testing/common/lz_chunk_encoder.h"

namespace plenar {
namespace {

using testing::Bytes;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Decodes escape-run bytes as they are stored: coded again by method 1.
testing::Decoded Decode(const Bytes& coded) {
  return testing::DecodeStored(3, tools::EncodeLzChunk(coded));
}

TEST(EscapeRunChunkCodecTest, Encoding) {
  // 'a' is 0x61; with no 0x00 in the input the escape is 0.
  struct Case {
    const char* name;
    Bytes input;
    Bytes coded;
  };
  const Case kCases[] = {
      {"empty", {}, {}},
      {"run of 5 stays literal", Bytes(5, 'a'), Cat({{0}, Bytes(5, 'a')})},
      {"run of 6", Bytes(6, 'a'), {0, 0, 1, 'a'}},
      {"run of 260", Bytes(260, 'a'), {0, 0, 255, 'a'}},
      {"run of 262", Bytes(262, 'a'), {0, 0, 255, 'a', 'a', 'a'}},
      {"run of 266 splits into two tokens", Bytes(266, 'a'), {0, 0, 255, 'a', 0, 1, 'a'}},
      // 0x02 is the rarest present value, but the scan stops at the absent 0x03.
      {"first absent value", {2, 1, 1, 0, 0}, {3, 2, 1, 1, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes coded;
    EXPECT_TRUE(CEscapeRunChunkCodec().Encode(c.input, &coded));
    EXPECT_EQ(coded, c.coded);
    const auto decoded = Decode(coded);
    EXPECT_EQ(decoded.bytes, c.input);
    EXPECT_FALSE(decoded.truncated);
  }
}

TEST(EscapeRunChunkCodecTest, EscapeIsTheRarestValue) {
  // Every value occurs three times except 0x40 and 0x90, twice each: the lower one wins
  // and each of its occurrences costs two bytes.
  Bytes input;
  for (int round = 0; round < 3; ++round) {
    for (int v = 0; v < 256; ++v) {
      if (round == 2 && (v == 0x40 || v == 0x90)) continue;
      input.push_back(static_cast<uint8_t>(v));
    }
  }
  Bytes coded;
  ASSERT_TRUE(CEscapeRunChunkCodec().Encode(input, &coded));
  EXPECT_EQ(coded[0], 0x40);
  EXPECT_EQ(coded.size(), 1 + input.size() + 2);
  EXPECT_EQ(Decode(coded).bytes, input);
}

TEST(EscapeRunChunkCodecTest, SourceEndingInsideAnEscapeToken) {
  struct Case {
    const char* name;
    Bytes coded;
    Bytes decoded;
    bool truncated;
  };
  const Case kCases[] = {
      {"no escape byte", {}, {}, false},
      {"escape byte only", {7}, {}, false},
      {"ends after E", {7, 'a', 7}, {'a'}, true},
      {"ends after E c", {7, 'a', 7, 3}, {'a'}, true},
      {"ends after a run", {7, 'a', 7, 1, 'b'}, Cat({{'a'}, Bytes(6, 'b')}), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto decoded = Decode(c.coded);
    EXPECT_EQ(decoded.bytes, c.decoded);
    EXPECT_EQ(decoded.truncated, c.truncated);
  }
}

}  // namespace
}  // namespace plenar
