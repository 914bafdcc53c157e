/*
 * Checks a headless engine from its built-in objects to its destruction: settings, loading, the
 * links between scene nodes and property objects, the transform update, projection set-up and
 * failed allocations. Two trees run side by side, property objects under the root node and scene
 * nodes under the content root. Attaching a node to the second makes its property object,
 * UpdateTransforms works out the matrices in the first, and UpdateBoundNodes then carries them
 * over to the nodes. The tests build their engines afresh, but the allocation hook is static, so
 * the test that arms it must disarm it.
 */
#include "player/engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "player/engine/content_root.h"
#include "player/engine/engine_link.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/render/render_layer.h"
#include "player/render/sprite_layer.h"
#include "player/render/surface_gfx.h"
#include "player/scene/camera_node.h"
#include "player/scene/projection.h"
#include "player/scene/scene_nodes.h"

namespace plenar {
namespace {

TEST(EngineTest, ANewEngineHasItsBuiltInObjects) {
  CHeadlessEngine engine;
  CPropertyObject* root = engine.GetRootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(std::string(root->GetName()), "RootNode");
  EXPECT_EQ(root->GetId(), -1);
  EXPECT_EQ(root->GetFlags(), kObjectRoot);

  CPropertyObject* screen = root->FindById(CEngine::kScreenId);
  CPropertyObject* viewer = root->FindById(CEngine::kMonitorViewerId);
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(root->FindByName("Korvex Screen"), screen);
  EXPECT_EQ(root->FindByName("Monitor viewer"), viewer);
  EXPECT_EQ(viewer->GetParent(), screen);
  EXPECT_EQ(engine.GetFirstCamera(), viewer);
  // The viewer hangs under the screen in both trees, so the parent is checked once for the
  // property objects and once for their nodes.
  auto* viewer_node = dynamic_cast<CCameraNode*>(engine.GetMonitorViewer()->GetNode());
  ASSERT_NE(viewer_node, nullptr);
  EXPECT_EQ(viewer_node->GetProjectionKind(), 4);
  EXPECT_EQ(viewer_node->GetParent(), engine.GetScreenObject()->GetNode());
  EXPECT_EQ(engine.GetMonitorViewer()->GetFieldOfView(), 0.475f);

  CVector3 eye;
  engine.GetUserEyePosition(&eye);
  EXPECT_EQ(eye.y, 0.13f);
  EXPECT_EQ(eye.z, 0.5f);
  engine.SetUserEyePosition(0.1f, 0.2f, 0.3f);
  engine.GetUserEyePosition(&eye);
  EXPECT_EQ(eye.x, 0.1f);
  // Read after the eye has moved: the viewer's world matrix must already be screen times viewer,
  // with no frame run in between.
  CMatrix4x4 world = engine.GetMonitorViewer()->GetWorldTransform();
  CMatrix4x4 expected;
  engine.GetScreenObject()->GetTransform().Multiply(&expected,
                                                    engine.GetMonitorViewer()->GetTransform());
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(world.m[i], expected.m[i]) << i;

  // The sprite layer in its render layer under the content root; the link attached.
  CRenderLayer* layer = engine.GetSpriteRenderLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetParent(), engine.GetContentRoot());
  EXPECT_EQ(layer->GetOrder(), 5500);
  EXPECT_EQ(layer->GetPriority(), 229);
  EXPECT_EQ(layer->GetFlag(), 0);
  EXPECT_EQ(engine.GetSpriteLayer()->GetParent(), layer);
  EXPECT_EQ(engine.GetEngineLink()->GetParent(), engine.GetContentRoot());
  EXPECT_GT(engine.GetCodecList()->GetCount(), 0);

