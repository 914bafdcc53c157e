/*
 * Drives the event manager through a test engine and checks which events fire, in what order and
 * with what subject, and what the event list and the queues hold afterwards. The dispatch tests
 * build one record by hand and pass it straight to Dispatch; the frame tests post records and let
 * FrameStep carry them through the queues. What fired is read from the engine's firings list,
 * which only shows watched events, so an event must be watched before the record that should fire
 * it. The remaining tests edit the list itself (renames, removals, moves to another manager), some
 * of them from inside a running action.
 */
#include "player/behaviour/event_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/test_engine.h"

namespace plenar {
namespace {

// Starts from a pointer press and turns it into an object click, so the tests need no pick
// position. A null node stands for a click that hit nothing: the dynamic_cast of null gives null,
// and the record then carries a null name as well.
std::unique_ptr<CPostedEvent> Click(CPropertyList* node, uint8_t buttons) {
  auto record = CPostedEvent::FromMouse(nullptr, buttons, 0, 0, kPostedPointerDown, 0);
  const auto* named = dynamic_cast<const CTestNode*>(node);
  record->MakeObjectClick(node, named ? named->GetName() : nullptr);
  return record;
}

// Keeps the order of the firings, so a comparison with a list checks the order as well as the set
// of events that fired.
std::vector<std::string> FiredNames(const CTestEngine& engine) {
  std::vector<std::string> names;
  for (const CFiring& firing : engine.firings) names.push_back(firing.name);
  return names;
}

// Each posted code against each event kind, through Dispatch. Every kind watches the
// node "Box", the sound "Beep" (listed in other case), the key "A" or its own timer.
TEST(EventDispatchTest, WhichRecordFiresWhichKind) {
  struct Record {
    const char* name;
    // Builds the record late, because the engine and the event it refers to are made anew for each
    // pair of kind and record.
    std::function<std::unique_ptr<CPostedEvent>(CTestEngine&, CEvent*)> make;
  };
  // The outer call fixes what varies between the records, here press or release; the inner lambda
  // copies it and looks the key up in the engine of the current pair.
  const auto key = [](bool pressed) {
    return [pressed](CTestEngine& e, CEvent*) {
      return CPostedEvent::FromKey(e.key_table.FindByName("A"), pressed, 0);
    };
  };
  const auto click = [](uint8_t buttons) {
    return [buttons](CTestEngine& e, CEvent*) { return Click(e.FindNodeByName("Box"), buttons); };
  };
  const auto pointer = [](uint8_t code) {
    return [code](CTestEngine&, CEvent*) {
      return CPostedEvent::FromMouse(nullptr, kButtonLeft, 1, 1, code, 0);
    };
  };
  // With an object, a sound completion is about the sound and the other codes are about the node.
  // The world codes pass false and carry no object.
  const auto plain = [](uint8_t code, bool with_object) {
    return [code, with_object](CTestEngine& e, CEvent*) {
      CPropertyList* object = nullptr;
      if (with_object) {
        object =
            code == kPostedSoundCompleted ? e.FindSoundByName("Beep") : e.FindNodeByName("Box");
      }
      return CPostedEvent::FromCode(code, 0, object);
    };
  };
  const Record kRecords[] = {
      {"key press A", key(true)},
      {"key release A", key(false)},
      {"left click Box", click(kButtonLeft)},
      {"right click Box", click(kButtonRight)},
      {"middle click Box", click(kButtonMiddle)},
      {"left and right click Box", click(kButtonLeft | kButtonRight)},
      {"pointer down", pointer(kPostedPointerDown)},
      {"pointer up", pointer(kPostedPointerUp)},
      {"pointer moved", pointer(kPostedPointerMoved)},
      {"world started", plain(kPostedWorldStarted, false)},
      {"world stopped", plain(kPostedWorldStopped, false)},
      {"world step", plain(kPostedWorldStep, false)},
      {"own timer", [](CTestEngine&, CEvent* ev) { return CPostedEvent::FromTimer(ev, 0); }},
      {"motion of Box", plain(kPostedMotionCompleted, true)},
      {"sound Beep", plain(kPostedSoundCompleted, true)},
      {"property of Box", plain(kPostedPropertyChanged, true)},
      {"unresolved trigger by name",
       [](CTestEngine&, CEvent*) { return CPostedEvent::FromEventName("E", nullptr, 0); }},
      {"direct trigger",
       [](CTestEngine&, CEvent* ev) { return CPostedEvent::FromEvent(ev, "arg", 0); }},
  };
  // Besides "direct trigger", which fires every kind.
  const std::set<std::string> kFiredBy[kEventKindCount] = {
      {"world started"},
      {"world stopped"},
      {"world step"},
      {},
      {"own timer"},
      {"left click Box", "left and right click Box"},
      {"right click Box", "left and right click Box"},
      {"middle click Box"},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {"motion of Box"},
      {"sound Beep"},
      {"property of Box"},
      {"key press A"},
      {"key release A"},
      {},
  };
  // Runs 22 kinds against 18 records, 396 pairs, each on its own engine, so that a fired flag or a
  // remembered subject of one pair cannot influence the next.
  for (int kind = 0; kind < kEventKindCount; ++kind) {
    for (const Record& record : kRecords) {
      SCOPED_TRACE(std::to_string(kind) + " / " + record.name);
      CTestEngine engine;
      engine.AddNode("Box");
      engine.AddSound("Beep");
      // Both flags are set by hand since no StartStop runs here. They are what the engine reports
      // as a pending start and a pending stop, the state in which the start and stop kinds are
      // expected to fire.
      engine.world_start_pending = true;
      engine.stop_pending = true;
      CEvent* event = engine.AddEvent(kind);
      event->SetName("E");
      // The event gets a node, a sound, a watched object and a key whatever its kind, so the kind
      // alone decides which of them count.
      event->AddObjectName("Box");
      event->AddSoundName("beep");
      event->SetWatchedObjectName("node:world.Box");
      event->AddKey(engine.key_table.FindByName("A"));
      engine.Watch(event);

      auto posted = record.make(engine, event);
      engine.Dispatch(*posted);
      const bool expected =
          kFiredBy[kind].count(record.name) > 0 || std::string(record.name) == "direct trigger";
      // Stops the test at a wrong count, as the checks below read firings[0].
      ASSERT_EQ(engine.firings.size(), expected ? 1u : 0u);
      // For a pair that must not fire the firings list is empty, so there is no subject to look
      // at.
      if (!expected) continue;
      const std::string subject = engine.firings[0].subject;
      // The subject follows the record, not the kind: an object click gives the node's name and a
      // key record the key's name. The others give an empty one, even the direct trigger, whose
      // text "arg" is not its subject.
      if (posted->GetCode() == kPostedObjectClick) {
        EXPECT_EQ(subject, "Box");
        EXPECT_EQ(event->GetMatchedObject(), engine.FindNodeByName("Box"));
      } else if (posted->GetKey()) {
        EXPECT_EQ(subject, "A");
        EXPECT_EQ(event->GetKey(), engine.key_table.FindByName("A"));
      } else {
        EXPECT_EQ(subject, "");
      }
    }
  }
}

TEST(EventDispatchTest, ClickNamesAndSequences) {
  struct Case {
    const char* name;
    std::vector<const char*> listed;
    uint8_t sequence;
    std::vector<const char*> clicks;
    // One entry per click: fires[i] tells whether clicks[i] must fire the event. For the list a, b
    // as a sequence, the clicks a, b give false, true, since only the click that completes the
    // sequence fires.
    std::vector<bool> fires;
  };
  const Case kCases[] = {
      {"no list: any object", {}, 0, {"a", "c"}, {true, true}},
      {"listed names, exact compare",
       {"a", "b"},
       0,
       {"a", "A", "c", "b"},
       {true, false, false, true}},
      {"sequence in order", {"a", "b"}, 1, {"a", "b"}, {false, true}},
      {"sequence broken", {"a", "b"}, 1, {"a", "c", "b"}, {false, false, false}},
      {"a wrong click is not taken as the first",
       {"a", "b"},
       1,
       {"a", "c", "a", "b"},
       {false, false, false, true}},
      {"sequence starts over after firing",
       {"a", "b"},
       1,
       {"a", "b", "a", "b"},
       {false, true, false, true}},
      {"sequence of one name", {"a"}, 1, {"a", "c", "a"}, {true, false, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CTestEngine engine;
    // Both "a" and "A" exist as nodes, so the click on "A" is a real click on another node and
    // shows that listed names are compared with case.
    for (const char* name : {"a", "b", "c", "A"}) engine.AddNode(name);
    CEvent* event = engine.AddEvent(kEventLeftClickOnObject);
    for (const char* name : c.listed) event->AddObjectName(name);
    event->SetSequence(c.sequence);
    engine.Watch(event);
    for (size_t i = 0; i < c.clicks.size(); ++i) {
      // The count is taken before each click so that each click is judged alone. In "a, c, a, b"
      // the c throws away the progress made by the first a, the second a begins again, and the b
      // fires.
      const size_t before = engine.firings.size();
      CPropertyList* node = engine.FindNodeByName(c.clicks[i]);
      engine.Dispatch(*Click(node, kButtonLeft));
      EXPECT_EQ(engine.firings.size() > before, c.fires[i]) << "click " << i;
      if (c.fires[i]) {
        // For a sequence the matched object is the one clicked last, the click that completed it.
        EXPECT_EQ(event->GetMatchedObject(), node);
      }
    }
  }

  // A click that hit no named object fires an event without a list only.
  CTestEngine engine;
  CEvent* any = engine.AddEvent(kEventRightClickOnObject);
  CEvent* listed = engine.AddEvent(kEventRightClickOnObject);
  listed->AddObjectName("a");
  engine.WatchAll();
  engine.Dispatch(*Click(nullptr, kButtonRight));
  // Two events of the kind are watched but one firing is expected: a click without a name can
  // match no entry of a list, while an event without a list asks for none. Its matched object is
  // then null.
  ASSERT_EQ(engine.firings.size(), 1u);
  EXPECT_EQ(any->GetMatchedObject(), nullptr);
}

TEST(EventDispatchTest, KeyListsAndSuppression) {
  CTestEngine engine;
  // The table has separate entries for "A" and "a", and key lists compare entries, so a press of
  // "a" must not fire an event that lists "A".
  CKeyEntry* upper = engine.key_table.FindByName("A");
  CKeyEntry* lower = engine.key_table.FindByName("a");
  CEvent* any = engine.AddEvent(kEventKeyPress);
  any->SetName("any");
  CEvent* only_a = engine.AddEvent(kEventKeyPress);
  only_a->SetName("only A");
  only_a->AddKey(upper);
  only_a->AddKey(nullptr);  // a stored code the table does not know
  CEvent* suppressed = engine.AddEvent(kEventKeyPress);
  suppressed->SetName("suppressed");
  suppressed->AddKey(upper);
  // A suppressed event lists the pressed key and is active, yet the press passes it over. Only the
  // direct trigger further down fires it.
  suppressed->SetSuppress(1);
  CEvent* releases = engine.AddEvent(kEventKeyRelease);
  releases->SetName("release");
  engine.WatchAll();

  engine.Dispatch(*CPostedEvent::FromKey(lower, true, 0));
  engine.Dispatch(*CPostedEvent::FromKey(upper, true, 0));
  engine.Dispatch(*CPostedEvent::FromKey(upper, false, 0));
  // The press of "a" fires "any"; the press of "A" fires "any" and then "only A", in list order;
  // the release of "A" fires "release". The suppressed event is missing from all three.
  EXPECT_EQ(FiredNames(engine), (std::vector<std::string>{"any", "any", "only A", "release"}));
  EXPECT_EQ(only_a->GetKey(), upper);
  EXPECT_EQ(releases->GetKey(), upper);

  // A direct trigger fires the suppressed event and makes an event forget its key.
  engine.firings.clear();
  engine.Dispatch(*CPostedEvent::FromEvent(suppressed, nullptr, 0));
  engine.Dispatch(*CPostedEvent::FromEvent(only_a, nullptr, 0));
  EXPECT_EQ(FiredNames(engine), (std::vector<std::string>{"suppressed", "only A"}));
  // The key was remembered from the press above. A direct trigger has no key, so keeping the old
  // one would report a subject that has nothing to do with this firing.
  EXPECT_EQ(only_a->GetKey(), nullptr);
  EXPECT_EQ(engine.firings[1].subject, "");
}

TEST(EventDispatchTest, DirectTriggersIgnoreActivationAndFiring) {
  CTestEngine engine;
  CEvent* step = engine.AddEvent(kEventWorldStep);
  // Not resettable means that the fired flag survives the firing, and a fired event ignores
  // ordinary records until something clears the flag.
  step->SetResettable(0);
  step->SetActive(false);
  engine.Watch(step);
  const auto world_step = [] { return CPostedEvent::FromCode(kPostedWorldStep, 0); };

  engine.Dispatch(*world_step());
  EXPECT_TRUE(engine.firings.empty());
  engine.Dispatch(*CPostedEvent::FromEvent(step, nullptr, 0));
  EXPECT_EQ(engine.firings.size(), 1u);
  EXPECT_TRUE(step->IsFired());  // not resettable: the flag stays
  // The event is both inactive and already fired at this point, and a direct trigger passes over
  // both conditions.
  engine.Dispatch(*CPostedEvent::FromEvent(step, nullptr, 0));
  EXPECT_EQ(engine.firings.size(), 2u);

  step->SetActive(true);  // activating clears the fired flag
  EXPECT_FALSE(step->IsFired());
  engine.Dispatch(*world_step());
  // The count goes from 2 to 3, not 4: the first step record fires the event again and leaves it
  // fired, so the second one is ignored.
  engine.Dispatch(*world_step());
  EXPECT_EQ(engine.firings.size(), 3u);
  // Reset(false) respects the resettable setting and leaves the flag of this event alone;
  // Reset(true) clears it regardless.
  step->Reset(false);
  EXPECT_TRUE(step->IsFired());
  step->Reset(true);
  EXPECT_FALSE(step->IsFired());
}

TEST(EventDispatchTest, CompletionsAndPropertyChangesLookUpTheirObjects) {
  CTestEngine engine;
  CEvent* motion = engine.AddEvent(kEventMotionCompletion);
  motion->AddObjectName("Child");
  CEvent* sound = engine.AddEvent(kEventSoundCompletion);
  sound->AddSoundName("BEEP");
  sound->AddSoundName("Other");
  // The name list must shrink again on removal; the count of 1 at the end of the test checks it.
  sound->RemoveSoundName("Other");
  CEvent* change = engine.AddEvent(kEventPropertyChange);
  // The prefix is written in capitals here and must still resolve, whereas the world and object
  // parts are spelled as the node is.
  change->SetWatchedObjectName("NODE:world.Child");
  engine.WatchAll();

  // Nothing exists yet: nothing resolves, and the property change keeps its name.
  CTestNode stray("Child");
  engine.Dispatch(*CPostedEvent::FromCode(kPostedPropertyChanged, 0, &stray));
  EXPECT_EQ(change->WatchedObject(), nullptr);

  // The child sits one level below the root's own child, so the look-up has to walk down the tree
  // to find it.
  CTestNode* child = engine.AddNode("Child", engine.AddNode("Parent"));
  CTestSound* beep = engine.AddSound("beep");
  // The stray node bears the listed name but is not in the scene. It must not fire the event: the
  // name is resolved to an object, and that object is compared with the one in the record.
  engine.Dispatch(*CPostedEvent::FromCode(kPostedMotionCompleted, 0, &stray));
  engine.Dispatch(*CPostedEvent::FromCode(kPostedMotionCompleted, 0, child));
  engine.Dispatch(*CPostedEvent::FromCode(kPostedSoundCompleted, 0, beep));
  engine.Dispatch(*CPostedEvent::FromCode(kPostedPropertyChanged, 0, child));
  ASSERT_EQ(engine.firings.size(), 3u);
  EXPECT_EQ(engine.firings[0].kind, kEventMotionCompletion);
  EXPECT_EQ(engine.firings[1].kind, kEventSoundCompletion);
  EXPECT_EQ(engine.firings[2].kind, kEventPropertyChange);
  EXPECT_EQ(change->WatchedObject(), child);
  EXPECT_EQ(sound->GetSoundNames()->GetCount(), 1);

  // Without a root node (which takes the child along) no motion completion fires.
  const auto late = CPostedEvent::FromCode(kPostedMotionCompleted, 0, child);
  // The record made before this holds the child, which is deleted here with the tree. Dispatching
  // it afterwards works because records keep their objects by handle.
  engine.root_node.reset();
  engine.Dispatch(*late);
  EXPECT_EQ(engine.firings.size(), 3u);
}

// A scripted run through the frame steps: start, input, timers, completions, stop.
class FrameStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_ = engine_.AddNode("Box");
    // Presses at (5, 5) hit the box and presses at (50, 50) miss it; the frame tests rely on these
    // two positions.
    box_->SetPickRect(0, 0, 9, 9);
    beep_ = engine_.AddSound("Beep");
  }
  // Watches the event at once, so every event made through here shows up in the firings.
  CEvent* Add(int32_t kind, const char* name) {
    CEvent* event = engine_.AddEvent(kind);
    event->SetName(name);
    engine_.Watch(event);
    return event;
  }

  CTestEngine engine_;
  CTestNode* box_ = nullptr;
  CTestSound* beep_ = nullptr;
};

TEST_F(FrameStepTest, RecordsFireInQueueOrderWithTheFramesOwnAtTheEnd) {
  Add(kEventWorldStart, "Start");
  Add(kEventWorldStep, "Step");
  // An interval of 0 has passed on every frame, so the timer is due each time the world advances.
  Add(kEventTimer, "Tick")->SetTimerInterval(0.0f);
  Add(kEventLeftClickOnObject, "Click");
  Add(kEventKeyPress, "Key");
  Add(kEventSoundCompletion, "Done")->AddSoundName("Beep");
  Add(kEventManual, "Manual");

  engine_.StartStop(/*start=*/true);
  engine_.PostMouseDown(nullptr, 5, 5, kButtonLeft, 1);
  engine_.PostMouseDown(nullptr, 50, 50, kButtonLeft, 1);  // hits nothing
  engine_.PostMouseDown(nullptr, 5, 5, kButtonLeft, 0);    // not posted
  engine_.PostKeyDown(engine_.key_table.FindByName("A"));
  engine_.PostEvent(kPostedSoundCompleted, beep_);
  engine_.PostStringEvent("manual", "with text");
  engine_.FrameStep(17.0f);
  // The posted records fire in the order of posting, with the start first. The timer and step
  // records are added by the frame itself and so come after them, although "Step" and "Tick" stand
  // near the front of the event list.
  EXPECT_EQ(FiredNames(engine_),
            (std::vector<std::string>{"Start", "Click", "Key", "Done", "Manual", "Tick", "Step"}));
  EXPECT_EQ(engine_.firings[1].subject, "Box");
  // The value comes from the second press. The third, at 5, was made with post 0 and left no
  // record that could change it.
  EXPECT_EQ(engine_.last_pointer_x, 50);

  // A frame that does not draw keeps its records for the next one that does, in order.
  engine_.firings.clear();
  engine_.PostKeyDown(engine_.key_table.FindByName("A"));  // still down: nothing
  engine_.PostKeyUp(engine_.key_table.FindByName("A"));
  engine_.PostKeyDown(engine_.key_table.FindByName("A"));
  engine_.FrameStep(17.0f, /*draw=*/false);
  EXPECT_TRUE(engine_.firings.empty());
  engine_.FrameStep(17.0f);
  // "Tick" and "Step" come twice, once from the frame without drawing and once from this one. The
  // key release was posted too, but no event here listens for it.
  EXPECT_EQ(FiredNames(engine_), (std::vector<std::string>{"Key", "Tick", "Step", "Tick", "Step"}));
  // The frame without drawing is counted, so the key that was pressed before frame 2 fires in
  // frame 3.
  EXPECT_EQ(engine_.firings[0].frame, 3);
}

TEST_F(FrameStepTest, StartAndStopFireTheirEventsOncePerChange) {
  Add(kEventWorldStart, "Start 1");
  Add(kEventWorldStart, "Start 2");
  Add(kEventWorldStop, "Stop 1");
  Add(kEventWorldStop, "Stop 2");

  engine_.StartStop(/*start=*/true);
  engine_.FrameStep(17.0f);
  engine_.FrameStep(17.0f);
  // The first start event uses up the pending start, which keeps "Start 2" from firing in the same
  // frame and "Start 1" from firing in the next.
  EXPECT_EQ(FiredNames(engine_), std::vector<std::string>{"Start 1"});

  engine_.firings.clear();
  engine_.calls.clear();
  engine_.StartStop(/*start=*/false);
  // A stop is only a request until the next frame: the world has to keep running so that this
  // frame can still fire the stop events.
  EXPECT_TRUE(engine_.world_running);
  engine_.FrameStep(17.0f);
  // Unlike a start, a stop fires every event of its kind, because the pending flag is cleared only
  // after the whole frame.
  EXPECT_EQ(FiredNames(engine_), (std::vector<std::string>{"Stop 1", "Stop 2"}));
  EXPECT_FALSE(engine_.world_running);
  EXPECT_FALSE(engine_.stop_pending);
  EXPECT_NE(std::find(engine_.calls.begin(), engine_.calls.end(), "sounds: stop all"),
            engine_.calls.end());

  // Stopped: records are dropped, nothing fires.
  engine_.firings.clear();
  // The name belongs to an existing event, so it is the stopped world, not a failed look-up, that
  // keeps it from firing. The record is dropped rather than kept for the next start.
  engine_.PostStringEvent("Start 1", nullptr);
  engine_.FrameStep(17.0f);
  EXPECT_TRUE(engine_.firings.empty());
  EXPECT_TRUE(engine_.GetIncomingQueue().IsEmpty());

  engine_.StartStop(/*start=*/true);
  engine_.FrameStep(17.0f);
  EXPECT_EQ(FiredNames(engine_), std::vector<std::string>{"Start 1"});
}

TEST_F(FrameStepTest, TimersFireEachIntervalOrOnceWithoutReset) {
  CEvent* repeating = Add(kEventTimer, "Repeating");
  CEvent* once = Add(kEventTimer, "Once");
  once->SetResettable(0);
  CEvent* inactive = Add(kEventTimer, "Inactive");
  // The initial activation takes effect when the world starts, so the setting has to be made
  // before StartStop.
  inactive->SetInitiallyActive(0);
  EXPECT_EQ(repeating->TimerInterval(), 1000.0f);
  // An event that is no timer answers with the largest float, an interval that never passes.
  EXPECT_EQ(engine_.AddEvent(kEventManual)->TimerInterval(), 3.4028235e38f);

  engine_.StartStop(/*start=*/true);
  for (int i = 0; i < 35; ++i) engine_.FrameStep(100.0f);
  std::vector<std::pair<std::string, int>> fired;
  for (const CFiring& f : engine_.firings) fired.emplace_back(f.name, f.frame);
  // With the default of 1000 ms and frames of 100 ms, the interval has passed at frames 10, 20 and
  // 30 of the 35. "Once" stays fired after frame 10 and is not posted again.
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, int>>{
                       {"Repeating", 10}, {"Once", 10}, {"Repeating", 20}, {"Repeating", 30}}));
  // Each firing restarts the timer at the world time of its frame: frame 30 times 100 ms is 3000.
  EXPECT_EQ(repeating->TimerStart(), 3000.0f);
}

