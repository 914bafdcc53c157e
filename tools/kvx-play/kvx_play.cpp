// kvx-play: plays an object file as a headless player does and writes frames as PNGs.
//
//   kvx-play [options] FILE
//
// A memory window on a display of the chosen depth shows one view of a headless engine
// with fixed-rate frames on a manual clock. As a host does, it gives its default examine
// record (the navigation record) only to "01xx" files; --navigation gives it to any file,
// so that a file without interactivity is seen through it. A script feeds input and navigation at given frames. Every
// update prints a line; exit status 0 when all updates ran and every PNG was written, 3
// when --cpu lists a feature the processor lacks.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file_bytes.h"
#include "platform/base/png_io.h"
#include "platform/base/program.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_layer_services.h"
#include "player/engine/render_view.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/format/tag.h"
#include "player/render/render_classes.h"
#include "player/render/render_system_win.h"
#include "player/render/renderer.h"
#include "player/scene/scene_classes.h"
#include "player/sound/sound_manager.h"
#include "tools/common/command_line.h"
#include "tools/common/cpu_features.h"
#include "testing/common/feed_producer.h"
#include "tools/common/play_script.h"
#include "tools/kvxf-dump/object_dump.h"

namespace {

using plenar::tools::ParseLong;

namespace win = platform::window;

// A std::string rather than a literal because the help texts for script commands and processor
// features are joined in while it is built.
const std::string kUsage =
    "usage: kvx-play [options] FILE\n"
    "  --size WxH          window client size, 1-4096 each [320x240]\n"
    "  --depth 8|16|24|32  display depth [32]\n"
    "  --sampling auto|1|2 adaptive refinement, plain or 2 x 2 supersampled [auto]\n"
    "  --fps R             frames per second, 1-1000 [30]\n"
    "  --frames N          updates to run, 1-100000 [1]\n"
    "  --every K           write every K-th frame (1-N)\n"
    "  --shots F,F,...     also write these frames\n"
    "  --out DIR           where frame-FFFF.png files go [.]\n"
    "  --input SCRIPT      lines '@F COMMAND ARGS': " +
    std::string(plenar::tools::kScriptCommandsHelp) +
    "\n"
    "  --interactive       make the object interactive after loading\n"
    "  --accelerated       draw with the accelerated device where it works (software\n"
    "                      renderers allowed); prints 'renderer accel' or 'renderer soft'\n"
    "  --navigation        give the examine record to any file, not only to \"01xx\" files\n"
    "  --bounds            draw every node's bounding box\n"
    "  --block N           feed block size, 1-65536 [512]\n"
    "  --cpu LIST          processor features the software renderer may use: " +
    std::string(plenar::tools::kCpuFeaturesHelp) + " [none]";

// Returns 1 so that a caller can report and leave in one statement. A caller that needs another
// exit status ignores the result, as the processor feature check does with 3.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-play: %s\n", message.c_str());
  return 1;
}


