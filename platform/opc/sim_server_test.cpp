#include "platform/opc/sim_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/opc/opc_bases.h"
#include "platform/opc/opc_test_client.h"

namespace platform::opc {
namespace {

using testing::Received;
using testing::TestClient;

constexpr uint64_t kEpoch = 130000000000000000ull;

Timeline Parse(const char* text) {
  Timeline t;
  std::string error;
  EXPECT_TRUE(ParseTimeline(text, &t, &error)) << error;
  return t;
}

std::vector<std::string> Values(const std::vector<Received>& data) {
  std::vector<std::string> out;
  for (const Received& r : data) out.push_back(std::to_string(r.client) + "=" + r.value);
  return out;
}

// Each case runs against a DA 2.0 server and a DA 1.0-only one.
class SimServerTest : public ::testing::TestWithParam<bool> {
 protected:
  void Start(const char* timeline) {
    SimOptions options;
    options.da10_only = GetParam();
    options.epoch_file_time = kEpoch;
    server_ = std::make_unique<SimServer>(Parse(timeline), options);
    server_->SetLog([this](const std::string& line) { log_.push_back(line); });
  }
  // A client with a 100 ms group holding Level (client 1) and Valve (client 2).
  void Attach(TestClient& c) {
    com::ComPtr<IOPCServer> s;
    ASSERT_EQ(server_->Connect(&s), com::S_OK);
    ASSERT_EQ(c.Attach(s, 100), com::S_OK);
    ASSERT_EQ(c.AddItem("Level", 1, &level_), com::S_OK);
    ASSERT_EQ(c.AddItem("Valve", 2, &valve_), com::S_OK);
    ASSERT_EQ(c.Subscribe(), com::S_OK);
    EXPECT_EQ(c.sink->streamed > 0, GetParam());
  }
  // A client with a 10 ms group holding Level (client 1).
  void AttachCounting(TestClient& c) {
    com::ComPtr<IOPCServer> s;
    ASSERT_EQ(server_->Connect(&s), com::S_OK);
    ASSERT_EQ(c.Attach(s, 10), com::S_OK);
    ASSERT_EQ(c.AddItem("Level", 1, &level_), com::S_OK);
    ASSERT_EQ(c.Subscribe(), com::S_OK);
  }

  std::unique_ptr<SimServer> server_;
  std::vector<std::string> log_;
  OPCHANDLE level_ = 0;
  OPCHANDLE valve_ = 0;
};

TEST_P(SimServerTest, SendsCurrentValuesThenChangesAtTicks) {
  Start(
      "item Level r8 2500\n"
      "item Valve i4 3\n"
      "150 value Level 2600.5\n"
      "250 quality Valve 0x40\n"
      "260 value Level 2600.5\n");
  TestClient c;
  Attach(c);
  EXPECT_EQ(Values(c.sink->Data()), (std::vector<std::string>{"1=2500", "2=3"}));
  server_->AdvanceTo(199);  // tick at 100 has nothing new; 150's value waits for 200
  EXPECT_EQ(c.sink->Data().size(), 2u);
  server_->AdvanceTo(400);
  const auto data = c.sink->Data();
  ASSERT_EQ(Values(data),
            (std::vector<std::string>{"1=2500", "2=3", "1=2600.5", "2=3"}));
  // Only the quality changed at 250; rewriting the same value at 260 sends nothing.
  EXPECT_EQ(data[3].quality, 0x40);
  EXPECT_EQ(data[2].quality, 0xC0);
  EXPECT_EQ(data[2].time, kEpoch + 150 * 10000);
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "0 connect", "0 group 100", "0 item Level OK", "0 item Valve OK",
                      "0 data Level 2500 0xC0", "0 data Valve 3 0xC0",
                      "200 data Level 2600.5 0xC0", "300 data Valve 3 0x40"}));
}

