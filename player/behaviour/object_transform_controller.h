// The controller a transform object owns for itself (kind 12). It carries out the older
// motion actions on its object: a translation, a rotation and an animation or a jump can
// act at once, each driven by the action record that started it (its source). It also
// poses the object at the current frame of its node animation, plays the frames of a
// mesh's vertex track with it, and folds in the changes others leave on the object (the
// immediate change of RotateNow and TranslateNow, the mouse arcball's drag).
//
// It hands no delta to the attachment: each update folds the sources' motion into the
// local transform, and the transform update then calls ApplyToNode, which writes the
// node transform local x pose.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "player/behaviour/motion_controller.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/property_object.h"
#include "player/scene/quaternion.h"
#include "player/scene/vector3.h"

namespace plenar {

class CAction;
class CMeshObject;
class CNodeAnimation;
class COldAnimationAction;
class COldAnimationJumpAction;
class COldRotationAction;
class COldTranslationAction;

class CObjectTransformController : public CMotionController {
 public:
  // Kind 12, looping on external time (the position is the accumulated engine time).
  explicit CObjectTransformController(CEventManager* engine = nullptr);
  ~CObjectTransformController() override;

  void SetObject(CTransformObject* object) { object_.Set(object); }
  CTransformObject* GetObject() const { return object_.Get(); }

  // Each setter ignores null. A source replaced by another has its sequence marked
  // finished (without giving its use back); the new source takes one use of its own.
  void SetTranslationSource(COldTranslationAction* record);
  void SetRotationSource(COldRotationAction* record);
  // Replaces the animation and the jump; false when the object has neither node
  // animation frames nor an enabled vertex track with frames (the source is then null).
  bool SetAnimationSource(COldAnimationAction* record);
  void SetJumpSource(COldAnimationJumpAction* record);
  // A source that ends (completes or is stopped) gives back one use; false without one.
  bool ReleaseTranslation();
  bool ReleaseRotation();
  bool ReleaseAnimation();
  bool ReleaseJump();

  COldTranslationAction* GetTranslationSource() const { return translation_; }
  COldRotationAction* GetRotationSource() const { return rotation_; }
  COldAnimationAction* GetAnimationSource() const { return animation_; }
  COldAnimationJumpAction* GetJumpSource() const { return jump_; }

  // The animation source's frame k ms after it started (its motion start added).
  int32_t AnimationFrame(float k) const;
  int32_t GetCurrentFrame() const { return current_frame_; }
  void SetCurrentFrame(int32_t frame) { current_frame_ = frame; }
  const CMatrix4x4& GetPose() const { return pose_; }
  bool IsForward() const { return forward_; }
  float GetAnimationLength() const { return animation_length_; }

  // Writes the object's node transform (local x pose), its world transform and its
  // chain of local transforms.
  void ApplyToNode();

  // An action record is going: a source that is it is dropped without touching its
  // sequence.
  void ForgetRecord(const CAction* record);
  void ForgetRecords(const std::unordered_set<const CAction*>& records);

  // CMotionController
  std::unique_ptr<CMotionController> Clone() const override;
  void ForgetObjects(const CLeavingObjects& leaving) override;

  // CMotion
  void Apply() override;

 private:
  float Now() const { return elapsed_; }
  CNodeAnimation* Animation() const;
  // The start frame of the animation's motion of the id; 0 without one.
  int32_t MotionStart(int32_t id) const;
  CMeshObject* Mesh() const;
  void PrepareLeadIn();
  void PrepareJump();
  // The blend from the current pose to frame target: rotations, translation and, for a
  // mesh with a track, the vertex arrays. lock: the record's axis lock of the target.
  void PrepareBlend(int32_t target, uint8_t lock);
  // Pose (and vertices) at the fraction f of the blend.
  void BlendAt(float f);
  // Pose (and vertices) at the frame.
  void ShowFrame(int32_t frame);
  void StepRotation(CMatrix4x4* delta);
  void StepTranslation(CMatrix4x4* delta);
  void StepAnimation();
  void StepJump();
  void Compose(CMatrix4x4 delta);

  COldTranslationAction* translation_ = nullptr;
  COldRotationAction* rotation_ = nullptr;
  COldAnimationJumpAction* jump_ = nullptr;
  COldAnimationAction* animation_ = nullptr;
  float translation_start_ = 0.0f;
  float rotation_start_ = 0.0f;
  float jump_start_ = 0.0f;
  float animation_start_ = 0.0f;
  CMatrix4x4 rotation_inverse_;
  CVector3 translation_so_far_;
  int32_t current_frame_ = 0;
  int32_t last_frame_shown_ = 0;
  CQuaternion lead_start_rotation_;
  CQuaternion lead_target_rotation_;
  CVector3 lead_start_translation_;
  CVector3 lead_translation_change_;
  CMatrix4x4 pose_;
  float animation_length_ = 0.0f;
  bool forward_ = true;
  int32_t repeats_left_ = 0;
  std::vector<CVector3> vertex_deltas_;
  std::vector<CVector3> vertex_bases_;
  CHeldObject<CTransformObject> object_;
};

}  // namespace plenar
