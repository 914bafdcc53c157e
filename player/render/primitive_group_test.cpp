#include "player/render/primitive_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/polygon_list.h"

namespace plenar {
namespace {

constexpr uint32_t kSmooth = 7;  // every edge smooth: faces share normal slots

struct Triangle {
  std::vector<int32_t> corners;
  CMaterial* material;
  std::vector<int32_t> tex = {};
};

// A mesh with its normals built, so that faces name normal slots.
std::unique_ptr<CMesh> MakeMesh(std::vector<CVector3> positions, std::vector<CTexCoord> tex,
                                const std::vector<Triangle>& triangles, uint32_t edges = kSmooth) {
  CPolygonList polygons;
  for (const Triangle& t : triangles) polygons.Add(t.corners, t.tex, edges, t.material);
  auto mesh = std::make_unique<CMesh>();
  mesh->SetVertices(std::move(positions));
  mesh->SetTexCoords(std::move(tex));
  mesh->BuildFaces(polygons);
  mesh->BuildNormals();
  return mesh;
}

// Every face of the group reproduces its mesh face corner by corner: position, vertex
// normal, texture coordinate, face normal and plane distance. mesh_faces lists the mesh
// faces the group should hold, in order.
void ExpectGroupMatches(const CPrimitiveGroup& group, const CMesh& mesh,
                        const std::vector<int32_t>& mesh_faces) {
  ASSERT_EQ(group.FaceCount(), static_cast<int>(mesh_faces.size()));
  const bool with_tex = mesh.GetTexCoords() != nullptr;
  EXPECT_EQ(group.HasTexCoords(), with_tex);
  if (with_tex) {
    EXPECT_EQ(group.tex_coords.size(), group.vertices.size());
  }
  for (size_t i = 0; i < mesh_faces.size(); ++i) {
    SCOPED_TRACE("face " + std::to_string(mesh_faces[i]));
    const CMeshFace& face = mesh.GetFaces()[mesh_faces[i]];
    EXPECT_EQ(face.material, group.material);
    const CGroupFace& out = group.faces[i];
    const CVector3& fn = mesh.GetFaceNormals()[mesh_faces[i]];
    EXPECT_EQ(out.nx, fn.x);
    EXPECT_EQ(out.ny, fn.y);
    EXPECT_EQ(out.nz, fn.z);
    const CVector3& p0 = mesh.GetVertices()[face.indices[0]];
    EXPECT_EQ(out.d, fn.x * p0.x + fn.y * p0.y + fn.z * p0.z);
    for (int c = 0; c < 3; ++c) {
      ASSERT_LT(out.vertices[c], group.vertices.size());
      const CGroupVertex& v = group.vertices[out.vertices[c]];
      const CVector3& p = mesh.GetVertices()[face.indices[kFaceVertexIndex + c]];
      const CVector3& n = mesh.GetVertexNormals()[face.indices[kFaceNormalIndex + c]];
      EXPECT_EQ(v.x, p.x);
      EXPECT_EQ(v.y, p.y);
      EXPECT_EQ(v.z, p.z);
      EXPECT_EQ(v.nx, n.x);
      EXPECT_EQ(v.ny, n.y);
      EXPECT_EQ(v.nz, n.z);
      if (with_tex) {
        const CTexCoord& t = mesh.GetTexCoords()[face.indices[kFaceTexIndex + c]];
        EXPECT_EQ(group.tex_coords[out.vertices[c]].u, t.u);
        EXPECT_EQ(group.tex_coords[out.vertices[c]].v, t.v);
      }
    }
  }
}

// Four separate triangles in a row.
std::vector<CVector3> Strip(int triangles) {
  std::vector<CVector3> positions;
  for (int i = 0; i < triangles; ++i) {
    const float x = static_cast<float>(2 * i);
    positions.push_back({x, 0, 0});
    positions.push_back({x + 1, 0, 0});
    positions.push_back({x, 1, 0.5f});
  }
  return positions;
}

TEST(PrimitiveGroupTest, OneGroupPerMaterialLastMadeFirst) {
  CMaterial a;
  CMaterial b;
  auto mesh = MakeMesh(Strip(4), {},
                       {{{0, 1, 2}, &a}, {{3, 4, 5}, &b}, {{6, 7, 8}, &a}, {{9, 10, 11}, &b}});
  const auto groups = BuildPrimitiveGroups(*mesh);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->material, &b);
  EXPECT_EQ(groups[1]->material, &a);
  ExpectGroupMatches(*groups[0], *mesh, {1, 3});
  ExpectGroupMatches(*groups[1], *mesh, {0, 2});
  EXPECT_EQ(groups[0]->VertexCount(), 6);
  EXPECT_FALSE(groups[0]->HasTexCoords());
  // Corners get local vertices in the order the faces are taken.
  EXPECT_EQ(groups[1]->faces[1].vertices[0], 3);
  EXPECT_EQ(groups[0]->flags, 0u);  // render states are someone else's job
}

TEST(PrimitiveGroupTest, VertexSplitOnlyForDifferentTextureCoordinates) {
  // A quad of two triangles over four positions; smooth edges let the two faces share
  // the normal slots of positions 0 and 2. Position 0 carries texture coordinate 0 in the
  // first face and 3 in the second; position 2 carries 2 in both.
  CMaterial m;
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                       {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0}, {0, 1}},
                       {{{0, 1, 2}, &m, {0, 1, 2}}, {{0, 2, 3}, &m, {3, 2, 4}}});
  ASSERT_EQ(mesh->GetNormalCount(), 4);
  const auto groups = BuildPrimitiveGroups(*mesh);
  ASSERT_EQ(groups.size(), 1u);
  const CPrimitiveGroup& group = *groups[0];
  ExpectGroupMatches(group, *mesh, {0, 1});
  EXPECT_EQ(group.VertexCount(), 5);
  EXPECT_EQ(group.pair_count, 5);
  // The shared corner with the same coordinate is one vertex, the other two.
  const auto& f0 = group.faces[0].vertices;
  const auto& f1 = group.faces[1].vertices;
  int shared = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) shared += f0[i] == f1[j];
  }
  EXPECT_EQ(shared, 1);
  EXPECT_NE(f0[0], f1[0]);
}

