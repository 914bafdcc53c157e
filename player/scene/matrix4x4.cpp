#include "player/scene/matrix4x4.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <cstring>
#include <utility>

#include "player/scene/stored_floats.h"

namespace plenar {
namespace {

bool InRange0(int index) { return index >= 0 && index <= 3; }
bool InRange1(int index) { return index >= 1 && index <= 4; }

// The cofactor of row R and column C of `m`: the determinant of the 3×3 minor without
// that row and column, signed. The rows and columns are fixed when compiled, so the
// sixteen of an adjugate are straight-line arithmetic, each in the same order of
// operations as any other cofactor.
template <int R, int C>
inline float Cofactor(const float* m) {
  constexpr int r0 = R == 0 ? 1 : 0, r1 = R <= 1 ? 2 : 1, r2 = R <= 2 ? 3 : 2;
  constexpr int c0 = C == 0 ? 1 : 0, c1 = C <= 1 ? 2 : 1, c2 = C <= 2 ? 3 : 2;
  const auto at = [m](int r, int c) { return m[4 * r + c]; };
  const float minor = at(r0, c0) * (at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1)) -
                      at(r0, c1) * (at(r1, c0) * at(r2, c2) - at(r1, c2) * at(r2, c0)) +
                      at(r0, c2) * (at(r1, c0) * at(r2, c1) - at(r1, c1) * at(r2, c0));
  return (R + C) % 2 == 0 ? minor : -minor;
}

#if defined(__SSE2__)
// The cofactors of row R, column C in lane C: Cofactor's products and sums lane by lane,
// in its order. Lane C reads the minor's columns (1, 2, 3), (0, 2, 3), (0, 1, 3) or
// (0, 1, 2) of each row.
template <int R>
inline __m128 CofactorRow(const __m128 rows[4]) {
  constexpr int r0 = R == 0 ? 1 : 0, r1 = R <= 1 ? 2 : 1, r2 = R <= 2 ? 3 : 2;
  const auto first = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 1)); };
  const auto second = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 2, 2)); };
  const auto third = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 3, 3)); };
  const __m128 a0 = first(rows[r0]), a1 = second(rows[r0]), a2 = third(rows[r0]);
  const __m128 b0 = first(rows[r1]), b1 = second(rows[r1]), b2 = third(rows[r1]);
  const __m128 d0 = first(rows[r2]), d1 = second(rows[r2]), d2 = third(rows[r2]);
  const auto mul = [](__m128 x, __m128 y) { return _mm_mul_ps(x, y); };
  const __m128 t0 = mul(a0, _mm_sub_ps(mul(b1, d2), mul(b2, d1)));
  const __m128 t1 = mul(a1, _mm_sub_ps(mul(b0, d2), mul(b2, d0)));
  const __m128 t2 = mul(a2, _mm_sub_ps(mul(b0, d1), mul(b1, d0)));
  const __m128 minor = _mm_add_ps(_mm_sub_ps(t0, t1), t2);
  // Odd R + C is negated: the sign bit flipped, as the scalar negation does.
  const __m128 signs =
      R % 2 == 0 ? _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f) : _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
  return _mm_xor_ps(minor, signs);
}
#endif

// Element 4·C + R of the adjugate is the cofactor of row R and column C.
template <int... I>
void AdjugateOf(const float* m, float* out, std::integer_sequence<int, I...>) {
  ((out[4 * (I % 4) + I / 4] = Cofactor<I / 4, I % 4>(m)), ...);
}

// The 3×3 part of `source`, identity elsewhere.
CMatrix4x4 RotationPart(const CMatrix4x4& source) {
  CMatrix4x4 r;
  r.SetIdentity();
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) r.m[4 * row + col] = source.m[4 * row + col];
  }
  return r;
}

}  // namespace

CMatrix4x4& CMatrix4x4::SetIdentity() {
  std::memset(m, 0, sizeof m);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return *this;
}

CMatrix4x4& CMatrix4x4::SetScale(const CVector3& scale) {
  std::memset(m, 0, sizeof m);
  m[0] = scale.x;
  m[5] = scale.y;
  m[10] = scale.z;
  m[15] = 1.0f;
  return *this;
}

CMatrix4x4& CMatrix4x4::SetShear(float a, float b) {
  SetIdentity();
  m[2] = a;
  m[6] = b;
  return *this;
}

