// One frame of a particle system at its default parameters (250 particles a second for
// 14.1 seconds: about 3 500 live particles) on the plain software device at 640 x 480:
// Update, then Render into the frame's buffers and the device's drawing of them. The
// figure sits beside the 17 ms frame tick.
#include <benchmark/benchmark.h>

#include "bench/bench_checks.h"
#include "player/behaviour/particle_system.h"
#include "player/device/command_buffer.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_system_win.h"
#include "player/scene/projection.h"

namespace {

using namespace plenar;

void BM_ParticleFrame(benchmark::State& state) {
  // The plain variants: no processor features requested.
  static CRenderSystemWin render_system(platform::base::QueryCpuFeatures,
                                        CRenderSystemWin::NoRuntime());
  static const bool initialised = render_system.Init();
  (void)initialised;
  render_system.RequestMmx(false);
  render_system.RequestSse(false);
  render_system.RequestSse2(false);

  CProjection projection;
  projection.SetEye(0, 0.3f, 2.5f);
  CRenderDeviceSoft device;
  if (!device.Init()) {
    state.SkipWithError("no device");
    return;
  }
  device.SetSize(640, 480);
  device.SetProjection(&projection);

  CParticleSystem system;
  CMatrix4x4 world;
  world.SetIdentity();
  system.SetWorldTransform(world);
  system.StartEmission();
  // Run the system until it is full: lifetime 14.1 s at 17 ms a frame, outside the timing.
  int32_t now = 1000;
  auto frame = [&] {
    system.Update();
    device.SetClockTime(now);
    now += 17;
    device.Clear(0);
    device.BeginFrame();
    CMatrix4x4 view;
    device.ComputeProjection(&view);
    CCommandBuffer* opaque = device.NewCommandBuffer(kSortNone);
    CCommandBuffer* blended = device.NewCommandBuffer(kSortBackToFront);
    system.Render(&device, opaque, blended, view);
    device.DrawCommandBuffer();
  };
  for (int i = 0; i < 900; ++i) frame();
  for (auto _ : state) frame();
  const CRasterTarget* target = device.GetCurrentTarget();
  if (system.GetParticleCount() == 0 ||
      benchcheck::CountLit(target->GetPixels(), target->GetPitch(), target->GetWidth(),
                           target->GetHeight(), target->GetBackgroundColour()) == 0) {
    state.SkipWithError("no particle was drawn");
  }
  state.counters["particles"] = system.GetParticleCount();
  state.SetItemsProcessed(state.iterations() * system.GetParticleCount());
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
