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
#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "platform/media/gstreamer_backend.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/media/wave_writer.h"
#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "player/format/tag.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"
#include "tools/common/command_line.h"
#include "testing/common/feed_producer.h"
#include "tools/common/play_script.h"
#include "tools/kvxf-dump/engine_dump.h"

namespace {

using plenar::tools::ParseLong;

namespace media = platform::media;

// Runs an object file's sounds through a headless engine and lists them, mixes them into a WAVE
// file or plays them aloud. One update step serves the three modes: it sets the manual clock if
// there is one, pumps the media control and updates the engine. list and render use a simulated
// backend on the manual clock, play uses GStreamer on the wall clock. The script is checked as a
// whole before the first update, and each command then runs just before its frame's update. The
// observers refer to locals of Main, so they are removed before those go.
const std::string kUsage =
    "usage: kvx-sound list [--block N] FILE\n"
    "       kvx-sound render [--fps R] [--seconds S] [--rate HZ] [--input SCRIPT] [--block N]\n"
    "                        FILE --out OUT.wav\n"
    "       kvx-sound play [--sink auto|fake] [--fps R] [--seconds S] [--input SCRIPT]\n"
    "                      [--block N] FILE\n"
    "  --fps R        updates per second, 1-1000 [30]\n"
    "  --seconds S    seconds to run, 1-3600 [10]; updates 1 .. floor(S x R)\n"
    "  --rate HZ      mixdown rate, 8000-96000 [44100]\n"
    "  --input SCRIPT lines '@F COMMAND ARGS': play NAME [FROM TO]; stop NAME;\n"
    "                 and kvx-play's: " + std::string(plenar::tools::kScriptCommandsHelp) + "\n"
    "  --block N      feed block size, 1-65536 [512]\n"
    "  --sink         GStreamer output: auto (exit 2 without one) or fake [auto]";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-sound: %s\n", message.c_str());
  return 1;
}


// The sound commands a script adds to the players' shared ones: "play NAME [FROM TO]",
// "stop NAME". "" when good, else the message.
std::string CheckSoundCommand(const plenar::tools::ScriptCommand& c) {
  // Only the success of the parse matters here, not the value. The limits match the uint32_t
  // range, so the conversions in Main can rely on them. A FROM without a TO makes two arguments
  // and is refused; whether a sound of that name exists is found out only when the command runs.
  long value = 0;
  if (c.name == "stop" && c.args.size() == 1) return "";
  if (c.name == "play" && c.args.size() == 1) return "";
  if (c.name == "play" && c.args.size() == 3 && ParseLong(c.args[1], 0, UINT32_MAX, &value) &&
      ParseLong(c.args[2], 0, UINT32_MAX, &value))
    return "";
  return c.name + " wants NAME" + (c.name == "play" ? " [FROM TO]" : "");
}

