/*
 * Turns a playback position in milliseconds into node poses or mesh vertices. PlayFrame and
 * CFrameRange convert between time and frames, and the setters and settings readers keep duration_
 * in step with the lead-in, blend time and frame range. ResetTime prepares a run by taking blend
 * targets or a vertex snapshot and clearing the stored inverses; Apply then works from position_,
 * so a blend needs ResetTime first. The node controllers leave the change since their last Apply
 * in applied_, while the vertex and speech controllers write into the mesh's current vertices.
 */
#include "player/behaviour/animation_controllers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "player/behaviour/animation_frames.h"
#include "player/behaviour/event_manager.h"
#include "player/format/chunk_stream.h"
#include "player/format/tag.h"
#include "player/scene/mesh.h"
#include "player/scene/named_array.h"
#include "player/scene/node_animation.h"
#include "player/scene/property.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_engine.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/speech_shape_set.h"
#include "player/scene/vertex_animation_track.h"

namespace plenar {
namespace {

constexpr uint32_t kTagSettings = MakeTag("7443");
constexpr uint32_t kTagAnimationName = MakeTag("7469");
// Two forms of the same rate, 30 frames a second: PlayFrame uses this one and CFrameRange::Length
// the one below. Changing one alone would make a range end before or after its last frame.
constexpr float kFramesPerMs = 0.029999999f;
constexpr double kMsPerFrame = 33.333333333333336;

CMatrix4x4 Identity() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

// The pose of a blend from the identity: the rotation's slerp and the translation's share.
CMatrix4x4 BlendFromIdentity(const CQuaternion& rotation, const CVector3& translation, float t) {
  CQuaternion q;
  CQuaternion().Slerp(&q, rotation, t);
  CMatrix4x4 m;
  q.ToMatrix(&m);
  m.SetTranslation(t * translation.x, t * translation.y, t * translation.z);
  return m;
}

// L^-1 x (T x K) for the target's "Transform" value T, K the animation's frame and L the
// target's local transform; false when the target has no "Transform" property.
bool RelativePose(CTransformObject* target, CNodeAnimation* animation, int32_t frame,
                  bool translations, CMatrix4x4* out) {
  // A null target takes the same false return as a missing property, so callers need no check of
  // their own.
  CProperty* property = target ? target->FindProperty("Transform") : nullptr;
  CMatrix4x4 t;
  if (!property || !property->GetCurrentMatrix(&t)) return false;
  CMatrix4x4 k = AnimationKeyTransform(target, animation, frame);
  CMatrix4x4 l = target->GetTransform();
  // Without translations all three matrices lose theirs before the product, so that no offset
  // re-enters through a rotation and the result is a pure turn.
  if (!translations) {
    t.ClearTranslation();
    k.ClearTranslation();
    l.ClearTranslation();
  }
  CMatrix4x4 l_inverse, tk;
  l.Inverse(&l_inverse);
  t.Multiply(&tk, k);
  // The result is the step that takes L to T x K when multiplied onto L from the right.
  l_inverse.Multiply(out, tk);
  return true;
}

void TakePose(const CMatrix4x4& pose, CQuaternion* rotation, CVector3* translation) {
  CQuaternion::FromMatrix(pose, rotation);
  *translation = pose.GetTranslation();
}

std::optional<std::string> ReadName(CChunkStream& chunk) {
  std::string name;
  chunk.ReadString(&name);
  // An empty stored name becomes nullopt, so GetName returns null for it and not an empty string.
  if (name.empty()) return std::nullopt;
  return name;
}

CMesh* MeshNodeOf(const CMeshObject* object) {
  // Null comes back for a null object, for an object without a node and for a node that is not a
  // CMesh.
  return object ? dynamic_cast<CMesh*>(object->GetNode()) : nullptr;
}

// The box only grows here: vertices that move back inward leave it at the largest extent reached.
// The scene change is noted only if the mesh has a box.
void Extend(CMesh* mesh, const CVector3& v) {
  if (CBoundingBox* box = mesh->GetBoundingBox()) {
    box->Extend(v.x, v.y, v.z);
    CChunkObject::NoteSceneChange();
  }
}

}  // namespace

int32_t PlayFrame(float position, float lead_in, int32_t begin, int32_t end,
                  bool use_explicit_duration, float explicit_duration) {
  // The half millisecond keeps a time on a frame boundary from falling just short of it through
  // rounding: 100 ms without lead-in gives 100.5 x 0.03 = 3.015, so 3 steps.
  const float u = position - lead_in + 0.5f;
  // Widened to 64 bits before subtracting, since the distance between two int32 frames can exceed
  // an int32.
  const int64_t n = std::llabs(static_cast<int64_t>(end) - begin);
  // With an explicit duration the whole range is spread over it: 60 frames over 1000 ms at u = 250
  // gives 60 x 250 / 1000 = 15 steps.
  const int64_t steps =
      use_explicit_duration
          ? SaturatingInt32(static_cast<double>(n) * u / static_cast<double>(explicit_duration))
          : SaturatingInt32(u * kFramesPerMs);
  // Backward play starts one below begin: from 10 to 4, 0 steps show frame 9 and 5 steps show
  // frame 4. The default range, 0 to -1, gives -1 here, which the next line raises to 0.
  const int64_t frame = begin <= end ? begin + steps : begin - steps - 1;
  return frame < 0 ? 0 : SaturatingInt32(static_cast<double>(frame));
}

double CFrameRange::Length() const {
  if (use_explicit_duration) return explicit_duration;
  // A range from 0 to 30 lasts 30 x 33.33 = 1000 ms, and the same backward. Subtracting as doubles
  // avoids int32 overflow.
  return std::fabs(static_cast<double>(end) - begin) * kMsPerFrame;
}

// --- Animation play ----------------------------------------------------------------------------

CAnimationPlayController::CAnimationPlayController(CEventManager* engine)
    : CMotionController(engine) {
  kind_ = kKindAnimationPlay;
  start_inverse_.SetIdentity();
  animation_name_ = CNodeAnimation::kDefaultMotionName;
  // The default range of 0 to -1 without lead-in counts as one frame, so a new controller lasts
  // about 33.3 ms.
  UpdateDuration();
}

void CAnimationPlayController::SetAnimationName(const char* name) {
  // Null must take the reset branch, because assigning a null pointer to a std::string is
  // undefined.
  if (name)
    animation_name_ = name;
  else
    animation_name_.reset();
}

void CAnimationPlayController::SetLeadIn(float ms) {
  lead_in_ = ms;
  UpdateDuration();
}

void CAnimationPlayController::SetFrames(int32_t begin, int32_t end) {
  range_.begin = begin;
  range_.end = end;
  UpdateDuration();
}

void CAnimationPlayController::SetExplicitDuration(bool use, float ms) {
  range_.use_explicit_duration = use;
  range_.explicit_duration = ms;
  UpdateDuration();
}

// duration_ is derived from lead_in_ and range_, so code that changes either must call this
// afterwards. A lead-in of 500 ms before frames 0 to 30 gives 1500 ms.
void CAnimationPlayController::UpdateDuration() {
  duration_ = static_cast<float>(lead_in_ + range_.Length());
}

int32_t CAnimationPlayController::GetFrame() const { return range_.FrameAt(position_, lead_in_); }

// start_inverse_ is not copied and stays identity in the copy, so the copy's first Apply hands out
// its whole pose, not a step from this controller's last one.
std::unique_ptr<CMotionController> CAnimationPlayController::Clone() const {
  auto c = std::make_unique<CAnimationPlayController>(engine_);
  CopyTo(*c);
  c->lead_in_ = lead_in_;
  c->target_rotation_ = target_rotation_;
  c->target_translation_ = target_translation_;
  c->animation_name_ = animation_name_;
  c->range_ = range_;
  std::memcpy(c->stored_flags_, stored_flags_, sizeof stored_flags_);
  c->whole_subtree_ = whole_subtree_;
  c->lead_in_moves_ = lead_in_moves_;
  c->lead_in_turns_ = lead_in_turns_;
  c->stored_int_ = stored_int_;
  c->animation_ = animation_;
  c->target_ = target_;
  c->UpdateDuration();
  return c;
}

void CAnimationPlayController::ForgetObjects(const CLeavingObjects& leaving) {
  CMotionController::ForgetObjects(leaving);
  // The animation goes together with its target; Apply then returns at its first test.
  if (leaving.Contains(target_.Get())) {
    target_.Reset();
    animation_.Reset();
  }
}

void CAnimationPlayController::Apply() {
  if (!animation_.Get()) return;
  moved_ = true;
  CMatrix4x4 q;
  if (position_ >= lead_in_) {
    q = AnimationKeyTransform(target_.Get(), animation_.Get(), GetFrame());
  } else {
    // Reached only while position_ is below lead_in_, so for positions from 0 up the divisor is
    // above 0. At 250 ms of a 1000 ms lead-in the share is 0.25.
    q = BlendFromIdentity(target_rotation_, target_translation_, position_ / lead_in_);
  }
  // start_inverse_ still holds the inverse of the previous pose, so applied_ is only the step
  // since then: after an offset of 2, an offset of 5 hands over 3. The inverse must be replaced
  // after this product, not before.
  start_inverse_.Multiply(&applied_, q);
  q.Inverse(&start_inverse_);
  computed_ = q;
}

void CAnimationPlayController::ResetTime(bool keep) {
  CMotionController::ResetTime(keep);
  // With keep set, start_inverse_ and the blend target survive, so the next delta continues from
  // the pose already handed over.
  if (keep) return;
  start_inverse_.SetIdentity();
  CMatrix4x4 relative = Identity();
  if (lead_in_moves_ || lead_in_turns_) {
    CMatrix4x4 full;
    if (!RelativePose(target_.Get(), animation_.Get(), range_.begin, lead_in_moves_, &full)) return;
    // With turns on, the full pose is used; its translation is already cleared when moves are off.
    // With moves alone, only the offset is copied and the rotation stays identity. With both off,
    // relative stays identity and the lead-in holds the node still.
    if (lead_in_turns_) {
      relative = full;
    } else {
      const CVector3 t = full.GetTranslation();
      relative.SetTranslation(t.x, t.y, t.z);
    }
  } else if (!target_.Get() || !target_.Get()->FindProperty("Transform")) {
    return;
  }
  // Apply reads the blend target only during a lead-in, so without one it is left as it was.
  if (lead_in_ > 0.0f) TakePose(relative, &target_rotation_, &target_translation_);
}

void CAnimationPlayController::MarkFinished() {
  // Read before the base call, which may change finished_, so that marking a finished controller
  // again does not post the event twice.
  const bool was_done = finished_;
  CMotionController::MarkFinished();
  if (!was_done && engine_ && target_.Get()) engine_->PostEvent(12, target_.Get());
}

bool CAnimationPlayController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  if (tag == kTagAnimationName) {
    animation_name_ = ReadName(chunk);
    return true;
  }
  if (tag != kTagSettings) return CMotionController::ReadSettingsChunk(chunk, tag);
  double lead_in = 0.0, explicit_duration = 0.0;
  // These start values stand for any field a read leaves unfilled: no explicit duration, and a
  // lead-in that both moves and turns.
  uint8_t use_explicit = 0, moves = 1, turns = 1;
  chunk.ReadDouble(&lead_in);
  chunk.ReadByte(&stored_flags_[0]);
  chunk.ReadByte(&whole_subtree_);
  chunk.ReadByte(&stored_flags_[1]);
  chunk.ReadInt(&range_.begin);
  chunk.ReadInt(&range_.end);
  chunk.ReadByte(&use_explicit);
  chunk.ReadDouble(&explicit_duration);
  chunk.ReadInt(&stored_int_);
  chunk.ReadByte(&moves);
  chunk.ReadByte(&turns);
  lead_in_ = StoredDuration(lead_in);
  range_.explicit_duration = StoredDuration(explicit_duration);
  range_.use_explicit_duration = use_explicit != 0;
  lead_in_moves_ = moves != 0;
  lead_in_turns_ = turns != 0;
  // Needed because the fields above are written directly, bypassing the setters that refresh
  // duration_.
  UpdateDuration();
  return true;
}

