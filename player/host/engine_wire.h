// The byte form of the engine server's channels, shared by the browser's proxy and the
// server: little-endian, no padding, no message length. A request is a 4-byte opcode and
// its arguments; bool and byte arguments take 1 byte, numbers 4; strings and byte blocks go
// as a 4-byte length and the bytes (a string with its NUL, a null string as length 0).
//
// A reader bounds every length it reads before it allocates: texts 64 KiB, object blocks
// 1 MiB, view-state blocks one field of the view state (64 bytes). Beyond a bound the
// stream cannot be trusted any more, so the reader fails.
//
// The server's notifications reach the control's window as forwarded records (WM_COPYDATA):
//
//   offset  kind 0 plain    kind 1 text       kind 2 two texts   kind 3 block
//        0  message         message           message            message
//        4  0               1                 2                  3
//        8  wParam          wParam            length 1           length
//       12  lParam          length            length 2           the block ...
//       16  -               the text          text 1, text 2
//
// Text lengths count the terminating NUL; a length of 0 stands for no text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/window/messages.h"

namespace plenar {

inline constexpr uint32_t kWireTextLimit = 64 * 1024;
inline constexpr uint32_t kWireObjectLimit = 1024 * 1024;
inline constexpr uint32_t kWireViewStateLimit = 64;
// The most object bytes the server's loader may grant at once: what its feed holds.
inline constexpr int32_t kWireObjectCreditLimit = 4 * 1024 * 1024;
// The answer of an operation that returns nothing but must finish first.
inline constexpr int32_t kWireAck = 42;

// Request opcodes: the position of the operation's handler in the server's table.
enum WireOpcode : uint32_t {
  kOpFillBackground = 1,
  kOpIsMouseCaptured = 2,
  kOpClearMouseCaptured = 3,
  kOpGetCaptureAnchor = 4,
  kOpPause = 5,
  kOpResume = 6,
  kOpStopNavigationMotions = 7,
  kOpSetObjectUrl = 8,
  kOpGetFrameCount = 9,
  kOpSetTimeEnabled = 10,
  kOpIsTimeEnabled = 11,
  kOpClearMouseMoved = 12,
  kOpOnMouseMove = 13,
  kOpOnMouseDown = 14,
  kOpOnMouseUp = 15,
  kOpOnKeyDown = 16,
  kOpOnKeyUp = 17,
  kOpOnWindowMessage = 18,
  kOpTriggerEvent = 19,
  kOpTriggerAction = 20,
  kOpGetActionStatus = 21,
  kOpSetProgressBarColour = 22,
  kOpSetProgressBarEnabled = 23,
  kOpAttachWindow = 24,
  kOpRefreshPalette = 25,
  kOpRefreshPaletteAgain = 26,
  kOpStartEngine = 27,
  kOpResizeView = 28,
  kOpInvalidateView = 29,
  kOpCreateLoader = 30,
  kOpAppendObjectData = 31,
  kOpEndObjectData = 32,
  kOpAbortObjectData = 33,
  kOpMarkStereoChanged = 34,
  kOpSetAntiAliasing = 35,
  kOpSetAntiAliasingAndDelay = 36,
  kOpSetAntiAliasingDelay = 37,
  kOpReleasePlayer = 38,
  kOpGetDefaultNavigation = 39,
  kOpSetDefaultNavigation = 40,
  kOpApplyZoom = 41,
  kOpResetView = 42,
  kOpSetNavigation = 43,
  kOpApplyNavigationCursor = 44,
  kOpWriteViewState = 45,
  kOpReadViewState = 46,
  kOpSetViewStateString = 47,
  kOpGetViewStateString = 48,
  kOpSaveSnapshotPng = 49,
  kOpPostSnapshotPng = 50,
  // Answers the object bytes the loader takes now (0 to kWireObjectCreditLimit). At 0 the
  // server posts kMsgObjectDataRoom to the lent window once the loader takes more.
  kOpObjectDataRoom = 51,
};
inline constexpr uint32_t kWireLastOpcode = kOpObjectDataRoom;

// The server's notice that its loader takes object bytes again: plain, no parameters.
inline constexpr uint32_t kMsgObjectDataRoom = platform::window::kWmUser + 1129;  // 2153

// One direction of a channel; neither owns its descriptor.
class CPipeWriter {
 public:
  virtual ~CPipeWriter() = default;
  virtual bool Flush() { return true; }
  // True when all n bytes went out.
  virtual bool Write(const void* data, size_t n) = 0;
};

class CPipeReader {
 public:
  virtual ~CPipeReader() = default;
  // True when exactly n bytes were read (n = 0 always succeeds).
  virtual bool Read(void* buffer, size_t n) = 0;
};

// Writes on a descriptor without ever raising SIGPIPE: sockets through send(MSG_NOSIGNAL),
// pipes with the signal held back for the one thread and swallowed if it came. With a
// time-out (ms, 0 for none) a socket write never waits longer than that for the peer to
// take the bytes: it fails and TimedOut() says so (the stream is then cut mid-request).
class CFdPipeWriter : public CPipeWriter {
 public:
  explicit CFdPipeWriter(int fd, uint32_t timeout_ms = 0) : fd_(fd), timeout_ms_(timeout_ms) {}
  bool Write(const void* data, size_t n) override;
  void SetTimeout(uint32_t timeout_ms) { timeout_ms_ = timeout_ms; }
  bool TimedOut() const { return timed_out_; }

