// kvxe: the engine server program. It runs one player for a control in another process:
// the browser starts it with the handshake on standard input (command and reply channel
// descriptors, console byte), it answers 42 and then serves the browser's requests on its
// main thread until the command channel ends.
//
// Descriptor 5 is reserved for the window connection through which the browser lends the
// control's window; without it the player draws into a window of this process only and
// its notifications stay here.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/base/log.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/host/browser_proxy_in_proc.h"
#include "player/host/engine_server.h"
#include "player/host/engine_wire.h"
#include "player/host/snapshot_sinks.h"

namespace {

using platform::base::Log;
using platform::base::LogLevel;
namespace pw = platform::window;

// Posted messages and timers of the server's own window system are run between requests;
// a request wait is cut short this often so that they do not starve.
constexpr int kPumpIntervalMs = 10;

bool IsOpen(uint32_t fd) { return fd >= 3 && fd <= 1024 && ::fcntl(static_cast<int>(fd), F_GETFD) >= 0; }

void PumpMessages() {
  pw::Message message;
  while (pw::PeekMessage(&message, 0, 0, 0, pw::kPmRemove)) pw::DispatchMessage(message);
}

// False when the command channel has ended or failed.
bool WaitForRequest(int command_fd) {
  for (;;) {
    PumpMessages();
    int32_t delay = pw::NextTimerDelay();
    delay = delay < 0 ? kPumpIntervalMs : std::min<int32_t>(delay, kPumpIntervalMs);
    pollfd poll_fd = {command_fd, POLLIN, 0};
    const int ready = ::poll(&poll_fd, 1, delay);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) return true;
  }
}

}  // namespace

int main() {
  // The server never outlives the browser that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;

  plenar::CFdPipeReader input(0);
  uint32_t command_fd = 0, reply_fd = 0;
  uint8_t quiet = 0;
  if (!plenar::ReadU32(input, &command_fd) || !plenar::ReadU32(input, &reply_fd) ||
      !plenar::ReadU8(input, &quiet) || !IsOpen(command_fd) || !IsOpen(reply_fd) ||
      command_fd == reply_fd) {
    Log(LogLevel::kError, "kvxe: bad handshake");
    return 1;
  }
  plenar::RegisterServerHandlers();

  plenar::CSnapshotRequestFactory snapshots;
  snapshots.file = [](const char* path) -> std::unique_ptr<plenar::CSnapshotRequest> {
    if (!path) return nullptr;
    return std::make_unique<plenar::CSnapshotRequest>(
        std::make_unique<plenar::CSnapshotPngEncoder>(),
        std::make_unique<plenar::CSnapshotFileSink>(path));
  };
  plenar::CP3DBrowserProxyWinIEInProc player(std::move(snapshots));

  plenar::CFdPipeWriter output(1);
  if (!plenar::CWireBuffer().I32(plenar::kWireAck).Send(output)) return 1;
  if (quiet) {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      ::close(null_fd);
    }
  }

  plenar::CFdPipeReader commands(static_cast<int>(command_fd));
  plenar::CFdPipeWriter replies(static_cast<int>(reply_fd));
  plenar::CServerContext context;
  context.player = &player;
  context.reader = &commands;
  context.writer = &replies;
  context.local_window = pw::CreateWindow(0, 0, 640, 480);
  context.lend_on_attach = true;

  plenar::ServeEnd end = plenar::ServeEnd::kChannelEnded;
  while (WaitForRequest(static_cast<int>(command_fd)) && plenar::ServeRequest(context, &end)) {
  }
  player.ReleasePlayer();
  return end == plenar::ServeEnd::kChannelEnded ? 0 : 2;
}
