// The particle-system and tooltip natives' operations, without a virtual machine.
#include "player/host/java_world_natives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/behaviour/particle_system.h"
#include "player/behaviour/tooltip.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

using testing::RecordingViewer;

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
    engine_->GetTooltipList()->Add(tip_);
    CLiveViewerSet::Get().Add(&player_);
    p_ = player_.GetPlayerHandle();
  }
  ~WorldNativesTest() override { CLiveViewerSet::Get().Remove(&player_); }

  int32_t Handle(CPropertyObject* object) {
    CPlayerScope scope(p_);
    return JavaSceneObjectHandle(scope, object);
  }

  // Outlives the player's engine, whose object only refers to it.
  std::unique_ptr<CParticleSystem> particles_ = std::make_unique<CParticleSystem>();
  RecordingViewer player_{&timer_, &hooks_};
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
  EXPECT_EQ(JavaGetParticleSystemReference(0, std::string("Sparks")).error,
            JavaError::kIllegalState);
  // Another object's handle is refused.
  EXPECT_EQ(JavaIsParticleSystemActive(p_, Handle(plain_)).error, JavaError::kIllegalArgument);

  ASSERT_TRUE(JavaSetParticleSystemActive(p_, s, true).ok());
  EXPECT_TRUE(JavaIsParticleSystemActive(p_, s).value);
  ASSERT_TRUE(JavaSetParticleSystemActive(p_, s, false).ok());
  EXPECT_FALSE(particles_->IsEmitting());
  EXPECT_EQ(JavaGetParticleSystemTexture(p_, s).value, 0);
  EXPECT_EQ(JavaSetParticleSystemTexture(p_, s, s).error, JavaError::kIllegalArgument);
  EXPECT_TRUE(JavaKillParticleSystem(p_, s).ok());
}

TEST_F(WorldNativesTest, TooltipTargetsWalkOnlyLiveObjects) {
  const int32_t t = JavaGetTooltip(p_, std::string("Tip")).value;
  ASSERT_GT(t, 0);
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
  EXPECT_EQ(JavaGetTooltipNextTarget(p_, t, 0).error, JavaError::kIllegalArgument);

  // A target whose object ended is no longer handed out.
  plain_->Disconnect();
  delete plain_;
  EXPECT_EQ(JavaGetTooltipNextTarget(p_, t, a).value, 0);
  ASSERT_TRUE(JavaRemoveTooltipTarget(p_, t, a).ok());

  ASSERT_TRUE(JavaSetTooltipActive(p_, t, true).ok());
  EXPECT_TRUE(JavaIsTooltipActive(p_, t).value);
  ASSERT_TRUE(JavaSetTooltipActive(p_, t, false).ok());
  EXPECT_FALSE(JavaIsTooltipActive(p_, t).value);
}

}  // namespace
}  // namespace plenar
