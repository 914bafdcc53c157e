// The base of the two image formats that store whole rows, delta-coded from the row
// above, and that can load progressively ("CI24" and "CI32"), so that an image becomes
// visible row by row while the file is still arriving.
//
// Progressive reading (ReadData) consumes whole fields only while enough bytes are
// available; what it cannot consume stays in the stream for the next call:
//
//   state  needs                 action
//   0      4 bytes               name length (u32); refresh countdown 16
//   1      name length bytes     the name (always length and bytes, whatever the version)
//   2      8 bytes               width, height; pixel block (zero-filled) and row buffers
//   3      one stored row        row 0 into the pixels; kMsgContentChanged
//   4      one stored row        the next row, added to the previous one, into the pixels
//   6      -                     failed (bad size or no memory): consumes nothing more
//
// The change counter moves on the 18th decoded row and every 18 rows after, and once
// more at the end. The call with `last` set ends the load and frees the row buffers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/scene/texture_bitmap.h"

namespace plenar {

class CRowImage : public CTextureBitmap {
 public:
  // Progressive reading as above; always true.
  bool ReadData(CChunkStream& reader, size_t available, size_t total, bool last) override;
  // Writes the header and the rows, delta-coded; false without pixels or on a stream
  // failure.
  bool Write(CChunkStream& stream) override;
  // The pixels; ends the loading flag.
  uint32_t* GetPixels() override;

  // Whether a progressive read runs (set by ReadData, cleared at its end and by GetPixels).
  bool IsLoading() const { return loading_.load(std::memory_order_acquire); }
  // Whether a progressive read gave up (bad size, too long a name, no memory).
  bool HasFailed() const { return state_ == kFailed; }

 protected:
  // bytes_per_pixel: 3 or 4 stored bytes per pixel.
  CRowImage(uint32_t tag, int bytes_per_pixel);
  // An image from a copy of the name and of width x height pixels (a zero-filled block
  // for null pixels, for the caller to fill).
  CRowImage(uint32_t tag, int bytes_per_pixel, const char* name, int32_t width, int32_t height,
            const uint32_t* pixels);

  // A stored row (after delta decoding) into width pixels, and back.
  virtual void StoreRow(const uint8_t* row, uint32_t* pixels) const = 0;
  virtual void LoadRow(const uint32_t* pixels, uint8_t* row) const = 0;

  size_t RowBytes() const { return static_cast<size_t>(GetWidth()) * bytes_per_pixel_; }
  // Bounds a progressive read that runs over a whole chunk of this many bytes (the base
  // Read feeding ReadData); SIZE_MAX for none.
  void SetWholeReadLimit(size_t limit) { whole_limit_ = limit; }

 private:
  enum State : int {
    kNameLength = 0,
    kName = 1,
    kSize = 2,
    kFirstRow = 3,
    kRows = 4,
    kWaitRows = 5,
    kFailed = 6,
  };
  enum class StartStep { kStarted, kWait, kRefused };

  void CountDown();
  // Validates the size and allocates, charging the block and the two rows to the reader's
  // load first (the size is only a claim). kWait, when can_wait, while the bytes that came
  // cannot pay for the block yet; kRefused when the read has to stop.
  StartStep StartRows(CChunkStream& reader, int32_t width, int32_t height, bool can_wait);

  const int bytes_per_pixel_;
  State state_ = kNameLength;
  int32_t rows_done_ = 0;
  int countdown_ = 16;
  uint32_t name_length_ = 0;
  int32_t claimed_width_ = 0;
  int32_t claimed_height_ = 0;
  std::atomic<bool> loading_{false};
  std::unique_ptr<uint8_t[]> row_;
  std::unique_ptr<uint8_t[]> delta_;
  size_t whole_limit_ = SIZE_MAX;
};

}  // namespace plenar
