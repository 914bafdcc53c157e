/*
 * Loads and saves images stored as whole rows, each row after the first coded as its difference
 * from the row above. ReadData runs a state machine that takes only complete fields or rows from
 * the stream and keeps its place in members, so a load can be spread over many calls. StartRows
 * stands between the header and the rows: it checks the claimed size and allocates the pixels and
 * the two row buffers. Subclasses supply StoreRow and LoadRow, which convert between stored bytes
 * and pixels. Write goes the other way, coding the full image in memory before it sends anything.
 */
#include "player/render/row_image.h"

#include <new>
#include <string>

#include "player/format/chunk_stream.h"
#include "player/format/load_lock.h"
#include "player/render/image_chunk.h"

namespace plenar {

CRowImage::CRowImage(uint32_t tag, int bytes_per_pixel) : bytes_per_pixel_(bytes_per_pixel) {
  SetTag(tag);
}

// A constructor cannot report failure: for a size that is not positive, or when no block could be
// had, the image keeps its tag and name but is given neither size nor pixels. The block is
// obtained before SetSize so that a size is never set without its pixels.
CRowImage::CRowImage(uint32_t tag, int bytes_per_pixel, const char* name, int32_t width,
                     int32_t height, const uint32_t* pixels)
    : CRowImage(tag, bytes_per_pixel) {
  SetName(name);
  if (width <= 0 || height <= 0) return;
  PixelBlock block =
      pixels ? DuplicatePixels(width, height, pixels) : AllocatePixels(PixelCount(width, height));
  if (!block) return;
  SetSize(width, height);
  SetPixelBlock(std::move(block));
}

// From 16, seventeen calls bring the counter to -1; the eighteenth marks the change and refills it
// without counting down, hence a period of 18 rows and not 16.
void CRowImage::CountDown() {
  if (countdown_ < 0) {
    countdown_ = 16;
    MarkChanged();
  } else {
    --countdown_;
  }
}

CRowImage::StartStep CRowImage::StartRows(CChunkStream& reader, int32_t width, int32_t height,
                                          bool can_wait) {
  rows_done_ = 0;
  if (!ImageSizeAllowed(width, height)) return StartStep::kRefused;
  const size_t row_bytes = static_cast<size_t>(width) * bytes_per_pixel_;
  if (whole_limit_ != SIZE_MAX) {
    // The rows must fit in what the chunk holds after the name and the size.
    const size_t header = 4 + size_t{name_length_} + 8;
    // Testing the header first keeps the subtraction from wrapping below zero. With a limit of 100
    // and a 5-byte name the header takes 17, leaving 83: at 3 bytes per pixel, 5x5 needs 75 and
    // fits, 6x5 needs 90 and is refused.
    if (header > whole_limit_ || row_bytes * height > whole_limit_ - header)
      return StartStep::kRefused;
  }
  // The block exists before its rows arrive (the image shows while they do). When the
  // bytes that came cannot pay for it yet, the read waits for the rows' bytes, which the
  // reader's memory holds as they arrive, and charges it then.
  if (!reader.AdmitsAllocation(uint64_t{PixelCount(width, height)} * sizeof(uint32_t) +
                               2 * row_bytes)) {
    return can_wait ? StartStep::kWait : StartStep::kRefused;
  }
  row_.reset(new (std::nothrow) uint8_t[row_bytes]);
  delta_.reset(new (std::nothrow) uint8_t[row_bytes]);
  PixelBlock pixels = AllocatePixels(PixelCount(width, height));
  // The size is set only once all three allocations have succeeded, because RowBytes follows the
  // width and the row buffers must match it.
  if (!row_ || !delta_ || !pixels) {
    row_.reset();
    delta_.reset();
    return StartStep::kRefused;
  }
  SetSize(width, height);
  SetPixelBlock(std::move(pixels));
  return StartStep::kStarted;
}

bool CRowImage::ReadData(CChunkStream& reader, size_t available, size_t, bool last) {
  loading_.store(true, std::memory_order_release);
  // Every state subtracts what it consumed from left, and a state that lacks bytes ends the loop
  // without changing state_, so the next call resumes at the same field.
  size_t left = available;
  for (bool more = true; more;) {
    // One field or row a step, each published under the load lock: the image may be on
    // screen while its rows arrive.
    CLoadLockScope lock(*this);
    switch (state_) {
      case kNameLength:
        if (left < 4) {
          more = false;
          break;
        }
        countdown_ = 16;
        reader.ReadInt(&name_length_);
        left -= 4;
        state_ = kName;
        break;
      case kName:
        switch (ReadProgressiveName(reader, name_length_, whole_limit_, &left, *this)) {
          case ProgressiveNameStep::kRefused:
            state_ = kFailed;
            break;
          case ProgressiveNameStep::kNeedMore:
            more = false;
            break;
          case ProgressiveNameStep::kDone:
            state_ = kSize;
            break;
        }
        break;
      case kSize: {
        if (left < 8) {
          more = false;
          break;
        }
        // The claimed size is kept in members because these bytes are now gone from the stream,
        // while kWaitRows may have to try again in later calls.
        reader.ReadInt(&claimed_width_);
        reader.ReadInt(&claimed_height_);
        left -= 8;
        state_ = kWaitRows;
        break;
      }
      case kWaitRows: {
        const uint64_t rows_bytes = uint64_t{static_cast<uint32_t>(claimed_width_)} *
                                    static_cast<uint32_t>(claimed_height_) * bytes_per_pixel_;
        // Waiting is allowed only while it can help: not on the last call, and not once all rows
        // are here. A 10x10 image at 3 bytes has 300 row bytes, so with 299 left it may wait, but
        // with 300 it must start or fail.
        switch (StartRows(reader, claimed_width_, claimed_height_, !last && left < rows_bytes)) {
          case StartStep::kStarted:
            state_ = kFirstRow;
            break;
          case StartStep::kWait:
            more = false;
            break;
          case StartStep::kRefused:
            state_ = kFailed;
            break;
        }
        break;
      }
      case kFirstRow:
        // row_ is null once a call with last set has freed it, so a further call consumes nothing
        // here or in kRows.
        if (!row_ || left < RowBytes()) {
          more = false;
          break;
        }
        reader.ReadBytes(row_.get(), RowBytes());
        left -= RowBytes();
        StoreRow(row_.get(), PixelData());
        CountDown();
        rows_done_ = 1;
        NotifySubscribers(kMsgContentChanged, 0, 0);
        state_ = kRows;
        break;
      case kRows:
        // When the last row is done the state stays kRows, and this height test keeps bytes after
        // the image from being read as rows. A one-row image stops here at once, with rows_done_
        // already 1.
        if (!row_ || rows_done_ >= GetHeight() || left < RowBytes()) {
          more = false;
          break;
        }
        reader.ReadBytes(delta_.get(), RowBytes());
        left -= RowBytes();
        // row_ becomes the decoded row and stays as the base for the next delta, so rows must be
        // taken strictly in order.
        AddRow(row_.get(), delta_.get(), RowBytes());
        StoreRow(row_.get(), PixelData() + static_cast<size_t>(rows_done_) * GetWidth());
        CountDown();
        ++rows_done_;
        break;
      case kFailed:
        more = false;
        break;
    }
  }
  // Runs after a failed load too; state_ is left alone, so HasFailed still tells the outcome.
  if (last) {
    MarkChanged();
    row_.reset();
    delta_.reset();
    loading_.store(false, std::memory_order_release);
  }
  return true;
}

bool CRowImage::Write(CChunkStream& stream) {
  const uint32_t* pixels = PixelData();
  if (!pixels || GetWidth() <= 0 || GetHeight() <= 0) return false;
  const size_t row_bytes = RowBytes();
  const size_t rows = static_cast<size_t>(GetHeight());
  // The whole image is gathered before the header goes out, so a failed allocation leaves the
  // stream untouched.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[row_bytes * rows]);
  if (!block) return false;
  for (size_t y = 0; y < rows; ++y) {
    LoadRow(pixels + y * GetWidth(), block.get() + y * row_bytes);
  }
  DeltaCodeRows(block.get(), row_bytes, rows);
  WriteImageHeader(stream, *this);
  stream.WriteBytes(block.get(), row_bytes * rows);
  // A single check at the end covers both the header and the rows.
  return stream.status() == StreamStatus::kOk;
}

uint32_t* CRowImage::GetPixels() {
  // Holds only until another ReadData call, which raises the flag again.
  loading_.store(false, std::memory_order_release);
  return PixelData();
}

}  // namespace plenar
