// Texture bitmaps: named blocks of 32-bit pixels that meshes, sprites, overlays, tooltips
// and script surfaces draw with, and the texture list under which a file's bitmaps stand.
//
// Pixel word: 0xAARRGGBB (in memory blue, green, red, alpha), row 0 first, no gap between
// rows. Every image class of the object file derives from CTextureBitmap (tag "TXTB") and
// decodes its chunk into the pixels; the image classes live with rendering.
//
// Threads: a loader thread fills the pixels while the renderer may read them. The pixel
// block is allocated (zero-filled) before the first row is stored and never moves; new
// content is announced through message 1002 and the change counter, which device textures
// compare with the value they last uploaded. The counter and the block pointer are atomic.
//
// Lifetime: a bitmap being destroyed first clears the references that users outside its
// content hold (CTextureRef), then has its owner announce kMsgDetached about it, so that
// overlay items and materials drop their bindings, then releases its device texture.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "player/format/allocation_hook.h"
#include "player/format/chunk_object.h"

namespace plenar {

class CDeviceTexture;
class CTextureLevels;

inline constexpr uint32_t kTagTextureBitmap = MakeTag("TXTB");
inline constexpr uint32_t kTagTextureList = MakeTag("TXTR");

// The image classes' tags.
inline constexpr uint32_t kTagImage8 = MakeTag("CIMG");
inline constexpr uint32_t kTagImageGrey8 = MakeTag("CIG8");
inline constexpr uint32_t kTagImage24 = MakeTag("CI24");
inline constexpr uint32_t kTagImage32 = MakeTag("CI32");
inline constexpr uint32_t kTagImageWavelet = MakeTag("WAVL");
inline constexpr uint32_t kTagPicture = MakeTag("CIPR");

// Images read from files are at most this wide and high.
inline constexpr int32_t kMaxImageSide = 16384;

// A heap block of pixel words, charged to the load that makes it like any allocation.
struct PixelFree {
  void operator()(uint32_t* pixels) const { FreeBlock(pixels); }
};
using PixelBlock = std::unique_ptr<uint32_t[], PixelFree>;

// count zero-filled words; null for 0 or when memory runs out.
PixelBlock AllocatePixels(size_t count);
// A copy of width x height words; null when the product is not positive, pixels is null
// or memory runs out.
PixelBlock DuplicatePixels(int32_t width, int32_t height, const uint32_t* pixels);
// count 3-byte pixels to 4-byte pixels, bytes in the same order, the fourth byte 255.
void RgbToRgba(size_t count, const uint8_t* source, uint8_t* target);
// The first three bytes of count 4-byte pixels.
void RgbaToRgb(size_t count, const uint8_t* source, uint8_t* target);
// Pixels whose red, green and blue differ from the key's become opaque (alpha 255).
void ApplyColourKey(std::span<uint32_t> pixels, uint32_t key);

class CTextureRef;

class CTextureBitmap : public CChunkObject {
 public:
  // Tag "TXTB", chunk flag 1, no size, name or pixels, change counter 0.
  CTextureBitmap();
  // Takes the block of width x height pixels; change counter 1.
  CTextureBitmap(int32_t width, int32_t height, PixelBlock pixels);
  ~CTextureBitmap() override;

  // On kMsgChanged the bitmap announces kMsgContentChanged about itself. Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;
  // The name: materials, overlays and particle systems wait for their textures by it.
  const char* NoticeName() const override { return GetName(); }
  // The pixel block, null while there is none. Image classes may do work here (rebuild
  // pixels, end a progressive load).
  virtual uint32_t* GetPixels();
  // The copy of a generated picture, with its generator run once; null for bitmaps
  // whose pixels are their content (CopyImageObject copies those as 32-bit images).
  virtual std::unique_ptr<CTextureBitmap> CopyGenerated();

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  // The name, or null when there is none.
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // Stores a copy; null changes nothing.
  void SetName(const char* name);
  // Bytes the pixel block holds after its width x height pixels (a light map keeps its
  // intensity table there); 0 for ordinary images.
  int32_t GetTrailingBytes() const { return trailing_bytes_; }
  void SetTrailingBytes(int32_t bytes) { trailing_bytes_ = bytes > 0 ? bytes : 0; }
  uint8_t GetFormat() const { return format_; }
  void SetFormat(uint8_t format) { format_ = format; }

