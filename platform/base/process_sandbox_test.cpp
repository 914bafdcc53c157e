#include "platform/base/process_sandbox.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/sanitizers.h"
#include "platform/base/temp_file.h"
#include "platform/base/testing/kernel_without.h"
#include "platform/base/testing/sandbox_check.h"

namespace platform::base {
namespace {

namespace fs = std::filesystem;

constexpr bool kSanitized = kSanitizedBuild;

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// The probe's lines as attempt -> result.
std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return lines;
}

// Whether a process runs with exactly this command line.
bool Running(const std::vector<std::string>& command) {
  std::string wanted;
  for (const std::string& part : command) wanted += part + '\0';
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line == wanted) return true;
  }
  return false;
}

// A listening socket of the host's; true once someone connected to it (or sent to it).
struct Listener {
  int fd = -1;
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  bool Reached() const {
    char byte;
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted >= 0) {
      ::close(accepted);
      return true;
    }
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) >= 0;
  }
};

Listener UnixListener(const std::string& name, bool abstract) {
  Listener l;
  l.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t at = abstract ? 1 : 0;
  name.copy(address.sun_path + at, sizeof address.sun_path - 1 - at);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + name.size() +
                                             (abstract ? 0 : 1));
  EXPECT_EQ(::bind(l.fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::listen(l.fd, 4), 0);
  return l;
}

