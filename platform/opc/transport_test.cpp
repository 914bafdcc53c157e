// The client against both servers over the transport: the in-process simulation server
// behind a socket of this process, and the opc-sim program started on demand.
#include "platform/opc/transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/opc/activation.h"
#include "platform/opc/client_clock.h"
#include "platform/opc/opc_test_client.h"
#include "platform/opc/sim_server.h"
#include "platform/opc/wire.h"
#include "platform/settings/registry.h"

namespace platform::opc {
namespace {

using testing::TestClient;

// Generous: only a broken transport ever waits this long.
constexpr uint32_t kWaitMs = 20000;

std::string MakeTempDir() {
  char pattern[] = "/tmp/opc-transport-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls what no message announces (files, descriptors) until it holds; false after
// timeout_ms.
bool PollUntil(const std::function<bool()>& done, uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool HasValue(TestClient& c, OPCHANDLE client, const std::string& value) {
  for (const auto& r : c.sink->Data())
    if (r.client == client && r.value == value) return true;
  return false;
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    setenv("KVX_OPC_SOCKETS", dir_.c_str(), 1);
    previous_ = settings::SetRegistry(&registry_);
    SetCallTimeout(10000);
  }
  void TearDown() override {
    settings::SetRegistry(previous_);
    unsetenv("KVX_OPC_SOCKETS");
    std::system(("rm -rf " + dir_).c_str());
  }
  // Registers opc-sim for both ProgIDs with this timeline; its log goes to log_path().
  void RegisterProgram(const std::string& timeline, const std::string& more = "") {
    std::ofstream(dir_ + "/timeline.txt") << timeline;
    const std::string command = std::string("\"") + OPC_SIM_PATH + "\" --timeline \"" + dir_ +
                                "/timeline.txt\" --log \"" + log_path() + "\"" + more;
    ASSERT_TRUE(RegisterServerClass({kSimProgId, kSimClsid, "Sim", command,
                                     {CATID_OPCDAServer20, CATID_OPCDAServer10}}));
    ASSERT_TRUE(RegisterServerClass(
        {kSim10ProgId, kSim10Clsid, "Sim 1.0", command + " --da10", {CATID_OPCDAServer10}}));
  }
  std::string log_path() const { return dir_ + "/server.log"; }
  // A client of the registered DA 2.0 program, subscribed to its Level (client handle 1).
  void SubscribeToLevel(com::ComPtr<IOPCServer>* server, TestClient* c, OPCHANDLE* level) {
    ASSERT_EQ(Create(kSimProgId, "", server), com::S_OK);
    ASSERT_EQ(c->Attach(*server, 10), com::S_OK);
    ASSERT_EQ(c->AddItem("Level", 1, level), com::S_OK);
    ASSERT_EQ(c->Subscribe(), com::S_OK);
  }

  HRESULT Create(const char* prog_id, std::string_view computer, com::ComPtr<IOPCServer>* out) {
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(prog_id, &clsid);
    if (com::Failed(hr)) return hr;
    return CoCreateInstanceEx(clsid, computer, IOPCServer::kIid, out->PutVoid());
  }

  std::string dir_;
  settings::MemoryRegistry registry_;
  settings::Registry* previous_ = nullptr;
};

// One program run per format: current values on advise, changes at ticks, writes,
// refusals, qualities and held-back callbacks, then the shutdown request and the server's
// disconnect. The second run starts the program again on demand, from its initial values.
TEST_F(TransportTest, ProgramServesBothFormatsUntilItDisconnects) {
  RegisterProgram(
      "item Level r8 2500\n"
      "item Valve i4 3 ro\n"
      "item Setpoint r8 0\n"
      "0 refuse Setpoint on\n"
      "300 value Level 2600.5\n"
      "400 quality Level 0x40\n"
      "500 delay 200\n"
      "600 value Level 2700\n"
      "1200 shutdown \"maintenance\"\n"
      "1500 disconnect\n");
  for (const char* prog_id : {kSimProgId, kSim10ProgId}) {
    SCOPED_TRACE(prog_id);
    // Programs append to their log: each one's lines alone.
    std::remove(log_path().c_str());
    com::ComPtr<IOPCServer> server;
    ASSERT_EQ(Create(prog_id, "LOCAL ", &server), com::S_OK);
    TestClient c;
    ASSERT_EQ(c.Attach(server, 50), com::S_OK);
    OPCHANDLE level = 0, valve = 0, setpoint = 0;
    ASSERT_EQ(c.AddItem("Level", 1, &level), com::S_OK);
    ASSERT_EQ(c.AddItem("Valve", 2, &valve), com::S_OK);
    EXPECT_EQ(c.AddItem("Setpoint", 3, &setpoint), OPC_E_UNKNOWNITEMID);
    ASSERT_EQ(c.Subscribe(), com::S_OK);
    EXPECT_EQ(c.stream_connection != 0, prog_id == std::string(kSim10ProgId));
    ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 2, "3"); }, kWaitMs));
    EXPECT_EQ(c.Write(level, com::Variant::Double(2555)), com::S_OK);
    EXPECT_EQ(c.Write(valve, com::Variant::Int(4)), OPC_E_BADRIGHTS);
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
          const auto data = c.sink->Data();
          return !data.empty() && data.back().quality == 0x40;
        },
        kWaitMs));
    ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "2700"); }, kWaitMs));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !c.sink->shutdowns.empty(); }, kWaitMs));
    EXPECT_EQ(c.sink->shutdowns[0], "maintenance");
    // The program goes away: calls fail at once, without waiting for the time-out.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return c.Write(level, com::Variant::Double(1)) == RPC_E_DISCONNECTED; }, kWaitMs));
    OPCHANDLE again = 0;
    EXPECT_EQ(c.AddItem("Level", 4, &again), RPC_E_DISCONNECTED);
    // What came before the end is queued by now.
    PumpMessagesUntil([] { return true; }, 0);
    // Each value the server sent of Level arrived once, in order, starting from the
    // initial value.
    const std::string log = ReadFile(log_path());
    std::vector<std::string> sent, received;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(" data Level ");
      if (at != std::string::npos)
        sent.push_back(line.substr(at + 12, line.rfind(' ') - at - 12));
    }
    for (const auto& r : c.sink->Data())
      if (r.client == 1) received.push_back(r.value);
    EXPECT_EQ(received, sent);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0], "2500");
    EXPECT_NE(log.find(" write Level 2555 OK\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" write Valve 4 0xC0040006\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" item Setpoint 0xC0040007\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" disconnect\n"), std::string::npos) << log;
  }
}

