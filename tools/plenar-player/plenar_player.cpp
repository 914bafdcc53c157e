// plenar-player: runs players as the control does, without the control: each player is
// bound to a window of its own, fed an object file in blocks and run on the frame pulse,
// and what it posts to its window is printed.
//
//   plenar-player [options] FILE
//
// Headless (the default) the clock and the frame timer are manual: each pulse advances the
// clock by 17 ms, waits until every engine thread waits again and then handles the posted
// messages. Frames, timers and sounds all run on that clock, and a pulse of the load waits
// until the loaders have taken in what was fed, so a run is repeatable. --window shows the
// players in GTK windows on real time, where the windows' mouse and key messages reach the
// players as the control passes them; the file is fed whole (unless --block gives a
// download's pace) and the windows stay until closed, or for --pulses or --timeout-ms when
// given.
//
// Output lines: "P MSG W L" for each message a player posted, in arrival order (texts as
// JSON), "P refused" for a refused block, "P dialog MESSAGE OPTIONS CHOICE" for a dialog,
// "P png PATH" for a written frame; at the end "P frames N", "P status S" and "pulses T".
// In windows a status text or cursor line is printed only when it changes.
// Exit status 0; 1 for bad arguments, an unreadable file or one that did not load; 2 for
// --window without a display; 3 when --timeout-ms ran out.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file_bytes.h"
#include "platform/base/png_io.h"
#include "platform/base/program.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/window/backend.h"
#include "platform/window/cursors.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/host/error_dialog.h"
#include "player/host/frame_timer.h"
#include "player/host/java_viewer.h"
#include "player/host/loader_thread.h"
#include "player/host/settings.h"
#include "player/host/window_hook_registry.h"
#include "player/render/render_system_win.h"
#include "tools/common/command_line.h"
#include "testing/common/feed_producer.h"
#include "tools/kvxf-dump/object_dump.h"

namespace {

namespace pw = platform::window;
using plenar::tools::ParseLong;

const char kUsage[] =
    "usage: plenar-player [options] FILE\n"
    "  --window            GTK windows on real time (exit 2 without a display)\n"
    "  --parent XID        with --window: inside this XEmbed socket\n"
    "  --players N         players, 1-8 [1]\n"
    "  --size WxH          window client size, 1-4096 each [320x240]\n"
    "  --block N           feed block size, 1-65536 [512; --window: the whole file]\n"
    "  --pulses N          pulses after every player posted 2124, 0-100000 [30;\n"
    "                      --window: until every window is closed]\n"
    "  --png LIST          frames written: last, all, none or K,K,... [last; --window\n"
    "                      without --pulses: none]\n"
    "  --out DIR           where pP-KKKK.png files go [.]\n"
    "  --input SCRIPT      lines 'K move X Y', 'K down|up X Y left|right|middle [shift]\n"
    "                      [ctrl]', 'K key down|up VK' for player 0 before pulse K,\n"
    "                      counted as --png counts (headless)\n"
    "  --dialog CHOICE     a dialog's answer: an option id or default [default]\n"
    "  --view-finished     draw only once the object is loaded\n"
    "  --timeout-ms N      give up after N ms of real time, exit 3 [20000; --window:\n"
    "                      none]; a --window run without --pulses ends then, exit 0,\n"
    "                      once its objects have loaded";

int Fail(const std::string& message) {
  std::fprintf(stderr, "plenar-player: %s\n", message.c_str());
  return 1;
}

struct InputLine {
  long pulse = 0;
  std::string action;  // move, down, up, keydown, keyup
  int32_t x = 0, y = 0;
  uint8_t button = 0;
  int32_t navigation = 0;
  int32_t key = 0;
};

// Shift with Ctrl moves, Shift zooms, Ctrl turns about the view axis; none: the default.
int32_t NavigationOf(bool shift, bool ctrl) {
  if (shift && ctrl) return 3;
  if (shift) return 4;
  if (ctrl) return 2;
  return 0;
}

bool ReadInput(const std::string& path, std::vector<InputLine>* out) {
  // Regular files only: a FIFO or a device would block the open for ever.
  const std::optional<std::vector<uint8_t>> bytes = platform::base::ReadRegularFileBytes(path);
  if (!bytes) {
    std::fprintf(stderr, "plenar-player: cannot open %s\n", path.c_str());
    return false;
  }
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#') continue;
    InputLine line;
    long v = 0, x = 0, y = 0;
    bool ok = w.size() >= 2 && ParseLong(w[0], 1, 1000000, &line.pulse);
    if (ok && w[1] == "move") {
      ok =
          w.size() == 4 && ParseLong(w[2], -32768, 32767, &x) && ParseLong(w[3], -32768, 32767, &y);
      line.action = "move";
    } else if (ok && (w[1] == "down" || w[1] == "up")) {
      ok =
          w.size() >= 5 && ParseLong(w[2], -32768, 32767, &x) && ParseLong(w[3], -32768, 32767, &y);
      line.action = w[1];
      if (ok) {
        line.button = w[4] == "left" ? 2 : w[4] == "right" ? 1 : w[4] == "middle" ? 4 : 0;
        ok = line.button != 0;
      }
      bool shift = false, ctrl = false;
      for (size_t i = 5; ok && i < w.size(); ++i) {
        if (w[i] == "shift")
          shift = true;
        else if (w[i] == "ctrl")
          ctrl = true;
        else
          ok = false;
      }
      line.navigation = NavigationOf(shift, ctrl);
    } else if (ok && w[1] == "key") {
      ok = w.size() == 4 && (w[2] == "down" || w[2] == "up") && ParseLong(w[3], 1, 255, &v);
      line.action = "key" + w[2];
      line.key = static_cast<int32_t>(v);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "%s:%d: bad input line\n", path.c_str(), number);
      return false;
    }
    line.x = static_cast<int32_t>(x);
    line.y = static_cast<int32_t>(y);
    out->push_back(line);
  }
  return true;
}