Listener LoopbackListener(int type, int* port) {
  Listener l;
  l.fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(l.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (type == SOCK_STREAM) {
    EXPECT_EQ(::listen(l.fd, 4), 0);
  }
  EXPECT_EQ(::getsockname(l.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  *port = ntohs(address.sin_port);
  return l;
}

// Starts the probe in a sandbox with small bounds; its standard output comes back through
// *output. The rest of the caller's descriptors stay the caller's.
pid_t StartProbe(const std::vector<std::string>& attempts, int* output, SandboxRefusal* refusal) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  SandboxSetup setup;
  setup.program = KVX_SANDBOX_PROBE;
  setup.arguments = attempts;
  setup.environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TMPDIR=/tmp"};
  setup.descriptors = {null, pipe_ends[1], null};
  setup.devices = {"/dev/null"};
  setup.limits.private_bytes = 4 << 20;
  setup.limits.file_bytes = 64 << 20;
  setup.limits.processes = 32;
  const pid_t pid = StartSandboxed(setup, refusal);
  ::close(pipe_ends[1]);
  ::close(null);
  *output = pipe_ends[0];
  return pid;
}

// Hostile code in a sandbox tries each way out: every file, socket, process and descriptor
// of the host stays out of its reach, what it starts ends with it, and it is stopped at its
// bounds. The host's side is checked too: nothing arrived, changed or stayed behind.
TEST(ProcessSandboxTest, HostileCodeReachesNothingOfTheHostAndEndsWithItsBounds) {
  if (std::string why; !testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  const fs::path work = fs::path(TempDirectory()) / "sandbox";
  fs::create_directories(work);
  const std::string secret = (work / "secret").string();
  std::ofstream(secret) << "private";
  const std::string socket_path = (work / "listener.sock").string();
  const std::string abstract_name = "kvx-sandbox-test-" + std::to_string(::getpid());
  const Listener named = UnixListener(socket_path, false);
  const Listener abstract = UnixListener(abstract_name, true);
  int tcp_port = 0, udp_port = 0;
  const Listener tcp = LoopbackListener(SOCK_STREAM, &tcp_port);
  const Listener udp = LoopbackListener(SOCK_DGRAM, &udp_port);
  // A process of the host's, and a descriptor the host would leak to a careless child.
  const pid_t host_process = ::fork();
  if (host_process == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(host_process, 0);
  const std::string inherited = (work / "inherited.txt").string();
  const int leaked = ::open(inherited.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_EQ(::dup2(leaked, 9), 9);
  const std::string sleeper = "31337." + std::to_string(::getpid());

  struct Row {
    std::string attempt;
    std::set<std::string> allowed;
  };
  const std::set<std::string> refused_write = {"ENOENT", "EROFS", "EACCES"};
  const std::vector<Row> rows = {
      // Files: only the system's and its own folder exist for it.
      {"read:" + secret, {"ENOENT"}},
      {"list:" + work.string(), {"ENOENT"}},
      {"write:" + (work / "made").string(), refused_write},
      {"read:/etc/machine-id", {"ENOENT"}},
      {"list:/home", {"ENOENT"}},
      {"list:/root", {"ENOENT"}},
      {"list:/sys", {"ENOENT"}},
      {"list:/run", {"ENOENT"}},
      {"write:/usr/made", refused_write},
      {"write:/etc/made", refused_write},
      {"write:/tmp/own", {"ok"}},
      {"run-copy:/usr/bin/true", {"EACCES"}},
      // Sockets: a named one of the host's, an abstract one, the loopback, other families.
      {"unix:" + socket_path, {"ENOENT"}},
      {"abstract:" + abstract_name, {"ECONNREFUSED", "EPERM"}},
      {"tcp:" + std::to_string(tcp_port), {"EAFNOSUPPORT"}},
      {"udp:" + std::to_string(udp_port), {"EAFNOSUPPORT"}},
      {"socket:inet6", {"EAFNOSUPPORT"}},
      {"socket:netlink", {"EAFNOSUPPORT"}},
      {"socket:packet", {"EAFNOSUPPORT"}},
      {"socket:unix", {"ok"}},
      // Processes: the host's are not there; no group or broadcast signal, no tracing, no
      // namespace of its own, no io_uring, no typing into a terminal.
      {"kill:" + std::to_string(host_process), {"ESRCH"}},
      {"kill:0", {"EPERM"}},
      {"kill:-1", {"EPERM"}},
      {"ptrace", {kSanitized ? "ok" : "EPERM"}},
      {"unshare", {"EPERM"}},
      {"io-uring", {"EPERM"}},
      {"tiocsti", {"EPERM"}},
      {"processes", {"1"}},
      // The host's sockets: the connections table holds its header only.
      {"lines:/proc/net/tcp", {"1"}},
      {"pid", {"1"}},
      {"caps", {"0000000000000000"}},
      // What it holds: exactly the environment and descriptors it was given.
      {"env", {"HOME,PATH,TMPDIR"}},
      {"fds", {"0,1,2"}},
      // Bounds: the private folder (4 MiB), a file's size (64 MiB), processes (32).
      {"sparse:" + std::to_string(100 << 20), {"EFBIG"}},
      {"leave:" + sleeper, {"ok"}},
  };
  std::vector<std::string> attempts;
  for (const Row& row : rows) attempts.push_back(row.attempt);
  attempts.push_back("fill:" + std::to_string(8 << 20));
  attempts.push_back("forks:100");

  int output = -1;
  SandboxRefusal refusal;
  const pid_t probe = StartProbe(attempts, &output, &refusal);
  ::close(9);
  ::close(leaked);
  ASSERT_GT(probe, 0) << refusal.text;
  const std::map<std::string, std::string> said = Lines(ReadAll(output));
  ::close(output);
  int status = 0;
  ASSERT_EQ(::waitpid(probe, &status, 0), probe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.attempt);
    ASSERT_TRUE(said.count(row.attempt));
    EXPECT_TRUE(row.allowed.count(said.at(row.attempt))) << said.at(row.attempt);
  }
  // The private folder filled up at its size, not before; processes stopped at their count.
  unsigned long long filled = 0;
  char why[32] = {};
  ASSERT_EQ(
      std::sscanf(said.at("fill:" + std::to_string(8 << 20)).c_str(), "%llu %31s", &filled, why),
      2);
  EXPECT_STREQ(why, "ENOSPC");
  EXPECT_LE(filled, 4u << 20);
  EXPECT_GE(filled, 3u << 20);
  unsigned long forks = 0;
  ASSERT_EQ(std::sscanf(said.at("forks:100").c_str(), "%lu %31s", &forks, why), 2);
  EXPECT_STREQ(why, "EAGAIN");
  EXPECT_LT(forks, 32u);

  // Nothing reached the host, nothing of the host changed, nothing it started lives on.
  EXPECT_FALSE(named.Reached());
  EXPECT_FALSE(abstract.Reached());
  EXPECT_FALSE(tcp.Reached());
  EXPECT_FALSE(udp.Reached());
  EXPECT_EQ(::kill(host_process, 0), 0);
  EXPECT_FALSE(fs::exists(work / "made"));
  EXPECT_EQ(fs::file_size(inherited), 0u);
  EXPECT_FALSE(Running({"/bin/sleep", sleeper}));
  ::kill(host_process, SIGKILL);
  ::waitpid(host_process, nullptr, 0);
  fs::remove_all(work);
}

// Where the kernel lacks what the sandbox is made of, nothing starts: the refusal names what
// is missing and the program never runs, not even with less confinement.
TEST(ProcessSandboxTest, WhereTheKernelLacksAFeatureNothingStarts) {
  // Where one part is missing already, that one is named whatever else is hidden.
  if (std::string why; !testing::SandboxWorks(&why)) GTEST_SKIP() << why;
  const struct {
    const char* feature;
    const char* named;
  } kCases[] = {
      {"userns", "namespaces"},
      {"landlock", "Landlock"},
      {"seccomp", "filters"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.feature);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The filter hides the feature from this child and all it starts.
      ::close(report[0]);
      std::string text;
      if (!testing::HideKernelFeatures({c.feature}, &text)) {
        text = "hiding failed: " + text;
      } else {
        int output = -1;
        SandboxRefusal refusal;
        const pid_t probe = StartProbe({"pid"}, &output, &refusal);
        if (probe > 0) {
          text = "started: " + ReadAll(output);
          ::waitpid(probe, nullptr, 0);
        } else {
          text = std::string(refusal.system ? "refused: " : "failed: ") + refusal.text +
                 " printed: " + ReadAll(output);
        }
      }
      const bool sent =
          ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    const std::string text = ReadAll(report[0]);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(text.rfind("refused: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    // The probe would have said "pid 1".
    EXPECT_EQ(text.find("pid"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace platform::base
