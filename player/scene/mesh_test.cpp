#include "player/scene/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/device/fake_render_device.h"
#include "player/device/rasterizer.h"
#include "player/scene/material.h"
#include "player/scene/mesh_test_util.h"
#include "testing/common/scene_mesh.h"
#include "tools/mesh_io/mesh_file.h"

namespace plenar {
namespace {

using testing::MeshBuilder;

struct FaceCase {
  std::vector<int32_t> corners;
  uint8_t flags;
};

std::vector<FaceCase> Faces(const CMesh& mesh) {
  std::vector<FaceCase> faces;
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const CMeshFace& face = mesh.GetFaces()[f];
    faces.push_back({{face.indices[0], face.indices[1], face.indices[2]}, face.edge_flags});
  }
  return faces;
}

bool operator==(const FaceCase& a, const FaceCase& b) {
  return a.corners == b.corners && a.flags == b.flags;
}

void PrintTo(const FaceCase& f, std::ostream* os) {
  *os << "(" << f.corners[0] << "," << f.corners[1] << "," << f.corners[2] << " flags "
      << int(f.flags) << ")";
}

TEST(MeshTest, PolygonsSplitIntoCompactTriangles) {
  struct Case {
    const char* name;
    int n;
    uint32_t edges;
    std::vector<FaceCase> faces;
  };
  // Corners are the vertex indices 10, 11, ... so that positions show.
  const Case kCases[] = {
      {"triangle", 3, 0b101, {{{10, 11, 12}, 0b101}}},
      {"quad", 4, 0b0110, {{{10, 11, 12}, 0b110}, {{12, 13, 10}, 0b101}}},
      {"pentagon", 5, 0, {{{10, 11, 12}, 0b100}, {{12, 13, 10}, 0b110}, {{13, 14, 10}, 0b100}}},
      {"hexagon",
       6,
       0,
       {{{10, 12, 14}, 0b111},
        {{14, 15, 10}, 0b100},
        {{12, 13, 14}, 0b100},
        {{10, 11, 12}, 0b100}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MeshBuilder builder;
    builder.Grid(20);
    std::vector<int32_t> corners;
    for (int i = 0; i < c.n; ++i) corners.push_back(10 + i);
    builder.Polygon(corners, c.edges);
    auto mesh = builder.Build();
    EXPECT_EQ(Faces(*mesh), c.faces);
    EXPECT_EQ(mesh->GetIndexStride(), 6);
  }
}

TEST(MeshTest, PolygonsWithoutMaterialOrCornersGiveNothing) {
  MeshBuilder builder;
  builder.Grid(4);
  builder.Polygon({0, 1}, 7);
  builder.Polygon({0, 1, 2}, 7, /*material=*/false);
  builder.Polygon({1, 2, 3}, 7, true, {0, 1, 2});
  auto mesh = builder.Build();
  ASSERT_EQ(mesh->GetFaceCount(), 1);
  EXPECT_EQ(mesh->GetIndexStride(), 9);
  EXPECT_EQ(mesh->GetFaces()[0].indices[kFaceTexIndex + 2], 2);

  CPolygonList none;
  EXPECT_FALSE(mesh->BuildFaces(none));
  EXPECT_EQ(mesh->GetFaceCount(), 0);
}

TEST(MeshTest, ValidateRepairsIndicesAndDropsCollapsedTriangles) {
  MeshBuilder builder;
  builder.Grid(8);
  builder.Polygon({3, 3, 7}, 7);
  builder.Polygon({1, 2, 8}, 7);  // 8 is the vertex count: becomes 0
  builder.Polygon({4, 5, 6}, 7);
  auto mesh = builder.Build();
  EXPECT_FALSE(mesh->ValidateFaces());
  EXPECT_EQ(Faces(*mesh), (std::vector<FaceCase>{{{1, 2, 0}, 7}, {{4, 5, 6}, 7}}));
  EXPECT_TRUE(mesh->ValidateFaces());

  // Texture indices are checked against a non-zero coordinate count.
  MeshBuilder textured;
  textured.Grid(4);
  textured.TexCoords(2);
  textured.Polygon({0, 1, 2}, 7, true, {0, 1, 5});
  auto mesh2 = textured.Build();
  EXPECT_FALSE(mesh2->ValidateFaces());
  EXPECT_EQ(mesh2->GetFaces()[0].indices[kFaceTexIndex + 2], 0);
}

// Normals against values worked out by hand: a cube with and without creases, a quad,
// a pentagon fan and the flat-shading material.
TEST(MeshNormalsTest, SmoothCubeSharesOneNormalPerCorner) {
  auto mesh = testing::Cube(0xF).Build();
  mesh->BuildNormals();
  EXPECT_EQ(mesh->GetNormalCount(), 8);
  // Each quad is two triangles (c0 c1 c2) and (c2 c3 c0): c0 and c2 count twice.
  const std::vector<testing::Quad> quads = testing::CubeQuads();
  for (int32_t v = 0; v < 8; ++v) {
    double sum[3] = {0, 0, 0};
    for (const testing::Quad& q : quads) {
      for (int k = 0; k < 4; ++k) {
        if (q.corners[k] != v) continue;
        const int weight = k % 2 == 0 ? 2 : 1;
        for (int a = 0; a < 3; ++a) sum[a] += weight * q.normal[a];
      }
    }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    const CVector3 n = testing::NormalAt(*mesh, v);
    EXPECT_NEAR(n.x, sum[0] / length, 1e-6) << v;
    EXPECT_NEAR(n.y, sum[1] / length, 1e-6) << v;
    EXPECT_NEAR(n.z, sum[2] / length, 1e-6) << v;
  }
}

TEST(MeshNormalsTest, CreasedCubeKeepsFaceNormalsAcrossEachQuad) {
  auto mesh = testing::Cube(0).Build();
  mesh->BuildNormals();
  // The diagonal of each quad is smooth, its outline a crease: 6 faces x 4 corners.
  EXPECT_EQ(mesh->GetNormalCount(), 24);
  const std::vector<testing::Quad> quads = testing::CubeQuads();
  for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) {
    const testing::Quad& quad = quads[static_cast<size_t>(f / 2)];
    for (int c = 0; c < 3; ++c) {
      const CVector3 n =
          mesh->GetVertexNormals()[mesh->GetFaces()[f].indices[kFaceNormalIndex + c]];
      EXPECT_FLOAT_EQ(n.x, static_cast<float>(quad.normal[0]));
      EXPECT_FLOAT_EQ(n.y, static_cast<float>(quad.normal[1]));
      EXPECT_FLOAT_EQ(n.z, static_cast<float>(quad.normal[2]));
    }
  }
}

TEST(MeshNormalsTest, QuadAndPentagonFanFaceOneWay) {
  for (int n : {4, 5}) {
    SCOPED_TRACE(n);
    MeshBuilder builder;
    std::vector<int32_t> corners;
    for (int i = 0; i < n; ++i) {
      // Clockwise seen from +z: the front faces +z.
      const double angle = -2.0 * M_PI * i / n;
      builder.Vertex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0);
      corners.push_back(i);
    }
    builder.Polygon(corners, 0);
    auto mesh = builder.Build();
    const uint32_t version = mesh->GetGeometryVersion();
    mesh->BuildNormals();
    EXPECT_EQ(mesh->GetGeometryVersion(), version + 1);
    EXPECT_EQ(mesh->GetNormalCount(), n);
    for (int32_t i = 0; i < mesh->GetNormalCount(); ++i) {
      EXPECT_FLOAT_EQ(mesh->GetVertexNormals()[i].z, 1.0f);
    }
    for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) {
      EXPECT_FLOAT_EQ(mesh->GetFaceNormals()[f].z, 1.0f);
    }
  }
}