TEST_P(SimServerTest, WritesAndRefusals) {
  Start(
      "item Level r8 2500 ro\n"
      "item Valve i4 3\n"
      "item Setpoint r8 1\n"
      "10 fail-writes Valve on\n"
      "20 fail-writes Valve off\n"
      "300 refuse Setpoint on\n");
  TestClient c;
  Attach(c);
  struct Case {
    uint32_t at_ms;
    OPCHANDLE item;
    com::Variant value;
    HRESULT result;
  };
  const Case cases[] = {
      {0, valve_, com::Variant::Text("7"), com::S_OK},
      {0, level_, com::Variant::Double(1), OPC_E_BADRIGHTS},
      {0, valve_, com::Variant::Text("seven"), OPC_E_BADTYPE},
      {10, valve_, com::Variant::Int(8), com::E_FAIL},
      {20, valve_, com::Variant::Int(9), com::S_OK},
      {20, 999, com::Variant::Int(9), OPC_E_INVALIDHANDLE},
  };
  for (const Case& k : cases) {
    server_->AdvanceTo(k.at_ms);
    EXPECT_EQ(c.Write(k.item, k.value), k.result) << k.at_ms;
  }
  server_->AdvanceTo(100);
  EXPECT_EQ(Values(c.sink->Data()).back(), "2=9");
  OPCHANDLE h = 0;
  EXPECT_EQ(c.AddItem("Setpoint", 3, &h), com::S_OK);
  EXPECT_EQ(c.Remove(h), com::S_OK);
  server_->AdvanceTo(300);
  EXPECT_EQ(c.AddItem("Setpoint", 3, &h), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(c.AddItem("Nothing", 4, &h), OPC_E_UNKNOWNITEMID);
  const std::vector<std::string> tail(log_.begin() + 6, log_.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "0 write Valve \"7\" OK", "0 write Level 1 0xC0040006",
                      "0 write Valve \"seven\" 0xC0040004", "10 write Valve 8 0x80004005",
                      "20 write Valve 9 OK", "100 data Valve 9 0xC0", "100 item Setpoint OK",
                      "100 remove Setpoint", "300 item Setpoint 0xC0040007",
                      "300 item Nothing 0xC0040007"}));
}

TEST_P(SimServerTest, DelayHoldsCallbacksBack) {
  Start(
      "item Level r8 1\n"
      "item Valve i4 0\n"
      "50 delay 2000\n"
      "150 value Level 2\n"
      "2500 delay 0\n"
      "2550 value Level 3\n");
  TestClient c;
  Attach(c);
  server_->AdvanceTo(2199);
  EXPECT_EQ(c.sink->Data().size(), 2u);
  server_->AdvanceTo(2200);  // the tick at 200, two seconds late
  EXPECT_EQ(Values(c.sink->Data()).back(), "1=2");
  server_->AdvanceTo(2600);
  EXPECT_EQ(Values(c.sink->Data()).back(), "1=3");
  EXPECT_EQ(c.sink->Data().size(), 4u);
  // The log says when values went, not when they were taken.
  EXPECT_NE(std::find(log_.begin(), log_.end(), "2200 data Level 2 0xC0"), log_.end());
}

// A delay whose end lies past the clock's range holds values back for good; it never wraps
// round to "due now".
TEST_P(SimServerTest, DelayPastTheClocksEndHoldsValuesBack) {
  Start(
      "item Level r8 1\n"
      "item Valve i4 0\n"
      "50 delay 4294967000\n"
      "150 value Level 2\n");
  TestClient c;
  Attach(c);
  server_->AdvanceTo(5000);
  EXPECT_EQ(c.sink->Data().size(), 2u);
}

TEST_P(SimServerTest, ShutdownDisconnectAndRestart) {
  Start(
      "item Level r8 1\n"
      "item Valve i4 0\n"
      "100 value Level 2\n"
      "150 shutdown \"going down now\"\n"
      "300 disconnect\n"
      "400 value Level 4\n"
      "500 restart\n");
  int disconnects = 0;
  server_->SetDisconnectHandler([&] { ++disconnects; });
  TestClient c;
  Attach(c);
  server_->AdvanceTo(200);
  EXPECT_EQ(c.sink->shutdowns, (std::vector<std::string>{"going down now"}));
  server_->AdvanceTo(300);
  EXPECT_EQ(disconnects, 1);
  const size_t before = c.sink->Data().size();
  EXPECT_EQ(c.Write(valve_, com::Variant::Int(1)), RPC_E_DISCONNECTED);
  OPCHANDLE h = 0;
  EXPECT_EQ(c.AddItem("Level", 1, &h), RPC_E_DISCONNECTED);
  server_->AdvanceTo(450);
  EXPECT_EQ(c.sink->Data().size(), before);
  // A new connection sees the current value; after a restart the initial one again.
  TestClient again;
  Attach(again);
  EXPECT_EQ(Values(again.sink->Data()).front(), "1=4");
  server_->AdvanceTo(500);
  TestClient fresh;
  Attach(fresh);
  EXPECT_EQ(Values(fresh.sink->Data()).front(), "1=1");
  EXPECT_EQ(again.Write(valve_, com::Variant::Int(1)), RPC_E_DISCONNECTED);
  EXPECT_NE(std::find(log_.begin(), log_.end(), "150 shutdown"), log_.end());
  EXPECT_NE(std::find(log_.begin(), log_.end(), "300 disconnect"), log_.end());
}

