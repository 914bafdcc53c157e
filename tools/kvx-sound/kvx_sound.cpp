// kvx-sound: the sounds of an object file, as a headless player hears them.
//
//   kvx-sound list FILE
//   kvx-sound render [--fps R] [--seconds S] [--rate HZ] [--input SCRIPT] FILE --out OUT.wav
//   kvx-sound play [--sink auto|fake] [--fps R] [--seconds S] [--input SCRIPT] FILE
//
// The file loads into a headless engine with one 64 x 48 view on a manual clock (render,
// list) or in real time (play); media-control notices go to the engine after each pump,
// before each update. render and play print one line per media command, notice,
// completion and beep, T being the clock in ms; temporary paths print as TEMP-k.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/media/gstreamer_backend.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/media/wave_writer.h"
#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/format/tag.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"
#include "tools/common/command_line.h"
#include "tools/common/feed_producer.h"
#include "tools/kvxf-dump/engine_dump.h"

namespace {

using plenar::tools::ParseLong;

namespace media = platform::media;

constexpr const char* kUsage =
    "usage: kvx-sound list [--block N] FILE\n"
    "       kvx-sound render [--fps R] [--seconds S] [--rate HZ] [--input SCRIPT] [--block N]\n"
    "                        FILE --out OUT.wav\n"
    "       kvx-sound play [--sink auto|fake] [--fps R] [--seconds S] [--input SCRIPT]\n"
    "                      [--block N] FILE\n"
    "  --fps R        updates per second, 1-1000 [30]\n"
    "  --seconds S    seconds to run, 1-3600 [10]; updates 1 .. floor(S x R)\n"
    "  --rate HZ      mixdown rate, 8000-96000 [44100]\n"
    "  --input SCRIPT lines '@F play NAME [FROM TO]' and '@F stop NAME'\n"
    "  --block N      feed block size, 1-65536 [512]\n"
    "  --sink         GStreamer output: auto (exit 2 without one) or fake [auto]";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-sound: %s\n", message.c_str());
  return 1;
}


struct Command {
  long frame = 0;
  bool play = false;
  std::string name;
  long from = -1, to = -1;
};

bool ReadScript(const std::string& path, long frames, std::vector<Command>* out) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "kvx-sound: cannot open %s\n", path.c_str());
    return false;
  }
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text[first] == '#') continue;
    std::istringstream words(text.substr(first));
    std::string at, verb;
    std::vector<std::string> args;
    words >> at >> verb;
    for (std::string w; words >> w;) args.push_back(w);
    Command c;
    const bool frame_ok = at.size() >= 2 && at[0] == '@' && ParseLong(at.substr(1), 1, frames, &c.frame);
    c.play = verb == "play";
    bool ok = frame_ok && (verb == "play" || verb == "stop") && !args.empty();
    if (ok) c.name = args[0];
    if (ok && c.play && args.size() == 3)
      ok = ParseLong(args[1], 0, UINT32_MAX, &c.from) && ParseLong(args[2], 0, UINT32_MAX, &c.to);
    else if (ok)
      ok = args.size() == 1;
    if (!ok) {
      std::fprintf(stderr, "%s:%d: expected '@F play NAME [FROM TO]' or '@F stop NAME' (1 <= F <= %ld)\n",
                   path.c_str(), line, frames);
      return false;
    }
    out->push_back(c);
  }
  return true;
}