TEST_F(FrameStepTest, ActivationRequestsApplyAfterTheFrame) {
  CEvent* step = Add(kEventWorldStep, "Step");
  CEvent* manual = Add(kEventManual, "Manual");
  manual->SetInitiallyActive(0);
  engine_.StartStop(/*start=*/true);
  EXPECT_FALSE(manual->IsActive());

  // A request only marks the event; the frame applies it after its records have been dispatched,
  // so this frame's step still fires it.
  step->RequestActivation(false);
  engine_.FrameStep(17.0f);
  EXPECT_EQ(engine_.firings.size(), 1u);  // fired before the request applied
  EXPECT_FALSE(step->IsActive());
  engine_.FrameStep(17.0f);
  EXPECT_EQ(engine_.firings.size(), 1u);

  step->RequestActivation(true);
  manual->SetActive(true);
  engine_.ResetEvents();  // restores the initial activation
  EXPECT_TRUE(step->IsActive());
  EXPECT_FALSE(manual->IsActive());
  // The reset sets the activation itself but leaves the waiting request, which the next frame
  // would apply.
  EXPECT_EQ(step->GetPendingActivation(), kActivationActivate);
}

TEST_F(FrameStepTest, TriggersByNameWaitForTheirEventWithinABound) {
  engine_.StartStop(/*start=*/true);
  engine_.PostStringEvent("Later", "x");
  for (int i = 0; i < 3; ++i) {
    engine_.FrameStep(17.0f);
    // The trigger finds no event, goes back to the incoming queue and is tried again. Exactly one
    // record remains each time, so it is neither lost nor doubled.
    EXPECT_EQ(engine_.GetIncomingQueue().GetCount(), 1);
  }
  Add(kEventManual, "LATER");
  engine_.FrameStep(17.0f);
  EXPECT_EQ(FiredNames(engine_), std::vector<std::string>{"LATER"});
  EXPECT_TRUE(engine_.GetIncomingQueue().IsEmpty());

  // Beyond the bound the oldest waiting triggers are dropped.
  const int kPosted = CEventManager::kMaxPendingNamedTriggers + 6;
  for (int i = 0; i < kPosted; ++i) {
    engine_.PostStringEvent("Missing", std::to_string(i).c_str());
  }
  CEventQueue& incoming = engine_.GetIncomingQueue();
  for (int frame = 0; frame < 2; ++frame) {
    engine_.FrameStep(17.0f);
    // 1030 triggers are posted and 1024 may stay. The second frame must not drop any more, as the
    // number is then already within the bound.
    EXPECT_EQ(incoming.GetCount(), CEventManager::kMaxPendingNamedTriggers);
  }
  // The six oldest, "0" to "5", were dropped, so "6" is now at the head and the order of the rest
  // is unchanged.
  EXPECT_STREQ(incoming.Pop()->GetText(), "6");
}

