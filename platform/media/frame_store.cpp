/*
 * Keeps one frame, packed without row gaps, behind a mutex that each method takes for its whole
 * access, so a reader copies from a single frame. Put replaces the frame, raises the serial and
 * wakes waiters; the readers copy it out bottom-up or scaled. Clear drops the frame but leaves the
 * serial alone, so a serial read earlier can still be passed to WaitPast.
 */
#include "platform/media/frame_store.h"

#include <algorithm>
#include <cstring>

namespace platform::media {
namespace {

constexpr int32_t kMaxSide = 16384;

}  // namespace

void FrameStore::Put(int32_t width, int32_t height, const uint8_t* pixels, size_t stride,
                     size_t size, int64_t stream_ns) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !pixels) return;
  const size_t row = static_cast<size_t>(width) * 4;
  // The last row needs no gap after it: 2 x 3 pixels at stride 12 need 12 * 2 + 8 = 32 bytes. The
  // height is already known to be positive, so height - 1 cannot wrap.
  if (stride < row || size < stride * (height - 1) + row) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_.resize(row * height);
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(&rows_[y * row], pixels + static_cast<size_t>(y) * stride, row);
    width_ = width;
    height_ = height;
    stream_ns_ = stream_ns;
    held_ = true;
    ++serial_;
  }
  // Notifying after the lock is released lets a woken waiter take the mutex at once.
  put_.notify_all();
}

void FrameStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_.clear();
  width_ = height_ = 0;
  stream_ns_ = -1;
  held_ = false;
}

bool FrameStore::Size(size_t* size) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!held_) return false;
  *size = rows_.size();
  return true;
}

bool FrameStore::CopyBottomUp(size_t* size, uint8_t* buffer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!held_) return false;
  const size_t row = static_cast<size_t>(width_) * 4;
  // The frame may have changed since the caller asked Size, so the copy is bounded by both the
  // caller's room and the frame now held.
  const size_t limit = std::min(*size, rows_.size());
  size_t written = 0;
  for (int32_t y = height_ - 1; y >= 0 && written < limit; --y) {
    const size_t n = std::min(row, limit - written);
    // Each pass starts after whole rows, so dst begins on a pixel and offsets 3, 7 and so on are
    // padding even when n cuts the row short.
    uint8_t* dst = buffer + written;
    std::memcpy(dst, &rows_[y * row], n);
    // The fourth byte is padding in the source and must read 0.
    for (size_t x = 3; x < n; x += 4) dst[x] = 0;
    written += n;
  }
  *size = written;
  return true;
}

bool FrameStore::StreamTime(int64_t* stream_ns) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!held_ || stream_ns_ < 0) return false;
  *stream_ns = stream_ns_;
  return true;
}

uint64_t FrameStore::Serial() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serial_;
}

bool FrameStore::WaitPast(uint64_t serial, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested under the lock before any waiting, so a frame put between the caller's
  // Serial and this call is not missed.
  return put_.wait_for(lock, timeout, [&] { return serial_ > serial; });
}

bool FrameStore::Scale(int32_t width, int32_t height, std::vector<uint32_t>* out) const {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!held_) return false;
  out->resize(static_cast<size_t>(width) * height);
  const size_t row = static_cast<size_t>(width_) * 4;
  for (int32_t y = 0; y < height; ++y) {
    // The source pixel whose centre is nearest the target pixel's centre.
    const int64_t sy = (2 * static_cast<int64_t>(y) + 1) * height_ / (2 * height);
    const uint8_t* src = &rows_[sy * row];
    uint32_t* dst = out->data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      // Going from 16 to 48 pixels wide, x = 0 gives 16 / 96 = 0 and x = 47 gives 95 * 16 / 96 =
      // 15, so the index stays inside the row.
      const uint8_t* p = src + ((2 * static_cast<int64_t>(x) + 1) * width_ / (2 * width)) * 4;
      // Bytes 20, 102, 200 become 0x00C86614; the source's padding byte is left out.
      dst[x] = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
  }
  return true;
}

}  // namespace platform::media
