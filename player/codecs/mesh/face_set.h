// The codec's scene model: an indexed face set and the array nodes it refers to. Nodes
// are shared between face sets by reference count (shared ownership); a face set with
// its nodes is what the codec compresses and what decompression produces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace plenar::qc {

// Node type ids of the scene model.
inline constexpr int kNodeBase = 0;
inline constexpr int kNodeGeometry = 10;
inline constexpr int kNodeFaceSet = 11;
inline constexpr int kNodeCoordinates = 12;
inline constexpr int kNodeTexCoords = 13;
inline constexpr int kNodeColors = 14;
inline constexpr int kNodeNormals = 15;

// An array node: count() elements of Components floats each.
template <int TypeId, int Components>
struct CMeshCodecArray {
  static constexpr int kTypeId = TypeId;
  static constexpr int kComponents = Components;
  std::vector<float> values;

  int32_t count() const { return static_cast<int32_t>(values.size() / Components); }
};

using CMeshCodecCoordinates = CMeshCodecArray<kNodeCoordinates, 3>;  // x, y, z
using CMeshCodecTexCoords = CMeshCodecArray<kNodeTexCoords, 2>;      // u, v
using CMeshCodecColors = CMeshCodecArray<kNodeColors, 3>;            // red, green, blue in 0..1
using CMeshCodecNormals = CMeshCodecArray<kNodeNormals, 3>;          // x, y, z

// An indexed face set. Index lists hold, per polygon, its indices followed by -1 (the
// last polygon may end without -1); property index lists have the same layout.
struct CMeshCodecFaceSet {
  static constexpr int kTypeId = kNodeFaceSet;

  std::shared_ptr<CMeshCodecCoordinates> coordinates;
  std::vector<int32_t> coordinate_indices;
  std::shared_ptr<CMeshCodecTexCoords> tex_coords;
  std::vector<int32_t> tex_coord_indices;
  std::shared_ptr<CMeshCodecColors> colours;
  std::vector<int32_t> colour_indices;
  uint8_t colours_per_vertex = 1;  // colours are coded only when 1
  std::shared_ptr<CMeshCodecNormals> normals;
  std::vector<int32_t> normal_indices;
  uint8_t normals_per_vertex = 1;  // normals are coded only when 1
  uint8_t options[3] = {1, 1, 1};  // carried unchanged
  float angle = 0.0f;              // radians, 0..pi, carried with 8-bit precision
};

}  // namespace plenar::qc
