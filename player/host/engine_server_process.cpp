/*
 * Starts, ends and reaps the sandboxed engine servers. StartEngineServer makes the pipes, the
 * socket pairs and a sealed settings file, gives the child's ends to the sandbox in a fixed order,
 * and fills the caller's record only after the handshake is answered. From then on the record
 * holds the process id and the browser's ends, and the functions here set each to -1 once it is
 * reaped or closed. Closing the command channel is what asks a server to end; EndEngineServer then
 * waits for one server, ReapEngineServers for several against one deadline.
 */
#include "player/host/engine_server_process.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/log.h"
#include "platform/base/pipe_io.h"
#include "platform/base/process_sandbox.h"
#include "platform/java/java_vm.h"
#include "platform/settings/registry.h"
#include "player/host/engine_wire.h"

extern char** environ;

namespace plenar {

namespace {

using platform::base::CloseFd;

// The server's bounds: what a page's code may take of the machine.
constexpr uint64_t kServerFolderBytes = uint64_t{256} << 20;
// The Java heap option set in engine_server_main.cpp, 768 MiB, has to stay below this for a full
// heap to end in a Java error and not in the loss of the server.
constexpr uint64_t kServerDataBytes = uint64_t{2} << 30;
constexpr uint64_t kServerProcesses = 512;
constexpr uint64_t kServerOpenFiles = 1024;

// Guards g_refusal, which is handed out only as a copy.
std::mutex g_refusal_mutex;
std::string g_refusal;

void SetRefusal(std::string text) {
  std::lock_guard lock(g_refusal_mutex);
  g_refusal = std::move(text);
}

// The browser's variables a server may see: its locale, time zone, the user's options for
// the Java machine and the sanitizers' options of test builds. Display, bus, agent sockets,
// the home and runtime folders and everything else stay out.
bool Passed(std::string_view variable) {
  // Whole names are compared, so LANGUAGES=x does not pass as LANGUAGE. Without an equals sign the
  // whole text is the name.
  const std::string_view name = variable.substr(0, variable.find('='));
  for (const char* kept : {"LANG", "LANGUAGE", "TZ", "JAVA_TOOL_OPTIONS", "ASAN_OPTIONS",
                           "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (name == kept) return true;
  return name.substr(0, 3) == "LC_";
}

// The files the sanitizers' options name ("suppressions=PATH"), which a test build's server
// must read.
std::vector<std::string> SanitizerFiles(std::string_view variable) {
  std::vector<std::string> files;
  const size_t equals = variable.find('=');
  // The first equals sign ends the name and later ones belong to the options:
  // ASAN_OPTIONS=detect_leaks=0:suppressions=/a/b yields /a/b, as the 13 characters of the key are
  // cut off.
  if (equals == std::string_view::npos ||
      variable.substr(0, equals).find("SAN_OPTIONS") == std::string_view::npos)
    return files;
  std::stringstream options{std::string(variable.substr(equals + 1))};
  for (std::string option; std::getline(options, option, ':');)
    if (option.rfind("suppressions=", 0) == 0) files.push_back(option.substr(13));
  return files;
}

// The settings as a sealed memory file the server reads at start; -1 when none can be made.
int SettingsFile() {
  const std::optional<std::vector<uint8_t>> text = platform::base::ReadRegularFileBytes(
      platform::settings::RegistryPath(), kServerSettingsLimit);
  const int fd = ::memfd_create("kvx-settings", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // When no settings can be read the file stays empty, and the server still gets a descriptor to
  // read.
  const size_t size = text ? text->size() : 0;
  // The order matters: the write seal would refuse the text if it came first. The rewind is needed
  // because the child shares this file offset and would otherwise start reading at the end. A
  // short write counts as failure.
  if ((size > 0 && ::write(fd, text->data(), size) != static_cast<ssize_t>(size)) ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    CloseFd(fd);
    return -1;
  }
  return fd;
}

// The sandbox of a server: the JDK the browser would use (as resolved: a link to its library
// grants the JDK's folder, never the link's), the system's libraries and fonts, a few files
// of /etc, the common devices.
platform::base::SandboxSetup ServerSandbox(const std::string& path) {
  platform::base::SandboxSetup setup;
  setup.program = path;
  setup.environment = {"PATH=/usr/bin:/bin",
                      std::string("HOME=") + platform::base::kSandboxPrivateFolder,
                      std::string("TMPDIR=") + platform::base::kSandboxPrivateFolder};
  setup.read = {"/etc/ld.so.cache", "/etc/fonts", "/etc/localtime", "/etc/timezone",
               "/var/cache/fontconfig"};
  for (char** variable = environ; variable && *variable; ++variable) {
    if (!Passed(*variable)) continue;
    setup.environment.emplace_back(*variable);
    for (const std::string& file : SanitizerFiles(*variable)) setup.read.push_back(file);
  }
  const std::string jvm = platform::java::LocateJvmLibrary();
  if (const std::optional<platform::java::ResolvedJdk> jdk = platform::java::ResolveJdk(jvm)) {
    // Passed() drops the browser's own PLENAR_JVM, so the server sees the resolved library's path,
    // which goes with the folders granted here.
    setup.environment.push_back("PLENAR_JVM=" + jdk->library);
    setup.run.push_back(jdk->home);
    setup.read.insert(setup.read.end(), jdk->linked.begin(), jdk->linked.end());
  } else if (const char* forced = std::getenv("PLENAR_JVM")) {
    // Not a JDK: the server finds nothing there, as nothing else is granted for it.
    setup.environment.push_back(std::string("PLENAR_JVM=") + forced);
  }
  setup.devices = {"/dev/null", "/dev/zero", "/dev/random", "/dev/urandom"};
  setup.limits.private_bytes = kServerFolderBytes;
  setup.limits.file_bytes = kServerFolderBytes;
  setup.limits.data_bytes = kServerDataBytes;
  setup.limits.processes = kServerProcesses;
  setup.limits.open_files = kServerOpenFiles;
  return setup;
}

}  // namespace

std::string EngineServerRefusal() {
  std::lock_guard lock(g_refusal_mutex);
  return g_refusal;
}

// Looks up the module that contains this very function, so a plugin library finds the server
// beside itself and not beside the browser: /opt/p/lib.so gives /opt/p/kvxe. A module name without
// a slash gives an empty path, which StartEngineServer refuses.
std::string EngineExePath() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<const void*>(&EngineExePath), &info) == 0 || !info.dli_fname)
    return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1) + "kvxe";
}

