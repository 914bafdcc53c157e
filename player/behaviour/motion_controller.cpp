/*
 * Applies a controller's delta matrix to scene objects in a chosen reference frame, and keeps the
 * list of running controllers. The reference flags decide the frame: GetReferenceMatrix stores one
 * in the attachment beforehand, while SelectReference works it out at each application.
 * ApplyToObject then carries the delta from that frame into the object's local transform. The
 * scheduler pairs a controller with an entry in its kind list, and that entry has to go before the
 * controller does.
 */
#include "player/behaviour/motion_controller.h"

#include <cmath>

#include "player/behaviour/action_runner.h"
#include "player/behaviour/event.h"
#include "player/behaviour/event_manager.h"
#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"
#include "player/scene/camera_node.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

CMatrix4x4 Identity() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

// Null gives the identity, so without a camera or node the delta applies in world axes.
CMatrix4x4 WorldOf(const CTransformObject* object) {
  return object ? object->GetWorldTransform() : Identity();
}

// a · b · c · ...
CMatrix4x4 Product(std::initializer_list<const CMatrix4x4*> factors) {
  CMatrix4x4 out = Identity();
  for (const CMatrix4x4* f : factors) out.MultiplyBy(*f);
  return out;
}

}  // namespace

CTransformObject* FirstTransformChild(const CPropertyObject* object) {
  if (!object) return nullptr;
  for (CPropertyObject* child = object->GetFirstChild(); child; child = child->GetNextSibling())
    if (child->HasFlags(kObjectTransform)) return static_cast<CTransformObject*>(child);
  return nullptr;
}

CMotionController::CMotionController(CEventManager* engine) : CMotion(engine) {
  computed_.SetIdentity();
  applied_.SetIdentity();
  fixed_reference_.SetIdentity();
}

CMotionController::~CMotionController() { handle_slot_.Free(); }

CEvent* CMotionController::GetCompletionEvent() const { return completion_event_.Get(); }

void CMotionController::SetCompletionEvent(CEvent* event) { completion_event_.Set(event); }

THandle<CMotionController> CMotionController::GetHandle() {
  CEventManager* engine = GetEngine();
  return handle_slot_.HandleOf(this, engine ? engine->GetHandleTable() : nullptr);
}

float CMotionController::StoredDuration(double ms) {
  if (!std::isfinite(ms) || ms < 0.0) return 0.0f;
  const float stored = static_cast<float>(ms);
  // A finite double such as 1e300 does not fit a float, hence the second test.
  return std::isfinite(stored) ? stored : 0.0f;
}

void CMotionController::Reset() {
  computed_.SetIdentity();
  applied_.SetIdentity();
  CMotion::Reset();
}

void CMotionController::SetName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

// Flags without 0x20 leave use_attachment_matrix_ as it was. With 0x02 and no 0x20, the move to
// the object's position is dropped: 0x82 is stored as 0x02.
void CMotionController::SetReferenceFlags(uint8_t flags) {
  reference_flags_ = flags;
  if (flags & kRefFixed)
    use_attachment_matrix_ = true;
  else if (flags & kRefChild)
    reference_flags_ = flags & ~kRefAtObject;
}

CTransformObject* CMotionController::GetReferenceObject() const {
  CPropertyObject* object = reference_node_.Get();
  return object && object->HasFlags(kObjectTransform) ? static_cast<CTransformObject*>(object)
                                                      : nullptr;
}

void CMotionController::AddStepUse() {
  if (!sequence_step_) return;
  sequence_step_->AddUse();
  ++step_uses_;
}

// Gives back the count AddStepUse built up; zeroing it makes a second call do nothing.
void CMotionController::ReleaseUses() {
  if (!sequence_step_ || step_uses_ <= 0) return;
  sequence_step_->ReleaseUses(step_uses_);
  step_uses_ = 0;
}

bool CMotionController::ReadCommon(CChunkStream& stream) {
  uint8_t looping = 0, ping_pong = 0, flags = 0;
  int32_t repeat = 1;
  stream.ReadByte(&looping);
  SetLooping(looping);
  stream.ReadByte(&ping_pong);
  SetPingPong(ping_pong);
  stream.ReadInt(&repeat);
  SetRepeatCount(repeat);
  stream.ReadByte(&flags);
  // Stored as read, without the two side effects of SetReferenceFlags.
  reference_flags_ = flags;
  fixed_reference_.Read(&stream);
  std::string name;
  if (stream.ReadString(&name))
    name_ = std::move(name);
  else
    name_.reset();
  return true;
}

