// Action records: one action of one event, with its type descriptor, its links (id,
// parent ids, delay, wait), its arguments (usually the names of the objects it works on)
// and the parameters its type needs. A base class serves the types without parameters;
// each group of types with parameters has a subclass. MakeActionRecord is the factory
// that CEvent::AddAction uses; the event reader fills the records and the action runner
// and the handlers interpret them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/behaviour/motion_controller.h"
#include "player/format/object_list.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/quaternion.h"

namespace plenar {

class CActionType;
class CChunkObject;
class CEvent;
class CEventManager;
class CProperty;
class CRunningSequence;

using OptionalText = std::optional<std::string>;

// What an argument's value is.
enum ActionArgumentType : uint8_t {
  kArgumentPointer = 0,  // an engine object the argument does not own (an expression)
  kArgumentText = 1,
  kArgumentByte = 2,
  kArgumentInt = 3,  // 32-bit signed
};

class CActionArgument : public CListNode {
 public:
  CActionArgument() = default;

  // Stores the value and the type. With copy and a text, byte or integer type the value
  // is copied (a text with its terminator, one byte, four bytes) into storage that the
  // argument owns, after freeing what it owned; otherwise the pointer itself is stored
  // and stays its owner's. A null value stores null. An engine object (the pointer type)
  // is never stored bare: it stores null, and Hold is what keeps one.
  void Set(const void* value, uint8_t type, bool copy);
  // A pointer argument holding an engine object by handle: its value reads null once the
  // object has gone, so an action that outlives the object does nothing.
  void Hold(THandle<void> thing);
  // The value when the argument has the type, else null.
  const void* GetIf(uint8_t type) const { return type_ == type ? GetValue() : nullptr; }
  const char* GetText() const { return static_cast<const char*>(GetIf(kArgumentText)); }
  // Frees what the argument owns; value null, type pointer.
  void Clear();

  uint8_t GetType() const { return type_; }
  const void* GetValue() const { return held_.IsSet() ? held_.Get() : value_; }
  bool IsCopied() const { return owned_ != nullptr; }

 private:
  uint8_t type_ = kArgumentPointer;
  const void* value_ = nullptr;
  std::unique_ptr<char[]> owned_;
  THandle<void> held_;
};

// The base record, and the record of every type without parameters.
class CAction : public CListNode {
 public:
  CAction() = default;
  ~CAction() override;

  // A new record of the same class whose parameters are copied from this one; its base
  // part (ids, links, delay, arguments, descriptor) starts at the defaults. Records whose
  // parameters cannot be shared (conditions, sequences, motions) give null.
  virtual std::unique_ptr<CAction> Clone() const;
  // The timing of what the action starts: status 1 and frames 0 here (either may be
  // null), and a duration of 0 ms.
  virtual float Evaluate(int32_t* status, int32_t* frames) const;
  // Rescales what the action starts; nothing here.
  virtual void Apply(double value) {}

  CEventManager* GetManager() const { return manager_; }
  void SetManager(CEventManager* manager) { manager_ = manager; }
  CEvent* GetEvent() const { return event_; }
  void SetEvent(CEvent* event) { event_ = event; }

  // Milliseconds to wait before the action runs; 0 for none.
  double GetDelay() const { return delay_ms_; }
  // A negative delay (or NaN) is stored as 0: such an action runs at once instead of
  // waiting for a clock that is never armed.
  void SetDelay(double delay_ms) { delay_ms_ = delay_ms > 0.0 ? delay_ms : 0.0; }

  int32_t GetId() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  // The conditional or sequence that the action belongs to; -1 for none.
  int32_t GetThenParentId() const { return then_parent_id_; }
  void SetThenParentId(int32_t id) { then_parent_id_ = id; }
  int32_t GetElseParentId() const { return else_parent_id_; }
  void SetElseParentId(int32_t id) { else_parent_id_ = id; }
  int32_t GetSequenceParentId() const { return sequence_parent_id_; }
  void SetSequenceParentId(int32_t id) { sequence_parent_id_ = id; }
  // True when the action belongs to no conditional and no sequence: it runs when its
  // event fires.
  bool IsTopLevel() const {
    return then_parent_id_ == -1 && else_parent_id_ == -1 && sequence_parent_id_ == -1;
  }
  uint8_t GetWait() const { return wait_; }
  void SetWait(uint8_t wait) { wait_ = wait; }
  uint8_t GetUseSubject() const { return use_subject_; }
  void SetUseSubject(uint8_t use_subject) { use_subject_ = use_subject; }

  CRunningSequence* GetRunningSequence() const { return running_sequence_; }
  void SetRunningSequence(CRunningSequence* sequence) { running_sequence_ = sequence; }
  CRunningSequence* GetSecondRunningSequence() const { return second_running_sequence_; }
  void SetSecondRunningSequence(CRunningSequence* sequence) { second_running_sequence_ = sequence; }

