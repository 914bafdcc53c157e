/*
 * Reads whole files, pipes and devices into memory under a byte limit. Each public reader gets a
 * descriptor in its own way and hands it to ReadDescriptor, which reads to the end and closes it
 * whatever the outcome. That outcome is a ReadEnd: the readers that return an optional turn all
 * but kWhole into nothing, while ReadInput words a message for each refusal, using errno for
 * failures.
 */
#include "platform/base/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    // Set after close, which may change errno itself; every refusal past the open reports this one
    // value, whichever check failed.
    errno = ENODEV;
    return -1;
  }
  return fd;
}

namespace {

enum class ReadEnd { kWhole, kFolder, kTooLarge, kFailed };

// Reads fd to its end within max_bytes into *bytes (a byte vector or a string) and closes
// it; errno tells why when it failed.
template <typename Bytes>
ReadEnd ReadDescriptor(int fd, size_t max_bytes, Bytes* bytes) {
  ReadEnd end = ReadEnd::kFailed;
  struct stat info {};
  // A regular file's size is checked before anything is allocated; pipes, devices and
  // files of /proc whose size reads 0 are read until their end within the same limit.
  if (fstat(fd, &info) != 0) {
    end = ReadEnd::kFailed;
  } else if (S_ISDIR(info.st_mode)) {
    end = ReadEnd::kFolder;
  } else if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > max_bytes) {
    end = ReadEnd::kTooLarge;
  } else {
    bytes->clear();
    // Only saves regrowth: the file may grow or shrink after fstat, so the loop still reads to the
    // end and checks the limit.
    if (S_ISREG(info.st_mode)) bytes->reserve(static_cast<size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      // bytes never holds more than max_bytes, so the subtraction cannot wrap. With a limit of 4
      // and 4 bytes held, a read of 0 goes on to kWhole, while a read of 1 is too large.
      if (static_cast<size_t>(n) > max_bytes - bytes->size()) {
        end = ReadEnd::kTooLarge;
        break;
      }
      if (n == 0) {
        end = ReadEnd::kWhole;
        break;
      }
      bytes->insert(bytes->end(), chunk, chunk + n);
    }
  }
  // close may change errno, which ReadInput needs for its message.
  const int why = errno;
  close(fd);
  errno = why;
  return end;
}

std::optional<std::vector<uint8_t>> ReadDescriptor(int fd, size_t max_bytes) {
  std::vector<uint8_t> bytes;
  if (ReadDescriptor(fd, max_bytes, &bytes) != ReadEnd::kWhole) return std::nullopt;
  return bytes;
}

std::string SizeText(size_t bytes) {
  // Only exact multiples are shortened, so the message never rounds: 1048576 gives 1 MiB, 1048577
  // gives 1048577 bytes.
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

template <typename Bytes>
bool ReadInput(const std::string& path, Bytes* bytes, std::string* error, size_t max_bytes) {
  const bool standard = path == "-";
  const std::string name = standard ? "standard input" : path;
  // ReadDescriptor closes what it is given, so it gets a duplicate and the program's own standard
  // input stays open.
  const int fd = standard ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                          : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  switch (ReadDescriptor(fd, max_bytes, bytes)) {
    case ReadEnd::kWhole:
      return true;
    case ReadEnd::kFolder:
      *error = name + " is a folder, not a file";
      break;
    case ReadEnd::kTooLarge:
      *error = name + " holds more than " + SizeText(max_bytes) + ", the most read of one input";
      break;
    case ReadEnd::kFailed:
      *error = "cannot read " + name + ": " + std::strerror(errno);
      break;
  }
  // A read that stopped part way may have left bytes here, up to the limit; the caller gets none
  // of them.
  bytes->clear();
  bytes->shrink_to_fit();
  return false;
}

}  // namespace

bool ReadInputBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                    size_t max_bytes) {
  return ReadInput(path, bytes, error, max_bytes);
}

bool ReadInputText(const std::string& path, std::string* text, std::string* error,
                   size_t max_bytes) {
  return ReadInput(path, text, error, max_bytes);
}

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
