// OPC items against the simulation server, in this process and as the opc-sim program,
// in DA 2.0 and DA 1.0: connecting by the computer's names and through a computer's
// server list, every value the server sends reaching the component once and in order,
// qualities, the echo guard, writes, and the server's faults.
#include "desktop/instruments/opc_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/instruments/check_box.h"
#include "desktop/instruments/testing/property_swatch.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/opc/activation.h"
#include "platform/opc/da10_stream.h"
#include "platform/opc/sim_server.h"
#include "platform/opc/transport.h"
#include "platform/settings/registry.h"

// Pango initialises fontconfig on a thread of its own, synchronised inside libraries that
// ThreadSanitizer does not see into; what it reports there is not ours.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\n";
}
// The font system is made once per process and lives until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace brindle {
namespace {

using testing::TgPropertySpecimen;

// Generous: only a broken link ever waits this long.
constexpr uint32_t kWaitMs = 20000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ends the opc-sim programs started for this test (their command lines name its folder):
// a program runs until its timeline disconnects, and would hold the test's output open.
void StopPrograms(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = ReadFile(entry.path().string() + "/cmdline");
    if (command.find("opc-sim") == std::string::npos ||
        command.find(folder + "/") == std::string::npos)
      continue;
    kill(static_cast<pid_t>(std::stol(name)), SIGTERM);
  }
}

// "VALUE Q" of each `data NAME` line of a server log, in order.
std::vector<std::string> SentData(const std::string& log, const std::string& name,
                                  bool mask_quality) {
  std::vector<std::string> out;
  std::istringstream lines(log);
  const std::string key = " data " + name + " ";
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at + key.size());
    const size_t blank = rest.rfind(' ');
    unsigned quality = std::stoul(rest.substr(blank + 1), nullptr, 16);
    if (mask_quality) quality &= 0xC0;
    char q[8];
    std::snprintf(q, sizeof q, "%02X", quality);
    out.push_back(rest.substr(0, blank) + " " + q);
  }
  return out;
}

struct Mode {
  bool program;
  bool da10;
};

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return std::string(info.param.program ? "Program" : "InProcess") +
         (info.param.da10 ? "Da10" : "Da20");
}

