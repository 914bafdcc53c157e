// The three-float record of positions, directions, scales and colours.
#pragma once

#include <cmath>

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

// Vector arithmetic in single precision, the same in every layer that uses it.
inline CVector3 operator-(const CVector3& a, const CVector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline CVector3 operator+(const CVector3& a, const CVector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline CVector3 operator*(float k, const CVector3& a) { return {k * a.x, k * a.y, k * a.z}; }
inline float Dot(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline CVector3 Cross(const CVector3& a, const CVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Added under every square root of a normalisation, so that a zero vector gives zeros.
inline constexpr float kNormaliseBias = 1.1754944e-38f;
// v times 1 / sqrt(|v|² + kNormaliseBias).
inline CVector3 Normalised(const CVector3& v) {
  return (1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + kNormaliseBias)) * v;
}

}  // namespace plenar
