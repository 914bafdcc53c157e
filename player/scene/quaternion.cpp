/*
 * Implements rotations as quaternions (x, y, z, w) and their conversions to and from Euler angles
 * and 4x4 matrices. Matrices are stored row by row. ToMatrix and FromMatrix undo each other up to
 * sign and length, and EulerToQuaternion builds on FromMatrix by going through three axis
 * matrices. Components are not normalised on their own: InitComponents, Multiply and Read may
 * leave any length, so callers needing a unit quaternion call Normalize.
 */
#include "player/scene/quaternion.h"

#include <cmath>

#include "player/scene/stored_floats.h"

namespace plenar {

CQuaternion& CQuaternion::InitIdentity() { return InitComponents(0.0f, 0.0f, 0.0f, 1.0f); }

CQuaternion& CQuaternion::InitComponents(float x_in, float y_in, float z_in, float w_in) {
  x = x_in;
  y = y_in;
  z = z_in;
  w = w_in;
  return *this;
}

// Angles are in radians. The result equals the product qz * qy * qx, which turns about x first,
// then y, then z. With a = π and the others 0 it is (1, 0, 0, 0).
CQuaternion& CQuaternion::InitEuler(float a, float b, float c) {
  const float sx = std::sin(a / 2.0f);
  const float cx = std::cos(a / 2.0f);
  const float sy = std::sin(b / 2.0f);
  const float cy = std::cos(b / 2.0f);
  const float sz = std::sin(c / 2.0f);
  const float cz = std::cos(c / 2.0f);
  x = sx * cy * cz - cx * sy * sz;
  y = cx * sy * cz + sx * cy * sz;
  z = cx * cy * sz - sx * sy * cz;
  w = cx * cy * cz + sx * sy * sz;
  // The squared length is 1 up to rounding; dividing by it removes most of that rounding.
  const float norm = x * x + y * y + z * z + w * w;
  x /= norm;
  y /= norm;
  z /= norm;
  w /= norm;
  return *this;
}

// An index outside 0 to 3 yields x, so the pointer is never null.
float* CQuaternion::Component(int index) {
  switch (index) {
    case 1:
      return &y;
    case 2:
      return &z;
    case 3:
      return &w;
    default:
      return &x;
  }
}

const float* CQuaternion::Component(int index) const {
  return const_cast<CQuaternion*>(this)->Component(index);
}

void CQuaternion::Assign(const CQuaternion& other) { *this = other; }

// Both operands are copied first, so out may be this quaternion or other. The product applies
// other's rotation first.
CQuaternion* CQuaternion::Multiply(CQuaternion* out, const CQuaternion& other) const {
  const float x1 = x, y1 = y, z1 = z, w1 = w;
  const float x2 = other.x, y2 = other.y, z2 = other.z, w2 = other.w;
  out->x = w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2;
  out->y = w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2;
  out->z = w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2;
  out->w = w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2;
  return out;
}

void CQuaternion::Normalize() {
  const float length = std::sqrt(x * x + y * y + z * z + w * w);
  if (!(length > 0.0f)) {
    // A zero quaternion has no direction; the identity keeps every user finite.
    if (length == 0.0f) InitIdentity();
    // A NaN length also ends here, with the components unchanged.
    return;
  }
  const float reciprocal = 1.0f / length;
  x *= reciprocal;
  y *= reciprocal;
  z *= reciprocal;
  w *= reciprocal;
}

// Nothing is divided by the length, so (0, 0, 0, 2) gives 4 along the whole diagonal, element 15
// included. The translation is overwritten with 0.
void CQuaternion::ToMatrix(CMatrix4x4* out) const {
  const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
  float* m = out->m;
  m[0] = xx - yy - zz + ww;
  m[1] = 2.0f * (x * y - z * w);
  m[2] = 2.0f * (x * z + y * w);
  m[3] = 0.0f;
  m[4] = 2.0f * (x * y + z * w);
  m[5] = -xx + yy - zz + ww;
  m[6] = 2.0f * (y * z - x * w);
  m[7] = 0.0f;
  m[8] = 2.0f * (x * z - y * w);
  m[9] = 2.0f * (y * z + x * w);
  m[10] = -xx - yy + zz + ww;
  m[11] = 0.0f;
  m[12] = m[13] = m[14] = 0.0f;
  m[15] = xx + yy + zz + ww;
}

void CQuaternion::FromMatrix(const CMatrix4x4& matrix, CQuaternion* out) {
  const float* m = matrix.m;
  // For a matrix made by ToMatrix these are 4x², 4y², 4z² and 4w². Dividing by the root of the
  // largest avoids dividing by a value near zero.
  const float candidates[4] = {
      m[15] + m[0] - m[5] - m[10],
      m[15] + m[5] - m[0] - m[10],
      m[15] + m[10] - m[0] - m[5],
      m[0] + m[5] + m[10] + m[15],
  };
  float largest = candidates[0];
  for (int i = 1; i < 4; ++i) {
    if (candidates[i] > largest) largest = candidates[i];
  }
  int winner = -1;
  for (int i = 0; i < 4; ++i) {
    if (candidates[i] == largest) {
      winner = i;
      break;
    }
  }
  // NaN compares equal to nothing; a largest candidate that is not positive (the zero
  // matrix, a negative scale in element 15) has no root to divide by. Both mean "no
  // rotation here".
  if (winner < 0 || !(largest > 0.0f)) {
    out->InitIdentity();
    return;
  }
  const float root = std::sqrt(largest / 4.0f);
  const float divisor = 4.0f * root;
  CQuaternion q;
  switch (winner) {
    case 0:
      q = {root, (m[4] + m[1]) / divisor, (m[2] + m[8]) / divisor, (m[9] - m[6]) / divisor};
      break;
    case 1:
      q = {(m[4] + m[1]) / divisor, root, (m[9] + m[6]) / divisor, (m[2] - m[8]) / divisor};
      break;
    case 2:
      q = {(m[2] + m[8]) / divisor, (m[9] + m[6]) / divisor, root, (m[4] - m[1]) / divisor};
      break;
    default:
      q = {(m[9] - m[6]) / divisor, (m[2] - m[8]) / divisor, (m[4] - m[1]) / divisor, root};
      break;
  }
  // q and -q are the same rotation; this picks the one with w not negative.
  if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
  *out = q;
}

// Expects unit quaternions. Taking other by value lets out point to either input.
void CQuaternion::Slerp(CQuaternion* out, CQuaternion other, float t) const {
  float d = x * other.x + y * other.y + z * other.z + w * other.w;
  const float s = std::sqrt(std::fabs(1.0f - d * d));
  // Nearly equal or opposite inputs would divide by almost zero, so this quaternion is returned
  // whatever t is.
  if (std::fabs(s) < 1e-6f) {
    *out = *this;
    return;
  }
  // Flipping the sign of other takes the shorter way round.
  const bool opposite = d < 0.0f;
  if (opposite) d = -d;
  const float theta = std::atan2(s, d);
  const float a = std::sin((1.0f - t) * theta) / s;
  const float b = (opposite ? -1.0f : 1.0f) * (std::sin(t * theta) / s);
  *out = {a * x + b * other.x, a * y + b * other.y, a * z + b * other.z, a * w + b * other.w};
}

// The quaternion must not be zero. (0, 0, 0, 2) applied to (1, 0, 0) gives (4, 0, 0, 4), and
// dividing by 4 restores (1, 0, 0).
void CQuaternion::RotateVector(CVector3* out, float vx, float vy, float vz) const {
  const CQuaternion point(vx, vy, vz, 1.0f);
  const CQuaternion conjugate(-x, -y, -z, w);
  CQuaternion left;
  CQuaternion rotated;
  Multiply(&left, point);
  left.Multiply(&rotated, conjugate);
  // rotated.w is the squared length of this quaternion, which also scales the vector part.
  out->x = rotated.x / rotated.w;
  out->y = rotated.y / rotated.w;
  out->z = rotated.z / rotated.w;
}

bool CQuaternion::Read(CChunkStream* stream) {
  // Starts from the present components, so any that the read leaves alone keep their value.
  float values[4] = {x, y, z, w};
  ReadStoredFloats(stream, values);
  InitComponents(values[0], values[1], values[2], values[3]);
  return true;
}

// Through FromMatrix the result has w not negative, which InitEuler does not ensure.
CQuaternion EulerToQuaternion(const CVector3& angles) {
  CMatrix4x4 rx;
  CMatrix4x4 ry;
  CMatrix4x4 rz;
  rx.SetAxisRotation(angles.x, 0);
  ry.SetAxisRotation(angles.y, 1);
  rz.SetAxisRotation(angles.z, 2);
  CMatrix4x4 product;
  rx.Multiply(&product, ry);
  product.MultiplyBy(rz);
  CQuaternion q;
  CQuaternion::FromMatrix(product, &q);
  return q;
}

}  // namespace plenar
