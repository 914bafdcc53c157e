// The three-float record of positions, directions, scales and colours.
#pragma once

namespace plenar {

class CChunkStream;

// x, y, z in that order; the stored form is three little-endian IEEE-754 singles (12 bytes).
struct CVector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  // Write and Read return false for a null stream (which changes nothing), else whether
  // the stream's status is still 0 afterwards. A component whose read fails is 0.
  bool Write(CChunkStream* stream) const;
  bool Read(CChunkStream* stream);
};

// Reads x, y, z; always true. A component whose read fails is 0; a null stream changes
// nothing.
bool ReadVector3(CChunkStream* stream, CVector3* vector);

}  // namespace plenar
