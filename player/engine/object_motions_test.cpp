// The older object-motion actions through the objects' own kind-12 controllers: moves and
// turns over time, their sequences, stops, and the mouse arcball bound to an object.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/event.h"
#include "player/behaviour/object_transform_controller.h"
#include "player/engine/engine.h"
#include "player/engine/headless_engine.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

using Lines = std::vector<std::string>;

class CTraceLines : public CActionTrace {
 public:
  void Fired(const CEvent& event) override {
    fired.push_back(event.GetName() ? event.GetName() : "");
  }
  void Report(const CAction&, std::string_view effect) override { lines.emplace_back(effect); }
  Lines lines;
  Lines fired;
};

class ObjectMotionsTest : public ::testing::Test {
 protected:
  ObjectMotionsTest() {
    engine_.SetInteractive(true);
    engine_.SetFrameRate(true, 10.0f);  // 100 ms per frame
    cube_ = AddObject("Cube", engine_.GetRootNode());
    child_ = AddObject("Child", cube_);
    engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    go_ = engine_.AddEvent(kEventManual);
    engine_.SetActionTrace(&trace_);
  }
  ~ObjectMotionsTest() override { engine_.SetActionTrace(nullptr); }

  CTransformObject* AddObject(const char* name, CPropertyObject* parent) {
    auto* o = new CTransformObject(&engine_);
    o->SetName(name);
    o->AddChild(parent);
    return o;
  }
  // Whole frames: the events step runs with the drawing step.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) EngineUpdate(&engine_, true, false, true);
  }
  template <typename T>
  T* Add(int32_t type, const char* name = "Cube") {
    CAction* action = go_->AddAction(engine_.FindActionType(type));
    if (name) action->AddArgument(name, kArgumentText, true);
    return static_cast<T*>(action);
  }
  // Runs the action as a step of the sequence (null: none) and returns its trace lines.
  Lines Run(CAction* action, CRunningSequence* sequence = nullptr) {
    trace_.lines.clear();
    action->SetRunningSequence(sequence);
    engine_.RunAction(go_, action, nullptr, nullptr, false);
    return trace_.lines;
  }
  // The object's own controller, made and given a first update: the sources set later
  // count their time from the following frames.
  CObjectTransformController* Own(CTransformObject* o) {
    auto* c = static_cast<CObjectTransformController*>(o->GetMotionController(&engine_, true));
    Frames(1);
    return c;
  }
  COldTranslationAction* Translation(float z, int32_t ms, bool loop) {
    auto* record = Add<COldTranslationAction>(kActionOldTranslation);
    record->params.z = z;
    record->params.time_ms = ms;
    record->params.loop = loop ? 1 : 0;
    return record;
  }
  static CRunningSequence NewSequence() {
    return CRunningSequence(nullptr, nullptr, std::nullopt, nullptr);
  }

  CHeadlessEngine engine_;
  CTransformObject* cube_;
  CTransformObject* child_;
  CEvent* go_;
  CTraceLines trace_;
};

TEST_F(ObjectMotionsTest, TranslationsMoveOverTheirTimeAndGiveTheirUseBack) {
  struct Case {
    bool loop;
    int frames;
    float z;
    bool still_set;
  };
  for (const Case& c :
       {Case{false, 5, 5.0f, true}, Case{false, 15, 10.0f, false}, Case{true, 25, 25.0f, true}}) {
    SCOPED_TRACE(c.frames);
    cube_->SetTransform(CMatrix4x4().SetIdentity());
    CObjectTransformController* own = Own(cube_);
    CRunningSequence sequence = NewSequence();
    COldTranslationAction* record = Translation(10.0f, 1000, c.loop);
    EXPECT_EQ(Run(record, &sequence), Lines{"object-motion translation [\"Cube\"]"});
    EXPECT_EQ(sequence.use_count, 1);
    Frames(c.frames);
    EXPECT_NEAR(cube_->GetTransform().m[11], c.z, 1e-4f);
    EXPECT_EQ(own->GetTranslationSource() != nullptr, c.still_set);
    EXPECT_EQ(sequence.use_count, c.still_set ? 1 : 0);
    // The world transform follows in the same frame.
    EXPECT_NEAR(cube_->GetWorldTransform().m[11], c.z, 1e-4f);
    own->ReleaseTranslation();
  }
}

