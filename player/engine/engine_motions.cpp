// The engine's motions: the scheduler's controllers advanced once per frame and applied
// to the objects they are attached to, input routed to the interactive controllers, and
// the objects' own controllers that script calls drive.
#include <cmath>

#include "player/behaviour/action.h"
#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/compound_controller.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/engine.h"
#include "player/engine/render_view.h"
#include "player/scene/material_pool.h"
#include "player/scene/property_object.h"
#include "player/scene/speech_shape_set.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInverseTwoPi = 0.15915494f;

// Angles beyond a whole turn lose their whole turns.
float WithinTurn(float angle) {
  if (angle > kTwoPi || angle < -kTwoPi) {
    const float turns = std::trunc(angle * kInverseTwoPi);
    angle -= turns * kTwoPi;
  }
  return angle;
}

template <typename F>
void ForEachOfKind(CMotionScheduler& scheduler, uint8_t kind, F f) {
  for (CListNode* node = scheduler.FirstOfKind(kind); node;) {
    CListNode* next = node->GetNext();
    f(static_cast<CMotionKindEntry*>(node)->controller);
    node = next;
  }
}

}  // namespace

CTransformObject* CEngine::GetCurrentCamera() {
  for (CRenderView* view : views_.Items<CRenderView>())
    if (CCameraObject* camera = view->GetCamera()) return camera;
  return nullptr;
}

bool CEngine::GetFirstViewClientSize(int32_t* width, int32_t* height) {
  auto* view = static_cast<CRenderView*>(views_.GetHead());
  CViewRect rect;
  if (!view || !GetViewRect(view, &rect)) return false;
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return true;
}

CKeyList* CEngine::GetKeyList() { return key_map_.get(); }

void CEngine::StopNavigationMotions() {
  ForEachOfKind(*motion_scheduler_, kKindNavigation, [](CMotionController* c) {
    if (auto* navigation = dynamic_cast<CNavigationController*>(c)) navigation->ClearMoveFlag();
  });
}

void CEngine::RouteMotionInput(const CPostedEvent& record, int16_t dx, int16_t dy) {
  CMotionScheduler& scheduler = *motion_scheduler_;
  const uint8_t buttons = record.GetButtons();
  const int16_t x = record.GetX();
  const int16_t y = record.GetY();
  switch (record.GetCode()) {
    case kPostedPointerDown:
    case kPostedPointerUp:
    case kPostedPointerMoved:
      for (uint8_t kind : {kKindArcball, kKindNavigation}) {
        ForEachOfKind(scheduler, kind, [&](CMotionController* c) {
          auto* compound = dynamic_cast<CCompoundController*>(c);
          if (!compound) return;
          if (record.GetCode() == kPostedPointerDown)
            compound->MouseDown(x, y, buttons);
          else if (record.GetCode() == kPostedPointerUp)
            compound->MouseUp(x, y, buttons);
          else if (kind == kKindArcball)
            compound->MouseMove(this, dx, dy, buttons);
          else if (!capture_move_)
            // A capture begun or ended this frame: its moves do not turn the view; the
            // look follows the moves of the frames after.
            compound->MouseMove(this, x, y, buttons);
        });
      }
      break;
    case kPostedKeyPressed:
    case kPostedKeyReleased:
      ForEachOfKind(scheduler, kKindNavigation, [&](CMotionController* c) {
        auto* navigation = dynamic_cast<CNavigationController*>(c);
        if (!navigation) return;
        if (record.GetCode() == kPostedKeyPressed)
          navigation->KeyDown(record.GetKey());
        else
          navigation->KeyUp(record.GetKey());
      });
      break;
    default:
      break;
  }
}

