/*
 * Carries values between the browser and the engine server as little-endian bytes, and packs
 * window messages into records. CWireBuffer collects values and sends them with one write; the
 * Read functions and CWireString take them apart in the same order, from a descriptor or from
 * memory. When a descriptor read or write fails, part of the value may already have passed, so the
 * next one no longer starts where it should. Encode and Decode share one record layout and must
 * change together.
 */
#include "player/host/engine_wire.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/base/pipe_io.h"

namespace plenar {

namespace {

using platform::base::LoadLE32;

// Lowest byte first whatever the host's order, as LoadLE32 expects: 42 becomes 2A 00 00 00.
void StoreU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A pipe write with SIGPIPE blocked for this thread; a SIGPIPE raised by it is taken off
// the pending set before the mask is restored, so the process's disposition never acts.
bool WritePipeQuietly(int fd, const uint8_t* p, size_t n) {
  sigset_t pipe_only;
  sigset_t previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  // Asked once SIGPIPE is blocked. One already pending was not raised by this write and must stay:
  // a second would merge with it, so taking it off would lose the first.
  sigset_t pending_before;
  sigpending(&pending_before);
  const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  bool ok = true;
  bool broke = false;
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      broke = w < 0 && errno == EPIPE;
      ok = false;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  if (broke && !was_pending) {
    const timespec none = {0, 0};
    // The zero timeout collects what is pending without waiting.
    while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

}  // namespace

// One deadline covers the whole write, however many parts the socket takes it in. MSG_DONTWAIT
// turns a full socket into EAGAIN, so the waiting happens under that deadline, and MSG_NOSIGNAL
// makes a closed peer an error instead of a SIGPIPE.
bool CFdPipeWriter::Write(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  platform::base::SendDeadline deadline(timeout_ms_);
  while (n > 0) {
    const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (deadline.WaitWritable(fd_)) continue;
      timed_out_ = deadline.TimedOut();
      return false;
    }
    // A pipe refuses send at the first call, before any byte has moved, so the plain write starts
    // with the whole data.
    if (w < 0 && errno == ENOTSOCK) return WritePipeQuietly(fd_, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Succeeds only with all n bytes; a stream that ends earlier is a failure. The deadline is set
// once for all parts, and a timeout_ms_ of 0 skips the polling and blocks in read.
bool CFdPipeReader::Read(void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  while (n > 0) {
    while (timeout_ms_ != 0) {
      // Rounded up, so that 0.4 ms left polls for 1 ms instead of spinning on 0. Past the deadline
      // a poll of 0 ms still takes data that has already arrived.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd poll_fd = {fd_, POLLIN, 0};
      const int ready = ::poll(&poll_fd, 1, static_cast<int>(std::max<int64_t>(left, 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      if (ready > 0) break;
      if (left <= 0) {
        timed_out_ = true;
        return false;
      }
    }
    const ssize_t r = ::read(fd_, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool CBufferPipeWriter::Write(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + n);
  return true;
}

bool CBufferPipeReader::Read(void* buffer, size_t n) {
  if (n > Remaining()) return false;
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return true;
}

CWireBuffer& CWireBuffer::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

CWireBuffer& CWireBuffer::U32(uint32_t v) {
  StoreU32(bytes_, v);
  return *this;
}

CWireBuffer& CWireBuffer::Float(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return U32(bits);
}

// The length counts the NUL, which keeps null (length 0) apart from an empty text (length 1). A
// length too large for 32 bits is held at the maximum, so that Block refuses it instead of seeing
// a small wrapped one.
CWireBuffer& CWireBuffer::Text(const char* text) {
  if (!text) return U32(0);
  return Block(text, static_cast<uint32_t>(std::min<size_t>(std::strlen(text) + 1, UINT32_MAX)),
               kWireTextLimit);
}

// A refused block adds nothing and clears ok_; later calls may still append, but Send then refuses
// the whole buffer, so no request goes out with a piece missing.
CWireBuffer& CWireBuffer::Block(const void* data, uint32_t size, uint32_t limit) {
  if (size > limit || (size > 0 && !data)) {
    ok_ = false;
    return *this;
  }
  U32(size);
  const auto* p = static_cast<const uint8_t*>(data);
  if (size > 0) bytes_.insert(bytes_.end(), p, p + size);
  return *this;
}

bool CWireBuffer::Send(CPipeWriter& writer) const {
  return ok_ && writer.Write(bytes_.data(), bytes_.size()) && writer.Flush();
}

bool ReadU8(CPipeReader& reader, uint8_t* v) { return reader.Read(v, 1); }

bool ReadBool(CPipeReader& reader, bool* v) {
  uint8_t b;
  if (!reader.Read(&b, 1)) return false;
  *v = b != 0;
  return true;
}

bool ReadU32(CPipeReader& reader, uint32_t* v) {
  uint8_t b[4];
  if (!reader.Read(b, 4)) return false;
  *v = LoadLE32(b);
  return true;
}

bool ReadI32(CPipeReader& reader, int32_t* v) {
  uint32_t u;
  if (!ReadU32(reader, &u)) return false;
  *v = static_cast<int32_t>(u);
  return true;
}

bool ReadFloat(CPipeReader& reader, float* v) {
  uint32_t u;
  if (!ReadU32(reader, &u)) return false;
  std::memcpy(v, &u, 4);
  return true;
}

bool CWireString::Read(CPipeReader& reader, uint32_t limit) {
  bytes_.clear();
  uint32_t length;
  // The limit is checked before the resize, so a wrong length cannot claim more memory than that.
  if (!ReadU32(reader, &length) || length > limit) return false;
  bytes_.resize(length);
  if (!reader.Read(bytes_.data(), length)) {
    bytes_.clear();
    return false;
  }
  return true;
}

bool CWireString::ReadText(CPipeReader& reader) {
  if (!Read(reader, kWireTextLimit)) return false;
  // Length 0 is a null text and passes; any other must end in NUL to be usable as a C string.
  if (!bytes_.empty() && bytes_.back() != 0) {
    bytes_.clear();
    return false;
  }
  return true;
}

platform::window::Payload CForwardedMessage::TakePayload() {
  platform::window::Payload payload;
  payload.first = std::move(first);
  payload.second = std::move(second);
  payload.bytes = std::move(block);
  // A moved-from optional still holds a value, so without the resets a second call would return
  // texts instead of none.
  first.reset();
  second.reset();
  block.clear();
  return payload;
}

namespace {

// The text of `length` bytes at `offset` (nullopt for length 0); false when it does not
// end with its NUL. The caller has checked that the bytes lie inside the record.
bool CopyText(const uint8_t* record, uint64_t offset, uint32_t length,
              std::optional<std::string>* out) {
  if (length == 0) {
    out->reset();
    return true;
  }
  const char* text = reinterpret_cast<const char*>(record + offset);
  if (text[length - 1] != '\0') return false;
  out->emplace(text, length - 1);
  // A NUL earlier in the text ends it there, as it would for the receiver of a C string.
  (*out)->resize(std::strlen(text));
  return true;
}

}  // namespace

// A record starts with message, kind, a and b, 4 bytes each. By kind, a and b are the two
// parameters, a parameter and a text length, or two text lengths. A block record has only a, its
// length, and its bytes start at 12, where b would be. Bytes beyond the stated lengths are
// ignored.
std::optional<CForwardedMessage> CForwardedMessage::Decode(const void* data, size_t size) {
  if (!data || size < 16) return std::nullopt;
  const auto* r = static_cast<const uint8_t*>(data);
  CForwardedMessage m;
  m.message = LoadLE32(r);
  m.kind = LoadLE32(r + 4);
  const uint32_t a = LoadLE32(r + 8);
  const uint32_t b = LoadLE32(r + 12);
  // Sums are made in 64 bits: with a = 0xFFFFFFFF and b = 0x11, 16 + a + b would wrap to 32 in 32
  // bits and could pass.
  const uint64_t total = size;
  switch (m.kind) {
    case kPlain:
      m.wparam = a;
      m.lparam = static_cast<int32_t>(b);
      return m;
    case kText:
      if (total < 20 || total < 16 + uint64_t{b}) return std::nullopt;
      m.wparam = a;
      if (!CopyText(r, 16, b, &m.second)) return std::nullopt;
      return m;
    case kTexts:
      if (total < 20 || total < 16 + uint64_t{a} + uint64_t{b}) return std::nullopt;
      if (!CopyText(r, 16, a, &m.first) || !CopyText(r, 16 + uint64_t{a}, b, &m.second))
        return std::nullopt;
      return m;
    case kBlock:
      if (total < 12 + uint64_t{a}) return std::nullopt;
      m.wparam = a;
      m.block.assign(r + 12, r + 12 + a);
      return m;
    default: return std::nullopt;
  }
}

namespace {

std::vector<uint8_t> Header(uint32_t message, uint32_t kind, uint32_t a, uint32_t b) {
  std::vector<uint8_t> out;
  StoreU32(out, message);
  StoreU32(out, kind);
  StoreU32(out, a);
  StoreU32(out, b);
  return out;
}

uint32_t TextLength(const char* text) {
  return text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0;
}

void AppendText(std::vector<uint8_t>& out, const char* text) {
  if (text) out.insert(out.end(), text, text + std::strlen(text) + 1);
}

// Text records are at least 20 bytes long, whatever their texts.
void PadTo(std::vector<uint8_t>& out, size_t size) {
  if (out.size() < size) out.resize(size, 0);
}

}  // namespace

// The payload's content picks the kind: a block first, then two texts if the first is set, else a
// single text, which may be null. Only the plain kind carries lparam, and blocks and text pairs
// drop wparam too, as a length takes its place. Parameters keep their low 32 bits.
std::vector<uint8_t> CForwardedMessage::Encode(uint32_t message, uint64_t wparam, int64_t lparam,
                                              const platform::window::Payload* payload) {
  const auto text = [](const std::optional<std::string>& t) { return t ? t->c_str() : nullptr; };
  if (!payload) return Plain(message, static_cast<uint32_t>(wparam), static_cast<int32_t>(lparam));
  if (!payload->bytes.empty()) return WithBlock(message, payload->bytes);
  if (payload->first) return WithTexts(message, text(payload->first), text(payload->second));
  return WithText(message, static_cast<uint32_t>(wparam), text(payload->second));
}

std::vector<uint8_t> CForwardedMessage::Plain(uint32_t message, uint32_t wparam, int32_t lparam) {
  return Header(message, kPlain, wparam, static_cast<uint32_t>(lparam));
}

std::vector<uint8_t> CForwardedMessage::WithText(uint32_t message, uint32_t wparam,
                                                 const char* text) {
  std::vector<uint8_t> out = Header(message, kText, wparam, TextLength(text));
  AppendText(out, text);
  // The text hi makes 16 + 3 = 19 bytes and a null text 16; Decode refuses a text record below 20.
  PadTo(out, 20);
  return out;
}

std::vector<uint8_t> CForwardedMessage::WithTexts(uint32_t message, const char* first,
                                                  const char* second) {
  std::vector<uint8_t> out = Header(message, kTexts, TextLength(first), TextLength(second));
  AppendText(out, first);
  AppendText(out, second);
  PadTo(out, 20);
  return out;
}

std::vector<uint8_t> CForwardedMessage::WithBlock(uint32_t message,
                                                  std::span<const uint8_t> block) {
  std::vector<uint8_t> out = Header(message, kBlock, static_cast<uint32_t>(block.size()), 0);
  // Cuts b off again so that the block starts at 12. A block of 3 bytes then makes 15, padded to
  // the 16 Decode requires; a still says 3, so the padding is not taken for data.
  out.resize(12);
  out.insert(out.end(), block.begin(), block.end());
  PadTo(out, 16);
  return out;
}

}  // namespace plenar
