/*
 * Gates the fields of an event record by the event's kind. The getters test the kind through
 * IsKind, which also rejects a null event, and answer null or the largest float on a mismatch, so
 * a caller can ask without checking first. The active test and the activation request at the end
 * take events of every kind and guard only against null.
 */
#include "player/engine/event_accessors.h"

#include <limits>

#include "player/behaviour/event.h"
#include "player/scene/property.h"

namespace plenar {
namespace {

// A true answer also proves that the event is not null, which the callers rely on when they
// dereference it.
bool IsKind(const CEvent* event, int32_t a, int32_t b = -1) {
  return event && (event->GetKind() == a || event->GetKind() == b);
}

bool IsClickKind(const CEvent* event) {
  return IsKind(event, kEventLeftClickOnObject, kEventRightClickOnObject) ||
         IsKind(event, kEventMiddleClickOnObject);
}

}  // namespace

const CObjectList* GetEventObjectList(const CEvent* event) {
  return IsClickKind(event) || IsKind(event, kEventMotionCompletion) ? event->GetObjectNames()
                                                                     : nullptr;
}

CPropertyList* GetEventObjectClickData(const CEvent* event) {
  return IsClickKind(event) ? event->GetMatchedObject() : nullptr;
}

const CObjectList* GetEventKeyList(const CEvent* event) {
  return IsKind(event, kEventKeyPress, kEventKeyRelease) ? event->GetKeys() : nullptr;
}

const CKeyEntry* GetEventKeyData(const CEvent* event) {
  return IsKind(event, kEventKeyPress) ? event->GetKey() : nullptr;
}

const CKeyEntry* GetEventKeyData2(const CEvent* event) {
  return IsKind(event, kEventKeyRelease) ? event->GetKey() : nullptr;
}

const CObjectList* GetEventSound(const CEvent* event) {
  return IsKind(event, kEventSoundCompletion) ? event->GetSoundNames() : nullptr;
}

CProperty* GetEventProperty(CEvent* event) {
  if (!IsKind(event, kEventPropertyChange)) return nullptr;
  CPropertyList* object = event->WatchedObject();
  if (!object) return nullptr;
  // A watched name settles the lookup alone: the id is tried only when there is no name, not when
  // the name finds nothing.
  if (const char* name = event->GetWatchedPropertyName()) return object->FindProperty(name);
  const std::optional<int32_t> id = event->GetWatchedPropertyId();
  // Tests whether an id is present, not its value, so an id of 0 is looked up too.
  return id ? object->FindById(*id) : nullptr;
}

float GetTimerStart(const CEvent* event) {
  return IsKind(event, kEventTimer) ? event->TimerStart() : std::numeric_limits<float>::max();
}

float GetTimerInterval(const CEvent* event) {
  return IsKind(event, kEventTimer) ? event->TimerInterval() : std::numeric_limits<float>::max();
}

bool IsEventActive(const CEvent* event) { return event && event->IsActive(); }

void RequestEventActivation(CEvent* event, bool active) {
  if (event) event->RequestActivation(active);
}

}  // namespace plenar