TEST_F(ObjectMotionsTest, RotationsTurnAndLoopTheirTurns) {
  CObjectTransformController* own = Own(cube_);
  auto* record = Add<COldRotationAction>(kActionOldRotation);
  const float quarter = 1.5707964f;
  record->params.rotation = CQuaternion(std::sin(quarter / 2), 0, 0, std::cos(quarter / 2));
  record->params.time_ms = 1000;
  EXPECT_EQ(Run(record), Lines{"object-motion rotation [\"Cube\"]"});
  const auto angle_x = [this] {
    const CMatrix4x4& m = cube_->GetTransform();
    return std::atan2(m.m[9], m.m[5]);
  };
  Frames(5);
  EXPECT_NEAR(angle_x(), quarter / 2, 1e-5f);
  Frames(10);
  EXPECT_NEAR(angle_x(), quarter, 1e-5f);
  EXPECT_EQ(own->GetRotationSource(), nullptr);

  // Looping, 2.5 turns of a quarter each end half way between a half and three quarters.
  cube_->SetTransform(CMatrix4x4().SetIdentity());
  record->params.loop = 1;
  Run(record);
  Frames(25);
  EXPECT_NEAR(std::remainder(angle_x() - 2.5f * quarter, 6.2831855f), 0.0f, 1e-4f);
  EXPECT_NE(own->GetRotationSource(), nullptr);
}

TEST_F(ObjectMotionsTest, ANewTranslationEndsTheOldSequenceAndStartsWhereTheObjectIs) {
  CObjectTransformController* own = Own(cube_);
  CRunningSequence first = NewSequence(), second = NewSequence();
  COldTranslationAction* a = Translation(10.0f, 1000, false);
  COldTranslationAction* b = Translation(-2.0f, 200, false);
  Run(a, &first);
  Frames(3);
  const float reached = cube_->GetTransform().m[11];
  EXPECT_NEAR(reached, 3.0f, 1e-4f);
  Run(b, &second);
  EXPECT_TRUE(first.finished);
  // The replaced source does not give its use back.
  EXPECT_EQ(first.use_count, 1);
  Frames(3);
  EXPECT_NEAR(cube_->GetTransform().m[11], reached - 2.0f, 1e-4f);
  EXPECT_EQ(second.use_count, 0);
  EXPECT_EQ(own->GetTranslationSource(), nullptr);
}

TEST_F(ObjectMotionsTest, StopsReleaseTheSourceAndEndTheSequencesWaitingOnIt) {
  CObjectTransformController* own = Own(cube_);
  // A sequence whose step waits on the looping move.
  CAction* steps = Add<CAction>(kActionSequence, nullptr);
  steps->SetId(70);
  COldTranslationAction* move = Translation(10.0f, 1000, true);
  move->SetSequenceParentId(70);
  move->SetWait(1);
  Run(steps);
  ASSERT_EQ(engine_.GetRunningSequences().size(), 1u);
  CRunningSequence* sequence = engine_.GetRunningSequences()[0];
  EXPECT_EQ(sequence->use_count, 1);
  Frames(2);
  const float stopped = cube_->GetTransform().m[11];
  EXPECT_EQ(Run(Add<CAction>(kActionOldStopTranslation)),
            Lines{"object-motion stop-translation [\"Cube\"]"});
  EXPECT_EQ(own->GetTranslationSource(), nullptr);
  EXPECT_EQ(sequence->use_count, 0);
  EXPECT_TRUE(sequence->finished);
  Frames(3);
  EXPECT_EQ(cube_->GetTransform().m[11], stopped);
  // Nothing left to stop: the trace names no object.
  EXPECT_EQ(Run(Add<CAction>(kActionOldStopRotation)), Lines{"object-motion stop-rotation []"});
  EXPECT_EQ(Run(Add<CAction>(kActionOldAnimationStop)), Lines{"object-motion stop-animation []"});
  EXPECT_EQ(Run(Add<CAction>(kActionOldTranslation, "Nothing")),
            Lines{"object-motion translation []"});
}

