// The scene-object natives' operations on a player with a loaded scene, without a virtual
// machine.
#include "player/host/java_scene_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/host/java_natives.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/render/image_set.h"
#include "player/scene/node.h"
#include "player/scene/property_object.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

using testing::RecordingViewer;

// A at (1, 0, 0) under the root, B at (0, 2, 0) under A, the mesh M under B (box from
// (0, 0, 0) to (2, 4, 6)), a camera Cam under the root.
const char kScene[] = R"(version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "red" { diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object DMMY parent 4 { chunk NODE { node "A" at 1 0 0 } chunk MMOV { i32 10 3 } end }
object DMMY parent 5 { chunk NODE { node "B" at 0 2 0 } chunk MMOV { i32 11 0 } end }
object MMES parent 6 {
  chunk UMES { i32 12 5; mesh "M" { vertex 0 0 0  2 4 6  0 4 0; polygon 0 0 1 2 } }
  end
}
object CMRA parent 4 {
  chunk NODE { node "Cam" at 0 0 -10 }
  chunk CFOV { f32 0.5 }
  chunk MMOV { i32 6 0 }
  end
}
)";

// Setting the identity first leaves the axes unturned and unscaled, so the matrix only moves
// things; Translation(0, 0, 0) is the identity itself.
CMatrix4x4 Translation(float x, float y, float z) {
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetTranslation(x, y, z);
  return m;
}

// Compares within 1e-4, since places in the world come out of float matrix products. The checks
// are non-fatal, so one bad call reports all the components that are off.
void ExpectNear(const CVector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

// Gives each test a freshly loaded and started scene on its own player. With A at (1, 0, 0) and B
// at (0, 2, 0) under it, M starts at (1, 2, 0) in the world, the place many expectations are
// worked out from.
class SceneNativesTest : public testing::JavaPlayerFixture {
 protected:
  // The statements must be registered before kScene is packed. A failed packing is reported by
  // EXPECT_TRUE, because the ASSERT macros return from the function and can't be used in a
  // constructor.
  SceneNativesTest() {
    tools::RegisterScenePackStatements();
    std::vector<uint8_t> file;
    tools::PackError error;
    EXPECT_TRUE(tools::PackObjectFile(kScene, &file, &error)) << error.message;
    engine_ = player_.GetEngine();
    // The object file is loaded between BeginLoad and EndLoad; starting and updating the engine
    // come only after the load has ended.
    engine_->BeginLoad(0);
    tools::LoadObjectFile(*engine_->GetContentRoot(), file, 64);
    engine_->EndLoad(true);
    // Interactive, so that an update brings the world transforms along; started, so that
    // the objects have their motion controllers.
    engine_->SetInteractive(true);
    engine_->StartStop(/*start=*/true, /*release_sound_manager=*/false);
    // This first update is what lets a test read world places straight away, as
    // PositionsAndTransformsBySpace does without an update of its own.
    EngineUpdate(engine_, false, false, false);
    CLiveViewerSet::Get().Add(&player_);
    p_ = player_.GetPlayerHandle();
  }
  // Runs before the members are destroyed, so the set doesn't keep a pointer to a player_ that is
  // gone.
  ~SceneNativesTest() override { CLiveViewerSet::Get().Remove(&player_); }

  // Drops the error and keeps only the handle, 0 when no object has the name. Checks of the error
  // itself call JavaGetObjectReference directly.
  int32_t Ref(const char* name) { return JavaGetObjectReference(p_, std::string(name)).value; }
  // Goes to the engine's tree past the natives, so that their effects can be checked
  // independently. It gives null for a name no longer in use, and the tests dereference it
  // unchecked, so pass the object's current name.
  CTransformObject* Object(const char* name) {
    return dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName(name));
  }

  // Whether the object's own motion of the kind is scheduled.
  bool Moving(const char* name, uint8_t kind) {
    // Having a controller isn't enough: a started object has one even at rest, so only its
    // presence in the scheduler shows that the motion runs.
    CTransformController* motion = engine_->GetNodeController(Object(name), kind);
    return motion && engine_->GetMotionScheduler()->Contains(motion);
  }

  RecordingViewer player_{&timer_, &hooks_};
  CViewerEngine* engine_ = nullptr;
  int32_t p_ = 0;
};