TEST(MeshNormalsTest, FlatShadingAndWindingDecideSharing) {
  struct Case {
    const char* name;
    int32_t method;
    bool reversed_second;
    int32_t normals;
  };
  const Case kCases[] = {
      {"smooth, both ways agree", 4, false, 4},
      {"flat shading", 3, false, 6},
      {"second triangle wound the other way", 4, true, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MeshBuilder builder;
    builder.Grid(4);
    builder.Polygon({0, 1, 2}, 7);
    builder.Polygon(
        c.reversed_second ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{1, 3, 2}, 7);
    builder.material()->SetRenderMethod(c.method);
    auto mesh = builder.Build();
    mesh->BuildNormals();
    EXPECT_EQ(mesh->GetNormalCount(), c.normals);
  }
}

TEST(MeshNormalsTest, NonManifoldEdgeTakesOneNeighbour) {
  // Three triangles on the edge 0-1: the first runs 0->1, the others 1->0. The first
  // joins the smaller of the two at vertex 0, which has no other neighbour there.
  MeshBuilder builder;
  builder.Grid(5);
  builder.Polygon({0, 1, 2}, 7);
  builder.Polygon({1, 0, 3}, 7);
  builder.Polygon({1, 0, 4}, 7);
  auto mesh = builder.Build();
  mesh->BuildNormals();
  const auto group = [&](int32_t face, int corner) {
    return mesh->GetFaces()[face].indices[kFaceNormalIndex + corner];
  };
  EXPECT_EQ(group(0, 0), group(1, 1));  // vertex 0 of faces 0 and 1
  EXPECT_NE(group(0, 0), group(2, 1));
  // Groups are numbered vertex by vertex.
  EXPECT_EQ(group(0, 0), 0);
}

class FakeRasterizer : public CRasterizer {
 public:
  FakeRasterizer() : CRasterizer(kRasterizerPlain) {}
  bool Render(CRenderDevice*, CCommandBuffer*, CCommandBuffer*, const CMatrix4x4&) override {
    ++renders;
    return true;
  }
  bool RefreshGroupFlags() override { return refresh; }
  int renders = 0;
  bool refresh = false;
};

class RasterizingDevice : public plenar::testing::FakeRenderDevice {
 public:
  explicit RasterizingDevice(plenar::testing::BufferCounts* counts) : FakeRenderDevice(counts) {}
  CRasterizer* GetRasterizer(CRasterizer* current) override {
    if (fail) {
      delete current;
      return nullptr;
    }
    return current ? current : new FakeRasterizer();
  }
  bool fail = false;
};

TEST(MeshTest, RenderKeepsItsRasteriserAndRebuildsNormalsOnRequest) {
  plenar::testing::BufferCounts counts;
  RasterizingDevice device(&counts);
  CMatrix4x4 view;
  view.SetIdentity();
  CMesh empty;
  EXPECT_TRUE(empty.Render(&device, nullptr, nullptr, view));

  auto mesh = testing::Cube(0xF).Build();
  EXPECT_TRUE(mesh->Render(&device, nullptr, nullptr, view));
  EXPECT_TRUE(mesh->IsPrepared());  // the first draw prepares
  auto* rasterizer = static_cast<FakeRasterizer*>(mesh->GetRasterizer());
  ASSERT_NE(rasterizer, nullptr);
  EXPECT_EQ(rasterizer->GetMesh(), mesh.get());
  const uint32_t version = mesh->GetGeometryVersion();
  rasterizer->refresh = true;
  EXPECT_TRUE(mesh->Render(&device, nullptr, nullptr, view));
  EXPECT_EQ(mesh->GetRasterizer(), rasterizer);
  EXPECT_EQ(rasterizer->renders, 2);
  EXPECT_EQ(mesh->GetGeometryVersion(), version + 1);

  device.fail = true;
  EXPECT_FALSE(mesh->Render(&device, nullptr, nullptr, view));
  EXPECT_EQ(mesh->GetRasterizer(), nullptr);
}

// A square of side 2 at z = -0.5 in view space, facing the viewer, with texture
// coordinates 0..1.
std::unique_ptr<CMesh> FacingSquare(bool facing = true) {
  MeshBuilder builder;
  builder.Vertex(-1, -1, -0.5f).Vertex(1, -1, -0.5f).Vertex(1, 1, -0.5f).Vertex(-1, 1, -0.5f);
  builder.TexCoord(0, 0).TexCoord(1, 0).TexCoord(1, 1).TexCoord(0, 1);
  // Clockwise seen from +z fronts +z (towards the viewer at the origin).
  if (facing) {
    builder.Polygon({0, 3, 2, 1}, 0, true, {0, 3, 2, 1});
  } else {
    builder.Polygon({0, 1, 2, 3}, 0, true, {0, 1, 2, 3});
  }
  auto mesh = builder.Build();
  mesh->ComputeBoundingBox();
  mesh->BuildNormals();
  return mesh;
}

TEST(MeshPickTest, HitsTheFrontWithDepthAndTextureCoordinates) {
  auto mesh = FacingSquare();
  CMatrix4x4 view;
  view.SetIdentity();
  // (0.5, -0.5) on the far plane lies at (0.25, -0.25) on the square.
  const CPickHit hit = mesh->Pick(view, 0.5f, -0.5f, -0.001f);
  ASSERT_TRUE(hit.hit);
  EXPECT_FLOAT_EQ(hit.depth, -0.5f);
  EXPECT_NEAR(hit.u, 0.625f, 1e-6);
  EXPECT_NEAR(hit.v, 0.375f, 1e-6);
  EXPECT_EQ(hit.node, mesh.get());
  EXPECT_EQ(hit.material, mesh->GetFaces()[hit.face_index].material);
  EXPECT_EQ(hit.face, &mesh->GetFaces()[hit.face_index]);

  EXPECT_FALSE(mesh->Pick(view, 0.5f, -0.5f, -0.6f).hit);   // nearer than the near limit
  EXPECT_FALSE(mesh->Pick(view, 3.0f, 0.0f, -0.001f).hit);  // beside it
  mesh->SetPickable(false);
  EXPECT_FALSE(mesh->Pick(view, 0.5f, -0.5f, -0.001f).hit);
}

TEST(MeshPickTest, BackFacesAndEdgeOnFacesAreNeverHit) {
  CMatrix4x4 view;
  view.SetIdentity();
  EXPECT_FALSE(FacingSquare(false)->Pick(view, 0.1f, 0.1f, -0.001f).hit);

  // A triangle in the plane x = 0, which holds the ray.
  MeshBuilder builder;
  builder.Vertex(0, -1, -0.1f).Vertex(0, 1, -0.1f).Vertex(0, 1, -0.9f);
  builder.Polygon({0, 1, 2}, 0);
  auto edge_on = builder.Build();
  edge_on->ComputeBoundingBox();
  edge_on->BuildNormals();
  EXPECT_FALSE(edge_on->Pick(view, 0.0f, 0.0f, -0.001f).hit);
}

TEST(MeshPickTest, RayStartingInsideTheBoxStillTestsFaces) {
  auto mesh = FacingSquare();
  CBoundingBox around(-2, 2, -2, 2, -2, 2);
  mesh->SetBoundingBox(around);
  CMatrix4x4 view;
  view.SetIdentity();
  float distance = -1.0f;
  ASSERT_TRUE(RayIntersectsBox(around, CVector3{}, CVector3{0, 0, -1}, &distance));
  EXPECT_EQ(distance, 0.0f);
  EXPECT_TRUE(mesh->Pick(view, 0.0f, 0.0f, -0.001f).hit);
}

TEST(MeshTest, BoxClassificationAgainstTheViewPyramid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    CBoundingBox box;
    int expected;
  };
  const Case kCases[] = {
      {"inside", CBoundingBox(-0.1f, 0.1f, -0.1f, 0.1f, -0.6f, -0.4f), 3},
      {"crossing the far plane", CBoundingBox(-0.1f, 0.1f, -0.1f, 0.1f, -1.5f, -0.4f), 1},
      {"behind the viewer", CBoundingBox(-0.1f, 0.1f, -0.1f, 0.1f, 0.5f, 0.6f), 0},
      {"off to the side", CBoundingBox(5, 6, -0.1f, 0.1f, -0.6f, -0.4f), 0},
      // Wholly beyond each plane alone, then across it.
      {"left", CBoundingBox(-0.9f, -0.7f, -0.1f, 0.1f, -0.6f, -0.4f), 0},
      {"right", CBoundingBox(0.7f, 0.9f, -0.1f, 0.1f, -0.6f, -0.4f), 0},
      {"below", CBoundingBox(-0.1f, 0.1f, -0.9f, -0.7f, -0.6f, -0.4f), 0},
      {"above", CBoundingBox(-0.1f, 0.1f, 0.7f, 0.9f, -0.6f, -0.4f), 0},
      {"nearer than near", CBoundingBox(-0.1f, 0.1f, -0.1f, 0.1f, -0.0005f, -0.0001f), 0},
      {"beyond far", CBoundingBox(-0.1f, 0.1f, -0.1f, 0.1f, -1.6f, -1.2f), 0},
      {"across left", CBoundingBox(-0.7f, 0.1f, -0.1f, 0.1f, -0.6f, -0.4f), 1},
      {"across right", CBoundingBox(-0.1f, 0.7f, -0.1f, 0.1f, -0.6f, -0.4f), 1},
      {"across below", CBoundingBox(-0.1f, 0.1f, -0.7f, 0.1f, -0.6f, -0.4f), 1},
      {"across above", CBoundingBox(-0.1f, 0.1f, -0.1f, 0.7f, -0.6f, -0.4f), 1},
      {"across near", CBoundingBox(-0.1f, 0.1f, -0.1f, 0.1f, -0.6f, -0.0005f), 1},
      // Every comparison with NaN is false: no plane is crossed.
      {"NaN corners", CBoundingBox(nan, nan, nan, nan, nan, nan), 3},
  };
  CMatrix4x4 view;
  view.SetIdentity();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMesh mesh;
    mesh.SetBoundingBox(c.box);
    EXPECT_EQ(mesh.ClassifyBox(view, -0.001f), c.expected);
  }
}

