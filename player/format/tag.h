// Four-character tags and format versions. Both are four ASCII bytes in file order held
// as one little-endian 32-bit value: the first character sits in the lowest byte.
#pragma once

#include <cstdint>
#include <string>

namespace plenar {

// The tag of four characters, e.g. MakeTag("HEAD"); usable in constant expressions.
constexpr uint32_t MakeTag(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

inline constexpr uint32_t kTagEnd = MakeTag("END ");

// Writes the four characters, lowest byte first, and a NUL into a 5-byte buffer.
void TagToString(uint32_t tag, char out[5]);

// The four characters as a string, for messages and dumps.
std::string TagName(uint32_t tag);

// Versions are compared as unsigned 32-bit values, so the fourth digit weighs most;
// for the versions that occur ("0100" to "0951") this orders them as their numbers do.
constexpr bool VersionAtLeast(uint32_t version, uint32_t minimum) { return version >= minimum; }

}  // namespace plenar