TEST(PrimitiveGroupTest, WithoutTextureCoordinatesEveryVertexOnce) {
  CMaterial m;
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {},
                       {{{0, 1, 2}, &m}, {{0, 2, 3}, &m}});
  ASSERT_EQ(mesh->GetNormalCount(), 4);
  const auto groups = BuildPrimitiveGroups(*mesh);
  ASSERT_EQ(groups.size(), 1u);
  ExpectGroupMatches(*groups[0], *mesh, {0, 1});
  EXPECT_EQ(groups[0]->VertexCount(), 4);
}

TEST(PrimitiveGroupTest, SplitsAfterTheFaceThatPassesTheLimit) {
  // 70 000 faces over disjoint vertices: three vertices per face, so the count passes
  // 65530 with face 21 844 (65 532 vertices), which still belongs to its group.
  constexpr int kFaces = 70000;
  constexpr int kPerGroup = 21844;
  CMaterial m;
  CMaterial other;
  std::vector<CVector3> positions = Strip(kFaces + 1);
  std::vector<Triangle> triangles;
  for (int f = 0; f < kFaces; ++f) triangles.push_back({{3 * f, 3 * f + 1, 3 * f + 2}, &m});
  // A face of another material in between is not taken by m's groups.
  triangles.insert(triangles.begin() + 100, {{3 * kFaces, 3 * kFaces + 1, 3 * kFaces + 2}, &other});
  auto mesh = MakeMesh(std::move(positions), {}, triangles, 0);
  const auto groups = BuildPrimitiveGroups(*mesh);
  // m, then other (its face is the first unused one after m's first group), then m twice.
  ASSERT_EQ(groups.size(), 5u);
  const int sizes[] = {kFaces - 3 * kPerGroup, kPerGroup, kPerGroup, 1, kPerGroup};
  const CMaterial* materials[] = {&m, &m, &m, &other, &m};
  for (size_t g = 0; g < groups.size(); ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(groups[g]->material, materials[g]);
    EXPECT_EQ(groups[g]->FaceCount(), sizes[g]);
    EXPECT_EQ(groups[g]->VertexCount(), 3 * sizes[g]);
  }
  EXPECT_GT(groups[4]->VertexCount(), kGroupLimit);
  EXPECT_LT(groups[4]->VertexCount(), 65536);
  // Mesh face order: face 100 is the other material's; m's faces shift by one after it.
  auto mesh_face = [](int i) { return i < 100 ? i : i + 1; };
  std::vector<int32_t> first;
  for (int i = 0; i < kPerGroup; ++i) first.push_back(mesh_face(i));
  ExpectGroupMatches(*groups[4], *mesh, first);
  std::vector<int32_t> last;
  for (int i = 3 * kPerGroup; i < kFaces; ++i) last.push_back(mesh_face(i));
  ExpectGroupMatches(*groups[0], *mesh, last);
}

