// The stored form of a property set, the payload of a "72PS" chunk (and the rest of an
// object's property record). Every number is little-endian; strings are the chunk
// stream's strings (a u32 length, then the bytes; length 0 is no string).
//
//   set       := property-chunk* ["END "]         other tags are skipped
//   "7400".."7406"  one property of type 1 << (last digit): text, integer, boolean,
//                   float, vector, quaternion, matrix; its payload is sub-chunks, in any
//                   order, up to "END " (other tags are skipped):
//     "7497"  i32 type, string name, string link name, i16 component index
//     "7498"  i32 id
//     "7499"  u8 flags, string name, string second name, i32 value type, value
//
// The value of "7499" by value type: 1 a string (no string is the empty text), 2 an i32,
// 4 one byte (true exactly when it is 1), 8 a float, 16 three floats x, y, z, 32 four
// floats x, y, z, w, 64 sixteen floats in row-major order; any other value type has no
// value bytes. A property with a link name becomes an alias of the property of that name
// in the same set once the whole set is read.
#pragma once

#include <cstdint>

#include "player/format/tag.h"

namespace plenar {

inline constexpr uint32_t kTagPropertySet = MakeTag("72PS");
// A scene object's property set: string object name, i32 length, then the set.
inline constexpr uint32_t kTagObjectPropertySet = MakeTag("OPSB");
inline constexpr uint32_t kTagPropertyHeader = MakeTag("7497");
inline constexpr uint32_t kTagPropertyId = MakeTag("7498");
inline constexpr uint32_t kTagPropertyValue = MakeTag("7499");

// The type id of a property chunk's tag ("7400" to "7406"); 0 for any other tag.
constexpr int32_t PropertyTypeOfTag(uint32_t tag) {
  constexpr uint32_t kPrefix = MakeTag("7400") & 0x00FFFFFFu;  // "740"
  const uint32_t digit = (tag >> 24) - '0';
  if ((tag & 0x00FFFFFFu) != kPrefix || digit > 6) return 0;
  return int32_t{1} << digit;
}

// The tag of a property chunk of that type id; 0 unless it is one of the seven.
constexpr uint32_t PropertyTagOfType(int32_t type) {
  for (uint32_t digit = 0; digit <= 6; ++digit) {
    if (type == (int32_t{1} << digit)) return MakeTag("7400") + (digit << 24);
  }
  return 0;
}

}  // namespace plenar
