// Interactive controllers: axes, navigation by keys and mouse look, arcball drags, and
// the look-at controller.
#include "player/behaviour/compound_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/behaviour/key_trigger_map.h"
#include "player/behaviour/look_at_controller.h"
#include "player/behaviour/motion_test_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/camera_node.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

using testing::MotionTestEngine;

// The angle is in radians and the axis counts 0 for X, 1 for Y, 2 for Z. Rotation(1.5707964f, 0)
// thus tips the -Z view direction up to +Y.
CMatrix4x4 Rotation(float angle, int16_t axis) {
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetAxisRotation(angle, axis);
  return m;
}

// Packs the text form of the settings into chunk bytes in memory, then lets the controller read
// them as it would a stream from a file. A packing error is recorded without stopping the helper;
// the result is that of Read alone, which is why callers wrap the call in ASSERT_TRUE.
bool ReadSettings(CMotionController& controller, const std::string& text) {
  std::vector<uint8_t> bytes;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &error)) << error.message;
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return controller.Read(*stream);
}

// One engine frame for a controller attached to its object: the update, then the delta
// into the object (local frame), then the world transform of a parentless object.
void Frame(CMotionController& c, CTransformObject& object, float now) {
  c.Update(now);
  c.ApplyToObject(&object, nullptr);
  // The next Update composes through the world transform, so it has to follow the new local one
  // before the next frame. With no parent the two are equal.
  object.SetWorldTransform(object.GetTransform());
}

// --- Axes ------------------------------------------------------------------------------------

TEST(CompoundAxisTest, LimitsTypesAndOrder) {
  // No engine is needed here: AddValue works on the axis alone, while AddRate takes an engine to
  // scale its mouse units.
  CCompoundController owner(nullptr);
  CCompoundAxis& axis = owner.GetAxis(0);
  axis.SetLimitsOn(true);
  axis.SetLimits(-1, 1);
  axis.AddValue(0.75f);
  // Evaluate uses up the pending change, so the 0.25 checked below belongs to the second AddValue
  // and not to a sum with the first 0.75.
  axis.Evaluate();
  axis.AddValue(0.5f);  // only 0.25 is left below the maximum
  EXPECT_FLOAT_EQ(axis.GetValue(), 1.0f);
  EXPECT_FLOAT_EQ(axis.GetPending(), 0.25f);
  axis.Evaluate();
  // The value already stands at the maximum of 1, so the whole 3 is cut off and nothing is left
  // pending for the next delta.
  axis.AddValue(3);
  EXPECT_FLOAT_EQ(axis.GetPending(), 0.0f);

  struct Change {
    uint8_t from, to;
    float minimum, maximum;
  };
  // The changes cross from a move to a rotation, from a rotation to a move, and from a move to a
  // zoom. A rotation ends with the range -pi to pi, the other two with the full float range.
  const Change changes[] = {
      {kAxisMoveX, kAxisRotateX, -3.1415927f, 3.1415927f},
      {kAxisRotateY, kAxisMoveY, -3.4028235e38f, 3.4028235e38f},
      {kAxisMoveX, kAxisZoom, -3.4028235e38f, 3.4028235e38f},
  };
  for (const Change& c : changes) {
    CCompoundAxis& a = owner.GetAxis(1);
    a.SetType(c.from);
    // The limits are set after the first SetType because that call may reset them too. Whatever
    // differs from -2 and 2 afterwards comes from the second change.
    a.SetLimits(-2, 2);
    EXPECT_TRUE(a.SetType(c.to));
    EXPECT_FLOAT_EQ(a.GetMinimum(), c.minimum);
    EXPECT_FLOAT_EQ(a.GetMaximum(), c.maximum);
  }
  // Within the moves the limits stay; an unchanged type answers false.
  CCompoundAxis& move = owner.GetAxis(2);
  move.SetType(kAxisMoveX);
  // Axis 2 was a rotation until the line above, and that change widened its limits. They have to
  // be narrowed after it, or the check below would see the reset range.
  move.SetLimits(-2, 2);
  move.SetType(kAxisMoveY);
  EXPECT_FLOAT_EQ(move.GetMaximum(), 2.0f);
  EXPECT_FALSE(move.SetType(kAxisMoveY));

  // Order: rotations X, Y, Z, moves X, Y, Z, zooms, then the axes switched off.
  for (int i = 0; i < 6; ++i) owner.GetAxis(i).SetType(kAxisOff);
  const uint8_t types[] = {kAxisZoom, kAxisMoveZ, kAxisRotateY, kAxisOff, kAxisRotateX, kAxisMoveX};
  // The order is read below without a call to RebuildOrder, so SetType itself has to keep the
  // owner's evaluation order up to date.
  for (int i = 0; i < 6; ++i) owner.GetAxis(i).SetType(types[i]);
  // Slot by slot: rotation X is axis 4, rotation Y axis 2, move X axis 5, move Z axis 1, the zoom
  // axis 0, and the axis switched off, 3, comes last. Types that no axis has take no slot.
  const int expected[] = {4, 2, 5, 1, 0, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(owner.GetOrder(i), expected[i]) << i;

  // Types without a meaning (a file may carry any byte) are off: every axis keeps one slot.
  struct Case {
    uint8_t types[6];
    int expected[6];
  };
  // Axes that are off fill the last slots by index, whatever their type byte. In the second row
  // rotation X (axis 4) and rotation Y (axis 0) come first, then axes 1, 2, 3 and 5 with the types
  // 7, 200, 10 and 9.
  const Case cases[] = {
      {{3, kAxisRotateX, kAxisRotateY, kAxisMoveX, kAxisMoveY, kAxisRotateZ}, {1, 2, 5, 3, 4, 0}},
      {{kAxisRotateY, 7, 200, kAxisOff, kAxisRotateX, 9}, {4, 0, 1, 2, 3, 5}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) owner.GetAxis(i).SetType(c.types[i]);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(owner.GetOrder(i), c.expected[i]) << i;
      const uint8_t type = c.types[i];
      // Type 3 lies in the gap between the rotations (0 to 2) and the moves (4 to 6). From 7
      // upwards the zoom, 11, is the one type that has a meaning.
      EXPECT_EQ(owner.GetAxis(i).IsOff(), type == 3 || (type >= 7 && type != kAxisZoom)) << i;
    }
  }
}

