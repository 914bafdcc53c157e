/*
 * Keeps the work that an event leaves for later: actions waiting for a delay and sequences waiting
 * between steps. Both live in lists of records that point at actions without owning them. Records
 * are retired in two stages: code clears the action pointer or sets finished, and Sweep erases the
 * record once run_depth_ is back at 0. The two run loops raise that depth, so an action may add,
 * drop or forget records while a loop is walking the lists. The trace helpers format and report
 * what happens.
 */
#include "player/behaviour/action_runner.h"

#include <algorithm>
#include <charconv>

#include "platform/base/log.h"
#include "player/behaviour/action.h"
#include "player/behaviour/event.h"
#include "player/behaviour/event_manager.h"
#include "player/behaviour/motion_controller.h"

namespace plenar {

// The action must not be null. Only a positive delay arms the clock, so 1500 ms gives a period of
// 1500 and a delay of 0 leaves it stopped.
CDeferredAction::CDeferredAction(CAction* action, const void* subject,
                                 std::optional<std::string> subject_text, const char* text)
    : action(action), subject(subject), subject_text(std::move(subject_text)) {
  if (text) this->text = text;
  if (action->GetDelay() > 0.0) {
    clock.SetPeriod(static_cast<float>(action->GetDelay()));
    clock.Start();
  }
}

CRunningSequence::CRunningSequence(CAction* sequence_action, const void* subject,
                                   std::optional<std::string> subject_text, const char* text)
    : sequence_action(sequence_action), subject(subject), subject_text(std::move(subject_text)) {
  if (text) this->text = text;
}

// Quotes and escapes the text so that it stays on one line; null gives the bare word null,
// distinct from a quoted "null".
std::string TraceString(const char* text) {
  if (!text) return "null";
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    // Without the cast, bytes from 0x80 up could be negative and fall into the control-character
    // branch; this way they pass through unchanged.
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Without a format argument to_chars writes the shortest text that reads back as the same double,
// whatever the locale; 32 characters are enough for that.
std::string TraceNumber(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

CMotionController* CEventManager::AddToMotionScheduler(
    std::unique_ptr<CMotionController> controller) {
  CMotionScheduler* scheduler = GetMotionScheduler();
  // On this early return the unique_ptr destroys the controller, so the caller must not keep a
  // pointer to it.
  if (!scheduler || !controller) return nullptr;
  CMotionController* added = controller.release();
  added->SetEngine(this);
  scheduler->Add(added);
  return added;
}

// For the three click kinds the subject is a terminated text, copied here so that a record does
// not depend on the caller's buffer. Other kinds yield no text.
std::optional<std::string> CEventManager::SubjectText(const CEvent* event, const void* subject) {
  if (!subject || !event) return std::nullopt;
  switch (event->GetKind()) {
    case kEventLeftClickOnObject:
    case kEventRightClickOnObject:
    case kEventMiddleClickOnObject:
      return std::string(static_cast<const char*>(subject));
    default:
      return std::nullopt;
  }
}

void CEventManager::LogOnce(bool* logged, const char* message) {
  if (*logged) return;
  *logged = true;
  platform::base::Log(platform::base::LogLevel::kWarning, message);
}

void CEventManager::Trace(const CAction& action, std::string_view effect) {
  if (trace_) trace_->Report(action, effect);
}

void CEventManager::ReportActionEffect(std::string_view effect) {
  if (trace_ && running_action_) trace_->Report(*running_action_, effect);
}

void CEventManager::AddDeferredAction(CAction* action, const void* subject, const char* text) {
  // The size includes records already cleared but not yet swept, so these count towards the limit
  // during a run.
  if (deferred_.size() >= kMaxDeferredActions) {
    LogOnce(&logged_deferred_cap_, "too many deferred actions; new ones are dropped");
    return;
  }
  deferred_.push_back(std::make_unique<CDeferredAction>(
      action, subject, SubjectText(action->GetEvent(), subject), text));
}

void CEventManager::RunDeferredActions() {
  ++run_depth_;
  // Records appended by the runs are visited too; their clocks have not expired yet.
  for (size_t i = 0; i < deferred_.size(); ++i) {
    // The reference is to the heap object, so it stays valid when a run appends records and the
    // vector reallocates.
    CDeferredAction& record = *deferred_[i];
    CAction* action = record.action;
    if (!action) continue;
    // A delay below 0 arms no clock: such a record would wait until world stop. Stored
    // delays are never negative (SetDelay keeps them at 0 or above).
    if (action->GetDelay() != 0.0 && !record.clock.HasExpired(nullptr)) continue;
    // Cleared before the run so that a nested pass cannot start the action again; the record
    // itself, whose text is passed below, lasts until Sweep.
    record.action = nullptr;
    CEvent* event = action->GetEvent();
    if (!event || !events_.Contains(event)) continue;
    RunAction(event, action, record.GetSubject(), record.text ? record.text->c_str() : nullptr,
              false);
  }
  --run_depth_;
  Sweep();
}

void CEventManager::RemoveDeferredAction(CAction* action) {
  for (auto& record : deferred_) {
    if (record->action == action) record->action = nullptr;
  }
  Sweep();
}

void CEventManager::DropDeferredActions() {
  for (auto& record : deferred_) record->action = nullptr;
  Sweep();
}

// Moves each idle sequence on by at most one RunSteps call per pass, so a looping sequence cannot
// hold up the pass. A record with a non-zero use_count is left for a later one.
void CEventManager::ContinueSequences() {
  ++run_depth_;
  for (size_t i = 0; i < sequences_.size(); ++i) {
    CRunningSequence* record = sequences_[i].get();
    if (record->finished || record->use_count != 0) continue;
    CAction* sequence_action = record->sequence_action;
    CEvent* event = sequence_action ? sequence_action->GetEvent() : nullptr;
    if (!event || !events_.Contains(event)) {
      record->finished = true;
      continue;
    }
    if (CAction* step = record->waiting_step) {
      record->waiting_step = nullptr;
      CListNode* next = step->GetNext();
      // Steps of one sequence need not be adjacent in the event's list. With parent ids 7, -1, 7
      // and the first one waiting, the search skips the second and resumes at the third.
      while (next &&
             static_cast<CAction*>(next)->GetSequenceParentId() != step->GetSequenceParentId()) {
        next = next->GetNext();
      }
      if (next) {
        RunSteps(step->GetEvent(), *sequence_action, next, record);
        continue;
      }
    }
    // Reached when no step is left: a loop starts over from the head of the event's list,
    // otherwise the record ends. The cast requires the record's action to be a CSequenceAction.
    if (static_cast<CSequenceAction*>(sequence_action)->loop) {
      RunSteps(event, *sequence_action, event->GetActions().GetHead(), record);
    } else {
      record->finished = true;
    }
  }
  --run_depth_;
  Sweep();
}

void CEventManager::DropSequences() {
  for (auto& record : sequences_) record->finished = true;
  Sweep();
}

void CEventManager::ForgetAction(CAction* action) {
  if (action) ForgetActions({action});
}

// The set must not contain null: it would match the empty waiting_step of sequences that are not
// waiting and end them.
void CEventManager::ForgetActions(const ActionSet& actions) {
  if (actions.empty()) return;
  ForgetActionHolders(actions);
  for (auto& record : deferred_) {
    if (actions.count(record->action)) record->action = nullptr;
  }
  for (auto& record : sequences_) {
    if (actions.count(record->sequence_action)) {
      // With this pointer cleared, Sweep leaves the forgotten action alone and reports no
      // "sequence end" for it.
      record->sequence_action = nullptr;
      record->finished = true;
    }
    if (actions.count(record->waiting_step)) {
      record->waiting_step = nullptr;
      record->finished = true;
    }
  }
  Sweep();
}

size_t CEventManager::GetDeferredCount() const {
  // Skips records that were cleared during a run and still await Sweep.
  return static_cast<size_t>(std::count_if(deferred_.begin(), deferred_.end(),
                                           [](const auto& record) { return record->action; }));
}

size_t CEventManager::GetRunningSequenceCount() const { return sequences_.size(); }

// The pointers are borrowed and may include finished records while a run is in progress; each is
// valid until Sweep removes its record.
std::vector<CRunningSequence*> CEventManager::GetRunningSequences() const {
  std::vector<CRunningSequence*> out;
  for (const auto& record : sequences_) out.push_back(record.get());
  return out;
}

void CEventManager::Sweep() {
  if (run_depth_ > 0) return;
  std::erase_if(deferred_, [](const auto& record) { return record->action == nullptr; });
  if (std::none_of(sequences_.begin(), sequences_.end(),
                   [](const auto& record) { return record->finished; })) {
    return;
  }
  // Finished records stay behind in sequences_ and are destroyed only by the final assignment, so
  // they are still alive while actions drop their pointers to them and OnSequenceDeleted is
  // called.
  std::vector<std::unique_ptr<CRunningSequence>> kept;
  for (auto& record : sequences_) {
    if (!record->finished) {
      kept.push_back(std::move(record));
      continue;
    }
    if (record->sequence_action && trace_) Trace(*record->sequence_action, "sequence end");
    for (CEvent* event : events_.Items<CEvent>()) {
      for (CAction* action : event->GetActions().Items<CAction>()) {
        if (action->GetRunningSequence() == record.get()) action->SetRunningSequence(nullptr);
        if (action->GetSecondRunningSequence() == record.get()) {
          action->SetSecondRunningSequence(nullptr);
        }
      }
    }
    OnSequenceDeleted(record.get());
  }
  sequences_ = std::move(kept);
}

}  // namespace plenar
