// Events: what an object does when something happens to its world. An event has one of
// 22 kinds (world start and stop, each world step, timers, clicks on objects, key
// presses, completion of motions and sounds, property changes, load completion, manual
// triggering), a name, an activation state, a payload by kind (the objects, keys or
// sounds it watches, a timer's interval) and an ordered list of actions. It carries its
// own property set. The event manager owns the events and fires them (event_manager.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/format/object_list.h"
#include "player/format/tag.h"
#include "player/scene/leaving_objects.h"
#include "player/scene/property.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

class CAction;
class CActionType;
class CChunkStream;
class CPropertyList;
class CEventManager;
class CKeyEntry;

enum EventKind : int32_t {
  kEventWorldStart = 0,
  kEventWorldStop = 1,
  kEventWorldStep = 2,
  kEventManual = 3,
  kEventTimer = 4,
  kEventLeftClickOnObject = 5,
  kEventRightClickOnObject = 6,
  kEventMiddleClickOnObject = 7,
  kEventLeftClick = 8,
  kEventRightClick = 9,
  kEventMiddleClick = 10,
  kEventLeftRelease = 11,
  kEventRightRelease = 12,
  kEventMiddleRelease = 13,
  kEventLeftDoubleClick = 14,
  kEventLeftDoubleClickOnObject = 15,
  kEventMotionCompletion = 16,
  kEventSoundCompletion = 17,
  kEventPropertyChange = 18,
  kEventKeyPress = 19,
  kEventKeyRelease = 20,
  kEventLoadCompletion = 21,
};
inline constexpr int kEventKindCount = 22;

// True for the kinds that watch objects by name: the three clicks on objects and the
// completion of motions.
bool IsObjectEventKind(int32_t kind);

// A list entry that owns one text.
class CNameEntry : public CListNode {
 public:
  explicit CNameEntry(const char* text) : text_(text) {}
  const char* GetText() const { return text_.c_str(); }
  // Replaces the text in place: the entry stays in its list, so a dispatch that walks
  // the list or remembers the entry (a click sequence) keeps a valid one. Null is empty.
  void SetText(const char* text) { text_ = text ? text : ""; }

 private:
  std::string text_;
};

// A key-list entry: a key of the engine's key table (not owned), or null for a stored
// key code that the table does not know, which matches no key.
class CKeyListEntry : public CListNode {
 public:
  explicit CKeyListEntry(const CKeyEntry* key) : key_(key) {}
  const CKeyEntry* GetKey() const { return key_; }
  // Replaces the key in place, for the same reason as CNameEntry::SetText.
  void SetKey(const CKeyEntry* key) { key_ = key; }

 private:
  const CKeyEntry* key_;
};

// Pending activation changes, applied at the end of the frame step.
enum PendingActivation : uint8_t {
  kActivationNone = 0,
  kActivationActivate = 1,
  kActivationDeactivate = 2,
};

class CEvent : public CPropertyList, public CListNode {
 public:
  // An event of the kind (0-21), without id and manager; those come from the manager
  // that takes it.
  explicit CEvent(int32_t kind);
  // Deletes the actions, then the payload lists and the name, then the properties.
  ~CEvent() override;

  int32_t GetId() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  CEventManager* GetManager() const { return manager_; }
  // Its manager's counter numbers its properties.
  CObjectIdCounter& GetObjectIds() const override;
  void SetManager(CEventManager* manager) { manager_ = manager; }
  int32_t GetKind() const { return kind_; }

  // The name; null for none.
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // Renames the references of event actions in every event of the manager from the old
  // name to the new one (unless told not to: a caller renaming many events renames the
  // references once for all), then stores a copy (null clears the name).
  void SetName(const char* name, bool rename_references = true);

  // --- Activation and firing ---------------------------------------------------------

  bool IsActive() const { return active_ != 0; }
  uint8_t GetInitiallyActive() const { return initially_active_; }
  void SetInitiallyActive(uint8_t active) { initially_active_ = active; }
  uint8_t GetResettable() const { return resettable_; }
  void SetResettable(uint8_t resettable) { resettable_ = resettable; }
  bool IsFired() const { return fired_ != 0; }
  void MarkFired() { fired_ = 1; }
  uint8_t GetPendingActivation() const { return pending_activation_; }

  // Makes the event ready to fire again. Without force, world start and stop events
  // stay as they are, so they fire once per start or stop; others clear the fired flag
  // when resettable. With force the fired flag is cleared in any case. A timer restarts
  // its interval at the current world time.
  void Reset(bool force);
  // Stores the activation at once; activating also resets the event and clears its
  // fired flag.
  void SetActive(bool active);
  // Asks for the change at the end of the frame step.
  void RequestActivation(bool active);
  // Applies a pending change and clears the request.
  void ApplyPendingActivation();

  // --- Kind payloads ---------------------------------------------------------------
  // The setters and adders do nothing on events of other kinds.

  // Timers: world milliseconds; the largest float for other kinds.
  float TimerStart() const;
  float TimerInterval() const;
  void SetTimerStart(float start_ms);
  void SetTimerInterval(float interval_ms);

  // Clicks on objects and motion completion: the watched names, null until the first
  // name (then any object matches); the first name added becomes the current entry of
  // a click sequence.
  void AddObjectName(const char* name);
  const CObjectList* GetObjectNames() const { return object_names_.get(); }
  uint8_t GetSequence() const { return sequence_; }
  void SetSequence(uint8_t sequence);
  const CNameEntry* GetSequenceEntry() const { return sequence_entry_; }
  // The object of the last click that fired the event; null after a direct trigger.
  // Held by handle: null once the object is deleted.
  CPropertyList* GetMatchedObject() const { return matched_object_.Get(); }
  void SetMatchedObject(CPropertyList* object);
  // A click on the named object: true when it fires a click event. Without a list any
  // click fires; with one, sequence 0 fires for any listed name (byte compare), sequence
  // 1 only when the names are clicked in list order: a click on the expected name moves
  // on (the last one fires and starts over), any other click starts over without
  // counting as the first.
  bool MatchClickedName(const char* name);

