// The control's snapshot parts: the PNG encoder, the sinks that write the PNG to a file or
// post it to a web server through the browser, and the navigation packet in which the
// engine server hands such a post to the control.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/host/snapshot.h"

namespace plenar {

// What a snapshot posting to a web server needs of the control: the navigation happens on
// the control's thread, so the sink only queues it.
class CHostNavigator {
 public:
  virtual ~CHostNavigator() = default;
  // Queues a navigation of frame `target` to `url` with `data` as POST data; false when it
  // could not be queued.
  virtual bool PostNavigateRequest(const char* url, const char* target, const uint8_t* data,
                                   size_t size) = 0;
};

// The frame as an 8-bit RGB PNG (the top byte of each pixel dropped). False for an empty
// frame or when libpng fails (out of memory included); `out` is then left empty.
bool EncodeSnapshotPng(const CFrameImage& frame, std::vector<uint8_t>* out);

class CSnapshotPngEncoder : public CSnapshotEncoder {
 public:
  bool Encode(const CFrameImage& frame, std::vector<uint8_t>* out) override {
    return EncodeSnapshotPng(frame, out);
  }
};

// Posts the bytes to an "http:" URL (any case) through the host; any other URL, https
// included, is refused and nothing is sent.
class CSnapshotHttpSink : public CSnapshotSink {
 public:
  // The host must outlive the sink (the player that runs it is closed before the control
  // goes).
  CSnapshotHttpSink(CHostNavigator* host, std::string url, std::string target)
      : host_(host), url_(std::move(url)), target_(std::move(target)) {}
  bool Send(const uint8_t* data, size_t size) override;

 private:
  CHostNavigator* host_;
  std::string url_;
  std::string target_;
};

// Writes the bytes to a file; a file that could not be written whole is deleted.
class CSnapshotFileSink : public CSnapshotSink {
 public:
  explicit CSnapshotFileSink(std::string path) : path_(std::move(path)) {}
  bool Send(const uint8_t* data, size_t size) override;

 private:
  std::string path_;
};

// A navigation with post data as the engine server sends it:
//   url NUL  target NUL  u32 n (little-endian)  n bytes
struct NavigationPacket {
  std::string url;
  std::string target;
  std::vector<uint8_t> data;
};
std::optional<NavigationPacket> ParseNavigationPacket(std::span<const uint8_t> packet);
std::vector<uint8_t> MakeNavigationPacket(const NavigationPacket& packet);

}  // namespace plenar
