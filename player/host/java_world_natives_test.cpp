// The world, particle-system and tooltip natives' operations, without a virtual machine.
#include "player/host/java_world_natives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/behaviour/particle_system.h"
#include "player/behaviour/tooltip.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/engine/world_name_lists.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

using testing::RecordingViewer;

// The fixture gives each test a live player whose engine holds two named objects and one tooltip.
// Only Sparks carries a particle system, so Plain serves as the valid handle of the wrong kind.
class WorldNativesTest : public testing::JavaPlayerFixture {
 protected:
  WorldNativesTest() {
    engine_ = player_.GetEngine();
    sparks_ = new CTransformObject(engine_);
    sparks_->SetName("Sparks");
    sparks_->AttachNode(particles_.get());
    sparks_->AddChild(engine_->GetRootNode());
    plain_ = new CTransformObject(engine_);
    plain_->SetName("Plain");
    plain_->AddChild(engine_->GetRootNode());
    tip_ = new CTooltip();
    tip_->SetName("Tip");
    engine_->GetTooltipList()->Add(std::unique_ptr<CTooltip>(tip_));
    CLiveViewerSet::Get().Add(&player_);
    p_ = player_.GetPlayerHandle();
  }
  // This body runs before the members are destroyed, so the player leaves the live set while it is
  // still whole and no later test can find it there.
  ~WorldNativesTest() override { CLiveViewerSet::Get().Remove(&player_); }

  // Makes a handle the way the natives do, inside a player scope of its own. The scope ends on
  // return, so when the call is an argument of a native, it is over before that native starts.
  int32_t Handle(CPropertyObject* object) {
    CPlayerScope scope(p_);
    return JavaSceneObjectHandle(scope, object);
  }

  // Outlives the player's engine, whose object only refers to it.
  std::unique_ptr<CParticleSystem> particles_ = std::make_unique<CParticleSystem>();
  RecordingViewer player_{&timer_, &hooks_};
  // The raw pointers below are shortcuts for the tests and own nothing. The tooltip belongs to the
  // engine's list, and a test that deletes plain_ must not use it afterwards.
  CViewerEngine* engine_ = nullptr;
  CTransformObject* sparks_ = nullptr;
  CTransformObject* plain_ = nullptr;
  CTooltip* tip_ = nullptr;
  int32_t p_ = 0;
};

TEST_F(WorldNativesTest, ParticleSystemsOnlyThroughTheirObjects) {
  const int32_t s = JavaGetParticleSystemReference(p_, std::string("Sparks")).value;
  ASSERT_GT(s, 0);
  EXPECT_EQ(JavaGetParticleSystemReference(p_, std::string("Plain")).value, 0);
  EXPECT_EQ(JavaGetParticleSystemReference(p_, std::nullopt).error, JavaError::kIllegalArgument);
  // Player handle 0 is a state error, while the missing name one line up is an argument error; the
  // two must stay distinguishable for the glue.
  EXPECT_EQ(JavaGetParticleSystemReference(0, std::string("Sparks")).error,
            JavaError::kIllegalState);
  // Another object's handle is refused.
  EXPECT_EQ(JavaIsParticleSystemActive(p_, Handle(plain_)).error, JavaError::kIllegalArgument);

  ASSERT_TRUE(JavaSetParticleSystemActive(p_, s, true).ok());
  EXPECT_TRUE(JavaIsParticleSystemActive(p_, s).value);
  ASSERT_TRUE(JavaSetParticleSystemActive(p_, s, false).ok());
  // Asks the particle system itself, not the native, which proves that the switch reached the node
  // behind the object.
  EXPECT_FALSE(particles_->IsEmitting());
  EXPECT_EQ(JavaGetParticleSystemTexture(p_, s).value, 0);
  // The system's own handle is live but names no texture, so it is refused as an argument.
  EXPECT_EQ(JavaSetParticleSystemTexture(p_, s, s).error, JavaError::kIllegalArgument);
  EXPECT_TRUE(JavaKillParticleSystem(p_, s).ok());
}

