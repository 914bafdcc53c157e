#include "platform/base/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::base {

int OpenRegularFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat info {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

namespace {

// Reads fd to its end within max_bytes and closes it.
std::optional<std::vector<uint8_t>> ReadDescriptor(int fd, size_t max_bytes) {
  std::optional<std::vector<uint8_t>> result;
  struct stat info {};
  // A regular file's size is checked before anything is allocated; pipes, and files of
  // /proc whose size reads 0, are read until their end within the same limit.
  if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) &&
      !(S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > max_bytes)) {
    std::vector<uint8_t> bytes;
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || static_cast<size_t>(n) > max_bytes - bytes.size()) break;
      if (n == 0) {
        result = std::move(bytes);
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  }
  close(fd);
  return result;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path, size_t max_bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return ReadDescriptor(fd, max_bytes);
}

std::optional<std::vector<uint8_t>> ReadRegularFileBytes(const std::string& path,
                                                         size_t max_bytes) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return std::nullopt;
  return ReadDescriptor(fd, max_bytes);
}

}  // namespace platform::base