CMatrix4x4& CMatrix4x4::SetAxisRotation(float angle, int16_t axis) {
  if (axis < 0 || axis > 2) return *this;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  std::memset(m, 0, sizeof m);
  m[15] = 1.0f;
  switch (axis) {
    case 0:
      m[0] = 1.0f;
      m[5] = c;
      m[6] = -s;
      m[9] = s;
      m[10] = c;
      break;
    case 1:
      m[0] = c;
      m[2] = s;
      m[5] = 1.0f;
      m[8] = -s;
      m[10] = c;
      break;
    default:
      m[0] = c;
      m[1] = -s;
      m[4] = s;
      m[5] = c;
      m[10] = 1.0f;
      break;
  }
  return *this;
}

CMatrix4x4& CMatrix4x4::SetRotation(const CVector3& axis, float angle) {
  // The smallest normal float under the root turns a zero axis into a division by a tiny
  // number instead of by zero.
  const float scale =
      1.0f / std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z + 1.1754944e-38f);
  const float x = axis.x * scale;
  const float y = axis.y * scale;
  const float z = axis.z * scale;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  std::memset(m, 0, sizeof m);
  m[0] = c + t * x * x;
  m[1] = t * x * y - s * z;
  m[2] = t * x * z + s * y;
  m[4] = t * x * y + s * z;
  m[5] = c + t * y * y;
  m[6] = t * y * z - s * x;
  m[8] = t * x * z - s * y;
  m[9] = t * y * z + s * x;
  m[10] = c + t * z * z;
  m[15] = 1.0f;
  return *this;
}

float* CMatrix4x4::ElementAt(int row, int col) {
  if (!InRange0(row) || !InRange0(col)) return &m[0];
  return &m[4 * row + col];
}

const float* CMatrix4x4::ElementAt(int row, int col) const {
  return const_cast<CMatrix4x4*>(this)->ElementAt(row, col);
}

float CMatrix4x4::Get(int row, int col) const {
  if (!InRange1(row) || !InRange1(col)) return 0.0f;
  return m[4 * (row - 1) + (col - 1)];
}

void CMatrix4x4::Set(int row, int col, float value) {
  if (!InRange1(row) || !InRange1(col)) return;
  m[4 * (row - 1) + (col - 1)] = value;
}

void CMatrix4x4::SetRow(int row, float a, float b, float c, float d) {
  if (!InRange1(row)) return;
  float* r = &m[4 * (row - 1)];
  r[0] = a;
  r[1] = b;
  r[2] = c;
  r[3] = d;
}

void CMatrix4x4::SetColumn(int col, float a, float b, float c, float d) {
  if (!InRange1(col)) return;
  m[col - 1] = a;
  m[4 + col - 1] = b;
  m[8 + col - 1] = c;
  m[12 + col - 1] = d;
}

void CMatrix4x4::SetTranslation(float x, float y, float z) {
  m[3] = x;
  m[7] = y;
  m[11] = z;
}

CVector3 CMatrix4x4::GetTranslation() const { return {m[3], m[7], m[11]}; }

void CMatrix4x4::CopyTranslation(const CMatrix4x4& from) {
  SetTranslation(from.m[3], from.m[7], from.m[11]);
}

void CMatrix4x4::ClearTranslation() { SetTranslation(0.0f, 0.0f, 0.0f); }

CMatrix4x4* CMatrix4x4::Multiply(CMatrix4x4* out, const CMatrix4x4& other) const {
  CMatrix4x4 product;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      product.m[4 * r + c] = m[4 * r] * other.m[c] + m[4 * r + 1] * other.m[4 + c] +
                             m[4 * r + 2] * other.m[8 + c] + m[4 * r + 3] * other.m[12 + c];
    }
  }
  *out = product;
  return out;
}

CMatrix4x4& CMatrix4x4::MultiplyBy(const CMatrix4x4& other) {
  Multiply(this, other);
  return *this;
}

void CMatrix4x4::Scaled(CMatrix4x4* out, float factor) const {
  for (int i = 0; i < 16; ++i) out->m[i] = m[i] * factor;
}

void CMatrix4x4::Transposed(CMatrix4x4* out) const {
  CMatrix4x4 t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) t.m[4 * c + r] = m[4 * r + c];
  }
  *out = t;
}

