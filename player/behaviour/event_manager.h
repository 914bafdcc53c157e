// The event manager: owns the events of one player, the names of the 22 event kinds and
// the two queues through which the rest of the system reports what happened, and fires
// the events once per frame. It is the base of the engine object, which gives it the
// world's time and run flags and finds objects and sounds by name for it; everything
// else here runs on the engine's frame thread, except the posting operations, which any
// thread may call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "player/behaviour/action_runner.h"
#include "player/behaviour/event.h"
#include "player/behaviour/posted_event.h"
#include "player/format/object_list.h"
#include "player/scene/handle_table.h"
#include "player/scene/object_id.h"

namespace plenar {

class CAction;
class CActionType;
class CChunkObject;
class CChunkStream;
class CExpressionBinding;
class CHandleTable;
class CKeyEntry;
class CKeyList;
class CMotionController;
class CMotionScheduler;
class CParticlePool;
class CProperty;
class CPropertyList;
class CRenderView;
class CSoundManager;
class CTransformObject;

class CEventManager {
 public:
  // Names of unresolved triggers by name that are kept for later frames: beyond this
  // number the oldest are dropped, so that triggers of events that never appear cannot
  // fill the queues.
  static constexpr int kMaxPendingNamedTriggers = 1024;
  // Runs of actions nest (steps, branches); a deeper run is dropped, so that an action
  // that names its own parent, or actions that name each other, cannot exhaust the stack.
  static constexpr int kMaxActionDepth = 64;
  // The runs and handler calls that one firing (an outermost action run, with all the
  // steps and branches it starts) may make. Ids read from a file repeat, so branches can
  // fan out: without a bound a few conditionals that name each other would run 2^64
  // handler calls. Beyond it the firing's further runs are dropped.
  static constexpr int64_t kMaxCallsPerFiring = int64_t{1} << 16;
  // Beyond these a new deferred action or running sequence is dropped: a looping
  // sequence with a long delay would otherwise grow the lists without bound.
  static constexpr size_t kMaxDeferredActions = 4096;
  static constexpr size_t kMaxRunningSequences = 4096;

  // Fills the kind-name table; no events, both queues empty (the incoming queue locked,
  // the frame queue not).
  CEventManager();
  virtual ~CEventManager();
  CEventManager(const CEventManager&) = delete;
  CEventManager& operator=(const CEventManager&) = delete;

  // Hands a script callback action's texts to the host's script; nothing here.
  virtual void ReportScriptEvent(CEvent* event, CEventManager* manager, const char* first,
                                 const char* second, const char* argument) {}

  // --- What the engine gives the event system --------------------------------------

  // The world time in milliseconds. Posting stamps records with it from any thread, so
  // the engine must keep it readable from any thread.
  virtual float GetWorldTime() const = 0;
  // The flag that lets the first "World start" event fire after a start.
  virtual bool IsWorldStartPending() const = 0;
  virtual void ClearWorldStartPending() = 0;
  // Set from a stop until the frame that fires the "World stop" events.
  virtual bool IsStopPending() const = 0;
  // The first object of the name in a depth-first walk from the root node (the root
  // included); null without a root node or a match.
  virtual CPropertyList* FindNodeByName(const char* name) = 0;
  // The name of a scene object; null for none.
  virtual const char* GetObjectName(const CPropertyList* object) const = 0;
  // The sound of the name, compared ignoring case; null for none.
  virtual CPropertyList* FindSoundByName(const char* name) = 0;
  // The object that a qualified name ("node:world.object") designates; null for none.
  virtual CPropertyList* ResolveQualifiedName(const char* name) = 0;

  // --- What motion controllers ask of the engine ------------------------------------

