// The lending side against a scripted borrower on a socket pair, on the memory backend.
#include "platform/window/lender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/window/cursors.h"
#include "platform/window/lend_protocol.h"
#include "platform/window/lend_test_util.h"
#include "platform/window/messages.h"
#include "platform/window/native.h"
#include "platform/window/notices.h"

namespace platform::window {
namespace {

using lend_test::MappedFramebuffer;
using lend_test::PumpUntil;
using lend_test::SocketPair;

// Counts the pixels drawn into one window, as a native backend hears of them.
class DrawnPixels final : public native::Hooks {
 public:
  explicit DrawnPixels(WindowId window) : window_(window) { native::Install(this); }
  ~DrawnPixels() override { native::Install(nullptr); }
  void Changed(WindowId window, const Rect& r) override {
    if (window == window_) pixels += int64_t{r.right - r.left} * (r.bottom - r.top);
  }
  void Destroyed(WindowId) override {}
  void Resized(WindowId, int32_t, int32_t) override {}
  void Moved(WindowId, int32_t, int32_t) override {}
  void Wake() override {}
  void CursorChanged() override {}
  void WarpCursor(int32_t, int32_t) override {}
  std::atomic<int64_t> pixels{0};

 private:
  const WindowId window_;
};

// A record of a notification the borrower posts (a private message), with a body.
std::vector<uint8_t> Notification(uint32_t message, size_t size = 16) {
  std::vector<uint8_t> record(std::max<size_t>(size, 4), 0);
  for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(message >> (8 * i));
  return record;
}

class LenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindow(10, 20, 8, 6);
    SetWindowProc(window_, MakeWndProc([this](WindowId w, uint32_t m, uint64_t wp, int64_t lp) {
                    if (m == kWmCopyData) {
                      const Payload* payload = CurrentPayload();
                      records_.push_back(payload ? payload->bytes : std::vector<uint8_t>{});
                      record_sizes_.push_back(lp);
                      return int64_t{1};
                    }
                    return DefWindowProc(w, m, wp, lp);
                  }));
    ASSERT_TRUE(LendWindow(window_, pair_.Release(0), [this] { ++ended_; }));
    peer_ = pair_.fds[1];
    ASSERT_TRUE(TakeFramebuffer(8, 6, 1));
    Expect(lend::kCursorPos);
  }
  void TearDown() override {
    EndLending(window_);
    DestroyWindow(window_);
  }

  lend::Message Expect(uint32_t type) {
    lend::Message m;
    EXPECT_EQ(lend::ReadMessage(peer_, &m), lend::ReadResult::kMessage);
    EXPECT_EQ(m.type, type);
    return m;
  }

  // Reads the state and framebuffer a (re)size sends, and maps the framebuffer: the window's
  // size, or only its visible part when one is given.
  bool TakeFramebuffer(uint32_t width, uint32_t height, uint32_t generation,
                       std::optional<Rect> visible = std::nullopt) {
    lend::WindowState state;
    if (!lend::Decode(Expect(lend::kWindowState).body, &state)) return false;
    EXPECT_EQ(state.window, window_);
    EXPECT_EQ(state.width, static_cast<int32_t>(width));
    EXPECT_EQ(state.height, static_cast<int32_t>(height));
    EXPECT_EQ(state.visible.has_value(), visible.has_value());
    if (visible && state.visible) {
      EXPECT_EQ(state.visible->left, visible->left);
      EXPECT_EQ(state.visible->top, visible->top);
      EXPECT_EQ(state.visible->right, visible->right);
      EXPECT_EQ(state.visible->bottom, visible->bottom);
      width = static_cast<uint32_t>(visible->right - visible->left);
      height = static_cast<uint32_t>(visible->bottom - visible->top);
    }
    lend::Message m = Expect(lend::kFramebuffer);
    lend::Framebuffer f;
    if (!lend::Decode(m.body, &f) || m.fd < 0) return false;
    EXPECT_EQ(f.generation, generation);
    EXPECT_EQ(f.width, width);
    EXPECT_EQ(f.height, height);
    EXPECT_EQ(f.stride, width * 4);
    framebuffer_ = std::make_unique<MappedFramebuffer>();
    const bool mapped = framebuffer_->Map(m.fd, static_cast<size_t>(f.stride) * height);
    framebuffer_fd_ = FdHolder(m.fd);
    return mapped;
  }

