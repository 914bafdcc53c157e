// One frame's transform update and bound-node update of 10 000 transform objects bound to
// dummy nodes, flat under the root object and as 1 000 chains ten deep; beside it the
// same 10 000 matrix products (world = parent world x local) over a flat array with
// Eigen, the floor of what the update can cost. Times are microseconds per frame.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/scene/scene_nodes.h"

namespace {

using namespace plenar;

constexpr int kObjects = 10000;

// chain_length 1: every object under the root object. Returns the objects in order.
std::vector<CTransformObject*> Build(CHeadlessEngine& engine, int chain_length) {
  std::vector<CTransformObject*> objects;
  CPropertyObject* parent = engine.GetRootNode();
  for (int i = 0; i < kObjects; ++i) {
    if (i % chain_length == 0) parent = engine.GetRootNode();
    auto* node = new CDummyNode();
    engine.GetContentRoot()->AddToObjectGroup(std::unique_ptr<CChunkObject>(node));
    auto* object = static_cast<CTransformObject*>(node->GetPropertyObject());
    object->AttachNode(node);
    object->AddChild(parent);
    CMatrix4x4 m;
    m.SetAxisRotation(0.001f * static_cast<float>(i), static_cast<int16_t>(i % 3));
    m.SetTranslation(0.1f, 0.2f, 0.3f);
    object->SetTransform(m);
    parent = object;
    objects.push_back(object);
  }
  return objects;
}

void BM_EngineUpdate(benchmark::State& state) {
  CHeadlessEngine engine;
  const std::vector<CTransformObject*> objects = Build(engine, static_cast<int>(state.range(0)));
  CPropertyObject* root = engine.GetRootNode();
  for (auto _ : state) {
    engine.UpdateTransforms(root, false);
    engine.UpdateBoundNodes(root);
  }
  // The world transforms kept by the update equal the ones computed from the locals.
  for (size_t i = objects.size() - 10; i < objects.size(); ++i) {
    CMatrix4x4 expected;
    ComputeWorldTransform(&expected, objects[i]);
    for (int k = 0; k < 16; ++k) {
      if (std::fabs(expected.m[k] - objects[i]->GetWorldTransform().m[k]) > 1e-4f) {
        state.SkipWithError("a world transform differs from its product");
        i = objects.size() - 1;
        break;
      }
    }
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
  // The last world is the end of its chain: chain translations added up.
  if (std::fabs(world[kObjects - 1](0, 3) - 0.1f * static_cast<float>(chain)) > 1e-4f)
    state.SkipWithError("wrong product");
}
BENCHMARK(BM_EigenProducts)->Arg(1)->ArgName("flat")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenProducts)->Arg(10)->ArgName("chains10")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
