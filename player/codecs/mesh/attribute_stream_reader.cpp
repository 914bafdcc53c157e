/*
 * Parses the position, colour, texture-coordinate and normal streams of a mesh into one record per
 * face set. Each body checks the stream kind and face-set count, reads the face sets' headers,
 * then decodes the values that follow them, so the headers must have fixed the number and form of
 * the values first. Colour, texture-coordinate and normal records are built in a local vector and
 * moved to the caller on success, after the caller's vector was cleared at the start. Positions
 * are decoded in place, into records whose entry counts and kinds the caller has already set,
 * since the stream holds neither.
 */
#include <cstdint>

#include "player/codecs/mesh/attribute_quantizer.h"
#include "player/codecs/mesh/attribute_stream.h"
#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/coded_value.h"
#include "player/codecs/mesh/mesh_bit_reader.h"
#include "player/codecs/mesh/mesh_stream.h"
#include "player/codecs/mesh/normal_table.h"
#include "player/codecs/mesh/value_decoder.h"

namespace plenar::qc {

namespace {

// Opens the reader on a stream of the kind and checks its face-set count.
int Open(CMeshBitReader& reader, std::span<const uint8_t> stream, MeshStreamKind kind,
         size_t face_sets) {
  int version = 0, stored_kind = 0, reserved = 0;
  RETURN_IF(!reader.Open(stream, &version, &stored_kind, &reserved), kQcErr);
  RETURN_IF(stored_kind != static_cast<int>(kind), kQcErr);
  // The count is read before the overrun test, so a stream that ends inside this field is refused
  // whatever value came back.
  RETURN_IF(reader.ReadBits(16) != face_sets || reader.overrun(), kQcErr);
  return kQcOk;
}

// A face set's count, which must be 0 or the expected one.
int ReadCount(CMeshBitReader& reader, int64_t expected, size_t* count) {
  // With 4 expected, 0 and 4 pass and 3 is refused, so the resizes that follow are bounded by the
  // caller's number and not by the stream. A negative expectation turns into a huge unsigned
  // number that no 32-bit field can equal, which leaves 0 as the one accepted count.
  const uint64_t stored = reader.ReadBits(32);
  RETURN_IF(reader.overrun() || (stored != 0 && stored != static_cast<uint64_t>(expected)), kQcErr);
  *count = static_cast<size_t>(stored);
  return kQcOk;
}

// Reads the value section: raw records of their widths, coded ones from the table.
int ReadValues(CMeshBitReader& reader, std::span<CodedValue> values) {
  RETURN_IF_ERROR(DecodeValues(reader, values));
  RETURN_IF(reader.overrun(), kQcErr);
  return kQcOk;
}

// The value records an entry of the kind takes: N raw fields of the bits or N coded
// values.
void ExpectEntry(uint8_t kind, size_t n, int bits, std::vector<CodedValue>* values) {
  // The leading 0 is a placeholder for the decoded value; only the form and, for raw fields, the
  // width matter to the decoder.
  const CodedValue value = kind == kEntryAbsolute
                               ? CodedValue{0, kValueRaw, static_cast<uint8_t>(bits)}
                               : CodedValue{0, kValueCoded, 0};
  for (size_t k = 0; k < n; ++k) values->push_back(value);
}

// Hands the decoded values to the entries of the records, in order.
template <typename Record>
void FillEntries(std::span<const CodedValue> values, std::span<Record> records) {
  // The index runs on across entries and records, so the records must be walked in the order in
  // which ExpectEntry queued their values, and the values must cover all of them.
  size_t next = 0;
  for (Record& record : records) {
    for (auto& entry : record.entries) {
      for (int32_t& v : entry.value) v = values[next++].value;
    }
  }
}

// The position entries as value records, read in place: an absolute entry holds three
// raw fields of its record's bits, a predicted one three coded values.
struct PositionValues {
  std::span<PositionRecord> records;

