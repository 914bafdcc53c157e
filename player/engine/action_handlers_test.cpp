#include "player/engine/action_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/media/media_test_files.h"
#include "player/behaviour/action.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/compound_controller.h"
#include "player/behaviour/event.h"
#include "player/behaviour/particle_node.h"
#include "player/behaviour/particle_pool.h"
#include "player/behaviour/particle_system.h"
#include "player/behaviour/posted_event.h"
#include "player/engine/content_root.h"
#include "player/engine/embedded_file.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/render_view.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/scene/background.h"
#include "player/scene/camera_node.h"
#include "player/scene/property.h"
#include "player/scene/property_object.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/sound_payload_writer.h"
#include "testing/wav_io/wav_io.h"

namespace plenar {
namespace {

const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "Box" at 1 2 3 } chunk MMOV { i32 10 0 } end }
object DMMY parent 2 { chunk NODE { node "Ball" } chunk MMOV { i32 11 0 } end }
object CMRA parent 2 { chunk NODE { node "Eye" at 0 0 5 } chunk MMOV { i32 12 0 } end }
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
  // A conditional comparing the property of the id with a float constant.
  CConditionalAction* AddConstantTest(int32_t first_id, float constant, uint8_t mask) {
    auto* test = static_cast<CConditionalAction*>(Add(kActionConditionalTest));
    test->first_operand_id = first_id;
    int32_t bits = 0;
    std::memcpy(&bits, &constant, 4);
    test->constant = bits;
    test->outcome_mask = mask;
    return test;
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
  EXPECT_EQ(Run(AddConstantTest(9001, 2.0f, 4)), Lines{"condition 6 then"});
}

// The operand look-up as one walk of everything: the tree (the last object visited wins),
// then the events, the sounds and the embedded files (the first holder wins).
CProperty* WalkById(CEngine* engine, int32_t id) {
  struct Search {
    int32_t id;
    CProperty* found = nullptr;
  } search{id};
  if (CPropertyObject* root = engine->GetRootNode()) {
    root->VisitTree(
        [](CPropertyObject* object, void* argument, intptr_t) -> int32_t {
          auto* s = static_cast<Search*>(argument);
          if (CProperty* p = object->CPropertyList::FindById(s->id)) s->found = p;
          return 0;
        },
        &search, 0);
  }
  if (search.found) return search.found;
  for (CEvent* event : engine->GetEvents().Items<CEvent>())
    if (CProperty* p = event->FindById(id)) return p;
  if (CSoundManager* sounds = engine->GetSoundManager())
    for (CSoundObject* sound : sounds->sounds().Items<CSoundObject>())
      if (CProperty* p = sound->FindById(id)) return p;
  if (CEmbeddedFileList* files = engine->GetEmbeddedFiles())
    for (CEmbeddedFile* file : files->Items<CEmbeddedFile>())
      if (CProperty* p = file->FindById(id)) return p;
  return nullptr;
}

CProperty* AddIntProperty(CPropertyList* list, const char* name, int32_t id, int32_t value) {
  auto property = std::make_unique<CProperty>(kPropertyInt);
  property->SetName(name);
  property->SetId(id);
  property->SetCurrentInt(value);
  return list->AddProperty(std::move(property));
}

