/*
 * Packs bit fields into bytes in three steps: an accumulator collects bits, whole bytes go to a
 * small staging array, and a full array is appended to the buffer that Open created. The writer
 * only borrows that buffer. Failures are remembered and reported by Flush, so callers need not
 * check each write.
 */
#include "player/codecs/mesh/mesh_bit_writer.h"

#include <algorithm>
#include <bit>
#include <new>

#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

void CMeshBitWriter::Reset() {
  pending_ = 0;
  pending_bits_ = 0;
  bits_written_ = 0;
  staged_ = 0;
  failed_ = false;
}

std::unique_ptr<CMeshByteBuffer> CMeshBitWriter::Open(int kind, int reserved) {
  Reset();
  std::unique_ptr<CMeshByteBuffer> buffer(new (std::nothrow) CMeshByteBuffer());
  if (!buffer || !WriteContainerHeader(*buffer, kind, reserved)) {
    buffer_ = nullptr;
    failed_ = true;
    return nullptr;
  }
  buffer_ = buffer.get();
  return buffer;
}

void CMeshBitWriter::PutByte(uint8_t byte) {
  staging_[staged_++] = byte;
  if (staged_ == static_cast<int>(sizeof staging_)) Drain();
}

void CMeshBitWriter::Drain() {
  if (staged_ == 0) return;
  // After a failed append the staged bytes are dropped all the same, so later writes still find
  // room in the array.
  if (buffer_ == nullptr || !buffer_->Append(staging_, static_cast<size_t>(staged_))) {
    failed_ = true;
  }
  staged_ = 0;
}

void CMeshBitWriter::WriteBits(uint64_t value, int n) {
  if (n <= 0) return;
  if (n > 64) n = 64;
  bits_written_ += static_cast<uint64_t>(n);
  while (n > 0) {
    // At most 7 bits are pending, so 32 more always fit the 64-bit accumulator.
    const int take = std::min(n, 32);
    // Pieces come from the high end: a 40-bit value gives its top 32 bits first, then its low 8.
    const uint64_t part = (value >> (n - take)) & ((uint64_t{1} << take) - 1);
    pending_ = (pending_ << take) | part;
    pending_bits_ += take;
    while (pending_bits_ >= 8) {
      pending_bits_ -= 8;
      PutByte(static_cast<uint8_t>(pending_ >> pending_bits_));
    }
    pending_ &= (uint64_t{1} << pending_bits_) - 1;
    n -= take;
  }
}

void CMeshBitWriter::WriteFloat(float f) { WriteBits(std::bit_cast<uint32_t>(f), 32); }

bool CMeshBitWriter::Flush() {
  if (pending_bits_ > 0) {
    // Pending bits move to the top of the byte: 101 becomes 10100000. This must precede Drain,
    // which sends the staged bytes.
    PutByte(static_cast<uint8_t>(pending_ << (8 - pending_bits_)));
    pending_ = 0;
    pending_bits_ = 0;
  }
  Drain();
  return !failed_;
}

}  // namespace plenar::qc
