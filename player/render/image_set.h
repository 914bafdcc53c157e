// Image sets: one picture in several sizes and colour depths, each a pointer image (a
// colour bitmap, a 1-bit mask and a hotspot). The engine keeps the image sets of its
// object in a CImageSetList read from the interactivity object's "72SS" chunk; the host
// makes its mouse pointers from them.
//
//   "72SS"   a list of "72SB" chunks (others skipped) until "END "
//   "72SB"   one image set: chunks until "END "
//     "72Sb"   string name, i32 id
//     "72Ss"   a list of "72ST" chunks, each one pointer image, until "END "
//   "72ST"   one pointer image: chunks until "END ", "72St" first
//     "72St"   i32 width, i32 height, u8 kind (1 two-colour, 2 RGB), string name
//     "72SX"   the colour bitmap's chunk ("72SM" for kind 1, "72SC" for kind 2)
//     "72SA"   the mask's chunk ("72SM")
//     "72SH"   i32 hotspot x, i32 hotspot y
//   "72SC"   i32 width, i32 height, width x height x 3 bytes (blue, green, red)
//   "72SM"   i32 width, i32 height, height x ceil(width / 8) + 1 bytes, the leftmost
//            pixel in the top bit; bit 1 is transparent
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/format/list_index.h"
#include "player/format/object_list.h"

namespace plenar {

class CChunkStream;
class CMaskBitmap;
class CSceneEngine;

// A colour (bytes 0, 1, 2 of a 0x00RRGGBB word) and how many pixels have it.
struct CColourCount {
  uint32_t colour = 0;
  uint32_t count = 0;
  bool operator==(const CColourCount&) const = default;
};

// 1 for at most 2 colours, 4 for at most 16, 8 for at most 256, else 24.
int16_t BitsForColourCount(uint32_t colours);

class CCursorBitmap {
 public:
  virtual ~CCursorBitmap() = default;
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  const std::vector<uint8_t>& GetData() const { return data_; }
  // The number of distinct colours, counted again after a change.
  uint32_t GetColourCount();
  // Reads the bitmap's own chunk from a list of chunks; false when the stream has
  // failed or the chunk's size differs from the bitmap's.
  bool Read(CChunkStream& stream);
  // Writes what Read takes: the bitmap's own chunk and "END ".
  void Write(CChunkStream& stream) const;

  // Every pixel becomes the nearest colour of the list (Euclidean over the three bytes,
  // the earlier of equals); nothing for an empty list or a mask.
  virtual void MapToColours(const std::vector<CColourCount>& colours) {}
  // Leaves at most `max` colours; nothing for a mask.
  virtual void ReduceColours(uint32_t max) {}
  // A new size. Shrinking averages blocks of f x f source pixels, f the whole factor that
  // fits the larger ratio, leaving out what `mask` (of the old size) marks transparent;
  // growing copies and fills the new area with black (colour) or transparency (mask).
  // `mask` may be this bitmap.
  virtual void Resize(int32_t width, int32_t height, const CMaskBitmap& mask) = 0;

 protected:
  CCursorBitmap(uint32_t tag, int32_t width, int32_t height, size_t size);
  virtual uint32_t CountColours() const = 0;

  uint32_t tag_;
  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> data_;
  uint32_t colours_ = 0;
  bool colours_stale_ = true;
};

// Three bytes a pixel.
class CRgbBitmap : public CCursorBitmap {
 public:
  CRgbBitmap(int32_t width, int32_t height);
  // Bytes 0, 1, 2 of the colour word; nothing outside.
  void SetPixel(int32_t x, int32_t y, uint32_t colour);
  uint32_t GetPixel(int32_t x, int32_t y) const;

  // The distinct colours in the order they are first met (rows, then columns), counted.
  std::vector<CColourCount> CountColourList() const;
  void MapToColours(const std::vector<CColourCount>& colours) override;
  // 2 colours: a black-and-white ordered dither. Otherwise the `max` most frequent colours
  // stay and every pixel takes the nearest of them. Nothing when there are no more than
  // `max` colours already. Pointer images are reduced after they were fitted to the cursor
  // size, so the colours to rank are few.
  void ReduceColours(uint32_t max) override;
  void Resize(int32_t width, int32_t height, const CMaskBitmap& mask) override;

 protected:
  uint32_t CountColours() const override;
};

// One bit a pixel, rows of ceil(width / 8) bytes and one spare byte.
class CMaskBitmap : public CCursorBitmap {
 public:
  CMaskBitmap(int32_t width, int32_t height);
  void SetPixel(int32_t x, int32_t y, uint32_t colour);
  uint32_t GetPixel(int32_t x, int32_t y) const;
  int32_t GetStride() const { return (width_ + 7) / 8; }
  bool IsTransparent(int32_t x, int32_t y) const { return GetPixel(x, y) != 0; }
  // Shrinking: a bit is opaque when some pixel of its block is opaque both in `mask` and
  // here.
  void Resize(int32_t width, int32_t height, const CMaskBitmap& mask) override;

