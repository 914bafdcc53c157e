// kvxe: the engine server program. It runs one player for a control in another process:
// the browser starts it with the handshake on standard input (command and reply channel
// descriptors, console byte), it answers 42 and then serves the browser's requests on its
// main thread until the command channel ends.
//
// Descriptor 5 is the window connection through which the browser lends the control's
// window: the window system becomes its remote backend, the player draws into the mirror
// and its notifications go back as forwarded records; only the media layer's notice stays
// here, for the player. Without it the player draws into a window of this process only and
// its notifications stay here.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/file_confinement.h"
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

// Writes a whole small file; false when it cannot be written.
bool WriteSmallFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Takes the server off every network, loopback included: a network namespace of its own
// (with a user namespace, as no privilege is needed for that pair), where only a loopback
// that is down exists and the browser's abstract sockets are out of reach. Must run while
// the process has one thread. Where the system offers no user namespaces the server runs
// on the browser's network, and says so.
void LeaveTheNetwork() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    Log(LogLevel::kInfo, "kvxe: no network namespace of its own (user namespaces unavailable)");
    return;
  }
  // The same user and group inside, so that files and names look as they did.
  WriteSmallFile("/proc/self/setgroups", "deny");
  WriteSmallFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
  WriteSmallFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// Confines the server's files, and those of any program it starts: it reads the system's
// libraries, configuration and fonts, the Java runtime and its own folder, and writes only
// its private temporary folder (and /dev/null). The settings are read once, before, and
// kept in memory: a change made here stays here. Must run while the process has one thread,
// after the folder is made and before any page code can run. Where the kernel offers no
// Landlock the server runs with its network namespace only, and says so.
void ConfineFiles() {
  const std::string temp = platform::base::TempDirectory();
  if (!temp.empty()) {
    ::setenv("TMPDIR", temp.c_str(), 1);
    platform::java::AddStartOption("-Djava.io.tmpdir=" + temp);
  }
  // The runtime's shared statistics file would otherwise go to /tmp.
  platform::java::AddStartOption("-XX:-UsePerfData");

  static platform::settings::MemoryRegistry settings;
  if (const auto text = platform::base::ReadFileBytes(platform::settings::RegistryPath()))
    settings.LoadText(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  platform::settings::SetRegistry(&settings);

  platform::base::FileConfinement rules;
  rules.run = {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin"};
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    const std::string path(exe, static_cast<size_t>(length));
    rules.run.push_back(path.substr(0, path.rfind('/') + 1));
  }
  const std::string jvm = platform::java::LocateJvmLibrary();
  if (jvm.find('/') != std::string::npos) rules.run.push_back(jvm.substr(0, jvm.rfind('/') + 1));
  if (const std::string home = platform::java::JdkHomeOf(jvm); home.size() > 1)
    rules.run.push_back(home);
  rules.read = {"/etc",         "/proc",       "/sys",     "/var/cache/fontconfig",
                "/dev/urandom", "/dev/random", "/dev/zero"};
  // The graphics device, where frames are drawn by the GPU.
  rules.write = {"/dev/null", "/dev/dri"};
  if (!temp.empty()) rules.write.push_back(temp);
  std::string said;
  platform::base::ConfineFiles(rules, &said);
  Log(LogLevel::kInfo, "kvxe: " + said);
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

int main() {
  // The server never outlives the browser that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 1;
  LeaveTheNetwork();
  ConfineFiles();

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
  }
  player.ReleasePlayer();
  render_system.Shutdown();
  if (context.borrow_window) pw::EndRemoteWindowSystem();
  return end == plenar::ServeEnd::kChannelEnded ? 0 : 2;
}