  void Fill(uint32_t colour) {
    for (size_t i = 0; i < framebuffer_->size / 4; ++i) framebuffer_->data[i] = colour;
  }

  void Send(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(lend::WriteMessage(peer_, bytes)); }
  void Present(uint32_t generation, Rect rect) {
    Send(lend::Encode(lend::Present{window_, generation, rect}));
  }

  // Everything sent before has been handled on the UI thread once the marker record
  // arrives: the lender handles messages in order and posts in order.
  void Fence() {
    const size_t seen = records_.size();
    const std::vector<uint8_t> marker = {'f', 'e', 'n', 'c', 'e'};
    Send(lend::EncodeForward(window_, marker));
    PumpUntil([&] { return (records_.size() > seen && records_.back() == marker) || ended_ > 0; });
    ASSERT_EQ(ended_, 0);
    records_.pop_back();
    record_sizes_.pop_back();
  }

  // As Fence, but the window's loop stays still until the lender has read everything sent
  // before: the record sent after it is then waiting (the lender's own notice of a waiting
  // record is WM_USER + 3), and nothing sent before can be split between two turns.
  void FenceAfterReading() {
    const size_t seen = records_.size();
    const std::vector<uint8_t> marker = Notification(kWmUser + 77);
    Send(lend::EncodeForward(window_, marker));
    Message m;
    while (!PeekMessage(&m, 0, kWmUser + 3, kWmUser + 3, kPmNoRemove) && ended_ == 0)
      std::this_thread::yield();
    PumpUntil([&] { return (records_.size() > seen && records_.back() == marker) || ended_ > 0; });
    ASSERT_EQ(ended_, 0);
    records_.pop_back();
    record_sizes_.pop_back();
  }

  // The last framebuffer's descriptor, kept open as a borrower keeps it.
  struct FdHolder {
    FdHolder() = default;
    explicit FdHolder(int fd) : fd(fd) {}
    FdHolder(FdHolder&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    FdHolder& operator=(FdHolder&& o) noexcept {
      if (fd >= 0) close(fd);
      fd = std::exchange(o.fd, -1);
      return *this;
    }
    ~FdHolder() {
      if (fd >= 0) close(fd);
    }
    int fd = -1;
  };

  SocketPair pair_;
  int peer_ = -1;
  FdHolder framebuffer_fd_;
  WindowId window_ = 0;
  int ended_ = 0;
  std::unique_ptr<MappedFramebuffer> framebuffer_;
  std::vector<std::vector<uint8_t>> records_;
  std::vector<int64_t> record_sizes_;
};

TEST_F(LenderTest, ShowsPresentedRectangles) {
  for (int i = 0; i < 48; ++i) framebuffer_->data[i] = 0x010000u * i + 7;
  Present(1, {2, 1, 5, 4});
  Fence();
  const std::vector<uint32_t> picture = GetPicture(window_);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
      EXPECT_EQ(picture[y * 8 + x], inside ? 0x010000u * (y * 8 + x) + 7 : 0u) << x << "," << y;
    }
  }
  EXPECT_TRUE(IsWindowLent(window_));
}

// A resize hands out a new framebuffer; what was drawn into the old one is never shown.
TEST_F(LenderTest, DropsPresentsOfAnOlderGeneration) {
  Fill(0xAA0000);
  ASSERT_TRUE(ResizeWindow(window_, 10, 8));
  ASSERT_TRUE(SyncLentWindow(window_));
  MappedFramebuffer* old = framebuffer_.release();
  ASSERT_TRUE(TakeFramebuffer(10, 8, 2));
  Fill(0x00BB00);
  Present(1, {0, 0, 8, 6});
  Fence();
  EXPECT_EQ(GetPicture(window_), std::vector<uint32_t>(80, 0));
  Present(2, {0, 0, 10, 8});
  Fence();
  EXPECT_EQ(GetPicture(window_), std::vector<uint32_t>(80, 0x00BB00));
  delete old;
  // A sync without a change sends nothing: the next state is the move's.
  ASSERT_TRUE(SyncLentWindow(window_));
  ASSERT_TRUE(MoveWindow(window_, 30, 40));
  ASSERT_TRUE(SyncLentWindow(window_));
  lend::WindowState state;
  ASSERT_TRUE(lend::Decode(Expect(lend::kWindowState).body, &state));
  EXPECT_EQ(state.x, 30);
  EXPECT_EQ(state.y, 40);
}

