/*
 * Tests the bit-level container code together with the progress observer. A writer hands out its
 * buffer at Open, fields are written, and the bytes are looked at after Flush, which pads the last
 * byte with zero bits. The reader is checked on such a buffer and on literal bytes that begin with
 * the eight-byte header: five of magic, then version, kind and reserved. The remaining tests cover
 * how the byte buffer grows, reads and gives up its memory, and how reported stages move an
 * observer through its value table.
 */
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/codec_progress.h"
#include "player/codecs/mesh/mesh_bit_reader.h"
#include "player/codecs/mesh/mesh_bit_writer.h"
#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {
namespace {

// BitsFor(n) is the width that holds the n values 0 to n - 1, so 256 values fit in 8 bits and 257
// need 9. Counts of 0 and 1 need no bits at all.
TEST(BitsForTest, Vectors) {
  struct Case {
    uint64_t n;
    int bits;
  };
  const Case kCases[] = {
      {0, 0},
      {1, 0},
      {2, 1},
      {3, 2},
      {4, 2},
      {5, 3},
      {256, 8},
      {257, 9},
      {uint64_t{1} << 21, 21},
      // A floating-point logarithm gives 21 here; the field needs 22 bits.
      {(uint64_t{1} << 21) + 1, 22},
      {(uint64_t{1} << 31) + 1, 32},
      {uint64_t{1} << 32, 32},
      {(uint64_t{1} << 32) + 1, 33},
  };
  for (const Case& c : kCases) EXPECT_EQ(BitsFor(c.n), c.bits) << c.n;
}

// The buffer must hold at least a header, or the two pointers would form a reversed range; callers
// check the length first.
std::vector<uint8_t> Payload(const CMeshByteBuffer& buffer) {
  return {buffer.data() + kContainerHeaderBytes, buffer.data() + buffer.length()};
}

TEST(BitWriterTest, HeaderAndPacking) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, int>> fields;
    std::vector<uint8_t> payload;
  };
  // Fields are packed from the high bit of each byte down. For -3 in four bits, the low bits 1101
  // are kept and padded to 1101 0000, which is 0xD0.
  const Case kCases[] = {
      {"no payload", {}, {}},
      {"width 0 writes nothing", {{0xFFFF, 0}}, {}},
      {"three bits padded", {{0b101, 3}}, {0xA0}},
      {"sixteen bits end on a byte", {{0xABCD, 16}}, {0xAB, 0xCD}},
      {"seventeen bits", {{0xABCD, 16}, {1, 1}}, {0xAB, 0xCD, 0x80}},
      {"32 bits are big-endian", {{0x12345678, 32}}, {0x12, 0x34, 0x56, 0x78}},
      {"low bits of a negative value", {{static_cast<uint64_t>(-3), 4}}, {0xD0}},
      {"fields across bytes", {{1, 1}, {0x7F, 7}, {0x3, 2}, {0x3F, 6}}, {0xFF, 0xFF}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMeshBitWriter writer;
    std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(7, 0x1FF);
    ASSERT_NE(buffer, nullptr);
    for (auto [value, width] : c.fields) writer.WriteBits(value, width);
    ASSERT_TRUE(writer.Flush());
    ASSERT_GE(buffer->length(), kContainerHeaderBytes);
    EXPECT_EQ(std::memcmp(buffer->data(), "QCBin", 5), 0);
    EXPECT_EQ(buffer->data()[5], 13);
    EXPECT_EQ(buffer->data()[6], 7);
    EXPECT_EQ(buffer->data()[7], 0xFF);  // the low byte of reserved
    EXPECT_EQ(Payload(*buffer), c.payload);
  }
}

TEST(BitReaderTest, ReadsBackRandomFields) {
  std::mt19937_64 random(7);
  std::vector<std::pair<uint64_t, int>> fields;
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(2, 0);
  for (int i = 0; i < 5000; ++i) {
    // Widths run from 0 to 64, so empty and full-width fields both occur, at arbitrary bit
    // offsets.
    const int width = static_cast<int>(random() % 65);
    uint64_t value = random();
    // The writer keeps only the low bits of a field, so the expected value is cut to the same
    // width. Width 64 is left out because shifting a 64-bit value by 64 is undefined.
    if (width < 64) value &= (uint64_t{1} << width) - 1;
    fields.push_back({value, width});
    writer.WriteBits(value, width);
  }
  writer.WriteFloat(-1.5f);
  ASSERT_TRUE(writer.Flush());

  CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  ASSERT_TRUE(reader.Open(*buffer, &version, &kind, &reserved));
  EXPECT_EQ(version, 13);
  EXPECT_EQ(kind, 2);
  for (auto [value, width] : fields) ASSERT_EQ(reader.ReadBits(width), value);
  EXPECT_EQ(reader.ReadFloat(), -1.5f);
  EXPECT_FALSE(reader.overrun());
  // Only the padding of the last byte may be left.
  EXPECT_LT(reader.remaining_bits(), 8u);
}

