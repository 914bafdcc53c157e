/*
 * Copies a drawn frame into packed pixels and hands snapshot requests from one thread to another.
 * A request enters through SetPending, becomes active in Activate and leaves with TakeActive. Both
 * slots share one mutex, and a taken request belongs to the caller, so Run encodes and sends with
 * no slot lock held.
 */
#include "player/host/snapshot.h"

#include <cstring>

namespace plenar {

CFrameImage::CFrameImage(const void* pixels, int32_t pitch, int32_t width, int32_t height) {
  // The pitch is in bytes: 12 gives 12 / 4 = 3 pixels, enough for a width of 2, while 4 gives 1
  // and leaves the image empty. A negative pitch fails here too.
  if (!pixels || width <= 0 || height <= 0 || pitch / 4 < width) return;
  width_ = width;
  height_ = height;
  pixels_.resize(static_cast<size_t>(width) * height);
  const auto* row = static_cast<const uint8_t*>(pixels);
  for (int32_t y = 0; y < height; ++y, row += pitch) {
    uint32_t* out = &pixels_[static_cast<size_t>(y) * width];
    std::memcpy(out, row, static_cast<size_t>(width) * 4);
    for (int32_t x = 0; x < width; ++x) out[x] &= 0x00FFFFFFu;
  }
}

bool CSnapshotRequest::Run(const CFrameImage& frame) {
  if (!encoder_ || !sink_) return false;
  std::vector<uint8_t> data;
  if (!encoder_->Encode(frame, &data)) return false;
  return sink_->Send(data.data(), data.size());
}

bool CSnapshotSlots::SetPending(std::unique_ptr<CSnapshotRequest> request) {
  std::lock_guard lock(lock_);
  if (pending_ || !request) return false;
  pending_ = std::move(request);
  return true;
}

bool CSnapshotSlots::Activate() {
  std::lock_guard lock(lock_);
  if (!pending_ || active_) return false;
  active_ = std::move(pending_);
  return true;
}

std::unique_ptr<CSnapshotRequest> CSnapshotSlots::TakeActive() {
  std::lock_guard lock(lock_);
  return std::move(active_);
}

void CSnapshotSlots::PutBackActive(std::unique_ptr<CSnapshotRequest> request) {
  std::lock_guard lock(lock_);
  // If another request became active meanwhile, that one stays and the one given back is destroyed
  // on return.
  if (!active_) active_ = std::move(request);
}

bool CSnapshotSlots::HasPending() {
  std::lock_guard lock(lock_);
  return pending_ != nullptr;
}

}  // namespace plenar