// --- Animation jump ----------------------------------------------------------------------------

CAnimationJumpController::CAnimationJumpController(CEventManager* engine)
    : CMotionController(engine) {
  kind_ = kKindAnimationJump;
  start_inverse_.SetIdentity();
  animation_name_ = CNodeAnimation::kDefaultMotionName;
  duration_ = transition_;
}

void CAnimationJumpController::SetAnimationName(const char* name) {
  if (name)
    animation_name_ = name;
  else
    animation_name_.reset();
}

void CAnimationJumpController::SetTransitionTime(float t) {
  // transition_ and duration_ are kept equal; ScaleDuration comes through here too. The end pose
  // taken below is the key itself, and a later ResetTime(false) replaces it with the step relative
  // to the target's own pose.
  transition_ = duration_ = t;
  if (t > 0.0f && animation_.Get()) {
    TakePose(AnimationKeyTransform(target_.Get(), animation_.Get(), target_frame_),
             &target_rotation_, &target_translation_);
  }
}

std::unique_ptr<CMotionController> CAnimationJumpController::Clone() const {
  auto c = std::make_unique<CAnimationJumpController>(engine_);
  CopyTo(*c);
  c->transition_ = transition_;
  // Taken from transition_ whatever duration CopyTo brought, so that the two stay equal in the
  // copy.
  c->duration_ = transition_;
  c->target_rotation_ = target_rotation_;
  c->target_translation_ = target_translation_;
  c->animation_name_ = animation_name_;
  c->target_frame_ = target_frame_;
  c->animation_ = animation_;
  c->target_ = target_;
  c->stored_flag_ = stored_flag_;
  c->stored_int_ = stored_int_;
  c->whole_subtree_ = whole_subtree_;
  return c;
}

