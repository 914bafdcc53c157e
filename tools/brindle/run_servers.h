// The simulation servers of one brindle run, registered for that run only.
//
// Both ProgIDs ("Brindle.OpcSim.1", DA 2.0, and "Brindle.OpcSim10.1", DA 1.0 only) run the
// same timeline. While the servers are up, the process's registry is the run's own (in
// memory in process; a file in the run's folder for the programs), never the user's, so
// bindings name the servers without anything installed beforehand.
//
// In process, the two servers are class objects of this process whose time the run sets.
// As programs, `opc-sim` from the folder of the running program registers itself in the
// run's folder and is started on demand by the first item that connects (and again after
// its timeline disconnected, as a real server would be); it listens in the run's socket
// folder and counts its time from its first subscription, on the run's own clock
// (AdvanceTo), which it reads from a file in the run's folder. Stop (or the destructor, also after a
// failure) ends the programs, unregisters them, gives back the user's registry and
// socket folder and removes the run's folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/opc/client_clock.h"
#include "platform/opc/sim_server.h"
#include "platform/settings/registry.h"

namespace brindle::tool {

class RunServers {
 public:
  RunServers() = default;
  ~RunServers();
  RunServers(const RunServers&) = delete;
  RunServers& operator=(const RunServers&) = delete;

  // The two servers in this process; each log line goes to log (from any thread).
  void StartInProcess(const platform::opc::Timeline& timeline,
                      std::function<void(const std::string&)> log);
  // The two servers as opc-sim programs on the timeline file, their log appended to
  // log_path (none when empty). False with *why when the program cannot be found or
  // refuses to register.
  bool StartPrograms(const std::string& timeline_path, const std::string& log_path,
                     std::string* why);

  // Moves the servers' time on: the in-process servers', or the programs' shared clock.
  void AdvanceTo(uint32_t now_ms);

  // Ends whatever was started; the user's settings are back afterwards.
  void Stop();

 private:
  std::vector<std::unique_ptr<platform::opc::SimServer>> servers_;
  std::vector<uint32_t> cookies_;
  std::unique_ptr<platform::settings::Registry> registry_;
  platform::settings::Registry* previous_registry_ = nullptr;
  bool registry_installed_ = false;
  std::string folder_;        // the run's folder (programs only)
  std::string program_;       // opc-sim's path
  std::string sockets_;       // the run's socket folder
  std::unique_ptr<platform::opc::ClientClock> clock_;  // the programs' time
  bool sockets_set_ = false;  // KVX_OPC_SOCKETS names it
  bool had_sockets_ = false;  // KVX_OPC_SOCKETS as it was before
  std::string previous_sockets_;
};

}  // namespace brindle::tool