// On a client's clock the program's timeline moves only as the client's time does, however
// much of the machine's time passes: a client slowed by a loaded machine sees each event at
// its own time.
TEST_F(TransportTest, ProgramOnTheClientsClockFollowsIt) {
  std::string why;
  const auto clock = ClientClock::Create(dir_ + "/clock", &why);
  ASSERT_TRUE(clock) << why;
  clock->Set(40);  // counted from the first subscription, not from the clock's 0
  RegisterProgram("item Level r8 1\n100 value Level 2\n200 value Level 3\n",
                  " --clock \"" + dir_ + "/clock\"");
  com::ComPtr<IOPCServer> server;
  TestClient c;
  OPCHANDLE level = 0;
  ASSERT_NO_FATAL_FAILURE(SubscribeToLevel(&server, &c, &level));
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "1"); }, kWaitMs));
  // Far more of the machine's time than the timeline needs, none of the client's.
  PumpMessagesUntil([] { return false; }, 300);
  clock->Set(139);
  PumpMessagesUntil([] { return false; }, 100);
  EXPECT_FALSE(HasValue(c, 1, "2"));
  clock->Set(140);
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "2"); }, kWaitMs));
  EXPECT_FALSE(HasValue(c, 1, "3"));
  clock->Set(240);
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "3"); }, kWaitMs));
  const std::string log = ReadFile(log_path());
  EXPECT_NE(log.find("100 data Level 2 "), std::string::npos) << log;
  EXPECT_NE(log.find("200 data Level 3 "), std::string::npos) << log;
  // A clock that is no clock file stops the program before it serves.
  std::ofstream(dir_ + "/short") << "ab";
  for (const std::string& bad : {dir_ + "/short", dir_ + "/missing", dir_}) {
    const std::string command = std::string(OPC_SIM_PATH) + " --clock \"" + bad +
                                "\" --serve \"" + dir_ + "/unused\" 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1) << bad;
  }
}

// Calls to a slow program time out, while its callbacks go on arriving and wait in the
// GUI thread's queue until it dispatches them.
TEST_F(TransportTest, SlowProgramTimesOutWhileCallbacksQueue) {
  RegisterProgram(
      "item Level r8 1\n"
      "250 value Level 2\n"
      "250 slow 5000\n"
      "1500 value Level 3\n"
      "8000 disconnect\n");  // the program ends itself
  SetCallTimeout(2000);
  com::ComPtr<IOPCServer> server;
  TestClient c;
  OPCHANDLE level = 0;
  ASSERT_NO_FATAL_FAILURE(SubscribeToLevel(&server, &c, &level));
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "2"); }, kWaitMs));
  EXPECT_EQ(c.Write(level, com::Variant::Double(9)), RPC_E_TIMEOUT);
  // Sent while this thread waited for the answer, not yet run.
  EXPECT_FALSE(HasValue(c, 1, "3"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "3"); }, kWaitMs));
}

// A server that stops answering costs one time-out on the channels open to it: the call
// that timed out marks it stalled, and later calls on other channels to it fail at once,
// without waiting out a time-out of their own. A new connection tries with a time-out of
// its own. The program runs on this client's clock, which stands still: its slow answers
// never come while the test runs, however loaded the machine.
TEST_F(TransportTest, AHungServerCostsOneTimeOut) {
  std::string why;
  const auto clock = ClientClock::Create(dir_ + "/clock", &why);
  ASSERT_TRUE(clock) << why;
  RegisterProgram(
      "item Level r8 1\n"
      "100 value Level 2\n"
      "100 slow 1000\n"
      "5000 disconnect\n",
      " --clock \"" + dir_ + "/clock\"");
  SetCallTimeout(1000);
  com::ComPtr<IOPCServer> first, second;
  TestClient a, b;
  OPCHANDLE level_a = 0, level_b = 0;
  ASSERT_NO_FATAL_FAILURE(SubscribeToLevel(&first, &a, &level_a));
  ASSERT_NO_FATAL_FAILURE(SubscribeToLevel(&second, &b, &level_b));
  clock->Set(100);
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(a, 1, "2"); }, kWaitMs));
  const uint64_t timed_out = CallsTimedOut();
  EXPECT_EQ(a.Write(level_a, com::Variant::Double(9)), RPC_E_TIMEOUT);
  EXPECT_EQ(b.Write(level_b, com::Variant::Double(8)), RPC_E_TIMEOUT);
  EXPECT_EQ(a.Write(level_a, com::Variant::Double(7)), RPC_E_TIMEOUT);
  EXPECT_EQ(CallsTimedOut() - timed_out, 1u);
  com::ComPtr<IOPCServer> third;
  EXPECT_EQ(Create(kSimProgId, "", &third), RPC_E_TIMEOUT);
  EXPECT_EQ(CallsTimedOut() - timed_out, 2u);
  clock->Set(5000);  // the program ends
  SetCallTimeout(10000);
}

