#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/base/cpu.h"
#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"
#include "player/scene/mesh_test_util.h"
#include "player/scene/ray_lanes.h"
#include "player/scene/ray_tree.h"
#include "testing/common/scene_mesh.h"
#include "tools/mesh_io/mesh_file.h"

namespace plenar {
namespace {

// The centre of a box and its largest side: rays are aimed from around one at the other.
CVector3 BoxCentre(const CBoundingBox& box) {
  return {(box.x_min + box.x_max) / 2, (box.y_min + box.y_max) / 2, (box.z_min + box.z_max) / 2};
}
float BoxExtent(const CBoundingBox& box) {
  return std::max({box.x_max - box.x_min, box.y_max - box.y_min, box.z_max - box.z_min});
}

// A solid box mesh whose faces are front-facing outwards.
std::unique_ptr<CMesh> BoxMesh(float x0, float x1, float y0, float y1, float z0, float z1) {
  testing::MeshBuilder builder;
  for (int i = 0; i < 8; ++i) {
    builder.Vertex(i & 4 ? x1 : x0, i & 2 ? y1 : y0, i & 1 ? z1 : z0);
  }
  for (const testing::Quad& q : testing::CubeQuads())
    builder.Polygon({q.corners[0], q.corners[1], q.corners[2], q.corners[3]}, 0);
  auto mesh = builder.Build();
  mesh->ComputeBoundingBox();
  return mesh;
}

// A root node with meshes below it, world transforms and boxes current.
struct Scene {
  CNode root;
  std::vector<CMesh*> meshes;