// A greedy client takes all it can and asks for more at every millisecond: groups at 1 ms,
// items, subscriptions. It gets each up to its cap, then the protocol's refusals, never a
// crash or an item taken and left silent. Beside it a counting client gets each change of
// its item at its own rate, and every tick looks only at the items that changed: the
// greedy one's hundred thousand items cost the server nothing while they stay the same.
TEST_P(SimServerTest, GreedyClientBesideACountingOne) {
  constexpr int kChanges = 100;  // one each 10 ms
  std::string timeline = "item Level i4 0\nitem Still i4 0\n";
  for (int i = 1; i <= kChanges; ++i)
    timeline += std::to_string(i * 10) + " value Level " + std::to_string(i) + "\n";
  Start(timeline.c_str());
  server_->SetLog(nullptr);

  TestClient counted;
  ASSERT_NO_FATAL_FAILURE(AttachCounting(counted));

  com::ComPtr<IOPCServer> greedy_server;
  ASSERT_EQ(server_->Connect(&greedy_server), com::S_OK);
  std::vector<std::unique_ptr<TestClient>> greedy;  // one a group, on one connection
  auto add_group = [&] {
    auto g = std::make_unique<TestClient>();
    g->server = greedy_server;
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    const HRESULT hr =
        greedy_server->AddGroup(nullptr, 1, 1, 8, nullptr, nullptr, 0, &handle, &revised,
                                IOPCItemMgt::kIid, reinterpret_cast<IUnknown**>(g->group.Put()));
    if (hr == com::S_OK) greedy.push_back(std::move(g));
    return hr;
  };
  // A batch of items, the first of them Level and the rest Still; the items taken.
  std::vector<size_t> levels;  // Level items held, by group
  std::u16string level_id = u"Level", still_id = u"Still";
  auto add_items = [&](size_t group, DWORD count) -> DWORD {
    std::vector<OPCITEMDEF> defs(count);
    for (DWORD i = 0; i < count; ++i) defs[i].szItemID = i == 0 ? level_id.data() : still_id.data();
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = greedy[group]->group->AddItems(count, defs.data(), &results, &errors);
    DWORD taken = 0;
    if (com::Succeeded(hr)) {
      for (DWORD i = 0; i < count; ++i) {
        if (errors[i] == com::S_OK) {
          ++taken;
          if (i == 0) ++levels[group];
        } else {
          EXPECT_EQ(errors[i], com::E_OUTOFMEMORY);
        }
      }
      EXPECT_EQ(hr, taken == count ? com::S_OK : com::S_FALSE);
    }
    com::CoTaskMemFree(results);
    com::CoTaskMemFree(errors);
    return taken;
  };

  HRESULT hr;
  while ((hr = add_group()) == com::S_OK) ASSERT_LE(greedy.size(), SimServer::kMaxGroupsPerClient);
  EXPECT_EQ(hr, com::E_OUTOFMEMORY);
  EXPECT_EQ(greedy.size(), SimServer::kMaxGroupsPerClient);
  levels.assign(greedy.size(), 0);
  size_t items = 0;
  for (size_t g = 0;; g = (g + 1) % 100) {
    const DWORD taken = add_items(g, 1000);
    items += taken;
    if (taken < 1000) break;
  }
  EXPECT_EQ(items, SimServer::kMaxItemsPerClient);
  size_t subscribed = 0;
  while (subscribed < greedy.size() && (hr = greedy[subscribed]->Subscribe()) == com::S_OK)
    ++subscribed;
  // Refused by the callback's connection point, then by the DA 1.0 stream.
  EXPECT_EQ(hr, com::E_OUTOFMEMORY);
  EXPECT_EQ(subscribed, SimServer::kMaxSinksPerClient);
  if (!GetParam()) {
    auto container = greedy[subscribed]->group.As<com::IConnectionPointContainer>();
    com::ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IOPCDataCallback::kIid, point.Put()), com::S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(
        point->Advise(static_cast<IOPCDataCallback*>(greedy[subscribed]->sink.Get()), &cookie),
        com::CONNECT_E_ADVISELIMIT);
  }
  size_t watched_levels = 0;  // Level items in subscribed groups
  for (size_t g = 0; g < subscribed; ++g) watched_levels += levels[g];
  std::vector<size_t> greedy_first(subscribed);
  for (size_t g = 0; g < subscribed; ++g) greedy_first[g] = greedy[g]->sink->Count();

  const SimStats before = server_->Stats();
  for (uint32_t now = 1; now <= kChanges * 10; ++now) {
    server_->AdvanceTo(now);
    EXPECT_EQ(add_group(), com::E_OUTOFMEMORY);
    EXPECT_EQ(add_items(now % greedy.size(), 1), 0u);
    EXPECT_EQ(greedy[subscribed]->Subscribe(), com::E_OUTOFMEMORY);
  }
  const SimStats after = server_->Stats();

  // The counting client: its first values, then every change at its tick.
  const auto data = counted.sink->Data();
  ASSERT_EQ(data.size(), 1u + kChanges);
  for (int i = 0; i <= kChanges; ++i) EXPECT_EQ(data[i].value, std::to_string(i)) << i;
  // The greedy one: each change of Level in each group it watches, nothing of Still.
  size_t greedy_sent = 0;
  for (size_t g = 0; g < subscribed; ++g) greedy_sent += greedy[g]->sink->Count() - greedy_first[g];
  EXPECT_EQ(greedy_sent, kChanges * watched_levels);
  // One schedule of ticks, only for groups with a sink and a change: the counting group's
  // 100 and each watched 1 ms group's 100, not its 1000; and only changed items looked at.
  EXPECT_EQ(after.ticks - before.ticks, kChanges + subscribed * kChanges);
  EXPECT_EQ(after.items_looked_at - before.items_looked_at, kChanges * (watched_levels + 1));
}

