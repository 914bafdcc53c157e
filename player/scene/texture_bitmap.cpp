/*
 * Keeps a block of 32-bit pixels together with what is derived from it: a reference-counted device
 * texture and a cached set of sampling levels. Blocks arrive as PixelBlock and end up in an atomic
 * pointer that the bitmap frees itself, on replacement or destruction. Texel lookups wrap
 * coordinates by masking, and GetSampledLevels rebuilds its cache when the block, size or change
 * count differs. CopyImageObject builds on the same pieces to turn an image object into an
 * independent 32-bit bitmap.
 */
#include "player/scene/texture_bitmap.h"

#include <bit>
#include <cstring>
#include <new>

#include "player/device/device_texture.h"
#include "player/device/float_bits.h"
#include "player/device/texture_levels.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/java_object_hook.h"

namespace plenar {

PixelBlock AllocatePixels(size_t count) {
  // The limit keeps the multiplication by 4 from wrapping round to a small size that the caller
  // would then overrun.
  if (count == 0 || count > SIZE_MAX / sizeof(uint32_t)) return nullptr;
  return PixelBlock(static_cast<uint32_t*>(AllocateBlock(count * sizeof(uint32_t), true)));
}

PixelBlock DuplicatePixels(int32_t width, int32_t height, const uint32_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return nullptr;
  // Both sides are widened first, since 65536 x 65536 does not fit int32_t.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  PixelBlock copy(static_cast<uint32_t*>(AllocateBlock(count * sizeof(uint32_t), false)));
  if (copy) std::memcpy(copy.get(), pixels, count * sizeof(uint32_t));
  return copy;
}

void RgbToRgba(size_t count, const uint8_t* source, uint8_t* target) {
  // The buffers must not start at the same address: pixel 0 writes four bytes, and the fourth
  // would land on the first byte of source pixel 1.
  for (size_t i = 0; i < count; ++i, source += 3, target += 4) {
    target[0] = source[0];
    target[1] = source[1];
    target[2] = source[2];
    target[3] = 255;
  }
}

void RgbaToRgb(size_t count, const uint8_t* source, uint8_t* target) {
  for (size_t i = 0; i < count; ++i, source += 4, target += 3) {
    target[0] = source[0];
    target[1] = source[1];
    target[2] = source[2];
  }
}

CTextureBitmap::CTextureBitmap() {
  SetTag(kTagTextureBitmap);
  SetFlag(1);
}

CTextureBitmap::CTextureBitmap(int32_t width, int32_t height, PixelBlock pixels)
    : CTextureBitmap() {
  SetSize(width, height);
  SetPixelBlock(std::move(pixels));
  change_count_.store(1, std::memory_order_relaxed);
}

CTextureBitmap::~CTextureBitmap() {
  ReportJavaObjectGone(this);
  // Holders share ownership of the cell, so it outlives the bitmap and reads null from here on.
  if (reference_cell_) reference_cell_->store(nullptr, std::memory_order_release);
  // Users that bound this bitmap by pointer drop it before it goes.
  if (CContentBase* owner = GetOwner()) {
    // Sent while pixels and device texture are still in place; both are let go only below.
    owner->NotifyListeners(this, kMsgDetached, 0, reinterpret_cast<MessageArg>(this));
  }
  SetDeviceTexture(nullptr);
  FreeBlock(pixels_.load(std::memory_order_relaxed));
}

// The cell is made on first demand and shared by later callers. When memory runs out the result is
// null and a later call tries again.
std::shared_ptr<std::atomic<CTextureBitmap*>> CTextureBitmap::ReferenceCell() {
  if (!reference_cell_) {
    try {
      reference_cell_ = std::make_shared<std::atomic<CTextureBitmap*>>(this);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return reference_cell_;
}

int CTextureBitmap::HandleMessage(int id, MessageArg, MessageArg, CChunkObject*) {
  // Translates a change message into a content-changed notice for this bitmap's own subscribers;
  // other ids have no effect.
  if (id == kMsgChanged) NotifySubscribers(kMsgContentChanged, 0, 0);
  return 0;
}

uint32_t* CTextureBitmap::GetPixels() { return PixelData(); }

std::unique_ptr<CTextureBitmap> CTextureBitmap::CopyGenerated() { return nullptr; }

void CTextureBitmap::SetName(const char* name) {
  // Null keeps the present name instead of clearing it.
  if (name) name_ = name;
}

CDeviceTexture* CTextureBitmap::GetDeviceTexture() {
  if (device_texture_ && !device_texture_->IsValid()) {
    CDeviceTexture* stale = device_texture_;
    // Cleared before Release, so nothing that Release sets off can find the stale texture through
    // this bitmap.
    device_texture_ = nullptr;
    stale->Release();
  }
  return device_texture_;
}

void CTextureBitmap::SetDeviceTexture(CDeviceTexture* texture) {
  // The new reference is taken before the old one is dropped. Setting the same texture again with
  // a count of 1 goes 1, 2, 1; the other order would reach 0 and destroy it.
  if (texture) texture->AddRef();
  CDeviceTexture* old = device_texture_;
  device_texture_ = texture;
  if (old) old->Release();
}

std::shared_ptr<const CTextureLevels> CTextureBitmap::GetSampledLevels() {
  uint32_t* pixels = width_ > 0 && height_ > 0 ? GetPixels() : nullptr;
  const int32_t change = GetChangeCount();
  std::lock_guard<std::mutex> hold(levels_lock_);
  // The block's address says nothing about pixels rewritten in place; for those only a different
  // change count leads to a rebuild. Callers still holding the earlier levels keep them alive
  // through their shared pointer.
  if (!levels_ || pixels != levels_block_ || width_ != levels_width_ ||
      height_ != levels_height_ || change != levels_change_) {
    levels_ = CTextureLevels::Make(pixels, width_, height_);
    levels_block_ = pixels;
    levels_width_ = width_;
    levels_height_ = height_;
    levels_change_ = change;
  }
  return levels_;
}

uint32_t CTextureBitmap::GetTexel(int32_t x, int32_t y) const {
  const uint32_t* pixels = PixelData();
  if (!pixels || width_ <= 0 || height_ <= 0) return 0;
  // Wrapping uses the largest power of two within each side. For width 100 that is 64 and the mask
  // is 63, so x = 70 reads column 6, x = -1 reads column 63, and columns 64 to 99 are not reached.
  // The row stride remains the full width.
  const uint32_t mask_x = std::bit_floor(static_cast<uint32_t>(width_)) - 1;
  const uint32_t mask_y = std::bit_floor(static_cast<uint32_t>(height_)) - 1;
  const size_t row = static_cast<uint32_t>(y) & mask_y;
  const size_t column = static_cast<uint32_t>(x) & mask_x;
  return pixels[row * static_cast<size_t>(width_) + column];
}

// Coordinates count in whole textures: u = 1.0 at width 64 gives column 64, which GetTexel wraps
// to 0.
uint32_t CTextureBitmap::SampleTexel(float u, float v) const {
  return GetTexel(TruncateToInt32(u * static_cast<float>(width_)),
                  TruncateToInt32(v * static_cast<float>(height_)));
}

void ApplyColourKey(std::span<uint32_t> pixels, uint32_t key) {
  for (uint32_t& pixel : pixels) {
    // The top byte is left out of the comparison. With key 0x00FF00FF, pixel 0x12FF00FF matches
    // and keeps its 0x12, while 0x00FF00FE becomes 0xFFFF00FE.
    if (((pixel ^ key) & 0x00FFFFFF) != 0) pixel |= 0xFF000000u;
  }
}

void CTextureBitmap::ApplyColourKey(uint32_t key) {
  uint32_t* pixels = PixelData();
  if (!pixels || width_ <= 0 || height_ <= 0) return;
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  plenar::ApplyColourKey(std::span<uint32_t>(pixels, count), key);
}

// Works only while the bitmap has no pixels. A refusal leaves size and block untouched, and the
// refused block goes with the argument.
bool CTextureBitmap::AdoptPixels(int32_t width, int32_t height, PixelBlock pixels) {
  if (HasPixels()) return false;
  SetSize(width, height);
  SetPixelBlock(std::move(pixels));
  return true;
}

void CTextureBitmap::SetPixelBlock(PixelBlock pixels) {
  trailing_bytes_ = 0;  // a new block carries nothing after its pixels unless said again
  // The old block is freed at once, so a pointer obtained earlier from GetPixels must not be used
  // after this.
  FreeBlock(pixels_.exchange(pixels.release(), std::memory_order_acq_rel));
}

std::unique_ptr<CTextureBitmap> CopyImageObject(CChunkObject* image) {
  if (!image) return nullptr;
  auto* bitmap = dynamic_cast<CTextureBitmap*>(image);
  for (uint32_t tag : {kTagImageGrey8, kTagImage24, kTagImage32, kTagImage8, kTagImageWavelet}) {
    if (!image->IsKindOf(tag)) continue;
    if (!bitmap) return nullptr;
    std::unique_ptr<CChunkObject> made = CClassRegistry::Instance().Create(kTagImage32);
    auto* copy = dynamic_cast<CTextureBitmap*>(made.get());
    if (!copy) return nullptr;
    // Both pointers name the same object; made lets go only after the cast has succeeded, so each
    // earlier return still deletes it.
    made.release();
    std::unique_ptr<CTextureBitmap> result(copy);
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    PixelBlock pixels = DuplicatePixels(width, height, bitmap->GetPixels());
    // Reached when the source has a size but its pixels were absent or could not be duplicated;
    // the copy then gets a block of its own of that size.
    if (!pixels && width > 0 && height > 0) {
      pixels = AllocatePixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    result->SetName(bitmap->GetName());
    result->AdoptPixels(width, height, std::move(pixels));
    return result;
  }
  // Pictures are not copied from stored pixels here; CopyGenerated decides, and its base version
  // gives null.
  if (image->IsKindOf(kTagPicture) && bitmap) return bitmap->CopyGenerated();
  return nullptr;
}

CTextureList::CTextureList() {
  SetTag(kTagTextureList);
  SetPriority(100);
  SetFlag(1);
}

bool CTextureList::Read(CChunkStream& stream) {
  ReadChildren(stream);
  return stream.status() == StreamStatus::kOk;
}

}  // namespace plenar
