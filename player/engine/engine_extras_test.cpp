// The engine's tooltips, hotspots and particle nodes, loaded from an interactivity
// container and driven through world start, actions and world stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/event.h"
#include "player/behaviour/particle_node.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/behaviour/tooltip.h"
#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/format/class_registry.h"
#include "player/render/render_classes.h"
#include "player/render/sprite_layer.h"
#include "player/scene/camera_node.h"
#include "player/scene/property_object.h"
#include "player/scene/texture_bitmap.h"
#include "testing/common/extras_pack.h"

namespace plenar {
namespace {

const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object TXTR { }
object CI24 parent 2 { texturebitmap CI24 "crate" 8 8 checker 0xE0A040 0x704818 2 }
object "OBJ " { str "scene" }
object DMMY parent 4 { chunk NODE { node "Box" } chunk MMOV { i32 10 0 } end }
object PSDY parent 4 {
  chunk PSYS { particlesystem "Spray" at 0 1 0 param 9 100 }
  chunk 7453 { chunk 7463 { i32 5; f32 2 3; f32 0 } end }
  chunk MMOV { i32 11 0 }
  end
}
object SMTN {
  chunk TTIP { tooltip "Tip" 4 2 fade 200 100 target "Box" }
  chunk TTIP { tooltip nostr 4 2 notrack fixed 7 8 target "Spray" }
  chunk TXHS { hotspot "Label" 900 "crate" 0.25 0.25 0.5 0.5 4 4 ego 0x0000FF }
  end
}
)";

class CTraceLines : public CActionTrace {
 public:
  void Report(const CAction&, std::string_view effect) override { lines.emplace_back(effect); }
  std::vector<std::string> lines;
};

class EngineExtrasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools::RegisterExtrasPackStatements());
    // Other tests of this program register the lower layers' stand-ins again; the
    // textures and particle classes must be the real ones here.
    static const bool registered = RegisterRenderClasses(CClassRegistry::Instance()) &&
                                   RegisterParticleClasses(CClassRegistry::Instance());
    ASSERT_TRUE(registered);
    engine_ = testing::LoadEngine(kScene);
    engine_->SetActionTrace(&trace_);
    event_ = engine_->AddEvent(kEventManual);
  }
  void TearDown() override { engine_->SetActionTrace(nullptr); }

  CPropertyObject* Find(const char* name) { return engine_->GetRootNode()->FindByName(name); }
  std::vector<std::string> Run(int32_t type, const char* name, uint8_t mode) {
    CAction* action = event_->AddAction(engine_->FindActionType(type));
    action->AddArgument(name, kArgumentText, true);
    if (type == kActionHotspotAlterEgo) static_cast<CHotspotAction*>(action)->params.mode = mode;
    if (type == kActionStartParticles || type == kActionStopParticles)
      static_cast<CParticleEmissionAction*>(action)->params.start = mode;
    trace_.lines.clear();
    engine_->RunAction(event_, action, nullptr, nullptr, true);
    return trace_.lines;
  }

  std::unique_ptr<CHeadlessEngine> engine_;
  CTraceLines trace_;
  CEvent* event_ = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(EngineExtrasTest, ContainerBringsTooltipsAndHotspots) {
  CTooltipList* list = engine_->GetTooltipList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetTooltips().GetCount(), 2);
  CTooltip* tip = list->FindByName("Tip");
  ASSERT_NE(tip, nullptr);
  EXPECT_NE(list->FindByName("Tooltip1"), nullptr);  // the unnamed one
  EXPECT_TRUE(engine_->IsInteractive());

  auto* hotspot = dynamic_cast<CTextureHotspot*>(Find("Label"));
  ASSERT_NE(hotspot, nullptr);
  EXPECT_EQ(hotspot->GetParent(), engine_->GetRootNode());
  EXPECT_EQ(hotspot->GetId(), 900);
  CTextureBitmap* crate = engine_->FindTextureBitmap("crate");
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(engine_->FindHotspot(crate, 0.5f, 0.5f), hotspot);
  EXPECT_EQ(engine_->FindHotspot(crate, -0.5f, 0.5f), hotspot);  // wrapped into the square
  EXPECT_EQ(engine_->FindHotspot(crate, 0.1f, 0.5f), nullptr);
  EXPECT_EQ(engine_->FindHotspot(nullptr, 0.5f, 0.5f), nullptr);

  // World start resolves the targets and makes the sprites; the fading one gets a fader.
  engine_->StartStop(/*start=*/true, /*release_sound_manager=*/false);
  ASSERT_NE(tip->FirstTarget(), nullptr);
  EXPECT_EQ(tip->FirstTarget()->GetObject(), Find("Box"));
  EXPECT_NE(tip->GetImageSprite(), nullptr);
  EXPECT_NE(tip->GetFaderSprite(), nullptr);
  EXPECT_EQ(list->FindByName("Tooltip1")->GetFaderSprite(), nullptr);

  // The hover step shows the tooltip of the object under the pointer, at the pointer.
  engine_->HoverPosition().Store(30, 40);
  engine_->HoverTooltips(Find("Box"));
  EXPECT_TRUE(tip->IsShown());
  float x = 0, y = 0;
  tip->GetPosition(&x, &y);
  EXPECT_EQ(x, 30.0f);
  EXPECT_EQ(y, 40.0f);
  engine_->HoverTooltips(Find("Spray"));
  EXPECT_FALSE(tip->IsShown());
  EXPECT_TRUE(list->FindByName("Tooltip1")->IsShown());
  list->FindByName("Tooltip1")->GetPosition(&x, &y);
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(y, 8.0f);

  // World stop hides every tooltip at once.
  engine_->StartStop(/*start=*/false, /*release_sound_manager=*/false);
  for (const CTooltip* t : list->GetTooltips().Items<CTooltip>()) EXPECT_FALSE(t->IsShown());
}