// Prints temporary paths as TEMP-k, k their place in the engine's list.
std::string Anonymise(std::string text, const std::vector<std::string>& temp_files) {
  for (size_t k = 0; k < temp_files.size(); ++k) {
    for (size_t at; (at = text.find(temp_files[k])) != std::string::npos;)
      text.replace(at, temp_files[k].size(), "TEMP-" + std::to_string(k));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail(kUsage);
  const std::string mode = argv[1];
  if (mode == "--help" || mode == "-h") {
    std::printf("%s\n", kUsage);
    return 0;
  }
  if (mode != "list" && mode != "render" && mode != "play") return Fail(kUsage);
  long fps = 30, seconds = 10, rate = 44100, block = 512;
  std::string script_path, out_path, sink = "auto";
  const char* path = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    } else if (arg == "--fps" && has_value) {
      if (!ParseLong(argv[++i], 1, 1000, &fps)) return Fail("--fps wants 1 to 1000");
    } else if (arg == "--seconds" && has_value) {
      if (!ParseLong(argv[++i], 1, 3600, &seconds)) return Fail("--seconds wants 1 to 3600");
    } else if (arg == "--rate" && has_value && mode == "render") {
      if (!ParseLong(argv[++i], 8000, 96000, &rate)) return Fail("--rate wants 8000 to 96000");
    } else if (arg == "--input" && has_value && mode != "list") {
      script_path = argv[++i];
    } else if (arg == "--out" && has_value && mode == "render") {
      out_path = argv[++i];
    } else if (arg == "--sink" && has_value && mode == "play") {
      sink = argv[++i];
      if (sink != "auto" && sink != "fake") return Fail("--sink wants auto or fake");
    } else if (arg == "--block" && has_value) {
      if (!ParseLong(argv[++i], 1, 65536, &block)) return Fail("--block wants 1 to 65536");
    } else if (!path && !arg.starts_with("--")) {
      path = argv[i];
    } else {
      return Fail(kUsage);
    }
  }
  if (!path) return Fail(kUsage);
  if (mode == "render" && out_path.empty()) return Fail("render wants --out OUT.wav");
  const long frames = seconds * fps;
  std::vector<Command> script;
  if (!script_path.empty() && !ReadScript(script_path, frames, &script)) return 1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(std::string("cannot open ") + path);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const bool real_time = mode == "play";
  media::SimulatedBackend* simulated = nullptr;
  std::unique_ptr<media::MediaBackend> backend;
  if (real_time) {
    auto gst = std::make_unique<media::GStreamerBackend>(
        media::GStreamerOptions{sink == "fake" ? media::AudioSink::kFake : media::AudioSink::kAuto, false});
    if (!gst->HasAudioOutput()) {
      std::fprintf(stderr, "kvx-sound: no audio output\n");
      return 2;
    }
    backend = std::move(gst);
  } else {
    auto sim = std::make_unique<media::SimulatedBackend>();
    simulated = sim.get();
    backend = std::move(sim);
  }
  auto control_owner = std::make_unique<media::MediaControl>(std::move(backend));
  media::MediaControl* control = control_owner.get();
  media::SetProcessMediaControl(std::move(control_owner));

  std::unique_ptr<platform::base::ManualClock> manual;
  if (!real_time) manual = std::make_unique<platform::base::ManualClock>(0);
  const auto start = std::chrono::steady_clock::now();
  auto now_ms = [&]() -> uint32_t {
    if (manual) return manual->Now();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start).count());
  };
  const platform::window::WindowId window = platform::window::CreateWindow(0, 0, 64, 48);
  int status = 0;
  {
    plenar::CHeadlessEngine engine;
    engine.SetFrameRate(true, static_cast<float>(fps));
    engine.CreateView(window, true, 1);
    plenar::CSoundManager* sounds = engine.GetSoundManager();
    if (!sounds || !engine.GetContentRoot()) return Fail("out of memory");
    sounds->SetNotifyWindow(window);
    std::mutex print_mutex;
    auto print = [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(print_mutex);
      std::printf("%u\t%s\n", now_ms(), Anonymise(line, engine.GetTempFiles()).c_str());
    };
    if (mode != "list") {
      control->SetCommandObserver([&](std::string_view command, uint32_t error, std::string_view ret) {
        print("mci\t" + std::string(command) + "\t" + std::to_string(error) + "\t" + std::string(ret));
      });
      sounds->SetCompletionObserver([&](plenar::CSoundObject* sound) {
        print(std::string("complete\t") + (sound->GetName() ? sound->GetName() : ""));
      });
      if (simulated)
        simulated->SetBeepObserver([&](uint32_t, uint32_t hz, uint32_t ms) {
          print("beep\t" + std::to_string(hz) + "\t" + std::to_string(ms));
        });
    }
    control->SetNotifySink([&](uint32_t w, uint32_t message, uint64_t wparam, uint64_t lparam) {
      if (mode != "list")
        print("notify\t" + std::to_string(static_cast<uint32_t>(lparam)) + "\t" +
              std::to_string(lparam >> 32) + "\t" + std::to_string(wparam));
      engine.OnMciNotify(w, message, wparam, lparam);
    });

    engine.BeginLoad(0);
    plenar::tools::LoadObjectFile(*engine.GetContentRoot(), file, static_cast<size_t>(block));
    engine.EndLoad(true);
    // Sounds play only in an interactive world.
    engine.SetInteractive(true);
    engine.ResetForStart();
    engine.StartStop(true, false);

    auto update = [&](long frame) {
      if (manual) manual->Set(static_cast<uint32_t>(frame * 1000 / fps));
      control->Pump();
      engine.LockViewer();
      plenar::EngineUpdate(&engine, true, false, true);
      engine.UnlockViewer();
    };

    if (mode == "list") {
      update(1);
      std::printf("{\"load_status\": %d, \"sounds\": %s}\n", engine.GetContentRoot()->GetLoadStatus(),
                  plenar::tools::DumpSoundsJson(engine).c_str());
    } else {
      size_t next = 0;
      for (long frame = 1; frame <= frames; ++frame) {
        for (; next < script.size() && script[next].frame == frame; ++next) {
          const Command& c = script[next];
          plenar::CSoundObject* s = sounds->FindByName(c.name.c_str());
          if (!s) {
            std::fprintf(stderr, "kvx-sound: no sound \"%s\"\n", c.name.c_str());
            status = 1;
            break;
          }
          if (c.play) {
            if (c.from >= 0) s->SetPlayRange(static_cast<uint32_t>(c.from), static_cast<uint32_t>(c.to));
            sounds->QueueSoundPlay(s);
          } else {
            sounds->QueueSoundStop(s);
          }
        }
        if (status) break;
        if (real_time) {
          std::this_thread::sleep_until(start + std::chrono::milliseconds(frame * 1000 / fps));
        }
        update(frame);
      }
      if (simulated && status == 0) {
        const std::vector<int16_t> mix = simulated->Mixdown(static_cast<uint32_t>(rate), now_ms());
        media::WaveWriter out;
        if (!out.Open(out_path, {2, static_cast<uint32_t>(rate), 16}) ||
            !out.Write(mix.data(), mix.size() * 2) || !out.Close()) {
          status = Fail("cannot write " + out_path);
        }
      }
    }
    control->SetCommandObserver(nullptr);
    control->SetNotifySink(nullptr);
    sounds->SetCompletionObserver(nullptr);
    if (simulated) simulated->SetBeepObserver(nullptr);
  }
  media::SetProcessMediaControl(nullptr);
  platform::window::DestroyWindow(window);
  return status;
}
