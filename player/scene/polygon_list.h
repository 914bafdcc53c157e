// The polygons in which mesh readers and writers collect faces before they become
// triangles: per polygon its vertex indices, optionally its texture-coordinate indices
// (one per corner), its edge bits (bit k: the edge from corner k to corner k + 1 is
// smooth) and its material. Kept as flat arrays, so that a million polygons cost a few
// allocations rather than a million.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plenar {

class CMaterial;

class CPolygonList {
 public:
  // Appends a polygon. tex_coords is empty for a polygon without texture-coordinate
  // indices; otherwise it has one entry per corner (entries past the corners are
  // ignored, missing ones are 0). May throw std::bad_alloc.
  void Add(std::span<const int32_t> vertices, std::span<const int32_t> tex_coords,
           uint32_t edge_bits, CMaterial* material);
  void Reserve(size_t polygons, size_t corners);
  void Clear();

  size_t size() const { return edge_bits_.size(); }
  bool empty() const { return edge_bits_.empty(); }
  size_t CornerTotal() const { return vertices_.size(); }

  int32_t CornerCount(size_t i) const { return static_cast<int32_t>(start_[i + 1] - start_[i]); }
  std::span<const int32_t> Vertices(size_t i) const {
    return {vertices_.data() + start_[i], start_[i + 1] - start_[i]};
  }
  // The texture-coordinate indices, empty when the polygon has none.
  std::span<const int32_t> TexCoords(size_t i) const {
    if (!has_tex_[i]) return {};
    return {tex_coords_.data() + start_[i], start_[i + 1] - start_[i]};
  }
  bool HasTexCoords(size_t i) const { return has_tex_[i] != 0; }
  // True when any polygon has texture-coordinate indices.
  bool AnyTexCoords() const { return tex_count_ > 0; }
  uint32_t EdgeBits(size_t i) const { return edge_bits_[i]; }
  void SetEdgeBits(size_t i, uint32_t bits) { edge_bits_[i] = bits; }
  CMaterial* Material(size_t i) const { return materials_[i]; }
  void SetMaterial(size_t i, CMaterial* material) { materials_[i] = material; }

 private:
  std::vector<size_t> start_{0};  // corner offset of each polygon, and the total
  std::vector<int32_t> vertices_;
  std::vector<int32_t> tex_coords_;  // parallel to vertices_; 0 where a polygon has none
  std::vector<uint8_t> has_tex_;
  std::vector<uint32_t> edge_bits_;
  std::vector<CMaterial*> materials_;
  size_t tex_count_ = 0;
};

}  // namespace plenar
