// The stored forms of vectors, quaternions, matrices and boxes: byte layout, bit-exact
// round trips, and reads cut short at the end of the data or of a chunk.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/bounding_box.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/quaternion.h"
#include "player/scene/vector3.h"
#include "testing/common/chunk_writer.h"

namespace plenar {
namespace {

using tools::WriteChunk;
using tools::WriteToBytes;

// Values that a careless float copy would change: NaNs with payloads (one signalling),
// negative zero, subnormals, infinities.
const uint32_t kOddBits[16] = {
    0x7FC12345, 0x7F800001, 0x80000000, 0x00000001, 0x7F800000, 0xFF800000, 0x3FC00000, 0xC0000000,
    0x40400000, 0x807FFFFF, 0x3F800000, 0x00000000, 0x12345678, 0xBEEFCAFE, 0x7F7FFFFF, 0x3F800000,
};

// The first n patterns of kOddBits as floats, so n may be at most 16; the matrix, the largest
// record, takes them all.
std::vector<float> OddFloats(size_t n) {
  std::vector<float> values;
  for (size_t i = 0; i < n; ++i) values.push_back(std::bit_cast<float>(kOddBits[i]));
  return values;
}

// Comparisons go through bit patterns because float equality would fail on equal NaNs and would
// let 0x80000000 (negative zero) pass for 0x00000000.
std::vector<uint32_t> Bits(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

// Each record type through its own Read and Write; the values in stored order.
struct Record {
  const char* name;
  // Count of stored floats; the record takes four bytes for each, so the matrix is 64 bytes and
  // the vector 12.
  size_t floats;
  // The result expected of a read that was cut short. Where this is true, the return value says
  // nothing about missing data and the stream's status has to be checked instead.
  bool read_always_true;
  // Expects a vector of exactly `floats` values and returns whether the write succeeded.
  std::function<bool(CChunkStream*, const std::vector<float>&)> write;
  // Replaces the output with the object's values after the read, also when the read fails, so that
  // the cut tests can see what was left in it.
  std::function<bool(CChunkStream*, std::vector<float>*)> read;
};

// Shared by the two vector entries of the table, whose readers take the same 12 bytes but report
// failure differently.
bool WriteVector(CChunkStream* s, const std::vector<float>& v) {
  return CVector3{v[0], v[1], v[2]}.Write(s);
}

// Takes a minimum and a maximum for each axis in turn, the order in which the box reader below
// lists its fields.
CBoundingBox Box(const std::vector<float>& v) { return {v[0], v[1], v[2], v[3], v[4], v[5]}; }

const Record kRecords[] = {
    {"matrix", 16, false,
     [](CChunkStream* s, const std::vector<float>& v) {
       CMatrix4x4 m;
       // Copies the whole vector, so more than 16 values would run past the end of the matrix.
       std::copy(v.begin(), v.end(), m.m);
       return m.Write(s);
     },
     [](CChunkStream* s, std::vector<float>* out) {
       CMatrix4x4 m;
       // Starting from the identity leaves ones on the diagonal, which would show up in a cut read
       // if Read failed to zero the values that did not arrive.
       m.SetIdentity();
       const bool ok = m.Read(s);
       out->assign(m.m, m.m + 16);
       return ok;
     }},
    {"vector", 3, false, WriteVector,
     [](CChunkStream* s, std::vector<float>* out) {
       // The nines are markers: one that survives a cut read shows a component that was neither
       // read nor zeroed.
       CVector3 v{9, 9, 9};
       const bool ok = v.Read(s);
       *out = {v.x, v.y, v.z};
       return ok;
     }},
    {"ReadVector3", 3, true, WriteVector,
     [](CChunkStream* s, std::vector<float>* out) {
       CVector3 v{9, 9, 9};
       const bool ok = ReadVector3(s, &v);
       *out = {v.x, v.y, v.z};
       return ok;
     }},
    {"quaternion", 4, true,
     [](CChunkStream* s, const std::vector<float>& v) {
       for (float f : v) s->WriteFloat(f);  // quaternions are only read
       // The stream's status after the last float stands in for the result that a Write method
       // would give.
       return s->status() == StreamStatus::kOk;
     },
     [](CChunkStream* s, std::vector<float>* out) {
       CQuaternion q(9, 9, 9, 9);
       const bool ok = q.Read(s);
       *out = {q.x, q.y, q.z, q.w};
       return ok;
     }},
    {"box", 6, false, [](CChunkStream* s, const std::vector<float>& v) { return Box(v).Write(s); },
     [](CChunkStream* s, std::vector<float>* out) {
       CBoundingBox box;
       const bool ok = box.Read(s);
       *out = {box.x_min, box.x_max, box.y_min, box.y_max, box.z_min, box.z_max};
       // The corners follow what was read.
       const CBoundingBox derived = Box(*out);
       // The box built from the same six values gives the expected corners. They are compared as
       // bits because the odd inputs include NaNs.
       for (int i = 0; i < 8; ++i) {
         EXPECT_EQ(std::bit_cast<uint32_t>(box.corners[i].x),
                   std::bit_cast<uint32_t>(derived.corners[i].x));
         EXPECT_EQ(std::bit_cast<uint32_t>(box.corners[i].z),
                   std::bit_cast<uint32_t>(derived.corners[i].z));
       }
       return ok;
     }},
};

TEST(MathsStreamTest, RoundTripsBitForBitInStoredOrder) {
  for (const Record& r : kRecords) {
    SCOPED_TRACE(r.name);
    const std::vector<float> values = OddFloats(r.floats);
    bool wrote = false;
    const std::vector<uint8_t> bytes =
        WriteToBytes([&](CChunkStream& s) { wrote = r.write(&s, values); });
    EXPECT_TRUE(wrote);
    // Has to stop the test on a mismatch, since the loop below indexes four bytes for each value.
    ASSERT_EQ(bytes.size(), 4 * r.floats);
    for (size_t i = 0; i < r.floats; ++i) {
      // Assembling the value by hand fixes the layout as little-endian whatever the host's order:
      // 0x7FC12345 must be stored as 45 23 C1 7F. The top byte is widened to unsigned before the
      // shift because 0x80 or more shifted by 24 would reach the sign bit of an int.
      const uint32_t stored = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                              (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
      EXPECT_EQ(stored, kOddBits[i]) << "value " << i;
    }

    CMemoryStream memory;
    memory.Write(bytes.data(), bytes.size());
    auto in = CChunkStream::InitOverMemory(memory, /*write=*/false);
    std::vector<float> read;
    EXPECT_TRUE(r.read(in.get(), &read));
    EXPECT_EQ(Bits(read), Bits(values));
  }
}

TEST(MathsStreamTest, MatrixTranslationSitsAtOffsets12And28And44) {
  CMatrix4x4 m;
  // The translation goes to m[3], m[7] and m[11]; at four bytes an element, those are the offsets
  // 12, 28 and 44.
  m.SetIdentity().SetTranslation(1, 2, 3);
  const std::vector<uint8_t> bytes = WriteToBytes([&](CChunkStream& s) { m.Write(&s); });
  ASSERT_EQ(bytes.size(), 64u);
  const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
  const uint8_t two[4] = {0x00, 0x00, 0x00, 0x40};
  const uint8_t three[4] = {0x00, 0x00, 0x40, 0x40};
  EXPECT_TRUE(std::equal(one, one + 4, bytes.begin() + 12));
  EXPECT_TRUE(std::equal(two, two + 4, bytes.begin() + 28));
  EXPECT_TRUE(std::equal(three, three + 4, bytes.begin() + 44));
}

// Cut after `available` bytes, either where the data ends (a short read: error) or where
// the enclosing chunk ends (end of chunk). The values that arrived whole are kept, the
// others read as 0, and the read reports failure unless it always reports success.
TEST(MathsStreamTest, CutReadsKeepWholeValuesAndZeroTheRest) {
  for (const Record& r : kRecords) {
    const std::vector<float> values = OddFloats(r.floats);
    const std::vector<uint8_t> bytes = WriteToBytes([&](CChunkStream& s) { r.write(&s, values); });
    // The cuts fall before any data, inside the first value, exactly after it, inside the third
    // value, and one byte short of the end. The shortest record has 12 bytes, so each cut does
    // remove something.
    for (size_t available : {size_t{0}, size_t{3}, size_t{4}, size_t{9}, bytes.size() - 1}) {
      for (bool in_chunk : {false, true}) {
        SCOPED_TRACE(::testing::Message() << r.name << " cut at " << available
                                          << (in_chunk ? " in a chunk" : " of the data"));
        CMemoryStream memory;
        std::unique_ptr<CChunkStream> top;
        std::unique_ptr<CChunkStream> chunk;
        if (in_chunk) {
          // The chunk's length cuts the record; the rest of it and a tag follow.
          const std::vector<uint8_t> file = WriteToBytes([&](CChunkStream& s) {
            s.WriteInt(MakeTag("CUT "));
            s.WriteInt(static_cast<uint32_t>(available));
            // The record is written whole although the chunk claims less, so a reader that ran
            // past the chunk's end would find real values there instead of zeros.
            s.WriteBytes(bytes.data(), bytes.size());
            s.WriteInt(MakeTag("NEXT"));
          });
          memory.Write(file.data(), file.size());
          top = CChunkStream::InitOverMemory(memory, /*write=*/false);
          top->PeekTag();
          // The tag has to be consumed before the chunk is opened, because the length comes right
          // after it.
          top->TakeTag();
          chunk = CChunkStream::InitOverChunk(*top);
        } else {
          memory.Write(bytes.data(), available);
          top = CChunkStream::InitOverMemory(memory, /*write=*/false);
        }
        CChunkStream* stream = in_chunk ? chunk.get() : top.get();

        std::vector<float> read;
        EXPECT_EQ(r.read(stream, &read), r.read_always_true);
        EXPECT_EQ(stream->status(), in_chunk ? StreamStatus::kEnd : StreamStatus::kError);
        std::vector<float> expected(r.floats, 0.0f);
        // Integer division counts the values that arrived whole: a cut at 9 keeps 9 / 4 = 2, and
        // the odd byte of the third value is dropped.
        std::copy(values.begin(), values.begin() + available / 4, expected.begin());
        EXPECT_EQ(Bits(read), Bits(expected));
        if (in_chunk) {
          // The parent goes on after the whole chunk.
          chunk.reset();
          // Skips the part of the record that lies beyond the chunk's stated length. For a vector
          // cut at 4 that is 8 bytes, after which the next tag must follow.
          top->ReadBytes(std::vector<uint8_t>(bytes.size() - available).data(),
                         bytes.size() - available);
          EXPECT_EQ(top->PeekTag(), MakeTag("NEXT"));
        }
      }
    }
  }
}

// Without a stream the results split as they do for cut reads: ReadVector3 and the quaternion
// still report success, while the others return false.
TEST(MathsStreamTest, NullStream) {
  CMatrix4x4 m;
  m.SetIdentity();
  EXPECT_FALSE(m.Write(nullptr));
  EXPECT_FALSE(m.Read(nullptr));
  CVector3 v{1, 2, 3};
  EXPECT_FALSE(v.Write(nullptr));
  EXPECT_FALSE(v.Read(nullptr));
  EXPECT_TRUE(ReadVector3(nullptr, &v));
  CQuaternion q;
  EXPECT_TRUE(q.Read(nullptr));
  CBoundingBox box(-1, 1, -1, 1, -1, 1);
  EXPECT_FALSE(box.Write(nullptr));
  EXPECT_FALSE(box.Read(nullptr));
  EXPECT_EQ(box.x_min, -1);  // untouched
}

}  // namespace
}  // namespace plenar