// The server of one mode under its ProgID, with its log; the registry and the socket
// folder are the test's own. The program's time counts from the item's subscription.
class OpcItemTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/opc-item-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    setenv("KVX_OPC_SOCKETS", dir_.c_str(), 1);
    previous_ = platform::settings::SetRegistry(&registry_);
    opc::SetCallTimeout(10000);
  }
  void TearDown() override {
    if (GetParam().program) StopPrograms(dir_);
    if (cookie_ != 0) opc::CoRevokeClassObject(cookie_);
    sim_.reset();
    platform::settings::SetRegistry(previous_);
    unsetenv("KVX_OPC_SOCKETS");
    std::system(("rm -rf " + dir_).c_str());
  }

  const char* ProgId() const { return GetParam().da10 ? opc::kSim10ProgId : opc::kSimProgId; }

  void Serve(const std::string& timeline) {
    const Mode m = GetParam();
    std::vector<com::GUID> categories{opc::CATID_OPCDAServer10};
    if (!m.da10) categories.push_back(opc::CATID_OPCDAServer20);
    const com::CLSID id = m.da10 ? opc::kSim10Clsid : opc::kSimClsid;
    if (m.program) {
      std::ofstream(dir_ + "/timeline.txt") << timeline;
      std::string command = std::string("\"") + OPC_SIM_PATH + "\" --timeline \"" + dir_ +
                            "/timeline.txt\" --log \"" + LogPath() + "\"";
      if (m.da10) command += " --da10";
      ASSERT_TRUE(opc::RegisterServerClass({ProgId(), id, "Sim", command, categories}));
      return;
    }
    opc::Timeline t;
    std::string error;
    ASSERT_TRUE(opc::ParseTimeline(timeline, &t, &error)) << error;
    opc::SimOptions options;
    options.da10_only = m.da10;
    sim_ = std::make_unique<opc::SimServer>(std::move(t), options);
    sim_->SetLog([this](const std::string& line) {
      std::lock_guard lock(log_mutex_);
      log_ += line + "\n";
    });
    ASSERT_EQ(opc::CoRegisterClassObject(id, sim_->ClassFactory().Get(), &cookie_), com::S_OK);
    ASSERT_TRUE(opc::RegisterServerClass({ProgId(), id, "Sim", "", categories}));
  }
  std::string LogPath() const { return dir_ + "/server.log"; }
  std::string Log() {
    if (GetParam().program) return ReadFile(LogPath());
    std::lock_guard lock(log_mutex_);
    return log_;
  }
  // Runs the server's time on (in process: 10 ms steps of its own clock; the program:
  // the GUI thread's messages) until done() holds.
  bool WaitFor(const std::function<bool()>& done) {
    if (GetParam().program) return opc::PumpMessagesUntil(done, kWaitMs);
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      now_ += 10;
      sim_->AdvanceTo(now_);
    }
    return done();
  }

  // An item of control bound to name's property on the server.
  TgOPCItem* Bind(TgVCLComponent& control, const std::string& property, const std::string& item,
                  const std::string& computer = "Local") {
    TgOPCItem* i = control.OPCItems().Add();
    i->SetPropertyName(property);
    i->SetComputerName(computer);
    i->SetServerName(ProgId());
    i->SetItemName(item);
    i->SetUpdateRate(10);
    return i;
  }

  std::string dir_;
  platform::settings::MemoryRegistry registry_;
  platform::settings::Registry* previous_ = nullptr;
  std::unique_ptr<opc::SimServer> sim_;
  com::DWORD cookie_ = 0;
  uint32_t now_ = 0;
  std::mutex log_mutex_;
  std::string log_;
};

// What reached the component per OnNewOPCData: "VALUE QQ", the property and ErrorActive.
struct Recorder {
  std::vector<std::string> data;
  std::vector<double> property;
  std::vector<bool> error;
  void Attach(TgPropertySpecimen& c, int index) {
    c.OnNewOPCData = TIndexObjectEvent([this, &c, index](pf::TObject*, int i) {
      if (i != index) return;
      const TgOPCItem* item = c.OPCItems().Items(i);
      char q[8];
      std::snprintf(q, sizeof q, "%02X", item->Quality());
      data.push_back(pf::VarToStr(item->Value()) + " " + q);
      property.push_back(c.DoubleValue);
      error.push_back(c.ErrorActive());
    });
  }
};

TEST_P(OpcItemTest, EveryValueArrivesOnceInOrderWithItsQuality) {
  Serve(
      "item Level r8 2500\n"
      "1100 value Level 2600.5\n"
      "1200 value Level 2700\n"
      "1300 delay 200\n"
      "1350 value Level 2800\n"
      "1420 value Level 2900\n"
      "1600 quality Level 0x40\n"
      "1700 value Level 3000 0xD8\n"
      "1800 value Level 3100 0x00\n"
      "1900 value Level 3200 0xC0\n"
      "2200 disconnect\n");
  TgPropertySpecimen control(nullptr);
  TgOPCItem* item = Bind(control, "DoubleValue", "Level");
  item->SetAutoError(true);
  Recorder r;
  r.Attach(control, 0);
  item->Connect();
  ASSERT_TRUE(item->Connected());
  EXPECT_EQ(item->UsesDataStream(), GetParam().da10);
  ASSERT_TRUE(WaitFor([&] { return !r.data.empty() && r.data.back() == "3200 C0"; }))
      << ::testing::PrintToString(r.data);
  // A write made while connected is in the server's log.
  item->WriteValue(pf::Variant(1234.5));
  ASSERT_TRUE(WaitFor([&] { return Log().find(" disconnect") != std::string::npos; }));
  const std::string log = Log();
  EXPECT_EQ(r.data, SentData(log, "Level", GetParam().da10)) << log;
  EXPECT_NE(log.find(" write Level 1234.5 OK"), std::string::npos) << log;
  // Good qualities (0xC0, 0xD8) set the property; others keep it and raise the error.
  const size_t n = r.data.size();
  ASSERT_GE(n, 5u);
  EXPECT_EQ(r.property[n - 1], 3200);
  EXPECT_FALSE(r.error[n - 1]);
  EXPECT_EQ(r.property[n - 2], 3000);  // 3100 came with quality 0
  EXPECT_TRUE(r.error[n - 2]);
  EXPECT_EQ(r.property[n - 3], 3000);
  EXPECT_FALSE(r.error[n - 3]);
  EXPECT_TRUE(r.error[n - 4]);  // uncertain
  EXPECT_EQ(r.property[n - 4], 2900);
}