TEST_F(EngineExtrasTest, AlterEgoActionAndWorldStop) {
  CTextureBitmap* crate = engine_->FindTextureBitmap("crate");
  ASSERT_NE(crate, nullptr);
  const std::vector<uint32_t> before(crate->GetPixels(), crate->GetPixels() + 64);
  engine_->StartStop(/*start=*/true, /*release_sound_manager=*/false);

  EXPECT_EQ(Run(kActionHotspotAlterEgo, "Nothing", 2), Lines{"none"});
  EXPECT_EQ(Run(kActionHotspotAlterEgo, "Label", 2), Lines{"hotspot \"Label\" 1"});
  EXPECT_EQ(crate->GetPixels()[2 * 8 + 2] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Run(kActionHotspotAlterEgo, "Label", 1), Lines{"hotspot \"Label\" 1"});
  EXPECT_EQ(Run(kActionHotspotAlterEgo, "Label", 2), Lines{"hotspot \"Label\" 0"});
  EXPECT_EQ(std::vector<uint32_t>(crate->GetPixels(), crate->GetPixels() + 64), before);
  EXPECT_EQ(Run(kActionHotspotAlterEgo, "Label", 1), Lines{"hotspot \"Label\" 1"});
  EXPECT_EQ(Run(kActionHotspotAlterEgo, "Label", 0), Lines{"hotspot \"Label\" 0"});
  EXPECT_EQ(Run(kActionHotspotAlterEgo, "Label", 1), Lines{"hotspot \"Label\" 1"});

  // The world stop takes the alter ego away again.
  engine_->StartStop(/*start=*/false, /*release_sound_manager=*/false);
  EXPECT_FALSE(dynamic_cast<CTextureHotspot*>(Find("Label"))->IsShown());
  EXPECT_EQ(std::vector<uint32_t>(crate->GetPixels(), crate->GetPixels() + 64), before);
}

