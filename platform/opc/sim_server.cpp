#include "platform/opc/sim_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/opc/da10_stream.h"
#include "platform/opc/opc_bases.h"
#include "platform/opc/transport.h"
#include "platform/window/messages.h"

namespace platform::opc {
namespace {

using com::ComPtr;
using com::Variant;
using Deliveries = std::vector<std::function<void()>>;

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

std::string QualityText(WORD quality) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", quality);
  return text;
}

bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  if (a.vt == com::VT_BSTR) return com::BstrView(a.bstrVal) == com::BstrView(b.bstrVal);
  return a.ullVal == b.ullVal;
}

// Results that cannot be allocated leave the call failing as a whole.
template <class T>
T* TaskArray(size_t count) {
  auto* p = static_cast<T*>(com::CoTaskMemAlloc(count * sizeof(T) + 1));
  if (p)
    for (size_t i = 0; i < count; ++i) new (p + i) T();
  return p;
}

}  // namespace

struct SimServer::Core : std::enable_shared_from_this<SimServer::Core> {
  struct ItemState {
    TimelineItem decl;
    Variant value;
    WORD quality = OPC_QUALITY_GOOD;
    uint32_t changed_ms = 0;
    bool refused = false;
    bool fail_writes = false;
    // The groups holding the item (by id), with how many times each holds it.
    std::unordered_map<uint32_t, uint32_t> holders;
  };
  struct GroupItem {
    size_t item = 0;
    OPCHANDLE client = 0;
    VARTYPE requested = com::VT_EMPTY;
    bool sent = false;
    Variant last;
    WORD last_quality = 0;
  };
  struct Da10Sink {
    ComPtr<com::IAdviseSink> sink;
    bool with_time = true;
  };
  // An item changed since the group last sent it; its handles from `next` on are still to
  // be looked at.
  struct Pass {
    size_t item = 0;
    OPCHANDLE next = 0;
  };
  struct Group {
    uint32_t conn = 0;
    uint64_t client = 0;
    // Removed by its client or cut with its connection: it holds nothing from then on.
    bool removed = false;
    bool scheduled = false;  // has its place in `schedule`
    bool ready = false;      // its tick came and it waits in its client's turn
    uint32_t rate_ms = 0;
    // The first point of its rate's grid (from its making) not served yet.
    uint64_t next_tick_ms = 0;
    OPCHANDLE client_group = 0;
    OPCHANDLE next_item = 1;
    std::map<OPCHANDLE, GroupItem> items;
    std::set<std::pair<size_t, OPCHANDLE>> by_item;  // (item, handle) of `items`
    // Changed items in the order they changed; only the first may be partly looked at.
    std::deque<Pass> passes;
    // The items of `passes`: true when the item changed again after its pass began.
    std::unordered_map<size_t, bool> pending;
    std::map<DWORD, ComPtr<IOPCDataCallback>> callbacks;
    std::map<DWORD, Da10Sink> streams;
    bool Subscribed() const { return !callbacks.empty() || !streams.empty(); }
  };
  struct Conn {
    bool alive = true;
    uint64_t client = 0;
    std::map<DWORD, ComPtr<IOPCShutdown>> shutdown_sinks;
  };
  // What one client holds, against SimServer's caps.
  struct Share {
    size_t groups = 0;
    size_t items = 0;
    size_t sinks = 0;
  };
  struct Held {
    std::function<void()> delivery;
    std::vector<std::string> log;  // written when the delivery is let go
  };

  Timeline timeline;
  SimOptions options;
  uint64_t epoch = 0;
  // Held from building callbacks under `mutex` until they have run, so that they reach
  // each sink in the order they were built: the values a new sink is sent when advised
  // never come after a newer tick's. Taken before `mutex`; recursive, as a sink may
  // advise another on the same thread.
  std::recursive_mutex delivery;
  mutable std::mutex mutex;
  std::function<void(const std::string&)> log;
  std::function<void()> on_disconnect;
  std::function<void()> on_subscribed;  // taken (once) by the first data advise
  std::vector<ItemState> items;
  std::unordered_map<std::string, size_t> item_index;  // by name
  size_t next_event = 0;
  uint32_t now_ms = 0;
  uint32_t delay_ms = 0;
  uint32_t slow_ms = 0;
  uint32_t next_id = 1;
  DWORD next_cookie = 1;
  std::map<uint32_t, Conn> conns;
  std::map<uint32_t, Group> groups;  // id = the server group handle
  // By when they are due, then in the order they were made; wider than the clock, so that
  // a delay near its end never wraps to "now".
  std::multimap<uint64_t, Held> held;
  std::unordered_map<uint64_t, Share> shares;  // by client; none when it holds nothing
  Share total;                                 // all clients together
  // The next tick of each subscribed group with something marked, (time, group id); one
  // tick for all clients. A group that lost its sinks or went leaves its place when it
  // comes up.
  std::set<std::pair<uint64_t, uint32_t>> schedule;
  // Groups whose tick came, by client, each client's in the order their ticks came; served
  // in turn from the client `turn` on, as the per-tick bounds allow.
  std::map<uint64_t, std::deque<uint32_t>> ready;
  uint64_t turn = 0;
  SimStats stats;

  void Log(const std::string& line) {
    if (log) log(std::to_string(now_ms) + " " + line);
  }
  FILETIME Stamp(uint32_t ms) const { return U64ToFileTime(epoch + uint64_t{ms} * 10000); }

