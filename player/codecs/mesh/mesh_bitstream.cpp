/*
 * Moves compressed meshes between three forms: stored records, a set of stream slots, and a model
 * of face sets. Reading turns records into bitstreams, places them in slots and calls Decompress
 * to fill a model; Compress goes the other way and can also return remap tables. Results are built
 * in local objects and handed over after the steps that can fail.
 */
#include "player/codecs/mesh/mesh_bitstream.h"

#include <limits>

#include "platform/base/byte_order.h"
#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

int CMeshBitstream::Attach(std::vector<uint8_t> bytes) {
  int kind = 0;
  // The header is checked before the bytes are taken. A failure also drops what an earlier Attach
  // stored, so the object never keeps old bytes after a refused call.
  if (ReadMeshStreamKind(bytes, &kind) != kQcOk) {
    FreeData();
    return kQcErr;
  }
  bytes_ = std::move(bytes);
  kind_ = kind;
  return kQcOk;
}

void CMeshBitstream::FreeData() {
  // Assigning a new vector gives the memory back, where clear() would keep the capacity.
  bytes_ = std::vector<uint8_t>();
  kind_ = 0;
}

int ReadBitstreamRecord(std::span<const uint8_t> bytes, size_t* consumed,
                        std::unique_ptr<CMeshBitstream>* bitstream) {
  *consumed = 0;
  bitstream->reset();
  RETURN_IF(bytes.size() < 4, kQcErr);
  const int32_t size = static_cast<int32_t>(platform::base::LoadLE32(bytes.data()));
  // The sign is tested first because a negative size would turn into a huge size_t. The
  // subtraction cannot wrap, as four bytes are known to be there. Bytes after the record are
  // allowed and left to the caller: a size of 8 consumes 12.
  RETURN_IF(size < 0 || static_cast<size_t>(size) > bytes.size() - 4, kQcErr);
  if (size > 0) {
    RETURN_IF_ERROR(internal::GuardAllocation([&] {
      auto stream = std::make_unique<CMeshBitstream>();
      RETURN_IF_ERROR(stream->Attach({bytes.begin() + 4, bytes.begin() + 4 + size}));
      *bitstream = std::move(stream);
      return kQcOk;
    }));
  }
  *consumed = 4 + static_cast<size_t>(size);
  return kQcOk;
}

int AppendBitstreamRecord(const CMeshBitstream* bitstream, std::vector<uint8_t>* out) {
  // A null bitstream and an empty one give the same four zero bytes, so both read back as null.
  const size_t size = bitstream != nullptr ? bitstream->size() : 0;
  // The reader takes the size as a signed 32-bit number, so a larger one would come back negative.
  RETURN_IF(size > static_cast<size_t>(std::numeric_limits<int32_t>::max()),
            kQcErrInvalidParameter);
  return internal::GuardAllocation([&] {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(size >> shift));
    if (size > 0) out->insert(out->end(), bitstream->data().begin(), bitstream->data().end());
    return kQcOk;
  });
}

int CMeshBitstreamSet::SetSlot(int slot, std::unique_ptr<CMeshBitstream> bitstream) {
  RETURN_IF(slot < 0 || slot >= kSlotCount, kQcErrInvalidParameter);
  slots_[slot] = std::move(bitstream);
  return kQcOk;
}

CMeshBitstream* CMeshBitstreamSet::GetSlot(int slot) const {
  return slot >= 0 && slot < kSlotCount ? slots_[slot].get() : nullptr;
}

void CMeshBitstreamSet::FreeAll() {
  for (std::unique_ptr<CMeshBitstream>& slot : slots_) slot.reset();
}

int CMeshBitstreamSet::Decompress(CMeshCodecModel* model, MeshCodecStages* stages,
                                  const GraphCharge& charge) const {
  MeshStreamViews views;
  for (size_t k = 0; k < views.streams.size(); ++k) {
    // The views borrow the slots' bytes, so the slots must not change until DecompressMesh
    // returns. An empty slot leaves its view empty.
    if (slots_[k] != nullptr) views.streams[k] = slots_[k]->data();
  }
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> face_sets;
  RETURN_IF_ERROR(DecompressMesh(views, &face_sets, stages, charge));
  return model->SetFaceSets(std::move(face_sets));
}

