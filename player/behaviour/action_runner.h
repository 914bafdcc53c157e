// What carries actions across frames: an action waiting for its delay, and a running
// "Sequence actions" action waiting for the motions its current step started. The event
// manager owns both lists; the trace interface lets tools and tests see what each run
// of an action did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "player/format/clock.h"

namespace plenar {

class CAction;
class CEvent;

// An action that waits for its delay; the manager runs it on the first frame after the
// delay has passed on the multimedia clock (wall milliseconds, not world time).
class CDeferredAction {
 public:
  // Arms the clock with the action's delay and starts it.
  CDeferredAction(CAction* action, const void* subject, std::optional<std::string> subject_text,
                  const char* text);

  // Null once the action was removed: the record is dropped without running.
  CAction* action;
  CMultimediaClock clock;
  std::optional<std::string> text;
  // The subject of the firing. A clicked object's name is kept as a copy, so that the
  // record does not point into an object unloaded meanwhile.
  const void* subject;
  std::optional<std::string> subject_text;

  const void* GetSubject() const { return subject_text ? subject_text->c_str() : subject; }
};

// One running instance of a "Sequence actions" action.
class CRunningSequence {
 public:
  CRunningSequence(CAction* sequence_action, const void* subject,
                   std::optional<std::string> subject_text, const char* text);

  // A motion started by the waiting step takes a use, and gives it back when it ends.
  void AddUse() { ++use_count; }
  // Lowers the count by n, never below 0.
  void ReleaseUses(int32_t n) {
    if (use_count <= 0) return;
    use_count = n >= use_count ? 0 : use_count - n;
  }
  bool IsBusy() const { return use_count != 0; }

  int32_t use_count = 0;
  std::optional<std::string> text;
  // Null once the action was removed (the record is then finished).
  CAction* sequence_action;
  // The step after which the sequence waits; null for none.
  CAction* waiting_step = nullptr;
  bool finished = false;
  const void* subject;
  std::optional<std::string> subject_text;

  const void* GetSubject() const { return subject_text ? subject_text->c_str() : subject; }
};

// Receives one line per effect of an action run: what a handler call did, a deferral, a
// script callback, the start and end of a sequence.
class CActionTrace {
 public:
  virtual ~CActionTrace() = default;
  // The event fires: its actions' lines follow.
  virtual void Fired(const CEvent& event) {}
  virtual void Report(const CAction& action, std::string_view effect) = 0;
};

// Texts of the trace lines: a JSON string ("null" for none) and a number in its shortest
// text that reads back to the same value.
std::string TraceString(const char* text);
std::string TraceNumber(double value);

}  // namespace plenar