TEST_F(SceneNativesTest, TheFrameRefusesUnknownPlayersAndHandles) {
  const int32_t m = Ref("M");
  ASSERT_GT(m, 0);
  CImageSet images;
  // A handle that was really issued, but for an image set. It shows that the operations check a
  // handle's kind and not just that it exists.
  const int32_t other_kind = player_.GetHandles().Issue(&images, JavaHandleKind::kImageSet);
  ASSERT_GT(other_kind, 0);

  // Every operation, called with a player and an object handle.
  using Call = std::function<JavaError(int32_t, int32_t)>;
  const CMatrix4x4 identity = Translation(0, 0, 0);
  // One entry for each operation and handle position: addChild appears twice, so that the bad
  // handle is tried as the parent and as the child while the other one stays valid. The matrix
  // entries capture identity by reference, so it has to outlive the table.
  const std::vector<std::pair<const char*, Call>> kCalls = {
      {"rotate", [](int32_t p, int32_t o) { return JavaRotate(p, o, 0, 1, 0, false, 0).error; }},
      {"translate",
       [](int32_t p, int32_t o) { return JavaTranslate(p, o, 1, 0, 0, 0, false, 0).error; }},
      {"stopTranslation", [](int32_t p, int32_t o) { return JavaStopTranslation(p, o).error; }},
      {"stopRotation", [](int32_t p, int32_t o) { return JavaStopRotation(p, o).error; }},
      {"getParent", [](int32_t p, int32_t o) { return JavaGetParent(p, o).error; }},
      {"getNextSibling", [](int32_t p, int32_t o) { return JavaGetNextSibling(p, o).error; }},
      {"getFirstChild", [](int32_t p, int32_t o) { return JavaGetFirstChild(p, o).error; }},
      {"getChildCount", [](int32_t p, int32_t o) { return JavaGetChildCount(p, o).error; }},
      {"getChildAt", [](int32_t p, int32_t o) { return JavaGetChildAt(p, o, 0).error; }},
      {"getType", [](int32_t p, int32_t o) { return JavaGetType(p, o).error; }},
      {"getName", [](int32_t p, int32_t o) { return JavaGetName(p, o).error; }},
      {"setName", [](int32_t p, int32_t o) { return JavaSetName(p, o, "x").error; }},
      {"addChildToRoot", [](int32_t p, int32_t o) { return JavaAddChildToRoot(p, o).error; }},
      {"addChild", [m](int32_t p, int32_t o) { return JavaAddChild(p, o, m).error; }},
      {"addChild child", [m](int32_t p, int32_t o) { return JavaAddChild(p, m, o).error; }},
      {"disconnect", [](int32_t p, int32_t o) { return JavaDisconnect(p, o).error; }},
      {"isVisible", [](int32_t p, int32_t o) { return JavaIsVisible(p, o).error; }},
      {"setVisible", [](int32_t p, int32_t o) { return JavaSetVisible(p, o, true).error; }},
      {"isBBVisible", [](int32_t p, int32_t o) { return JavaIsBBVisible(p, o).error; }},
      {"setBBVisible", [](int32_t p, int32_t o) { return JavaSetBBVisible(p, o, true).error; }},
      {"feedback",
       [](int32_t p, int32_t o) { return JavaSetInteractivityFeedback(p, o, true).error; }},
      {"minVertex", [](int32_t p, int32_t o) { return JavaGetMinVertexPosition(p, o).error; }},
      {"maxVertex", [](int32_t p, int32_t o) { return JavaGetMaxVertexPosition(p, o).error; }},
      {"getNodePosition", [](int32_t p, int32_t o) { return JavaGetNodePosition(p, o, 0).error; }},
      {"setNodePosition",
       [](int32_t p, int32_t o) { return JavaSetNodePosition(p, o, CVector3{}, 0).error; }},
      {"getNodeTransform",
       [](int32_t p, int32_t o) { return JavaGetNodeTransform(p, o, 0).error; }},
      {"setNodeTransform", [&](int32_t p, int32_t o) {
         return JavaSetNodeTransform(p, o, identity, 0).error; }},
      {"setNodeOrientation", [&](int32_t p, int32_t o) {
         return JavaSetNodeOrientation(p, o, identity, 0).error; }},
      {"worldToNode", [&](int32_t p, int32_t o) { return JavaWorldToNode(p, o, identity).error; }},
      {"nodeToWorld", [&](int32_t p, int32_t o) { return JavaNodeToWorld(p, o, identity).error; }},
  };
  const CMatrix4x4 before = Object("M")->GetTransform();
  for (const auto& [name, call] : kCalls) {
    SCOPED_TRACE(name);
    // The object handle is valid here, so the error can only come from the player. A bad player
    // gives IllegalState and a bad object IllegalArgument, which keeps the two cases apart.
    for (int32_t dead : {0, -1, p_ + 1000}) EXPECT_EQ(call(dead, m), JavaError::kIllegalState);
    // These are the null handle, a negative one, one that was never issued and one of the wrong
    // kind. The -m case is distinct from 0 only because m was asserted to be positive.
    for (int32_t bad : {0, -m, m + 1000, other_kind})
      EXPECT_EQ(call(p_, bad), JavaError::kIllegalArgument);
  }
  // Nothing changed on the refused calls.
  EXPECT_EQ(Object("M")->GetTransform().GetTranslation().x, before.GetTranslation().x);
  // The value is checked beside a failed call because 0 would be read as kJavaNodeMesh; -1 can't
  // be mistaken for a mesh.
  EXPECT_EQ(JavaGetType(p_, 0).value, kJavaNodeOther);
  EXPECT_EQ(JavaGetType(0, m).value, kJavaNodeOther);

  // Names: a missing one is refused before anything changes.
  EXPECT_EQ(JavaGetObjectReference(p_, std::nullopt).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaGetObjectReference(0, std::string("M")).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaSetName(p_, m, std::nullopt).error, JavaError::kIllegalArgument);
  EXPECT_STREQ(Object("M")->GetName(), "M");
  // A motion's completion must be an event.
  EXPECT_EQ(JavaTranslate(p_, m, 1, 0, 0, 5, false, other_kind).error,
            JavaError::kIllegalArgument);
  // A duration of 5 would start a motion, so this shows that the event handle is checked before
  // anything is scheduled.
  EXPECT_FALSE(Moving("M", kKindTranslation));

  // Global operations only need the player.
  EXPECT_EQ(JavaGetFirstNode(0).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaGetMouseOverNode(0).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaGetMouseOverNode(p_).value, 0);
}