// On failure the record keeps its default values, the descriptors made here are closed and a
// started child is killed and reaped. The timeout bounds the wait for the handshake's answer. The
// code here does not close window_connection, which stays with the caller.
bool StartEngineServer(const std::string& path, bool java_log, uint32_t timeout_ms,
                       CEngineServerProcess* out, int window_connection) {
  *out = {};
  if (path.empty()) return false;
  platform::base::PipeEnds in, std_out, std_err;
  int command[2] = {-1, -1};
  int reply[2] = {-1, -1};
  // Reads the descriptors when it is called, so ends already closed and set to -1 are not closed
  // again under a number that may since have been reused.
  const auto close_all = [&] {
    for (int fd : {in.read, in.write, std_out.read, std_out.write, std_err.read, std_err.write,
                   command[0], command[1], reply[0], reply[1]})
      CloseFd(fd);
  };
  // The socket pairs are close-on-exec because a copy of the browser's command end in some other
  // child would keep the channel open after the browser closes it.
  if (!platform::base::CreatePipe(&in) || !platform::base::CreatePipe(&std_out) ||
      !platform::base::CreatePipe(&std_err) ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, command) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reply) != 0) {
    close_all();
    return false;
  }
  // The child's ends: standard input, output, error, commands, replies, window connection,
  // settings.
  const int settings = SettingsFile();
  bool ok = settings >= 0;
  platform::base::SandboxSetup setup = ServerSandbox(path);
  // The position in this list is the descriptor number in the server, 0 to 6, which the assertion
  // below ties to the constants the server uses.
  setup.descriptors = {in.read,  std_out.write,     std_err.write, command[1],
                      reply[1], window_connection, settings};
  static_assert(kServerCommandFd == 3 && kServerReplyFd == 4 && kServerWindowFd == 5 &&
                kServerSettingsFd == 6);
  platform::base::SandboxRefusal refusal;
  pid_t pid = ok ? platform::base::StartSandboxed(setup, &refusal) : -1;
  ok = pid > 0;
  if (!ok && refusal.system) {
    platform::base::Log(platform::base::LogLevel::kWarning,
                        "engine server not started: it cannot be confined: " + refusal.text);
  }
  // A success, or a failure that is not a system refusal, clears the text left by an earlier
  // start.
  SetRefusal(ok || !refusal.system ? std::string() : refusal.text);
  CloseFd(settings);
  // These copies must go before the handshake: while the browser holds the write end of the output
  // pipe, a server that dies gives no end of file. The same holds later for the reply channel,
  // whose closing EndEngineServer waits for.
  for (int* fd : {&in.read, &std_out.write, &std_err.write, &command[1], &reply[1]}) {
    CloseFd(*fd);
    *fd = -1;
  }

  if (ok) {
    CWireBuffer handshake;
    // The last byte is the quiet flag, the reverse of java_log. A quiet server sends its answer on
    // standard output first and only then points output and error at /dev/null.
    handshake.U32(kServerCommandFd).U32(kServerReplyFd).Bool(!java_log);
    CFdPipeWriter writer(in.write);
    CFdPipeReader reader(std_out.read, timeout_ms);
    int32_t answer = 0;
    ok = handshake.Send(writer) && ReadI32(reader, &answer) && answer == kWireAck;
  }
  CloseFd(in.write);
  in.write = -1;
  if (!ok) {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    close_all();
    return false;
  }
  out->pid = pid;
  out->command = command[0];
  out->reply = reply[0];
  // With the Java log the caller takes over both read ends and has to drain them, since a full
  // pipe blocks the server's writes.
  if (java_log) {
    out->stdout_read = std_out.read;
    out->stderr_read = std_err.read;
  } else {
    CloseFd(std_out.read);
    CloseFd(std_err.read);
  }
  return true;
}

