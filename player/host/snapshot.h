// Snapshots of a drawn frame: a request pairs an encoder (the frame to bytes) with a sink
// (the bytes to a file or a web server). The player keeps at most one pending request,
// runs it on the engine thread right after the frame it asked for was drawn, and deletes
// it. Encoders and sinks are the control's; this unit holds the frame copy and the request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plenar {

// A frame as packed 0x00RRGGBB pixels, row after row.
class CFrameImage {
 public:
  // Copies `height` rows of `width` 32-bit pixels, `pitch` bytes apart, from `pixels`
  // (the top byte of each pixel is dropped). An empty image for a null source or a size
  // that is not positive, or a pitch shorter than a row.
  CFrameImage(const void* pixels, int32_t pitch, int32_t width, int32_t height);

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  const std::vector<uint32_t>& GetPixels() const { return pixels_; }
  bool IsEmpty() const { return pixels_.empty(); }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint32_t> pixels_;
};

class CSnapshotEncoder {
 public:
  virtual ~CSnapshotEncoder() = default;
  // The frame's encoded bytes; false when it cannot be encoded.
  virtual bool Encode(const CFrameImage& frame, std::vector<uint8_t>* out) = 0;
};

class CSnapshotSink {
 public:
  virtual ~CSnapshotSink() = default;
  virtual bool Send(const uint8_t* data, size_t size) = 0;
};

class CSnapshotRequest {
 public:
  CSnapshotRequest(std::unique_ptr<CSnapshotEncoder> encoder, std::unique_ptr<CSnapshotSink> sink)
      : encoder_(std::move(encoder)), sink_(std::move(sink)) {}
  // Encodes the frame and sends the bytes: the sink's answer, false when encoding failed
  // (nothing is sent then).
  bool Run(const CFrameImage& frame);

 private:
  std::unique_ptr<CSnapshotEncoder> encoder_;
  std::unique_ptr<CSnapshotSink> sink_;
};

// The player's request slots: one pending (queued by the control's thread), one active
// (taken by the engine thread for the frame it is about to draw).
class CSnapshotSlots {
 public:
  // False, and the request is dropped, while another one is pending.
  bool SetPending(std::unique_ptr<CSnapshotRequest> request);
  // Makes the pending request active when none is; true when that happened.
  bool Activate();
  // Takes the active request (null when none).
  std::unique_ptr<CSnapshotRequest> TakeActive();
  // Makes a taken request active again, for the next frame, when none is.
  void PutBackActive(std::unique_ptr<CSnapshotRequest> request);
  bool HasPending();

 private:
  std::mutex lock_;
  std::unique_ptr<CSnapshotRequest> pending_;
  std::unique_ptr<CSnapshotRequest> active_;
};

}  // namespace plenar
