// Building the normals and normal index groups of a mesh of about a million triangles:
// a closed torus (every vertex a fan of six triangles, all edges smooth) and, for
// comparison, the same surface with every edge a crease (every corner its own group).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "testing/common/scene_mesh.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace {

using namespace plenar;

// 708 x 707 cells of two triangles: 1 001 112 triangles.
void BuildTorus(CMaterial* material, CMesh* mesh, bool creased) {
  const tools::MeshFile torus = tools::TorusMesh(708, 707, /*quads=*/false);
  std::string error;
  tools::FillMesh(torus, material, mesh, &error);
  if (creased) {
    for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) mesh->EditFaces()[f].edge_flags = 0;
  }
}

void BM_BuildNormals(benchmark::State& state) {
  CMaterial material;
  CMesh mesh;
  BuildTorus(&material, &mesh, state.range(0) != 0);
  // Once outside the timing: the first build also pays for the memory's first touch.
  mesh.BuildNormals();
  for (auto _ : state) {
    mesh.BuildNormals();
    benchmark::DoNotOptimize(mesh.GetVertexNormals());
  }
  // Every normal unit length: smooth, one per vertex; creased, one per corner.
  const int32_t expected = state.range(0) != 0 ? 3 * mesh.GetFaceCount() : mesh.GetVertexCount();
  if (mesh.GetNormalCount() != expected) state.SkipWithError("wrong number of normals");
  for (int32_t i = 0; i < mesh.GetNormalCount(); ++i) {
    const CVector3& n = mesh.GetVertexNormals()[i];
    if (std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0f) > 1e-3f) {
      state.SkipWithError("a normal is not of unit length");
      break;
    }
  }
  state.counters["triangles"] = mesh.GetFaceCount();
  state.counters["normals"] = mesh.GetNormalCount();
  state.SetItemsProcessed(state.iterations() * mesh.GetFaceCount());
}
BENCHMARK(BM_BuildNormals)->Arg(0)->Arg(1)->ArgName("creased")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