// The shortest text that reads back as the same float, independent of the locale: 0.1f gives
// "0.1". std::to_chars writes no terminator, so the string is cut at result.ptr.
std::string FloatText(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

// Goes from options to script to file before any window or engine exists, so bad arguments or an
// unreadable file end the run early. The engine then lives in an inner block: on every return from
// there it is destroyed before the window and the render system, which belong to the outer scope.
int Main(int argc, char** argv) {
  long width = 320, height = 240, depth = 32, fps = 30, frames = 1, every = 0, block = 512;
  int quality = 0;
  std::set<long> shots;
  std::string out_dir = ".", script_path;
  bool interactive = false;
  bool navigation = false;
  bool accelerated = false;
  bool bounds = false;
  plenar::tools::CpuFeatureList cpu;  // none: the plain code, as golden pictures were made
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that comes last without its value matches none of the branches that need one and
    // ends in the usage error.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage.c_str());
      return 0;
    } else if (arg == "--size" && has_value) {
      if (!plenar::tools::ParseSize(argv[++i], 4096, &width, &height))
        return Fail("--size wants WxH, 1 to 4096 each");
    } else if (arg == "--depth" && has_value) {
      // The range alone would let 12 through; the remainder test leaves only the four whole-byte
      // depths.
      if (!ParseLong(argv[++i], 8, 32, &depth) || depth % 8)
        return Fail("--depth wants 8, 16, 24 or 32");
    } else if (arg == "--sampling" && has_value) {
      const std::string_view v = argv[++i];
      if (v == "auto")
        quality = 0;
      else if (v == "1")
        quality = 1;
      else if (v == "2")
        quality = 2;
      else
        return Fail("--sampling wants auto, 1 or 2");
    } else if (arg == "--fps" && has_value) {
      if (!ParseLong(argv[++i], 1, 1000, &fps)) return Fail("--fps wants 1 to 1000");
    } else if (arg == "--frames" && has_value) {
      if (!ParseLong(argv[++i], 1, 100000, &frames)) return Fail("--frames wants 1 to 100000");
    } else if (arg == "--every" && has_value) {
      if (!ParseLong(argv[++i], 1, 100000, &every)) return Fail("--every wants 1 to N");
    } else if (arg == "--shots" && has_value) {
      std::string list = argv[++i];
      std::istringstream items(list);
      std::string item;
      while (std::getline(items, item, ',')) {
        long f = 0;
        if (!ParseLong(item, 1, 100000, &f)) return Fail("--shots wants frame numbers");
        // Repeated frames merge in the set. A number above --frames is accepted and simply never
        // comes up in the frame loop.
        shots.insert(f);
      }
    } else if (arg == "--out" && has_value) {
      out_dir = argv[++i];
    } else if (arg == "--input" && has_value) {
      script_path = argv[++i];
    } else if (arg == "--interactive") {
      interactive = true;
    } else if (arg == "--accelerated") {
      accelerated = true;
    } else if (arg == "--navigation") {
      navigation = true;
    } else if (arg == "--bounds") {
      bounds = true;
    } else if (arg == "--cpu" && has_value) {
      if (!plenar::tools::ParseCpuFeatures(argv[++i], &cpu))
        return Fail(std::string("unknown processor feature list ") + argv[i]);
    } else if (arg == "--block" && has_value) {
      if (!ParseLong(argv[++i], 1, 65536, &block)) return Fail("--block wants 1 to 65536");
    } else if (!path && !arg.starts_with("--")) {
      // The first argument without a leading "--" is the file; a second one falls through to the
      // usage error.
      path = argv[i];
    } else {
      return Fail(kUsage);
    }
  }
  if (!path) return Fail(kUsage);
  // Compared only now because --frames may follow --every on the command line. Without --every the
  // value is 0, which passes and means no periodic pictures.
  if (every > frames) return Fail("--every wants 1 to N");
  std::vector<plenar::tools::ScriptCommand> script;
  if (!script_path.empty() &&
      !plenar::tools::ReadPlayScript("kvx-play", script_path, frames, &script))
    return 1;

  std::vector<uint8_t> file;
  if (std::string why; !platform::base::ReadInputBytes(path, &file, &why)) return Fail(why);
  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry) ||
      !plenar::RegisterRenderClasses(registry)) {
    return Fail("out of memory");
  }
  plenar::InstallRenderLayerServices();
  // The accelerated runtime is opened only when asked for.
  platform::gl::RuntimeOptions runtime =
      accelerated ? platform::gl::RuntimeOptions{} : plenar::CRenderSystemWin::NoRuntime();
  runtime.allow_software = true;
  plenar::CRenderSystemWin render_system(platform::base::QueryCpuFeatures, runtime);
  render_system.Init();
  // Status 3, as kvx-raster's: a test can tell a missing feature from a failure.
  if (const char* missing = plenar::tools::RequestCpuFeatures(render_system, cpu)) {
    Fail(std::string("processor feature not available: ") + missing);
    return 3;
  }
  // Time stands still except where the frame loop sets it, so the printed times follow from the
  // frame number and --fps, not from the speed of the machine.
  platform::base::ManualClock clock(0);
  // Sounds play on the manual clock too.
  namespace media = platform::media;
  media::SetProcessMediaControl(
      std::make_unique<media::MediaControl>(std::make_unique<media::SimulatedBackend>()));
  // Set before the window is created, so that the window comes up on a display of the chosen
  // depth.
  win::SetDisplayDepth(static_cast<int>(depth));
  const win::WindowId window =
      win::CreateWindow(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
  // However the run ends, the window and the render system go after the engine.
  struct Cleanup {
    win::WindowId window;
    plenar::CRenderSystemWin& render_system;
    ~Cleanup() {
      win::DestroyWindow(window);
      render_system.Shutdown();
    }
  } cleanup{window, render_system};
  // Becomes 1 when a PNG cannot be written; the run still goes on to its last frame.
  int status = 0;
  {
    plenar::CHeadlessEngine engine;
    // A play's end reaches the engine as its window's notice would: a loop replays, a
    // sound that ends fires its completion.
    if (plenar::CSoundManager* sounds = engine.GetSoundManager()) sounds->SetNotifyWindow(window);
    // The lambda refers to the local engine, so the sink must be cleared on every way out of this
    // block, the early returns included. The destructor of sink_reset does that.
    media::ProcessMediaControl().SetNotifySink(
        [&engine](media::NotifyWindow w, uint32_t message, uint64_t wparam, uint64_t lparam) {
          engine.OnMciNotify(w, message, wparam, lparam);
        });
    // Goes before the engine does.
    struct SinkReset {
      ~SinkReset() { platform::media::ProcessMediaControl().SetNotifySink(nullptr); }
    } sink_reset;
    engine.SetQualityMode(static_cast<int16_t>(quality));
    engine.SetFrameRate(true, static_cast<float>(fps));
    plenar::CRenderView* view = engine.CreateView(window, true, accelerated ? 7 : 1);
    plenar::CExamineRecord record;
    engine.BeginLoad(0);
    plenar::CContentRoot* root = engine.GetContentRoot();
    // One test covers both pointers; the view is not used before this point.
    if (!root || !view) return Fail("out of memory");
    const int load_status = plenar::tools::LoadObjectFile(*root, file, static_cast<size_t>(block));
    if (!plenar::tools::LoadSucceeded(load_status))
      return Fail(std::string(path) + ": " + plenar::tools::DescribeLoadStatus(load_status));
    // Looks at the raw bytes of the file, and the size test comes first so that a short file is
    // not read past its end. Characters '0' and '1' at offsets 4 and 5 are enough; the last two
    // digits of the version do not matter.
    if (navigation || (file.size() >= 8 && file[4] == '0' && file[5] == '1'))
      engine.SetExamineRecord(&record);
    engine.EndLoad(true);
    if (interactive) engine.SetInteractive(true);
    root->SetShowBounds(bounds);
    // Five zeroed characters hold a four-character tag and its terminator.
    char version_text[5] = {};
    plenar::TagToString(root->GetFormatVersion(), version_text);
    const std::string version = version_text;
    if (accelerated) {
      // The first attach chooses the presenter (the first frame would make it).
      engine.LockViewer();
      engine.ResizeView(view, static_cast<int32_t>(width), static_cast<int32_t>(height), false);
      engine.UnlockViewer();
      const plenar::CRendererWin* renderer = view->GetRenderer();
      const plenar::CPresenter* active = renderer ? renderer->GetActivePresenter() : nullptr;
      // Without a renderer or an active presenter the answer is "soft", the same as for a
      // presenter with other capabilities.
      std::printf("renderer %s\n",
                  active && active->GetCapabilities() == plenar::CPresenter::kDirect3D ? "accel"
                                                                                       : "soft");
    }
    std::printf("load status %d version %s interactive %s\n", root->GetLoadStatus(),
                version.c_str(), engine.IsInteractive() ? "yes" : "no");
    // Files of other versions are reset and started explicitly, the reset first. A "01xx" file
    // skips both calls.
    if (!version.starts_with("01")) {
      engine.ResetForStart();
      engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    }
    plenar::tools::CScriptInput input(&engine, view, &record, window);
    // The whole script is checked before the first frame, so a bad command in a late frame ends
    // the run before any update line or picture comes out.
    for (const plenar::tools::ScriptCommand& c : script) {
      const std::string error = input.Check(c);
      if (!error.empty()) {
        std::fprintf(stderr, "%s:%d: %s\n", script_path.c_str(), c.line, error.c_str());
        win::DestroyWindow(window);
        return 1;
      }
    }

    // Index of the next command to run. It only moves forward, so the script has to be in frame
    // order: with commands for frames 5 and then 3, the second is reached after frame 5 has run
    // and is dropped at frame 6.
    size_t next = 0;
    for (long frame = 1; frame <= frames; ++frame) {
      for (; next < script.size() && script[next].frame < frame; ++next) {
      }
      // Commands of one frame run in script order, and before the clock moves, so they take effect
      // while the time is still that of the previous frame.
      for (; next < script.size() && script[next].frame == frame; ++next)
        input.Run(script[next], frame);
      // Computed from the frame number instead of adding a step each time, so rounding does not
      // build up: at 30 frames per second the clock reads 33, 66, 100. The largest value, 100000
      // frames at 1 per second, is 100000000 and fits.
      clock.Set(static_cast<uint32_t>(frame * 1000 / fps));
      // Comes after the clock is set and before the update, so that a sound which ends by this
      // frame's time can notify the engine before the frame is made.
      media::ProcessMediaControl().Pump();
      engine.LockViewer();
      const bool drawn = plenar::EngineUpdate(&engine, true, false, true);
      engine.UnlockViewer();
      // The line stays open here so that the PNG path can follow on it. The failure branch below
      // closes it before writing to standard error.
      std::printf("frame %ld time %s %s", frame, FloatText(engine.GetWorldTime()).c_str(),
                  drawn ? "drawn" : "idle");
      // The last frame is written whatever the options say, so a plain run still gives one
      // picture. With --frames 10 --every 4 --shots 5 the pictures are 4, 5, 8 and 10. The test
      // for every > 0 also keeps the remainder from dividing by zero.
      if ((every > 0 && frame % every == 0) || shots.count(frame) || frame == frames) {
        char name[32];
        // Four digits are a minimum width: frame 7 becomes frame-0007.png, while frame 100000
        // keeps its six digits and still fits the buffer.
        std::snprintf(name, sizeof(name), "frame-%04ld.png", frame);
        const std::string png = out_dir + "/" + name;
        win::Rect client;
        win::GetClientRect(window, &client);
        // Read after the viewer is unlocked and taken from the window itself, so the PNG shows
        // what the update left there. On an "idle" frame it is written all the same.
        const std::vector<uint32_t> picture = win::GetPicture(window);
        std::string error;
        if (!platform::base::WritePng(
                png, platform::base::PngFromPixels(picture.data(), client.right, client.bottom),
                &error)) {
          std::printf("\n");
          std::fprintf(stderr, "kvx-play: %s\n", error.c_str());
          status = 1;
          continue;
        }
        std::printf(" png %s", png.c_str());
      }
      std::printf("\n");
    }
  }
  // Printed lines may sit in the buffer until now, so a full disk or a closed pipe can first show
  // up in this flush. Such a failure gives status 1 even when every picture was written.
  return std::fflush(stdout) == 0 ? status : Fail("cannot write standard output");
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("kvx-play", argc, argv, Main); }