// A server in this process behind a socket, for the transport's own faults. One that holds
// its answers answers no call until it is released or stopped.
class LocalSocketServer {
 public:
  LocalSocketServer(const std::string& path, const char* timeline, bool hold_answers = false,
                    SimOptions options = {}) {
    Timeline t;
    std::string error;
    EXPECT_TRUE(ParseTimeline(timeline, &t, &error)) << error;
    sim_ = std::make_unique<SimServer>(std::move(t), options);
    released_ = !hold_answers;
    listener_ = std::make_unique<SocketServer>(path, sim_->ClassFactory(), [this] {
      std::unique_lock lock(mutex_);
      released_cv_.wait(lock, [this] { return released_; });
    });
    std::string why;
    EXPECT_TRUE(listener_->Start(&why)) << why;
  }
  ~LocalSocketServer() { Release(); }
  SimServer& sim() { return *sim_; }
  size_t clients() const { return listener_->ClientCount(); }
  void Stop() {
    Release();
    listener_->Stop();
  }
  // From now on calls wait unanswered, as in a stopped program, until Release.
  void Hold() {
    std::lock_guard lock(mutex_);
    released_ = false;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::unique_ptr<SimServer> sim_;
  std::unique_ptr<SocketServer> listener_;
};

// A server that stalls past the time-out and then answers again is reached again: the
// stall costs one time-out, the calls while it is marked fail at once, and once it speaks
// (here the late answer) the next call reaches it, on the channels open and on new ones.
TEST_F(TransportTest, AStalledServerIsReachedOnceItAnswers) {
  LocalSocketServer local(dir_ + "/stall", "item Level r8 1\n");
  SetCallTimeout(1000);
  const std::string path = dir_ + "/stall";
  // A connection of its own with a group holding Level.
  const auto open = [&](TestClient& client, OPCHANDLE* handle) {
    com::ComPtr<IOPCServer> server;
    ASSERT_EQ(ConnectToSocket(path, IOPCServer::kIid, server.PutVoid()), com::S_OK);
    ASSERT_EQ(client.Attach(server, 10), com::S_OK);
    ASSERT_EQ(client.AddItem("Level", 1, handle), com::S_OK);
  };
  TestClient c;
  OPCHANDLE level = 0;
  ASSERT_NO_FATAL_FAILURE(open(c, &level));
  const uint64_t timed_out = CallsTimedOut();
  for (int stall = 1; stall <= 2; ++stall) {
    SCOPED_TRACE(stall);
    local.Hold();
    EXPECT_EQ(c.Write(level, com::Variant::Double(stall)), RPC_E_TIMEOUT);
    EXPECT_EQ(c.Write(level, com::Variant::Double(9)), RPC_E_TIMEOUT);  // at once
    EXPECT_EQ(CallsTimedOut() - timed_out, static_cast<uint64_t>(stall));
    local.Release();
    if (stall == 1) {
      // The late answer clears the mark; the channel's next call goes through.
      ASSERT_TRUE(
          PollUntil([&] { return c.Write(level, com::Variant::Double(3)) == com::S_OK; }, kWaitMs));
    } else {
      // A new connection waits for its own answer, which comes.
      TestClient d;
      OPCHANDLE other = 0;
      ASSERT_NO_FATAL_FAILURE(open(d, &other));
      EXPECT_EQ(c.Write(level, com::Variant::Double(4)), com::S_OK);
    }
  }
  EXPECT_EQ(CallsTimedOut() - timed_out, 2u);
  SetCallTimeout(10000);
}

// A client whose thread cannot start is refused, and the server serves the next ones; a
// client's writer that cannot start ends that client alone.
TEST_F(TransportTest, AClientWithoutAThreadIsRefused) {
  LocalSocketServer local(dir_ + "/threads", "item Level r8 1\n");
  SetCallTimeout(600000);  // a refused client that waited would hang the test
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    internal::thread_start_to_fail = failing;  // the client's thread, then its writer
    com::ComPtr<IOPCServer> refused;
    EXPECT_EQ(ConnectToSocket(dir_ + "/threads", IOPCServer::kIid, refused.PutVoid()),
              RPC_E_DISCONNECTED);
    EXPECT_EQ(internal::thread_start_to_fail.load(), 0);
    com::ComPtr<IOPCServer> server;
    ASSERT_EQ(ConnectToSocket(dir_ + "/threads", IOPCServer::kIid, server.PutVoid()), com::S_OK);
    TestClient c;
    ASSERT_EQ(c.Attach(server, 10), com::S_OK);
    OPCHANDLE level = 0;
    EXPECT_EQ(c.AddItem("Level", 1, &level), com::S_OK);
  }
  SetCallTimeout(10000);
}

// A group's values reach the client once each, in both protocols, whether the group's
// values fit in one frame or not: past one frame the first values on advising go as
// several callbacks (DA 2.0) or several blocks of the same layout (DA 1.0), and a change
// of every item then reaches every item once, over the ticks the server's shares take.
class TransportGroupTest : public TransportTest,
                           public ::testing::WithParamInterface<std::tuple<bool, DWORD>> {};

TEST_P(TransportGroupTest, EveryItemsValueArrivesOncePerChange) {
  const auto [da10, items] = GetParam();
  SimOptions options;
  options.da10_only = da10;
  LocalSocketServer local(dir_ + "/wide", "item Level r8 1\n100 value Level 2\n", false, options);
  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/wide", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient c;
  ASSERT_EQ(c.Attach(server, 10), com::S_OK);
  std::u16string id = u"Level";
  for (DWORD first = 0; first < items;) {
    const DWORD batch = std::min<DWORD>(items - first, 20000);
    std::vector<OPCITEMDEF> defs(batch);
    for (DWORD i = 0; i < batch; ++i) {
      defs[i].szItemID = id.data();
      defs[i].hClient = first + i;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(c.group->AddItems(batch, defs.data(), &results, &errors), com::S_OK);
    com::CoTaskMemFree(results);
    com::CoTaskMemFree(errors);
    first += batch;
  }
  ASSERT_EQ(c.Subscribe(), com::S_OK);
  ASSERT_TRUE(PumpMessagesUntil([&] { return c.sink->Count() >= items; }, 3 * kWaitMs));
  EXPECT_EQ(c.sink->streamed > 0, da10);
  for (uint32_t now = 1; now <= 100 + 2 * items / 1000 + 200; ++now) local.sim().AdvanceTo(now);
  ASSERT_TRUE(PumpMessagesUntil([&] { return c.sink->Count() >= 2 * items; }, 3 * kWaitMs));
  PumpMessagesUntil([] { return false; }, 50);  // nothing more comes
  std::vector<int> ones(items), twos(items);
  const auto data = c.sink->Data();
  EXPECT_EQ(data.size(), 2u * items);
  for (const auto& r : data) {
    ASSERT_LT(r.client, items);
    ++(r.value == "1" ? ones : twos)[r.client];
  }
  EXPECT_EQ(std::count(ones.begin(), ones.end(), 1), static_cast<long>(items));
  EXPECT_EQ(std::count(twos.begin(), twos.end(), 1), static_cast<long>(items));
}

// Below one frame, the most one frame holds (r8 values: 43 689 in a DA 2.0 callback, 29 126
// in a DA 1.0 block with time stamps), one more, and 80 000.
INSTANTIATE_TEST_SUITE_P(
    Frames, TransportGroupTest,
    ::testing::Values(std::tuple(false, DWORD{1000}), std::tuple(false, DWORD{43689}),
                      std::tuple(false, DWORD{43690}), std::tuple(false, DWORD{80000}),
                      std::tuple(true, DWORD{1000}), std::tuple(true, DWORD{29126}),
                      std::tuple(true, DWORD{29127}), std::tuple(true, DWORD{80000})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) ? "Da10_" : "Da20_") +
             std::to_string(std::get<1>(info.param));
    });

TEST_F(TransportTest, SinkCallsRunOnTheGuiThread) {
  LocalSocketServer local(dir_ + "/local", "item Level r8 1\n100 value Level 2\n");
  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/local", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient c;
  ASSERT_EQ(c.Attach(server, 10), com::S_OK);
  OPCHANDLE level = 0;
  ASSERT_EQ(c.AddItem("Level", 1, &level), com::S_OK);
  // The callbacks made by a server thread are queued, not run, until this thread
  // dispatches its messages.
  std::thread ticker([&] { local.sim().AdvanceTo(200); });
  ASSERT_EQ(c.Subscribe(), com::S_OK);
  ticker.join();
  const auto self = std::this_thread::get_id();
  bool other_thread = false;
  auto probe = [&] {
    other_thread = other_thread || std::this_thread::get_id() != self;
    return HasValue(c, 1, "2") || HasValue(c, 1, "1");
  };
  ASSERT_TRUE(PumpMessagesUntil(probe, kWaitMs));
  EXPECT_FALSE(other_thread);
  local.sim().AdvanceTo(400);
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "2"); }, kWaitMs));
}

