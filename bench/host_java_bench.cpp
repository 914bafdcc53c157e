// The Java bridge on the JDK's virtual machine, in a player whose scene holds 1000 nodes
// N0 .. N999 under its root, started with the applet bench/java/plenarbench/JavaBench.
//
// Calls: one iteration is an event whose Java method makes 10^6 calls in a loop of
// NodeUtil.getNodePosition, of KorvUtil.isLoaded (the registered native that does no
// work) or of a plain Java method; items per second give the cost of one call.
//
// Frames: one iteration is an event whose applet callback moves the 1000 nodes with
// NodeUtil.setNodePosition, then the engine's update; beside it the same moves through the
// same operation made in C++. The time per iteration is the frame's.
//
// Skipped when no libjvm.so is found.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/os_platform.h"
#include "platform/settings/registry.h"
#include "player/engine/content_root.h"
#include "player/engine/java_class_list.h"
#include "player/host/frame_timer.h"
#include "player/host/java_scene_natives.h"
#include "player/host/java_viewer.h"
#include "player/host/live_viewer_set.h"
#include "player/render/render_system_win.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace {

using namespace plenar;

constexpr int kNodes = 1000;
constexpr int kCalls = 1000000;
constexpr char kClass[] = "plenarbench/JavaBench";

std::string SceneText() {
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"bench\" nostr nostr nostr 0 0 nostr }\n"
      "object \"OBJ \" { str \"scene\" }\n";
  for (int i = 0; i < kNodes; ++i) {
    text += "object DMMY parent 2 { chunk NODE { node \"N" + std::to_string(i) +
            "\" at 0 0 0 } chunk MMOV { i32 " + std::to_string(10 + i) + " 3 } end }\n";
  }
  return text;
}

// The player, its scene and its started applet, made once for all benchmarks.
class Bench {
 public:
  static Bench* Get() {
    static Bench* bench = new Bench;
    return bench->ready_ ? bench : nullptr;
  }

  CJavaViewer& player() { return *player_; }
  CViewerEngine* engine() { return player_->GetEngine(); }

  // The applet's method, as the engine reports an event: under the player lock.
  void Event(const char* method) {
    engine()->LockViewer();
    player_->ReportJavaEvent(kClass, method, nullptr);
    engine()->UnlockViewer();
  }

  std::vector<int32_t> handles;

 private:
  Bench() {
    const std::string jvm = KVX_BENCH_JDK_HOME "/lib/server/libjvm.so";
    if (!std::filesystem::exists(jvm)) return;
    setenv("PLENAR_JVM", jvm.c_str(), 1);
    render_system_.Init();
    platform::settings::SetRegistry(&registry_);
    player_ = std::make_unique<CJavaViewer>(&timer_, nullptr);
    CViewerEngine* e = engine();
    tools::RegisterScenePackStatements();
    std::vector<uint8_t> file;
    tools::PackError error;
    if (!tools::PackObjectFile(SceneText(), &file, &error)) return;
    e->BeginLoad(0);
    tools::LoadObjectFile(*e->GetContentRoot(), file, 4096);
    e->EndLoad(true);
    e->SetInteractive(true);
    e->StartStop(/*start=*/true, /*release_sound_manager=*/false);
    EngineUpdate(e, false, false, false);

    std::ifstream in(KVX_BENCH_CLASS, std::ios::binary);
    class_bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (class_bytes_.empty()) return;
    auto entry = std::make_unique<CJavaClassEntry>();
    entry->className = kClass;
    entry->size = static_cast<int32_t>(class_bytes_.size());
    entry->data = class_bytes_.data();
    entry->staticData = 1;
    e->GetJavaClasses()->Append(entry.release());
    if (!player_->StartJava(kClass)) return;
    for (int i = 0; i < kNodes; ++i) {
      const std::string name = "N" + std::to_string(i);
      handles.push_back(JavaGetObjectReference(player_->GetPlayerHandle(), name).value);
    }
    ready_ = true;
  }

