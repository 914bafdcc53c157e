/*
 * Moves one object by up to four sources: a translation, a rotation, a running animation and a
 * jump to a frame. The Set...Source methods store an action record and its start time; Apply then
 * steps the sources that are set. Rotation and translation yield a delta since the previous
 * update, animation and jump yield pose_, and Compose folds both into the object's transform.
 * ApplyToNode multiplies that transform by pose_ to get the world transform, so it must run after
 * Apply and after the parent's own update. The records are not owned: ForgetRecord or
 * ForgetRecords has to clear them before they go away.
 */
#include "player/behaviour/object_transform_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "player/behaviour/action.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/animation_frames.h"
#include "player/behaviour/event_manager.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

// Both constants stand for 30 frames a second: 100 ms are 3 frames, and 3 frames are 100 ms.
constexpr float kFramesPerMs = 0.029999999f;
constexpr double kMsPerFrame = 33.333333333333336;

// Null for a missing record or one without a sequence; the three helpers below then do nothing, so
// they can be called with an empty source.
CRunningSequence* SequenceOf(const CAction* record) {
  return record ? record->GetSecondRunningSequence() : nullptr;
}

void FinishSequence(const CAction* record) {
  if (CRunningSequence* sequence = SequenceOf(record)) sequence->finished = true;
}

// A source takes one use when it is set and gives one back through Release when it ends. A new
// call here needs its matching release.
void AddUse(const CAction* record) {
  if (CRunningSequence* sequence = SequenceOf(record)) sequence->AddUse();
}

void GiveBackUse(const CAction* record) {
  if (CRunningSequence* sequence = SequenceOf(record)) sequence->ReleaseUses(1);
}

CMatrix4x4 Identity() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

CMatrix4x4 RotationMatrix(const CQuaternion& q) {
  CMatrix4x4 m;
  q.ToMatrix(&m);
  return m;
}

// The old records' times are unsigned milliseconds; a looping move of time 0 takes 1 ms
// for its period, so that it progresses instead of dividing by zero.
float PeriodOf(int32_t stored, bool loop) {
  // The cast to unsigned first turns a stored -1 into 4294967295 ms instead of a negative period.
  const float t = static_cast<float>(static_cast<uint32_t>(stored));
  return loop && t == 0.0f ? 1.0f : t;
}

// m^n by squaring: a long jump of time takes whole turns without a turn per step.
CMatrix4x4 Power(const CMatrix4x4& m, double n) {
  CMatrix4x4 result = Identity();
  CMatrix4x4 base = m;
  // A double beyond the range of uint64_t has no defined conversion, hence the cap. n must not be
  // negative; the caller passes a whole number of at least 1.
  uint64_t e = n >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(n);
  while (e) {
    // Each set bit of the exponent contributes its square: 5 is binary 101, so the result is m
    // times m^4.
    if (e & 1) result.MultiplyBy(base);
    base.MultiplyBy(base);
    e >>= 1;
  }
  return result;
}

// Bits 1, 2 and 4 lock x, y and z; a lock of 5 clears x and z and leaves y.
void ClearLocked(CVector3* v, uint8_t lock) {
  if (lock & 1) v->x = 0.0f;
  if (lock & 2) v->y = 0.0f;
  if (lock & 4) v->z = 0.0f;
}

