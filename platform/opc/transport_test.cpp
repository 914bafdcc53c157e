// The client against both servers over the transport: the in-process simulation server
// behind a socket of this process, and the opc-sim program started on demand.
#include "platform/opc/transport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/opc/activation.h"
#include "platform/opc/opc_test_client.h"
#include "platform/opc/sim_server.h"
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
  void RegisterProgram(const std::string& timeline) {
    std::ofstream(dir_ + "/timeline.txt") << timeline;
    const std::string command = std::string("\"") + OPC_SIM_PATH + "\" --timeline \"" + dir_ +
                                "/timeline.txt\" --log \"" + log_path() + "\"";
    ASSERT_TRUE(RegisterServerClass({kSimProgId, kSimClsid, "Sim", command,
                                     {CATID_OPCDAServer20, CATID_OPCDAServer10}}));
    ASSERT_TRUE(RegisterServerClass(
        {kSim10ProgId, kSim10Clsid, "Sim 1.0", command + " --da10", {CATID_OPCDAServer10}}));
  }
  std::string log_path() const { return dir_ + "/server.log"; }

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
  ASSERT_EQ(Create(kSimProgId, "", &server), com::S_OK);
  TestClient c;
  ASSERT_EQ(c.Attach(server, 10), com::S_OK);
  OPCHANDLE level = 0;
  ASSERT_EQ(c.AddItem("Level", 1, &level), com::S_OK);
  ASSERT_EQ(c.Subscribe(), com::S_OK);
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "2"); }, kWaitMs));
  EXPECT_EQ(c.Write(level, com::Variant::Double(9)), RPC_E_TIMEOUT);
  // Sent while this thread waited for the answer, not yet run.
  EXPECT_FALSE(HasValue(c, 1, "3"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return HasValue(c, 1, "3"); }, kWaitMs));
}

// A server in this process behind a socket, for the transport's own faults.
class LocalSocketServer {
 public:
  LocalSocketServer(const std::string& path, const char* timeline, uint32_t slow_ms = 0) {
    Timeline t;
    std::string error;
    EXPECT_TRUE(ParseTimeline(timeline, &t, &error)) << error;
    sim_ = std::make_unique<SimServer>(std::move(t), SimOptions{});
    listener_ = std::make_unique<SocketServer>(path, sim_->ClassFactory(),
                                               [slow_ms] { return slow_ms; });
    std::string why;
    EXPECT_TRUE(listener_->Start(&why)) << why;
  }
  SimServer& sim() { return *sim_; }
  void Stop() { listener_->Stop(); }

 private:
  std::unique_ptr<SimServer> sim_;
  std::unique_ptr<SocketServer> listener_;
};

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

TEST_F(TransportTest, SlowServerTimesOutAndDeadPeerFailsAtOnce) {
  {
    LocalSocketServer slow(dir_ + "/slow", "item Level r8 1\n", 1500);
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
  for (const std::string command : {std::string("/nonexistent/opc-sim"),
                                    std::string(OPC_SIM_PATH) + " --timeline /nonexistent"}) {
    ASSERT_TRUE(RegisterServerClass({"Broken.Server.1", broken, "Broken", command, {}}));
    EXPECT_EQ(CoCreateInstanceEx(broken, "", IOPCServer::kIid, server.PutVoid()),
              CO_E_SERVER_EXEC_FAILURE) << command;
  }
}

}  // namespace
}  // namespace platform::opc
