// opc-sim [--da10] [--timeline FILE] [--log OUT] [--clock FILE]
//         --serve SOCKET | --register | --unregister
//
// --serve runs the simulation server on SOCKET until its timeline disconnects, it is
// told to stop (SIGTERM, SIGINT), or no client has been connected for 5 seconds (after
// the last one left, or since the start when none came). Timeline times count from the
// first subscription (the first data sink a client advises; until then the time is 0),
// so that the timeline follows what the client did however long starting and connecting
// took. With --clock, the time is not the machine's but the one a test client keeps in
// FILE (see platform/opc/client_clock.h), counted from its value at the first
// subscription, so that a loaded machine cannot move the timeline ahead of the client;
// a `slow` program's answers then wait for that clock too.
// SOCKET may name a stale socket, never another kind of file. Log lines are
// appended to the --log file. --register enters
// "Brindle.OpcSim.1" (DA 2.0) and "Brindle.OpcSim10.1" (DA 1.0 only) in the class
// registry with this program's path and the --timeline, --log and --clock given, so that a client
// starts it on demand; --unregister removes both.
//
// Exit: 0; 1 bad arguments or an unreadable or wrong timeline (its line named); 2 the
// socket cannot be served; 3 the registry refused.
#include <limits.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "platform/opc/activation.h"
#include "platform/opc/client_clock.h"
#include "platform/opc/sim_server.h"
#include "platform/opc/transport.h"
#include "tools/common/usage.h"

namespace {

using namespace platform::opc;

std::atomic<bool> g_stop{false};

constexpr auto kIdleExit = std::chrono::seconds(5);
constexpr uint64_t kLongestSleepMs = 50;

void OnSignal(int) { g_stop = true; }

constexpr char kUsage[] =
    "usage: opc-sim [--da10] [--timeline FILE] [--log OUT] [--clock FILE] "
    "--serve SOCKET | --register | --unregister\n";

int Usage(const char* what) { return plenar::tools::UsageError("opc-sim", what, kUsage); }

std::string OwnPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "opc-sim";
  return std::string(path, static_cast<size_t>(n));
}

std::string Quote(const std::string& word) { return "\"" + word + "\""; }

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

