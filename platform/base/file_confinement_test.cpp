/*
 * Forks a child that confines itself with ConfineFiles and then probes files, a loopback port and
 * its parent, to show which accesses still succeed. The parent first makes one folder to be
 * granted, one to be refused and a listening socket, so that a refusal does not come from a
 * missing target. The outcomes return through a pipe as digits, and the parent then looks at both
 * folders itself.
 */
#include "platform/base/file_confinement.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/temp_file.h"

namespace platform::base {
namespace {

namespace fs = std::filesystem;

bool Readable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char byte;
  const bool read = ::read(fd, &byte, 1) >= 0;
  ::close(fd);
  return read;
}

bool Writable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, "x", 1) == 1;
  ::close(fd);
  return written;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A confined child tries each access and reports the outcomes as one line of 0 and 1; the
// rules granted are the ones a runtime and a private folder need.
TEST(FileConfinementTest, AConfinedChildAndTheCommandsItStartsReachOnlyWhatWasGranted) {
  const int abi = LandlockAbi();
  if (abi <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  const fs::path root = fs::path(TempDirectory()) / "confinement";
  const fs::path inside = root / "inside";
  const fs::path outside = root / "outside";
  fs::create_directories(inside);
  fs::create_directories(outside);
  const std::string secret = (outside / "secret").string();
  std::ofstream(secret) << "private";
  std::ofstream((inside / "own").string()) << "own";

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  // The socket was bound to port 0, so the kernel chose the port; the child's connect needs it
  // read back into address before the fork.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // Landlock rules cannot be lifted from a process once applied, so they go on a child and leave
  // the test runner free.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    FileConfinement rules;
    rules.run = {"/usr", "/bin", "/lib", "/lib64"};
    rules.read = {"/etc"};
    // The cat command below sends its output to /dev/null; without this grant it would fail for a
    // reason other than the secret.
    rules.write = {inside.string(), "/dev/null"};
    // _exit skips the exit handlers and the buffered output copied from the parent; 9 and 8 tell a
    // failed confinement from a failed send.
    if (ConfineFiles(rules) != ConfineResult::kConfined) ::_exit(9);
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string outcome = {
        Readable("/etc/passwd") ? '1' : '0',
        Readable((inside / "own").string()) ? '1' : '0',
        Writable((inside / "made").string()) ? '1' : '0',
        Readable(secret) ? '1' : '0',
        Writable((outside / "made").string()) ? '1' : '0',
        Writable(secret) ? '1' : '0',
        Shell("cat " + secret + " >/dev/null 2>&1") ? '1' : '0',
        Shell("{ echo x >" + (outside / "by-shell").string() + "; } 2>/dev/null") ? '1' : '0',
        Shell("echo x >" + (inside / "by-shell").string()) ? '1' : '0',
        connected ? '1' : '0',
        ::kill(::getppid(), 0) == 0 ? '1' : '0',
    };
    const bool sent =
        ::write(report[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
    ::_exit(sent ? 0 : 8);
  }
  ::close(report[1]);
  char outcome[32] = {};
  // One read is enough: 11 bytes are below PIPE_BUF, so they arrive whole. With the parent's write
  // end closed, a child that dies early gives 0 here instead of a hang.
  const ssize_t got = ::read(report[0], outcome, sizeof outcome - 1);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(listener);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not be confined";
  ASSERT_EQ(got, 11);
  // Granted reads and writes work, in the child and in a shell it runs; nothing else.
  std::string expected = "11100000100";
  // Older kernels confine files only: TCP and signals are then left to other means.
  if (abi < 4) expected[9] = outcome[9];
  // With ABI 5, for example, digit 9 must still be 0, while digit 10 is copied from the outcome
  // and so matches whatever it was.
  if (abi < 6) expected[10] = outcome[10];
  EXPECT_EQ(std::string(outcome), expected)
      << "reads /etc, own, writes own, reads secret, writes outside, writes secret, shell "
         "reads secret, shell writes outside, shell writes inside, connects, signals parent";
  // A successful Writable would have truncated the file and left "x" in place of the p of
  // "private".
  EXPECT_EQ(std::ifstream(secret).rdbuf()->sgetc(), 'p');
  EXPECT_FALSE(fs::exists(outside / "made"));
  EXPECT_FALSE(fs::exists(outside / "by-shell"));
  EXPECT_TRUE(fs::exists(inside / "by-shell"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace platform::base
