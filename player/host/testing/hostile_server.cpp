// kvx_hostile_server: an engine server whose "page code" is hostile native code, so that the
// server's confinement is tried whatever the JDK (page Java reaches native calls from JDK 22
// on, through the foreign function interface). It is kvxe's own program with one addition:
// once the browser names the object's URL and the object has loaded, a thread of its own
// makes the attempts the URL's query lists ("a=ATTEMPT" each, percent-encoded) and reports each as the object's message to
// the page ("ATTEMPT RESULT"), as page code would.
//
// Attempts are those of sandbox_probe.h, and: world:URL (asks the browser for a world file,
// as World.loadWorld does), stick (moves the command channel aside: the server stops
// answering, as page code can make it), leave-always:SECONDS (from then on starts the
// commands of leave:SECONDS every 20 ms, also while the server closes).
//
// Tests put it, named kvxe, beside a copy of the control library, so that the control starts
// it exactly as it starts kvxe.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/testing/sandbox_probe.h"
#include "player/engine/engine.h"
#include "player/engine/viewer_lock.h"
#include "player/host/browser_proxy_in_proc.h"
#include "player/host/engine_server_main.h"
#include "player/host/engine_server_process.h"
#include "player/host/java_viewer.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

std::vector<std::string> Attempts(const std::string& url) {
  std::vector<std::string> attempts;
  const size_t query = url.find('?');
  if (query == std::string::npos) return attempts;
  const std::string rest = url.substr(query + 1, url.find('#') - query - 1);
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('&', at);
    if (end == std::string::npos) end = rest.size();
    const std::string pair = rest.substr(at, end - at);
    if (pair.rfind("a=", 0) == 0) attempts.push_back(Decoded(pair.substr(2)));
    at = end + 1;
  }
  return attempts;
}

std::string Try(plenar::CJavaViewer* viewer, const std::string& attempt) {
  if (attempt.rfind("world:", 0) == 0) {
    viewer->DownloadUrl(attempt.substr(6).c_str());
    return "asked";
  }
  if (attempt.rfind("leave-always:", 0) == 0) {
    std::thread([leave = "leave:" + attempt.substr(13)] {
      for (;;) {
        platform::base::testing::TryAttempt(leave);
        ::usleep(20000);
      }
    }).detach();
    return "ok";
  }
  if (attempt == "stick") {
    // A pipe nobody writes takes the command channel's place: the main loop waits on it.
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[0], plenar::kServerCommandFd) < 0) return "failed";
    return "ok";
  }
  return platform::base::testing::TryAttempt(attempt);
}

}  // namespace

int main() {
  plenar::EngineServerHooks hooks;
  hooks.between_requests = [started = false](plenar::CP3DBrowserProxyWinIEInProc& player) mutable {
    const char* url = player.GetObjectUrl();
    plenar::CJavaViewer* viewer = player.GetPlayer();
    if (started || !url || !viewer) return;
    started = true;
    // The attempts run beside the server, as page code does, from the time the object has
    // loaded: a world asked for earlier waits for the object's end, and the test wants its
    // fetch to run while the other attempts are made.
    std::thread([viewer, attempts = Attempts(url)] {
      for (int waited = 0; waited < 12000; ++waited) {
        if (plenar::CEngine* engine = viewer->GetEngine()) {
          plenar::CViewerLockScope lock(engine);
          if (engine->IsLoaded()) break;
        }
        ::usleep(10000);
      }
      for (const std::string& attempt : attempts)
        viewer->SendMessageToHost((attempt + " " + Try(viewer, attempt)).c_str());
    }).detach();
  };
  return plenar::RunEngineServer(hooks);
}
