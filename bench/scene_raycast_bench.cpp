// Rays per second of CWalkCollider::RayCastMeshes on a real mesh of 59 712 triangles
// (assimp's Wuson, each triangle split into four twice), beside Embree 3's
// rtcIntersect1 on the same triangles. The rays start around the mesh and aim at points
// inside its box. Both build their hierarchies once, outside the timing (ours at the
// first cast); ours tests front faces only, as the collider does each step, Embree both
// sides, as it does unless built otherwise. Outside the timing, both answer for the first
// rays what testing every front face answers (Embree through a filter keeping front faces).
// Beside them, for finding where the time goes: our tree's cast alone, and its build.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/scene/camera_node.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/ray_tree.h"
#include "testing/common/scene_mesh.h"
#include "tools/mesh_io/mesh_file.h"

namespace {

using namespace plenar;

// The file's polygons as triangles (fans), each split into four at its edge midpoints
// the given number of times.
tools::MeshFile Subdivided(const tools::MeshFile& source, int times) {
  std::vector<std::array<float, 3>> points;
  for (size_t i = 0; i + 2 < source.positions.size(); i += 3)
    points.push_back({source.positions[i], source.positions[i + 1], source.positions[i + 2]});
  std::vector<std::array<int32_t, 3>> triangles;
  std::vector<int32_t> polygon;
  for (int32_t index : source.polygons) {
    if (index >= 0) {
      polygon.push_back(index);
      continue;
    }
    for (size_t k = 1; k + 1 < polygon.size(); ++k)
      triangles.push_back({polygon[0], polygon[k], polygon[k + 1]});
    polygon.clear();
  }
  for (int t = 0; t < times; ++t) {
    std::vector<std::array<int32_t, 3>> next;
    for (const auto& tri : triangles) {
      int32_t mid[3];
      for (int e = 0; e < 3; ++e) {
        const auto& a = points[tri[e]];
        const auto& b = points[tri[(e + 1) % 3]];
        points.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
        mid[e] = static_cast<int32_t>(points.size() - 1);
      }
      next.push_back({tri[0], mid[0], mid[2]});
      next.push_back({mid[0], tri[1], mid[1]});
      next.push_back({mid[2], mid[1], tri[2]});
      next.push_back({mid[0], mid[1], mid[2]});
    }
    triangles.swap(next);
  }
  tools::MeshFile out;
  for (const auto& p : points) out.positions.insert(out.positions.end(), p.begin(), p.end());
  for (const auto& tri : triangles) {
    out.polygons.insert(out.polygons.end(), tri.begin(), tri.end());
    out.polygons.push_back(-1);
  }
  return out;
}

struct Scene {
  CNode root;
  CMaterial material;
  CMesh* mesh = nullptr;
  std::vector<std::array<CVector3, 2>> rays;  // origin, direction
  bool ok = false;

  Scene() {
    tools::MeshFile file;
    std::string error;
    if (!tools::ReadMeshFile("/usr/share/assimp/models/OFF/Wuson.off", &file, &error)) return;
    const tools::MeshFile fine = Subdivided(file, 2);
    mesh = new CMesh();
    root.AddChild(mesh);
    if (!tools::FillMesh(fine, &material, mesh, &error)) return;
    mesh->ComputeBoundingBox();
    CMatrix4x4 identity;
    identity.SetIdentity();
    UpdateWorldTransforms(&root, identity);
    const CBoundingBox& box = *mesh->GetBoundingBox();
    const float extent =
        std::max({box.x_max - box.x_min, box.y_max - box.y_min, box.z_max - box.z_min});
    const CVector3 centre{(box.x_min + box.x_max) / 2, (box.y_min + box.y_max) / 2,
                          (box.z_min + box.z_max) / 2};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 4096; ++i) {
      const CVector3 origin =
          centre + CVector3{unit(random) * extent, unit(random) * extent, unit(random) * extent};
      const CVector3 target =
          centre +
          CVector3{unit(random) * extent / 4, unit(random) * extent / 4, unit(random) * extent / 4};
      // Long enough for the collider's box test (t below 3) from anywhere here.
      rays.push_back({origin, (2.0f * extent) * Normalised(target - origin)});
    }
    ok = true;
  }
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

// Whether the scene could be made; the run is told why not.
bool SceneReady(benchmark::State& state) {
  if (GetScene().ok) return true;
  state.SkipWithError("assimp-testmodels' Wuson.off is missing");
  return false;
}

// Rays whose answers are checked against testing every face, outside the timing.
constexpr size_t kCheckedRays = 256;

// The nearest front face along the ray by testing every face, as the collider casts it (in
// the mesh's frame, (origin + direction) - origin along); kNoRayHit for none.
float EveryFace(const CMesh& mesh, const std::array<CVector3, 2>& ray) {
  const CVector3 along = (ray[0] + ray[1]) - ray[0];
  float want = kNoRayHit;
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const int32_t* i = mesh.GetFaces()[f].indices;
    const CVector3* v = mesh.GetVertices();
    float t, u, w;
    if (IntersectRayTriangle(ray[0], along, v[i[2]], v[i[1]], v[i[0]], &t, &u, &w) && t >= 0.0f &&
        t < want)
      want = t;
  }
  return want;
}

