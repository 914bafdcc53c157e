/*
 * Turns posted records of mouse, key, timer, trigger and other happenings into runs of the actions
 * that events hold. The Post functions push records into incoming_, while ProcessFrame drains
 * frame_queue_ and offers each surviving record to the events in list order; an event that matches
 * is fired, and its actions run through RunAction, CallHandler and RunSteps. Handlers may remove
 * events, actions or arguments while lists are being walked, so removal, walking and freeing are
 * tied together by the walk stack, the dispatch depth and the parked nodes. Limits on depth, calls
 * and running sequences bound what one firing can set off.
 */
#include "player/behaviour/event_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/behaviour/particle_pool.h"
#include "player/scene/object_id.h"

namespace plenar {
namespace {

constexpr const char* kKindNames[kEventKindCount] = {
    "World start",
    "World stop",
    "World step",
    "Manual",
    "Timer",
    "Left mouse click on object",
    "Right mouse click on object",
    "Middle mouse click on object",
    "Left mouse click",
    "Right mouse click",
    "Middle mouse click",
    "Left mouse release",
    "Right mouse release",
    "Middle mouse release",
    "Left mouse double click",
    "Left mouse double click on object",
    "Object's motion completion",
    "Sound completion",
    "Property changes",
    "Keyboard's key press",
    "Keyboard's key release",
    "Load completion",
};

// Guards the indexing of the per-kind tables, so a negative kind must fail here as well as one
// past the end.
bool ValidKind(int32_t kind) { return kind >= 0 && kind < kEventKindCount; }

// Bytes outside A to Z pass through unchanged whatever the locale, so accented letters compare by
// exact byte.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  // The loop ends when either string does, so equality here means that both ended together: "door"
  // against "doors" compares the terminator with 's' and fails.
  return *a == *b;
}

// The actions whose arguments name events.
bool IsEventActionType(int32_t type_id) {
  // The range test needs the trigger and activation types to keep consecutive ids; a type inserted
  // between them would have its arguments treated as event names by removal and renaming.
  return (type_id >= kActionTriggerEvent && type_id <= kActionToggleEventActivation) ||
         type_id == kActionSwapEventActivation;
}

bool IsUnresolvedTrigger(const CPostedEvent& record) {
  return record.GetCode() == kPostedTrigger && !record.GetEvent() &&
         record.GetEventName() != nullptr;
}

// The button that a click-on-object kind answers to.
uint8_t ClickButton(int32_t kind) {
  switch (kind) {
    case kEventLeftClickOnObject:
      return kButtonLeft;
    case kEventRightClickOnObject:
      return kButtonRight;
    default:
      return kButtonMiddle;
  }
}

// Whether one of the names, looked up with find, yields the object (never for a null
// object or no list).
template <typename Find>
bool AnyNameFinds(const CObjectList* names, const CPropertyList* object, Find find) {
  if (!names || !object) return false;
  for (const CNameEntry* entry : names->Items<CNameEntry>()) {
    // Identity of the found object decides, not its name. A lookup that yields null cannot match,
    // since object is known to be non-null here.
    if (find(entry->GetText()) == object) return true;
  }
  return false;
}

}  // namespace

// Marks a dispatch: what is removed while one runs is parked, and deleted when the
// outermost ends.
class CEventManager::DispatchScope {
 public:
  // Scopes nest: ProcessFrame opens one, Dispatch another and each RunAction a further one, so the
  // depth counts how many are open on this manager.
  explicit DispatchScope(CEventManager& manager) : manager_(manager) { ++manager_.dispatch_depth_; }
  ~DispatchScope() {
    // Inner scopes must leave the parked nodes alone, because callers further up the stack may
    // still hold pointers to them.
    if (--manager_.dispatch_depth_ == 0) manager_.parked_.clear();
  }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  CEventManager& manager_;
};