TEST(PrimitiveGroupTest, PairLimitSplitsTooWhenVerticesAreFew) {
  // Faces over 300 normal slots, face f with texture coordinate f at all corners:
  // vertices stay at 300 and texture coordinates grow by one per face, while the pairs
  // grow by three and alone pass the limit, with face 21 844.
  constexpr int kFaces = 21845;
  CMaterial m;
  std::vector<CTexCoord> tex;
  std::vector<Triangle> triangles;
  for (int f = 0; f < kFaces; ++f) {
    tex.push_back({static_cast<float>(f), 0.5f});
    triangles.push_back({{3 * f, 3 * f + 1, 3 * f + 2}, &m, {f, f, f}});
  }
  auto mesh = MakeMesh(Strip(kFaces), std::move(tex), triangles, 0);
  // Then the faces are pointed at the positions and normal slots of the first 100 faces
  // in turn, so that at most 300 vertices are used.
  for (int f = 0; f < kFaces; ++f) {
    for (int c = 0; c < 3; ++c) {
      mesh->GetFaces()[f].indices[kFaceVertexIndex + c] = 3 * (f % 100) + c;
      mesh->GetFaces()[f].indices[kFaceNormalIndex + c] = 3 * (f % 100) + c;
    }
  }
  const auto groups = BuildPrimitiveGroups(*mesh);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1]->FaceCount(), 21844);
  EXPECT_EQ(groups[1]->pair_count, 3 * 21844);
  EXPECT_EQ(groups[1]->VertexCount(), 3 * 21844);
  EXPECT_EQ(groups[0]->FaceCount(), 1);
  ExpectGroupMatches(*groups[0], *mesh, {kFaces - 1});
  std::vector<int32_t> first(21844);
  for (int i = 0; i < 21844; ++i) first[static_cast<size_t>(i)] = i;
  ExpectGroupMatches(*groups[1], *mesh, first);
}

TEST(PrimitiveGroupTest, FacesWithIndicesOutOfRangeAreLeftOut) {
  CMaterial m;
  auto mesh = MakeMesh(Strip(4), {{0, 0}, {1, 0}, {0, 1}},
                       {{{0, 1, 2}, &m, {0, 1, 2}},
                        {{3, 4, 5}, &m, {0, 1, 2}},
                        {{6, 7, 8}, &m, {0, 1, 2}},
                        {{9, 10, 11}, &m, {0, 1, 2}}});
  // Corrupt three faces after the mesh was repaired, one index kind each.
  mesh->GetFaces()[0].indices[kFaceVertexIndex + 1] = 1000;
  mesh->GetFaces()[1].indices[kFaceNormalIndex + 2] = -5;
  mesh->GetFaces()[3].indices[kFaceTexIndex] = 3;
  const auto groups = BuildPrimitiveGroups(*mesh);
  ASSERT_EQ(groups.size(), 1u);
  ExpectGroupMatches(*groups[0], *mesh, {2});
}

TEST(PrimitiveGroupTest, FaceWithoutMaterialLeftOutButMapsItsSlots) {
  CMaterial m;
  auto mesh = MakeMesh(Strip(3), {}, {{{0, 1, 2}, &m}, {{3, 4, 5}, &m}, {{6, 7, 8}, &m}});
  // Face 1 loses its material and names face 0's first normal slot with its own first
  // position: the last face naming a slot decides the slot's position.
  CMeshFace* faces = mesh->EditFaces();
  faces[1].material = nullptr;
  const int32_t slot = faces[0].indices[kFaceNormalIndex];
  faces[1].indices[kFaceNormalIndex] = slot;
  const auto groups = BuildPrimitiveGroups(*mesh);
  ASSERT_EQ(groups.size(), 1u);
  const CPrimitiveGroup& group = *groups[0];
  ASSERT_EQ(group.FaceCount(), 2);
  const CGroupVertex& v = group.vertices[group.faces[0].vertices[0]];
  const CVector3& p = mesh->GetVertices()[faces[1].indices[kFaceVertexIndex]];
  EXPECT_EQ(v.x, p.x);
  EXPECT_EQ(v.y, p.y);
  EXPECT_EQ(v.z, p.z);
}

TEST(PrimitiveGroupTest, NoGroupsWithoutNormalsOrFaces) {
  CMesh empty;
  EXPECT_TRUE(BuildPrimitiveGroups(empty).empty());
  CMaterial m;
  CPolygonList polygons;
  polygons.Add(std::vector<int32_t>{0, 1, 2}, {}, kSmooth, &m);
  CMesh unbuilt;
  unbuilt.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  unbuilt.BuildFaces(polygons);
  EXPECT_TRUE(BuildPrimitiveGroups(unbuilt).empty());
}

