/*
 * Keeps a stream in one contiguous array that Append extends at the tail and Read consumes through
 * a separate position. Append calls Grow when the bytes do not fit. Assign and ReleaseData reset
 * the object by moving a fresh one into it, which clears the sizes, position and storage together.
 */
#include "player/codecs/mesh/mesh_byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace plenar::qc {

namespace {
constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();
}  // namespace

bool CMeshByteBuffer::Grow(int32_t blocks) {
  if (blocks <= 0) return true;
  const int64_t new_capacity = int64_t{capacity_} + int64_t{blocks} * kBlockBytes;
  if (new_capacity > kMaxBytes) return false;
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(new_capacity)]);
  if (!grown) return false;
  if (length_ > 0) std::memcpy(grown.get(), data_.get(), static_cast<size_t>(length_));
  data_ = std::move(grown);
  capacity_ = static_cast<int32_t>(new_capacity);
  return true;
}

bool CMeshByteBuffer::Append(const uint8_t* bytes, size_t n) {
  if (n == 0) return true;
  if (n > static_cast<size_t>(kMaxBytes - length_)) return false;
  const int64_t needed = int64_t{length_} + static_cast<int64_t>(n);
  if (needed > capacity_) {
    // The + 1 rounds up: with capacity 16384 and 16385 bytes needed, 1 / 16384 + 1 gives 1 block.
    // An exact multiple gets a spare block, so needing 32768 gives 2.
    const int64_t blocks = (needed - capacity_) / kBlockBytes + 1;
    if (blocks > kMaxBytes / kBlockBytes || !Grow(static_cast<int32_t>(blocks))) return false;
  }
  std::memcpy(data_.get() + length_, bytes, n);
  length_ = static_cast<int32_t>(needed);
  return true;
}

bool CMeshByteBuffer::Assign(std::span<const uint8_t> bytes) {
  *this = CMeshByteBuffer();
  return Append(bytes.data(), bytes.size());
}

size_t CMeshByteBuffer::Read(uint8_t* destination, size_t n) {
  const size_t count = std::min(n, static_cast<size_t>(length_ - read_position_));
  if (count > 0) std::memcpy(destination, data_.get() + read_position_, count);
  read_position_ += static_cast<int32_t>(count);
  return count;
}

std::unique_ptr<uint8_t[]> CMeshByteBuffer::ReleaseData() {
  // Taken out before the reset, which would otherwise free it. The length is reset too, so a
  // caller must read it first.
  std::unique_ptr<uint8_t[]> data = std::move(data_);
  *this = CMeshByteBuffer();
  return data;
}

}  // namespace plenar::qc
