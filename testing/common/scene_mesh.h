// Meshes of OBJ and OFF files as scene meshes, for the tools, tests, benchmarks and fuzz
// seeds.
#pragma once

#include <span>
#include <string>

#include "tools/mesh_io/mesh_file.h"

namespace plenar {
class CMaterial;
class CMesh;
}  // namespace plenar

namespace plenar::tools {

// Fills the mesh with the file's positions, its texture coordinates and their indices
// (when the file binds them to every polygon) and its polygons, each of the material and
// with every edge smooth (the files carry no creases). False with a message when an
// index passes its array or a count passes what a mesh holds.
bool FillMesh(const MeshFile& file, CMaterial* material, CMesh* mesh, std::string* error);
// The same with a material per name of the file's material names: each polygon takes the
// material of its name, a polygon before any name (or a file without names) the first.
// materials must hold at least one.
bool FillMesh(const MeshFile& file, std::span<CMaterial* const> materials, CMesh* mesh,
              std::string* error);

}  // namespace plenar::tools
