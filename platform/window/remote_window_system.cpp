// The remote backend: a reader thread applies the lender's messages to the mirror and the
// screen; a writer thread sends what the hooks queued (forwards, pointer moves) and
// presents what changed in the mirror. The hooks themselves never wait: they queue and
// wake the writer, and pass everything on to the backend that was installed before.
#include "platform/window/remote_window_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/thread.h"
#include "platform/window/cursors.h"
#include "platform/window/lend_protocol.h"
#include "platform/window/messages.h"
#include "platform/window/native.h"
#include "platform/window/notices.h"

namespace platform::window {
namespace {

using KeptHandler = std::function<void(uint64_t, int64_t)>;

// How long stopping waits for each thread: both end as soon as the socket is shut down,
// unless a handler they run is stuck.
constexpr uint32_t kJoinTimeoutMs = 5000;

class Remote final : public native::Hooks {
 public:
  Remote(int fd, std::function<void()> on_end)
      : fd_(fd), on_end_(std::move(on_end)), previous_(native::Current()) {}

  // False when a thread could not be made: the connection is then not served (Stop it).
  bool Start() {
    native::Install(this);
    reader_ = base::Thread::Start([this](std::stop_token) {
      ReadLoop();
      return 0u;
    });
    writer_ = base::Thread::Start([this](std::stop_token) {
      WriteLoop();
      return 0u;
    });
    return reader_ && writer_;
  }

  // True when both threads have ended. A thread still running after the time-out keeps
  // what it uses: the socket stays open and the mirror mapped, and the object must be
  // kept, never destroyed under it.
  bool Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      ended_ = true;
    }
    shutdown(fd_, SHUT_RDWR);
    wake_.notify_all();
    const bool reader_ended = !reader_ || reader_->Join(kJoinTimeoutMs);
    const bool writer_ended = !writer_ || writer_->Join(kJoinTimeoutMs);
    native::Install(previous_);
    if (!reader_ended || !writer_ended) return false;
    close(fd_);
    std::lock_guard lock(framebuffer_mutex_);
    Unmap();
    return true;
  }

