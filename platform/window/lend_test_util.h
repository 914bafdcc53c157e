// Helpers of the lending tests: the lent window's UI-thread loop and a scripted peer on the
// other end of a socket pair.
#pragma once

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/window/lend_protocol.h"
#include "platform/window/messages.h"

namespace platform::window::lend_test {

// Dispatches the queue until done() holds (the test's thread is the UI thread).
inline void PumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    Message m;
    while (PeekWindowMessage(&m, kPmRemove)) DispatchMessage(m);
    if (!done()) std::this_thread::yield();
  }
}

struct SocketPair {
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }
  ~SocketPair() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  // Hands one end over (its new owner closes it).
  int Release(int i) {
    const int fd = fds[i];
    fds[i] = -1;
    return fd;
  }
  int fds[2] = {-1, -1};
};

// A shared framebuffer as a borrower maps it.
struct MappedFramebuffer {
  ~MappedFramebuffer() {
    if (data) munmap(data, size);
  }
  bool Map(int fd, size_t bytes) {
    size = bytes;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    data = static_cast<uint32_t*>(p);
    return true;
  }
  uint32_t* data = nullptr;
  size_t size = 0;
};

}  // namespace platform::window::lend_test