int CMeshRemapTables::SetTable(int table, std::vector<int32_t> values) {
  RETURN_IF(table < 0 || table >= kTableCount, kQcErrInvalidParameter);
  tables_[table] = std::move(values);
  return kQcOk;
}

std::span<const int32_t> CMeshRemapTables::GetTable(int table) const {
  if (table < 0 || table >= kTableCount) return {};
  return tables_[table];
}

void CMeshRemapTables::FreeAll() {
  for (std::vector<int32_t>& table : tables_) table = std::vector<int32_t>();
}

int CMeshCodecModel::SetFaceSets(std::vector<std::shared_ptr<CMeshCodecFaceSet>> face_sets) {
  // The old content goes first, so running out of memory leaves an empty model, not rows and face
  // sets of different counts.
  rows_.clear();
  face_sets_.clear();
  return internal::GuardAllocation([&] {
    // The rows are allocated before the face sets are moved, since the size is read from the list
    // and the move itself needs no memory.
    rows_.assign(face_sets.size(), DefaultMeshCodecParameters());
    face_sets_ = std::move(face_sets);
    return kQcOk;
  });
}

int CMeshCodecModel::SetParameter(int column, int32_t value, size_t face_set) {
  // Only the position is checked here; the value is stored as given. After FreeParameters there
  // are no rows, so every face set is refused.
  RETURN_IF(column < 0 || column >= 10 || face_set >= rows_.size(), kQcErrInvalidParameter);
  rows_[face_set][column] = value;
  return kQcOk;
}

int CMeshCodecModel::SetParameterForAll(int column, int32_t value) {
  RETURN_IF(column < 0 || column >= 10, kQcErrInvalidParameter);
  for (MeshCodecParameters& row : rows_) row[column] = value;
  return kQcOk;
}

int CMeshCodecModel::Compress(CMeshBitstreamSet* set, std::vector<CMeshRemapTables>* remaps,
                              MeshCodecStages* stages) const {
  RETURN_IF(face_sets_.empty(), kQcEmptyList);
  return internal::GuardAllocation([&] {
    std::vector<const CMeshCodecFaceSet*> face_sets;
    for (const std::shared_ptr<CMeshCodecFaceSet>& f : face_sets_) face_sets.push_back(f.get());
    MeshStreams streams;
    std::vector<TopologyRemap> tables;
    RETURN_IF_ERROR(
        CompressMesh(face_sets, rows_, &streams, remaps != nullptr ? &tables : nullptr, stages));

    // Starts with all slots null. A stream that is empty leaves its slot null, and the hand-over
    // below then clears whatever the set held there, slot 9 included.
    std::array<std::unique_ptr<CMeshBitstream>, CMeshBitstreamSet::kSlotCount> slots;
    for (size_t k = 0; k < streams.streams.size(); ++k) {
      if (streams.streams[k].empty()) continue;
      slots[k] = std::make_unique<CMeshBitstream>();
      RETURN_IF_ERROR(slots[k]->Attach(std::move(streams.streams[k])));
    }
    // Without remaps no tables were requested, so this list is empty and the loop does nothing.
    // The SetTable results can be ignored because the numbers 0 to 2 are valid.
    std::vector<CMeshRemapTables> remap_tables(tables.size());
    for (size_t s = 0; s < tables.size(); ++s) {
      remap_tables[s].SetTable(0, std::move(tables[s].vertex_order));
      remap_tables[s].SetTable(1, std::move(tables[s].polygon_numbers));
      remap_tables[s].SetTable(2, std::move(tables[s].corner_positions));
    }
    // Nothing below can fail: the set and the tables change only on success.
    for (int k = 0; k < CMeshBitstreamSet::kSlotCount; ++k) set->SetSlot(k, std::move(slots[k]));
    if (remaps != nullptr) *remaps = std::move(remap_tables);
    return kQcOk;
  });
}

}  // namespace plenar::qc
