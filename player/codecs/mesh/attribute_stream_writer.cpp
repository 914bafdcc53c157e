/*
 * Writes the position, colour, texture-coordinate and normal streams that the matching readers
 * parse. Each body opens a bit writer on a new buffer, writes the face-set count and each face
 * set's header, and collects the attribute values on the way. Those are encoded after the last
 * header, because the reader must know how many to expect and in what form. The caller's stream
 * pointer is replaced only once the writer has flushed, so a refused record or failed allocation
 * leaves it as it was.
 */
#include <cstdint>
#include <limits>

#include "player/codecs/mesh/attribute_quantizer.h"
#include "player/codecs/mesh/attribute_stream.h"
#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/coded_value.h"
#include "player/codecs/mesh/mesh_bit_writer.h"
#include "player/codecs/mesh/mesh_stream.h"
#include "player/codecs/mesh/normal_table.h"
#include "player/codecs/mesh/value_encoder.h"

namespace plenar::qc {

namespace {

// The largest number the 16-bit face-set field can hold.
constexpr size_t kMaxFaceSets = 0xFFFF;
constexpr size_t kMaxCount = static_cast<size_t>(std::numeric_limits<int32_t>::max());
constexpr int kTexCoordBitsLimit = 15;  // the 4-bit field

// From 31 bits on, any non-negative int32_t fits, and the shift is skipped because 1 << 31 is out
// of range for an int. With 3 bits, 7 fits and 8 does not; with 0 bits only 0 does.
bool FitsRaw(int32_t value, int bits) { return value >= 0 && (bits >= 31 || value < (1 << bits)); }

// The value records of an entry: raw fields of the bits when it is absolute, coded values
// when it is predicted.
template <typename Entry>
int PutEntry(const Entry& entry, int bits, std::vector<CodedValue>* values) {
  // An entry refused midway leaves its earlier values in the list, which is harmless because the
  // callers then give up the whole stream.
  for (int32_t v : entry.value) {
    if (entry.kind == kEntryAbsolute) {
      RETURN_IF(!FitsRaw(v, bits), kQcErrInvalidParameter);
      values->push_back({v, kValueRaw, static_cast<uint8_t>(bits)});
    } else {
      values->push_back({v, kValueCoded, 0});
    }
  }
  return kQcOk;
}

// Opens a writer on a new buffer with the stream's header and the face-set count.
int Open(CMeshBitWriter& writer, MeshStreamKind kind, size_t face_sets,
         std::unique_ptr<CMeshByteBuffer>* buffer) {
  // Checked before the buffer is made, since a larger count would not fit in its field.
  RETURN_IF(face_sets > kMaxFaceSets, kQcErrInvalidParameter);
  *buffer = writer.Open(static_cast<int>(kind), 0);
  RETURN_IF(*buffer == nullptr, kQcErrOutOfMemory);
  writer.WriteBits(face_sets, 16);
  return kQcOk;
}

// Ownership moves to the caller after the flush and not before, as bits may still be pending in
// the writer until then.
int Finish(CMeshBitWriter& writer, std::unique_ptr<CMeshByteBuffer>* buffer,
           std::unique_ptr<CMeshByteBuffer>* stream) {
  RETURN_IF(!writer.Flush(), kQcErrOutOfMemory);
  *stream = std::move(*buffer);
  return kQcOk;
}

// Neither the number of entries nor their kinds are written, so whoever reads the stream must
// derive both from the topology.
int PositionBody(std::span<const PositionRecord> records, const float min[3], float range,
                 std::unique_ptr<CMeshByteBuffer>* stream) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer;
  RETURN_IF_ERROR(Open(writer, MeshStreamKind::kPositions, records.size(), &buffer));
  for (int k = 0; k < 3; ++k) writer.WriteFloat(min[k]);
  writer.WriteFloat(range);
  std::vector<CodedValue> values;
  for (const PositionRecord& record : records) {
    RETURN_IF(record.bits < 0 || record.bits > kMaxQuantizationBits, kQcErrInvalidParameter);
    // Written for empty records too, unlike the other attributes' widths, because the reader
    // expects one for each face set.
    writer.WriteBits(static_cast<uint64_t>(record.bits), 5);
    for (const PositionEntry& entry : record.entries) {
      RETURN_IF_ERROR(PutEntry(entry, record.bits, &values));
    }
  }
  RETURN_IF_ERROR(EncodeValues(writer, values, kCoverageFewestBits));
  return Finish(writer, &buffer, stream);
}

int ColourBody(std::span<const ColourRecord> records, std::unique_ptr<CMeshByteBuffer>* stream) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer;
  RETURN_IF_ERROR(Open(writer, MeshStreamKind::kColours, records.size(), &buffer));
  for (const ColourRecord& record : records) {
    RETURN_IF(record.residuals.size() > kMaxCount, kQcErrInvalidParameter);
    writer.WriteBits(record.residuals.size(), 32);
    // An empty record consists of its zero count alone; the reader skips the widths on the same
    // condition.
    if (record.residuals.empty()) continue;
    for (int bits : record.bits) {
      RETURN_IF(bits < 0 || bits > 15, kQcErrInvalidParameter);
      writer.WriteBits(static_cast<uint64_t>(bits), 4);
    }
  }
  // Each component becomes a section of its own over all face sets. Residuals (1, -2, 3) and (0,
  // 0, 0) give the sections 1 0, then -2 0, then 3 0.
  for (int k = 0; k < 3; ++k) {
    std::vector<CodedValue> values;
    for (const ColourRecord& record : records) {
      for (const std::array<int32_t, 3>& r : record.residuals)
        values.push_back({r[k], kValueCoded, 0});
    }
    RETURN_IF_ERROR(EncodeValuesWithZeroRuns(writer, values, 16, kCoverageFewestBits));
  }
  return Finish(writer, &buffer, stream);
}

