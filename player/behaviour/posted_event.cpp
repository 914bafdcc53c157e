/*
 * Makes the records that report input, triggers, timers and completions, and implements the queues
 * that own them. A record's code decides which target it answers with; the other getters give
 * null. Queue operations hold a guard that enters the critical section if the queue is locked,
 * while walking and deleting in place are refused for a locked queue. Ownership passes into the
 * list on a push and back to the caller on a pop.
 */
#include "player/behaviour/posted_event.h"

#include "platform/base/check.h"
#include "player/behaviour/event.h"
#include "player/behaviour/key_trigger_map.h"

namespace plenar {
namespace {

// Keeps null apart from an empty string: null gives no value, "" gives an empty text.
std::optional<std::string> CopyText(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

std::unique_ptr<CPostedEvent> CPostedEvent::FromKey(CKeyEntry* key, bool pressed, float time) {
  // The constructor is private, so std::make_unique cannot reach it and the makers call new
  // themselves.
  std::unique_ptr<CPostedEvent> record(
      new CPostedEvent(pressed ? kPostedKeyPressed : kPostedKeyReleased, time));
  record->key_ = key;
  if (key) record->text_ = KeyCodeToText(key);
  return record;
}

std::unique_ptr<CPostedEvent> CPostedEvent::FromMouse(CRenderView* view, uint8_t buttons, int16_t x,
                                                      int16_t y, uint8_t code, float time) {
  CHECK(code == kPostedPointerUp || code == kPostedPointerDown || code == kPostedPointerMoved)
      << "code " << int{code} << " is no pointer event";
  std::unique_ptr<CPostedEvent> record(new CPostedEvent(code, time));
  record->view_ = view;
  record->buttons_ = buttons;
  record->x_ = x;
  record->y_ = y;
  return record;
}

std::unique_ptr<CPostedEvent> CPostedEvent::FromEvent(CEvent* event, const char* argument,
                                                      float time) {
  std::unique_ptr<CPostedEvent> record(new CPostedEvent(kPostedTrigger, time));
  record->event_.Set(event);
  record->text_ = CopyText(argument);
  return record;
}

std::unique_ptr<CPostedEvent> CPostedEvent::FromEventName(const char* name, const char* argument,
                                                          float time) {
  std::unique_ptr<CPostedEvent> record(new CPostedEvent(kPostedTrigger, time));
  record->name_ = CopyText(name);
  record->text_ = CopyText(argument);
  return record;
}

std::unique_ptr<CPostedEvent> CPostedEvent::FromCode(uint8_t code, float time,
                                                     CPropertyList* object) {
  CHECK(code >= kPostedWorldStarted && code <= kPostedPropertyChanged && code != kPostedTimerDue)
      << "code " << int{code} << " has a maker of its own";
  std::unique_ptr<CPostedEvent> record(new CPostedEvent(code, time));
  // An object passed with codes 8 to 10 is ignored, because those records have no target.
  if (code >= kPostedMotionCompleted) record->object_.Set(object);
  return record;
}

std::unique_ptr<CPostedEvent> CPostedEvent::FromTimer(CEvent* timer, float time) {
  std::unique_ptr<CPostedEvent> record(new CPostedEvent(kPostedTimerDue, time));
  record->event_.Set(timer);
  return record;
}

CEvent* CPostedEvent::GetEvent() const {
  return code_ == kPostedTrigger || code_ == kPostedTimerDue ? event_.Get() : nullptr;
}

CKeyEntry* CPostedEvent::GetKey() const {
  return code_ == kPostedKeyReleased || code_ == kPostedKeyPressed
             ? key_
             : nullptr;
}

CPropertyList* CPostedEvent::GetObject() const {
  // Codes 12 to 14 are the last ones, so a single comparison covers them; a new code added after
  // them would be taken for one with an object.
  return code_ == kPostedObjectClick || code_ >= kPostedMotionCompleted ? object_.Get() : nullptr;
}

void CPostedEvent::SetEvent(CEvent* event) {
  CHECK(code_ == kPostedTrigger) << "only a trigger names its event later";
  event_.Set(event);
}

void CPostedEvent::MakeObjectClick(CPropertyList* object, const char* name) {
  CHECK(code_ == kPostedPointerDown) << "only a press becomes a click";
  // The record is changed in place: buttons, position and view stay, while GetObject and
  // GetClickedName start to answer because of the new code.
  code_ = kPostedObjectClick;
  object_.Set(object);
  name_ = name ? std::optional<std::string>(name) : std::nullopt;
}

// Holds a queue's critical section when the queue is locked.
class CEventQueue::Guard {
 public:
  explicit Guard(const CEventQueue& queue) : queue_(queue) {
    // locked_ is const, so the constructor and the destructor decide alike and each Enter has its
    // Leave.
    if (queue_.locked_) queue_.section_.Enter();
  }
  ~Guard() {
    if (queue_.locked_) queue_.section_.Leave();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  const CEventQueue& queue_;
};

void CEventQueue::Push(std::unique_ptr<CPostedEvent> record) {
  if (!record) return;
  Guard guard(*this);
  Append(record.release());
}

bool CEventQueue::PushIf(bool (*test)(void*), void* argument,
                         std::unique_ptr<CPostedEvent> record) {
  Guard guard(*this);
  // When the test fails, the record is still owned by the parameter and is destroyed with it. A
  // null record with a passing test pushes nothing but still returns true.
  if (!test(argument)) return false;
  if (record) Append(record.release());
  return true;
}

std::unique_ptr<CPostedEvent> CEventQueue::Pop() {
  Guard guard(*this);
  CListNode* head = GetHead();
  if (!head) return nullptr;
  Remove(head);
  return std::unique_ptr<CPostedEvent>(static_cast<CPostedEvent*>(head));
}

void CEventQueue::Clear() {
  Guard guard(*this);
  DeleteAll();
}

void CEventQueue::DeleteIf(bool (*test)(const CPostedEvent&, const void*), const void* argument) {
  Guard guard(*this);
  // Taking the head off is the list's one removal that costs no walk.
  CObjectList kept;
  // Empties the queue from the head and collects the survivors in order: with A, B, C and a match
  // on B, kept holds A, C and is then moved back. The lock is held throughout, so no producer can
  // append to the half-emptied queue.
  while (CListNode* head = GetHead()) {
    Remove(head);
    if (test(*static_cast<CPostedEvent*>(head), argument)) {
      delete head;
    } else {
      kept.Append(head);
    }
  }
  kept.MoveAllTo(*this);
}

void CEventQueue::DeleteTargeting(const CEvent* event) {
  DeleteIf([](const CPostedEvent& record, const void* e) { return record.GetEvent() == e; }, event);
}

void CEventQueue::DeleteTargetingObject(const CPropertyList* object) {
  // GetObject gives null for records without an object, so a null argument would match and delete
  // all of those.
  if (!object) return;
  DeleteIf([](const CPostedEvent& record, const void* o) { return record.GetObject() == o; },
           object);
}

void CEventQueue::DeleteTargetingEvents(const std::unordered_set<const CEvent*>& events) {
  DeleteIf(
      [](const CPostedEvent& record, const void* set) {
        // Records without an event look up null, which is not found as long as the set holds no
        // null.
        return static_cast<const std::unordered_set<const CEvent*>*>(set)->count(
                   record.GetEvent()) != 0;
      },
      &events);
}

void CEventQueue::DeleteTargetingObjects(const CLeavingObjects& leaving) {
  DeleteIf(
      [](const CPostedEvent& record, const void* group) {
        return static_cast<const CLeavingObjects*>(group)->Contains(record.GetObject());
      },
      &leaving);
}

void CEventQueue::MoveAllTo(CEventQueue& other) {
  // Moving a queue into itself would enter the same critical section twice, so it returns before
  // any lock is taken.
  if (&other == this) return;
  Guard source(*this);
  Guard destination(other);
  CObjectList::MoveAllTo(other);
}

int CEventQueue::GetCount() const {
  // On a locked queue the count may be out of date as soon as the guard is released, since a
  // producer can push right after.
  Guard guard(*this);
  return CObjectList::GetCount();
}

CPostedEvent* CEventQueue::GetFirst() const {
  CHECK(!locked_) << "a locked queue is not walked";
  return static_cast<CPostedEvent*>(GetHead());
}

CPostedEvent* CEventQueue::GetNext(const CPostedEvent* record) {
  return static_cast<CPostedEvent*>(record->GetNext());
}

void CEventQueue::Delete(CPostedEvent* record) {
  CHECK(!locked_) << "a locked queue is not edited in place";
  CObjectList::Delete(record);
}

}  // namespace plenar