// Gives the object an animation of n keys whose frame f moves by (f, 0, 0), and an event
// "Done NAME" that its motion completion fires.
void Animate(CHeadlessEngine& engine, CTransformObject* object, int n) {
  auto* animation = new CNodeAnimation();
  for (int f = 0; f < n; ++f) {
    CMatrix4x4 m;
    m.SetIdentity();
    m.SetTranslation(static_cast<float>(f), 0, 0);
    animation->AddKey(f, m, true);
  }
  object->GetAnimations().Append(animation);
  CEvent* done = engine.AddEvent(kEventMotionCompletion);
  done->SetName((std::string("Done ") + object->GetName()).c_str());
  done->AddObjectName(object->GetName());
  done->SetActive(true);
}

TEST_F(ObjectMotionsTest, AnimationsPlayTheirFramesAndPostTheCompletion) {
  Animate(engine_, cube_, 61);
  CObjectTransformController* own = Own(cube_);
  auto* record = Add<COldAnimationAction>(kActionOldAnimationPlay);
  record->params.last_frame = 30;
  CRunningSequence sequence = NewSequence();
  EXPECT_EQ(Run(record, &sequence), Lines{"object-motion animation [\"Cube\"]"});
  EXPECT_FLOAT_EQ(own->GetAnimationLength(), 1000.0f);
  EXPECT_EQ(own->AnimationFrame(500.0f), 15);
  EXPECT_EQ(own->AnimationFrame(999.4f), 29);
  EXPECT_EQ(own->AnimationFrame(1000.0f), 30);
  Frames(5);
  EXPECT_EQ(own->GetCurrentFrame(), 15);
  // The node carries the pose; the local transform stays where it was.
  EXPECT_FLOAT_EQ(cube_->GetPreviousWorldTransform().m[3], 15.0f);
  EXPECT_FLOAT_EQ(cube_->GetWorldTransform().m[3], 15.0f);
  EXPECT_FLOAT_EQ(cube_->GetTransform().m[3], 0.0f);
  trace_.fired.clear();
  Frames(8);
  EXPECT_EQ(own->GetCurrentFrame(), 30);
  EXPECT_EQ(own->GetAnimationSource(), nullptr);
  EXPECT_EQ(sequence.use_count, 0);
  EXPECT_EQ(trace_.fired, Lines{"Done Cube"});
  // Without a source the object keeps the frame's pose.
  Frames(2);
  EXPECT_FLOAT_EQ(cube_->GetWorldTransform().m[3], 30.0f);
  EXPECT_FALSE(own->HasMoved());
}

TEST_F(ObjectMotionsTest, RepeatsAndPingPongTakeTheirPasses) {
  Animate(engine_, cube_, 11);
  CObjectTransformController* own = Own(cube_);
  struct Case {
    uint8_t ping_pong;
    int frames_at_half;  // after 500 ms, in the second pass
    int last;            // shown at the end
  };
  // Eleven frames last 366.7 ms: 500 ms fall in the second pass.
  for (const Case& c : {Case{1, 7, 0}, Case{0, 4, 11}}) {
    SCOPED_TRACE(static_cast<int>(c.ping_pong));
    auto* record = Add<COldAnimationAction>(kActionOldAnimationPlay);
    record->params.repeat_count = 2;
    record->params.ping_pong = c.ping_pong;
    Run(record);
    EXPECT_EQ(record->params.last_frame, 11);
    trace_.fired.clear();
    Frames(5);
    EXPECT_EQ(own->GetCurrentFrame(), c.frames_at_half);
    EXPECT_NE(own->GetAnimationSource(), nullptr);
    Frames(5);
    EXPECT_EQ(own->GetAnimationSource(), nullptr);
    EXPECT_EQ(own->GetCurrentFrame(), c.last);
    EXPECT_EQ(trace_.fired, Lines{"Done Cube"});
  }
}