// Texts of no or one UTF-16 unit make the shortest records the wire carries: they
// arrive as callbacks and go out as writes like any other value.
TEST_F(TransportTest, ShortTextsCrossTheSocketBothWays) {
  LocalSocketServer local(dir_ + "/local", "item Name bstr \"\"\n100 value Name x\n");
  std::vector<std::string> log;
  std::mutex log_mutex;
  local.sim().SetLog([&](const std::string& line) {
    std::lock_guard lock(log_mutex);
    log.push_back(line);
  });
  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/local", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient c;
  ASSERT_EQ(c.Attach(server, 10), com::S_OK);
  OPCHANDLE name = 0;
  ASSERT_EQ(c.AddItem("Name", 1, &name), com::S_OK);
  ASSERT_EQ(c.Subscribe(), com::S_OK);
  ASSERT_TRUE(PumpMessagesUntil([&] { return c.sink->Count() >= 1; }, kWaitMs));
  local.sim().AdvanceTo(100);
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "x"); }, kWaitMs));
  const auto data = c.sink->Data();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].value, "");
  for (const char16_t* text : {u"", u"y"}) {
    com::Variant v;
    v.vt = com::VT_BSTR;
    v.bstrVal = com::SysAllocString(text);
    EXPECT_EQ(c.Write(name, std::move(v)), com::S_OK) << com::Utf16ToUtf8(text);
  }
  std::lock_guard lock(log_mutex);
  EXPECT_NE(std::find(log.begin(), log.end(), "100 write Name \"\" OK"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "100 write Name \"y\" OK"), log.end());
}