TEST(CompoundAxisTest, InertiaFadesAndZoomScales) {
  MotionTestEngine engine;
  CMouseArcballController owner(&engine);
  owner.Start();
  // A frame at time 0 comes before the push, so the release below happens at elapsed time 0 and
  // the fade runs over the default 2000 ms from there.
  owner.Update(0);
  CCompoundAxis& axis = owner.GetAxis(0);  // rotation about Y, inverted, with inertia
  axis.StartPush();
  axis.AddRate(&engine, 10);
  axis.Release();
  EXPECT_TRUE(axis.IsDecaying());
  owner.Update(500);
  // The frame 500 ms after release applies trunc(1500 * 10 / 2000) = 7 and keeps it.
  EXPECT_EQ(axis.GetRate(), 7);
  owner.Update(1000);
  // The fade compounds, because each frame scales the rate the previous one kept. A single frame
  // at 1000 would have given trunc(1000 * 10 / 2000) = 5 instead, so the distance coasted depends
  // on the frame times.
  EXPECT_EQ(axis.GetRate(), 3);  // trunc(1000 * 7 / 2000)
  owner.Update(1900);
  // trunc(100 * 3 / 2000) is 0, so the axis stands still from here although its decay time has not
  // run out.
  EXPECT_EQ(axis.GetRate(), 0);
  const float still = axis.GetValue();
  owner.Update(1950);
  EXPECT_FLOAT_EQ(axis.GetValue(), still);
  // The decaying state ends with the decay time, not with the rate reaching 0. At 1950 there are
  // still 50 ms left.
  EXPECT_TRUE(axis.IsDecaying());
  owner.Update(2000);
  EXPECT_FALSE(axis.IsDecaying());

  // Zoom: value + 1 relative to the previous zoom, only above 0.01.
  CCompoundAxis& zoom = owner.GetAxis(4);
  zoom.SetType(kAxisZoom);
  zoom.AddValue(1);  // value 1: factor 2
  // The factor is (1 + 1) / 1, the new zoom over the initial previous zoom of 1. The previous zoom
  // becomes 2 for the next call.
  EXPECT_FLOAT_EQ(zoom.Evaluate().m[0], 2.0f);
  zoom.AddValue(-1.995f);  // value -0.995: factor 0.0025, no scale
  CMatrix4x4 m = zoom.Evaluate();
  EXPECT_FLOAT_EQ(m.m[0], 1.0f);
  // The previous zoom is updated even when the scale is left out: 0.005 / 2 = 0.0025 is below
  // 0.01, so the matrix stays the identity, yet 0.005 is what the next factor is divided by.
  EXPECT_NEAR(zoom.GetPreviousZoom(), 0.005f, 1e-6f);
  zoom.AddValue(-0.005f);  // previous zoom 0 next: the factor is not finite
  zoom.Evaluate();
  // The value returns to about -0.5, a zoom of 0.5. Divided by a previous zoom of 0 that gives no
  // finite factor, and the matrix has to stay unscaled instead of carrying infinity into the
  // object.
  zoom.AddValue(0.5f);
  m = zoom.Evaluate();
  EXPECT_FLOAT_EQ(m.m[0], 1.0f);
  EXPECT_FLOAT_EQ(m.m[5], 1.0f);
}

// --- Navigation --------------------------------------------------------------------------------

class NavigationTest : public ::testing::Test {
 protected:
  NavigationTest() : camera_(nullptr), nav_(&engine_) {
    // A camera looking along +Y (its -Z), level with the ground.
    camera_.SetFlags(kObjectTransform | kObjectCamera);
    camera_.SetTransform(Rotation(1.5707964f, 0));
    camera_.SetWorldTransform(camera_.GetTransform());
    // Called for its side effect: it attaches the controller, making the camera the target that
    // the walk moves. This has to come before the first frame.
    nav_.GetReferenceMatrix(&camera_, nullptr);
    nav_.Start();
    // The frame at 0 gives the clock its starting point, so that the time of a later frame is also
    // the time a key pressed now has been held.
    Frame(nav_, camera_, 0);
  }
  // Entries come from the engine's own table, the one from which the controller's constructor
  // takes its default bindings.
  const CKeyEntry* Key(int32_t code) { return engine_.key_table.FindByCode(code); }
  CVector3 Position() const { return camera_.GetWorldTransform().GetTranslation(); }

  // Declared before the controller, and therefore built first and destroyed last: the controller
  // is constructed with a pointer to it and takes its default keys from it.
  MotionTestEngine engine_;
  CTransformObject camera_;
  CNavigationController nav_;
};