TEST_F(ObjectMotionsTest, AJumpOfTimeZeroShowsItsFrameAtOnceAndALeadInBlends) {
  Animate(engine_, cube_, 20);
  CObjectTransformController* own = Own(cube_);
  auto* jump = Add<COldAnimationJumpAction>(kActionOldAnimationJump);
  jump->params.target_frame = 12;
  trace_.fired.clear();
  Run(jump);
  Frames(1);
  EXPECT_EQ(own->GetJumpSource(), nullptr);
  EXPECT_EQ(own->GetCurrentFrame(), 12);
  EXPECT_FLOAT_EQ(cube_->GetWorldTransform().m[3], 12.0f);
  EXPECT_TRUE(trace_.fired.empty());

  // A jump over one second blends from the frame shown to the target frame.
  jump->params.target_frame = 2;
  jump->params.transition_time = 1.0;
  Run(jump);
  Frames(5);
  EXPECT_NEAR(cube_->GetWorldTransform().m[3], 7.0f, 1e-4f);
  Frames(6);
  EXPECT_EQ(own->GetJumpSource(), nullptr);
  EXPECT_FLOAT_EQ(cube_->GetWorldTransform().m[3], 2.0f);
}

// "Animation play" runs on the subtree's objects that have an animation, each with its own
// scheduled copy bound to it; the end frame -1 becomes the animation's frame count.
TEST_F(ObjectMotionsTest, AnimationPlayActionsBindEachObjectsAnimation) {
  Animate(engine_, cube_, 31);
  Animate(engine_, child_, 4);
  AddObject("Plain", cube_);
  auto* record = Add<CMotionAction>(kActionAnimationPlay);
  auto* prototype = static_cast<CAnimationPlayController*>(record->controller.get());
  prototype->SetAnimationName(nullptr);
  EXPECT_EQ(Run(record), Lines{"motion 1 [\"Cube\", \"Child\"]"});
  EXPECT_EQ(prototype->GetEndFrame(), -1);
  auto* played = dynamic_cast<CAnimationPlayController*>(
      static_cast<CTransformAttachment*>(cube_->GetAttachments().GetHead())->GetMotion());
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->GetEndFrame(), 31);
  EXPECT_NE(played, prototype);
  trace_.fired.clear();
  Frames(6);
  EXPECT_FLOAT_EQ(cube_->GetTransform().m[3], 15.0f);
  Frames(6);
  EXPECT_FLOAT_EQ(cube_->GetTransform().m[3], 30.0f);
  EXPECT_FLOAT_EQ(child_->GetTransform().m[3], 3.0f);
  // Each object's copy posts its completion once; the next frame's events step sees it.
  Frames(1);
  EXPECT_EQ(trace_.fired, (Lines{"Done Child", "Done Cube"}));

  // Without the whole-subtree byte only the named object plays; a jump of time 0 goes
  // to its frame at once.
  auto* jump_record = Add<CMotionAction>(kActionAnimationJump);
  auto* jump = static_cast<CAnimationJumpController*>(jump_record->controller.get());
  jump->SetAnimationName(nullptr);
  jump->SetTargetFrame(5);
  jump->SetTransitionTime(0.0f);
  jump->SetWholeSubtree(false);
  EXPECT_EQ(Run(jump_record), Lines{"motion 6 [\"Cube\"]"});
  Frames(1);
  EXPECT_FLOAT_EQ(cube_->GetTransform().m[3], 35.0f);
}

TEST_F(ObjectMotionsTest, AFullResetReleasesTheAnimationAndRewindsTheFrame) {
  Animate(engine_, cube_, 31);
  CObjectTransformController* own = Own(cube_);
  Run(Add<COldAnimationAction>(kActionOldAnimationPlay));
  Frames(5);
  ASSERT_NE(own->GetCurrentFrame(), 0);
  auto* reset = Add<CResetAction>(kActionReset);
  reset->params.full_reset = 1;
  Run(reset);
  EXPECT_EQ(own->GetAnimationSource(), nullptr);
  EXPECT_EQ(own->GetCurrentFrame(), 0);
}

TEST_F(ObjectMotionsTest, AnimationsNeedFramesToTakeTheirSource) {
  // Neither object has an animation with keys or a vertex track: nothing plays.
  auto* record = Add<COldAnimationAction>(kActionOldAnimationPlay);
  EXPECT_EQ(Run(record), Lines{"object-motion animation []"});
  auto* jump = Add<COldAnimationJumpAction>(kActionOldAnimationJump);
  jump->params.target_frame = 3;
  EXPECT_EQ(Run(jump), Lines{"object-motion jump [\"Cube\", \"Child\"]"});
  jump->params.include_children = 0;
  EXPECT_EQ(Run(jump), Lines{"object-motion jump [\"Cube\"]"});
  Frames(1);
  // The jump of time 0 ended on the next update, without an event.
  auto* own = static_cast<CObjectTransformController*>(cube_->GetMotionController(&engine_, false));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetJumpSource(), nullptr);
  EXPECT_EQ(own->GetCurrentFrame(), 3);
}

