// Forced engine updates on one thread: 10 000 mesh nodes of 12 triangles (cubes on a
// grid) seen by a camera, interactive, quality 1, drawn into a 640 x 480 memory window
// through the software renderer; and the same updates with drawing off. Compare the
// frame time with the player's 17 ms tick.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/render/render_system_win.h"
#include "tools/common/feed_producer.h"
#include "tools/common/pack_writer.h"
#include "tools/common/scene_pack.h"

namespace {

using namespace plenar;

std::vector<uint8_t> Grid() {
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object AHEA { chunk AHE2 { u16 1 1 } chunk AHSB { i32 951 6; matrix identity } end }\n"
      "object \"OBJ \" { str \"scene\" }\n"
      "object NODE parent 3 { node \"root\" }\n";
  for (int i = 0; i < 10000; ++i) {
    const float x = static_cast<float>(i % 100) * 0.3f - 15.0f;
    const float y = static_cast<float>(i / 100) * 0.3f - 15.0f;
    text += "object MMES parent 4 { meshnode \"m" + std::to_string(i) + "\" " +
            std::to_string(10 + i) + " at " + std::to_string(x) + " " + std::to_string(y) +
            " 0 { vertex -0.1 -0.1 -0.1 0.1 -0.1 -0.1 -0.1 0.1 -0.1 0.1 0.1 -0.1"
            " -0.1 -0.1 0.1 0.1 -0.1 0.1 -0.1 0.1 0.1 0.1 0.1 0.1;"
            " polygon 0 4 5 7 6; polygon 0 1 0 2 3; polygon 0 0 4 6 2;"
            " polygon 0 5 1 3 7; polygon 0 6 7 3 2; polygon 0 0 1 5 4 } }\n";
  }
  text += "object CMRA parent 4 { cameranode \"camera\" 6 at 0 0 40 }\n";
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  if (!tools::PackObjectFile(text, &file, &error)) std::abort();
  return file;
}

// range(0): 1 draws, 0 does not.
void BM_EngineFrame(benchmark::State& state) {
  static const std::vector<uint8_t> file = Grid();
  CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
  system.Init();
  const platform::window::WindowId window = platform::window::CreateWindow(0, 0, 640, 480);
  {
    CHeadlessEngine engine;
    engine.SetQualityMode(1);
    engine.SetFrameRate(true, 60.0f);
    CRenderView* view = engine.CreateView(window, true, 1);
    engine.BeginLoad(0);
    tools::LoadObjectFile(*engine.GetContentRoot(), file, 65536);
    engine.EndLoad(true);
    engine.SetInteractive(true);
    engine.StartStop(true, false);
    if (!view->GetCamera()) state.SkipWithError("the start camera is not the view's camera");
    const bool draw = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(EngineUpdate(&engine, draw, true, true));
    state.counters["nodes"] = static_cast<double>(engine.GetMeshNodes().size());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    (void)view;
  }
  platform::window::DestroyWindow(window);
  system.Shutdown();
}
BENCHMARK(BM_EngineFrame)->Arg(1)->ArgName("draw")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFrame)->Arg(0)->ArgName("draw")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
