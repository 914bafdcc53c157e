/*
 * Keeps polygons in a singly linked chain where each owns the next. Indices are read through spans
 * over either the polygon's own vectors or the caller's memory. Setting a polygon up again drops
 * its old arrays and its successors.
 */
#include "player/codecs/mesh/polygon.h"

namespace plenar::qc {

CPolygon::~CPolygon() { FreeChain(); }

void CPolygon::ClearArrays() {
  vertex_indices_ = {};
  tex_coord_indices_ = {};
  // Assigning a new vector releases the storage, which clear() would keep.
  owned_vertex_indices_ = std::vector<int32_t>();
  owned_tex_coord_indices_ = std::vector<int32_t>();
  owns_arrays_ = false;
}

void CPolygon::InitFromArrays(int32_t vertex_count, bool has_tex_coords,
                              const int32_t* vertex_indices, const int32_t* tex_coord_indices,
                              uint32_t edge_bits, void* material, bool copy) {
  // This frees the owned copies, so the source arrays must not be this polygon's own.
  ClearArrays();
  next_.reset();
  last_ = nullptr;
  vertex_count_ = vertex_count;
  has_tex_coords_ = has_tex_coords;
  edge_bits_ = edge_bits;
  material_ = material;
  const size_t n = vertex_count > 0 ? static_cast<size_t>(vertex_count) : 0;
  const int32_t* tex = has_tex_coords ? tex_coord_indices : nullptr;
  if (copy) {
    if (vertex_indices != nullptr) owned_vertex_indices_.assign(vertex_indices, vertex_indices + n);
    if (tex != nullptr) owned_tex_coord_indices_.assign(tex, tex + n);
    vertex_indices_ = owned_vertex_indices_;
    tex_coord_indices_ = owned_tex_coord_indices_;
    owns_arrays_ = true;
    return;
  }
  if (vertex_indices != nullptr) vertex_indices_ = {vertex_indices, n};
  if (tex != nullptr) tex_coord_indices_ = {tex, n};
}

void CPolygon::InitFromTriangle(void* material, uint32_t edge_word,
                                std::span<const int32_t, 9> indices, bool has_tex_coords) {
  InitFromArrays(3, has_tex_coords, indices.data(), indices.data() + 6, edge_word, material, true);
}

void CPolygon::Append(std::unique_ptr<CPolygon> polygon) {
  // The hint may lag behind the end, as when the appended polygon brought its own successors, so
  // the walk continues from it.
  CPolygon* end = last_ != nullptr ? last_ : this;
  while (end->next_ != nullptr) end = end->next_.get();
  end->next_ = std::move(polygon);
  last_ = end->next_.get();
}

void CPolygon::FreeChain() {
  // Each step detaches the successor before deleting its owner, so destructors do not recurse
  // along the chain.
  std::unique_ptr<CPolygon> rest = std::move(next_);
  while (rest != nullptr) rest = std::move(rest->next_);
  last_ = nullptr;
  ClearArrays();
}

}  // namespace plenar::qc
