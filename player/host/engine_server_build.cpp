/*
 * Builds the engine server by patching the bytes of the module this code is linked into, and
 * removes old server files. BuildEngineExe finds its own module's path, and BuildEngineExeFrom
 * reads the module and the patch whole, applies the patch in memory and only then writes the
 * result, so a bad patch never touches the existing server. Deletion is a separate path that works
 * through the replaceable operations in FileRemoval and falls back to the settings store. The
 * functions keep no state between calls.
 */
#include "player/host/engine_server_build.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/file_bytes.h"
#include "platform/settings/registry.h"

namespace plenar {

namespace {

// Does no bounds check; callers make sure that at + width lies within the bytes. Width is at most
// 4. The bytes 01 02 give 0x0201, or 513.
uint32_t ReadLe(std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// Reads a 3-byte number at *cursor.
bool ReadU24(std::span<const uint8_t> bytes, size_t* cursor, uint32_t* value) {
  // Needs *cursor to be within the bytes, or the subtraction would wrap.
  if (bytes.size() - *cursor < 3) return false;
  *value = ReadLe(bytes, *cursor, 3);
  *cursor += 3;
  return true;
}

// "kvxe" gives ".", "/kvxe" gives "/" and "/opt/kvxe" gives "/opt".
std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

bool ModuleSiblingPath(const void* address, std::string* out, std::string_view base,
                       std::string_view extension) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return false;
  std::string file = info.dli_fname;
  // The main program reports the name it was started by; resolve it to the file itself.
  if (file.find('/') == std::string::npos || file[0] != '/') {
    char resolved[4096];
    // realpath works from the current directory, so a program started by bare name through PATH
    // may not be found; the link in /proc then names the running program.
    if (realpath(file.c_str(), resolved)) {
      file = resolved;
    } else {
      const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
      if (n <= 0) return false;
      // readlink writes no terminator, so the length has to come from its result.
      file.assign(resolved, static_cast<size_t>(n));
    }
  }
  if (base.empty()) {
    *out = file;
  } else {
    std::string sibling = Directory(file);
    // The root already ends in a slash; adding another would give "//kvxe".
    if (sibling != "/") sibling += '/';
    sibling.append(base);
    if (!extension.empty()) sibling.append(".").append(extension);
    *out = sibling;
  }
  return !out->empty();
}

bool EngineExePath(const void* address, std::string* out) {
  return ModuleSiblingPath(address, out, "kvxe", "");
}

bool PatchDataPath(const void* address, std::string* out) {
  return ModuleSiblingPath(address, out, "kvxed", "dat");
}

// On failure *value is untouched, but the cursor may already stand past the escape fields read so
// far.
bool ReadVarNumber(std::span<const uint8_t> bytes, size_t* cursor, uint64_t* value) {
  // Each width's all-ones value means "read the next, wider field".
  static constexpr size_t kWidths[] = {1, 2, 3, 4};
  uint64_t bias = 0;
  for (size_t width : kWidths) {
    // The first test keeps the subtraction from wrapping when the cursor is past the end.
    if (*cursor > bytes.size() || bytes.size() - *cursor < width) return false;
    const uint64_t field = ReadLe(bytes, *cursor, width);
    *cursor += width;
    // For four bytes the limit is one no 32-bit field can reach, so even 0xFFFFFFFF is a value
    // there and the last round always returns or runs out of bytes.
    const uint64_t all_ones = width == 4 ? UINT64_MAX : (uint64_t{1} << (8 * width)) - 1;
    if (field < all_ones) {
      *value = bias + field;
      return true;
    }
    // An escape adds its own all-ones value: FF 2D 00 reads as 255 + 45 = 300.
    bias += all_ones;
  }
  return false;  // not reached: the four-byte field has no escape
}

void WriteVarNumber(uint64_t value, std::vector<uint8_t>* out) {
  static constexpr size_t kWidths[] = {1, 2, 3, 4};
  for (size_t width : kWidths) {
    const uint64_t all_ones = width == 4 ? UINT64_MAX : (uint64_t{1} << (8 * width)) - 1;
    // A value equal to the all-ones number must be escaped as well: 255 is written as FF 00 00,
    // because a lone FF means "read on".
    const uint64_t field = value < all_ones ? value : all_ones;
    for (size_t i = 0; i < width; ++i) out->push_back(static_cast<uint8_t>(field >> (8 * i)));
    if (value < all_ones) return;
    value -= all_ones;
  }
}

bool ApplyBinaryPatch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                      std::vector<uint8_t>* output) {
  // Emptied before anything is read and filled only on success, so `source` and `patch` must not
  // be views of *output.
  output->clear();
  size_t cursor = 3;
  uint32_t length = 0;
  uint32_t blocks = 0;
  if (patch.size() < cursor || !ReadU24(patch, &cursor, &length) ||
      !ReadU24(patch, &cursor, &blocks)) {
    return false;
  }
  // Each block takes at least five patch bytes, so a count beyond them is a lie: refuse it
  // before allocating anything.
  if (blocks > (patch.size() - cursor) / 5) return false;
  std::vector<uint8_t> result(length, 0);
  // Marks the bytes that blocks have filled. The literals follow all blocks in the patch, so the
  // holes must be remembered until then.
  std::vector<uint8_t> covered(length, 0);
  uint64_t position = 0;
  for (uint32_t i = 0; i < blocks; ++i) {
    uint64_t gap = 0;
    uint64_t count = 0;
    uint32_t offset = 0;
    if (!ReadVarNumber(patch, &cursor, &gap) || !ReadVarNumber(patch, &cursor, &count) ||
        !ReadU24(patch, &cursor, &offset)) {
      return false;
    }
    // Position never exceeds length, so the subtraction cannot wrap. It also only moves forward,
    // so blocks cannot overlap.
    if (gap > length - position) return false;
    position += gap;
    // Count is compared with the source size first, which keeps source.size() - count from
    // wrapping.
    if (count > length - position || count > source.size() || offset > source.size() - count) {
      return false;
    }
    std::copy_n(source.begin() + offset, count, result.begin() + position);
    std::fill_n(covered.begin() + position, count, 1);
    position += count;
  }
  if (patch.size() - cursor < 3) return false;
  cursor += 3;
  // With length 6 and one block of gap 2 and count 3, bytes 2 to 4 are covered and three literals
  // fill 0, 1 and 5.
  for (size_t at = 0; at < length; ++at) {
    if (covered[at]) continue;
    if (cursor >= patch.size()) return false;
    result[at] = patch[cursor++];
  }
  *output = std::move(result);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  // Regular files only: a FIFO or a device would block the open or the reads for ever.
  const int fd = platform::base::OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 ||
      static_cast<uint64_t>(info.st_size) > kMaxWholeFileSize) {
    close(fd);
    return false;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const size_t start = bytes->size();
  // The size is a hint only: the file may grow or shrink while it is read.
  size_t end = start;
  // The extra byte lets the read that reports the end happen without growing the buffer: a
  // 100-byte file leaves one byte free after its data.
  bytes->resize(start + static_cast<size_t>(info.st_size) + 1);
  bool ok = true;
  for (;;) {
    // A read into no space returns 0 and would pass for the end of the file, so a full buffer has
    // to grow first.
    if (end == bytes->size()) {
      if (end - start > kMaxWholeFileSize) {
        ok = false;
        break;
      }
      bytes->resize(end + 65536);
    }
    const ssize_t n = read(fd, bytes->data() + end, bytes->size() - end);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    end += static_cast<size_t>(n);
  }
  close(fd);
  // The check in the loop runs only when the buffer is full, so a file that ends before that is
  // measured here.
  if (ok && end - start > kMaxWholeFileSize) ok = false;
  bytes->resize(ok ? end : start);
  return ok;
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes, mode_t mode) {
  // The temporary file lies beside the target because rename cannot cross file systems.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file for its owner alone. The mode is set before the rename, so the
  // target never appears with the wrong one, and fchmod ignores the umask.
  bool ok = fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  // close stands first so that the descriptor is released even after an earlier failure.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int directory = open(Directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure here is not reported, since the new file is already in place.
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

bool BuildEngineExeFrom(const std::string& source_path, const std::string& patch_path,
                        const std::string& server_path) {
  std::vector<uint8_t> source;
  std::vector<uint8_t> patch;
  if (!ReadWholeFile(source_path, &source) || !ReadWholeFile(patch_path, &patch)) return false;
  std::vector<uint8_t> server;
  if (!ApplyBinaryPatch(source, patch, &server)) return false;
  return WriteWholeFile(server_path, server, 0755);
}

bool BuildEngineExe(const std::string& patch_path, const std::string& server_path) {
  std::string library;
  // The function's own address identifies the module it is linked into; the empty base asks for
  // that file itself.
  if (!ModuleSiblingPath(reinterpret_cast<const void*>(&BuildEngineExe), &library, "", "")) {
    return false;
  }
  return BuildEngineExeFrom(library, patch_path, server_path);
}

std::string ScheduledDeleteValueName(uint32_t number) {
  return "Korvex Viewer KVXE " + std::to_string(number);
}

FileRemoval SystemFileRemoval() {
  FileRemoval ops;
  ops.unlink = [](const char* path) { return ::unlink(path); };
  ops.rename_no_replace = [](const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors lead to the fallback. Others, such as an existing target, go back to
    // the caller, which then tries another name.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails on an existing name too.
    if (link(from, to) != 0) return -1;
    // If the old name cannot be removed, the new link is taken back so that the file keeps one
    // name. errno is saved because that cleanup may change it.
    if (::unlink(from) != 0) {
      const int saved = errno;
      ::unlink(to);
      errno = saved;
      return -1;
    }
    return 0;
  };
  ops.tick_ms = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cut to 32 bits wraps after about 49.7 days, which is harmless as only the remainder by
    // 9100 is used.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000);
  };
  return ops;
}

bool DeleteOrScheduleDelete(const std::string& path) {
  return DeleteOrScheduleDelete(path, SystemFileRemoval());
}

bool DeleteOrScheduleDelete(const std::string& path, const FileRemoval& ops) {
  if (ops.unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  // Split into directory + stem and extension; the number goes between them.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot counts only inside the file name and not as its first character: "/opt/a.dat" splits
  // before ".dat", while "/opt/v1.2/kvxe" and "/opt/.cfg" take the number at the end.
  const size_t split = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                           ? dot
                           : path.size();
  const uint32_t t = ops.tick_ms() % 9100;
  std::string renamed;
  uint32_t number = 0;
  // With t = 100 the numbers are 100, 101, 104, 109 and so on up to 1000. The largest possible is
  // 9099 + 900 = 9999. Any rename error, not just a taken name, moves on to the next.
  for (uint32_t i = 0; i <= 30; ++i) {
    number = t + i * i;
    std::string candidate =
        path.substr(0, split) + std::to_string(number) + path.substr(split);
    if (ops.rename_no_replace(path.c_str(), candidate.c_str()) == 0) {
      renamed = std::move(candidate);
      break;
    }
  }
  if (renamed.empty()) return false;
  // By now the original path is free for a new server, even if this unlink fails.
  if (ops.unlink(renamed.c_str()) == 0) return true;
  // Quote for a POSIX shell: the command removes exactly this file when run.
  std::string quoted = "'";
  // A quote inside the name closes the string, adds an escaped quote and opens it again: a'b
  // becomes 'a'\''b'.
  for (char c : renamed) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  using platform::settings::Root;
  platform::settings::Registry& registry = platform::settings::DefaultRegistry();
  // The value is written only once its key exists. On failure the file stays under its new name.
  return registry.CreateKey(Root::kCurrentUser, kRunOnceKey) == platform::settings::kErrorSuccess &&
         registry.SetString(Root::kCurrentUser, kRunOnceKey, ScheduledDeleteValueName(number),
                            "rm -f -- " + quoted) == platform::settings::kErrorSuccess;
}

}  // namespace plenar