// Rectangles are clipped to the framebuffer and to the window, whichever is smaller; the
// window may have been resized without a sync yet.
TEST_F(LenderTest, ClipsRectanglesToBothSizes) {
  struct Case {
    const char* name;
    Rect rect;
    int32_t window_width, window_height;
    int32_t shown_width, shown_height;  // the top-left area that shows the colour
  };
  const Case kCases[] = {
      {"past every edge", {-5, -5, 100, 100}, 8, 6, 8, 6},
      {"extreme values", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 8, 6, 8, 6},
      {"inverted", {6, 4, 2, 2}, 8, 6, 0, 0},
      {"outside", {8, 0, 20, 6}, 8, 6, 0, 0},
      {"window smaller", {0, 0, 8, 6}, 4, 3, 4, 3},
      {"window larger", {0, 0, 50, 50}, 12, 9, 8, 6},
  };
  uint32_t colour = 0x100000;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ResizeWindow(window_, 0, 0));
    ASSERT_TRUE(ResizeWindow(window_, c.window_width, c.window_height));
    colour += 0x10;
    Fill(colour);
    Present(1, c.rect);
    Fence();
    const std::vector<uint32_t> picture = GetPicture(window_);
    for (int32_t y = 0; y < c.window_height; ++y) {
      for (int32_t x = 0; x < c.window_width; ++x) {
        const bool shown = x < c.shown_width && y < c.shown_height;
        ASSERT_EQ(picture[y * c.window_width + x], shown ? colour : 0u) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(ended_, 0);
}

// A window whose region hides part of it shares only the part that is seen: the framebuffer
// is that part's size, and presents (in client coordinates) show it at its place.
TEST_F(LenderTest, SharesOnlyTheVisiblePart) {
  const Rect region{3, 2, 7, 5};
  ASSERT_TRUE(SetWindowRgn(window_, &region, false));
  ASSERT_TRUE(SyncLentWindow(window_));
  ASSERT_TRUE(TakeFramebuffer(8, 6, 2, region));
  ASSERT_EQ(framebuffer_->size, size_t{4 * 3 * 4});
  struct Case {
    const char* name;
    Rect rect;
    Rect shown;  // the client area that shows the framebuffer
  };
  const Case kCases[] = {
      {"the whole window", {0, 0, 8, 6}, region},
      {"inside the part", {4, 3, 6, 4}, {4, 3, 6, 4}},
      {"across its corner", {5, 4, 8, 6}, {5, 4, 7, 5}},
      {"extreme values", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, region},
      {"beside it", {0, 0, 3, 6}, {}},
  };
  uint32_t colour = 0x100000;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetWindowRgn(window_, nullptr, false));
    ASSERT_TRUE(ResizeWindow(window_, 0, 0));
    ASSERT_TRUE(ResizeWindow(window_, 8, 6));
    ASSERT_TRUE(SetWindowRgn(window_, &region, false));
    colour += 0x100;
    for (int i = 0; i < 12; ++i) framebuffer_->data[i] = colour + i;
    Present(2, c.rect);
    Fence();
    const std::vector<uint32_t> picture = GetPicture(window_);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const bool shown = x >= c.shown.left && x < c.shown.right && y >= c.shown.top &&
                           y < c.shown.bottom;
        const uint32_t expected =
            shown ? colour + static_cast<uint32_t>((y - region.top) * 4 + x - region.left) : 0u;
        ASSERT_EQ(picture[y * 8 + x], expected) << x << "," << y;
      }
    }
  }
  // The whole window again: a framebuffer of its size, and a state without a part.
  ASSERT_TRUE(SetWindowRgn(window_, nullptr, false));
  ASSERT_TRUE(SyncLentWindow(window_));
  ASSERT_TRUE(TakeFramebuffer(8, 6, 3));
  EXPECT_EQ(ended_, 0);
}

