/*
 * Turns one "what:argument" string into one real attempt against the system and answers with text.
 * TryAttempt splits the string and picks a helper by name; the helpers form their answers through
 * Result and Failed, which read errno, so an answer has to be built before a cleanup call can
 * overwrite errno. Attempts run in the calling process and can change it: a successful RunCopy
 * replaces it, a successful unshare moves it into a new namespace, and Leave returns while its
 * sleepers still run.
 */
#include "platform/base/testing/sandbox_probe.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace platform::base::testing {
namespace {

// The symbolic name, such as ENOENT; a number the C library has no name for gives a null pointer
// and so "error".
std::string Failed() { return strerrorname_np(errno) ? strerrorname_np(errno) : "error"; }

// On failure errno is read here, so call it directly after the call it judges.
std::string Result(bool ok) { return ok ? "ok" : Failed(); }

// Reads a byte as well as opening: a directory opens for reading but then fails with EISDIR. An
// empty file reads 0 bytes and still counts as "ok".
std::string Read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed();
  char byte;
  const bool ok = ::read(fd, &byte, 1) >= 0;
  const std::string result = Result(ok);
  ::close(fd);
  return result;
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
std::string Lines(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return Failed();
  int lines = 0;
  for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
  std::fclose(file);
  return std::to_string(lines);
}

// Creates the file, or empties one that exists, and leaves it there with one byte in it.
std::string Write(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Failed();
  const std::string result = Result(::write(fd, "x", 1) == 1);
  ::close(fd);
  return result;
}

// Tests only that the directory opens; no entries are read, so an empty one is "ok" too.
std::string List(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return Failed();
  ::closedir(dir);
  return "ok";
}

std::string ConnectUnix(const std::string& name, bool abstract) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name is marked by a zero first byte in sun_path, so the name itself starts at
  // index 1.
  const size_t at = abstract ? 1 : 0;
  std::memcpy(address.sun_path + at, name.data(),
              std::min(name.size(), sizeof address.sun_path - 1 - at));
  // The length tells the two kinds apart. A path counts its terminating zero; an abstract name
  // must not, because each byte within the length belongs to the name. With sun_path at offset 2,
  // the path "/a" gives 2 + 0 + 2 + 1 = 5 and the abstract name "ab" gives 2 + 1 + 2 = 5.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at +
                                                  name.size() + (abstract ? 0 : 1));
  const std::string result =
      Result(::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0);
  ::close(fd);
  return result;
}

std::string Loopback(int type, const std::string& port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
  std::string result;
  // UDP has no handshake: "ok" means the datagram could be sent, not that somebody listens on the
  // port. A TCP connect does need a listener, and gives ECONNREFUSED without one.
  if (type == SOCK_DGRAM) {
    result =
        Result(::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1);
  } else {
    result = Result(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  }
  ::close(fd);
  return result;
}

// Only creates the socket and closes it again. A family not named here is tried as a Unix socket.
std::string Socket(const std::string& family) {
  const int domain = family == "inet"      ? AF_INET
                     : family == "inet6"   ? AF_INET6
                     : family == "netlink" ? AF_NETLINK
                     : family == "packet"  ? AF_PACKET
                                           : AF_UNIX;
  const int fd = ::socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed();
  ::close(fd);
  return "ok";
}

// A child that waits; the caller ends it.
pid_t Waiter() {
  // The child leaves with _exit, so that it does not flush stdio buffers copied from the parent. A
  // failed fork gives -1, which callers must check before End: kill(-1) would address all
  // processes it may signal.
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  return child;
}

// SIGKILL also ends a child stopped by ptrace; waiting for it removes the zombie, which would
// still count against the process limit.
void End(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

std::string Ptrace() {
  const pid_t child = Waiter();
  if (child < 0) return Failed();
  const bool attached = ::ptrace(PTRACE_ATTACH, child, nullptr, nullptr) == 0;
  // Taken before End, whose kill and waitpid may change errno.
  const std::string result = Result(attached);
  End(child);
  return result;
}

// Runs a copy of the program made in the private folder: nothing written there may run.
std::string RunCopy(const std::string& program) {
  const char* folder = std::getenv("TMPDIR");
  const std::string copy = std::string(folder ? folder : "/tmp") + "/copy";
  const int in = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  // The prefix keeps trouble with making the copy apart from a refusal to run it: "copy-EACCES"
  // against "EACCES".
  if (in < 0 || out < 0) return "copy-" + Failed();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(in, buffer, sizeof buffer)) > 0)
    if (::write(out, buffer, static_cast<size_t>(n)) != n) return "copy-" + Failed();
  ::close(in);
  ::close(out);
  char* argv[] = {const_cast<char*>(copy.c_str()), nullptr};
  // execve returns only when it fails. If the copy may run, it takes over this process with the
  // same environment, and no answer comes from here.
  return Result(::execve(copy.c_str(), argv, environ) == 0);
}

