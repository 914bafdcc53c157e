// Forced engine updates on one thread: 10 000 mesh nodes on a grid seen by a camera,
// interactive, quality 1, drawn into a 640 x 480 memory window. Each node is under one of
// four lit, textured materials (ambient, diffuse and specular colours under the head
// light, a checkered texture); four nodes carry the geometry and the others are clones
// of them, as a scene of repeated props is built. Two scenes: tori of 320 triangles, and
// cubes of 12 triangles (rows named cubes_...), where the cost per node rather than per
// triangle shows; and the cubes beside an idle particle node (a fountain that was never
// started: no particles, its box where it was), which must leave a still frame as cheap as
// the scene without it.
//
// Rows, all from one run so that they compare:
// - soft: the software pair (the figure beside the player's 17 ms tick);
// - soft_plain: the same with the SIMD variants switched off;
// - accel: the accelerated pair on Mesa's llvmpipe, limited to one thread
//   (LP_NUM_THREADS=1, set before the runtime opens); skipped without the runtime or
//   when the accelerated device does not start;
// - soft_moving, soft_plain_moving, accel_moving: the same with the camera moving a
//   little every frame, so that no node's projected vertices can be kept from the frame
//   before (what a user dragging the view gets);
// - soft with drawing off: the updates alone;
// - cubes_soft_pick: cubes_soft with a pick under the middle of the window every frame, as
//   a pointer resting over a scene that reacts to it gets;
// - cubes_soft_pick_idle_particles: cubes_soft_pick with the idle particle node.
// - cubes_soft_turning, cubes_soft_plain_turning: the cubes as kvx-play shows a file
//   without interactivity through the navigation record, turned a little about the
//   vertical every frame as a user spinning it does: 320 x 240, adaptive quality, 30
//   frames a second, the examine frame (the whole scene's box fitted to the view, every
//   node's world transform new each frame).
// Times are wall time (llvmpipe draws on a thread of its own); the CPU column is the
// main thread's. Counters: fps, the lit pixels of the last frame (counted outside the
// timing; none lit fails the row) and pixels per second, lit pixels times frames per
// second; triangles, those of all nodes; allocations, the program's operator new calls in
// one drawn frame (any thread); scene_changes, the changes the nodes noted in it (a still
// scene notes none); retained_mib, what is kept of still groups between frames: their
// vertices and indices and the pixels their batches give before the depth test.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/window/window_system.h"
#include "player/device/render_device.h"
#include "player/engine/content_root.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/format/allocation_hook.h"
#include "player/format/chunk_object.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/render_classes.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_classes.h"
#include "testing/common/extras_pack.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

// Every allocation of the program's operator new is counted, so that a frame's can be
// reported: the allocator beneath it (allocation_hook.h) counts.
std::atomic<int64_t> g_allocations{0};

extern "C" void* kvx_raw_allocate(size_t bytes) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(bytes);
}
extern "C" void kvx_raw_free(void* block) noexcept { std::free(block); }

namespace {

using namespace plenar;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kNodes = 10000;
constexpr int kSources = 4;
// The torus: kRing segments round the axis, kTube round the tube; two triangles a quad.
constexpr int kRing = 20;
constexpr int kTube = 8;
constexpr int kTriangles = 2 * kRing * kTube;
constexpr int kCubeTriangles = 12;
// Untimed frames before the timed ones.
constexpr int kSettleFrames = 3;

std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f", v);
  return text;
}