TEST_P(OpcItemTest, LocalComputerNamesConnectAndOthersFail) {
  Serve("item Level r8 42\n");
  for (const char* computer : {"local", "LOCAL ", ""}) {
    TgPropertySpecimen control(nullptr);
    TgOPCItem* item = Bind(control, "DoubleValue", "Level", computer);
    item->Connect();
    EXPECT_TRUE(item->HasServer()) << '"' << computer << '"';
    ASSERT_TRUE(WaitFor([&] { return control.DoubleValue == 42; })) << '"' << computer << '"';
  }
  // A computer nobody answers for; an item without a property never connects.
  TgPropertySpecimen control(nullptr);
  TgOPCItem* far = Bind(control, "DoubleValue", "Level", "nowhere");
  try {
    far->Connect();
    ADD_FAILURE() << "connected to nowhere";
  } catch (const pf::Exception& e) {
    EXPECT_EQ(e.Message(), "Failed to Connect to Server");
  }
  EXPECT_FALSE(far->Connected());
  TgOPCItem* unbound = Bind(control, "", "Level");
  unbound->Connect();
  EXPECT_FALSE(unbound->Connected());
  EXPECT_FALSE(unbound->HasServer());
  unbound->WriteValue(pf::Variant(1.0));  // not connected: nothing, no exception
}

TEST_P(OpcItemTest, EchoGuardKeepsServerValuesFromGoingBack) {
  Serve(
      "item Open bool true\n");
  TgCheckBox box(nullptr);
  TgOPCItem* item = box.OPCItems().Add();
  item->SetPropertyName("Checked");
  item->SetServerName(ProgId());
  item->SetItemName("Open");
  item->SetUpdateRate(10);
  item->Connect();
  ASSERT_TRUE(WaitFor([&] { return box.Checked(); }));
  box.SetChecked(false);  // a local change goes out
  ASSERT_TRUE(WaitFor([&] { return Log().find(" write Open") != std::string::npos; }));
  const std::string log = Log();
  EXPECT_EQ(log.find(" write Open "), log.rfind(" write Open ")) << log;
  EXPECT_NE(log.find(" write Open false OK"), std::string::npos) << log;
}

TEST_P(OpcItemTest, ShutdownDropsTheGroupUntilConnectAgain) {
  Serve(
      "item Level r8 1\n"
      "1000 value Level 2\n"
      "1500 shutdown \"maintenance\"\n");
  TgPropertySpecimen control(nullptr);
  TgOPCItem* item = Bind(control, "DoubleValue", "Level");
  item->Connect();
  ASSERT_TRUE(WaitFor([&] { return !item->HasGroup(); }));
  EXPECT_TRUE(item->Connected());
  EXPECT_TRUE(item->HasServer());
  try {
    item->WriteValue(pf::Variant(5.0));
    ADD_FAILURE() << "wrote without a group";
  } catch (const pf::Exception& e) {
    EXPECT_EQ(e.Message(), "Data Write Failure - Not Connected to Group");
  }
  control.DoubleValue = 0;
  item->Connect();
  EXPECT_TRUE(item->HasGroup());
  ASSERT_TRUE(WaitFor([&] { return control.DoubleValue == 2; }));
}