TEST_F(NavigationTest, WalksAtItsSpeeds) {
  struct Case {
    int32_t modifier;
    float distance;
  };
  // "z" is the fast modifier and "x" the slow one. Ten frames of 100 ms make one second, so the
  // distance walked equals the speed: 1.34, 2.68 or 0.67.
  for (const Case& c : {Case{0, 1.34f}, Case{'z', 2.68f}, Case{'x', 0.67f}}) {
    SCOPED_TRACE(c.modifier);
    camera_.SetTransform(Rotation(1.5707964f, 0));
    camera_.SetWorldTransform(camera_.GetTransform());
    // The camera goes back to the origin for each case, but the controller's clock does not. The
    // frame times therefore continue from the last elapsed time.
    const float start = nav_.GetElapsed();
    if (c.modifier) nav_.KeyDown(Key(c.modifier));
    nav_.KeyDown(Key(kKeyCodeArrowUp));
    for (int step = 1; step <= 10; ++step) Frame(nav_, camera_, start + 100.0f * step);
    nav_.KeyUp(Key(kKeyCodeArrowUp));
    if (c.modifier) nav_.KeyUp(Key(c.modifier));
    EXPECT_NEAR(Position().y, c.distance, 1e-5f);
    EXPECT_NEAR(Position().x, 0.0f, 1e-6f);
    EXPECT_NEAR(Position().z, 0.0f, 1e-6f);
  }
}

TEST_F(NavigationTest, OppositeKeysAndLookLimit) {
  // Down pressed while Up is held walks backward; releasing Down stops the walk.
  nav_.KeyDown(Key(kKeyCodeArrowUp));
  Frame(nav_, camera_, 500);
  nav_.KeyDown(Key(kKeyCodeArrowDown));
  Frame(nav_, camera_, 1000);
  // Half a second forward at 1.34 is 0.67, and half a second backward takes it away again. If both
  // directions counted while both keys were down, the position would have stayed at 0.67.
  EXPECT_NEAR(Position().y, 0.0f, 1e-5f);
  nav_.KeyUp(Key(kKeyCodeArrowDown));
  Frame(nav_, camera_, 1500);
  EXPECT_NEAR(Position().y, 0.0f, 1e-5f);
  // Up has had no KeyUp, yet its flag is gone: pressing Down cleared it. Otherwise releasing Down
  // would have set the walk going forward again.
  EXPECT_EQ(nav_.GetKeyFlags(), 0);

  // Looking up stops at 1.55 radians; the "W" twin of "w" walks too.
  nav_.KeyDown(Key(kKeyCodePageUp));
  Frame(nav_, camera_, 5000);
  // The key is held from 1500 to 5000, which is long enough to run into the limit. 1.55 lies just
  // short of pi / 2, so the view does not reach the vertical. Axis 5 is the look axis, axis 0 the
  // turn.
  EXPECT_FLOAT_EQ(nav_.GetAxis(5).GetValue(), 1.55f);
  nav_.KeyUp(Key(kKeyCodePageUp));
  nav_.KeyDown(Key('W'));
  // Comparing the whole flag word also shows that the release of Page Up cleared the look-up flag.
  EXPECT_EQ(nav_.GetKeyFlags(), CNavigationController::kFlagForward);

  // Crouching asks for a redraw each way.
  const int before = engine_.invalidations;
  nav_.KeyDown(Key('c'));
  EXPECT_TRUE(nav_.IsCrouching());
  nav_.KeyUp(Key('c'));
  EXPECT_FALSE(nav_.IsCrouching());
  EXPECT_EQ(engine_.invalidations, before + 2);
}

