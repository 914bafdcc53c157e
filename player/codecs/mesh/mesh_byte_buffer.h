// The growable byte buffer that holds one compressed-mesh stream while it is written or
// read. Capacity grows only, in blocks of 16384 bytes, so that appending single bytes
// stays cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace plenar::qc {

class CMeshByteBuffer {
 public:
  static constexpr int32_t kBlockBytes = 16384;

  // An empty buffer: length, capacity and read position 0, no storage.
  CMeshByteBuffer() = default;
  CMeshByteBuffer(const CMeshByteBuffer&) = delete;
  CMeshByteBuffer& operator=(const CMeshByteBuffer&) = delete;
  CMeshByteBuffer(CMeshByteBuffer&&) noexcept = default;
  CMeshByteBuffer& operator=(CMeshByteBuffer&&) noexcept = default;

  // Appends n bytes at the end, growing by (length + n - capacity) / 16384 + 1 blocks
  // when they do not fit. Returns false, leaving the buffer unchanged, when memory runs
  // out or the length would pass 2^31 - 1.
  bool Append(const uint8_t* bytes, size_t n);

  // Enlarges the storage by blocks x 16384 bytes, keeping the content. False (and no
  // change) when memory runs out or the capacity would pass 2^31 - 1.
  bool Grow(int32_t blocks);

  // Replaces the content with a copy of bytes (read position 0). False when memory runs
  // out; the buffer is then empty.
  bool Assign(std::span<const uint8_t> bytes);

  void Rewind() { read_position_ = 0; }

  // Copies min(n, length - read position) bytes from the read position, advances it by
  // that count and returns the count (0 at the end).
  size_t Read(uint8_t* destination, size_t n);

  // Hands the written bytes to the caller, who owns them from then on; the buffer is
  // empty afterwards. Null when nothing was ever allocated.
  std::unique_ptr<uint8_t[]> ReleaseData();

  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }
  int32_t read_position() const { return read_position_; }
  const uint8_t* data() const { return data_.get(); }
  std::span<const uint8_t> bytes() const { return {data_.get(), static_cast<size_t>(length_)}; }

 private:
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  int32_t read_position_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

}  // namespace plenar::qc
