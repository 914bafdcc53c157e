// The engine's vocabulary of actions: 51 action types in 13 categories, each with a
// display name, the numeric type id that object files store and the handler that does
// what the action is for. The engine builds the catalogue once; the event reader asks it
// for the descriptor of each stored action, and every action record points at its
// descriptor for as long as it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plenar {

class CEvent;
class CEventManager;

// Called as handler(event, engine, value, target): the event that fired, the engine, a
// value (usually the text of one argument) and the action record or the motion
// controller that the run started.
using ActionHandler = void (*)(CEvent* event, CEventManager* engine, const void* value,
                               void* target);

// Type ids that the catalogue names.
enum ActionTypeId : int32_t {
  kActionOldAnimationPlay = 2,
  kActionOldAnimationStop = 3,
  kActionOldBindArcball = 4,
  kActionSelectCamera = 5,
  kActionSystemBeep = 6,
  kActionPlaySound = 7,
  kActionStopSound = 8,
  kActionLoadUrl = 10,
  kActionTriggerEvent = 11,
  kActionResetEvent = 12,
  kActionActivateEvent = 13,
  kActionDeactivateEvent = 14,
  kActionToggleEventActivation = 15,
  kActionJavaCallback = 16,  // never in the catalogue: each such action has its own descriptor
  kActionSetBackground = 19,
  kActionLoadObject = 20,
  kActionHideObject = 21,
  kActionUnhideObject = 22,
  kActionBilinearFilter = 23,
  kActionConditionalTest = 25,
  kActionOldTranslation = 26,
  kActionOldRotation = 27,
  kActionOldStopTranslation = 28,
  kActionOldStopRotation = 29,
  kActionSequence = 30,
  kActionStopSequence = 31,
  kActionOldAnimationJump = 32,
  kActionReset = 34,
  kActionExecuteExpression = 35,
  kActionDelay = 36,  // not an action: the delay of the action before it in a file
  kActionStereo = 37,
  kActionSwapEventActivation = 38,
  kActionSetMousePointer = 39,
  kActionSendMessage = 40,
  kActionRotationXyz = 41,
  kActionRotationLookAt = 42,
  kActionTranslationXyz = 43,
  kActionAnimationPlay = 44,
  kActionMouseArcball = 45,
  kActionStopMotion = 46,
  kActionAnimationJump = 47,
  kActionStartParticles = 48,
  kActionStopParticles = 49,
  kActionVertexAnimationPlay = 50,
  kActionVertexAnimationJump = 51,
  kActionScaleXyz = 53,
  kActionLoadWorld = 54,
  kActionUnloadWorld = 55,
  kActionWorldVisibility = 56,
  kActionHotspotAlterEgo = 58,
  kActionSpeechScript = 60,
  kActionMouseExtended = 63,
  kActionNavigation = 64,
};

class CActionType {
 public:
  CActionType(int32_t type_id, const char* name, ActionHandler handler = nullptr)
      : type_id_(type_id), handler_(handler) {
    SetName(name);
  }
  virtual ~CActionType() = default;

  int32_t GetTypeId() const { return type_id_; }
  void SetTypeId(int32_t type_id) { type_id_ = type_id; }
  const char* GetName() const { return name_.Get(); }
  ActionHandler GetHandler() const { return handler_; }
  void SetHandler(ActionHandler handler) { handler_ = handler; }
  // Whether the type is offered to whoever presents the catalogue; nothing here reads it.
  bool IsListed() const { return listed_; }
  void SetListed(bool listed) { listed_ = listed; }
  // The two script texts of a script callback's private descriptor; null elsewhere.
  const char* GetScriptText1() const { return script_text1_.Get(); }
  const char* GetScriptText2() const { return script_text2_.Get(); }

  // Each setter stores a copy; null clears the text.
  void SetName(const char* text) { name_.Set(text); }
  void SetScriptText1(const char* text) { script_text1_.Set(text); }
  void SetScriptText2(const char* text) { script_text2_.Set(text); }

 private:
  // A text or none.
  class NullableText {
   public:
    const char* Get() const { return present_ ? text_.c_str() : nullptr; }
    void Set(const char* text) {
      present_ = text != nullptr;
      text_ = present_ ? text : "";
    }

   private:
    bool present_ = false;
    std::string text_;
  };

  int32_t type_id_;
  ActionHandler handler_;
  NullableText name_;
  NullableText script_text1_;
  NullableText script_text2_;
  bool listed_ = true;
};

// A named group of descriptors that owns them, in the order they were added.
class CActionCategory {
 public:
  explicit CActionCategory(const char* name = nullptr) { SetName(name); }
  virtual ~CActionCategory() = default;

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // Stores a copy; null clears the name.
  void SetName(const char* text) { name_ = text ? std::optional<std::string>(text) : std::nullopt; }
  // Appends the descriptor and returns it.
  CActionType* AddType(std::unique_ptr<CActionType> type);
  const std::vector<std::unique_ptr<CActionType>>& GetTypes() const { return types_; }

 private:
  std::optional<std::string> name_;
  std::vector<std::unique_ptr<CActionType>> types_;
};

class CActionCatalogue {
 public:
  CActionCatalogue() = default;
  virtual ~CActionCatalogue() = default;
  CActionCatalogue(const CActionCatalogue&) = delete;
  CActionCatalogue& operator=(const CActionCatalogue&) = delete;

  // Appends the category and returns it.
  CActionCategory* AddCategory(std::unique_ptr<CActionCategory> category);
  // The first descriptor with the id, categories and their types in order; null when
  // none has it.
  CActionType* FindActionType(int32_t type_id) const;
  const std::vector<std::unique_ptr<CActionCategory>>& GetCategories() const { return categories_; }

 private:
  std::vector<std::unique_ptr<CActionCategory>> categories_;
};

// Gives a type id its handler; null for none.
using ActionHandlerLookup = ActionHandler (*)(int32_t type_id);

// Fills the catalogue with the 13 categories and their 51 types, in the order in which
// they are presented, each type with the handler that the lookup gives (none without a
// lookup).
void RegisterActionTypes(CActionCatalogue* catalogue, ActionHandlerLookup handler_for = nullptr);

}  // namespace plenar
