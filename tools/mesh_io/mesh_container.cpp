/*
 * Stores a bitstream set as a four-byte mark followed by one record per slot, and reads it back.
 * Records carry no slot number here, so writer and reader must visit the slots in the same order.
 */
#include "tools/mesh_io/mesh_container.h"

#include <algorithm>

#include "player/codecs/mesh/mesh_codec_result.h"

namespace plenar::tools {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'V', 'M', 'S'};

}  // namespace

// Appends to bytes, keeping what is already there, and stops at the first record that fails.
int WriteMeshContainer(const qc::CMeshBitstreamSet& set, std::vector<uint8_t>* bytes) {
  bytes->insert(bytes->end(), kMagic, kMagic + 4);
  for (int slot = 0; slot < kContainerSlots; ++slot) {
    if (const int result = qc::AppendBitstreamRecord(set.GetSlot(slot), bytes); result != 0) {
      return result;
    }
  }
  return qc::kQcOk;
}

int ReadMeshContainer(std::span<const uint8_t> bytes, qc::CMeshBitstreamSet* set) {
  set->FreeAll();
  if (bytes.size() < 4 || !std::equal(kMagic, kMagic + 4, bytes.begin())) return qc::kQcErr;
  bytes = bytes.subspan(4);
  for (int slot = 0; slot < kContainerSlots; ++slot) {
    size_t consumed = 0;
    std::unique_ptr<qc::CMeshBitstream> bitstream;
    if (const int result = qc::ReadBitstreamRecord(bytes, &consumed, &bitstream); result != 0) {
      set->FreeAll();
      return result;
    }
    set->SetSlot(slot, std::move(bitstream));
    bytes = bytes.subspan(consumed);
  }
  // Bytes left after the last slot are an error, and the set is emptied as on other failures.
  if (!bytes.empty()) {
    set->FreeAll();
    return qc::kQcErr;
  }
  return qc::kQcOk;
}

}  // namespace plenar::tools
