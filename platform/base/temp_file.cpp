#include "platform/base/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>

namespace platform::base {
namespace {

struct TempState {
  std::mutex mutex;
  std::string directory;
  pid_t owner = 0;  // the process that made the directory
  uint64_t next = 0;  // names are never reused, so they cannot run out
  bool exit_hook = false;
  bool swept = false;
};

TempState& State() {
  // Never destroyed: the exit hook may run after static destructors.
  static TempState* state = new TempState;
  return *state;
}

void RemoveDirectoryAtExit() {
  TempState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.directory.empty() || state.owner != ::getpid()) return;
  std::error_code ignored;
  std::filesystem::remove_all(state.directory, ignored);
  state.directory.clear();
}

// The pid in a directory name "kvx-<pid>-XXXXXX"; 0 for any other name.
pid_t DirectoryOwner(std::string_view name) {
  if (name.compare(0, 4, "kvx-") != 0) return 0;
  const size_t dash = name.find('-', 4);
  if (dash == std::string::npos || dash == 4 || name.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  for (size_t i = 4; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

}  // namespace

namespace {

// The folder the directories are made in.
std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  return (base && *base) ? base : "/tmp";
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;  // what cannot go stays; the walk goes on
}

// Removes the leftover directories under base of the processes `only` accepts. The walk
// and the removal use the C library alone: the C++ library's directory walks allocate
// inside functions that may not throw, so a refused allocation there (a load's first sound
// makes the first temporary file under the load's budget) would end the program.
size_t RemoveLeftovers(const std::string& base, const std::function<bool(pid_t)>& only) {
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return 0;
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = DirectoryOwner(entry->d_name);
    if (pid <= 0 || pid == ::getpid() || !only(pid)) continue;
    char path[PATH_MAX];
    const int length = std::snprintf(path, sizeof path, "%s/%s", base.c_str(), entry->d_name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) continue;
    // Only our own real directories (never a link), and only when their process is gone:
    // a live process, or one we may not signal, keeps its files.
    struct stat info {};
    if (::lstat(path, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (::lstat(path, &info) != 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

size_t RemoveLeftoverDirectories(const std::string& base) {
  return RemoveLeftovers(base, [](pid_t) { return true; });
}

size_t RemoveDirectoriesOfEnded(std::span<const pid_t> pids) {
  if (pids.empty()) return 0;
  return RemoveLeftovers(TempBase(), [pids](pid_t owner) {
    return std::find(pids.begin(), pids.end(), owner) != pids.end();
  });
}

namespace {

// Makes the directory when this process has none yet; the first time, the directories
// that crashed processes left behind go. Requires state.mutex.
const std::string& EnsureDirectory(TempState& state) {
  if (!state.directory.empty() && state.owner == ::getpid()) return state.directory;
  state.directory.clear();
  const std::string folder = TempBase();
  if (!state.swept) {
    state.swept = true;
    RemoveLeftoverDirectories(folder);
  }
  std::string pattern = folder + "/kvx-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return state.directory;  // mkdtemp uses 0700
  state.directory = pattern;
  state.owner = ::getpid();
  state.next = 0;
  if (!state.exit_hook) {
    state.exit_hook = true;
    std::atexit(RemoveDirectoryAtExit);
  }
  return state.directory;
}

}  // namespace

std::string TempDirectory() {
  TempState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return EnsureDirectory(state);
}

void SkipTempNumbers(uint64_t count) {
  TempState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  EnsureDirectory(state);
  state.next += count;
}

std::string CreateTempFile(std::string_view prefix) {
  TempState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::string& directory = EnsureDirectory(state);
  if (directory.empty()) return {};
  const std::string stem(prefix.substr(0, 3));
  // At least four hex digits, more once the count needs them. The directory is ours
  // alone, so a name is taken only by a file someone else put there: a few tries suffice.
  for (int tries = 0; tries < 16; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, "%04llX.tmp", static_cast<unsigned long long>(++state.next));
    std::string path = directory + "/" + stem + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace platform::base
