// Writes the bit payload of a compressed-mesh stream: unsigned fields of stated widths,
// most significant bit first, packed into bytes from bit 7 down to bit 0.
#pragma once

#include <cstdint>
#include <memory>

#include "player/codecs/mesh/mesh_byte_buffer.h"

namespace plenar::qc {

class CMeshBitWriter {
 public:
  CMeshBitWriter() = default;
  CMeshBitWriter(const CMeshBitWriter&) = delete;
  CMeshBitWriter& operator=(const CMeshBitWriter&) = delete;

  // Forgets any pending bits (the current byte is empty again).
  void Reset();

  // Resets the writer, creates a buffer holding the container header with the low
  // bytes of kind and reserved, and returns it: the caller owns it and keeps it alive
  // while the writer writes into it. Null when memory runs out.
  std::unique_ptr<CMeshByteBuffer> Open(int kind, int reserved);

  void WriteBit(uint32_t bit) { WriteBits(bit & 1u, 1); }

  // Writes the low n bits of value (n = 0..64), bit n - 1 first. A negative value cast
  // to the unsigned type is written as its low n bits (two's complement).
  void WriteBits(uint64_t value, int n);

  // The 32-bit IEEE-754 pattern of f.
  void WriteFloat(float f);

  // Pads the last byte with zero bits and appends it. Every encoder calls this once, as
  // its last step. False when memory ran out at any point of the stream.
  bool Flush();

  // False once an append has failed.
  bool ok() const { return !failed_; }

  // Bits written since Open, for statistics.
  uint64_t bit_position() const { return bits_written_; }

 private:
  void PutByte(uint8_t byte);
  void Drain();

  CMeshByteBuffer* buffer_ = nullptr;
  uint64_t pending_ = 0;  // bits not yet forming a whole byte, right-aligned
  int pending_bits_ = 0;  // 0..7
  uint64_t bits_written_ = 0;
  uint8_t staging_[512];
  int staged_ = 0;
  bool failed_ = false;
};

}  // namespace plenar::qc