TEST_F(ObjectMotionsTest, ImmediateChangesAndAPendingDragGoThroughTheController) {
  Own(cube_);
  cube_->TranslateNow(0, 2, 0);
  EXPECT_NEAR(cube_->GetTransform().m[7], 2.0f, 1e-6f);
  EXPECT_NEAR(cube_->GetWorldTransform().m[7], 2.0f, 1e-6f);

  // Without a current camera the drag is taken in the object's own frame.
  CMatrix4x4 drag;
  drag.SetIdentity();
  drag.SetTranslation(1, 0, 0);
  cube_->DragMatrix() = drag;
  cube_->SetDragPending(true);
  Frames(1);
  EXPECT_FALSE(cube_->IsDragPending());
  EXPECT_NEAR(cube_->GetTransform().m[3], 1.0f, 1e-6f);
  EXPECT_EQ(cube_->DragMatrix().m[3], 0.0f);
}

TEST_F(ObjectMotionsTest, BindArcballGivesTheObjectItsControllerAndUnbindRestoresTheDefault) {
  auto* bind = Add<CBindArcballAction>(kActionOldBindArcball);
  bind->params.buttons[1] = 1;  // turns about Y
  EXPECT_EQ(Run(bind), Lines{"arcball \"Cube\""});
  EXPECT_TRUE(engine_.IsArcballBound());
  EXPECT_EQ(engine_.GetArcballTarget(), cube_);
  EXPECT_NE(cube_->GetMotionController(&engine_, false), nullptr);
  EXPECT_EQ(engine_.GetArcballBinding().right_mode, 1);

  // A drag with the right button now turns the object through its controller, in its own
  // frame while no camera looks.
  engine_.DragArcball(1, 10.0f, 0.0f);
  Frames(1);
  const CMatrix4x4& m = cube_->GetTransform();
  EXPECT_NEAR(std::atan2(m.m[2], m.m[0]), 0.062831854f, 1e-6f);
  EXPECT_FALSE(cube_->IsDragPending());

  EXPECT_EQ(Run(Add<CBindArcballAction>(kActionOldBindArcball, "Nothing")), Lines{"arcball null"});
  EXPECT_FALSE(engine_.IsArcballBound());
  EXPECT_EQ(engine_.GetArcballTarget(), nullptr);
  EXPECT_EQ(engine_.GetArcballBinding().right_mode, 6);
}

TEST_F(ObjectMotionsTest, SourcesGoWithTheirEventAndWorldStopsReleaseThem) {
  CObjectTransformController* own = Own(cube_);
  CEvent* other = engine_.AddEvent(kEventManual);
  auto* record = static_cast<COldTranslationAction*>(
      other->AddAction(engine_.FindActionType(kActionOldTranslation)));
  record->AddArgument("Cube", kArgumentText, true);
  record->params.z = 1.0f;
  record->params.loop = 1;
  engine_.RunAction(other, record, nullptr, nullptr, false);
  EXPECT_EQ(own->GetTranslationSource(), record);
  engine_.RemoveEvent(other);
  EXPECT_EQ(own->GetTranslationSource(), nullptr);
  Frames(2);

  CRunningSequence sequence = NewSequence();
  Run(Translation(1.0f, 1000, true), &sequence);
  engine_.StartStop(/*start=*/false, /*release_sound_manager=*/false);
  EXPECT_EQ(own->GetTranslationSource(), nullptr);
  EXPECT_EQ(sequence.use_count, 0);
  engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  // Asked again, the object gets the same controller back, attached and running.
  EXPECT_EQ(cube_->GetMotionController(&engine_, false), nullptr);
  EXPECT_EQ(cube_->GetMotionController(&engine_, true), own);
  EXPECT_TRUE(own->IsRunning());
}

}  // namespace
}  // namespace plenar