  // The scheduler of running controllers; null for an engine without motions.
  virtual CMotionScheduler* GetMotionScheduler() { return nullptr; }
  // The table the engine's controllers take their handles in; null for the loose one.
  virtual CHandleTable* GetHandleTable() { return nullptr; }
  // The counter that numbers the engine's events, actions and their properties.
  virtual CObjectIdCounter& GetObjectIds() { return ProcessObjectIds(); }
  // Asks for a redraw (true: one frame; false: leave the idle state).
  virtual void Invalidate(bool one_frame) {}
  // The camera object of the first view that has one; null for none.
  virtual CTransformObject* GetCurrentCamera() { return nullptr; }
  // The physical size of a monitor pixel, and the factor of vertical mouse looking.
  virtual float GetMonitorPixelWidth() const { return 0.0f; }
  virtual float GetMonitorPixelHeight() const { return 0.0f; }
  virtual float GetVerticalLookFactor() const { return 1.0f; }
  // The world size that scales moves by the mouse.
  virtual float GetSceneRadius() { return 0.0f; }
  // The client size of the first view in pixels; false without a view.
  virtual bool GetFirstViewClientSize(int32_t* width, int32_t* height) { return false; }
  // The host's mouse capture for mouse looking; Begin answers whether it was granted.
  virtual bool BeginMouseCapture() { return false; }
  virtual bool EndMouseCapture() { return false; }
  // A capture began or ended: the pointer's next move is not a user's move.
  virtual void NoteMouseCapture() {}
  // The key entries that key bindings stored as codes are looked up in; null for none.
  virtual CKeyList* GetKeyList() { return nullptr; }
  // The manager that plays the sounds motions are timed by; null for none.
  virtual CSoundManager* GetSoundManager() { return nullptr; }
  using EventSet = std::unordered_set<const CEvent*>;
  using ActionSet = std::unordered_set<const CAction*>;
  // The actions are leaving their events (ForgetActions): whatever the engine keeps of
  // them across frames (the records the objects' own controllers play) goes.
  virtual void ForgetActionHolders(const ActionSet& actions) {}
  // The property a qualified name designates, for the tracks that follow one; null for
  // none.
  virtual CProperty* ResolveQualifiedProperty(const char* name) { return nullptr; }

  // Takes a copy of a motion action's controller into the motion scheduler, which owns
  // it from then on; returns it, or null when there is no scheduler (the copy is deleted).
  virtual CMotionController* AddToMotionScheduler(std::unique_ptr<CMotionController> controller);
  // What reading events needs: the file's decimal format version ("0951" gives 951), the
  // build number of the object's header, the key of a stored key code and the
  // expression binding of an id (null for none). The defaults suit a player without
  // files.
  virtual int32_t GetFileVersion() { return 951; }
  virtual int32_t GetHeaderBuildNumber() { return 4000; }
  virtual CKeyEntry* FindKeyByCode(int32_t code) { return nullptr; }
  // The catalogue's descriptor of the type id; null for none.
  virtual const CActionType* FindActionType(int32_t type_id) { return nullptr; }
  // A handle to the expression binding of the id (empty for none): actions hold bindings
  // by handle, since a world's unload deletes its bindings.
  virtual THandle<void> FindExpressionBinding(int32_t id) { return {}; }
  // Reads a "CIPR" picture body for a background action; null when it cannot be read.
  // The default makes the picture through the class registry.
  virtual std::unique_ptr<CChunkObject> ReadPicture(CChunkStream& body);

  // A running sequence is about to be deleted: whatever still refers to it (motion
  // controllers waiting on it) must forget it. The actions' references are cleared here.
  virtual void OnSequenceDeleted(CRunningSequence* sequence) {}

  // --- Events ----------------------------------------------------------------------

  // The first event whose name equals the text ignoring case (ASCII); events without a
  // name never match. Null for none or a null text.
  CEvent* FindEvent(const char* name) const;
  // A new event of the kind (resettable), with a new object id, appended to the list.
  CEvent* AddEvent(int32_t kind);
  // Takes an existing event (with its actions) at the tail of the list; it and its
  // actions belong to this manager from now on.
  CEvent* AppendEvent(std::unique_ptr<CEvent> event);
  // Unlinks the event without deleting it; null when it is not in the list. Queued
  // records that target it are deleted: only listed events fire. While a dispatch runs,
  // the caller must not delete the event before the dispatch ends (RemoveEvent waits).
  std::unique_ptr<CEvent> RemoveEventLink(CEvent* event);
  // Removes the arguments that name the event from the event actions ("Trigger event",
  // "Reset event", "Activate event", "Deactivate event", "Toggle event activation",
  // "Swap two events activation") of every event, deletes the queued records that target
  // it, then unlinks and deletes it (see Discard).
  void RemoveEvent(CEvent* event);
  // RemoveEvent for each of the events (those not in the list are passed over), with one
  // pass over the events, the queues and the holders for all of them.
  void RemoveEvents(const std::vector<CEvent*>& events);
  // CEvent::RemoveAction for each action and the event of the list that holds it (those
  // held by none are passed over), with one pass over the events and the holders.
  void RemoveActions(const std::vector<CAction*>& actions);
  // An object (a scene node, a sound) is going away: the queued records about it are
  // deleted from both queues, and the events forget it as their matched or watched object.
  // Records and events hold it by handle, so this only lets go of them sooner.
  void ForgetPostedObject(const CPropertyList* object);
  // The same for a group of objects, with one pass over the queues and events.
  void ForgetPostedObjects(const CLeavingObjects& leaving);
  // Unlinks a node of the event system (an event, an action, an action argument) from
  // the list that holds it and deletes it. While a dispatch runs (the frame step, a
  // Dispatch or a RunAction) the node is only parked, and deleted when the outermost
  // dispatch ends: the dispatch's walks, and the handler running, may still hold it. A
  // walk whose next node goes moves on to the node after it. Nothing happens when the
  // node is not in the list. A caller that knows the node is in the list says so, and the
  // list is not searched.
  void Discard(CObjectList& list, CListNode* node, bool known_member = false);
  // In the event actions of every event, every text argument equal to the old name
  // (exact compare) becomes a copy of the new name.
  void RenameEventReferences(const char* old_name, const char* new_name);
  // The renames (old, new), in order, with the result of one call above each, in one walk
  // of the events and a merge of the arguments' groups per rename.
  void RenameEventReferences(const std::vector<std::pair<std::string, std::string>>& renames);
  // For every event: the initial activation, not fired, a timer restarting now.
  void ResetEvents();
  const CObjectList& GetEvents() const { return events_; }