  // The eye and screen getters must go on working without the objects: the x of 0.1 set above is
  // still returned once the viewer has gone.
  engine.DeleteBuiltInObjects();
  EXPECT_EQ(engine.GetFirstCamera(), nullptr);
  EXPECT_EQ(root->FindById(CEngine::kScreenId), nullptr);
  CMatrix4x4 screen_matrix;
  engine.GetScreenTransform(&screen_matrix);
  EXPECT_NEAR(screen_matrix.m[6], -1.0f, 1e-6f);  // rotation by pi/2 about x
  engine.GetUserEyePosition(&eye);
  EXPECT_EQ(eye.x, 0.1f);
}

TEST(EngineTest, Settings) {
  CHeadlessEngine engine;
  // 250 is the lower bound: 100 is raised to it, 250 itself passes and 400 is kept.
  for (auto [in, out] : {std::pair{100.0f, 250.0f}, {250.0f, 250.0f}, {400.0f, 400.0f}}) {
    engine.SetIdleDelay(in);
    EXPECT_EQ(engine.GetIdleDelay(), out);
  }
  // A rate of 0 falls back to 30 frames a second instead of reaching the division that gives the
  // frame time. A rate of 25 gives 1000 / 25 = 40 ms.
  engine.SetFrameRate(true, 0);
  EXPECT_TRUE(engine.IsFixedRate());
  EXPECT_EQ(engine.GetFrameRate(), 30.0f);
  engine.SetFrameRate(false, 25);
  EXPECT_FALSE(engine.IsFixedRate());
  EXPECT_EQ(engine.GetFrameTime(), 40.0f);

  engine.SetQualityMode(2);
  EXPECT_EQ(engine.GetRedrawCountdown(), 3);
  engine.SetQualityMode(0);  // from 2: idle at once, nothing left to draw
  EXPECT_TRUE(engine.IsIdle());
  EXPECT_EQ(engine.GetRedrawCountdown(), 0);
  engine.Invalidate(false);
  EXPECT_FALSE(engine.IsIdle());
  EXPECT_EQ(engine.GetRedrawCountdown(), 3);
  // The argument picks the length of the countdown: false asks for three redraws, true for one,
  // even while three are still outstanding.
  engine.Invalidate(true);
  EXPECT_EQ(engine.GetRedrawCountdown(), 1);

  // The list keeps duplicates and a removal takes out one entry, so two adds and one removal leave
  // one path.
  engine.AddTempFile("/tmp/a");
  engine.AddTempFile("/tmp/a");
  engine.RemoveTempFile("/tmp/a");
  EXPECT_EQ(engine.GetTempFiles().size(), 1u);

  // The arcball takes transform objects only; pending URLs are handed over once.
  CPropertyObject plain(&engine);
  engine.SetArcballTarget(&plain);
  EXPECT_EQ(engine.GetArcballTarget(), nullptr);
  engine.SetArcballTarget(engine.GetMonitorViewer());
  EXPECT_EQ(engine.GetArcballTarget(), engine.GetMonitorViewer());
  engine.SetPendingUrl("http://x/");
  EXPECT_EQ(engine.TakePendingUrl(), "http://x/");
  EXPECT_EQ(engine.TakePendingUrl(), std::nullopt);
  char url[] = "http://h/a.kvx";
  engine.SetObjectUrl(url);
  // Changing the caller's buffer shows that the engine holds its own copy of the string and not
  // the pointer.
  url[0] = 'X';
  EXPECT_STREQ(engine.GetObjectUrl(), "http://h/a.kvx");
  engine.SetObjectUrl(nullptr);
  EXPECT_EQ(engine.GetObjectUrl(), nullptr);

  CMouseDevice device;
  // The values start at 1 so that the zero sum proves GetState wrote to them.
  int32_t x = 1, y = 1;
  int16_t buttons = 1;
  EXPECT_TRUE(device.GetState(&x, &y, &buttons));
  EXPECT_EQ(x + y + buttons, 0);
  EXPECT_EQ(device.GetDeviceType(), 1);
  EXPECT_EQ(device.GetPosition().z, 0.0f);
}

TEST(EngineTest, LoadCompletesAtTheEndOfTheData) {
  // LoadEngine never calls SetInteractive, so the engine ends up loaded but not interactive. The
  // call list is compared whole: the end of the data reports completion exactly once.
  auto engine = testing::LoadEngine(
      "version \"0951\"\nobject HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n");
  EXPECT_TRUE(engine->IsLoaded());
  EXPECT_FALSE(engine->IsInteractive());
  EXPECT_EQ(engine->GetFileVersion(), 951);
  EXPECT_EQ(engine->GetCalls(), std::vector<std::string>{"load complete"});
  // A repeated notice after completion must not reach the host a second time.
  engine->NotifyLoadComplete();
  EXPECT_EQ(engine->GetCalls().size(), 1u);
}

TEST(EngineTest, EngineLinkFromMessageAndTag) {
  CHeadlessEngine engine;
  CContentRoot* root = engine.GetContentRoot();
  struct Case {
    CChunkObject* node;
    uint16_t flags;  // of the property object made on attaching
  };
  auto* mesh = new CMeshNode();
  auto* dummy = new CDummyNode();
  auto* bone = new CBoneNode();
  auto* camera = new CCameraNode();
  // Bit 0 is set for the four kinds; a mesh adds 0x20 and a camera 0x40, while a dummy and a bone
  // have nothing more.
  for (const Case& c : {Case{mesh, 0x21}, Case{dummy, 1}, Case{bone, 1}, Case{camera, 0x41}}) {
    // The content root takes ownership here, yet the raw pointers stay usable below because the
    // nodes live as long as the root keeps them.
    root->AddToObjectGroup(std::unique_ptr<CChunkObject>(c.node));
    CNodeLink* link = AsNodeLink(c.node);
    ASSERT_NE(link->GetPropertyObject(), nullptr);
    EXPECT_EQ(link->GetPropertyObject()->GetFlags(), c.flags);
    EXPECT_EQ(link->GetEngine(), &engine);
  }
  // An object that has its property object keeps it.
  auto* kept = new CDummyNode();
  CTransformObject own(&engine);
  kept->SetPropertyObject(&own);
  root->AddToObjectGroup(std::unique_ptr<CChunkObject>(kept));
  EXPECT_EQ(kept->GetPropertyObject(), &own);

  // Loaded mesh nodes are marked and listed once.
  root->NotifyListeners(mesh, kMsgLoaded, 0, 0);
  root->NotifyListeners(mesh, kMsgLoaded, 0, 0);
  EXPECT_TRUE(mesh->IsLoaded());
  EXPECT_EQ(engine.GetMeshNodes().size(), 1u);
  // A loaded dummy changes nothing in the list.
  root->NotifyListeners(dummy, kMsgLoaded, 0, 0);
  EXPECT_EQ(engine.GetMeshNodes().size(), 1u);
  // Taken out of the tree first, so that the root does not delete it again. It has to go while own
  // still exists: own was declared after the engine and is destroyed before it, which would leave
  // the node with a dangling property object.
  kept->Detach();
  delete kept;
}

TEST(EngineTest, TransformUpdateKeepsBothTreesInStep) {
  CHeadlessEngine engine;
  CContentRoot* root = engine.GetContentRoot();
  auto* parent_node = new CDummyNode();
  auto* child_node = new CDummyNode();
  root->AddToObjectGroup(std::unique_ptr<CChunkObject>(parent_node));
  // Joining a node that is already in the content root's tree is enough to give the child its
  // property object, which is used below without a null check.
  parent_node->AddChild(child_node);
  auto* parent = static_cast<CTransformObject*>(parent_node->GetPropertyObject());
  auto* child = static_cast<CTransformObject*>(child_node->GetPropertyObject());
  // On property objects the argument of AddChild is the new parent, the reverse of the node call
  // above. The child's expected world matrix below, parent times child, depends on it.
  parent->AddChild(engine.GetRootNode());
  child->AddChild(parent);
  parent->AttachNode(parent_node);
  child->AttachNode(child_node);
  CMatrix4x4 m;
  // A rotation together with a translation makes the order of the product matter: with the child
  // at (1, 2, 0), child times parent would put it at x = 2, which parent times child does not.
  m.SetAxisRotation(1.0f, 2);
  m.SetTranslation(1, 0, 0);
  parent->SetTransform(m);

  // Two immediate translations: local = old x both, pending cleared, world follows.
  child->TranslateNow(1, 0, 0);
  child->TranslateNow(0, 2, 0);
  EXPECT_EQ(child->GetTransform().GetTranslation().x, 1);
  EXPECT_EQ(child->GetTransform().GetTranslation().y, 2);
  // Elements 0, 5, 10 and 15 are the diagonal, so this expects an identity matrix, meaning that no
  // increment is left for the next frame to apply again.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(child->PendingTransform().m[i], (i % 5 == 0) ? 1.0f : 0.0f);

  engine.UpdateTransforms(engine.GetRootNode(), false);
  CMatrix4x4 expected;
  m.Multiply(&expected, child->GetTransform());
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(child->GetWorldTransform().m[i], expected.m[i]) << i;
    EXPECT_FLOAT_EQ(child->LocalChain().m[i], expected.m[i]) << i;
  }
  // The root object is no transform object: its children's world is their local.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(parent->GetWorldTransform().m[i], m.m[i]);