// The one-pass classification against the two corner-by-corner tests, on corners that
// sit exactly on the planes (where < and <= part), beside them, beyond them, and under
// matrices with NaN, infinite and huge elements.
TEST(MeshTest, BoxClassificationEqualsTheCornerByCornerTests) {
  const float kNear = -0.001f;
  const float kValues[] = {0.0f,     -0.0f,    0.5f,      -0.5f, 1.0f,      -1.0f,     kNear,
                           -kNear,   2.0f,     -2.0f,     1e30f, -1e30f,    1e-40f,    FLT_MAX,
                           -FLT_MAX, INFINITY, -INFINITY, NAN,   0.999999f, -1.000001f};
  constexpr int kCount = sizeof kValues / sizeof kValues[0];
  uint32_t seed = 12345;
  const auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  const auto pick = [&] { return kValues[next(kCount)]; };
  int seen[4] = {};
  for (int round = 0; round < 4000; ++round) {
    CMatrix4x4 matrix;
    matrix.SetIdentity();
    // Mostly the identity, so that corners land on the planes; else some elements taken
    // from the table.
    const int changes = round % 4 == 0 ? 0 : next(6);
    for (int k = 0; k < changes; ++k) matrix.m[next(16)] = pick();
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = pick();
      hi[a] = round % 3 == 0 ? lo[a] : pick();
      if (hi[a] < lo[a]) std::swap(lo[a], hi[a]);
    }
    CMesh mesh;
    mesh.SetBoundingBox(CBoundingBox(lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]));
    const int expected =
        (mesh.IsBoxInView(matrix, kNear) ? 1 : 0) | (mesh.IsBoxInsideView(matrix, kNear) ? 2 : 0);
    const int got = mesh.ClassifyBox(matrix, kNear);
    ASSERT_EQ(got, expected) << "round " << round;
    ++seen[got];
  }
  // Each answer came up: the rounds reached every branch.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[3], 0);
}