TEST_F(WorldNativesTest, TooltipTargetsWalkOnlyLiveObjects) {
  const int32_t t = JavaGetTooltip(p_, std::string("Tip")).value;
  ASSERT_GT(t, 0);
  // Tooltip names are compared with their case: "tip" does not find "Tip", and a name not found is
  // 0 without an error.
  EXPECT_EQ(JavaGetTooltip(p_, std::string("tip")).value, 0);
  EXPECT_EQ(JavaGetTooltip(p_, std::nullopt).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaIsTrackCursor(p_, Handle(plain_)).error, JavaError::kIllegalArgument);

  ASSERT_TRUE(JavaSetTooltipFixedPosition(p_, t, JavaPoint{12.5f, -3.0f}).ok());
  EXPECT_EQ(JavaGetTooltipFixedPosition(p_, t).value.x, 12.5f);
  EXPECT_EQ(JavaGetTooltipFixedPosition(p_, t).value.y, -3.0f);
  ASSERT_TRUE(JavaSetTrackCursor(p_, t, false).ok());
  EXPECT_FALSE(JavaIsTrackCursor(p_, t).value);
  EXPECT_EQ(JavaGetTooltipTexture(p_, t).value, 0);

  const int32_t a = Handle(sparks_), b = Handle(plain_);
  EXPECT_EQ(JavaGetTooltipFirstTarget(p_, t).value, 0);
  EXPECT_TRUE(JavaAddTooltipTarget(p_, t, a).value);
  EXPECT_TRUE(JavaAddTooltipTarget(p_, t, b).value);
  EXPECT_FALSE(JavaAddTooltipTarget(p_, t, b).value);  // present already
  EXPECT_EQ(JavaGetTooltipFirstTarget(p_, t).value, a);
  EXPECT_EQ(JavaGetTooltipNextTarget(p_, t, a).value, b);
  EXPECT_EQ(JavaGetTooltipNextTarget(p_, t, b).value, 0);  // the last
  // Object 0 is an argument error, unlike the call before it, where a valid last target gives 0 as
  // a plain answer.
  EXPECT_EQ(JavaGetTooltipNextTarget(p_, t, 0).error, JavaError::kIllegalArgument);

  // A target whose object ended is no longer handed out.
  plain_->Disconnect();
  delete plain_;
  // Plain followed Sparks in the target list. With Plain deleted the walk from Sparks ends in 0,
  // so a script holding the old order never receives a dead object.
  EXPECT_EQ(JavaGetTooltipNextTarget(p_, t, a).value, 0);
  ASSERT_TRUE(JavaRemoveTooltipTarget(p_, t, a).ok());

  ASSERT_TRUE(JavaSetTooltipActive(p_, t, true).ok());
  EXPECT_TRUE(JavaIsTooltipActive(p_, t).value);
  ASSERT_TRUE(JavaSetTooltipActive(p_, t, false).ok());
  EXPECT_FALSE(JavaIsTooltipActive(p_, t).value);
}

// Follows worlds from load to unload: the numbers given to unnamed ones, lookup by name, the
// refusals, and the handle going stale at the end.
TEST_F(WorldNativesTest, LoadedWorldsAreNumberedFoundAndUnloaded) {
  const int32_t first = JavaLoadWorld(p_, std::string("a.kvx"), std::nullopt, std::nullopt, 0,
                                      std::nullopt).value;
  ASSERT_GT(first, 0);
  EXPECT_EQ(JavaGetWorldReference(p_, std::string("World1")).value, first);
  // Named, then unnamed again: the next free number.
  CMatrix4x4 place;
  place.SetIdentity();
  // Uses all the optional arguments at once: a name, an event name, an object to attach to and a
  // placement.
  const int32_t named = JavaLoadWorld(p_, std::string("b.kvx"), std::string("Extra"),
                                      std::string("Loaded"), Handle(plain_), place).value;
  ASSERT_GT(named, 0);
  EXPECT_EQ(JavaGetWorldReference(p_, std::string("Extra")).value, named);
  const int32_t second = JavaLoadWorld(p_, std::string("c.kvx"), std::nullopt, std::nullopt, 0,
                                       std::nullopt).value;
  // The third world is World2, not World3, because the named world Extra in between used up no
  // number.
  EXPECT_EQ(JavaGetWorldReference(p_, std::string("World2")).value, second);
  EXPECT_EQ(JavaGetWorldReference(p_, std::string("world1")).value, 0);

  struct Case {
    const char* name;
    JavaResult<int32_t> result;
    JavaError error;
  };
  // The calls run while this array is built, so all refusals have happened before the loop
  // compares the first one.
  const Case kCases[] = {
      {"no file", JavaLoadWorld(p_, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt),
       JavaError::kIllegalArgument},
      {"attach to a tooltip", JavaLoadWorld(p_, std::string("d.kvx"), std::nullopt, std::nullopt,
                                            JavaGetTooltip(p_, std::string("Tip")).value,
                                            std::nullopt),
       JavaError::kIllegalArgument},
      {"stopped player", JavaLoadWorld(0, std::string("d.kvx"), std::nullopt, std::nullopt, 0,
                                       std::nullopt),
       JavaError::kIllegalState},
      {"no name", JavaGetWorldReference(p_, std::nullopt), JavaError::kIllegalArgument},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.error, c.error);
  }
  // World1 and World2 exist, so a refused request that had still made an unnamed world would show
  // up here as World3.
  EXPECT_EQ(JavaGetWorldReference(p_, std::string("World3")).value, 0);

  ASSERT_TRUE(JavaUnloadWorld(p_, first).value);
  EXPECT_EQ(JavaGetWorldReference(p_, std::string("World1")).value, 0);
  // After the unload the old handle is refused by reads and by a second unload alike; it does not
  // come to mean another world.
  EXPECT_EQ(JavaIsWorldVisible(p_, first).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaUnloadWorld(p_, first).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaIsWorldVisible(p_, Handle(sparks_)).error, JavaError::kIllegalArgument);
}