TEST_F(SceneNativesTest, LookupAndTreeWalk) {
  const int32_t a = Ref("A"), b = Ref("B"), m = Ref("M"), cam = Ref("Cam");
  // Fatal, because with handles of 0 several of the comparisons below would hold without proving
  // anything.
  ASSERT_TRUE(a && b && m && cam);
  EXPECT_EQ(Ref("m"), 0);  // case counts
  EXPECT_EQ(Ref("nothing"), 0);
  EXPECT_EQ(Ref("M"), m);  // one handle per object

  {
    // JavaSceneObjectHandle takes a scope, so one is opened for this block alone. As an object
    // keeps one handle, the value made here must equal the one the native returns.
    CPlayerScope scope(p_);
    EXPECT_EQ(JavaGetFirstNode(p_).value,
              JavaSceneObjectHandle(scope, engine_->GetRootNode()->GetChildAt(0)));
  }
  // The first node is the root's first child, not the root: it shares its parent with A.
  EXPECT_EQ(JavaGetParent(p_, JavaGetFirstNode(p_).value).value,
            JavaGetParent(p_, a).value);
  EXPECT_EQ(JavaGetParent(p_, b).value, a);
  EXPECT_EQ(JavaGetFirstChild(p_, a).value, b);
  EXPECT_EQ(JavaGetNextSibling(p_, a).value, cam);
  EXPECT_EQ(JavaGetNextSibling(p_, cam).value, 0);
  EXPECT_EQ(JavaGetChildCount(p_, b).value, 1);
  EXPECT_EQ(JavaGetChildAt(p_, b, 0).value, m);
  // B has one child, so index 1 is the first past the end. Out-of-range indices, negative ones
  // too, answer 0.
  for (int32_t index : {1, -1, 0x7FFFFFFF}) EXPECT_EQ(JavaGetChildAt(p_, b, index).value, 0);
  EXPECT_EQ(JavaGetFirstChild(p_, m).value, 0);

  EXPECT_EQ(JavaGetType(p_, m).value, kJavaNodeMesh);
  EXPECT_EQ(JavaGetType(p_, cam).value, kJavaNodeCamera);
  EXPECT_EQ(JavaGetType(p_, a).value, kJavaNodeOther);

  EXPECT_EQ(JavaGetName(p_, m).value, std::optional<std::string>("M"));
  ASSERT_TRUE(JavaSetName(p_, m, std::string("Cube")).ok());
  // Lookup follows the new name at once, while the handle belongs to the object and stays the
  // same.
  EXPECT_EQ(Ref("Cube"), m);
  EXPECT_EQ(Ref("M"), 0);
  // An object without a name answers null, not an empty text.
  auto* unnamed = new CTransformObject(engine_);
  // AddChild attaches the object it is called on under its argument, the reverse of what the name
  // suggests: here the root becomes the parent of unnamed.
  unnamed->AddChild(engine_->GetRootNode());
  // Without a name Ref can't find the object, so its handle comes from the tree: a new child goes
  // last, at index count - 1 under the root.
  const int32_t u =
      JavaGetChildAt(p_, JavaGetParent(p_, a).value, engine_->GetRootNode()->GetChildCount() - 1)
          .value;
  ASSERT_GT(u, 0);
  EXPECT_EQ(JavaGetName(p_, u).value, std::nullopt);

  // A deleted object's handle goes stale, its subtree's with it.
  auto* child = new CTransformObject(engine_);
  child->AddChild(unnamed);
  const int32_t c = JavaGetFirstChild(p_, u).value;
  ASSERT_GT(c, 0);
  // Taken out of the tree before it is deleted. The child isn't deleted here, since it goes with
  // its parent.
  unnamed->Disconnect();
  delete unnamed;
  EXPECT_EQ(JavaGetName(p_, u).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaGetName(p_, c).error, JavaError::kIllegalArgument);
}