  void ResetItems() {
    items.clear();
    item_index.clear();
    for (const TimelineItem& decl : timeline.items) {
      ItemState s;
      s.decl = decl;
      s.value = decl.initial;
      item_index.emplace(decl.name, items.size());
      items.push_back(std::move(s));
    }
  }
  int FindItem(const std::string& name) const {
    const auto it = item_index.find(name);
    return it == item_index.end() ? -1 : static_cast<int>(it->second);
  }
  int FindItem(std::u16string_view name) const { return FindItem(com::Utf16ToUtf8(name)); }
  Group* LiveGroup(uint32_t id) {
    auto it = groups.find(id);
    if (it == groups.end() || it->second.removed) return nullptr;
    auto conn = conns.find(it->second.conn);
    if (conn == conns.end() || !conn->second.alive) return nullptr;
    return &it->second;
  }
  bool ConnAlive(uint32_t id) const {
    auto it = conns.find(id);
    return it != conns.end() && it->second.alive;
  }
  // What a group's answer to a gone connection is.
  HRESULT DeadResult(uint32_t group) const {
    auto it = groups.find(group);
    if (it != groups.end() && !ConnAlive(it->second.conn)) return RPC_E_DISCONNECTED;
    return com::E_FAIL;
  }

  // Changes a client's share, and the total, by the amounts given; a share of nothing is
  // forgotten.
  void Charge(uint64_t client, long groups_delta, long items_delta, long sinks_delta) {
    Share& share = shares[client];
    for (Share* s : {&share, &total}) {
      s->groups += static_cast<size_t>(groups_delta);
      s->items += static_cast<size_t>(items_delta);
      s->sinks += static_cast<size_t>(sinks_delta);
    }
    if (share.groups == 0 && share.items == 0 && share.sinks == 0) shares.erase(client);
  }
  const Share& ShareOf(uint64_t client) {
    static const Share kNone;
    auto it = shares.find(client);
    return it == shares.end() ? kNone : it->second;
  }
  // Whether the client, or all clients together, hold as many as they may.
  bool GroupsFull(uint64_t client) {
    return ShareOf(client).groups >= options.limits.groups_per_client ||
           total.groups >= options.limits.groups;
  }
  bool ItemsFull(uint64_t client) {
    return ShareOf(client).items >= options.limits.items_per_client ||
           total.items >= options.limits.items;
  }
  bool SinksFull(uint64_t client) {
    return ShareOf(client).sinks >= options.limits.sinks_per_client ||
           total.sinks >= options.limits.sinks;
  }

  void AddGroupItem(uint32_t group, Group& g, OPCHANDLE handle, GroupItem gi) {
    ++items[gi.item].holders[group];
    g.by_item.emplace(gi.item, handle);
    g.items.emplace(handle, std::move(gi));
    Charge(g.client, 0, 1, 0);
  }
  void EraseGroupItem(uint32_t group, Group& g, std::map<OPCHANDLE, GroupItem>::iterator it) {
    const size_t item = it->second.item;
    if (item < items.size()) {
      auto holder = items[item].holders.find(group);
      if (holder != items[item].holders.end() && --holder->second == 0)
        items[item].holders.erase(holder);
    }
    g.by_item.erase({item, it->first});
    g.items.erase(it);
    Charge(g.client, 0, -1, 0);
  }
  // An item's value or quality changed: the groups holding it send it at their next tick.
  void MarkChanged(size_t item) {
    for (const auto& [id, count] : items[item].holders) {
      auto it = groups.find(id);
      if (it == groups.end() || it->second.removed) continue;
      Group& g = it->second;
      auto [pending, added] = g.pending.try_emplace(item, false);
      if (added)
        g.passes.push_back({item, 0});
      else if (g.passes.front().item == item && g.passes.front().next != 0)
        pending->second = true;  // the handles already looked at have the old value
      Schedule(id, g);
    }
  }
  // A subscribed group with something marked waits in the schedule for the first point of
  // its grid that is not past and not served yet.
  void Schedule(uint32_t id, Group& g) {
    if (g.scheduled || g.ready || g.passes.empty() || !g.Subscribed()) return;
    if (g.next_tick_ms < now_ms)
      g.next_tick_ms += (now_ms - g.next_tick_ms + g.rate_ms - 1) / g.rate_ms * g.rate_ms;
    schedule.emplace(g.next_tick_ms, id);
    g.scheduled = true;
  }
  // Lets go of everything a group holds, its sinks into `drop` (released after the lock),
  // and gives it back to its client's share.
  void RetireGroup(uint32_t id, Group& g, std::vector<ComPtr<IUnknown>>& drop) {
    if (g.removed) return;
    DropSinks(g, drop);
    while (!g.items.empty()) EraseGroupItem(id, g, g.items.begin());
    g.passes.clear();
    g.pending.clear();
    g.removed = true;
    Charge(g.client, -1, 0, 0);
  }

  // Queues the deliveries now or, under `delay`, when they are due; their log lines are
  // written when they go.
  void Queue(Deliveries& out, Deliveries deliveries, std::vector<std::string> log_lines) {
    auto all = [deliveries = std::move(deliveries)] {
      for (const auto& d : deliveries) d();
    };
    if (delay_ms == 0) {
      for (const std::string& line : log_lines) Log(line);
      out.push_back(std::move(all));
    } else {
      held.emplace(uint64_t{now_ms} + delay_ms, Held{std::move(all), std::move(log_lines)});
    }
  }

