// Polygon meshes for the tools, tests and benchmarks: the OBJ and OFF readers shared by
// every tool that takes a mesh file, and the conversion into the codec's face set.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "player/codecs/mesh/face_set.h"

namespace plenar::tools {

// A polygon mesh: positions and polygons as an index list (each polygon's vertex indices
// followed by -1). Texture coordinates and normals, when every polygon has them, are
// bound per corner through index lists of the same layout; colours, when every vertex
// has one, are bound per vertex.
struct MeshFile {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> colours;    // red, green, blue (0..1) per vertex, or none
  std::vector<int32_t> polygons;
  std::vector<float> tex_coords;  // u, v per entry
  std::vector<int32_t> tex_coord_indices;
  std::vector<float> normals;  // x, y, z per entry
  std::vector<int32_t> normal_indices;
  // OBJ materials: the libraries the file names (as written), the material names in the
  // order of their first use, and per polygon the index of its name (-1 before the first
  // "usemtl"); empty when the file uses none.
  std::vector<std::string> material_libraries;
  std::vector<std::string> material_names;
  std::vector<int32_t> polygon_materials;

  int64_t vertex_count() const { return static_cast<int64_t>(positions.size() / 3); }
  int64_t polygon_count() const;
};

// Wavefront OBJ: v (with an optional red, green, blue after x, y, z), vt, vn and f records
// (1-based or negative relative indices, v/vt/vn corners), mtllib and usemtl; other
// records are skipped.
// False with a message on malformed input.
bool ReadObj(std::istream& in, MeshFile* mesh, std::string* error);

// Object File Format: "OFF" (or "COFF", "NOFF", "CNOFF"), the counts, the vertices and
// the faces ("n i1 .. in", trailing colour values ignored); # starts a comment.
bool ReadOff(std::istream& in, MeshFile* mesh, std::string* error);

// Reads a file by its extension (.obj or .off, any case).
bool ReadMeshFile(const std::string& path, MeshFile* mesh, std::string* error);

// Appends part to mesh, its indices shifted past mesh's values. A property that only one
// of them has is dropped from the result, and so are the materials.
void AppendMesh(MeshFile* mesh, const MeshFile& part);

// Writes positions and polygons as OFF.
void WriteOff(std::ostream& out, const MeshFile& mesh);

// Writes the mesh as OBJ: v records (with colours when the mesh has them), vt, vn and f
// records with v/vt/vn corners. Numbers are written in the shortest form that reads back
// to the same float, whatever the locale.
void WriteObj(std::ostream& out, const MeshFile& mesh);

// The face set of a mesh: coordinates and their index list, per-vertex colours, texture
// coordinates and normals with their index lists when the mesh has them.
qc::CMeshCodecFaceSet ToFaceSet(const MeshFile& mesh);

// The mesh of a face set: what OBJ can hold. Colours are kept when they are bound per
// vertex (no colour index list and one colour per point); texture coordinates and
// normals bound per vertex get index lists equal to the coordinate indices. False with
// a message when an index list does not follow the coordinate index list.
bool FromFaceSet(const qc::CMeshCodecFaceSet& face_set, MeshFile* mesh, std::string* error);

}  // namespace plenar::tools