TEST_F(SceneNativesTest, PositionsAndTransformsBySpace) {
  const int32_t b = Ref("B"), m = Ref("M");
  // A null result becomes (-99, -99, -99), so it can't pass for the (0, 0, 0) that an unknown
  // space answers.
  const auto position = [&](int32_t o, int16_t space) {
    return JavaGetNodePosition(p_, o, space).value.value_or(CVector3{-99, -99, -99});
  };
  ExpectNear(position(b, kJavaSpaceLocal), 0, 2, 0);
  ExpectNear(position(b, kJavaSpaceWorld), 1, 2, 0);
  ExpectNear(position(b, 2), 0, 0, 0);
  const CMatrix4x4 odd = *JavaGetNodeTransform(p_, b, 2).value;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(odd.Get(r, c), r == c ? 1.0f : 0.0f);

  // A world position under a moved parent lands where it was asked for.
  ASSERT_TRUE(JavaSetNodePosition(p_, m, CVector3{5, 5, 5}, kJavaSpaceWorld).ok());
  ExpectNear(position(m, kJavaSpaceWorld), 5, 5, 5);
  // B, the parent, is at (1, 2, 0) in the world, so the local place is (5 - 1, 5 - 2, 5 - 0) = (4,
  // 3, 5). Below, local (1, 1, 1) gives world (2, 3, 1) the same way.
  ExpectNear(position(m, kJavaSpaceLocal), 4, 3, 5);
  ASSERT_TRUE(JavaSetNodePosition(p_, m, CVector3{1, 1, 1}, kJavaSpaceLocal).ok());
  ExpectNear(position(m, kJavaSpaceWorld), 2, 3, 1);

  // An orientation keeps the position, whatever translation the matrix carries.
  CMatrix4x4 turn;
  turn.SetAxisRotation(1.0f, 2);
  turn.SetTranslation(40, 50, 60);
  // Fills the bottom row with values no placement has. They must not reach the object, whose row 4
  // is checked below to begin with 0 and end with 1.
  turn.SetRow(4, 7, 7, 7, 7);
  ASSERT_TRUE(JavaSetNodeOrientation(p_, m, turn, kJavaSpaceWorld).ok());
  ExpectNear(position(m, kJavaSpaceLocal), 1, 1, 1);
  const CMatrix4x4 local = *JavaGetNodeTransform(p_, m, kJavaSpaceLocal).value;
  // The turn was set in world space and is read in local space. Both agree because neither A nor B
  // is turned; the angle is in radians.
  EXPECT_NEAR(local.Get(1, 1), std::cos(1.0f), 1e-5f);
  EXPECT_EQ(local.Get(4, 1), 0.0f);
  EXPECT_EQ(local.Get(4, 4), 1.0f);

  // worldToNode undoes nodeToWorld.
  const CMatrix4x4 probe = Translation(3, -2, 7);
  // M is both turned and moved by now, so the round trip covers rotation as well as offset.
  const CMatrix4x4 world = *JavaNodeToWorld(p_, m, probe).value;
  const CMatrix4x4 back = *JavaWorldToNode(p_, m, world).value;
  ExpectNear(back.GetTranslation(), 3, -2, 7);

  // A transform in world space under the parent.
  ASSERT_TRUE(JavaSetNodeTransform(p_, m, Translation(9, 9, 9), kJavaSpaceWorld).ok());
  ExpectNear(position(m, kJavaSpaceWorld), 9, 9, 9);
}

