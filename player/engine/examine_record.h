// The navigation record a host gives an engine whose object has no interactivity: the
// host turns, moves and zooms the object by writing here, and the examine frame draws
// the scene as an object held in front of the viewer from it.
#pragma once

#include <cstdint>

#include "player/scene/bounding_box.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

class CExamineRecord {
 public:
  CExamineRecord() { Reset(); }
  virtual ~CExamineRecord() = default;

  // Every field back to its start value: axis (0, 0, 1), no pending angle, identity
  // matrices, zoom 1, an empty box.
  void Reset();

  bool background_changed = false;
  uint32_t background_colour = 0;  // 0xRRGGBB
  CVector3 axis;
  float pending_angle = 0.0f;  // a quarter of the radians still to turn
  CMatrix4x4 rotation;         // accumulated
  CMatrix4x4 centring;
  CMatrix4x4 scale;
  float zoom = 1.0f;
  float second_factor = 1.0f;
  CBoundingBox box;
  float diagonal = 0.0f;
  uint8_t wanted_material_flag = 0;
  uint8_t applied_material_flag = 0;
  CMatrix4x4 model;
  CMatrix4x4 spare;
};

}  // namespace plenar
