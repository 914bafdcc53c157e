// The engine server program's body, shared by kvxe and by the test servers that act as
// hostile code inside a server.
#pragma once

#include <functional>

namespace plenar {

class CP3DBrowserProxyWinIEInProc;

struct EngineServerHooks {
  // Runs on the main thread after each request, with the server's player (tests only).
  std::function<void(CP3DBrowserProxyWinIEInProc&)> between_requests;
};

// Serves the browser's requests until the command channel ends; the program's exit status.
int RunEngineServer(const EngineServerHooks& hooks = {});

}  // namespace plenar