TEST(EventManagerTest, KindNamesAndLookUps) {
  CTestEngine engine;
  EXPECT_STREQ(engine.GetKindName(0), "World start");
  EXPECT_STREQ(engine.GetKindName(16), "Object's motion completion");
  EXPECT_STREQ(engine.GetKindName(21), "Load completion");
  EXPECT_EQ(engine.GetKindName(22), nullptr);

  CEvent* unnamed = engine.AddEvent(kEventManual);
  CEvent* first = engine.AddEvent(kEventManual);
  first->SetName("Open Door");
  CEvent* second = engine.AddEvent(kEventManual);
  second->SetName("open door");
  // Both names match when case is ignored, and the earlier event in the list wins.
  EXPECT_EQ(engine.FindEvent("OPEN DOOR"), first);
  EXPECT_EQ(engine.FindEvent(nullptr), nullptr);
  EXPECT_EQ(engine.FindEvent(""), nullptr);
  EXPECT_NE(unnamed->GetId(), first->GetId());

  CActionCatalogue catalogue;
  RegisterActionTypes(&catalogue);
  // The counter is read before it is incremented and is shared by all events of the engine, so the
  // two actions get 40 and 41 although they belong to different events.
  engine.SetNextActionId(40);
  CAction* a = first->AddAction(catalogue.FindActionType(kActionSystemBeep));
  CAction* b = second->AddAction(catalogue.FindActionType(kActionSystemBeep));
  EXPECT_EQ(a->GetId(), 40);
  EXPECT_EQ(b->GetId(), 41);
  EXPECT_EQ(engine.FindActionById(41), b);
  EXPECT_EQ(engine.FindActionById(42), nullptr);

  // An event moved out of the list keeps its actions and follows its new manager.
  std::unique_ptr<CEvent> moved = engine.RemoveEventLink(second);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(engine.FindEvent("open door"), first);
  CTestEngine other;
  other.AppendEvent(std::move(moved));
  EXPECT_EQ(b->GetManager(), &other);
  EXPECT_EQ(other.FindActionById(41), b);
  // The event is still alive, owned by the other engine, so the pointer may be passed; it is
  // simply not in this list any more.
  EXPECT_EQ(engine.RemoveEventLink(second), nullptr);
}

