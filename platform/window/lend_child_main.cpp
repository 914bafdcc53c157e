// A borrower for the lending tests: `lend_child FD LENT_ID` serves the lent window over
// descriptor FD and obeys one command per line of standard input:
//   fill RRGGBB    fills the mirror's client area, then posts kReport (the size it filled)
//   post M W L     posts message M to the mirror; `send` likewise, the result then posted
//                  as kReport (wparam the result)
//   text M W TEXT  posts M with TEXT as lparam's text
//   notify W       posts 953 with wparam W (kept here: its handler posts kKept, W)
//   warp X Y       moves the pointer
//   where          posts kReport with the pointer and the mirror's screen origin
// It prints "ended" on standard output when the connection ends, and exits at the end of
// its input (status 1 when the lent window never came).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window/cursors.h"
#include "platform/window/messages.h"
#include "platform/window/remote_window_system.h"
#include "platform/window/window_system.h"

namespace pw = platform::window;

namespace {

constexpr uint32_t kReport = pw::kWmUser + 100;
constexpr uint32_t kKept = pw::kWmUser + 101;
constexpr uint32_t kNotice = 953;

void Fill(pw::WindowId mirror, uint32_t colour) {
  pw::Rect client;
  if (!pw::GetClientRect(mirror, &client)) return;
  const int32_t width = client.right, height = client.bottom;
  if (width > 0 && height > 0) {
    const std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    pw::BitmapHeader header;
    header.width = width;
    header.height = -height;
    const pw::DcHandle dc = pw::GetDC(mirror);
    pw::SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, static_cast<uint32_t>(height),
                          pixels.data(), header);
    pw::ReleaseDC(mirror, dc);
  }
  pw::PostMessage(mirror, kReport, static_cast<uint64_t>(width), height);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = std::atoi(argv[1]);
  const auto lent_id = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  pw::UseRemoteWindowSystem(fd, [] {
    const char text[] = "ended\n";
    (void)!write(1, text, sizeof(text) - 1);
  });
  const pw::WindowId mirror = pw::WaitForLentWindow(lent_id, 10000);
  if (mirror == 0) {
    pw::EndRemoteWindowSystem();
    return 1;
  }
  pw::KeepMessageInProcess(
      kNotice, [mirror](uint64_t wparam, int64_t) { pw::PostMessage(mirror, kKept, wparam, 0); });
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "fill") {
      std::string hex;
      in >> hex;
      Fill(mirror, static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    } else if (command == "post" || command == "send") {
      uint32_t message = 0;
      uint64_t wparam = 0;
      int64_t lparam = 0;
      in >> message >> wparam >> lparam;
      if (command == "post") {
        pw::PostMessage(mirror, message, wparam, lparam);
      } else {
        const int64_t result = pw::SendMessage(mirror, message, wparam, lparam);
        pw::PostMessage(mirror, kReport, static_cast<uint64_t>(result), 0);
      }
    } else if (command == "text") {
      uint32_t message = 0;
      uint64_t wparam = 0;
      std::string text;
      in >> message >> wparam >> text;
      pw::Payload payload;
      payload.second = text;
      pw::PostMessageWithPayload(mirror, message, wparam, 0, std::move(payload));
    } else if (command == "notify") {
      uint64_t wparam = 0;
      in >> wparam;
      pw::PostMessage(mirror, kNotice, wparam, 0);
    } else if (command == "warp") {
      int32_t x = 0, y = 0;
      in >> x >> y;
      pw::SetCursorPos(x, y);
    } else if (command == "where") {
      pw::Point cursor;
      pw::GetCursorPos(&cursor);
      int32_t x = 0, y = 0;
      pw::ClientToScreen(mirror, &x, &y);
      pw::PostMessage(mirror, kReport, (static_cast<uint64_t>(cursor.x) << 16) | cursor.y,
                      (static_cast<int64_t>(x) << 16) | y);
    }
  }
  pw::EndRemoteWindowSystem();
  return 0;
}