// What a client lets go makes room again: a removed group's items and sinks, and a
// connection's whole share when it goes.
TEST_P(SimServerTest, ReleasedItemsAndGroupsMakeRoom) {
  Start("item Level i4 0\n");
  server_->SetLog(nullptr);
  com::ComPtr<IOPCServer> s;
  ASSERT_EQ(server_->Connect(&s), com::S_OK);
  std::u16string id = u"Level";
  auto add = [](IOPCItemMgt* group, std::u16string& name, DWORD count) {
    std::vector<OPCITEMDEF> defs(count);
    for (auto& d : defs) d.szItemID = name.data();
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = group->AddItems(count, defs.data(), &results, &errors);
    com::CoTaskMemFree(results);
    com::CoTaskMemFree(errors);
    return hr;
  };
  for (int round = 0; round < 2; ++round) {
    TestClient c;
    ASSERT_EQ(c.Attach(s, 10), com::S_OK);
    ASSERT_EQ(add(c.group.Get(), id, SimServer::kMaxItemsPerClient), com::S_OK) << round;
    EXPECT_EQ(add(c.group.Get(), id, 1), com::S_FALSE);
    OPCHANDLE h = 0;
    EXPECT_EQ(c.AddItem("Level", 1, &h), com::E_OUTOFMEMORY);
    ASSERT_EQ(c.Remove(1), com::S_OK);
    EXPECT_EQ(c.AddItem("Level", 1, &h), com::S_OK);
    ASSERT_EQ(c.Subscribe(), com::S_OK);
    EXPECT_EQ(c.sink->Count(), SimServer::kMaxItemsPerClient);
    ASSERT_EQ(s->RemoveGroup(c.server_group, 1), com::S_OK);
  }
}