// A walk over a list of the event system while a dispatch runs. It reads its next node
// before the current one is used; Discard moves that on when it removes the node, and
// marks the walk when it removes the current one.
class CEventManager::Walk {
 public:
  Walk(CEventManager& manager, const CObjectList& list) : Walk(manager, list.GetHead()) {}
  // A walk from a node of a list on.
  Walk(CEventManager& manager, CListNode* first) : manager_(manager), next_(first) {
    // Registering the walk is what lets ForgetInWalks correct it when a node goes.
    manager_.walks_.push_back(this);
  }
  // Pops the last entry without looking for itself, so walks must end in the reverse order of
  // their creation. Keeping them as local variables ensures that.
  ~Walk() { manager_.walks_.pop_back(); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The next node; null at the end.
  CListNode* Step() {
    current_ = next_;
    current_removed_ = false;
    // Since the follower is read this early, a node appended while the last one is current is not
    // visited by this walk.
    next_ = current_ ? current_->GetNext() : nullptr;
    return current_;
  }
  bool CurrentRemoved() const { return current_removed_; }

  // The node, followed by next, leaves the list.
  void Forget(const CListNode* node, CListNode* next) {
    // With nodes A, B, C and A current, removing B moves next_ on to C. Removing A leaves next_ at
    // B and only raises the flag, which Fire reads to stop using a removed event.
    if (next_ == node) next_ = next;
    if (current_ == node) current_removed_ = true;
  }

 private:
  CEventManager& manager_;
  CListNode* current_ = nullptr;
  CListNode* next_;
  bool current_removed_ = false;
};

// The caller has to read next before unlinking the node. Walks over other lists are asked too, but
// the pointer comparisons leave them unchanged.
void CEventManager::ForgetInWalks(const CListNode* node, CListNode* next) {
  for (Walk* walk : walks_) walk->Forget(node, next);
}

CEventManager::CEventManager() : particle_pool_(std::make_shared<CParticlePool>()) {
  for (int kind = 0; kind < kEventKindCount; ++kind) SetKindName(kind, kKindNames[kind]);
}

CEventManager::~CEventManager() = default;

// The first event in list order wins when several share a name, and events without a name are
// skipped.
CEvent* CEventManager::FindEvent(const char* name) const {
  if (!name) return nullptr;
  for (CEvent* event : events_.Items<CEvent>()) {
    if (event->GetName() && EqualIgnoringCase(event->GetName(), name)) return event;
  }
  return nullptr;
}

CEvent* CEventManager::AddEvent(int32_t kind) {
  auto event = std::make_unique<CEvent>(kind);
  event->SetResettable(1);
  event->SetId(GetObjectIds().Next());
  return AppendEvent(std::move(event));
}

// Takes ownership: the list holds the event from here on, and the returned pointer is only for
// access. The event and the actions it already carries are pointed at this manager first, so an
// event built elsewhere arrives fully connected.
CEvent* CEventManager::AppendEvent(std::unique_ptr<CEvent> event) {
  if (!event) return nullptr;
  event->SetManager(this);
  for (CAction* action : event->GetActions().Items<CAction>()) action->SetManager(this);
  return static_cast<CEvent*>(events_.Append(event.release()));
}

// Unlinks the event and hands ownership back to the caller instead of parking or deleting it.
// Queued records aimed at it are deleted, so none can fire it after it has left. If the list
// refuses the removal, the result is null and queues and walks stay as they were.
std::unique_ptr<CEvent> CEventManager::RemoveEventLink(CEvent* event) {
  CListNode* next = event ? event->GetNext() : nullptr;
  if (!events_.Remove(event)) return nullptr;
  for (CAction* action : event->GetActions().Items<CAction>()) ForgetAction(action);
  ForgetInWalks(event, next);
  incoming_.DeleteTargeting(event);
  frame_queue_.DeleteTargeting(event);
  return std::unique_ptr<CEvent>(event);
}

// Removes a node from its list and disposes of it, at once or at the end of the outermost
// dispatch. Pass known_member as true only when membership is already established, as RemoveEvents
// does; otherwise the result of Remove decides, and a refusal leaves walks and node untouched.
void CEventManager::Discard(CObjectList& list, CListNode* node, bool known_member) {
  CListNode* next = node ? node->GetNext() : nullptr;
  if (known_member) {
    list.RemoveMember(node);
  } else if (!list.Remove(node)) {
    return;
  }
  ForgetInWalks(node, next);
  // With no dispatch open, no action run can be holding the node, so it need not be parked.
  if (dispatch_depth_ == 0) {
    delete node;
    return;
  }
  try {
    parked_.emplace_back(node);
  } catch (const std::bad_alloc&) {
    // Out of memory: the node is left alive and lost rather than freed under the dispatch
    // (emplace_back wraps the pointer only once it has room).
  }
}

void CEventManager::ForgetPostedObject(const CPropertyList* object) {
  if (object) ForgetPostedObjects(CLeavingObjects(object));
}

void CEventManager::ForgetPostedObjects(const CLeavingObjects& leaving) {
  // Records hold their object by handle, and one whose object has gone is dropped when it
  // comes up: deleting them here only frees them sooner.
  incoming_.DeleteTargetingObjects(leaving);
  frame_queue_.DeleteTargetingObjects(leaving);
  for (CEvent* event : events_.Items<CEvent>()) event->ForgetObjects(leaving);
  // A parked event may still be in use by the run that removed it, so it has to drop the objects
  // as well. The cast filters, because arguments are parked in the same container.
  for (const std::unique_ptr<CListNode>& node : parked_)
    if (auto* event = dynamic_cast<CEvent*>(node.get())) event->ForgetObjects(leaving);
}

void CEventManager::RemoveEvent(CEvent* event) {
  if (event) RemoveEvents({event});
}

// Removes a batch in a fixed order: arguments naming the events, queued records aimed at them,
// references to their actions, and finally the events themselves. The order matters because the
// earlier steps still read the events' names and action lists.
void CEventManager::RemoveEvents(const std::vector<CEvent*>& events) {
  // Pointers from the caller are looked up in this set before they are dereferenced, so one that
  // is not in the list is merely ignored.
  EventSet listed;
  for (CEvent* event : events_.Items<CEvent>()) listed.insert(event);
  std::vector<CEvent*> leaving;
  EventSet leaving_set;
  // The views refer to the events' own name text and copy nothing, which is another reason for
  // discarding the events last.
  std::unordered_set<std::string_view> names;
  for (CEvent* event : events) {
    // Drops nulls, events not in the list and repeats. The later discard as a known member relies
    // on each event appearing once.
    if (!event || !listed.count(event) || !leaving_set.insert(event).second) continue;
    leaving.push_back(event);
    if (const char* name = event->GetName()) names.insert(name);
  }
  if (leaving.empty()) return;
  if (!names.empty()) {
    for (CEvent* other : events_.Items<CEvent>()) {
      for (CAction* action : other->GetActions().Items<CAction>()) {
        if (!IsEventActionType(action->GetTypeId())) continue;
        CObjectList& arguments = action->GetArguments();
        for (CListNode* node = arguments.GetHead(); node;) {
          auto* argument = static_cast<CActionArgument*>(node);
          // Steps on before the discard, which may free the argument straight away.
          node = node->GetNext();
          const char* text = argument->GetText();
          if (text && names.count(text)) Discard(arguments, argument);
        }
      }
    }
  }
  incoming_.DeleteTargetingEvents(leaving_set);
  frame_queue_.DeleteTargetingEvents(leaving_set);
  // The actions are collected into one set so that a single ForgetActions call covers the whole
  // batch.
  ActionSet actions;
  for (CEvent* event : leaving)
    for (CAction* action : event->GetActions().Items<CAction>()) actions.insert(action);
  ForgetActions(actions);
  for (CEvent* event : leaving) Discard(events_, event, true);
}

// Removes the listed actions wherever they are found; pointers that no event holds are compared
// but not followed. Matches are gathered first, because dropping an action inside the loop would
// change the list being iterated.
void CEventManager::RemoveActions(const std::vector<CAction*>& actions) {
  const ActionSet wanted(actions.begin(), actions.end());
  ActionSet leaving;
  std::vector<std::pair<CEvent*, CAction*>> found;
  for (CEvent* event : events_.Items<CEvent>()) {
    for (CAction* action : event->GetActions().Items<CAction>()) {
      if (wanted.count(action) && leaving.insert(action).second) found.emplace_back(event, action);
    }
  }
  if (found.empty()) return;
  ForgetActions(leaving);
  for (auto [event, action] : found) event->DropForgottenAction(action);
}

void CEventManager::RenameEventReferences(const char* old_name, const char* new_name) {
  if (!old_name) return;
  for (CEvent* event : events_.Items<CEvent>()) {
    for (CAction* action : event->GetActions().Items<CAction>()) {
      if (!IsEventActionType(action->GetTypeId())) continue;
      for (CActionArgument* argument : action->GetArguments().Items<CActionArgument>()) {
        const char* text = argument->GetText();
        if (text && std::strcmp(text, old_name) == 0) {
          argument->Set(new_name, kArgumentText, true);
        }
      }
    }
  }
}

// Gives the result of applying the renames one after another, but sets each argument at most once.
// With the pairs a to b and b to c, an argument "a" joins group b, then group c, and is finally
// written as "c".
void CEventManager::RenameEventReferences(
    const std::vector<std::pair<std::string, std::string>>& renames) {
  if (renames.empty()) return;
  // The arguments grouped by text: a rename moves the old name's group into the new
  // name's, the smaller into the larger, so each argument moves O(log n) times.
  std::unordered_map<std::string, std::vector<CActionArgument*>> groups;
  for (CEvent* event : events_.Items<CEvent>()) {
    for (CAction* action : event->GetActions().Items<CAction>()) {
      if (!IsEventActionType(action->GetTypeId())) continue;
      for (CActionArgument* argument : action->GetArguments().Items<CActionArgument>())
        if (const char* text = argument->GetText()) groups[text].push_back(argument);
    }
  }
  for (const auto& [old_name, new_name] : renames) {
    if (old_name == new_name) continue;
    auto from = groups.find(old_name);
    if (from == groups.end()) continue;
    std::vector<CActionArgument*> moving = std::move(from->second);
    // The old group is taken out and erased before the new name is looked up, since that lookup
    // may insert, and an insertion can rehash the map and invalidate the iterator.
    groups.erase(from);
    std::vector<CActionArgument*>& into = groups[new_name];
    // If the target group holds one argument and the moving group five, the swap leaves a single
    // element to insert instead of five.
    if (into.size() < moving.size()) std::swap(into, moving);
    into.insert(into.end(), moving.begin(), moving.end());
  }
  for (auto& [text, arguments] : groups) {
    for (CActionArgument* argument : arguments)
      if (text != argument->GetText()) argument->Set(text.c_str(), kArgumentText, true);
  }
}

// Returns the events to their starting state: the active flag comes from the initial setting, and
// Reset gets true here, where the end of a firing passes false.
void CEventManager::ResetEvents() {
  for (CEvent* event : events_.Items<CEvent>()) {
    event->SetActive(event->GetInitiallyActive() != 0);
    event->Reset(true);
  }
}

CAction* CEventManager::FindActionById(int32_t id) const {
  for (CEvent* event : events_.Items<CEvent>()) {
    if (CAction* action = event->FindActionById(id)) return action;
  }
  return nullptr;
}

// Null stands both for a kind out of range and for a name cleared by SetKindName. The pointer
// refers to the stored string, so setting that kind's name again may invalidate it.
const char* CEventManager::GetKindName(int32_t kind) const {
  return ValidKind(kind) && kind_names_[kind] ? kind_names_[kind]->c_str() : nullptr;
}

void CEventManager::SetKindName(int32_t kind, const char* name) {
  if (!ValidKind(kind)) return;
  kind_names_[kind] = name ? std::optional<std::string>(name) : std::nullopt;
}

uint8_t CEventManager::GetKindFlag(int32_t kind) const {
  return ValidKind(kind) ? kind_flags_[kind] : 0;
}

void CEventManager::SetKindFlag(int32_t kind, uint8_t flag) {
  if (ValidKind(kind)) kind_flags_[kind] = flag;
}

void CEventManager::ClearQueues() {
  incoming_.Clear();
  frame_queue_.Clear();
}

void CEventManager::PushRecord(std::unique_ptr<CPostedEvent> record) {
  incoming_.Push(std::move(record));
}

void CEventManager::PostMouseDown(CRenderView* view, int16_t x, int16_t y, uint8_t buttons,
                                  uint8_t post) {
  // A zero post argument means that nothing is queued; PostMouseMove has no such switch.
  if (post == 0) return;
  PushRecord(CPostedEvent::FromMouse(view, buttons, x, y, kPostedPointerDown, GetWorldTime()));
}

void CEventManager::PostMouseUp(CRenderView* view, int16_t x, int16_t y, uint8_t buttons,
                                uint8_t post) {
  if (post == 0) return;
  PushRecord(CPostedEvent::FromMouse(view, buttons, x, y, kPostedPointerUp, GetWorldTime()));
}

void CEventManager::PostMouseMove(CRenderView* view, int16_t x, int16_t y, uint8_t buttons) {
  PushRecord(CPostedEvent::FromMouse(view, buttons, x, y, kPostedPointerMoved, GetWorldTime()));
}

void CEventManager::PostEvent(uint8_t code, CPropertyList* object) {
  PushRecord(CPostedEvent::FromCode(code, GetWorldTime(), object));
}

// A record that carries its event makes Dispatch fire that event even if it is inactive or already
// fired.
void CEventManager::PostTriggerEvent(CEvent* event, const char* text) {
  PushRecord(CPostedEvent::FromEvent(event, text, GetWorldTime()));
}

// The name is resolved when ProcessFrame pops the record, so the event need not exist yet at the
// time of posting.
void CEventManager::PostStringEvent(const char* name, const char* text) {
  PushRecord(CPostedEvent::FromEventName(name, text, GetWorldTime()));
}

// The pressed flag changes under the queue's lock together with the push, so that a down
// and an up of one key posted from two threads always reach the queue in flag order.
bool CEventManager::PostKeyDown(CKeyEntry* key) {
  if (!key) return false;
  // The lambda captures nothing and gets the key through the void pointer. The record is built
  // before the call, so it exists even if the flag test then refuses the push.
  return incoming_.PushIf([](void* k) { return static_cast<CKeyEntry*>(k)->MarkPressed(); }, key,
                          CPostedEvent::FromKey(key, true, GetWorldTime()));
}

bool CEventManager::PostKeyUp(CKeyEntry* key) {
  if (!key) return false;
  return incoming_.PushIf([](void* k) { return static_cast<CKeyEntry*>(k)->MarkReleased(); }, key,
                          CPostedEvent::FromKey(key, false, GetWorldTime()));
}

void CEventManager::PostDueTimers() {
  const float now = GetWorldTime();
  for (CEvent* event : events_.Items<CEvent>()) {
    if (event->GetKind() != kEventTimer || !event->IsActive() || event->IsFired()) continue;
    // Due once the elapsed time reaches the interval. For a start of 10 and an interval of 2.5, a
    // world time of 12 gives 2 and is skipped, while 12.5 gives 2.5 and posts.
    if (event->TimerInterval() > now - event->TimerStart()) continue;
    PushRecord(CPostedEvent::FromTimer(event, now));
  }
}

// Runs one frame in a fixed order: deferred actions, queued records, pending activation changes,
// then sequences. The scope spans all four, so nodes discarded in one stage stay allocated through
// the others.
void CEventManager::ProcessFrame() {
  DispatchScope dispatch(*this);
  RunDeferredActions();
  // Unresolved triggers by name wait in the queues until their event appears; beyond
  // the cap the oldest (those nearest the head) are dropped. Counting only pays when
  // the queue could hold more than the cap.
  int excess = 0;
  if (frame_queue_.GetCount() > kMaxPendingNamedTriggers) {
    int unresolved = 0;
    for (CPostedEvent* record = frame_queue_.GetFirst(); record;
         record = CEventQueue::GetNext(record)) {
      if (IsUnresolvedTrigger(*record) && !FindEvent(record->GetEventName())) ++unresolved;
    }
    // Negative when fewer names are unresolved than the cap allows, which the test for a positive
    // value below treats as nothing to drop. Three over the cap means that the first three
    // unresolved records popped are lost and later ones are requeued.
    excess = unresolved - kMaxPendingNamedTriggers;
  }
  while (std::unique_ptr<CPostedEvent> record = frame_queue_.Pop()) {
    // The object this record was about has been deleted, so matching it would be pointless.
    if (record->HasLostObject()) continue;
    if (record->GetCode() == kPostedTrigger && !record->GetEvent()) {
      if (!record->GetEventName()) continue;
      // Looked up again rather than remembered from the count, because an earlier record in this
      // same loop may have added or removed the event.
      CEvent* event = FindEvent(record->GetEventName());
      if (!event) {
        if (excess > 0) {
          --excess;
        } else {
          // Goes to the incoming queue on purpose: pushed back into frame_queue_, it would be
          // popped again by this very loop, which might then never end.
          incoming_.Push(std::move(record));
        }
        continue;
      }
      // Dispatch recognises a direct trigger by the event pointer, so the resolved event has to be
      // stored in the record.
      record->SetEvent(event);
    }
    Dispatch(*record);
  }
  for (CEvent* event : events_.Items<CEvent>()) event->ApplyPendingActivation();
  ContinueSequences();
}

// Decides whether a record fires an event, and is more than a test: a matching world start clears
// the pending mark, and a click stores the matched object in the event. Call it only for an event
// that is otherwise ready to fire, as the order of conditions in Dispatch ensures.
bool CEventManager::Matches(CEvent& event, CPostedEvent& posted) {
  const uint8_t code = posted.GetCode();
  switch (event.GetKind()) {
    case kEventWorldStart:
      if (code != kPostedWorldStarted || !IsWorldStartPending()) return false;
      ClearWorldStartPending();
      return true;
    case kEventWorldStop:
      return code == kPostedWorldStopped && IsStopPending();
    case kEventWorldStep:
      return code == kPostedWorldStep;
    case kEventTimer:
      // The record must carry this very event, so one timer coming due does not fire the others.
      return code == kPostedTimerDue && posted.GetEvent() == &event;
    case kEventLeftClickOnObject:
    case kEventRightClickOnObject:
    case kEventMiddleClickOnObject: {
      // The buttons are a bit mask, so a click with both left and right set satisfies either kind.
      if (code != kPostedObjectClick || !(posted.GetButtons() & ClickButton(event.GetKind()))) {
        return false;
      }
      CPropertyList* object = posted.GetObject();
      // An event without a list of object names is given a null name to match, whatever was
      // clicked.
      const char* name = event.GetObjectNames() ? posted.GetClickedName() : nullptr;
      if (!event.MatchClickedName(name)) return false;
      if (object) event.SetMatchedObject(object);
      return true;
    }
    case kEventMotionCompletion:
      return code == kPostedMotionCompleted &&
             AnyNameFinds(event.GetObjectNames(), posted.GetObject(),
                          [this](const char* name) { return FindNodeByName(name); });
    case kEventSoundCompletion:
      return code == kPostedSoundCompleted &&
             AnyNameFinds(event.GetSoundNames(), posted.GetObject(),
                          [this](const char* name) { return FindSoundByName(name); });
    case kEventPropertyChange:
      // The null test keeps a record without an object from matching an event that watches
      // nothing.
      return code == kPostedPropertyChanged && posted.GetObject() &&
             event.WatchedObject() == posted.GetObject();
    case kEventKeyPress:
      return code == kPostedKeyPressed && event.MatchKey(posted.GetKey());
    case kEventKeyRelease:
      return code == kPostedKeyReleased && event.MatchKey(posted.GetKey());
    default:
      return false;  // fired only by direct triggers
  }
}

// Offers the record to the events in turn and does not stop at the first match, so one key press
// can fire several. A direct trigger skips the active and fired tests.
void CEventManager::Dispatch(CPostedEvent& posted) {
  DispatchScope dispatch(*this);
  // An object the record's actions delete reads null in it from then on (see GetObject).
  Walk events(*this, events_);
  while (CListNode* node = events.Step()) {
    CEvent& event = *static_cast<CEvent*>(node);
    const bool direct = posted.GetCode() == kPostedTrigger && posted.GetEvent() == &event;
    if (direct || (event.IsActive() && !event.IsFired() && Matches(event, posted))) {
      Fire(event, posted, events);
    }
  }
}

// Runs the event's top-level actions in list order. The walk passed in belongs to Dispatch and
// stands on this event, which is how a removal by one of its own actions is noticed.
void CEventManager::Fire(CEvent& event, CPostedEvent& posted, const Walk& events) {
  if (trace_) trace_->Fired(event);
  // Marked before the actions run, so a record dispatched from inside one of them finds the event
  // already fired; only a direct trigger gets past that.
  event.MarkFired();
  const uint8_t code = posted.GetCode();
  if (code == kPostedTrigger) event.ForgetSubject();
  // Stays null for records other than clicks and keys, so actions that use the subject then
  // receive null.
  const void* subject = nullptr;
  if (code == kPostedObjectClick) {
    subject = posted.GetClickedName();
  } else if (code == kPostedKeyPressed || code == kPostedKeyReleased) {
    subject = posted.GetKey();
  }
  Walk actions(*this, event.GetActions());
  while (CListNode* node = actions.Step()) {
    auto* action = static_cast<CAction*>(node);
    // Sequence steps and the members of a conditional's branches are skipped here; RunAction and
    // RunSteps start them from their parent.
    if (action->IsTopLevel()) RunAction(&event, action, subject, posted.GetText(), true);
    // An event that its own action removed is gone with the rest of its actions.
    if (events.CurrentRemoved()) return;
  }
  event.Reset(false);
}

namespace {

// The "OLD" types whose records take their sequence reference twice.
bool IsOldMotionType(int32_t type_id) {
  switch (type_id) {
    case 0:
    case kActionOldAnimationPlay:
    case kActionOldTranslation:
    case kActionOldRotation:
    case kActionOldStopTranslation:
    case kActionOldStopRotation:
    case kActionOldAnimationJump:
      return true;
    default:
      return false;
  }
}

// The types whose handler gets the action record as its target. Ids below 0 belong to no
// stored type: descriptors that tools and tests make take their record too.
bool TakesRecord(int32_t type_id) {
  if (type_id < 0) return true;
  switch (type_id) {
    case kActionOldBindArcball:
    case kActionPlaySound:
    case kActionSetBackground:
    case kActionHideObject:
    case kActionUnhideObject:
    case kActionConditionalTest:
    case kActionSequence:
    case kActionStopSequence:
    case 33:
    case kActionReset:
    case kActionStereo:
    case kActionSendMessage:
    case kActionStopMotion:
    case kActionStartParticles:
    case kActionStopParticles:
    case kActionLoadWorld:
    case kActionUnloadWorld:
    case kActionWorldVisibility:
    case 57:
    case kActionHotspotAlterEgo:
      return true;
    default:
      return false;
  }
}

// Controller kinds that run as the action's own controller; the others run as a copy
// made for each run.
bool RunsOwnController(uint8_t kind) {
  switch (kind) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 13:
    case 14:
    case 15:
    case 16:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The nesting of action runs and the ids being run; a run beyond the limit is refused.
class CEventManager::RunDepth {
 public:
  RunDepth(CEventManager& manager, int32_t id) : manager_(manager) {
    ++manager_.run_depth_;
    // The id stack serves two purposes: empty, it marks an outermost run, and filled, it stops a
    // branch from running an action that is already in progress.
    manager_.run_ids_.push_back(id);
  }
  ~RunDepth() {
    --manager_.run_depth_;
    manager_.run_ids_.pop_back();
  }
  RunDepth(const RunDepth&) = delete;
  RunDepth& operator=(const RunDepth&) = delete;

 private:
  CEventManager& manager_;
};

// Runs one action by its type: a script report, a new sequence, or a handler call that a
// conditional follows with its chosen branch. Nesting and call limits are checked before anything
// else. Passing deferrable as false runs the action now even if it has a delay.
void CEventManager::RunAction(CEvent* event, CAction* action, const void* subject, const char* text,
                              bool deferrable) {
  if (run_depth_ >= kMaxActionDepth) {
    LogOnce(&logged_depth_,
            "actions nest too deeply (a step or branch names its own parent?); "
            "the deeper runs are dropped");
    return;
  }
  // Refilled only when no run is in progress, so nested branches and steps draw on the same
  // allowance as the action that started them.
  if (run_ids_.empty()) calls_left_ = kMaxCallsPerFiring;
  if (!TakeCall()) return;
  RunDepth depth(*this, action->GetId());
  DispatchScope dispatch(*this);
  if (deferrable && action->GetDelay() != 0.0) {
    if (trace_) Trace(*action, "deferred " + TraceNumber(action->GetDelay()));
    AddDeferredAction(action, subject, text);
    return;
  }
  const int32_t type_id = action->GetTypeId();
  if (type_id == kActionJavaCallback) {
    const CActionType* type = action->GetType();
    const char* first = type ? type->GetScriptText1() : nullptr;
    const char* second = type ? type->GetScriptText2() : nullptr;
    if (trace_) {
      Trace(*action,
            "script " + TraceString(first) + " " + TraceString(second) + " " + TraceString(text));
    }
    ReportScriptEvent(event, this, first, second, text);
    return;
  }
  if (type_id == kActionSequence) {
    // Checked before the record is created, so a refused sequence runs none of its steps.
    if (sequences_.size() >= kMaxRunningSequences) {
      LogOnce(&logged_sequence_cap_, "too many running sequences; new ones are dropped");
      return;
    }
    sequences_.push_back(
        std::make_unique<CRunningSequence>(action, subject, SubjectText(event, subject), text));
    // The record has its own allocation, so this pointer remains good when a step starts another
    // sequence and the container grows.
    CRunningSequence* record = sequences_.back().get();
    if (trace_) Trace(*action, "sequence start");
    RunSteps(event, *action, event->GetActions().GetHead(), record);
    return;
  }
  CallHandler(event, action, subject);
  // The handler may have removed the event, in which case its action list must not be walked for
  // branches.
  if (type_id != kActionConditionalTest || !events_.Contains(event)) return;
  auto* conditional = static_cast<CConditionalAction*>(action);
  // Taken and cleared before the branch runs, so a result cannot carry over into the next test.
  const bool then_branch = conditional->result != 0;
  conditional->result = 0;
  const int32_t id = action->GetId();
  Walk members(*this, event->GetActions());
  while (CListNode* node = members.Step()) {
    auto* member = static_cast<CAction*>(node);
    // For a conditional with id 7, a nonzero result runs the members whose then parent is 7, and
    // zero runs those whose else parent is 7.
    const int32_t parent = then_branch ? member->GetThenParentId() : member->GetElseParentId();
    if (parent != id) continue;
    // Breaks cycles: if the branch of action 7 leads to 9, and 9 names 7 again, the second run of
    // 7 is skipped because its id is still on the stack.
    if (std::find(run_ids_.begin(), run_ids_.end(), member->GetId()) != run_ids_.end()) continue;
    if (calls_left_ <= 0) return;
    RunAction(event, member, subject, text, true);
    if (!events_.Contains(event)) return;
  }
}

bool CEventManager::TakeCall() {
  if (calls_left_ > 0) {
    --calls_left_;
    return true;
  }
  LogOnce(&logged_calls_,
          "an action fans out into too many runs (branches naming each other?); "
          "the rest of the firing is dropped");
  return false;
}

// Works out the target first (the action record, its controller, a scheduled copy, or null), then
// calls the handler once or once per argument.
void CEventManager::CallHandler(CEvent* event, CAction* action, const void* subject) {
  const CActionType* type = action->GetType();
  const ActionHandler handler = type ? type->GetHandler() : nullptr;
  const int32_t type_id = action->GetTypeId();
  void* target = nullptr;
  if (IsOldMotionType(type_id)) {
    action->SetSecondRunningSequence(action->GetRunningSequence());
    target = action;
  } else if (TakesRecord(type_id)) {
    target = action;
  } else if (IsMotionActionType(type_id)) {
    CMotionController* controller = static_cast<CMotionAction*>(action)->controller.get();
    const uint8_t kind = controller ? controller->GetKind() : 0;
    if (kind == 4) {
      // The reference is looked up by name on each run, so it follows whichever node bears the
      // name now.
      if (const char* name = controller->GetName()) {
        controller->SetReferenceNode(FindNodeByName(name));
      }
    }
    if (kind != 0 && RunsOwnController(kind)) {
      controller->SetSequenceStep(action->GetRunningSequence());
      target = controller;
    } else if (kind != 0) {
      // A copy per run leaves the action's controller as a template. If cloning or scheduling
      // yields nothing, the target stays null and the handler is still called.
      std::unique_ptr<CMotionController> copy = controller->Clone();
      if (copy) {
        copy->SetSequenceStep(action->GetRunningSequence());
        CMotionController* added = AddToMotionScheduler(std::move(copy));
        if (added) added->Start();
        target = added;
      }
    }
  }
  // Comes after the controller work, so a motion type without a handler has still had its copy
  // scheduled and started.
  if (!handler) return;
  // The running action is what the handler's trace lines name; runs nest, so the outer
  // one is restored afterwards.
  CAction* outer = running_action_;
  running_action_ = action;
  // This type takes its first two arguments in one call, the second in place of the target; a
  // missing one is passed as null.
  if (type_id == kActionLoadUrl) {
    const CObjectList& arguments = action->GetArguments();
    const auto* first = static_cast<const CActionArgument*>(arguments.GetHead());
    const auto* second = first ? static_cast<const CActionArgument*>(first->GetNext()) : nullptr;
    handler(event, this, first ? first->GetValue() : nullptr,
            const_cast<void*>(second ? second->GetValue() : nullptr));
  } else if (action->GetUseSubject()) {
    handler(event, this, subject, target);
  } else if (action->GetArguments().IsEmpty()) {
    // An action without arguments still gets one call, with a null value.
    handler(event, this, nullptr, target);
  } else {
    // The handler may remove arguments (removing an event removes those that name it);
    // the argument it runs with stays parked until the dispatch ends. The run itself took
    // one call; each further argument takes another.
    Walk arguments(*this, action->GetArguments());
    bool first = true;
    while (CListNode* node = arguments.Step()) {
      // Three arguments therefore cost three calls: one taken by RunAction and two here. When the
      // allowance runs out, the remaining arguments are skipped.
      if (!first && !TakeCall()) break;
      first = false;
      handler(event, this, static_cast<CActionArgument*>(node)->GetValue(), target);
    }
  }
  running_action_ = outer;
}

// Runs the steps of a sequence from the given node until one has to be waited for. With A not
// waiting, B waiting and C after them, A and B are run and C is left for a later call.
void CEventManager::RunSteps(CEvent* event, const CAction& sequence_action, CListNode* from,
                             CRunningSequence* record) {
  const int32_t id = sequence_action.GetId();
  Walk steps(*this, from);
  while (CListNode* node = steps.Step()) {
    auto* step = static_cast<CAction*>(node);
    if (step->GetSequenceParentId() != id) continue;
    const bool waits = step->GetWait() != 0;
    if (waits) {
      // Set before the step runs, because CallHandler copies the running sequence into the
      // controller and the handler may already need it.
      step->SetRunningSequence(record);
      record->waiting_step = step;
    } else {
      // Clears a reference left by an earlier run, so this step cannot report to a sequence that
      // is not waiting for it.
      step->SetRunningSequence(nullptr);
    }
    RunAction(event, step, record->GetSubject(), record->text ? record->text->c_str() : nullptr,
              true);
    // The record is read after the step has run, so it must stay allocated while this function is
    // active, even if the step finished the sequence.
    if (waits || !events_.Contains(event) || record->finished) return;
  }
}

}  // namespace plenar
