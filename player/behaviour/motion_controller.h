// Motion controllers: motions that drive the transforms of scene objects. Each update a
// controller computes a delta matrix that the engine multiplies into every object it is
// attached to, in a chosen reference frame. The action record keeps one controller as its
// prototype and owns it; running the action clones it into the scheduler, which advances
// the running controllers once per frame and reaps the finished ones.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/behaviour/motion.h"
#include "player/format/object_list.h"
#include "player/scene/handle_table.h"
#include "player/scene/leaving_objects.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/property_object.h"

namespace plenar {

class CCameraNode;
class CChunkStream;
class CEvent;
class CMotionController;
class CPropertyList;
class CPropertyObject;
class CRunningSequence;
class CTransformAttachment;
class CTransformObject;

// Controller kinds: the scheduler keeps one side list per kind.
inline constexpr int kMotionKindCount = 17;
inline constexpr uint8_t kKindBase = 0;
inline constexpr uint8_t kKindAnimationPlay = 1;
inline constexpr uint8_t kKindRotation = 2;
inline constexpr uint8_t kKindTranslation = 3;
inline constexpr uint8_t kKindLookAt = 4;
inline constexpr uint8_t kKindArcball = 5;
inline constexpr uint8_t kKindParticleEmission = 9;
inline constexpr uint8_t kKindScale = 11;
inline constexpr uint8_t kKindObjectTransform = 12;
inline constexpr uint8_t kKindNavigation = 16;

// Reference flags: the frame in which a controller's delta applies.
inline constexpr uint8_t kRefLocal = 0x01;  // alone: the object's own frame
inline constexpr uint8_t kRefChild = 0x02;
inline constexpr uint8_t kRefWorld = 0x04;
inline constexpr uint8_t kRefCamera = 0x08;
inline constexpr uint8_t kRefNode = 0x10;
inline constexpr uint8_t kRefFixed = 0x20;
inline constexpr uint8_t kRefFromAttachment = 0x40;
inline constexpr uint8_t kRefAtObject = 0x80;

// A controller's entry in its scheduler kind list; it does not own the controller.
class CMotionKindEntry : public CListNode {
 public:
  explicit CMotionKindEntry(CMotionController* controller) : controller(controller) {}
  CMotionController* controller;
};

// The first child of the object that is a transform object; null for none. Controllers
// take it as the eye of a camera rig.
CTransformObject* FirstTransformChild(const CPropertyObject* object);

class CMotionController : public CListNode, public CMotion {
 public:
  explicit CMotionController(CEventManager* engine = nullptr);
  ~CMotionController() override;

  // Writes the reference matrix the flags select into the attachment; called once when
  // the controller is attached to the object.
  virtual void GetReferenceMatrix(CTransformObject* object, CTransformAttachment* attachment);
  virtual uint8_t GetKind() const { return kind_; }
  // A new controller of the same class with the same settings; null for the base.
  virtual std::unique_ptr<CMotionController> Clone() const { return nullptr; }
  // Answers true in every controller.
  virtual bool AcceptsTarget(int32_t) { return true; }
  // Reads the settings chunk's body; false when a sub-chunk cannot be opened.
  virtual bool Read(CChunkStream& stream);
  // The objects are being deleted: every pointer to one of them is dropped.
  virtual void ForgetObjects(const CLeavingObjects& leaving) {
    if (leaving.Contains(reference_node_.Get())) reference_node_.Reset();
  }
  void ForgetObject(const CPropertyList* object) { ForgetObjects(CLeavingObjects(object)); }

  // CMotion
  void Reset() override;
  void ScaleDuration(float) override {}

  // A duration read from a file: negative or non-finite ones become 0, which a wrap
  // loop could never use up.
  static float StoredDuration(double ms);

  // The common head of every controller's settings: looping, ping-pong, repeat count,
  // reference flags (as read), the fixed reference matrix and the name. True.
  bool ReadCommon(CChunkStream& stream);
  // Gives other the motion settings and the controller's common settings.
  void CopyTo(CMotionController& other) const;

  // Multiplies the applied delta into the object's local transform, in the frame the
  // reference flags select.
  void ApplyToObject(CTransformObject* object, const CTransformAttachment* attachment);

  void SetKind(uint8_t kind) { kind_ = kind; }
  // Stores the flags; bit 0x20 also selects the attachment's matrix.
  void SetReferenceFlags(uint8_t flags);
  uint8_t GetReferenceFlags() const { return reference_flags_; }
  bool UsesAttachmentMatrix() const { return use_attachment_matrix_; }
  const CMatrix4x4& GetFixedReference() const { return fixed_reference_; }
  void SetFixedReference(const CMatrix4x4& m) { fixed_reference_ = m; }
  // The stored reference object; not owned.
  // Held by handle (null once the object is deleted); only an object can be one.
  void SetReferenceNode(CPropertyList* node) {
    reference_node_.Set(dynamic_cast<CPropertyObject*>(node));
  }
  CPropertyList* GetReferenceNode() const { return reference_node_.Get(); }
  CTransformObject* GetReferenceObject() const;

