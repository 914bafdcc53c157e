// The records through which everything that happens to a player reaches the event
// system, and the queues that carry them. Producers on any thread (the window thread's
// key and pointer handlers, script natives, the loader, sound notifications, the frame
// step itself) push records into the event manager's incoming queue, which is locked.
// Once per frame the frame step moves the whole incoming queue into the frame queue,
// which only the frame thread touches, routes pointer and key records to the running
// motion controllers and lets the event manager dispatch the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "player/format/critical_section.h"
#include "player/format/object_list.h"
#include "player/scene/leaving_objects.h"
#include "player/scene/held_list.h"

namespace plenar {

class CEvent;
class CKeyEntry;
class CRenderView;

// What a record reports.
enum PostedCode : uint8_t {
  kPostedKeyReleased = 1,       // target: the key entry
  kPostedKeyPressed = 2,        // target: the key entry
  kPostedPointerUp = 3,         // buttons, x, y, view
  kPostedPointerDown = 4,       // buttons, x, y, view
  kPostedTrigger = 5,           // target: the event, or none with an event name
  kPostedObjectClick = 6,       // target: the object hit; buttons
  kPostedPointerMoved = 7,      // buttons, x, y, view
  kPostedWorldStarted = 8,      // no target
  kPostedWorldStopped = 9,      // no target
  kPostedWorldStep = 10,        // no target; posted once per frame
  kPostedTimerDue = 11,         // target: the timer event
  kPostedMotionCompleted = 12,  // target: the object whose motion ended
  kPostedSoundCompleted = 13,   // target: the sound object
  kPostedPropertyChanged = 14,  // target: the object whose property changed
};

// Pointer button bits of records and click events.
inline constexpr uint8_t kButtonRight = 1;
inline constexpr uint8_t kButtonLeft = 2;
inline constexpr uint8_t kButtonMiddle = 4;

class CPostedEvent : public CListNode {
 public:
  // A key record: code 2 when pressed, else 1; its text is the key's text
  // (KeyCodeToText).
  static std::unique_ptr<CPostedEvent> FromKey(CKeyEntry* key, bool pressed, float time);
  // A pointer record of code 3, 4 or 7 at (x, y) in the view.
  static std::unique_ptr<CPostedEvent> FromMouse(CRenderView* view, uint8_t buttons, int16_t x,
                                                 int16_t y, uint8_t code, float time);
  // A direct trigger of the event with a copy of the argument text (null stays null).
  static std::unique_ptr<CPostedEvent> FromEvent(CEvent* event, const char* argument, float time);
  // A direct trigger of the event that bears the name when the record is dispatched.
  static std::unique_ptr<CPostedEvent> FromEventName(const char* name, const char* argument,
                                                     float time);
  // A record of codes 8-10 and 12-14, with the object for 12-14.
  static std::unique_ptr<CPostedEvent> FromCode(uint8_t code, float time,
                                                CPropertyList* object = nullptr);
  // A code-11 record naming a due timer.
  static std::unique_ptr<CPostedEvent> FromTimer(CEvent* timer, float time);

  uint8_t GetCode() const { return code_; }
  // The argument text of a trigger or the key's text of a key record; null for none.
  const char* GetText() const { return text_ ? text_->c_str() : nullptr; }
  // The event name of a trigger by name; null otherwise.
  const char* GetEventName() const {
    return code_ == kPostedTrigger && name_ ? name_->c_str() : nullptr;
  }
  uint8_t GetButtons() const { return buttons_; }
  int16_t GetX() const { return x_; }
  int16_t GetY() const { return y_; }
  CRenderView* GetView() const { return view_; }
  void SetView(CRenderView* view) { view_ = view; }
  // The engine's world time in milliseconds when the record was made.
  float GetTime() const { return time_; }

