// The event system run by a script of operations, so that actions change the event list
// while events fire: they remove events (others, their own, all of them), remove actions
// (the next one, their own), add events, trigger events, rename them and dispatch
// records from inside a dispatch. Each script byte picks an operation; the bytes after it
// are its operands (missing ones read as 0).
//
// Invariants: nothing freed is touched (the sanitizers watch), and an event fires no
// action once it has been removed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "player/behaviour/action.h"
#include "player/behaviour/test_engine.h"

namespace {

using plenar::CAction;
using plenar::CActionType;
using plenar::CEvent;
using plenar::CEventManager;
using plenar::CPostedEvent;
using plenar::CTestEngine;

constexpr int kMaxEvents = 48;
constexpr int kMaxNesting = 4;
// Events that trigger each other multiply their records every frame; a script stops
// posting beyond this many waiting records.
constexpr int kMaxQueued = 256;

struct Run {
  CTestEngine engine;
  std::set<int32_t> removed_ids;
  int nesting = 0;
};
Run* g_run = nullptr;

CEvent* EventAt(CEventManager& engine, uint8_t index) {
  const int count = engine.GetEvents().GetCount();
  if (count == 0) return nullptr;
  int n = index % count;
  for (CEvent* event : engine.GetEvents().Items<CEvent>()) {
    if (n-- == 0) return event;
  }
  return nullptr;
}

std::string NameOf(uint8_t operand) { return "E" + std::to_string(operand % 8); }

void Remove(CEventManager& engine, CEvent* event) {
  if (!event) return;
  g_run->removed_ids.insert(event->GetId());
  engine.RemoveEvent(event);
}

void Record(CEvent* event, CEventManager*, const void*, void*) {
  if (g_run->removed_ids.count(event->GetId()) != 0) std::abort();
}

CEvent* AddEvent(CEventManager& engine, uint8_t kind, uint8_t name);

bool Crowded(CEventManager& engine) {
  return engine.GetIncomingQueue().GetCount() + engine.GetFrameQueue().GetCount() > kMaxQueued;
}

// An action's integer argument: the operation in the high byte, its operand in the low.
void Change(CEvent* event, CEventManager* manager, const void* value, void* target) {
  if (!value) return;
  int32_t argument = 0;
  std::memcpy(&argument, value, sizeof argument);
  const uint8_t operand = static_cast<uint8_t>(argument);
  auto* action = static_cast<CAction*>(target);
  switch ((argument >> 8) % 10) {
    case 0:
      Remove(*manager, EventAt(*manager, operand));
      break;
    case 1:
      if (manager->GetEvents().Contains(event)) Remove(*manager, event);
      break;
    case 2:
      event->RemoveAction(static_cast<CAction*>(action->GetNext()));
      break;
    case 3:
      event->RemoveAction(action);
      break;
    case 4:
      AddEvent(*manager, operand, operand >> 3);
      break;
    case 5:
      if (Crowded(*manager)) break;
      manager->PostTriggerEvent(EventAt(*manager, operand), nullptr);
      break;
    case 6:
      if (Crowded(*manager)) break;
      manager->PostStringEvent(NameOf(operand).c_str(), nullptr);
      break;
    case 7:
      while (CEvent* first = EventAt(*manager, 0)) Remove(*manager, first);
      break;
    case 8:
      // Dispatches nested inside a firing share its budget of calls, however many actions
      // dispatch at every level.
      if (g_run->nesting < kMaxNesting) {
        ++g_run->nesting;
        const uint8_t code = operand % 2 ? plenar::kPostedWorldStep : plenar::kPostedTrigger;
        auto record = code == plenar::kPostedTrigger
                          ? CPostedEvent::FromEvent(EventAt(*manager, operand >> 1), nullptr, 0)
                          : CPostedEvent::FromCode(code, 0);
        manager->Dispatch(*record);
        --g_run->nesting;
      }
      break;
    default:
      if (CEvent* other = EventAt(*manager, operand)) other->SetName(NameOf(operand >> 3).c_str());
      break;
  }
}

const CActionType kRecordType(-2, "Record", &Record);
const CActionType kChangeType(-3, "Change", &Change);

CEvent* AddEvent(CEventManager& engine, uint8_t kind, uint8_t name) {
  if (engine.GetEvents().GetCount() >= kMaxEvents) return nullptr;
  CEvent* event = engine.AddEvent(kind % plenar::kEventKindCount);
  event->SetName(NameOf(name).c_str());
  event->SetTimerInterval(static_cast<float>(name % 4) * 20.0f);
  event->AddAction(&kRecordType);
  return event;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run run;
  g_run = &run;
  CTestEngine& engine = run.engine;
  size_t at = 0;
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  engine.StartStop(/*start=*/true);
  while (at < size) {
    const uint8_t op = next();
    switch (op % 8) {
      case 0: {
        const uint8_t kind = next();
        AddEvent(engine, kind, next());
        break;
      }
      case 1: {
        CEvent* event = EventAt(engine, next());
        const uint8_t count = next();
        if (!event) break;
        CAction* action = event->AddAction(&kChangeType);
        for (int i = 0; i <= count % 3; ++i) {
          const int32_t argument = (next() << 8) | next();
          action->AddArgument(&argument, plenar::kArgumentInt, true);
        }
        if (count & 0x80) event->AddAction(&kRecordType);
        break;
      }
      case 2:
        Remove(engine, EventAt(engine, next()));
        break;
      case 3:
        engine.PostTriggerEvent(EventAt(engine, next()), nullptr);
        break;
      case 4:
        engine.PostStringEvent(NameOf(next()).c_str(), nullptr);
        break;
      case 5: {
        const uint8_t step = next();
        engine.FrameStep(static_cast<float>(step % 64) * 5.0f, (step & 0x80) == 0);
        engine.calls.clear();
        break;
      }
      case 6:
        engine.StartStop(!engine.world_running);
        break;
      default:
        engine.PostEvent(plenar::kPostedWorldStep);
        break;
    }
  }
  engine.FrameStep(17.0f);
  g_run = nullptr;
  return 0;
}
