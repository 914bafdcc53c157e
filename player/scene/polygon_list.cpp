/*
 * Fills flat arrays in which polygon i owns the corners from start_[i] up to start_[i + 1].
 */
#include "player/scene/polygon_list.h"

#include <algorithm>

namespace plenar {

void CPolygonList::Add(std::span<const int32_t> vertices, std::span<const int32_t> tex_coords,
                       uint32_t edge_bits, CMaterial* material) {
  const bool has_tex = !tex_coords.empty();
  vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
  const size_t given = std::min(tex_coords.size(), vertices.size());
  tex_coords_.insert(tex_coords_.end(), tex_coords.begin(), tex_coords.begin() + given);
  // Pads with zeros to the length of vertices_, so start_ serves both arrays: four corners with
  // two indices given get two zeros.
  tex_coords_.resize(vertices_.size(), 0);
  start_.push_back(vertices_.size());
  has_tex_.push_back(has_tex ? 1 : 0);
  edge_bits_.push_back(edge_bits);
  materials_.push_back(material);
  if (has_tex) ++tex_count_;
}

void CPolygonList::Reserve(size_t polygons, size_t corners) {
  start_.reserve(polygons + 1);
  has_tex_.reserve(polygons);
  edge_bits_.reserve(polygons);
  materials_.reserve(polygons);
  vertices_.reserve(corners);
  tex_coords_.reserve(corners);
}

void CPolygonList::Clear() {
  // The leading 0 must stay, because Add pushes only each polygon's end offset.
  start_.assign(1, 0);
  vertices_.clear();
  tex_coords_.clear();
  has_tex_.clear();
  edge_bits_.clear();
  materials_.clear();
  tex_count_ = 0;
}

}  // namespace plenar
