// The process-wide object-id counter: ids of properties, events and actions, unique in
// the process. Object files carry its value so that ids stay unique across loads.
#pragma once

#include <cstdint>

namespace plenar {

// Increments the counter (wrapping at 32 bits) and returns the new value; thread-safe.
int32_t NextObjectId();
// Sets the counter; the next id is value + 1.
void SetObjectIdCounter(int32_t value);
// Raises the counter to the value when it is below it; never lowers it, since a lower
// counter would hand out ids already in use. A value not above zero changes nothing.
void RaiseObjectIdCounter(int32_t value);

}  // namespace plenar
