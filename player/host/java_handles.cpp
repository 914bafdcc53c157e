/*
 * Keeps the numbers that stand for engine objects in Java, and holds a player in place while a
 * native works on it. A table maps both ways, from handle to object and from object to handle, and
 * the two maps change together under the table's mutex. All live tables are also in one
 * process-wide list, so that the end of an object, reported through a hook, removes it from each
 * of them. Locks are taken in the order list, then table. CPlayerScope finds the player, locks it
 * on request and passes handle calls to that player's table.
 */
#include "player/host/java_handles.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "player/behaviour/event.h"
#include "player/format/java_object_hook.h"
#include "player/host/java_viewer.h"
#include "player/host/live_viewer_set.h"
#include "player/scene/property_object.h"

namespace plenar {

// Captures the span and not the numbers behind it, so the caller's array must outlive this object.
JavaInts::JavaInts(std::span<const int32_t> values)
    : size_(values.size()), read_([values](size_t offset, size_t count, int32_t* out) {
        // Subtracting instead of adding offset and count keeps a huge count from wrapping round.
        // With 5 values, offset 4 and count 2, 2 is more than the 1 left and the read fails.
        if (offset > values.size() || count > values.size() - offset) return false;
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(offset), count, out);
        return true;
      }) {}

namespace {

struct Tables {
  std::mutex mutex;
  std::vector<CJavaHandleTable*> tables;
};

Tables& TheTables() {
  // Allocated once and never deleted, so a table destroyed late at process exit still finds the
  // list and its mutex.
  static Tables* tables = new Tables;
  return *tables;
}

}  // namespace

const char* JavaErrorClass(JavaError error) {
  switch (error) {
    case JavaError::kIllegalState:
      return "java/lang/IllegalStateException";
    case JavaError::kIllegalArgument:
      return "java/lang/IllegalArgumentException";
    case JavaError::kReadOnly:
      return "com/korvex/world/ReadOnlyException";
    case JavaError::kPropertyFormat:
      return "com/korvex/world/PropertyFormatException";
    case JavaError::kNone:
      break;
  }
  return nullptr;
}

CJavaHandleTable::CJavaHandleTable() {
  SetJavaObjectGoneHook(&CJavaHandleTable::ForgetEverywhere);
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.tables.push_back(this);
}

CJavaHandleTable::~CJavaHandleTable() {
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.tables.erase(std::remove(t.tables.begin(), t.tables.end(), this), t.tables.end());
}

int32_t CJavaHandleTable::Issue(const void* object, JavaHandleKind kind) {
  if (!object) return 0;
  int32_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = by_object_.find(object);
    if (found != by_object_.end())
      return by_handle_.at(found->second).kind == kind ? found->second : 0;
    // Zero marks a table that has used up its numbers. After 2147483647 is issued, next_ becomes 0
    // instead of overflowing, and from then on only objects already entered get a handle.
    if (next_ <= 0) return 0;
    handle = next_;
    next_ = next_ == std::numeric_limits<int32_t>::max() ? 0 : next_ + 1;
    by_handle_.emplace(handle, Entry{object, kind});
    by_object_.emplace(object, handle);
  }
  // Only a newly entered object gets here; a known one returned above and was marked when it was
  // first issued.
  MarkJavaHeld(object);
  return handle;
}

void* CJavaHandleTable::Resolve(int32_t handle, JavaHandleKind kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = by_handle_.find(handle);
  if (found == by_handle_.end() || found->second.kind != kind) return nullptr;
  return const_cast<void*>(found->second.object);
}

void CJavaHandleTable::Forget(const void* object) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = by_object_.find(object);
  if (found == by_object_.end()) return;
  by_handle_.erase(found->second);
  by_object_.erase(found);
}

size_t CJavaHandleTable::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return by_handle_.size();
}

void CJavaHandleTable::SetNextHandleForTesting(int32_t next) {
  std::lock_guard<std::mutex> lock(mutex_);
  next_ = next;
}

void CJavaHandleTable::ForgetEverywhere(const void* object) {
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (CJavaHandleTable* table : t.tables) table->Forget(object);
}

CPlayerScope::CPlayerScope(int32_t player_handle, bool take_lock) {
  player_ = CLiveViewerSet::Get().Acquire(player_handle);
  if (player_ && take_lock) {
    player_->LockPlayer();
    locked_ = true;
  }
}

CPlayerScope::~CPlayerScope() {
  if (!player_) return;
  // Unlock comes before Release, because once released the player may finish stopping and must not
  // be touched.
  if (locked_) player_->UnlockPlayer();
  CLiveViewerSet::Get().Release(player_);
}

void* CPlayerScope::ResolveObject(int32_t handle, JavaHandleKind kind) const {
  return player_ ? player_->GetHandles().Resolve(handle, kind) : nullptr;
}

int32_t CPlayerScope::Issue(const void* object, JavaHandleKind kind) const {
  return player_ ? player_->GetHandles().Issue(object, kind) : 0;
}

int32_t JavaEventHandle(const CPlayerScope& scope, const CEvent* event) {
  return event ? scope.Issue(static_cast<const CPropertyList*>(event), JavaHandleKind::kEvent)
               : 0;
}

CEvent* JavaEventOf(const CPlayerScope& scope, int32_t handle) {
  // The table stores a bare address, so it must be read back as the CPropertyList it was entered
  // as; only then can the cast adjust the pointer to the event.
  return static_cast<CEvent*>(scope.Resolve<CPropertyList>(handle, JavaHandleKind::kEvent));
}

int32_t JavaSceneObjectHandle(const CPlayerScope& scope, const CPropertyObject* object) {
  return object ? scope.Issue(static_cast<const CPropertyList*>(object),
                              JavaHandleKind::kSceneObject)
                : 0;
}

CPropertyObject* JavaSceneObjectOf(const CPlayerScope& scope, int32_t handle) {
  return static_cast<CPropertyObject*>(
      scope.Resolve<CPropertyList>(handle, JavaHandleKind::kSceneObject));
}

}  // namespace plenar
