// The lending side: one lender per lent window, a reader thread per connection, and a
// hidden helper window whose procedure does the UI-thread work (copying presented
// rectangles, ending the lending) in the window's own queue.
#include "platform/window/lender.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/thread.h"
#include "platform/window/cursors.h"
#include "platform/window/lend_protocol.h"
#include "platform/window/messages.h"
#include "platform/window/notices.h"

namespace platform::window {
namespace {

constexpr uint32_t kMsgPresent = kWmUser + 1;  // presents are waiting
constexpr uint32_t kMsgEnded = kWmUser + 2;    // the reader saw the connection end
constexpr uint32_t kMsgForward = kWmUser + 3;  // a forwarded record is waiting
constexpr uint32_t kMsgCursor = kWmUser + 4;   // a pointer move is waiting
constexpr size_t kForwardOverhead = 64;        // charged per record besides its bytes
// Records refused for what they carry are logged this many times a lending at most.
constexpr int kDropsLogged = 8;
// The reader ends as soon as its connection is shut down; this is for a stuck one.
constexpr uint32_t kReaderJoinTimeoutMs = 5000;

class Lender : public std::enable_shared_from_this<Lender> {
 public:
  Lender(WindowId window, int fd, std::function<void()> on_end, LendLimits limits)
      : window_(window), fd_(fd), limits_(limits), on_end_(std::move(on_end)) {}
  ~Lender() {
    Unmap();
    if (fd_ >= 0) close(fd_);
  }

  WindowId window() const { return window_; }
  bool open() const { return !ended_.load(); }
  // UI thread.
  Rect part() const { return mapping_.part; }

  // UI thread.
  bool Start() {
    helper_ = CreateWindow(0, 0, 0, 0);
    if (helper_ == 0) return false;
    std::weak_ptr<Lender> weak = weak_from_this();
    SetWindowProc(helper_, MakeWndProc([weak](WindowId w, uint32_t m, uint64_t wp, int64_t lp) {
                    if (auto self = weak.lock()) return self->HelperProc(w, m, wp, lp);
                    return DefWindowProc(w, m, wp, lp);
                  }));
    subscription_ = SubscribeNotices([weak](WindowId, uint32_t m, uint64_t wp, int64_t lp) {
      if (auto self = weak.lock()) self->OnNotice(m, wp, lp);
    });
    if (!Sync()) return false;
    reader_ = base::Thread::Start([self = shared_from_this()](std::stop_token) {
      self->ReadLoop();
      return 0u;
    });
    return reader_ != nullptr;
  }

  // UI thread. False when the window died or a write failed.
  bool Sync() {
    Rect client, outer;
    if (!GetClientRect(window_, &client) || !GetWindowRect(window_, &outer)) return false;
    lend::WindowState state;
    state.window = window_;
    state.width = client.right;
    state.height = client.bottom;
    state.x = outer.left;
    state.y = outer.top;
    state.screen_width = GetSystemMetrics(kSmCxScreen);
    state.screen_height = GetSystemMetrics(kSmCyScreen);
    state.depth = static_cast<uint32_t>(GetDisplayDepth());
    Rect region;
    if (GetWindowRgn(window_, &region)) {
      // Only the seen part is shared: a large window clipped to a corner costs that corner.
      Rect v{std::max(region.left, 0), std::max(region.top, 0), std::min(region.right, client.right),
             std::min(region.bottom, client.bottom)};
      if (v.right <= v.left || v.bottom <= v.top) v = {};
      state.visible = v;
    }
    Rect part;
    if (!lend::VisiblePart(state, &part)) return false;
    const bool resized = !sent_state_ || state.width != sent_state_->width ||
                         state.height != sent_state_->height ||
                         !SameRect(part, mapping_.part);
    if (!sent_state_ || resized || state.x != sent_state_->x || state.y != sent_state_->y ||
        state.screen_width != sent_state_->screen_width ||
        state.screen_height != sent_state_->screen_height || state.depth != sent_state_->depth) {
      if (!Send(lend::Encode(state))) return false;
      sent_state_ = state;
    }
    if (resized && !NewFramebuffer(part)) return false;
    Point cursor;
    if (GetCursorPos(&cursor) && (!sent_cursor_ || !(*sent_cursor_ == cursor))) {
      if (!Send(lend::Encode(lend::kCursorPos, lend::CursorPos{cursor.x, cursor.y}))) return false;
      sent_cursor_ = cursor;
    }
    return true;
  }