// An unknown tag counts as handled, so it does not stop the reading.
bool CMotionController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  if (tag == MakeTag("7444")) return ReadCommon(chunk);
  if (tag == MakeTag("7486")) {
    std::string name;
    chunk.ReadString(&name);
    SetSoundName(name.empty() ? nullptr : name.c_str());
  }
  return true;
}

bool CMotionController::Read(CChunkStream& stream) {
  return ReadChunkList(
      stream, [](uint32_t) { return true; },
      [this](CChunkStream& chunk, uint32_t tag) { return ReadSettingsChunk(chunk, tag); });
}

// The delta matrices, completion event, sequence step with its uses and scheduler ownership belong
// to one run, so other keeps its own.
void CMotionController::CopyTo(CMotionController& other) const {
  CMotion::CopyTo(other);
  other.kind_ = kind_;
  other.reference_flags_ = reference_flags_;
  other.use_attachment_matrix_ = use_attachment_matrix_;
  other.fixed_reference_ = fixed_reference_;
  other.name_ = name_;
  other.reference_node_ = reference_node_;
  other.action_id_ = action_id_;
}

// The fixed matrix wins; otherwise 0x40 must be set, and the first of local, child, camera and
// node decides. With 0x48 the attachment gets the camera's world matrix as it is at this moment.
// When no case matches, the attachment keeps the matrix it had.
void CMotionController::GetReferenceMatrix(CTransformObject* object,
                                           CTransformAttachment* attachment) {
  if (!attachment) return;
  const uint8_t f = reference_flags_;
  if (f & kRefFixed) {
    attachment->matrix = fixed_reference_;
  } else if (f & kRefFromAttachment) {
    if (f & kRefLocal)
      attachment->matrix = object ? object->GetTransform() : Identity();
    else if (f & kRefChild)
      attachment->matrix = WorldOf(FirstTransformChild(object));
    else if (f & kRefCamera)
      attachment->matrix = WorldOf(engine_ ? engine_->GetCurrentCamera() : nullptr);
    else if (f & kRefNode)
      attachment->matrix = WorldOf(GetReferenceObject());
  }
}

// These tests mirror the order of choice in SelectReference, so a change to either needs the same
// change in the other.
CCameraNode* CMotionController::ReferenceCameraNode(uint8_t f) const {
  if ((f & (kRefWorld | kRefChild | kRefNode)) || !(f & kRefCamera) || GetReferenceObject())
    return nullptr;
  auto* camera = dynamic_cast<CCameraObject*>(engine_ ? engine_->GetCurrentCamera() : nullptr);
  return camera ? camera->GetCameraNode() : nullptr;
}

// World comes first, then the stored object, even without the node flag. The node flag with no
// object gives the identity instead of falling through to the camera, so 0x18 then means the world
// frame.
CMatrix4x4 CMotionController::SelectReference(uint8_t f, const CTransformObject* object) const {
  if (f & kRefWorld) return Identity();
  if (CTransformObject* node = GetReferenceObject()) return node->GetWorldTransform();
  if (f & kRefChild) return WorldOf(FirstTransformChild(object));
  if (f & kRefNode) return Identity();
  if (f & kRefCamera) return WorldOf(engine_ ? engine_->GetCurrentCamera() : nullptr);
  return Identity();
}

void CMotionController::ApplyToObject(CTransformObject* object,
                                      const CTransformAttachment* attachment) {
  if (!object) return;
  CMatrix4x4 local = object->GetTransform();
  // This is equality, not a bit test: 0x81 takes the longer path below.
  if (reference_flags_ == kRefLocal) {
    local.MultiplyBy(applied_);
    object->SetTransform(local);
    return;
  }
  const CMatrix4x4& w = object->GetWorldTransform();
  const uint8_t f = reference_flags_;
  const bool from_attachment = use_attachment_matrix_ && attachment;
  CMatrix4x4 r = from_attachment ? attachment->matrix : SelectReference(f, object);
  // Each object gets the delta in its own frame; the controller's applied matrix stays
  // as computed, so that every object it is attached to starts from the same delta.
  CMatrix4x4 applied = applied_;
  if (CCameraNode* node = from_attachment ? nullptr : ReferenceCameraNode(f))
    node->MoveAlongEyeLine(&applied);
  // Keeps the reference's orientation but takes the object's position, so a rotation turns the
  // object on the spot rather than around the reference's origin.
  if (f & kRefAtObject) r.CopyTranslation(w);
  CMatrix4x4 w_inverse, r_inverse;
  w.Inverse(&w_inverse);
  r.Inverse(&r_inverse);
  // Where world is parent · local, multiplying local by this makes the new world r · applied ·
  // inverse r · w. With r the identity and applied a move of 5 along X, the object moves 5 along
  // the world's X however it is turned.
  const CMatrix4x4 delta = Product({&w_inverse, &r, &applied, &r_inverse, &w});
  local.MultiplyBy(delta);
  object->SetTransform(local);
}

