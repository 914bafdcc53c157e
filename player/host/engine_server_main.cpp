// The engine server program's body (kvxe). It runs one player for a control in another process:
// the browser starts it with the handshake on standard input (command and reply channel
// descriptors, console byte), it answers 42 and then serves the browser's requests on its
// main thread until the command channel ends.
//
// The browser starts it in a sandbox (engine_server_process.h), whose confinement holds
// from its first instruction; it reads its settings from descriptor 6 and runs a page's Java
// only when it finds itself so confined.
//
// Descriptor 5 is the window connection through which the browser lends the control's
// window: the window system becomes its remote backend, the player draws into the mirror
// and its notifications go back as forwarded records; only the media layer's notice stays
// here, for the player. Without it the player draws into a window of this process only and
// its notifications stay here.
#include "player/host/engine_server_main.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/log.h"
#include "platform/base/temp_file.h"
#include "platform/java/java_vm.h"
#include "platform/media/media_control.h"
#include "platform/settings/registry.h"
#include "platform/window/messages.h"
#include "platform/window/remote_window_system.h"
#include "platform/window/window_system.h"
#include "player/host/browser_proxy_in_proc.h"
#include "player/host/cursor_set.h"
#include "player/host/engine_server.h"
#include "player/host/engine_server_process.h"
#include "player/host/engine_wire.h"
#include "player/host/korvex_control.h"
#include "player/host/process_rendering.h"
#include "player/host/snapshot_sinks.h"
#include "player/render/render_system_win.h"

