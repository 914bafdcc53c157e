// kvx-raster [--device soft|accel] [--egl LIBRARY] [--mode N] [--cpu LIST] OUTDIR:
// renders built-in scenes and writes one PNG per scene into OUTDIR:
//
//   cube, sphere        a textured cube and a Gouraud sphere: meshes with materials drawn
//                       by the mesh's own geometry stage
//   transparent         overlapping translucent quads, sorted back to front
//   checker             a large ground plane in perspective, clipped at the view volume;
//   checker-x2          the same supersampled, and
//   checker-stereo      the same seen by two eyes, merged into one picture
//   fill-rule           a fan and a strip whose shared edges must show no gap
//   depth               two quads crossing in depth
//   mode-NN             one quad per raster mode with a pixel program (24-27 standard,
//                       32-35 light-mapped, 40-43 dot3) with hand-built render states
//
// --device soft (the default) draws with the software render device. --device accel
// draws every scene but checker-stereo (its stereo mode is the software device's alone)
// with the accelerated device through its presenter into a memory window of the scene's
// size, and writes the window's picture; software renderers are allowed, and --egl names
// the EGL library (libEGL.so.1 by default). Without the accelerated device the run ends
// with status 3.
//
// --mode N renders only mode-N. --cpu LIST names the processor features the renderer may
// use: none (the default: the plain code), or a comma list of mmx, sse, sse2 and avx2; a listed
// feature that the processor lacks ends the run with status 3. Nothing depends on time
// or threads, so the software pictures are the same on every run; the build compares them
// with the goldens next to this file (golden/ for none, golden-mmx/ for mmx).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/output_file.h"
#include "platform/base/png_io.h"
#include "platform/base/program.h"
#include "player/render/render_device_d3d8.h"
#include "player/render/render_system_win.h"
#include "player/render/window_presenter_d3d8.h"
#include "tools/common/cpu_features.h"
#include "tools/common/usage.h"
#include "tools/kvx-raster/raster_scenes.h"