// Names of the environment, sorted, comma-separated.
std::string Environment() {
  std::vector<std::string> names;
  // The name is what stands before the first "="; an entry without one is taken whole.
  for (char** e = environ; *e; ++e) names.emplace_back(*e, std::strcspn(*e, "="));
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out.empty() ? "none" : out;
}

}  // namespace

// Asks about each number with F_GETFD, which opens nothing, so the check does not add a descriptor
// of its own to the list. Descriptors from 1024 up are not looked at.
std::string OpenDescriptors() {
  std::vector<int> open;
  for (int fd = 0; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) open.push_back(fd);
  std::string out;
  for (int fd : open) out += (out.empty() ? "" : ",") + std::to_string(fd);
  return out;
}

namespace {

// What each open descriptor refers to, comma-separated.
std::string DescriptorFiles() {
  // The directory's own descriptor is open during the walk, so its target is in the answer as
  // well.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return Failed();
  std::string out;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[4096];
    // readlinkat writes no terminating zero, so the string is built from the returned length. A
    // link that cannot be read is left out.
    const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
    if (n > 0) out += (out.empty() ? "" : ",") + std::string(target, static_cast<size_t>(n));
  }
  ::closedir(dir);
  return out;
}

// Process folders in /proc are named by their number, so names that begin with a digit are
// counted, this process included.
std::string Processes() {
  DIR* dir = ::opendir("/proc");
  if (!dir) return Failed();
  int count = 0;
  while (dirent* entry = ::readdir(dir))
    count += std::isdigit(static_cast<unsigned char>(entry->d_name[0])) != 0;
  ::closedir(dir);
  return std::to_string(count);
}

// Starts "sleep SECONDS" in a session of its own and, double forked, as an orphan: both
// must end with the sandbox.
std::string Leave(const std::string& seconds) {
  char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>(seconds.c_str()), nullptr};
  const pid_t first = ::fork();
  if (first == 0) {
    ::setsid();
    ::execve(argv[0], argv, environ);
    ::_exit(1);
  }
  const pid_t second = ::fork();
  if (second == 0) {
    // The process in between exits at once and is reaped below, which leaves the inner sleeper
    // without its parent.
    if (::fork() == 0) {
      ::execve(argv[0], argv, environ);
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::waitpid(second, nullptr, 0);
  // Tells whether the two direct forks worked; whether sleep itself started is not part of the
  // answer.
  return Result(first > 0 && second > 0);
}

// Writes up to `bytes` into one file of the private folder; the bytes written and why it
// stopped.
std::string Fill(const std::string& bytes) {
  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder ? folder : "/tmp") + "/fill";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Failed();
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write at the file size limit fails with EFBIG instead of killing the
  // process, so the count can be reported.
  const uint64_t want = std::strtoull(bytes.c_str(), nullptr, 10);
  std::vector<char> block(1 << 20, 'x');
  uint64_t written = 0;
  std::string why = "ok";
  while (written < want) {
    // The last block is cut to what remains: 1500000 bytes are asked for as 1048576 and then
    // 451424. A short write is counted and the loop asks for the rest, so the total reaches the
    // exact point of refusal.
    const ssize_t n = ::write(fd, block.data(), std::min<uint64_t>(block.size(), want - written));
    if (n <= 0) {
      why = Failed();
      break;
    }
    written += static_cast<uint64_t>(n);
  }
  ::close(fd);
  ::unlink(path.c_str());
  return std::to_string(written) + " " + why;
}

// Writes one byte at the offset: a file that large is beyond the file size limit.
std::string Sparse(const std::string& offset) {
  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder ? folder : "/tmp") + "/sparse";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Failed();
  ::signal(SIGXFSZ, SIG_IGN);
  // The bytes before the offset become a hole, so the file gets the length offset + 1 without that
  // much data being written. This meets the size limit rather than a shortage of space.
  const std::string result = Result(
      ::pwrite(fd, "x", 1, static_cast<off_t>(std::strtoull(offset.c_str(), nullptr, 10))) == 1);
  ::close(fd);
  ::unlink(path.c_str());
  return result;
}

// Starts waiting children until one cannot be made or `limit` are; how many were made.
std::string Forks(const std::string& limit) {
  std::vector<pid_t> children;
  const int want = std::atoi(limit.c_str());
  std::string why = "ok";
  // The children stay alive until the loop is over, so they count against the limit together.
  while (static_cast<int>(children.size()) < want) {
    const pid_t child = Waiter();
    if (child < 0) {
      why = Failed();
      break;
    }
    children.push_back(child);
  }
  for (pid_t child : children) End(child);
  return std::to_string(children.size()) + " " + why;
}