// A server sending faster than a busy GUI thread runs its calls: the client stops
// reading at its bound and the rest waits in the server's queue for that client (within
// the server's bound, so nothing is cut) while the server's ticks go on; once the GUI
// thread runs them, every value arrives, in order.
TEST_F(TransportTest, FloodWaitsForABusyGuiThreadAndLosesNothing) {
  constexpr int kValues = 30000;
  std::string timeline = "item Level i4 0\n";
  for (int i = 1; i <= kValues; ++i)
    timeline += std::to_string(i) + " value Level " + std::to_string(i) + "\n";
  LocalSocketServer local(dir_ + "/local", timeline.c_str());
  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/local", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient c;
  ASSERT_EQ(c.Attach(server, 1), com::S_OK);
  OPCHANDLE level = 0;
  ASSERT_EQ(c.AddItem("Level", 1, &level), com::S_OK);
  ASSERT_EQ(c.Subscribe(), com::S_OK);
  // This thread is busy: it runs none of the calls, and the ticks never wait for it.
  std::thread ticker([&] { local.sim().AdvanceTo(kValues + 1); });
  ticker.join();
  for (int i = 0; i < 100 && QueuedSinkCalls() < 4096; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The bound, and what one read past it brings.
  EXPECT_LE(QueuedSinkCalls() + HeldSinkCalls(), 4096u + 65536u / 40u);
  ASSERT_TRUE(
      PumpMessagesUntil([&] { return HasValue(c, 1, std::to_string(kValues)); }, 3 * kWaitMs));
  std::vector<std::string> received;
  for (const auto& r : c.sink->Data()) received.push_back(r.value);
  ASSERT_EQ(received.size(), static_cast<size_t>(kValues) + 1);
  for (int i = 0; i <= kValues; ++i) ASSERT_EQ(received[i], std::to_string(i)) << i;
  EXPECT_EQ(QueuedSinkCalls(), 0u);
}

TEST_F(TransportTest, SlowServerTimesOutAndDeadPeerFailsAtOnce) {
  {
    LocalSocketServer slow(dir_ + "/slow", "item Level r8 1\n", /*hold_answers=*/true);
    SetCallTimeout(100);
    com::ComPtr<IOPCServer> server;
    EXPECT_EQ(ConnectToSocket(dir_ + "/slow", IOPCServer::kIid, server.PutVoid()),
              RPC_E_TIMEOUT);
  }
  SetCallTimeout(600000);  // a call that waited for this would hang the test
  LocalSocketServer local(dir_ + "/dead", "item Level r8 1\n");
  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/dead", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient c;
  ASSERT_EQ(c.Attach(server, 10), com::S_OK);
  local.Stop();
  OPCHANDLE level = 0;
  EXPECT_EQ(c.AddItem("Level", 1, &level), RPC_E_DISCONNECTED);
  EXPECT_EQ(ConnectToSocket(dir_ + "/dead", IOPCServer::kIid, server.PutVoid()),
            RPC_S_SERVER_UNAVAILABLE);
}

// One end of the wire spoken by hand, reading only when the test says.
class RawPeer {
 public:
  explicit RawPeer(int fd) : fd_(fd) {
    // Only a broken transport ever waits this long for a byte.
    timeval limit{kWaitMs / 1000, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  static int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  ~RawPeer() {
    if (fd_ >= 0) close(fd_);
  }
  bool Send(const wire::Writer& message) {
    const std::vector<uint8_t> frame = message.Frame();
    for (size_t done = 0; done < frame.size();) {
      const ssize_t n = send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // The next frame's body; nothing at the end of the stream.
  std::optional<std::vector<uint8_t>> Next() {
    for (;;) {
      if (auto body = splitter_.Next()) return body;
      uint8_t buffer[65536];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      read_ += static_cast<size_t>(n);
      splitter_.Append({buffer, static_cast<size_t>(n)});
    }
  }
  // Sends the call and reads on to its answer: the fields after kind and call id.
  std::vector<uint8_t> Call(const wire::Writer& request, uint32_t call) {
    if (!Send(request)) return {};
    while (auto body = Next()) {
      wire::Reader r(*body);
      if (r.U8() == wire::kReply && r.U32() == call) return {body->begin() + 5, body->end()};
    }
    return {};
  }
  // Reads to the end of the stream; true when it ended (rather than timed out).
  bool Drain() {
    while (Next()) {
    }
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
  size_t read() const { return read_; }
  void Shutdown() { shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
  wire::FrameSplitter splitter_;
  size_t read_ = 0;
};

// Fields of an answer, in order.
std::vector<uint32_t> Fields(const std::vector<uint8_t>& answer) {
  std::vector<uint32_t> out;
  wire::Reader r(answer);
  for (uint32_t v = r.U32(); r.ok(); v = r.U32()) out.push_back(v);
  return out;
}

// Makes a server, a group and its item Text on the peer's connection and advises the
// group's data to it, spoken by hand.
void AdviseText(RawPeer& peer) {
  wire::Writer create(wire::kCreateServer, 1);
  const std::vector<uint32_t> server = Fields(peer.Call(create, 1));
  ASSERT_EQ(server.size(), 2u);
  wire::Writer add_group(wire::kAddGroup, 2);
  for (uint32_t v : {server[1], 1u, 7u, 1u}) add_group.U32(v);
  const std::vector<uint32_t> group = Fields(peer.Call(add_group, 2));
  ASSERT_EQ(group.size(), 4u);
  wire::Writer add_item(wire::kAddItems, 3);
  add_item.U32(group[3]);
  add_item.U32(1);
  add_item.Text(u"Text");
  add_item.Text(u"");
  add_item.U32(1);
  add_item.U32(1);
  add_item.U16(0);
  ASSERT_EQ(Fields(peer.Call(add_item, 3)).at(0), 0u);
  wire::Writer advise(wire::kAdvise, 4);
  advise.U32(group[3]);
  advise.U8(wire::kData);
  advise.U32(1);
  ASSERT_EQ(Fields(peer.Call(advise, 4)).at(0), 0u);
}

// A client that subscribes and then stops reading (a busy GUI thread behind it, or a
// stuck program) holds up no other client: the server's ticks go on, the others' values
// arrive and a new client subscribes, and the stalled one is cut once its queue passes the
// server's bound.
TEST_F(TransportTest, ClientThatStopsReadingStallsNoOther) {
  constexpr int kTicks = 300;
  const std::string text(20000, 'x');  // each change of Text is a 40 KB callback
  std::string timeline = "item Level i4 0\nitem Text bstr \"\"\n";
  for (int t = 1; t <= kTicks; ++t)
    timeline += std::to_string(t) + " value Level " + std::to_string(t) + "\n" + std::to_string(t) +
                " value Text " + text + std::to_string(t) + "\n";
  LocalSocketServer local(dir_ + "/local", timeline.c_str());

  RawPeer stalled(RawPeer::Connect(dir_ + "/local"));
  ASSERT_NO_FATAL_FAILURE(AdviseText(stalled));

  com::ComPtr<IOPCServer> counted_server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/local", IOPCServer::kIid, counted_server.PutVoid()),
            com::S_OK);
  TestClient counted;
  ASSERT_EQ(counted.Attach(counted_server, 10), com::S_OK);
  OPCHANDLE level = 0;
  ASSERT_EQ(counted.AddItem("Level", 1, &level), com::S_OK);
  ASSERT_EQ(counted.Subscribe(), com::S_OK);

  std::thread ticker([&] { local.sim().AdvanceTo(kTicks + 10); });
  EXPECT_TRUE(
      PumpMessagesUntil([&] { return HasValue(counted, 1, std::to_string(kTicks)); }, kWaitMs));
  com::ComPtr<IOPCServer> third_server;
  EXPECT_EQ(ConnectToSocket(dir_ + "/local", IOPCServer::kIid, third_server.PutVoid()), com::S_OK);
  TestClient third;
  if (third_server) {
    EXPECT_EQ(third.Attach(third_server, 10), com::S_OK);
    EXPECT_EQ(third.AddItem("Level", 1, &level), com::S_OK);
    EXPECT_EQ(third.Subscribe(), com::S_OK);
    EXPECT_TRUE(
        PumpMessagesUntil([&] { return HasValue(third, 1, std::to_string(kTicks)); }, kWaitMs));
  }

  // The stalled client was cut: what reached it is what the sockets held when its queue
  // passed the bound, not the 12 MB it was sent.
  EXPECT_TRUE(stalled.Drain());
  EXPECT_LT(stalled.read(), size_t{2} << 20);
  stalled.Shutdown();
  ticker.join();
}

// A server that stops sends each client what was already queued for it before the socket
// goes: here far more than the sockets hold, queued while the client was not reading, all
// of which it reads once the server is stopping.
TEST_F(TransportTest, ClientGetsWhatWasQueuedWhenTheServerStops) {
  constexpr int kTicks = 40;
  constexpr size_t kChange = 40000;  // each change of Text is a 40 KB callback
  const std::string text(kChange / 2, 'x');
  std::string timeline = "item Text bstr \"\"\n";
  for (int t = 1; t <= kTicks; ++t)
    timeline += std::to_string(t) + " value Text " + text + std::to_string(t) + "\n";
  LocalSocketServer local(dir_ + "/local", timeline.c_str());
  RawPeer peer(RawPeer::Connect(dir_ + "/local"));
  ASSERT_NO_FATAL_FAILURE(AdviseText(peer));
  // Every change is queued (the queue's bound is far above them) before anything is read.
  local.sim().AdvanceTo(kTicks + 1);

  std::thread stopper([&] { local.Stop(); });
  int changes = 0;
  while (auto body = peer.Next())
    if (body->size() >= kChange) ++changes;
  stopper.join();
  EXPECT_EQ(changes, kTicks);
}

// Over a socket a client is its session: the servers it makes on its connection share one
// cap of items, past which each item is refused with E_OUTOFMEMORY; another client has its
// own and gets its values.
TEST_F(TransportTest, ItemsAreCappedPerClientAcrossItsServers) {
  LocalSocketServer local(dir_ + "/local", "item Level i4 0\n10 value Level 1\n");
  RawPeer greedy(RawPeer::Connect(dir_ + "/local"));
  uint32_t call = 1;
  // A server and a group on it; the group's handle.
  auto make_group = [&] {
    wire::Writer create(wire::kCreateServer, call);
    const std::vector<uint32_t> server = Fields(greedy.Call(create, call++));
    EXPECT_EQ(server.size(), 2u);
    wire::Writer add_group(wire::kAddGroup, call);
    for (uint32_t v : {server.at(1), 1u, 7u, 1u}) add_group.U32(v);
    const std::vector<uint32_t> group = Fields(greedy.Call(add_group, call++));
    EXPECT_EQ(group.size(), 4u);
    return group.at(3);
  };
  // Adds `count` Level items; how many were taken.
  auto add_items = [&](uint32_t group, uint32_t count) {
    wire::Writer w(wire::kAddItems, call);
    w.U32(group);
    w.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
      w.Text(u"Level");
      w.Text(u"");
      w.U32(1);
      w.U32(i);
      w.U16(0);
    }
    const std::vector<uint8_t> answer = greedy.Call(w, call++);
    wire::Reader r(answer);
    const HRESULT hr = static_cast<HRESULT>(r.U32());
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
      const HRESULT error = static_cast<HRESULT>(r.U32());
      r.U32();
      r.U16();
      r.U32();
      if (error == com::S_OK) {
        ++taken;
      } else {
        EXPECT_EQ(error, com::E_OUTOFMEMORY);
      }
    }
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(hr, taken == count ? com::S_OK : com::S_FALSE);
    return taken;
  };
  constexpr uint32_t kBatch = 25000;  // 700 KB a call
  const uint32_t first = make_group();
  size_t taken = 0;
  for (int i = 0; i < 3; ++i) taken += add_items(first, kBatch);
  const uint32_t second = make_group();
  taken += add_items(second, kBatch);
  EXPECT_EQ(taken, SimServer::kMaxItemsPerClient);
  EXPECT_EQ(add_items(second, 1), 0u);

  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/local", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient counted;
  ASSERT_EQ(counted.Attach(server, 10), com::S_OK);
  OPCHANDLE level = 0;
  ASSERT_EQ(counted.AddItem("Level", 1, &level), com::S_OK);
  ASSERT_EQ(counted.Subscribe(), com::S_OK);
  local.sim().AdvanceTo(20);
  EXPECT_TRUE(PumpMessagesUntil([&] { return HasValue(counted, 1, "1"); }, kWaitMs));
}

// The i-th callback a flooding server sends to the sink: a shutdown request whose text is
// `units` letters and the number, or a data change of `items` empty texts.
using FloodFrame = std::function<wire::Writer(uint32_t sink, size_t i)>;
FloodFrame Shutdowns(size_t units) {
  return [units](uint32_t sink, size_t i) {
    wire::Writer w(wire::kCallback, 0);
    w.U32(sink);
    w.U8(wire::kShutdown);
    std::u16string reason(units, u'x');
    reason += com::Utf8ToUtf16(std::to_string(i));
    w.Text(reason);
    return w;
  };
}
FloodFrame EmptyTexts(uint32_t items) {
  return [items](uint32_t sink, size_t) {
    wire::Writer w(wire::kCallback, 0);
    w.U32(sink);
    w.U8(wire::kData);
    w.U32(7);
    w.U32(static_cast<uint32_t>(com::S_OK));
    w.U32(items);
    for (uint32_t i = 0; i < items; ++i) {
      w.U32(i);
      w.Value(com::Variant::Text(""));
      w.U16(OPC_QUALITY_GOOD);
      w.U64(0);
    }
    return w;
  };
}

// A server program faked on the wire: it answers the calls a client makes to attach, and
// before its answer to AddGroup sends `count` callbacks made by `frame` to the first sink.
class FloodingServer {
 public:
  FloodingServer(const std::string& path, size_t count, size_t units)
      : FloodingServer(path, count, Shutdowns(units)) {}
  FloodingServer(const std::string& path, size_t count, FloodFrame frame) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    thread_ = std::thread([this, count, frame = std::move(frame)] { Serve(count, frame); });
  }
  ~FloodingServer() {
    shutdown(listener_, SHUT_RDWR);  // in case nobody connected
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  // Waits for the client's connection to end; the bytes of callbacks it took (all of
  // them, or up to where it cut the connection).
  size_t Finish() {
    if (thread_.joinable()) thread_.join();
    return flooded_;
  }

 private:
  void Serve(size_t count, const FloodFrame& frame) {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    RawPeer peer(fd);
    uint32_t sink = 0;
    while (auto body = peer.Next()) {
      wire::Reader r(*body);
      const uint8_t kind = r.U8();
      wire::Writer answer(wire::kReply, r.U32());
      answer.U32(static_cast<uint32_t>(com::S_OK));
      if (kind == wire::kCreateServer) {
        answer.U32(1);
      } else if (kind == wire::kAdvise) {
        r.U32();
        r.U8();
        sink = r.U32();
        answer.U32(1);
      } else if (kind == wire::kAddGroup) {
        for (size_t i = 0; i < count; ++i) {
          const wire::Writer callback = frame(sink, i);
          if (!peer.Send(callback)) break;
          flooded_ += callback.Frame().size();
        }
        for (uint32_t v : {1u, 10u, 2u}) answer.U32(v);
      } else {
        continue;
      }
      if (!peer.Send(answer)) break;
    }
  }

  int listener_ = -1;
  std::thread thread_;
  size_t flooded_ = 0;
};

// A server that floods callbacks before it answers a call, while the GUI thread waits in
// that call and runs none of them: the client reads on to find the answer only up to its
// hard cap, then cuts the server and fails the call, having taken in a bounded number of
// bytes however many were sent.
TEST_F(TransportTest, ServerFloodingBeforeItsAnswerIsCutAtTheCap) {
  FloodingServer fake(dir_ + "/flood", 32768, 1000);  // 64 MB
  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/flood", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient c;
  EXPECT_EQ(c.Attach(server, 10), RPC_E_DISCONNECTED);
  // Posted up to the bound; what was held goes with the cut.
  EXPECT_LE(QueuedSinkCalls(), 4096u);
  EXPECT_EQ(HeldSinkCalls(), 0u);
  // The bound and the cap (4 MiB each), and what the sockets and one read hold.
  EXPECT_LT(fake.Finish(), size_t{10} << 20);
  EXPECT_TRUE(PumpMessagesUntil([] { return QueuedSinkCalls() == 0; }, kWaitMs));
  std::lock_guard lock(c.sink->mutex);
  EXPECT_GT(c.sink->shutdowns.size(), 0u);
}

// Values flooded while a call waits count what the client keeps of them, not their bytes on
// the wire: an empty text is six bytes there, and a value and a string once read. What the
// client queued at once is within the bound (and one callback past it).
TEST_F(TransportTest, FloodedEmptyTextsCountWhatTheClientKeeps) {
  constexpr uint32_t kItems = 40000;  // 800 KB a frame on the wire
  FloodingServer fake(dir_ + "/flood", 40, EmptyTexts(kItems));
  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/flood", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient c;
  EXPECT_EQ(c.Attach(server, 10), RPC_E_DISCONNECTED);
  EXPECT_EQ(HeldSinkCalls(), 0u);
  fake.Finish();
  // The GUI thread ran none while its call waited: all it gets now was queued at once.
  EXPECT_TRUE(PumpMessagesUntil([] { return QueuedSinkCalls() == 0; }, kWaitMs));
  // Less than any item keeps, whatever the allocator adds for its text.
  constexpr size_t kLeastKept =
      sizeof(OPCHANDLE) + sizeof(com::VARIANT) + sizeof(WORD) + sizeof(FILETIME);
  const size_t received = c.sink->Count();
  EXPECT_GT(received, 0u);
  EXPECT_LE(received * kLeastKept, (size_t{4} << 20) + kItems * kLeastKept);
}

// Callbacks held while a call waited follow the earlier ones as the GUI thread runs them,
// in order, though the server says nothing more.
TEST_F(TransportTest, CallbacksHeldDuringACallAllArriveInOrder) {
  constexpr size_t kCount = 6000;  // past the bound of 4096, within the cap
  FloodingServer fake(dir_ + "/flood", kCount, 10);
  com::ComPtr<IOPCServer> server;
  ASSERT_EQ(ConnectToSocket(dir_ + "/flood", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  TestClient c;
  EXPECT_EQ(c.Attach(server, 10), com::S_OK);
  EXPECT_GT(HeldSinkCalls(), 0u);
  auto arrived = [&] {
    std::lock_guard lock(c.sink->mutex);
    return c.sink->shutdowns.size();
  };
  ASSERT_TRUE(PumpMessagesUntil([&] { return arrived() >= kCount; }, kWaitMs));
  EXPECT_EQ(HeldSinkCalls(), 0u);
  std::lock_guard lock(c.sink->mutex);
  ASSERT_EQ(c.sink->shutdowns.size(), kCount);
  for (size_t i = 0; i < kCount; ++i)
    ASSERT_EQ(c.sink->shutdowns[i], std::string(10, 'x') + std::to_string(i));
}

// A client holds at most its share of server objects, found by handle however many it
// has; releasing one makes room for another.
TEST_F(TransportTest, SessionObjectsAreCappedPerClient) {
  LocalSocketServer local(dir_ + "/local", "item Level r8 1\n");
  RawPeer peer(RawPeer::Connect(dir_ + "/local"));
  uint32_t call = 1;
  auto create = [&] {
    wire::Writer w(wire::kCreateServer, call);
    return Fields(peer.Call(w, call++));
  };
  std::vector<uint32_t> handles;
  for (size_t i = 0; i < ServerSession::kMaxObjects; ++i) {
    const std::vector<uint32_t> made = create();
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(made[0], 0u) << i;
    handles.push_back(made[1]);
  }
  EXPECT_EQ(create(), std::vector<uint32_t>{static_cast<uint32_t>(com::E_OUTOFMEMORY)});
  // A group is an object too.
  wire::Writer add_group(wire::kAddGroup, call);
  for (uint32_t v : {handles[0], 100u, 7u, 1u}) add_group.U32(v);
  EXPECT_EQ(Fields(peer.Call(add_group, call++)),
            std::vector<uint32_t>{static_cast<uint32_t>(com::E_OUTOFMEMORY)});
  wire::Writer release(wire::kRelease, call++);
  release.U32(handles[10]);
  ASSERT_TRUE(peer.Send(release));
  const std::vector<uint32_t> again = create();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], 0u);
  // The last handle made still answers; the released one does not.
  for (const auto& [handle, expected] :
       {std::pair{handles.back(), com::S_OK}, std::pair{handles[10], com::E_HANDLE}}) {
    wire::Writer remove(wire::kRemoveGroup, call);
    for (uint32_t v : {handle, 12345u, 0u}) remove.U32(v);
    const std::vector<uint32_t> got = Fields(peer.Call(remove, call++));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0] == static_cast<uint32_t>(com::E_HANDLE), expected == com::E_HANDLE);
  }
}

// Past kMaxClients a client is refused (its connection closed unanswered); one that
// leaves makes room for the next.
TEST_F(TransportTest, ClientsPastTheBoundAreRefused) {
  LocalSocketServer local(dir_ + "/local", "item Level r8 1\n");
  const auto create = [](RawPeer& peer) {
    wire::Writer w(wire::kCreateServer, 1);
    return Fields(peer.Call(w, 1));
  };
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (size_t i = 0; i < SocketServer::kMaxClients; ++i) {
    peers.push_back(std::make_unique<RawPeer>(RawPeer::Connect(dir_ + "/local")));
    ASSERT_EQ(create(*peers.back()).size(), 2u) << i;
  }
  RawPeer refused(RawPeer::Connect(dir_ + "/local"));
  EXPECT_TRUE(create(refused).empty());
  EXPECT_TRUE(refused.Drain());
  peers.front()->Shutdown();
  peers.erase(peers.begin());
  ASSERT_TRUE(PollUntil([&] { return local.clients() < SocketServer::kMaxClients; }, kWaitMs));
  RawPeer next(RawPeer::Connect(dir_ + "/local"));
  EXPECT_EQ(create(next).size(), 2u);
}

// The server program bound to a socket nobody answers on replaces it; any other file at
// its path stays, and the program refuses to start.
TEST_F(TransportTest, ProgramReplacesOnlyAStaleSocket) {
  // The timeline ends the program as soon as it serves.
  std::ofstream(dir_ + "/timeline.txt") << "item Level r8 1\n0 disconnect\n";
  auto serve = [&](const std::string& path) {
    const std::string command = std::string("\"") + OPC_SIM_PATH + "\" --timeline \"" + dir_ +
                                "/timeline.txt\" --serve \"" + path + "\" 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    // Bound and closed without removing: stale.
    const std::string stale = dir_ + "/stale";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, stale.c_str(), stale.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    EXPECT_EQ(serve(stale), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
  }
  std::ofstream(dir_ + "/file") << "keep";
  mkdir((dir_ + "/folder").c_str(), 0700);
  ASSERT_EQ(symlink((dir_ + "/file").c_str(), (dir_ + "/link").c_str()), 0);
  for (const char* name : {"file", "folder", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(serve(dir_ + "/" + name), 2);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir_ + "/" + name)));
  }
  EXPECT_EQ(ReadFile(dir_ + "/file"), "keep");
}

// A program started on demand ends by itself some seconds after its last client left.
TEST_F(TransportTest, ProgramStartedOnDemandEndsAfterItsLastClient) {
  RegisterProgram("item Level r8 1\n");
  const std::string socket = SocketPath(dir_, kSimClsid);
  {
    com::ComPtr<IOPCServer> server;
    ASSERT_EQ(Create(kSimProgId, "", &server), com::S_OK);
    TestClient c;
    ASSERT_EQ(c.Attach(server, 10), com::S_OK);
    OPCHANDLE level = 0;
    ASSERT_EQ(c.AddItem("Level", 1, &level), com::S_OK);
    ASSERT_EQ(c.Subscribe(), com::S_OK);
    ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "1"); }, kWaitMs));
    EXPECT_TRUE(std::filesystem::exists(socket));
  }
  // Its socket goes when it ends.
  EXPECT_TRUE(PollUntil([&] { return !std::filesystem::exists(socket); }, 3 * kWaitMs));
  EXPECT_EQ(StopStartedPrograms(kWaitMs), 0u);
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// A server closes each client's descriptor when its connection ends, and goes on
// accepting after the process ran out of descriptors for a while.
TEST_F(TransportTest, ServerClosesEndedClientsAndOutlastsRunningOutOfDescriptors) {
  LocalSocketServer local(dir_ + "/local", "item Level r8 1\n");
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 40; ++i) {
    com::ComPtr<IOPCServer> server;
    ASSERT_EQ(ConnectToSocket(dir_ + "/local", IOPCServer::kIid, server.PutVoid()), com::S_OK);
  }
  // The server's side of the last connections may still be ending.
  EXPECT_TRUE(PollUntil([&] { return OpenDescriptors() <= before + 2; }, kWaitMs))
      << OpenDescriptors() - before << " descriptors more";

  // Every descriptor the process may have taken, while a client waits to be accepted.
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(waiting, 0);
  rlimit low = limit;
  low.rlim_cur = OpenDescriptors() + 16;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir_ + "/local";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int connected = connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The acceptor meets the full table; then descriptors come free again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int fd : taken) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(connected, 0);
  close(waiting);
  com::ComPtr<IOPCServer> server;
  EXPECT_EQ(ConnectToSocket(dir_ + "/local", IOPCServer::kIid, server.PutVoid()), com::S_OK);
}