 private:
  int fd_;
  uint32_t timeout_ms_;
  bool timed_out_ = false;
};

// Reads on a descriptor, looping until n bytes or the end. With a time-out (ms, 0 for
// none) a read that waits longer fails and TimedOut() says so.
class CFdPipeReader : public CPipeReader {
 public:
  explicit CFdPipeReader(int fd, uint32_t timeout_ms = 0) : fd_(fd), timeout_ms_(timeout_ms) {}
  bool Read(void* buffer, size_t n) override;
  void SetTimeout(uint32_t timeout_ms) { timeout_ms_ = timeout_ms; }
  bool TimedOut() const { return timed_out_; }

 private:
  int fd_;
  uint32_t timeout_ms_;
  bool timed_out_ = false;
};

// In memory, for tests and fuzzing.
class CBufferPipeWriter : public CPipeWriter {
 public:
  bool Write(const void* data, size_t n) override;
  std::vector<uint8_t> bytes;
};

class CBufferPipeReader : public CPipeReader {
 public:
  explicit CBufferPipeReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Read(void* buffer, size_t n) override;
  size_t Remaining() const { return bytes_.size() - position_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// A request or answer put together before it is written, so that a value the reader
// would refuse is found before anything is sent.
class CWireBuffer {
 public:
  CWireBuffer& U8(uint8_t v);
  CWireBuffer& Bool(bool v) { return U8(v ? 1 : 0); }
  CWireBuffer& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  CWireBuffer& U32(uint32_t v);
  CWireBuffer& Float(float v);
  // Length with NUL, then the bytes; null as length 0. Marks the buffer bad beyond the
  // text bound.
  CWireBuffer& Text(const char* text);
  // Length, then the bytes; marks the buffer bad beyond `limit`.
  CWireBuffer& Block(const void* data, uint32_t size, uint32_t limit);

  bool Ok() const { return ok_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Writes and flushes; false when the buffer is bad or the writer failed.
  bool Send(CPipeWriter& writer) const;

 private:
  std::vector<uint8_t> bytes_;
  bool ok_ = true;
};

// Field-by-field reads; each is false when the reader fails.
bool ReadU8(CPipeReader& reader, uint8_t* v);
bool ReadBool(CPipeReader& reader, bool* v);
bool ReadU32(CPipeReader& reader, uint32_t* v);
bool ReadI32(CPipeReader& reader, int32_t* v);
bool ReadFloat(CPipeReader& reader, float* v);

// A string or byte block as it arrives: a length, then that many bytes.
class CWireString {
 public:
  // Reads the length, refuses one beyond `limit` before allocating, then reads the bytes.
  bool Read(CPipeReader& reader, uint32_t limit);
  // As Read, for a text: within the text bound and, unless empty, ending in its NUL.
  bool ReadText(CPipeReader& reader);

  uint32_t Length() const { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* Data() const { return bytes_.data(); }
  // The text, or null for length 0.
  const char* Text() const {
    return bytes_.empty() ? nullptr : reinterpret_cast<const char*>(bytes_.data());
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A window message rebuilt from a forwarded record. Texts and blocks are copies the
// message owns; the control posts those with the copies as the message's payload (first
// text for wParam, second for lParam, a block as bytes) and sends plain ones.
struct CForwardedMessage {
  enum Kind : uint32_t { kPlain = 0, kText = 1, kTexts = 2, kBlock = 3 };

  uint32_t message = 0;
  uint32_t kind = kPlain;
  uint32_t wparam = 0;
  int32_t lparam = 0;
  std::optional<std::string> first;
  std::optional<std::string> second;
  std::vector<uint8_t> block;

  // Whether the message carries copies (kinds 1 to 3).
  bool OwnsCopies() const { return kind != kPlain; }
  // Moves the copies into a payload for PostMessageWithPayload.
  platform::window::Payload TakePayload();

  // Decodes a record; nullopt when any rule fails (null data, short record, a text without
  // its NUL inside its length, a length past the record, an unknown kind).
  static std::optional<CForwardedMessage> Decode(const void* data, size_t size);

  // The record for a message the server's player posts or sends to the lent window:
  // texts as kind 1 (lParam's alone) or 2, bytes as kind 3, anything else plain with the
  // parameters' low 32 bits.
  static std::vector<uint8_t> Encode(uint32_t message, uint64_t wparam, int64_t lparam,
                                     const platform::window::Payload* payload);
  // The records of each kind.
  static std::vector<uint8_t> Plain(uint32_t message, uint32_t wparam, int32_t lparam);
  static std::vector<uint8_t> WithText(uint32_t message, uint32_t wparam, const char* text);
  static std::vector<uint8_t> WithTexts(uint32_t message, const char* first, const char* second);
  static std::vector<uint8_t> WithBlock(uint32_t message, std::span<const uint8_t> block);
};

}  // namespace plenar