// Greedy clients, each with many 1 ms groups of an item that changes every millisecond,
// beside a counting client whose item changes every 10 ms. Each point of time looks at no
// more than its bound, each client at no more than its share; the counting client gets
// each change at its own tick all the same, and once the changes stop every greedy handle
// gets the last value: what a tick could not send went later, none lost.
TEST_P(SimServerTest, GreedyClientsTakeTheirShareInTurn) {
  constexpr int kMs = 300;
  std::string timeline = "item Level i4 0\nitem Busy i4 0\n";
  for (int t = 1; t <= kMs; ++t) {
    timeline += std::to_string(t) + " value Busy " + std::to_string(t) + "\n";
    if (t % 10 == 0) timeline += std::to_string(t) + " value Level " + std::to_string(t) + "\n";
  }
  SimOptions options;
  options.da10_only = GetParam();
  options.limits.values_per_client_tick = 64;
  options.limits.values_per_tick = 256;
  server_ = std::make_unique<SimServer>(Parse(timeline.c_str()), options);

  TestClient counted;
  ASSERT_NO_FATAL_FAILURE(AttachCounting(counted));
  constexpr int kClients = 6, kGroups = 4;
  constexpr DWORD kHandles = 150;  // each client marks 600 a millisecond
  std::vector<std::unique_ptr<TestClient>> greedy;
  std::u16string busy = u"Busy";
  for (int c = 0; c < kClients; ++c) {
    com::ComPtr<IOPCServer> s;
    ASSERT_EQ(server_->Connect(&s), com::S_OK);
    for (int g = 0; g < kGroups; ++g) {
      auto client = std::make_unique<TestClient>();
      ASSERT_EQ(client->Attach(s, 1), com::S_OK);
      std::vector<OPCITEMDEF> defs(kHandles);
      for (DWORD i = 0; i < kHandles; ++i) {
        defs[i].szItemID = busy.data();
        defs[i].hClient = i;
      }
      OPCITEMRESULT* results = nullptr;
      HRESULT* errors = nullptr;
      ASSERT_EQ(client->group->AddItems(kHandles, defs.data(), &results, &errors), com::S_OK);
      com::CoTaskMemFree(results);
      com::CoTaskMemFree(errors);
      ASSERT_EQ(client->Subscribe(), com::S_OK);
      greedy.push_back(std::move(client));
    }
  }
  for (uint32_t now = 1; now <= kMs; ++now) {
    const SimStats before = server_->Stats();
    server_->AdvanceTo(now);
    EXPECT_LE(server_->Stats().items_looked_at - before.items_looked_at,
              options.limits.values_per_tick)
        << now;
    // Each change of Level at the tick it falls on, whatever the others ask for.
    ASSERT_EQ(counted.sink->Count(), 1u + now / 10) << now;
  }
  const auto data = counted.sink->Data();
  for (size_t i = 1; i < data.size(); ++i) EXPECT_EQ(data[i].value, std::to_string(i * 10));
  // The rest goes on after the changes stop, in turn, until every handle has the last.
  for (uint32_t now = kMs + 1; now <= 2 * kMs; ++now) server_->AdvanceTo(now);
  EXPECT_EQ(server_->NextDue(), UINT32_MAX);
  for (size_t g = 0; g < greedy.size(); ++g) {
    std::vector<std::string> last(kHandles);
    for (const Received& r : greedy[g]->sink->Data()) last.at(r.client) = r.value;
    EXPECT_EQ(std::count(last.begin(), last.end(), std::to_string(kMs)),
              static_cast<long>(kHandles))
        << g;
  }
}