TEST_P(OpcItemTest, DisconnectedServerFailsWritesAndConnectBringsTheValueBack) {
  Serve(
      "item Level r8 5\n"
      "1000 value Level 6\n"
      "1500 disconnect\n");
  TgPropertySpecimen control(nullptr);
  TgOPCItem* item = Bind(control, "DoubleValue", "Level");
  item->Connect();
  ASSERT_TRUE(WaitFor([&] { return control.DoubleValue == 6; }));
  ASSERT_TRUE(WaitFor([&] { return Log().find(" disconnect") != std::string::npos; }));
  bool failed = false;
  ASSERT_TRUE(WaitFor([&] {
    try {
      item->WriteValue(pf::Variant(7.0));
    } catch (const pf::Exception& e) {
      EXPECT_EQ(e.Message(), "Data Write Failure");
      failed = true;
    }
    return failed;
  }));
  // The program is gone once its socket is: connecting earlier could still reach it
  // while it ends.
  if (GetParam().program) {
    const std::string socket = opc::SocketPath(
        opc::SocketFolder(), GetParam().da10 ? opc::kSim10Clsid : opc::kSimClsid);
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(socket); }));
  }
  control.DoubleValue = 0;
  item->Connect();
  // In process the server lives on with its value; the program starts again from its
  // first one.
  const double current = GetParam().program ? 5 : 6;
  ASSERT_TRUE(WaitFor([&] { return control.DoubleValue == current; }));
}

TEST_P(OpcItemTest, ARefusedItemFailsToConnectAndAutoConnectSwallowsIt) {
  Serve(
      "item Level r8 1\n"
      "0 refuse Level on\n");
  TgPropertySpecimen control(nullptr);
  TgOPCItem* item = Bind(control, "DoubleValue", "Level");
  if (!GetParam().program) sim_->AdvanceTo(1);
  try {
    item->Connect();
    ADD_FAILURE() << "the item was refused";
  } catch (const pf::Exception& e) {
    EXPECT_EQ(e.Message(), "Failed to Add Item");
  }
  EXPECT_FALSE(item->Connected());
  EXPECT_FALSE(item->HasServer());
  item->StartAutoConnect();
  EXPECT_FALSE(item->Connected());
}

// Read from a form, an item connects by itself unless told not to; a connected item's
// setters connect again, to what they now name.
TEST_P(OpcItemTest, ReadItemsConnectAndSettersReconnect) {
  Serve(
      "item Level r8 11\n"
      "item Flow r8 22\n");
  testing::RegisterPropertySpecimen();
  TgPropertySpecimen written(nullptr);
  Bind(written, "DoubleValue", "Level");
  Bind(written, "DoubleValue", "Flow")->SetAutoConnect(false);
  const std::string text = pf::ComponentToText(&written);

  TgPropertySpecimen read(nullptr);
  pf::TextToComponent(text, &read);
  ASSERT_EQ(read.OPCItems().Count(), 2);
  TgOPCItem* level = read.OPCItems().Items(0);
  TgOPCItem* flow = read.OPCItems().Items(1);
  EXPECT_TRUE(level->Connected());
  EXPECT_FALSE(flow->Connected());
  ASSERT_TRUE(WaitFor([&] { return read.DoubleValue == 11; }));
  level->SetItemName("Flow");
  EXPECT_TRUE(level->Connected());
  ASSERT_TRUE(WaitFor([&] { return read.DoubleValue == 22; }));
  level->WriteValue(pf::Variant(23.5));
  ASSERT_TRUE(WaitFor([&] { return Log().find(" write Flow 23.5 OK") != std::string::npos; }));
  EXPECT_EQ(Log().find(" write Level"), std::string::npos);
}