// Operands are found through an index; every way a property's id or membership changes
// between two runs gives the answer a walk of everything gives, the "last object visited"
// rule of the tree included.
TEST_F(HandlerTest, ConditionalOperandsFollowEveryPropertyEdit) {
  CPropertyObject* root = engine_->GetRootNode();
  CPropertyObject* box = root->FindByName("Box");
  CPropertyObject* ball = root->FindByName("Ball");
  ASSERT_TRUE(box && ball);
  CProperty* p = AddIntProperty(box, "P", 9101, 1);
  CProperty* q = nullptr;
  auto* late = new CTransformObject(engine_.get());
  late->SetName("Late");
  auto* set = new CNodeSet(engine_.get());
  CEvent* extra = nullptr;
  CSoundObject* sound = nullptr;
  CPropertyList loose;
  CConditionalAction* test = AddConstantTest(9101, 0.5f, 4);

  struct Edit {
    const char* name;
    std::function<void()> apply;
    int32_t id;  // the id the edit is about
    bool found;  // whether something holds it afterwards
  };
  const Edit kEdits[] = {
      {"a later object gains the id", [&] { q = AddIntProperty(ball, "Q", 9101, 2); }, 9101, true},
      {"the property is renamed", [&] { q->SetName("Q2"); }, 9101, true},
      {"its id changes", [&] { q->SetId(9102); }, 9102, true},
      {"an earlier object takes that id too", [&] { p->SetId(9102); }, 9102, true},
      {"the later holder is removed", [&] { ball->RemoveProperty(q); }, 9102, true},
      {"a property of the same name replaces it",
       [&] {
         auto replacement = std::make_unique<CProperty>(kPropertyInt);
         replacement->SetName("P");
         replacement->SetId(9101);
         p = box->ReplaceProperty(std::move(replacement));
       },
       9102, false},
      {"a new object linked last holds the id",
       [&] {
         AddIntProperty(late, "L", 9101, 3);
         late->AddChild(root);
       },
       9101, true},
      {"an earlier object moves to the end", [&] { box->AddChild(root); }, 9101, true},
      {"that object leaves the tree", [&] { box->Disconnect(); }, 9101, true},
      {"and comes back", [&] { box->AddChild(root); }, 9101, true},
      {"an empty node set is linked last", [&] { set->AddChild(root); }, 9101, true},
      {"the set visits an earlier object again", [&] { set->AddMember(late); }, 9101, true},
      {"the set lets the object go", [&] { set->RemoveMember(late); }, 9101, true},
      {"an object leaves the tree and is deleted",
       [&] {
         late->Disconnect();
         delete late;
       },
       9101, true},
      {"an event holds an id the tree does not",
       [&] {
         extra = engine_->AddEvent(kEventManual);
         AddIntProperty(extra, "E", 9103, 4);
       },
       9103, true},
      {"the event is removed", [&] { engine_->RemoveEvent(extra); }, 9103, false},
      {"a sound holds an id",
       [&] {
         sound = new CSoundObject();
         AddIntProperty(sound, "S", 9104, 5);
         engine_->GetSoundManager()->AddSound(sound);
       },
       9104, true},
      {"the sound is removed", [&] { engine_->GetSoundManager()->RemoveSound(sound); }, 9104,
       false},
      {"properties are handed to a listed event",
       [&] {
         AddIntProperty(&loose, "M", 9105, 6);
         loose.MovePropertiesTo(engine_->AddEvent(kEventManual));
       },
       9105, true},
  };
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.name);
    Run(test);  // the index is made before the edit
    edit.apply();
    EXPECT_EQ(engine_->FindObjectById(edit.id) != nullptr, edit.found);
    for (int32_t id : {9101, 9102, 9103, 9104, 9105, 4242})
      EXPECT_EQ(engine_->FindObjectById(id), WalkById(engine_.get(), id)) << id;
    // The run compares the holder the walk finds: the holders' values tell them apart.
    CProperty* holder = WalkById(engine_.get(), 9101);
    int32_t value = 0;
    const bool then = holder && holder->GetCurrentInt(&value) && value > 0;
    const Lines lines = Run(test);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(then ? " then" : " else")) << lines[0];
  }
}

// A conditional that runs every frame visits no property while nothing changes, and one
// walk's worth after a change.
TEST_F(HandlerTest, ConditionalRunsVisitNoPropertyBetweenChanges) {
  CPropertyObject* box = engine_->GetRootNode()->FindByName("Box");
  for (int i = 0; i < 200; ++i) AddIntProperty(box, nullptr, 9200 + i, i);
  for (int i = 0; i < 50; ++i)
    AddIntProperty(engine_->AddEvent(kEventManual), nullptr, 9500 + i, i);
  auto* test = static_cast<CConditionalAction*>(Add(kActionConditionalTest));
  test->first_operand_id = 9210;
  test->second_operand_id = 9510;
  Run(test);
  const uint64_t after_first = engine_->GetPropertyIndexVisited();
  for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(Run(test), Lines{"condition 1 then"});
  EXPECT_EQ(engine_->GetPropertyIndexVisited(), after_first);

  // One edit costs at most one walk, however many runs follow it.
  uint64_t all = 0;
  for (CPropertyObject* o = engine_->GetRootNode(); o; o = o->NextInTree(engine_->GetRootNode()))
    for (CProperty* p = o->CPropertyList::first(); p; p = p->next()) ++all;
  for (CEvent* event : engine_->GetEvents().Items<CEvent>())
    for (CProperty* p = event->first(); p; p = p->next()) ++all;
  box->CPropertyList::FindById(9210)->SetId(9999);
  for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(Run(test), Lines{"condition 0 else"});
  EXPECT_LE(engine_->GetPropertyIndexVisited() - after_first, all);
}

