// Small meshes made in code for tests, fuzz seeds and the tools: closed and open
// surfaces, handles, several components, non-manifold vertices and edges.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mesh_io/mesh_file.h"

namespace plenar::tools {

// The names MakeShape knows, in a fixed order.
std::vector<std::string> ShapeNames();

// Builds a named shape. False for an unknown name.
bool MakeShape(std::string_view name, MeshFile* mesh);

// The outer faces of a set of unit voxels, as outward quads over shared lattice points.
MeshFile VoxelSurface(const std::vector<std::array<int, 3>>& voxels);

// A cols x rows grid of quads (or of two triangles per cell) without the hole cells.
MeshFile GridMesh(int cols, int rows, bool quads, const std::vector<std::array<int, 2>>& holes);

// A torus of u x v cells, quads or two triangles per cell.
MeshFile TorusMesh(int u, int v, bool quads);

// triangle_count triangles, each of three distinct vertices drawn at random (by seed)
// from vertex_count vertices: a soup full of non-manifold vertices and edges.
MeshFile RandomTriangleSoup(int vertex_count, int triangle_count, uint32_t seed);

}  // namespace plenar::tools