  // Sends the values of `entries` (in handle order; a handle may come twice) to the group's
  // sinks, or to the stream `only` alone. With `changes`, only those whose value or quality
  // differs from what the group last sent go. The group remembers what it sent unless it
  // went to `only`.
  void Emit(Group& g, const std::vector<GroupItem*>& entries, bool changes, const Da10Sink* only,
            Deliveries& out) {
    std::vector<OPCHANDLE> handles;
    std::vector<Variant> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> times;
    std::vector<std::string> log_lines;
    for (GroupItem* entry : entries) {
      GroupItem& gi = *entry;
      const ItemState& s = items[gi.item];
      if (changes && gi.sent && SameValue(gi.last, s.value) && gi.last_quality == s.quality)
        continue;
      if (!only) {
        gi.sent = true;
        gi.last = s.value;
        gi.last_quality = s.quality;
      }
      Variant v = s.value;
      if (gi.requested != com::VT_EMPTY) com::VariantChangeType(&v, &v, 0, gi.requested);
      if (log)
        log_lines.push_back("data " + s.decl.name + " " + FormatLogValue(v) + " " +
                            QualityText(s.quality));
      handles.push_back(gi.client);
      values.push_back(std::move(v));
      qualities.push_back(s.quality);
      times.push_back(Stamp(s.changed_ms));
    }
    if (handles.empty()) return;
    const OPCHANDLE client_group = g.client_group;
    Deliveries deliveries;
    if (!only) {
      for (const auto& entry : g.callbacks) {
        ComPtr<IOPCDataCallback> sink = entry.second;
        deliveries.push_back([sink, client_group, handles, values, qualities, times]() mutable {
          HRESULT master = com::S_OK;
          for (WORD q : qualities)
            if ((q & OPC_QUALITY_MASK) != OPC_QUALITY_GOOD) master = com::S_FALSE;
          std::vector<HRESULT> errors(handles.size(), com::S_OK);
          sink->OnDataChange(0, client_group, master, com::S_OK, static_cast<DWORD>(handles.size()),
                             handles.data(), values.data(), qualities.data(), times.data(),
                             errors.data());
        });
      }
    }
    const auto stream_to = [&](const Da10Sink& stream) {
      std::vector<Da10Item> block_items(handles.size());
      for (size_t i = 0; i < handles.size(); ++i) {
        block_items[i].client = handles[i];
        block_items[i].quality = qualities[i];
        if (stream.with_time) block_items[i].time = times[i];
        block_items[i].value = values[i];
      }
      Da10Header header;
      header.client_group = client_group;
      std::vector<uint8_t> block = WriteDa10Block(stream.with_time, header, block_items);
      ComPtr<com::IAdviseSink> sink = stream.sink;
      const bool with_time = stream.with_time;
      deliveries.push_back([sink, with_time, block = std::move(block)] {
        DeliverDa10Block(sink.Get(), with_time, block);
      });
    };
    if (only) {
      stream_to(*only);
    } else {
      for (const auto& [cookie, stream] : g.streams) stream_to(stream);
    }
    Queue(out, std::move(deliveries), std::move(log_lines));
  }

  // Every value of the group, to all its sinks (nothing is left marked then) or to the
  // stream `only` alone.
  void SendAll(Group& g, const Da10Sink* only, Deliveries& out) {
    if (!only && !g.Subscribed()) return;
    std::vector<GroupItem*> entries;
    entries.reserve(g.items.size());
    for (auto& [handle, gi] : g.items) entries.push_back(&gi);
    stats.items_looked_at += entries.size();
    if (!only) {
      g.passes.clear();
      g.pending.clear();
    }
    Emit(g, entries, false, only, out);
  }

