// The controller that keeps one axis of an object pointed at another object: each frame
// it turns the object by the rotation that takes the axis onto the target's direction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/behaviour/motion_controller.h"
#include "player/scene/property_object.h"

namespace plenar {

class CLookAtController : public CMotionController {
 public:
  // Looping over 1000 ms; the Z axis looks.
  explicit CLookAtController(CEventManager* engine = nullptr);

  // The target's name; the look target itself is the reference node.
  const char* GetName() const override { return target_name_ ? target_name_->c_str() : nullptr; }
  void SetTargetName(const char* name);
  // Attaching: the object becomes the one turned.
  void GetReferenceMatrix(CTransformObject* object, CTransformAttachment* attachment) override;
  void SetObject(CTransformObject* object) { object_.Set(object); }
  void ForgetObjects(const CLeavingObjects& leaving) override;
  CTransformObject* GetObject() const { return object_.Get(); }
  void SetLookAxis(int16_t axis) { look_axis_ = axis; }
  int16_t GetLookAxis() const { return look_axis_; }
  void SetReverse(bool on) { reverse_ = on; }
  bool IsReverse() const { return reverse_; }

  std::unique_ptr<CMotionController> Clone() const override;
  void Apply() override;

  // The rotation that takes the unit vector of the axis (0 X, 1 Y, 2 Z) onto u (unit).
  static CMatrix4x4 AxisOnto(int16_t axis, float ux, float uy, float uz);

 protected:
  bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) override;

 private:
  int16_t look_axis_ = 2;
  std::optional<std::string> target_name_;
  CHeldObject<CTransformObject> object_;
  bool reverse_ = false;
  uint8_t stored_flags_[2] = {};
  int32_t stored_words_[4] = {};
};

}  // namespace plenar