std::string Text(const std::optional<std::string>& text) {
  return text ? plenar::tools::JsonString(*text) : "null";
}

// A player as the tool drives it: the dialogs print and answer as --dialog says.
class CToolPlayer : public plenar::CJavaViewer {
 public:
  CToolPlayer(int index, plenar::CFrameTimer* timer, const std::string* choice)
      : CJavaViewer(timer, nullptr), index_(index), choice_(choice) {}

  int ShowChoiceDialog(int message_id, int option1, int option2, int option3) override {
    std::string options;
    int wanted = 0;
    for (int option : {option1, option2, option3}) {
      if (option == 0) continue;
      options += (options.empty() ? "" : ",") + std::to_string(option);
      if (*choice_ == std::to_string(option)) wanted = option;
    }
    // The dialog itself answers: the radio of the wanted option is checked at "Continue".
    plenar::ErrorDialogResponder previous =
        plenar::SetErrorDialogResponder([wanted](const plenar::ErrorDialogModel& model) {
          for (const auto& o : model.options) {
            if (o.string_id == wanted) return o.control;
          }
          return model.checked_control;
        });
    const int answer = CJavaViewer::ShowChoiceDialog(message_id, option1, option2, option3);
    plenar::SetErrorDialogResponder(previous);
    std::printf("%d dialog %d %s %d\n", index_, message_id, options.c_str(), answer);
    return answer;
  }

 private:
  int index_;
  const std::string* choice_;
};

struct Player {
  std::unique_ptr<CToolPlayer> viewer;
  pw::WindowId window = 0;
  bool refused = false;
  bool loaded = false;
  bool load_failed = false;  // the load ended without an object (its status says why)
  bool running = false;  // the control's state: running once the scene is loaded
  bool closed = false;   // the user closed its window
  uint8_t held = 0;
  // A shown window's status text and cursor are posted as the pointer moves and on every
  // frame while it rests over the view; their lines are printed only when they change, so
  // the output stays readable.
  bool states_changes_only = false;
  std::map<uint32_t, std::string> last_state_line;
};

// Messages that say what the window shows now (status text, cursor) rather than an event.
bool IsStateMessage(uint32_t message) {
  return message == plenar::kMsgStatusText || message == plenar::kMsgStandardCursor ||
         message == plenar::kMsgImageCursor;
}

std::vector<Player>* g_players = nullptr;

// The buttons of a mouse message's MK_ bits as the player counts them; left and right
// together count as the middle button.
uint8_t ButtonsOf(uint64_t bits) {
  const bool left = bits & pw::kMkLButton, right = bits & pw::kMkRButton;
  if (left && right) return 4;
  return static_cast<uint8_t>((left ? 2 : 0) | (right ? 1 : 0) | (bits & pw::kMkMButton ? 4 : 0));
}

