// The attribute streams of all face sets of a mesh: positions (kind 1), colours (kind
// 3), texture coordinates (kind 5) and normals (kind 7). Layouts after the container
// header, widths in bits, S = face-set count:
//
// Positions:  S (16); min x, min y, min z, range (32 each, float bit patterns); per face
//   set its quantisation bits (5); one value-coder section (coverage 98) of every face
//   set's entries, x, y, z each: absolute entries as raw fields of the face set's bits,
//   predicted ones coded. No entry count is stored: the decoder derives the entries and
//   their kinds from the topology.
// Colours:    S (16); per face set its residual count (32) and, when that is above 0,
//   the bits of Y, I and Q (4 each); then three zero-run sections (minimum run 16,
//   coverage 98), over the Y, then the I, then the Q residuals of all face sets.
// Texture coordinates:  S (16); per face set its entry count (32) and, when that is
//   above 0, the number of predicted entries (32; they come first), the bits (4) and min
//   u, min v, range (32 each, float bit patterns); then one value-coder section of every
//   face set's entries, u then v: absolute entries raw, predicted ones coded.
// Normals:    S (16); per face set its index count (32) and, when that is above 0, the
//   normal-table bits (5); then one value-coder section of all indices, every one coded.
//
// Readers check the kind and that S equals the face sets the topology made, and accept
// per face set only the entry counts the topology and the index streams allow.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/codecs/mesh/mesh_byte_buffer.h"

namespace plenar::qc {

inline constexpr uint8_t kEntryAbsolute = 1;
inline constexpr uint8_t kEntryPredicted = 2;

struct PositionEntry {
  uint8_t kind = kEntryAbsolute;
  std::array<int32_t, 3> value = {};
};

struct PositionRecord {
  std::vector<PositionEntry> entries;
  int bits = 0;
};

struct ColourRecord {
  std::vector<std::array<int32_t, 3>> residuals;
  int bits[3] = {0, 0, 0};  // Y, I, Q
};

struct TexCoordEntry {
  uint8_t kind = kEntryAbsolute;
  std::array<int32_t, 2> value = {};
};

// Predicted entries come first, then the absolute ones.
struct TexCoordRecord {
  std::vector<TexCoordEntry> entries;
  float min_u = 0.0f;
  float min_v = 0.0f;
  float range = 0.0f;
  int bits = 0;
};

struct NormalRecord {
  std::vector<int32_t> indices;
  int bits = 0;  // normal-table bits
};

// Each writer returns 0; kQcErrInvalidParameter for more than 65535 face sets, bits the
// fields cannot hold, an absolute value outside its bits, or a count past 2^31 - 1;
// kQcErrOutOfMemory.
int WritePositionStream(std::span<const PositionRecord> records, const float min[3], float range,
                        std::unique_ptr<CMeshByteBuffer>* stream);
int WriteColourStream(std::span<const ColourRecord> records,
                      std::unique_ptr<CMeshByteBuffer>* stream);
int WriteTexCoordStream(std::span<const TexCoordRecord> records,
                        std::unique_ptr<CMeshByteBuffer>* stream);
int WriteNormalStream(std::span<const NormalRecord> records,
                      std::unique_ptr<CMeshByteBuffer>* stream);

// Reads the values into records whose entries (count and kinds) the caller prepared
// from the topology, with the minimum and the range. Returns 0; kQcErr for another kind,
// another face-set count, bits above 24 or a corrupt stream; kQcErrOutOfMemory.
int ReadPositionStream(std::span<const uint8_t> stream, std::span<PositionRecord> records,
                       float min[3], float* range);

// The other readers fill one record per face set; a face set's count must be 0 or its
// entry in expected_counts. Return 0; kQcErr for another kind, another face-set count
// (the records are then left empty), an unexpected count, normal-table bits above
// kMaxNormalTableBits or a corrupt stream; kQcErrOutOfMemory.
int ReadColourStream(std::span<const uint8_t> stream, std::span<const int64_t> expected_counts,
                     std::vector<ColourRecord>* records);
int ReadTexCoordStream(std::span<const uint8_t> stream, std::span<const int64_t> expected_counts,
                       std::vector<TexCoordRecord>* records);
int ReadNormalStream(std::span<const uint8_t> stream, std::span<const int64_t> expected_counts,
                     std::vector<NormalRecord>* records);

}  // namespace plenar::qc