  // Runs after UpdateTransforms, so the nodes receive finished matrices. A node gets its object's
  // local transform and not the world one, as the node tree has parents of its own.
  engine.UpdateBoundNodes(engine.GetRootNode());
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(child_node->GetTransform().m[i], child->GetTransform().m[i]);

  // A drag on a camera object multiplies its local transform.
  CCameraObject* viewer = engine.GetMonitorViewer();
  // A copy, since the update changes the viewer's transform in place. Element 11 is the z
  // translation, so a drag of 1 along z must add 1 to it.
  const CMatrix4x4 before = viewer->GetTransform();
  viewer->DragMatrix().SetTranslation(0, 0, 1);
  viewer->SetDragPending(true);
  engine.UpdateTransforms(viewer, false);
  EXPECT_FLOAT_EQ(viewer->GetTransform().m[11], before.m[11] + 1);
  EXPECT_FALSE(viewer->IsDragPending());
}

// A frame folds the pending increment into the local transform; with nothing pending the
// product is skipped, which must leave every local transform as the product would, bit for
// bit: negative zeros, infinities and NaNs included.
TEST(EngineTest, FrameUpdateOfStillObjectsGivesTheProductsBits) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int index;  // the element of the local transform set to value (-1: none)
    float value;
    bool pending;  // a translation is pending besides
  } cases[] = {
      {"plain", -1, 0.0f, false},
      {"negative zero", 2, -0.0f, false},
      {"negative zero on the diagonal", 5, -0.0f, false},
      {"infinity", 7, inf, false},
      {"negative infinity", 0, -inf, false},
      {"NaN", 9, nan, false},
      {"tiny", 3, 1e-40f, false},
      {"negative zero, pending", 2, -0.0f, true},
      {"plain, pending", -1, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHeadlessEngine engine;
    auto* node = new CDummyNode();
    engine.GetContentRoot()->AddToObjectGroup(std::unique_ptr<CChunkObject>(node));
    auto* object = static_cast<CTransformObject*>(node->GetPropertyObject());
    ASSERT_NE(object, nullptr);
    object->AddChild(engine.GetRootNode());
    CMatrix4x4 local;
    local.SetAxisRotation(0.7f, 2);
    local.SetTranslation(1.5f, -2.0f, 0.25f);
    if (c.index >= 0) local.m[c.index] = c.value;
    object->SetTransform(local);
    if (c.pending) object->PendingTransform().SetTranslation(0.5f, 0.0f, 0.0f);
    CMatrix4x4 expected;
    // In a plain row by column sum the identity is not neutral: a -0 added to +0 comes out as +0,
    // and infinity times 0 spreads NaN along its row. Skipping the product is therefore right only
    // for matrices without such values.
    local.Multiply(&expected, object->PendingTransform());
    // The first frame folds in what is pending and the second runs with nothing pending, so a
    // pending translation applied twice would show up here.
    for (int frame = 0; frame < 2; ++frame) {
      engine.UpdateTransforms(engine.GetRootNode(), false);
      // Compared as bytes because float comparison would hide the difference: -0 equals +0, and
      // NaN does not equal itself.
      EXPECT_EQ(std::memcmp(object->GetTransform().m, expected.m, sizeof(expected.m)), 0)
          << "frame " << frame;
      // The next frame's product has nothing pending.
      expected.Multiply(&expected, object->PendingTransform());
    }
  }
}

