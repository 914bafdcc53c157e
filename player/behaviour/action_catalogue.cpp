/*
 * Turns a static table of action types into the descriptors that the catalogue hands out.
 * RegisterActionTypes walks the table, creates one category per row group, asks the lookup for a
 * handler per type id and moves each finished descriptor into its category. FindActionType then
 * searches those same lists. The catalogue owns categories and categories own descriptors, each on
 * the heap, so the raw pointers returned here survive growth of the vectors and last as long as
 * the catalogue.
 */
#include "player/behaviour/action_catalogue.h"

namespace plenar {
namespace {

// One row of the table. The name points at a string literal, and CActionType stores its own copy.
struct TypeEntry {
  int32_t type_id;
  const char* name;
  bool listed;
};

// The vector member means kCatalogue is filled during start-up rather than at compile time, so
// RegisterActionTypes must not be called from another file's static initialiser.
struct CategoryEntry {
  const char* name;
  std::vector<TypeEntry> types;
};

// The catalogue in presentation order. The unlisted types are the old object-motion
// types, the speech script and two event types that are kept for stored files.
const CategoryEntry kCatalogue[] = {
    {"Object motion",
     {{kActionReset, "Reset", true},
      {kActionOldAnimationPlay, "OLD Animation play", false},
      {kActionOldAnimationJump, "OLD Animation 'jump to'", false},
      {kActionOldAnimationStop, "OLD Animation stop", false},
      {kActionOldTranslation, "OLD Translation", false},
      {kActionOldStopTranslation, "OLD Stop Translation", false},
      {kActionOldRotation, "OLD Rotation", false},
      {kActionOldStopRotation, "OLD Stop Rotation", false},
      {kActionSequence, "Sequence actions", true},
      {kActionStopSequence, "Stop Sequence actions", true},
      {kActionOldBindArcball, "OLD Bind Arcball", false},
      {kActionRotationXyz, "Rotation XYZ", true},
      {kActionRotationLookAt, "Rotation LookAt", true},
      {kActionTranslationXyz, "Translation XYZ", true},
      {kActionScaleXyz, "Scale XYZ", true},
      {kActionSpeechScript, "Lipsona Speech Script", false},
      {kActionAnimationPlay, "Animation play", true},
      {kActionAnimationJump, "Animation 'jump to'", true},
      {kActionStopMotion, "Stop...", true}}},
    {"Interactivity",
     {{kActionMouseArcball, "Mouse - Arcball", true},
      {kActionMouseExtended, "Mouse - Extended", true},
      {kActionNavigation, "Mouse/Keyboard - Navigation", true}}},
    {"Vertex-level animation",
     {{kActionVertexAnimationPlay, "Vertex Animation play", true},
      {kActionVertexAnimationJump, "Vertex Animation 'jump to'", true}}},
    {"Camera",
     {{kActionSelectCamera, "Select camera", true},
      {kActionStereo, "Stereoscopic features", true}}},
    {"Sound",
     {{kActionSystemBeep, "System beep", true},
      {kActionPlaySound, "Play sound", true},
      {kActionStopSound, "Stop sound", true}}},
    {"World",
     {{kActionLoadWorld, "Load World", true},
      {kActionUnloadWorld, "Unload World", true},
      {kActionWorldVisibility, "Hide/Unhide World", true}}},
    {"Connection",
     {{kActionLoadUrl, "Load url", true},
      {kActionLoadObject, "Load CO", true},
      {kActionSendMessage, "Send message to host", true}}},
    {"Event",
     {{kActionTriggerEvent, "Trigger event", true},
      {kActionResetEvent, "Reset event", true},
      {kActionActivateEvent, "Activate event", true},
      {kActionDeactivateEvent, "Deactivate event", true},
      {kActionToggleEventActivation, "Toggle event activation", false},
      {kActionSwapEventActivation, "Swap two events activation", false}}},
    {"Render",
     {{kActionSetBackground, "Set background", true},
      {kActionHideObject, "Hide object", true},
      {kActionUnhideObject, "Unhide object", true},
      {kActionBilinearFilter, "Bilinear filter", true}}},
    {"Textures", {{kActionHotspotAlterEgo, "Toggle Hotspot's Alter Ego", true}}},
    {"Expressions",
     {{kActionExecuteExpression, "Execute expression", true},
      {kActionConditionalTest, "Conditional test", true}}},
    {"Cursors/Sprites", {{kActionSetMousePointer, "Set mouse pointer", true}}},
    {"Particle systems",
     {{kActionStartParticles, "Start particle emission", true},
      {kActionStopParticles, "Stop particle emission", true}}},
};

}  // namespace

// The argument is empty after the move, so the result is read back from the vector. Null must not
// be passed, because FindActionType dereferences each entry.
CActionType* CActionCategory::AddType(std::unique_ptr<CActionType> type) {
  types_.push_back(std::move(type));
  return types_.back().get();
}

CActionCategory* CActionCatalogue::AddCategory(std::unique_ptr<CActionCategory> category) {
  categories_.push_back(std::move(category));
  return categories_.back().get();
}

// A linear search in which the earlier entry wins when an id occurs twice. Ids 16 and 36 have no
// row in the table, so a catalogue filled only from it answers null for them.
CActionType* CActionCatalogue::FindActionType(int32_t type_id) const {
  for (const auto& category : categories_) {
    for (const auto& type : category->GetTypes()) {
      if (type->GetTypeId() == type_id) return type.get();
    }
  }
  return nullptr;
}

// Appends without looking at what is already there: a second call on the same catalogue would
// double the categories, while FindActionType would keep returning the first set.
void RegisterActionTypes(CActionCatalogue* catalogue, ActionHandlerLookup handler_for) {
  for (const CategoryEntry& entry : kCatalogue) {
    CActionCategory* category =
        catalogue->AddCategory(std::make_unique<CActionCategory>(entry.name));
    for (const TypeEntry& type : entry.types) {
      auto descriptor = std::make_unique<CActionType>(
          type.type_id, type.name, handler_for ? handler_for(type.type_id) : nullptr);
      // A new descriptor starts as listed, so the flag has to be copied from the row, and before
      // the move below empties the pointer.
      descriptor->SetListed(type.listed);
      category->AddType(std::move(descriptor));
    }
  }
}

}  // namespace plenar