void CAnimationJumpController::ForgetObjects(const CLeavingObjects& leaving) {
  CMotionController::ForgetObjects(leaving);
  if (leaving.Contains(target_.Get())) {
    target_.Reset();
    animation_.Reset();
  }
}

void CAnimationJumpController::Apply() {
  if (!animation_.Get()) {
    // Without an animation an identity delta is handed over, so the node stays where it is.
    SetDelta(Identity());
    return;
  }
  moved_ = true;
  const float duration = GetDuration();
  CMatrix4x4 q;
  if (duration == 0.0f) {
    // A jump of time 0 takes the key directly; the blend below would divide by zero.
    q = AnimationKeyTransform(target_.Get(), animation_.Get(), target_frame_);
  } else if (position_ == duration) {
    // At the end the weight is exactly 1, without a division.
    q = BlendFromIdentity(target_rotation_, target_translation_, 1.0f);
  } else {
    q = BlendFromIdentity(target_rotation_, target_translation_, position_ / duration);
  }
  // As in the play controller, only the step since the previous Apply is handed over, and the old
  // inverse must be used before it is replaced.
  start_inverse_.Multiply(&applied_, q);
  q.Inverse(&start_inverse_);
  computed_ = q;
}

void CAnimationJumpController::ResetTime(bool keep) {
  CMotionController::ResetTime(keep);
  if (keep) return;
  start_inverse_.SetIdentity();
  CMatrix4x4 relative;
  if (GetDuration() > 0.0f &&
      RelativePose(target_.Get(), animation_.Get(), target_frame_, true, &relative)) {
    TakePose(relative, &target_rotation_, &target_translation_);
  } else {
    // Reached for a jump of time 0, where Apply does not read these values, or when the target has
    // no "Transform" property. In the second case the blend runs from identity to identity and
    // leaves the node in place.
    target_rotation_.InitIdentity();
    target_translation_ = {};
  }
}