// The particle node's emission controllers of the scheduler.
std::vector<CParticleEmissionController*> EmissionControllers(CEngine* engine) {
  std::vector<CParticleEmissionController*> out;
  for (auto* e = engine->GetMotionScheduler()->FirstOfKind(kKindParticleEmission); e;
       e = static_cast<CMotionKindEntry*>(e->GetNext()))
    out.push_back(dynamic_cast<CParticleEmissionController*>(e->controller));
  return out;
}

// The emission actions reach only an object bound to a particle system; the record's start
// byte chooses, and starting also sets the time scale back to 1. A particle node gets an
// emission controller while it emits.
TEST_F(HandlerTest, ParticleActionsStartAndStopTheBoundSystem) {
  auto* ball = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Ball"));
  ASSERT_NE(ball, nullptr);
  CParticleNode system;
  system.SetEngine(engine_.get());
  // The object gets its own node back however the test ends.
  const std::unique_ptr<CNode, std::function<void(CNode*)>> own_node(
      ball->GetNode(), [ball](CNode* node) { ball->AttachNode(node); });
  ball->AttachNode(&system);
  system.SetParam14(0.25f);

  EXPECT_EQ(Run(Add(kActionStartParticles, {"Box", "Nothing", "Ball"})),
            (Lines{"none", "none", "particles start \"Ball\""}));
  EXPECT_TRUE(system.IsEmitting());
  EXPECT_EQ(system.GetParam14(), 1.0f);
  std::vector<CParticleEmissionController*> running = EmissionControllers(engine_.get());
  ASSERT_EQ(running.size(), 1u);
  ASSERT_NE(running[0], nullptr);
  EXPECT_EQ(running[0]->GetTarget(), &system);
  EXPECT_TRUE(running[0]->IsRunning());

  system.SetParam14(0.5f);
  EXPECT_EQ(Run(Add(kActionStopParticles, {"Ball", "Box"})),
            (Lines{"particles stop \"Ball\"", "none"}));
  EXPECT_FALSE(system.IsEmitting());
  EXPECT_EQ(system.GetParam14(), 0.5f);
  EXPECT_TRUE(EmissionControllers(engine_.get()).empty());

  // A stop record whose start byte says start starts: the byte decides, not the type.
  CAction* flipped = Add(kActionStopParticles, {"Ball"});
  static_cast<CParticleEmissionAction*>(flipped)->params.start = 1;
  EXPECT_EQ(Run(flipped), Lines{"particles start \"Ball\""});
  EXPECT_TRUE(system.IsEmitting());
}

// The particle nodes of an engine take their particles from its one pool, which bounds
// them together.
TEST_F(HandlerTest, ParticleNodesOfAnEngineShareItsPool) {
  CParticleNode a, b;
  for (CParticleNode* node : {&a, &b}) {
    node->SetEngine(engine_.get());
    node->SetParam9(1e9f);
    node->StartEmission();
    node->SetNow(1000);
    node->Update();
    node->SetNow(4000);
    node->Update();
    EXPECT_EQ(node->GetParticlePool(), engine_->GetParticlePool());
  }
  EXPECT_EQ(engine_->GetParticlePool()->live(),
            int64_t{a.GetParticleCount()} + b.GetParticleCount());
  EXPECT_LE(engine_->GetParticlePool()->live(), CParticlePool::kMaxLiveParticles);

  // A plain system bound to an object takes the engine's pool when an action starts it.
  auto* ball = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Ball"));
  ASSERT_NE(ball, nullptr);
  CParticleSystem plain;
  const std::unique_ptr<CNode, std::function<void(CNode*)>> own_node(
      ball->GetNode(), [ball](CNode* node) { ball->AttachNode(node); });
  ball->AttachNode(&plain);
  EXPECT_EQ(Run(Add(kActionStartParticles, {"Ball"})), Lines{"particles start \"Ball\""});
  EXPECT_EQ(plain.GetParticlePool(), engine_->GetParticlePool());
}