  // UI thread: closes the connection (telling the borrower first when tell), waits for the
  // reader and frees everything. Idempotent.
  void Stop(bool tell) {
    if (stopped_) return;
    stopped_ = true;
    if (tell && open()) {
      lend::WindowState gone;
      if (sent_state_) gone = *sent_state_;
      gone.window = window_;
      gone.alive = false;
      Send(lend::Encode(gone));
    }
    CloseConnection();
    // The reader ends once the connection is shut down. One that does not in time keeps
    // the descriptor and the mapping: the lender it holds frees them when it ends.
    const bool reader_ended = !reader_ || reader_->Join(kReaderJoinTimeoutMs);
    UnsubscribeNotices(subscription_);
    if (reader_ended) {
      std::lock_guard lock(write_mutex_);
      close(fd_);
      fd_ = -1;
    }
    if (helper_ != 0) DestroyWindow(helper_);
    helper_ = 0;
    if (reader_ended) Unmap();
    std::lock_guard lock(forward_mutex_);
    forwards_.clear();
    undelivered_bytes_ = 0;
  }

 private:
  // What the borrower asked to be shown and not yet shown: one rectangle of one
  // framebuffer generation, however many presents it took.
  struct Dirty {
    uint32_t generation = 0;
    Rect rect;
  };

  struct Mapping {
    uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    Rect part;  // where the framebuffer lies in the client area
  };

  static bool SameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }

  bool Send(std::span<const uint8_t> message, int passed_fd = -1) {
    std::lock_guard lock(write_mutex_);
    if (fd_ < 0 || ended_.load()) return false;
    if (lend::WriteMessage(fd_, message, passed_fd, limits_.send_timeout_ms)) return true;
    CloseConnectionLocked();
    return false;
  }

  void CloseConnection() {
    std::lock_guard lock(write_mutex_);
    CloseConnectionLocked();
  }
  // The reader wakes from its blocking read and ends; the descriptor stays valid until
  // Stop, so nobody writes to a reused number.
  void CloseConnectionLocked() {
    ended_.store(true);
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  }