// --- Tangent frames ----------------------------------------------------------------------

struct D3 {
  double x, y, z;
};
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Mul(double k, D3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3 Unit(D3 a) { return Mul(1.0 / std::sqrt(Dot(a, a) + 1e-300), a); }
using Frame = std::array<double, 9>;
void NormaliseRows(Frame& f) {
  for (int r = 0; r < 3; ++r) {
    const double s = 1.0 / std::sqrt(f[3 * r] * f[3 * r] + f[3 * r + 1] * f[3 * r + 1] +
                                     f[3 * r + 2] * f[3 * r + 2] + 1e-300);
    for (int c = 0; c < 3; ++c) f[3 * r + c] *= s;
  }
}

// The frames of every face corner, worked out in double precision from the same rules.
std::vector<Frame> ReferenceFrames(const CPrimitiveGroup& group) {
  std::vector<Frame> corners(3 * group.faces.size());
  std::vector<Frame> sums(group.vertices.size(), Frame{});
  for (size_t f = 0; f < group.faces.size(); ++f) {
    const uint16_t* v = group.faces[f].vertices;
    D3 p[3];
    double u[3], w[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = {group.vertices[v[c]].x, group.vertices[v[c]].y, group.vertices[v[c]].z};
      u[c] = group.tex_coords[v[c]].u;
      w[c] = group.tex_coords[v[c]].v;
    }
    double du1 = u[1] - u[0], dv1 = w[1] - w[0], du2 = u[2] - u[0], dv2 = w[2] - w[0];
    const bool zero1 = du1 == 0 && dv1 == 0, zero2 = du2 == 0 && dv2 == 0;
    if (zero1 && zero2) {
      du1 = 1, dv1 = 0, du2 = 0, dv2 = 1;
    } else if (zero2) {
      du2 = -dv1, dv2 = du1;
    } else if (zero1) {
      du1 = -dv2, dv1 = du2;
    }
    const D3 e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]);
    const D3 n = Unit(Cross(e1, e2));
    const double det = du1 * dv2 - dv1 * du2;
    const D3 t = Unit(Mul(1 / det, Sub(Mul(dv2, e1), Mul(dv1, e2))));
    const D3 b = Unit(Mul(1 / det, Sub(Mul(du1, e2), Mul(du2, e1))));
    D3 nn = Unit(Cross(t, b));
    if (Dot(nn, n) < 0) nn = Mul(-1, nn);
    Frame frame = {t.x, b.x, nn.x, t.y, b.y, nn.y, t.z, b.z, nn.z};
    NormaliseRows(frame);
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 9; ++i) sums[v[c]][i] += frame[i];
    }
  }
  for (Frame& s : sums) NormaliseRows(s);
  for (size_t f = 0; f < group.faces.size(); ++f) {
    for (int c = 0; c < 3; ++c) {
      corners[3 * f + c] = sums[group.faces[f].vertices[c]];
      NormaliseRows(corners[3 * f + c]);
    }
  }
  return corners;
}

// A curved 5 x 5 grid with a texture mapping that stretches and shears, a texture seam
// down the middle column, and three separate faces for the fallbacks: all coordinates
// equal, the second edge of length 0, the first edge of length 0.
std::unique_ptr<CMesh> TangentMesh(CMaterial* m) {
  std::vector<CVector3> positions;
  std::vector<CTexCoord> tex;
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) {
      const float x = static_cast<float>(i) * 0.5f;
      const float y = static_cast<float>(j) * 0.4f;
      positions.push_back({x, y, 0.3f * x * x - 0.2f * x * y + 0.1f * y * y});
      tex.push_back({0.25f * static_cast<float>(i) + 0.05f * static_cast<float>(j * j),
                     0.3f * static_cast<float>(j) - 0.02f * static_cast<float>(i)});
    }
  }
  std::vector<Triangle> triangles;
  auto at = [](int i, int j) { return j * 5 + i; };
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      // Right of the seam the texture indices move to a shifted copy of the coordinates.
      const int shift = i >= 2 ? 25 : 0;
      const int q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
      triangles.push_back({{q[0], q[1], q[2]}, m, {q[0] + shift, q[1] + shift, q[2] + shift}});
      triangles.push_back({{q[0], q[2], q[3]}, m, {q[0] + shift, q[2] + shift, q[3] + shift}});
    }
  }
  for (int k = 0; k < 25; ++k) tex.push_back({tex[k].u + 0.5f, tex[k].v * 1.5f});
  const int base = static_cast<int>(positions.size());
  const int t = static_cast<int>(tex.size());
  for (int f = 0; f < 3; ++f) {
    const float x = 10.0f + 2.0f * static_cast<float>(f);
    positions.push_back({x, 0, 0});
    positions.push_back({x + 1, 0.2f, 0.1f});
    positions.push_back({x + 0.3f, 1, -0.2f});
  }
  tex.push_back({0.3f, 0.3f});
  tex.push_back({0.6f, 0.4f});
  triangles.push_back({{base, base + 1, base + 2}, m, {t, t, t}});
  triangles.push_back({{base + 3, base + 4, base + 5}, m, {t, t + 1, t}});
  triangles.push_back({{base + 6, base + 7, base + 8}, m, {t, t, t + 1}});
  return MakeMesh(std::move(positions), std::move(tex), triangles);
}