TEST(BitReaderTest, OverrunYieldsZerosAndIsFlagged) {
  const uint8_t bytes[] = {'Q', 'C', 'B', 'i', 'n', 13, 1, 0, 0xFF};
  CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  ASSERT_TRUE(reader.Open(bytes, &version, &kind, &reserved));
  // A read of width 0 returns 0 and consumes nothing, as the unchanged count of remaining bits
  // shows.
  EXPECT_EQ(reader.ReadBits(0), 0u);
  EXPECT_EQ(reader.remaining_bits(), 8u);
  EXPECT_EQ(reader.ReadBits(4), 0xFu);
  EXPECT_FALSE(reader.overrun());
  // Four one bits are left for a read of eight: they become the high bits and zeros fill the rest,
  // giving 1111 0000.
  EXPECT_EQ(reader.ReadBits(8), 0xF0u);
  EXPECT_TRUE(reader.overrun());
  EXPECT_EQ(reader.ReadBit(), 0u);
}

TEST(BitReaderTest, HeaderChecks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    int version;
  };
  const Case kCases[] = {
      {"version 13", {'Q', 'C', 'B', 'i', 'n', 13, 5, 0}, true, 13},
      {"version 12 is read, not checked", {'Q', 'C', 'B', 'i', 'n', 12, 5, 0}, true, 12},
      {"version 14", {'Q', 'C', 'B', 'i', 'n', 14, 5, 0}, true, 14},
      {"wrong magic", {'Q', 'C', 'B', 'i', 'N', 13, 5, 0}, false, -1},
      {"shorter than a header", {'Q', 'C', 'B', 'i', 'n', 13}, false, -1},
      {"empty", {}, false, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMeshBitReader reader;
    // The outputs start at -1 so that a rejected header can be seen to leave them untouched.
    int version = -1, kind = -1, reserved = -1;
    EXPECT_EQ(reader.Open(c.bytes, &version, &kind, &reserved), c.ok);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(kind, c.ok ? 5 : -1);
    CMeshByteBuffer buffer;
    ASSERT_TRUE(buffer.Assign(c.bytes));
    // Reset so that the check below cannot pass on the version that the reader stored.
    version = -1;
    EXPECT_EQ(ReadContainerHeader(buffer, &version, &kind, &reserved), c.ok);
    EXPECT_EQ(version, c.version);
  }
}

TEST(ByteBufferTest, GrowsInBlocks) {
  CMeshByteBuffer buffer;
  EXPECT_EQ(buffer.capacity(), 0);
  const std::vector<uint8_t> block(CMeshByteBuffer::kBlockBytes, 0x5A);
  // One append of a full block ends with two blocks of capacity, while the small buffer below
  // reaches the same 16384 bytes in two appends and stays at one block, because the second append
  // still fits.
  ASSERT_TRUE(buffer.Append(block.data(), block.size()));
  EXPECT_EQ(buffer.length(), 16384);
  EXPECT_EQ(buffer.capacity(), 32768);

  CMeshByteBuffer small;
  ASSERT_TRUE(small.Append(block.data(), 1));
  EXPECT_EQ(small.capacity(), 16384);
  ASSERT_TRUE(small.Append(block.data(), 16383));
  EXPECT_EQ(small.capacity(), 16384);
  ASSERT_TRUE(small.Append(block.data(), 1));
  EXPECT_EQ(small.capacity(), 32768);
  EXPECT_EQ(small.length(), 16385);
}

TEST(ByteBufferTest, ReadStopsAtTheEndAndReleaseHandsOverTheBytes) {
  CMeshByteBuffer buffer;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(buffer.Append(bytes, 5));
  uint8_t out[8] = {};
  EXPECT_EQ(buffer.Read(out, 3), 3u);
  // Only the bytes 4 and 5 are left, so the read comes back short and stores them at the start of
  // out.
  EXPECT_EQ(buffer.Read(out, 8), 2u);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(buffer.Read(out, 8), 0u);
  buffer.Rewind();
  EXPECT_EQ(buffer.read_position(), 0);
  // The caller now owns the array, and the buffer is left empty without data.
  std::unique_ptr<uint8_t[]> data = buffer.ReleaseData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[4], 5);
  EXPECT_EQ(buffer.length(), 0);
  EXPECT_EQ(buffer.data(), nullptr);
}

TEST(CodecProgressTest, StageValuesAndStageNames) {
  struct Counting : CCodecProgress {
    using CCodecProgress::CCodecProgress;
    int Notify() override {
      ++notified;
      return 0;
    }
    int notified = 0;
  };
  // Two table entries give three states: 10 before any stage, 60 after one, and 100 with status 4
  // after two, when the counter has passed the table.
  Counting observer({10.0f, 60.0f});
  float value = -1;
  EXPECT_EQ(observer.GetStageValue(&value), 0);
  EXPECT_EQ(value, 10.0f);
  MeshCodecStages stages(&observer);
  EXPECT_STREQ(stages.current(), "");
  ReportMeshCodecStage(&stages, "topology1 (manifolds)");
  EXPECT_STREQ(stages.current(), "topology1 (manifolds)");
  EXPECT_EQ(observer.notified, 1);
  EXPECT_EQ(observer.GetStageValue(&value), 0);
  EXPECT_EQ(value, 60.0f);
  stages.Report("topology2 (build graph)");
  EXPECT_EQ(observer.GetStageValue(&value), 4);
  EXPECT_EQ(value, 100.0f);

  CCodecProgress without_table;
  EXPECT_EQ(without_table.GetStageValue(&value), 4);
  EXPECT_EQ(value, 0.0f);
  ReportMeshCodecStage(nullptr, "ignored");  // no state, no effect
}

}  // namespace
}  // namespace plenar::qc
