// The projection record of a render view: where the eye is, where it looks, the window
// on the projection plane and the near and far planes. The camera node fills it every
// frame; the render device builds its view matrix from it and reads the planes, and the
// geometry stage places the head light from the eye, direction, up and reference point.
//
// Viewing coordinates put the eye at the origin looking along -direction (a camera's
// direction is its backward axis); the reference point is the centre of projection in
// those coordinates, its z the projection distance. The view matrix maps a visible point
// to a depth w in (-1, -near / far), w = -distance / far.
#pragma once

#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

class CProjection {
 public:
  CProjection() = default;
  virtual ~CProjection() = default;

  void SetEye(float x, float y, float z) { eye_ = {x, y, z}; }
  void SetDirection(float x, float y, float z) { direction_ = {x, y, z}; }
  void SetUp(float x, float y, float z) { up_ = {x, y, z}; }
  void SetReference(float x, float y, float z) { reference_ = {x, y, z}; }
  void SetReferenceDistance(float d) { reference_.z = d; }
  const CVector3& GetEye() const { return eye_; }
  const CVector3& GetDirection() const { return direction_; }
  const CVector3& GetUp() const { return up_; }
  // Its z is the distance factor that scales the head light's offsets.
  const CVector3& GetReference() const { return reference_; }

  void SetNearPlane(float d) { near_ = d; }
  void SetFarPlane(float d) { far_ = d; }
  float GetNearPlane() const { return near_; }
  float GetFarPlane() const { return far_; }

  void SetWidth(float w) { width_ = w; }
  void SetHeight(float h) { height_ = h; }
  void SetExtents(float w, float h) {
    width_ = w;
    height_ = h;
  }
  float GetHorizontalExtent() const { return width_; }
  float GetVerticalExtent() const { return height_; }
  // Ranges are kept as extent and centre.
  void SetHorizontalRange(float min, float max) {
    width_ = max - min;
    centre_x_ = (min + max) * 0.5f;
  }
  void SetVerticalRange(float min, float max) {
    height_ = max - min;
    centre_y_ = (min + max) * 0.5f;
  }
  void GetHorizontalRange(float* min, float* max) const {
    *min = centre_x_ - width_ * 0.5f;
    *max = width_ * 0.5f + centre_x_;
  }
  void GetVerticalRange(float* min, float* max) const {
    *min = centre_y_ - height_ * 0.5f;
    *max = height_ * 0.5f + centre_y_;
  }

  // Scale · shear · T(-reference) · rotation · T(-eye), products applied right to left.
  void GetViewMatrix(CMatrix4x4* out) const;

 private:
  CVector3 eye_{0.0f, 0.0f, 0.0f};
  CVector3 direction_{0.0f, 0.0f, 1.0f};
  CVector3 up_{0.0f, 1.0f, 0.0f};
  CVector3 reference_{0.0f, 0.0f, 1.0f};
  float near_ = 0.15f;
  float far_ = 50.0f;
  float width_ = 1.0f;
  float height_ = 0.75f;
  float centre_x_ = 0.0f;
  float centre_y_ = 0.0f;
};

}  // namespace plenar
