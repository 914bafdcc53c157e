// The chain of polygons in which a mesh object's readers collect faces before they
// triangulate them: each polygon holds its vertex indices, optional texture-coordinate
// indices, one edge bit per edge and the material of the face. Index arrays are either
// owned copies or borrowed from the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace plenar::qc {

class CPolygon {
 public:
  CPolygon() = default;
  CPolygon(const CPolygon&) = delete;
  CPolygon& operator=(const CPolygon&) = delete;
  // Frees the polygons after this one (iteratively: chains can be long).
  ~CPolygon();

  // Sets the polygon from arrays of vertex_count entries and clears the link. With copy
  // it owns copies of the vertex indices and, when has_tex_coords is set and the array
  // is given, of the texture-coordinate indices; without copy it borrows the caller's
  // arrays, which must outlive the polygon. A null vertex array gives no vertex indices;
  // the texture-coordinate indices are empty when the flag is clear or none are given.
  void InitFromArrays(int32_t vertex_count, bool has_tex_coords, const int32_t* vertex_indices,
                      const int32_t* tex_coord_indices, uint32_t edge_bits, void* material,
                      bool copy);

  // A triangle from a mesh face record: three vertex indices, three further ints and
  // three texture-coordinate indices (used when has_tex_coords is set). Always owns
  // copies.
  void InitFromTriangle(void* material, uint32_t edge_word, std::span<const int32_t, 9> indices,
                        bool has_tex_coords);

  // Links the polygon behind the last polygon of the chain.
  void Append(std::unique_ptr<CPolygon> polygon);

  // Deletes every polygon after this one and frees this polygon's own arrays.
  void FreeChain();

  CPolygon* next() const { return next_.get(); }
  std::span<const int32_t> vertex_indices() const { return vertex_indices_; }
  std::span<const int32_t> tex_coord_indices() const { return tex_coord_indices_; }
  int32_t vertex_count() const { return vertex_count_; }
  bool has_tex_coords() const { return has_tex_coords_; }
  uint32_t edge_bits() const { return edge_bits_; }
  void set_edge_bits(uint32_t bits) { edge_bits_ = bits; }
  // The face's material: the mesh object's, never looked at here.
  void* material() const { return material_; }
  void set_material(void* material) { material_ = material; }
  bool owns_arrays() const { return owns_arrays_; }

 private:
  void ClearArrays();

  std::unique_ptr<CPolygon> next_;
  CPolygon* last_ = nullptr;  // a hint to the chain's end, kept by Append on the first polygon
  std::span<const int32_t> vertex_indices_;
  std::span<const int32_t> tex_coord_indices_;
  std::vector<int32_t> owned_vertex_indices_;
  std::vector<int32_t> owned_tex_coord_indices_;
  int32_t vertex_count_ = 0;
  bool has_tex_coords_ = false;
  uint32_t edge_bits_ = 0;
  void* material_ = nullptr;
  bool owns_arrays_ = false;
};

}  // namespace plenar::qc
