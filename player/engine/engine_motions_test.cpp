// The engine's motions: the objects' own controllers driven over time, the scheduler in
// the frame, and completion events.
#include <gtest/gtest.h>

#include <cmath>

#include "player/behaviour/action_runner.h"
#include "player/behaviour/compound_controller.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/engine.h"
#include "player/engine/headless_engine.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

class EngineMotionsTest : public ::testing::Test {
 protected:
  EngineMotionsTest() {
    engine_.SetInteractive(true);
    engine_.SetFrameRate(true, 10.0f);  // 100 ms per frame
    object_ = new CTransformObject(&engine_);
    object_->SetName("Cube");
    object_->AddChild(engine_.GetRootNode());
    engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) EngineUpdate(&engine_, false, false, true);
  }
  // The angle of the object's turn about X.
  float AngleX() const {
    const CMatrix4x4& m = object_->GetTransform();
    return std::atan2(m.m[9], m.m[5]);
  }

  CHeadlessEngine engine_;
  CTransformObject* object_;
};

TEST_F(EngineMotionsTest, RotateOverTimeDropsWholeTurns) {
  struct Case {
    float angle, turned;
  };
  for (const Case& c : {Case{7.0f, 7.0f - 6.2831855f}, Case{-7.0f, -7.0f + 6.2831855f},
                        Case{6.0f, 6.0f}}) {
    SCOPED_TRACE(c.angle);
    CMatrix4x4 identity;
    identity.SetIdentity();
    object_->SetTransform(identity);
    ASSERT_TRUE(engine_.RotateOverTime(object_, c.angle, 0, 0, 1000, false, nullptr));
    CTransformController* rotation = engine_.GetNodeController(object_, kKindRotation);
    ASSERT_NE(rotation, nullptr);
    EXPECT_FLOAT_EQ(static_cast<CTrack7452*>(rotation->GetChannel(0))->GetAmount(), c.turned);
    Frames(14);
    EXPECT_NEAR(std::remainder(AngleX() - c.turned, 6.2831855f), 0.0f, 2e-5f);
    EXPECT_FALSE(engine_.GetMotionScheduler()->Contains(rotation));
    // The object's own controller survives its end.
    EXPECT_EQ(engine_.GetNodeController(object_, kKindRotation), rotation);
  }
}

// The frame walks the objects for their attachments only while one exists anywhere; every
// way an attachment comes and goes must count, or a motion would stop acting.
TEST_F(EngineMotionsTest, AttachmentsAreCountedHoweverTheyComeAndGo) {
  ASSERT_FALSE(CTransformAttachment::AnyAlive());
  // Made by a motion, which then turns the object frame by frame.
  ASSERT_TRUE(engine_.RotateOverTime(object_, 1.0f, 0, 0, 1000, false, nullptr));
  EXPECT_TRUE(CTransformAttachment::AnyAlive());
  Frames(3);
  EXPECT_GT(AngleX(), 0.1f);
  const float turned = AngleX();
  Frames(2);
  EXPECT_GT(AngleX(), turned);

  // Deleted one by one.
  while (CTransformAttachment* a = object_->GetFirstAttachment()) object_->DeleteAttachment(a);
  EXPECT_FALSE(CTransformAttachment::AnyAlive());

  // Deleted with the object that holds them.
  auto* other = new CTransformObject(&engine_);
  other->AddChild(engine_.GetRootNode());
  other->AddAttachment({});
  other->AddAttachment({});
  EXPECT_TRUE(CTransformAttachment::AnyAlive());
  other->RemoveFromTree();
  delete other;
  EXPECT_FALSE(CTransformAttachment::AnyAlive());
}

TEST_F(EngineMotionsTest, PausedControllersAreNotAddedTwiceAndStopsReuseThem) {
  CMotionScheduler& scheduler = *engine_.GetMotionScheduler();
  ASSERT_TRUE(engine_.TranslateOverTime(object_, 1, 2, 3, 500, false, nullptr));
  CTransformController* translation = engine_.GetNodeController(object_, kKindTranslation);
  translation->Pause();
  ASSERT_TRUE(engine_.TranslateOverTime(object_, 1, 2, 3, 500, false, nullptr));
  EXPECT_EQ(scheduler.GetCount(), 1);
  EXPECT_EQ(object_->GetAttachments().GetCount(), 1);
  Frames(8);
  EXPECT_NEAR(object_->GetTransform().m[3], 1.0f, 1e-5f);
  EXPECT_NEAR(object_->GetTransform().m[11], 3.0f, 1e-5f);

  // Stopped halfway, the controller leaves the scheduler and starts again when called.
  ASSERT_TRUE(engine_.TranslateOverTime(object_, 0, 10, 0, 1000, false, nullptr));
  Frames(4);
  engine_.StopTranslation(object_);
  Frames(1);
  EXPECT_EQ(scheduler.GetCount(), 0);
  const float stopped_at = object_->GetTransform().m[7];
  Frames(3);
  EXPECT_FLOAT_EQ(object_->GetTransform().m[7], stopped_at);
  ASSERT_TRUE(engine_.TranslateOverTime(object_, 0, 1, 0, 200, false, nullptr));
  EXPECT_EQ(engine_.GetNodeController(object_, kKindTranslation), translation);
  Frames(4);
  EXPECT_NEAR(object_->GetTransform().m[7], stopped_at + 1.0f, 1e-4f);

  // A world stop and start keep the objects' controllers, rewound.
  engine_.StartStop(/*start=*/false, /*release_sound_manager=*/false);
  EXPECT_EQ(scheduler.GetCount(), 0);
  engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  EXPECT_EQ(engine_.GetNodeController(object_, kKindTranslation), translation);
  EXPECT_FALSE(translation->IsRunning());
  ASSERT_NE(engine_.GetNodeController(object_, kKindRotation), nullptr);
  EXPECT_EQ(engine_.GetNodeController(object_, kKindRotation)->GetKind(), kKindRotation);
}