bool CAnimationJumpController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  if (tag == kTagAnimationName) {
    animation_name_ = ReadName(chunk);
    return true;
  }
  if (tag != kTagSettings) return CMotionController::ReadSettingsChunk(chunk, tag);
  double transition = 0.0;
  chunk.ReadDouble(&transition);
  chunk.ReadByte(&stored_flag_);
  chunk.ReadByte(&whole_subtree_);
  chunk.ReadInt(&target_frame_);
  chunk.ReadInt(&stored_int_);
  // Comes after target_frame_ has been read, because it may fetch that frame's key for the end
  // pose.
  SetTransitionTime(StoredDuration(transition));
  return true;
}

// --- Vertex level ------------------------------------------------------------------------------

void CVertexLevelController::SetMesh(CMeshObject* mesh) {
  if (mesh_.Get() != mesh) mesh_.Set(mesh);
}

void CVertexLevelController::ForgetObjects(const CLeavingObjects& leaving) {
  CMotionController::ForgetObjects(leaving);
  if (leaving.Contains(mesh_.Get())) mesh_.Reset();
}

// --- Vertex animation --------------------------------------------------------------------------

CVertexAnimationController::CVertexAnimationController(CEventManager* engine)
    : CVertexLevelController(engine) {
  kind_ = kKindVertexAnimationPlay;
  UpdateDuration();
}