TEST_F(EngineExtrasTest, ParticleNodeEmitsThroughItsController) {
  auto* object = dynamic_cast<CTransformObject*>(Find("Spray"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetPickKind(), 4);
  auto* node = dynamic_cast<CParticleNode*>(object->GetNode());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetLinkId(), 11);
  EXPECT_EQ(object->GetId(), 11);
  EXPECT_EQ(node->GetParam(9), 100.0f);
  ASSERT_NE(dynamic_cast<CTrack7453*>(node->GetTrack(5)), nullptr);

  engine_->StartStop(/*start=*/true, /*release_sound_manager=*/false);
  EXPECT_EQ(Run(kActionStartParticles, "Spray", 1), Lines{"particles start \"Spray\""});
  EXPECT_TRUE(node->IsEmitting());
  engine_->SetFrameRate(true, 30.0f);
  for (int i = 0; i < 3; ++i) EngineUpdate(engine_.get(), false, false, true);
  EXPECT_GE(node->GetParam(6), 2.0f);  // the random track's value
  EXPECT_LE(node->GetParam(6), 3.0f);

  // Live particles keep the scene from going idle.
  node->SetNow(1000);
  node->Update();
  node->SetNow(1500);
  node->Update();
  ASSERT_GT(node->GetParticleCount(), 0);
  engine_->SetNothingMoved(true);
  engine_->UpdateTransforms(engine_->GetRootNode(), false);
  EXPECT_FALSE(engine_->IsNothingMoved());
  engine_->SetNothingMoved(true);
  engine_->UpdateTransforms(engine_->GetRootNode(), true);
  EXPECT_TRUE(engine_->IsNothingMoved());

  EXPECT_EQ(Run(kActionStopParticles, "Spray", 0), Lines{"particles stop \"Spray\""});
  EXPECT_FALSE(node->IsEmitting());
  EXPECT_EQ(engine_->GetMotionScheduler()->FirstOfKind(kKindParticleEmission), nullptr);

  // The world stop stops the emission the action started.
  EXPECT_EQ(Run(kActionStartParticles, "Spray", 1), Lines{"particles start \"Spray\""});
  engine_->StartStop(/*start=*/false, /*release_sound_manager=*/false);
  EXPECT_FALSE(node->IsEmitting());
}

// A loaded world's tooltips join the engine's list under free names, aimed at the world's
// own (renamed) nodes, and leave it with the world.
TEST_F(EngineExtrasTest, WorldTooltipsComeAndGoWithTheirWorld) {
  class HostEngine : public CHeadlessEngine {
   public:
    bool RequestDownload(const char*, const char*) override { return true; }
  };
  HostEngine engine;
  testing::LoadIntoEngine(&engine, kScene);
  CWorldLoader* loader = engine.GetWorldLoader();
  ASSERT_NE(loader, nullptr);
  CWorld* world = loader->NewWorld();
  world->SetUrl("w.kvx");
  ASSERT_TRUE(loader->RequestWorld(world, {}, nullptr));
  const std::vector<uint8_t> file = testing::PackFile(R"(
version "0951"
object HEAD { head 1 0 0 0 "w" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "Box" at 2 0 0 } chunk MMOV { i32 10 0 } end }
object DMMY parent 2 { chunk NODE { node "Lamp" } chunk MMOV { i32 12 0 } end }
object SMTN { chunk TTIP { tooltip "Tip" 4 2 target "Box" target "Lamp" target "Spray" } end }
)");
  ASSERT_NE(loader->BeginDownload(), nullptr);
  for (size_t at = 0; at < file.size(); at += 100)
    loader->AppendData(file.data() + at,
                       static_cast<int32_t>(std::min<size_t>(100, file.size() - at)));
  loader->EndOfData();
  loader->OnDownloadComplete();
  ASSERT_EQ(world->GetInstances().GetCount(), 1);

  CTooltipList* list = engine.GetTooltipList();
  ASSERT_EQ(list->GetTooltips().GetCount(), 3);
  auto* lists = static_cast<CWorldNameLists*>(world->GetInstances().GetHead());
  ASSERT_EQ(lists->List(kWorldTooltips).GetCount(), 1);
  auto* entry = static_cast<CWorldItemName*>(lists->List(kWorldTooltips).GetHead());
  auto* copy = static_cast<CTooltip*>(entry->GetItem());
  ASSERT_NE(copy, nullptr);
  EXPECT_STRNE(copy->GetName(), "Tip");
  EXPECT_EQ(list->FindByName(copy->GetName()), copy);
  // The world's Box (renamed) and Lamp; the main scene's Spray is no node of the world.
  std::vector<const CPropertyObject*> targets;
  for (const CTooltipTarget* t : copy->GetTargets().Items<CTooltipTarget>())
    targets.push_back(t->GetObject());
  CPropertyObject* root = engine.GetRootNode();
  const CPropertyObject* box =
      root->FindByName(lists->FindBySourceName(kWorldNodes, "Box")->GetCurrentName());
  ASSERT_NE(box, nullptr);
  EXPECT_NE(box, root->FindByName("Box"));
  EXPECT_EQ(targets, (std::vector<const CPropertyObject*>{box, root->FindByName("Lamp")}));
  EXPECT_NE(copy->GetImageSprite(), nullptr);  // prepared

  loader->UnloadWorld(world);
  EXPECT_EQ(list->GetTooltips().GetCount(), 2);
  EXPECT_NE(list->FindByName("Tip"), nullptr);
}