// The shared motion handler starts a controller on each named object and attaches it.
TEST_F(HandlerTest, MotionsStartOnTheNamedObjects) {
  EXPECT_EQ(Run(Add(kActionRotationXyz, {"Box"})), Lines{"motion 2 [\"Box\"]"});
  EXPECT_EQ(Run(Add(kActionNavigation, {"Nothing"})), Lines{"none"});
  auto* box = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Box"));
  ASSERT_EQ(box->GetAttachments().GetCount(), 1);
  CMotionController* controller = box->GetFirstAttachment()->GetMotion();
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
    box->AddAttachment(first.GetHandle());
    box->AddAttachment(other.GetHandle());
    box->AddAttachment(second.GetHandle());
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

// A camera's reset position reaches its world transform at once, and running navigation
// starts over; a reset of rotation alone leaves navigation running on.
TEST_F(HandlerTest, ResetOfACameraRewindsNavigation) {
  auto* eye = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Eye"));
  ASSERT_NE(eye, nullptr);
  ASSERT_TRUE(eye->GetFlags() & kObjectCamera);
  auto* walk = new CNavigationController(engine_.get());
  walk->SetDuration(1000);
  engine_->GetMotionScheduler()->Add(walk);
  for (const uint8_t position : {0, 1}) {
    SCOPED_TRACE(position);
    walk->Start();
    walk->Update(0);
    walk->Update(250);
    ASSERT_GT(walk->GetElapsed(), 0.0f);
    CMatrix4x4 moved = eye->GetTransform();
    moved.SetTranslation(4, 0, 9);
    eye->SetTransform(moved);
    eye->SetWorldTransform(moved);
    CCameraNode* node = static_cast<CCameraObject*>(eye)->GetCameraNode();
    ASSERT_NE(node, nullptr);
    node->SetTurnValues(0.5f, 0.25f);
    node->SetWalkPosition({4, 0, 9});
    auto* reset = static_cast<CResetAction*>(Add(kActionReset, {"Eye"}));
    reset->params.reset_rotation = 1;
    reset->params.reset_position = position;
    EXPECT_EQ(Run(reset), Lines{"reset [\"Eye\"]"});
    EXPECT_EQ(eye->GetWorldTransform().GetTranslation().z, position ? 5.0f : 9.0f);
    EXPECT_EQ(walk->GetElapsed() == 0.0f, position == 1);
    // The camera walks on from where it was put back, unturned.
    EXPECT_EQ(node->GetWalkPosition().z, position ? 5.0f : 9.0f);
    EXPECT_EQ(node->GetTurn(), position ? 0.0f : 0.5f);
    EXPECT_EQ(node->GetLook(), position ? 0.0f : 0.25f);
  }
  engine_->GetMotionScheduler()->Remove(walk);
}

// Navigation started on a camera marks it, stores where it stands as its walk position,
// asks the next walking step to start there (the record's reset byte) and drops the motion
// its walk carried; a world stop takes the mark off.
TEST_F(HandlerTest, NavigationMarksTheCameraItWalks) {
  auto* eye = dynamic_cast<CCameraObject*>(engine_->GetRootNode()->FindByName("Eye"));
  ASSERT_NE(eye, nullptr);
  CCameraNode* node = eye->GetCameraNode();
  ASSERT_NE(node, nullptr);
  node->SetWalkPosition({7, 7, 7});
  node->GetWalkCollider().CollideWalker({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f, 1.0f);
  ASSERT_GT(node->GetWalkCollider().GetFallSpeed(), 0.0f);

  CAction* navigation = Add(kActionNavigation, {"Eye"});
  EXPECT_EQ(Run(navigation), Lines{"motion 16 [\"Eye\"]"});
  EXPECT_TRUE(node->IsNavigationTarget());
  EXPECT_EQ(node->GetWalkPosition().z, 5.0f);
  EXPECT_EQ(node->GetWalkPosition().x, 0.0f);
  EXPECT_TRUE(node->TakeResetFlag());
  EXPECT_FALSE(node->GetResetFlag());
  EXPECT_EQ(node->GetWalkCollider().GetFallSpeed(), 0.0f);

  // Only the views' cameras lose the mark at a world stop.
  CRenderView* view = engine_->GetFirstView();
  ASSERT_NE(view, nullptr);
  view->SetCamera(eye);
  engine_->StartStop(/*start=*/false, /*release_sound_manager=*/false);
  EXPECT_FALSE(node->IsNavigationTarget());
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
  engine_->StartStop(/*start=*/true, /*release_sound_manager=*/false);
  engine_->PostTriggerEvent(engine_->FindEvent("Go"), nullptr);
  trace_.lines.clear();
  engine_->GetIncomingQueue().MoveAllTo(engine_->GetFrameQueue());
  engine_->ProcessFrame();
  EXPECT_EQ(trace_.lines, Lines{"deferred 10"});
  EXPECT_EQ(engine_->FindEvent("Go"), nullptr);
  EXPECT_EQ(engine_->GetDeferredCount(), 0u);
}

// The sound actions on the simulated media control and a manual clock, with the world's
// sound list holding "bell" (500 ms) and a sound without a file.
class SoundHandlerTest : public HandlerTest {
 protected:
  void SetUp() override {
    media_ = platform::media::testing::InstallSimulatedMediaControl();
    tools::PcmAudio bell;
    bell.samples.assign(4000, 1000);  // 500 ms at 8000 Hz
    const std::string payload = testing::Hex(tools::WriteToBytes([&](CChunkStream& s) {
      tools::WriteSoundPayload(s, {.tag = MakeTag("7499"),
                                   .name = "bell",
                                   .stored_name = "b.wav",
                                   .body = tools::FormatWav(bell)});
    }));
    engine_ =
        testing::LoadEngine(std::string(kScene) + "object SMTN { chunk 7400 { chunk 7401 { hex " +
                            payload + "\n end } end } end }\n");
    engine_->SetActionTrace(&trace_);
    go_ = engine_->AddEvent(kEventManual);
    go_->SetName("Go");
    sounds_ = engine_->GetSoundManager();
    bell_ = sounds_->FindByName("bell");
    auto* silent = new CSoundObject;
    silent->SetNameDirect("silent");
    sounds_->AddSound(silent);
  }
  void TearDown() override {
    HandlerTest::TearDown();
    engine_.reset();
    platform::media::SetProcessMediaControl(nullptr);
  }
  CAction* AddPlay(const char* name, PlaySoundParams params) {
    auto* action = static_cast<CPlaySoundAction*>(Add(kActionPlaySound, {name}));
    action->params = params;
    return action;
  }

  platform::base::ManualClock clock_{0};
  platform::media::MediaControl* media_ = nullptr;
  CSoundManager* sounds_ = nullptr;
  CSoundObject* bell_ = nullptr;
};

// "Play sound" corrects an end that is not above the start or lies past the sound's end to
// the sound's length, keeps the correction in the record and hands the range, loop and
// repeat count to the sound, which plays in the next sound pass.
TEST_F(SoundHandlerTest, PlayCorrectsTheRangeAndQueuesTheSound) {
  ASSERT_NE(bell_, nullptr);
  struct Case {
    PlaySoundParams params;
    const char* effect;
    int32_t end;
  };
  for (const Case& c : {
           Case{{0, 1, 0, 0}, "play \"bell\" 0 500 0 1", 500},
           Case{{0, 1, 200, 100}, "play \"bell\" 200 500 0 1", 500},
           Case{{1, 3, 100, 900}, "play \"bell\" 100 500 1 3", 500},
           Case{{0, 2, 100, 300}, "play \"bell\" 100 300 0 2", 300},
       }) {
    auto* action = static_cast<CPlaySoundAction*>(AddPlay("BELL", c.params));
    EXPECT_EQ(Run(action), Lines{c.effect});
    EXPECT_EQ(action->params.end_ms, c.end) << c.effect;
    EXPECT_EQ(bell_->GetPlayFrom(), static_cast<uint32_t>(c.params.start_ms)) << c.effect;
    EXPECT_EQ(bell_->GetPlayTo(), static_cast<uint32_t>(c.end)) << c.effect;
    EXPECT_EQ(bell_->IsLooping(), c.params.loop != 0) << c.effect;
    EXPECT_EQ(bell_->GetRepeatCount(), c.params.repeat_count) << c.effect;
  }
  // The sound pass that opens the world's sounds keeps the range the last action set.
  EXPECT_FALSE(bell_->IsPlaying());
  engine_->ProcessSoundQueues();
  EXPECT_TRUE(bell_->IsPlaying());
  EXPECT_EQ(bell_->GetPlayFrom(), 100u);
  EXPECT_EQ(bell_->GetPlayTo(), 300u);
}

// Names that find no sound change nothing; a sound without a playable file reports so and
// is not queued.
TEST_F(SoundHandlerTest, MissingAndUnplayableSounds) {
  EXPECT_EQ(Run(AddPlay("ghost", {})), Lines{"none"});
  EXPECT_EQ(Run(Add(kActionStopSound, {"ghost"})), Lines{"none"});
  EXPECT_EQ(Run(AddPlay("Silent", {})), Lines{"play \"silent\" unavailable"});
  engine_->ProcessSoundQueues();
  EXPECT_FALSE(sounds_->FindByName("silent")->IsPlaying());
  EXPECT_FALSE(bell_->IsPlaying());
}

// "Stop sound" queues the stop; the sound pass stops the playing sound and posts its
// completion once.
TEST_F(SoundHandlerTest, StopEndsThePlayWithOneCompletion) {
  ASSERT_NE(bell_, nullptr);
  Run(AddPlay("bell", {}));
  engine_->ProcessSoundQueues();
  ASSERT_TRUE(bell_->IsPlaying());
  engine_->GetIncomingQueue().Clear();
  EXPECT_EQ(Run(Add(kActionStopSound, {"Bell"})), Lines{"stop \"bell\""});
  EXPECT_TRUE(bell_->IsPlaying());  // until the sound pass
  engine_->ProcessSoundQueues();
  EXPECT_FALSE(bell_->IsPlaying());
  clock_.Advance(1000);
  media_->Pump();
  engine_->ProcessSoundQueues();
  std::unique_ptr<CPostedEvent> record = engine_->GetIncomingQueue().Pop();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetCode(), 13);
  EXPECT_EQ(record->GetObject(), bell_);
  EXPECT_TRUE(engine_->GetIncomingQueue().IsEmpty());
}

// A motion timed by a sound lets go of it when the sound is deleted: the running one ends
// as with its sound, every one keeps the name for a sound of that name to come.
TEST_F(SoundHandlerTest, ADeletedSoundLeavesNoMotionHoldingIt) {
  ASSERT_NE(bell_, nullptr);
  // The objects get their own controllers.
  engine_->StartStop(/*start=*/true, /*release_sound_manager=*/false);
  auto* turn = static_cast<CMotionAction*>(Add(kActionRotationXyz, {"Box"}));
  ASSERT_NE(turn->controller, nullptr);
  turn->controller->SetSoundName("bell");
  turn->controller->SetSound(bell_);
  EXPECT_EQ(Run(turn), Lines{"motion 2 [\"Box\"]"});
  auto* box = dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName("Box"));
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->GetFirstAttachment(), nullptr);
  CMotionController* running = box->GetFirstAttachment()->GetMotion();
  ASSERT_EQ(running->GetSound(), bell_);
  ASSERT_TRUE(running->IsRunning());
  ASSERT_TRUE(engine_->RotateOverTime(box, 1, 0, 0, 1000, false, nullptr));
  CTransformController* own = engine_->GetNodeController(box, kKindRotation);
  own->SetSound(bell_);

  sounds_->RemoveSound(bell_);
  bell_ = nullptr;
  for (CMotionController* c : {running, turn->controller.get(),
                               static_cast<CMotionController*>(own)}) {
    EXPECT_EQ(c->GetSound(), nullptr);
    EXPECT_STREQ(c->GetSoundName(), "bell");
  }
  EXPECT_TRUE(running->IsDone());
  // The frames after it reach no freed sound (AddressSanitizer watches).
  for (int i = 0; i < 3; ++i) EngineUpdate(engine_.get(), false, false, true);
  own->Stop();
}

TEST_F(SoundHandlerTest, SystemBeepSoundsTheTone) {
  std::vector<std::pair<uint32_t, uint32_t>> beeps;
  static_cast<platform::media::SimulatedBackend&>(media_->backend())
      .SetBeepObserver([&](uint32_t, uint32_t hz, uint32_t ms) { beeps.emplace_back(hz, ms); });
  EXPECT_EQ(Run(Add(kActionSystemBeep)), Lines{"beep"});
  EXPECT_EQ(beeps, (std::vector<std::pair<uint32_t, uint32_t>>{{3000, 20}}));
}

}  // namespace
}  // namespace plenar