CVector3 Scaled(const CVector3& v, float f) { return {v.x * f, v.y * f, v.z * f}; }
CVector3 Plus(const CVector3& a, const CVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
CVector3 Minus(const CVector3& a, const CVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

CObjectTransformController::CObjectTransformController(CEventManager* engine)
    : CMotionController(engine) {
  kind_ = kKindObjectTransform;
  looping_ = 1;
  external_time_ = true;
  owned_by_scheduler_ = false;
  // The identity here means that no part of a rotation has been applied yet.
  rotation_inverse_.SetIdentity();
  pose_.SetIdentity();
}

CObjectTransformController::~CObjectTransformController() = default;

std::unique_ptr<CMotionController> CObjectTransformController::Clone() const {
  auto clone = std::make_unique<CObjectTransformController>(engine_);
  CopyTo(*clone);
  return clone;
}

void CObjectTransformController::ForgetObjects(const CLeavingObjects& leaving) {
  CMotionController::ForgetObjects(leaving);
  // Without an object Apply and ApplyToNode return at once, so a controller whose object has left
  // can still be updated.
  if (leaving.Contains(object_.Get())) object_.Reset();
}

// Only the pointers are cleared: the sequence is not marked finished and no use is given back.
void CObjectTransformController::ForgetRecord(const CAction* record) {
  if (!record) return;
  if (translation_ == record) translation_ = nullptr;
  if (rotation_ == record) rotation_ = nullptr;
  if (animation_ == record) animation_ = nullptr;
  if (jump_ == record) jump_ = nullptr;
}

void CObjectTransformController::ForgetRecords(const std::unordered_set<const CAction*>& records) {
  if (records.count(translation_)) translation_ = nullptr;
  if (records.count(rotation_)) rotation_ = nullptr;
  if (records.count(animation_)) animation_ = nullptr;
  if (records.count(jump_)) jump_ = nullptr;
}

CNodeAnimation* CObjectTransformController::Animation() const {
  return object_.Get() ? static_cast<CNodeAnimation*>(object_.Get()->GetAnimations().GetHead())
                       : nullptr;
}

// Frames in the records count from the start of a motion, whereas current_frame_ counts from the
// start of the animation. In a motion that starts at 40, frame 5 is 45. An unknown id gives 0,
// which makes the two counts equal.
int32_t CObjectTransformController::MotionStart(int32_t id) const {
  const CNamedMotion* motion = FindNamedMotion(Animation(), id);
  return motion ? motion->GetFirst() : 0;
}

// Null when the object is no mesh; the frame and vertex helpers are handed that null as it is.
CMeshObject* CObjectTransformController::Mesh() const {
  return object_.Get() && object_.Get()->HasFlags(kObjectMesh)
             ? dynamic_cast<CMeshObject*>(object_.Get())
             : nullptr;
}

// --- Sources ---------------------------------------------------------------------------------

void CObjectTransformController::SetTranslationSource(COldTranslationAction* record) {
  if (!record) return;
  // The same record run again has already taken the new sequence in place of the old.
  if (translation_ != record) FinishSequence(translation_);
  translation_start_ = Now();
  // The distance already applied belongs to the old move. Kept, it would be subtracted from the
  // first step of the new one.
  translation_so_far_ = {};
  translation_ = record;
  AddUse(record);
}

void CObjectTransformController::SetRotationSource(COldRotationAction* record) {
  if (!record) return;
  if (rotation_ != record) FinishSequence(rotation_);
  rotation_start_ = Now();
  rotation_inverse_.SetIdentity();
  rotation_ = record;
  AddUse(record);
}

void CObjectTransformController::SetJumpSource(COldAnimationJumpAction* record) {
  if (!record) return;
  // The animation ends without comparing records, because a jump takes its place in any case.
  if (animation_ != nullptr) FinishSequence(animation_);
  if (jump_ != record) FinishSequence(jump_);
  animation_ = nullptr;
  jump_start_ = Now();
  jump_ = record;
  // Reads jump_ and takes current_frame_ as the pose to start from, so it must follow the
  // assignment.
  PrepareJump();
  AddUse(record);
}

// False when there is no record or nothing to play. In the second case the earlier animation and
// jump are already dropped, and no use is taken on the new record.
bool CObjectTransformController::SetAnimationSource(COldAnimationAction* record) {
  if (!record) return false;
  if (animation_ != record) FinishSequence(animation_);
  FinishSequence(jump_);
  jump_ = nullptr;
  animation_start_ = Now();
  animation_ = record;
  // A reference, not a copy: the frames resolved below are written into the record, where
  // AnimationFrame and StepAnimation read them.
  OldAnimationParams& p = record->params;
  CNodeAnimation* animation = Animation();
  const int32_t animation_frames = animation ? AnimationFrameCount(object_.Get(), animation) : 0;
  CMeshObject* mesh = Mesh();
  if (animation_frames >= 1) {
    // Converts to a frame within the motion: at 45, in a motion that starts at 40, the animation
    // begins at 5.
    if (p.from_current_frame) p.first_frame = current_frame_ - MotionStart(p.animation_id);
    if (p.last_frame < 0) p.last_frame = animation_frames;
  } else if (const int32_t track_frames = PlayableTrackFrames(mesh); track_frames > 0) {
    if (p.from_current_frame) p.first_frame = current_frame_;
    if (p.last_frame < 0) p.last_frame = track_frames;
  } else {
    animation_ = nullptr;
    return false;
  }
  // Set before PrepareLeadIn, which chooses its target frame by the direction.
  forward_ = true;
  PrepareLeadIn();
  repeats_left_ = p.repeat_count;
  // The range may run from high to low, so its size is taken. A lead-in of 0.5 s and frames 0 to
  // 30 make 500 + 1000 = 1500 ms; time-based with 2 s of playing time it is 2500 ms. The length
  // covers the lead-in too.
  const double frames = std::fabs(static_cast<double>(p.last_frame) - p.first_frame);
  animation_length_ = static_cast<float>(
      p.lead_in_s * 1000.0 + (p.time_based ? p.playing_time_s * 1000.0 : frames * kMsPerFrame));
  AddUse(record);
  return true;
}

namespace {

// A source that ends gives back the use it took; false without one.
template <typename Record>
bool Release(Record*& source) {
  if (!source) return false;
  // The sequence is reached through the record, so the use goes back before the pointer is
  // cleared.
  GiveBackUse(source);
  source = nullptr;
  return true;
}

}  // namespace

bool CObjectTransformController::ReleaseTranslation() { return Release(translation_); }
bool CObjectTransformController::ReleaseRotation() { return Release(rotation_); }
bool CObjectTransformController::ReleaseAnimation() { return Release(animation_); }
bool CObjectTransformController::ReleaseJump() { return Release(jump_); }

// --- Frames, lead-ins and jumps ----------------------------------------------------------------

int32_t CObjectTransformController::AnimationFrame(float k) const {
  if (!animation_) return current_frame_;
  const OldAnimationParams& p = animation_->params;
  // Playing time without the lead-in, plus half a millisecond: 100 ms becomes 100.5 * 0.03 =
  // 3.015, clear of the edge between two frames.
  const float u = k - static_cast<float>(p.lead_in_s * 1000.0) + 0.5f;
  // Frames are widened to 64 bits so that differences and sums of extreme values cannot overflow.
  const int64_t first = p.first_frame;
  const int64_t last = p.last_frame;
  // Time-based playing spreads the range over the playing time: 60 frames in 2 s at u = 500.5 give
  // about 15.
  const int64_t n = p.time_based ? SaturatingInt32(static_cast<double>(std::llabs(last - first)) *
                                                   u / (p.playing_time_s * 1000.0))
                                 : SaturatingInt32(u * kFramesPerMs);
  int64_t frame;
  // With frames 0 to 10 and n = 3, forward shows 3 and backward shows 7. A range given from high
  // to low counts the other way.
  if (forward_)
    frame = first <= last ? first + n : first - n - 1;
  else
    frame = first <= last ? last - n : last + n;
  frame = std::clamp<int64_t>(frame, 0, std::max(first, last));
  return SaturatingInt32(static_cast<double>(frame + MotionStart(p.animation_id)));
}

// Keeps the pose of current_frame_ and that of the target for BlendAt. The object must be set,
// which both callers check. The object's own lock applies to the start and the lock passed in to
// the target.
void CObjectTransformController::PrepareBlend(int32_t target, uint8_t lock) {
  CNodeAnimation* animation = Animation();
  CMatrix4x4 s = AnimationKeyTransform(object_.Get(), animation, current_frame_);
  CMatrix4x4 g = AnimationKeyTransform(object_.Get(), animation, target);
  CVector3 st = s.GetTranslation();
  CVector3 gt = g.GetTranslation();
  if (object_.Get()->GetUpdateFlags()) ClearLocked(&st, object_.Get()->GetUpdateFlags());
  if (lock) ClearLocked(&gt, lock);
  CQuaternion::FromMatrix(s, &lead_start_rotation_);
  CQuaternion::FromMatrix(g, &lead_target_rotation_);
  lead_start_translation_ = st;
  // Stored as a difference, so that a factor of 0 gives the start and 1 gives the target.
  lead_translation_change_ = Minus(gt, st);
  PrepareVertexBlend(Mesh(), target, &vertex_bases_, &vertex_deltas_);
}

void CObjectTransformController::PrepareLeadIn() {
  // Without a lead-in prepared, a later blend starts from the identity, not from an
  // earlier one's poses.
  lead_start_rotation_.InitIdentity();
  lead_target_rotation_.InitIdentity();
  lead_start_translation_ = lead_translation_change_ = {};
  vertex_bases_.clear();
  vertex_deltas_.clear();
  if (!animation_ || !object_.Get()) return;
  const OldAnimationParams& p = animation_->params;
  const CNamedMotion* motion = FindNamedMotion(Animation(), p.animation_id);
  // Written as a negated comparison, this also turns away a time that is not a number. Returning
  // here leaves the cleared state from above.
  if (!(p.lead_in_s > 0.0) || !motion) return;
  // Played backward, a cycle begins at its last frame, so that is the pose to lead into.
  const int32_t target = motion->GetFirst() + (forward_ ? p.first_frame : p.last_frame);
  PrepareBlend(target, p.a);
}

// Shares the blend fields with PrepareLeadIn, so only one blend can be prepared at a time. This is
// why setting a jump drops the animation and the other way round.
void CObjectTransformController::PrepareJump() {
  lead_start_rotation_.InitIdentity();
  lead_target_rotation_.InitIdentity();
  lead_start_translation_ = lead_translation_change_ = {};
  vertex_bases_.clear();
  vertex_deltas_.clear();
  if (!jump_ || !object_.Get()) return;
  const OldAnimationJumpParams& p = jump_->params;
  if (!(p.transition_time > 0.0) || !FindNamedMotion(Animation(), p.d)) return;
  PrepareBlend(MotionStart(p.d) + p.target_frame, p.a);
}

void CObjectTransformController::BlendAt(float f) {
  CQuaternion q;
  lead_start_rotation_.Slerp(&q, lead_target_rotation_, f);
  pose_ = RotationMatrix(q);
  const CVector3 t = Plus(lead_start_translation_, Scaled(lead_translation_change_, f));
  pose_.SetTranslation(t.x, t.y, t.z);
  BlendVertices(Mesh(), vertex_bases_, vertex_deltas_, f);
}

// Without a node animation pose_ stays as it was and only the mesh's own track is shown.
void CObjectTransformController::ShowFrame(int32_t frame) {
  if (CNodeAnimation* animation = Animation())
    pose_ = AnimationKeyTransform(object_.Get(), animation, frame);
  ShowTrackFrame(Mesh(), frame);
}

// --- The update ----------------------------------------------------------------------------------

void CObjectTransformController::StepRotation(CMatrix4x4* delta) {
  if (!rotation_) return;
  const OldRotationParams& p = rotation_->params;
  const bool loop = p.loop != 0;
  const float period = PeriodOf(p.time_ms, loop);
  const float t = Now() - rotation_start_;
  CQuaternion q = p.rotation;
  q.Normalize();
  const CMatrix4x4 full = RotationMatrix(q);
  // Copied first, because each branch below overwrites rotation_inverse_.
  const CMatrix4x4 before = rotation_inverse_;
  CMatrix4x4 m;
  if (t > period && loop) {
    // At t = 2500 with a period of 1000 these are 2 whole turns and a rest of 500, half a turn
    // more. Restarting the clock at this point loses nothing, as the next cycle turns about the
    // same axis.
    const double whole = std::floor(static_cast<double>(t) / period);
    const float rest = static_cast<float>(t - whole * period);
    m = Power(full, whole);
    if (rest > 0.0f) {
      CQuaternion part;
      CQuaternion().Slerp(&part, q, rest / period);
      m.MultiplyBy(RotationMatrix(part));
    }
    rotation_start_ = Now();
    rotation_inverse_.SetIdentity();
  } else if (t > period || period == 0.0f) {
    // A move of time 0 has nothing to interpolate: it is done at once.
    m = full;
    ReleaseRotation();
    rotation_inverse_.SetIdentity();
  } else {
    CQuaternion part;
    CQuaternion().Slerp(&part, q, t / period);
    m = RotationMatrix(part);
    m.Inverse(&rotation_inverse_);
  }
  before.Multiply(delta, m);
}

void CObjectTransformController::StepTranslation(CMatrix4x4* delta) {
  if (!translation_) return;
  const OldTranslationParams& p = translation_->params;
  const bool loop = p.loop != 0;
  const float period = PeriodOf(p.time_ms, loop);
  const float t = Now() - translation_start_;
  const CVector3 move = {p.x, p.y, p.z};
  CVector3 current;
  bool restarts = false;
  if (t > period && loop) {
    const double whole = std::floor(static_cast<double>(t) / period);
    const float rest = static_cast<float>(t - whole * period);
    // Whole moves count in full: 100 units per 1000 ms at t = 2500 give 200, and the rest adds 50.
    current = Scaled(move, static_cast<float>(whole));
    if (rest > 0.0f) current = Plus(current, Scaled(move, rest / period));
    translation_start_ = Now();
    restarts = true;
  } else if (t > period || period == 0.0f) {
    current = move;
    ReleaseTranslation();
    restarts = true;
  } else {
    current = Scaled(move, t / period);
  }
  const CVector3 step = Minus(current, translation_so_far_);
  delta->SetTranslation(step.x, step.y, step.z);
  // After a restart or the end nothing of the next move has been applied, so the sum begins again
  // at 0.
  translation_so_far_ = restarts ? CVector3{} : current;
}

void CObjectTransformController::StepAnimation() {
  OldAnimationParams& p = animation_->params;
  const float lead_in = static_cast<float>(p.lead_in_s * 1000.0);
  float k = Now() - animation_start_;
  // Each pass either shows a pose or takes whole cycles off k; two passes at most.
  for (int pass = 0; pass < 3; ++pass) {
    // Being below lead_in means that lead_in is above 0, so the division is defined.
    if (k < lead_in) {
      BlendAt(k / lead_in);
      return;
    }
    if (k <= animation_length_) {
      current_frame_ = AnimationFrame(k);
      ShowFrame(current_frame_);
      return;
    }
    // A source of length 0 has no cycle to wrap: it ends as one that does not loop.
    const bool again = (p.loop || repeats_left_ > 1) && animation_length_ > 0.0f;
    if (!again) break;
    double cycles = std::floor(static_cast<double>(k) / animation_length_);
    // Without looping only the repeats left are taken; what is beyond them ends it.
    if (!p.loop) cycles = std::min(cycles, static_cast<double>(repeats_left_) - 1.0);
    k = static_cast<float>(k - cycles * animation_length_);
    // Only an odd number of cycles changes the direction; an even number turns it back again.
    if (p.ping_pong && std::fmod(cycles, 2.0) != 0.0) forward_ = !forward_;
    if (!p.loop) repeats_left_ = SaturatingInt32(repeats_left_ - cycles);
    // Depends on the direction just settled, and blends from the frame last shown.
    PrepareLeadIn();
    // The new cycle started k ago: the next update goes on from there.
    animation_start_ = Now() - k;
  }
  const int32_t start = MotionStart(p.animation_id);
  current_frame_ = start + (forward_ ? p.last_frame : p.first_frame);
  ShowFrame(current_frame_);
  if (engine_ && object_.Get()) engine_->PostEvent(12, object_.Get());
  ReleaseAnimation();
}

void CObjectTransformController::StepJump() {
  const OldAnimationJumpParams& p = jump_->params;
  const float transition = static_cast<float>(p.transition_time * 1000.0);
  const float t = Now() - jump_start_;
  // A transition of 0 never gets in here, so the jump reaches its frame at the first update.
  if (t < transition) {
    BlendAt(t / transition);
    return;
  }
  current_frame_ = MotionStart(p.d) + p.target_frame;
  ShowFrame(current_frame_);
  ReleaseJump();
}

// ApplyToNode multiplies the transform by pose_, so the pose is taken out here by its inverse:
// transform * p * inverse(pose) * pose leaves transform * p. With an identity delta p equals the
// pose and the transform does not change.
void CObjectTransformController::Compose(CMatrix4x4 delta) {
  CTransformObject& o = *object_.Get();
  // A reference, so clearing the locked axes also changes the pose that ApplyToNode uses.
  CMatrix4x4& h = pose_;
  if (const uint8_t lock = o.GetUpdateFlags()) {
    CVector3 t = h.GetTranslation();
    ClearLocked(&t, lock);
    h.SetTranslation(t.x, t.y, t.z);
  }
  delta.MultiplyBy(o.GetPendingTransform());
  // Reset once it is folded into the delta, or it would be applied again at the next update.
  o.PendingTransform().SetIdentity();
  CMatrix4x4 p = Identity();
  MultiplyRotationsAddTranslations(delta, h, &p);
  CMatrix4x4 h_inverse;
  h.Inverse(&h_inverse);
  CMatrix4x4 local = o.GetTransform();
  local.MultiplyBy(p).MultiplyBy(h_inverse);
  if (o.IsDragPending()) {
    o.SetDragPending(false);
    CMatrix4x4& e = o.DragMatrix();
    CMatrix4x4 x;
    if (o.HasFlags(kObjectCamera)) {
      h.Multiply(&x, e)->MultiplyBy(h_inverse);
    } else {
      // The drag is expressed in the frame of the camera the user looks through.
      CMatrix4x4 v = Identity();
      // v takes the camera's chain into the object's frame. Without a camera it stays the
      // identity, and the drag is used unturned.
      if (CTransformObject* camera = engine_ ? engine_->GetCurrentCamera() : nullptr) {
        CMatrix4x4 inverse;
        o.GetLocalChain().Inverse(&inverse);
        inverse.Multiply(&v, camera->GetLocalChain());
      }
      CMatrix4x4 a;
      e.ConjugateByRotation(&a, v);
      x = Identity();
      MultiplyRotationsAddTranslations(a, h, &x);
      x.MultiplyBy(h_inverse);
    }
    local.MultiplyBy(x);
    // The drag has been used up; the next one has to start from nothing.
    e.SetIdentity();
  }
  o.SetTransform(local);
}

void CObjectTransformController::Apply() {
  if (!object_.Get()) return;
  moved_ = false;
  CMatrix4x4 delta = Identity();
  pose_.SetIdentity();
  if (rotation_ || translation_) {
    moved_ = true;
    // Rotation goes first because it writes the whole delta; translation then only sets the
    // delta's translation part.
    StepRotation(&delta);
    StepTranslation(&delta);
  }
  if (animation_) {
    moved_ = true;
    StepAnimation();
  } else if (CNodeAnimation* animation = Animation()) {
    // pose_ was reset above, so the resting frame is looked up again at each update even when
    // nothing moves.
    pose_ = AnimationKeyTransform(object_.Get(), animation, current_frame_);
    if (current_frame_ != last_frame_shown_) moved_ = true;
  }
  // Recorded before the jump steps: a frame that the jump sets below then differs at the next
  // update and counts as movement.
  last_frame_shown_ = current_frame_;
  if (jump_) {
    moved_ = true;
    StepJump();
  }
  if (object_.Get()->IsDragPending()) moved_ = true;
  if (moved_) Compose(delta);
}

void CObjectTransformController::ApplyToNode() {
  if (!object_.Get()) return;
  CTransformObject& o = *object_.Get();
  CMatrix4x4 node;
  o.GetTransform().Multiply(&node, pose_);
  o.SetPreviousWorldTransform(node);
  CPropertyObject* parent = o.GetParent();
  // The parent's world transform and local chain are read as they stand, so the parent has to be
  // brought up to date first.
  if (parent && parent->HasFlags(kObjectTransform)) {
    auto* p = static_cast<CTransformObject*>(parent);
    CMatrix4x4 world;
    p->GetWorldTransform().Multiply(&world, node);
    o.SetWorldTransform(world);
    // The chain is built from the transform alone, without the pose that the world transform
    // includes.
    p->GetLocalChain().Multiply(&o.LocalChain(), o.GetTransform());
  } else {
    o.SetWorldTransform(node);
    o.LocalChain() = o.GetTransform();
  }
}

}  // namespace plenar