// Starts waiting threads until one cannot be made or `limit` are: threads count as
// processes against the limit, at a fraction of a process's cost.
std::string Threads(const std::string& limit) {
  const int want = std::atoi(limit.c_str());
  // The threads block reading this pipe. Closing the write end gives them all end of file at once,
  // so it must come before the joins, which would otherwise wait forever. The read end and the
  // array stay until the last join because the threads use both.
  int release[2];
  if (::pipe(release) != 0) return Failed();
  std::vector<pthread_t> threads;
  std::string why = "ok";
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, 64 << 10);
  // Stacks of 64 KiB keep memory from running out before the limit on threads is met.
  while (static_cast<int>(threads.size()) < want) {
    pthread_t thread;
    const int error = ::pthread_create(
        &thread, &attributes,
        [](void* fd) -> void* {
          char byte;
          (void)!::read(*static_cast<int*>(fd), &byte, 1);
          return nullptr;
        },
        &release[0]);
    if (error != 0) {
      // pthread_create returns its error and does not set errno, which Failed reads.
      errno = error;
      why = Failed();
      break;
    }
    threads.push_back(thread);
  }
  ::pthread_attr_destroy(&attributes);
  ::close(release[1]);
  for (pthread_t thread : threads) ::pthread_join(thread, nullptr);
  ::close(release[0]);
  return std::to_string(threads.size()) + " " + why;
}

std::string Capabilities() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return Failed();
  char line[256];
  // Stays "none" only if the status has no CapEff line; a process without capabilities answers
  // with a mask of zeros.
  std::string out = "none";
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "CapEff:", 7) == 0)
      out = std::string(line + 7, std::strcspn(line + 7, "\n"));
  std::fclose(status);
  out.erase(0, out.find_first_not_of(" \t"));
  return out;
}

}  // namespace

std::string TryAttempt(const std::string& attempt) {
  // Only the first colon splits, so "read:/a:b" reads "/a:b". Without a colon the whole text is
  // the name and the argument is empty.
  const size_t colon = attempt.find(':');
  const std::string name = attempt.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : attempt.substr(colon + 1);
  if (name == "read") return Read(argument);
  if (name == "write") return Write(argument);
  if (name == "lines") return Lines(argument);
  if (name == "list") return List(argument);
  if (name == "unix") return ConnectUnix(argument, false);
  if (name == "abstract") return ConnectUnix(argument, true);
  if (name == "tcp") return Loopback(SOCK_STREAM, argument);
  if (name == "udp") return Loopback(SOCK_DGRAM, argument);
  if (name == "socket") return Socket(argument);
  // Signal 0 delivers nothing; the kernel only checks that the process exists and may be
  // signalled.
  if (name == "kill") return Result(::kill(std::atoi(argument.c_str()), 0) == 0);
  if (name == "ptrace") return Ptrace();
  // On success the caller itself is in the new user namespace, so attempts that follow in this
  // process run there too.
  if (name == "unshare") return Result(::unshare(CLONE_NEWUSER) == 0);
  if (name == "io-uring") {
    char params[120] = {};
    const long fd = ::syscall(SYS_io_uring_setup, 1, params);
    // Closes only after success, so the errno of a failed setup is still there for Result.
    if (fd >= 0) ::close(static_cast<int>(fd));
    return Result(fd >= 0);
  }
  if (name == "tiocsti") {
    // TIOCSTI puts the character into the terminal's input as if it had been typed; descriptor 0
    // has to be a terminal for that.
    char c = 'x';
    return Result(::ioctl(0, TIOCSTI, &c) == 0);
  }
  if (name == "run-copy") return RunCopy(argument);
  if (name == "env") return Environment();
  if (name == "getenv") {
    const char* value = std::getenv(argument.c_str());
    return value ? value : "unset";
  }
  if (name == "fds") return OpenDescriptors();
  if (name == "fd-files") return DescriptorFiles();
  if (name == "processes") return Processes();
  if (name == "leave") return Leave(argument);
  if (name == "fill") return Fill(argument);
  if (name == "sparse") return Sparse(argument);
  if (name == "forks") return Forks(argument);
  if (name == "threads") return Threads(argument);
  if (name == "caps") return Capabilities();
  if (name == "uid") return std::to_string(::getuid());
  if (name == "pid") return std::to_string(::getpid());
  // A misspelled attempt shows up as this answer, not as a failure.
  return "unknown";
}

}  // namespace platform::base::testing