// A torus of major radius 0.1 and minor radius 0.04, facing the camera, textured once
// round each way, in material `material`.
std::string TorusGeometry(int material) {
  std::string vertices = "vertex";
  std::string uvs = "uv";
  for (int i = 0; i <= kRing; ++i) {
    for (int j = 0; j <= kTube; ++j) {
      const float a = 6.2831853f * static_cast<float>(i % kRing) / kRing;
      const float b = 6.2831853f * static_cast<float>(j % kTube) / kTube;
      const float r = 0.1f + 0.04f * std::cos(b);
      vertices += " " + Number(r * std::cos(a)) + " " + Number(r * std::sin(a)) + " " +
                  Number(0.04f * std::sin(b));
      uvs +=
          " " + Number(static_cast<float>(i) / kRing) + " " + Number(static_cast<float>(j) / kTube);
    }
  }
  std::string polygons;
  for (int i = 0; i < kRing; ++i) {
    for (int j = 0; j < kTube; ++j) {
      const int v00 = i * (kTube + 1) + j, v01 = v00 + 1;
      const int v10 = v00 + kTube + 1, v11 = v10 + 1;
      // Positions wrap round; texture coordinates keep their seam.
      const auto at = [](int v) {
        const int i2 = (v / (kTube + 1)) % kRing, j2 = (v % (kTube + 1)) % kTube;
        return std::to_string(i2 * (kTube + 1) + j2);
      };
      const std::string m = std::to_string(material);
      polygons += "; polygon " + m + " " + at(v00) + " " + at(v10) + " " + at(v11) + " " + at(v01) +
                  " uv " + std::to_string(v00) + " " + std::to_string(v10) + " " +
                  std::to_string(v11) + " " + std::to_string(v01);
    }
  }
  return vertices + "; " + uvs + polygons;
}

// A cube of side 0.2 turned so that three of its faces show, each face textured once,
// with hard edges, in material `material`.
std::string CubeGeometry(int material) {
  constexpr float kHalf = 0.1f;
  // Turned 30 degrees about x, then 40 about y.
  const float cx = std::cos(0.5236f), sx = std::sin(0.5236f);
  const float cy = std::cos(0.6981f), sy = std::sin(0.6981f);
  std::string vertices = "vertex";
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? kHalf : -kHalf;
    const float y = (i & 2) ? kHalf : -kHalf;
    const float z = (i & 4) ? kHalf : -kHalf;
    const float y1 = y * cx - z * sx, z1 = y * sx + z * cx;
    const float x2 = x * cy + z1 * sy, z2 = -x * sy + z1 * cy;
    vertices += " " + Number(x2) + " " + Number(y1) + " " + Number(z2);
  }
  // Corners counter-clockwise seen from outside, as the torus's quads are.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::string polygons;
  const std::string m = std::to_string(material);
  for (const auto& f : faces) {
    polygons += "; polygon " + m + " " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " +
                std::to_string(f[2]) + " " + std::to_string(f[3]) + " uv 0 1 2 3 edges 0";
  }
  return vertices + "; uv 0 0 1 0 1 1 0 1" + polygons;
}

enum class Scene { kTori, kCubes, kCubesIdleParticles };