// Switching to a jump overwrites time_, so a blend time must be set, or the settings chunk read,
// after the kind. Switching to play keeps the time already set.
void CVertexAnimationController::SetKind(uint8_t kind) {
  if (kind != kKindVertexAnimationPlay && kind != kKindVertexAnimationJump) return;
  kind_ = kind;
  if (kind == kKindVertexAnimationJump) time_ = 1000.0f;
  UpdateDuration();
}

void CVertexAnimationController::SetBlendTime(float ms) {
  time_ = ms;
  UpdateDuration();
}

void CVertexAnimationController::SetFrames(int32_t begin, int32_t end) {
  range_.begin = begin;
  range_.end = end;
  UpdateDuration();
}

void CVertexAnimationController::SetExplicitDuration(bool use, float ms) {
  range_.use_explicit_duration = use;
  range_.explicit_duration = ms;
  UpdateDuration();
}

void CVertexAnimationController::UpdateDuration() {
  // A jump ignores the length of the range: it uses range_.begin as the frame to blend to and
  // lasts just the blend time.
  if (kind_ == kKindVertexAnimationJump) {
    duration_ = time_;
    return;
  }
  duration_ = static_cast<float>(time_ + range_.Length());
}

int32_t CVertexAnimationController::GetFrame() const {
  const int32_t frame = range_.FrameAt(position_, time_);
  const int32_t last = track_ ? track_->GetFrameCount() - 1 : 0;
  // On a track of 10 frames a frame of 12 becomes 9. The outer max also turns the -1 of an empty
  // track into 0.
  return std::max(0, std::min(frame, last));
}

// bases_ and deltas_ are not copied; until ResetTime fills them, a blend in the copy writes no
// vertices.
std::unique_ptr<CMotionController> CVertexAnimationController::Clone() const {
  auto c = std::make_unique<CVertexAnimationController>(engine_);
  CopyTo(*c);
  c->mesh_ = mesh_;
  c->time_ = time_;
  c->range_ = range_;
  c->track_ = track_;
  c->whole_subtree_ = whole_subtree_;
  c->stored_int_ = stored_int_;
  c->UpdateDuration();
  return c;
}