TEST_F(EngineMotionsTest, CompletionEventsAndRemovedEvents) {
  CEvent* done = engine_.AddEvent(8);
  ASSERT_TRUE(engine_.RotateOverTime(object_, 0, 1, 0, 200, false, done));
  const int before = engine_.GetIncomingQueue().GetCount();
  Frames(4);
  // The trigger went into the incoming queue, which the next frame moved on.
  EXPECT_GE(engine_.GetIncomingQueue().GetCount() + engine_.GetFrameQueue().GetCount(), before);

  // An event removed while its controller runs is not triggered at the end.
  CEvent* gone = engine_.AddEvent(8);
  ASSERT_TRUE(engine_.RotateOverTime(object_, 0, 1, 0, 300, false, gone));
  Frames(1);
  engine_.RemoveEvent(gone);
  EXPECT_EQ(engine_.GetNodeController(object_, kKindRotation)->GetCompletionEvent(), nullptr);
  Frames(5);
}

TEST_F(EngineMotionsTest, InputReachesInteractiveControllers) {
  auto* arcball = new CMouseArcballController(&engine_);
  CMotionScheduler& scheduler = *engine_.GetMotionScheduler();
  scheduler.Add(arcball);
  CTransformAttachment* attachment = object_->AddAttachment(arcball->GetHandle());
  arcball->GetReferenceMatrix(object_, attachment);
  arcball->Start();
  auto* navigation = new CNavigationController(&engine_);
  scheduler.Add(navigation);
  navigation->Start();
  Frames(1);
  engine_.PostMouseDown(nullptr, 100, 100, kButtonLeft, kButtonLeft);
  engine_.PostMouseMove(nullptr, 90, 100, kButtonLeft);
  Frames(1);
  // Ten pixels left turn the object about Y by +10 x 0.0062831854 (the axis inverts).
  const CMatrix4x4& m = object_->GetTransform();
  EXPECT_NEAR(std::atan2(m.m[2], m.m[0]), 0.062831854f, 1e-6f);
  EXPECT_EQ(navigation->GetHeldButtons(), kButtonLeft);

  CKeyEntry* up = engine_.GetKeyMap()->FindByCode(kKeyCodeArrowUp);
  engine_.PostKeyDown(up);
  Frames(1);
  EXPECT_EQ(navigation->GetKeyFlags(), CNavigationController::kFlagForward);
  engine_.StopNavigationMotions();
  EXPECT_FALSE(navigation->IsCaptured());
}

TEST_F(EngineMotionsTest, ControllersForgetADeletedSequence) {
  // A sequence deleted while its controller runs: the controller must not give uses back
  // to it when it ends.
  auto sequence = std::make_unique<CRunningSequence>(nullptr, nullptr, std::nullopt, nullptr);
  ASSERT_TRUE(engine_.RotateOverTime(object_, 0, 0, 1, 300, false, nullptr));
  CTransformController* rotation = engine_.GetNodeController(object_, kKindRotation);
  rotation->SetSequenceStep(sequence.get());
  rotation->AddStepUse();
  EXPECT_EQ(sequence->use_count, 1);
  engine_.OnSequenceDeleted(sequence.get());
  sequence.reset();
  EXPECT_EQ(rotation->GetSequenceStep(), nullptr);
  Frames(5);
  EXPECT_FALSE(engine_.GetMotionScheduler()->Contains(rotation));
}

TEST_F(EngineMotionsTest, DeletedObjectsLeaveTheControllers) {
  // An arcball on an object that goes away keeps running without it; the object's own
  // controllers go with it.
  auto* arcball = new CMouseArcballController(&engine_);
  engine_.GetMotionScheduler()->Add(arcball);
  arcball->GetReferenceMatrix(object_, object_->AddAttachment(arcball->GetHandle()));
  arcball->Start();
  ASSERT_TRUE(engine_.RotateOverTime(object_, 1, 0, 0, 1000, true, nullptr));
  EXPECT_EQ(engine_.GetMotionScheduler()->GetCount(), 2);
  object_->Disconnect();
  delete object_;
  EXPECT_EQ(arcball->GetTarget(), nullptr);
  EXPECT_EQ(engine_.GetMotionScheduler()->GetCount(), 1);
  arcball->MouseDown(0, 0, kButtonLeft);
  arcball->MouseMove(&engine_, 5, 5, kButtonLeft);
  Frames(2);
}