  // The first action with the id over all events in list order; null for none.
  CAction* FindActionById(int32_t id) const;
  // The id for a new action: the counter before it is incremented.
  int32_t NextActionId() { return next_action_id_++; }
  int32_t GetNextActionId() const { return next_action_id_; }
  void SetNextActionId(int32_t id) { next_action_id_ = id; }

  // The kind names ("World start" ...) and the kinds' flag bytes; null and 0 outside
  // 0-21.
  const char* GetKindName(int32_t kind) const;
  void SetKindName(int32_t kind, const char* name);
  uint8_t GetKindFlag(int32_t kind) const;
  void SetKindFlag(int32_t kind, uint8_t flag);

  // --- Queues and posting ----------------------------------------------------------

  CEventQueue& GetIncomingQueue() { return incoming_; }
  CEventQueue& GetFrameQueue() { return frame_queue_; }
  // Deletes the records of both queues, the incoming queue first.
  void ClearQueues();

  // Each makes one record stamped with the world time and pushes it into the incoming
  // queue; any thread may call them. Pointer presses and releases post nothing when
  // post is 0.
  void PostMouseDown(CRenderView* view, int16_t x, int16_t y, uint8_t buttons, uint8_t post);
  void PostMouseUp(CRenderView* view, int16_t x, int16_t y, uint8_t buttons, uint8_t post);
  void PostMouseMove(CRenderView* view, int16_t x, int16_t y, uint8_t buttons);
  // A record of code 8-10 or 12-14, with the object for 12-14.
  void PostEvent(uint8_t code, CPropertyList* object = nullptr);
  // A direct trigger of the event (null posts a record that is only dropped).
  void PostTriggerEvent(CEvent* event, const char* text);
  // A direct trigger of the event that bears the name when the frame dispatches it.
  void PostStringEvent(const char* name, const char* text);
  // A key going down: a press record when the key was not already down, so that a
  // repeating key reports one press. True when a record was posted.
  bool PostKeyDown(CKeyEntry* key);
  // A key going up: a release record when the key was down. True when posted.
  bool PostKeyUp(CKeyEntry* key);

  // --- The frame step ----------------------------------------------------------------

  // Posts a timer record for every active timer that has not fired and whose interval
  // has passed since its start. The frame step calls it on frames that advance time,
  // before it moves the incoming queue.
  void PostDueTimers();
  // Drains the frame queue: a trigger by name is resolved (one that names no event yet
  // goes back to the incoming queue to be tried again next frame), every record is
  // dispatched and deleted. Then the pending activations are applied.
  void ProcessFrame();
  // Reads an event list ("72ES" body): the next action id, then one chunk per event.
  // False on a stream error or a failed event, which is removed; the events read before
  // it stay.
  bool ReadEvents(CChunkStream& stream);

  // Fires the events that the record matches, in list order. An event removed while
  // the record is dispatched does not fire any more, and an event whose actions remove it
  // stops running them.
  void Dispatch(CPostedEvent& posted);
  // Runs one action of a firing event. With deferrable and a delay the action waits for
  // its delay instead. A script callback goes to ReportScriptEvent; a "Sequence actions"
  // action starts a running sequence and runs its first steps. Otherwise the handler is
  // called once with the subject when the action uses the subject, once without a value
  // when it has no arguments, else once per argument with the argument's value ("Load
  // url" once with both); a conditional then runs its then- or else-branch.
  void RunAction(CEvent* event, CAction* action, const void* subject, const char* text,
                 bool deferrable);

  // --- Actions across frames (action_runner.cpp) ---------------------------------------

