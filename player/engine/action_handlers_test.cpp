#include "player/engine/action_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/behaviour/action.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/event.h"
#include "player/behaviour/particle_system.h"
#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/scene/background.h"
#include "player/scene/property.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "Box" at 1 2 3 } chunk MMOV { i32 10 0 } end }
object DMMY parent 2 { chunk NODE { node "Ball" } chunk MMOV { i32 11 0 } end }
)";

class CTraceLines : public CActionTrace {
 public:
  void Report(const CAction&, std::string_view effect) override { lines.emplace_back(effect); }
  std::vector<std::string> lines;
};

// An engine with the scene, an event "Go" that runs the actions under test and an event
// "Other" for the event actions.
class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = testing::LoadEngine(kScene);
    engine_->SetActionTrace(&trace_);
    go_ = engine_->AddEvent(kEventManual);
    go_->SetName("Go");
    other_ = engine_->AddEvent(kEventManual);
    other_->SetName("Other");
  }
  // The engine stops its world when it goes, after the trace: it must not report there.
  void TearDown() override { engine_->SetActionTrace(nullptr); }
  CAction* Add(int32_t type, std::vector<const char*> names = {}) {
    CAction* action = go_->AddAction(engine_->FindActionType(type));
    for (const char* name : names) action->AddArgument(name, kArgumentText, true);
    return action;
  }
  // Runs the action as its event's firing does and returns the trace lines it made.
  std::vector<std::string> Run(CAction* action) {
    trace_.lines.clear();
    engine_->RunAction(go_, action, nullptr, nullptr, true);
    return trace_.lines;
  }

  std::unique_ptr<CHeadlessEngine> engine_;
  CTraceLines trace_;
  CEvent* go_ = nullptr;
  CEvent* other_ = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(HandlerTest, EventActions) {
  EXPECT_EQ(Run(Add(kActionTriggerEvent, {"Go"})), Lines{"none"});  // its own event
  EXPECT_EQ(Run(Add(kActionTriggerEvent, {"other", "Ghost"})),
            (Lines{"trigger \"Other\"", "none"}));
  EXPECT_EQ(engine_->GetIncomingQueue().GetCount(), 1);
  EXPECT_EQ(Run(Add(kActionDeactivateEvent, {"Other"})), Lines{"deactivate \"Other\""});
  EXPECT_TRUE(other_->IsActive());  // applied at the end of the frame step
  EXPECT_EQ(other_->GetPendingActivation(), 2);
  EXPECT_EQ(Run(Add(kActionToggleEventActivation, {"Other"})), Lines{"active \"Other\" 0"});
  // The running event is active, the named one not: they change places.
  EXPECT_EQ(Run(Add(kActionSwapEventActivation, {"Other"})), Lines{"swap \"Go\" 0 \"Other\" 1"});
  other_->MarkFired();
  EXPECT_EQ(Run(Add(kActionResetEvent, {"Other"})), Lines{"reset \"Other\""});
  EXPECT_FALSE(other_->IsFired());
}

TEST_F(HandlerTest, RenderActions) {
  CAction* background = Add(kActionSetBackground);
  auto& colour = static_cast<CSetBackgroundAction*>(background)->params;
  colour.red = 1.0f;
  colour.green = 0.5f;
  colour.blue = 0.0f;
  EXPECT_EQ(Run(background), Lines{"background FF8000"});
  ASSERT_NE(engine_->GetContentRoot()->GetBackgroundImage(), nullptr);
  EXPECT_EQ(engine_->GetContentRoot()->GetBackgroundImage()->GetColour(), 0xFF8000u);

  CAction* hide = Add(kActionHideObject, {"Box", "Nothing"});
  EXPECT_EQ(Run(hide), (Lines{"hide [\"Box\"]", "hide []"}));
  auto* box = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Box"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->GetHiddenByte());
  EXPECT_EQ(Run(Add(kActionUnhideObject, {"Box"})), Lines{"show [\"Box\"]"});
  EXPECT_FALSE(box->GetHiddenByte());

  CAction* filter = Add(kActionBilinearFilter);
  const uint8_t on = 1;
  filter->AddArgument(&on, kArgumentByte, true);
  EXPECT_EQ(Run(filter), Lines{"bilinear 1"});
  EXPECT_EQ(Run(Add(kActionSelectCamera, {"Box"})), Lines{"camera null"});
}

