// What the software raster context keeps of a still screen batch between frames: the
// pixels its triangles produce before the depth test, in drawing order, each with the
// depth it is tested with and the colour it is written with. A later frame whose batch
// is the same (the geometry stage's key) and whose raster side is the same (the stamp
// below) only tests and writes them, in the same order, so ties against other batches
// fall as a full draw lets them fall.
//
// Only a pixel whose colour does not depend on what lies in the target is kept this way:
// the batch must be opaque, its pixel program must write the colour without reading the
// target, and its triangle must draw at most one pixel in every row it scans (the
// weights of a longer span depend on which of its pixels an earlier triangle hid). Any
// other triangle of the batch is kept as a mark that has it drawn in full, in its place.
//
// Memory comes out of the budget rasterisers keep between frames; over it a batch is
// drawn in full as if nothing were kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace plenar {

// Appends the bit patterns of plain values to an array of words: keys and stamps that are
// compared word for word. The caller sizes the array.
class WordWriter {
 public:
  explicit WordWriter(uint32_t* words) : words_(words) {}
  template <typename T>
  void Put(const T& value) {
    static_assert(sizeof(T) % 4 == 0);
    std::memcpy(words_ + used_, &value, sizeof(T));
    used_ += sizeof(T) / 4;
  }
  void PutBytes(const void* bytes, size_t size) {
    std::memcpy(words_ + used_, bytes, size);
    used_ += static_cast<int>((size + 3) / 4);
  }
  int Used() const { return used_; }

 private:
  uint32_t* words_;
  int used_ = 0;
};

// Charges `bytes` to the budget of what rasterisers keep between frames; false (nothing
// charged) when that would pass the budget. Any thread.
bool ChargeRetainedBytes(int64_t bytes);
// Gives `bytes` charged earlier back to the budget.
void ReturnRetainedBytes(int64_t bytes);

// One kept pixel, or with row == kDrawTriangle a triangle drawn in full (`depth` holds
// its number in the batch's index list).
struct CKeptFragment {
  static constexpr uint16_t kDrawTriangle = 0xFFFF;
  uint16_t row;
  uint16_t column;
  int32_t depth;    // as the depth test compares it
  uint32_t colour;  // the pixel the pipeline writes
  uint32_t blocks;  // the column blocks the triangle's box reaches (lazy depth clearing)
};
static_assert(sizeof(CKeptFragment) == 16);

class CKeptFragments {
 public:
  // Everything on the raster side that a kept pixel depends on, word for word: the raster
  // context, the target's size and blocks, the camera planes that scale depths, the depth
  // switches, the render state as its producer filled it and, per texture layer it
  // counts, the texture's pixels, size and change counter. Only the words a stamp takes
  // are written and compared.
  static constexpr int kStampWords = 2 + 5 + 2 + 1 + 30 + 8 * 6;
  using Stamp = std::array<uint32_t, kStampWords>;

  CKeptFragments() = default;
  ~CKeptFragments() { Free(); }
  CKeptFragments(const CKeptFragments&) = delete;
  CKeptFragments& operator=(const CKeptFragments&) = delete;

  // The geometry stage computed the batch's vertices anew: what was kept no longer holds,
  // and the next draw records at once (the batch is known to be still).
  void Renew() {
    recorded_ = false;
    renewed_ = true;
  }
  // Frees the pixels and gives their bytes back.
  void Free() {
    entries_.reset();
    ReturnRetainedBytes(bytes_);
    bytes_ = 0;
    capacity_ = count_ = 0;
    recorded_ = false;
  }
  int64_t GetBytes() const { return bytes_; }
  int GetCount() const { return count_; }
  const CKeptFragment* GetEntries() const { return entries_.get(); }
  bool IsRecorded() const { return recorded_; }

 private:
  friend class CRasterContext;

  // Room for `count` entries within the budget; false (nothing kept) past it.
  bool Reserve(int count);

  std::unique_ptr<CKeptFragment[]> entries_;
  int capacity_ = 0;
  int count_ = 0;
  int64_t bytes_ = 0;
  Stamp stamp_{};
  int stamp_words_ = 0;
  bool stamp_valid_ = false;  // stamp_ is the raster side of the last draw
  bool recorded_ = false;     // entries_ were recorded under stamp_
  bool renewed_ = false;      // Renew() since the last draw
};

}  // namespace plenar
