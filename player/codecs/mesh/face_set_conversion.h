// Conversions between a face set and the codec's triangle mesh. Polygons are
// triangulated as fans around their first corner; each triangle keeps the number of
// its polygon and, per edge, whether the edge belongs to the polygon or is a diagonal
// that the triangulation added.
#pragma once

#include <cstdint>
#include <vector>

#include "player/codecs/mesh/face_set.h"
#include "player/codecs/mesh/topology_decoder.h"
#include "player/codecs/mesh/topology_encoder.h"

namespace plenar::qc {

// One property of the triangle mesh: its values and, when the face set binds it to
// corners through an index list, the index at each triangle corner (three per
// triangle); without an index list the values are bound to vertices.
struct MeshProperty {
  bool present = false;
  std::vector<float> values;
  std::vector<int32_t> corner_indices;
};

// The triangle mesh of one face set, as the coders consume it.
struct FaceSetMesh {
  // Per triangle the positions of its three corners in the coordinate index list.
  std::vector<int32_t> corner_triangles;
  std::vector<int32_t> polygon_numbers;  // per triangle
  // Per triangle three flags: flag k is 1 when the edge from corner k to corner k + 1
  // is a polygon edge, 0 for a diagonal.
  std::vector<uint8_t> edge_flags;
  std::vector<int32_t> vertex_triangles;  // per triangle three vertex indices
  std::vector<float> positions;           // three floats per point
  MeshProperty colours;                   // Y, I, Q per colour
  MeshProperty normals;
  MeshProperty tex_coords;

  int64_t triangle_count() const { return static_cast<int64_t>(polygon_numbers.size()); }
  // The topology coder's input; with position_bits above 0 it carries the positions too,
  // so that the coder can start its components where they predict best.
  FaceSetTopology topology(int position_bits = 0) const {
    if (position_bits <= 0) return {vertex_triangles, edge_flags, polygon_numbers};
    return {vertex_triangles, edge_flags, polygon_numbers, positions, position_bits};
  }
};

// A decoded face set: its topology and the decoded property values, with per-corner
// indices (indexed by corner number) for the properties that were coded per corner.
struct DecodedFaceSetMesh {
  DecodedTopology topology;
  std::vector<float> positions;
  std::vector<float> colours;  // Y, I, Q per colour
  std::vector<int32_t> colour_corner_indices;
  std::vector<float> normals;
  std::vector<int32_t> normal_corner_indices;
  std::vector<float> tex_coords;
  std::vector<int32_t> tex_coord_corner_indices;
};

// Triangulates the face set and copies its properties (colours converted to YIQ).
// Returns 0; kQcErrInvalidGeometry when the face set lacks coordinates or indices, has
// fewer than 3 points or index entries, a polygon with fewer than three corners or a
// repeated vertex, a vertex index outside the points, or a property index list that
// does not cover the corners with valid indices; kQcErrOutOfMemory.
int ConvertFaceSetToMesh(const CMeshCodecFaceSet& face_set, FaceSetMesh* mesh);

// Fills an empty face set from a decoded mesh: a coordinates node and an index list
// that follows the polygon corner list, colours converted back to red, green and blue
// (clamped to 0..1), and the property nodes and index lists that were decoded. Returns
// 0; kQcErr when a corner number lies outside the triangles or the per-corner indices;
// kQcErrOutOfMemory.
int ConvertMeshToFaceSet(const DecodedFaceSetMesh& mesh, CMeshCodecFaceSet* face_set);
// The same, moving the property values out of a mesh that is given up.
int ConvertMeshToFaceSet(DecodedFaceSetMesh&& mesh, CMeshCodecFaceSet* face_set);

// YIQ conversion of colours, three floats per colour, computed in double precision.
void ColoursToYiq(std::vector<float>* colours);
void ColoursFromYiq(std::vector<float>* colours);

}  // namespace plenar::qc
