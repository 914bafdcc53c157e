#include "platform/base/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::base {

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path, size_t max_bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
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

}  // namespace platform::base
