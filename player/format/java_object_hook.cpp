#include "player/format/java_object_hook.h"

#include <mutex>
#include <unordered_set>

namespace plenar {

constinit std::atomic<bool> java_marks::any{false};

namespace {

// The marks are kept beside the objects rather than in them: the kinds Java holds have
// no common base to carry a flag.
struct Marks {
  std::mutex mutex;
  std::unordered_set<const void*> held;
  std::atomic<JavaObjectGoneHook> hook{nullptr};
};

Marks& TheMarks() {
  static Marks* marks = new Marks;
  return *marks;
}

}  // namespace

void SetJavaObjectGoneHook(JavaObjectGoneHook hook) { TheMarks().hook.store(hook); }

void MarkJavaHeld(const void* object) {
  if (!object) return;
  Marks& marks = TheMarks();
  std::lock_guard<std::mutex> lock(marks.mutex);
  marks.held.insert(object);
  java_marks::any.store(true, std::memory_order_release);
}

void java_marks::ReportMarkedGone(const void* object) {
  Marks& marks = TheMarks();
  {
    std::lock_guard<std::mutex> lock(marks.mutex);
    if (marks.held.erase(object) == 0) return;
  }
  if (JavaObjectGoneHook hook = marks.hook.load()) hook(object);
}

}  // namespace plenar