  // Sound completion: the watched sound names.
  void AddSoundName(const char* name);
  // Removes the first entry that equals the name exactly.
  void RemoveSoundName(const char* name);
  const CObjectList* GetSoundNames() const { return sound_names_.get(); }

  // Property changes: the watched object, by a qualified name that is resolved on first
  // use, and the property.
  void SetWatchedObjectName(const char* name);
  void SetWatchedPropertyName(const char* name);
  const char* GetWatchedPropertyName() const;
  // Only events whose property has no name store an id.
  void SetWatchedPropertyId(std::optional<int32_t> id);
  std::optional<int32_t> GetWatchedPropertyId() const { return property_id_; }
  void SetWatchFlags(uint8_t first, uint8_t second);
  uint8_t GetWatchFlag(int index) const { return watch_flags_[index & 1]; }
  // The watched object: the stored name is resolved through the manager while no object
  // is held, so that an object that went away is looked up again. Null while unresolved
  // and on other kinds.
  CPropertyList* WatchedObject();

  // Key presses and releases: the watched keys, null until the first key (then any key
  // matches). With the suppress flag and a list, key records never fire the event.
  void AddKey(const CKeyEntry* key);
  const CObjectList* GetKeys() const { return keys_.get(); }
  uint8_t GetSuppress() const { return suppress_; }
  void SetSuppress(uint8_t suppress);
  // The key of the last record that fired the event (pressed for key presses, released
  // for key releases); null after a direct trigger.
  const CKeyEntry* GetKey() const { return key_; }
  // A key record: true when it fires the event, which then keeps the key.
  bool MatchKey(const CKeyEntry* key);

  // Load completion: names of objects of one class, by tag. A tag that differs from the
  // current one empties the list.
  void SetLoadTypeTag(uint32_t tag);
  uint32_t GetLoadTypeTag() const { return load_type_tag_; }
  void AddLoadName(const char* name);
  const CObjectList* GetLoadNames() const { return load_names_.get(); }

  // Forgets the subject of the last firing (matched object or key).
  void ForgetSubject();
  // The objects are going away: the event no longer holds one as matched or watched
  // object.
  void ForgetObjects(const CLeavingObjects& leaving);
  void ForgetObject(const CPropertyList* object) { ForgetObjects(CLeavingObjects(object)); }

  // --- Actions ---------------------------------------------------------------------

  // The factory: a record of the class that the descriptor's type selects, with the
  // manager's next action id, appended to the list. Null for a null descriptor.
  CAction* AddAction(const CActionType* type);
  // Unlinks and deletes the action (through the manager, which waits for a running
  // dispatch to end); nothing for null or an action of another event.
  void RemoveAction(CAction* action);
  // Unlinks and deletes an action of this event that the manager has already forgotten
  // (CEventManager::RemoveActions), without a search of the list.
  void DropForgottenAction(CAction* action);
  // The first action with the id; null for none.
  CAction* FindActionById(int32_t id) const;
  const CObjectList& GetActions() const { return actions_; }
  CObjectList& GetActions() { return actions_; }
  // The action that the event reader made last; the delay chunk that follows applies
  // to it.
  // Reads an event chunk's body: settings ("7399"), actions ("72AS") and properties
  // ("72PS"). False at the first that fails.
  bool Read(CChunkStream& stream);
  // Reads an action set ("72AS" body); false at the first action that fails.
  bool ReadActions(CChunkStream& stream);
  // Converts what older files store differently in the event's actions.
  void AdjustLegacyActions();
  CAction* GetLastActionRead() const { return last_action_read_; }
  void SetLastActionRead(CAction* action) { last_action_read_ = action; }

 private:
  float WorldTime() const;

  int32_t id_ = 0;
  CEventManager* manager_ = nullptr;
  int32_t kind_;
  uint8_t initially_active_ = 1;
  uint8_t active_ = 1;
  uint8_t pending_activation_ = kActivationNone;
  std::optional<std::string> name_;
  uint8_t resettable_ = 1;
  uint8_t fired_ = 0;

  // Timers.
  float timer_start_ms_ = 0.0f;
  float timer_interval_ms_ = 1000.0f;
  // Objects.
  uint8_t sequence_ = 0;
  std::unique_ptr<CObjectList> object_names_;
  THandle<CPropertyList> matched_object_;
  const CNameEntry* sequence_entry_ = nullptr;
  // Sounds.
  std::unique_ptr<CObjectList> sound_names_;
  // Property changes.
  THandle<CPropertyList> watched_object_;
  std::optional<std::string> watched_object_name_;
  std::optional<std::string> watched_property_name_;
  std::optional<int32_t> property_id_;
  uint8_t watch_flags_[2] = {1, 1};
  // Keys.
  std::unique_ptr<CObjectList> keys_;
  uint8_t suppress_ = 0;
  const CKeyEntry* key_ = nullptr;
  // Load completion.
  uint32_t load_type_tag_ = kTagTextureBitmap;
  std::unique_ptr<CObjectList> load_names_;

  CObjectList actions_;
  CAction* last_action_read_ = nullptr;
};

}  // namespace plenar