  // The group's changed values, looking at up to `quota` of its marked items, the earliest
  // marked first; what is left stays marked. Returns how many it looked at.
  size_t SendChanges(Group& g, size_t quota, Deliveries& out) {
    std::vector<std::pair<OPCHANDLE, GroupItem*>> looked;
    while (looked.size() < quota && !g.passes.empty()) {
      Pass& pass = g.passes.front();
      auto it = g.by_item.lower_bound({pass.item, pass.next});
      for (; it != g.by_item.end() && it->first == pass.item && looked.size() < quota; ++it)
        looked.emplace_back(it->second, &g.items.at(it->second));
      if (it != g.by_item.end() && it->first == pass.item) {
        pass.next = it->second;
        break;
      }
      const size_t item = pass.item;
      g.passes.pop_front();
      auto pending = g.pending.find(item);
      if (pending->second) {
        pending->second = false;
        g.passes.push_back({item, 0});
      } else {
        g.pending.erase(pending);
      }
    }
    stats.items_looked_at += looked.size();
    std::stable_sort(looked.begin(), looked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GroupItem*> entries;
    entries.reserve(looked.size());
    for (const auto& [handle, gi] : looked) entries.push_back(gi);
    Emit(g, entries, true, nullptr, out);
    return looked.size();
  }

  // Serves the groups whose tick came, client by client from `turn` on: each client up to
  // its share of the tick, the tick's bound split evenly among the clients waiting, so
  // that each is served at every point of time. What a client could not send waits at the
  // head of its queue for the next millisecond. (Only when more clients wait than the
  // bound has values does a point of time serve some of them, the next ones next time.)
  void ServeReady(Deliveries& out) {
    if (ready.empty()) return;
    size_t left = options.limits.values_per_tick;
    const size_t even = std::max<size_t>(1, left / ready.size());
    auto at = ready.lower_bound(turn);
    for (size_t visits = ready.size(); visits > 0 && left > 0 && !ready.empty(); --visits) {
      if (at == ready.end()) at = ready.begin();
      std::deque<uint32_t>& queue = at->second;
      size_t share = std::min({options.limits.values_per_client_tick, even, left});
      while (share > 0 && !queue.empty()) {
        auto it = groups.find(queue.front());
        if (it == groups.end()) {
          queue.pop_front();
          continue;
        }
        Group& g = it->second;
        if (!g.removed && ConnAlive(g.conn) && g.Subscribed()) {
          const size_t used = SendChanges(g, share, out);
          share -= used;
          left -= used;
          if (!g.passes.empty()) break;  // the client's share of this tick is spent
        }
        g.ready = false;
        queue.pop_front();
      }
      const auto next = std::next(at);
      if (queue.empty()) ready.erase(at);
      at = next;
    }
    turn = at == ready.end() ? 0 : at->first;
  }

  // Lets go of a group's sinks (into `drop`, released after the lock).
  void DropSinks(Group& g, std::vector<ComPtr<IUnknown>>& drop) {
    for (auto& [cookie, sink] : g.callbacks) drop.push_back(ComPtr<IUnknown>(sink.Get()));
    for (auto& [cookie, s] : g.streams) drop.push_back(ComPtr<IUnknown>(s.sink.Get()));
    Charge(g.client, 0, 0, -static_cast<long>(g.callbacks.size() + g.streams.size()));
    g.callbacks.clear();
    g.streams.clear();
  }

  // Cuts every connection: calls fail from now on, sinks are let go (into `drop`, released
  // after the lock), held callbacks are forgotten.
  void CutConnections(std::vector<ComPtr<IUnknown>>& drop) {
    for (auto& [id, c] : conns) {
      c.alive = false;
      for (auto& [cookie, sink] : c.shutdown_sinks) drop.push_back(ComPtr<IUnknown>(sink.Get()));
      Charge(c.client, 0, 0, -static_cast<long>(c.shutdown_sinks.size()));
      c.shutdown_sinks.clear();
    }
    for (auto& [id, g] : groups) RetireGroup(id, g, drop);
    held.clear();
  }

  void ApplyEvent(const TimelineEvent& e, Deliveries& out, std::vector<ComPtr<IUnknown>>& drop,
                  bool& disconnected) {
    const int index = FindItem(e.name);
    using Kind = TimelineEvent::Kind;
    switch (e.kind) {
      case Kind::kValue:
      case Kind::kQuality:
        if (index < 0) return;
        if (e.kind == Kind::kValue) items[index].value = e.value;
        if (e.has_quality) items[index].quality = e.quality;
        items[index].changed_ms = now_ms;
        MarkChanged(static_cast<size_t>(index));
        return;
      case Kind::kDelay:
        delay_ms = e.ms;
        return;
      case Kind::kSlow:
        slow_ms = e.ms;
        return;
      case Kind::kFailWrites:
        if (index >= 0) items[index].fail_writes = e.on;
        return;
      case Kind::kRefuse:
        if (index >= 0) items[index].refused = e.on;
        return;
      case Kind::kShutdown: {
        Log("shutdown");
        const std::u16string reason = com::Utf8ToUtf16(e.name);
        for (auto& [id, c] : conns) {
          if (!c.alive) continue;
          for (auto& entry : c.shutdown_sinks) {
            ComPtr<IOPCShutdown> s = entry.second;
            out.push_back([s, reason] { s->ShutdownRequest(reason.c_str()); });
          }
        }
        return;
      }
      case Kind::kDisconnect:
        Log("disconnect");
        CutConnections(drop);
        disconnected = true;
        return;
      case Kind::kRestart:
        CutConnections(drop);
        ResetItems();
        delay_ms = 0;
        slow_ms = 0;
        return;
    }
  }

  // Runs everything due at now_ms.
  void RunDue(Deliveries& out, std::vector<ComPtr<IUnknown>>& drop, bool& disconnected) {
    while (next_event < timeline.events.size() &&
           timeline.events[next_event].time_ms <= now_ms) {
      ApplyEvent(timeline.events[next_event++], out, drop, disconnected);
    }
    while (!held.empty() && held.begin()->first <= now_ms) {
      Held& h = held.begin()->second;
      for (const std::string& line : h.log) Log(line);
      out.push_back(std::move(h.delivery));
      held.erase(held.begin());
    }
    while (!schedule.empty() && schedule.begin()->first <= now_ms) {
      const uint32_t id = schedule.begin()->second;
      schedule.erase(schedule.begin());
      auto it = groups.find(id);
      if (it == groups.end()) continue;
      Group& g = it->second;
      g.scheduled = false;
      if (g.removed || !ConnAlive(g.conn) || !g.Subscribed()) continue;
      // The next point of its grid after now: ticks missed while late are not made up.
      g.next_tick_ms += ((now_ms - g.next_tick_ms) / g.rate_ms + 1) * g.rate_ms;
      ++stats.ticks;
      g.ready = true;
      ready[g.client].push_back(id);
    }
    ServeReady(out);
  }

  uint32_t NextDue() const {
    uint64_t next = UINT64_MAX;
    if (next_event < timeline.events.size())
      next = std::min<uint64_t>(next, timeline.events[next_event].time_ms);
    if (!held.empty()) next = std::min<uint64_t>(next, held.begin()->first);
    if (!schedule.empty()) next = std::min<uint64_t>(next, schedule.begin()->first);
    // What a tick's bounds left goes on at the next millisecond.
    if (!ready.empty()) next = std::min<uint64_t>(next, uint64_t{now_ms} + 1);
    return next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
  }

  // The calls of the server objects.
  HRESULT AddGroup(uint32_t conn, DWORD rate_ms, OPCHANDLE client_group, OPCHANDLE* server_group,
                   DWORD* revised) {
    if (!ConnAlive(conn)) return RPC_E_DISCONNECTED;
    const uint64_t client = conns[conn].client;
    if (GroupsFull(client)) return com::E_OUTOFMEMORY;
    Charge(client, 1, 0, 0);
    Group g;
    g.conn = conn;
    g.client = client;
    g.rate_ms = rate_ms == 0 ? 1 : rate_ms;
    g.next_tick_ms = now_ms + g.rate_ms;
    g.client_group = client_group;
    const uint32_t id = next_id++;
    groups.emplace(id, std::move(g));
    *server_group = id;
    if (revised) *revised = rate_ms == 0 ? 1 : rate_ms;
    Log("group " + std::to_string(rate_ms == 0 ? 1 : rate_ms));
    return rate_ms == 0 ? OPC_S_UNSUPPORTEDRATE : com::S_OK;
  }
};

namespace {

using Core = SimServer::Core;

// Runs collected callbacks and lets go of dropped sinks, with the lock released.
void Finish(Deliveries& out, std::vector<ComPtr<IUnknown>>& drop) {
  drop.clear();
  for (auto& d : out) d();
}

class SimPoint final : public com::ComObject<SimPoint, com::IConnectionPoint> {
 public:
  enum class Kind { kShutdown, kData };
  SimPoint(std::shared_ptr<Core> core, Kind kind, uint32_t id,
           ComPtr<com::IConnectionPointContainer> container)
      : core_(std::move(core)), kind_(kind), id_(id), container_(std::move(container)) {}

  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return com::E_POINTER;
    *iid = kind_ == Kind::kShutdown ? IOPCShutdown::kIid : IOPCDataCallback::kIid;
    return com::S_OK;
  }
  HRESULT GetConnectionPointContainer(com::IConnectionPointContainer** out) override {
    return container_.CopyTo(out);
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return com::E_POINTER;
    *cookie = 0;
    Deliveries out;
    std::vector<ComPtr<IUnknown>> drop;
    std::function<void()> subscribed;
    std::lock_guard order(core_->delivery);
    {
      std::lock_guard lock(core_->mutex);
      if (kind_ == Kind::kShutdown) {
        auto s = com::QueryAs<IOPCShutdown>(sink);
        if (!s) return com::CONNECT_E_CANNOTCONNECT;
        if (!core_->ConnAlive(id_)) return RPC_E_DISCONNECTED;
        Core::Conn& conn = core_->conns[id_];
        if (core_->SinksFull(conn.client)) return com::CONNECT_E_ADVISELIMIT;
        *cookie = core_->next_cookie++;
        conn.shutdown_sinks.emplace(*cookie, s);
        core_->Charge(conn.client, 0, 0, 1);
      } else {
        auto s = com::QueryAs<IOPCDataCallback>(sink);
        if (!s) return com::CONNECT_E_CANNOTCONNECT;
        Core::Group* g = core_->LiveGroup(id_);
        if (!g) return core_->DeadResult(id_);
        if (core_->SinksFull(g->client)) return com::CONNECT_E_ADVISELIMIT;
        *cookie = core_->next_cookie++;
        g->callbacks.emplace(*cookie, s);
        core_->Charge(g->client, 0, 0, 1);
        core_->SendAll(*g, nullptr, out);
        subscribed = std::move(core_->on_subscribed);
        core_->on_subscribed = nullptr;
      }
    }
    Finish(out, drop);
    if (subscribed) subscribed();
    return com::S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    ComPtr<IUnknown> released;
    std::lock_guard lock(core_->mutex);
    if (kind_ == Kind::kShutdown) {
      auto it = core_->conns.find(id_);
      if (it == core_->conns.end() || !it->second.alive) return RPC_E_DISCONNECTED;
      auto s = it->second.shutdown_sinks.find(cookie);
      if (s == it->second.shutdown_sinks.end()) return com::CONNECT_E_NOCONNECTION;
      released = ComPtr<IUnknown>(s->second.Get());
      it->second.shutdown_sinks.erase(s);
      core_->Charge(it->second.client, 0, 0, -1);
    } else {
      Core::Group* g = core_->LiveGroup(id_);
      if (!g) return core_->DeadResult(id_);
      auto s = g->callbacks.find(cookie);
      if (s == g->callbacks.end()) return com::CONNECT_E_NOCONNECTION;
      released = ComPtr<IUnknown>(s->second.Get());
      g->callbacks.erase(s);
      core_->Charge(g->client, 0, 0, -1);
    }
    return com::S_OK;
  }
  HRESULT EnumConnections(com::IEnumConnections**) override { return com::E_NOTIMPL; }

