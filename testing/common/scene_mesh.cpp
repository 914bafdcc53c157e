/*
 * Converts the flat arrays of a mesh file into a scene mesh. The corner list holds polygons of
 * varying length separated by -1; it is split into spans and gathered with a material per polygon,
 * and the mesh then builds its faces from that list. The checks come before the first call on the
 * mesh, so a false return leaves it as it was.
 */
#include "testing/common/scene_mesh.h"


#include "player/scene/mesh.h"

namespace plenar::tools {

bool FillMesh(const MeshFile& file, CMaterial* material, CMesh* mesh, std::string* error) {
  // With a list of one, every polygon gets this material, since numbers outside the list fall back
  // to the first.
  CMaterial* const materials[] = {material};
  return FillMesh(file, materials, mesh, error);
}

bool FillMesh(const MeshFile& file, std::span<CMaterial* const> materials, CMesh* mesh,
              std::string* error) {
  // The material of the polygon-th polygon.
  const auto material_of = [&](size_t polygon) {
    const int32_t m =
        polygon < file.polygon_materials.size() ? file.polygon_materials[polygon] : -1;
    return m >= 0 && static_cast<size_t>(m) < materials.size() ? materials[m] : materials[0];
  };
  size_t polygon = 0;
  const int64_t vertex_count = file.vertex_count();
  const int64_t tex_count = static_cast<int64_t>(file.tex_coords.size() / 2);
  // Both lists are cut at the same offsets, so texture indices count only when they match the
  // corner list in length, separators included.
  const bool tex =
      !file.tex_coord_indices.empty() && file.tex_coord_indices.size() == file.polygons.size();
  if (vertex_count > CMesh::kMaxElements || tex_count > CMesh::kMaxElements ||
      static_cast<int64_t>(file.polygons.size()) > CMesh::kMaxElements) {
    *error = "the mesh is larger than a mesh holds";
    return false;
  }
  std::vector<CVector3> vertices(static_cast<size_t>(vertex_count));
  for (size_t i = 0; i < vertices.size(); ++i) {
    vertices[i] = {file.positions[3 * i], file.positions[3 * i + 1], file.positions[3 * i + 2]};
  }
  std::vector<CTexCoord> tex_coords;
  if (tex) {
    tex_coords.resize(static_cast<size_t>(tex_count));
    for (size_t i = 0; i < tex_coords.size(); ++i) {
      tex_coords[i] = {file.tex_coords[2 * i], file.tex_coords[2 * i + 1]};
    }
  }
  CPolygonList polygons;
  const std::span<const int32_t> corners(file.polygons);
  const std::span<const int32_t> tex_corners(file.tex_coord_indices);
  size_t start = 0;
  // The pass at i == size closes a last polygon that has no -1 after it: 0 1 2 -1 2 3 0 gives the
  // spans (0, 3) and (4, 3).
  for (size_t i = 0; i <= corners.size(); ++i) {
    if (i < corners.size() && corners[i] != -1) {
      if (corners[i] < 0 || corners[i] >= vertex_count ||
          (tex && (tex_corners[i] < 0 || tex_corners[i] >= tex_count))) {
        *error = "polygon index " + std::to_string(corners[i]) + " out of range";
        return false;
      }
      continue;
    }
    // Two separators in a row make an empty polygon: it is not added, yet it still advances the
    // number that looks up materials.
    if (i > start) {
      polygons.Add(corners.subspan(start, i - start),
                   tex ? tex_corners.subspan(start, i - start) : std::span<const int32_t>(),
                   0xFFFFFFFFu, material_of(polygon));
    }
    if (i < corners.size()) ++polygon;
    start = i + 1;
  }
  mesh->SetVertices(std::move(vertices));
  mesh->SetTexCoords(std::move(tex_coords));
  mesh->BuildFaces(polygons);
  mesh->ValidateFaces();
  mesh->ComputeBoundingBox();
  return true;
}

}  // namespace plenar::tools
