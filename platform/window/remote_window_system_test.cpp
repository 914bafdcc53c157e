// The remote backend: hostile framebuffers against it in this process, and whole lendings
// to lend_child, a real borrower process.
#include "platform/window/remote_window_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/cursors.h"
#include "platform/window/lend_protocol.h"
#include "platform/window/lend_test_util.h"
#include "platform/window/lender.h"
#include "platform/window/messages.h"
#include "platform/window/notices.h"

extern char** environ;

namespace platform::window {
namespace {

using lend_test::PumpUntil;
using lend_test::SocketPair;

constexpr uint32_t kReport = kWmUser + 100;
constexpr uint32_t kKept = kWmUser + 101;

// Sealed as a lender seals it, or with only the given seals.
int MemfdOfSize(size_t size, int seals = lend::kFramebufferSeals) {
  const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd >= 0 && (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
                  (seals != 0 && fcntl(fd, F_ADD_SEALS, seals) != 0))) {
    close(fd);
    return -1;
  }
  return fd;
}

// The borrower refuses a framebuffer it cannot map safely, or one that is not the size of
// the window's visible part, and ends the connection.
TEST(RemoteWindowSystemTest, RefusesUnsafeFramebuffers) {
  struct Case {
    const char* name;
    lend::Framebuffer framebuffer;
    size_t memfd_size;
    bool accepted;
    int seals = lend::kFramebufferSeals;
    std::optional<Rect> visible = std::nullopt;  // of the 4 x 3 window
  };
  const Case kCases[] = {
      {"fits", {5, 1, 4, 3, 16}, 48, true},
      {"padded rows", {5, 1, 4, 3, 20}, 60, true},
      {"fits the visible part", {5, 1, 2, 1, 8}, 8, true, lend::kFramebufferSeals, Rect{1, 1, 3, 2}},
      {"nothing visible", {5, 1, 0, 0, 0}, 0, true, lend::kFramebufferSeals, Rect{4, 3, 4, 3}},
      {"the whole window while a part is visible",
       {5, 1, 4, 3, 16},
       48,
       false,
       lend::kFramebufferSeals,
       Rect{1, 1, 3, 2}},
      {"smaller than the window", {5, 1, 0, 0, 0}, 0, false},
      // The sealed size is the framebuffer's: more would be mapped memory nobody draws.
      {"larger file", {5, 1, 4, 3, 20}, 4096, false},
      {"file too short", {5, 1, 4, 3, 16}, 47, false},
      {"stride below the width", {5, 1, 4, 3, 15}, 48, false},
      {"stride overflowing", {5, 1, 0x40000001, 1, 4}, 48, false},
      {"too wide",
       {5, 1, lend::kMaxFramebufferSide + 1, 1, 4 * (lend::kMaxFramebufferSide + 1)},
       1 << 20,
       false},
      {"too tall", {5, 1, 1, 0xFFFFFFFF, 4}, 48, false},
      {"another window", {6, 1, 4, 3, 16}, 48, false},
      {"generation 0", {5, 0, 4, 3, 16}, 48, false},
      // The lender could shrink or grow it under the borrower's drawing.
      {"unsealed", {5, 1, 4, 3, 16}, 48, false, 0},
      {"may still shrink", {5, 1, 4, 3, 16}, 48, false, F_SEAL_GROW | F_SEAL_SEAL},
      {"may still grow", {5, 1, 4, 3, 16}, 48, false, F_SEAL_SHRINK | F_SEAL_SEAL},
      {"seals may still change", {5, 1, 4, 3, 16}, 48, false, F_SEAL_SHRINK | F_SEAL_GROW},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    std::atomic<int> ended{0};
    ASSERT_TRUE(UseRemoteWindowSystem(pair.Release(0), [&] { ++ended; }));
    const int peer = pair.fds[1];
    lend::WindowState state{5, 4, 3, 0, 0, 1024, 768};
    state.visible = c.visible;
    ASSERT_TRUE(lend::WriteMessage(peer, lend::Encode(state)));
    const WindowId mirror = WaitForLentWindow(5, 10000);
    ASSERT_NE(mirror, 0u);
    const int memfd = MemfdOfSize(c.memfd_size, c.seals);
    ASSERT_GE(memfd, 0);
    ASSERT_TRUE(lend::WriteMessage(peer, lend::Encode(c.framebuffer), memfd));
    close(memfd);
    lend::Message m;
    if (c.accepted) {
      // A new framebuffer is presented whole at once, at its place in the window.
      if (c.framebuffer.width > 0) {
        ASSERT_EQ(lend::ReadMessage(peer, &m), lend::ReadResult::kMessage);
        lend::Present p;
        ASSERT_TRUE(lend::Decode(m.body, &p));
        EXPECT_EQ(p.generation, 1u);
        const Rect expected = c.visible.value_or(Rect{0, 0, 4, 3});
        EXPECT_EQ(p.rect.left, expected.left);
        EXPECT_EQ(p.rect.top, expected.top);
        EXPECT_EQ(p.rect.right, expected.right);
        EXPECT_EQ(p.rect.bottom, expected.bottom);
      }
      EXPECT_TRUE(IsWindow(mirror));
    } else {
      EXPECT_EQ(lend::ReadMessage(peer, &m), lend::ReadResult::kEnd);
    }
    EndRemoteWindowSystem();
    EXPECT_FALSE(IsWindow(mirror));
    EXPECT_EQ(ended.load(), c.accepted ? 0 : 1);
  }
}

// The mirror's picture is allocated from the lender's size: a size past any screen, or a
// visible part that is not inside the window, ends the connection before anything is
// allocated.
TEST(RemoteWindowSystemTest, RefusesWindowsPastAnyScreen) {
  const auto with_visible = [](int32_t width, int32_t height, Rect visible) {
    lend::WindowState state{5, width, height};
    state.visible = visible;
    return state;
  };
  constexpr int32_t kSide = static_cast<int32_t>(lend::kMaxFramebufferSide);
  const lend::WindowState kStates[] = {
      {5, 40, kSide + 1},
      {5, kSide + 1, 1},
      {5, -1, 1},
      with_visible(40, 30, {-1, 0, 10, 10}),
      with_visible(40, 30, {0, 0, 41, 10}),
      with_visible(40, 30, {0, 0, 10, 31}),
      with_visible(40, 30, {10, 0, 9, 10}),
      with_visible(40, 30, {0, 10, 10, 9}),
      with_visible(40, 30, {INT32_MAX, 0, INT32_MIN, 10}),
      with_visible(40, 30, {0, INT32_MIN, 10, INT32_MAX}),
  };
  for (const lend::WindowState& state : kStates) {
    SocketPair pair;
    ASSERT_TRUE(UseRemoteWindowSystem(pair.Release(0)));
    ASSERT_TRUE(lend::WriteMessage(pair.fds[1], lend::Encode(state)));
    lend::Message m;
    EXPECT_EQ(lend::ReadMessage(pair.fds[1], &m), lend::ReadResult::kEnd);
    EXPECT_EQ(WaitForLentWindow(5, 0), 0u);
    EndRemoteWindowSystem();
  }
}

TEST(RemoteWindowSystemTest, WaitsOnlyForTheLentWindow) {
  SocketPair pair;
  ASSERT_TRUE(UseRemoteWindowSystem(pair.Release(0)));
  SocketPair other;
  EXPECT_FALSE(UseRemoteWindowSystem(other.Release(0)));
  ASSERT_TRUE(lend::WriteMessage(pair.fds[1], lend::Encode(lend::WindowState{5, 4, 3, 7, 8})));
  const WindowId mirror = WaitForLentWindow(5, 10000);
  ASSERT_NE(mirror, 0u);
  EXPECT_EQ(WaitForLentWindow(6, 0), 0u);
  Rect r;
  ASSERT_TRUE(GetWindowRect(mirror, &r));
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(r.bottom, 11);
  // Posts and sends leave at once; a send answers 1.
  EXPECT_TRUE(PostMessage(mirror, kWmUser, 1, 2));
  EXPECT_EQ(SendMessage(mirror, kWmUser + 1, 3, 4), 1);
  lend::Message m;
  lend::Forward f;
  ASSERT_EQ(lend::ReadMessage(pair.fds[1], &m), lend::ReadResult::kMessage);
  ASSERT_TRUE(lend::Decode(m.body, &f));
  EXPECT_EQ(f.window, 5u);
  EXPECT_EQ(std::vector<uint8_t>(f.record.begin(), f.record.end()),
            lend::EncodeRecord(kWmUser, 1, 2, nullptr));
  ASSERT_EQ(lend::ReadMessage(pair.fds[1], &m), lend::ReadResult::kMessage);
  ASSERT_TRUE(lend::Decode(m.body, &f));
  EXPECT_EQ(std::vector<uint8_t>(f.record.begin(), f.record.end()),
            lend::EncodeRecord(kWmUser + 1, 3, 4, nullptr));
  Message queued;
  EXPECT_FALSE(PeekMessage(&queued, mirror, 0, 0, kPmNoRemove));
  EndRemoteWindowSystem();
}

// A real borrower process on the other end of the lent window.
class LendChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindow(100, 50, 16, 12);
    SetWindowProc(window_, MakeWndProc([this](WindowId w, uint32_t m, uint64_t wp, int64_t lp) {
                    if (m != kWmCopyData) return DefWindowProc(w, m, wp, lp);
                    const Payload* payload = CurrentPayload();
                    if (payload) records_.push_back(payload->bytes);
                    return int64_t{1};
                  }));
    SocketPair pair;
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pair.fds[1], 5);
    const std::string id = std::to_string(window_);
    char* argv[] = {const_cast<char*>(KVX_LEND_CHILD), const_cast<char*>("5"),
                    const_cast<char*>(id.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&child_, KVX_LEND_CHILD, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    commands_ = to_child[1];
    output_ = from_child[0];
    ASSERT_TRUE(LendWindow(window_, pair.Release(0), [this] { ++ended_; }));
  }

  void TearDown() override {
    EndLending(window_);
    if (commands_ >= 0) close(commands_);
    int status = 0;
    waitpid(child_, &status, 0);
    close(output_);
    DestroyWindow(window_);
  }

  void Command(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(commands_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next record's (message, wparam, lparam) once it arrives; kind 0 records only.
  struct Plain {
    uint32_t message = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
  };
  Plain NextPlain() {
    PumpUntil([&] { return records_.size() > taken_ || ended_ > 0; });
    Plain p;
    if (records_.size() <= taken_) return p;
    const std::vector<uint8_t>& r = records_[taken_++];
    if (r.size() < 16) return p;
    auto u32 = [&r](size_t at) {
      return r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) |
             (static_cast<uint32_t>(r[at + 3]) << 24);
    };
    EXPECT_EQ(u32(4), 0u) << "kind";
    p = {u32(0), u32(8), u32(12)};
    return p;
  }

  bool PictureIs(int32_t width, int32_t height, uint32_t colour) {
    return GetPicture(window_) ==
           std::vector<uint32_t>(static_cast<size_t>(width) * height, colour);
  }

  WindowId window_ = 0;
  pid_t child_ = -1;
  int commands_ = -1;
  int output_ = -1;
  int ended_ = 0;
  std::vector<std::vector<uint8_t>> records_;
  size_t taken_ = 0;
};

TEST_F(LendChildTest, DrawingReachesTheWindowAcrossResizes) {
  Command("fill ff0000");
  Plain report = NextPlain();
  EXPECT_EQ(report.message, kReport);
  EXPECT_EQ(report.wparam, 16u);
  EXPECT_EQ(report.lparam, 12u);
  PumpUntil([&] { return PictureIs(16, 12, 0xFF0000); });

  // Resized while the borrower draws: frames of the old size may arrive after the new
  // framebuffer went out and are dropped; the first frame of the new size shows whole.
  const int32_t sizes[][2] = {{24, 20}, {7, 5}, {31, 9}};
  uint32_t colour = 0x000010;
  for (const auto& size : sizes) {
    Command("fill 00ff00");
    ASSERT_TRUE(ResizeWindow(window_, size[0], size[1]));
    ASSERT_TRUE(SyncLentWindow(window_));
    colour += 0x10;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%06x", colour);
    for (;;) {
      Command(std::string("fill ") + hex);
      const Plain p = NextPlain();
      ASSERT_EQ(ended_, 0);
      if (p.wparam == static_cast<uint32_t>(size[0]) &&
          p.lparam == static_cast<uint32_t>(size[1])) {
        // This frame may still be waiting for its framebuffer; it shows once that came.
        PumpUntil([&] { return PictureIs(size[0], size[1], colour); });
        break;
      }
    }
  }
  EXPECT_EQ(ended_, 0);
}

// Notices go out from their own thread while the UI thread resizes and the borrower draws.
TEST_F(LendChildTest, NoticesWhileResizingAndDrawing) {
  std::thread notices([] {
    for (int i = 0; i < 300; ++i) {
      DeliverNotice(0, kWmDisplayChange, 32, (768 << 16) | 1024);
      DeliverNotice(0, kWmPowerBroadcast, i % 2 ? kPbtApmResumeSuspend : kPbtApmSuspend, 0);
    }
  });
  for (int32_t i = 1; i <= 20; ++i) {
    ASSERT_TRUE(ResizeWindow(window_, 10 + i, 20 - i / 2));
    ASSERT_TRUE(SyncLentWindow(window_));
    Command("fill 00" + std::to_string(10 + i) + "00");
    EXPECT_EQ(NextPlain().message, kReport);
  }
  notices.join();
  EXPECT_EQ(ended_, 0);
  EXPECT_TRUE(IsWindowLent(window_));
}

TEST_F(LendChildTest, PostsAndSendsComeBackAsRecords) {
  Command("post 1025 7 -2");
  Plain p = NextPlain();
  EXPECT_EQ(p.message, 1025u);
  EXPECT_EQ(p.wparam, 7u);
  EXPECT_EQ(p.lparam, 0xFFFFFFFEu);
  Command("send 1026 1 2");
  p = NextPlain();
  EXPECT_EQ(p.message, 1026u);
  p = NextPlain();
  EXPECT_EQ(p.message, kReport);
  EXPECT_EQ(p.wparam, 1u) << "a send answers TRUE at once";

  // The kept notice never leaves the borrower: its handler's post comes instead.
  Command("notify 77");
  p = NextPlain();
  EXPECT_EQ(p.message, kKept);
  EXPECT_EQ(p.wparam, 77u);

  Command("text 1030 5 hello");
  PumpUntil([&] { return records_.size() > taken_; });
  const std::vector<uint8_t> expected = {6, 4, 0, 0, 1, 0,   0,   0,   5,   0,   0,
                                         0, 6, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0};
  EXPECT_EQ(records_[taken_++], expected);

  // The borrower moves the lender's pointer while the lent window holds the capture, and
  // only within the window (16 x 12 at (100, 50) on screen).
  SetCapture(window_);
  Command("warp 300 200");
  Command("where");
  p = NextPlain();
  ReleaseCapture();
  Point cursor;
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor, (Point{115, 61}));
  EXPECT_EQ(p.message, kReport);
  EXPECT_EQ(p.wparam, (300u << 16) | 200u);
  EXPECT_EQ(p.lparam, (100u << 16) | 50u) << "the mirror sits where the window does";
}

TEST_F(LendChildTest, EndingTheLendingEndsTheBorrowersSide) {
  Command("fill 123456");
  NextPlain();
  ASSERT_TRUE(EndLending(window_));
  char text[16] = {};
  ASSERT_EQ(read(output_, text, 6), 6);
  EXPECT_STREQ(text, "ended\n");
  close(commands_);
  commands_ = -1;
  int status = -1;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ended_, 0);
}

TEST_F(LendChildTest, AKilledBorrowerEndsTheLendingAndLeavesTheWindow) {
  Command("fill 123456");
  NextPlain();
  ASSERT_EQ(kill(child_, SIGKILL), 0);
  PumpUntil([&] { return ended_ > 0; });
  EXPECT_FALSE(IsWindowLent(window_));
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_FALSE(EndLending(window_));
}

}  // namespace
}  // namespace platform::window