TEST(NavigationCameraTest, TheWalkedCameraNodeCrouchesTurnsAndDropsItsMotion) {
  MotionTestEngine engine;
  CCameraNode node;
  CCameraObject camera(nullptr);
  // With a node attached the controller finds a camera node through its target. That is the path
  // on which crouching, turn, look and carried motion reach the node.
  camera.AttachNode(&node);
  camera.SetTransform(Rotation(1.5707964f, 0));
  camera.SetWorldTransform(camera.GetTransform());
  CNavigationController nav(&engine);
  nav.GetReferenceMatrix(&camera, nullptr);
  nav.Start();
  Frame(nav, camera, 0);
  const auto key = [&](int32_t code) { return engine.key_table.FindByCode(code); };
  // Gives the walk collider a downward speed to carry. It is called anew before each key edge,
  // since the edge before may have dropped that speed.
  const auto fall = [&] {
    // A step with no ground below starts a fall, whose speed the walk carries on.
    node.GetWalkCollider().CollideWalker({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f, 1.0f);
    return node.GetWalkCollider().GetFallSpeed();
  };

  nav.KeyDown(key('c'));
  EXPECT_TRUE(node.IsCrouching());
  // The view is lowered by half the eye height while crouching.
  CMatrix4x4 standing;
  standing.SetIdentity();
  CProjection projection;
  node.SetupView(standing, nullptr, &projection, 1.0f, 0);
  // The standing view gives -1. Half the eye height, 0.9, is taken off while crouching, and the
  // same call returns to -1 after the key is released.
  EXPECT_FLOAT_EQ(projection.GetEye().z, -1.0f - 0.9f);
  nav.KeyUp(key('c'));
  EXPECT_FALSE(node.IsCrouching());
  node.SetupView(standing, nullptr, &projection, 1.0f, 0);
  EXPECT_FLOAT_EQ(projection.GetEye().z, -1.0f);

  // Pressing "x" and letting "z" go drop the carried motion; the other edges keep it.
  struct Edge {
    int32_t code;
    bool down;
    bool drops;
  };
  for (const Edge& e : {Edge{'z', true, false}, Edge{'z', false, true}, Edge{'x', true, true},
                        Edge{'x', false, false}}) {
    SCOPED_TRACE(std::string(1, static_cast<char>(e.code)) + (e.down ? " down" : " up"));
    // Without a speed above 0 beforehand, a speed of 0 after the key would prove nothing.
    ASSERT_GT(fall(), 0.0f);
    if (e.down)
      nav.KeyDown(key(e.code));
    else
      nav.KeyUp(key(e.code));
    // The comparison works both ways: a speed of 0 is demanded from the edges that drop the motion
    // and refused from those that keep it.
    EXPECT_EQ(node.GetWalkCollider().GetFallSpeed() == 0.0f, e.drops);
  }

  // The node follows the navigation's turn and look.
  nav.KeyDown(key(kKeyCodeArrowLeft));
  nav.KeyDown(key(kKeyCodePageUp));
  // No frame has run since time 0, so both keys count as held for the full 500 ms. At pi / 2 per
  // second the turn is then about 0.785.
  Frame(nav, camera, 500);
  // The node receives the axis values themselves, the angles summed so far, and not the change of
  // this frame.
  EXPECT_FLOAT_EQ(node.GetTurn(), nav.GetAxis(0).GetValue());
  EXPECT_FLOAT_EQ(node.GetLook(), nav.GetAxis(5).GetValue());
  EXPECT_NEAR(node.GetTurn(), 0.5f * 1.5707964f, 1e-5f);
}

TEST_F(NavigationTest, MouseLookNeedsTheCapture) {
  // Without a capture the movement is dropped before it reaches the axis, so nothing is left over
  // to turn the view once a capture begins.
  nav_.MouseMove(&engine_, 10, 0, 0);
  EXPECT_FALSE(nav_.GetAxis(0).IsChanged());
  nav_.MouseDown(5, 5, kButtonRight);
  EXPECT_TRUE(nav_.IsCaptured());
  EXPECT_EQ(engine_.capture_notes, 1);
  Frame(nav_, camera_, 100);
  EXPECT_NEAR(Position().y, 0.0f, 1e-6f);  // the press alone moves nothing
  nav_.MouseMove(&engine_, 10, -4, kButtonRight);
  // Ten units give about -0.155 radians, and -4 units about +0.062 on the look axis. A positive dx
  // therefore turns right, opposite to the left arrow's positive turn, and a negative dy looks up
  // as Page Up does.
  EXPECT_FLOAT_EQ(nav_.GetAxis(0).GetValue(), 0.001f * 0.00025f * 10 * -61842.375f);
  EXPECT_FLOAT_EQ(nav_.GetAxis(5).GetValue(), 0.001f * 0.00025f * -4 * -61842.375f);
  nav_.MouseUp(5, 5, kButtonRight);
  EXPECT_FALSE(nav_.IsCaptured());
  EXPECT_EQ(engine_.captures_ended, 1);

  // A refused capture leaves mouse look off; local mode ignores the mouse.
  engine_.grant_capture = false;
  // The controller counts itself as captured only when the engine grants the capture, so a refused
  // press must not leave it in mouse look.
  nav_.MouseDown(5, 5, kButtonRight);
  EXPECT_FALSE(nav_.IsCaptured());
  engine_.grant_capture = true;
  nav_.MouseUp(5, 5, kButtonRight);
  nav_.SetLocalMode(true);
  nav_.MouseDown(5, 5, kButtonRight);
  EXPECT_FALSE(nav_.IsCaptured());

  nav_.SetLocalMode(false);
  nav_.MouseDown(5, 5, kButtonRight);
  // Ends mouse look with no MouseUp at all, which is how it goes when the host loses the mouse in
  // the middle of a drag.
  nav_.ClearMoveFlag();
  EXPECT_FALSE(nav_.IsCaptured());
}

TEST_F(NavigationTest, TurnsAboutTheVerticalThroughTheEye) {
  CMatrix4x4 placed = Rotation(1.5707964f, 0);
  // The eye is placed away from the origin on purpose: a turn about the world's origin would carry
  // it elsewhere, while a turn about the vertical through the eye keeps it at (3, 4, 1).
  placed.SetTranslation(3, 4, 1);
  camera_.SetTransform(placed);
  camera_.SetWorldTransform(placed);
  nav_.KeyDown(Key(kKeyCodeArrowLeft));
  Frame(nav_, camera_, 1000);  // pi/2 per second
  // The translation is the fourth column (m[3], m[7], m[11]) and the camera's own axes are the
  // first three. So -m[2] is the x part of the view direction and m[9] the z part of the up
  // direction.
  const CMatrix4x4& w = camera_.GetWorldTransform();
  EXPECT_NEAR(w.m[3], 3.0f, 1e-5f);
  EXPECT_NEAR(w.m[7], 4.0f, 1e-5f);
  EXPECT_NEAR(w.m[11], 1.0f, 1e-5f);
  // The view direction (-Z) turned from +Y to -X; up stays +Z.
  EXPECT_NEAR(-w.m[2], -1.0f, 1e-5f);
  EXPECT_NEAR(w.m[9], 1.0f, 1e-5f);
}

TEST(NavigationSettingsTest, ReadsBindingsAndClones) {
  MotionTestEngine engine;
  CNavigationController nav(&engine);
  // The two chunks add up on the same controller. Keys are stored as codes and looked up in the
  // engine's table: 105 is "i", 0x103 the down arrow, and 113, the last of the second chunk,
  // becomes the capture key "q".
  ASSERT_TRUE(ReadSettings(nav, R"(
      settings walk keys 105 107 -1 0x103 106 108 speed 2 turn 3
      settings walkmore keys 104 110 32 117 100 99 122 120 113 buttons 2 stored 7 fast 5 slow 1 noreset
      end)"));
  using K = NavigationKey;
  EXPECT_EQ(nav.GetBinding(K::kForward)->GetCode(), 'i');
  // A code of -1 leaves the binding null, so code that uses a binding has to allow for none.
  EXPECT_EQ(nav.GetBinding(K::kForward2), nullptr);
  EXPECT_EQ(nav.GetBinding(K::kBackward2)->GetCode(), kKeyCodeArrowDown);
  EXPECT_EQ(nav.GetBinding(K::kCapture)->GetCode(), 'q');
  EXPECT_FLOAT_EQ(nav.GetWalkSpeed(), 2.0f);
  EXPECT_FLOAT_EQ(nav.GetTurnRate(), 3.0f);
  EXPECT_EQ(nav.GetMouseLookButtons(), 2);
  EXPECT_FLOAT_EQ(nav.GetFastSpeed(), 5.0f);
  EXPECT_FLOAT_EQ(nav.GetSlowSpeed(), 1.0f);
  EXPECT_FALSE(nav.GetResetFlag());

  auto clone = nav.Clone();
  auto& copy = static_cast<CNavigationController&>(*clone);
  EXPECT_EQ(copy.GetKind(), kKindNavigation);
  // "h" is 104, the first key of the second chunk.
  EXPECT_EQ(copy.GetBinding(K::kLeft)->GetCode(), 'h');
  EXPECT_FLOAT_EQ(copy.GetStoredValue(), 7.0f);
  // The settings mention neither looping nor external time. Both come from the compound
  // controller's constructor and have to hold in the clone as well.
  EXPECT_TRUE(copy.IsLooping());
  EXPECT_TRUE(copy.IsExternalTime());

  // The capture key begins and ends mouse look.
  copy.KeyDown(engine.key_table.FindByCode('q'));
  EXPECT_TRUE(copy.IsCaptured());
  // The press was "q" and the release is "Q", as happens when Shift goes down in between. The twin
  // has to end the capture too, or mouse look would stay on.
  copy.KeyUp(engine.key_table.FindByCode('Q'));
  EXPECT_FALSE(copy.IsCaptured());

  // Rebinding keeps the codes in another table.
  CKeyNameTable other;
  // Bindings are plain pointers into a key table that the controller does not own. After
  // rebinding, the new table has to live as long as the bindings are used.
  copy.RebindKeys(&other);
  EXPECT_EQ(copy.GetBinding(K::kForward), other.FindByCode('i'));
}

// --- Arcball -------------------------------------------------------------------------------------

TEST(ArcballTest, DragTurnsAndInertiaFades) {
  MotionTestEngine engine;
  CMouseArcballController arcball(&engine);
  CTransformObject object(nullptr);
  CMatrix4x4 identity;
  identity.SetIdentity();
  object.SetTransform(identity);
  object.SetWorldTransform(identity);
  arcball.GetReferenceMatrix(&object, nullptr);
  arcball.Start();
  Frame(arcball, object, 0);
  arcball.MouseDown(100, 100, kButtonLeft);
  arcball.MouseMove(&engine, 10, 0, kButtonLeft);
  // Ten units at 0.0062831854 radians each, negated because the axis is inverted, make the
  // -0.062831854 about Y expected below.
  Frame(arcball, object, 20);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(object.GetTransform().m[i], Rotation(-0.062831854f, 1).m[i], 1e-6f) << i;

  // Released after the drag, the object keeps turning with a fading rate, then stops.
  arcball.MouseUp(110, 100, kButtonLeft);
  float previous = 0.0f;
  float turned = 0.0f;
  // The release happens at 20, so the decay ends at 2020 and the loop runs past it. The first
  // frames turn by 9, 8 and 7 units: trunc(1980 * 10 / 2000), trunc(1960 * 9 / 2000), trunc(1940 *
  // 8 / 2000).
  for (float t = 40; t <= 2100; t += 20) {
    const CMatrix4x4 before = object.GetTransform();
    Frame(arcball, object, t);
    // For a rotation about Y, m[0] is the cosine and m[2] the sine, so atan2 gives back the angle.
    // The coasting adds up to far less than pi, and the difference does not wrap.
    const float step = std::atan2(before.m[2], before.m[0]) - std::atan2(object.GetTransform().m[2], object.GetTransform().m[0]);
    if (t > 40) {
      EXPECT_LE(std::fabs(step), std::fabs(previous) + 1e-6f) << t;
    }
    previous = step;
    turned += step;
  }
  // The loop alone would also pass for an object that never moved, as steps of 0 do not grow.
  EXPECT_GT(std::fabs(turned), 0.0f);
  EXPECT_FALSE(arcball.GetAxis(0).IsDecaying());
  EXPECT_FALSE(arcball.HasMoved());
}

// Seen through a camera elsewhere, a drag turns the object where it stands, about the
// camera's vertical.
TEST(ArcballTest, DragThroughACameraTurnsTheObjectInPlace) {
  MotionTestEngine engine;
  CTransformObject camera(nullptr);
  CMatrix4x4 view = Rotation(1.5707964f, 0);  // looks along +y, its vertical is world z
  view.SetTranslation(0, -6, 1);
  camera.SetWorldTransform(view);
  // The controller finds the view through the engine's camera, which here is not the object it
  // steers.
  engine.camera = &camera;
  CMouseArcballController arcball(&engine);
  CTransformObject object(nullptr);
  CMatrix4x4 start;
  start.SetIdentity();
  start.SetTranslation(2, 3, 0);
  object.SetTransform(start);
  object.SetWorldTransform(start);
  arcball.GetReferenceMatrix(&object, nullptr);
  arcball.Start();
  Frame(arcball, object, 0);
  arcball.MouseDown(100, 100, kButtonLeft);
  arcball.MouseMove(&engine, 10, 0, kButtonLeft);
  Frame(arcball, object, 20);
  // The same ten units turn by the same angle, now about world Z because that is the camera's
  // vertical. The translation stays at (2, 3, 0): turning about the camera or the origin would
  // have moved the object.
  CMatrix4x4 expected = Rotation(-0.062831854f, 2);
  expected.SetTranslation(2, 3, 0);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(object.GetTransform().m[i], expected.m[i], 1e-5f) << i;
}

TEST(ArcballTest, TwoButtonsActAsMiddleAndJoystick) {
  MotionTestEngine engine;
  CMouseArcballController arcball(&engine);
  arcball.Start();
  arcball.Update(0);
  arcball.MouseDown(0, 0, kButtonLeft);
  arcball.MouseDown(0, 0, kButtonRight);
  // The second press replaces the held left button by the middle one, so the drag goes to the
  // middle pair, axes 2 and 3, and the left pair stays at 0.
  EXPECT_EQ(arcball.GetHeldButtons(), kButtonMiddle);
  arcball.MouseMove(&engine, 5, 3, kButtonLeft | kButtonRight);
  // Middle moves X (inverted) and Y, scaled by the world size.
  EXPECT_FLOAT_EQ(arcball.GetAxis(2).GetValue(), -10.0f * 5 * 0.002f);
  EXPECT_FLOAT_EQ(arcball.GetAxis(3).GetValue(), 10.0f * 3 * 0.002f);
  EXPECT_FLOAT_EQ(arcball.GetAxis(0).GetValue(), 0.0f);
  arcball.MouseUp(0, 0, kButtonLeft);
  // Letting go of one of the two ends the drag altogether. The right button, though still down,
  // does not take over and start moving the object in Z.
  EXPECT_EQ(arcball.GetHeldButtons(), 0);

  CMouseArcballController joystick(&engine);
  joystick.SetJoystickMode(true);
  joystick.Start();
  joystick.Update(0);
  joystick.MouseDown(300, 250, kButtonLeft);
  // In joystick mode a press sets an offset, not a position: 300 becomes 20 and 250 becomes -10,
  // so it is measured from the point (280, 260).
  EXPECT_EQ(joystick.GetJoystickX(), 20);
  EXPECT_EQ(joystick.GetJoystickY(), -10);
  // A move shifts the offset, to 25 and -5, and adds no rate of its own. The rate comes from the
  // frames, so the object goes on turning while the mouse rests.
  joystick.MouseMove(&engine, 5, 5, kButtonLeft);
  EXPECT_EQ(joystick.GetJoystickX(), 25);
  joystick.Update(10);
  joystick.Update(20);
  // Every frame adds the offset as a rate.
  EXPECT_NEAR(joystick.GetAxis(0).GetValue(), -2 * 25 * 0.0062831854f, 1e-6f);
  EXPECT_NEAR(joystick.GetAxis(1).GetValue(), -2 * -5 * 0.0062831854f, 1e-6f);
}

TEST(ArcballTest, OlderLayoutButtonModes) {
  struct Axis {
    uint8_t type;
    bool invert, arc;
  };
  struct Mode {
    Axis h, v;
  };
  constexpr Axis O = {kAxisOff, false, false};
  // The row number is the mode, and the entries hold type, invert and arc flag. Mode 3 gives
  // rotations about Y and X, both inverted with the arc formula; mode 7 an inverted move in X and
  // a move in Y. Mode 10 switches both axes off, which is why the settings below use it for the
  // other two buttons.
  const Mode modes[21] = {
      {O, {0, 0, 0}}, {{1, 0, 0}, O}, {{2, 0, 0}, O}, {{1, 1, 1}, {0, 1, 1}},
      {{4, 1, 0}, O}, {O, {5, 0, 0}}, {O, {6, 1, 0}}, {{4, 1, 0}, {5, 0, 0}},
      {{4, 1, 0}, {6, 1, 0}}, {{5, 0, 0}, {6, 1, 0}}, {O, O}, {O, {0, 1, 0}},
      {{1, 1, 0}, O}, {{2, 1, 0}, O}, {{1, 0, 1}, {0, 0, 1}}, {{4, 0, 0}, O},
      {O, {5, 1, 0}}, {O, {6, 0, 0}}, {{4, 0, 0}, {5, 1, 0}}, {{4, 0, 0}, {6, 0, 0}},
      {{5, 1, 0}, {6, 0, 0}},
  };
  for (int mode = 0; mode < 21; ++mode) {
    SCOPED_TRACE(mode);
    MotionTestEngine engine;
    CMouseArcballController arcball(&engine);
    // Left in the mode, right and middle off.
    ASSERT_TRUE(ReadSettings(arcball, "settings common loop flags 0x81 frame 1 0 0 0  0 1 0 0  "
                                      "0 0 1 9  0 0 0 1 name \"Ball\"\n"
                                      "settings oldarcball duration 1500 decay 800 modes " +
                                          std::to_string(mode) +
                                          " 10 10 speeds 50 200 300 inertia\nend"));
    const Axis expected[2] = {modes[mode].h, modes[mode].v};
    // The older layout stores speeds in hundredths: 50, 200 and 300 become 0.5, 2 and 3, one for
    // each move direction, so a move type minus kAxisMoveX picks its speed.
    const float kSpeeds[3] = {0.5f, 2.0f, 3.0f};
    for (int i = 0; i < 2; ++i) {
      const CCompoundAxis& axis = arcball.GetAxis(i);
      EXPECT_EQ(axis.GetType(), expected[i].type) << i;
      EXPECT_EQ(axis.GetInvert(), expected[i].invert) << i;
      EXPECT_EQ(axis.GetArcMapping(), expected[i].arc) << i;
      if (expected[i].type <= kAxisRotateZ) {
        EXPECT_TRUE(axis.GetInertia());
        EXPECT_FLOAT_EQ(axis.GetDecayTime(), 800.0f);
      }
      if (expected[i].type >= kAxisMoveX && expected[i].type <= kAxisMoveZ) {
        EXPECT_FLOAT_EQ(axis.GetSpeed(), kSpeeds[expected[i].type - kAxisMoveX]);
      }
    }
    for (int i = 2; i < 6; ++i) EXPECT_EQ(arcball.GetAxis(i).GetType(), kAxisOff) << i;
    // The controller's flags, name and reference moved into every axis.
    for (int i = 0; i < 6; ++i) {
      const CCompoundAxis& axis = arcball.GetAxis(i);
      // The flags arrive changed: 0x81 in the settings is 0x84 on the axis.
      EXPECT_EQ(axis.GetReferenceFlags(), 0x84);
      EXPECT_STREQ(axis.GetName(), "Ball");
      EXPECT_FLOAT_EQ(axis.GetReferenceMatrix().m[11], 9.0f);
      EXPECT_FALSE(axis.GetFixedReference());
    }
    // Having handed its reference to the axes, the controller itself is left with the plain local
    // frame.
    EXPECT_EQ(arcball.GetReferenceFlags(), kRefLocal);
    EXPECT_FLOAT_EQ(arcball.GetDuration(), 1500.0f);
  }
}

TEST(ArcballTest, NewerLayoutAndClone) {
  MotionTestEngine engine;
  CMouseArcballController arcball(&engine);
  // Axis records carry no index. They fill the axes in the order they are read, so the first lands
  // in axis 0 and the second in axis 1, and axes without a record keep the constructor's setup.
  ASSERT_TRUE(ReadSettings(arcball, R"(
      settings arcball exclusive joystick separate
      settings axis 6 name "Eye" min -4 max 4 speed 2.5 inertia decay 900 limits flags 0x24 invert
      settings axis 11 min -1 max 1 decay 0 flags 1
      settings sound "hum"
      end)"));
  EXPECT_TRUE(arcball.IsExclusive());
  EXPECT_TRUE(arcball.IsJoystickMode());
  EXPECT_FALSE(arcball.TwoButtonsAsMiddle());
  const CCompoundAxis& first = arcball.GetAxis(0);
  EXPECT_STREQ(first.GetName(), "Eye");
  EXPECT_EQ(first.GetType(), kAxisMoveZ);
  EXPECT_FLOAT_EQ(first.GetMinimum(), -4.0f);
  EXPECT_FLOAT_EQ(first.GetSpeed(), 2.5f);
  EXPECT_TRUE(first.GetInertia());
  EXPECT_FLOAT_EQ(first.GetDecayTime(), 900.0f);
  EXPECT_TRUE(first.GetLimitsOn());
  EXPECT_EQ(first.GetReferenceFlags(), 0x24);
  EXPECT_TRUE(first.GetInvert());
  // The speed of a move axis is also kept by direction in the controller. Type 6, move Z, has
  // index 2.
  EXPECT_FLOAT_EQ(arcball.GetMoveSpeed(2), 2.5f);
  EXPECT_EQ(arcball.GetAxis(1).GetType(), kAxisZoom);
  EXPECT_EQ(arcball.GetAxis(2).GetType(), kAxisMoveX);  // default kept

  auto clone = arcball.Clone();
  auto& copy = static_cast<CMouseArcballController&>(*clone);
  EXPECT_EQ(copy.GetKind(), kKindArcball);
  EXPECT_TRUE(copy.IsExclusive());
  EXPECT_TRUE(copy.IsJoystickMode());
  EXPECT_STREQ(copy.GetAxis(0).GetName(), "Eye");
  EXPECT_EQ(copy.GetAxis(1).GetType(), kAxisZoom);
  EXPECT_EQ(copy.GetOrder(0), arcball.GetOrder(0));
  EXPECT_STREQ(copy.GetSoundName(), "hum");

  // For other names the lambda returns its own argument. RenameAll passes it a copy of the old
  // name, so that pointer stays valid while SetName replaces the stored string.
  copy.RenameAll([](const char* name) { return std::string(name) == "Eye" ? "Eye 2" : name; });
  EXPECT_STREQ(copy.GetAxis(0).GetName(), "Eye 2");

  // The short chunk of the exclusive flag alone, each way.
  for (const int on : {1, 0}) {
    // A new controller for each value, so that the 1 read first cannot carry over into the case
    // for 0.
    CMouseArcballController plain(&engine);
    ASSERT_TRUE(ReadSettings(plain, "settings exclusive " + std::to_string(on) + "\nend"));
    EXPECT_EQ(plain.IsExclusive(), on == 1);
  }
}

// --- Look-at ----------------------------------------------------------------------------------

TEST(LookAtTest, AxisPointsAtTheTarget) {
  struct Case {
    int16_t axis;
    bool camera, reverse;
    float target[3];
  };
  // The targets are offsets from the object. They include points straight above and below it,
  // where the direction has no horizontal part to orient by, and one directly behind.
  const Case cases[] = {
      {2, false, false, {3, 4, 5}},   {2, false, false, {0, 0, -7}},  // behind: half turn
      {2, false, false, {0, 5, 0}},   {0, false, false, {-1, 2, 0.5f}},
      {0, false, false, {0, 3, 0}},   {1, false, false, {2, -1, -3}},
      {1, false, false, {0, -4, 0}},  {2, true, false, {1, 1, 1}},
      {0, false, true, {4, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.target));
    MotionTestEngine engine;
    CTransformObject object(nullptr);
    CTransformObject target(nullptr);
    if (c.camera) object.SetFlags(kObjectTransform | kObjectCamera);
    CMatrix4x4 start = Rotation(0.3f, 1);
    start.SetTranslation(1, -1, 2);
    object.SetTransform(start);
    object.SetWorldTransform(start);
    CMatrix4x4 at;
    at.SetIdentity();
    // The offset is added to the object's own position (1, -1, 2), so the direction to the target
    // is c.target itself.
    at.SetTranslation(1 + c.target[0], -1 + c.target[1], 2 + c.target[2]);
    target.SetWorldTransform(at);
    CLookAtController look(&engine);
    look.SetLookAxis(c.axis);
    look.SetReverse(c.reverse);
    look.SetReferenceNode(&target);
    look.GetReferenceMatrix(&object, nullptr);
    look.Start();
    for (float t : {0.0f, 30.0f, 60.0f}) {
      Frame(look, object, t);
      const CMatrix4x4& w = object.GetWorldTransform();
      // The column of the world matrix with the look axis's number is that axis in world space.
      float axis[3] = {w.m[c.axis], w.m[4 + c.axis], w.m[8 + c.axis]};
      // A camera looks along its -Z, and reverse points the axis away from the target, so either
      // one flips the sign. No case sets both.
      const float sign = c.camera || c.reverse ? -1.0f : 1.0f;
      const float length = std::sqrt(c.target[0] * c.target[0] + c.target[1] * c.target[1] +
                                     c.target[2] * c.target[2]);
      // Compared with the unit vector to the target: (3, 4, 5) has length 7.071, which gives about
      // (0.424, 0.566, 0.707).
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i] * sign, c.target[i] / length, 2e-5f) << t;
      // Nothing moves after the first frame: the delta is then the identity.
      if (t > 0) {
        EXPECT_NEAR(look.GetAppliedMatrix().m[0], 1.0f, 1e-5f);
      }
    }
  }

  // A target at the object's own place, or none, leaves the object as it is.
  MotionTestEngine engine;
  CTransformObject object(nullptr);
  CMatrix4x4 identity;
  identity.SetIdentity();
  object.SetTransform(identity);
  object.SetWorldTransform(identity);
  CLookAtController look(&engine);
  // The object is its own target, so the direction has length 0 and cannot be normalized. The
  // comparison below is exact, since no rounding may creep in from a turn that must not happen.
  look.SetReferenceNode(&object);
  look.GetReferenceMatrix(&object, nullptr);
  look.Start();
  Frame(look, object, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(object.GetTransform().m[i], identity.m[i]);
  // With neither an object nor a target attached, an update has to pass without any motion.
  CLookAtController alone(&engine);
  alone.Start();
  alone.Update(0);
  EXPECT_FALSE(alone.HasMoved());
}

TEST(LookAtTest, SettingsAndClone) {
  CLookAtController look(nullptr);
  // The name comes from the target in the look-at chunk, and the later common chunk does not
  // replace it. The negative duration is raised to 0.
  ASSERT_TRUE(ReadSettings(look, R"(
      settings lookat duration -5 axis 0 target "Sun" reverse stored 3 4 values 1 2 3 4
      settings common loop repeat 0 name "ignored"
      end)"));
  EXPECT_EQ(look.GetLookAxis(), 0);
  EXPECT_TRUE(look.IsReverse());
  EXPECT_FLOAT_EQ(look.GetDuration(), 0.0f);
  EXPECT_EQ(look.GetKind(), kKindLookAt);
  auto clone = look.Clone();
  auto& copy = static_cast<CLookAtController&>(*clone);
  EXPECT_STREQ(copy.GetName(), "Sun");
  EXPECT_EQ(copy.GetLookAxis(), 0);
  EXPECT_TRUE(copy.IsReverse());
  EXPECT_TRUE(copy.IsLooping());
}

}  // namespace
}  // namespace plenar
