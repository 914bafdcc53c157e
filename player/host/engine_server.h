// The engine server's side of the command channel: a table of request handlers, one per
// opcode, and the loop that reads opcodes and runs them on the server's player. Each
// handler reads its arguments, performs the operation and writes its answer (if it has
// one), so the table is the wire contract the browser's proxy speaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/window/window_system.h"
#include "player/host/browser_proxy.h"
#include "player/host/engine_wire.h"

namespace plenar {

struct CServerContext {
  CP3DBrowserProxy* player = nullptr;
  CPipeReader* reader = nullptr;
  CPipeWriter* writer = nullptr;
  // The browser's window the server draws for, and the window that stands for it here.
  // Any other id the browser names becomes 0, a dead id.
  platform::window::WindowId lent_window = 0;
  platform::window::WindowId local_window = 0;
  // Takes the first window the browser attaches as the lent one (a server that has no
  // window connection and draws only for itself).
  bool lend_on_attach = false;
  // Borrows the browser's window when it is first attached: the local window that mirrors
  // it, or 0 when it is not lent to this server. Set by a server with a window connection.
  std::function<platform::window::WindowId(platform::window::WindowId)> borrow_window{};

  platform::window::WindowId MapWindow(platform::window::WindowId browser_window) const {
    return browser_window != 0 && browser_window == lent_window ? local_window : 0;
  }
};

// False when the arguments could not be read (or were refused) or the answer could not be
// written: the stream cannot be trusted after that.
using CServerHandler = bool (*)(CServerContext& context);

// The process's handlers by opcode: entry 0 is null, entries 1 to 51 follow registration.
class CServerHandlerTable {
 public:
  static CServerHandlerTable& Instance();

  size_t Size() const { return handlers_.size(); }
  // The handler of an opcode, or null for 0 and any opcode beyond the table.
  CServerHandler At(uint32_t opcode) const {
    return opcode < handlers_.size() ? handlers_[opcode] : nullptr;
  }
  // Appends a handler; its opcode is the new entry's index.
  uint32_t Append(CServerHandler handler);

 private:
  CServerHandlerTable() : handlers_(1, nullptr) {}
  std::vector<CServerHandler> handlers_;
};

// Fills the table once per process; later calls change nothing. Thread-safe.
void RegisterServerHandlers();

enum class ServeEnd {
  kChannelEnded,   // the command channel ended or failed between requests
  kUnknownOpcode,  // 0 or beyond the table
  kBadRequest,     // a handler could not read its arguments or write its answer
};

// Serves one request: false, with the end, when serving must stop (logged unless the
// channel simply ended).
bool ServeRequest(CServerContext& context, ServeEnd* end);
// Serves requests until one of the ends above.
ServeEnd ServeRequests(CServerContext& context);

}  // namespace plenar
