// kvx-play: plays an object file as a headless player does and writes frames as PNGs.
//
//   kvx-play [options] FILE
//
// A memory window on a display of the chosen depth shows one view of a headless engine
// with fixed-rate frames on a manual clock. As a host does, it gives its default examine
// record (the navigation record) only to "01xx" files; --navigation gives it to any file,
// so that a file without interactivity is seen through it. A script feeds input and navigation at given frames. Every
// update prints a line; exit status 0 when all updates ran and every PNG was written.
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
#include "platform/window/window_system.h"
#include "player/behaviour/key_trigger_map.h"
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
#include "player/scene/number_text.h"
#include "player/scene/scene_classes.h"
#include "tools/common/command_line.h"
#include "tools/common/feed_producer.h"
#include "tools/kvxf-dump/object_dump.h"
#include "tools/png-io/png_io.h"

namespace {

using plenar::tools::ParseLong;

namespace win = platform::window;

constexpr const char* kUsage =
    "usage: kvx-play [options] FILE\n"
    "  --size WxH          window client size, 1-4096 each [320x240]\n"
    "  --depth 8|16|24|32  display depth [32]\n"
    "  --sampling auto|1|2 adaptive refinement, plain or 2 x 2 supersampled [auto]\n"
    "  --fps R             frames per second, 1-1000 [30]\n"
    "  --frames N          updates to run, 1-100000 [1]\n"
    "  --every K           write every K-th frame (1-N)\n"
    "  --shots F,F,...     also write these frames\n"
    "  --out DIR           where frame-FFFF.png files go [.]\n"
    "  --input SCRIPT      lines '@F COMMAND ARGS': move X Y; down X Y BUTTON; up X Y BUTTON\n"
    "                      (left|right|middle); key down|up NAME; spin AX AY AZ A; zoom Z;\n"
    "                      pan DX DY; background RRGGBB; stereo; arcball NAME|off;\n"
    "                      resize W H\n"
    "  --interactive       make the object interactive after loading\n"
    "  --accelerated       draw with the accelerated device where it works (software\n"
    "                      renderers allowed); prints 'renderer accel' or 'renderer soft'\n"
    "  --navigation        give the examine record to any file, not only to \"01xx\" files\n"
    "  --bounds            draw every node's bounding box\n"
    "  --block N           feed block size, 1-65536 [512]";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-play: %s\n", message.c_str());
  return 1;
}


// A finite decimal: digits with an optional sign, point and fraction, read with the
// number helpers so that no locale enters.
bool ParseFinite(const std::string& text, float* out) {
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  *out = plenar::ParseFloat(text.c_str());
  return std::isfinite(*out);
}

