// The mesh object's link to the compressed-mesh codec: what the "MCPS" form of a mesh
// decodes to, and what compression hands back to the writer. The codec sits below the
// scene layer and knows no scene type; these two functions translate between it and
// the mesh.
//
// "MCPS" body (a plain chunk): four pairs of (i32 byte count, bytes) for the codec's
// bitstream slots 0 (positions), 1 (connectivity), 4 (texture coordinates) and 5
// (texture-coordinate index lists); slots 4 and 5 have count 0 when the mesh has no
// texture coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "player/scene/mesh.h"

namespace plenar {

enum class MeshCodecStatus {
  kOk,
  kUnavailable,  // this build has no mesh codec
  kFailed,       // the codec refused the data
};

// The bitstream slots "MCPS" stores, in file order.
inline constexpr std::array<int, 4> kStoredMeshSlots = {0, 1, 4, 5};

// A decoded "MCPS": the vertices, the texture coordinates (empty when dropped) and one
// polygon per run of the coordinate index list, without materials and with edge bits 0.
struct DecodedMeshGeometry {
  std::vector<CVector3> vertices;
  std::vector<CTexCoord> tex_coords;
  CPolygonList polygons;
};

// The stored slots of a compressed mesh and the remap tables of its compression:
//   polygon_map   decoded polygon -> face of the mesh
//   corner_lists  the decoded polygons' corners as positions in the coordinate index
//                 list (face f's corners are 3f, 3f + 1, 3f + 2), each polygon ended by -1
//   vertex_map    decoded vertex -> vertex of the mesh
struct EncodedMeshGeometry {
  std::array<std::vector<uint8_t>, 4> slots;
  std::vector<int32_t> polygon_map;
  std::vector<int32_t> corner_lists;
  std::vector<int32_t> vertex_map;
};

// Decodes the four stored slots (slot 0 and 1 must not be empty). charge, when given, is
// asked for the memory of the connectivity graph before it is built (a few bytes can
// stand for millions of vertices); a refusal fails the decode.
MeshCodecStatus DecodeMeshGeometry(const std::array<std::span<const uint8_t>, 4>& slots,
                                   DecodedMeshGeometry* out,
                                   const std::function<bool(uint64_t bytes)>& charge = {});

// Compresses the mesh's faces (one triangle per face) with its position and
// texture-coordinate bits.
MeshCodecStatus EncodeMeshGeometry(const CMesh& mesh, EncodedMeshGeometry* out);

// The edge flags of a face as a decoded polygon carries them: rotated left within n
// bits, n the polygon's corner count, by the position of the last corner whose entry is
// smaller (unsigned) than the one before it (0 when none), so that bit k stays on the
// edge from the decoded polygon's corner k.
uint32_t DecodedEdgeFlags(uint32_t flags, std::span<const int32_t> corners);

}  // namespace plenar
