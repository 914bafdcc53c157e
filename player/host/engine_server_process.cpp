#include "player/host/engine_server_process.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "platform/base/pipe_io.h"
#include "platform/base/temp_file.h"
#include "player/host/engine_wire.h"

extern char** environ;

namespace plenar {

namespace {

using platform::base::CloseFd;

// Moves a descriptor above the ones the child's file actions write, so that no dup2
// target is also a source still waiting to be copied.
int AboveChildFds(int fd) {
  if (fd < 0) return -1;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  CloseFd(fd);
  return moved;
}

}  // namespace

std::string EngineExePath() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<const void*>(&EngineExePath), &info) == 0 || !info.dli_fname)
    return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1) + "kvxe";
}

bool StartEngineServer(const std::string& path, bool java_log, uint32_t timeout_ms,
                       CEngineServerProcess* out, int window_connection) {
  *out = {};
  if (path.empty()) return false;
  platform::base::PipeEnds in, std_out, std_err;
  int command[2] = {-1, -1};
  int reply[2] = {-1, -1};
  const auto close_all = [&] {
    for (int fd : {in.read, in.write, std_out.read, std_out.write, std_err.read, std_err.write,
                   command[0], command[1], reply[0], reply[1]})
      CloseFd(fd);
  };
  if (!platform::base::CreatePipe(&in) || !platform::base::CreatePipe(&std_out) ||
      !platform::base::CreatePipe(&std_err) ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, command) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reply) != 0) {
    close_all();
    return false;
  }
  // The child's ends: standard input, output, error, commands, replies, window connection.
  int window = window_connection >= 0 ? ::fcntl(window_connection, F_DUPFD_CLOEXEC, 10) : -1;
  std::array<int*, 6> child = {&in.read,    &std_out.write, &std_err.write,
                               &command[1], &reply[1],      &window};
  static_assert(kServerCommandFd == 3 && kServerReplyFd == 4 && kServerWindowFd == 5);
  const size_t count = window_connection >= 0 ? 6 : 5;
  for (size_t k = 0; k < 5; ++k) *child[k] = AboveChildFds(*child[k]);
  bool ok = true;
  for (size_t k = 0; k < count; ++k) ok = ok && *child[k] >= 0;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (size_t target = 0; target < count; ++target)
    posix_spawn_file_actions_adddup2(&actions, *child[target], static_cast<int>(target));
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  ok = ok && ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  for (int* fd : child) {
    CloseFd(*fd);
    *fd = -1;
  }

  if (ok) {
    CWireBuffer handshake;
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
      platform::base::RemoveDirectoriesOfEnded(std::span<const pid_t>(&pid, 1));
    }
    close_all();
    return false;
  }
  out->pid = pid;
  out->command = command[0];
  out->reply = reply[0];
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
    platform::base::RemoveDirectoriesOfEnded(std::span<const pid_t>(&server->pid, 1));
  }
  server->pid = -1;
}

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
    std::erase_if(waiting, [&](Waiting& w) {
      if (!Exited(w.server->pid)) return false;
      done(w);
      return true;
    });
    const auto now = std::chrono::steady_clock::now();
    if (waiting.empty() || now >= deadline) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    std::vector<pollfd> fds;
    for (const Waiting& w : waiting)
      if (w.pidfd >= 0) fds.push_back({w.pidfd, POLLIN, 0});
    // Without process descriptors the exits are looked for every few milliseconds.
    const int wait_ms = fds.size() == waiting.size()
                            ? static_cast<int>(std::min<int64_t>(left, 1000))
                            : static_cast<int>(std::min<int64_t>(left, 5));
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) break;
  }
  for (Waiting& w : waiting) {
    ::kill(w.server->pid, SIGKILL);
    while (::waitpid(w.server->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    done(w);
  }
  platform::base::RemoveDirectoriesOfEnded(ended);
  for (CEngineServerProcess* server : servers) {
    if (!server) continue;
    CloseFd(server->command);
    CloseFd(server->reply);
    server->command = server->reply = -1;
  }
}

}  // namespace plenar
