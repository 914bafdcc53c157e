// Reads the bit payload of a compressed-mesh stream, most significant bit first. Reading
// past the end yields zero bits and sets the overrun flag, which every stream decoder
// checks before it trusts what it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "player/codecs/mesh/mesh_byte_buffer.h"

namespace plenar::qc {

class CMeshBitReader {
 public:
  // Unbound: no bits left.
  void Reset();

  // Binds the bytes (borrowed; they must outlive the reader) and reads the container
  // header. False when the bytes do not begin with a codec header; the outputs are then
  // untouched. Otherwise stores the version, kind and reserved bytes (0..255, not
  // checked) and positions the reader on the first payload bit.
  bool Open(std::span<const uint8_t> bytes, int* version, int* kind, int* reserved);
  bool Open(const CMeshByteBuffer& buffer, int* version, int* kind, int* reserved) {
    return Open(buffer.bytes(), version, kind, reserved);
  }

  // Nothing to release: the caller owns the bytes.
  void Close() {}

  uint32_t ReadBit();

  // n = 0..64 bits as an unsigned value; width 0 reads nothing and yields 0.
  uint64_t ReadBits(int n);

  // 32 bits reinterpreted as an IEEE-754 single-precision float.
  float ReadFloat();

  // True once a read went past the last byte.
  bool overrun() const { return overrun_; }

  // Unread payload bits.
  uint64_t remaining_bits() const {
    const uint64_t total = static_cast<uint64_t>(bytes_.size()) * 8;
    return position_ < total ? total - position_ : 0;
  }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t position_ = 0;  // absolute bit index of the next bit
  bool overrun_ = false;
};

}  // namespace plenar::qc
