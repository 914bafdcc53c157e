// The borrower's messages into a lender. The first two bytes give the window's size (with
// the first's top bit, a region hides all but its middle, and the framebuffer is that); the
// rest is the stream from the borrower, in which the window id of a present or forward
// counts from the lent window's (0 is the lent window), since ids are never reused.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/window/lend_protocol.h"
#include "platform/window/lender.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace pw = platform::window;

namespace {

void RelativeIds(std::vector<uint8_t>& bytes, uint32_t window) {
  size_t at = 0;
  while (bytes.size() - at >= pw::lend::kHeaderSize) {
    uint32_t type, length;
    std::memcpy(&type, bytes.data() + at, 4);
    std::memcpy(&length, bytes.data() + at + 4, 4);
    at += pw::lend::kHeaderSize;
    if ((type == pw::lend::kPresent || type == pw::lend::kForward) && bytes.size() - at >= 4) {
      uint32_t id;
      std::memcpy(&id, bytes.data() + at, 4);
      id += window;
      std::memcpy(bytes.data() + at, &id, 4);
    }
    if (length > bytes.size() - at) break;
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t width = data[0] % 64, height = data[1] % 64;
  const pw::WindowId window = pw::CreateWindow(0, 0, width, height);
  if (data[0] & 0x80) {
    const pw::Rect middle{width / 4, height / 4, width - width / 4, height - height / 4};
    pw::SetWindowRgn(window, &middle, false);
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  bool ended = false;
  if (!pw::LendWindow(window, fds[0], [&] { ended = true; })) std::abort();
  std::vector<uint8_t> stream(data + 2, data + size);
  RelativeIds(stream, window);
  // Written from a thread: the lender may stop reading (and the write fail) at any point.
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < stream.size()) {
      const ssize_t n = send(fds[1], stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
  });
  while (!ended) {
    pw::Message m;
    while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
    if (!ended) std::this_thread::yield();
  }
  writer.join();
  // The window keeps its size; its picture was only ever written inside it.
  if (pw::GetPicture(window).size() != static_cast<size_t>(width) * height) std::abort();
  if (pw::IsWindowLent(window)) std::abort();
  close(fds[1]);
  pw::DestroyWindow(window);
  return 0;
}