TEST(EngineTest, SetupViewInBothSetups) {
  CHeadlessEngine engine;
  CCameraNode node;
  node.SetEngine(&engine);
  CProjection projection;
  CMatrix4x4 m;
  m.SetIdentity();

  // Perspective: aspect 2 with a field of view of pi/2 and focus 1.
  node.SetFieldOfView(1.5707964f);
  node.SetupView(m, nullptr, &projection, 2.0f, 0);
  EXPECT_NEAR(projection.GetHorizontalExtent(), 2.0f, 1e-6f);
  EXPECT_NEAR(projection.GetVerticalExtent(), 1.0f, 1e-6f);
  EXPECT_EQ(projection.GetFarPlane(), 26.0f);
  EXPECT_NEAR(projection.GetNearPlane(), 1e-6f, 1e-12f);
  EXPECT_EQ(projection.GetEye().z, -1.0f);
  // The field of view spans the shorter side, which keeps tan(pi/4) * 1 = 1, and the longer side
  // is scaled. Aspect 2 gives 2 by 1 and aspect 0.5 gives 1 by 1 / 0.5 = 2.
  node.SetupView(m, nullptr, &projection, 0.5f, 0);
  EXPECT_NEAR(projection.GetHorizontalExtent(), 1.0f, 1e-6f);
  EXPECT_NEAR(projection.GetVerticalExtent(), 2.0f, 1e-6f);

  // Kind 3 with eye 1 changes nothing.
  node.SetProjectionKind(3);
  // A fresh projection, so that its extent can be compared with the default one.
  CProjection untouched;
  node.SetupView(m, nullptr, &untouched, 2.0f, 1);
  EXPECT_EQ(untouched.GetHorizontalExtent(), CProjection().GetHorizontalExtent());

  // The monitor window: a 320 x 240 view at the origin of a 0.4 x 0.3 m screen with
  // 0.25 x 0.23 mm pixels, the eye 0.5 m in front at height 0.13.
  node.SetProjectionKind(4);
  node.SetupView(m, nullptr, &projection, 1.0f, 0);
  CVector3 eye;
  node.GetScreenEyePosition(&eye);
  // The eye is measured from the middle of the view. In x that middle lies at 0.04 - 0.2 = -0.16 m
  // from the screen's centre, so the eye is at 0.16; in y it lies at 0.15 - 0.0276 = 0.1224, so
  // the eye is at 0.0076.
  EXPECT_NEAR(eye.x, 0.0f - (0.00025f * 160 - 0.2f), 1e-6f);
  EXPECT_NEAR(eye.y, 0.13f - (0.15f - 0.00023f * 120), 1e-6f);
  EXPECT_EQ(eye.z, 0.5f);
  // Focus 1 over the eye distance 0.5 gives a factor of 2 from the screen to the focal plane: the
  // view's width of 0.08 m becomes an extent of 0.16, and the eye's x of 0.16 a reference of 0.32.
  const float b = 1.0f / 0.5f;
  EXPECT_NEAR(projection.GetHorizontalExtent(), b * 0.00025f * 320, 1e-6f);
  EXPECT_NEAR(projection.GetVerticalExtent(), b * 0.00023f * 240, 1e-6f);
  EXPECT_NEAR(projection.GetReference().x, eye.x * b, 1e-6f);
  EXPECT_NEAR(projection.GetReference().y, eye.y * b, 1e-6f);
  EXPECT_EQ(projection.GetReference().z, 1.0f);
}

