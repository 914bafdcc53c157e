/*
 * Keeps a device texture in step with its bitmap through a bounded retry loop.
 */
#include "player/device/device_texture.h"

namespace plenar {

bool CDeviceTexture::EnsureUploaded() {
  // Read before uploading, so a change made during the upload still differs at the next call.
  const int32_t change = SourceChange();
  if (change == uploaded_change_) return true;
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (Upload()) {
      uploaded_change_ = change;
      return true;
    }
    if (attempt < kAttempts && manager_) manager_->EvictOldest(this);
  }
  return false;
}

}  // namespace plenar