TEST(EventManagerTest, RenamingAndRemovingEventsRewritesEventActions) {
  CTestEngine engine;
  CActionCatalogue catalogue;
  RegisterActionTypes(&catalogue);
  CEvent* target = engine.AddEvent(kEventManual);
  target->SetName("Door");
  CEvent* user = engine.AddEvent(kEventManual);
  // The six action types whose text arguments are taken as event names. The play-sound action
  // below has the same text, but there it is not an event's name.
  const int32_t kEventTypes[] = {11, 12, 13, 14, 15, 38};
  for (int32_t type : kEventTypes) {
    CAction* action = user->AddAction(catalogue.FindActionType(type));
    action->AddArgument("Door", kArgumentText, true);
    action->AddArgument("Window", kArgumentText, true);
  }
  CAction* sound = user->AddAction(catalogue.FindActionType(kActionPlaySound));
  sound->AddArgument("Door", kArgumentText, true);

  const auto texts = [&] {
    std::vector<std::string> all;
    for (const CAction* action : user->GetActions().Items<CAction>()) {
      std::string line;
      for (const CActionArgument* arg : action->GetArguments().Items<CActionArgument>()) {
        line += std::string(arg->GetText()) + ";";
      }
      all.push_back(line);
    }
    return all;
  };
  // Renaming the event itself is enough: SetName carries the new name into the arguments that
  // refer to it.
  target->SetName("Gate");
  std::vector<std::string> expected(6, "Gate;Window;");
  expected.push_back("Door;");
  EXPECT_EQ(texts(), expected);

  // Only the argument with the event's name goes. The actions stay, with "Window" as their one
  // argument, and the sound action keeps "Door".
  engine.RemoveEvent(target);
  expected.assign(6, "Window;");
  expected.push_back("Door;");
  EXPECT_EQ(texts(), expected);
  EXPECT_EQ(engine.FindEvent("Gate"), nullptr);
  EXPECT_EQ(engine.GetEvents().GetCount(), 1);
}

