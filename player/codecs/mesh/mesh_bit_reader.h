// Reads the bit payload of a compressed-mesh stream, most significant bit first. Reading
// past the end yields zero bits and sets the overrun flag, which every stream decoder
// checks before it trusts what it read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

  uint32_t ReadBit() {
    const uint64_t byte = position_ >> 3;
    if (byte >= bytes_.size()) {
      overrun_ = true;
      return 0;
    }
    const uint32_t bit = (bytes_[byte] >> (7 - (position_ & 7))) & 1u;
    ++position_;
    return bit;
  }

  // n = 0..64 bits as an unsigned value; width 0 reads nothing and yields 0.
  uint64_t ReadBits(int n) {
    if (n <= kWordBits && (position_ >> 3) + 8 <= bytes_.size()) {
      const uint64_t value = PeekWord();
      position_ += static_cast<uint64_t>(n);
      return n == 0 ? 0 : value >> (64 - n);
    }
    return ReadBitsNearEnd(n);
  }

  // The next n = 1..57 bits without consuming them, zeros past the last byte (which do
  // not count as an overrun until they are skipped).
  uint64_t PeekBits(int n) const {
    const uint64_t value = (position_ >> 3) + 8 <= bytes_.size() ? PeekWord() : PeekNearEnd();
    return value >> (64 - n);
  }

  // The next 64 bits (the next bit on top) when eight bytes lie ahead, which holds 57 bits
  // at least; false otherwise.
  bool PeekWordAhead(uint64_t* word) const {
    if ((position_ >> 3) + 8 > bytes_.size()) return false;
    *word = PeekWord();
    return true;
  }

  // Consumes n bits of those PeekWordAhead gave (n <= 57): they are there.
  void SkipBitsAhead(int n) { position_ += static_cast<uint64_t>(n); }

  // Consumes n bits, as ReadBits would.
  void SkipBits(int n) {
    position_ += static_cast<uint64_t>(n);
    if (position_ > static_cast<uint64_t>(bytes_.size()) * 8) overrun_ = true;
  }

  // For a loop that keeps the read position in a register (a position kept in the
  // reader is stored and loaded again on every code): the bytes and the position, and
  // the position given back before any other call reads.
  std::span<const uint8_t> bytes() const { return bytes_; }
  uint64_t position() const { return position_; }
  void SetPositionAhead(uint64_t position) { position_ = position; }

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
  // Bits a single 8-byte load always holds after the bit offset.
  static constexpr int kWordBits = 57;

  // 64 bits from the current byte, shifted so the next bit is the top one; the eight
  // bytes must be there.
  uint64_t PeekWord() const {
    uint64_t word;
    std::memcpy(&word, bytes_.data() + (position_ >> 3), 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word << (position_ & 7);
  }
  uint64_t PeekNearEnd() const;
  uint64_t ReadBitsNearEnd(int n);

  std::span<const uint8_t> bytes_;
  uint64_t position_ = 0;  // absolute bit index of the next bit
  bool overrun_ = false;
};

}  // namespace plenar::qc