TEST(EngineTest, OwnsTheScriptSurfaces) {
  CHeadlessEngine engine;
  CSurfaceGfxList* surfaces = engine.GetSurfaceList();
  ASSERT_NE(surfaces, nullptr);
  EXPECT_EQ(surfaces->GetEngine(), static_cast<CSceneEngine*>(&engine));
  CSurfaceGfx* surface = surfaces->AddSurface(4, 4);
  ASSERT_NE(surface, nullptr);
  ASSERT_NE(surface->GetGraphics(), nullptr);
  // The transfers take the engine's viewer lock, which the script bridge may hold already.
  std::vector<uint32_t> pixels(16, 0xFF00FF00);
  // SetContent takes the lock again on this thread, so the lock must nest or the test would hang
  // here.
  engine.LockViewer();
  surface->SetContent(pixels.data(), pixels.size());
  engine.UnlockViewer();
  // The engine deletes the surface and its context with itself.
}

TEST(EngineTest, ConstructionSurvivesEachFailedAllocation) {
  // The rounds differ only in the number given to the hook, 0 to 16, so a crash in one of them
  // points to one failed allocation.
  for (int n = 0; n < 17; ++n) {
    SCOPED_TRACE(n);
    CEngine::FailAllocationForTesting(n);
    {
      // The inner block destroys the engine before the hook is reset, so the destructor also has
      // to cope with whatever parts were not made.
      CHeadlessEngine engine;
      engine.CreateView(1, false, 7);
      engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    }
    // The hook outlives the engine, and left armed it could fail an allocation in a later test.
    CEngine::FailAllocationForTesting(-1);
  }
}

TEST(EngineTest, ALoadedEngineIsDestroyedWhileItsWorldRuns) {
  // Parent numbers count the objects in order of appearance from 1: HEAD is 1, "OBJ " 2 and DMMY
  // 3, so the camera sits under the dummy.
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"OBJ \" { str \"scene\" }\n"
      "object DMMY parent 2 { chunk NODE { node \"A\" } chunk MMOV { i32 1 0 } end }\n"
      "object CMRA parent 3 { chunk NODE { node \"Cam\" } chunk MMOV { i32 2 0 } end }\n";
  auto engine = testing::LoadEngine(text);
  // No frame runs after the start, so it is still pending when the engine is destroyed.
  engine->StartStop(/*start=*/true, /*release_sound_manager=*/false);
  EXPECT_TRUE(engine->IsWorldRunning());
  EXPECT_TRUE(engine->IsWorldStartPending());
  engine.reset();
}

}  // namespace
}  // namespace plenar