// The control's way back from a lost capture: the player forgets it, the cursor returns to
// the anchor and shows, and navigation stops following the mouse.
void RestoreCapture(Player& p) {
  if (!p.viewer->IsMouseCaptured()) return;
  p.viewer->ClearMouseCaptured();
  const pw::Point anchor = p.viewer->GetCaptureAnchor();
  pw::SetCursorPos(anchor.x, anchor.y);
  pw::ShowCursor(true);
  p.viewer->StopNavigationMotions();
}

// What the control does with the window's own input (a shown window): mouse and keys to
// the player. True when the message was one of them.
bool HandleInput(Player& p, uint32_t message, uint64_t wparam, int64_t lparam) {
  const int32_t x = static_cast<int16_t>(lparam & 0xFFFF);
  const int32_t y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  const int32_t navigation = NavigationOf(wparam & pw::kMkShift, wparam & pw::kMkControl);
  switch (message) {
    case pw::kWmMouseMove:
      p.viewer->OnMouseMove(x, y, ButtonsOf(wparam), navigation);
      return true;
    case pw::kWmLButtonDown:
    case pw::kWmRButtonDown:
    case pw::kWmMButtonDown:
      p.viewer->OnMouseDown(x, y, ButtonsOf(wparam), navigation);
      return true;
    case pw::kWmLButtonUp:
    case pw::kWmRButtonUp:
    case pw::kWmMButtonUp:
      p.viewer->OnMouseUp(x, y, ButtonsOf(wparam));
      return true;
    case pw::kWmSetCursor:
      if (p.running && p.viewer->GetCursorSet()) p.viewer->GetCursorSet()->ApplyCursor();
      return true;
    case pw::kWmMouseLeave:
      if (p.running) p.viewer->ClearMouseMoved();
      return true;
    case pw::kWmCancelMode:
      if (p.running) {
        pw::ReleaseCapture();
        RestoreCapture(p);
      }
      return true;
    case pw::kWmCaptureChanged:
      if (p.running && p.viewer->GetButtons() != 0) {
        p.viewer->OnMouseUp(p.viewer->GetLastX(), p.viewer->GetLastY(), 0);
        RestoreCapture(p);
      }
      return true;
    case pw::kWmKeyDown:
      // Auto-repeats and the modifier keys themselves are not the engine's.
      if (!p.running || (lparam & (int64_t{1} << 30)) || wparam == 16 || wparam == 17 ||
          wparam == 20) {
        return true;
      }
      p.viewer->OnKeyDown(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
      return true;
    case pw::kWmKeyUp:
      if (p.running) p.viewer->OnKeyUp(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
      return true;
    default:
      return false;
  }
}

// What the control does with a player's message, and its line.
int64_t PlayerProc(int index, pw::WindowId window, uint32_t message, uint64_t wparam,
                   int64_t lparam) {
  Player& p = (*g_players)[static_cast<size_t>(index)];
  if (HandleInput(p, message, wparam, lparam)) return 0;
  // Closing a window ends the run once every window is closed; the window itself goes
  // with the player at the end.
  if (message == pw::kWmClose) {
    p.closed = true;
    return 0;
  }
  // A sound's end, posted by the media control to the player's window: the engine replays
  // a loop or fires the sound's completion.
  if (message == platform::media::kMciNotifyMessage) {
    if (p.viewer) p.viewer->OnWindowMessage(window, message, wparam, lparam);
    return 1;
  }
  if (message < plenar::kMsgLoadFinished || message > plenar::kMsgCaptureEnds)
    return pw::DefWindowProc(window, message, wparam, lparam);
  const pw::Payload* payload = pw::CurrentPayload();
  std::optional<std::string> first, second;
  if (payload) {
    first = payload->first;
    second = payload->second;
  }
  std::string line = std::to_string(index) + " " + std::to_string(message) + " ";
  switch (message) {
    case plenar::kMsgShowDocument:
      line += Text(first) + " " + Text(second);
      break;
    case plenar::kMsgStatusText:
    case plenar::kMsgSendMessage:
    case plenar::kMsgOpenObject:
    case plenar::kMsgDownload:
      line += std::to_string(wparam) + " " + Text(second);
      break;
    default:
      line += std::to_string(wparam) + " " + std::to_string(lparam);
      break;
  }
  std::string* last =
      p.states_changes_only && IsStateMessage(message) ? &p.last_state_line[message] : nullptr;
  if (!last || *last != line) std::printf("%s\n", line.c_str());
  if (last) *last = std::move(line);
  plenar::CCursorSet* cursors = p.viewer->GetCursorSet();
  switch (message) {
    case plenar::kMsgLoadFinished:
      p.loaded = true;
      break;
    case plenar::kMsgLoadAborted:
      p.load_failed = true;
      break;
    case plenar::kMsgSceneLoaded:
      p.running = true;
      break;
    case plenar::kMsgStandardCursor:
      if (p.running && cursors) cursors->SelectCursor(static_cast<int>(lparam), wparam != 0);
      break;
    case plenar::kMsgImageCursor:
      if (p.running && cursors)
        cursors->SelectImageCursor(static_cast<int32_t>(lparam), wparam != 0);
      break;
    case plenar::kMsgCaptureBegins:
      pw::ShowCursor(false);
      break;
    case plenar::kMsgCaptureEnds:
      pw::ShowCursor(true);
      break;
    default:
      break;
  }
  return 0;
}

void HandleMessages() {
  pw::Message m;
  while (pw::PeekWindowMessage(&m, 1)) pw::DispatchMessage(m);
}

// Whether a player's loader has taken in every byte fed so far and waits for more, or has
// ended: until then the load is still working on real time. A loader woken by the end of
// the data is not idle, even before its thread runs: it has the load's end still to do.
bool LoaderIdle(const Player& p) {
  plenar::CLoaderThread* loader = p.viewer->GetLoader();
  if (p.refused || !loader || loader->HasEnded()) return true;
  auto* feed_loader = dynamic_cast<plenar::CFeedLoaderThread*>(loader);
  if (!feed_loader) return true;
  return feed_loader->GetFeed()->IsReaderWaiting();
}

int Main(int argc, char** argv) {
  long players = 1, width = 320, height = 240, block = 512, pulses = 30, timeout_ms = 20000;
  unsigned long long parent = 0;
  bool window_mode = false, view_finished = false;
  bool block_given = false, pulses_given = false, timeout_given = false, png_given = false;
  std::string png = "last", out_dir = ".", input_path, dialog = "default";
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    } else if (arg == "--window") {
      window_mode = true;
    } else if (arg == "--parent" && has_value) {
      char* end = nullptr;
      parent = std::strtoull(argv[++i], &end, 0);
      if (!end || *end || parent == 0) return Fail("--parent wants an X11 window id");
    } else if (arg == "--players" && has_value) {
      if (!ParseLong(argv[++i], 1, 8, &players)) return Fail("--players wants 1 to 8");
    } else if (arg == "--size" && has_value) {
      if (!plenar::tools::ParseSize(argv[++i], 4096, &width, &height))
        return Fail("--size wants WxH, 1 to 4096 each");
    } else if (arg == "--block" && has_value) {
      if (!ParseLong(argv[++i], 1, 65536, &block)) return Fail("--block wants 1 to 65536");
      block_given = true;
    } else if (arg == "--pulses" && has_value) {
      if (!ParseLong(argv[++i], 0, 100000, &pulses)) return Fail("--pulses wants 0 to 100000");
      pulses_given = true;
    } else if (arg == "--png" && has_value) {
      png = argv[++i];
      png_given = true;
    } else if (arg == "--out" && has_value) {
      out_dir = argv[++i];
    } else if (arg == "--input" && has_value) {
      input_path = argv[++i];
    } else if (arg == "--dialog" && has_value) {
      dialog = argv[++i];
      long id = 0;
      if (dialog != "default" && !ParseLong(dialog, 1, 65535, &id))
        return Fail("--dialog wants an option id or default");
    } else if (arg == "--view-finished") {
      view_finished = true;
    } else if (arg == "--timeout-ms" && has_value) {
      if (!ParseLong(argv[++i], 1, 86400000, &timeout_ms))
        return Fail("--timeout-ms wants 1 to 86400000");
      timeout_given = true;
    } else if (!path && !arg.starts_with("--")) {
      path = argv[i];
    } else {
      return Fail(kUsage);
    }
  }
  if (!path) return Fail(kUsage);
  if (parent && !window_mode) return Fail("--parent needs --window");
  if (window_mode && !input_path.empty()) return Fail("--input is for headless runs");
  // A window run is the user's: a local file is fed as fast as it is read, and the
  // windows stay until closed (or the time asked for passes). --block and --pulses keep
  // a download's pace and a counted run.
  const bool until_closed = window_mode && !pulses_given;
  const bool untimed = window_mode && !timeout_given;
  if (until_closed && !png_given) png = "none";
  std::set<long> shots;
  bool all_shots = png == "all", last_shot = png == "last";
  if (!all_shots && !last_shot && png != "none") {
    std::istringstream items(png);
    for (std::string item; std::getline(items, item, ',');) {
      long k = 0;
      if (!ParseLong(item, 1, 100000, &k)) return Fail("--png wants last, all, none or K,K,...");
      shots.insert(k);
    }
  }
  std::vector<InputLine> input;
  if (!input_path.empty() && !ReadInput(input_path, &input)) return 1;
  const std::optional<std::vector<uint8_t>> read = platform::base::ReadRegularFileBytes(path);
  if (!read) return Fail(std::string("cannot open ") + path);
  const std::vector<uint8_t>& file = *read;
  if (window_mode && !block_given)
    block = static_cast<long>(std::clamp<size_t>(file.size(), 1, size_t{1} << 30));
  if (window_mode && !pw::SelectBackend(pw::Backend::kGtk)) {
    std::fprintf(stderr, "plenar-player: no display\n");
    return 2;
  }

  // The control's set-up of the process.
  std::unique_ptr<platform::base::ManualClock> clock;
  if (!window_mode) {
    clock = std::make_unique<platform::base::ManualClock>(0);
    // Sounds play on the manual clock too; their notices are posted at each pulse.
    platform::media::SetProcessMediaControl(std::make_unique<platform::media::MediaControl>(
        std::make_unique<platform::media::SimulatedBackend>()));
  }
  plenar::CFrameTimer manual_timer(plenar::CFrameTimer::Source::kManual);
  plenar::CFrameTimer* timer = window_mode ? &plenar::ProcessFrameTimer() : &manual_timer;
  plenar::ProcessHookRegistry().Setup();
  plenar::CRenderSystemWin render_system(platform::base::QueryCpuFeatures,
                                         plenar::CRenderSystemWin::NoRuntime());
  render_system.Init();
  plenar::ApplyCpuFeatureSettings();

  std::vector<Player> list(static_cast<size_t>(players));
  g_players = &list;
  for (int i = 0; i < players; ++i) {
    Player& p = list[static_cast<size_t>(i)];
    p.states_changes_only = window_mode;
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    if (!window_mode)
      p.window = pw::CreateWindow(0, 0, w, h);
    else if (parent)
      p.window = pw::CreateEmbeddedWindow(parent, w, h);
    else
      p.window = pw::CreateTopLevelWindow(40 + 24 * i, 40 + 24 * i, w, h, "plenar-player");
    if (p.window == 0) return Fail("cannot make a window");
    pw::SetWindowProc(p.window, pw::MakeWndProc([i](pw::WindowId wnd, uint32_t message,
                                                    uint64_t wparam, int64_t lparam) {
                        return PlayerProc(i, wnd, message, wparam, lparam);
                      }));
    p.viewer = std::make_unique<CToolPlayer>(i, timer, &dialog);
    if (!p.viewer->IsValid()) return Fail("out of memory");
    p.viewer->AttachWindow(p.window, false, true);
    p.viewer->SetTimeEnabled(!view_finished);
    p.viewer->SetAntiAliasingAndDelay(0, 1000.0f);
    p.viewer->SetProgressBarColour(0xFFFFFF);
    p.viewer->SetProgressBarEnabled(true);
    p.viewer->StartEngine();
    p.viewer->CreateLoader(false);
  }

  const auto start = std::chrono::steady_clock::now();
  const auto timed_out = [&] {
    return !untimed &&
           std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms);
  };
  const auto all_closed = [&] {
    for (const Player& p : list)
      if (!p.closed) return false;
    return true;
  };
  const auto pulse = [&] {
    if (window_mode) {
      pw::RunEventsFor(plenar::kFramePeriodMs);
    } else {
      clock->Advance(plenar::kFramePeriodMs);
      timer->PulseAndSettle();
      platform::media::ProcessMediaControl().Pump();
    }
    HandleMessages();
  };

  // Each engine thread draws its first frame as it starts, on its own time: the data is
  // fed only once every player waits for the pulse, so that what the loads post is taken
  // on the same pulses on every run, however fast the machine (a small file could
  // otherwise end its load before or after that first frame).
  if (!window_mode) {
    while (manual_timer.RefCount() < static_cast<int>(list.size()) && !timed_out())
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    manual_timer.WaitUntilAllWaiting();
  }

  size_t fed = 0;
  bool ended = false;
  long total = 0;
  int status = 0;
  // Loading: one block to every player per turn, then a pulse.
  for (;;) {
    if (timed_out()) {
      status = 3;
      break;
    }
    if (fed < file.size()) {
      const size_t n = std::min(file.size() - fed, static_cast<size_t>(block));
      for (size_t i = 0; i < list.size(); ++i) {
        Player& p = list[i];
        if (p.refused) continue;
        if (!p.viewer->AppendObjectData(file.data() + fed, static_cast<int32_t>(n))) {
          std::printf("%zu refused\n", i);
          p.refused = true;
          p.viewer->AbortObjectData();
        }
      }
      fed += n;
    } else if (!ended) {
      for (Player& p : list) {
        if (!p.refused) p.viewer->EndObjectData();
      }
      ended = true;
    }
    // On the manual clock a load takes the pulses its blocks take, however fast the
    // machine reads them: the clock waits for the loaders.
    if (!window_mode) {
      for (const Player& p : list) {
        while (!LoaderIdle(p) && !timed_out()) {
          HandleMessages();
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      }
    }
    pulse();
    ++total;
    if (window_mode && all_closed()) break;
    bool all = ended;
    for (const Player& p : list) all = all && (p.refused || p.loaded || p.load_failed);
    if (all) break;
  }

  size_t next_input = 0;
  for (long k = 1; status == 0 && (until_closed || k <= pulses); ++k) {
    if (window_mode && all_closed()) break;
    if (timed_out()) {
      // The time asked for a window run that stays has passed: the run is done.
      if (!until_closed) status = 3;
      break;
    }
    for (; next_input < input.size() && input[next_input].pulse <= k; ++next_input) {
      const InputLine& line = input[next_input];
      if (line.pulse != k) continue;
      Player& p = list[0];
      if (line.action == "move") {
        p.viewer->OnMouseMove(line.x, line.y, p.held, 0);
      } else if (line.action == "down") {
        p.held = static_cast<uint8_t>(p.held | line.button);
        p.viewer->OnMouseDown(line.x, line.y, p.held, line.navigation);
      } else if (line.action == "up") {
        p.held = static_cast<uint8_t>(p.held & ~line.button);
        p.viewer->OnMouseUp(line.x, line.y, p.held);
      } else if (line.action == "keydown") {
        p.viewer->OnKeyDown(line.key, 1);
      } else {
        p.viewer->OnKeyUp(line.key, static_cast<int32_t>(0xC0000001u));
      }
    }
    pulse();
    ++total;
    if (!(all_shots || shots.count(k) || (last_shot && !until_closed && k == pulses))) continue;
    for (size_t i = 0; i < list.size(); ++i) {
      // A player whose object did not load has nothing to show.
      if (!plenar::tools::LoadSucceeded(list[i].viewer->GetLoadResult())) continue;
      pw::Rect client;
      pw::GetClientRect(list[i].window, &client);
      const std::vector<uint32_t> picture =
          window_mode ? pw::ReadBackWindow(list[i].window) : pw::GetPicture(list[i].window);
      char name[64];  // room for any player index and pulse number
      std::snprintf(name, sizeof(name), "p%zu-%04ld.png", i, k);
      const std::string file_path = out_dir + "/" + name;
      std::string error;
      if (picture.size() != static_cast<size_t>(client.right) * client.bottom ||
          !platform::base::WritePng(
              file_path,
              platform::base::PngFromPixels(picture.data(), static_cast<uint32_t>(client.right),
                                            static_cast<uint32_t>(client.bottom)),
              &error)) {
        // The writer's reason names the file already.
        std::fprintf(stderr, "plenar-player: %s\n",
                     error.empty() ? (file_path + ": no picture").c_str() : error.c_str());
        status = 1;
        continue;
      }
      std::printf("%zu png %s\n", i, file_path.c_str());
    }
  }

  for (size_t i = 0; i < list.size(); ++i) {
    list[i].viewer->ReleaseJava();
    HandleMessages();
    std::printf("%zu frames %d\n", i, list[i].viewer->GetFrameCount());
    const int load_result = list[i].viewer->GetLoadResult();
    std::printf("%zu status %d\n", i, load_result);
    if (!plenar::tools::LoadSucceeded(load_result) && status == 0) {
      std::fprintf(stderr, "plenar-player: %s: %s\n", path,
                   plenar::tools::DescribeLoadStatus(load_result).c_str());
      status = 1;
    }
  }
  std::printf("pulses %ld\n", total);
  if (status == 3) std::fprintf(stderr, "plenar-player: timed out after %ld ms\n", timeout_ms);
  list.clear();
  render_system.Shutdown();
  return std::fflush(stdout) == 0 ? status : Fail("cannot write standard output");
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("plenar-player", argc, argv, Main);
}
