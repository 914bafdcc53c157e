// FileRegistry: the tree kept in one file shared by the user's processes.
//
// Changes are serialised between processes by flock on PATH.lock, a file that is never
// replaced (a lock on the registry file itself would be lost with the inode each change
// renames away). Under that lock a change re-reads the file if another process replaced
// it, applies itself, writes PATH.tmp, syncs it and renames it over PATH, then syncs the
// directory. Readers know the file by device, inode, size and modification time, and each
// version's time is made later than its predecessor's. Readers take no file lock: the rename makes each version appear whole.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/base/log.h"
#include "platform/settings/registry.h"

namespace platform::settings {
namespace {

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the directory and its parents (mode 0700 for the ones made).
bool MakeDirectories(const std::string& directory) {
  if (directory.empty() || directory == "/" || directory == ".") return true;
  struct stat info {};
  if (::stat(directory.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (!MakeDirectories(Directory(directory))) return false;
  return ::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    // Never through a link, never blocking on a FIFO, and only a regular file: the lock
    // must not be turned into a write or a hang elsewhere. A link found there is removed.
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    fd_ = ::open(path.c_str(), kFlags, 0600);
    if (fd_ < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0) {
      fd_ = ::open(path.c_str(), kFlags | O_EXCL, 0600);
    }
    if (fd_ >= 0 && !IsRegularFile(fd_)) {
      ::close(fd_);
      fd_ = -1;
    }
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

FileRegistry::FileId FileRegistry::Identity(const struct stat& info) {
  return {true, info.st_dev, info.st_ino, info.st_size,
          int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

FileRegistry::FileRegistry(std::string path) : path_(std::move(path)) {}

bool FileRegistry::LastReadWhole() {
  std::lock_guard lock(mutex_);
  Refresh();
  return whole_;
}

void FileRegistry::Refresh() {
  FileId current;
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    current = Identity(info);
  }
  if (loaded_valid_ && current == loaded_) return;
  std::string text;
  FileId read;
  // Without blocking: a FIFO or a device at the path is no registry and must not hang
  // every reader. Nor through a link: a change would replace the link with a file, so
  // what was read and what is written would be two different files; a link reads as
  // anything else that is not a plain file does.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && !IsRegularFile(fd)) {
    ::close(fd);
    fd = -1;
    errno = EACCES;
  }
  if (fd >= 0) {
    // The identity of what is actually read, which may be newer than the stat above.
    if (::fstat(fd, &info) == 0) {
      read = Identity(info);
    }
    char buffer[65536];
    bool too_long = false;
    readable_ = true;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        readable_ = false;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > kMaxFileSize) {
        too_long = true;
        break;
      }
    }
    ::close(fd);
    whole_ = ParseRegistry(text, &tree_) && !too_long;
    if (!whole_) base::Log(base::LogLevel::kWarning, "settings: skipped damaged parts of " + path_);
  } else {
    tree_ = RegistryTree();
    readable_ = errno == ENOENT;
    whole_ = readable_;
  }
  loaded_ = read;
  loaded_valid_ = readable_;
}

bool FileRegistry::Store() {
  const std::string text = FormatRegistry(tree_);
  // A file its readers would refuse must not replace one they read.
  if (text.size() > kMaxFileSize || CountItems(tree_) > kMaxItems) return false;
  ++stores_;
  const std::string temporary = path_ + ".tmp";
  // A fresh file of our own: whatever stands at the name (a link, a FIFO, a leftover) is
  // removed rather than written through.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = WriteAll(fd, text);
  // Each version's modification time is later than the one it replaces, even within one
  // tick of the file system's clock: with inode numbers reused, size and time alone could
  // otherwise match a version a reader holds.
  struct stat previous {}, next {};
  if (written && ::stat(path_.c_str(), &previous) == 0 && ::fstat(fd, &next) == 0 &&
      Identity(next).mtime_ns <= Identity(previous).mtime_ns) {
    timespec times[2] = {{0, UTIME_OMIT}, previous.st_mtim};
    if (++times[1].tv_nsec == 1000000000) {
      times[1].tv_nsec = 0;
      ++times[1].tv_sec;
    }
    written = ::futimens(fd, times) == 0;
  }
  written = written && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (!whole_) {
    // Keep what could not be read for the user to look at.
    const std::string damaged = path_ + ".damaged";
    ::unlink(damaged.c_str());
    if (::link(path_.c_str(), damaged.c_str()) == 0) whole_ = true;
  }
  if (::rename(temporary.c_str(), path_.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  const int directory = ::open(Directory(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  whole_ = true;
  return true;
}

Status FileRegistry::Read(const std::function<Status(const RegistryTree&)>& read) {
  std::lock_guard lock(mutex_);
  Refresh();
  return read(tree_);
}

Status FileRegistry::Change(const std::function<Status(RegistryTree&, bool& changed)>& change) {
  std::lock_guard lock(mutex_);
  if (!MakeDirectories(Directory(path_))) return kErrorRegistryIo;
  FileLock file_lock(path_ + ".lock");
  if (!file_lock.held()) return kErrorRegistryIo;
  Refresh();
  // A file that exists but cannot be read must not be replaced by what little we know.
  if (!readable_) return kErrorAccessDenied;
  bool changed = false;
  const Status status = change(tree_, changed);
  // A change that failed may have altered the tree on its way: the next call reads the
  // file again rather than trust it.
  if (status != kErrorSuccess) loaded_valid_ = false;
  if (status != kErrorSuccess || !changed) return status;
  // Unless the file is known to hold the tree, the next call reads it again.
  loaded_valid_ = false;
  if (!Store()) {
    base::Log(base::LogLevel::kError, "settings: cannot write " + path_);
    return kErrorRegistryIo;
  }
  // Still under the file lock: the file is the one just written.
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0) {
    loaded_ = Identity(info);
    loaded_valid_ = true;
  }
  return kErrorSuccess;
}

}  // namespace platform::settings