// Renames given all at once end as the same renames given one at a time do: chains,
// swaps through a spare name, a name kept, a name nobody uses, and arguments of actions
// that name no event, left alone.
TEST(EventManagerTest, RenamesTogetherEndAsRenamesOneByOne) {
  using Renames = std::vector<std::pair<std::string, std::string>>;
  // Each rename works on the result of the one before. In the first case A becomes B and then C;
  // in the second A and B change places through T; in the fourth every A and Z ends as Y.
  const Renames cases[] = {
      {{"A", "B"}, {"B", "C"}}, {{"A", "T"}, {"B", "A"}, {"T", "B"}},
      {{"A", "A"}, {"C", "A"}}, {{"Z", "A"}, {"A", "Z"}, {"Z", "Y"}},
      {{"Nobody", "A"}},
  };
  CActionCatalogue catalogue;
  RegisterActionTypes(&catalogue);
  // "A" occurs twice, so one rename has to move several arguments together. The sound actions hold
  // the same texts and must come out unchanged.
  const auto make = [&](CTestEngine& engine) {
    CEvent* user = engine.AddEvent(kEventManual);
    for (const char* text : {"A", "B", "C", "A", "Y", "Z"}) {
      engine.AddEvent(kEventManual)
          ->AddAction(catalogue.FindActionType(11))
          ->AddArgument(text, kArgumentText, true);
      user->AddAction(catalogue.FindActionType(kActionPlaySound))
          ->AddArgument(text, kArgumentText, true);
    }
  };
  const auto texts = [](CTestEngine& engine) {
    std::vector<std::string> all;
    for (const CEvent* event : engine.GetEvents().Items<CEvent>())
      for (const CAction* action : event->GetActions().Items<CAction>())
        for (const CActionArgument* arg : action->GetArguments().Items<CActionArgument>())
          all.push_back(arg->GetText());
    return all;
  };
  for (const Renames& renames : cases) {
    CTestEngine one_by_one, together;
    make(one_by_one);
    make(together);
    for (const auto& [from, to] : renames)
      one_by_one.RenameEventReferences(from.c_str(), to.c_str());
    together.RenameEventReferences(renames);
    // The expected result is the single-rename call applied in turn, so the two overloads are held
    // to each other and not to a written list.
    EXPECT_EQ(texts(together), texts(one_by_one))
        << renames.size() << " renames from " << renames[0].first;
  }
}

