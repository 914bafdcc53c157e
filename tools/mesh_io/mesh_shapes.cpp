/*
 * Builds meshes from formulas and small tables: closed surfaces, open sheets, separate parts,
 * edges shared by more than two faces and a one-sided band. A builder adds its points in a fixed
 * order and then names them in polygons through index arithmetic, so the point loops and the index
 * formula must change together. Only positions and polygons are filled. MakeShape maps a name to a
 * builder with fixed sizes, and ShapeNames lists the names it accepts, so a new shape belongs in
 * both.
 */
#include "tools/mesh_io/mesh_shapes.h"

#include <cmath>
#include <map>
#include <random>

namespace plenar::tools {

namespace {

void AddPolygon(MeshFile* mesh, std::initializer_list<int32_t> corners) {
  mesh->polygons.insert(mesh->polygons.end(), corners);
  mesh->polygons.push_back(-1);
}

void AddPoint(MeshFile* mesh, float x, float y, float z) {
  mesh->positions.insert(mesh->positions.end(), {x, y, z});
}

MeshFile Tetrahedron(int32_t first) {
  MeshFile mesh;
  AddPoint(&mesh, 0, 0, 0);
  AddPoint(&mesh, 1, 0, 0);
  AddPoint(&mesh, 0, 1, 0);
  AddPoint(&mesh, 0, 0, 1);
  const int32_t a = first, b = first + 1, c = first + 2, d = first + 3;
  // The corner orders give outward right-hand normals: a, c, b yields (0, 0, -1) while d lies at z
  // = 1. Neighbouring faces therefore run along their common edge in opposite directions.
  AddPolygon(&mesh, {a, c, b});
  AddPolygon(&mesh, {a, b, d});
  AddPolygon(&mesh, {a, d, c});
  AddPolygon(&mesh, {b, c, d});
  return mesh;
}

void Append(MeshFile* mesh, const MeshFile& other) {
  // Must be taken before the points are inserted. For two tetrahedra it is 4, so the second one's
  // 0 to 3 become 4 to 7. mesh may hold points without polygons, as for "isolated-vertex", where
  // the shift of 1 leaves point 0 unused.
  const int32_t offset = static_cast<int32_t>(mesh->vertex_count());
  mesh->positions.insert(mesh->positions.end(), other.positions.begin(), other.positions.end());
  for (int32_t v : other.polygons) mesh->polygons.push_back(v < 0 ? v : v + offset);
}

MeshFile Fan(int rim) {
  MeshFile mesh;
  // The centre is point 0 and the rim takes 1 to rim, so Fan(64) has 65 points and 63 triangles.
  AddPoint(&mesh, 0, 0, 0);
  for (int i = 0; i < rim; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(rim);
    AddPoint(&mesh, std::cos(a), std::sin(a), 0);
  }
  // An open disc: the last rim edge is left out.
  for (int i = 1; i < rim; ++i) AddPolygon(&mesh, {0, i, i + 1});
  return mesh;
}

MeshFile Sphere(int slices, int stacks) {
  MeshFile mesh;
  // The poles are single points and the rings between them hold slices points each: Sphere(16, 9)
  // has 1 + 8 * 16 + 1 = 130 points. stacks must be at least 2, or there is no ring for the caps
  // to use.
  AddPoint(&mesh, 0, 0, 1);
  for (int s = 1; s < stacks; ++s) {
    const float phi = 3.14159265f * static_cast<float>(s) / static_cast<float>(stacks);
    for (int i = 0; i < slices; ++i) {
      const float theta = 6.2831853f * static_cast<float>(i) / static_cast<float>(slices);
      AddPoint(&mesh, std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta),
               std::cos(phi));
    }
  }
  AddPoint(&mesh, 0, 0, -1);
  const int32_t south = static_cast<int32_t>(mesh.vertex_count() - 1);
  // Rings count from 1, after the north pole, and i wraps so that the last cell closes on the
  // first: with 16 slices ring(2, 16) is 17, the same as ring(2, 0).
  auto ring = [&](int s, int i) { return 1 + (s - 1) * slices + (i % slices); };
  for (int i = 0; i < slices; ++i) AddPolygon(&mesh, {0, ring(1, i), ring(1, i + 1)});
  for (int s = 1; s + 1 < stacks; ++s) {
    for (int i = 0; i < slices; ++i) {
      AddPolygon(&mesh, {ring(s, i), ring(s + 1, i), ring(s + 1, i + 1), ring(s, i + 1)});
    }
  }
  for (int i = 0; i < slices; ++i) {
    // The corners run against the ring's direction, opposite to the north cap, so that the normals
    // point outwards here too.
    AddPolygon(&mesh, {south, ring(stacks - 1, i + 1), ring(stacks - 1, i)});
  }
  return mesh;
}

// A strip of 2 x 3 cells merged into larger polygons: a hexagon, a quad and an octagon,
// over a row of triangles.
MeshFile Polygons() {
  // The grid is used for its 14 points; its six quads are cleared. The polygons below cover two,
  // one and three cells and keep the points along their straight sides as corners, so neighbours
  // share whole edges.
  MeshFile mesh = GridMesh(6, 1, true, {});
  // Vertices of a 7 x 2 lattice: bottom row 0..6, top row 7..13.
  mesh.polygons.clear();
  AddPolygon(&mesh, {0, 1, 2, 9, 8, 7});
  AddPolygon(&mesh, {2, 3, 10, 9});
  AddPolygon(&mesh, {3, 4, 5, 6, 13, 12, 11, 10});
  return mesh;
}

MeshFile Mobius(int cells) {
  MeshFile mesh;
  for (int i = 0; i < cells; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(cells);
    // Half the angle: after a full turn the twist is half a turn, which brings side -1 to where
    // side 1 began.
    const float twist = a / 2;
    for (int side = -1; side <= 1; side += 2) {
      const float r = 2 + 0.5f * static_cast<float>(side) * std::cos(twist);
      AddPoint(&mesh, r * std::cos(a), r * std::sin(a),
               0.5f * static_cast<float>(side) * std::sin(twist));
    }
  }
  for (int i = 0; i < cells; ++i) {
    const int32_t a0 = 2 * i, a1 = 2 * i + 1;
    int32_t b0 = 2 * ((i + 1) % cells), b1 = b0 + 1;
    // For 12 cells the last quad becomes 22, 1, 0, 23. Without the swap it would join each border
    // to the wrong end and cross itself.
    if (i + 1 == cells) std::swap(b0, b1);  // the half turn
    AddPolygon(&mesh, {a0, b0, b1, a1});
  }
  return mesh;
}

}  // namespace