// --- The scheduler ----------------------------------------------------------------------

CMotionScheduler::~CMotionScheduler() {
  // Entries go first, and the controllers' pointers to them are cleared before the controllers are
  // deleted, so no controller is destroyed while pointing at a freed entry.
  for (CObjectList& list : kinds_) list.DeleteAll();
  for (CListNode* node = controllers_.GetHead(); node; node = node->GetNext())
    static_cast<CMotionController*>(node)->SetKindEntry(nullptr);
  controllers_.DeleteAll();
}

void CMotionScheduler::Add(CMotionController* controller) {
  if (!controller || controllers_.Contains(controller)) return;
  controllers_.Append(controller);
  const uint8_t kind = controller->GetKind();
  // A controller whose kind is out of range is still scheduled, but without an entry;
  // DropKindEntry accepts that.
  if (kind >= kMotionKindCount) return;
  auto* entry = new CMotionKindEntry(controller);
  kinds_[kind].Append(entry);
  controller->SetKindEntry(entry);
}

void CMotionScheduler::DropKindEntry(CMotionController* controller) {
  CMotionKindEntry* entry = controller->GetKindEntry();
  if (!entry) return;
  // All lists are searched because SetKind may have changed the controller's kind since Add.
  for (CObjectList& list : kinds_) {
    if (list.Remove(entry)) break;
  }
  delete entry;
  controller->SetKindEntry(nullptr);
}

void CMotionScheduler::Remove(CMotionController* controller) {
  if (!controller || !controllers_.Contains(controller)) return;
  // Has to precede the delete, because the entry is reached through the controller.
  DropKindEntry(controller);
  controllers_.Delete(controller);
}

void CMotionScheduler::Unlink(CMotionController* controller) {
  if (!controller || !controllers_.Contains(controller)) return;
  DropKindEntry(controller);
  controllers_.Remove(controller);
}

CMotionKindEntry* CMotionScheduler::FirstOfKind(uint8_t kind) const {
  if (kind >= kMotionKindCount) return nullptr;
  return static_cast<CMotionKindEntry*>(kinds_[kind].GetHead());
}

void CMotionScheduler::ReapFinished() {
  for (CListNode* node = controllers_.GetHead(); node;) {
    // Taken before the node is deleted or unlinked below, when its link could no longer be
    // followed.
    CListNode* next = node->GetNext();
    auto* controller = static_cast<CMotionController*>(node);
    if (controller->IsDone()) {
      if (CEvent* event = controller->GetCompletionEvent()) {
        if (CEventManager* engine = controller->GetEngine())
          engine->PostTriggerEvent(event, nullptr);
      }
      if (controller->IsOwnedByScheduler()) {
        DropKindEntry(controller);
        controllers_.Delete(controller);
      } else {
        // A motion that overran its last cycle is still marked running; Stop ends that and rewinds
        // it. One ended by its sound has been stopped already.
        if (controller->IsRunning()) controller->Stop();
        DropKindEntry(controller);
        controllers_.Remove(controller);
      }
    }
    node = next;
  }
}

// Posts no completion events, even for controllers that have finished.
void CMotionScheduler::Clear() {
  for (CListNode* node = controllers_.GetHead(); node;) {
    CListNode* next = node->GetNext();
    auto* controller = static_cast<CMotionController*>(node);
    DropKindEntry(controller);
    if (controller->IsOwnedByScheduler()) {
      controllers_.Delete(controller);
    } else {
      controller->Stop();
      controllers_.Remove(controller);
    }
    node = next;
  }
  for (CObjectList& list : kinds_) list.DeleteAll();
}

}  // namespace plenar