// A camera with collision switched on walks to where it was moved, but stops in front of
// a wall; one without collision goes where it is put.
TEST(EngineWalkTest, CollidingCameraStopsShortOfTheWall) {
  auto engine = testing::LoadEngine(R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "grey" { diffuse 0.8 1 0.5 0.5 } }
object "OBJ " { str "room" }
object MMES parent 4 {
  meshnode "floor" 7 {
    vertex -10 -10 -1   10 -10 -1   -10 10 -1   10 10 -1
    vertex -10 -10 0   10 -10 0   -10 10 0   10 10 0
    polygon 0 6 7 5 4; polygon 0 3 2 0 1; polygon 0 2 6 4 0
    polygon 0 7 3 1 5; polygon 0 2 3 7 6; polygon 0 4 5 1 0
  }
}
object MMES parent 4 {
  meshnode "wall" 8 {
    vertex 3 -10 0   3.5 -10 0   3 10 0   3.5 10 0
    vertex 3 -10 4   3.5 -10 4   3 10 4   3.5 10 4
    polygon 0 6 7 5 4; polygon 0 3 2 0 1; polygon 0 2 6 4 0
    polygon 0 7 3 1 5; polygon 0 2 3 7 6; polygon 0 4 5 1 0
  }
}
object CMRA parent 4 { cameranode "camera" 10 at 2 0 1.8 fov 0.7 }
)");
  engine->SetInteractive(true);
  engine->SetFrameRate(true, 30.0f);
  auto* camera = dynamic_cast<CCameraObject*>(engine->GetRootNode()->FindByName("camera"));
  ASSERT_NE(camera, nullptr);
  auto* node = dynamic_cast<CCameraNode*>(camera->GetNode());
  ASSERT_NE(node, nullptr);
  // Meshes prepared; world transforms and boxes current, as the drawing leaves them.
  EngineUpdate(engine.get(), false, false, true);
  CMatrix4x4 identity;
  identity.SetIdentity();
  engine->GetContentRoot()->UpdateSceneTransforms(identity);

  const auto move_to = [&](float x) {
    CMatrix4x4 local = camera->GetTransform();
    local.SetTranslation(x, 0.0f, 1.8f);
    camera->SetTransform(local);
    EngineUpdate(engine.get(), false, false, true);
    return camera->GetWorldTransform().GetTranslation();
  };
  camera->SetCollisionEnabled(true);
  CVector3 at = move_to(3.0f);
  EXPECT_NEAR(at.x, 2.85f, 1e-5f);
  EXPECT_NEAR(at.z, 1.8f, 1e-5f);
  EXPECT_NEAR(node->GetWalkPosition().x, 2.85f, 1e-5f);
  EXPECT_NEAR(node->GetTransform().GetTranslation().x, 2.85f, 1e-5f);
  at = move_to(2.5f);  // away from the wall: taken whole
  EXPECT_NEAR(at.x, 2.5f, 1e-5f);
  EXPECT_NEAR(at.z, 1.8f, 1e-5f);

  camera->SetCollisionEnabled(false);
  at = move_to(5.0f);
  EXPECT_EQ(at.x, 5.0f);

  // Collision back on: without a reset the walk goes on from where it last stood and meets
  // the wall; with one it starts where the camera now stands, beyond the wall.
  camera->SetCollisionEnabled(true);
  at = move_to(5.0f);
  EXPECT_NEAR(at.x, 2.85f, 1e-5f);
  camera->SetCollisionEnabled(false);
  move_to(5.0f);
  camera->SetCollisionEnabled(true);
  node->SetResetFlag(true);
  at = move_to(5.0f);
  EXPECT_NEAR(at.x, 5.0f, 1e-5f);
  EXPECT_FALSE(node->GetResetFlag());
}

}  // namespace
}  // namespace plenar