  WindowId WaitForMirror(uint32_t lent_id, uint32_t timeout_ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                   [this] { return lent_id_ != 0 || ended_; });
    return !ended_ && lent_id_ == lent_id ? mirror_.load() : 0;
  }

  void Keep(uint32_t message, KeptHandler handler) {
    std::lock_guard lock(mutex_);
    if (handler) {
      kept_[message] = std::move(handler);
    } else {
      kept_.erase(message);
    }
  }

  // Hooks: everything also goes to the backend installed before.
  void Destroyed(WindowId window) override {
    if (previous_) previous_->Destroyed(window);
  }
  void Resized(WindowId window, int32_t width, int32_t height) override {
    if (previous_) previous_->Resized(window, width, height);
  }
  void Moved(WindowId window, int32_t x, int32_t y) override {
    if (previous_) previous_->Moved(window, x, y);
  }
  void Shown(WindowId window, bool show) override {
    if (previous_) previous_->Shown(window, show);
  }
  void Changed(WindowId window, const Rect& rect) override {
    if (window != 0 && window == mirror_.load()) {
      {
        std::lock_guard lock(mutex_);
        dirty_ = dirty_ ? Union(*dirty_, rect) : rect;
      }
      wake_.notify_all();
    }
    if (previous_) previous_->Changed(window, rect);
  }
  void Wake() override {
    if (previous_) previous_->Wake();
  }
  void CursorChanged() override {
    if (previous_) previous_->CursorChanged();
  }
  void WarpCursor(int32_t x, int32_t y) override {
    Queue(lend::Encode(lend::kSetCursorPos, lend::CursorPos{x, y}));
    if (previous_) previous_->WarpCursor(x, y);
  }
  void CaptureChanged(WindowId window) override {
    if (previous_) previous_->CaptureChanged(window);
  }
  bool RunDialog(WindowId owner, const DialogTemplate& dialog, DialogResult* result) override {
    return previous_ && previous_->RunDialog(owner, dialog, result);
  }
  void RegionChanged(WindowId window, const Rect* region) override {
    if (previous_) previous_->RegionChanged(window, region);
  }
  bool RunMenu(WindowId owner, const PopupMenu& menu, uint32_t flags, int32_t x, int32_t y,
               uint32_t* chosen) override {
    return previous_ && previous_->RunMenu(owner, menu, flags, x, y, chosen);
  }
  bool Forward(const Message& message) override {
    if (message.window == 0 || message.window != mirror_.load()) {
      return previous_ && previous_->Forward(message);
    }
    {
      std::lock_guard lock(mutex_);
      if (ended_) return true;
      if (kept_.count(message.message) != 0) {
        outgoing_.push_back(Outgoing{{}, message.message, message.wparam, message.lparam});
      } else {
        std::vector<uint8_t> record = lend::EncodeRecord(message.message, message.wparam,
                                                         message.lparam, message.payload.get());
        // A record too large to forward is dropped, as a post to a full queue would be.
        if (record.empty()) return true;
        outgoing_.push_back(Outgoing{lend::EncodeForward(lent_id_, record)});
      }
    }
    wake_.notify_all();
    return true;
  }

 private:
  // A message to send, or (when bytes is empty) a kept message for its handler.
  struct Outgoing {
    std::vector<uint8_t> bytes;
    uint32_t message = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
  };

  static Rect Union(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
  }

  void Queue(std::vector<uint8_t> bytes) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      outgoing_.push_back(Outgoing{std::move(bytes)});
    }
    wake_.notify_all();
  }

  void Unmap() {
    if (framebuffer_.data) munmap(framebuffer_.data, framebuffer_.size);
    framebuffer_ = {};
  }

  void ReadLoop() {
    lend::Message message;
    for (;;) {
      const lend::ReadResult result = lend::ReadMessage(fd_, &message);
      if (result != lend::ReadResult::kMessage) {
        if (result == lend::ReadResult::kMalformed) {
          base::Log(base::LogLevel::kWarning, "lent window: malformed message, closing");
        }
        break;
      }
      const int passed = message.fd;
      const bool more = Handle(message);
      if (passed >= 0) close(passed);
      if (!more) break;
    }
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      stopping = stopping_;
    }
    shutdown(fd_, SHUT_RDWR);
    wake_.notify_all();
    const WindowId mirror = mirror_.exchange(0);
    if (mirror != 0) DestroyWindow(mirror);
    if (!stopping && on_end_) on_end_();
  }

  // Reader thread: false ends the connection.
  bool Handle(const lend::Message& message) {
    switch (message.type) {
      case lend::kWindowState: {
        lend::WindowState state;
        Rect part;
        if (!lend::Decode(message.body, &state) || state.width < 0 || state.height < 0 ||
            state.width > static_cast<int32_t>(lend::kMaxFramebufferSide) ||
            state.height > static_cast<int32_t>(lend::kMaxFramebufferSide) ||
            !lend::VisiblePart(state, &part)) {
          return false;
        }
        std::unique_lock lock(mutex_);
        if (lent_id_ != 0 && state.window != lent_id_) return false;
        if (!state.alive) return false;
        lock.unlock();
        native::SetScreenSize(state.screen_width, state.screen_height);
        SetDisplayDepth(static_cast<int>(state.depth));
        {
          // The next framebuffer must cover exactly this part.
          std::lock_guard framebuffer_lock(framebuffer_mutex_);
          expected_part_ = part;
        }
        // The mirror's region is set before its size, so that it never keeps a picture of
        // more than is seen, and the engine's view draws only that part.
        const Rect* region = state.visible ? &*state.visible : nullptr;
        WindowId mirror = mirror_.load();
        if (mirror == 0) {
          mirror = CreateWindow(state.x, state.y, 0, 0);
          if (mirror == 0 || !SetWindowRgn(mirror, region, false) ||
              !ResizeWindow(mirror, state.width, state.height)) {
            if (mirror != 0) DestroyWindow(mirror);
            return false;
          }
          lock.lock();
          lent_id_ = state.window;
          mirror_.store(mirror);
          lock.unlock();
          wake_.notify_all();
        } else {
          SetWindowRgn(mirror, region, true);
          ResizeWindow(mirror, state.width, state.height);
          MoveWindow(mirror, state.x, state.y);
        }
        return true;
      }
      case lend::kFramebuffer: {
        lend::Framebuffer f;
        if (!lend::Decode(message.body, &f) || message.fd < 0) return false;
        return TakeFramebuffer(f, message.fd);
      }
      case lend::kCursorPos: {
        lend::CursorPos p;
        if (!lend::Decode(message.body, &p)) return false;
        native::RecordCursorPos(p.x, p.y);
        return true;
      }
      case lend::kDisplayChange: {
        lend::DisplayChange d;
        if (!lend::Decode(message.body, &d)) return false;
        native::SetScreenSize(d.width, d.height);
        SetDisplayDepth(static_cast<int>(d.depth));
        const auto size = (static_cast<uint32_t>(d.height & 0xFFFF) << 16) |
                          static_cast<uint32_t>(d.width & 0xFFFF);
        DeliverNotice(0, kWmDisplayChange, d.depth, size);
        return true;
      }
      case lend::kSuspend:
        DeliverNotice(0, kWmPowerBroadcast, kPbtApmSuspend, 0);
        return true;
      case lend::kResume:
        DeliverNotice(0, kWmPowerBroadcast, kPbtApmResumeSuspend, 0);
        return true;
      default:
        return false;
    }
  }

  // The memfd must hold the whole picture before it is mapped, and keep it: a short one
  // would fault on the first draw past its end.
  bool TakeFramebuffer(const lend::Framebuffer& f, int memfd) {
    {
      std::lock_guard lock(mutex_);
      if (lent_id_ == 0 || f.window != lent_id_) return false;
    }
    std::lock_guard lock(framebuffer_mutex_);
    if (f.generation <= framebuffer_.generation) return false;
    // It covers the visible part the last state named, no more and no less.
    const Rect part = expected_part_;
    if (f.width != static_cast<uint32_t>(part.right - part.left) ||
        f.height != static_cast<uint32_t>(part.bottom - part.top)) {
      return false;
    }
    if (f.stride / 4 < f.width || f.stride > lend::kMaxFramebufferSide * 4u) return false;
    const uint64_t size = static_cast<uint64_t>(f.stride) * f.height;
    // Unsealed, the lender could shrink it under our drawing.
    const int seals = fcntl(memfd, F_GET_SEALS);
    if (seals < 0 || (seals & lend::kFramebufferSeals) != lend::kFramebufferSeals) return false;
    struct stat st {};
    if (fstat(memfd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) != size) {
      return false;
    }
    uint8_t* data = nullptr;
    if (size > 0) {
      void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
      if (mapped == MAP_FAILED) return false;
      data = static_cast<uint8_t*>(mapped);
    }
    Unmap();
    framebuffer_ = {data, static_cast<size_t>(size), f.generation, f.width, f.height, f.stride,
                    part};
    {
      // A new framebuffer starts empty: the whole visible part is shown again.
      std::lock_guard state_lock(mutex_);
      dirty_ = part;
    }
    wake_.notify_all();
    return true;
  }

  void WriteLoop() {
    for (;;) {
      std::deque<Outgoing> outgoing;
      std::optional<Rect> dirty;
      std::map<uint32_t, KeptHandler> kept;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return ended_ || !outgoing_.empty() || dirty_; });
        if (ended_) return;
        outgoing.swap(outgoing_);
        dirty = std::exchange(dirty_, std::nullopt);
        kept = kept_;
      }
      for (const Outgoing& item : outgoing) {
        if (item.bytes.empty()) {
          auto it = kept.find(item.message);
          if (it != kept.end()) it->second(item.wparam, item.lparam);
        } else if (!Send(item.bytes)) {
          return;
        }
      }
      if (dirty && !PresentRect(*dirty)) return;
    }
  }

  bool Send(std::span<const uint8_t> bytes) {
    if (lend::WriteMessage(fd_, bytes)) return true;
    shutdown(fd_, SHUT_RDWR);
    return false;
  }

  // Copies the changed part of the mirror into the framebuffer and asks for it to be shown.
  // The mirror keeps a picture of its seen part only; the framebuffer covers the visible
  // part; both lie somewhere in the client area, where the rectangle is too.
  bool PresentRect(const Rect& rect) {
    const WindowId mirror = mirror_.load();
    if (mirror == 0) return true;
    const SizedPicture picture = GetSizedPicture(mirror);
    if (picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) return true;
    lend::Present present;
    {
      std::lock_guard lock(framebuffer_mutex_);
      if (!framebuffer_.data) return true;
      const Rect& part = framebuffer_.part;
      const Rect r{std::max({rect.left, part.left, picture.left}),
                   std::max({rect.top, part.top, picture.top}),
                   std::min({rect.right, part.right, picture.left + picture.width}),
                   std::min({rect.bottom, part.bottom, picture.top + picture.height})};
      if (r.left >= r.right || r.top >= r.bottom) return true;
      for (int32_t y = r.top; y < r.bottom; ++y) {
        std::memcpy(framebuffer_.data + static_cast<size_t>(y - part.top) * framebuffer_.stride +
                        4 * static_cast<size_t>(r.left - part.left),
                    picture.pixels.data() + static_cast<size_t>(y - picture.top) * picture.width +
                        (r.left - picture.left),
                    4 * static_cast<size_t>(r.right - r.left));
      }
      present = {lent_id_, framebuffer_.generation, r};
    }
    return Send(lend::Encode(present));
  }

  struct Mapping {
    uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t generation = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    Rect part;  // where it lies in the client area
  };

  const int fd_;
  std::function<void()> on_end_;
  native::Hooks* const previous_;
  std::unique_ptr<base::Thread> reader_;
  std::unique_ptr<base::Thread> writer_;
  std::atomic<WindowId> mirror_{0};

  std::mutex mutex_;
  std::condition_variable wake_;
  uint32_t lent_id_ = 0;  // set once, with the first state
  bool ended_ = false;
  bool stopping_ = false;
  std::deque<Outgoing> outgoing_;
  std::optional<Rect> dirty_;
  std::map<uint32_t, KeptHandler> kept_;

  std::mutex framebuffer_mutex_;
  Mapping framebuffer_;
  Rect expected_part_;  // the visible part of the last window state
};

