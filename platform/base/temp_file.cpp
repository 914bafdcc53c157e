#include "platform/base/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform::base {
namespace {

struct TempState {
  std::mutex mutex;
  std::string directory;
  pid_t owner = 0;  // the process that made the directory
  unsigned next = 0;
  bool exit_hook = false;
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

// Makes the directory when this process has none yet. Requires state.mutex.
const std::string& EnsureDirectory(TempState& state) {
  if (!state.directory.empty() && state.owner == ::getpid()) return state.directory;
  state.directory.clear();
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base && *base) ? base : "/tmp";
  pattern += "/kvx-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return state.directory;  // mkdtemp uses 0700
  state.directory = pattern;
  state.owner = ::getpid();
  state.next = static_cast<unsigned>(::getpid());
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

std::string CreateTempFile(std::string_view prefix) {
  TempState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::string& directory = EnsureDirectory(state);
  if (directory.empty()) return {};
  const std::string stem(prefix.substr(0, 3));
  // Four hex digits give 65535 names (0 is skipped, as the original platform does).
  for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
    unsigned number = ++state.next & 0xFFFF;
    if (number == 0) number = ++state.next & 0xFFFF;
    char name[16];
    std::snprintf(name, sizeof name, "%04X.tmp", number);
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