void CVertexAnimationController::Apply() {
  CMesh* mesh = MeshNodeOf(mesh_.Get());
  if (!track_ || !mesh) return;
  moved_ = true;
  CVertexAnimationTrack& track = *track_;
  // The lock is released by hand at the end, so a return added in between must unlock first.
  track.AcquireLock();
  CVector3* v = mesh->EditVertices();
  if (kind_ == kKindVertexAnimationPlay && position_ >= time_) {
    const std::span<const float> positions = track.GetFramePositions(GetFrame());
    // Mesh and track may differ in size, so the smallest count bounds the copy; the positions hold
    // three floats a vertex.
    const int64_t n = std::min<int64_t>({mesh->GetVertexCount(), track.GetVertexCount(),
                                         static_cast<int64_t>(positions.size() / 3)});
    for (int64_t k = 0; k < n; ++k) {
      v[k] = {positions[3 * k], positions[3 * k + 1], positions[3 * k + 2]};
      Extend(mesh, v[k]);
    }
  } else if (!bases_.empty()) {
    // The share runs from 0 to 1 over the blend time, and a time of 0 gives the full share at
    // once. A base x of 2 with a delta of 4 at 250 of 1000 ms gives 2 + 0.25 x 4 = 3.
    const float f = time_ <= 0.0f ? 1.0f : position_ / time_;
    const size_t n =
        std::min(bases_.size(), static_cast<size_t>(std::max(mesh->GetVertexCount(), 0)));
    for (size_t k = 0; k < n; ++k) {
      v[k] = {bases_[k].x + f * deltas_[k].x, bases_[k].y + f * deltas_[k].y,
              bases_[k].z + f * deltas_[k].z};
      Extend(mesh, v[k]);
    }
  }
  mesh->MarkGeometryChanged();
  track.Unlock();
}

void CVertexAnimationController::ResetTime(bool keep) {
  // keep goes to the base class only: the snapshot below is taken again for either value.
  CVertexLevelController::ResetTime(keep);
  CMesh* mesh = MeshNodeOf(mesh_.Get());
  // A jump of time 0 blends too, all the way at once: without the arrays it would show
  // nothing.
  const bool blends = time_ > 0.0f || kind_ == kKindVertexAnimationJump;
  if (!mesh || !track_ || !blends) return;
  track_->AcquireLock();
  const int32_t n = std::max(0, std::min(mesh->GetVertexCount(), track_->GetVertexCount()));
  // The blend starts from the vertices the mesh shows now, not from its rest shape, so it follows
  // on from an earlier animation without a jump.
  bases_.assign(mesh->GetVertices(), mesh->GetVertices() + n);
  deltas_.resize(n);
  for (int32_t k = 0; k < n; ++k) {
    float p[3];
    track_->GetVertexPosition(range_.begin, k, p);
    deltas_[k] = {p[0] - bases_[k].x, p[1] - bases_[k].y, p[2] - bases_[k].z};
  }
  track_->Unlock();
}

bool CVertexAnimationController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  if (tag != kTagSettings) return CMotionController::ReadSettingsChunk(chunk, tag);
  double time = 0.0, explicit_duration = 0.0;
  uint8_t use_explicit = 0;
  chunk.ReadDouble(&time);
  chunk.ReadByte(&whole_subtree_);
  chunk.ReadInt(&range_.begin);
  chunk.ReadInt(&range_.end);
  chunk.ReadByte(&use_explicit);
  chunk.ReadDouble(&explicit_duration);
  chunk.ReadInt(&stored_int_);
  time_ = StoredDuration(time);
  range_.explicit_duration = StoredDuration(explicit_duration);
  range_.use_explicit_duration = use_explicit != 0;
  UpdateDuration();
  return true;
}

// --- Speech script -----------------------------------------------------------------------------

const char* SpeechMorphTargetName(int32_t type) {
  // Apply looks these names up among the mesh's named arrays, so they must match the stored names
  // exactly. A type without a name adds nothing to the face.
  switch (type) {
    case 0:
      return "Phoneme_Eat";
    case 1:
      return "Phoneme_Earth";
    case 3:
      return "Phoneme_Ox";
    case 6:
      return "Phoneme_Size";
    case 11:
      return "Phoneme_Bump";
    case 15:
      return "Viseme_EB_Up_L";
    case 16:
      return "Viseme_EB_Up_R";
    case 17:
      return "Viseme_Blink_L";
    case 18:
      return "Viseme_Blink_R";
    case 26:
      return "Viseme_EB_Up";
    case 27:
      return "Viseme_Nostrils_Flare";
    default:
      return nullptr;
  }
}

CSpeechScriptController::CSpeechScriptController(CEventManager* engine)
    : CVertexLevelController(engine) {
  kind_ = kKindSpeechScript;
  // Identity stands for a head not yet turned, so the first Apply with angles applies the whole
  // rotation.
  head_inverse_.SetIdentity();
}