std::mutex remote_mutex;
// Never destroyed at exit: a server may exit with the connection still served, and its
// threads end with the process.
Remote* remote = nullptr;
// Kept messages set before the connection starts carry over to it.
std::map<uint32_t, KeptHandler> pending_kept;

// Stops the connection and forgets it. Requires remote_mutex. One whose thread would not
// end is left to it (logged by the thread class), never freed under it.
void EndRemote() {
  if (remote->Stop()) delete remote;
  remote = nullptr;
}

}  // namespace

bool UseRemoteWindowSystem(int fd, std::function<void()> on_end) {
  std::lock_guard lock(remote_mutex);
  if (fd < 0) return false;
  if (remote) {
    close(fd);
    return false;
  }
  remote = new Remote(fd, std::move(on_end));
  for (auto& [message, handler] : pending_kept) remote->Keep(message, handler);
  if (remote->Start()) return true;
  EndRemote();
  return false;
}

WindowId WaitForLentWindow(uint32_t lent_id, uint32_t timeout_ms) {
  Remote* r = nullptr;
  {
    std::lock_guard lock(remote_mutex);
    r = remote;
  }
  return r ? r->WaitForMirror(lent_id, timeout_ms) : 0;
}

void KeepMessageInProcess(uint32_t message, std::function<void(uint64_t, int64_t)> handler) {
  std::lock_guard lock(remote_mutex);
  if (handler) {
    pending_kept[message] = handler;
  } else {
    pending_kept.erase(message);
  }
  if (remote) remote->Keep(message, std::move(handler));
}

void EndRemoteWindowSystem() {
  std::lock_guard lock(remote_mutex);
  if (remote) EndRemote();
}

}  // namespace platform::window
