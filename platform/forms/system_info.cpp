/*
 * Answers questions about the system from fixed values, the password database, /proc and the
 * environment. The two configurable folders are strings where empty means unset: a setter stores
 * the stripped path, and a getter returns it or works out the default afresh from the executable's
 * path. One mutex guards both strings.
 */
#include "platform/forms/system_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform::forms {
namespace {

std::mutex& FolderMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& WindowsFolder() {
  static std::string folder;
  return folder;
}

std::string& SystemFolder() {
  static std::string folder;
  return folder;
}

// Keeps a lone "/" as the root and leaves an empty path empty, so that setting an empty folder
// still restores the default.
std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

const OsVersionInfo& GetOsVersion() {
  static const OsVersionInfo info;
  return info;
}

uint32_t Win32Platform() { return GetOsVersion().platform_id; }

int DisplayBitsPerPixel() { return 32; }

std::optional<std::string> GetUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
      result == nullptr || result->pw_name == nullptr) {
    return std::nullopt;
  }
  // pw_name points into buffer, so the name is copied before buffer goes away.
  return std::string(result->pw_name);
}

std::string ProgramPath() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the length comes from n.
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/opt/app/run" gives "/opt/app"; "/run" gives "/" rather than an empty text.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string DataDirectory() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  const std::string program = slash == std::string::npos ? path : path.substr(slash + 1);
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, and HOME is tried instead.
  if (xdg != nullptr && xdg[0] == '/') return StripTrailingSlash(xdg) + "/" + program;
  const char* home = std::getenv("HOME");
  const std::string base = (home != nullptr && home[0] != 0) ? StripTrailingSlash(home) : "";
  return base + "/.local/share/" + program;
}

std::string GetWindowsDirectory() {
  std::lock_guard<std::mutex> lock(FolderMutex());
  // ProgramDirectory takes no lock, so calling it with the mutex held cannot deadlock.
  return WindowsFolder().empty() ? ProgramDirectory() : WindowsFolder();
}

void SetWindowsDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(FolderMutex());
  WindowsFolder() = StripTrailingSlash(path);
}

std::string GetSystemDirectory() {
  std::lock_guard<std::mutex> lock(FolderMutex());
  return SystemFolder().empty() ? DataDirectory() : SystemFolder();
}

void SetSystemDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(FolderMutex());
  SystemFolder() = StripTrailingSlash(path);
}

}  // namespace platform::forms
