// A render device's own copy of a texture bitmap (the card's texture for the accelerated
// device; the software device samples bitmaps directly and makes none). Bitmaps hold one
// reference to the device texture bound to them and release it when they are destroyed
// or rebound; the device's texture manager holds another.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/format/chunk_object.h"

namespace plenar {

class CTextureBitmap;

class CDeviceTexture : public CChunkObject {
 public:
  // No references, never uploaded, not loaded.
  CDeviceTexture() = default;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a reference; the texture deletes itself when the count reaches 0 or less (so a
  // fresh texture released once is deleted too). Returns the new count.
  int Release() {
    const int count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count <= 0) delete this;
    return count;
  }
  int GetRefCount() const { return refs_.load(std::memory_order_relaxed); }
  // Whether the device copy exists; a bitmap drops a bound texture that is not valid.
  bool IsValid() const { return loaded_.load(std::memory_order_acquire); }

  // Makes or refreshes the device copy from the source bitmap.
  virtual bool Upload() = 0;
  // Drops the device copy.
  virtual void ReleaseTexture() = 0;

  CTextureBitmap* GetSource() const { return source_; }
  void SetSource(CTextureBitmap* source) { source_ = source; }
  // The source's change counter at the last successful upload; -1 for never.
  int32_t GetUploadedChange() const { return uploaded_change_; }

 protected:
  void SetLoaded(bool loaded) { loaded_.store(loaded, std::memory_order_release); }
  void SetUploadedChange(int32_t change) { uploaded_change_ = change; }

 private:
  CTextureBitmap* source_ = nullptr;  // not owned
  int32_t uploaded_change_ = -1;
  std::atomic<bool> loaded_{false};
  std::atomic<int> refs_{0};
};

}  // namespace plenar
