// Read access to event records for the engine and the Java bridge: each accessor answers
// null (or a neutral value) for an event of another kind.
#pragma once

#include <cstdint>

namespace plenar {

class CEvent;
class CKeyEntry;
class CObjectList;
class CProperty;
class CPropertyList;

// Kinds 5, 6, 7 and 16: the watched object names.
const CObjectList* GetEventObjectList(const CEvent* event);
// Kinds 5, 6, 7: the object of the last click that fired the event.
CPropertyList* GetEventObjectClickData(const CEvent* event);
// Kinds 19 and 20: the watched keys.
const CObjectList* GetEventKeyList(const CEvent* event);
// The pressed key (kind 19) and the released key (kind 20) of the last firing.
const CKeyEntry* GetEventKeyData(const CEvent* event);
const CKeyEntry* GetEventKeyData2(const CEvent* event);
// Kind 17: the watched sound names.
const CObjectList* GetEventSound(const CEvent* event);
// Kind 18: the watched property, found in the watched object (resolved once from its
// qualified name) by the property's name, or by its id when it has none.
CProperty* GetEventProperty(CEvent* event);
// Kind 4: the timer's start and interval; the largest float for other kinds.
float GetTimerStart(const CEvent* event);
float GetTimerInterval(const CEvent* event);
bool IsEventActive(const CEvent* event);
// Asks for activation (true) or deactivation at the end of the frame step.
void RequestEventActivation(CEvent* event, bool active);

}  // namespace plenar