std::vector<uint8_t> Grid(Scene scene) {
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"  // 1
      "object AHEA { chunk AHE2 { u16 1 1 } chunk AHSB { i32 951 6; matrix identity } end }\n"
      "object TXTR { }\n";  // 3
  const char* checkers[kSources] = {"0xE0A040 0x704818", "0x40A0E0 0x183070", "0x60E060 0x205020",
                                    "0xE0E0E0 0x606060"};
  for (int k = 0; k < kSources; ++k) {  // 4 .. 7
    text += "object CI24 parent 3 { texturebitmap CI24 \"tex" + std::to_string(k) +
            "\" 64 64 checker " + checkers[k] + " 8 }\n";
  }
  text += "object \"MAT \" { }\n";      // 8
  for (int k = 0; k < kSources; ++k) {  // 9 .. 12
    text += "object MATN parent 8 { material \"mat" + std::to_string(k) + "\" { method " +
            (k == 3 ? "5" : "4") +
            "; ambient 0.3 1 1 1; diffuse 0.9 1 1 1; specular 0.6 1 1 1; smoothness 12;"
            " texopacity 1; texture \"tex" +
            std::to_string(k) + "\" } }\n";
  }
  text +=
      "object \"OBJ \" { str \"scene\" }\n"         // 13
      "object NODE parent 13 { node \"root\" }\n";  // 14
  for (int i = 0; i < kNodes; ++i) {
    const float x = static_cast<float>(i % 100) * 0.3f - 14.85f;
    const float y = static_cast<float>(i / 100) * 0.3f - 14.85f;
    const std::string place = " at " + Number(x) + " " + Number(y) + " 0";
    const std::string name = "\"m" + std::to_string(i) + "\" " + std::to_string(10 + i);
    if (i < kSources) {
      text += "object MMES parent 14 { meshnode " + name + place + " { " +
              (scene == Scene::kTori ? TorusGeometry(i) : CubeGeometry(i)) + " } }\n";
    } else {
      text += "object MMES parent 14 { clonenode " + name + " " +
              std::to_string(10 + i % kSources) + place + " }\n";
    }
  }
  text += "object CMRA parent 14 { cameranode \"camera\" 6 at 0 0 40 }\n";
  if (scene == Scene::kCubesIdleParticles) {
    // No event starts its emission.
    text +=
        "object PSDY parent 14 { chunk PSYS { particlesystem \"Fountain\" at 0 0 0 }"
        " chunk MMOV { i32 " +
        std::to_string(10 + kNodes) + " 0 } end }\n";
  }
  tools::RegisterScenePackStatements();
  tools::RegisterExtrasPackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  if (!tools::PackObjectFile(text, &file, &error)) {
    std::fprintf(stderr, "engine_frame_bench: %s\n", error.message.c_str());
    std::abort();
  }
  return file;
}

// Pixels of the window's picture other than the black it clears to.
int64_t LitPixels(platform::window::WindowId window) {
  int64_t lit = 0;
  for (uint32_t pixel : platform::window::GetPicture(window)) lit += (pixel & 0x00FFFFFFu) != 0;
  return lit;
}

enum class Pair { kSoft, kSoftPlain, kAccel };

// A row: the scene, the device pair, whether the camera moves every frame and whether
// every frame picks; or, turning, the scene without interactivity turned through the
// navigation record as kvx-play plays it.
struct Row {
  Scene scene;
  Pair pair;
  bool moving;
  bool pick = false;
  bool turning = false;
};