// A handler that records what it was called with.
std::vector<std::string>* g_handled = nullptr;
// Handlers are plain functions without state of their own, so the values go out through g_handled,
// which must point to a vector before anything is dispatched. The cast holds because the test
// passes only texts and an object's name.
void RecordHandler(CEvent* event, CEventManager* engine, const void* value, void* target) {
  g_handled->push_back(value ? static_cast<const char*>(value) : "(null)");
}
// Types other than the send-message one get a null handler; running an action of such a type must
// do nothing.
ActionHandler HandlerFor(int32_t type_id) {
  return type_id == kActionSendMessage ? &RecordHandler : nullptr;
}

TEST(EventManagerTest, FiringRunsTheTopLevelActionsWithTheirValues) {
  std::vector<std::string> handled;
  g_handled = &handled;
  CTestEngine engine;
  engine.AddNode("Box");
  CActionCatalogue catalogue;
  RegisterActionTypes(&catalogue, &HandlerFor);
  CEvent* click = engine.AddEvent(kEventLeftClickOnObject);
  const CActionType* send = catalogue.FindActionType(kActionSendMessage);
  click->AddAction(send);  // no arguments: once, without a value
  CAction* with_args = click->AddAction(send);
  with_args->AddArgument("one", kArgumentText, true);
  with_args->AddArgument("two", kArgumentText, true);
  // With the subject in use and no arguments the handler is called once, with "Box", and not a
  // second time without a value.
  click->AddAction(send)->SetUseSubject(1);
  CAction* step = click->AddAction(send);  // a sequence step: not run on firing
  // A sequence parent makes this a step of a sequence, which is run by its sequence action and not
  // by the firing event.
  step->SetSequenceParentId(5);
  step->AddArgument("step", kArgumentText, true);
  click->AddAction(catalogue.FindActionType(kActionSystemBeep));  // no handler

  engine.Dispatch(*Click(engine.FindNodeByName("Box"), kButtonLeft));
  EXPECT_EQ(handled, (std::vector<std::string>{"(null)", "one", "two", "Box"}));
  // The vector is local to this test, so the pointer must not outlive it.
  g_handled = nullptr;
}