// Prints temporary paths as TEMP-k, k their place in the engine's list.
std::string Anonymise(std::string text, const std::vector<std::string>& temp_files) {
  // Temporary names differ from run to run, while their place in the list doesn't, so traces can
  // be compared: the first file prints as TEMP-0 wherever it occurs in the line.
  for (size_t k = 0; k < temp_files.size(); ++k) {
    for (size_t at; (at = text.find(temp_files[k])) != std::string::npos;)
      text.replace(at, temp_files[k].size(), "TEMP-" + std::to_string(k));
  }
  return text;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Fail(kUsage);
  const std::string mode = argv[1];
  if (mode == "--help" || mode == "-h") {
    std::printf("%s\n", kUsage.c_str());
    return 0;
  }
  // The mode is settled before the options because it decides which of them count: --rate and
  // --out only for render, --sink only for play, --input for both but not for list.
  if (mode != "list" && mode != "render" && mode != "play") return Fail(kUsage);
  long fps = 30, seconds = 10, rate = 44100, block = 512;
  std::string script_path, out_path, sink = "auto";
  const char* path = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that is the last word has no value and so matches no branch below. As it starts
    // with "--" it isn't taken for the file either, and ends in the usage message.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage.c_str());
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
  if (mode == "render") {
    if (std::string refusal = platform::base::OutputRefusal(out_path, platform::base::kWavOutput);
        !refusal.empty())
      return Fail(refusal);
  }
  // Frames count from 1 to this number: 3 seconds at 30 updates a second make 90.
  const long frames = seconds * fps;
  std::vector<plenar::tools::ScriptCommand> script;
  if (!script_path.empty() &&
      !plenar::tools::ReadPlayScript("kvx-sound", script_path, frames, &script))
    return 1;
  std::vector<uint8_t> file;
  if (std::string why; !platform::base::ReadInputBytes(path, &file, &why)) return Fail(why);

  const bool real_time = mode == "play";
  // A borrowed pointer, since the backend itself moves into the media control. It stays null in
  // play, and the code below tests it to tell whether beeps can be observed and a mixdown made.
  media::SimulatedBackend* simulated = nullptr;
  std::unique_ptr<media::MediaBackend> backend;
  if (real_time) {
    auto gst = std::make_unique<media::GStreamerBackend>(
        media::GStreamerOptions{sink == "fake" ? media::AudioSink::kFake : media::AudioSink::kAuto, false});
    // Status 2 lets a caller tell a machine without audio output from a run that failed with 1.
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
  // Installed before the engine is built and removed only after the engine is gone, as the
  // engine's sounds send their commands through it. The raw pointer kept above serves the pump and
  // the observers meanwhile.
  media::SetProcessMediaControl(std::move(control_owner));

  std::unique_ptr<platform::base::ManualClock> manual;
  if (!real_time) manual = std::make_unique<platform::base::ManualClock>(0);
  // now_ms and the sleep before each real-time frame both measure from this one instant, so
  // printed times and frame times share a zero.
  const auto start = std::chrono::steady_clock::now();
  auto now_ms = [&]() -> uint32_t {
    if (manual) return manual->Now();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start).count());
  };
  const platform::window::WindowId window = platform::window::CreateWindow(0, 0, 64, 48);
  int status = 0;
  {
    // The engine lives in a block of its own so that it is destroyed before the process's media
    // control and the window, both of which it uses.
    plenar::CHeadlessEngine engine;
    engine.SetFrameRate(true, static_cast<float>(fps));
    plenar::CRenderView* view = engine.CreateView(window, true, 1);
    plenar::CSoundManager* sounds = engine.GetSoundManager();
    if (!sounds || !engine.GetContentRoot() || !view) return Fail("out of memory");
    plenar::CExamineRecord record;
    plenar::tools::CScriptInput input(&engine, view, &record, window);
    sounds->SetNotifyWindow(window);
    std::mutex print_mutex;
    // The time is read under the lock, so lines come out whole and their times never run
    // backwards, even if an observer is called from another thread.
    auto print = [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(print_mutex);
      std::printf("%u\t%s\n", now_ms(), Anonymise(line, engine.GetTempFiles()).c_str());
    };
    // list sets none of these observers, which leaves its JSON as the only output.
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
    // The sink is needed in every mode, because it is what hands notices to the engine; only the
    // printing is left out for list. The line is printed before the engine gets the notice, so a
    // completion that the notice causes is printed after it. lparam holds two numbers:
    // 0x0000000200000001 prints as 1 and then 2.
    control->SetNotifySink([&](uint32_t w, uint32_t message, uint64_t wparam, uint64_t lparam) {
      if (mode != "list")
        print("notify\t" + std::to_string(static_cast<uint32_t>(lparam)) + "\t" +
              std::to_string(lparam >> 32) + "\t" + std::to_string(wparam));
      engine.OnMciNotify(w, message, wparam, lparam);
    });

    engine.BeginLoad(0);
    const int load_status =
        plenar::tools::LoadObjectFile(*engine.GetContentRoot(), file, static_cast<size_t>(block));
    // Nothing is listed, rendered or played then; the observers are still taken down below.
    if (!plenar::tools::LoadSucceeded(load_status))
      status = Fail(std::string(path) + ": " + plenar::tools::DescribeLoadStatus(load_status));
    // The navigation record as kvx-play gives it: to "01xx" files.
    if (file.size() >= 8 && file[4] == '0' && file[5] == '1') engine.SetExamineRecord(&record);
    engine.EndLoad(true);
    // Sounds play only in an interactive world.
    engine.SetInteractive(true);
    engine.ResetForStart();
    engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    // Checking everything first means that a mistake in a late line stops the run before any sound
    // has played. Only the first bad line is reported. The players' shared commands are checked by
    // the input object, the others as sound commands.
    for (const plenar::tools::ScriptCommand& c : script) {
      const std::string error = plenar::tools::CScriptInput::Knows(c.name) ? input.Check(c)
                                                                            : CheckSoundCommand(c);
      if (!error.empty()) {
        std::fprintf(stderr, "%s:%d: %s\n", script_path.c_str(), c.line, error.c_str());
        status = 1;
        break;
      }
    }

    auto update = [&](long frame) {
      // The time comes from the frame number and not from adding rounded steps, so rounding
      // doesn't build up: at 30 updates a second frame 1 is at 33 ms, frame 3 at 100 and frame 40
      // at 1333.
      if (manual) manual->Set(static_cast<uint32_t>(frame * 1000 / fps));
      // Pumping after the clock has moved and before the engine updates lets a play that ended by
      // this time have its notice handled in the same frame.
      control->Pump();
      engine.LockViewer();
      plenar::EngineUpdate(&engine, true, false, true);
      engine.UnlockViewer();
    };

    if (status != 0) {
      // The object did not load or the script is wrong: there is nothing to run.
    } else if (mode == "list") {
      // Sounds are opened during the first update, and the listing shows what opening finds out,
      // such as length and rate, so one update has to come first.
      update(1);
      std::printf("{\"load_status\": %d, \"sounds\": %s}\n", engine.GetContentRoot()->GetLoadStatus(),
                  plenar::tools::DumpSoundsJson(engine).c_str());
    } else {
      size_t next = 0;
      for (long frame = 1; frame <= frames && status == 0; ++frame) {
        // next only moves forward, so the commands have to be in frame order: one whose frame had
        // already passed would hold back all after it. Commands of the same frame run in the order
        // written.
        for (; next < script.size() && script[next].frame == frame; ++next) {
          const plenar::tools::ScriptCommand& c = script[next];
          if (plenar::tools::CScriptInput::Knows(c.name)) {
            input.Run(c, frame);
            continue;
          }
          plenar::CSoundObject* s = sounds->FindByName(c.args[0].c_str());
          if (!s) {
            std::fprintf(stderr, "kvx-sound: no sound \"%s\"\n", c.args[0].c_str());
            status = 1;
            break;
          }
          if (c.name == "play") {
            // Opening sets the range to the whole sound: open first, as the play action
            // does, so the range asked for is the one played.
            if (c.args.size() == 3 && (s->IsOpen() || s->OpenPlayer()))
              s->SetPlayRange(static_cast<uint32_t>(std::stoul(c.args[1])),
                              static_cast<uint32_t>(std::stoul(c.args[2])));
            // The play is only queued here and goes out in this frame's update. A "@3 play bell"
            // at 30 updates a second is therefore traced at 100 ms, not at frame 2's 66.
            sounds->QueueSoundPlay(s);
          } else {
            sounds->QueueSoundStop(s);
          }
        }
        // The break above leaves only the command loop. This one ends the run before the frame's
        // update, and with status set no WAVE file is written.
        if (status) break;
        if (real_time) {
          // Each frame waits for its own moment counted from the start, so the time spent in
          // updates doesn't add up. A frame that is already late goes on without waiting.
          std::this_thread::sleep_until(start + std::chrono::milliseconds(frame * 1000 / fps));
        }
        update(frame);
      }
      if (simulated && status == 0) {
        // Mixed and written a block at a time: the render holds a few seconds, not the hour.
        media::WaveWriter out;
        // Two channels of 16 bits. The mix runs to the clock's last frame: 3 seconds at 30 updates
        // a second end at 3000 ms, which is 24000 stereo frames at 8000 Hz.
        if (!out.Open(out_path, {2, static_cast<uint32_t>(rate), 16}) ||
            !simulated->MixdownTo(static_cast<uint32_t>(rate), now_ms(),
                                  [&](const int16_t* stereo, size_t frames) {
                                    // A stereo frame is two int16_t samples, hence 4 bytes.
                                    return out.Write(stereo, frames * 4);
                                  }) ||
            !out.Close()) {
          status = Fail("cannot write " + out_path);
        }
      }
    }
    // The control outlives this block, but the observers refer to the print function and its mutex
    // inside it. Those are destroyed before the engine, which was declared first, so a command
    // sent while the engine shuts down would otherwise reach an observer whose locals are gone.
    control->SetCommandObserver(nullptr);
    control->SetNotifySink(nullptr);
    sounds->SetCompletionObserver(nullptr);
    if (simulated) simulated->SetBeepObserver(nullptr);
  }
  // From here on neither control nor simulated may be used, as both point into what the process's
  // media control owned.
  media::SetProcessMediaControl(nullptr);
  platform::window::DestroyWindow(window);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-sound", argc, argv, Main);
}