int Main(int argc, char** argv) {
  bool da10 = false, do_register = false, do_unregister = false;
  std::string timeline_path, log_path, clock_path, socket;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (plenar::tools::IsHelpOption(arg)) return plenar::tools::PrintUsage(kUsage);
    if (arg == "--da10") {
      da10 = true;
    } else if (arg == "--timeline") {
      if (!value(&timeline_path)) return Usage("--timeline needs a file");
    } else if (arg == "--log") {
      if (!value(&log_path)) return Usage("--log needs a file");
    } else if (arg == "--clock") {
      if (!value(&clock_path)) return Usage("--clock needs a file");
    } else if (arg == "--serve") {
      if (!value(&socket)) return Usage("--serve needs a socket path");
    } else if (arg == "--register") {
      do_register = true;
    } else if (arg == "--unregister") {
      do_unregister = true;
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  if (int(!socket.empty()) + int(do_register) + int(do_unregister) != 1)
    return Usage("give one of --serve, --register, --unregister");

  if (do_unregister) {
    const bool ok = UnregisterServerClass(kSimProgId, kSimClsid) &&
                    UnregisterServerClass(kSim10ProgId, kSim10Clsid);
    return ok ? 0 : 3;
  }
  if (do_register) {
    std::string command = Quote(OwnPath());
    if (!timeline_path.empty()) command += " --timeline " + Quote(Absolute(timeline_path));
    if (!log_path.empty()) command += " --log " + Quote(Absolute(log_path));
    if (!clock_path.empty()) command += " --clock " + Quote(Absolute(clock_path));
    return RegisterServerClass(SimServerClass(false, command)) &&
                   RegisterServerClass(SimServerClass(true, command))
               ? 0
               : 3;
  }

  Timeline timeline;
  if (!timeline_path.empty()) {
    std::string text, error;
    if (!platform::base::ReadInputText(timeline_path, &text, &error,
                                       platform::base::kMaxScriptBytes)) {
      std::fprintf(stderr, "opc-sim: %s\n", error.c_str());
      return 1;
    }
    if (!ParseTimeline(text, &timeline, &error)) {
      std::fprintf(stderr, "opc-sim: %s: %s\n", timeline_path.c_str(), error.c_str());
      return 1;
    }
  }
  std::unique_ptr<ClientClock> client_clock;
  if (!clock_path.empty()) {
    std::string error;
    client_clock = ClientClock::Open(clock_path, &error);
    if (!client_clock) {
      std::fprintf(stderr, "opc-sim: %s\n", error.c_str());
      return 1;
    }
  }
  FILE* log = nullptr;
  if (!log_path.empty()) {
    // Appended to: a program started again after its timeline disconnected keeps the
    // lines of the one before.
    if (std::string refusal = platform::base::OutputRefusal(log_path, platform::base::kTextOutput);
        !refusal.empty()) {
      std::fprintf(stderr, "opc-sim: %s\n", refusal.c_str());
      return 1;
    }
    log = std::fopen(log_path.c_str(), "a");
    if (!log) {
      std::fprintf(stderr, "opc-sim: cannot write %s\n", log_path.c_str());
      return 1;
    }
  }

  // Each client's calls run on a thread of its own; with an arena per thread what one
  // client frees would stay apart from the rest, and the program would grow with the
  // number of clients rather than with what they hold.
  mallopt(M_ARENA_MAX, 2);
  SimOptions options;
  options.da10_only = da10;
  SimServer server(std::move(timeline), options);
  if (log) {
    server.SetLog([log](const std::string& line) {
      std::fprintf(log, "%s\n", line.c_str());
      std::fflush(log);
    });
  }
  std::atomic<bool> disconnected{false};
  server.SetDisconnectHandler([&] { disconnected = true; });
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> subscribed{false};
  std::atomic<Clock::rep> start{0};
  std::atomic<uint32_t> client_start{0};
  server.SetSubscribedHandler([&] {
    start = Clock::now().time_since_epoch().count();
    if (client_clock) client_start = client_clock->Now();
    subscribed = true;
  });
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  // What the timeline does at 0 holds before the first client is answered.
  server.AdvanceTo(0);
  // A slow program answers that late on its timeline's clock: on the client's, only once
  // the client's time has moved on so far, however long the machine takes meanwhile.
  std::atomic<bool> stopping{false};
  auto answer_late = [&] {
    const uint32_t ms = server.SlowMs();
    if (ms == 0) return;
    if (!client_clock) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    const uint32_t from = client_clock->Now();
    while (!g_stop && !stopping && client_clock->Now() - from < ms)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  SocketServer listener(socket, server.ClassFactory(), answer_late);
  std::string error;
  if (!listener.Start(&error)) {
    std::fprintf(stderr, "opc-sim: %s\n", error.c_str());
    return 2;
  }
  auto idle_since = Clock::now();
  while (!g_stop && !disconnected) {
    const auto now = Clock::now();
    std::chrono::milliseconds elapsed{0};
    if (subscribed && client_clock) {
      elapsed = std::chrono::milliseconds(client_clock->Now() - client_start);
    } else if (subscribed) {
      elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          now - Clock::time_point(Clock::duration(start.load())));
    }
    server.AdvanceTo(static_cast<uint32_t>(elapsed.count()));
    // Started on demand, the program ends some time after its last client, as a local
    // server does.
    if (listener.ClientCount() > 0) {
      idle_since = now;
    } else if (now - idle_since >= kIdleExit) {
      break;
    }
    // Asleep until something is due, looking at the clients and signals now and then.
    const uint64_t due = server.NextDue();
    const uint64_t at = static_cast<uint64_t>(elapsed.count());
    // The client's clock moves without telling: it is looked at every millisecond.
    const uint64_t longest = client_clock ? 1 : kLongestSleepMs;
    const uint64_t wait = due > at ? std::min<uint64_t>(due - at, longest) : 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  if (log) std::fflush(log);
  if (disconnected) {
    // Gone at once, as a crashed server would be: clients see the socket close.
    listener.RemoveSocket();
    std::_Exit(0);
  }
  stopping = true;
  listener.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("opc-sim", argc, argv, Main); }