float CMatrix4x4::Determinant() const {
  // 2×2 minors of rows 2 and 3, named by their two columns.
  const float c01 = m[8] * m[13] - m[9] * m[12];
  const float c02 = m[8] * m[14] - m[10] * m[12];
  const float c03 = m[8] * m[15] - m[11] * m[12];
  const float c12 = m[9] * m[14] - m[10] * m[13];
  const float c13 = m[9] * m[15] - m[11] * m[13];
  const float c23 = m[10] * m[15] - m[11] * m[14];
  const float minor0 = m[5] * c23 - m[6] * c13 + m[7] * c12;
  const float minor1 = m[4] * c23 - m[6] * c03 + m[7] * c02;
  const float minor2 = m[4] * c13 - m[5] * c03 + m[7] * c01;
  const float minor3 = m[4] * c12 - m[5] * c02 + m[6] * c01;
  return m[0] * minor0 - m[1] * minor1 + m[2] * minor2 - m[3] * minor3;
}

void CMatrix4x4::Adjugate(CMatrix4x4* out) const {
#if defined(__SSE2__)
  // Every moving frame inverts one matrix per drawn node: four cofactors at a time.
  const __m128 rows[4] = {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8),
                          _mm_loadu_ps(m + 12)};
  __m128 c0 = CofactorRow<0>(rows), c1 = CofactorRow<1>(rows), c2 = CofactorRow<2>(rows),
         c3 = CofactorRow<3>(rows);
  // Which of two NaN operands an instruction passes on depends on their order, which the
  // compiler chooses for the scalar form: an adjugate with a NaN is made that way.
  const __m128 nan = _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(c0, c0), _mm_cmpunord_ps(c1, c1)),
                               _mm_or_ps(_mm_cmpunord_ps(c2, c2), _mm_cmpunord_ps(c3, c3)));
  if (_mm_movemask_ps(nan) == 0) {
    // Row R of cofactors is column R of the adjugate.
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_storeu_ps(out->m, c0);
    _mm_storeu_ps(out->m + 4, c1);
    _mm_storeu_ps(out->m + 8, c2);
    _mm_storeu_ps(out->m + 12, c3);
    return;
  }
#endif
  CMatrix4x4 adjugate;
  AdjugateOf(m, adjugate.m, std::make_integer_sequence<int, 16>{});
  *out = adjugate;
}

void CMatrix4x4::Inverse(CMatrix4x4* out) const {
  const float determinant = Determinant();
  if (determinant == 0.0f) {
    out->SetIdentity();
    return;
  }
  CMatrix4x4 adjugate;
  Adjugate(&adjugate);
  const float reciprocal = 1.0f / determinant;
  if (std::isfinite(reciprocal)) {
    adjugate.Scaled(out, reciprocal);
    return;
  }
  // A subnormal determinant has no finite reciprocal; dividing element by element keeps
  // the finite results that the adjugate allows.
  for (int i = 0; i < 16; ++i) out->m[i] = adjugate.m[i] / determinant;
}

void CMatrix4x4::ConjugateByRotation(CMatrix4x4* out, const CMatrix4x4& frame) const {
  const CMatrix4x4 rotation = RotationPart(frame);
  CMatrix4x4 inverse;
  rotation.Inverse(&inverse);
  const CMatrix4x4 linear = RotationPart(*this);
  const float tx = m[3];
  const float ty = m[7];
  const float tz = m[11];
  CMatrix4x4 right;
  linear.Multiply(&right, inverse);
  rotation.Multiply(out, right);
  out->SetTranslation(rotation.m[0] * tx + rotation.m[1] * ty + rotation.m[2] * tz,
                      rotation.m[4] * tx + rotation.m[5] * ty + rotation.m[6] * tz,
                      rotation.m[8] * tx + rotation.m[9] * ty + rotation.m[10] * tz);
  out->m[12] = out->m[13] = out->m[14] = 0.0f;
  out->m[15] = 1.0f;
}

void MultiplyRotationsAddTranslations(const CMatrix4x4& a, const CMatrix4x4& b, CMatrix4x4* out) {
  float linear[9];
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      linear[3 * j + i] =
          a.m[4 * j] * b.m[i] + a.m[4 * j + 1] * b.m[4 + i] + a.m[4 * j + 2] * b.m[8 + i];
    }
  }
  out->SetTranslation(a.m[3] + b.m[3], a.m[7] + b.m[7], a.m[11] + b.m[11]);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) out->m[4 * j + i] = linear[3 * j + i];
  }
}

bool CMatrix4x4::Write(CChunkStream* stream) const { return WriteStoredFloats(stream, m); }

bool CMatrix4x4::Read(CChunkStream* stream) { return ReadStoredFloats(stream, m); }

}  // namespace plenar