// Without a folder of its own in the environment, the client's socket folder is a
// private one in the temporary folder; one that another user could have planted or
// entered is refused, and no server in it is ever reached.
TEST_F(TransportTest, SocketFolderOfTheTemporaryFolderMustBePrivate) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"KVX_OPC_SOCKETS", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  unsetenv("KVX_OPC_SOCKETS");
  unsetenv("XDG_RUNTIME_DIR");
  const std::string temp = dir_ + "/temp";
  mkdir(temp.c_str(), 0777);
  chmod(temp.c_str(), 01777);
  setenv("TMPDIR", temp.c_str(), 1);
  const std::string folder = temp + "/brindle-opc-" + std::to_string(geteuid());
  RegisterProgram("item Level r8 1\n");

  // Made when missing, for this user alone.
  EXPECT_EQ(SocketFolder(), folder);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::remove_all(folder);

  const std::string elsewhere = dir_ + "/elsewhere";
  mkdir(elsewhere.c_str(), 0700);
  struct Plant {
    const char* what;
    std::function<void()> make;
    std::string serves_in;  // where the planted server listens
  };
  const Plant plants[] = {
      {"open to all",
       [&] {
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0777);
       },
       folder},
      {"open to the group",
       [&] {
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0750);
       },
       folder},
      {"a link to a folder", [&] { symlink(elsewhere.c_str(), folder.c_str()); }, elsewhere},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    plant.make();
    std::vector<std::string> log;
    std::mutex log_mutex;
    {
      LocalSocketServer planted(SocketPath(plant.serves_in, kSimClsid), "item Level r8 666\n");
      planted.sim().SetLog([&](const std::string& line) {
        std::lock_guard lock(log_mutex);
        log.push_back(line);
      });
      EXPECT_EQ(SocketFolder(), "");
      com::ComPtr<IOPCServer> server;
      EXPECT_EQ(Create(kSimProgId, "", &server), RPC_S_SERVER_UNAVAILABLE);
    }
    EXPECT_TRUE(log.empty()) << log[0];
    std::filesystem::remove_all(folder);
  }
  for (const Saved& s : saved) {
    if (s.value) {
      setenv(s.name, s.value->c_str(), 1);
    } else {
      unsetenv(s.name);
    }
  }
}

