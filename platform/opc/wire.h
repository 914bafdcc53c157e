// The messages between an OPC client and a server program on a local socket.
//
// A frame is a 32-bit little-endian length (at most 1 MiB) and that many bytes: a kind
// byte, a 32-bit call id, then the kind's fields, all little-endian. Texts are a 32-bit
// count of UTF-16 units and the units; a value is its 16-bit type and, for a text, the
// text, else its 8 value bytes. Objects on the far side are 32-bit handles into the
// server's table, checked on every use.
//
//   client -> server           fields                                      answer
//   kCreateServer                                                          hr, object
//   kRelease                   object                                      (none)
//   kAddGroup                  object, rate, client group, active          hr, group, rate, object
//   kRemoveGroup               object, group, force                        hr
//   kAddItems                  object, n, n * (id, path, active, client, type)
//                                                        hr, n * (error, handle, type, rights)
//   kRemoveItems               object, n, n * handle                       hr, n * error
//   kWrite                     object, n, n * (handle, value)              hr, n * error
//   kAdvise                    object, what, sink                          hr, cookie
//   kUnadvise                  object, what, cookie                        hr
//   server -> client
//   kReply                     (the answer above, under the call's id)
//   kCallback                  sink, what, then for kShutdown the reason; for kData the
//                              client group, n, n * (client, value, quality, time);
//                              for a stream the block's bytes
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace platform::opc::wire {

inline constexpr size_t kMaxFrame = 1u << 20;
// No call carries more items than fit in a frame; a bound for counts before allocating.
inline constexpr uint32_t kMaxItems = 65536;
// The shortest value on the wire: an empty text (its type and count); a number takes 10.
inline constexpr size_t kMinValue = 2 + 4;

enum Kind : uint8_t {
  kCreateServer = 1,
  kRelease = 2,
  kAddGroup = 3,
  kRemoveGroup = 4,
  kAddItems = 5,
  kRemoveItems = 6,
  kWrite = 7,
  kAdvise = 8,
  kUnadvise = 9,
  kReply = 10,
  kCallback = 11,
};

// What an advise connects, and what a callback carries.
enum What : uint8_t {
  kShutdown = 0,
  kData = 1,
  kStreamTime = 2,
  kStream = 3,
};

class Writer {
 public:
  Writer(Kind kind, uint32_t call);
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Text(std::u16string_view text);
  void Value(const com::VARIANT& value);
  void Bytes(std::span<const uint8_t> bytes);
  // The frame with its length in front; empty when it passes kMaxFrame.
  std::vector<uint8_t> Frame() const;
  // The body's bytes so far.
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// The bytes Writer::Value writes for a value.
size_t ValueSize(const com::VARIANT& value);

// Splits `count` records into runs, one run a frame: a run's records (record i takes
// size(i) bytes) fit in a frame after `fixed` bytes, and no run holds more than kMaxItems.
// A record too large for any frame makes a run of its own, whose frame is then refused.
// Calls run(first, n) for each run in order.
template <class Size, class Run>
void SplitIntoFrames(size_t count, size_t fixed, Size size, Run run) {
  for (size_t at = 0; at < count;) {
    size_t bytes = fixed, n = 0;
    for (; at + n < count && n < kMaxItems; ++n) {
      const size_t record = size(at + n);
      if (n > 0 && bytes + record > kMaxFrame) break;
      bytes += record;
    }
    run(at, n);
    at += n;
  }
}

// Reads fields off a frame's body. Any read past the end fails, and so does every read
// after it; the results are then zero or empty.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> body) : body_(body) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  std::u16string Text();
  com::Variant Value();
  std::vector<uint8_t> Bytes();
  // A count of records each at least min_size bytes long: 0 (and failed) when they
  // cannot all fit in what remains or pass kMaxItems.
  uint32_t Count(size_t min_size);
  bool ok() const { return ok_; }
  size_t remaining() const { return body_.size() - at_; }

 private:
  bool Take(size_t n, const uint8_t** out);
  std::span<const uint8_t> body_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Splits a byte stream into frame bodies.
class FrameSplitter {
 public:
  void Append(std::span<const uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
  // The next whole body; nothing while it is incomplete. A length above kMaxFrame makes
  // the stream bad for good.
  std::optional<std::vector<uint8_t>> Next();
  bool bad() const { return bad_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  bool bad_ = false;
};

}  // namespace platform::opc::wire
