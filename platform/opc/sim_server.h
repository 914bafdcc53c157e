// The simulation server: an OPC DA server whose items follow a timeline, for tests and for
// the demo program. Its time is whatever its owner says: the manual clock in process,
// milliseconds since start in the `opc-sim` program.
//
// A connection (Connect) is a server object answering IOPCServer and, for the shutdown
// callback, IConnectionPointContainer. Its groups answer IOPCItemMgt, IOPCSyncIO and
// IDataObject (the DA 1.0 stream); a DA 2.0 server's groups also have the connection
// point of IOPCDataCallback. A group sends every item's current value when a sink is
// advised, then at each tick of its update rate each item whose value or quality
// changed since it last sent it. A change marks the item in the groups that hold it and
// puts the group in one schedule for its next tick, so a tick costs what changed, not
// what the groups hold.
//
// At each point of time the groups whose tick came are served client by client: each
// client looks at up to its share of its marked items, values_per_tick split evenly among
// the clients waiting but no more than values_per_client_tick, so all clients together
// look at no more than values_per_tick. What is left stays marked and goes first at the
// next millisecond, so a client that holds many changing items cannot hold back another's
// values, and a tick's work is bounded whoever asks.
//
// Calls may come from any thread. Callbacks into sinks run on the thread that called
// AdvanceTo (or the call that advised), after the server's lock is released, so a sink
// may call the server again; they run one batch at a time per server, so each sink gets
// them in the order the server made them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/opc/activation.h"
#include "platform/opc/opc.h"
#include "platform/opc/timeline.h"

namespace platform::opc {

inline constexpr char kSimProgId[] = "Brindle.OpcSim.1";
inline constexpr char kSim10ProgId[] = "Brindle.OpcSim10.1";
inline constexpr CLSID kSimClsid{
    0x6A1C0E52, 0x3B7D, 0x4E21, {0x9C, 0x5A, 0x11, 0x7E, 0x42, 0x0D, 0x8B, 0x31}};
inline constexpr CLSID kSim10Clsid{
    0x6A1C0E53, 0x3B7D, 0x4E21, {0x9C, 0x5A, 0x11, 0x7E, 0x42, 0x0D, 0x8B, 0x31}};

// The registry entry of the DA 2.0 server ("Brindle.OpcSim.1") or the DA 1.0 one
// ("Brindle.OpcSim10.1"). command_line is the program's (" --da10" is added for the DA 1.0
// one); empty for servers made in process only.
ServerClass SimServerClass(bool da10_only, const std::string& command_line);

// What clients may hold and what one point of time sends. A client is a connection made
// in process, or every connection of one socket client. Past a cap, per client or for all
// clients together, AddGroup answers E_OUTOFMEMORY, AddItems E_OUTOFMEMORY for each item
// past it, Advise CONNECT_E_ADVISELIMIT and DAdvise E_OUTOFMEMORY; what a client lets go
// makes room again.
struct SimLimits {
  size_t groups_per_client = 1024;
  size_t items_per_client = 100000;
  size_t sinks_per_client = 64;
  size_t groups = 8192;
  size_t items = 1u << 19;
  size_t sinks = 1024;
  // Marked items looked at when ticks come: per client, and for all clients together.
  size_t values_per_client_tick = 256;
  size_t values_per_tick = 512;
};

struct SimOptions {
  // Only the DA 1.0 stream: groups have no IOPCDataCallback connection point.
  bool da10_only = false;
  // Time stamps are this file time plus the server's time; 0: the real time when the
  // server was made.
  uint64_t epoch_file_time = 0;
  SimLimits limits;
};

// What the server has done so far, for tests and benchmarks.
struct SimStats {
  uint64_t ticks = 0;            // group ticks come, all clients' together
  uint64_t items_looked_at = 0;  // group items a send looked at
};

class SimServer {
 public:
  // The default caps of one client (SimLimits).
  static constexpr size_t kMaxGroupsPerClient = SimLimits{}.groups_per_client;
  static constexpr size_t kMaxItemsPerClient = SimLimits{}.items_per_client;
  static constexpr size_t kMaxSinksPerClient = SimLimits{}.sinks_per_client;

  SimServer(Timeline timeline, SimOptions options);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Receives each log line ("120 data Level 2500 0xC0"), without a line end. Called under
  // the server's lock: it must not call the server.
  void SetLog(std::function<void(const std::string&)> log);
  // Called once per `disconnect` of the timeline, after the connections were cut (the
  // program ends there). Not under the lock.
  void SetDisconnectHandler(std::function<void()> handler);
  // Called once, when the first data sink (a DA 2.0 callback or a DA 1.0 stream) is
  // advised, after its first values went out; on the advising thread, not under the lock.
  // The program starts its timeline's clock there, so that the timeline follows what its
  // first client did.
  void SetSubscribedHandler(std::function<void()> handler);

  // Moves the server's time on to now_ms (an earlier time changes nothing): timeline
  // events, released held callbacks and group ticks, in time order.
  void AdvanceTo(uint32_t now_ms);
  uint32_t Now() const;
  // When something is next due (a timeline event, a held callback, a subscribed group's
  // tick); UINT32_MAX when nothing is.
  uint32_t NextDue() const;
  // The `slow` setting: how late the program answers calls (ms).
  uint32_t SlowMs() const;
  SimStats Stats() const;

  // A new connection. RPC_E_DISCONNECTED is never answered here: after `disconnect` the
  // server accepts new connections, as a program started again would.
  HRESULT Connect(com::ComPtr<IOPCServer>* server);

  // The class object that makes connections to this server (for process-local
  // registration). It keeps the server alive.
  com::ComPtr<com::IClassFactory> ClassFactory();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace platform::opc
