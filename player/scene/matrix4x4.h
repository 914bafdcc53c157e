// The engine's single transform type: sixteen floats, row-major, acting on column
// vectors (p' = M·p), translation in elements 3, 7 and 11. A product A·B applies B
// first; rotations are right-handed and in radians. Everything is computed in single
// precision and through temporaries, so an output may alias an operand.
#pragma once

#include <cstdint>

#include "player/scene/vector3.h"

namespace plenar {

class CChunkStream;

struct CMatrix4x4 {
  // Element 4·r + c is row r, column c (both from 0). Zero until a producer
  // initialises it, usually with SetIdentity.
  float m[16] = {};

  // Each constructor writes all sixteen elements and returns the matrix.
  CMatrix4x4& SetIdentity();
  // Diagonal (x, y, z, 1).
  CMatrix4x4& SetScale(const CVector3& scale);
  // Identity with x' = x + a·z and y' = y + b·z.
  CMatrix4x4& SetShear(float a, float b);
  // Rotation by `angle` about X (axis 0), Y (1) or Z (2); any other axis leaves the
  // matrix as it was.
  CMatrix4x4& SetAxisRotation(float angle, int16_t axis);
  // Rotation by `angle` about an arbitrary axis. The axis need not be unit length; a
  // zero axis gives cos(angle) on the diagonal of the 3×3 part.
  CMatrix4x4& SetRotation(const CVector3& axis, float angle);

  // 0-based element access; an index outside 0 to 3 yields element 0.
  float* ElementAt(int row, int col);
  const float* ElementAt(int row, int col) const;
  // 1-based access: Get returns 0 and Set, SetRow and SetColumn do nothing when an index
  // is outside 1 to 4. SetColumn stores a into row 1 ... d into row 4.
  float Get(int row, int col) const;
  void Set(int row, int col, float value);
  void SetRow(int row, float a, float b, float c, float d);
  void SetColumn(int col, float a, float b, float c, float d);

  void SetTranslation(float x, float y, float z);
  CVector3 GetTranslation() const;
  void CopyTranslation(const CMatrix4x4& from);
  void ClearTranslation();

  // out = this · other (full 4×4 product); returns out.
  CMatrix4x4* Multiply(CMatrix4x4* out, const CMatrix4x4& other) const;
  // this = this · other; returns this.
  CMatrix4x4& MultiplyBy(const CMatrix4x4& other);
  // Every element times `factor`.
  void Scaled(CMatrix4x4* out, float factor) const;
  void Transposed(CMatrix4x4* out) const;
  // Laplace expansion along the first row over the 2×2 minors of the last two rows.
  float Determinant() const;
  // The transposed cofactor matrix of the full 4×4 matrix.
  void Adjugate(CMatrix4x4* out) const;
  // Adjugate / determinant, without pivoting: a nearly singular matrix gives very large
  // elements. A determinant of exactly 0 gives the identity.
  void Inverse(CMatrix4x4* out) const;
  // Re-expresses this transform in a frame rotated by R, the 3×3 part of `frame`:
  // out's 3×3 part = R · L · R⁻¹ (L this 3×3 part), out's translation = R · this
  // translation, bottom row 0, 0, 0, 1. The frame's translation is ignored.
  void ConjugateByRotation(CMatrix4x4* out, const CMatrix4x4& frame) const;

  // The stored form: 64 bytes, the sixteen elements in storage order as little-endian
  // singles, so the translation sits at byte offsets 12, 28 and 44. Both return false
  // for a null stream (which changes nothing), else whether the stream's status is still
  // 0 afterwards; Read leaves 0 in an element whose read fails.
  bool Write(CChunkStream* stream) const;
  bool Read(CChunkStream* stream);
};

// out's 3×3 part = a's 3×3 part · b's 3×3 part; out's translation = a's + b's
// translation. Out's bottom row is left as it was.
void MultiplyRotationsAddTranslations(const CMatrix4x4& a, const CMatrix4x4& b, CMatrix4x4* out);

// m · (p, 1), rows 0 to 2.
inline CVector3 TransformPoint(const CMatrix4x4& m, const CVector3& p) {
  const float* e = m.m;
  return {e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3], e[4] * p.x + e[5] * p.y + e[6] * p.z + e[7],
          e[8] * p.x + e[9] * p.y + e[10] * p.z + e[11]};
}

}  // namespace plenar
