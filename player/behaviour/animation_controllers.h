// The controllers that play recorded animation through the motions (30 frames a second):
//
//   CAnimationPlayController     kind 1: a range of a node animation's frames, after an
//                                optional lead-in from the current pose to the first frame
//   CAnimationJumpController     kind 6: one frame's pose, at once or blended over a time
//   CVertexAnimationController   kinds 7 (play) and 8 (jump): a mesh's vertex track
//   CSpeechScriptController      kind 14: a speech-shape set's weights as morph-target
//                                blends, head angles and bone-following vertices
//
// The play and jump controllers hand their pose change as a delta to the attachment; the
// vertex controllers write the mesh's current vertices themselves.
//
// Settings bodies (sub-chunks until "END "; "7444" common settings, "7486" sound name):
//   play    "7443" f64 lead-in, u8, u8 whole subtree, u8, i32 begin, i32 end,
//                  u8 use explicit duration, f64 explicit duration, i32, u8 lead-in moves,
//                  u8 lead-in turns;  "7469" string animation name
//   jump    "7443" f64 transition time, u8, u8 whole subtree, i32 target frame, i32;
//           "7469" string animation name
//   vertex  "7443" f64 lead-in or time, u8 whole subtree, i32 begin, i32 end,
//                  u8 use explicit duration, f64 explicit duration, i32
//   speech  "7443" string shape-set name
// (unnamed fields are kept as read and copied, without effect).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/behaviour/motion_controller.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/quaternion.h"
#include "player/scene/speech_shape_set.h"
#include "player/scene/vector3.h"

namespace plenar {

class CMeshObject;
class CNodeAnimation;
class CVertexAnimationTrack;

inline constexpr uint8_t kKindAnimationJump = 6;
inline constexpr uint8_t kKindVertexAnimationPlay = 7;
inline constexpr uint8_t kKindVertexAnimationJump = 8;
inline constexpr uint8_t kKindSpeechScript = 14;

// The frame of a play controller at position p: u = p - lead-in + 0.5 ms; frames from
// begin toward end, at 30 a second or spread over the explicit duration; never below 0.
int32_t PlayFrame(float position, float lead_in, int32_t begin, int32_t end,
                  bool use_explicit_duration, float explicit_duration);

// The frames a play controller runs through: begin to end at 30 a second, or spread over
// an explicit duration.
struct CFrameRange {
  int32_t begin = 0;
  int32_t end = -1;
  float explicit_duration = 0.0f;
  bool use_explicit_duration = false;

  // The playing time of the range, ms.
  double Length() const;
  int32_t FrameAt(float position, float lead_in) const {
    return PlayFrame(position, lead_in, begin, end, use_explicit_duration, explicit_duration);
  }
};

class CAnimationPlayController : public CMotionController {
 public:
  explicit CAnimationPlayController(CEventManager* engine = nullptr);

  // Both are held by handle: each reads null once its object has been deleted.
  void SetAnimation(CNodeAnimation* animation) { animation_.Set(animation); }
  CNodeAnimation* GetAnimation() const { return animation_.Get(); }
  void SetTarget(CTransformObject* target) { target_.Set(target); }
  CTransformObject* GetTarget() const { return target_.Get(); }
  // The animation's name; null: the object's first animation.
  const char* GetName() const override {
    return animation_name_ ? animation_name_->c_str() : nullptr;
  }
  void SetAnimationName(const char* name);
  void SetLeadIn(float ms);
  void SetFrames(int32_t begin, int32_t end);
  void SetEndFrame(int32_t end) { SetFrames(range_.begin, end); }
  void SetExplicitDuration(bool use, float ms);
  void SetLeadInAxes(bool moves, bool turns) {
    lead_in_moves_ = moves;
    lead_in_turns_ = turns;
  }
  int32_t GetBeginFrame() const { return range_.begin; }
  int32_t GetEndFrame() const { return range_.end; }
  float GetLeadIn() const { return lead_in_; }
  bool IsWholeSubtree() const { return whole_subtree_ != 0; }
  void SetWholeSubtree(bool on) { whole_subtree_ = on ? 1 : 0; }
  // The frame shown at the current position.
  int32_t GetFrame() const;

  std::unique_ptr<CMotionController> Clone() const override;
  void ForgetObjects(const CLeavingObjects& leaving) override;
  // An update at an unchanged time hands no delta: the last one is already applied.
  bool Update(float now) override {
    applied_.SetIdentity();
    return CMotionController::Update(now);
  }
  void Apply() override;
  void ResetTime(bool keep) override;
  void MarkFinished() override;

 protected:
  bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) override;

 private:
  void UpdateDuration();

  CMatrix4x4 start_inverse_;
  float lead_in_ = 0.0f;
  CQuaternion target_rotation_;
  CVector3 target_translation_;
  std::optional<std::string> animation_name_;
  CFrameRange range_;
  uint8_t stored_flags_[2] = {};
  uint8_t whole_subtree_ = 1;
  bool lead_in_moves_ = true;
  bool lead_in_turns_ = true;
  int32_t stored_int_ = 0;
  THeld<CNodeAnimation> animation_;
  CHeldObject<CTransformObject> target_;
};

class CAnimationJumpController : public CMotionController {
 public:
  explicit CAnimationJumpController(CEventManager* engine = nullptr);

