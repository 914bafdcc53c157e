// OPC through the simulation server: write round trips and values delivered per second,
// in process, over the socket transport to a server thread of this process, and to the
// opc-sim program; beside a bare socketpair round trip of the same size class.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/opc/activation.h"
#include "platform/opc/opc_test_client.h"
#include "platform/opc/sim_server.h"
#include "platform/opc/transport.h"
#include "platform/settings/registry.h"

namespace {

using namespace platform::opc;
using platform::com::ComPtr;
using platform::com::Variant;

Timeline OneItem() {
  Timeline t;
  std::string error;
  ParseTimeline("item Level r8 0\n", &t, &error);
  return t;
}

// A client with one 10 ms group holding Level, subscribed.
struct Rig {
  testing::TestClient client;
  OPCHANDLE level = 0;
  bool Attach(ComPtr<IOPCServer> server) {
    return server && client.Attach(server, 10) == 0 && client.AddItem("Level", 1, &level) == 0 &&
           client.Subscribe() == 0;
  }
};

// Writes in the loop; a write the server refused fails the row.
void WriteValues(benchmark::State& state, Rig& rig) {
  double v = 0;
  int64_t refused = 0;
  for (auto _ : state)
    refused += !platform::com::Succeeded(rig.client.Write(rig.level, Variant::Double(++v)));
  if (refused > 0) state.SkipWithError("writes were refused");
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteRoundTrip_InProcess(benchmark::State& state) {
  SimServer sim(OneItem(), SimOptions{});
  ComPtr<IOPCServer> server;
  sim.Connect(&server);
  Rig rig;
  if (!rig.Attach(server)) return state.SkipWithError("attach failed");
  WriteValues(state, rig);
}
BENCHMARK(BM_WriteRoundTrip_InProcess);

// Each iteration writes a value, lets the server tick once and waits for the value to
// come back through the sink.
void DeliverValues(benchmark::State& state, SimServer& sim, Rig& rig) {
  double v = 0;
  uint32_t now = 0;
  for (auto _ : state) {
    rig.client.Write(rig.level, Variant::Double(++v));
    sim.AdvanceTo(now += 10);
    const size_t want = static_cast<size_t>(v) + 1;
    PumpMessagesUntil([&] { return rig.client.sink->Count() >= want; }, 10000);
  }
  // Every written value came back (the first delivery is the initial value).
  if (rig.client.sink->Count() < static_cast<size_t>(v) + 1)
    state.SkipWithError("values were lost");
  state.SetItemsProcessed(state.iterations());
}

void BM_ValueDelivery_InProcess(benchmark::State& state) {
  SimServer sim(OneItem(), SimOptions{});
  ComPtr<IOPCServer> server;
  sim.Connect(&server);
  Rig rig;
  if (!rig.Attach(server)) return state.SkipWithError("attach failed");
  DeliverValues(state, sim, rig);
}
BENCHMARK(BM_ValueDelivery_InProcess);

// The same beside a greedy client: a 1 ms group of 40 000 items that never change.
void BM_ValueDelivery_BesideGreedy_InProcess(benchmark::State& state) {
  Timeline t;
  std::string error;
  ParseTimeline("item Level r8 0\nitem Still r8 0\n", &t, &error);
  SimServer sim(std::move(t), SimOptions{});
  ComPtr<IOPCServer> greedy_server;
  sim.Connect(&greedy_server);
  testing::TestClient greedy;
  constexpr DWORD kItems = 40000;
  std::u16string still = u"Still";
  std::vector<OPCITEMDEF> defs(kItems);
  for (auto& d : defs) d.szItemID = still.data();
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  if (greedy.Attach(greedy_server, 1) != 0 ||
      greedy.group->AddItems(kItems, defs.data(), &results, &errors) != 0 ||
      greedy.Subscribe() != 0)
    return state.SkipWithError("the greedy client was refused");
  platform::com::CoTaskMemFree(results);
  platform::com::CoTaskMemFree(errors);
  ComPtr<IOPCServer> server;
  sim.Connect(&server);
  Rig rig;
  if (!rig.Attach(server)) return state.SkipWithError("attach failed");
  DeliverValues(state, sim, rig);
}
BENCHMARK(BM_ValueDelivery_BesideGreedy_InProcess);

std::string TempSocket(const char* name) {
  return "/tmp/opc-bench-" + std::to_string(getpid()) + "-" + name;
}

void BM_WriteRoundTrip_Socket(benchmark::State& state) {
  SimServer sim(OneItem(), SimOptions{});
  SocketServer listener(TempSocket("w"), sim.ClassFactory(), nullptr);
  std::string error;
  if (!listener.Start(&error)) return state.SkipWithError(error.c_str());
  ComPtr<IOPCServer> server;
  ConnectToSocket(TempSocket("w"), IOPCServer::kIid, server.PutVoid());
  Rig rig;
  if (!rig.Attach(server)) return state.SkipWithError("attach failed");
  WriteValues(state, rig);
}
BENCHMARK(BM_WriteRoundTrip_Socket)->UseRealTime();

void BM_ValueDelivery_Socket(benchmark::State& state) {
  SimServer sim(OneItem(), SimOptions{});
  SocketServer listener(TempSocket("v"), sim.ClassFactory(), nullptr);
  std::string error;
  if (!listener.Start(&error)) return state.SkipWithError(error.c_str());
  ComPtr<IOPCServer> server;
  ConnectToSocket(TempSocket("v"), IOPCServer::kIid, server.PutVoid());
  Rig rig;
  if (!rig.Attach(server)) return state.SkipWithError("attach failed");
  DeliverValues(state, sim, rig);
}
BENCHMARK(BM_ValueDelivery_Socket)->UseRealTime();

// The program, started on demand through the class registry (kept in memory here).
void BM_WriteRoundTrip_Program(benchmark::State& state) {
  platform::settings::MemoryRegistry registry;
  platform::settings::Registry* previous = platform::settings::SetRegistry(&registry);
  const std::string dir = TempSocket("dir");
  setenv("KVX_OPC_SOCKETS", dir.c_str(), 1);
  const std::string timeline = dir + "/timeline";
  {
    SocketFolder();
    FILE* f = std::fopen(timeline.c_str(), "w");
    if (f) {
      // Ended below; else the program would end itself a minute later.
      std::fputs("item Level r8 0\n60000 disconnect\n", f);
      std::fclose(f);
    }
  }
  RegisterServerClass({kSimProgId, kSimClsid, "Sim",
                       std::string("\"") + OPC_SIM_PATH + "\" --timeline \"" + timeline + "\"",
                       {CATID_OPCDAServer20}});
  {
    ComPtr<IOPCServer> server;
    CoCreateInstanceEx(kSimClsid, "", IOPCServer::kIid, server.PutVoid());
    Rig rig;
    if (!rig.Attach(server)) {
      state.SkipWithError("opc-sim did not answer");
    } else {
      WriteValues(state, rig);
    }
  }
  StopStartedPrograms(2000);
  platform::settings::SetRegistry(previous);
  unsetenv("KVX_OPC_SOCKETS");
}
BENCHMARK(BM_WriteRoundTrip_Program)->UseRealTime();

// The floor: 64 bytes to an echoing thread and back over a socketpair.
void BM_SocketpairRoundTrip(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return state.SkipWithError("socketpair");
  std::thread echo([fd = fds[1]] {
    char buffer[64];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0 || write(fd, buffer, static_cast<size_t>(n)) != n) return;
    }
  });
  char message[64] = {1};
  bool echoed = true;
  for (auto _ : state) {
    ++message[0];
    const char sent = message[0];
    if (write(fds[0], message, sizeof message) != sizeof message) break;
    size_t got = 0;
    while (got < sizeof message) {
      const ssize_t n = read(fds[0], message + got, sizeof message - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    echoed = echoed && got == sizeof message && message[0] == sent;
  }
  if (!echoed) state.SkipWithError("the echo was lost");
  state.SetItemsProcessed(state.iterations());
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_SocketpairRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