// Embree's scene of the mesh's triangles. front_only keeps only hits our casts count (the
// ray running along the stored face's normal), through a filter, for checking the hits:
// the timed scene has none and meets faces from either side.
RTCScene EmbreeScene(RTCDevice device, const CMesh& mesh, bool front_only) {
  RTCScene rtc_scene = rtcNewScene(device);
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* vertices = static_cast<float*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                              3 * sizeof(float), static_cast<size_t>(mesh.GetVertexCount())));
  for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    vertices[3 * v] = mesh.GetVertices()[v].x;
    vertices[3 * v + 1] = mesh.GetVertices()[v].y;
    vertices[3 * v + 2] = mesh.GetVertices()[v].z;
  }
  auto* indices = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                              3 * sizeof(unsigned), static_cast<size_t>(mesh.GetFaceCount())));
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    for (int k = 0; k < 3; ++k)
      indices[3 * f + k] = static_cast<unsigned>(mesh.GetFaces()[f].indices[kFaceVertexIndex + k]);
  }
  if (front_only) {
    rtcSetGeometryUserData(geometry, const_cast<CMesh*>(&mesh));
    rtcSetGeometryIntersectFilterFunction(geometry, [](const RTCFilterFunctionNArguments* args) {
      const CMesh& m = *static_cast<const CMesh*>(args->geometryUserPtr);
      for (unsigned k = 0; k < args->N; ++k) {
        const int32_t* i = m.GetFaces()[RTCHitN_primID(args->hit, args->N, k)].indices;
        const CVector3* v = m.GetVertices();
        const CVector3 normal = Cross(v[i[1]] - v[i[0]], v[i[2]] - v[i[0]]);
        const CVector3 direction{RTCRayN_dir_x(args->ray, args->N, k),
                                 RTCRayN_dir_y(args->ray, args->N, k),
                                 RTCRayN_dir_z(args->ray, args->N, k)};
        if (!(Dot(normal, direction) > 0.0f)) args->valid[k] = 0;
      }
    });
  }
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(rtc_scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(rtc_scene);
  return rtc_scene;
}

RTCRayHit EmbreeRay(const std::array<CVector3, 2>& ray) {
  RTCRayHit hit{};
  hit.ray.org_x = ray[0].x;
  hit.ray.org_y = ray[0].y;
  hit.ray.org_z = ray[0].z;
  hit.ray.dir_x = ray[1].x;
  hit.ray.dir_y = ray[1].y;
  hit.ray.dir_z = ray[1].z;
  hit.ray.tnear = 0.0f;
  hit.ray.tfar = std::numeric_limits<float>::infinity();
  hit.ray.mask = 0xFFFFFFFFu;
  hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  return hit;
}