TEST(PrimitiveGroupTest, TangentFramesMatchDoublePrecision) {
  CMaterial m;
  auto mesh = TangentMesh(&m);
  auto groups = BuildPrimitiveGroups(*mesh);
  ASSERT_EQ(groups.size(), 1u);
  CPrimitiveGroup& group = *groups[0];
  // The seam splits the middle column's vertices: more vertices than positions used.
  EXPECT_GT(group.VertexCount(), 25 + 9);
  BuildTangentFrames(group, 7);
  EXPECT_EQ(group.tangent_stamp, 7);
  EXPECT_EQ(group.face_indices.size(), group.faces.size() + 8);
  ASSERT_EQ(group.tangent_frames.size(), (group.faces.size() + 3) * 3);
  const std::vector<Frame> expected = ReferenceFrames(group);
  // Unit-length rows worked in single precision through three normalisations and a sum
  // of up to six frames: some tens of roundings of 2^-24 (6e-8) each. The largest error
  // seen is 2.4e-7; 2e-6 leaves room for other compilers' contractions while a wrong
  // sign, fallback or accumulation shows at 1e-2 and more.
  constexpr double kTolerance = 2e-6;
  for (size_t k = 0; k < expected.size(); ++k) {
    for (int i = 0; i < 9; ++i) {
      ASSERT_NEAR(group.tangent_frames[k].m[i], expected[k][i], kTolerance)
          << "corner " << k << " component " << i;
    }
  }
  // The spare frames stay zero.
  for (size_t k = expected.size(); k < group.tangent_frames.size(); ++k) {
    for (float value : group.tangent_frames[k].m) EXPECT_EQ(value, 0.0f);
  }
}

TEST(PrimitiveGroupTest, IdentityMappingForEqualTextureCoordinates) {
  // A lone face in the xy plane with edges along x and y and one texture coordinate at
  // every corner: T follows the first edge, B the second, N the face normal.
  CMaterial m;
  auto mesh =
      MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0.7f, 0.7f}}, {{{0, 1, 2}, &m, {0, 0, 0}}});
  auto groups = BuildPrimitiveGroups(*mesh);
  ASSERT_EQ(groups.size(), 1u);
  BuildTangentFrames(*groups[0], 1);
  const float expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(groups[0]->tangent_frames[c].m[i], expected[i], 1e-6);
  }
}

TEST(PrimitiveGroupTest, TangentFramesRebuiltOnlyWhenTheVersionMoves) {
  CMaterial m;
  auto mesh = TangentMesh(&m);
  auto groups = BuildPrimitiveGroups(*mesh);
  CPrimitiveGroup& group = *groups[0];
  BuildTangentFrames(group, 3);
  const float built = group.tangent_frames[0].m[0];
  group.tangent_frames[0].m[0] = 42.0f;
  BuildTangentFrames(group, 3);
  EXPECT_EQ(group.tangent_frames[0].m[0], 42.0f);
  BuildTangentFrames(group, 4);
  EXPECT_EQ(group.tangent_frames[0].m[0], built);
  EXPECT_EQ(group.tangent_stamp, 4);
}

TEST(PrimitiveGroupTest, FrameHelpers) {
  CTangentFrame frame{{3, 0, 4, 0, 0, 0, 0, 2, 0}};
  NormalizeTangentFrame(frame);
  const float normalised[9] = {0.6f, 0, 0.8f, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(frame.m[i], normalised[i]);
  CTangentFrame sum{};
  AccumulateTangentFrame(sum, frame);
  AccumulateTangentFrame(sum, frame);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(sum.m[i], 2 * normalised[i]);
}

}  // namespace
}  // namespace plenar
