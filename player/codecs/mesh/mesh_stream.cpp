/*
 * Writes and checks the 8-byte header that opens a stream; both ways of reading share one parser,
 * which stores its outputs after the size and magic tests have passed.
 */
#include "player/codecs/mesh/mesh_stream.h"

#include <cstring>

namespace plenar::qc {

bool WriteContainerHeader(CMeshByteBuffer& buffer, int kind, int reserved) {
  uint8_t header[kContainerHeaderBytes];
  std::memcpy(header, kContainerMagic, sizeof kContainerMagic);
  header[5] = static_cast<uint8_t>(kContainerVersion);
  header[6] = static_cast<uint8_t>(kind);
  header[7] = static_cast<uint8_t>(reserved);
  return buffer.Append(header, sizeof header);
}

bool ParseContainerHeader(std::span<const uint8_t> bytes, int* version, int* kind, int* reserved) {
  if (bytes.size() < kContainerHeaderBytes) return false;
  if (std::memcmp(bytes.data(), kContainerMagic, sizeof kContainerMagic) != 0) return false;
  *version = bytes[5];
  *kind = bytes[6];
  *reserved = bytes[7];
  return true;
}

bool ReadContainerHeader(CMeshByteBuffer& buffer, int* version, int* kind, int* reserved) {
  uint8_t header[kContainerHeaderBytes];
  const size_t got = buffer.Read(header, sizeof header);
  // A short read gives got below 8, and the parser then refuses by size before it looks at header
  // bytes that were never filled.
  return ParseContainerHeader({header, got}, version, kind, reserved);
}

}  // namespace plenar::qc