// What all clients hold together is bounded as each client's is, with the same refusals;
// what one lets go makes room for another.
TEST_P(SimServerTest, AllClientsTogetherAreBounded) {
  SimOptions options;
  options.da10_only = GetParam();
  options.limits.groups_per_client = 3;
  options.limits.items_per_client = 40;
  options.limits.sinks_per_client = 2;
  options.limits.groups = 5;
  options.limits.items = 100;
  options.limits.sinks = 3;
  server_ = std::make_unique<SimServer>(Parse("item Level i4 0\n"), options);
  server_->SetLog(nullptr);
  std::vector<com::ComPtr<IOPCServer>> clients(3);
  for (auto& s : clients) ASSERT_EQ(server_->Connect(&s), com::S_OK);
  std::u16string level = u"Level";
  // A new group of the client asking for items; how many it took, every refusal
  // E_OUTOFMEMORY.
  const auto new_group = [&](int client, TestClient& c) {
    c.server = clients[client];
    DWORD revised = 0;
    return c.server->AddGroup(nullptr, 1, 10, 7, nullptr, nullptr, 0, &c.server_group, &revised,
                              IOPCItemMgt::kIid, reinterpret_cast<IUnknown**>(c.group.Put()));
  };
  const auto add = [&](TestClient& c, DWORD count) {
    std::vector<OPCITEMDEF> defs(count);
    for (auto& d : defs) d.szItemID = level.data();
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = c.group->AddItems(count, defs.data(), &results, &errors);
    DWORD taken = 0;
    for (DWORD i = 0; com::Succeeded(hr) && i < count; ++i) {
      if (errors[i] == com::S_OK)
        ++taken;
      else
        EXPECT_EQ(errors[i], com::E_OUTOFMEMORY);
    }
    com::CoTaskMemFree(results);
    com::CoTaskMemFree(errors);
    return taken;
  };
  struct Step {
    int client;
    HRESULT group;
    DWORD asked, taken;
    HRESULT subscribe;
  };
  const Step kSteps[] = {
      {0, com::S_OK, 20, 20, com::S_OK},
      {0, com::S_OK, 30, 20, com::S_OK},           // the client's items are full
      {0, com::S_OK, 5, 0, com::E_OUTOFMEMORY},    // and its sinks
      {0, com::E_OUTOFMEMORY, 0, 0, com::S_OK},    // and its groups
      {1, com::S_OK, 40, 40, com::S_OK},           // all sinks taken now
      {2, com::S_OK, 40, 20, com::E_OUTOFMEMORY},  // all items taken now
      {2, com::E_OUTOFMEMORY, 0, 0, com::S_OK},    // all groups taken
  };
  std::vector<std::unique_ptr<TestClient>> made;
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    const Step& step = kSteps[i];
    SCOPED_TRACE(i);
    auto c = std::make_unique<TestClient>();
    ASSERT_EQ(new_group(step.client, *c), step.group);
    if (step.group != com::S_OK) continue;
    EXPECT_EQ(add(*c, step.asked), step.taken);
    EXPECT_EQ(c->Subscribe(), step.subscribe);
    made.push_back(std::move(c));
  }
  // The first client lets its first group go: its items, its place and its sink.
  ASSERT_EQ(clients[0]->RemoveGroup(made[0]->server_group, 1), com::S_OK);
  TestClient& third = *made.back();
  EXPECT_EQ(add(third, 30), 20u);
  EXPECT_EQ(third.Subscribe(), com::S_OK);
  EXPECT_EQ(third.sink->Count(), 40u);
  TestClient again;
  EXPECT_EQ(new_group(2, again), com::S_OK);
}

INSTANTIATE_TEST_SUITE_P(Da, SimServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Da10" : "Da20"; });

// A DA 2.0 sink that records values and, once armed, runs a hook on its next call.
class HookSink final : public com::ComObject<HookSink, DataCallbackBase> {
 public:
  HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*,
                       VARIANT* values, WORD*, FILETIME*, HRESULT*) override {
    {
      std::lock_guard lock(mutex);
      for (DWORD i = 0; i < count; ++i) values_seen.push_back(com::VariantToDisplayText(values[i]));
    }
    if (auto hook = std::exchange(next_call, nullptr)) hook();
    return com::S_OK;
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex);
    return values_seen;
  }
  std::function<void()> next_call;
  std::mutex mutex;
  std::vector<std::string> values_seen;
};