 private:
  std::shared_ptr<Core> core_;
  Kind kind_;
  uint32_t id_;
  ComPtr<com::IConnectionPointContainer> container_;
};

class SimGroup final
    : public com::ComObject<SimGroup, ItemMgtBase, SyncIOBase, PointContainerBase, DataObjectBase> {
 public:
  SimGroup(std::shared_ptr<Core> core, uint32_t id) : core_(std::move(core)), id_(id) {}
  ~SimGroup() override {
    std::vector<ComPtr<IUnknown>> drop;
    std::lock_guard lock(core_->mutex);
    auto it = core_->groups.find(id_);
    if (it == core_->groups.end()) return;
    // The server's side lets go of the group when the client does too.
    core_->RetireGroup(id_, it->second, drop);
    core_->groups.erase(it);
  }

  HRESULT AddItems(DWORD count, OPCITEMDEF* defs, OPCITEMRESULT** results,
                   HRESULT** errors) override {
    if (!results || !errors || (count && !defs)) return com::E_POINTER;
    *results = nullptr;
    *errors = nullptr;
    if (count == 0) return com::E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    Core::Group* g = core_->LiveGroup(id_);
    if (!g) return core_->DeadResult(id_);
    auto* r = TaskArray<OPCITEMRESULT>(count);
    auto* e = TaskArray<HRESULT>(count);
    if (!r || !e) {
      com::CoTaskMemFree(r);
      com::CoTaskMemFree(e);
      return com::E_OUTOFMEMORY;
    }
    HRESULT all = com::S_OK;
    for (DWORD i = 0; i < count; ++i) {
      const std::u16string_view id =
          defs[i].szItemID ? std::u16string_view(defs[i].szItemID) : std::u16string_view();
      const int index = core_->FindItem(id);
      HRESULT hr = com::S_OK;
      if (index < 0 || core_->items[index].refused) {
        hr = OPC_E_UNKNOWNITEMID;
      } else if (core_->ItemsFull(g->client)) {
        hr = com::E_OUTOFMEMORY;
      } else if (defs[i].vtRequestedDataType != com::VT_EMPTY) {
        Variant probe;
        if (com::Failed(com::VariantChangeType(&probe, &core_->items[index].value, 0,
                                               defs[i].vtRequestedDataType)))
          hr = OPC_E_BADTYPE;
      }
      core_->Log("item " + com::Utf16ToUtf8(id) + " " + (hr == com::S_OK ? "OK" : Hex(hr)));
      e[i] = hr;
      if (hr != com::S_OK) {
        all = com::S_FALSE;
        continue;
      }
      const OPCHANDLE handle = g->next_item++;
      Core::GroupItem gi;
      gi.item = static_cast<size_t>(index);
      gi.client = defs[i].hClient;
      gi.requested = defs[i].vtRequestedDataType;
      core_->AddGroupItem(id_, *g, handle, std::move(gi));
      const Core::ItemState& s = core_->items[index];
      r[i].hServer = handle;
      r[i].vtCanonicalDataType = s.decl.type;
      r[i].dwAccessRights = OPC_READABLE | (s.decl.read_only ? 0 : OPC_WRITEABLE);
    }
    *results = r;
    *errors = e;
    return all;
  }
  HRESULT RemoveItems(DWORD count, OPCHANDLE* handles, HRESULT** errors) override {
    if (!errors || (count && !handles)) return com::E_POINTER;
    return EachItem(count, handles, errors, [&](Core::Group& g, auto it, DWORD) {
      core_->Log("remove " + core_->items[it->second.item].decl.name);
      core_->EraseGroupItem(id_, g, it);
      return com::S_OK;
    });
  }
  HRESULT Write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors) override {
    if (!errors || (count && (!handles || !values))) return com::E_POINTER;
    return EachItem(count, handles, errors, [&](Core::Group&, auto it, DWORD i) {
      Core::ItemState& s = core_->items[it->second.item];
      Variant converted;
      HRESULT hr = com::S_OK;
      if (s.decl.read_only) {
        hr = OPC_E_BADRIGHTS;
      } else if (s.fail_writes) {
        hr = com::E_FAIL;
      } else if (com::Failed(com::VariantChangeType(&converted, &values[i], 0, s.decl.type))) {
        hr = OPC_E_BADTYPE;
      } else {
        s.value = converted;
        s.changed_ms = core_->now_ms;
        core_->MarkChanged(it->second.item);
      }
      core_->Log("write " + s.decl.name + " " + FormatLogValue(values[i]) + " " +
                 (hr == com::S_OK ? "OK" : Hex(hr)));
      return hr;
    });
  }