  CMesh* Add(std::unique_ptr<CMesh> mesh) {
    meshes.push_back(mesh.get());
    root.AddChild(mesh.release());
    return meshes.back();
  }
  void Update() {
    CMatrix4x4 identity;
    identity.SetIdentity();
    UpdateWorldTransforms(&root, identity);
  }
};

TEST(IntersectRayTriangleTest, FrontBackAndEdgeOn) {
  // The normal (v1 - v0) x (v2 - v0) points up: rays from above hit.
  const CVector3 v0{0, 0, 0}, v1{1, 0, 0}, v2{0, 1, 0};
  struct Case {
    const char* name;
    CVector3 origin, direction;
    bool hit;
    float t;
  };
  const Case kCases[] = {
      {"front", {0.25f, 0.25f, 2}, {0, 0, -1}, true, 2.0f},
      {"back", {0.25f, 0.25f, -2}, {0, 0, 1}, false, 0},
      {"edge-on", {-1, 0.25f, 0}, {1, 0, 0}, false, 0},
      {"beside", {2, 2, 2}, {0, 0, -1}, false, 0},
      {"through a corner", {0, 0, 1}, {0, 0, -1}, true, 1.0f},
      {"negative t is reported", {0.25f, 0.25f, -3}, {0, 0, -1}, true, -3.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    float t = 0, u = 0, v = 0;
    ASSERT_EQ(IntersectRayTriangle(c.origin, c.direction, v0, v1, v2, &t, &u, &v), c.hit);
    if (c.hit) {
      EXPECT_FLOAT_EQ(t, c.t);
    }
  }
}

// A ray from the far end of the float range (its direction overflowing or nearly) passes
// every triangle here far from its plane's crossing, so no hit is right; values that
// overflow on the way, or become NaN, must not pass for one at t = 0.
TEST(IntersectRayTriangleTest, FarRaysMeetNothingAtZero) {
  struct Case {
    const char* name;
    CVector3 origin, direction, v0, v1, v2;
  };
  const Case kCases[] = {
      {"overflowed determinant",
       {3.4e38f, -1, 1},
       {-3.4e38f, 0, 1},
       {0, 1, -1},
       {-1.5f, 1.5f, -1},
       {2, 0, 0.5f}},
      {"barycentric not a number",
       {3.4e38f, 0, -1},
       {-3.4e38f, 0, 1},
       {-1, 2, 1},
       {1, 2, 1},
       {-2, 1, 0}},
      {"infinite direction",
       {3.4e38f, 2, -1.5f},
       {-INFINITY, -0.5f, 2},
       {1, 1, -1.5f},
       {1, 2, -2},
       {-1.5f, 1.5f, -1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    float t = 0, u = 0, v = 0;
    EXPECT_FALSE(IntersectRayTriangle(c.origin, c.direction, c.v0, c.v1, c.v2, &t, &u, &v)) << t;
  }
}

// Each mesh keeps what the casts made of its box for as long as the box stays: sixteen
// meshes allocated alike (whose addresses share their low bits) never push one another
// out, and only a mesh that moved has its box made again.
TEST(RayCastMeshesTest, ManyMeshesKeepTheirBoxes) {
  Scene scene;
  constexpr int kMeshes = 16;
  for (int i = 0; i < kMeshes; ++i) {
    const float x = 3.0f * static_cast<float>(i);
    scene.Add(BoxMesh(x, x + 1, -1, 1, -1, 1));
  }
  scene.Update();
  CWalkCollider collider(1.8f, 0.15f, 0.5f);
  collider.SetRoot(&scene.root);
  const auto cast_along = [&] {
    return collider.RayCastMeshes({-2, 0, 0}, {3.0f * kMeshes, 0, 0});
  };
  EXPECT_EQ(cast_along(), 2.0f / (3.0f * kMeshes));
  EXPECT_EQ(collider.GetBoxesPrepared(), static_cast<uint64_t>(kMeshes));
  for (int round = 0; round < 3; ++round) cast_along();
  EXPECT_EQ(collider.GetBoxesPrepared(), static_cast<uint64_t>(kMeshes));
  CMatrix4x4 moved;
  moved.SetIdentity();
  moved.SetTranslation(0, 0, 0.5f);
  scene.meshes[5]->SetTransform(moved);
  scene.Update();
  cast_along();
  EXPECT_EQ(collider.GetBoxesPrepared(), static_cast<uint64_t>(kMeshes) + 1);
}

TEST(RayCastMeshesTest, BoxPrefilterModesAndNormal) {
  Scene scene;
  CMesh* near_box = scene.Add(BoxMesh(1, 2, -1, 1, -1, 1));
  CMesh* far_box = scene.Add(BoxMesh(10, 11, -1, 1, -1, 1));
  scene.Update();
  CWalkCollider collider(1.8f, 0.15f, 0.5f);
  collider.SetRoot(&scene.root);
  EXPECT_EQ(collider.GetCollisionMode(), 0);

  // The near box is hit on its x = 1 face; the far one is never tested (entered at 10).
  EXPECT_FLOAT_EQ(collider.RayCastMeshes({0, 0, 0}, {1, 0, 0}), 1.0f);
  const CVector3 n = collider.GetHitNormal();
  EXPECT_NEAR(n.x, 1.0f, 1e-6);  // the cross product of the stored winding
  near_box->SetCollidable(false);
  EXPECT_EQ(collider.RayCastMeshes({0, 0, 0}, {1, 0, 0}), kNoRayHit);
  EXPECT_EQ(collider.GetHitNormal().x, 0.0f);
  // From 8 units away the far box is entered below t = 3.
  EXPECT_FLOAT_EQ(collider.RayCastMeshes({8, 0, 0}, {1, 0, 0}), 2.0f);
  // Starting inside a box: the box qualifies through its entry face, the mesh's own
  // faces are back faces from within, so nothing is hit.
  EXPECT_EQ(collider.RayCastMeshes({10.5f, 0, 0}, {1, 0, 0}), kNoRayHit);

  struct Case {
    int32_t mode;
    bool hidden;
    bool collidable;
    bool hit;
  };
  const Case kModes[] = {
      {0, true, true, true},    {0, false, false, false}, {1, true, false, true},
      {2, true, true, false},   {2, false, true, true},   {4, true, false, true},
      {4, false, false, false}, {4, false, true, true},
  };
  for (const Case& c : kModes) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.hidden ? " hidden" : " shown") +
                 (c.collidable ? " collidable" : ""));
    collider.SetCollisionMode(c.mode);
    far_box->SetHidden(c.hidden, false);
    far_box->SetCollidable(c.collidable);
    EXPECT_EQ(collider.RayCastMeshes({8, 0, 0}, {1, 0, 0}) != kNoRayHit, c.hit);
  }
}

// The nearest front-face hit by a double-precision test of every face, no box prefilter.
double ReferenceCast(const CMesh& mesh, const std::array<double, 3>& o,
                     const std::array<double, 3>& d) {
  double nearest = HUGE_VAL;
  auto sub = [](const CVector3& a, const CVector3& b) {
    return std::array<double, 3>{double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
  };
  auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
  };
  auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const int32_t* i = mesh.GetFaces()[f].indices;
    const CVector3& a = mesh.GetVertices()[i[2]];
    const CVector3& b = mesh.GetVertices()[i[1]];
    const CVector3& c = mesh.GetVertices()[i[0]];
    const auto e1 = sub(b, a), e2 = sub(c, a);
    const auto p = cross(d, e2);
    const double det = dot(e1, p);
    if (det <= 0) continue;
    const std::array<double, 3> s{o[0] - a.x, o[1] - a.y, o[2] - a.z};
    const double u = dot(s, p);
    if (u < 0 || u > det) continue;
    const auto q = cross(s, e1);
    const double v = dot(d, q);
    if (v < 0 || u + v > det) continue;
    const double t = dot(e2, q) / det;
    if (t >= 0 && t < nearest) nearest = t;
  }
  return nearest;
}

// Real meshes from Debian's assimp test models (installed by scripts/install-deps). Rays
// aim at face centres from points around the mesh; the cast must find what a
// double-precision test of every face finds, apart from rare grazing hits.
TEST(RayCastMeshesTest, RealMeshesAgreeWithABruteForceCast) {
  for (const char* file : {"OFF/Wuson.off", "OBJ/WusonOBJ.obj", "OBJ/box.obj"}) {
    SCOPED_TRACE(file);
    tools::MeshFile source;
    std::string error;
    ASSERT_TRUE(
        tools::ReadMeshFile(std::string("/usr/share/assimp/models/") + file, &source, &error))
        << error;
    CMaterial material;
    auto mesh = std::make_unique<CMesh>();
    ASSERT_TRUE(tools::FillMesh(source, &material, mesh.get(), &error)) << error;
    mesh->ComputeBoundingBox();
    Scene scene;
    CMesh* m = scene.Add(std::move(mesh));
    scene.Update();
    const CBoundingBox& box = *m->GetBoundingBox();
    const float cx = (box.x_min + box.x_max) / 2, cy = (box.y_min + box.y_max) / 2,
                cz = (box.z_min + box.z_max) / 2;
    // Origins within t < 3 of the box, so that the prefilter passes them.
    const float extent = BoxExtent(box);
    CWalkCollider collider(1.8f, 0.15f, 0.5f);
    collider.SetRoot(&scene.root);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int rays = 0, agreed = 0, hits = 0;
    for (int r = 0; r < 400; ++r) {
      // Read through the const view: the writable accessors count as edits, and an edit
      // between casts would rebuild the mesh's ray tree for every ray.
      const CMesh& read = *m;
      const int32_t f = static_cast<int32_t>(random() % static_cast<uint32_t>(read.GetFaceCount()));
      const int32_t* i = read.GetFaces()[f].indices;
      const CVector3* v = read.GetVertices();
      const CVector3 target = (1.0f / 3.0f) * (v[i[0]] + v[i[1]] + v[i[2]]);
      const CVector3 origin{cx + unit(random) * extent, cy + unit(random) * extent,
                            cz + unit(random) * extent};
      // A direction as long as twice the extent keeps the box entry below t = 3.
      const CVector3 direction = (2.0f * extent) * Normalised(target - origin);
      const float t = collider.RayCastMeshes(origin, direction);
      const double ref = ReferenceCast(*m, {origin.x, origin.y, origin.z},
                                       {direction.x, direction.y, direction.z});
      ++rays;
      if (ref == HUGE_VAL) {
        agreed += t == kNoRayHit;
      } else {
        ++hits;
        agreed += std::fabs(t - ref) <= 1e-4 * ref + 1e-6;
      }
    }
    EXPECT_GT(hits, 0);
    EXPECT_GE(agreed, rays - rays / 100);
  }
}

// assimp's Wuson as one mesh of the material, or null.
std::unique_ptr<CMesh> Wuson(CMaterial* material) {
  tools::MeshFile source;
  std::string error;
  auto mesh = std::make_unique<CMesh>();
  if (!tools::ReadMeshFile("/usr/share/assimp/models/OFF/Wuson.off", &source, &error) ||
      !tools::FillMesh(source, material, mesh.get(), &error))
    return nullptr;
  return mesh;
}

// Every face tested in order, in floats, as the cast did before it had a ray tree: the
// nearest t >= 0 and the first face at that t.
struct Exhaustive {
  float t = kNoRayHit;
  int32_t face = -1;
};
Exhaustive ExhaustiveCast(const CMesh& mesh, const CVector3& origin, const CVector3& direction) {
  Exhaustive out;
  const CVector3* v = mesh.GetVertices();
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const int32_t* i = mesh.GetFaces()[f].indices;
    if (!i) continue;
    bool valid = true;
    for (int k = 0; k < 3; ++k) valid = valid && i[k] >= 0 && i[k] < mesh.GetVertexCount();
    if (!valid) continue;
    float t, u, w;
    if (IntersectRayTriangle(origin, direction, v[i[2]], v[i[1]], v[i[0]], &t, &u, &w) &&
        t >= 0.0f && t < out.t) {
      out.t = t;
      out.face = f;
    }
  }
  return out;
}