TEST_F(SceneNativesTest, HierarchyKeepsWorldPlacesAndRefusesCycles) {
  const int32_t a = Ref("A"), b = Ref("B"), m = Ref("M"), cam = Ref("Cam");
  // A null result reads as the origin, which differs from the (1, 2, 0) expected below and so
  // still fails.
  const auto world = [&](int32_t o) {
    return JavaGetNodePosition(p_, o, kJavaSpaceWorld).value.value_or(CVector3{});
  };
  // Moving A under its own grandchild would close a cycle: nothing changes.
  EXPECT_TRUE(JavaAddChild(p_, m, a).ok());
  // The refused move raises no error, so ok() says nothing about it and the parents have to be
  // compared.
  EXPECT_EQ(JavaGetParent(p_, m).value, b);
  EXPECT_EQ(JavaGetParent(p_, a).value, JavaGetParent(p_, cam).value);

  ASSERT_TRUE(JavaAddChild(p_, cam, m).ok());
  EXPECT_EQ(JavaGetParent(p_, m).value, cam);
  // Objects and their nodes form two trees, and a move has to change both.
  EXPECT_EQ(Object("M")->GetNode()->GetParent(), Object("Cam")->GetNode());
  EXPECT_EQ(JavaGetChildCount(p_, b).value, 0);
  EngineUpdate(engine_, false, false, false);
  // Cam is at (0, 0, -10), so had M kept its local place instead of its world one, it would now be
  // there.
  ExpectNear(world(m), 1, 2, 0);

  ASSERT_TRUE(JavaAddChildToRoot(p_, m).ok());
  EXPECT_EQ(JavaGetParent(p_, m).value, JavaGetParent(p_, a).value);
  EngineUpdate(engine_, false, false, false);
  ExpectNear(world(m), 1, 2, 0);

  ASSERT_TRUE(JavaDisconnect(p_, m).ok());
  // A disconnected object is out of reach of lookup by name, but its handle stays valid, which is
  // what allows adding it back below.
  EXPECT_EQ(JavaGetParent(p_, m).value, 0);
  EXPECT_EQ(Ref("M"), 0);
  // Back into the tree, so that the world's end takes it.
  ASSERT_TRUE(JavaAddChild(p_, a, m).ok());
  EXPECT_EQ(Ref("M"), m);
}