void CEngine::UpdateMotions(float now) {
  CMotionScheduler& scheduler = *motion_scheduler_;
  scheduler.ForEach([now](CMotionController* c) { c->Update(now); });
  // The walk acts on attachments alone; a scene with none is not walked.
  if (root_node_ && CTransformAttachment::AnyAlive()) {
    for (CPropertyObject* o = root_node_; o; o = o->NextInTree(root_node_)) {
      if (!o->HasFlags(kObjectTransform)) continue;
      auto* object = static_cast<CTransformObject*>(o);
      for (CListNode* node = object->GetFirstAttachment(); node;) {
        CListNode* next = node->GetNext();
        auto* attachment = static_cast<CTransformAttachment*>(node);
        CMotionController* c = attachment->GetMotion();
        // Its controller went while the object was out of the tree (reaped, cleared, the
        // world restarted): the attachment has nothing left to apply.
        if (!c && attachment->GetMotionHandle().IsSet()) {
          object->DeleteAttachment(attachment);
          node = next;
          continue;
        }
        if (c && c->IsRunning()) {
          c->ApplyToObject(object, attachment);
          if (c->HasMoved()) nothing_moved_ = false;
        }
        if (c && c->IsDone()) {
          c->ReleaseUses();
          c->SetSequenceStep(nullptr);
          if (c->IsOwnedByScheduler()) object->DeleteAttachment(attachment);
        }
        node = next;
      }
    }
  }
  scheduler.ReapFinished();
}

void CEngine::PrepareNodeControllers() {
  std::unordered_map<const CPropertyObject*, NodeControllers> kept;
  if (root_node_) {
    for (CPropertyObject* o = root_node_; o; o = o->NextInTree(root_node_)) {
      if (!o->HasFlags(kObjectTransform)) continue;
      auto* object = static_cast<CTransformObject*>(o);
      auto found = node_controllers_.find(object);
      NodeControllers controllers;
      if (found != node_controllers_.end()) {
        controllers = std::move(found->second);
        node_controllers_.erase(found);
        for (auto* c : {controllers.rotation.get(), controllers.translation.get()}) {
          motion_scheduler_->Unlink(c);
          c->Reset();
          c->SetCompletionEvent(nullptr);
        }
      } else {
        controllers = MakeNodeControllers();
      }
      kept.emplace(object, std::move(controllers));
    }
  }
  for (auto& [object, controllers] : node_controllers_) {
    motion_scheduler_->Unlink(controllers.rotation.get());
    motion_scheduler_->Unlink(controllers.translation.get());
  }
  node_controllers_ = std::move(kept);
}

CEngine::NodeControllers CEngine::MakeNodeControllers() {
  NodeControllers controllers;
  controllers.rotation = std::make_unique<CTransformController>(this);
  controllers.translation = std::make_unique<CTransformController>(this);
  controllers.translation->SetKind(kKindTranslation);
  for (auto* c : {controllers.rotation.get(), controllers.translation.get()})
    c->SetOwnedByScheduler(false);
  return controllers;
}

CTransformController* CEngine::GetNodeController(const CTransformObject* object,
                                                 uint8_t kind) const {
  auto found = node_controllers_.find(object);
  if (found == node_controllers_.end()) return nullptr;
  return kind == kKindRotation ? found->second.rotation.get() : found->second.translation.get();
}

bool CEngine::MoveOverTime(CTransformObject* object, uint8_t kind, float x, float y, float z,
                           uint32_t ms, bool loop, CEvent* completion) {
  CTransformController* c = GetNodeController(object, kind);
  // An object of this engine that was out of the tree when the world started gets its
  // controllers once it moves.
  if (!c && object && object->GetEngine() == this && world_running_ && motion_scheduler_) {
    node_controllers_.emplace(object, MakeNodeControllers());
    c = GetNodeController(object, kind);
  }
  if (!c) return false;
  c->Reset();
  c->SetCompletionEvent(completion);
  const float duration = static_cast<float>(ms);
  if (kind == kKindRotation) {
    x = WithinTurn(x);
    y = WithinTurn(y);
    z = WithinTurn(z);
  }
  c->SetLooping(loop ? 1 : 0);
  const float amounts[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    auto* track = dynamic_cast<CTrack7452*>(c->GetChannel(i));
    if (!track) continue;
    track->SetDuration(duration);
    track->SetAmount(amounts[i]);
  }
  c->SetDuration(duration);
  CTransformAttachment* attachment = object->FindAttachment(c);
  if (!attachment) attachment = object->AddAttachment(c->GetHandle());
  if (attachment) c->GetReferenceMatrix(object, attachment);
  // A paused controller is still scheduled: it is not added twice.
  motion_scheduler_->Add(c);
  c->Start();
  return true;
}