namespace {

using platform::base::Log;
using platform::base::LogLevel;
namespace pw = platform::window;

// Posted messages and timers of the server's own window system are run between requests;
// a request wait is cut short this often so that they do not starve.
constexpr int kPumpIntervalMs = 10;

// How long the first attach waits for the browser's first state of the lent window.
constexpr uint32_t kLentWindowWaitMs = 10000;
// The media layer's notice, carried from the connection's writer thread to the main one.
constexpr uint32_t kMsgKeptNotice = pw::kWmUser + 0x200;

// Reads the player's settings the browser handed over and keeps them in memory: a change
// made here stays here.
void LoadSettings() {
  static platform::settings::MemoryRegistry settings;
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (text.size() < plenar::kServerSettingsLimit &&
         (n = ::read(plenar::kServerSettingsFd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  ::close(plenar::kServerSettingsFd);
  if (text.size() <= plenar::kServerSettingsLimit) settings.LoadText(text);
  platform::settings::SetRegistry(&settings);
}

// Whether the browser started this server in its sandbox: the first process of a process
// namespace, with a system call filter and no new privileges. A server started any other way
// runs no page code.
bool Confined() {
  if (::getpid() != 1) return false;
  const std::optional<std::vector<uint8_t>> status =
      platform::base::ReadFileBytes("/proc/self/status", 1 << 16);
  if (!status) return false;
  const std::string text(status->begin(), status->end());
  return text.find("\nSeccomp:\t2\n") != std::string::npos &&
         text.find("\nNoNewPrivs:\t1\n") != std::string::npos;
}

// The Java machine's files go to the private folder; its heap stays below the server's data
// bound, so that a page that fills it gets an OutOfMemoryError rather than ending the server.
void SetJavaOptions() {
  const std::string temp = platform::base::TempDirectory();
  if (!temp.empty()) platform::java::AddStartOption("-Djava.io.tmpdir=" + temp);
  // The runtime's shared statistics file would otherwise go to /tmp.
  platform::java::AddStartOption("-XX:-UsePerfData");
  platform::java::AddStartOption("-Xmx768m");
}

bool IsOpen(uint32_t fd) { return fd >= 3 && fd <= 1024 && ::fcntl(static_cast<int>(fd), F_GETFD) >= 0; }

// Posted snapshots go to the browser's control as navigation packets through the lent
// window; the control navigates its frame with them.
class CServerNavigator : public plenar::CHostNavigator {
 public:
  void SetWindow(pw::WindowId window) { window_ = window; }
  pw::WindowId GetWindow() const { return window_.load(); }
  bool PostNavigateRequest(const char* url, const char* target, const uint8_t* data,
                           size_t size) override {
    if (!url || !target) return false;
    return PostPacket(plenar::kMsgNavigationPacket, url, target, data, size);
  }
  // The browser writes the file: this process may not.
  bool PostSnapshotFile(const std::string& path, const uint8_t* data, size_t size) {
    return PostPacket(plenar::kMsgSnapshotFilePacket, path, "", data, size);
  }

 private:
  bool PostPacket(uint32_t message, std::string url, std::string target, const uint8_t* data,
                  size_t size) {
    const pw::WindowId window = window_.load();
    if (window == 0) return false;
    plenar::NavigationPacket packet{std::move(url), std::move(target),
                                    std::vector<uint8_t>(data, data + size)};
    pw::Payload payload;
    payload.bytes = plenar::MakeNavigationPacket(packet);
    return pw::PostMessageWithPayload(window, message, 0, 0, std::move(payload));
  }

  std::atomic<pw::WindowId> window_{0};
};

// A snapshot file, handed to the browser to write.
class CBrowserFileSink : public plenar::CSnapshotSink {
 public:
  CBrowserFileSink(CServerNavigator* navigator, std::string path)
      : navigator_(navigator), path_(std::move(path)) {}
  bool Send(const uint8_t* data, size_t size) override {
    return navigator_->PostSnapshotFile(path_, data, size);
  }

 private:
  CServerNavigator* navigator_;
  std::string path_;
};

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

namespace plenar {

int RunEngineServer(const EngineServerHooks& hooks) {
  // The server never outlives the browser that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;
  LoadSettings();
  SetJavaOptions();
  const bool confined = Confined();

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
  // The page's Java runs here, alone: the process is its player's, and ends with it.
  platform::java::AddStartOption("-Dplenar.playerProcess=true");

  // The process's render system, set up here as the control sets it up for its first
  // player: without it a view gets no renderer and no frame is ever drawn.
  plenar::CRenderSystemWin& render_system = plenar::SetUpProcessRendering();

  static CServerNavigator& navigator = *new CServerNavigator;
  plenar::CSnapshotRequestFactory snapshots;
  snapshots.post = [](const char* url, const char* target)
      -> std::unique_ptr<plenar::CSnapshotRequest> {
    if (!url || !target) return nullptr;
    return std::make_unique<plenar::CSnapshotRequest>(
        std::make_unique<plenar::CSnapshotPngEncoder>(),
        std::make_unique<plenar::CSnapshotHttpSink>(&navigator, url, target));
  };
  snapshots.file = [](const char* path) -> std::unique_ptr<plenar::CSnapshotRequest> {
    if (!path) return nullptr;
    return std::make_unique<plenar::CSnapshotRequest>(
        std::make_unique<plenar::CSnapshotPngEncoder>(),
        std::make_unique<CBrowserFileSink>(&navigator, path));
  };
  plenar::CP3DBrowserProxyWinIEInProc player(std::move(snapshots));
  if (confined) {
    Log(LogLevel::kInfo, "kvxe: runs in its sandbox");
  } else {
    Log(LogLevel::kWarning, "kvxe: not started in its sandbox: the page's Java will not run");
    if (plenar::CJavaViewer* viewer = player.GetPlayer())
      viewer->SetJavaPlace(plenar::JavaPlace::kNowhere);
  }
  // The player's image cursors go to the control too, which shows the pointer.
  if (plenar::CJavaViewer* viewer = player.GetPlayer()) {
    viewer->SetCursorSet(
        std::make_unique<plenar::CForwardingCursorSet>([](std::vector<uint8_t> data) {
          const pw::WindowId window = navigator.GetWindow();
          if (window == 0) return;
          pw::Payload payload;
          payload.bytes = std::move(data);
          pw::PostMessageWithPayload(window, plenar::kMsgImageCursorData, 0, 0, std::move(payload));
        }));
  }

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
  if (IsOpen(plenar::kServerWindowFd)) {
    // The notice reaches the player on the main thread, between requests, so that it never
    // meets a player being released; the helper stays a window of this process.
    const pw::WindowId helper = pw::CreateWindow(0, 0, 0, 0);
    pw::SetWindowProc(helper, pw::MakeWndProc([&player](pw::WindowId, uint32_t message,
                                                        uint64_t wparam, int64_t lparam) {
      if (message != kMsgKeptNotice) return int64_t{0};
      if (plenar::CJavaViewer* viewer = player.GetPlayer())
        viewer->OnWindowMessage(static_cast<pw::WindowId>(wparam >> 32),
                                platform::media::kMciNotifyMessage, wparam & 0xFFFFFFFFu, lparam);
      return int64_t{0};
    }));
    pw::UseRemoteWindowSystem(plenar::kServerWindowFd, [] {
      Log(LogLevel::kInfo, "kvxe: the window connection ended");
    });
    context.borrow_window = [helper](pw::WindowId lent) {
      const pw::WindowId mirror = pw::WaitForLentWindow(lent, kLentWindowWaitMs);
      if (mirror == 0) return mirror;
      navigator.SetWindow(mirror);
      pw::KeepMessageInProcess(platform::media::kMciNotifyMessage,
                               [helper, mirror](uint64_t wparam, int64_t lparam) {
                                 pw::PostMessage(helper, kMsgKeptNotice,
                                                 (uint64_t{mirror} << 32) | (wparam & 0xFFFFFFFFu),
                                                 lparam);
                               });
      return mirror;
    };
  } else {
    context.local_window = pw::CreateWindow(0, 0, 640, 480);
    context.lend_on_attach = true;
  }

  plenar::ServeEnd end = plenar::ServeEnd::kChannelEnded;
  while (WaitForRequest(static_cast<int>(command_fd)) && plenar::ServeRequest(context, &end)) {
    if (hooks.between_requests) hooks.between_requests(player);
  }
  player.ReleasePlayer();
  render_system.Shutdown();
  if (context.borrow_window) pw::EndRemoteWindowSystem();
  return end == plenar::ServeEnd::kChannelEnded ? 0 : 2;
}

}  // namespace plenar