TEST_F(TransportTest, ActivationFindsClassesAndComputers) {
  // A class object of this process comes before the registered program.
  RegisterProgram("item Level r8 1\n");
  SimServer in_process(Timeline{}, SimOptions{});
  std::vector<std::string> log;
  in_process.SetLog([&](const std::string& line) { log.push_back(line); });
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kSimClsid, in_process.ClassFactory().Get(), &cookie),
            com::S_OK);
  for (const char* computer : {"local", "LOCAL ", "", " Local"}) {
    com::ComPtr<IOPCServer> server;
    EXPECT_EQ(Create(kSimProgId, computer, &server), com::S_OK) << computer;
  }
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(CoRevokeClassObject(cookie), com::S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), com::E_INVALIDARG);

  // Another computer: its socket folder, or nobody.
  const std::string remote = dir_ + "/plant7";
  mkdir(remote.c_str(), 0700);
  ASSERT_TRUE(RegisterComputer("plant7", remote));
  LocalSocketServer there(SocketPath(remote, kSimClsid), "item Level r8 7\n");
  com::ComPtr<IOPCServer> server;
  EXPECT_EQ(CoCreateInstanceEx(kSimClsid, "plant7", IOPCServer::kIid, server.PutVoid()),
            com::S_OK);
  EXPECT_EQ(CoCreateInstanceEx(kSimClsid, "plant8", IOPCServer::kIid, server.PutVoid()),
            RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(CoCreateInstanceEx(kSim10Clsid, "plant7", IOPCServer::kIid, server.PutVoid()),
            RPC_S_SERVER_UNAVAILABLE);

  // The server list enumerates by category, details give the ProgID back, even when the
  // ProgID's own key is gone.
  ASSERT_EQ(registry_.DeleteKey(settings::Root::kClassesRoot, std::string(kSim10ProgId) + "\\CLSID"), 0);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(kSim10ProgId, &clsid), CO_E_CLASSSTRING);
  for (const char* computer : {"", "plant7"}) {
    com::ComPtr<IOPCServerList> list;
    ASSERT_EQ(CoCreateInstanceEx(CLSID_OpcServerList, computer, IOPCServerList::kIid,
                                 list.PutVoid()),
              com::S_OK);
    const GUID category = CATID_OPCDAServer10;
    com::ComPtr<IEnumGUID> classes;
    ASSERT_EQ(list->EnumClassesOfCategories(1, &category, 0, nullptr, classes.Put()), com::S_OK);
    std::vector<std::string> prog_ids;
    GUID id;
    ULONG fetched = 0;
    while (classes->Next(1, &id, &fetched) == com::S_OK) {
      LPOLESTR prog = nullptr, name = nullptr;
      ASSERT_EQ(list->GetClassDetails(id, &prog, &name), com::S_OK);
      prog_ids.push_back(com::Utf16ToUtf8(prog));
      com::CoTaskMemFree(prog);
      com::CoTaskMemFree(name);
    }
    std::sort(prog_ids.begin(), prog_ids.end());
    EXPECT_EQ(prog_ids, (std::vector<std::string>{kSimProgId, kSim10ProgId}));
    EXPECT_EQ(list->CLSIDFromProgID(u"Brindle.OpcSim.1", &clsid), com::S_OK);
    EXPECT_EQ(clsid, kSimClsid);
  }
  EXPECT_EQ(CoCreateInstanceEx(GUID{1, 2, 3, {}}, "", IOPCServer::kIid, server.PutVoid()),
            com::REGDB_E_CLASSNOTREG);
  // A program that cannot start, or ends without answering, fails at once.
  const CLSID broken{0x6A1C0E5F, 0x3B7D, 0x4E21, {}};
  for (const std::string& command : {std::string("/nonexistent/opc-sim"),
                                     std::string(OPC_SIM_PATH) + " --timeline /nonexistent"}) {
    ASSERT_TRUE(RegisterServerClass({"Broken.Server.1", broken, "Broken", command, {}}));
    EXPECT_EQ(CoCreateInstanceEx(broken, "", IOPCServer::kIid, server.PutVoid()),
              CO_E_SERVER_EXEC_FAILURE) << command;
  }
}

}  // namespace
}  // namespace platform::opc
