// One frame of 10 000 rotation controllers (three linear tracks each, looping) on 10 000
// objects: the updates alone, the deltas into the objects alone (local frame and world
// frame), and both. Times are microseconds per frame; a frame at 60 Hz has 16 667.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "player/behaviour/transform_controller.h"
#include "player/scene/property_object.h"

namespace {

using namespace plenar;

constexpr int kCount = 10000;

struct Scene {
  explicit Scene(uint8_t flags) {
    for (int i = 0; i < kCount; ++i) {
      auto controller = std::make_unique<CTransformController>(nullptr);
      for (int c = 0; c < 3; ++c) {
        auto* track = static_cast<CTrack7452*>(controller->GetChannel(c));
        track->SetAmount(0.001f * static_cast<float>(c + 1));
        track->SetDuration(1000.0f + static_cast<float>(i % 7));
      }
      controller->SetDuration(1000.0f);
      controller->SetLooping(1);
      controller->SetReferenceFlags(flags);
      controller->Start();
      auto object = std::make_unique<CTransformObject>(nullptr);
      CMatrix4x4 m;
      m.SetIdentity();
      m.SetTranslation(static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f);
      object->SetTransform(m);
      object->SetWorldTransform(m);
      attachments.push_back(object->AddAttachment(controller->GetHandle()));
      controllers.push_back(std::move(controller));
      objects.push_back(std::move(object));
    }
  }
  void Update(float now) {
    for (auto& c : controllers) c->Update(now);
  }
  void ApplyAll() {
    for (int i = 0; i < kCount; ++i) controllers[i]->ApplyToObject(objects[i].get(), attachments[i]);
  }
  std::vector<std::unique_ptr<CTransformController>> controllers;
  std::vector<std::unique_ptr<CTransformObject>> objects;
  std::vector<CTransformAttachment*> attachments;
  float now = 0.0f;
};

// Whether the controllers turned every object away from where it started.
bool AllMoved(const Scene& scene) {
  for (int i = 0; i < kCount; ++i) {
    // A turn, however small, puts non-zero sines off the diagonal.
    const CMatrix4x4& m = scene.objects[i]->GetTransform();
    if (m.m[1] == 0.0f && m.m[2] == 0.0f && m.m[4] == 0.0f && m.m[6] == 0.0f && m.m[8] == 0.0f &&
        m.m[9] == 0.0f) {
      return false;
    }
  }
  return true;
}

void BM_Update(benchmark::State& state) {
  Scene scene(kRefLocal);
  // The first update only starts the clocks.
  scene.Update(scene.now);
  for (auto _ : state) {
    scene.now += 16.0f;
    scene.Update(scene.now);
  }
  scene.ApplyAll();
  if (!AllMoved(scene)) state.SkipWithError("an update moved nothing");
}
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);

void BM_ApplyToObject(benchmark::State& state) {
  Scene scene(static_cast<uint8_t>(state.range(0)));
  scene.Update(0.0f);
  scene.Update(16.0f);
  for (auto _ : state) scene.ApplyAll();
  if (!AllMoved(scene)) state.SkipWithError("an object was not moved");
}
// 1: the local frame; 0x84: the world frame at the object's position.
BENCHMARK(BM_ApplyToObject)->Arg(kRefLocal)->Arg(kRefWorld | kRefAtObject)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
  Scene scene(kRefLocal);
  // The first update only starts the clocks.
  scene.Update(scene.now);
  for (auto _ : state) {
    scene.now += 16.0f;
    scene.Update(scene.now);
    scene.ApplyAll();
  }
  if (!AllMoved(scene)) state.SkipWithError("an object was not moved");
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
