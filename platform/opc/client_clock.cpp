/*
 * Shares one 32-bit millisecond count between processes through a small mapped file. Create makes
 * the file and maps it writable; Open maps an existing one read-only, and Set does nothing there.
 * The mapping stays valid after the descriptor is closed, until the destructor unmaps it.
 */
#include "platform/opc/client_clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::opc {
namespace {

constexpr size_t kSize = sizeof(std::atomic<uint32_t>);
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared between processes");

std::atomic<uint32_t>* Count(void* map) { return static_cast<std::atomic<uint32_t>*>(map); }

std::string Failed(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<ClientClock> ClientClock::Create(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *why = Failed("cannot make the clock", path);
    return nullptr;
  }
  void* map = MAP_FAILED;
  if (ftruncate(fd, kSize) == 0)
    map = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Must come before close, which may overwrite the errno that Failed reads.
  if (map == MAP_FAILED) *why = Failed("cannot map the clock", path);
  close(fd);
  if (map == MAP_FAILED) return nullptr;
  new (map) std::atomic<uint32_t>(0);
  return std::unique_ptr<ClientClock>(new ClientClock(map, true));
}

std::unique_ptr<ClientClock> ClientClock::Open(const std::string& path, std::string* why) {
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; the file type check then
  // refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = Failed("cannot open the clock", path);
    return nullptr;
  }
  // Only a regular file of the clock's size: mapping anything shorter would fault on read.
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kSize)) {
    // fstat may have succeeded, leaving errno stale, so the reason is set by hand.
    errno = EINVAL;
  } else {
    map = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
  }
  if (map == MAP_FAILED) *why = Failed("not a clock", path);
  close(fd);
  if (map == MAP_FAILED) return nullptr;
  return std::unique_ptr<ClientClock>(new ClientClock(map, false));
}

ClientClock::~ClientClock() { munmap(map_, kSize); }

void ClientClock::Set(uint32_t now_ms) {
  // A store to a read-only mapping would fault. Release pairs with the acquire in Now.
  if (writable_) Count(map_)->store(now_ms, std::memory_order_release);
}

uint32_t ClientClock::Now() const { return Count(map_)->load(std::memory_order_acquire); }

}  // namespace platform::opc