  HRESULT FindConnectionPoint(REFIID iid, com::IConnectionPoint** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (iid != IOPCDataCallback::kIid || core_->options.da10_only)
      return com::CONNECT_E_NOCONNECTION;
    *out = com::MakeComObject<SimPoint>(core_, SimPoint::Kind::kData, id_,
                                        ComPtr<com::IConnectionPointContainer>(this))
               .Detach();
    return com::S_OK;
  }

  HRESULT DAdvise(com::FORMATETC* format, DWORD flags, com::IAdviseSink* sink,
                  DWORD* connection) override {
    if (!format || !sink || !connection) return com::E_POINTER;
    *connection = 0;
    const uint32_t cf = format->cfFormat;
    const bool with_time = cf == window::RegisterClipboardFormat(kFormatDataTime);
    if (!with_time && cf != window::RegisterClipboardFormat(kFormatData))
      return com::DV_E_FORMATETC;
    if (!(format->tymed & com::TYMED_HGLOBAL)) return com::DV_E_FORMATETC;
    Deliveries out;
    std::vector<ComPtr<IUnknown>> drop;
    std::function<void()> subscribed;
    std::lock_guard order(core_->delivery);
    {
      std::lock_guard lock(core_->mutex);
      Core::Group* g = core_->LiveGroup(id_);
      if (!g) return core_->DeadResult(id_);
      if (core_->SinksFull(g->client)) return com::E_OUTOFMEMORY;
      subscribed = std::move(core_->on_subscribed);
      core_->on_subscribed = nullptr;
      *connection = core_->next_cookie++;
      const bool first = !g->Subscribed();
      const Core::Da10Sink& stream =
          g->streams.emplace(*connection, Core::Da10Sink{ComPtr<com::IAdviseSink>(sink), with_time})
              .first->second;
      core_->Charge(g->client, 0, 0, 1);
      if (flags & ADVF_PRIMEFIRST) {
        // Only the new sink is primed: the others keep their own pace.
        core_->SendAll(*g, first ? nullptr : &stream, out);
      }
      core_->Schedule(id_, *g);
    }
    Finish(out, drop);
    if (subscribed) subscribed();
    return com::S_OK;
  }
  HRESULT DUnadvise(DWORD connection) override {
    ComPtr<IUnknown> released;
    std::lock_guard lock(core_->mutex);
    Core::Group* g = core_->LiveGroup(id_);
    if (!g) return core_->DeadResult(id_);
    auto it = g->streams.find(connection);
    if (it == g->streams.end()) return com::OLE_E_NOCONNECTION;
    released = ComPtr<IUnknown>(it->second.sink.Get());
    g->streams.erase(it);
    core_->Charge(g->client, 0, 0, -1);
    return com::S_OK;
  }

