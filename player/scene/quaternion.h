// Orientations: stored, interpolated and handed between objects as quaternions
// (x, y, z vector part, w scalar part; identity (0, 0, 0, 1)). The rotation sense matches
// CMatrix4x4: (sin(θ/2), 0, 0, cos(θ/2)) is SetAxisRotation(θ, 0). Quaternions are not
// kept normalised; the operations that need a unit quaternion say so.
#pragma once

#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

struct CQuaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  CQuaternion() = default;
  CQuaternion(float x_in, float y_in, float z_in, float w_in)
      : x(x_in), y(y_in), z(z_in), w(w_in) {}

  CQuaternion& InitIdentity();
  CQuaternion& InitComponents(float x_in, float y_in, float z_in, float w_in);
  // The quaternion of Rz(c) · Ry(b) · Rx(a): X is applied first. Angles beyond π give
  // w < 0; the sign is not adjusted.
  CQuaternion& InitEuler(float a, float b, float c);

  // 1 → y, 2 → z, 3 → w, any other index → x.
  float* Component(int index);
  const float* Component(int index) const;
  void Assign(const CQuaternion& other);

  // out = this ⊗ other (Hamilton product, this on the left); returns out.
  CQuaternion* Multiply(CQuaternion* out, const CQuaternion& other) const;
  // Divides by the Euclidean length; a zero quaternion becomes the identity.
  void Normalize();
  // The rotation matrix of a unit quaternion; a non-unit one gives the rotation scaled
  // by its squared length, with that squared length in element 15.
  void ToMatrix(CMatrix4x4* out) const;
  // The quaternion of the 3×3 part of `matrix` (element 15 standing in for 1), with
  // w ≥ 0. A matrix holding NaN, or one without a positive candidate (such as the zero
  // matrix), gives the identity.
  static void FromMatrix(const CMatrix4x4& matrix, CQuaternion* out);
  // Spherical interpolation of unit quaternions from this (t = 0) to `other` (t = 1)
  // along the shorter arc; not renormalised.
  void Slerp(CQuaternion* out, CQuaternion other, float t) const;
  // (x, y, z) rotated by the normalised quaternion.
  void RotateVector(CVector3* out, float vx, float vy, float vz) const;

  // Reads the stored form, 16 bytes: x, y, z, w as little-endian singles. Always true; a
  // component whose read fails is 0 (the stream's status tells the caller), and a null
  // stream changes nothing.
  bool Read(CChunkStream* stream);
};

// The quaternion of Rx(angles.x) · Ry(angles.y) · Rz(angles.z): Z is applied first,
// the opposite order of CQuaternion::InitEuler.
CQuaternion EulerToQuaternion(const CVector3& angles);

}  // namespace plenar