void CSpeechScriptController::SetShapeSetName(const char* name) {
  if (name)
    set_name_ = name;
  else
    set_name_.reset();
}

std::unique_ptr<CMotionController> CSpeechScriptController::Clone() const {
  auto c = std::make_unique<CSpeechScriptController>(engine_);
  CopyTo(*c);
  c->set_name_ = set_name_;
  c->set_ = set_;
  c->mesh_ = mesh_;
  c->head_ = head_;
  return c;
}

void CSpeechScriptController::ForgetObjects(const CLeavingObjects& leaving) {
  CVertexLevelController::ForgetObjects(leaving);
  if (leaving.Contains(head_.Get())) head_.Reset();
}

void CSpeechScriptController::ResetTime(bool keep) {
  CVertexLevelController::ResetTime(keep);
  // Done for either value of keep: from here the head's current transform counts as the unturned
  // one.
  head_inverse_.SetIdentity();
  SetDelta(Identity());
}

namespace {

// The rotation of the head angles about X, Z (negated) and Y.
CMatrix4x4 HeadRotation(float x, float z, float y) {
  CMatrix4x4 rz, rx, ry, out;
  rz.SetAxisRotation(-z, 2);
  rx.SetAxisRotation(x, 0);
  ry.SetAxisRotation(y, 1);
  // Rotations about different axes do not commute, so the order of the three factors is part of
  // the result.
  rz.Multiply(&out, rx);
  out.MultiplyBy(ry);
  return out;
}

// Reinterprets the stored bits and does not convert the number: 0x3F800000 gives 1.0, where a cast
// would give 1065353216. memcpy does this without breaking the aliasing rules.
float Bits(uint32_t value) {
  float f;
  std::memcpy(&f, &value, sizeof f);
  return f;
}

}  // namespace