TEST(MeshTest, FewerVerticesUnprepareAndTheNextBuildRepairs) {
  auto mesh = testing::Cube(0xF).Build();
  mesh->PrepareGeometry();
  ASSERT_TRUE(mesh->IsPrepared());
  mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  EXPECT_FALSE(mesh->IsPrepared());
  mesh->PrepareGeometry();
  for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) {
    for (int c = 0; c < 3; ++c) EXPECT_LT(mesh->GetFaces()[f].indices[c], 4);
  }
}

TEST(MeshTest, PreparingAnnouncesAndSkipsEmptyOrLoadingMeshes) {
  CMesh empty;
  empty.PrepareGeometry();
  EXPECT_FALSE(empty.IsPrepared());
  auto mesh = testing::Cube(0xF).Build();
  mesh->HandleMessage(kMsgChanged, 0, 0, nullptr);
  EXPECT_TRUE(mesh->IsPrepared());
  EXPECT_EQ(mesh->GetNormalCount(), 8);
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

// The groups of a mesh whose smooth edges all run both ways (an oriented manifold): at
// each vertex, faces that share an edge at the vertex in opposite directions are joined.
// Normals summed in double precision.
struct ReferenceNormals {
  // Per face corner: the reference group id and normal, and how far a single-precision
  // normal may lie from it: a float cross product of a thin triangle loses about
  // FLT_EPSILON x |a| |b| / |a x b| of a unit normal, and the group's sum divides by its
  // own length.
  std::vector<int64_t> group;
  std::vector<std::array<double, 3>> normal;
  std::vector<double> tolerance;
};

ReferenceNormals Reference(const CMesh& mesh) {
  const int32_t faces = mesh.GetFaceCount();
  std::vector<int64_t> parent(static_cast<size_t>(faces) * 3);
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int64_t>(i);
  const auto find = [&](int64_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  // Directed edge -> (face, edge index).
  std::map<std::pair<int32_t, int32_t>, std::vector<std::pair<int32_t, int>>> edges;
  const auto v = [&](int32_t f, int c) { return mesh.GetFaces()[f].indices[c % 3]; };
  for (int32_t f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) edges[{v(f, k), v(f, k + 1)}].push_back({f, k});
  }
  for (const auto& [edge, sides] : edges) {
    const auto other = edges.find({edge.second, edge.first});
    if (sides.size() != 1 || other == edges.end() || other->second.size() != 1) continue;
    const auto [f, k] = sides[0];
    const auto [g, l] = other->second[0];
    if (!((mesh.GetFaces()[f].edge_flags >> k) & 1) ||
        !((mesh.GetFaces()[g].edge_flags >> l) & 1)) {
      continue;
    }
    // Corner k of f (at edge.first) meets corner l + 1 of g; corner k + 1 of f meets l.
    parent[find(f * 3 + k)] = find(g * 3 + (l + 1) % 3);
    parent[find(f * 3 + (k + 1) % 3)] = find(g * 3 + l);
  }
  ReferenceNormals out;
  std::map<int64_t, std::array<double, 3>> sums;
  std::map<int64_t, double> conditions;
  std::vector<std::array<double, 3>> face_normals(static_cast<size_t>(faces));
  for (int32_t f = 0; f < faces; ++f) {
    const CVector3* p = mesh.GetVertices();
    const CVector3& p0 = p[v(f, 0)];
    const CVector3& p1 = p[v(f, 1)];
    const CVector3& p2 = p[v(f, 2)];
    const double a[3] = {double{p0.x} - p1.x, double{p0.y} - p1.y, double{p0.z} - p1.z};
    const double b[3] = {double{p2.x} - p1.x, double{p2.y} - p1.y, double{p2.z} - p1.z};
    std::array<double, 3> n = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                               a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) x = length > 0 ? x / length : 0;
    face_normals[static_cast<size_t>(f)] = n;
    const double spread = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) *
                          std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    for (int c = 0; c < 3; ++c) {
      auto& sum = sums[find(f * 3 + c)];
      for (int i = 0; i < 3; ++i) sum[i] += n[i];
      conditions[find(f * 3 + c)] += length > 0 ? spread / length : 0;
    }
  }
  for (int64_t corner = 0; corner < int64_t{faces} * 3; ++corner) {
    std::array<double, 3> n = sums[find(corner)];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) x = length > 0 ? x / length : 0;
    out.group.push_back(find(corner));
    out.normal.push_back(n);
    out.tolerance.push_back(length > 0 ? 16 * FLT_EPSILON * (conditions[find(corner)] + 1) / length
                                       : 1.0);
  }
  return out;
}