  // Adds the number of skipped coded values to the caller's count without resetting it. Running
  // off the stream is not reported here; PositionBody tests for it once decoding is done.
  int ReadRaw(CMeshBitReader& reader, uint64_t* coded) {
    for (PositionRecord& record : records) {
      const int bits = record.bits;
      for (PositionEntry& entry : record.entries) {
        if (entry.kind != kEntryAbsolute) {
          *coded += 3;
          continue;
        }
        for (int32_t& v : entry.value) {
          v = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(bits)));
        }
      }
    }
    return kQcOk;
  }

  // Walks the entries in the same order and with the same kind test as ReadRaw, so decode runs
  // exactly as often as ReadRaw counted. The first failing decode ends the walk.
  template <typename Decode>
  int ForEachCoded(Decode decode) {
    for (PositionRecord& record : records) {
      for (PositionEntry& entry : record.entries) {
        if (entry.kind == kEntryAbsolute) continue;
        RETURN_IF_ERROR(decode(&entry.value[0]));
        RETURN_IF_ERROR(decode(&entry.value[1]));
        RETURN_IF_ERROR(decode(&entry.value[2]));
      }
    }
    return kQcOk;
  }
};

// On failure min and range keep their old values, but the records may already hold new widths and
// values.
int PositionBody(std::span<const uint8_t> stream, std::span<PositionRecord> records, float min[3],
                 float* range) {
  CMeshBitReader reader;
  RETURN_IF_ERROR(Open(reader, stream, MeshStreamKind::kPositions, records.size()));
  float stored_min[3];
  for (float& m : stored_min) m = reader.ReadFloat();
  const float stored_range = reader.ReadFloat();
  for (PositionRecord& record : records) {
    // Five bits can express widths up to 31, so each is checked against the limit before ReadRaw
    // uses it to read fields.
    record.bits = static_cast<int>(reader.ReadBits(5));
    RETURN_IF(reader.overrun() || record.bits > kMaxQuantizationBits, kQcErr);
  }
  PositionValues values{records};
  RETURN_IF_ERROR(DecodeValuesInto(reader, values));
  RETURN_IF(reader.overrun(), kQcErr);
  for (int k = 0; k < 3; ++k) min[k] = stored_min[k];
  *range = stored_range;
  return kQcOk;
}

int ColourBody(std::span<const uint8_t> stream, std::span<const int64_t> expected,
               std::vector<ColourRecord>* records) {
  records->clear();
  CMeshBitReader reader;
  RETURN_IF_ERROR(Open(reader, stream, MeshStreamKind::kColours, expected.size()));
  std::vector<ColourRecord> read(expected.size());
  size_t total = 0;
  for (size_t s = 0; s < read.size(); ++s) {
    size_t count = 0;
    RETURN_IF_ERROR(ReadCount(reader, expected[s], &count));
    // A face set without colours has no width fields; reading them here would shift everything
    // after it.
    if (count == 0) continue;
    for (int& bits : read[s].bits) bits = static_cast<int>(reader.ReadBits(4));
    read[s].residuals.resize(count);
    total += count;
  }
  RETURN_IF(reader.overrun(), kQcErr);
  std::vector<CodedValue> values(total);
  // Components are stored one after another, each covering all face sets. With face sets of 2 and
  // 1 residuals, a pass decodes three values: two go to component k of the first record and one to
  // the second. The buffer is reused for the next component.
  for (int k = 0; k < 3; ++k) {
    RETURN_IF_ERROR(DecodeValuesWithZeroRuns(reader, values));
    RETURN_IF(reader.overrun(), kQcErr);
    size_t next = 0;
    for (ColourRecord& record : read) {
      for (std::array<int32_t, 3>& r : record.residuals) r[k] = values[next++].value;
    }
  }
  *records = std::move(read);
  return kQcOk;
}

