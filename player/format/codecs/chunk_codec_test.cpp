/*
 * Takes methods 0 to 3 through encode and decode, with inputs that vary in run length, byte spread
 * and size, and read sizes that split tokens. The stored codec is also driven directly, with and
 * without a source. The last test places a compressed chunk in front of another tag and nests a
 * decoder over a chunk over the top stream. Its scopes destroy the decoder, then the chunk, before
 * the top stream is read again.
 */
#include "player/format/codecs/chunk_codec.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/base/byte_order.h"
#include "player/format/codecs/codec_test_support.h"
#include "testing/common/lz_chunk_encoder.h"
#include "testing/common/sample_payload.h"

namespace plenar {

using platform::base::StoreLE32;
namespace {

using testing::Bytes;
using testing::DecodeStored;

struct DataSet {
  const char* name;
  Bytes bytes;
};

std::vector<DataSet> DataSets() {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  Bytes noise(50000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  Bytes every_value;
  for (int round = 0; round < 20; ++round) {
    // Since 17 is odd, v * 17 modulo 256 takes each byte value once per round. Neighbouring bytes
    // always differ, so this set holds no runs.
    for (int v = 0; v < 256; ++v) every_value.push_back(static_cast<uint8_t>(v * 17 + round));
  }
  Bytes runs;
  // Run lengths vary widely: i = 1 gives 98 bytes and i = 16 gives 1 + 1552 % 1500 = 53. The value
  // changes at each step, so neighbouring runs do not merge.
  for (int i = 0; i < 40; ++i)
    runs.insert(runs.end(), 1 + (i * 97) % 1500, static_cast<uint8_t>(i % 3));
  return {
      {"empty", {}},
      {"one byte", {42}},
      {"random", noise},
      {"long runs", runs},
      {"every byte value", every_value},
      {"geometry and text", tools::MakeMixedPayload(120000, 5)},
      {"one window", tools::MakeMixedPayload(4096, 6)},
      {"one window and a byte", tools::MakeMixedPayload(4097, 6)},
  };
}

// Reads of 1 byte, of sizes that split tokens and groups, and one read of everything.
const std::vector<std::vector<size_t>> kReadPatterns = {{1}, {3, 1, 7, 64, 5, 4096, 2}, {1 << 20}};

TEST(ChunkCodecTest, StoredMethodsRoundTrip) {
  for (int method = 0; method <= 3; ++method) {
    for (const DataSet& data : DataSets()) {
      SCOPED_TRACE(std::string(data.name) + ", method " + std::to_string(method));
      const Bytes coded = tools::EncodeStoredChunk(method, data.bytes);
      for (const auto& pattern : kReadPatterns) {
        const auto decoded = DecodeStored(method, coded, pattern);
        EXPECT_EQ(decoded.bytes, data.bytes) << "first read size " << pattern[0];
        EXPECT_FALSE(decoded.truncated);
      }
    }
  }
}

TEST(ChunkCodecTest, StoredCodecCopiesItsSource) {
  CMemoryStream memory;
  memory.Write("abcdef", 6);
  auto source = CChunkStream::InitOverMemory(memory, false);
  CChunkCodec codec(*source);
  char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(codec.Read(out, 8), 6u);
  // The count is 6, yet the last two bytes must change from x to zero: the source clears the part
  // of the request it cannot fill.
  EXPECT_EQ(std::string(out, 8), std::string("abcdef\0\0", 8));
  EXPECT_EQ(CChunkCodec().Read(out, 8), 0u);
  Bytes copy;
  EXPECT_TRUE(CChunkCodec().Encode(Bytes{1, 2, 3}, &copy));
  EXPECT_EQ(copy, (Bytes{1, 2, 3}));
}

// A decoder reads ahead of what it delivers, but never past its chunk: the chunk after a
// compressed one reads normally.
TEST(ChunkCodecTest, DecodersStayInsideTheirChunk) {
  const Bytes payload = tools::MakeMixedPayload(30000, 9);
  for (int method = 1; method <= 3; ++method) {
    SCOPED_TRACE(method);
    const Bytes coded = tools::EncodeStoredChunk(method, payload);
    Bytes file(8);
    StoreLE32(file.data(), MakeTag("DATA"));
    // The size field covers the method byte as well as the coded bytes, hence the + 1.
    StoreLE32(file.data() + 4, static_cast<uint32_t>(coded.size() + 1));
    file.push_back(static_cast<uint8_t>(method));
    file.insert(file.end(), coded.begin(), coded.end());
    // An empty chunk: its tag and a size of 0.
    for (uint8_t b : Bytes{'N', 'E', 'X', 'T', 0, 0, 0, 0}) file.push_back(b);

    CMemoryStream memory;
    memory.Write(file.data(), file.size());
    auto top = CChunkStream::InitOverMemory(memory, false);
    top->PeekTag();
    top->TakeTag();
    {
      auto chunk = CChunkStream::InitOverChunk(*top);
      uint8_t stored;
      chunk->ReadByte(&stored);
      {
        auto decoder = CChunkStream::InitDecoder(*chunk, stored);
        Bytes got(payload.size());
        // A first read of only 1000 bytes lets the chunk position be checked while the decoder has
        // read ahead but is not finished.
        EXPECT_EQ(decoder->Read(got.data(), 1000), 1000u);
        EXPECT_LE(chunk->position(), chunk->limit());
        EXPECT_EQ(chunk->status(), StreamStatus::kOk);
        EXPECT_EQ(decoder->Read(got.data() + 1000, got.size()), got.size() - 1000);
        EXPECT_EQ(got, payload);
      }
      EXPECT_LE(chunk->position(), chunk->limit());
    }
    EXPECT_EQ(top->status(), StreamStatus::kOk);
    EXPECT_EQ(top->PeekTag(), MakeTag("NEXT"));
  }
}

}  // namespace
}  // namespace plenar
