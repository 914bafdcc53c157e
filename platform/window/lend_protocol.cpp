/*
 * Builds, sends, receives and parses the messages of a lent window on a Unix stream socket. An
 * Encode function yields a whole message for WriteMessage; on the other side ReadMessage checks
 * the header, collects the body and any descriptor, and a Decode overload turns the body into a
 * struct. Each Encode and its Decode must keep the same field order and sizes, since nothing in a
 * body names its fields. EncodeRecord makes the record that EncodeForward wraps. No state is kept
 * between calls except the position in the stream, so a message cut short leaves the connection
 * unusable.
 */
#include "platform/window/lend_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/pipe_io.h"

namespace platform::window::lend {
namespace {

// Builds a message in one buffer. The constructor writes the type and a zero length, and Finish
// overwrites bytes 4 to 7 once the body's size is known: a cursor position is 16 bytes in all with
// length 8. Finish moves the buffer out, so it must be the last call.
class Writer {
 public:
  explicit Writer(MessageType type) {
    U32(type);
    U32(0);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  std::vector<uint8_t> Finish() {
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - kHeaderSize);
    for (int i = 0; i < 4; ++i) bytes_[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads little-endian fields in sequence without checking bounds, so callers must compare the
// body's size before the first read.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> body) : body_(body) {}
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(body_[at_ + i]) << (8 * i);
    at_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint8_t U8() { return body_[at_++]; }

 private:
  std::span<const uint8_t> body_;
  size_t at_ = 0;
};

// Eight 4-byte fields and the alive byte make 33; the optional rectangle adds four more fields,
// making 49.
constexpr size_t kWindowStateSize = 33;
constexpr size_t kWindowStateVisibleSize = kWindowStateSize + 16;
constexpr size_t kFramebufferSize = 20;
constexpr size_t kCursorPosSize = 8;
constexpr size_t kDisplayChangeSize = 12;
constexpr size_t kPresentSize = 24;

// Receives exactly size bytes; a descriptor that arrives with them is kept in *passed
// (further ones are closed). The count received before an end or error.
size_t ReceiveExact(int fd, uint8_t* data, size_t size, int* passed) {
  size_t got = 0;
  while (got < size) {
    iovec iov{data + got, size - got};
    // Room for four descriptors, so that surplus ones can be received and closed below. The
    // alignment is needed because the CMSG macros access headers in place.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    // Close-on-exec is set as the descriptor arrives, leaving no moment in which a program started
    // by another thread could inherit it.
    const ssize_t n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // cmsg_len counts the control header too; what remains after it is the descriptors, 8 bytes
      // for two of them.
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int received = -1;
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        // ReadMessage hands in the same variable for header and body, so one descriptor at most is
        // kept for the whole message.
        if (*passed < 0) {
          *passed = received;
        } else {
          close(received);
        }
      }
    }
    if (n <= 0) return got;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

std::vector<uint8_t> Encode(const WindowState& s) {
  Writer w(kWindowState);
  w.U32(s.window);
  w.I32(s.width);
  w.I32(s.height);
  w.I32(s.x);
  w.I32(s.y);
  w.I32(s.screen_width);
  w.I32(s.screen_height);
  w.U32(s.depth);
  w.Bytes(std::vector<uint8_t>{static_cast<uint8_t>(s.alive ? 1 : 0)});
  // No flag announces the rectangle: Decode infers it from the body's size, so it has to stay
  // last.
  if (s.visible) {
    w.I32(s.visible->left);
    w.I32(s.visible->top);
    w.I32(s.visible->right);
    w.I32(s.visible->bottom);
  }
  return w.Finish();
}

std::vector<uint8_t> Encode(const Framebuffer& f) {
  Writer w(kFramebuffer);
  w.U32(f.window);
  w.U32(f.generation);
  w.U32(f.width);
  w.U32(f.height);
  w.U32(f.stride);
  return w.Finish();
}

std::vector<uint8_t> Encode(MessageType type, const CursorPos& p) {
  Writer w(type);
  w.I32(p.x);
  w.I32(p.y);
  return w.Finish();
}

std::vector<uint8_t> Encode(const DisplayChange& d) {
  Writer w(kDisplayChange);
  w.U32(d.depth);
  w.I32(d.width);
  w.I32(d.height);
  return w.Finish();
}

std::vector<uint8_t> EncodeEmpty(MessageType type) { return Writer(type).Finish(); }

std::vector<uint8_t> Encode(const Present& p) {
  Writer w(kPresent);
  w.U32(p.window);
  w.U32(p.generation);
  w.I32(p.rect.left);
  w.I32(p.rect.top);
  w.I32(p.rect.right);
  w.I32(p.rect.bottom);
  return w.Finish();
}

std::vector<uint8_t> EncodeForward(uint32_t window, std::span<const uint8_t> record) {
  // An empty vector cannot be mistaken for a message, since even one without a body has 8 header
  // bytes.
  if (record.size() > kMaxRecord) return {};
  Writer w(kForward);
  w.U32(window);
  w.Bytes(record);
  return w.Finish();
}

std::vector<uint8_t> EncodeRecord(uint32_t message, uint64_t wparam, int64_t lparam,
                                  const Payload* payload) {
  std::vector<uint8_t> out;
  // Keeps the low 32 bits of its argument, so a wparam of 0x100000005 is written as 5.
  auto u32 = [&out](uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto text = [&out](const std::optional<std::string>& t) {
    // Copies the terminating NUL as well, in step with length below: "ab" takes 3 bytes. A present
    // but empty text takes 1, which tells it apart from an absent one with 0.
    if (t) out.insert(out.end(), t->c_str(), t->c_str() + t->size() + 1);
  };
  auto length = [](const std::optional<std::string>& t) -> uint64_t {
    return t ? t->size() + 1 : 0;
  };
  u32(message);
  if (!payload || (!payload->first && !payload->second && payload->bytes.empty())) {
    u32(0);
    u32(wparam);
    u32(static_cast<uint64_t>(lparam));
    return out;
  }
  // Bytes take precedence over texts, and this kind carries neither wparam nor lparam.
  if (!payload->bytes.empty()) {
    if (payload->bytes.size() > kMaxRecord - 16) return {};
    u32(3);
    u32(payload->bytes.size());
    out.insert(out.end(), payload->bytes.begin(), payload->bytes.end());
    if (out.size() < 16) out.resize(16, 0);
    return out;
  }
  // The 16 covers the four leading fields of kinds 1 and 2. Checking before the copy avoids
  // building a record that would be refused.
  if (length(payload->first) + length(payload->second) > kMaxRecord - 16) return {};
  if (!payload->first) {
    u32(1);
    u32(wparam);
    u32(length(payload->second));
    text(payload->second);
    // For example, the text "ab" gives 16 + 3 = 19 bytes, padded to 20.
    if (out.size() < 20) out.resize(20, 0);
    return out;
  }
  u32(2);
  u32(length(payload->first));
  u32(length(payload->second));
  text(payload->first);
  text(payload->second);
  if (out.size() < 20) out.resize(20, 0);
  return out;
}

uint32_t RecordMessage(std::span<const uint8_t> record) {
  return record.size() < 4 ? 0 : Reader(record).U32();
}

uint32_t MaxBodyOf(uint32_t type) {
  switch (type) {
    case kWindowState:
      return kWindowStateVisibleSize;
    case kFramebuffer:
      return kFramebufferSize;
    case kCursorPos:
    case kSetCursorPos:
      return kCursorPosSize;
    case kDisplayChange:
      return kDisplayChangeSize;
    case kSuspend:
    case kResume:
      return 0;
    case kPresent:
      return kPresentSize;
    case kForward:
      return 4 + kMaxRecord;
    default:
      return 0;
  }
}

bool Decode(std::span<const uint8_t> body, WindowState* out) {
  if (body.size() != kWindowStateSize && body.size() != kWindowStateVisibleSize) return false;
  Reader r(body);
  out->window = r.U32();
  out->width = r.I32();
  out->height = r.I32();
  out->x = r.I32();
  out->y = r.I32();
  out->screen_width = r.I32();
  out->screen_height = r.I32();
  out->depth = r.U32();
  const uint8_t alive = r.U8();
  out->alive = alive != 0;
  // Clears a rectangle left from an earlier decode into the same struct.
  out->visible.reset();
  if (body.size() == kWindowStateVisibleSize) {
    Rect v;
    v.left = r.I32();
    v.top = r.I32();
    v.right = r.I32();
    v.bottom = r.I32();
    out->visible = v;
  }
  // Alive must be exactly 0 or 1. On any other value the fields of out have already been
  // overwritten, so a caller must not use them after false.
  return alive <= 1;
}

bool VisiblePart(const WindowState& state, Rect* out) {
  const Rect v = state.visible.value_or(Rect{0, 0, state.width, state.height});
  // 64-bit sides: a hostile rectangle must not overflow into a small one.
  const int64_t width = int64_t{v.right} - v.left;
  const int64_t height = int64_t{v.bottom} - v.top;
  // An empty rectangle passes, as only negative sides are refused. On false, out is left
  // untouched.
  if (v.left < 0 || v.top < 0 || width < 0 || height < 0 || v.right > state.width ||
      v.bottom > state.height || width > kMaxFramebufferSide || height > kMaxFramebufferSide) {
    return false;
  }
  *out = v;
  return true;
}

bool Decode(std::span<const uint8_t> body, Framebuffer* out) {
  if (body.size() != kFramebufferSize) return false;
  Reader r(body);
  out->window = r.U32();
  out->generation = r.U32();
  out->width = r.U32();
  out->height = r.U32();
  out->stride = r.U32();
  return true;
}

bool Decode(std::span<const uint8_t> body, CursorPos* out) {
  if (body.size() != kCursorPosSize) return false;
  Reader r(body);
  out->x = r.I32();
  out->y = r.I32();
  return true;
}

bool Decode(std::span<const uint8_t> body, DisplayChange* out) {
  if (body.size() != kDisplayChangeSize) return false;
  Reader r(body);
  out->depth = r.U32();
  out->width = r.I32();
  out->height = r.I32();
  return true;
}

bool Decode(std::span<const uint8_t> body, Present* out) {
  if (body.size() != kPresentSize) return false;
  Reader r(body);
  out->window = r.U32();
  out->generation = r.U32();
  out->rect.left = r.I32();
  out->rect.top = r.I32();
  out->rect.right = r.I32();
  out->rect.bottom = r.I32();
  return true;
}

bool Decode(std::span<const uint8_t> body, Forward* out) {
  // The first test also keeps the subtraction from wrapping around on a body shorter than 4 bytes.
  if (body.size() < 4 || body.size() - 4 > kMaxRecord) return false;
  Reader r(body);
  out->window = r.U32();
  // A view, not a copy: it is valid only while the body's buffer is, and reading the next message
  // into the same Message invalidates it.
  out->record = body.subspan(4);
  return true;
}

bool ClipToBoth(const Rect& rect, int64_t width_a, int64_t height_a, int64_t width_b,
                int64_t height_b, Rect* out) {
  // Works in 64 bits because the areas may be wider than an int32_t; the clipped sides fit again,
  // lying between 0 and the rectangle's own right and bottom. A rectangle from 10 to 300 against
  // widths 200 and 250 becomes 10 to 200.
  const int64_t left = std::max<int64_t>(rect.left, 0);
  const int64_t top = std::max<int64_t>(rect.top, 0);
  const int64_t right = std::min<int64_t>({rect.right, width_a, width_b});
  const int64_t bottom = std::min<int64_t>({rect.bottom, height_a, height_b});
  if (left >= right || top >= bottom) return false;
  *out = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
          static_cast<int32_t>(bottom)};
  return true;
}

ReadResult ReadMessage(int fd, Message* out) {
  out->type = 0;
  out->body.clear();
  out->fd = -1;
  int passed = -1;
  uint8_t header[kHeaderSize];
  const size_t got = ReceiveExact(fd, header, kHeaderSize, &passed);
  // Every failure return goes through here, so a descriptor that came with a broken message is
  // closed and out->fd stays -1.
  auto fail = [&](ReadResult result) {
    if (passed >= 0) close(passed);
    return result;
  };
  if (got == 0) return fail(ReadResult::kEnd);
  if (got < kHeaderSize) return fail(ReadResult::kMalformed);
  Reader r(header);
  const uint32_t type = r.U32();
  const uint32_t length = r.U32();
  // MaxBodyOf gives 0 both for unknown types and for the two whose body is empty, so those two are
  // named here.
  const bool known = type == kSuspend || type == kResume || MaxBodyOf(type) != 0;
  if (!known || length > MaxBodyOf(type)) return fail(ReadResult::kMalformed);
  // Grown as the bytes arrive, so that a lying length costs no more than what was sent.
  constexpr size_t kStep = 64 * 1024;
  while (out->body.size() < length) {
    const size_t at = out->body.size();
    const size_t step = std::min<size_t>(kStep, length - at);
    out->body.resize(at + step);
    // A body of 150000 bytes is read as 65536, 65536 and 18928.
    if (ReceiveExact(fd, out->body.data() + at, step, &passed) != step) {
      out->body.clear();
      return fail(ReadResult::kMalformed);
    }
  }
  out->type = type;
  // A framebuffer message that brought no descriptor still counts as read, with fd -1, so the
  // caller must check for that.
  if (type == kFramebuffer) {
    out->fd = passed;
  } else if (passed >= 0) {
    close(passed);
  }
  return ReadResult::kMessage;
}

bool WriteMessage(int fd, std::span<const uint8_t> message, int passed_fd,
                  uint32_t timeout_ms) {
  base::SendDeadline deadline(timeout_ms);
  size_t sent = 0;
  // Loops because a stream socket may take just part of the message. An empty message, as
  // EncodeForward returns for an oversized record, sends nothing and yields true, so callers test
  // for it first.
  while (sent < message.size()) {
    iovec iov{const_cast<uint8_t*>(message.data()) + sent, message.size() - sent};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // Attached only until the first bytes are accepted: a retry after a full socket buffer still
    // has sent at 0 and includes it, while later parts must not pass it twice. The caller's own
    // descriptor stays open.
    if (passed_fd >= 0 && sent == 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof(control);
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &passed_fd, sizeof(int));
    }
    // Never blocks here, even on a blocking socket, so that all waiting happens in WaitWritable,
    // where the deadline applies.
    const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!deadline.WaitWritable(fd)) return false;
      continue;
    }
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform::window::lend