 protected:
  uint32_t CountColours() const override { return 2; }
};

class CCursorImage : public CListNode {
 public:
  // Pointer images are at most this wide and high.
  static constexpr int32_t kMaxSize = 4096;

  CCursorImage() = default;
  ~CCursorImage() override = default;

  // Makes the mask and, for kind 1 a mask, for kind 2 an RGB bitmap as colour image;
  // hotspot (0, 0).
  void Create(int32_t width, int32_t height, uint8_t kind);
  // Reads the chunks of one "72ST" entry. False when the stream has failed, when the
  // size is not positive or above kMaxSize, or when the pixels cannot fit in what
  // remains of the entry.
  bool Read(CChunkStream& stream);
  // Writes the chunks Read takes: "72St", the colour image's "72SX" (kinds 1 and 2), the
  // mask's "72SA", "72SH" and "END ". False for an image never created.
  bool Write(CChunkStream& stream) const;

  int32_t GetWidth() const { return colour_ ? colour_->GetWidth() : 0; }
  int32_t GetHeight() const { return colour_ ? colour_->GetHeight() : 0; }
  int16_t GetBitsPerPixel() const;
  uint8_t GetKind() const { return kind_; }
  CCursorBitmap* GetColourImage() const { return colour_.get(); }
  CMaskBitmap* GetMask() const { return mask_.get(); }
  int32_t GetHotspotX() const { return hotspot_x_; }
  int32_t GetHotspotY() const { return hotspot_y_; }
  void SetHotspot(int32_t x, int32_t y) {
    hotspot_x_ = x;
    hotspot_y_ = y;
  }
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }

  // Brings the picture to at most width x height: the hotspot is divided by the shrink
  // factor, then the colour image and the mask are resized (the new area of a growing
  // picture is black and transparent).
  void FitSize(int32_t width, int32_t height);
  // The colour image's ReduceColours.
  void ReduceColours(uint32_t max);

 private:
  std::optional<std::string> name_;
  uint8_t kind_ = 0;
  std::unique_ptr<CCursorBitmap> colour_;
  std::unique_ptr<CMaskBitmap> mask_;
  int32_t hotspot_x_ = 0;
  int32_t hotspot_y_ = 0;
};

class CImageSet : public CObjectList, public CListNode {
 public:
  CImageSet() = default;
  ~CImageSet() override;

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  void SetName(const char* name);
  int32_t GetId() const { return id_; }
  void SetId(int32_t id);
  // Grows whenever any image set's id changes, so that indexes of sets by id can tell.
  static uint64_t GetIdChanges();
  CImageSet* Next() const { return static_cast<CImageSet*>(CListNode::GetNext()); }

  // False when an entry has the same bits per pixel, width and height.
  bool IsNewEntry(const CCursorImage* entry) const;
  // Takes the entry when it is new (true); otherwise leaves it to the caller.
  bool AddEntry(CCursorImage* entry);
  // The entry closest in depth, then in both width and height; null for an empty set.
  CCursorImage* FindClosest(int32_t width, int32_t height, int16_t bits) const;
  // Reads a "72SB" body.
  bool Read(CChunkStream& stream);
  // Writes a "72SB" body that Read gives back: "72Sb", the entries in "72Ss" and "END ".
  // False when an entry cannot be written or the stream fails.
  bool Write(CChunkStream& stream) const;

 private:
  std::optional<std::string> name_;
  int32_t id_ = 0;
};

class CImageSetList : public CObjectList {
 public:
  explicit CImageSetList(CSceneEngine* engine) : engine_(engine) {}

  CImageSet* First() const { return static_cast<CImageSet*>(GetHead()); }
  // The first set of the id, through an index of the list.
  CImageSet* FindById(int32_t id) const;
  // Sets walked to index the list so far.
  size_t GetIdIndexWalked() const { return ids_.GetWalked(); }
  // Case-sensitive; null for a null name.
  CImageSet* FindByName(const char* name) const;
  // Reads a "72SS" body: false when the stream has already failed or a set cannot be
  // read (the sets read so far stay).
  bool Read(CChunkStream& stream);
  CSceneEngine* GetEngine() const { return engine_; }

 private:
  CSceneEngine* engine_;
  CListIdIndex<CImageSet> ids_;
};

}  // namespace plenar