  // UI thread: a framebuffer of the visible part, shared with the borrower; the old one is
  // dropped with every present still drawn into it. Its size is sealed before the borrower
  // gets it: a borrower that could shrink it would make our copies fault past its end.
  bool NewFramebuffer(const Rect& part) {
    const int32_t width = part.right - part.left;
    const int32_t height = part.bottom - part.top;
    const uint32_t stride = static_cast<uint32_t>(width) * 4;
    const size_t size = static_cast<size_t>(stride) * static_cast<uint32_t>(height);
    const int memfd = memfd_create("lent-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memfd < 0) return false;
    Mapping mapping;
    mapping.width = static_cast<uint32_t>(width);
    mapping.height = static_cast<uint32_t>(height);
    mapping.size = size;
    mapping.part = part;
    struct stat sealed {};
    if (ftruncate(memfd, static_cast<off_t>(size)) != 0 ||
        fcntl(memfd, F_ADD_SEALS, lend::kFramebufferSeals) != 0 || fstat(memfd, &sealed) != 0 ||
        static_cast<uint64_t>(sealed.st_size) != size) {
      close(memfd);
      return false;
    }
    if (size > 0) {
      void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
      if (data == MAP_FAILED) {
        close(memfd);
        return false;
      }
      mapping.data = static_cast<uint8_t*>(data);
    }
    Unmap();
    mapping_ = mapping;
    const uint32_t generation = generation_.load() + 1;
    // Published before the message leaves: the reader may see its first present at once.
    generation_.store(generation);
    const bool sent = Send(
        lend::Encode(lend::Framebuffer{window_, generation, mapping.width, mapping.height, stride}),
        memfd);
    close(memfd);
    return sent;
  }

  void Unmap() {
    if (mapping_.data) munmap(mapping_.data, mapping_.size);
    mapping_ = {};
  }

  void OnNotice(uint32_t message, uint64_t wparam, int64_t lparam) {
    if (message == kWmDisplayChange) {
      const auto size = static_cast<uint32_t>(lparam);
      Send(lend::Encode(lend::DisplayChange{static_cast<uint32_t>(wparam),
                                            static_cast<int32_t>(size & 0xFFFF),
                                            static_cast<int32_t>(size >> 16)}));
    } else if (message == kWmPowerBroadcast && wparam == kPbtApmSuspend) {
      Send(lend::EncodeEmpty(lend::kSuspend));
    } else if (message == kWmPowerBroadcast && wparam == kPbtApmResumeSuspend) {
      Send(lend::EncodeEmpty(lend::kResume));
    }
  }

  // The reader thread: anything but a well-formed present, forward or cursor move for the
  // lent window ends the connection.
  void ReadLoop() {
    lend::Message message;
    for (;;) {
      const lend::ReadResult result = lend::ReadMessage(fd_, &message);
      if (result != lend::ReadResult::kMessage) {
        if (result == lend::ReadResult::kMalformed && !ended_.load()) {
          base::Log(base::LogLevel::kWarning, "window lending: malformed message, closing");
        }
        break;
      }
      if (message.fd >= 0) close(message.fd);
      if (!Handle(message)) {
        base::Log(base::LogLevel::kWarning, "window lending: bad message, closing");
        break;
      }
    }
    CloseConnection();
    PostMessage(helper_, kMsgEnded, 0, 0);
  }

  bool Handle(const lend::Message& message) {
    switch (message.type) {
      case lend::kPresent: {
        lend::Present present;
        if (!lend::Decode(message.body, &present) || present.window != window_ ||
            present.generation > generation_.load()) {
          return false;
        }
        // Presents are merged into one dirty rectangle until the UI thread takes it, so a
        // flood costs one queued message and each pixel is copied once per turn of the
        // window's loop. A present of an older framebuffer than the one waiting is dropped
        // now, an empty one always.
        const Rect& r = present.rect;
        if (r.right <= r.left || r.bottom <= r.top) return true;
        bool first = false;
        {
          std::lock_guard lock(present_mutex_);
          first = !dirty_;
          if (!dirty_ || dirty_->generation < present.generation) {
            dirty_ = Dirty{present.generation, r};
          } else if (dirty_->generation == present.generation) {
            Rect& d = dirty_->rect;
            d = {std::min(d.left, r.left), std::min(d.top, r.top), std::max(d.right, r.right),
                 std::max(d.bottom, r.bottom)};
          }
        }
        if (first) PostMessage(helper_, kMsgPresent, 0, 0);
        return true;
      }
      case lend::kForward: {
        lend::Forward forward;
        if (!lend::Decode(message.body, &forward) || forward.window != window_) return false;
        // A borrower's posts to the window are its own notifications: private messages,
        // never one of the window system's (a close, a destroy, a record inside a record).
        const uint32_t number = lend::RecordMessage(forward.record);
        if (number < kWmUser) {
          if (drops_logged_ < kDropsLogged) {
            ++drops_logged_;
            base::Log(base::LogLevel::kWarning, "window lending: dropped a forwarded message " +
                                                    std::to_string(number) +
                                                    " that is no notification");
          }
          return true;
        }
        // Records wait here, charged, until the UI thread hands them on: a borrower that
        // sends faster than the window takes them ends its lending instead of the
        // browser's memory. One notice is queued while any wait, so that however many
        // wait, the window's other messages take their turns between them.
        const size_t charge = forward.record.size() + kForwardOverhead;
        bool first = false;
        {
          std::lock_guard lock(forward_mutex_);
          if (charge > limits_.max_undelivered_bytes - undelivered_bytes_) {
            base::Log(base::LogLevel::kWarning,
                      "window lending: forwarded records not taken in time, closing");
            return false;
          }
          undelivered_bytes_ += charge;
          first = forwards_.empty();
          forwards_.emplace_back(forward.record.begin(), forward.record.end());
        }
        if (first) PostMessage(helper_, kMsgForward, 0, 0);
        return true;
      }
      case lend::kSetCursorPos: {
        lend::CursorPos position;
        if (!lend::Decode(message.body, &position)) return false;
        // Only the last move counts; the UI thread decides whether it is honoured.
        bool first = false;
        {
          std::lock_guard lock(present_mutex_);
          first = !cursor_;
          cursor_ = Point{position.x, position.y};
        }
        if (first) PostMessage(helper_, kMsgCursor, 0, 0);
        return true;
      }
      default:
        return false;
    }
  }

  int64_t HelperProc(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
    switch (message) {
      case kMsgPresent:
        ApplyPresents();
        return 0;
      case kMsgEnded:
        Ended();
        return 0;
      case kMsgForward:
        DeliverForward();
        return 0;
      case kMsgCursor:
        MoveCursor();
        return 0;
      default:
        return DefWindowProc(window, message, wparam, lparam);
    }
  }

  // UI thread: the oldest waiting record, as WM_COPYDATA to the window (one a turn of the
  // window's loop, so that the window's other messages are not held back). The record stays
  // charged until the window's procedure returns: what the window makes of it meanwhile
  // (the copies it hands on) is paid for by the same charge.
  void DeliverForward() {
    auto payload = std::make_shared<Payload>();
    bool more = false;
    {
      std::lock_guard lock(forward_mutex_);
      if (forwards_.empty()) return;
      payload->bytes = std::move(forwards_.front());
      forwards_.pop_front();
      more = !forwards_.empty();
    }
    // The next one's turn comes after what was queued meanwhile.
    if (more) PostMessage(helper_, kMsgForward, 0, 0);
    const size_t charge = payload->bytes.size() + kForwardOverhead;
    Message m;
    m.window = window_;
    m.message = kWmCopyData;
    m.lparam = static_cast<int64_t>(payload->bytes.size());
    m.time = GetMessageTime();
    m.payload = std::move(payload);
    DispatchFromLoop(m);
    // The window may have ended the lending meanwhile, which cleared every charge.
    if (stopped_) return;
    std::lock_guard lock(forward_mutex_);
    undelivered_bytes_ -= charge;
  }

  // UI thread: the borrower moves the pointer only while the lent window holds the capture
  // (its player looks around with the mouse and re-centres the pointer), and only within
  // the window's client area.
  void MoveCursor() {
    std::optional<Point> wanted;
    {
      std::lock_guard lock(present_mutex_);
      wanted.swap(cursor_);
    }
    Rect area;
    if (!wanted || GetCapture() != window_ || !GetWindowRect(window_, &area) ||
        area.right <= area.left || area.bottom <= area.top) {
      return;
    }
    SetCursorPos(std::clamp(wanted->x, area.left, area.right - 1),
                 std::clamp(wanted->y, area.top, area.bottom - 1));
  }

  // UI thread: the framebuffer cannot change under the copy.
  void ApplyPresents() {
    std::optional<Dirty> dirty;
    {
      std::lock_guard lock(present_mutex_);
      dirty.swap(dirty_);
    }
    Rect client;
    if (!dirty || !mapping_.data || !GetClientRect(window_, &client)) return;
    const DcHandle dc = GetDC(window_);
    if (dc == 0) return;
    BitmapHeader header;
    header.width = static_cast<int32_t>(mapping_.width);
    header.height = -static_cast<int32_t>(mapping_.height);
    header.bits = 32;
    const int32_t left = mapping_.part.left;
    const int32_t top = mapping_.part.top;
    // The rectangle is in client coordinates; the framebuffer starts at the visible part.
    const Rect& p = dirty->rect;
    const Rect shifted{std::max(p.left, left) - left, std::max(p.top, top) - top,
                       std::max(p.right, left) - left, std::max(p.bottom, top) - top};
    Rect r;
    if (dirty->generation == generation_.load() &&
        lend::ClipToBoth(shifted, mapping_.width, mapping_.height, client.right - left,
                         client.bottom - top, &r)) {
      // The source corner counts rows from the bitmap's bottom.
      SetDIBitsToDevice(dc, r.left + left, r.top + top, r.right - r.left, r.bottom - r.top, r.left,
                        static_cast<int32_t>(mapping_.height) - r.bottom, 0, mapping_.height,
                        mapping_.data, header);
    }
    ReleaseDC(window_, dc);
  }

  void Ended();

  const WindowId window_;
  int fd_;
  const LendLimits limits_;
  std::function<void()> on_end_;
  WindowId helper_ = 0;
  uint32_t subscription_ = 0;
  std::unique_ptr<base::Thread> reader_;
  bool stopped_ = false;
  std::atomic<bool> ended_{false};
  std::mutex write_mutex_;
  std::atomic<uint32_t> generation_{0};
  std::mutex present_mutex_;
  std::optional<Dirty> dirty_;
  std::optional<Point> cursor_;
  std::mutex forward_mutex_;
  std::deque<std::vector<uint8_t>> forwards_;
  size_t undelivered_bytes_ = 0;
  // Reader thread only.
  int drops_logged_ = 0;
  // UI thread only.
  Mapping mapping_;
  std::optional<lend::WindowState> sent_state_;
  std::optional<Point> sent_cursor_;
};

std::mutex registry_mutex;
std::map<WindowId, std::shared_ptr<Lender>>& Registry() {
  static std::map<WindowId, std::shared_ptr<Lender>> lenders;
  return lenders;
}

std::shared_ptr<Lender> Take(WindowId window) {
  std::lock_guard lock(registry_mutex);
  auto it = Registry().find(window);
  if (it == Registry().end()) return nullptr;
  std::shared_ptr<Lender> lender = std::move(it->second);
  Registry().erase(it);
  return lender;
}

void Lender::Ended() {
  std::shared_ptr<Lender> self;
  {
    std::lock_guard lock(registry_mutex);
    auto it = Registry().find(window_);
    if (it == Registry().end() || it->second.get() != this) return;
    self = std::move(it->second);
    Registry().erase(it);
  }
  self->Stop(false);
  if (self->on_end_) self->on_end_();
}

}  // namespace

bool LendWindow(WindowId window, int fd, std::function<void()> on_end, LendLimits limits) {
  if (fd < 0) return false;
  std::shared_ptr<Lender> lender;
  {
    std::lock_guard lock(registry_mutex);
    if (!IsWindow(window) || Registry().count(window) != 0) {
      close(fd);
      return false;
    }
    lender = std::make_shared<Lender>(window, fd, std::move(on_end), limits);
    Registry()[window] = lender;
  }
  if (lender->Start()) return true;
  Take(window);
  lender->Stop(false);
  return false;
}

bool SyncLentWindow(WindowId window) {
  std::shared_ptr<Lender> lender;
  {
    std::lock_guard lock(registry_mutex);
    auto it = Registry().find(window);
    if (it == Registry().end()) return false;
    lender = it->second;
  }
  if (lender->Sync()) return true;
  // A dead window ends the lending quietly; a failed write leaves the reader to report it.
  if (!IsWindow(window)) EndLending(window);
  return false;
}

bool EndLending(WindowId window) {
  std::shared_ptr<Lender> lender = Take(window);
  if (!lender) return false;
  lender->Stop(true);
  return true;
}

bool GetLentFramebufferPart(WindowId window, Rect* out) {
  std::shared_ptr<Lender> lender;
  {
    std::lock_guard lock(registry_mutex);
    auto it = Registry().find(window);
    if (it == Registry().end()) return false;
    lender = it->second;
  }
  *out = lender->part();
  return true;
}

bool IsWindowLent(WindowId window) {
  std::lock_guard lock(registry_mutex);
  auto it = Registry().find(window);
  return it != Registry().end() && it->second->open();
}

}  // namespace platform::window
