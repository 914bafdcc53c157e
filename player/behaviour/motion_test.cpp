// Motion timing, controllers' reference frames and the scheduler.
#include "player/behaviour/motion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "player/behaviour/motion_controller.h"
#include "player/behaviour/motion_test_engine.h"
#include "player/render/surface_test_engine.h"
#include "player/scene/camera_node.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

using testing::MotionTestEngine;

// A motion that records the position of every Apply.
class RecordingMotion : public CMotion {
 public:
  // The tests pass the time into each update themselves, so the motion is given no engine.
  RecordingMotion() : CMotion(nullptr) {}
  void Apply() override { applied.push_back(GetPosition()); }
  std::vector<float> applied;
};

// One Update call: the time passed in, the result it must return and the position it must leave.
struct Tick {
  float now;
  bool result;
  float position;
};

// One motion's settings and the updates it gets in order. The ticks share that motion, so each
// result depends on the ticks before it.
struct TimingCase {
  const char* name;
  float duration;
  uint8_t looping;
  uint8_t ping_pong;
  int32_t repeat;
  std::vector<Tick> ticks;
};

// Checks the position and the return value after each update. With a duration of 1000, time 1200
// is 200 into the second cycle: position 200 when cycles restart, but 1000 - 200 = 800 when
// ping-pong runs that cycle backward. An update exactly at the end of the last cycle, as at 3000,
// still returns true; it takes a later time to finish. A finished motion stays at the end it was
// heading for, 1000 forward or 0 backward.
TEST(MotionTest, UpdateTimingTable) {
  const TimingCase cases[] = {
      {"no duration, one cycle", 0, 0, 0, 1, {{5, false, 0}, {6, false, 0}}},
      {"no duration, repeat 2", 0, 0, 0, 2, {{5, true, 0}, {6, false, 0}}},
      {"three cycles",
       1000,
       0,
       0,
       3,
       {{0, true, 0},
        {600, true, 600},
        {1200, true, 200},
        {2300, true, 300},
        {3100, false, 1000},
        {3200, false, 1000}}},
      {"ping-pong, second cycle backward",
       1000,
       0,
       1,
       3,
       {{0, true, 0},
        {600, true, 600},
        {1200, true, 800},
        {1500, true, 500},
        {2600, true, 600},
        {3000, true, 1000},
        {3100, false, 1000}}},
      {"ping-pong ends at 0 when backward",
       1000,
       0,
       1,
       2,
       {{0, true, 0}, {1200, true, 800}, {2100, false, 0}}},
      {"same time twice changes nothing", 1000, 0, 0, 1, {{0, true, 0}, {300, true, 300}, {300, true, 300}}},
      {"looping never ends",
       100,
       1,
       0,
       1,
       {{0, true, 0}, {250, true, 50}, {100250, true, 50}}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMotion motion;
    motion.SetDuration(c.duration);
    motion.SetLooping(c.looping);
    motion.SetPingPong(c.ping_pong);
    motion.SetRepeatCount(c.repeat);
    motion.Reset();
    motion.Start();
    for (const Tick& t : c.ticks) {
      SCOPED_TRACE(t.now);
      EXPECT_EQ(motion.Update(t.now), t.result);
      EXPECT_FLOAT_EQ(motion.GetPosition(), t.position);
    }
  }
}

TEST(MotionTest, LargeStepsWrapWithAnApplyEachAndHugeOnesAtOnce) {
  RecordingMotion motion;
  motion.SetDuration(100);
  motion.SetLooping(1);
  motion.Start();
  motion.Update(0);
  // The step of 250 is taken off one duration at a time. The first wrap leaves 150, which is
  // applied although it still lies beyond the duration, and the second leaves 50.
  motion.Update(250);
  // The first update, then one apply per wrap.
  EXPECT_EQ(motion.applied, (std::vector<float>{0, 150, 50}));

  // A step of a billion cycles ends, counting them against the repeats.
  RecordingMotion huge;
  huge.SetDuration(1);
  huge.SetRepeatCount(5);
  huge.SetPingPong(1);
  huge.Reset();
  huge.Start();
  huge.Update(0);
  // The step uses up far more than the five repeats, yet this update still returns true. The end
  // is reported by the next one.
  EXPECT_TRUE(huge.Update(1.0e9f));
  // So few applies show that the cycles were not walked through one by one.
  EXPECT_LT(huge.applied.size(), 10u);
  EXPECT_GE(huge.GetPosition(), 0.0f);
  EXPECT_LE(huge.GetPosition(), 1.0f);
  EXPECT_LT(huge.GetRepeatsLeft(), 0);
  // Near 1.0e9 neighbouring floats are 64 apart, so adding 1 would give the same time again, which
  // changes nothing. 1024 is a step the float can hold.
  EXPECT_FALSE(huge.Update(1.0e9f + 1024.0f));
  EXPECT_TRUE(huge.IsDone());

  // A duration too small for the step to change by it.
  RecordingMotion tiny;
  tiny.SetDuration(1.0e-30f);
  tiny.SetLooping(1);
  tiny.Start();
  tiny.Update(1);
  // Taking 1.0e-30 from a float of this size leaves it as it was, so wrapping by repeated
  // subtraction would not come to an end. That the call returns at all is part of the check.
  EXPECT_TRUE(tiny.Update(1.0e6f));
}

TEST(MotionTest, ExternalTimePauseAndSetTime) {
  RecordingMotion external;
  external.SetExternalTime(true);
  external.SetDuration(10);
  external.Start();
  external.Update(100);
  external.Update(130);
  external.Update(5000);
  // With external time the position is the time since the first update, 5000 - 100, and the
  // duration of 10 neither wraps nor ends it.
  EXPECT_FLOAT_EQ(external.GetPosition(), 4900.0f);
  EXPECT_FALSE(external.IsDone());

  // Pause keeps the last time: the update after resuming advances by the whole pause.
  RecordingMotion paused;
  paused.SetDuration(10000);
  paused.Start();
  paused.Update(0);
  paused.Update(100);
  paused.Pause();
  // A paused motion reports true like a running one but keeps its position.
  EXPECT_TRUE(paused.Update(900));
  EXPECT_FLOAT_EQ(paused.GetPosition(), 100.0f);
  paused.Start();
  paused.Update(1000);
  EXPECT_FLOAT_EQ(paused.GetPosition(), 1000.0f);
  paused.Stop();
  EXPECT_FLOAT_EQ(paused.GetPosition(), 0.0f);
  // -1 is the last time of a rewound motion, so that its next update counts as a first one.
  EXPECT_FLOAT_EQ(paused.GetLastTime(), -1.0f);

  // SetTime wraps like an update but never finishes.
  RecordingMotion jump;
  jump.SetDuration(100);
  jump.SetRepeatCount(3);
  jump.Reset();
  // 250 covers two whole cycles of 100 and half of a third, which takes the repeats left from 3 to
  // 1.
  jump.SetTime(250);
  EXPECT_FLOAT_EQ(jump.GetPosition(), 50.0f);
  EXPECT_EQ(jump.GetRepeatsLeft(), 1);
  // Past the last cycle the position stops at the duration, and the motion is still not done.
  jump.SetTime(1000);
  EXPECT_FLOAT_EQ(jump.GetPosition(), 100.0f);
  EXPECT_FALSE(jump.IsDone());
}

TEST(MotionTest, CopyToRewindsAndSaturatingConversions) {
  RecordingMotion from;
  from.SetDuration(300);
  from.SetLooping(1);
  from.SetPingPong(1);
  from.SetRepeatCount(4);
  from.SetSoundName("bell");
  from.Start();
  from.Update(0);
  // At 400 with a duration of 300 the source is in its second, backward cycle. The direction of 1
  // and the last time of -1 in the copy therefore show that settings are copied but progress is
  // not.
  from.Update(400);
  RecordingMotion to;
  from.CopyTo(to);
  EXPECT_FLOAT_EQ(to.GetDuration(), 300.0f);
  EXPECT_TRUE(to.IsLooping());
  EXPECT_TRUE(to.IsPingPong());
  EXPECT_EQ(to.GetRepeatsLeft(), 4);
  EXPECT_FLOAT_EQ(to.GetDirection(), 1.0f);
  EXPECT_FLOAT_EQ(to.GetLastTime(), -1.0f);
  EXPECT_STREQ(to.GetSoundName(), "bell");

  EXPECT_EQ(SaturatingInt32(NAN), 0);
  EXPECT_EQ(SaturatingInt32(1e20), 2147483647);
  // Written as a difference because 2147483648 does not fit in an int32_t, so its negation would
  // have a wider type. The last check shows that fractions are cut towards zero.
  EXPECT_EQ(SaturatingInt32(-1e20), -2147483647 - 1);
  EXPECT_EQ(SaturatingInt32(-7.9), -7);
}

// --- Reference frames -----------------------------------------------------------------------

using Matrix = std::array<double, 16>;

// The expected matrices are computed in double, so their own rounding stays far below the
// tolerance of the comparison.
Matrix ToDouble(const CMatrix4x4& m) {
  Matrix d;
  for (int i = 0; i < 16; ++i) d[i] = m.m[i];
  return d;
}

// Row-major product a * b. Vectors are columns, so b acts first and the translation sits in
// elements 3, 7 and 11.
Matrix Mul(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
  return out;
}

// The inverse of a rigid transform (rotation and translation).
Matrix RigidInverse(const Matrix& m) {
  // The inverse rotation is the transpose, and the inverse translation is minus that transpose
  // applied to the old one. A matrix with scale or shear would not be inverted by this.
  Matrix out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[4 * r + c] = m[4 * c + r];
  for (int r = 0; r < 3; ++r)
    out[4 * r + 3] = -(out[4 * r] * m[3] + out[4 * r + 1] * m[7] + out[4 * r + 2] * m[11]);
  out[15] = 1;
  return out;
}

// Gives matrices without scale, the kind RigidInverse can invert. The reference frames of the test
// below are built with it or are the identity.
CMatrix4x4 Rigid(float angle, int16_t axis, float x, float y, float z) {
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetAxisRotation(angle, axis);
  m.SetTranslation(x, y, z);
  return m;
}

// A controller whose delta the test sets.
class DeltaController : public CMotionController {
 public:
  using CMotionController::CMotionController;
  void Set(const CMatrix4x4& m) { SetDelta(m); }
};

// Moves one object by the same delta in each reference frame and compares the result with the
// formula worked out apart. For a reference R the new world matrix is R * delta * inverse(R) *
// world; in the local frame it is world * delta.
TEST(MotionControllerTest, ApplyToObjectPerReferenceFrame) {
  MotionTestEngine engine;
  CTransformObject parent(nullptr);
  auto* object = new CTransformObject(nullptr);
  auto* child = new CTransformObject(nullptr);
  // The receiver goes below the argument: object becomes the child of parent, and child the child
  // of object.
  ASSERT_TRUE(object->AddChild(&parent));
  ASSERT_TRUE(child->AddChild(object));
  CTransformObject node(nullptr);
  CTransformObject camera(nullptr);
  engine.camera = &camera;

  const CMatrix4x4 parent_world = Rigid(0.7f, 2, 1, 2, 3);
  const CMatrix4x4 local = Rigid(-0.4f, 0, 0.5f, -1, 2);
  CMatrix4x4 world;
  // The product is written to the first argument, so world is parent_world * local.
  parent_world.Multiply(&world, local);
  child->SetWorldTransform(Rigid(1.1f, 1, 4, 0, 1));
  node.SetWorldTransform(Rigid(-0.9f, 2, -3, 1, 0));
  camera.SetWorldTransform(Rigid(0.3f, 0, 0, 0, 5));
  const CMatrix4x4 fixed = Rigid(0.2f, 1, 7, 7, 7);
  const CMatrix4x4 delta = Rigid(0.25f, 2, 0.1f, 0.2f, 0.3f);

  CMatrix4x4 identity;
  identity.SetIdentity();
  struct Case {
    uint8_t flags;
    bool with_node;
    CMatrix4x4 reference;  // before bit 0x80
  };
  // The low bits choose the frame: 0x04 the world, 0x10 the reference node, 0x02 the object's
  // child, 0x08 the camera and 0x20 the fixed matrix. A node frame without a node falls back to
  // the identity.
  const Case cases[] = {
      {0x01, false, identity},  // local: checked apart
      {0x04, false, identity},          {0x84, false, identity},
      {0x10, true, node.GetWorldTransform()}, {0x10, false, identity},
      {0x02, false, child->GetWorldTransform()}, {0x82, false, child->GetWorldTransform()},
      {0x08, false, camera.GetWorldTransform()}, {0x88, false, camera.GetWorldTransform()},
      {0x20, false, fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    // Both matrices are set again for each case because ApplyToObject changes the object. The
    // parent object is not given parent_world itself; the object's local and world matrices
    // together imply it.
    object->SetTransform(local);
    object->SetWorldTransform(world);
    DeltaController controller(&engine);
    controller.SetReferenceFlags(c.flags);
    controller.SetFixedReference(fixed);
    if (c.with_node) controller.SetReferenceNode(&node);
    controller.Set(delta);
    CTransformAttachment attachment(controller.GetHandle());
    controller.GetReferenceMatrix(object, &attachment);
    controller.ApplyToObject(object, &attachment);

    Matrix expected;
    if (c.flags == 0x01) {
      expected = Mul(ToDouble(world), ToDouble(delta));
    } else {
      Matrix r = ToDouble(c.reference);
      // Bit 1 was taken off by SetReferenceFlags for the child frame.
      if ((controller.GetReferenceFlags() & 0x80) != 0) {
        // Bit 0x80 keeps the frame's axes but puts its origin at the object, so that a turn
        // happens about the object's own position. The bit is read back from the controller
        // because SetReferenceFlags may change what it was given.
        r[3] = world.m[3];
        r[7] = world.m[7];
        r[11] = world.m[11];
      }
      // Delta between R and its inverse is the same motion expressed in world axes, so it
      // multiplies the object's world matrix from the left.
      expected = Mul(Mul(Mul(r, ToDouble(delta)), RigidInverse(r)), ToDouble(world));
    }
    CMatrix4x4 new_world;
    // The object keeps its matrix relative to its parent, so it is brought back to the world
    // before the comparison.
    parent_world.Multiply(&new_world, object->GetTransform());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(new_world.m[i], expected[i], 2e-5) << i;
    // The controller's own delta stays as computed for its next object.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(controller.GetAppliedMatrix().m[i], delta.m[i]);
  }
}

// The physical set-up of a monitor-window camera: the user's eye at (0, 3, 4) from the
// centre of the screen, which the view fills.
class EyeEngine : public testing::SurfaceTestEngine {
 public:
  bool GetViewRect(CRenderView*, CViewRect* out) override {
    *out = CViewRect{0, 0, 2, 2};
    return true;
  }
  void GetUserEyePosition(CVector3* out) const override { *out = CVector3{0, 3, 4}; }
  void GetScreenTransform(CMatrix4x4* out) const override { out->SetIdentity(); }
};

TEST(MotionControllerTest, MonitorCameraTurnsMovesAlongZTowardsTheEye) {
  EyeEngine scene;
  CCameraNode node;
  node.SetEngine(&scene);
  CCameraObject camera(nullptr);
  camera.AttachNode(&node);
  camera.SetWorldTransform(Rigid(0.5f, 2, 1, 0, 0));
  MotionTestEngine engine;
  engine.camera = &camera;
  CProjection projection;
  CMatrix4x4 identity;
  identity.SetIdentity();

  struct Case {
    uint8_t projection_kind;
    uint8_t flags;
    CVector3 moved;  // in the camera's frame
  };
  // The eye at (0, 3, 4) is 5 away from the screen centre, which gives the direction (0, 0.6,
  // 0.8). A z of 2 along it becomes 1.2 in y and 1.6 in z, while the x of 0.5 stays as it is.
  const Case cases[] = {
      {4, 0x08, {0.5f, 1.2f, 1.6f}},  // z = 2 goes along (0, 0.6, 0.8)
      {2, 0x08, {0.5f, 0.0f, 2.0f}},  // a plain camera moves along its z
      {4, 0x04, {0.5f, 0.0f, 2.0f}},  // the world frame is no camera frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.projection_kind) * 1000 + c.flags);
    node.SetProjectionKind(c.projection_kind);
    node.SetupView(identity, nullptr, &projection, 1.0f, 0);
    CTransformObject object(nullptr);
    DeltaController controller(&engine);
    controller.SetReferenceFlags(c.flags);
    CMatrix4x4 delta;
    delta.SetIdentity();
    delta.SetTranslation(0.5f, 0.0f, 2.0f);
    controller.Set(delta);
    controller.ApplyToObject(&object, nullptr);
    // The object stands at the origin unturned: its move is the camera-frame move turned
    // into the world (a move by reference R is R's rotation applied to it).
    const CMatrix4x4& r = c.flags & kRefCamera ? camera.GetWorldTransform() : identity;
    const CVector3 got = object.GetTransform().GetTranslation();
    const CVector3 m = c.moved;
    // Only the rotation part of r is used. The camera also stands 1 along x, and that offset must
    // not show up in the object's move.
    EXPECT_NEAR(got.x, r.m[0] * m.x + r.m[1] * m.y + r.m[2] * m.z, 1e-5f);
    EXPECT_NEAR(got.y, r.m[4] * m.x + r.m[5] * m.y + r.m[6] * m.z, 1e-5f);
    EXPECT_NEAR(got.z, r.m[8] * m.x + r.m[9] * m.y + r.m[10] * m.z, 1e-5f);
    // The redirected move is for the object alone; the controller's matrix still has its z of 2.
    EXPECT_EQ(controller.GetAppliedMatrix().m[11], 2.0f);
  }
}

// --- The scheduler ----------------------------------------------------------------------------

// A controller that finishes when told and counts its deletions.
class FlagController : public CMotionController {
 public:
  FlagController(CEventManager* engine, uint8_t kind, int* deleted)
      : CMotionController(engine), deleted_(deleted) {
    // The scheduler finds controllers by kind, so the kind has to be set before the controller is
    // added.
    kind_ = kind;
  }
  // The count lives outside the controller so that it can be read after the deletion. The int must
  // outlive the controllers that point to it.
  ~FlagController() override { ++*deleted_; }

 private:
  int* deleted_;
};

// Schedules two controllers that the scheduler owns and one that it does not, then finishes one of
// each sort. Reaping must signal both finished ones, take them out of the lists and delete only
// the owned one.
TEST(MotionSchedulerTest, ReapFinishedAndClear) {
  MotionTestEngine engine;
  CEvent* done_event = engine.AddEvent(8);
  int deleted = 0;
  CMotionScheduler& scheduler = engine.scheduler;
  auto* owned = new FlagController(&engine, kKindArcball, &deleted);
  auto* running = new FlagController(&engine, kKindArcball, &deleted);
  // Declared after engine and deleted, so it is destroyed first, while both still exist.
  auto unowned = std::make_unique<FlagController>(&engine, kKindNavigation, &deleted);
  // The unique_ptr deletes this controller; if the scheduler did so too, it would be deleted
  // twice.
  unowned->SetOwnedByScheduler(false);
  for (CMotionController* c : {static_cast<CMotionController*>(owned),
                               static_cast<CMotionController*>(running),
                               static_cast<CMotionController*>(unowned.get())}) {
    scheduler.Add(c);
    c->Start();
  }
  scheduler.Add(owned);  // already scheduled: no second entry
  ASSERT_EQ(scheduler.GetCount(), 3);
  EXPECT_EQ(scheduler.FirstOfKind(kKindArcball)->controller, owned);
  // Controllers of one kind are chained in the order they were added.
  EXPECT_EQ(scheduler.FirstOfKind(kKindArcball)->GetNext(), running->GetKindEntry());

  owned->SetCompletionEvent(done_event);
  unowned->SetCompletionEvent(done_event);
  owned->MarkFinished();
  unowned->MarkFinished();
  // Counted beforehand so that events already in the queue do not matter. Each of the two finished
  // controllers adds one.
  const int queued = engine.GetIncomingQueue().GetCount();
  scheduler.ReapFinished();
  EXPECT_EQ(engine.GetIncomingQueue().GetCount(), queued + 2);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(scheduler.GetCount(), 1);
  EXPECT_EQ(scheduler.FirstOfKind(kKindArcball)->controller, running);
  EXPECT_EQ(scheduler.FirstOfKind(kKindNavigation), nullptr);
  // The surviving controller has to lose its list entry and stop running, as it is no longer
  // scheduled.
  EXPECT_EQ(unowned->GetKindEntry(), nullptr);
  EXPECT_FALSE(unowned->IsRunning());

  // The owner adds its controller again; Clear deletes only what the scheduler owns.
  unowned->Reset();
  scheduler.Add(unowned.get());
  unowned->Start();
  scheduler.Clear();
  // The second deletion is the one of running, which the scheduler still owned.
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(scheduler.GetCount(), 0);
  EXPECT_EQ(scheduler.FirstOfKind(kKindArcball), nullptr);
  EXPECT_EQ(scheduler.FirstOfKind(kKindNavigation), nullptr);
  EXPECT_FALSE(unowned->IsRunning());
  EXPECT_EQ(unowned->GetKindEntry(), nullptr);
  EXPECT_EQ(scheduler.FirstOfKind(200), nullptr);
}

}  // namespace
}  // namespace plenar