// The ray tree answers exactly what the exhaustive cast answers (t to the bit, and the
// face) on a real mesh and on one made of hard cases (a flat sheet, coincident twins,
// a triangle on a line, a huge vertex), for rays at vertices, along axes, grazing the
// sheet and at random, also after the vertices move and after the faces are rebuilt.
TEST(RayCastMeshesTest, RayTreeAnswersWhatEveryFaceAnswers) {
  CMaterial material;
  std::unique_ptr<CMesh> real = Wuson(&material);
  ASSERT_NE(real, nullptr);

  testing::MeshBuilder builder;
  for (int y = 0; y <= 8; ++y)
    for (int x = 0; x <= 8; ++x) builder.Vertex(x * 0.25f - 1, y * 0.25f - 1, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int32_t a = y * 9 + x;
      builder.Polygon({a, a + 1, a + 10}, 0).Polygon({a, a + 10, a + 9}, 0);
      if ((x + y) % 5 == 0) builder.Polygon({a, a + 1, a + 10}, 0);  // coincident twin
    }
  }
  builder.Vertex(0, 0, 1).Vertex(0.5f, 0, 1).Vertex(1, 0, 1);      // 81-83 in a line
  builder.Vertex(0, 0, -1).Vertex(1, 0, -1).Vertex(0, 1e30f, -1);  // 84-86, huge
  builder.Polygon({81, 82, 83}, 0).Polygon({84, 85, 86}, 0).Polygon({84, 86, 85}, 0);
  auto hard = builder.Build();

  for (CMesh* mesh : {real.get(), hard.get()}) {
    SCOPED_TRACE(mesh == real.get() ? "Wuson" : "hard cases");
    mesh->ComputeBoundingBox();
    Scene scene;
    CMesh* m = scene.Add(mesh == real.get() ? std::move(real) : std::move(hard));
    scene.Update();
    CWalkCollider collider(1.8f, 0.15f, 0.5f);
    collider.SetRoot(&scene.root);
    const CMesh& view = *m;
    // Rays around the model, or around the sheet (the huge vertex stretches that box).
    const CBoundingBox& box = *m->GetBoundingBox();
    const bool sheet = box.y_max > 1e20f;
    const CVector3 centre = sheet ? CVector3{0, 0, 0} : BoxCentre(box);
    const float extent = sheet ? 2.0f : BoxExtent(box);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto check_rays = [&](const char* stage) {
      SCOPED_TRACE(stage);
      int hits = 0;
      for (int r = 0; r < 3000; ++r) {
        CVector3 origin = centre + extent * CVector3{unit(random), unit(random), unit(random)};
        CVector3 direction;
        switch (r % 5) {
          case 0:  // at a vertex, so that edges and corners are met
          {
            const int32_t k = static_cast<int32_t>(random() % view.GetVertexCount());
            direction = 2.0f * (view.GetVertices()[k] - origin);
            break;
          }
          case 1:  // along an axis
            direction = CVector3{0, 0, 0};
            (r & 8 ? direction.x : r & 16 ? direction.y : direction.z) = r & 32 ? 3.0f : -3.0f;
            break;
          case 2:  // grazing a flat sheet at z = 0
            origin.z = (r & 8) ? 0.0f : 1e-6f * unit(random);
            direction = {unit(random), unit(random), 1e-5f * unit(random)};
            break;
          case 3:
            direction = 2.0f * (centre +
                                0.3f * extent * CVector3{unit(random), unit(random), unit(random)} -
                                origin);
            break;
          default:  // from the end of the float range, the direction overflowing or nearly
            (r & 8 ? origin.x : r & 16 ? origin.y : origin.z) = r & 32 ? 3.4e38f : -3.4e38f;
            direction = (r & 64 ? 2.0f : 1.0f) * (centre - origin);
        }
        const Exhaustive want = ExhaustiveCast(view, origin, direction);
        const CMeshRayTree* tree = m->GetRayTree();
        ASSERT_NE(tree, nullptr);
        float t = kNoRayHit;
        int32_t face = -1;
        EXPECT_EQ(tree->Cast(view, origin, direction, &t, &face), want.t != kNoRayHit);
        SCOPED_TRACE(r);
        EXPECT_EQ(std::bit_cast<uint32_t>(t), std::bit_cast<uint32_t>(want.t));
        EXPECT_EQ(face, want.face);
        hits += t != kNoRayHit;
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_GT(hits, 100);
    };
    check_rays("built");
    // Vertices moved through the animation accessor: the tree refits.
    CVector3* v = m->EditVertices();
    for (int32_t k = 0; k < m->GetVertexCount(); ++k) {
      if (std::isfinite(v[k].y) && std::fabs(v[k].y) < 1e20f) v[k].z += 0.1f * v[k].x;
    }
    m->ComputeBoundingBox();
    scene.Update();
    check_rays("refitted");
    // The faces built anew from their polygons: the tree is rebuilt.
    CPolygonList polygons = view.MakePolygons();
    ASSERT_TRUE(m->BuildFaces(polygons));
    check_rays("rebuilt");
  }
}