  // Appends a record that runs the action once its delay has passed on the multimedia
  // clock. Dropped (and logged) beyond kMaxDeferredActions.
  void AddDeferredAction(CAction* action, const void* subject, const char* text);
  // Runs the deferred actions whose delay has passed and deletes their records.
  void RunDeferredActions();
  // Deletes the deferred records of the action.
  void RemoveDeferredAction(CAction* action);
  // Deletes every deferred record (world stop).
  void DropDeferredActions();
  // Advances the running sequences that wait for nothing any more: runs their next
  // steps, starts them again when they loop, deletes the finished ones.
  void ContinueSequences();
  // Deletes every running sequence and clears every action's references to one (world
  // stop).
  void DropSequences();
  // The action leaves its event: its deferred records go, and the running sequences
  // whose sequence action or waiting step it is are finished.
  void ForgetAction(CAction* action);
  void ForgetActions(const ActionSet& actions);
  size_t GetDeferredCount() const;
  // The pool that the engine's particle systems share, bounding their particles together.
  const std::shared_ptr<CParticlePool>& GetParticlePool() const { return particle_pool_; }
  size_t GetRunningSequenceCount() const;
  // The running sequences, oldest first (finished ones until they are deleted).
  std::vector<CRunningSequence*> GetRunningSequences() const;

  // The trace that receives what each action run does; null (the default) builds no
  // text at all. Not owned.
  void SetActionTrace(CActionTrace* trace) { trace_ = trace; }
  CActionTrace* GetActionTrace() const { return trace_; }
  // Reports an effect of the action whose handler is running; nothing without a trace
  // or outside a handler call.
  void ReportActionEffect(std::string_view effect);
  // The action whose handler is running, or null.
  CAction* GetRunningAction() const { return running_action_; }

 private:
  class DispatchScope;
  class RunDepth;
  class Walk;

  // Fires the event for the record: fired, the subject forgotten for a direct trigger,
  // the top-level actions run, then the event reset. events is the walk that reached
  // the event: when an action removes the event, the rest is left out.
  void Fire(CEvent& event, CPostedEvent& posted, const Walk& events);
  // A node, followed by next, left its list: the running walks move past it.
  void ForgetInWalks(const CListNode* node, CListNode* next);
  // Whether the record fires the event, by kind; records the subject in the event.
  bool Matches(CEvent& event, CPostedEvent& posted);
  void PushRecord(std::unique_ptr<CPostedEvent> record);
  // Calls the handler of the action for one run (step 4 on of RunAction).
  void CallHandler(CEvent* event, CAction* action, const void* subject);
  // Takes one call from the firing's budget; false (logged once) when none is left.
  bool TakeCall();
  // Runs the steps of the sequence action from the node on: every action of that list
  // whose sequence parent is the sequence, until one that waits.
  void RunSteps(CEvent* event, const CAction& sequence_action, CListNode* from,
                CRunningSequence* record);
  // The firing's subject as a copy when it is a clicked object's name.
  static std::optional<std::string> SubjectText(const CEvent* event, const void* subject);
  void Trace(const CAction& action, std::string_view effect);
  // Deletes the dropped deferred records and the finished sequences, unless a run is
  // under way (then the outermost run does it).
  void Sweep();
  void LogOnce(bool* logged, const char* message);

  CObjectList events_;
  std::optional<std::string> kind_names_[kEventKindCount];
  uint8_t kind_flags_[kEventKindCount] = {};
  int32_t next_action_id_ = 0;
  CEventQueue incoming_{true};
  CEventQueue frame_queue_{false};
  // Dispatches running (they nest: an action may dispatch), their walks, innermost last,
  // and what they removed. Parked nodes keep no links, so that a handler holding one sees
  // no neighbours.
  int dispatch_depth_ = 0;
  std::vector<Walk*> walks_;
  std::vector<std::unique_ptr<CListNode>> parked_;
  // Records are never erased while a run is under way (run_depth_ > 0): a dropped
  // deferred record has no action, a stopped sequence is finished, and Sweep erases them.
  std::vector<std::unique_ptr<CDeferredAction>> deferred_;
  std::vector<std::unique_ptr<CRunningSequence>> sequences_;
  int run_depth_ = 0;
  // Ids of the actions being run, outermost first; a branch member whose id is on it
  // already is not run again.
  std::vector<int32_t> run_ids_;
  // What is left of the current firing's kMaxCallsPerFiring.
  int64_t calls_left_ = 0;
  CActionTrace* trace_ = nullptr;
  std::shared_ptr<CParticlePool> particle_pool_;
  CAction* running_action_ = nullptr;
  bool logged_depth_ = false;
  bool logged_calls_ = false;
  bool logged_deferred_cap_ = false;
  bool logged_sequence_cap_ = false;
};

}  // namespace plenar
