// The messages of a window lent to another process over a Unix stream connection. The
// lending side (the browser) owns the window and its real picture; the borrowing side (the
// engine server) draws into a mirror of it and asks for rectangles to be shown.
//
// Every message is, little-endian:
//
//   +----------+------------+------------------+
//   | u32 type | u32 length | length bytes body |
//   +----------+------------+------------------+
//
// A body is at most 64 KiB, except a forwarded record's, which may reach 64 MiB. A
// framebuffer message carries one descriptor (a memfd) by SCM_RIGHTS with its first byte.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace platform::window::lend {

enum MessageType : uint32_t {
  // Lender to borrower.
  kWindowState = 1,    // WindowState
  kFramebuffer = 2,    // Framebuffer, with the memfd
  kCursorPos = 3,      // CursorPos: where the pointer is on screen
  kDisplayChange = 4,  // DisplayChange
  kSuspend = 5,        // empty body
  kResume = 6,         // empty body
  // Borrower to lender.
  kPresent = 16,       // Present
  kForward = 17,       // u32 window id, then the record
  kSetCursorPos = 18,  // CursorPos: move the pointer
};

inline constexpr size_t kHeaderSize = 8;
inline constexpr uint32_t kMaxBody = 64 * 1024;
inline constexpr uint32_t kMaxRecord = 64 * 1024 * 1024;
// Windows and framebuffers larger than this many pixels a side are refused before
// anything is allocated or mapped (an 8K screen fits).
inline constexpr uint32_t kMaxFramebufferSide = 8192;

struct WindowState {
  uint32_t window = 0;
  int32_t width = 0;  // client size
  int32_t height = 0;
  int32_t x = 0;  // client origin on screen
  int32_t y = 0;
  int32_t screen_width = 0;
  int32_t screen_height = 0;
  uint32_t depth = 32;  // bits per pixel of the screen
  bool alive = true;    // false: the window is gone, the connection ends after this
  // The part of the client area that is seen (client coordinates), when the window's region
  // hides some of it; none means the whole client area. The framebuffer covers just this
  // part. Sent after the other fields, so a message without it is still understood.
  std::optional<Rect> visible{};
};

// The part of the client area the framebuffer covers: the visible rectangle, or the whole
// client area. False when the rectangle is inverted or reaches outside the client area, or
// a side exceeds kMaxFramebufferSide.
bool VisiblePart(const WindowState& state, Rect* out);

// The seals a framebuffer's memfd carries when it is passed: its size can change no more,
// nor its seals. A borrower refuses a framebuffer without them.
inline constexpr int kFramebufferSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// 0x00RRGGBB pixels, rows stride bytes apart; generation grows by one with every new
// framebuffer of the connection (every resize brings a new one).
struct Framebuffer {
  uint32_t window = 0;
  uint32_t generation = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
};

struct CursorPos {
  int32_t x = 0;
  int32_t y = 0;
};

struct DisplayChange {
  uint32_t depth = 32;
  int32_t width = 0;
  int32_t height = 0;
};

// Rect is in client coordinates of the window, right and bottom exclusive.
struct Present {
  uint32_t window = 0;
  uint32_t generation = 0;
  Rect rect;
};

struct Forward {
  uint32_t window = 0;
  std::span<const uint8_t> record;  // borrowed from the message body
};

// Whole messages, header included.
std::vector<uint8_t> Encode(const WindowState& state);
std::vector<uint8_t> Encode(const Framebuffer& framebuffer);
std::vector<uint8_t> Encode(MessageType type, const CursorPos& position);
std::vector<uint8_t> Encode(const DisplayChange& change);
std::vector<uint8_t> EncodeEmpty(MessageType type);
std::vector<uint8_t> Encode(const Present& present);
// Empty when the record exceeds kMaxRecord.
std::vector<uint8_t> EncodeForward(uint32_t window, std::span<const uint8_t> record);

// A post or send to the lent window as the record the lender hands its window, little-
// endian: message number, kind, then by kind
//   0 (no payload):            wparam, lparam (each as 32 bits)
//   1 (a text in lparam only): wparam, text length, the text
//   2 (a text in wparam):      first text length, second text length, both texts
//   3 (bytes):                 byte count, the bytes
// padded with zeros to 16 bytes (kinds 0 and 3) or 20 (kinds 1 and 2).
// Text lengths count the terminating NUL; an absent text has length 0. Empty when the
// record would exceed kMaxRecord.
std::vector<uint8_t> EncodeRecord(uint32_t message, uint64_t wparam, int64_t lparam,
                                  const Payload* payload);

// The message number a record carries; 0 for a record too short to hold one.
uint32_t RecordMessage(std::span<const uint8_t> record);

// The largest body a message of the type may have; 0 for an unknown type.
uint32_t MaxBodyOf(uint32_t type);

// Bodies: false unless the body has exactly the type's size (a forward at least its id; a
// window state either size, with or without its visible rectangle).
bool Decode(std::span<const uint8_t> body, WindowState* out);
bool Decode(std::span<const uint8_t> body, Framebuffer* out);
bool Decode(std::span<const uint8_t> body, CursorPos* out);
bool Decode(std::span<const uint8_t> body, DisplayChange* out);
bool Decode(std::span<const uint8_t> body, Present* out);
bool Decode(std::span<const uint8_t> body, Forward* out);

// The part of rect that lies in both a width_a x height_a and a width_b x height_b area
// anchored at (0, 0); false when nothing does (or rect is inverted).
bool ClipToBoth(const Rect& rect, int64_t width_a, int64_t height_a, int64_t width_b,
                int64_t height_b, Rect* out);

// One message as read from the connection.
struct Message {
  uint32_t type = 0;
  std::vector<uint8_t> body;
  int fd = -1;  // owned by the receiver; -1 when none came
};

enum class ReadResult { kMessage, kEnd, kMalformed };

// Reads one message, blocking: kEnd when the connection ended (or failed) between
// messages, kMalformed for an unknown type, a body over its bound or an end inside a
// message. Any descriptor that comes with another message type is closed. The only
// descriptors accepted are those of a framebuffer message.
ReadResult ReadMessage(int fd, Message* out);
// Writes one whole message (with one descriptor when passed_fd >= 0); false on failure,
// and when the peer took no more bytes for timeout_ms (0: no limit; the message is then cut
// and the connection unusable). Never raises SIGPIPE.
bool WriteMessage(int fd, std::span<const uint8_t> message, int passed_fd = -1,
                  uint32_t timeout_ms = 0);

}  // namespace platform::window::lend