// A hostile borrower cannot change the framebuffer's size under the lender's copies (which
// would fault past its end), nor lift the seals; presents go on being shown.
TEST_F(LenderTest, TheFramebufferCannotBeResizedByTheBorrower) {
  const int fd = framebuffer_fd_.fd;
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GET_SEALS) & lend::kFramebufferSeals, lend::kFramebufferSeals);
  for (const off_t size : {off_t{0}, off_t{4}, off_t{1} << 20}) {
    SCOPED_TRACE(size);
    EXPECT_NE(ftruncate(fd, size), 0);
  }
  EXPECT_NE(fallocate(fd, 0, 0, 1 << 20), 0);
  EXPECT_NE(fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 8 * 6 * 4);
  Fill(0x00ABCDEF);
  Present(1, {0, 0, 8, 6});
  Fence();
  EXPECT_EQ(GetPicture(window_)[8 * 6 - 1], 0x00ABCDEFu);
  EXPECT_TRUE(IsWindowLent(window_));
}

// The borrower's notifications (private messages) reach the window as WM_COPYDATA, in
// order; a record of one of the window system's own messages (a destroy, a close, a record
// inside a record) or too short to name one is dropped, logged a few times, and the
// lending goes on.
TEST_F(LenderTest, OnlyNotificationsBecomeCopyData) {
  int warnings = 0;
  base::SetLogSink([&](base::LogLevel level, std::string_view) {
    warnings += level == base::LogLevel::kWarning;
  });
  const std::vector<uint8_t> record = {1, 2, 3, 0, 0, 0, 0, 0, 9, 9, 9, 9, 8, 8, 8, 8};
  Send(lend::EncodeForward(window_, record));
  const std::vector<uint8_t> nested =
      lend::EncodeRecord(kWmCopyData, 0, 16, nullptr);  // a record naming WM_COPYDATA
  for (int k = 0; k < 40; ++k) {
    Send(lend::EncodeForward(window_, Notification(kWmDestroy)));
    Send(lend::EncodeForward(window_, Notification(kWmClose)));
    Send(lend::EncodeForward(window_, nested));
    Send(lend::EncodeForward(window_, {}));
    Send(lend::EncodeForward(window_, std::vector<uint8_t>{0x00, 0x04, 0x00}));
  }
  Send(lend::EncodeForward(window_, Notification(kWmUser)));
  Fence();
  base::SetLogSink({});
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0], record);
  EXPECT_EQ(record_sizes_[0], 16);
  EXPECT_EQ(records_[1], Notification(kWmUser));
  EXPECT_GE(warnings, 1);
  EXPECT_LE(warnings, 8);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_TRUE(IsWindowLent(window_));
}

// However many records wait, the window's other messages take their turns between them:
// a message posted behind a thousand waiting records is handled after one or two of them.
TEST_F(LenderTest, WaitingRecordsDoNotHoldBackTheWindowsOtherMessages) {
  for (int k = 0; k < 1000; ++k) Send(lend::EncodeForward(window_, Notification(kWmUser + 9)));
  // The pointer move after them is read last: once its notice (WM_USER + 4) waits, every
  // record has been read.
  Send(lend::Encode(lend::kSetCursorPos, lend::CursorPos{0, 0}));
  Message m;
  while (!PeekMessage(&m, 0, kWmUser + 4, kWmUser + 4, kPmNoRemove)) std::this_thread::yield();
  constexpr uint32_t kOwn = kWmUser + 500;
  size_t records_before = SIZE_MAX;
  SetWindowProc(window_, MakeWndProc([&, proc = GetWindowProc(window_)](
                                         WindowId w, uint32_t message, uint64_t wp, int64_t lp) {
                  if (message == kOwn) records_before = records_.size();
                  return CallWindowProc(proc, w, message, wp, lp);
                }));
  ASSERT_TRUE(PostMessage(window_, kOwn, 0, 0));
  PumpUntil([&] { return records_.size() == 1000 || ended_ > 0; });
  EXPECT_LE(records_before, 2u);
  EXPECT_EQ(ended_, 0);
}