// An action that changes the event list while its event fires, by its argument: "event X"
// removes the event named X, "firing" its own event, "next action" the action after it,
// "timer X" adds a watched timer named X that is not due (its memory may take the place
// of an event just removed).
void ChangeEvents(CEvent* event, CEventManager* manager, const void* value, void* target) {
  // The handler works only for actions fired by a test engine, as it needs Watch for the timers it
  // adds.
  auto* engine = static_cast<CTestEngine*>(manager);
  const std::string what = value ? static_cast<const char*>(value) : "";
  if (what == "firing") {
    engine->RemoveEvent(event);
  } else if (what == "next action") {
    // The running action arrives as the target, and the action linked after it is the one removed.
    event->RemoveAction(static_cast<CAction*>(static_cast<CAction*>(target)->GetNext()));
  } else if (what.starts_with("event ")) {
    // Both prefixes are six characters long with the space, so substr(6) turns "event B" into "B"
    // and "timer X" into "X".
    engine->RemoveEvent(engine->FindEvent(what.substr(6).c_str()));
  } else if (what.starts_with("timer ")) {
    CEvent* timer = engine->AddEvent(kEventTimer);
    timer->SetName(what.substr(6).c_str());
    // A million milliseconds against frames of 17: the new timer cannot come due within the two
    // frames of the test.
    timer->SetTimerInterval(1e6f);
    engine->Watch(timer);
  }
}

