// The stream form shared by every compressed-mesh coder: an 8-byte container header
// followed by bit fields written most significant bit first.
//
//   offset 0  5 bytes  "QCBin"
//   offset 5  1 byte   version, 13 when written (read back, never checked)
//   offset 6  1 byte   stream kind (MeshStreamKind)
//   offset 7  1 byte   reserved, 0
//   offset 8  ...      bit payload, the last byte padded with zero bits
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "player/codecs/mesh/mesh_byte_buffer.h"

namespace plenar::qc {

enum class MeshStreamKind : uint8_t {
  kPositions = 1,
  kTopology = 2,
  kColours = 3,
  kColourIndices = 4,
  kTexCoords = 5,
  kTexCoordIndices = 6,
  kNormals = 7,
  kNormalIndices = 8,
  kFaceSetFlags = 9,
};

inline constexpr uint8_t kContainerMagic[5] = {'Q', 'C', 'B', 'i', 'n'};
inline constexpr int kContainerVersion = 13;
inline constexpr int kContainerHeaderBytes = 8;

// The field width for values 0 .. n - 1: the smallest b with 2^b >= n (0 for n <= 1).
// Computed exactly in integers: a floating-point logarithm comes out one bit short for
// n just above a large power of two.
constexpr int BitsFor(uint64_t n) { return n <= 1 ? 0 : 64 - std::countl_zero(n - 1); }

// Appends the 8-byte header with the low bytes of kind and reserved. False when memory
// runs out.
bool WriteContainerHeader(CMeshByteBuffer& buffer, int kind, int reserved);

// Reads 8 bytes from the buffer's read position. False when fewer than 8 bytes remain
// or the magic is not "QCBin" (the outputs are then untouched); otherwise stores the
// version, kind and reserved bytes and returns true.
bool ReadContainerHeader(CMeshByteBuffer& buffer, int* version, int* kind, int* reserved);

// The same test on the first 8 bytes of a byte range.
bool ParseContainerHeader(std::span<const uint8_t> bytes, int* version, int* kind, int* reserved);

}  // namespace plenar::qc