bool CEngine::TranslateOverTime(CTransformObject* object, float x, float y, float z, uint32_t ms,
                                bool loop, CEvent* completion) {
  return MoveOverTime(object, kKindTranslation, x, y, z, ms, loop, completion);
}

bool CEngine::RotateOverTime(CTransformObject* object, float x, float y, float z, uint32_t ms,
                             bool loop, CEvent* completion) {
  return MoveOverTime(object, kKindRotation, x, y, z, ms, loop, completion);
}

void CEngine::StopNodeController(CTransformObject* object, uint8_t kind) {
  if (CTransformController* c = GetNodeController(object, kind)) {
    c->Stop();
    c->MarkFinished();
  }
}

void CEngine::StopTranslation(CTransformObject* object) {
  StopNodeController(object, kKindTranslation);
}

void CEngine::StopRotation(CTransformObject* object) { StopNodeController(object, kKindRotation); }

CMotionController* CEngine::MakeObjectTransformController(CTransformObject* object) {
  if (!object || !motion_scheduler_) return nullptr;
  std::unique_ptr<CObjectTransformController>& slot = object_controllers_[object];
  if (!slot) {
    slot = std::make_unique<CObjectTransformController>(this);
    slot->SetObject(object);
  }
  CObjectTransformController* c = slot.get();
  if (!object->FindAttachment(c)) {
    if (CTransformAttachment* attachment = object->AddAttachment(c->GetHandle()))
      c->GetReferenceMatrix(object, attachment);
  }
  motion_scheduler_->Add(c);
  if (!c->IsRunning()) c->Start();
  return c;
}

bool CEngine::IsObjectTransformController(const CMotionController* motion) const {
  return motion && motion->GetKind() == kKindObjectTransform &&
         dynamic_cast<const CObjectTransformController*>(motion) != nullptr;
}

void CEngine::ForgetMotionObject(CPropertyObject* object) {
  if (!motion_scheduler_) return;
  motion_scheduler_->ForEach([object](CMotionController* c) { c->ForgetObject(object); });
  DropOwnControllers(object);
}

void CEngine::DropOwnControllers(CPropertyObject* object) {
  if (!motion_scheduler_) return;
  if (auto own = object_controllers_.find(object); own != object_controllers_.end()) {
    motion_scheduler_->Unlink(own->second.get());
    object_controllers_.erase(own);
  }
  auto found = node_controllers_.find(object);
  if (found == node_controllers_.end()) return;
  motion_scheduler_->Unlink(found->second.rotation.get());
  motion_scheduler_->Unlink(found->second.translation.get());
  node_controllers_.erase(found);
}

template <typename F>
void CEngine::ForEachMotionController(F f) {
  if (motion_scheduler_) motion_scheduler_->ForEach(f);
  for (auto& [object, controllers] : node_controllers_) {
    f(controllers.rotation.get());
    f(controllers.translation.get());
  }
  // The objects' own controllers, whether scheduled now or not (an operation may meet one twice).
  for (auto& [object, c] : object_controllers_) f(c.get());
  // Once the catalogue is gone (the engine is being torn down) so are the types the
  // actions are told apart by; their controllers never run again.
  if (!action_catalogue_) return;
  for (CEvent* event : GetEvents().Items<CEvent>())
    for (CAction* action : event->GetActions().Items<CAction>())
      if (IsMotionActionType(action->GetTypeId()))
        if (CMotionController* c = static_cast<CMotionAction*>(action)->controller.get()) f(c);
}