  // The descriptor from the catalogue (not owned), or the record's own.
  const CActionType* GetType() const { return type_; }
  void SetType(const CActionType* type) { type_ = type; }
  // Gives the record a descriptor of its own, which it owns (script callbacks).
  void SetPrivateType(std::unique_ptr<CActionType> type);
  // The descriptor's type id; -1 without one.
  int32_t GetTypeId() const;

  // Appends an argument made with CActionArgument::Set and returns it.
  CActionArgument* AddArgument(const void* value, uint8_t type, bool copy);
  // Appends a pointer argument that holds the engine object by handle.
  CActionArgument* AddHeldArgument(THandle<void> thing);
  const CObjectList& GetArguments() const { return arguments_; }
  CObjectList& GetArguments() { return arguments_; }

 private:
  CEventManager* manager_ = nullptr;
  CEvent* event_ = nullptr;
  double delay_ms_ = 0.0;
  int32_t id_ = -1;
  int32_t then_parent_id_ = -1;
  int32_t else_parent_id_ = -1;
  int32_t sequence_parent_id_ = -1;
  uint8_t wait_ = 0;
  CRunningSequence* second_running_sequence_ = nullptr;
  CRunningSequence* running_sequence_ = nullptr;
  const CActionType* type_ = nullptr;
  std::unique_ptr<CActionType> private_type_;
  uint8_t use_subject_ = 0;
  CObjectList arguments_;
};

// A record whose parameters (P) are copied by Clone.
template <typename Derived, typename P>
class TParameterAction : public CAction {
 public:
  using Params = P;
  Params params;

  std::unique_ptr<CAction> Clone() const override {
    auto copy = std::make_unique<Derived>();
    copy->params = params;
    return copy;
  }
};

// A record without parameters that gives no clone.
class CNonCloneableAction final : public CAction {
 public:
  std::unique_ptr<CAction> Clone() const override { return nullptr; }
};

// The letters name parameters that are stored and handed on as read: the object's own
// controller, the stereo camera and the world loader give them their meaning.

struct OldAnimationParams {
  uint8_t a = 0;
  uint8_t include_children = 1;
  uint8_t loop = 0;          // b
  int32_t repeat_count = 1;  // c
  uint8_t ping_pong = 0;     // d
  uint8_t e = 0;
  uint8_t f = 0;
  uint8_t from_current_frame = 0;
  int32_t first_frame = 0;
  int32_t last_frame = -1;  // -1: the end of the animation
  uint8_t time_based = 0;
  double playing_time_s = 0.0;  // g, when time-based
  double lead_in_s = 0.0;       // h
  int32_t animation_id = 0;
};
class COldAnimationAction final : public TParameterAction<COldAnimationAction, OldAnimationParams> {
};

struct BindArcballParams {
  uint8_t buttons[3] = {3, 6, 7};
  float values[6] = {100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 100.0f};
};
class CBindArcballAction final : public TParameterAction<CBindArcballAction, BindArcballParams> {};

struct PlaySoundParams {
  uint8_t loop = 0;
  int32_t repeat_count = 1;
  int32_t start_ms = 0;
  int32_t end_ms = 0;  // not above start_ms: the end of the sound
};
class CPlaySoundAction final : public TParameterAction<CPlaySoundAction, PlaySoundParams> {};

struct SetBackgroundParams {
  // A picture read with the action (shared by its clones).
  std::shared_ptr<CChunkObject> picture;
  float red = 0.0f;
  float green = 0.0f;
  float blue = 1.0f;
  int32_t mode = 1;
};
// Without a picture of its own the action shows the engine's texture bitmap of the name,
// found at each run.
class CSetBackgroundAction final
    : public TParameterAction<CSetBackgroundAction, SetBackgroundParams> {
 public:
  std::unique_ptr<CAction> Clone() const override;
  OptionalText texture_name;
};

struct HideObjectParams {
  uint8_t hide = 1;  // 0 for "Unhide object"
  uint8_t include_children = 0;
};
class CHideObjectAction final : public TParameterAction<CHideObjectAction, HideObjectParams> {};

class CConditionalAction final : public CAction {
 public:
  std::unique_ptr<CAction> Clone() const override { return nullptr; }

