// The opc-sim program under greedy clients, each in a process of its own as a user's would
// be: the values per second a counting client gets (a 10 ms group of an item that changes
// every 10 ms), alone and beside each kind of greedy client, and what the program holds
// with 30 clients of 99 999 items. Real time: each row runs a few seconds.
//
// The same program runs the greedy clients: `opc_fair_bench --greedy KIND SOCKET` connects,
// takes what KIND asks for and keeps reading until it is killed. KVX_OPC_SIM_PROGRAM names
// another opc-sim to measure instead of this build's.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/opc/opc_test_client.h"
#include "platform/opc/transport.h"

extern char** environ;

namespace {

using namespace platform::opc;
using platform::com::ComPtr;

constexpr int kRunSeconds = 40;  // the timeline's length; each row uses a few seconds

std::string g_self;

std::string TempPath(const std::string& name) {
  return "/tmp/opc-fair-" + std::to_string(getpid()) + "-" + name;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The program serving a timeline: Level changes every 10 ms, and 40 000 items the greedy
// writer changes itself.
struct Program {
  std::string socket = TempPath("socket");
  pid_t pid = 0;
  Program() {
    const std::string timeline = TempPath("timeline");
    {
      std::ofstream out(timeline);
      out << "item Level i4 0\n";
      for (int i = 0; i < 40000; ++i) out << "item W" << i << " r8 0\n";
      for (int t = 10; t < kRunSeconds * 1000; t += 10)
        out << t << " value Level " << t / 10 << "\n";
    }
    // KVX_OPC_SIM_PROGRAM runs another build's program, for a figure to set beside.
    const char* program = std::getenv("KVX_OPC_SIM_PROGRAM");
    pid = Spawn({program ? program : OPC_SIM_PATH, "--timeline", timeline, "--serve", socket});
    for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Program() {
    End(pid);
    std::remove(socket.c_str());
    std::remove(TempPath("timeline").c_str());
  }
  // The program's resident memory at its peak (VmHWM), in MB.
  double PeakMb() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
  }
};

// Items named `names` (each used `count` times) in a new group of the client.
bool AddItems(testing::TestClient& c, const std::vector<std::u16string>& names, DWORD count) {
  std::vector<OPCITEMDEF> defs;
  for (DWORD i = 0; i < count; ++i) {
    OPCITEMDEF d;
    d.szItemID = const_cast<char16_t*>(names[i % names.size()].c_str());
    d.hClient = i;
    defs.push_back(d);
  }
  for (size_t first = 0; first < defs.size(); first += 20000) {
    const DWORD n = static_cast<DWORD>(std::min<size_t>(20000, defs.size() - first));
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    if (!platform::com::Succeeded(c.group->AddItems(n, defs.data() + first, &results, &errors)))
      return false;
    platform::com::CoTaskMemFree(results);
    platform::com::CoTaskMemFree(errors);
  }
  return true;
}

// A greedy client, until it is killed. "handles": 99 999 handles of Level in a 1 ms group;
// "writes": the 40 000 W items in a 1 ms group, all written anew as fast as it can;
// "items": 99 999 handles of Level in a 10 ms group (for the memory row).
int Greedy(const std::string& kind, const std::string& socket) {
  ComPtr<IOPCServer> server;
  if (ConnectToSocket(socket, IOPCServer::kIid, server.PutVoid()) != 0) return 1;
  testing::TestClient c;
  if (c.Attach(server, kind == "items" ? 10 : 1) != 0) return 1;
  std::vector<std::u16string> names;
  if (kind == "writes") {
    for (int i = 0; i < 40000; ++i)
      names.push_back(u"W" + platform::com::Utf8ToUtf16(std::to_string(i)));
  } else {
    names.push_back(u"Level");
  }
  const DWORD count = kind == "writes" ? 40000 : 99999;
  if (!AddItems(c, names, count) || c.Subscribe() != 0) return 1;
  std::vector<OPCHANDLE> handles(count);
  for (DWORD i = 0; i < count; ++i) handles[i] = i + 1;  // the server's, in order of adding
  auto io = c.group.As<IOPCSyncIO>();
  double v = 0;
  for (;;) {
    if (kind == "writes") {
      std::vector<platform::com::Variant> values(count, platform::com::Variant::Double(++v));
      HRESULT* errors = nullptr;
      io->Write(count, handles.data(), values.data(), &errors);
      platform::com::CoTaskMemFree(errors);
    }
    // Reads what comes, and forgets it.
    PumpMessagesUntil([&] { return c.sink->Count() > 0; }, 10);
    std::lock_guard lock(c.sink->mutex);
    c.sink->data.clear();
  }
}

// A counting client: a 10 ms group of Level, subscribed.
struct Counting {
  ComPtr<IOPCServer> server;
  testing::TestClient client;
  bool Attach(const std::string& socket) {
    OPCHANDLE level = 0;
    return ConnectToSocket(socket, IOPCServer::kIid, server.PutVoid()) == 0 &&
           client.Attach(server, 10) == 0 && client.AddItem("Level", 1, &level) == 0 &&
           client.Subscribe() == 0;
  }
  // Values per second over `seconds` of real time.
  double Rate(int seconds) {
    const size_t before = client.sink->Count();
    PumpMessagesUntil([] { return false; }, static_cast<uint32_t>(seconds * 1000));
    return static_cast<double>(client.sink->Count() - before) / seconds;
  }
};

// state.range(0) greedy clients of the kind named by the row, beside a counting client that
// took its item first.
void RunBeside(benchmark::State& state, const char* kind) {
  for (auto _ : state) {
    Program program;
    Counting counting;
    if (!counting.Attach(program.socket))
      return state.SkipWithError("the counting client was refused");
    std::vector<pid_t> greedy;
    for (int i = 0; i < state.range(0); ++i)
      greedy.push_back(Spawn({g_self, "--greedy", kind, program.socket}));
    // The greedy ones take their items meanwhile.
    counting.Rate(state.range(0) > 0 ? 3 : 1);
    const double rate = counting.Rate(3);
    for (pid_t p : greedy) End(p);
    state.counters["values_per_s"] = rate;
    state.counters["peak_mb"] = program.PeakMb();
  }
}

void BM_CountingClient_Alone(benchmark::State& state) { RunBeside(state, "handles"); }
BENCHMARK(BM_CountingClient_Alone)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CountingClient_BesideHandles(benchmark::State& state) { RunBeside(state, "handles"); }
BENCHMARK(BM_CountingClient_BesideHandles)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_CountingClient_BesideWrites(benchmark::State& state) { RunBeside(state, "writes"); }
BENCHMARK(BM_CountingClient_BesideWrites)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// What the program holds with 30 clients of 99 999 items each, all subscribed.
void BM_ProgramMemory_ThirtyClients(benchmark::State& state) {
  for (auto _ : state) {
    Program program;
    std::vector<pid_t> clients;
    for (int i = 0; i < 30; ++i)
      clients.push_back(Spawn({g_self, "--greedy", "items", program.socket}));
    std::this_thread::sleep_for(std::chrono::seconds(10));
    state.counters["peak_mb"] = program.PeakMb();
    for (pid_t p : clients) End(p);
  }
}
BENCHMARK(BM_ProgramMemory_ThirtyClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  g_self = argv[0];
  if (argc == 4 && std::strcmp(argv[1], "--greedy") == 0) return Greedy(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
