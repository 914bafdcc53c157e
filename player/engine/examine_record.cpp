/*
 * Puts a navigation record back to its start values; the constructor runs the same code, so new
 * and reset records are alike.
 */
#include "player/engine/examine_record.h"

namespace plenar {

void CExamineRecord::Reset() {
  background_changed = false;
  background_colour = 0;
  axis = {0.0f, 0.0f, 1.0f};
  pending_angle = 0.0f;
  rotation.SetIdentity();
  centring.SetIdentity();
  scale.SetIdentity();
  model.SetIdentity();
  spare.SetIdentity();
  zoom = 1.0f;
  second_factor = 1.0f;
  box.Reset();
  diagonal = 0.0f;
  wanted_material_flag = 0;
  applied_material_flag = 0;
}

}  // namespace plenar
