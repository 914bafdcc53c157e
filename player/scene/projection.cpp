/*
 * Composes the view matrix from the eye, the axes and the window; reference_.z, width_, height_
 * and far_ are divisors and must not be zero.
 */
#include "player/scene/projection.h"

#include <cmath>

namespace plenar {
namespace {

CMatrix4x4 Translation(float x, float y, float z) {
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetTranslation(x, y, z);
  return m;
}

}  // namespace

void CProjection::GetViewMatrix(CMatrix4x4* out) const {
  const CVector3 f = Normalised(direction_);
  // up_ must not be parallel to direction_, or this product is zero.
  const CVector3 r0 = Normalised(Cross(up_, f));
  const CVector3 r1 = Cross(f, r0);
  CMatrix4x4 rotation;
  rotation.SetIdentity();
  rotation.SetRow(1, r0.x, r0.y, r0.z, 0.0f);
  rotation.SetRow(2, r1.x, r1.y, r1.z, 0.0f);
  rotation.SetRow(3, f.x, f.y, f.z, 0.0f);

  CMatrix4x4 shear;
  shear.SetShear((centre_x_ - reference_.x) / reference_.z,
                 (centre_y_ - reference_.y) / reference_.z);
  CMatrix4x4 scale;
  // Brings the window's edge at distance far_ to 1: by default x is scaled by 2 / 50 = 0.04, and
  // the half-width there is 25.
  scale.SetScale(
      {2.0f * reference_.z / (width_ * far_), 2.0f * reference_.z / (height_ * far_), 1.0f / far_});

  CMatrix4x4 n = scale;
  n.MultiplyBy(shear);
  n.MultiplyBy(Translation(-reference_.x, -reference_.y, -reference_.z));
  n.MultiplyBy(rotation);
  n.MultiplyBy(Translation(-eye_.x, -eye_.y, -eye_.z));
  *out = n;
}

}  // namespace plenar
