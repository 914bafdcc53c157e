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
// bound per corner through index lists of the same layout.
struct MeshFile {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<int32_t> polygons;
  std::vector<float> tex_coords;  // u, v per entry
  std::vector<int32_t> tex_coord_indices;
  std::vector<float> normals;  // x, y, z per entry
  std::vector<int32_t> normal_indices;

  int64_t vertex_count() const { return static_cast<int64_t>(positions.size() / 3); }
  int64_t polygon_count() const;
};

// Wavefront OBJ: v, vt, vn and f records (1-based or negative relative indices,
// v/vt/vn corners); other records are skipped. False with a message on malformed input.
bool ReadObj(std::istream& in, MeshFile* mesh, std::string* error);

// Object File Format: "OFF" (or "COFF", "NOFF", "CNOFF"), the counts, the vertices and
// the faces ("n i1 .. in", trailing colour values ignored); # starts a comment.
bool ReadOff(std::istream& in, MeshFile* mesh, std::string* error);

// Reads a file by its extension (.obj or .off, any case).
bool ReadMeshFile(const std::string& path, MeshFile* mesh, std::string* error);

// Writes positions and polygons as OFF.
void WriteOff(std::ostream& out, const MeshFile& mesh);

// The face set of a mesh: coordinates and their index list, texture coordinates and
// normals with their index lists when the mesh has them.
qc::CMeshCodecFaceSet ToFaceSet(const MeshFile& mesh);

}  // namespace plenar::tools