// A value that does not convert into the item's property, when the item connects and
// later, is reported to the application; the item stays connected for the values after it.
TEST_P(OpcItemTest, ValuesThatDoNotConvertAreReportedAndTheItemStaysConnected) {
  Serve(
      "item Text bstr abc\n"
      "1100 value Text 12.5\n"
      "1200 value Text xyz\n"
      "1300 value Text 7\n");
  std::vector<std::string> reported;
  pf::Application().OnException = [&](pf::TObject*, const std::exception& e) {
    reported.push_back(e.what());
  };
  TgPropertySpecimen control(nullptr);
  TgOPCItem* item = Bind(control, "DoubleValue", "Text");
  Recorder r;
  r.Attach(control, 0);
  item->Connect();
  EXPECT_TRUE(item->Connected());
  EXPECT_TRUE(item->HasGroup());
  const bool reached = WaitFor([&] { return control.DoubleValue == 7; });
  pf::Application().OnException = nullptr;
  ASSERT_TRUE(reached) << ::testing::PrintToString(r.data);
  EXPECT_TRUE(item->Connected());
  EXPECT_EQ(reported.size(), 2u) << ::testing::PrintToString(reported);
  // Only the values that converted were told as new data.
  EXPECT_EQ(r.data, (std::vector<std::string>{"12.5 C0", "7 C0"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, OpcItemTest,
                         ::testing::Values(Mode{false, false}, Mode{false, true}, Mode{true, false},
                                           Mode{true, true}),
                         ModeName);

// The program answering late: calls time out while its callbacks queue, then all run.
class OpcProgramTest : public OpcItemTest {};

TEST_P(OpcProgramTest, SlowCallsFailWritesAndLoseNoValues) {
  Serve(
      "item Level r8 1\n"
      "1000 slow 3000\n"
      "1100 value Level 2\n"
      "1200 value Level 3\n"
      "6000 disconnect\n");
  opc::SetCallTimeout(1000);
  TgPropertySpecimen control(nullptr);
  TgOPCItem* item = Bind(control, "DoubleValue", "Level");
  Recorder r;
  r.Attach(control, 0);
  item->Connect();
  ASSERT_TRUE(WaitFor([&] { return Log().find(" data Level 3 ") != std::string::npos; }));
  EXPECT_THROW(item->WriteValue(pf::Variant(9.0)), pf::Exception);
  ASSERT_TRUE(WaitFor([&] { return Log().find(" disconnect") != std::string::npos; }));
  // The late write still happened on the server, and its value came back too.
  ASSERT_TRUE(WaitFor([&] { return r.data == SentData(Log(), "Level", GetParam().da10); }))
      << ::testing::PrintToString(r.data) << Log();
  EXPECT_EQ(r.data.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Program, OpcProgramTest,
                         ::testing::Values(Mode{true, false}, Mode{true, true}), ModeName);

// A server whose ProgID only the computer's server list knows (no ProgID key of its own):
// found among the DA 2.0 or DA 1.0 servers there by its class's details.
class OpcServerListTest : public OpcItemTest {};

TEST_P(OpcServerListTest, ProgIdFoundThroughTheServerList) {
  Serve("item Level r8 77\n");
  const com::CLSID id = GetParam().da10 ? opc::kSim10Clsid : opc::kSimClsid;
  // The computer "plant" is this process's server behind a socket in its folder.
  const std::string folder = dir_ + "/plant";
  mkdir(folder.c_str(), 0700);
  ASSERT_TRUE(opc::RegisterComputer("plant", folder));
  opc::SocketServer listener(opc::SocketPath(folder, id), sim_->ClassFactory(), nullptr);
  std::string why;
  ASSERT_TRUE(listener.Start(&why)) << why;
  using platform::settings::Root;
  ASSERT_EQ(registry_.DeleteKey(Root::kClassesRoot, std::string(ProgId()) + "\\CLSID"),
            platform::settings::kErrorSuccess);
  ASSERT_EQ(registry_.DeleteKey(Root::kClassesRoot, ProgId()), platform::settings::kErrorSuccess);

  TgPropertySpecimen control(nullptr);
  TgOPCItem* local = Bind(control, "DoubleValue", "Level");
  EXPECT_THROW(local->Connect(), pf::Exception);  // the local registry does not know it
  TgOPCItem* item = Bind(control, "DoubleValue", "Level", "plant");
  item->Connect();
  ASSERT_TRUE(item->HasServer());
  ASSERT_TRUE(opc::PumpMessagesUntil([&] { return control.DoubleValue == 77; }, kWaitMs));
  // Letter case counts in the ProgID.
  TgOPCItem* wrong = Bind(control, "DoubleValue", "Level", "plant");
  wrong->SetServerName("brindle.opcsim.1");
  try {
    wrong->Connect();
    ADD_FAILURE() << "found a ProgID in the wrong case";
  } catch (const pf::Exception& e) {
    EXPECT_EQ(e.Message(),
              "Exception : Failed to Connect to Server - Unable to convert ProgID to CLSID");
  }
  item->Disconnect();
  listener.Stop();
}

INSTANTIATE_TEST_SUITE_P(InProcess, OpcServerListTest,
                         ::testing::Values(Mode{false, false}, Mode{false, true}), ModeName);

// ---- the sinks on their own ----

TEST(OpcSinkTest, DataCallbackTakesTheFirstOfSeveralEntries) {
  auto sink = com::MakeComObject<TgOPCDataCallback>();
  int told = 0;
  sink->Notify = [&](com::IUnknown*) { ++told; };
  opc::OPCHANDLE clients[3] = {1, 2, 3};
  com::Variant values[3] = {com::Variant::Double(1.5), com::Variant::Text("x"),
                            com::Variant::Int(3)};
  com::WORD qualities[3] = {0xD8, 0x00, 0x40};
  opc::FILETIME times[3];
  HRESULT errors[3] = {};
  EXPECT_EQ(sink->OnDataChange(0, 0, 0, 0, 0, clients, values, qualities, times, errors),
            com::S_OK);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(sink->OnReadComplete(0, 0, 0, 0, 3, clients, values, qualities, times, errors),
            com::S_OK);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(sink->Sample.value, pf::Variant(1.5));
  EXPECT_EQ(sink->Sample.quality, 0xD8);
  EXPECT_EQ(sink->Sample.time_stamp, 0);  // a zero file time
}

TEST(OpcSinkTest, StreamSinkTakesEachItemOfABlockOfItsFormats) {
  auto sink = com::MakeComObject<TgOPCAdviseSink>();
  std::vector<std::string> told;
  sink->Notify = [&](com::IUnknown*) {
    told.push_back(std::to_string(sink->ClientHandle) + " " + pf::VarToStr(sink->Sample.value) +
                   " " + std::to_string(sink->Sample.quality) + " " +
                   (sink->Sample.time_stamp > 0 ? "time" : "none"));
  };
  std::vector<opc::Da10Item> items(2);
  items[0].client = 4;
  items[0].quality = 0xD8;
  items[0].time = opc::FileTimeNow();
  items[0].value = com::Variant::Double(2.5);
  items[1].client = 5;
  items[1].quality = 0x41;
  items[1].value = com::Variant::Text("on");
  for (bool with_time : {true, false}) {
    opc::Da10Header header;
    header.item_count = 2;
    const std::vector<uint8_t> block = opc::WriteDa10Block(with_time, header, items);
    opc::DeliverDa10Block(sink.Get(), with_time, block);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"4 2.5 192 time", "5 on 64 none", "4 2.5 192 none",
                                            "5 on 64 none"}));
  // A block whose status is a failure carries nothing.
  told.clear();
  opc::Da10Header failed;
  failed.item_count = 2;
  failed.status = com::E_FAIL;
  opc::DeliverDa10Block(sink.Get(), true, opc::WriteDa10Block(true, failed, items));
  EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace brindle