TEST_F(WorldNativesTest, WorldNamesAndVisibilityReadTheFirstLoad) {
  // Made straight from the loader, so the world exists without a load and the test can add the
  // load's name lists by hand later.
  CWorld* world = engine_->GetWorldLoader()->NewWorld();
  const int32_t w = JavaGetWorldReference(p_, std::string(world->GetName())).value;
  ASSERT_GT(w, 0);
  // Before any load finished: no names, not visible, and no exception.
  EXPECT_FALSE(JavaIsWorldVisible(p_, w).value);
  const JavaResult<std::optional<std::string>> early =
      JavaGetWorldItemName(p_, w, JavaWorldNames::kSound, std::string("boom"));
  // A world without a load answers with success and no name, which Java can tell from an error.
  EXPECT_TRUE(early.ok());
  EXPECT_FALSE(early.value.has_value());

  auto* lists = new CWorldNameLists();
  // Each of the nine lists maps the same file name "item" to its own scene name, "item0" to
  // "item8". A native that read the wrong list would return the wrong digit.
  for (int list = 0; list <= static_cast<int>(JavaWorldNames::kWorld); ++list) {
    // The node list holds node entries, as a load makes them.
    CWorldItemName* item = list == kWorldNodes ? new CWorldNodeName() : new CWorldItemName();
    item->SetName("item");
    item->SetCurrentName(("item" + std::to_string(list)).c_str());
    lists->List(list).Append(item);
  }
  // Appending the lists is what makes the world count as loaded for the natives; the same queries
  // that came back empty above now find names.
  world->GetInstances().Append(lists);
  for (int list = 0; list <= static_cast<int>(JavaWorldNames::kWorld); ++list) {
    SCOPED_TRACE(list);
    const auto which = static_cast<JavaWorldNames>(list);
    EXPECT_EQ(JavaGetWorldItemName(p_, w, which, std::string("item")).value,
              "item" + std::to_string(list));
    // The lookup is case-sensitive, and a name not in the list is an empty value, whereas the
    // missing name below is an error.
    EXPECT_FALSE(JavaGetWorldItemName(p_, w, which, std::string("Item")).value.has_value());
  }
  EXPECT_EQ(JavaGetWorldItemName(p_, w, JavaWorldNames::kTexture, std::nullopt).error,
            JavaError::kIllegalArgument);

  // Lists that were just appended count as shown, so the test hides first and then shows again.
  EXPECT_TRUE(JavaIsWorldVisible(p_, w).value);
  ASSERT_TRUE(JavaSetWorldVisible(p_, w, false).value);
  EXPECT_FALSE(JavaIsWorldVisible(p_, w).value);
  ASSERT_TRUE(JavaSetWorldVisible(p_, w, true).value);
  EXPECT_TRUE(JavaIsWorldVisible(p_, w).value);
}

}  // namespace
}  // namespace plenar