// Emits a quad where a filled voxel meets an empty neighbour, so faces between two voxels vanish.
// Points are shared by lattice position, so cubes that touch along an edge share its two points
// and four faces meet there. A voxel listed twice would give its faces twice.
MeshFile VoxelSurface(const std::vector<std::array<int, 3>>& voxels) {
  MeshFile mesh;
  std::map<std::array<int, 3>, int32_t> points;
  auto point = [&](std::array<int, 3> p) {
    // The size before insertion is the index of a new point, and emplace keeps the old entry when
    // p is known. positions grows only with the map, so the two stay in step.
    auto [it, added] = points.emplace(p, static_cast<int32_t>(points.size()));
    if (added) {
      AddPoint(&mesh, static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    }
    return it->second;
  };
  auto filled = [&](std::array<int, 3> p) {
    for (const auto& v : voxels) {
      if (v == p) return true;
    }
    return false;
  };
  for (const auto& v : voxels) {
    for (int axis = 0; axis < 3; ++axis) {
      // b and c follow axis cyclically, so b cross c points along +axis; the winding below depends
      // on it.
      const int b = (axis + 1) % 3;
      const int c = (axis + 2) % 3;
      for (int sign = -1; sign <= 1; sign += 2) {
        std::array<int, 3> n = v;
        n[axis] += sign;
        if (filled(n)) continue;
        std::array<int, 3> base = v;
        // The far face lies one unit on: for voxel 0, 0, 0 and +x the corners are (1,0,0),
        // (1,1,0), (1,1,1), (1,0,1).
        if (sign > 0) base[axis] += 1;
        std::array<int, 3> pb = base, pbc = base, pc = base;
        pb[b] += 1;
        pbc[b] += 1;
        pbc[c] += 1;
        pc[c] += 1;
        // Corners in the order whose right-hand normal points out of the voxel.
        if (sign > 0) {
          AddPolygon(&mesh, {point(base), point(pb), point(pbc), point(pc)});
        } else {
          AddPolygon(&mesh, {point(base), point(pc), point(pbc), point(pb)});
        }
      }
    }
  }
  return mesh;
}

MeshFile GridMesh(int cols, int rows, bool quads, const std::vector<std::array<int, 2>>& holes) {
  MeshFile mesh;
  for (int y = 0; y <= rows; ++y) {
    for (int x = 0; x <= cols; ++x)
      AddPoint(&mesh, static_cast<float>(x), static_cast<float>(y), 0);
  }
  // Rows hold cols + 1 points, so with 6 columns at(1, 1) is 8. Points are made for holes as well,
  // which keeps this formula valid.
  auto at = [&](int x, int y) { return static_cast<int32_t>(y * (cols + 1) + x); };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      bool hole = false;
      for (const auto& h : holes) hole = hole || (h[0] == x && h[1] == y);
      if (hole) continue;
      if (quads) {
        AddPolygon(&mesh, {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
      } else {
        AddPolygon(&mesh, {at(x, y), at(x + 1, y), at(x + 1, y + 1)});
        AddPolygon(&mesh, {at(x, y), at(x + 1, y + 1), at(x, y + 1)});
      }
    }
  }
  return mesh;
}

MeshFile TorusMesh(int u, int v, bool quads) {
  MeshFile mesh;
  for (int i = 0; i < u; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(u);
    for (int j = 0; j < v; ++j) {
      const float b = 6.2831853f * static_cast<float>(j) / static_cast<float>(v);
      AddPoint(&mesh, (2 + std::cos(b)) * std::cos(a), (2 + std::cos(b)) * std::sin(a),
               std::sin(b));
    }
  }
  // Both indices wrap, so the seams reuse the first points instead of doubling them: TorusMesh(8,
  // 6, true) has 48 points and 48 quads, and at(8, 6) is 0.
  auto at = [&](int i, int j) { return static_cast<int32_t>((i % u) * v + (j % v)); };
  for (int i = 0; i < u; ++i) {
    for (int j = 0; j < v; ++j) {
      if (quads) {
        AddPolygon(&mesh, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      } else {
        AddPolygon(&mesh, {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        AddPolygon(&mesh, {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  return mesh;
}

MeshFile RandomTriangleSoup(int vertex_count, int triangle_count, uint32_t seed) {
  MeshFile mesh;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-1, 1);
  for (int i = 0; i < vertex_count; ++i) {
    AddPoint(&mesh, coordinate(random), coordinate(random), coordinate(random));
  }
  std::uniform_int_distribution<int32_t> pick(0, vertex_count - 1);
  for (int t = 0; t < triangle_count; ++t) {
    // The redraws make the three corners distinct, so vertex_count must be at least 3 or they
    // never end. Triangles may still repeat or share an edge many times.
    int32_t a = pick(random), b = pick(random), c = pick(random);
    while (b == a) b = pick(random);
    while (c == a || c == b) c = pick(random);
    AddPolygon(&mesh, {a, b, c});
  }
  return mesh;
}

std::vector<std::string> ShapeNames() {
  return {"tetrahedron",
          "triangle",
          "quad",
          "bowtie",
          "torus",
          "torus-triangles",
          "two-components",
          "isolated-vertex",
          "holes",
          "cube",
          "genus2",
          "edge-touching-cubes",
          "nonmanifold-edge",
          "pillow",
          "fan",
          "strip",
          "polygons",
          "sphere",
          "mobius"};
}

// The mesh is emptied first because several branches append to it; an unknown name returns false
// and leaves it empty.
bool MakeShape(std::string_view name, MeshFile* mesh) {
  *mesh = MeshFile();
  if (name == "tetrahedron") {
    *mesh = Tetrahedron(0);
  } else if (name == "triangle") {
    AddPoint(mesh, 0, 0, 0);
    AddPoint(mesh, 1, 0, 0);
    AddPoint(mesh, 0, 1, 0);
    AddPolygon(mesh, {0, 1, 2});
  } else if (name == "quad") {
    *mesh = GridMesh(1, 1, true, {});
  } else if (name == "bowtie") {
    AddPoint(mesh, 0, 0, 0);
    AddPoint(mesh, 1, 1, 0);
    AddPoint(mesh, 1, -1, 0);
    AddPoint(mesh, -1, -1, 0);
    AddPoint(mesh, -1, 1, 0);
    // The two triangles have point 0 in common but no edge.
    AddPolygon(mesh, {0, 2, 1});
    AddPolygon(mesh, {0, 4, 3});
  } else if (name == "torus") {
    *mesh = TorusMesh(8, 6, true);
  } else if (name == "torus-triangles") {
    *mesh = TorusMesh(12, 8, false);
  } else if (name == "two-components") {
    *mesh = Tetrahedron(0);
    Append(mesh, Tetrahedron(0));
  } else if (name == "isolated-vertex") {
    AddPoint(mesh, 5, 5, 5);  // vertex 0 belongs to no polygon
    Append(mesh, Tetrahedron(0));
  } else if (name == "holes") {
    *mesh = GridMesh(6, 6, true, {{1, 1}, {3, 4}, {4, 1}});
  } else if (name == "cube") {
    *mesh = VoxelSurface({{0, 0, 0}});
  } else if (name == "genus2") {
    std::vector<std::array<int, 3>> voxels;
    for (int x = 0; x < 5; ++x) {
      for (int y = 0; y < 3; ++y) {
        // Leaves out two inner cells of the 5 x 3 slab, so 13 voxels enclose two separate tunnels.
        if (y == 1 && (x == 1 || x == 3)) continue;
        voxels.push_back({x, y, 0});
      }
    }
    *mesh = VoxelSurface(voxels);
  } else if (name == "edge-touching-cubes") {
    *mesh = VoxelSurface({{0, 0, 0}, {1, 1, 0}});
  } else if (name == "nonmanifold-edge") {
    AddPoint(mesh, 0, 0, 0);
    AddPoint(mesh, 1, 0, 0);
    AddPoint(mesh, 0, 1, 0);
    AddPoint(mesh, 0, -1, 0);
    AddPoint(mesh, 0, 0, 1);
    // Edge 0-1 belongs to all three triangles; the first and third run along it in the same
    // direction.
    AddPolygon(mesh, {0, 1, 2});
    AddPolygon(mesh, {1, 0, 3});
    AddPolygon(mesh, {0, 1, 4});
  } else if (name == "pillow") {
    AddPoint(mesh, 0, 0, 0);
    AddPoint(mesh, 1, 0, 0);
    AddPoint(mesh, 0, 1, 0);
    AddPolygon(mesh, {0, 1, 2});
    // The same three points in reverse order: a closed surface of two faces that encloses no
    // volume.
    AddPolygon(mesh, {0, 2, 1});
  } else if (name == "fan") {
    *mesh = Fan(64);
  } else if (name == "strip") {
    *mesh = GridMesh(300, 1, false, {});
  } else if (name == "polygons") {
    *mesh = Polygons();
  } else if (name == "sphere") {
    *mesh = Sphere(16, 9);
  } else if (name == "mobius") {
    *mesh = Mobius(12);
  } else {
    return false;
  }
  return true;
}

}  // namespace plenar::tools
