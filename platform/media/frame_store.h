// The last video frame, handed in by a streaming thread and read by the UI thread as the
// bottom-up RGB32 picture the grabber gives out. No GStreamer type appears here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform::media {

class FrameStore {
 public:
  // Keeps a copy of a top-down frame of B, G, R, x pixels whose rows lie `stride` bytes
  // apart in `size` bytes; `stream_ns` is its start in stream time (negative: unknown).
  // A frame too short for its rows, or of a size out of range, is dropped. Thread-safe.
  void Put(int32_t width, int32_t height, const uint8_t* pixels, size_t stride, size_t size,
           int64_t stream_ns);
  void Clear();

  // Byte size of the frame held as bottom-up RGB32; false when none.
  bool Size(size_t* size) const;
  // Copies the frame bottom row first, pixels B, G, R, 0, at most *size bytes; sets *size
  // to the bytes copied. False when no frame is held.
  bool CopyBottomUp(size_t* size, uint8_t* buffer) const;
  // The held frame's start in stream time; false when none or unknown.
  bool StreamTime(int64_t* stream_ns) const;
  // Frames put so far: a painter repaints when it changes.
  uint64_t Serial() const;
  // Waits (bounded) until a frame later than `serial` is put; false when none came.
  bool WaitPast(uint64_t serial, std::chrono::milliseconds timeout) const;
  // The frame stretched nearest-neighbour to width x height, top row first, as 0x00RRGGBB
  // words; false when no frame is held or a side is not positive.
  bool Scale(int32_t width, int32_t height, std::vector<uint32_t>* out) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable put_;
  std::vector<uint8_t> rows_;  // top-down, width * 4 bytes a row
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t stream_ns_ = -1;
  bool held_ = false;
  uint64_t serial_ = 0;
};

}  // namespace platform::media