  CRenderSystemWin render_system_{platform::base::QueryCpuFeatures,
                                  CRenderSystemWin::NoRuntime()};
  platform::settings::MemoryRegistry registry_;
  CFrameTimer timer_{CFrameTimer::Source::kManual};
  std::unique_ptr<CJavaViewer> player_;
  std::vector<uint8_t> class_bytes_;
  bool ready_ = false;
};

// The bench, or null with the benchmark skipped.
Bench* Ready(benchmark::State& state) {
  Bench* bench = Bench::Get();
  if (!bench) state.SkipWithError("no Java virtual machine");
  return bench;
}

// An update of the engine, under the player lock as the engine thread makes it.
void Update(Bench* bench) {
  bench->engine()->LockViewer();
  EngineUpdate(bench->engine(), false, false, false);
  bench->engine()->UnlockViewer();
}

// The position of node `index` in local space; a far point when it cannot be read.
CVector3 Position(Bench* bench, int index) {
  const auto at = JavaGetNodePosition(bench->player().GetPlayerHandle(), bench->handles[index], 0);
  return at.ok() && at.value ? *at.value : CVector3{-1e30f, -1e30f, -1e30f};
}

// Each loop places node N1 at (calls made, its result) when it ends. result < 0: any.
void JavaLoop(benchmark::State& state, const char* method, float result) {
  Bench* bench = Ready(state);
  if (!bench) return;
  JavaSetNodePosition(bench->player().GetPlayerHandle(), bench->handles[1], {0, 0, 0}, 0);
  for (auto _ : state) bench->Event(method);
  const CVector3 at = Position(bench, 1);
  if (at.x != kCalls || (result >= 0 && at.y != result))
    state.SkipWithError("the applet's loop did not run its calls");
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_GetNodePosition_Java(benchmark::State& state) { JavaLoop(state, "nodePositions", -1); }
// Every call answers that the player is loaded.
void BM_EmptyNative_Java(benchmark::State& state) { JavaLoop(state, "emptyNatives", kCalls); }
void BM_PlainMethod_Java(benchmark::State& state) { JavaLoop(state, "plainMethods", -1); }

// Whether the frames moved every node to (x, its index, 0) for one x.
bool AllMoved(Bench* bench, float x) {
  for (int i = 0; i < kNodes; ++i) {
    const CVector3 at = Position(bench, i);
    if (at.x != x || at.y != static_cast<float>(i) || at.z != 0) return false;
  }
  return x > 0;
}
BENCHMARK(BM_GetNodePosition_Java)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyNative_Java)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMethod_Java)->Unit(benchmark::kMillisecond);

void BM_FrameMoving1000Nodes_Java(benchmark::State& state) {
  Bench* bench = Ready(state);
  if (!bench) return;
  for (auto _ : state) {
    bench->Event("moveAll");
    Update(bench);
  }
  // The applet counts its steps across runs: node N0 tells the last one.
  if (!AllMoved(bench, Position(bench, 0).x))
    state.SkipWithError("the applet did not move the nodes");
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_FrameMoving1000Nodes_Java)->Unit(benchmark::kMillisecond);

void BM_FrameMoving1000Nodes_Cpp(benchmark::State& state) {
  Bench* bench = Ready(state);
  if (!bench) return;
  const int32_t p = bench->player().GetPlayerHandle();
  float step = 0;
  for (auto _ : state) {
    step += 1.0f;
    for (int i = 0; i < kNodes; ++i) {
      const CVector3 at{step, static_cast<float>(i), 0};
      benchmark::DoNotOptimize(JavaSetNodePosition(p, bench->handles[i], at, 0));
    }
    Update(bench);
  }
  if (!AllMoved(bench, step)) state.SkipWithError("the nodes were not moved");
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_FrameMoving1000Nodes_Cpp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
