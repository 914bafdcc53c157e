// The segmented in-memory byte queue under every chunk writer, the progressive chunk
// reader and the control's embedded object data. Bytes are appended at the end and read
// from a read position; blocks that reading has passed are freed on the next read. The
// stream also carries the compression step of the chunk writers: it can replace its
// content by the smallest chunk-compression encoding and remember the method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "player/format/byte_source.h"

namespace plenar {

class CChunkStream;

// One segment of a memory stream.
class CMemoryBlock {
 public:
  // Allocates capacity bytes; data() is null when they cannot be had. start is the
  // stream offset of the block's first byte.
  CMemoryBlock(size_t start, size_t capacity);

  size_t start() const { return start_; }
  size_t capacity() const { return capacity_; }
  size_t used() const { return used_; }
  size_t room() const { return capacity_ - used_; }
  // From a process-wide counter incremented for every block made.
  uint32_t serial() const { return serial_; }
  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }

  // Appends up to n bytes into the free room; returns the count taken.
  size_t Append(const uint8_t* bytes, size_t n);
  // Marks n more bytes of the room as used (they were written through data()).
  void Grow(size_t n) { used_ += n; }

 private:
  size_t start_;
  size_t capacity_;
  size_t used_ = 0;
  uint32_t serial_;
  std::unique_ptr<uint8_t[]> data_;
};

class CMemoryStream final : public CByteSource {
 public:
  // New blocks hold at least this many bytes, so the 4-byte scalars of the chunk writers
  // cost one allocation per kilobyte.
  static constexpr size_t kMinBlockSize = 1024;

  // Bits of Compress' flags: keep a result only when it is smaller than the input, and
  // try method m when bit m is set. The chunk writers use kCompressSmaller | kTryMethod2.
  static constexpr unsigned kCompressSmaller = 1u << 0;
  static constexpr unsigned kTryMethod1 = 1u << 1;
  static constexpr unsigned kTryMethod2 = 1u << 2;
  static constexpr unsigned kTryMethod3 = 1u << 3;

  CMemoryStream() = default;
  ~CMemoryStream() override = default;
  CMemoryStream(const CMemoryStream&) = delete;
  CMemoryStream& operator=(const CMemoryStream&) = delete;

  // Appends n bytes: the free room of the last block first, the rest into one new block of
  // max(rest, kMinBlockSize) bytes. Returns n, or 0 when the new block cannot be had (the
  // bytes already placed in the last block stay counted).
  size_t Write(const void* data, size_t n);

  // Copies up to n bytes from the read position, crossing blocks, and advances it. Frees
  // the blocks before the one the previous read ended in. Returns the count copied: less
  // than n at the end of the data, 0 for a null buffer.
  size_t Read(void* buffer, size_t n) override;

  // Frees every block; total size, read position and method become 0. Returns true.
  bool Clear();

  // Makes the content one block. True at once when there is no block or the first block
  // already holds the total size; otherwise the unread bytes move into one new block (what
  // was read is dropped, the read position becomes 0). False when that block cannot be had.
  bool Consolidate();

  // Writes the used bytes of every block, in order, with stream.WriteBytes, freeing each,
  // then clears. Returns true.
  bool FlushTo(CChunkStream& stream);

  // Consolidates and copies total_size() bytes into out, then clears. False (and the
  // stream is cleared) when consolidating fails; false without a change when out is
  // smaller than total_size().
  bool CopyOut(std::span<uint8_t> out);

  // Replaces the content by its smallest encoding among the methods that flags enable,
  // tried in the order 1, 2, 3 (method 3 is stored coded again by method 1; on equal sizes
  // the lower method stays). With kCompressSmaller a result must be smaller than the
  // content to count. Sets method() to the method kept, 0 when none was (the content then
  // is unchanged). Returns true.
  bool Compress(unsigned flags);

  // Bytes appended since the last clear; reading does not reduce it.
  size_t total_size() const { return total_size_; }
  // Absolute offset of the next byte to read.
  size_t read_position() const { return read_position_; }
  // The chunk-compression method of the content, 0 for none.
  uint8_t method() const { return method_; }

  size_t block_count() const { return blocks_.size(); }
  const CMemoryBlock& block(size_t index) const { return blocks_[index]; }

 private:
  std::deque<CMemoryBlock> blocks_;
  size_t read_block_ = 0;  // index in blocks_ of the block the last read ended in
  size_t total_size_ = 0;
  size_t read_position_ = 0;
  uint8_t method_ = 0;
};

}  // namespace plenar
