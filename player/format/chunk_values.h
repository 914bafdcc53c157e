// Single values read from a chunk stream whose status the caller checks once at the end: a
// short read leaves 0.
#pragma once

#include <cstdint>

#include "player/format/chunk_stream.h"

namespace plenar {

inline uint8_t ReadU8(CChunkStream& s) {
  uint8_t v = 0;
  s.ReadByte(&v);
  return v;
}

inline int32_t ReadI32(CChunkStream& s) {
  int32_t v = 0;
  s.ReadInt(&v);
  return v;
}

inline float ReadF32(CChunkStream& s) {
  float v = 0.0f;
  s.ReadFloat(&v);
  return v;
}

inline double ReadF64(CChunkStream& s) {
  double v = 0.0;
  s.ReadDouble(&v);
  return v;
}

}  // namespace plenar
