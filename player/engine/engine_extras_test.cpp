// The engine's tooltips, hotspots and particle nodes, loaded from an interactivity
// container and driven through world start, actions and world stop.
#include <gtest/gtest.h>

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
#include "player/format/class_registry.h"
#include "player/render/render_classes.h"
#include "player/render/sprite_layer.h"
#include "player/scene/property_object.h"
#include "player/scene/texture_bitmap.h"
#include "tools/common/extras_pack.h"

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
  engine_->StartStop(true, false);
  ASSERT_NE(tip->FirstTarget(), nullptr);
  EXPECT_EQ(tip->FirstTarget()->object, Find("Box"));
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
  engine_->StartStop(false, false);
  for (const CTooltip* t : list->GetTooltips().Items<CTooltip>()) EXPECT_FALSE(t->IsShown());
}

TEST_F(EngineExtrasTest, AlterEgoActionAndWorldStop) {
  CTextureBitmap* crate = engine_->FindTextureBitmap("crate");
  ASSERT_NE(crate, nullptr);
  const std::vector<uint32_t> before(crate->GetPixels(), crate->GetPixels() + 64);
  engine_->StartStop(true, false);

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
  engine_->StartStop(false, false);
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

  engine_->StartStop(true, false);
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
  engine_->StartStop(false, false);
  EXPECT_FALSE(node->IsEmitting());
}

}  // namespace
}  // namespace plenar