// range(0): 1 draws, 0 does not.
void BM_EngineFrame(benchmark::State& state, Row row) {
  const Pair pair = row.pair;
  static const std::vector<uint8_t> tori = Grid(Scene::kTori);
  static const std::vector<uint8_t> cubes = Grid(Scene::kCubes);
  static const std::vector<uint8_t> cubes_idle_particles = Grid(Scene::kCubesIdleParticles);
  const std::vector<uint8_t>& file = row.scene == Scene::kTori    ? tori
                                     : row.scene == Scene::kCubes ? cubes
                                                                  : cubes_idle_particles;
  CClassRegistry& registry = CClassRegistry::Instance();
  static const bool registered = RegisterFormatClasses(registry) &&
                                 RegisterSceneClasses(registry) && RegisterRenderClasses(registry);
  if (!registered) {
    state.SkipWithError("classes not registered");
    return;
  }
  platform::gl::RuntimeOptions runtime =
      pair == Pair::kAccel ? platform::gl::RuntimeOptions{} : CRenderSystemWin::NoRuntime();
  runtime.allow_software = true;
  CRenderSystemWin system(platform::base::QueryCpuFeatures, runtime);
  system.Init();
  // The player turns on every instruction set the processor has unless its settings say
  // otherwise; so does this frame, except in the row of the plain variants.
  const bool simd = pair != Pair::kSoftPlain;
  system.RequestMmx(simd);
  system.RequestSse(simd);
  system.RequestSse2(simd);
  system.RequestAvx2(simd);
  if (pair == Pair::kAccel && !system.HasDirect3D()) {
    state.SkipWithError(("no accelerated runtime: " + system.GetRuntimeFailure()).c_str());
    system.Shutdown();
    return;
  }
  // kvx-play's size, quality and rate for the turning rows.
  const int width = row.turning ? 320 : kWidth;
  const int height = row.turning ? 240 : kHeight;
  const platform::window::WindowId window = platform::window::CreateWindow(0, 0, width, height);
  {
    CHeadlessEngine engine;
    engine.SetQualityMode(row.turning ? 0 : 1);
    engine.SetFrameRate(true, row.turning ? 30.0f : 60.0f);
    CRenderView* view = engine.CreateView(window, true, pair == Pair::kAccel ? 7 : 1);
    CExamineRecord record;
    engine.BeginLoad(0);
    tools::LoadObjectFile(*engine.GetContentRoot(), file, 65536);
    if (row.turning) engine.SetExamineRecord(&record);
    engine.EndLoad(true);
    if (row.turning) {
      engine.ResetForStart();
    } else {
      engine.SetInteractive(true);
    }
    engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    // The first attach chooses the presenter.
    engine.LockViewer();
    engine.ResizeView(view, width, height, false);
    engine.UnlockViewer();
    CRendererWin* renderer = view->GetRenderer();
    const CPresenter* active = renderer ? renderer->GetActivePresenter() : nullptr;
    const bool accelerated = active && active->GetCapabilities() == CPresenter::kDirect3D;
    const bool draw = state.range(0) != 0;
    if (!row.turning && !view->GetCamera()) {
      state.SkipWithError("the start camera is not the view's camera");
    } else if (accelerated != (pair == Pair::kAccel)) {
      state.SkipWithError(accelerated ? "the accelerated pair drew"
                                      : "the accelerated pair did not start");
    } else {
      // One frame first: devices make their buffers, tables and programs on first use.
      EngineUpdate(&engine, draw, true, true);
      auto* camera = dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName("camera"));
      const CMatrix4x4 place = camera ? camera->GetTransform() : CMatrix4x4{};
      int64_t frame = 0;
      auto move = [&] {
        if (row.turning) {
          // To and fro, so that the picture stays the same however many frames run; as
          // kvx-play's spin command turns it, under the viewer's lock.
          engine.LockViewer();
          record.axis = {0.0f, 1.0f, 0.0f};
          record.pending_angle += ((++frame & 1) ? 0.02f : -0.02f) / 4.0f;
          engine.UnlockViewer();
        } else if (row.moving && camera) {
          // A hundredth of the grid's spacing to and fro: nearly the same picture, all
          // its vertices new.
          CMatrix4x4 moved = place;
          moved.m[3] += (++frame & 1) ? 0.003f : 0.0f;
          camera->SetTransform(moved);
        }
      };
      // Then the frames that keep what still nodes draw (a group is kept once its inputs
      // held for two frames in a row), so that the timing starts in the steady state: the
      // library may otherwise report a first iteration that does the keeping alone.
      // kvx-play draws each update under the viewer's lock, with no forced redraw.
      const bool force = !row.turning;
      const auto update = [&] {
        if (row.turning) engine.LockViewer();
        const bool drawn = EngineUpdate(&engine, draw, force, true);
        if (row.turning) engine.UnlockViewer();
        return drawn;
      };
      for (int i = 0; i < kSettleFrames; ++i) {
        move();
        update();
      }
      // The library's rates divide by the main thread's processor time; these divide by
      // the wall time, which includes llvmpipe's thread.
      const auto start = std::chrono::steady_clock::now();
      for (auto _ : state) {
        move();
        if (row.pick) benchmark::DoNotOptimize(engine.PickNode(view, kWidth / 2, kHeight / 2));
        benchmark::DoNotOptimize(update());
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double fps = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
      state.counters["fps"] = fps;
      if (draw) {
        // The faces that passed the face test in one more frame, outside the timing.
        CRenderDevice* device = renderer->GetDevice();
        if (device) {
          const int before = device->GetFaceCount();
          const int64_t allocations = g_allocations.load();
          const uint64_t changes = CChunkObject::SceneChangeCount();
          // Counted as the timed frames were drawn: the moving camera moves on.
          move();
          if (row.pick) engine.PickNode(view, kWidth / 2, kHeight / 2);
          update();
          state.counters["allocations"] = static_cast<double>(g_allocations.load() - allocations);
          state.counters["scene_changes"] =
              static_cast<double>(CChunkObject::SceneChangeCount() - changes);
          state.counters["faces"] = static_cast<double>(device->GetFaceCount() - before);
        }
        const int64_t lit = LitPixels(window);
        if (lit == 0) state.SkipWithError("no pixel lit");
        // What the soft pair keeps of still groups between frames.
        state.counters["retained_mib"] = static_cast<double>(GetRetainedBytes()) / (1 << 20);
        state.counters["lit_pixels"] = static_cast<double>(lit);
        state.counters["pixels_per_second"] = static_cast<double>(lit) * fps;
      }
    }
    state.counters["nodes"] = static_cast<double>(engine.GetMeshNodes().size());
    state.counters["triangles"] = static_cast<double>(engine.GetMeshNodes().size()) *
                                  (row.scene == Scene::kTori ? kTriangles : kCubeTriangles);
  }
  platform::window::DestroyWindow(window);
  system.Shutdown();
}
// One row as the library names and runs it.
void Register(const char* name, Row row, int draw) {
  benchmark::RegisterBenchmark(name, BM_EngineFrame, row)
      ->Arg(draw)
      ->ArgName("draw")
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

const bool g_registered = [] {
  const struct {
    const char* name;
    Row row;
    int draw;
  } rows[] = {
      {"BM_EngineFrame/soft", {Scene::kTori, Pair::kSoft, false}, 1},
      {"BM_EngineFrame/soft_plain", {Scene::kTori, Pair::kSoftPlain, false}, 1},
      {"BM_EngineFrame/accel", {Scene::kTori, Pair::kAccel, false}, 1},
      {"BM_EngineFrame/soft_moving", {Scene::kTori, Pair::kSoft, true}, 1},
      {"BM_EngineFrame/soft", {Scene::kTori, Pair::kSoft, false}, 0},
      {"BM_EngineFrame/soft_plain_moving", {Scene::kTori, Pair::kSoftPlain, true}, 1},
      {"BM_EngineFrame/accel_moving", {Scene::kTori, Pair::kAccel, true}, 1},
      {"BM_EngineFrame/cubes_soft", {Scene::kCubes, Pair::kSoft, false}, 1},
      {"BM_EngineFrame/cubes_soft_plain", {Scene::kCubes, Pair::kSoftPlain, false}, 1},
      {"BM_EngineFrame/cubes_accel", {Scene::kCubes, Pair::kAccel, false}, 1},
      {"BM_EngineFrame/cubes_soft_moving", {Scene::kCubes, Pair::kSoft, true}, 1},
      {"BM_EngineFrame/cubes_soft_plain_moving", {Scene::kCubes, Pair::kSoftPlain, true}, 1},
      {"BM_EngineFrame/cubes_accel_moving", {Scene::kCubes, Pair::kAccel, true}, 1},
      {"BM_EngineFrame/cubes_soft_pick", {Scene::kCubes, Pair::kSoft, false, true}, 1},
      {"BM_EngineFrame/cubes_soft_pick_idle_particles",
       {Scene::kCubesIdleParticles, Pair::kSoft, false, true},
       1},
      {"BM_EngineFrame/cubes_soft_turning", {Scene::kCubes, Pair::kSoft, false, false, true}, 1},
      {"BM_EngineFrame/cubes_soft_plain_turning",
       {Scene::kCubes, Pair::kSoftPlain, false, false, true},
       1},
  };
  for (const auto& r : rows) Register(r.name, r.row, r.draw);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // llvmpipe reads its thread count when its first screen is made.
  setenv("LP_NUM_THREADS", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
