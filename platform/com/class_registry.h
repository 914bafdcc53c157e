// The classes a library makes by class id: each copy of this layer (a plug-in and its
// host each hold one) keeps its own table, filled at start-up by the layers that provide
// classes, so a caller creates an object by id without knowing which layer made it.
#pragma once

#include "platform/com/unknown.h"

namespace platform::com {

// Makes a new object and answers iid on it (S_OK and one reference in *object, or a
// failure and null). outer is always null here: none of our classes aggregates.
using CreateInstanceFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

// Registers (or replaces) the maker of clsid. Any thread.
void RegisterClassObject(const CLSID& clsid, CreateInstanceFn create);
// Removes clsid's maker; false when none was registered.
bool RevokeClassObject(const CLSID& clsid);
// Makes an object of clsid: REGDB_E_CLASSNOTREG when no maker is registered,
// CLASS_E_NOAGGREGATION for an outer object, E_POINTER for a null out pointer, else the
// maker's answer.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

}  // namespace platform::com
