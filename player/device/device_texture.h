// A render device's own copy of a texture bitmap (the card's texture for the accelerated
// device; the software device samples bitmaps directly and makes none). Bitmaps hold one
// reference to the device texture bound to them and release it when they are destroyed
// or rebound; the device's texture manager holds another.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/format/chunk_object.h"

namespace plenar {

class CDeviceTexture;
class CTextureBitmap;

// The part of a device that keeps its textures and frees card memory when an upload
// fails.
class CDeviceTextureManager {
 public:
  // Drops the least recently used texture other than keep (the one whose upload is being
  // retried: it is still bound and must stay listed so that the device frees it).
  virtual void EvictOldest(const CDeviceTexture* keep) = 0;

 protected:
  ~CDeviceTextureManager() = default;
};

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

  // Brings the device copy up to date with the bitmap: nothing when its change counter
  // has not moved since the last upload, else up to three uploads, the manager evicting
  // its oldest texture after each failure but the last. False after three failures (the
  // next call tries again).
  bool EnsureUploaded();

  // Makes or refreshes the device copy from the source bitmap.
  virtual bool Upload() = 0;
  // Drops the device copy.
  virtual void ReleaseTexture() = 0;

  CTextureBitmap* GetSource() const { return source_; }
  void SetSource(CTextureBitmap* source) { source_ = source; }
  // The source's change counter at the last successful upload; -1 for never.
  int32_t GetUploadedChange() const { return uploaded_change_; }
  CDeviceTextureManager* GetManager() const { return manager_; }
  void SetManager(CDeviceTextureManager* manager) { manager_ = manager; }
  // The device copy's size (powers of two), its mipmap levels, and whether the bitmap
  // fills it exactly.
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetLevels() const { return levels_; }
  bool IsExactSize() const { return exact_size_; }

 protected:
  // The source bitmap's change counter now.
  virtual int32_t SourceChange() const = 0;
  void SetSize(int width, int height, int levels, bool exact) {
    width_ = width;
    height_ = height;
    levels_ = levels;
    exact_size_ = exact;
  }
  void SetLoaded(bool loaded) { loaded_.store(loaded, std::memory_order_release); }
  void SetUploadedChange(int32_t change) { uploaded_change_ = change; }

 private:
  CTextureBitmap* source_ = nullptr;          // not owned
  CDeviceTextureManager* manager_ = nullptr;  // not owned
  int32_t uploaded_change_ = -1;
  std::atomic<bool> loaded_{false};
  std::atomic<int> refs_{0};
  int width_ = 0;
  int height_ = 0;
  int levels_ = 0;
  bool exact_size_ = false;
};

}  // namespace plenar