int TexCoordBody(std::span<const uint8_t> stream, std::span<const int64_t> expected,
                 std::vector<TexCoordRecord>* records) {
  records->clear();
  CMeshBitReader reader;
  RETURN_IF_ERROR(Open(reader, stream, MeshStreamKind::kTexCoords, expected.size()));
  std::vector<TexCoordRecord> read(expected.size());
  std::vector<CodedValue> values;
  for (size_t s = 0; s < read.size(); ++s) {
    size_t count = 0;
    RETURN_IF_ERROR(ReadCount(reader, expected[s], &count));
    if (count == 0) continue;
    TexCoordRecord& record = read[s];
    // Entry kinds are not stored one by one: the first entries are predicted and the rest
    // absolute. A count of 5 with 3 predicted makes entries 0 to 2 predicted and 3 and 4 absolute.
    const uint64_t predicted = reader.ReadBits(32);
    record.bits = static_cast<int>(reader.ReadBits(4));
    record.min_u = reader.ReadFloat();
    record.min_v = reader.ReadFloat();
    record.range = reader.ReadFloat();
    // More predicted entries than entries would contradict the count, so this is refused before
    // the record is sized.
    RETURN_IF(reader.overrun() || predicted > count, kQcErr);
    record.entries.resize(count);
    for (size_t i = 0; i < count; ++i) {
      record.entries[i].kind = i < predicted ? kEntryPredicted : kEntryAbsolute;
      ExpectEntry(record.entries[i].kind, 2, record.bits, &values);
    }
  }
  // The values of all face sets share one section behind the last header, so decoding has to wait
  // until the loop has queued each expected record.
  RETURN_IF_ERROR(ReadValues(reader, values));
  FillEntries(std::span<const CodedValue>(values), std::span<TexCoordRecord>(read));
  *records = std::move(read);
  return kQcOk;
}

int NormalBody(std::span<const uint8_t> stream, std::span<const int64_t> expected,
               std::vector<NormalRecord>* records) {
  records->clear();
  CMeshBitReader reader;
  RETURN_IF_ERROR(Open(reader, stream, MeshStreamKind::kNormals, expected.size()));
  std::vector<NormalRecord> read(expected.size());
  size_t total = 0;
  for (size_t s = 0; s < read.size(); ++s) {
    size_t count = 0;
    RETURN_IF_ERROR(ReadCount(reader, expected[s], &count));
    if (count == 0) continue;
    read[s].bits = static_cast<int>(reader.ReadBits(5));
    RETURN_IF(reader.overrun() || read[s].bits > kMaxNormalTableBits, kQcErr);
    read[s].indices.resize(count);
    total += count;
  }
  // Each normal takes one value, so the total of the counts sizes the section; the loop below
  // deals the values out in face-set order.
  std::vector<CodedValue> values(total);
  RETURN_IF_ERROR(ReadValues(reader, values));
  size_t next = 0;
  for (NormalRecord& record : read) {
    for (int32_t& index : record.indices) index = values[next++].value;
  }
  *records = std::move(read);
  return kQcOk;
}

}  // namespace

int ReadPositionStream(std::span<const uint8_t> stream, std::span<PositionRecord> records,
                       float min[3], float* range) {
  return internal::GuardAllocation([&] { return PositionBody(stream, records, min, range); });
}

int ReadColourStream(std::span<const uint8_t> stream, std::span<const int64_t> expected_counts,
                     std::vector<ColourRecord>* records) {
  return internal::GuardAllocation([&] { return ColourBody(stream, expected_counts, records); });
}

int ReadTexCoordStream(std::span<const uint8_t> stream, std::span<const int64_t> expected_counts,
                       std::vector<TexCoordRecord>* records) {
  return internal::GuardAllocation([&] { return TexCoordBody(stream, expected_counts, records); });
}

int ReadNormalStream(std::span<const uint8_t> stream, std::span<const int64_t> expected_counts,
                     std::vector<NormalRecord>* records) {
  return internal::GuardAllocation([&] { return NormalBody(stream, expected_counts, records); });
}

}  // namespace plenar::qc