TEST_F(SceneNativesTest, VisibilityBoundsAndMoves) {
  const int32_t m = Ref("M"), cam = Ref("Cam"), a = Ref("A");
  EXPECT_TRUE(JavaIsVisible(p_, m).value);
  ASSERT_TRUE(JavaSetVisible(p_, m, false).ok());
  EXPECT_FALSE(JavaIsVisible(p_, m).value);
  // Visibility is kept as the node's hidden flag, so it is checked there as well as through the
  // getter.
  EXPECT_TRUE(Object("M")->GetNode()->IsHidden());
  // The state to restore is left alone.
  EXPECT_FALSE(Object("M")->GetSavedHidden());
  JavaSetVisible(p_, m, true);
  EXPECT_TRUE(JavaIsVisible(p_, m).value);

  // A camera has neither visibility nor box.
  for (int32_t o : {cam, a}) {
    EXPECT_FALSE(JavaSetVisible(p_, o, false).value);
    EXPECT_FALSE(JavaIsVisible(p_, o).value);
    EXPECT_FALSE(JavaSetBBVisible(p_, o, true).value);
    EXPECT_FALSE(JavaIsBBVisible(p_, o).value);
    EXPECT_EQ(JavaGetMinVertexPosition(p_, o).value, std::nullopt);
  }
  EXPECT_FALSE(Object("Cam")->GetNode()->IsHidden());

  // The box is shown once; a second call changes nothing.
  EXPECT_TRUE(JavaSetBBVisible(p_, m, true).value);
  // The value tells whether the call changed anything, not whether the box is shown.
  EXPECT_FALSE(JavaSetBBVisible(p_, m, true).value);
  EXPECT_TRUE(JavaIsBBVisible(p_, m).value);
  // The corners are in the mesh's own coordinates: they match the vertices in kScene although M
  // stands at (1, 2, 0) in the world.
  ExpectNear(*JavaGetMinVertexPosition(p_, m).value, 0, 0, 0);
  ExpectNear(*JavaGetMaxVertexPosition(p_, m).value, 2, 4, 6);

  ASSERT_TRUE(JavaSetInteractivityFeedback(p_, m, false).ok());
  EXPECT_FALSE(dynamic_cast<CMeshObject*>(Object("M"))->GetInteractivityFeedback());

  // At once: the object moves by the offset. Over time: the object's own controller runs.
  const CVector3 before = Object("M")->GetTransform().GetTranslation();
  ASSERT_TRUE(JavaTranslate(p_, m, 1, 2, 3, 0, false, 0).ok());
  ExpectNear(Object("M")->GetTransform().GetTranslation(), before.x + 1, before.y + 2,
             before.z + 3);
  // NaN compares false with everything, so it counts as "at once" only if the code asks whether
  // the duration is above 0. Axis 7 shows that an immediate turn doesn't refuse an unusual axis.
  for (double duration : {-1.0, std::nan("")}) {
    ASSERT_TRUE(JavaRotate(p_, m, 7, 1.0f, duration, false, 0).ok());
    EXPECT_FALSE(Moving("M", kKindRotation));
  }
  // 2.9 isn't a whole number, and the 1e30 below exceeds what a 64-bit integer holds, where a
  // plain conversion from double is undefined in C++. Both must still start a motion.
  ASSERT_TRUE(JavaTranslate(p_, m, 1, 0, 0, 2.9, false, 0).ok());
  ASSERT_TRUE(JavaRotate(p_, m, 1, 0.5f, 1e30, true, 0).ok());
  EXPECT_TRUE(Moving("M", kKindTranslation));
  EXPECT_TRUE(Moving("M", kKindRotation));
  EXPECT_TRUE(JavaStopTranslation(p_, m).ok());
  EXPECT_TRUE(JavaStopRotation(p_, m).ok());
}

// Needs no player, as it only reads the binding tables.
TEST(SceneNativesTableTest, EveryClassNamesEachNativeOnce) {
  for (const char* name : {"com/korvex/KorvUtil", "com/korvex/world/NodeUtil"}) {
    SCOPED_TRACE(name);
    const auto natives = JavaNativesOf(name);
    // Fatal, since an empty table would pass the loops below without a single check.
    ASSERT_FALSE(natives.empty());
    for (size_t i = 0; i < natives.size(); ++i) {
      EXPECT_NE(natives[i].function, nullptr);
      // Compares each pair once, by text rather than by pointer. Signatures aren't looked at, so
      // two overloads under one name would fail too.
      for (size_t j = i + 1; j < natives.size(); ++j)
        EXPECT_NE(std::string(natives[i].name), natives[j].name);
    }
  }
  // Scaling has no native: a call ends in the missing-native error.
  for (const auto& native : JavaNativesOf("com/korvex/KorvUtil")) {
    EXPECT_NE(std::string(native.name), "scale");
    EXPECT_NE(std::string(native.name), "stopScaling");
  }
}

}  // namespace
}  // namespace plenar