void EndEngineServer(CEngineServerProcess* server, bool kill_now, uint32_t timeout_ms) {
  CloseFd(server->command);
  server->command = -1;
  if (server->pid > 0 && !kill_now && server->reply >= 0) {
    // The server ends when its command channel does; its reply channel then closes.
    CFdPipeReader reader(server->reply, timeout_ms);
    uint8_t byte;
    // Replies still under way are thrown away; the loop ends at end of file, on an error or when
    // the time is up, and only the last leads to a kill.
    while (reader.Read(&byte, 1)) {
    }
    if (reader.TimedOut()) kill_now = true;
  }
  CloseFd(server->reply);
  CloseFd(server->stdout_read);
  CloseFd(server->stderr_read);
  server->reply = server->stdout_read = server->stderr_read = -1;
  if (server->pid > 0) {
    if (kill_now) ::kill(server->pid, SIGKILL);
    while (::waitpid(server->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Once reaped, the number may be given to another process, so it must not be signalled again.
  server->pid = -1;
}

// Asks the server to end without waiting for it, so several servers can wind down at once before
// ReapEngineServers collects them.
void CloseEngineServerCommands(CEngineServerProcess* server) {
  CloseFd(server->command);
  server->command = -1;
}

namespace {

// A descriptor that becomes readable when the process exits; -1 where the kernel has none.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

// A true result means the child has been reaped by this call or was gone before, so its pid must
// not be used afterwards. waitpid returns 0 while the child still runs.
bool Exited(pid_t pid) {
  for (;;) {
    const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno == EINTR) continue;
    // Not ours (already reaped elsewhere) counts as gone.
    return got < 0;
  }
}

}  // namespace

// The command channels are closed only at the end, after the waiting, so this call does not itself
// ask a server to end: one whose channel is still open is likely to run until the deadline and be
// killed. Null entries are skipped.
void ReapEngineServers(std::span<CEngineServerProcess* const> servers,
                       std::chrono::steady_clock::time_point deadline) {
  struct Waiting {
    CEngineServerProcess* server;
    int pidfd;
  };
  std::vector<Waiting> waiting;
  std::vector<pid_t> ended;
  for (CEngineServerProcess* server : servers) {
    if (server && server->pid > 0) waiting.push_back({server, OpenPidFd(server->pid)});
  }
  const auto done = [&ended](Waiting& w) {
    ended.push_back(w.server->pid);
    w.server->pid = -1;
    CloseFd(w.pidfd);
  };
  while (!waiting.empty()) {
    // The sweep comes before the deadline test, so servers that have already exited are reaped
    // without a kill even when the deadline has passed.
    std::erase_if(waiting, [&](Waiting& w) {
      if (!Exited(w.server->pid)) return false;
      done(w);
      return true;
    });
    const auto now = std::chrono::steady_clock::now();
    if (waiting.empty() || now >= deadline) break;
    // The cast rounds down, so the added 1 turns a rest of 0.4 ms into a wait of 1 ms and not into
    // a loop of zero waits.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    std::vector<pollfd> fds;
    for (const Waiting& w : waiting)
      if (w.pidfd >= 0) fds.push_back({w.pidfd, POLLIN, 0});
    // Without process descriptors the exits are looked for every few milliseconds.
    const int wait_ms = fds.size() == waiting.size()
                            ? static_cast<int>(std::min<int64_t>(left, 1000))
                            : static_cast<int>(std::min<int64_t>(left, 5));
    // The poll only wakes the loop; which server ended is found by the next sweep. With three
    // servers and two descriptors the wait is at most 5 ms, since the third exit would wake
    // nothing, and with none it is a plain sleep.
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) break;
  }
  // Whatever is left has outlived the deadline, or poll itself failed. The wait after the kill
  // reaps each one, so no zombie stays behind.
  for (Waiting& w : waiting) {
    ::kill(w.server->pid, SIGKILL);
    while (::waitpid(w.server->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    done(w);
  }
  for (CEngineServerProcess* server : servers) {
    if (!server) continue;
    CloseFd(server->command);
    CloseFd(server->reply);
    server->command = server->reply = -1;
  }
}

}  // namespace plenar