  // Both are held by handle: each reads null once its object has been deleted.
  void SetAnimation(CNodeAnimation* animation) { animation_.Set(animation); }
  CNodeAnimation* GetAnimation() const { return animation_.Get(); }
  void SetTarget(CTransformObject* target) { target_.Set(target); }
  CTransformObject* GetTarget() const { return target_.Get(); }
  const char* GetName() const override {
    return animation_name_ ? animation_name_->c_str() : nullptr;
  }
  void SetAnimationName(const char* name);
  void SetTargetFrame(int32_t frame) { target_frame_ = frame; }
  int32_t GetTargetFrame() const { return target_frame_; }
  // Transition time = duration = t; with t > 0 and an animation, the blend's end pose
  // becomes the target frame's.
  void SetTransitionTime(float t);
  bool IsWholeSubtree() const { return whole_subtree_ != 0; }
  void SetWholeSubtree(bool on) { whole_subtree_ = on ? 1 : 0; }

  std::unique_ptr<CMotionController> Clone() const override;
  void ForgetObjects(const CLeavingObjects& leaving) override;
  bool Update(float now) override {
    applied_.SetIdentity();
    return CMotionController::Update(now);
  }
  void Apply() override;
  void ResetTime(bool keep) override;
  void ScaleDuration(float duration) override { SetTransitionTime(duration); }

 protected:
  bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) override;

 private:
  CMatrix4x4 start_inverse_;
  float transition_ = 1000.0f;
  CQuaternion target_rotation_;
  CVector3 target_translation_;
  std::optional<std::string> animation_name_;
  int32_t target_frame_ = -1;
  THeld<CNodeAnimation> animation_;
  CHeldObject<CTransformObject> target_;
  uint8_t stored_flag_ = 0;
  int32_t stored_int_ = 0;
  uint8_t whole_subtree_ = 1;
};

// A controller whose work is a mesh object's vertices.
class CVertexLevelController : public CMotionController {
 public:
  explicit CVertexLevelController(CEventManager* engine = nullptr) : CMotionController(engine) {}
  void SetMesh(CMeshObject* mesh);
  CMeshObject* GetMesh() const { return mesh_.Get(); }
  void ForgetObjects(const CLeavingObjects& leaving) override;

 protected:
  CHeldObject<CMeshObject> mesh_;
};

class CVertexAnimationController : public CVertexLevelController {
 public:
  // Kind 7 (play).
  explicit CVertexAnimationController(CEventManager* engine = nullptr);

  // 7 plays; 8 jumps and takes a time of 1000 ms. Other kinds are ignored.
  void SetKind(uint8_t kind);
  // The track is shared: one replaced on the mesh stays alive while this plays it.
  void SetTrack(std::shared_ptr<CVertexAnimationTrack> track) { track_ = std::move(track); }
  const std::shared_ptr<CVertexAnimationTrack>& GetTrack() const { return track_; }
  // The lead-in (play) or the blend time (jump), ms.
  void SetBlendTime(float ms);
  void SetFrames(int32_t begin, int32_t end);
  void SetEndFrame(int32_t end) { SetFrames(range_.begin, end); }
  void SetExplicitDuration(bool use, float ms);
  int32_t GetBeginFrame() const { return range_.begin; }
  int32_t GetEndFrame() const { return range_.end; }
  bool IsWholeSubtree() const { return whole_subtree_ != 0; }
  // The frame shown at the current position, limited to the track's last frame.
  int32_t GetFrame() const;

  std::unique_ptr<CMotionController> Clone() const override;
  void Apply() override;
  void ResetTime(bool keep) override;

 protected:
  bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) override;

 private:
  void UpdateDuration();

  float time_ = 0.0f;
  std::vector<CVector3> deltas_;
  std::vector<CVector3> bases_;
  CFrameRange range_;
  std::shared_ptr<CVertexAnimationTrack> track_;
  uint8_t whole_subtree_ = 1;
  int32_t stored_int_ = 0;
};

class CSpeechScriptController : public CVertexLevelController {
 public:
  explicit CSpeechScriptController(CEventManager* engine = nullptr);

  const char* GetShapeSetName() const { return set_name_ ? set_name_->c_str() : nullptr; }
  void SetShapeSetName(const char* name);
  // Not owned: the set lives with its world, and is held by handle (null once deleted).
  void SetShapeSet(CSpeechShapeSet* set) { set_.Set(set); }
  CSpeechShapeSet* GetShapeSet() const { return set_.Get(); }
  // The node the head angles turn.
  void SetHeadNode(CTransformObject* head) { head_.Set(head); }
  CTransformObject* GetHeadNode() const { return head_.Get(); }

  std::unique_ptr<CMotionController> Clone() const override;
  void ForgetObjects(const CLeavingObjects& leaving) override;
  void Apply() override;
  void ResetTime(bool keep) override;

 protected:
  bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) override;

 private:
  std::optional<std::string> set_name_;
  THeld<CSpeechShapeSet> set_;
  CMatrix4x4 head_inverse_;
  CHeldObject<CTransformObject> head_;
};

// The morph-target name of a speech shape type; null for the head angles and the types
// that have no use.
const char* SpeechMorphTargetName(int32_t type);

}  // namespace plenar