 private:
  // Runs `each` on every item handle of the group under the server's lock; unknown handles
  // answer OPC_E_INVALIDHANDLE. One error per item in task memory; S_FALSE when any failed.
  template <class Each>
  HRESULT EachItem(DWORD count, OPCHANDLE* handles, HRESULT** errors, Each each) {
    *errors = nullptr;
    if (count == 0) return com::E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    Core::Group* g = core_->LiveGroup(id_);
    if (!g) return core_->DeadResult(id_);
    auto* e = TaskArray<HRESULT>(count);
    if (!e) return com::E_OUTOFMEMORY;
    HRESULT all = com::S_OK;
    for (DWORD i = 0; i < count; ++i) {
      auto it = g->items.find(handles[i]);
      e[i] = it == g->items.end() ? OPC_E_INVALIDHANDLE : each(*g, it, i);
      if (e[i] != com::S_OK) all = com::S_FALSE;
    }
    *errors = e;
    return all;
  }

  std::shared_ptr<Core> core_;
  uint32_t id_;
};

class SimServerObject final
    : public com::ComObject<SimServerObject, ServerBase, PointContainerBase> {
 public:
  SimServerObject(std::shared_ptr<Core> core, uint32_t id) : core_(std::move(core)), id_(id) {}
  ~SimServerObject() override {
    std::vector<ComPtr<IUnknown>> drop;
    std::lock_guard lock(core_->mutex);
    auto it = core_->conns.find(id_);
    if (it == core_->conns.end()) return;
    for (auto& [c, s] : it->second.shutdown_sinks) drop.push_back(ComPtr<IUnknown>(s.Get()));
    core_->Charge(it->second.client, 0, 0, -static_cast<long>(it->second.shutdown_sinks.size()));
    core_->conns.erase(it);
  }

  HRESULT AddGroup(LPCOLESTR, BOOL, DWORD rate_ms, OPCHANDLE client_group, const LONG*,
                   const float*, LCID, OPCHANDLE* server_group, DWORD* revised, REFIID riid,
                   IUnknown** unknown) override {
    if (!server_group || !unknown) return com::E_POINTER;
    *unknown = nullptr;
    HRESULT hr;
    {
      std::lock_guard lock(core_->mutex);
      hr = core_->AddGroup(id_, rate_ms, client_group, server_group, revised);
    }
    if (com::Failed(hr)) return hr;
    auto group = com::MakeComObject<SimGroup>(core_, *server_group);
    const HRESULT qi = group->QueryInterface(riid, reinterpret_cast<void**>(unknown));
    return com::Failed(qi) ? qi : hr;
  }
  HRESULT RemoveGroup(OPCHANDLE server_group, BOOL) override {
    std::vector<ComPtr<IUnknown>> drop;
    std::lock_guard lock(core_->mutex);
    if (!core_->ConnAlive(id_)) return RPC_E_DISCONNECTED;
    auto it = core_->groups.find(server_group);
    if (it == core_->groups.end() || it->second.conn != id_ || it->second.removed)
      return OPC_E_INVALIDHANDLE;
    core_->RetireGroup(it->first, it->second, drop);
    return com::S_OK;
  }

  HRESULT FindConnectionPoint(REFIID iid, com::IConnectionPoint** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (iid != IOPCShutdown::kIid) return com::CONNECT_E_NOCONNECTION;
    *out = com::MakeComObject<SimPoint>(core_, SimPoint::Kind::kShutdown, id_,
                                        ComPtr<com::IConnectionPointContainer>(this))
               .Detach();
    return com::S_OK;
  }

 private:
  std::shared_ptr<Core> core_;
  uint32_t id_;
};