  // Any thread: the pixels changed (the counter moves by one).
  void MarkChanged() { change_count_.fetch_add(1, std::memory_order_acq_rel); }
  int32_t GetChangeCount() const { return change_count_.load(std::memory_order_acquire); }

  // The bound device texture; one that is no longer valid is released and unbound first,
  // and null is returned.
  CDeviceTexture* GetDeviceTexture();
  // Releases the bound texture and binds this one with a reference of its own (null
  // unbinds).
  void SetDeviceTexture(CDeviceTexture* texture);

  // What the devices sample this bitmap from (CTextureLevels): made on first use and
  // again once the pixels, their block or the size changed; null without pixels or memory.
  // A holder may go on sampling what it was given until it asks again.
  std::shared_ptr<const CTextureLevels> GetSampledLevels();

  // The word at row y, column x, each masked with the highest power of two not above the
  // side, minus one: power-of-two sizes wrap (negative coordinates too), other sizes only
  // reach their first 2^k columns or rows. 0 without pixels.
  uint32_t GetTexel(int32_t x, int32_t y) const;
  // GetTexel at (trunc(u * width), trunc(v * height)).
  uint32_t SampleTexel(float u, float v) const;
  // Pixels whose red, green and blue differ from the key's become opaque (alpha 255).
  void ApplyColourKey(uint32_t key);

  // Gives a bitmap without pixels its size and block; false (nothing changes) when it
  // has pixels already. The change counter is left as it is.
  bool AdoptPixels(int32_t width, int32_t height, PixelBlock pixels);

 protected:
  // The block as it is, without the work GetPixels may do.
  uint32_t* PixelData() const { return pixels_.load(std::memory_order_acquire); }
  bool HasPixels() const { return PixelData() != nullptr; }
  void SetSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }
  // Publishes a block for the current size; an earlier block is freed.
  void SetPixelBlock(PixelBlock pixels);
  void ClearName() { name_.reset(); }

 private:
  friend class CTextureRef;
  // The cell that references read; made on first use, cleared by the destructor. Null
  // when memory runs out.
  std::shared_ptr<std::atomic<CTextureBitmap*>> ReferenceCell();

  std::shared_ptr<std::atomic<CTextureBitmap*>> reference_cell_;
  uint8_t format_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t trailing_bytes_ = 0;
  std::optional<std::string> name_;
  std::atomic<uint32_t*> pixels_{nullptr};  // owned; freed with FreeBlock
  std::atomic<int32_t> change_count_{0};
  CDeviceTexture* device_texture_ = nullptr;
  // GetSampledLevels' levels and what they were made from.
  std::mutex levels_lock_;
  std::shared_ptr<const CTextureLevels> levels_;
  const uint32_t* levels_block_ = nullptr;
  int32_t levels_width_ = 0, levels_height_ = 0, levels_change_ = 0;
};

// A bitmap held by a user that neither owns it nor shares its content (a sprite shows
// bitmaps of any content, or of none): it reads null once the bitmap is destroyed,
// whoever destroys it. Copies share the bitmap.
class CTextureRef {
 public:
  CTextureRef() = default;
  explicit CTextureRef(CTextureBitmap* bitmap) { Reset(bitmap); }

  // The bitmap; null for none, once it is destroyed, or when memory ran out on Reset.
  CTextureBitmap* Get() const { return cell_ ? cell_->load(std::memory_order_acquire) : nullptr; }
  // Refers to the bitmap instead (null: to none).
  void Reset(CTextureBitmap* bitmap = nullptr) {
    cell_ = bitmap ? bitmap->ReferenceCell() : nullptr;
  }

 private:
  std::shared_ptr<std::atomic<CTextureBitmap*>> cell_;
};

// A copy of an image object by its class: images of "CIG8", "CI24", "CI32", "CIMG" and
// "WAVL" become a new 32-bit image ("CI32", made through the class registry) with the same
// name, size and a copy of the pixels; a "CIPR" picture makes its own copy
// (CopyGenerated). Null for any other class, or when the copy cannot be made.
std::unique_ptr<CTextureBitmap> CopyImageObject(CChunkObject* image);

// The container under which a file's texture bitmaps stand (tag "TXTR", priority 100,
// chunk flag 1). Its chunk is a child list in every format version; it writes nothing.
class CTextureList : public CChunkObject {
 public:
  CTextureList();
  // Reads the child list; true when the stream is still ok.
  bool Read(CChunkStream& stream) override;
};

}  // namespace plenar