// However many presents come before the window's loop turns, they are shown with one copy
// of the rectangle that holds them all.
TEST_F(LenderTest, AFloodOfPresentsIsOneCopy) {
  DrawnPixels drawn(window_);
  for (int i = 0; i < 48; ++i) framebuffer_->data[i] = 0x010000u * i + 7;
  constexpr int kPresents = 20000;
  for (int k = 0; k < kPresents; ++k) {
    Present(1, k % 3 == 0 ? Rect{0, 0, 8, 6} : k % 3 == 1 ? Rect{0, 0, 1, 1} : Rect{7, 5, 8, 6});
  }
  FenceAfterReading();
  EXPECT_EQ(drawn.pixels.load(), 48);
  const std::vector<uint32_t> picture = GetPicture(window_);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(picture[i], 0x010000u * i + 7) << i;
  // Presents of two corners alone: the rectangle around both, once.
  drawn.pixels = 0;
  Present(1, {0, 0, 2, 1});
  Present(1, {5, 3, 6, 4});
  FenceAfterReading();
  EXPECT_EQ(drawn.pixels.load(), 6 * 4);
  EXPECT_EQ(ended_, 0);
  // Before the hooks go: the lender's reader posts through them.
  EXPECT_TRUE(EndLending(window_));
}

// The borrower moves the pointer only while the lent window holds the capture (its player
// looks around with the mouse), and never out of the window's client area, which lies at
// (10, 20) on screen, 8 x 6.
TEST_F(LenderTest, PointerMovesNeedTheCaptureAndStayInTheWindow) {
  const WindowId other = CreateWindow(100, 100, 20, 20);
  struct Case {
    const char* name;
    WindowId capture;  // 0: none
    Point asked;
    Point expected;
  };
  const Case kCases[] = {
      {"no capture", 0, {12, 22}, {500, 400}},
      {"another window's capture", other, {12, 22}, {500, 400}},
      {"captured, inside", window_, {12, 22}, {12, 22}},
      {"captured, far corner", window_, {1023, 767}, {17, 25}},
      {"captured, extreme values", window_, {INT_MIN, INT_MAX}, {10, 25}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetCursorPos(500, 400));
    if (c.capture != 0) {
      SetCapture(c.capture);
    } else {
      ReleaseCapture();
    }
    Send(lend::Encode(lend::kSetCursorPos, lend::CursorPos{c.asked.x, c.asked.y}));
    Fence();
    Point cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor, c.expected);
  }
  ReleaseCapture();
  DestroyWindow(other);
  EXPECT_EQ(ended_, 0);
}

TEST_F(LenderTest, PassesNoticesAndTellsTheBorrowerWhenItEnds) {
  DeliverNotice(0, kWmDisplayChange, 16, (600 << 16) | 800);
  DeliverNotice(0, kWmPowerBroadcast, kPbtApmSuspend, 0);
  DeliverNotice(0, kWmPowerBroadcast, kPbtApmQuerySuspendFailed, 0);
  DeliverNotice(0, kWmPowerBroadcast, kPbtApmResumeSuspend, 0);
  lend::DisplayChange change;
  ASSERT_TRUE(lend::Decode(Expect(lend::kDisplayChange).body, &change));
  EXPECT_EQ(change.depth, 16u);
  EXPECT_EQ(change.width, 800);
  EXPECT_EQ(change.height, 600);
  Expect(lend::kSuspend);
  Expect(lend::kResume);

  ASSERT_TRUE(EndLending(window_));
  lend::WindowState state;
  ASSERT_TRUE(lend::Decode(Expect(lend::kWindowState).body, &state));
  EXPECT_FALSE(state.alive);
  lend::Message m;
  EXPECT_EQ(lend::ReadMessage(peer_, &m), lend::ReadResult::kEnd);
  EXPECT_FALSE(IsWindowLent(window_));
  EXPECT_FALSE(EndLending(window_));
  EXPECT_EQ(ended_, 0);
}

TEST_F(LenderTest, ADeadWindowEndsTheLending) {
  ASSERT_TRUE(DestroyWindow(window_));
  EXPECT_FALSE(SyncLentWindow(window_));
  EXPECT_FALSE(IsWindowLent(window_));
  lend::WindowState state;
  ASSERT_TRUE(lend::Decode(Expect(lend::kWindowState).body, &state));
  EXPECT_FALSE(state.alive);
}

