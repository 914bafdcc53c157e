// Meshes built in code for the scene tests.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "player/scene/material.h"
#include "player/scene/mesh.h"

namespace plenar::testing {

// Builds a mesh from vertices and polygons; every polygon with a material gets the
// builder's material, which the mesh keeps as an attachment.
class MeshBuilder {
 public:
  MeshBuilder() : material_(std::make_unique<CMaterial>()) {}

  MeshBuilder& Vertex(float x, float y, float z) {
    vertices_.push_back({x, y, z});
    return *this;
  }
  // n vertices in general position (no three on a line).
  MeshBuilder& Grid(int n) {
    for (int i = 0; i < n; ++i) {
      Vertex(static_cast<float>(std::cos(i * 1.3)), static_cast<float>(std::sin(i * 1.3)),
             0.1f * static_cast<float>(i * i % 5));
    }
    return *this;
  }
  MeshBuilder& TexCoord(float u, float v) {
    tex_coords_.push_back({u, v});
    return *this;
  }
  MeshBuilder& TexCoords(int n) {
    for (int i = 0; i < n; ++i) TexCoord(0.1f * static_cast<float>(i), 0.5f);
    return *this;
  }
  MeshBuilder& Polygon(const std::vector<int32_t>& corners, uint32_t edges,
                       bool with_material = true, const std::vector<int32_t>& tex = {}) {
    polygons_.Add(corners, tex, edges, with_material ? material_.get() : nullptr);
    return *this;
  }
  CMaterial* material() { return material_.get(); }

  std::unique_ptr<CMesh> Build() {
    auto mesh = std::make_unique<CMesh>();
    mesh->SetVertices(vertices_);
    mesh->SetTexCoords(tex_coords_);
    mesh->BuildFaces(polygons_);
    mesh->AddAttachment(material_.release());
    return mesh;
  }

 private:
  std::unique_ptr<CMaterial> material_;
  std::vector<CVector3> vertices_;
  std::vector<CTexCoord> tex_coords_;
  CPolygonList polygons_;
};

struct Quad {
  std::array<int32_t, 4> corners;
  std::array<double, 3> normal;  // outward
};

// The unit cube's six faces over vertices i = 4x + 2y + z, each wound so that its front
// faces outward.
inline std::vector<Quad> CubeQuads() {
  return {
      {{0, 2, 3, 1}, {-1, 0, 0}}, {{4, 5, 7, 6}, {1, 0, 0}},  {{0, 1, 5, 4}, {0, -1, 0}},
      {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {0, 0, -1}}, {{1, 3, 7, 5}, {0, 0, 1}},
  };
}

// The cube with the given edge bits on every quad.
inline MeshBuilder Cube(uint32_t edges) {
  MeshBuilder builder;
  for (int i = 0; i < 8; ++i) {
    builder.Vertex(static_cast<float>(i >> 2), static_cast<float>((i >> 1) & 1),
                   static_cast<float>(i & 1));
  }
  for (const Quad& q : CubeQuads()) {
    builder.Polygon({q.corners[0], q.corners[1], q.corners[2], q.corners[3]}, edges);
  }
  return builder;
}

// The normal of the first face corner at vertex v.
inline CVector3 NormalAt(const CMesh& mesh, int32_t v) {
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    for (int c = 0; c < 3; ++c) {
      if (mesh.GetFaces()[f].indices[c] == v) {
        return mesh.GetVertexNormals()[mesh.GetFaces()[f].indices[kFaceNormalIndex + c]];
      }
    }
  }
  return {};
}

}  // namespace plenar::testing
