/*
 * Holds the reader's slower paths: opening a stream and reading within its last eight bytes, where
 * the header's single 8-byte load would pass the end. Both paths share one absolute bit position.
 */
#include "player/codecs/mesh/mesh_bit_reader.h"

#include <algorithm>
#include <bit>

#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

void CMeshBitReader::Reset() {
  bytes_ = {};
  position_ = 0;
  overrun_ = false;
}

bool CMeshBitReader::Open(std::span<const uint8_t> bytes, int* version, int* kind, int* reserved) {
  Reset();
  bytes_ = bytes;
  if (!ParseContainerHeader(bytes, version, kind, reserved)) {
    // Placed at the end, the reader has no bits left and a later read of one or more bits sets the
    // overrun flag.
    position_ = static_cast<uint64_t>(bytes.size()) * 8;
    return false;
  }
  position_ = kContainerHeaderBytes * 8;
  return true;
}

uint64_t CMeshBitReader::PeekNearEnd() const {
  uint64_t word = 0;
  for (uint64_t k = 0, byte = position_ >> 3; k < 8; ++k, ++byte) {
    word = (word << 8) | (byte < bytes_.size() ? bytes_[byte] : 0);
  }
  return word << (position_ & 7);
}

uint64_t CMeshBitReader::ReadBitsNearEnd(int n) {
  uint64_t result = 0;
  // Each round takes what the current byte can give. Six bits at position 13 come as three from
  // the low end of byte 1, then three from the top of byte 2.
  while (n > 0) {
    const uint64_t byte = position_ >> 3;
    const int offset = static_cast<int>(position_ & 7);
    const int available = 8 - offset;
    const int take = std::min(available, n);
    uint32_t value = 0;
    if (byte < bytes_.size()) {
      value = bytes_[byte];
    } else {
      overrun_ = true;
    }
    const uint32_t bits = (value >> (available - take)) & ((1u << take) - 1);
    result = (result << take) | bits;
    position_ += static_cast<uint64_t>(take);
    n -= take;
  }
  return result;
}

float CMeshBitReader::ReadFloat() {
  return std::bit_cast<float>(static_cast<uint32_t>(ReadBits(32)));
}

}  // namespace plenar::qc