namespace {

using namespace plenar;
using tools::RasterScene;

bool WritePicture(const std::string& path, const uint32_t* pixels, int width, int height) {
  std::string error;
  if (!pixels || !platform::base::WritePng(
                     path, platform::base::PngFromPixels(pixels, width, height), &error)) {
    // The writer's reason names the file already.
    std::fprintf(stderr, "kvx-raster: %s\n",
                 error.empty() ? (path + ": no picture").c_str() : error.c_str());
    return false;
  }
  return true;
}

bool DrawSoft(const RasterScene& scene, const tools::RasterTextures& textures, int width,
              int height, const std::string& path) {
  tools::SoftSceneView view(width, height, scene.sampling, scene.stereo);
  view.SetBaseSize(scene.base_width, scene.base_height);
  scene.draw(view, textures, scene.mode);
  const CRasterTarget* target = view.target();
  if (target->GetWidth() != width || target->GetHeight() != height) {
    return WritePicture(path, nullptr, width, height);
  }
  return WritePicture(path, target->GetPixels(), width, height);
}

bool DrawAccelerated(CRenderSystemWin& system, const RasterScene& scene,
                     const tools::RasterTextures& textures, int width, int height,
                     const std::string& path) {
  auto presenter = std::make_unique<CWindowPresenterD3D8>();
  auto* device = new CRenderDeviceD3D8(
      [&system] { return system.CreateDirect3D(CRenderSystemWin::kDirect3DSdkVersion); });
  if (!device->Init()) {
    delete device;
    std::fprintf(stderr, "kvx-raster: %s: the accelerated device did not initialise\n",
                 path.c_str());
    return false;
  }
  presenter->SetDevice(device);
  // Pixel centres lie on integer coordinates on this device.
  tools::PresenterSceneView view(std::move(presenter), width, height, scene.sampling,
                                 scene.stereo, -0.5f);
  if (!view.attached()) return WritePicture(path, nullptr, width, height);
  view.SetBaseSize(scene.base_width, scene.base_height);
  view.SetDepthFromRhw(true);
  scene.draw(view, textures, scene.mode);
  if (!view.Present()) return WritePicture(path, nullptr, width, height);
  const std::vector<uint32_t> picture = view.Picture();
  if (picture.size() != static_cast<size_t>(width) * height) {
    return WritePicture(path, nullptr, width, height);
  }
  return WritePicture(path, picture.data(), width, height);
}

// --- Driver ---------------------------------------------------------------------------------

constexpr char kUsage[] =
    "usage: kvx-raster [--device soft|accel] [--egl LIBRARY] [--mode N] [--cpu LIST] OUTDIR\n";

int Usage(const std::string& why) { return plenar::tools::UsageError("kvx-raster", why, kUsage, 2); }

int Main(int argc, char** argv) {
  int only_mode = -1;
  std::string dir;
  tools::CpuFeatureList features;
  bool accelerated = false;
  platform::gl::RuntimeOptions runtime;
  runtime.allow_software = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (plenar::tools::IsHelpOption(arg)) return plenar::tools::PrintUsage(kUsage);
    if (arg == "--device" && i + 1 < argc) {
      const std::string device = argv[++i];
      if (device != "soft" && device != "accel") return Usage("unknown device " + device);
      accelerated = device == "accel";
    } else if (arg == "--egl" && i + 1 < argc) {
      runtime.library = argv[++i];
    } else if (arg == "--cpu" && i + 1 < argc) {
      if (!tools::ParseCpuFeatures(argv[++i], &features)) {
        std::fprintf(stderr, "kvx-raster: unknown processor feature list %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--mode" && i + 1 < argc) {
      char* end = nullptr;
      const long mode = std::strtol(argv[++i], &end, 10);
      bool known = false;
      for (int m : tools::RasterProgramModes()) known = known || m == mode;
      if (*end != '\0' || !known) {
        std::fprintf(stderr, "kvx-raster: raster mode %s has no pixel program\n", argv[i]);
        return 2;
      }
      only_mode = static_cast<int>(mode);
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg + "/";
    } else {
      return Usage("unexpected " + arg);
    }
  }
  // Twenty pictures are not dropped into whatever folder the shell is in.
  if (dir.empty()) return Usage("OUTDIR is needed");

  // The switches are set before any device exists: a raster context reads them once.
  // The runtime is opened only for the accelerated device.
  if (!accelerated) runtime.library = CRenderSystemWin::NoRuntime().library;
  static CRenderSystemWin render_system(platform::base::QueryCpuFeatures, runtime);
  render_system.Init();
  if (const char* missing = tools::RequestCpuFeatures(render_system, features)) {
    std::fprintf(stderr, "kvx-raster: processor feature not available: %s\n", missing);
    return 3;
  }
  if (accelerated && !render_system.HasDirect3D()) {
    std::fprintf(stderr, "kvx-raster: accelerated device unavailable: %s\n",
                 render_system.GetRuntimeFailure().c_str());
    return 3;
  }

  std::vector<const RasterScene*> drawn;
  for (const RasterScene& scene : tools::RasterScenes()) {
    if (only_mode >= 0 && scene.mode != only_mode) continue;
    // Stereo mode 2 is the software device's alone.
    if (accelerated && scene.stereo == 2) continue;
    drawn.push_back(&scene);
  }
  // Every picture's place is checked before any is drawn: a refused one leaves the folder
  // as it was.
  for (const RasterScene* scene : drawn) {
    const std::string refusal =
        platform::base::OutputRefusal(dir + scene->name + ".png", platform::base::kPngOutput);
    if (refusal.empty()) continue;
    std::fprintf(stderr, "kvx-raster: %s\n", refusal.c_str());
    return 1;
  }

  const tools::RasterTextures textures;
  bool ok = true;
  for (const RasterScene* drawn_scene : drawn) {
    const RasterScene& scene = *drawn_scene;
    const std::string path = dir + scene.name + ".png";
    ok = (accelerated ? DrawAccelerated(render_system, scene, textures, scene.base_width,
                                        scene.base_height, path)
                      : DrawSoft(scene, textures, scene.base_width, scene.base_height, path)) &&
         ok;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-raster", argc, argv, Main);
}
