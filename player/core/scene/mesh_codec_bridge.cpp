#include "player/core/scene/mesh_codec_bridge.h"

namespace plenar {

// The compressed-mesh codec joins the build with its own object layer; until then every
// compressed mesh stays undecoded and every mesh is written raw.
MeshCodecStatus DecodeMeshGeometry(const std::array<std::span<const uint8_t>, 4>&,
                                   DecodedMeshGeometry*) {
  return MeshCodecStatus::kUnavailable;
}

MeshCodecStatus EncodeMeshGeometry(const CMesh&, EncodedMeshGeometry*) {
  return MeshCodecStatus::kUnavailable;
}

uint32_t DecodedEdgeFlags(uint32_t flags, std::span<const int32_t> corners) {
  const size_t n = corners.size();
  if (n == 0 || n > 32) return flags;
  size_t rotation = 0;
  for (size_t k = 1; k < n; ++k) {
    if (static_cast<uint32_t>(corners[k]) < static_cast<uint32_t>(corners[k - 1])) rotation = k;
  }
  const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  const uint32_t bits = flags & mask;
  if (rotation == 0) return bits;
  return ((bits << rotation) | (bits >> (n - rotation))) & mask;
}

}  // namespace plenar
