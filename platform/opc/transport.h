// The transport between an OPC client and a server program: a local socket carrying the
// messages of wire.h. The client side makes proxies of the server and its groups whose
// calls become messages and wait for their answers; the server side keeps the objects it
// made in a checked handle table and answers the calls from them.
//
// A call not answered within the channel's time-out (10 s) fails with RPC_E_TIMEOUT and
// marks its server stalled: later calls to it, on any channel, fail with RPC_E_TIMEOUT at
// once for as long as it stays silent. Any frame from it (a late answer, a callback) on
// any channel clears the mark; a new connection to it tries with a time-out of its own,
// and one that it answers clears the mark too. Once the peer is gone every waiting and
// later call fails with RPC_E_DISCONNECTED at once.
// Calls from the server into our sinks are never run on the socket's thread: they are
// posted to the thread that opened the first channel (the GUI thread) and run when it
// dispatches its messages. A channel with 4096 calls or 4 MiB waiting there (counted as
// what the decoded calls keep, not their bytes on the wire) reads no more until the GUI
// thread has run some; while a call of ours waits it reads on to find the answer, holding
// at most as much again, and a server that sends more than that before answering is cut
// (the call fails with RPC_E_DISCONNECTED).
//
// The server side never waits for a client: each client's frames queue for a writer
// thread of its own, and a client that lets more than 4 MiB queue up is cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/opc/opc.h"

namespace platform::opc {

// The window message that carries posted sink calls to the GUI thread.
inline constexpr uint32_t kWmOpcCallback = 0x8043;

// The time-out of calls on channels opened from now on (10 000 ms unless changed).
void SetCallTimeout(uint32_t timeout_ms);

// Opens a channel to the server program listening on the socket and makes a server
// object there, answering iid. RPC_S_SERVER_UNAVAILABLE when nobody answers on the socket.
HRESULT ConnectToSocket(const std::string& path, REFIID iid, void** out);

// Dispatches the GUI thread's messages (sink calls among them) until done() is true,
// waiting for new posts in between; false when timeout_ms of real time pass first. For
// hosts without a loop of their own, and for tests.
bool PumpMessagesUntil(const std::function<bool()>& done, uint32_t timeout_ms);

// The sink calls of all channels posted to the GUI thread and not run yet, and those read
// past the bound while a call waited, not posted yet.
size_t QueuedSinkCalls();
size_t HeldSinkCalls();

// Calls that waited their whole time-out (each marks its server hung), in all channels
// since the process started: what hung servers have cost.
uint64_t CallsTimedOut();

// The client connection whose call this thread is answering: a number of its own (from
// 1), 0 outside a ServerSession's Handle. A server that shares its limits among a client's
// objects tells them apart by it.
uint64_t CallingSession();

// The server side of one client connection. Frames come in through Handle; answers and
// callbacks leave through `send` (whole frames; it may be called from any thread, also
// after the session has ended, and must then drop them).
class ServerSession {
 public:
  using Send = std::function<void(std::vector<uint8_t> frame)>;
  ServerSession(com::ComPtr<com::IClassFactory> factory, Send send);
  // Releases every object the client still holds.
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // One frame's body. A body that does not read back whole is answered with E_INVALIDARG
  // when its call id could be read, and otherwise ignored.
  void Handle(std::span<const uint8_t> body);
  size_t ObjectCount() const { return objects_.size(); }
  // Servers and groups one client may hold at once; past it, making one is answered
  // E_OUTOFMEMORY.
  static constexpr size_t kMaxObjects = 1024;

 private:
  const uint64_t number_;
  std::shared_ptr<Send> send_;
  com::ComPtr<com::IClassFactory> factory_;
  std::map<uint32_t, com::ComPtr<IUnknown>> objects_;  // by handle, made in handle order
  uint32_t next_handle_ = 1;
};

// Decodes a callback frame's body as the client does, and runs it on `sink`. False when the
// body is not a whole callback. For the fuzzer; the channel uses the same code.
bool RunCallback(std::span<const uint8_t> body, IUnknown* sink);

// A server program's listening socket: one thread accepts, one thread per client reads
// its calls and answers them, each after `answer_late()` returns (a slow server waits
// there; null: at once).
class SocketServer {
 public:
  SocketServer(std::string path, com::ComPtr<com::IClassFactory> factory,
               std::function<void()> answer_late);
  ~SocketServer();
  // Binds (replacing a stale socket file; refusing one that answers, and any other kind
  // of file) and starts accepting.
  bool Start(std::string* error);
  // Stops accepting, cuts every client, joins the threads and removes the socket file.
  void Stop();
  // Removes the socket file while it is still the one this server bound.
  void RemoveSocket();
  // The clients connected now. A client past kMaxClients, or one whose threads cannot
  // start, is refused (its connection closed); the server goes on for the others.
  size_t ClientCount() const;
  static constexpr size_t kMaxClients = 64;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

namespace internal {
// For tests: which of the server's next thread starts (1 the next one, 2 the one after)
// fails as when the system has no thread to give; 0 none.
extern std::atomic<int> thread_start_to_fail;
}  // namespace internal

}  // namespace platform::opc