// A sink advised while another thread moves the server on gets the values it was sent
// on advising before any newer one, though the two threads deliver at once.
TEST(SimServerRaceTest, AdvisedSinkGetsItsFirstValuesBeforeLaterTicks) {
  SimServer server(Parse("item Level r8 1\n100 value Level 2\n"), SimOptions{});
  com::ComPtr<IOPCServer> s;
  ASSERT_EQ(server.Connect(&s), com::S_OK);
  TestClient c;
  ASSERT_EQ(c.Attach(s, 10), com::S_OK);
  OPCHANDLE level = 0;
  ASSERT_EQ(c.AddItem("Level", 1, &level), com::S_OK);
  auto first = com::MakeComObject<HookSink>();
  auto second = com::MakeComObject<HookSink>();
  auto container = c.group.As<com::IConnectionPointContainer>();
  ASSERT_TRUE(container);
  com::ComPtr<com::IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(IOPCDataCallback::kIid, point.Put()), com::S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<IOPCDataCallback*>(first.Get()), &cookie), com::S_OK);
  server.AdvanceTo(50);
  // Advising the second sends both sinks the current values, the first one first: while
  // it has them, another thread brings the change at 100 and its tick.
  std::atomic<bool> ticked{false};
  std::thread ticker;
  first->next_call = [&] {
    ticker = std::thread([&] {
      server.AdvanceTo(200);
      ticked = true;
    });
    // Long enough for the tick to come first, were the deliveries not in order; with
    // them in order the tick waits for this one.
    for (int i = 0; i < 100 && !ticked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ASSERT_EQ(point->Advise(static_cast<IOPCDataCallback*>(second.Get()), &cookie), com::S_OK);
  ticker.join();
  EXPECT_EQ(second->Seen(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(first->Seen(), (std::vector<std::string>{"1", "1", "2"}));
}

// A script as long as allowed, half items and half events naming them, reads and runs
// with the items found by name (a scan per line would take minutes here).
TEST(TimelineTest, LongestScriptOfItemsAndEventsReadsAndRuns) {
  constexpr int kItems = 50000;
  std::string text;
  for (int i = 0; i < kItems; ++i) text += "item Item" + std::to_string(i) + " i4 0\n";
  for (int i = 0; i < kItems - 1; ++i)
    text += std::to_string(i) + " value Item" + std::to_string(kItems - 1 - i) + " 7\n";
  Timeline t;
  std::string error;
  ASSERT_TRUE(ParseTimeline(text, &t, &error)) << error;
  ASSERT_EQ(t.events.size(), static_cast<size_t>(kItems - 1));
  SimServer server(std::move(t), SimOptions{});
  server.AdvanceTo(kItems);
  com::ComPtr<IOPCServer> s;
  ASSERT_EQ(server.Connect(&s), com::S_OK);
  TestClient c;
  ASSERT_EQ(c.Attach(s, 10), com::S_OK);
  OPCHANDLE first = 0, last = 0;
  ASSERT_EQ(c.AddItem("Item1", 1, &first), com::S_OK);
  ASSERT_EQ(c.AddItem("Item0", 2, &last), com::S_OK);
  ASSERT_EQ(c.Subscribe(), com::S_OK);
  EXPECT_EQ(Values(c.sink->Data()), (std::vector<std::string>{"1=7", "2=0"}));
}

TEST(TimelineTest, NamesTheFirstBadLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"item A r4 1\n", "line 1: unknown type \"r4\""},
      {"item A r8 x\n", "line 1: bad initial value"},
      {"item A i4 1 rw\n", "line 1: expected \"ro\""},
      {"item A i4 1\nitem A i4 2\n", "line 2: item \"A\" declared twice"},
      {"item A i4 1\n\n# note\n10 value B 1\n", "line 4: expected: value ITEM V [Q]"},
      {"item A bool true\n10 value A maybe\n", "line 2: bad value"},
      {"item A i4 1\n10 quality A 0x10000\n", "line 2: bad quality"},
      {"10 delay\n", "line 1: expected: delay MS"},
      {"item A i4 1\n10 refuse A yes\n", "line 2: expected: refuse ITEM on|off"},
      {"10 shutdown \"half\n", "line 1: unterminated quote"},
      {"10 disconnect now\n", "line 1: unexpected words after disconnect"},
      {"ten value A 1\n", "line 1: expected a time or \"item\""},
      {"10 explode\n", "line 1: unknown event \"explode\""},
  };
  for (const Case& c : cases) {
    Timeline t;
    std::string error;
    EXPECT_FALSE(ParseTimeline(c.text, &t, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  Timeline t;
  std::string error;
  ASSERT_TRUE(ParseTimeline("item S bstr \"two words\"\n20 slow 5\n10 value S \"a \\\"b\\\"\" 0\n",
                            &t, &error));
  ASSERT_EQ(t.events.size(), 2u);
  EXPECT_EQ(t.events[0].time_ms, 10u);  // kept in time order
  EXPECT_EQ(FormatLogValue(t.events[0].value), "\"a \\\"b\\\"\"");
  EXPECT_EQ(FormatLogValue(t.items[0].initial), "\"two words\"");
}

}  // namespace
}  // namespace platform::opc