class SimFactory final : public com::ComObject<SimFactory, com::IClassFactory> {
 public:
  explicit SimFactory(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL) override { return com::S_OK; }

 private:
  std::shared_ptr<Core> core_;
};

HRESULT ConnectCore(const std::shared_ptr<Core>& core, com::ComPtr<IOPCServer>* server) {
  uint32_t id;
  {
    std::lock_guard lock(core->mutex);
    id = core->next_id++;
    Core::Conn conn;
    // Over a socket, every connection of one client session shares that client's caps;
    // in process, each connection is a client of its own.
    const uint64_t session = CallingSession();
    conn.client = session ? session : (uint64_t{1} << 63) | id;
    core->conns.emplace(id, std::move(conn));
    core->Log("connect");
  }
  *server = ComPtr<IOPCServer>::Adopt(com::MakeComObject<SimServerObject>(core, id).Detach());
  return com::S_OK;
}

HRESULT SimFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  if (outer) return com::CLASS_E_NOAGGREGATION;
  ComPtr<IOPCServer> server;
  const HRESULT hr = ConnectCore(core_, &server);
  if (com::Failed(hr)) return hr;
  return server->QueryInterface(iid, object);
}

}  // namespace

SimServer::SimServer(Timeline timeline, SimOptions options)
    : core_(std::make_shared<Core>()) {
  core_->timeline = std::move(timeline);
  core_->options = options;
  core_->epoch = options.epoch_file_time ? options.epoch_file_time : FileTimeToU64(FileTimeNow());
  core_->ResetItems();
  Deliveries out;
  std::vector<ComPtr<IUnknown>> drop;
  bool disconnected = false;
  core_->RunDue(out, drop, disconnected);
}

SimServer::~SimServer() {
  std::vector<ComPtr<IUnknown>> drop;
  std::lock_guard lock(core_->mutex);
  core_->CutConnections(drop);
  core_->log = nullptr;
  core_->on_disconnect = nullptr;
  core_->on_subscribed = nullptr;
}

void SimServer::SetLog(std::function<void(const std::string&)> log) {
  std::lock_guard lock(core_->mutex);
  core_->log = std::move(log);
}

void SimServer::SetDisconnectHandler(std::function<void()> handler) {
  std::lock_guard lock(core_->mutex);
  core_->on_disconnect = std::move(handler);
}

void SimServer::SetSubscribedHandler(std::function<void()> handler) {
  std::lock_guard lock(core_->mutex);
  core_->on_subscribed = std::move(handler);
}

void SimServer::AdvanceTo(uint32_t now_ms) {
  for (;;) {
    Deliveries out;
    std::vector<ComPtr<IUnknown>> drop;
    bool disconnected = false;
    bool more = false;
    std::function<void()> on_disconnect;
    std::unique_lock order(core_->delivery);
    {
      std::lock_guard lock(core_->mutex);
      if (now_ms < core_->now_ms) return;
      const uint32_t next = core_->NextDue();
      if (next <= now_ms) {
        core_->now_ms = std::max(core_->now_ms, next);
        core_->RunDue(out, drop, disconnected);
        more = true;
      } else {
        core_->now_ms = now_ms;
      }
      if (disconnected) on_disconnect = core_->on_disconnect;
    }
    Finish(out, drop);
    order.unlock();
    if (on_disconnect) on_disconnect();
    if (!more) return;
  }
}

uint32_t SimServer::Now() const {
  std::lock_guard lock(core_->mutex);
  return core_->now_ms;
}

uint32_t SimServer::NextDue() const {
  std::lock_guard lock(core_->mutex);
  return core_->NextDue();
}

uint32_t SimServer::SlowMs() const {
  std::lock_guard lock(core_->mutex);
  return core_->slow_ms;
}

SimStats SimServer::Stats() const {
  std::lock_guard lock(core_->mutex);
  return core_->stats;
}

HRESULT SimServer::Connect(com::ComPtr<IOPCServer>* server) { return ConnectCore(core_, server); }

com::ComPtr<com::IClassFactory> SimServer::ClassFactory() {
  return ComPtr<com::IClassFactory>::Adopt(com::MakeComObject<SimFactory>(core_).Detach());
}

ServerClass SimServerClass(bool da10_only, const std::string& command_line) {
  if (da10_only)
    return {kSim10ProgId, kSim10Clsid, "Brindle OPC Simulation Server (DA 1.0)",
            command_line.empty() ? command_line : command_line + " --da10",
            {CATID_OPCDAServer10}};
  return {kSimProgId, kSimClsid, "Brindle OPC Simulation Server", command_line,
          {CATID_OPCDAServer20, CATID_OPCDAServer10}};
}

}  // namespace platform::opc