// Real meshes from Debian's assimp test models (installed by scripts/install-deps).
TEST(MeshNormalsTest, RealMeshesAgreeWithADoublePrecisionReference) {
  for (const char* file : {"OFF/Wuson.off", "OBJ/WusonOBJ.obj", "OFF/Cube.off", "OBJ/box.obj"}) {
    SCOPED_TRACE(file);
    tools::MeshFile source;
    std::string error;
    ASSERT_TRUE(
        tools::ReadMeshFile(std::string("/usr/share/assimp/models/") + file, &source, &error))
        << error;
    CMaterial material;
    CMesh mesh;
    ASSERT_TRUE(tools::FillMesh(source, &material, &mesh, &error)) << error;
    ASSERT_GT(mesh.GetFaceCount(), 0);
    mesh.BuildNormals();
    const ReferenceNormals reference = Reference(mesh);
    // The same partition of corners into groups.
    std::map<int64_t, int32_t> to_mesh;
    std::map<int32_t, int64_t> to_reference;
    for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
      for (int c = 0; c < 3; ++c) {
        const size_t corner = static_cast<size_t>(f) * 3 + static_cast<size_t>(c);
        const int32_t group = mesh.GetFaces()[f].indices[kFaceNormalIndex + c];
        EXPECT_EQ(to_mesh.emplace(reference.group[corner], group).first->second, group);
        EXPECT_EQ(to_reference.emplace(group, reference.group[corner]).first->second,
                  reference.group[corner]);
        const CVector3& n = mesh.GetVertexNormals()[group];
        const auto& r = reference.normal[corner];
        const double error =
            std::max({std::abs(n.x - r[0]), std::abs(n.y - r[1]), std::abs(n.z - r[2])});
        EXPECT_LE(error, reference.tolerance[corner]) << "face " << f << " corner " << c;
      }
    }
    EXPECT_EQ(static_cast<size_t>(mesh.GetNormalCount()), to_mesh.size());
  }
}

// While a loader writes a mesh, preparing, bounding, box updates and picking leave it
// alone.
TEST(MeshTest, BusyWhileReading) {
  std::unique_ptr<CMesh> mesh = testing::MeshBuilder().Grid(3).Polygon({0, 1, 2}, 7).Build();
  mesh->ComputeBoundingBox();
  mesh->SetReading(true);
  EXPECT_TRUE(mesh->IsBusy());
  mesh->PrepareGeometry();
  EXPECT_FALSE(mesh->IsPrepared());
  EXPECT_EQ(mesh->GetBoundingBox(), nullptr);
  CBoundingBox box;
  EXPECT_FALSE(mesh->CopyBoundingBox(&box));
  CMatrix4x4 identity;
  identity.SetIdentity();
  EXPECT_FALSE(mesh->Pick(identity, 0, 0, -0.001f).hit);
  mesh->SetReading(false);
  mesh->PrepareGeometry();
  EXPECT_TRUE(mesh->IsPrepared());
  EXPECT_NE(mesh->GetBoundingBox(), nullptr);
}

}  // namespace
}  // namespace plenar
