// Objects that Java may hold by handle report their end here, so that the handle tables
// drop them before the memory is reused. Only objects a handle was issued for are marked,
// and an unmarked object's report costs one atomic load: most objects never meet Java.
#pragma once

#include <atomic>

namespace plenar {

// Called with the address of a marked object while its destructor runs (on the thread
// that destroys it). The hook must not touch the object.
using JavaObjectGoneHook = void (*)(const void* object);

// Installs the hook (null removes it). The host installs it once at start-up.
void SetJavaObjectGoneHook(JavaObjectGoneHook hook);

// Marks an object as held by a handle. Thread-safe.
void MarkJavaHeld(const void* object);

namespace java_marks {
// Whether any object was ever marked; until then a report is this one load, inline.
extern constinit std::atomic<bool> any;
void ReportMarkedGone(const void* object);
}  // namespace java_marks

// Called by the destructors of the kinds Java can hold: when the object was marked, the
// mark goes and the hook is told. Thread-safe.
inline void ReportJavaObjectGone(const void* object) {
  if (object && java_marks::any.load(std::memory_order_acquire)) {
    java_marks::ReportMarkedGone(object);
  }
}

}  // namespace plenar
