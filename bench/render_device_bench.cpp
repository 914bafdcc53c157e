// scene/NAME/soft, scene/NAME/soft-sse and scene/NAME/accel: one frame of each of
// kvx-raster's scenes at 1024 x 768, from Clear to Present into a memory window, through
// the software pair with no processor feature, with all of them, and through the
// accelerated pair (software renderers allowed). Items per second are frames per second
// of wall time (llvmpipe draws on threads of its own).
// The accelerated rows are skipped without the runtime.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/render/render_device_d3d8.h"
#include "player/render/render_device_soft.h"
#include "player/render/render_system_win.h"
#include "player/render/window_presenter_d3d8.h"
#include "player/render/window_presenter_gdi.h"
#include "tools/kvx-raster/raster_scenes.h"

namespace {

using namespace plenar;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

CRenderSystemWin& System() {
  static CRenderSystemWin* system = [] {
    platform::gl::RuntimeOptions options;
    options.allow_software = true;
    auto* s = new CRenderSystemWin(platform::base::QueryCpuFeatures, options);
    s->Init();
    return s;
  }();
  return *system;
}

const tools::RasterTextures& Textures() {
  static const tools::RasterTextures* textures = new tools::RasterTextures;
  return *textures;
}

enum class Pair { kSoft, kSoftSse, kAccel };

void BM_Scene(benchmark::State& state, const tools::RasterScene* scene, Pair pair) {
  CRenderSystemWin& system = System();
  // The raster context reads the switches when it is made, before the view.
  const bool features = pair == Pair::kSoftSse;
  system.RequestMmx(features);
  system.RequestSse(features);
  system.RequestSse2(features);
  std::unique_ptr<CWindowPresenter> presenter;
  float origin = 0.0f;
  if (pair == Pair::kAccel) {
    auto* device = new CRenderDeviceD3D8(
        [&system] { return system.CreateDirect3D(CRenderSystemWin::kDirect3DSdkVersion); });
    if (!system.HasDirect3D() || !device->Init()) {
      delete device;
      state.SkipWithError("accelerated device unavailable");
      return;
    }
    presenter = std::make_unique<CWindowPresenterD3D8>();
    presenter->SetDevice(device);
    origin = -0.5f;
  } else {
    auto* device = new CRenderDeviceSoft;
    device->Init();
    presenter = std::make_unique<CWindowPresenterGdi>();
    presenter->SetDevice(device);
  }
  tools::PresenterSceneView view(std::move(presenter), kWidth, kHeight, scene->sampling,
                                 scene->stereo, origin);
  if (!view.attached()) {
    state.SkipWithError("the presenter did not attach");
    return;
  }
  view.SetBaseSize(scene->base_width, scene->base_height);
  view.SetDepthFromRhw(pair == Pair::kAccel);
  // One frame first: the accelerated device makes its programs on first use.
  scene->draw(view, Textures(), scene->mode);
  view.Present();
  for (auto _ : state) {
    scene->draw(view, Textures(), scene->mode);
    benchmark::DoNotOptimize(view.Present());
  }
  // The frame reached the window: more than one colour in its picture.
  const std::vector<uint32_t> picture = view.Picture();
  if (std::none_of(picture.begin(), picture.end(),
                   [&](uint32_t p) { return ((p ^ picture[0]) & 0x00FFFFFFu) != 0; })) {
    state.SkipWithError("the scene drew nothing");
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  for (const tools::RasterScene& scene : tools::RasterScenes()) {
    const struct {
      const char* name;
      Pair pair;
    } pairs[] = {{"soft", Pair::kSoft}, {"soft-sse", Pair::kSoftSse}, {"accel", Pair::kAccel}};
    for (const auto& p : pairs) {
      // Two frames per eye are the software device's alone.
      if (p.pair == Pair::kAccel && scene.stereo == 2) continue;
      benchmark::RegisterBenchmark(("scene/" + scene.name + "/" + p.name).c_str(), BM_Scene,
                                   &scene, p.pair)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