std::string FloatText(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

struct Command {
  int line = 0;
  long frame = 0;
  std::string name;
  std::vector<std::string> args;
  std::string rest;  // the text after "key down|up "
};

uint8_t ButtonBit(const std::string& name) {
  if (name == "left") return 2;
  if (name == "right") return 1;
  if (name == "middle") return 4;
  return 0;
}

// Checks the command's arguments; an empty answer is success.
std::string Check(const Command& c, plenar::CHeadlessEngine& engine) {
  const auto count = [&](size_t n) { return c.args.size() == n; };
  long value = 0;
  float f = 0;
  const auto int16 = [&](const std::string& s) { return ParseLong(s, -32768, 32767, &value); };
  if (c.name == "move") {
    if (!count(2) || !int16(c.args[0]) || !int16(c.args[1])) return "move wants X Y";
  } else if (c.name == "down" || c.name == "up") {
    if (!count(3) || !int16(c.args[0]) || !int16(c.args[1]) || !ButtonBit(c.args[2])) {
      return c.name + " wants X Y left|right|middle";
    }
  } else if (c.name == "key") {
    if (c.args.empty() || (c.args[0] != "down" && c.args[0] != "up") || c.rest.empty()) {
      return "key wants down|up NAME";
    }
    plenar::CKeyTriggerMap* keys = engine.GetKeyMap();
    if (!keys || !keys->FindByName(c.rest.c_str())) return "unknown key '" + c.rest + "'";
  } else if (c.name == "spin") {
    if (!count(4)) return "spin wants AX AY AZ A";
    for (const std::string& a : c.args) {
      if (!ParseFinite(a, &f)) return "spin wants finite numbers";
    }
  } else if (c.name == "zoom") {
    if (!count(1) || !ParseFinite(c.args[0], &f)) return "zoom wants a finite number";
  } else if (c.name == "pan") {
    if (!count(2) || !ParseFinite(c.args[0], &f) || !ParseFinite(c.args[1], &f)) {
      return "pan wants DX DY";
    }
  } else if (c.name == "background") {
    if (!count(1) || c.args[0].size() != 6 ||
        c.args[0].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return "background wants RRGGBB";
    }
  } else if (c.name == "stereo") {
    if (!count(0)) return "stereo takes no arguments";
  } else if (c.name == "arcball") {
    if (!count(1)) return "arcball wants NAME or off";
  } else if (c.name == "resize") {
    if (!count(2) || !ParseLong(c.args[0], 1, 4096, &value) ||
        !ParseLong(c.args[1], 1, 4096, &value)) {
      return "resize wants W H (1-4096)";
    }
  } else {
    return "unknown command '" + c.name + "'";
  }
  return "";
}

// Reads the script; false with "SCRIPT:LINE: message" printed.
bool ReadScript(const std::string& path, long frames, std::vector<Command>* out) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "kvx-play: cannot open %s\n", path.c_str());
    return false;
  }
  std::string text;
  int line_number = 0;
  while (std::getline(in, text)) {
    ++line_number;
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text[first] == '#') continue;
    std::istringstream words(text.substr(first));
    std::string at;
    Command c;
    c.line = line_number;
    words >> at >> c.name;
    if (at.size() < 2 || at[0] != '@' || !ParseLong(at.substr(1), 1, frames, &c.frame) ||
        c.name.empty()) {
      std::fprintf(stderr, "%s:%d: expected '@F COMMAND' with 1 <= F <= %ld\n", path.c_str(),
                   line_number, frames);
      return false;
    }
    std::string word;
    while (words >> word) c.args.push_back(word);
    if (c.name == "key" && !c.args.empty()) {
      const size_t at_kind = text.find(c.args[0], text.find("key") + 3);
      size_t start = text.find_first_not_of(" \t", at_kind + c.args[0].size());
      if (start != std::string::npos) {
        c.rest = text.substr(start);
        while (!c.rest.empty() && (c.rest.back() == '\r' || c.rest.back() == ' '))
          c.rest.pop_back();
      }
    }
    out->push_back(std::move(c));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long width = 320, height = 240, depth = 32, fps = 30, frames = 1, every = 0, block = 512;
  int quality = 0;
  std::set<long> shots;
  std::string out_dir = ".", script_path;
  bool interactive = false;
  bool navigation = false;
  bool accelerated = false;
  bool bounds = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    } else if (arg == "--size" && has_value) {
      const std::string_view v = argv[++i];
      const size_t x = v.find('x');
      if (x == std::string_view::npos || !ParseLong(v.substr(0, x), 1, 4096, &width) ||
          !ParseLong(v.substr(x + 1), 1, 4096, &height)) {
        return Fail("--size wants WxH, 1 to 4096 each");
      }
    } else if (arg == "--depth" && has_value) {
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
    } else if (arg == "--block" && has_value) {
      if (!ParseLong(argv[++i], 1, 65536, &block)) return Fail("--block wants 1 to 65536");
    } else if (!path && !arg.starts_with("--")) {
      path = argv[i];
    } else {
      return Fail(kUsage);
    }
  }
  if (!path) return Fail(kUsage);
  if (every > frames) return Fail("--every wants 1 to N");
  std::vector<Command> script;
  if (!script_path.empty() && !ReadScript(script_path, frames, &script)) return 1;

  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(std::string("cannot open ") + path);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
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
  platform::base::ManualClock clock(0);
  win::SetDisplayDepth(static_cast<int>(depth));
  const win::WindowId window =
      win::CreateWindow(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
  int status = 0;
  {
    plenar::CHeadlessEngine engine;
    engine.SetQualityMode(static_cast<int16_t>(quality));
    engine.SetFrameRate(true, static_cast<float>(fps));
    plenar::CRenderView* view = engine.CreateView(window, true, accelerated ? 7 : 1);
    plenar::CExamineRecord record;
    engine.BeginLoad(0);
    plenar::CContentRoot* root = engine.GetContentRoot();
    if (!root || !view) return Fail("out of memory");
    plenar::tools::LoadObjectFile(*root, file, static_cast<size_t>(block));
    if (navigation || (file.size() >= 8 && file[4] == '0' && file[5] == '1'))
      engine.SetExamineRecord(&record);
    engine.EndLoad(true);
    if (interactive) engine.SetInteractive(true);
    root->SetShowBounds(bounds);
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
      std::printf("renderer %s\n",
                  active && active->GetCapabilities() == plenar::CPresenter::kDirect3D ? "accel"
                                                                                       : "soft");
    }
    std::printf("load status %d version %s interactive %s\n", root->GetLoadStatus(),
                version.c_str(), engine.IsInteractive() ? "yes" : "no");
    if (!version.starts_with("01")) {
      engine.ResetForStart();
      engine.StartStop(true, false);
    }
    for (const Command& c : script) {
      const std::string error = Check(c, engine);
      if (!error.empty()) {
        std::fprintf(stderr, "%s:%d: %s\n", script_path.c_str(), c.line, error.c_str());
        win::DestroyWindow(window);
        return 1;
      }
    }

    uint8_t held = 0;
    size_t next = 0;
    for (long frame = 1; frame <= frames; ++frame) {
      for (; next < script.size() && script[next].frame < frame; ++next) {
      }
      for (; next < script.size() && script[next].frame == frame; ++next) {
        const Command& c = script[next];
        const auto arg16 = [&](size_t i) {
          return static_cast<int16_t>(std::atoi(c.args[i].c_str()));
        };
        const auto argf = [&](size_t i) { return plenar::ParseFloat(c.args[i].c_str()); };
        if (c.name == "move") {
          engine.HoverPosition().Store(arg16(0), arg16(1));
          engine.PostMouseMove(view, arg16(0), arg16(1), held);
        } else if (c.name == "down") {
          const uint8_t bit = ButtonBit(c.args[2]);
          if (held & bit) continue;
          engine.LockViewer();
          plenar::CPropertyObject* hit = engine.PickNode(view, arg16(0), arg16(1));
          engine.UnlockViewer();
          std::string name = "-";
          if (hit) name = hit->GetName() ? plenar::tools::JsonString(hit->GetName()) : "null";
          std::printf("pick %ld %d %d %s\n", frame, arg16(0), arg16(1), name.c_str());
          held |= bit;
          engine.PostMouseDown(view, arg16(0), arg16(1), bit, held);
        } else if (c.name == "up") {
          const uint8_t bit = ButtonBit(c.args[2]);
          if (!(held & bit)) continue;
          held &= static_cast<uint8_t>(~bit);
          engine.PostMouseUp(view, arg16(0), arg16(1), bit, bit);
        } else if (c.name == "key") {
          plenar::CKeyEntry* key = engine.GetKeyMap()->FindByName(c.rest.c_str());
          if (c.args[0] == "down")
            engine.PostKeyDown(key);
          else
            engine.PostKeyUp(key);
        } else {
          engine.LockViewer();
          if (c.name == "spin") {
            record.axis = {argf(0), argf(1), argf(2)};
            record.pending_angle += argf(3) / 4.0f;
          } else if (c.name == "zoom") {
            record.zoom = argf(0);
          } else if (c.name == "pan") {
            *record.centring.ElementAt(0, 3) += argf(0);
            *record.centring.ElementAt(1, 3) += argf(1);
          } else if (c.name == "background") {
            record.background_colour =
                static_cast<uint32_t>(std::strtoul(c.args[0].c_str(), nullptr, 16));
            record.background_changed = true;
          } else if (c.name == "stereo") {
            engine.RequestStereoToggle();
          } else if (c.name == "arcball") {
            plenar::CPropertyObject* target =
                c.args[0] == "off" || !engine.GetRootNode()
                    ? nullptr
                    : engine.GetRootNode()->FindByName(c.args[0].c_str());
            engine.SetArcballTarget(dynamic_cast<plenar::CTransformObject*>(target));
            engine.SetArcballBound(engine.GetArcballTarget() != nullptr);
          } else if (c.name == "resize") {
            const int32_t w = std::atoi(c.args[0].c_str()), h = std::atoi(c.args[1].c_str());
            win::ResizeWindow(window, w, h);
            engine.ResizeView(view, w, h, false);
          }
          engine.UnlockViewer();
        }
      }
      clock.Set(static_cast<uint32_t>(frame * 1000 / fps));
      engine.LockViewer();
      const bool drawn = plenar::EngineUpdate(&engine, true, false, true);
      engine.UnlockViewer();
      std::printf("frame %ld time %s %s", frame, FloatText(engine.GetWorldTime()).c_str(),
                  drawn ? "drawn" : "idle");
      if ((every > 0 && frame % every == 0) || shots.count(frame) || frame == frames) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame-%04ld.png", frame);
        const std::string png = out_dir + "/" + name;
        win::Rect client;
        win::GetClientRect(window, &client);
        const std::vector<uint32_t> picture = win::GetPicture(window);
        std::string error;
        if (!plenar::tools::WritePng(
                png, plenar::tools::PngFromPixels(picture.data(), client.right, client.bottom),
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
  win::DestroyWindow(window);
  render_system.Shutdown();
  return std::fflush(stdout) == 0 ? status : Fail("cannot write standard output");
}