// A controller the scheduler owns that turns the object about X over the time.
CTransformController* StartOwnedRotation(CHeadlessEngine& engine, CTransformObject* object,
                                         float ms) {
  auto* c = new CTransformController(&engine);
  for (int i = 0; i < 3; ++i) {
    auto* track = static_cast<CTrack7452*>(c->GetChannel(i));
    track->SetDuration(ms);
    track->SetAmount(i == 0 ? 1.0f : 0.0f);
  }
  c->SetDuration(ms);
  c->GetReferenceMatrix(object, object->AddAttachment(c->GetHandle()));
  engine.GetMotionScheduler()->Add(c);
  c->Start();
  return c;
}

// A script takes a moving object (or a group holding it) out of the tree; while it is out
// its controller is freed (its motion ends and is reaped, or the world restarts); then it
// comes back. The frames after must not reach the freed controller (the sanitizers watch),
// the object comes back without the ended motion and moves again.
TEST_F(EngineMotionsTest, ObjectsTakenOutWhileMovingComeBackWithoutFreedControllers) {
  enum class Gone { kReaped, kRestartOwned, kRestartOwn };
  struct Case {
    const char* name;
    bool group;
    Gone gone;
  };
  const Case cases[] = {
      {"object, motion reaped", false, Gone::kReaped},
      {"group, motion reaped", true, Gone::kReaped},
      {"object, world restarted under an action's motion", false, Gone::kRestartOwned},
      {"group, world restarted under an action's motion", true, Gone::kRestartOwned},
      {"object, world restarted under its own motion", false, Gone::kRestartOwn},
      {"group, world restarted under its own motion", true, Gone::kRestartOwn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* moving = new CTransformObject(&engine_);
    moving->AddChild(engine_.GetRootNode());
    CTransformObject* top = moving;
    if (c.group) {
      top = new CTransformObject(&engine_);
      top->AddChild(engine_.GetRootNode());
      moving->AddChild(top);
    }
    THandle<CMotionController> handle;
    if (c.gone == Gone::kRestartOwn) {
      ASSERT_TRUE(engine_.RotateOverTime(moving, 1.0f, 0, 0, 1000, false, nullptr));
      handle = engine_.GetNodeController(moving, kKindRotation)->GetHandle();
    } else {
      handle = StartOwnedRotation(engine_, moving, c.gone == Gone::kReaped ? 200.0f : 5000.0f)
                   ->GetHandle();
    }
    Frames(1);
    ASSERT_NE(handle.Get(), nullptr);
    top->Disconnect();
    if (c.gone == Gone::kReaped) {
      Frames(5);
    } else {
      engine_.StartStop(/*start=*/false, /*release_sound_manager=*/false);
      Frames(1);
      engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
      Frames(1);
    }
    EXPECT_EQ(handle.Get(), nullptr);
    top->AddChild(engine_.GetRootNode());
    Frames(3);
    EXPECT_EQ(moving->GetFirstAttachment(), nullptr);
    // It moves again.
    const CMatrix4x4 before = moving->GetTransform();
    ASSERT_TRUE(engine_.RotateOverTime(moving, 1.0f, 0, 0, 1000, false, nullptr));
    Frames(3);
    EXPECT_NE(moving->GetTransform().m[5], before.m[5]);
    top->Disconnect();
    delete top;
  }
}

// A press that begins mouse look and a move in the same frame: the move (a pointer position,
// not yet an offset under the capture) does not turn the view; the moves after it look.
TEST_F(EngineMotionsTest, APressAndAMoveInOneFrameDoNotTurnTheView) {
  auto* navigation = new CNavigationController(&engine_);
  engine_.GetMotionScheduler()->Add(navigation);
  navigation->GetReferenceMatrix(object_, object_->AddAttachment(navigation->GetHandle()));
  navigation->Start();
  Frames(1);
  const CMatrix4x4 before = object_->GetTransform();
  engine_.PostMouseDown(nullptr, 250, 180, kButtonRight, kButtonRight);
  engine_.PostMouseMove(nullptr, 251, 180, kButtonRight);
  Frames(1);
  ASSERT_TRUE(navigation->IsCaptured());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(object_->GetTransform().m[i], before.m[i]) << i;
  // Under the capture the host reports moves as offsets.
  engine_.PostMouseMove(nullptr, 5, 0, kButtonRight);
  Frames(1);
  engine_.PostMouseMove(nullptr, 5, 0, kButtonRight);
  Frames(1);
  const CMatrix4x4& after = object_->GetTransform();
  // Turned, and by a small angle: the view stays in front.
  EXPECT_NE(after.m[0], before.m[0]);
  EXPECT_GT(after.m[0], 0.9f);
}

}  // namespace
}  // namespace plenar