// On a real mesh a cast tests a small share of the triangles.
TEST(RayCastMeshesTest, RayTreeTestsFewTriangles) {
  CMaterial material;
  std::unique_ptr<CMesh> mesh = Wuson(&material);
  ASSERT_NE(mesh, nullptr);
  mesh->ComputeBoundingBox();
  Scene scene;
  CMesh* m = scene.Add(std::move(mesh));
  scene.Update();
  CWalkCollider collider(1.8f, 0.15f, 0.5f);
  collider.SetRoot(&scene.root);
  const CBoundingBox& box = *m->GetBoundingBox();
  const CVector3 centre = BoxCentre(box);
  const float extent = BoxExtent(box);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const int kRays = 1000;
  for (int r = 0; r < kRays; ++r) {
    const CVector3 origin = centre + extent * CVector3{unit(random), unit(random), unit(random)};
    collider.RayCastMeshes(origin, 2.0f * (centre - origin));
  }
  const CRayCastWork& work = collider.GetCastWork();
  EXPECT_LT(work.triangles_tested, static_cast<uint64_t>(kRays) * m->GetFaceCount() / 20);
  // A handful of nodes and leaves per ray: nearer boxes first, and none entered past the
  // nearest hit (visiting those too takes over twice as many).
  EXPECT_LT(work.nodes_visited, static_cast<uint64_t>(kRays) * 10);
  EXPECT_LT(work.triangles_tested, static_cast<uint64_t>(kRays) * 16);
}

