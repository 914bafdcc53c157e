/*
 * Encodes and decodes the layout shared by the property-index streams. The two bodies mirror each
 * other: container header, 16-bit face-set count, then four run-coded sections per face set, so a
 * change in the order of one must be made in the other. Both build their result locally and hand
 * it over as the last step, and the public functions run them under GuardAllocation.
 */
#include "player/codecs/mesh/index_stream.h"

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/mesh_bit_reader.h"
#include "player/codecs/mesh/mesh_bit_writer.h"
#include "player/codecs/mesh/run_decoder.h"
#include "player/codecs/mesh/run_encoder.h"

namespace plenar::qc {

namespace {

int WriteBody(std::span<const CIndexStreamItem> items, MeshStreamKind kind,
              std::unique_ptr<CMeshByteBuffer>* stream) {
  // The count field is 16 bits wide, so a longer list would be stored with its upper bits cut off.
  RETURN_IF(items.size() > 0xFFFF, kQcErrInvalidParameter);
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(static_cast<int>(kind), 0);
  RETURN_IF(buffer == nullptr, kQcErrOutOfMemory);
  writer.WriteBits(items.size(), 16);
  for (const CIndexStreamItem& item : items) {
    RETURN_IF(item.seams_a.size() != item.seams_b.size(), kQcErrInvalidParameter);
    RETURN_IF_ERROR(WriteFlagRunsFewestBits(writer, item.seams_a));
    RETURN_IF_ERROR(WriteFlagRunsFewestBits(writer, item.seams_b));
    RETURN_IF_ERROR(WriteFlagRunsFewestBits(writer, item.wedge_flags));
    RETURN_IF_ERROR(WriteIndexRunsFewestBits(writer, item.shared_ids));
  }
  // Flush adds the last partial byte and reports any append that failed earlier. On a return
  // before the hand-over the buffer dies with this scope and *stream keeps its value.
  RETURN_IF(!writer.Flush(), kQcErrOutOfMemory);
  *stream = std::move(buffer);
  return kQcOk;
}

int ReadBody(std::span<const uint8_t> stream, MeshStreamKind kind,
             std::span<const IndexStreamLimits> limits, std::vector<CIndexStreamItem>* items) {
  // Cleared before the first check, so a stream that is refused leaves no items of an earlier
  // call.
  items->clear();
  CMeshBitReader reader;
  int version = 0, stored_kind = 0, reserved = 0;
  RETURN_IF(!reader.Open(stream, &version, &stored_kind, &reserved), kQcErr);
  RETURN_IF(stored_kind != static_cast<int>(kind), kQcErr);
  // Reads past the end give zero, so with no limits a stream that stops after its header would
  // match the count 0; the overrun test refuses it.
  RETURN_IF(reader.ReadBits(16) != limits.size() || reader.overrun(), kQcErr);
  std::vector<CIndexStreamItem> read(limits.size());
  for (size_t s = 0; s < limits.size(); ++s) {
    CIndexStreamItem& item = read[s];
    RETURN_IF_ERROR(ReadFlagRuns(reader, limits[s].seams, &item.seams_a));
    RETURN_IF_ERROR(ReadFlagRuns(reader, limits[s].seams, &item.seams_b));
    // The limit is only an upper bound, so both lists can respect it and still differ in length.
    RETURN_IF(item.seams_b.size() != item.seams_a.size(), kQcErr);
    RETURN_IF_ERROR(ReadFlagRuns(reader, limits[s].max_wedges, &item.wedge_flags));
    RETURN_IF_ERROR(ReadIndexRuns(reader, limits[s].max_wedges, &item.shared_ids));
    RETURN_IF(reader.overrun(), kQcErr);
  }
  *items = std::move(read);
  return kQcOk;
}

}  // namespace

int WriteIndexStream(std::span<const CIndexStreamItem> items, MeshStreamKind kind,
                     std::unique_ptr<CMeshByteBuffer>* stream) {
  return internal::GuardAllocation([&] { return WriteBody(items, kind, stream); });
}

int ReadIndexStream(std::span<const uint8_t> stream, MeshStreamKind kind,
                    std::span<const IndexStreamLimits> limits,
                    std::vector<CIndexStreamItem>* items) {
  return internal::GuardAllocation([&] { return ReadBody(stream, kind, limits, items); });
}

}  // namespace plenar::qc
