// The object layer that mesh objects use: bitstreams and their set of ten slots, the
// model of face sets with its coding parameters, and the remap tables that compression
// fills. Slot s (0..8) holds the stream of kind s + 1:
//
//   0 positions   1 topology   2 colours   3 colour indices   4 texture coordinates
//   5 texture-coordinate indices   6 normals   7 normal indices   8 face-set options
//   9 not used
//
// Stored meshes keep only slots 0, 1, 4 and 5, each in its record form: the byte count
// (32-bit little-endian; 0 for an empty slot) followed by the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/codecs/mesh/codec_progress.h"
#include "player/codecs/mesh/face_set.h"
#include "player/codecs/mesh/mesh_codec.h"

namespace plenar::qc {

// One compressed stream and the kind its header names.
class CMeshBitstream {
 public:
  // Takes the bytes and reads the kind from their header. Returns 0; kQcErr when they do
  // not begin with the codec header (the bitstream then stays empty).
  int Attach(std::vector<uint8_t> bytes);

  int kind() const { return kind_; }
  size_t size() const { return bytes_.size(); }
  std::span<const uint8_t> data() const { return bytes_; }

  // Frees the bytes; the bitstream is empty afterwards.
  void FreeData();

 private:
  std::vector<uint8_t> bytes_;
  int kind_ = 0;
};

// Reads one record from the front of bytes: a bitstream (null for size 0) and the bytes
// it took. Returns 0; kQcErr for a size that is negative or passes the bytes, or bytes
// without the codec header; kQcErrOutOfMemory.
int ReadBitstreamRecord(std::span<const uint8_t> bytes, size_t* consumed,
                        std::unique_ptr<CMeshBitstream>* bitstream);

// Appends the record of a bitstream (size 0 for null). Returns 0; kQcErrInvalidParameter
// for a stream past 2^31 - 1 bytes; kQcErrOutOfMemory.
int AppendBitstreamRecord(const CMeshBitstream* bitstream, std::vector<uint8_t>* out);

class CMeshCodecModel;

class CMeshBitstreamSet {
 public:
  static constexpr int kSlotCount = 10;

  // Replaces a slot's bitstream (null clears it). Returns 0; kQcErrInvalidParameter for
  // a slot outside 0..9.
  int SetSlot(int slot, std::unique_ptr<CMeshBitstream> bitstream);

  // The bitstream of a slot, or null (also for a slot outside 0..9).
  CMeshBitstream* GetSlot(int slot) const;

  // Frees every bitstream and clears the slots.
  void FreeAll();

  // Decompresses slots 0 to 8 into new face sets and hands them to the model. Returns 0;
  // the codes of DecompressMesh (the model is then untouched); kQcErrOutOfMemory when the
  // model cannot take them. charge as DecompressMesh takes it.
  int Decompress(CMeshCodecModel* model, MeshCodecStages* stages, const GraphCharge& charge) const;

 private:
  std::array<std::unique_ptr<CMeshBitstream>, kSlotCount> slots_;
};

// Compression's answer, per face set, to the question in which order the decoder will
// produce its vertices and polygons:
//   table 0: per decoded vertex, the caller's vertex index (split copies repeat it);
//   table 1: per decoded polygon, its number among the caller's polygons;
//   table 2: the decoded polygons' corners as positions in the caller's coordinate
//            index list, each polygon followed by -1.
class CMeshRemapTables {
 public:
  static constexpr int kTableCount = 3;

  // Takes the values. Returns 0; kQcErrInvalidParameter for a table outside 0..2.
  int SetTable(int table, std::vector<int32_t> values);
  // The table's values (empty for a table outside 0..2).
  std::span<const int32_t> GetTable(int table) const;
  void FreeAll();

 private:
  std::array<std::vector<int32_t>, kTableCount> tables_;
};

// Face sets (shared with the caller) and one row of coding parameters per face set.
// Compression reads the first row only.
class CMeshCodecModel {
 public:
  // Stores the face sets and gives each a row of defaults (10, 0, 8, 0, 8, 0, 6, 0, 0,
  // 0). Returns 0; kQcErrOutOfMemory (the model is then empty).
  int SetFaceSets(std::vector<std::shared_ptr<CMeshCodecFaceSet>> face_sets);
  std::span<const std::shared_ptr<CMeshCodecFaceSet>> GetFaceSets() const { return face_sets_; }
  std::span<const MeshCodecParameters> parameters() const { return rows_; }

  // Sets one column of one row, or of every row. Return 0; kQcErrInvalidParameter for a
  // column outside 0..9 or a face set outside the model.
  int SetParameter(int column, int32_t value, size_t face_set);
  int SetParameterForAll(int column, int32_t value);

  // Compresses the face sets into slots 0 to 8 of the set: 0 and 1 always, each other
  // slot only when its stream is not empty (every slot is cleared first). remaps, when
  // given, receives one entry per face set. Returns 0; kQcEmptyList without face sets;
  // the codes of CompressMesh. On failure the set and the remap tables are untouched.
  int Compress(CMeshBitstreamSet* set, std::vector<CMeshRemapTables>* remaps = nullptr,
               MeshCodecStages* stages = nullptr) const;

  void FreeParameters() { rows_.clear(); }
  // Forgets the face sets (the caller's references keep them alive).
  void FreeFaceSets() { face_sets_.clear(); }

 private:
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> face_sets_;
  std::vector<MeshCodecParameters> rows_;
};

}  // namespace plenar::qc