// A running world with watched events.
struct WatchedWorld {
  WatchedWorld() { engine.StartStop(/*start=*/true); }
  // Watching adds the recording action at the end of the event. A case that needs its own action
  // in front of it passes false and watches later.
  CEvent* Add(int32_t kind, const char* name, bool watch = true) {
    CEvent* event = engine.AddEvent(kind);
    event->SetName(name);
    if (watch) engine.Watch(event);
    return event;
  }
  CTestEngine engine;
};

TEST(EventRemovalTest, ActionsRemoveEventsAndActionsWhileTheyFire) {
  struct Case {
    const char* name;
    std::function<void(WatchedWorld&, const CActionType*)> setup;
    // fired lists the events recorded in the first frame, left the events still in the list after
    // it.
    std::vector<std::string> fired;
    std::vector<std::string> left;
  };
  const auto change = [](CEvent* event, const CActionType* type,
                         std::initializer_list<const char*> arguments) {
    CAction* action = event->AddAction(type);
    for (const char* argument : arguments) action->AddArgument(argument, kArgumentText, true);
  };
  const Case kCases[] = {
      {"the next event",
       [&](WatchedWorld& t, const CActionType* type) {
         // A comes first in the list and removes B while the step record is being dispatched. The
         // walk must go on to C instead of stopping or following B.
         change(t.Add(kEventWorldStep, "A"), type, {"event B"});
         t.Add(kEventWorldStep, "B");
         t.Add(kEventWorldStep, "C");
       },
       {"A", "C"},
       {"A", "C"}},
      {"the firing event, before its other actions",
       [&](WatchedWorld& t, const CActionType* type) {
         // The recording action stands behind the one that removes A, so A is not recorded. The
         // second argument of the running action is still handled, which is why the timer X is in
         // the list afterwards.
         CEvent* a = t.Add(kEventWorldStep, "A", /*watch=*/false);
         change(a, type, {"firing", "timer X"});
         t.engine.Watch(a);
         t.Add(kEventWorldStep, "B");
       },
       {"B"},
       {"B", "X"}},
      {"the next action of the firing event",
       [&](WatchedWorld& t, const CActionType* type) {
         // A is watched twice, with the removing action between the two recorders. The second
         // recorder is removed before its turn, so A appears once instead of twice.
         CEvent* a = t.Add(kEventWorldStep, "A");
         change(a, type, {"next action"});
         t.engine.Watch(a);
         t.Add(kEventWorldStep, "B");
       },
       {"A", "B"},
       {"A", "B"}},
      {"a timer whose record waits in the frame queue",
       [&](WatchedWorld& t, const CActionType* type) {
         // The timer is due at once, so its record is already queued when R removes it. The new
         // timer may get the same memory, and a record left behind would then fire the wrong
         // event.
         t.Add(kEventTimer, "T")->SetTimerInterval(0.0f);
         change(t.Add(kEventManual, "R", /*watch=*/false), type, {"event T", "timer New"});
         t.engine.PostStringEvent("R", nullptr);  // dispatched before the timer's record
       },
       {},
       {"R", "New"}},
      {"a triggered event, outside a dispatch",
       [&](WatchedWorld& t, const CActionType* type) {
         // Here the trigger waits in the incoming queue and no dispatch is running. Removing the
         // event must take the record along, and the event added next must not inherit it.
         CEvent* gone = t.Add(kEventManual, "Gone");
         t.engine.PostTriggerEvent(gone, nullptr);
         t.engine.RemoveEvent(gone);
         t.Add(kEventManual, "New");
       },
       {},
       {"New"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WatchedWorld t;
    // The type is made here and not taken from a catalogue, so that its handler is ChangeEvents.
    CActionType type(-3, "Change events", &ChangeEvents);
    c.setup(t, &type);
    t.engine.FrameStep(17.0f);
    EXPECT_EQ(FiredNames(t.engine), c.fired);
    std::vector<std::string> left;
    for (const CEvent* event : t.engine.GetEvents().Items<CEvent>()) {
      left.push_back(event->GetName());
    }
    EXPECT_EQ(left, c.left);
    t.engine.FrameStep(17.0f);  // nothing removed fires later either
    // Looks at the firings of both frames: a name that is no longer in the list would mean that a
    // removed event fired.
    for (const CFiring& firing : t.engine.firings) {
      EXPECT_NE(std::find(left.begin(), left.end(), firing.name), left.end()) << firing.name;
    }
  }
}

}  // namespace
}  // namespace plenar