std::vector<uint8_t> Raw(uint32_t type, uint32_t length, std::vector<uint8_t> body) {
  std::vector<uint8_t> out;
  for (uint32_t v : {type, length}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Each of these closes the connection; the window itself goes on.
TEST(LenderClosingTest, BadMessagesCloseTheConnection) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(WindowId)> bytes;
  };
  const Case kCases[] = {
      {"present for another window",
       [](WindowId w) {
         return lend::Encode(lend::Present{w + 1, 1, {0, 0, 1, 1}});
       }},
      {"forward for another window",
       [](WindowId w) { return lend::EncodeForward(w + 1, std::vector<uint8_t>(16)); }},
      {"generation not handed out",
       [](WindowId w) {
         return lend::Encode(lend::Present{w, 2, {0, 0, 1, 1}});
       }},
      {"unknown type", [](WindowId) { return Raw(99, 0, {}); }},
      {"the lender's own message",
       [](WindowId w) {
         return lend::Encode(lend::WindowState{w, 1, 1});
       }},
      {"short present body",
       [](WindowId) { return Raw(lend::kPresent, 23, std::vector<uint8_t>(23)); }},
      {"length over the bound", [](WindowId) { return Raw(lend::kPresent, 0xFFFFFFFF, {}); }},
      {"forward over the bound",
       [](WindowId) { return Raw(lend::kForward, 4 + lend::kMaxRecord + 1, {}); }},
      {"end inside a header",
       [](WindowId) {
         return std::vector<uint8_t>{16, 0, 0};
       }},
      {"end inside a body",
       [](WindowId) {
         return Raw(lend::kPresent, 24, {1, 2});
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    const WindowId window = CreateWindow(0, 0, 4, 4);
    int ended = 0;
    ASSERT_TRUE(LendWindow(window, pair.Release(0), [&] { ++ended; }));
    const std::vector<uint8_t> bytes = c.bytes(window);
    ASSERT_TRUE(lend::WriteMessage(pair.fds[1], bytes));
    shutdown(pair.fds[1], SHUT_WR);
    PumpUntil([&] { return ended > 0; });
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(IsWindowLent(window));
    EXPECT_TRUE(IsWindow(window));
    // The borrower sees its connection end, without a last state: nothing was said.
    lend::Message m;
    lend::ReadResult r;
    while ((r = lend::ReadMessage(pair.fds[1], &m)) == lend::ReadResult::kMessage) {
      if (m.fd >= 0) close(m.fd);
      lend::WindowState state;
      if (m.type == lend::kWindowState && lend::Decode(m.body, &state)) {
        EXPECT_TRUE(state.alive);
      }
    }
    EXPECT_EQ(r, lend::ReadResult::kEnd);
    EXPECT_FALSE(EndLending(window));
    DestroyWindow(window);
  }
}

// A borrower that stops reading: the window's moves fill the connection, and the write
// that cannot finish within the send time-out ends the lending instead of holding the UI
// thread. The window and its lending live on the test's worker thread, its UI thread.
TEST(LenderClosingTest, ABorrowerThatStopsReadingEndsTheLendingWithinTheTimeOut) {
  SocketPair pair;
  bool synced_after_end = true;
  int ended = 0;
  int moves = 0;
  std::packaged_task<void()> task([&] {
    const WindowId window = CreateWindow(0, 0, 4, 4);
    ASSERT_TRUE(LendWindow(window, pair.Release(0), [&] { ++ended; }, LendLimits{50}));
    while (moves < 1000000 && SyncLentWindow(window)) MoveWindow(window, ++moves % 500, 0);
    PumpUntil([&] { return ended > 0; });
    synced_after_end = SyncLentWindow(window);
    EXPECT_FALSE(IsWindowLent(window));
    DestroyWindow(window);
  });
  std::future<void> done = task.get_future();
  std::thread ui(std::move(task));
  // A hang bound only: a blocked write never returns on its own.
  const bool finished = done.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  if (!finished) shutdown(pair.fds[1], SHUT_RDWR);
  ui.join();
  EXPECT_TRUE(finished);
  EXPECT_LT(moves, 1000000);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(synced_after_end);
}

// Forwarded records are charged until the window takes them: taken as they come, many times
// the cap goes through; not taken, the record past the cap ends the lending, and no more
// than the cap ever reaches the window.
TEST(LenderClosingTest, ForwardsNotTakenBeyondTheCapEndTheLending) {
  constexpr size_t kCap = 64 * 1024;
  const std::vector<uint8_t> record(16 * 1024, 7);
  constexpr int kRecords = 40;
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken);
    SocketPair pair;
    const WindowId window = CreateWindow(0, 0, 4, 4);
    size_t delivered_bytes = 0;
    int delivered = 0;
    SetWindowProc(window, MakeWndProc([&](WindowId w, uint32_t m, uint64_t wp, int64_t lp) {
                    if (m == kWmCopyData && CurrentPayload()) {
                      ++delivered;
                      delivered_bytes += CurrentPayload()->bytes.size();
                    }
                    return DefWindowProc(w, m, wp, lp);
                  }));
    int ended = 0;
    ASSERT_TRUE(LendWindow(window, pair.Release(0), [&] { ++ended; }, LendLimits{10000, kCap}));
    for (int k = 0; k < kRecords; ++k) {
      if (!lend::WriteMessage(pair.fds[1], lend::EncodeForward(window, record))) break;
      if (taken) PumpUntil([&] { return delivered == k + 1 || ended > 0; });
    }
    if (taken) {
      EXPECT_EQ(delivered, kRecords);
      EXPECT_EQ(ended, 0);
      EXPECT_TRUE(EndLending(window));
    } else {
      shutdown(pair.fds[1], SHUT_WR);
      PumpUntil([&] { return ended > 0; });
      EXPECT_LE(delivered_bytes + delivered * 64, kCap);
      EXPECT_LT(delivered, kRecords);
      lend::Message m;
      lend::ReadResult r;
      while ((r = lend::ReadMessage(pair.fds[1], &m)) == lend::ReadResult::kMessage) {
        if (m.fd >= 0) close(m.fd);
      }
      EXPECT_EQ(r, lend::ReadResult::kEnd);
    }
    DestroyWindow(window);
  }
}