void BM_RayCastMeshes_Ours(benchmark::State& state) {
  if (!SceneReady(state)) return;
  Scene& scene = GetScene();
  CWalkCollider collider(1.8f, 0.15f, 0.5f);
  collider.SetRoot(&scene.root);
  // The tree is built at the first cast, outside the timing.
  collider.RayCastMeshes(scene.rays[0][0], scene.rays[0][1]);
  const CRayCastWork before = collider.GetCastWork();
  size_t next = 0, hits = 0;
  for (auto _ : state) {
    const auto& ray = scene.rays[next++ % scene.rays.size()];
    const float t = collider.RayCastMeshes(ray[0], ray[1]);
    hits += t != kNoRayHit;
    benchmark::DoNotOptimize(t);
  }
  state.counters["triangles"] = scene.mesh->GetFaceCount();
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  const auto per_ray = [&](uint64_t work) {
    return static_cast<double>(work) / static_cast<double>(state.iterations());
  };
  const CRayCastWork& work = collider.GetCastWork();
  state.counters["tested_per_ray"] = per_ray(work.triangles_tested - before.triangles_tested);
  state.counters["nodes_per_ray"] = per_ray(work.nodes_visited - before.nodes_visited);
  state.SetItemsProcessed(state.iterations());
  // Outside the timing: the casts found what testing every face finds.
  for (size_t r = 0; r < kCheckedRays; ++r) {
    const auto& ray = scene.rays[r];
    if (collider.RayCastMeshes(ray[0], ray[1]) != EveryFace(*scene.mesh, ray)) {
      state.SkipWithError("a cast differs from the exhaustive test");
      return;
    }
  }
  if (hits == 0) state.SkipWithError("no ray hit the mesh");
}
BENCHMARK(BM_RayCastMeshes_Ours);

// The mesh's ray tree alone, without the collider's walk, box test and transform: where
// the time of a cast goes. The rays as the collider passes them into the mesh's frame.
void BM_RayTreeCast_Ours(benchmark::State& state) {
  if (!SceneReady(state)) return;
  Scene& scene = GetScene();
  const CMeshRayTree* tree = scene.mesh->GetRayTree();
  std::vector<std::array<CVector3, 2>> local;
  for (const auto& ray : scene.rays) local.push_back({ray[0], (ray[0] + ray[1]) - ray[0]});
  auto cast = [&](const std::array<CVector3, 2>& ray) {
    float t = kNoRayHit;
    int32_t face = -1;
    CVector3 corners[3];
    tree->Cast(*scene.mesh, ray[0], ray[1], &t, &face, corners);
    return t;
  };
  size_t next = 0, hits = 0;
  for (auto _ : state) {
    const float t = cast(local[next++ % local.size()]);
    hits += t != kNoRayHit;
    benchmark::DoNotOptimize(t);
  }
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  for (size_t r = 0; r < kCheckedRays; ++r) {
    if (cast(local[r]) != EveryFace(*scene.mesh, scene.rays[r])) {
      state.SkipWithError("a cast differs from the exhaustive test");
      return;
    }
  }
}
BENCHMARK(BM_RayTreeCast_Ours);

// Building the mesh's ray tree, and the bytes it holds.
void BM_RayTreeBuild_Ours(benchmark::State& state) {
  if (!SceneReady(state)) return;
  Scene& scene = GetScene();
  size_t bytes = 0;
  for (auto _ : state) {
    CMeshRayTree tree;
    tree.Build(*scene.mesh);
    bytes = tree.GetHeldBytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RayTreeBuild_Ours)->Unit(benchmark::kMillisecond);

void BM_RayCastMeshes_Embree(benchmark::State& state) {
  if (!SceneReady(state)) return;
  Scene& scene = GetScene();
  RTCDevice device = rtcNewDevice(nullptr);
  const CMesh& mesh = *scene.mesh;
  RTCScene rtc_scene = EmbreeScene(device, mesh, false);
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  size_t next = 0, hits = 0;
  for (auto _ : state) {
    RTCRayHit hit = EmbreeRay(scene.rays[next++ % scene.rays.size()]);
    rtcIntersect1(rtc_scene, &context, &hit);
    hits += hit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    benchmark::DoNotOptimize(hit.ray.tfar);
  }
  state.counters["triangles"] = mesh.GetFaceCount();
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  rtcReleaseScene(rtc_scene);
  // Outside the timing: kept to the faces our casts count, Embree meets the faces that
  // testing every face meets, at the same distance but for rounding.
  RTCScene front = EmbreeScene(device, mesh, true);
  for (size_t r = 0; r < kCheckedRays; ++r) {
    RTCRayHit hit = EmbreeRay(scene.rays[r]);
    rtcIntersect1(front, &context, &hit);
    const float want = EveryFace(mesh, scene.rays[r]);
    const bool met = hit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    if (met != (want != kNoRayHit) || (met && std::fabs(hit.ray.tfar - want) > 1e-4f * want)) {
      state.SkipWithError("Embree's hits differ from the exhaustive test");
      break;
    }
  }
  rtcReleaseScene(front);
  rtcReleaseDevice(device);
}
BENCHMARK(BM_RayCastMeshes_Embree);

}  // namespace

BENCHMARK_MAIN();
