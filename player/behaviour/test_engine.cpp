/*
 * Drives the event system through world starts, stops and frames without a real player around it.
 * StartStop sets the run flags and posts a started or stopped record; FrameStep advances time,
 * posts timers and the world step, moves incoming records to the frame queue, routes input and
 * dispatches. A stop takes two stages: StartStop only marks it pending, and the next drawn frame
 * completes it after dispatching. Steps that belong to other parts of an engine become lines in
 * calls, and watched events leave entries in firings, so that tests can compare both.
 */
#include "player/behaviour/test_engine.h"

#include <cstring>

#include "player/behaviour/action.h"

namespace plenar {
namespace {

// The identity of the watch action's private descriptor: no catalogue type has it.
constexpr int32_t kWatchTypeId = -2;

// Folds only the letters A to Z. The loop ends with the shorter string, and the last comparison
// then demands that both have ended: "node" against "nodes" compares a terminator with 's' and
// fails.
bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

std::string Position(const CPostedEvent& record) {
  return std::to_string(record.GetX()) + "," + std::to_string(record.GetY()) + " buttons " +
         std::to_string(record.GetButtons());
}

}  // namespace

void CTestNode::SetPickRect(int x0, int y0, int x1, int y1) {
  pickable_ = true;
  x0_ = x0;
  y0_ = y0;
  x1_ = x1;
  y1_ = y1;
}

// Both edges count, so a rectangle from 10 to 20 accepts 11 positions. A node that never got a
// rectangle is never hit.
bool CTestNode::Contains(int x, int y) const {
  return pickable_ && x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_;
}

void CTestNode::AddChild(CTestNode* child) { children_.emplace_back(child); }

CTestEngine::CTestEngine()
    : root_node(std::make_unique<CTestNode>("RootNode")),
      watch_type_(kWatchTypeId, "Watch", &CTestEngine::RecordFiring) {
  // This waits for the constructor body because keyboard is declared after key_table and does not
  // exist yet while the key table is being initialised.
  key_table.SetKeyboard(&keyboard);
  RegisterActionTypes(&catalogue);
}

CTestEngine::~CTestEngine() = default;

// The tree owns the new node and the caller only borrows the pointer. Without a parent, root_node
// must exist.
CTestNode* CTestEngine::AddNode(const char* name, CTestNode* parent) {
  auto* node = new CTestNode(name);
  (parent ? parent : root_node.get())->AddChild(node);
  return node;
}

// Each sound has its own allocation, so pointers returned earlier stay valid when the vector
// grows.
CTestSound* CTestEngine::AddSound(const char* name) {
  sounds_.push_back(std::make_unique<CTestSound>(name));
  return sounds_.back().get();
}

CTestNode* CTestEngine::PickNode(int x, int y) const {
  if (!root_node) return nullptr;
  // A node is tested before its children, so where a parent and its child overlap, the parent is
  // picked.
  return root_node->Find([x, y](const CTestNode& node) { return node.Contains(x, y); });
}

// The comparison is exact, unlike the one for sounds, and the root itself can be found by its
// name.
CPropertyList* CTestEngine::FindNodeByName(const char* name) {
  if (!root_node || !name) return nullptr;
  return root_node->Find(
      [name](const CTestNode& node) { return std::strcmp(node.GetName(), name) == 0; });
}

const char* CTestEngine::GetObjectName(const CPropertyList* object) const {
  if (const auto* node = dynamic_cast<const CTestNode*>(object)) return node->GetName();
  if (const auto* sound = dynamic_cast<const CTestSound*>(object)) return sound->GetName();
  return nullptr;
}

CPropertyList* CTestEngine::FindSoundByName(const char* name) {
  if (!name) return nullptr;
  for (const auto& sound : sounds_) {
    if (EqualIgnoringCase(sound->GetName(), name)) return sound.get();
  }
  return nullptr;
}

// The toy scene has one world: "node:world.name" (the kind word in any case) names the
// node, and so does a bare name.
CPropertyList* CTestEngine::ResolveQualifiedName(const char* name) {
  if (!name) return nullptr;
  const char* colon = std::strchr(name, ':');
  if (!colon) return FindNodeByName(name);
  // The kind word is copied out because it ends at the colon, not at a terminator. In
  // "node:main.Box" the colon is at index 4 and the copy is "node"; any other kind gives null.
  if (colon - name != 4 || !EqualIgnoringCase(std::string(name, 4).c_str(), "node")) {
    return nullptr;
  }
  // The world's name is skipped unchecked, and the node name starts after the first dot:
  // "node:main.a.b" looks for "a.b".
  const char* dot = std::strchr(colon, '.');
  return dot ? FindNodeByName(dot + 1) : nullptr;
}

void CTestEngine::ReportScriptEvent(CEvent* event, CEventManager* manager, const char* first,
                                    const char* second, const char* argument) {
  calls.push_back(std::string("host: script event ") + (first ? first : "-") + " " +
                  (second ? second : "-"));
}

void CTestEngine::ResetForStart() {
  // A second start without a stop in between skips the reset and so keeps the records already
  // queued. Only the stop branch of StartStop clears this flag.
  if (prepared) return;
  prepared = true;
  redraw_all = true;
  key_table.ClearPressed();
  calls.push_back("engine: reset own state");
  ResetEvents();
  if (root_node) calls.push_back("scene: reset objects and controllers for start");
  ClearQueues();
}

void CTestEngine::StartStop(bool start, bool release_sound_manager) {
  calls.push_back("host: enter lock");
  if (start) {
    world_time_ms.store(0.0f, std::memory_order_relaxed);
    ResetForStart();
    calls.push_back("engine: own start step");
    world_running = true;
    world_start_pending = true;
    stop_pending = false;
    // Posted after ResetForStart, which clears the queues and would otherwise discard this record.
    PostEvent(kPostedWorldStarted);
  } else {
    calls.push_back("engine: stop worlds");
    prepared = false;
    world_start_pending = false;
    // world_running stays true here, so the next drawn FrameStep still dispatches the stopped
    // record before it ends the run. A start before that frame withdraws the pending stop.
    stop_pending = true;
    PostEvent(kPostedWorldStopped);
    calls.push_back("tooltips: hide all");
    DropDeferredActions();
    if (root_node) calls.push_back("scene: restore objects for stop");
    calls.push_back("scheduler: clear");
    DropSequences();
    calls.push_back("engine: own stop step");
  }
  if (release_sound_manager) calls.push_back("sounds: release manager");
  calls.push_back("host: leave lock");
}

void CTestEngine::RouteInput() {
  CEventQueue& queue = GetFrameQueue();
  for (CPostedEvent* record = queue.GetFirst(); record;) {
    // Taken before the switch, since several cases delete the record.
    CPostedEvent* next = CEventQueue::GetNext(record);
    switch (record->GetCode()) {
      // Key records are only logged and stay in the queue for the dispatch.
      case kPostedKeyReleased:
      case kPostedKeyPressed:
        calls.push_back(std::string("scheduler: key ") +
                        (record->GetCode() == kPostedKeyPressed ? "press " : "release ") +
                        (record->GetKey() ? record->GetKey()->GetName() : "-"));
        break;
      case kPostedPointerUp:
        calls.push_back("scheduler: button up " + Position(*record));
        queue.Delete(record);
        break;
      case kPostedPointerDown:
        last_pointer_x = record->GetX();
        last_pointer_y = record->GetY();
        calls.push_back("scheduler: button down " + Position(*record));
        // A hit turns the record into a click in place, which keeps its position among the other
        // queued records; a miss removes it.
        if (CTestNode* node = PickNode(record->GetX(), record->GetY())) {
          record->MakeObjectClick(node, GetObjectName(node));
        } else {
          queue.Delete(record);
        }
        break;
      case kPostedPointerMoved:
        // Only a move with a button held changes the drag view; a plain move leaves the previous
        // one.
        if (record->GetButtons() != 0) drag_view = record->GetView();
        calls.push_back("scheduler: move " + Position(*record));
        last_pointer_x = record->GetX();
        last_pointer_y = record->GetY();
        queue.Delete(record);
        break;
      default:
        break;
    }
    record = next;
  }
}

void CTestEngine::FrameStep(float advance_ms, bool draw) {
  // Counted first, so firings during this step carry its number; the first step is frame 1.
  ++frame_;
  calls.push_back("host: enter lock");
  // Time moves before the timers are posted, so a timer that falls due within this advance is
  // posted in the same step.
  world_time_ms.store(GetWorldTime() + advance_ms, std::memory_order_relaxed);
  PostDueTimers();
  PostEvent(kPostedWorldStep);
  GetIncomingQueue().MoveAllTo(GetFrameQueue());
  if (has_view) RouteInput();
  // Without draw the routed records stay in the frame queue, and later steps append to them until
  // a drawn frame dispatches or clears them.
  if (draw) {
    if (world_running) {
      ProcessFrame();
      // Checked after ProcessFrame, so the actions of this last frame still run with the world
      // marked as running.
      if (stop_pending) {
        stop_pending = false;
        world_start_pending = false;
        world_running = false;
        calls.push_back("sounds: stop all");
      }
    } else {
      GetFrameQueue().Clear();
    }
  }
  calls.push_back("host: leave lock");
}

void CTestEngine::Watch(CEvent* event) {
  CAction* action = event->AddAction(&watch_type_);
  action->SetUseSubject(1);
}

void CTestEngine::WatchAll() {
  for (CEvent* event : GetEvents().Items<CEvent>()) Watch(event);
}

// The type behind value depends on the event's kind: a key entry for key press and release, a C
// string for the others. The engine must be a CTestEngine, as the cast is unchecked.
void CTestEngine::RecordFiring(CEvent* event, CEventManager* engine, const void* value,
                               void* target) {
  auto* self = static_cast<CTestEngine*>(engine);
  std::string subject;
  if (value) {
    const int32_t kind = event->GetKind();
    if (kind == kEventKeyPress || kind == kEventKeyRelease) {
      subject = static_cast<const CKeyEntry*>(value)->GetName();
    } else {
      subject = static_cast<const char*>(value);
    }
  }
  self->firings.push_back(
      {self->frame_, event->GetKind(), event->GetName() ? event->GetName() : "-", subject});
}

}  // namespace plenar
