// The file form in which kvx-mesh keeps all bitstreams of a compressed mesh:
//
//   "KVMS"                        4 bytes
//   nine records, slots 0 to 8    each a byte count (32-bit little-endian, 0 when the
//                                 slot is empty) followed by the stream's bytes
//
// Slots in order: positions, topology, colours, colour indices, texture coordinates,
// texture-coordinate indices, normals, normal indices, face-set options. Each record has
// the form in which stored meshes keep their bitstreams.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/mesh_bitstream.h"

namespace plenar::tools {

inline constexpr int kContainerSlots = 9;

// Appends the container of slots 0 to 8. Returns 0 or a codec result code.
int WriteMeshContainer(const qc::CMeshBitstreamSet& set, std::vector<uint8_t>* bytes);

// Reads a container into slots 0 to 8. Returns 0; kQcErr for a missing magic, a record
// that passes the end, a stream without the codec header or bytes left over;
// kQcErrOutOfMemory.
int ReadMeshContainer(std::span<const uint8_t> bytes, qc::CMeshBitstreamSet* set);

}  // namespace plenar::tools
