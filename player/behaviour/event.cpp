/*
 * Holds the state of one event and decides whether a click or key record fires it. Payload setters
 * check the kind first and ignore calls that do not fit it, while the match methods compare a
 * record with the stored lists and remember how far a click sequence has got or which key matched.
 * Activation can change at once or be parked as a request until it is applied. The manager
 * supplies world time, name lookup, action ids and deferred deletion; without one, time reads as
 * 0, watched names stay unresolved and actions are deleted directly.
 */
#include "player/behaviour/event.h"

#include <cfloat>
#include <cstring>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/event_manager.h"

namespace plenar {

// The manager set at the moment of the call decides which counter is used, so ids drawn before
// SetManager come from a different one than those drawn after.
CObjectIdCounter& CEvent::GetObjectIds() const {
  return manager_ ? manager_->GetObjectIds() : ProcessObjectIds();
}
namespace {

// Null equals nothing, not even another null, so a missing name never matches a list entry.
bool Equal(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

CNameEntry* FirstName(const CObjectList* list) {
  return list ? static_cast<CNameEntry*>(list->GetHead()) : nullptr;
}

THandle<CPropertyList> HandleOf(const CPropertyList* object) {
  return object ? object->GetListHandle() : THandle<CPropertyList>();
}

}  // namespace

bool IsObjectEventKind(int32_t kind) {
  return kind == kEventLeftClickOnObject || kind == kEventRightClickOnObject ||
         kind == kEventMiddleClickOnObject || kind == kEventMotionCompletion;
}

CEvent::CEvent(int32_t kind) : kind_(kind) {
  // Created up front, unlike the other lists: a non-null sound list is what AddSoundName and
  // RemoveSoundName use as their kind check.
  if (kind_ == kEventSoundCompletion) sound_names_ = std::make_unique<CObjectList>();
}

CEvent::~CEvent() = default;

void CEvent::SetName(const char* name, bool rename_references) {
  // Must run before the assignment below, because it needs the old name. An event that had no name
  // has no references to rename.
  if (rename_references && manager_ && name_) manager_->RenameEventReferences(name_->c_str(), name);
  name_ = name ? std::optional<std::string>(name) : std::nullopt;
}

float CEvent::WorldTime() const { return manager_ ? manager_->GetWorldTime() : 0.0f; }

void CEvent::Reset(bool force) {
  if (!force && (kind_ == kEventWorldStart || kind_ == kEventWorldStop)) return;
  if (force || resettable_ == 1) fired_ = 0;
  if (kind_ == kEventTimer) timer_start_ms_ = WorldTime();
}

void CEvent::SetActive(bool active) {
  active_ = active ? 1 : 0;
  if (active) {
    Reset(false);
    // Needed after Reset(false), which returns early for world start and stop events and keeps the
    // flag of non-resettable ones. Activation makes these ready to fire too.
    fired_ = 0;
  }
}

// Only the latest request survives: activate followed by deactivate before the next apply ends as
// deactivate.
void CEvent::RequestActivation(bool active) {
  pending_activation_ = active ? kActivationActivate : kActivationDeactivate;
}

void CEvent::ApplyPendingActivation() {
  if (pending_activation_ == kActivationActivate) SetActive(true);
  if (pending_activation_ == kActivationDeactivate) SetActive(false);
  pending_activation_ = kActivationNone;
}

float CEvent::TimerStart() const { return kind_ == kEventTimer ? timer_start_ms_ : FLT_MAX; }

float CEvent::TimerInterval() const { return kind_ == kEventTimer ? timer_interval_ms_ : FLT_MAX; }

void CEvent::SetTimerStart(float start_ms) {
  if (kind_ == kEventTimer) timer_start_ms_ = start_ms;
}

void CEvent::SetTimerInterval(float interval_ms) {
  if (kind_ == kEventTimer) timer_interval_ms_ = interval_ms;
}

void CEvent::AddObjectName(const char* name) {
  if (!IsObjectEventKind(kind_) || !name) return;
  if (!object_names_) object_names_ = std::make_unique<CObjectList>();
  object_names_->Append(new CNameEntry(name));
  // Points into the list without owning the entry. Later names leave it alone, so a sequence in
  // progress keeps its place.
  if (!sequence_entry_) sequence_entry_ = FirstName(object_names_.get());
}

void CEvent::SetSequence(uint8_t sequence) {
  if (IsObjectEventKind(kind_)) sequence_ = sequence;
}

void CEvent::SetMatchedObject(CPropertyList* object) {
  if (IsObjectEventKind(kind_)) matched_object_ = HandleOf(object);
}

// With sequence 1 and the list A, B, C, the clicks A, B, C return false, false, true and the
// expected entry goes back to A. The clicks A, A, B, C never fire: the second A is compared with
// B, which resets the expected entry to A, and B and C then fail against A. A list with one name
// fires on each click on it.
bool CEvent::MatchClickedName(const char* name) {
  if (!object_names_) return true;
  if (sequence_ == 0) {
    for (const CNameEntry* entry : object_names_->Items<CNameEntry>()) {
      if (Equal(entry->GetText(), name)) return true;
    }
    return false;
  }
  const CNameEntry* first = FirstName(object_names_.get());
  if (!sequence_entry_ || !Equal(sequence_entry_->GetText(), name)) {
    sequence_entry_ = first;
    return false;
  }
  const auto* next = static_cast<const CNameEntry*>(sequence_entry_->GetNext());
  sequence_entry_ = next ? next : first;
  return next == nullptr;
}

void CEvent::AddSoundName(const char* name) {
  if (sound_names_ && name) sound_names_->Append(new CNameEntry(name));
}

void CEvent::RemoveSoundName(const char* name) {
  if (!sound_names_) return;
  for (CNameEntry* entry : sound_names_->Items<CNameEntry>()) {
    if (Equal(entry->GetText(), name)) {
      // The loop must end here, since the entry it stands on has just been deleted.
      sound_names_->Delete(entry);
      return;
    }
  }
}

void CEvent::SetWatchedObjectName(const char* name) {
  if (kind_ != kEventPropertyChange) return;
  watched_object_name_ = name ? std::optional<std::string>(name) : std::nullopt;
  // Drops the object found under the old name; otherwise WatchedObject would keep returning it and
  // never look up the new one.
  watched_object_.Reset();
}

void CEvent::SetWatchedPropertyName(const char* name) {
  if (kind_ == kEventPropertyChange) {
    watched_property_name_ = name ? std::optional<std::string>(name) : std::nullopt;
  }
}

const char* CEvent::GetWatchedPropertyName() const {
  return watched_property_name_ ? watched_property_name_->c_str() : nullptr;
}

void CEvent::SetWatchedPropertyId(std::optional<int32_t> id) {
  if (kind_ == kEventPropertyChange) property_id_ = id;
}

void CEvent::SetWatchFlags(uint8_t first, uint8_t second) {
  watch_flags_[0] = first;
  watch_flags_[1] = second;
}

CPropertyList* CEvent::WatchedObject() {
  if (kind_ != kEventPropertyChange) return nullptr;
  CPropertyList* watched = watched_object_.Get();
  if (!watched && watched_object_name_ && manager_) {
    watched = manager_->ResolveQualifiedName(watched_object_name_->c_str());
    // Caches a successful lookup. A failed one leaves the handle empty, so the next call tries
    // again.
    watched_object_ = HandleOf(watched);
  }
  return watched;
}

void CEvent::AddKey(const CKeyEntry* key) {
  if (kind_ != kEventKeyPress && kind_ != kEventKeyRelease) return;
  if (!keys_) keys_ = std::make_unique<CObjectList>();
  keys_->Append(new CKeyListEntry(key));
}

void CEvent::SetSuppress(uint8_t suppress) {
  if (kind_ == kEventKeyPress || kind_ == kEventKeyRelease) suppress_ = suppress;
}

// Without a list the suppress flag is not consulted, and the key is stored even if null. With one,
// keys are compared by address, and entries holding null are skipped so that a null record cannot
// match them.
bool CEvent::MatchKey(const CKeyEntry* key) {
  if (!keys_) {
    key_ = key;
    return true;
  }
  if (suppress_) return false;
  for (const CKeyListEntry* entry : keys_->Items<CKeyListEntry>()) {
    if (entry->GetKey() && entry->GetKey() == key) {
      key_ = key;
      return true;
    }
  }
  return false;
}

void CEvent::SetLoadTypeTag(uint32_t tag) {
  if (kind_ != kEventLoadCompletion) return;
  // Set the tag before adding names, because changing it afterwards discards them. Setting the
  // same tag again keeps them.
  if (tag != load_type_tag_ && load_names_) load_names_->DeleteAll();
  load_type_tag_ = tag;
}

void CEvent::AddLoadName(const char* name) {
  if (kind_ != kEventLoadCompletion || !name) return;
  if (!load_names_) load_names_ = std::make_unique<CObjectList>();
  load_names_->Append(new CNameEntry(name));
}

void CEvent::ForgetObjects(const CLeavingObjects& leaving) {
  if (leaving.Contains(matched_object_.Get())) matched_object_.Reset();
  if (leaving.Contains(watched_object_.Get())) watched_object_.Reset();
}

void CEvent::ForgetSubject() {
  matched_object_.Reset();
  key_ = nullptr;
}

CAction* CEvent::AddAction(const CActionType* type) {
  if (!type) return nullptr;
  std::unique_ptr<CAction> record = MakeActionRecord(type->GetTypeId(), manager_);
  if (manager_) record->SetId(manager_->NextActionId());
  record->SetManager(manager_);
  record->SetEvent(this);
  record->SetType(type);
  // The list takes ownership here; the caller gets a plain pointer that is valid until the action
  // is removed.
  return static_cast<CAction*>(actions_.Append(record.release()));
}

void CEvent::RemoveAction(CAction* action) {
  // The membership test keeps an action of another event from being deleted through this list.
  if (!action || !actions_.Contains(action)) return;
  // Cleared before the deletion so that the pointer does not outlive the action.
  if (last_action_read_ == action) last_action_read_ = nullptr;
  if (manager_) {
    manager_->ForgetAction(action);
    manager_->Discard(actions_, action);
  } else {
    actions_.Delete(action);
  }
}

// The caller must ensure that the action belongs to this event, as membership is not checked here,
// and that the manager has already dropped its own references, as ForgetAction is not called.
void CEvent::DropForgottenAction(CAction* action) {
  if (last_action_read_ == action) last_action_read_ = nullptr;
  if (manager_)
    manager_->Discard(actions_, action, true);
  else
    actions_.Delete(action);
}

CAction* CEvent::FindActionById(int32_t id) const {
  for (CAction* action : actions_.Items<CAction>()) {
    if (action->GetId() == id) return action;
  }
  return nullptr;
}

}  // namespace plenar