void CEngine::ForgetActionHolders(const ActionSet& actions) {
  // The objects' own controllers drop the records they play.
  for (auto& [object, c] : object_controllers_) {
    ++leaving_work_;
    c->ForgetRecords(actions);
  }
}

void CEngine::OnSequenceDeleted(CRunningSequence* sequence) {
  // The step is gone: its uses are not given back, only forgotten.
  ForEachMotionController([sequence](CMotionController* c) {
    if (c->GetSequenceStep() == sequence) c->SetSequenceStep(nullptr);
  });
}

void CEngine::ForgetLeavingObject(CPropertyList* object) {
  if (!object || leaving_group_.count(object)) return;
  // A set keeps a member that moves to another engine: the set moves with its world.
  auto* property_object = dynamic_cast<CPropertyObject*>(object);
  const bool ours = property_object && property_object->GetEngine() == this;
  ForgetLeaving({object}, CLeavingObjects(object), ours);
}

void CEngine::BeginLeavingGroup(const std::vector<CPropertyObject*>& objects) {
  leaving_group_.clear();
  std::vector<CPropertyList*> members;
  members.reserve(objects.size());
  for (CPropertyObject* object : objects) {
    if (!object || !leaving_group_.insert(object).second) continue;
    members.push_back(object);
  }
  std::erase_if(node_sets_, [this](const CPropertyObject* set) {
    ++leaving_work_;
    return leaving_group_.count(set) != 0;
  });
  ForgetLeaving(members, CLeavingObjects(leaving_group_), true);
}

void CEngine::EndLeavingGroup() { leaving_group_.clear(); }

void CEngine::ForgetLeavingContent(const std::unordered_set<const CChunkObject*>& objects) {
  if (objects.empty() || !material_pool_) return;
  leaving_work_ += objects.size() + material_pool_->GetEntryCount();
  material_pool_->ForgetObjects(objects);
}

void CEngine::ForgetLeaving(const std::vector<CPropertyList*>& objects,
                            const CLeavingObjects& leaving, bool ours) {
  leaving_work_ += objects.size();
  ForgetWrittenTransforms(leaving);
  ForgetPostedObjects(leaving);
  leaving_work_ += GetEvents().GetCount();
  if (leaving.Contains(arcball_target_.Get())) {
    arcball_target_.Reset();
    arcball_bound_ = false;
  }
  // Every controller, the actions' own too: a speech's action keeps the face it found,
  // and the next run's copy would take it along.
  ForEachMotionController([&](CMotionController* c) {
    ++leaving_work_;
    c->ForgetObjects(leaving);
  });
  for (CPropertyList* object : objects) {
    if (auto* property_object = dynamic_cast<CPropertyObject*>(object))
      DropOwnControllers(property_object);
    // Motions hold the sound they are timed by through a handle; told here, the running
    // ones end in this frame, as script sees them end with their sound, not at their next
    // update.
    if (const auto* sound = dynamic_cast<const CSoundObject*>(object))
      ForEachMotionController([sound](CMotionController* c) { c->ForgetSound(sound); });
  }
  if (!ours) return;
  for (CPropertyObject* set : node_sets_) {
    if (auto* node_set = dynamic_cast<CNodeSet*>(set)) {
      leaving_work_ += 1 + node_set->GetMembers().size();
      node_set->RemoveMembers(leaving);
    }
  }
}

void CEngine::ForgetSoundEvents(CPropertyList* sound) { ForgetLeavingObject(sound); }

void CEngine::ForgetEventsOfSounds(const std::vector<CPropertyList*>& sounds) {
  // One pass over the posted events and the controllers for all of them: a pass per
  // sound would cost the square of a long sound list.
  const CLeavingObjects::Set set(sounds.begin(), sounds.end());
  ForgetLeaving(sounds, CLeavingObjects(set), false);
}

}  // namespace plenar