  // The name the settings carry (a target or sub-object); null for none.
  virtual const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  void SetName(const char* name);

  const CMatrix4x4& GetComputedMatrix() const { return computed_; }
  const CMatrix4x4& GetAppliedMatrix() const { return applied_; }
  bool HasMoved() const { return moved_; }
  void SetMoved(bool moved) { moved_ = moved; }

  int32_t GetActionId() const { return action_id_; }
  void SetActionId(int32_t id) { action_id_ = id; }
  bool IsOwnedByScheduler() const { return owned_by_scheduler_; }
  void SetOwnedByScheduler(bool owned) { owned_by_scheduler_ = owned; }
  // Held by handle: null once the event is deleted.
  CEvent* GetCompletionEvent() const;
  void SetCompletionEvent(CEvent* event);

  // The running sequence whose waiting step waits for this controller; null for none.
  void SetSequenceStep(CRunningSequence* step) { sequence_step_ = step; }
  CRunningSequence* GetSequenceStep() const { return sequence_step_; }
  // Takes one use on the sequence step, when there is one.
  void AddStepUse();
  // Gives back the uses held on the sequence step.
  void ReleaseUses();
  int32_t GetStepUses() const { return step_uses_; }

  // A handle to the controller in its engine's table (the loose one without an engine):
  // what anything that keeps the controller beyond a call holds.
  THandle<CMotionController> GetHandle();

  CMotionKindEntry* GetKindEntry() const { return kind_entry_; }
  void SetKindEntry(CMotionKindEntry* entry) { kind_entry_ = entry; }

 protected:
  // The reference frame the flags select as ApplyToObject takes it, without the fixed
  // matrix and the move to the object's position.
  CMatrix4x4 SelectReference(uint8_t flags, const CTransformObject* object) const;
  // The view camera's node when SelectReference takes the view camera for the flags;
  // null otherwise.
  CCameraNode* ReferenceCameraNode(uint8_t flags) const;
  // One sub-chunk of the settings, opened as a child stream: the common settings and the
  // sound name here; subclasses take their own tags and pass the rest on. False stops
  // the reading.
  virtual bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag);

  // Both delta matrices become m.
  void SetDelta(const CMatrix4x4& m) {
    computed_ = m;
    applied_ = m;
  }

  CMotionKindEntry* kind_entry_ = nullptr;
  CMatrix4x4 computed_;
  CMatrix4x4 applied_;
  uint8_t kind_ = kKindBase;
  uint8_t reference_flags_ = kRefLocal;
  CMatrix4x4 fixed_reference_;
  bool use_attachment_matrix_ = false;
  CHeldObject<CPropertyObject> reference_node_;
  std::optional<std::string> name_;
  bool moved_ = false;
  int32_t step_uses_ = 0;
  CRunningSequence* sequence_step_ = nullptr;
  int32_t action_id_ = -1;
  bool owned_by_scheduler_ = true;
  CHeldList<CEvent> completion_event_;
  CHandleSlot handle_slot_;
};

// The engine's running controllers: the main list (which owns the controllers it holds)
// and one list per kind of entries pointing to them.
class CMotionScheduler {
 public:
  CMotionScheduler() = default;
  ~CMotionScheduler();
  CMotionScheduler(const CMotionScheduler&) = delete;
  CMotionScheduler& operator=(const CMotionScheduler&) = delete;

  // Appends the controller and an entry in its kind list. A controller already scheduled
  // is left as it is.
  void Add(CMotionController* controller);
  // Drops its kind entry, then unlinks and deletes the controller.
  void Remove(CMotionController* controller);
  // Unlinks a controller without deleting it (and drops its kind entry).
  void Unlink(CMotionController* controller);
  // The first entry of the kind's list; null for none or a kind out of range.
  CMotionKindEntry* FirstOfKind(uint8_t kind) const;
  // Once per frame: finished controllers post their completion events; owned ones are
  // deleted, the others stopped and unlinked for their owners to add again.
  void ReapFinished();
  // Deletes the controllers the scheduler owns; the others are stopped and unlinked.
  void Clear();
  // Calls f on every scheduled controller, in list order.
  template <typename F>
  void ForEach(F f) const {
    for (CListNode* node = controllers_.GetHead(); node;) {
      CListNode* next = node->GetNext();
      f(static_cast<CMotionController*>(node));
      node = next;
    }
  }
  bool Contains(const CMotionController* controller) const {
    return controllers_.Contains(controller);
  }
  int GetCount() const { return controllers_.GetCount(); }
  const CObjectList& GetControllers() const { return controllers_; }

 private:
  void DropKindEntry(CMotionController* controller);

  CObjectList controllers_;
  CObjectList kinds_[kMotionKindCount];
};

}  // namespace plenar
