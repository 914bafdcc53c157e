// A clock that a test client shares with the simulation programs it starts.
//
// A program's timeline normally runs on the machine's clock while a headless client runs
// on its own manual one; on a loaded machine the client falls behind and the program's
// events come early. With a shared clock the program reads the client's milliseconds
// instead, so it can never be ahead of what the client did. The file holds one native
// 32-bit count, written only by the client.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform::opc {

class ClientClock {
 public:
  // The client's side: makes (or empties) the file at path, its time 0.
  static std::unique_ptr<ClientClock> Create(const std::string& path, std::string* why);
  // A program's side: the file a client made, read only.
  static std::unique_ptr<ClientClock> Open(const std::string& path, std::string* why);
  ~ClientClock();
  ClientClock(const ClientClock&) = delete;
  ClientClock& operator=(const ClientClock&) = delete;

  void Set(uint32_t now_ms);  // the client only
  uint32_t Now() const;

 private:
  ClientClock(void* map, bool writable) : map_(map), writable_(writable) {}
  void* map_;
  bool writable_;
};

}  // namespace platform::opc
