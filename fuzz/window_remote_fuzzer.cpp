// A lender's stream into the remote backend. The first two bytes give the size in KiB
// (below 256) of the memfd that goes with every framebuffer message; the rest is the
// stream, cut into messages by their headers so that each framebuffer carries its memfd.
// The mirror is drawn into while the stream arrives, so that presents copy into whatever
// framebuffer the stream left mapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "platform/window/lend_protocol.h"
#include "platform/window/remote_window_system.h"
#include "platform/window/window_system.h"

namespace pw = platform::window;
namespace lend = platform::window::lend;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t memfd_size = static_cast<size_t>(data[0] | (data[1] << 8)) % 256 * 1024;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  std::atomic<bool> ended{false};
  if (!pw::UseRemoteWindowSystem(fds[0], [&] { ended = true; })) std::abort();
  const std::span<const uint8_t> stream(data + 2, size - 2);
  std::thread writer([&] {
    size_t at = 0;
    while (at < stream.size()) {
      size_t length = stream.size() - at;
      int memfd = -1;
      if (length >= lend::kHeaderSize) {
        uint32_t type, body;
        std::memcpy(&type, stream.data() + at, 4);
        std::memcpy(&body, stream.data() + at + 4, 4);
        length = std::min<size_t>(length, lend::kHeaderSize + static_cast<size_t>(body));
        if (type == lend::kFramebuffer) {
          // Sealed as a lender seals it, so that the sizes reach the mapping.
          memfd = memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
          if (memfd < 0 || ftruncate(memfd, static_cast<off_t>(memfd_size)) != 0 ||
              fcntl(memfd, F_ADD_SEALS, lend::kFramebufferSeals) != 0)
            std::abort();
        }
      }
      const bool sent = lend::WriteMessage(fds[1], stream.subspan(at, length), memfd);
      if (memfd >= 0) close(memfd);
      if (!sent) break;
      at += length;
    }
    shutdown(fds[1], SHUT_WR);
  });
  // Draws into the mirror (when there is one) while reading what the backend sends back,
  // until the backend closes its end.
  std::vector<uint32_t> pixels(64 * 64, 0x123456);
  pw::BitmapHeader header;
  header.width = 64;
  header.height = -64;
  lend::Message m;
  for (uint32_t id = 1; id < 8; ++id) {
    const pw::WindowId mirror = pw::WaitForLentWindow(id, 0);
    if (mirror == 0) continue;
    const pw::DcHandle dc = pw::GetDC(mirror);
    pw::SetDIBitsToDevice(dc, -3, 2, 64, 64, 0, 0, 0, 64, pixels.data(), header);
    pw::ReleaseDC(mirror, dc);
  }
  while (lend::ReadMessage(fds[1], &m) == lend::ReadResult::kMessage) {
    if (m.fd >= 0) std::abort();  // the backend never passes descriptors
  }
  writer.join();
  pw::EndRemoteWindowSystem();
  close(fds[1]);
  return 0;
}