// A record stays charged while the window handles it: a borrower cannot have the window
// hold one record (in a dialog, say, or as copies it hands on) and send the cap's worth
// again beside it.
TEST(LenderClosingTest, ARecordIsChargedUntilItsWindowHasHandledIt) {
  constexpr size_t kCap = 64 * 1024;
  const std::vector<uint8_t> record = Notification(kWmUser + 1, 40 * 1024);
  SocketPair pair;
  const WindowId window = CreateWindow(0, 0, 4, 4);
  int delivered = 0;
  int ended = 0;
  SetWindowProc(window, MakeWndProc([&](WindowId w, uint32_t m, uint64_t wp, int64_t lp) {
                  if (m != kWmCopyData) return DefWindowProc(w, m, wp, lp);
                  if (++delivered == 1) {
                    // Handling the first: the second comes, and the loop turns meanwhile.
                    EXPECT_TRUE(lend::WriteMessage(pair.fds[1], lend::EncodeForward(w, record)));
                    PumpUntil([&] { return ended > 0 || delivered > 1; });
                  }
                  return int64_t{1};
                }));
  ASSERT_TRUE(LendWindow(
      window, pair.Release(0), [&] { ++ended; }, LendLimits{10000, kCap}));
  ASSERT_TRUE(lend::WriteMessage(pair.fds[1], lend::EncodeForward(window, record)));
  PumpUntil([&] { return ended > 0 || delivered > 1; });
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(IsWindowLent(window));
  EndLending(window);
  DestroyWindow(window);
}

TEST(LenderClosingTest, RefusesDeadAndAlreadyLentWindows) {
  SocketPair a, b, c;
  EXPECT_FALSE(LendWindow(0xFFFFFF, a.Release(0)));
  const WindowId window = CreateWindow(0, 0, 2, 2);
  ASSERT_TRUE(LendWindow(window, b.Release(0)));
  EXPECT_FALSE(LendWindow(window, c.Release(0)));
  EXPECT_TRUE(EndLending(window));
  DestroyWindow(window);
}

}  // namespace
}  // namespace platform::window