#if defined(__x86_64__) || defined(__i386__)
// The eight-wide triangle test on corners [k][axis][lane]: bit i of the answer set when
// lane i passes, t its ray parameters. Compiled for AVX2 as the casts' AVX2 variant is,
// and plainly.
[[gnu::always_inline]] inline int EightAtOnceBody(const CVector3& origin, const CVector3& direction,
                                                  const float (&corners)[3][3][8], float t[8]) {
  using namespace ray_lanes;
  F8 c[3][3];
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) std::memcpy(&c[k][a], corners[k][a], sizeof c[k][a]);
  const F8 e1[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
  const F8 e2[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
  const Ray8 ray{{origin.x - F8{}, origin.y - F8{}, origin.z - F8{}},
                 {direction.x - F8{}, direction.y - F8{}, direction.z - F8{}}};
  F8 along;
  I8 ok;
  IntersectLanes8(ray, c[0], e1, e2, &along, &ok);
  std::memcpy(t, &along, sizeof along);
  int mask = 0;
  for (int lane = 0; lane < 8; ++lane) mask |= (ok[lane] != 0) << lane;
  return mask;
}
[[gnu::target("avx2")]] int EightAtOnceAvx2(const CVector3& origin, const CVector3& direction,
                                            const float (&corners)[3][3][8], float t[8]) {
  return EightAtOnceBody(origin, direction, corners, t);
}
int EightAtOncePlain(const CVector3& origin, const CVector3& direction,
                     const float (&corners)[3][3][8], float t[8]) {
  return EightAtOnceBody(origin, direction, corners, t);
}
#endif

// Four and eight at a time, the triangle test answers bit for bit what it answers one at
// a time: for triangles and rays on small integers (exact arithmetic, so rays meet
// vertices and edges exactly), at any scale, near the threshold of the determinant, and
// with huge, tiny, infinite and NaN coordinates.
TEST(RayLanesTest, FourAtOnceAnswerAsOneAtATime) {
  using namespace ray_lanes;
  std::mt19937 random(13);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const float kSpecial[] = {0.0f,  -0.0f,         1e-6f,    1e-20f,    1e-40f,        1e19f,
                            1e30f, 3.4028235e38f, INFINITY, -INFINITY, std::nanf(""), 2.5f};
  enum Kind { kIntegers, kScaled, kSpecials, kThreshold, kKinds };
  int hits[kKinds] = {}, cases[kKinds] = {};
  for (int trial = 0; trial < 40000; ++trial) {
    const Kind kind = static_cast<Kind>(trial % kKinds);
    const float scale = std::pow(10.0f, static_cast<float>(static_cast<int>(random() % 7) - 3));
    auto coordinate = [&]() -> float {
      switch (kind) {
        case kIntegers:
          return static_cast<float>(static_cast<int>(random() % 7) - 3);
        case kScaled:
          return unit(random) * scale;
        case kSpecials:
          if (random() % 8 == 0) return kSpecial[random() % std::size(kSpecial)];
          return static_cast<float>(static_cast<int>(random() % 5) - 2);
        default:  // triangles of about 1e-3, whose determinant is near 1e-6
          return static_cast<float>(static_cast<int>(random() % 5) - 2) * 1e-3f +
                 unit(random) * 1e-4f;
      }
    };
    auto point = [&] { return CVector3{coordinate(), coordinate(), coordinate()}; };
    CVector3 tri[4][3];
    for (auto& t : tri) t[0] = point(), t[1] = point(), t[2] = point();
    const CVector3 origin =
        kind == kThreshold ? CVector3{unit(random), unit(random), 1.0f} : point();
    // Half of the rays aim at a corner or an edge's midpoint of the first triangle.
    CVector3 direction = point();
    if (trial % 2) {
      const CVector3& a = tri[0][random() % 3];
      const CVector3& b = tri[0][random() % 3];
      direction = 2.0f * (0.5f * (a + b) - origin);
    }
    alignas(16) float corners[3][3][4];
    for (int lane = 0; lane < 4; ++lane) {
      for (int k = 0; k < 3; ++k) {
        corners[k][0][lane] = tri[lane][k].x;
        corners[k][1][lane] = tri[lane][k].y;
        corners[k][2][lane] = tri[lane][k].z;
      }
    }
    const Ray4 ray{{Splat(origin.x), Splat(origin.y), Splat(origin.z)},
                   {Splat(direction.x), Splat(direction.y), Splat(direction.z)}};
    float t4[4];
    const int mask = IntersectFour(ray, corners, t4);
#if defined(__x86_64__) || defined(__i386__)
    // Eight lanes: the four triangles, then the same in reverse order.
    float corners8[3][3][8];
    for (int lane = 0; lane < 8; ++lane) {
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
          corners8[k][a][lane] = corners[k][a][lane < 4 ? lane : 7 - lane];
    }
    float t8[2][8];
    const int mask8[2] = {EightAtOncePlain(origin, direction, corners8, t8[0]),
                          platform::base::QueryCpuFeatures().avx2
                              ? EightAtOnceAvx2(origin, direction, corners8, t8[1])
                              : EightAtOncePlain(origin, direction, corners8, t8[1])};
#endif
    for (int lane = 0; lane < 4; ++lane) {
      float t = 0, u = 0, v = 0;
      const bool hit = IntersectRayTriangle(origin, direction, tri[lane][0], tri[lane][1],
                                            tri[lane][2], &t, &u, &v);
      ++cases[kind];
      hits[kind] += hit;
      ASSERT_EQ((mask >> lane & 1) != 0, hit) << "trial " << trial << " lane " << lane;
      if (hit && !(std::isnan(t) && std::isnan(t4[lane]))) {
        ASSERT_EQ(std::bit_cast<uint32_t>(t4[lane]), std::bit_cast<uint32_t>(t))
            << "trial " << trial << " lane " << lane;
      }
#if defined(__x86_64__) || defined(__i386__)
      for (int variant = 0; variant < 2; ++variant) {
        for (int at : {lane, 7 - lane}) {
          ASSERT_EQ((mask8[variant] >> at & 1) != 0, hit)
              << "trial " << trial << " variant " << variant << " lane " << at;
          if (hit && !(std::isnan(t) && std::isnan(t8[variant][at]))) {
            ASSERT_EQ(std::bit_cast<uint32_t>(t8[variant][at]), std::bit_cast<uint32_t>(t))
                << "trial " << trial << " variant " << variant << " lane " << at;
          }
        }
      }
#endif
    }
  }
  // Each kind meets its triangles often enough to compare the hits too.
  for (int kind = 0; kind < kKinds; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_GT(hits[kind], cases[kind] / 50);
  }
}

// Meshes whose leaves are partly filled, stacks of coincident copies that cannot share
// one leaf, and hits from elsewhere at the same distance: the tree picks what testing
// every face in order picks, gives the hit face's corners, keeps a hit from elsewhere
// against an equal one, and follows a vertex that leaves the range of the boxes and
// comes back.
TEST(RayCastMeshesTest, RayTreeTiesPartLeavesAndHitsFromElsewhere) {
  for (int face_count : {1, 3, 5, 9, 40}) {
    SCOPED_TRACE(face_count);
    // A strip of unit squares along x, two triangles each, which the faces take in turn;
    // past the strip's end they start again, as coincident copies.
    constexpr int kSquares = 3;
    testing::MeshBuilder builder;
    for (int i = 0; i <= kSquares; ++i) builder.Vertex(i, 0, 0).Vertex(i, 1, 0);
    for (int f = 0; f < face_count; ++f) {
      const int square = f / 2 % kSquares, a = 2 * square;
      if (f % 2 == 0) {
        builder.Polygon({a, a + 1, a + 2}, 0);
      } else {
        builder.Polygon({a + 1, a + 3, a + 2}, 0);
      }
    }
    auto owned = builder.Build();
    owned->ComputeBoundingBox();
    Scene scene;
    CMesh* m = scene.Add(std::move(owned));
    scene.Update();
    const CMesh& view = *m;
    std::mt19937 random(21);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto check_rays = [&](const char* stage) {
      SCOPED_TRACE(stage);
      const CMeshRayTree* tree = m->GetRayTree();
      ASSERT_NE(tree, nullptr);
      int hits = 0;
      for (int r = 0; r < 400; ++r) {
        // From both sides at points of a half-unit lattice (corners, edges, diagonals)
        // or anywhere on the strip.
        const CVector3 target = r % 2 ? CVector3{0.5f * (r / 2 % 8), 0.5f * (r / 16 % 3), 0}
                                      : CVector3{unit(random) * kSquares, unit(random), 0};
        const float side = r % 4 < 2 ? 2.0f : -2.0f;
        const CVector3 origin = target + CVector3{0.25f * unit(random), 0, side};
        const CVector3 direction = 2.0f * (target - origin);
        SCOPED_TRACE(r);
        const Exhaustive want = ExhaustiveCast(view, origin, direction);
        float t = kNoRayHit;
        int32_t face = -1;
        CVector3 corners[3];
        ASSERT_EQ(tree->Cast(view, origin, direction, &t, &face, corners), want.t != kNoRayHit);
        EXPECT_EQ(std::bit_cast<uint32_t>(t), std::bit_cast<uint32_t>(want.t));
        ASSERT_EQ(face, want.face);
        if (face < 0) continue;
        ++hits;
        const int32_t* index = view.GetFaces()[face].indices;
        for (int k = 0; k < 3; ++k) {
          const CVector3& v = view.GetVertices()[index[k]];
          EXPECT_EQ(corners[k].x, v.x);
          EXPECT_EQ(corners[k].y, v.y);
          EXPECT_EQ(corners[k].z, v.z);
        }
        // A hit from elsewhere at the same t stays; one from a later face of this mesh
        // gives way to this face; one from an earlier face stays.
        struct Before {
          int32_t face;
          bool replaced;
        };
        for (const Before& before :
             {Before{-1, false}, Before{want.face + 1, true}, Before{want.face, false}}) {
          float same_t = want.t;
          int32_t same_face = before.face;
          EXPECT_EQ(tree->Cast(view, origin, direction, &same_t, &same_face), before.replaced);
          EXPECT_EQ(same_face, before.replaced ? want.face : before.face);
          EXPECT_EQ(std::bit_cast<uint32_t>(same_t), std::bit_cast<uint32_t>(want.t));
        }
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_GT(hits, 20);
    };
    check_rays("built");
    // A vertex beyond what boxes hold puts its faces outside the tree; back in range,
    // they return.
    const CVector3 kept = m->GetVertices()[2];
    m->EditVertices()[2] = {1e30f, 0, 0};
    check_rays("vertex far away");
    m->EditVertices()[2] = kept;
    check_rays("vertex back");
  }
}

// The box prefilter meets each of its twelve triangles (two points on each of the box's
// sides, one either side of whichever diagonal splits it): a mesh whose box is entered at
// 2.5 is tested, one entered at 3 or later is not.
TEST(RayCastMeshesTest, BoxPrefilterOnEveryTriangle) {
  Scene scene;
  scene.Add(BoxMesh(-1, 1, -1, 1, -1, 1));
  scene.Update();
  CWalkCollider collider(1.8f, 0.15f, 0.5f);
  collider.SetRoot(&scene.root);
  // Every processor variant: the plain one and the processor's own.
  for (const platform::base::CpuFeatures& features :
       {platform::base::CpuFeatures{}, platform::base::QueryCpuFeatures()}) {
    SCOPED_TRACE(features.avx2 ? "AVX2" : "plain");
    collider.SetProcessorFeatures(features);
    for (int axis = 0; axis < 3; ++axis) {
      for (float sign : {1.0f, -1.0f}) {
        for (float across : {1.0f, -1.0f}) {
          for (float ahead : {2.5f, 3.0f, 3.5f}) {
            SCOPED_TRACE(std::to_string(axis) + (sign > 0 ? " +" : " -") + std::to_string(across) +
                         " " + std::to_string(ahead));
            float origin[3], direction[3] = {0, 0, 0};
            origin[axis] = sign * (1.0f + ahead);
            origin[(axis + 1) % 3] = across * 0.25f;
            origin[(axis + 2) % 3] = across * 0.5f;
            direction[axis] = -sign;
            const float t = collider.RayCastMeshes({origin[0], origin[1], origin[2]},
                                                   {direction[0], direction[1], direction[2]});
            if (ahead < 3.0f) {
              EXPECT_FLOAT_EQ(t, ahead);
            } else {
              EXPECT_EQ(t, kNoRayHit);
            }
          }
        }
      }
    }
  }
}

// A floor whose top is at z = top, wide enough for every case.
std::unique_ptr<CMesh> Floor(float top) { return BoxMesh(-20, 20, -20, 20, top - 1, top); }

struct WalkResult {
  CVector3 movement;
  bool moved;
  float fall_speed;
};

// Every processor variant of the cast (the plain one, and the processor's own) on the
// cases at the edge of a hit: rays in and beside a face's plane, through a shared edge
// and shared or outer corners, across a triangle without area, starting on a face or past
// it, of zero or NaN direction, and against a nearest hit given from elsewhere (the
// largest distance the cast may take). Each answers what testing every face answers.
TEST(RayCastMeshesTest, VariantsAgreeOnEdgeCases) {
  // A unit square in z = 0 of two triangles facing up (sharing the diagonal from (0, 1)
  // to (1, 0)), and a triangle without area above its lower edge.
  testing::MeshBuilder builder;
  builder.Vertex(0, 0, 0).Vertex(0, 1, 0).Vertex(1, 0, 0).Vertex(1, 1, 0);
  builder.Vertex(0, 0, 1).Vertex(0.5f, 0, 1).Vertex(1, 0, 1);
  builder.Polygon({0, 1, 2}, 0).Polygon({1, 3, 2}, 0).Polygon({4, 5, 6}, 0);
  auto owned = builder.Build();
  owned->ComputeBoundingBox();
  Scene scene;
  CMesh* m = scene.Add(std::move(owned));
  scene.Update();
  const CMesh& view = *m;
  const CMeshRayTree* tree = m->GetRayTree();
  ASSERT_NE(tree, nullptr);

  const float nan = std::nanf("");
  struct Case {
    const char* name;
    CVector3 origin, direction;
    float limit;  // the nearest hit given from elsewhere
    bool hit;
    float t;
  };
  const Case kCases[] = {
      {"down onto a face", {0.25f, 0.25f, 1}, {0, 0, -2}, kNoRayHit, true, 0.5f},
      {"up onto its back", {0.25f, 0.25f, -1}, {0, 0, 2}, kNoRayHit, false, 0},
      {"in the face's plane", {-1, 0.5f, 0}, {2, 0, 0}, kNoRayHit, false, 0},
      {"parallel just above", {-1, 0.5f, 1e-6f}, {2, 0, 0}, kNoRayHit, false, 0},
      {"onto the shared edge", {0.5f, 0.5f, 1}, {0, 0, -1}, kNoRayHit, true, 1.0f},
      {"onto a shared corner", {0, 1, 1}, {0, 0, -1}, kNoRayHit, true, 1.0f},
      {"onto an outer corner", {0, 0, 1}, {0, 0, -1}, kNoRayHit, true, 1.0f},
      {"just outside an outer edge", {1.001f, 0.5f, 1}, {0, 0, -1}, kNoRayHit, false, 0},
      {"slanting onto an edge", {0.5f, -1, 1}, {0, 1, -1}, kNoRayHit, true, 1.0f},
      {"through the flat triangle", {0.5f, 0, 2}, {0, 0, -1}, kNoRayHit, true, 2.0f},
      {"along the flat triangle", {-1, 0, 1}, {1, 0, 0}, kNoRayHit, false, 0},
      {"starting on the face", {0.25f, 0.25f, 0}, {0, 0, -1}, kNoRayHit, true, 0.0f},
      {"starting past the face", {0.25f, 0.25f, -1}, {0, 0, -1}, kNoRayHit, false, 0},
      {"zero direction", {0.25f, 0.25f, 1}, {0, 0, 0}, kNoRayHit, false, 0},
      {"NaN direction", {0.25f, 0.25f, 1}, {nan, 0, -1}, kNoRayHit, false, 0},
      {"nearer hit given", {0.25f, 0.25f, 1}, {0, 0, -2}, 0.4f, false, 0},
      {"hit given at the same distance", {0.25f, 0.25f, 1}, {0, 0, -2}, 0.5f, false, 0},
      {"farther hit given", {0.25f, 0.25f, 1}, {0, 0, -2}, 0.6f, true, 0.5f},
      {"long ray", {0.25f, 0.25f, 1e6f}, {0, 0, -1}, kNoRayHit, true, 1e6f},
  };
  platform::base::CpuFeatures plain;
  for (const platform::base::CpuFeatures& features : {plain, platform::base::QueryCpuFeatures()}) {
    SCOPED_TRACE(features.avx2 ? "AVX2" : "plain");
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      const Exhaustive every = ExhaustiveCast(view, c.origin, c.direction);
      float t = c.limit;
      int32_t face = -1;
      CVector3 corners[3];
      ASSERT_EQ(tree->CastOn(features, view, c.origin, c.direction, &t, &face, corners), c.hit);
      if (!c.hit) {
        EXPECT_EQ(std::bit_cast<uint32_t>(t), std::bit_cast<uint32_t>(c.limit));
        EXPECT_EQ(face, -1);
        continue;
      }
      EXPECT_FLOAT_EQ(t, c.t);
      EXPECT_EQ(std::bit_cast<uint32_t>(t), std::bit_cast<uint32_t>(every.t));
      EXPECT_EQ(face, every.face);
      const int32_t* index = view.GetFaces()[face].indices;
      for (int k = 0; k < 3; ++k) {
        const CVector3& v = view.GetVertices()[index[k]];
        EXPECT_TRUE(corners[k].x == v.x && corners[k].y == v.y && corners[k].z == v.z) << k;
      }
    }
  }

  // On a real mesh the variants agree ray for ray, distance and face.
  CMaterial material;
  std::unique_ptr<CMesh> real = Wuson(&material);
  ASSERT_NE(real, nullptr);
  real->ComputeBoundingBox();
  CMesh* w = scene.Add(std::move(real));
  scene.Update();
  const CMeshRayTree* real_tree = w->GetRayTree();
  ASSERT_NE(real_tree, nullptr);
  const CBoundingBox& box = *w->GetBoundingBox();
  const CVector3 centre = BoxCentre(box);
  const float extent = BoxExtent(box);
  std::mt19937 random(17);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int hits = 0;
  for (int r = 0; r < 2000; ++r) {
    const CVector3 origin = centre + extent * CVector3{unit(random), unit(random), unit(random)};
    const CVector3 direction =
        r % 2
            ? 2.0f * (w->GetVertices()[random() % w->GetVertexCount()] - origin)
            : 2.0f * (centre + 0.3f * extent * CVector3{unit(random), unit(random), unit(random)} -
                      origin);
    float t[2] = {kNoRayHit, kNoRayHit};
    int32_t face[2] = {-1, -1};
    const platform::base::CpuFeatures variants[2] = {plain, platform::base::QueryCpuFeatures()};
    for (int k = 0; k < 2; ++k)
      real_tree->CastOn(variants[k], *w, origin, direction, &t[k], &face[k]);
    ASSERT_EQ(std::bit_cast<uint32_t>(t[0]), std::bit_cast<uint32_t>(t[1])) << r;
    ASSERT_EQ(face[0], face[1]) << r;
    hits += face[0] >= 0;
  }
  EXPECT_GT(hits, 500);

  // A mesh without faces has no tree and is never hit; one whose every face lacks area
  // has a tree that nothing hits.
  testing::MeshBuilder empty_builder;
  empty_builder.Vertex(0, 0, 0).Vertex(1, 0, 0).Vertex(0, 1, 0);
  CMesh* empty = scene.Add(empty_builder.Build());
  testing::MeshBuilder flat_builder;
  flat_builder.Vertex(5, 0, 0).Vertex(5, 1, 0).Vertex(5, 2, 0).Polygon({0, 1, 2}, 0);
  CMesh* flat = scene.Add(flat_builder.Build());
  for (CMesh* mesh : {empty, flat}) mesh->ComputeBoundingBox();
  scene.Update();
  EXPECT_EQ(empty->GetRayTree(), nullptr);
  const CMeshRayTree* flat_tree = flat->GetRayTree();
  ASSERT_NE(flat_tree, nullptr);
  for (const platform::base::CpuFeatures& features : {plain, platform::base::QueryCpuFeatures()}) {
    float t = kNoRayHit;
    int32_t face = -1;
    EXPECT_FALSE(flat_tree->CastOn(features, *flat, {4, 1, 0}, {2, 0, 0}, &t, &face));
    EXPECT_FALSE(flat_tree->CastOn(features, *flat, {5, 1, 1}, {0, 0, -2}, &t, &face));
  }
}

TEST(CollideWalkerTest, WallsAndSteps) {
  struct Case {
    const char* name;
    float floor_top;
    bool wall;  // a wall whose face is at x = 1
    float distance;
    CVector3 movement;
  };
  const Case kCases[] = {
      {"wall 1.0 ahead, step 1.0: stops 0.15 short", 0, true, 1.0f, {0.85f, 0, 0}},
      {"wall 1.0 ahead, step 0.5: the full step", 0, true, 0.5f, {0.5f, 0, 0}},
      {"standing exactly at eye height", 0, false, 0.0f, {0, 0, 0}},
      {"ground 0.005 higher: within the band", 0.005f, false, 0.0f, {0, 0, 0}},
      {"ground 0.5 higher: climbs at once", 0.5f, false, 0.0f, {0, 0, 0.5f}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.Add(Floor(c.floor_top));
    if (c.wall) scene.Add(BoxMesh(1, 2, -20, 20, -1, 5));
    scene.Update();
    CWalkCollider collider(1.8f, 0.15f, 0.5f);
    collider.SetRoot(&scene.root);
    collider.CollideWalker({0, 0, 1.8f}, {1, 0, 0}, {0, 0, 1}, c.distance, 1.0f);
    EXPECT_NEAR(collider.GetMovement().x, c.movement.x, 1e-5);
    EXPECT_NEAR(collider.GetMovement().y, c.movement.y, 1e-5);
    EXPECT_NEAR(collider.GetMovement().z, c.movement.z, 1e-5);
    EXPECT_EQ(collider.HasMoved(), c.distance != 0.0f);
    EXPECT_EQ(collider.GetFallSpeed(), 0.0f);
    EXPECT_NEAR(collider.GetGroundNormal().z, -1.0f, 1e-6);
  }
}

TEST(CollideWalkerTest, FallsAndLands) {
  Scene scene;
  scene.Add(Floor(0));
  scene.Update();
  CWalkCollider collider(1.8f, 0.15f, 0.5f);
  collider.SetRoot(&scene.root);
  // From 1.0 above standing height with time step x gravity = 0.05 per step.
  CVector3 p{0, 0, 2.8f};
  const float expected_steps[] = {-0.05f, -0.10f, -0.15f, -0.20f, -0.25f};
  for (float step : expected_steps) {
    collider.CollideWalker(p, {1, 0, 0}, {0, 0, 1}, 0.0f, 1.0f);
    EXPECT_TRUE(collider.HasMoved());
    EXPECT_NEAR(collider.GetMovement().z, step, 1e-5);
    p = collider.GetNewPosition();
  }
  collider.CollideWalker(p, {1, 0, 0}, {0, 0, 1}, 0.0f, 1.0f);
  EXPECT_NEAR(collider.GetNewPosition().z, 1.8f, 1e-5);
  EXPECT_EQ(collider.GetFallSpeed(), 0.0f);

  // Nothing below: the fall goes on, faster every step.
  Scene empty;
  empty.Update();
  CWalkCollider falling(1.8f, 0.15f, 0.5f);
  falling.SetRoot(&empty.root);
  falling.CollideWalker({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0.0f, 1.0f);
  falling.CollideWalker({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0.0f, 1.0f);
  EXPECT_NEAR(falling.GetMovement().z, -0.10f, 1e-7);
  EXPECT_EQ(falling.GetGroundNormal().z, 0.0f);
}

}  // namespace
}  // namespace plenar
