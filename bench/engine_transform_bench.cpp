// One frame's transform update and bound-node update of 10 000 transform objects bound to
// dummy nodes, flat under the root object and as 1 000 chains ten deep; beside it the
// same 10 000 matrix products (world = parent world x local) over a flat array with
// Eigen, the floor of what the update can cost. Times are microseconds per frame.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/scene/scene_nodes.h"

namespace {

using namespace plenar;

constexpr int kObjects = 10000;

// chain_length 1: every object under the root object.
void Build(CHeadlessEngine& engine, int chain_length) {
  CPropertyObject* parent = engine.GetRootNode();
  for (int i = 0; i < kObjects; ++i) {
    if (i % chain_length == 0) parent = engine.GetRootNode();
    auto* node = new CDummyNode();
    engine.GetContentRoot()->AddToObjectGroup(node);
    auto* object = static_cast<CTransformObject*>(node->GetPropertyObject());
    object->AttachNode(node);
    object->AddChild(parent);
    CMatrix4x4 m;
    m.SetAxisRotation(0.001f * static_cast<float>(i), static_cast<int16_t>(i % 3));
    m.SetTranslation(0.1f, 0.2f, 0.3f);
    object->SetTransform(m);
    parent = object;
  }
}

void BM_EngineUpdate(benchmark::State& state) {
  CHeadlessEngine engine;
  Build(engine, static_cast<int>(state.range(0)));
  CPropertyObject* root = engine.GetRootNode();
  for (auto _ : state) {
    engine.UpdateTransforms(root, false);
    engine.UpdateBoundNodes(root);
  }
  state.counters["objects"] = kObjects;
}
BENCHMARK(BM_EngineUpdate)->Arg(1)->ArgName("flat")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineUpdate)->Arg(10)->ArgName("chains10")->Unit(benchmark::kMicrosecond);

void BM_EigenProducts(benchmark::State& state) {
  const int chain = static_cast<int>(state.range(0));
  std::vector<Eigen::Matrix4f> local(kObjects), world(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    local[i] = Eigen::Matrix4f::Identity();
    local[i](0, 3) = 0.1f;
    local[i](1, 3) = 0.2f;
    local[i](2, 3) = 0.3f;
  }
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i)
      world[i] = (i % chain == 0) ? local[i] : Eigen::Matrix4f(world[i - 1] * local[i]);
    benchmark::DoNotOptimize(world.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EigenProducts)->Arg(1)->ArgName("flat")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenProducts)->Arg(10)->ArgName("chains10")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