  // The operands' ids, resolved at each run.
  int32_t first_operand_id = 0;
  int32_t second_operand_id = 0;
  uint8_t result = 0;  // 1: the then-branch runs
  // The bits of a float32 that the first operand is compared with when there is no
  // second operand; none when the file stores none.
  std::optional<int32_t> constant;
  uint8_t outcome_mask = 1;  // 1 equal, 2 different, 4 greater, 8 smaller
  uint8_t require_defined = 0;
};

struct OldTranslationParams {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  int32_t time_ms = 1000;
  uint8_t loop = 0;
};
class COldTranslationAction final
    : public TParameterAction<COldTranslationAction, OldTranslationParams> {};

struct OldRotationParams {
  CQuaternion rotation;
  int32_t time_ms = 1000;
  uint8_t loop = 0;
};
class COldRotationAction final : public TParameterAction<COldRotationAction, OldRotationParams> {};

class CSequenceAction final : public CAction {
 public:
  std::unique_ptr<CAction> Clone() const override { return nullptr; }
  uint8_t loop = 0;
};

struct StopSequenceParams {
  std::vector<int32_t> ids;  // of "Sequence actions" actions
};
class CStopSequenceAction final : public TParameterAction<CStopSequenceAction, StopSequenceParams> {
};

struct OldAnimationJumpParams {
  uint8_t a = 0;
  uint8_t include_children = 1;
  int32_t target_frame = 0;      // b
  double transition_time = 0.0;  // c; no blend when not above 0
  int32_t d = 0;
};
class COldAnimationJumpAction final
    : public TParameterAction<COldAnimationJumpAction, OldAnimationJumpParams> {};

struct ResetParams {
  uint8_t reset_rotation = 1;
  uint8_t reset_position = 1;
  uint8_t include_children = 1;
  uint8_t full_reset = 0;
};
class CResetAction final : public TParameterAction<CResetAction, ResetParams> {};

struct StereoParams {
  uint8_t camera_slot = 2;
  uint8_t active = 1;
  float a = 0.16666667f;
  float b = 1.0f;
  uint8_t c = 1;
  float d = 0.4f;
  uint8_t e = 1;
  float f = 0.53333336f;
  float g = 4.0f;
  float h = 3.0f;
  float i = 0.0f;
  float j = 0.28f;
  float k = 0.5f;
  float l = 0.015f;
  uint8_t m = 1;
  uint8_t n = 1;
};
class CStereoAction final : public TParameterAction<CStereoAction, StereoParams> {};

struct SendMessageParams {
  uint8_t send_property_value = 0;
};
class CSendMessageAction final : public TParameterAction<CSendMessageAction, SendMessageParams> {};

// The motion types: the record owns the controller that it starts (its prototype). The
// types 52, 59 and 61 have none.
class CMotionAction final : public CAction {
 public:
  std::unique_ptr<CAction> Clone() const override { return nullptr; }
  // With a controller: status 0 when its motion loops, else its repeat count; frames its
  // duration at 30 frames a second (truncated, within the int32 range); the duration in
  // milliseconds. Without one as the base.
  float Evaluate(int32_t* status, int32_t* frames) const override;
  // Rescales the controller's duration to value milliseconds.
  void Apply(double value) override;
  std::unique_ptr<CMotionController> controller;
};

class CStopMotionAction final : public CAction {
 public:
  std::unique_ptr<CAction> Clone() const override { return nullptr; }
  std::vector<int32_t> ids;  // of the actions whose controllers stop
  uint8_t all_matches = 0;
  uint8_t include_children = 1;
};

struct ParticleEmissionParams {
  uint8_t start = 1;   // 0 for "Stop particle emission"
  double value = 0.0;  // stored, not used
};
class CParticleEmissionAction final
    : public TParameterAction<CParticleEmissionAction, ParticleEmissionParams> {};

struct LoadWorldParams {
  OptionalText world_file_name;
  OptionalText attach_node_name;
  int32_t a = -1;
  uint8_t b = 1;
  uint8_t c = 1;
  CMatrix4x4 transform = CMatrix4x4().SetIdentity();
  uint8_t has_transform = 0;
};
// The clone does not take the completion event name: that belongs to one request.
class CLoadWorldAction final : public TParameterAction<CLoadWorldAction, LoadWorldParams> {
 public:
  CLoadWorldAction() = default;
  // The request of a script: the world and the event to trigger once it has loaded.
  CLoadWorldAction(const char* world_file_name, const char* completion_event_name);

  OptionalText completion_event_name;
};

struct UnloadWorldParams {
  uint8_t a = 0;
  uint8_t b = 1;
};
class CUnloadWorldAction final : public TParameterAction<CUnloadWorldAction, UnloadWorldParams> {};

struct WorldVisibilityParams {
  uint8_t show = 1;
  uint8_t all_instances = 0;
  uint8_t from_newest = 1;
};
class CWorldVisibilityAction final
    : public TParameterAction<CWorldVisibilityAction, WorldVisibilityParams> {};

struct HotspotParams {
  uint8_t mode = 1;  // 0 hide the alter ego, 1 show it, 2 toggle
};
class CHotspotAction final : public TParameterAction<CHotspotAction, HotspotParams> {};

// True for the types whose records are CMotionAction: 41-45, 47, 50-53 and 59-64.
bool IsMotionActionType(int32_t type_id);

// A new record of the class that the type id selects, with that type's defaults ("Unhide
// object" does not hide, "Stop particle emission" does not start, the alter-ego toggle
// toggles, "Set mouse pointer" holds one integer argument 0); any id without parameters
// gives a plain CAction. The base part is left at its defaults.
std::unique_ptr<CAction> MakeActionRecord(int32_t type_id, CEventManager* engine = nullptr);

}  // namespace plenar