TEST_F(HandlerTest, ConnectionActionsStoreTheirRequests) {
  EXPECT_EQ(Run(Add(kActionLoadUrl, {"http://x/", "_blank"})),
            Lines{R"(url "http://x/" "_blank")"});
  EXPECT_EQ(engine_->TakePendingUrl(), "http://x/");
  EXPECT_EQ(engine_->TakePendingUrlTarget(), "_blank");
  EXPECT_EQ(Run(Add(kActionLoadObject, {"o.kvx"})), Lines{R"(object-url "o.kvx")"});
  EXPECT_EQ(Run(Add(kActionSendMessage, {"hi \"there\""})), Lines{R"(message "hi \"there\"")"});
  EXPECT_EQ(engine_->GetCalls().back(), "message hi \"there\"");
  EXPECT_EQ(Run(Add(kActionSendMessage)), Lines{"none"});
}

// The comparison against a constant or a second operand, by outcome mask.
TEST_F(HandlerTest, ConditionalComparesByMask) {
  CPropertyObject* box = engine_->GetRootNode()->FindByName("Box");
  const auto add_int = [&](int32_t id, int32_t value) {
    auto property = std::make_unique<CProperty>(kPropertyInt);
    property->SetId(id);
    property->SetCurrentInt(value);
    box->AddProperty(std::move(property));
  };
  add_int(9001, 3);
  add_int(9002, 5);
  add_int(9003, 3);
  struct Case {
    int32_t second;
    uint8_t mask;
    const char* effect;
  };
  for (const Case c : {Case{9002, 12, "condition 10 then"}, Case{9003, 12, "condition 1 else"},
                       Case{9003, 1, "condition 1 then"}, Case{0, 1, "condition 0 else"},
                       Case{-7, 2, "condition 0 else"}}) {
    SCOPED_TRACE(c.effect);
    auto* test = static_cast<CConditionalAction*>(Add(kActionConditionalTest));
    test->first_operand_id = 9001;
    test->second_operand_id = c.second;
    test->outcome_mask = c.mask;
    EXPECT_EQ(Run(test), Lines{c.effect});
  }
  auto* constant = static_cast<CConditionalAction*>(Add(kActionConditionalTest));
  constant->first_operand_id = 9001;
  const float two = 2.0f;
  int32_t bits = 0;
  std::memcpy(&bits, &two, 4);
  constant->constant = bits;
  constant->outcome_mask = 4;
  EXPECT_EQ(Run(constant), Lines{"condition 6 then"});
}

// Every stand-in reports its area and changes nothing.
TEST_F(HandlerTest, StandInsReportTheirArea) {
  struct Case {
    int32_t type;
    const char* effect;
  };
  for (const Case c :
       {Case{kActionAnimationPlay, "unavailable motion"},
        Case{kActionOldTranslation, "unavailable object-motion"},
        Case{kActionPlaySound, "unavailable sound"}, Case{kActionSystemBeep, "unavailable sound"},
        Case{kActionHotspotAlterEgo, "unavailable hotspot"}}) {
    EXPECT_EQ(Run(Add(c.type, {"Box"})), Lines{c.effect}) << c.type;
  }
  auto* box = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Box"));
  EXPECT_TRUE(box->GetAttachments().IsEmpty());
  EXPECT_FALSE(box->GetHiddenByte());
}

// The emission actions reach only an object bound to a particle system; the record's start
// byte chooses, and starting also sets the time scale back to 1.
TEST_F(HandlerTest, ParticleActionsStartAndStopTheBoundSystem) {
  auto* ball = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Ball"));
  ASSERT_NE(ball, nullptr);
  CParticleSystem system;
  // The object gets its own node back however the test ends.
  const std::unique_ptr<CNode, std::function<void(CNode*)>> own_node(
      ball->GetNode(), [ball](CNode* node) { ball->AttachNode(node); });
  ball->AttachNode(&system);
  system.SetParam14(0.25f);

  EXPECT_EQ(Run(Add(kActionStartParticles, {"Box", "Nothing", "Ball"})),
            (Lines{"none", "none", "particles start \"Ball\""}));
  EXPECT_TRUE(system.IsEmitting());
  EXPECT_EQ(system.GetParam14(), 1.0f);

  system.SetParam14(0.5f);
  EXPECT_EQ(Run(Add(kActionStopParticles, {"Ball", "Box"})),
            (Lines{"particles stop \"Ball\"", "none"}));
  EXPECT_FALSE(system.IsEmitting());
  EXPECT_EQ(system.GetParam14(), 0.5f);

  // A stop record whose start byte says start starts: the byte decides, not the type.
  CAction* flipped = Add(kActionStopParticles, {"Ball"});
  static_cast<CParticleEmissionAction*>(flipped)->params.start = 1;
  EXPECT_EQ(Run(flipped), Lines{"particles start \"Ball\""});
  EXPECT_TRUE(system.IsEmitting());
}

// The shared motion handler starts a controller on each named object and attaches it.
TEST_F(HandlerTest, MotionsStartOnTheNamedObjects) {
  EXPECT_EQ(Run(Add(kActionRotationXyz, {"Box"})), Lines{"motion 2 [\"Box\"]"});
  EXPECT_EQ(Run(Add(kActionNavigation, {"Nothing"})), Lines{"none"});
  auto* box = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Box"));
  ASSERT_EQ(box->GetAttachments().GetCount(), 1);
  CMotionController* controller = box->GetFirstAttachment()->motion;
  EXPECT_EQ(controller->GetKind(), kKindRotation);
  EXPECT_TRUE(controller->IsRunning());
  EXPECT_TRUE(engine_->GetMotionScheduler()->Contains(controller));
}

// "Stop..." removes the attachments of the listed action's controllers: the first per id
// and object, or every one with all-matches; it stops and releases each.
TEST_F(HandlerTest, StopRemovesTheFirstOrEveryMatchingAttachment) {
  class CRecordingController : public CMotionController {
   public:
    explicit CRecordingController(int* stops) : stops_(stops) { SetActionId(77); }
    void Stop() override { ++*stops_; }

   private:
    int* stops_;
  };
  auto* box = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Box"));
  ASSERT_NE(box, nullptr);
  for (const uint8_t all : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(all));
    int stops = 0;
    CRecordingController first(&stops), second(&stops), other(&stops);
    other.SetActionId(78);
    box->AddAttachment(&first);
    box->AddAttachment(&other);
    box->AddAttachment(&second);
    auto* stop = static_cast<CStopMotionAction*>(Add(kActionStopMotion, {"Box"}));
    stop->ids = {77};
    stop->all_matches = all;
    EXPECT_EQ(Run(stop), Lines{all ? "stop 2" : "stop 1"});
    EXPECT_EQ(stops, all ? 2 : 1);
    EXPECT_EQ(box->FindAttachment(&first), nullptr);
    EXPECT_EQ(box->FindAttachment(&second) != nullptr, all == 0);
    EXPECT_NE(box->FindAttachment(&other), nullptr);
    while (CTransformAttachment* a = box->GetFirstAttachment()) box->DeleteAttachment(a);
  }
}

// "Reset" gives a moved object back its stored position, its rotation, or both.
TEST_F(HandlerTest, ResetRestoresTheStoredTransform) {
  auto* box = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Box"));
  ASSERT_NE(box, nullptr);
  struct Case {
    uint8_t rotation;
    uint8_t position;
    float x_after;    // the translation's x; the stored one is 1, the moved one 5
    float m01_after;  // an element of the rotation; stored 0, moved 1
  };
  for (const Case c : {Case{1, 1, 1, 0}, Case{1, 0, 5, 0}, Case{0, 1, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.rotation) + std::to_string(c.position));
    CMatrix4x4 moved = box->GetTransform();
    moved.SetTranslation(5, 2, 3);
    *moved.ElementAt(0, 1) = 1.0f;
    box->SetTransform(moved);
    auto* reset = static_cast<CResetAction*>(Add(kActionReset, {"Box"}));
    reset->params.reset_rotation = c.rotation;
    reset->params.reset_position = c.position;
    EXPECT_EQ(Run(reset), Lines{"reset [\"Box\"]"});
    EXPECT_EQ(box->GetTransform().GetTranslation().x, c.x_after);
    EXPECT_EQ(*box->GetTransform().ElementAt(0, 1), c.m01_after);
  }
  EXPECT_EQ(Run(Add(kActionReset, {"Nothing"})), Lines{"reset []"});
}

TEST_F(HandlerTest, SequencesStopByIdAndScriptsReachTheHost) {
  CAction* sequence = Add(kActionSequence);
  CAction* step = Add(kActionSendMessage, {"step"});
  step->SetSequenceParentId(sequence->GetId());
  step->SetWait(1);
  EXPECT_EQ(Run(sequence), (Lines{"sequence start", "message \"step\""}));
  auto* stop = static_cast<CStopSequenceAction*>(Add(kActionStopSequence));
  stop->params.ids = {sequence->GetId() + 100, sequence->GetId()};
  EXPECT_EQ(Run(stop), Lines{"stop-sequence [" + std::to_string(sequence->GetId()) + "]"});
  EXPECT_EQ(Run(stop), Lines{"stop-sequence []"});  // already finished
}

// The world actions on a world the loader knows, whose download the headless engine's
// table does not serve: the request is queued and refused by the host.
TEST_F(HandlerTest, WorldActions) {
  CWorld* world = engine_->GetWorldLoader()->NewWorld();
  const std::string name = world->GetName();
  EXPECT_EQ(Run(Add(kActionLoadWorld, {name.c_str(), "Ghost"})),
            (Lines{"load-world \"" + name + "\" queued", "none"}));
  EXPECT_EQ(Run(Add(kActionWorldVisibility, {name.c_str()})), Lines{"show-world \"" + name + "\""});
  EXPECT_EQ(Run(Add(kActionUnloadWorld, {name.c_str()})), Lines{"unload-world \"" + name + "\""});
}

// "Unload World" of the world whose event is firing: the rest of the event's run finds
// the event gone and stops.
TEST_F(HandlerTest, AnActionRemovingTheFiringEventEndsTheRun) {
  CActionType remove(-9, "Remove", [](CEvent* event, CEventManager* engine, const void*, void*) {
    engine->RemoveEvent(event);
  });
  CAction* delayed = Add(kActionSendMessage, {"late"});
  delayed->SetDelay(10);
  go_->AddAction(&remove);
  Add(kActionSendMessage, {"after"});
  engine_->PostTriggerEvent(go_, nullptr);
  engine_->StartStop(true, false);
  engine_->PostTriggerEvent(engine_->FindEvent("Go"), nullptr);
  trace_.lines.clear();
  engine_->GetIncomingQueue().MoveAllTo(engine_->GetFrameQueue());
  engine_->ProcessFrame();
  EXPECT_EQ(trace_.lines, Lines{"deferred 10"});
  EXPECT_EQ(engine_->FindEvent("Go"), nullptr);
  EXPECT_EQ(engine_->GetDeferredCount(), 0u);
}

}  // namespace
}  // namespace plenar
