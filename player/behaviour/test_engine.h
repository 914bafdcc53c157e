// A small engine for the event system's tests and tools. It holds the engine fields that
// the events read and write (world time, the run flags, the root node, the key table,
// the pointer positions), a toy scene of named nodes with pick rectangles, and recording
// stand-ins for the sound manager, the motion scheduler and the host operations. Its
// world start and stop and its frame step do what the engine's do with events and
// queues; everything else they would do is only recorded.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/keyboard.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/event_manager.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/behaviour/pointer_position.h"
#include "player/scene/property.h"

namespace plenar {

// A scene object with a name, children and, when it can be picked, a rectangle
// (inclusive).
class CTestNode : public CPropertyList {
 public:
  explicit CTestNode(std::string name) : name_(std::move(name)) {}
  const char* GetName() const { return name_.c_str(); }
  void SetPickRect(int x0, int y0, int x1, int y1);
  bool Contains(int x, int y) const;
  // Takes the child.
  void AddChild(CTestNode* child);
  // The first object of the subtree, depth first from this one, that passes the test.
  template <typename Test>
  CTestNode* Find(Test test) {
    if (test(*this)) return this;
    for (const auto& child : children_)
      if (CTestNode* found = child->Find(test)) return found;
    return nullptr;
  }

 private:
  std::string name_;
  std::vector<std::unique_ptr<CTestNode>> children_;
  bool pickable_ = false;
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

class CTestSound : public CPropertyList {
 public:
  explicit CTestSound(std::string name) : name_(std::move(name)) {}
  const char* GetName() const { return name_.c_str(); }

 private:
  std::string name_;
};

// One firing seen by a watched event.
struct CFiring {
  int frame;
  int32_t kind;
  std::string name;     // "-" for an event without a name
  std::string subject;  // the clicked object's or the key's name; empty for none
};

class CTestEngine : public CEventManager {
 public:
  CTestEngine();
  ~CTestEngine() override;

  // --- The engine's fields ---------------------------------------------------------

  // Written by the frame thread, read by posting threads.
  std::atomic<float> world_time_ms{0.0f};
  bool world_running = false;
  bool world_start_pending = false;
  bool stop_pending = false;
  bool prepared = false;
  bool redraw_all = false;
  std::unique_ptr<CTestNode> root_node;  // "RootNode"
  CKeyTriggerMap key_table;
  // Stored by the window thread on every move, read by the hover check.
  CPointerPosition current_pointer;
  // Set by the frame queue walk from pointer-down and pointer-move records.
  int16_t last_pointer_x = 0;
  int16_t last_pointer_y = 0;
  CRenderView* drag_view = nullptr;
  // The frame queue walk runs only while the engine has a view.
  bool has_view = true;
  // What the engine's stand-ins were asked to do, one line each ("sounds: stop all",
  // "scheduler: key press A", "host: enter lock" ...), in order.
  std::vector<std::string> calls;

  // --- The toy scene, the sounds and the keyboard ------------------------------------

  // A node below the parent (the root node when null).
  CTestNode* AddNode(const char* name, CTestNode* parent = nullptr);
  CTestSound* AddSound(const char* name);
  // The first node, depth first from the root, whose rectangle holds the point.
  CTestNode* PickNode(int x, int y) const;
  // The keyboard that the key table translates with.
  platform::window::UsKeyboard keyboard;

  // --- World start and stop, and the frame step ---------------------------------------

  void StartStop(bool start, bool release_sound_manager = false);
  // One engine update that advances time by the milliseconds: due timers and the world
  // step are posted, the incoming queue moves into the frame queue and the pointer and
  // key records are routed. With draw (a frame that updates the views) the frame queue
  // is then dispatched while the world runs, or cleared while it does not.
  void FrameStep(float advance_ms, bool draw = true);
  int GetFrame() const { return frame_; }

  // --- Watching ----------------------------------------------------------------------

  // Gives the event an action that records each firing in the firings.
  void Watch(CEvent* event);
  // Watches every event of the list.
  void WatchAll();
  std::vector<CFiring> firings;

  // --- CEventManager -------------------------------------------------------------------

  float GetWorldTime() const override { return world_time_ms.load(std::memory_order_relaxed); }
  bool IsWorldStartPending() const override { return world_start_pending; }
  void ClearWorldStartPending() override { world_start_pending = false; }
  bool IsStopPending() const override { return stop_pending; }
  CPropertyList* FindNodeByName(const char* name) override;
  const char* GetObjectName(const CPropertyList* object) const override;
  CPropertyList* FindSoundByName(const char* name) override;
  CPropertyList* ResolveQualifiedName(const char* name) override;
  void ReportScriptEvent(CEvent* event, CEventManager* manager, const char* first,
                         const char* second, const char* argument) override;
  int32_t GetFileVersion() override { return file_version; }
  int32_t GetHeaderBuildNumber() override { return build_number; }
  CKeyEntry* FindKeyByCode(int32_t code) override { return key_table.FindByCode(code); }
  const CActionType* FindActionType(int32_t type_id) override {
    return catalogue.FindActionType(type_id);
  }

  // What event files read into this engine declare, and the catalogue they read against
  // (without handlers).
  int32_t file_version = 951;
  int32_t build_number = 4000;
  CActionCatalogue catalogue;

 private:
  static void RecordFiring(CEvent* event, CEventManager* engine, const void* value, void* target);
  void ResetForStart();
  // The frame queue walk: routes pointer and key records, turns pointer-downs that hit
  // a node into clicks on it and drops the other pointer records.
  void RouteInput();

  CActionType watch_type_;
  std::vector<std::unique_ptr<CTestSound>> sounds_;
  int frame_ = 0;
};

}  // namespace plenar