  // The target by code; null when the record's code has no target of that type. The
  // event and the object are held by handle: null once deleted.
  CEvent* GetEvent() const;          // codes 5 and 11
  CKeyEntry* GetKey() const;         // codes 1 and 2
  CPropertyList* GetObject() const;  // codes 6, 12, 13 and 14
  // Whether the record was made about an object that has been deleted since: such a record
  // waiting in a queue is dropped unanswered, so that it matches nothing by name.
  bool HasLostObject() const { return object_.IsSet() && !object_.Get(); }

  // A trigger by name resolved to its event; only for code-5 records.
  void SetEvent(CEvent* event);
  // A pointer-down record that hit an object becomes a click on it (code 6), keeping
  // its buttons and a copy of the object's name (null stays null): the dispatch matches
  // and hands out the name even after the object is gone. Only for code-4 records.
  void MakeObjectClick(CPropertyList* object, const char* name);
  // The clicked object's name taken with the click; null for none or another code.
  const char* GetClickedName() const {
    return code_ == kPostedObjectClick && name_ ? name_->c_str() : nullptr;
  }

 private:
  CPostedEvent(uint8_t code, float time) : code_(code), time_(time) {}

  uint8_t code_;
  std::optional<std::string> text_;
  CKeyEntry* key_ = nullptr;    // codes 1 and 2; keys live as long as their engine
  CHeldList<CEvent> event_;     // codes 5 and 11
  CHeldList<CPropertyList> object_;
  std::optional<std::string> name_;
  uint8_t buttons_ = 0;
  int16_t x_ = 0;
  int16_t y_ = 0;
  CRenderView* view_ = nullptr;
  float time_;
};

// A queue of records that owns them. A locked queue takes its critical section in every
// operation, so producers on any thread may push while the frame thread moves it; an
// unlocked queue never enters it and belongs to one thread.
class CEventQueue : private CObjectList {
 public:
  explicit CEventQueue(bool locked) : locked_(locked) {}
  ~CEventQueue() override = default;

  bool IsLocked() const { return locked_; }

  // Appends at the tail; a null record is ignored.
  void Push(std::unique_ptr<CPostedEvent> record);
  // Pushes the record only when test() answers true, both under the queue's lock, so
  // that a state change and its record reach the engine in one step. Returns test()'s
  // answer.
  bool PushIf(bool (*test)(void*), void* argument, std::unique_ptr<CPostedEvent> record);
  // Unlinks the head; null when the queue is empty.
  std::unique_ptr<CPostedEvent> Pop();
  // Deletes every record.
  void Clear();
  // Deletes every record that targets the event (direct triggers and timers), so that
  // none outlives the event and fires another one made at its address.
  void DeleteTargeting(const CEvent* event);
  // Deletes every record about the object (clicks, completions, changes), so that none
  // outlives it and matches another object made at its address.
  void DeleteTargetingObject(const CPropertyList* object);
  // The same for every event of the set, in one pass.
  void DeleteTargetingEvents(const std::unordered_set<const CEvent*>& events);
  // The same for every object of the group, in one pass.
  void DeleteTargetingObjects(const CLeavingObjects& leaving);
  // Appends every record, in order, to the other queue's tail in one step and leaves
  // this queue empty; an empty queue leaves the other untouched. Takes this queue's lock,
  // then the other's; no other operation takes two queue locks.
  void MoveAllTo(CEventQueue& other);
  int GetCount() const;
  bool IsEmpty() const { return GetCount() == 0; }

  // Walking and editing in place, for a queue without lock (the frame queue): the walk
  // spans several calls, which a lock per call could not protect.
  CPostedEvent* GetFirst() const;
  static CPostedEvent* GetNext(const CPostedEvent* record);
  // Unlinks the record and deletes it; a record of another queue is left alone.
  void Delete(CPostedEvent* record);

 private:
  class Guard;
  void DeleteIf(bool (*test)(const CPostedEvent&, const void*), const void* argument);

  const bool locked_;
  mutable CCriticalSection section_;
};

}  // namespace plenar