int TexCoordBody(std::span<const TexCoordRecord> records,
                 std::unique_ptr<CMeshByteBuffer>* stream) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer;
  RETURN_IF_ERROR(Open(writer, MeshStreamKind::kTexCoords, records.size(), &buffer));
  std::vector<CodedValue> values;
  for (const TexCoordRecord& record : records) {
    RETURN_IF(record.entries.size() > kMaxCount, kQcErrInvalidParameter);
    writer.WriteBits(record.entries.size(), 32);
    if (record.entries.empty()) continue;
    // Counts the leading predicted entries, as this number is all the stream says about kinds. For
    // predicted, absolute, predicted it is 1, and the loop below refuses the entry at index 2.
    size_t predicted = 0;
    while (predicted < record.entries.size() && record.entries[predicted].kind == kEntryPredicted) {
      ++predicted;
    }
    RETURN_IF(record.bits < 0 || record.bits > kTexCoordBitsLimit, kQcErrInvalidParameter);
    // The order of count, predicted count, width, minima and range is the one TexCoordBody in the
    // reader follows.
    writer.WriteBits(predicted, 32);
    writer.WriteBits(static_cast<uint64_t>(record.bits), 4);
    writer.WriteFloat(record.min_u);
    writer.WriteFloat(record.min_v);
    writer.WriteFloat(record.range);
    for (size_t i = 0; i < record.entries.size(); ++i) {
      const TexCoordEntry& entry = record.entries[i];
      // Every absolute entry follows the predicted block.
      RETURN_IF((entry.kind == kEntryPredicted) != (i < predicted), kQcErrInvalidParameter);
      RETURN_IF_ERROR(PutEntry(entry, record.bits, &values));
    }
  }
  // Entries of all face sets are encoded together, absolute ones as raw fields of their own
  // record's width.
  RETURN_IF_ERROR(EncodeValues(writer, values, kCoverageFewestBits));
  return Finish(writer, &buffer, stream);
}

int NormalBody(std::span<const NormalRecord> records, std::unique_ptr<CMeshByteBuffer>* stream) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer;
  RETURN_IF_ERROR(Open(writer, MeshStreamKind::kNormals, records.size(), &buffer));
  std::vector<CodedValue> values;
  for (const NormalRecord& record : records) {
    RETURN_IF(record.indices.size() > kMaxCount, kQcErrInvalidParameter);
    writer.WriteBits(record.indices.size(), 32);
    if (record.indices.empty()) continue;
    // The width is checked only for records with indices, since an empty one does not store it.
    RETURN_IF(record.bits < 0 || record.bits > kMaxNormalTableBits, kQcErrInvalidParameter);
    writer.WriteBits(static_cast<uint64_t>(record.bits), 5);
    // Indices are coded and never raw, so they are not tested against the record's bits.
    for (int32_t index : record.indices) values.push_back({index, kValueCoded, 0});
  }
  RETURN_IF_ERROR(EncodeValues(writer, values, kCoverageFewestBits));
  return Finish(writer, &buffer, stream);
}

}  // namespace

int WritePositionStream(std::span<const PositionRecord> records, const float min[3], float range,
                        std::unique_ptr<CMeshByteBuffer>* stream) {
  // The bodies grow vectors, which can throw when memory runs out, so each public function runs
  // its body through GuardAllocation.
  return internal::GuardAllocation([&] { return PositionBody(records, min, range, stream); });
}

int WriteColourStream(std::span<const ColourRecord> records,
                      std::unique_ptr<CMeshByteBuffer>* stream) {
  return internal::GuardAllocation([&] { return ColourBody(records, stream); });
}

int WriteTexCoordStream(std::span<const TexCoordRecord> records,
                        std::unique_ptr<CMeshByteBuffer>* stream) {
  return internal::GuardAllocation([&] { return TexCoordBody(records, stream); });
}

int WriteNormalStream(std::span<const NormalRecord> records,
                      std::unique_ptr<CMeshByteBuffer>* stream) {
  return internal::GuardAllocation([&] { return NormalBody(records, stream); });
}

}  // namespace plenar::qc
