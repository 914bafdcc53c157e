// The remap tables that tell a caller of the encoder in which order the decoder will
// produce the vertices and polygons of a face set.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"

namespace plenar::qc {

struct TopologyRemap {
  // Per vertex in the decoder's visiting order, the caller's vertex index (the copies of
  // a split vertex repeat its index).
  std::vector<int32_t> vertex_order;
  // Per decoded polygon, its number among the caller's polygons.
  std::vector<int32_t> polygon_numbers;
  // The decoded polygons' corners as positions in the caller's coordinate index list,
  // each polygon followed by -1.
  std::vector<int32_t> corner_positions;
};

// Fills the tables of one face set from its encoder-side coding result and its triangle
// mesh (corner triangles: per triangle the three positions in the coordinate index
// list; polygon numbers: per triangle). Returns 0; kQcErr when the coding result does
// not match the triangles; kQcErrOutOfMemory.
int BuildTopologyRemap(const TopologyCodingResult& coding,
                       std::span<const int32_t> corner_triangles,
                       std::span<const int32_t> polygon_numbers, TopologyRemap* remap);

}  // namespace plenar::qc
