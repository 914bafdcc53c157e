/*
 * Builds the records behind actions, copies them and manages their arguments. MakeActionRecord
 * picks a record class from a type id: motion ids get a motion record with a prototype controller,
 * and ids without a case get a plain CAction. An argument carries either a value, borrowed or
 * copied, or a held handle, and setting one kind drops the other. Evaluate reports length, repeat
 * status and frames, and a motion without a controller falls back to the plain action's answer.
 */
#include "player/behaviour/action.h"

#include <cstring>
#include <memory>

#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/motion_factory.h"

namespace plenar {

// Carries over only these two fields; the arguments and the type set on the source are not copied.
std::unique_ptr<CAction> CSetBackgroundAction::Clone() const {
  auto copy = std::make_unique<CSetBackgroundAction>();
  copy->params = params;
  copy->texture_name = texture_name;
  return copy;
}

// Without copy the argument only borrows the pointer, so the caller must keep the value alive. The
// same holds with copy set for a type that has no size below.
void CActionArgument::Set(const void* value, uint8_t type, bool copy) {
  held_.Reset();
  if (type == kArgumentPointer) value = nullptr;
  std::unique_ptr<char[]> owned;
  if (copy && value) {
    size_t size = 0;
    switch (type) {
      case kArgumentText:
        // Counts the terminator, so "abc" takes 4 bytes.
        size = std::strlen(static_cast<const char*>(value)) + 1;
        break;
      case kArgumentByte:
        size = 1;
        break;
      case kArgumentInt:
        size = 4;
        break;
      default:
        break;
    }
    if (size > 0) {
      owned.reset(new char[size]);
      std::memcpy(owned.get(), value, size);
      value = owned.get();
    }
  }
  // The old buffer is replaced only after the copy is made, so the value may point into this
  // argument's own buffer.
  owned_ = std::move(owned);
  value_ = value;
  type_ = type;
}

// Clearing first leaves a null value of pointer type, so a held argument has no readable value
// besides the handle.
void CActionArgument::Hold(THandle<void> thing) {
  Clear();
  held_ = std::move(thing);
}

void CActionArgument::Clear() {
  held_.Reset();
  owned_.reset();
  value_ = nullptr;
  type_ = kArgumentPointer;
}

CAction::~CAction() = default;

std::unique_ptr<CAction> CAction::Clone() const { return std::make_unique<CAction>(); }

// A plain action takes no time and runs once. Either output pointer may be null.
float CAction::Evaluate(int32_t* status, int32_t* frames) const {
  if (status) *status = 1;
  if (frames) *frames = 0;
  return 0.0f;
}

float CMotionAction::Evaluate(int32_t* status, int32_t* frames) const {
  if (!controller) return CAction::Evaluate(status, frames);
  const float duration = controller->GetDuration();
  // 0 stands for a motion that loops without end; otherwise this is the repeat count.
  if (status) *status = controller->IsLooping() ? 0 : controller->GetRepeatCount();
  // Counts frames at 30 a second from a duration in milliseconds: 2000 gives 60.
  if (frames) *frames = SaturatingInt32(static_cast<double>(duration) * 30.0 * 0.001);
  return duration;
}

void CMotionAction::Apply(double value) {
  if (controller) controller->ScaleDuration(static_cast<float>(value));
}

// type_ only points at the owned object. Passing null leaves type_ null too, and GetTypeId then
// answers -1.
void CAction::SetPrivateType(std::unique_ptr<CActionType> type) {
  private_type_ = std::move(type);
  type_ = private_type_.get();
}

int32_t CAction::GetTypeId() const { return type_ ? type_->GetTypeId() : -1; }

CActionArgument* CAction::AddArgument(const void* value, uint8_t type, bool copy) {
  // Held until it joins: copying the value allocates.
  auto argument = std::make_unique<CActionArgument>();
  argument->Set(value, type, copy);
  return arguments_.Append(std::move(argument));
}

CActionArgument* CAction::AddHeldArgument(THandle<void> thing) {
  auto* argument = new CActionArgument;
  argument->Hold(std::move(thing));
  arguments_.Append(argument);
  return argument;
}

CLoadWorldAction::CLoadWorldAction(const char* world_file_name, const char* completion_event_name) {
  // A null name leaves the member as it was initialised, since assigning a null pointer to a
  // string is not allowed.
  if (world_file_name) params.world_file_name = world_file_name;
  if (completion_event_name) this->completion_event_name = completion_event_name;
}

// The gaps matter: 46, 48, 49 and 54 to 58 are not motions and go through the switch in
// MakeActionRecord.
bool IsMotionActionType(int32_t type_id) {
  return (type_id >= 41 && type_id <= 45) || type_id == 47 || (type_id >= 50 && type_id <= 53) ||
         (type_id >= 59 && type_id <= 64);
}

// Returns a new record that the caller owns, never null. The engine is used only for motion
// prototypes.
std::unique_ptr<CAction> MakeActionRecord(int32_t type_id, CEventManager* engine) {
  if (IsMotionActionType(type_id)) {
    auto record = std::make_unique<CMotionAction>();
    record->controller = MakeMotionPrototype(type_id, engine);
    return record;
  }
  switch (type_id) {
    case 0:
    case kActionOldAnimationPlay:
      return std::make_unique<COldAnimationAction>();
    case kActionOldBindArcball:
      return std::make_unique<CBindArcballAction>();
    case kActionPlaySound:
      return std::make_unique<CPlaySoundAction>();
    case kActionSetBackground:
      return std::make_unique<CSetBackgroundAction>();
    case kActionHideObject:
    case kActionUnhideObject: {
      auto record = std::make_unique<CHideObjectAction>();
      record->params.hide = type_id == kActionHideObject ? 1 : 0;
      return record;
    }
    case kActionConditionalTest:
      return std::make_unique<CConditionalAction>();
    case kActionOldTranslation:
      return std::make_unique<COldTranslationAction>();
    case kActionOldRotation:
      return std::make_unique<COldRotationAction>();
    case kActionSequence:
      return std::make_unique<CSequenceAction>();
    case kActionStopSequence:
      return std::make_unique<CStopSequenceAction>();
    case kActionOldAnimationJump:
      return std::make_unique<COldAnimationJumpAction>();
    case 33:
      return std::make_unique<CNonCloneableAction>();
    case kActionReset:
      return std::make_unique<CResetAction>();
    case kActionStereo:
      return std::make_unique<CStereoAction>();
    case kActionSetMousePointer: {
      auto record = std::make_unique<CAction>();
      const int32_t cursor = 0;
      // Copied because cursor is a local: a borrowed pointer would dangle once the record is
      // returned.
      record->AddArgument(&cursor, kArgumentInt, true);
      return record;
    }
    case kActionSendMessage:
      return std::make_unique<CSendMessageAction>();
    case kActionStopMotion:
      return std::make_unique<CStopMotionAction>();
    case kActionStartParticles:
    case kActionStopParticles: {
      auto record = std::make_unique<CParticleEmissionAction>();
      record->params.start = type_id == kActionStartParticles ? 1 : 0;
      return record;
    }
    case kActionLoadWorld:
      return std::make_unique<CLoadWorldAction>();
    case kActionUnloadWorld:
      return std::make_unique<CUnloadWorldAction>();
    case kActionWorldVisibility:
      return std::make_unique<CWorldVisibilityAction>();
    case 57:
    case kActionHotspotAlterEgo: {
      auto record = std::make_unique<CHotspotAction>();
      record->params.mode = type_id == kActionHotspotAlterEgo ? 2 : 1;
      return record;
    }
    default:
      // An unlisted id still gives a usable record, one that evaluates to zero length.
      return std::make_unique<CAction>();
  }
}

}  // namespace plenar