void CSpeechScriptController::Apply() {
  moved_ = true;
  auto* node = mesh_.Get() ? dynamic_cast<CMeshNode*>(mesh_.Get()->GetNode()) : nullptr;
  if (!node) return;
  const int32_t frame = SaturatingInt32(position_ * kFramesPerMs);
  const CVector3* base = mesh_.Get()->GetRestVertices();
  const int32_t count = base ? std::min(mesh_.Get()->GetVertexCount(), node->GetVertexCount()) : 0;
  CVector3* current = node->EditVertices();
  // Each update starts again from the rest shape; otherwise the weighted offsets below would pile
  // up from frame to frame. Without rest vertices count is 0 and nothing is copied.
  std::copy(base, base + count, current);
  float angles[3] = {};  // types 19, 20, 21
  bool has_angles = false;
  const CSpeechShapeSet* set = set_.Get();
  const int32_t shapes = set ? set->GetShapeCount() : 0;
  for (int32_t i = 0; i < shapes; ++i) {
    const CSpeechShape* shape = set->GetShape(i);
    if (!shape) continue;
    const int32_t type = shape->GetId();
    if (type >= 19 && type <= 21) {
      // Angles do not add up: if two shapes share a type, the later one wins. Morph weights below
      // do accumulate.
      angles[type - 19] = shape->GetValue(frame);
      has_angles = true;
      continue;
    }
    const char* name = SpeechMorphTargetName(type);
    const CNamedArray* target = name ? node->GetNamedArrays().FindByName(name) : nullptr;
    const float w = target ? shape->GetValue(frame) : 0.0f;
    // Also catches a missing target, whose weight was set to 0, so target is not null past this
    // line.
    if (w == 0.0f) continue;
    for (int32_t r = 0; r < target->GetCount(); ++r) {
      const CNamedArrayRecord* record = target->GetRecord(r);
      const int32_t k = static_cast<int32_t>(record->values[0]);
      // An entry naming a vertex outside the mesh is skipped.
      if (k < 0 || k >= count) continue;
      // The offset is measured from the rest vertex, not the current one, so targets add up in any
      // order: rest 10 with targets 14 and 12, both at 0.5, gives 10 + 2 + 1 = 13.
      current[k].x += w * (Bits(record->values[1]) - base[k].x);
      current[k].y += w * (Bits(record->values[2]) - base[k].y);
      current[k].z += w * (Bits(record->values[3]) - base[k].z);
      Extend(node, current[k]);
    }
  }
  CSkin* skin = node->GetSkin(false);
  if (skin && head_.Get()) {
    if (has_angles) {
      const CMatrix4x4 g = HeadRotation(angles[0], angles[1], angles[2]);
      CMatrix4x4 applied, local;
      // Uses the inverse left by the previous frame, so it must come before the line that replaces
      // it.
      head_inverse_.Multiply(&applied, g);
      g.Inverse(&head_inverse_);
      applied.Multiply(&local, head_.Get()->GetTransform());
      head_.Get()->SetTransform(local);
      CPropertyObject* parent = head_.Get()->GetParent();
      CMatrix4x4 world = local;
      if (parent && parent->HasFlags(kObjectTransform))
        static_cast<CTransformObject*>(parent)->GetWorldTransform().Multiply(&world, local);
      // Set at once because the bone loop below reads world transforms in this same call, and the
      // head may be one of those bones.
      head_.Get()->SetWorldTransform(world);
      // The head has been moved directly above, so the delta is cleared to keep the turn from
      // being handed over as well.
      SetDelta(Identity());
    }
    // Climbs to the root of whatever tree holds the mesh; the bones are searched from there, and
    // the comparison with the engine's root decides which look-up to use.
    CPropertyObject* top = mesh_.Get()->FindTopObject();
    if (!top) top = mesh_.Get();
    while (top->GetParent()) top = top->GetParent();
    CMatrix4x4 mesh_world_inverse;
    mesh_.Get()->GetWorldTransform().Inverse(&mesh_world_inverse);
    const int32_t skinned = std::min(count, skin->GetVertexCount());
    // Bones are looked up once a frame, not kept across frames: a bone's world may go
    // while the mesh stays. In the engine's tree the look-up goes through its index.
    CSceneEngine* engine = mesh_.Get()->GetEngine();
    const bool engine_tree = engine && engine->GetRootNode() == top;
    std::unordered_map<int32_t, CPropertyObject*> bones;
    for (int32_t k = 0; k < skinned; ++k) {
      CSkinWeight* entry = skin->GetBone(k);
      if (!entry) continue;
      // Ids that lead to no object are cached as null too, so they are searched for once a call
      // and not once a vertex.
      auto [known, fresh] = bones.try_emplace(entry->bone, nullptr);
      if (fresh)
        known->second =
            engine_tree ? engine->FindObjectById(entry->bone) : top->FindById(entry->bone);
      CPropertyObject* found = known->second;
      auto* bone = found && found->HasFlags(kObjectTransform)
                       ? static_cast<CTransformObject*>(found)
                       : nullptr;
      // A vertex whose bone is missing or has no transform keeps its morphed position.
      if (!bone) continue;
      CMatrix4x4 bone_initial_inverse, m;
      bone->GetInitialTransform().Inverse(&bone_initial_inverse);
      mesh_world_inverse.Multiply(&m, bone->GetWorldTransform());
      // Read from right to left: mesh space to the initial world, into the bone's initial space,
      // out by the bone's present world, back into mesh space. With the mesh at the origin and a
      // bone moved from x 5 to 7, a vertex at 6 goes 6, 1, 8, 8.
      m.MultiplyBy(bone_initial_inverse).MultiplyBy(mesh_.Get()->GetInitialTransform());
      current[k] = TransformPoint(m, current[k]);
      Extend(node, current[k]);
    }
  }
  node->MarkGeometryChanged();
}

bool CSpeechScriptController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  if (tag != kTagSettings) return CMotionController::ReadSettingsChunk(chunk, tag);
  // Only the name is stored here; Apply finds no shapes until SetShapeSet supplies the set itself.
  set_name_ = ReadName(chunk);
  return true;
}

}  // namespace plenar
