// The animation actions on a loaded scene: speech scripts (summed morph targets, head
// angles, vertices following their bones) and vertex animation (frames, blends, a track
// replaced while it plays).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/event.h"
#include "player/engine/engine_test_util.h"
#include "player/scene/mesh.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/vertex_animation_track.h"

namespace plenar {
namespace {

// A face mesh of three vertices (the third bound to "Bone"), its morph targets (one entry
// names a vertex the mesh does not have), a head, and a speech-shape set "Hello" on the
// face: at frame 0 both mouth shapes weigh 0.5 and the head turns 0.25 about X.
const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object MMES parent 2 {
  chunk UMES { i32 12 0; mesh "Face" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
  chunk SKIN { u8 1; i32 3; i32 -1 -1 13 }
  chunk MMMS {
    chunk MMMP { i32 1; str "Phoneme_Eat"; i32 1; i32 0; f32 0 0 2 }
    chunk MMMP { i32 2; str "Phoneme_Ox"; i32 2; i32 0; f32 2 0 0; i32 7; f32 9 9 9 }
    end
  }
  end
}
object DMMY parent 2 { chunk NODE { node "Head" } chunk MMOV { i32 20 0 } end }
object BNEY parent 2 { chunk NODE { node "Bone" } chunk MMOV { i32 13 0 } end }
object LPSH {
  chunk LPSH { str "Hello"; str "Face"; str ""; i32 30; i32 3
               i32 2 0; f32 0.5 0
               i32 2 3; f32 0.5 0
               i32 1 19; f32 0.25 }
  end
}
)";

class AnimationActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = testing::LoadEngine(kScene);
    engine_->SetInteractive(true);
    engine_->SetFrameRate(true, 10.0f);
    engine_->StartStop(/*start=*/true, /*release_sound_manager=*/false);
    go_ = engine_->AddEvent(kEventManual);
    face_ = dynamic_cast<CMeshObject*>(engine_->GetRootNode()->FindByName("Face"));
    ASSERT_NE(face_, nullptr);
    mesh_ = dynamic_cast<CMesh*>(face_->GetNode());
    ASSERT_NE(mesh_, nullptr);
  }
  CTransformObject* Find(const char* name) {
    return dynamic_cast<CTransformObject*>(engine_->GetRootNode()->FindByName(name));
  }
  template <typename C>
  C* Add(int32_t type, const char* name) {
    CAction* action = go_->AddAction(engine_->FindActionType(type));
    action->AddArgument(name, kArgumentText, true);
    action_ = action;
    return dynamic_cast<C*>(static_cast<CMotionAction*>(action)->controller.get());
  }
  void Run() { engine_->RunAction(go_, action_, nullptr, nullptr, false); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) EngineUpdate(engine_.get(), true, false, true);
  }
  CVector3 Vertex(int k) const { return mesh_->GetVertices()[k]; }
  // A track of n frames: frame f moves every vertex by (f, 0, 0) from the mesh's rest.
  std::shared_ptr<CVertexAnimationTrack> Track(int n, float scale = 1.0f) {
    auto track = std::make_shared<CVertexAnimationTrack>();
    std::vector<std::vector<float>> frames;
    const CVector3* rest = face_->GetRestVertices();
    for (int f = 0; f < n; ++f) {
      std::vector<float> positions;
      for (int k = 0; k < 3; ++k) {
        positions.insert(positions.end(),
                         {rest[k].x + scale * static_cast<float>(f), rest[k].y, rest[k].z});
      }
      frames.push_back(std::move(positions));
    }
    track->SetVertexCount(3);
    track->SetFrames(n, std::nullopt, std::move(frames));
    track->SetMesh(face_);
    return track;
  }

  std::unique_ptr<CHeadlessEngine> engine_;
  CEvent* go_ = nullptr;
  CAction* action_ = nullptr;
  CMeshObject* face_ = nullptr;
  CMesh* mesh_ = nullptr;
};

TEST_F(AnimationActionsTest, SpeechSumsMorphsTurnsTheHeadAndCarriesBoundVertices) {
  auto* speech = Add<CSpeechScriptController>(kActionSpeechScript, "Head");
  ASSERT_NE(speech, nullptr);
  speech->SetShapeSetName("Hello");
  // Without a sound to follow, the script runs for its own duration.
  speech->SetDuration(1000.0f);
  CTransformObject* bone = Find("Bone");
  CMatrix4x4 moved;
  moved.SetIdentity();
  moved.SetTranslation(0, 0, 5);
  bone->SetTransform(moved);
  Frames(1);
  Run();
  ASSERT_NE(speech->GetShapeSet(), nullptr);
  Frames(1);
  // Both mouth shapes at half weight add up on vertex 0; the stray entry is skipped.
  EXPECT_NEAR(Vertex(0).x, 1.0f, 1e-6f);
  EXPECT_NEAR(Vertex(0).z, 1.0f, 1e-6f);
  EXPECT_EQ(Vertex(1).x, 1.0f);
  // The bound vertex follows its bone.
  EXPECT_NEAR(Vertex(2).y, 1.0f, 1e-6f);
  EXPECT_NEAR(Vertex(2).z, 5.0f, 1e-6f);
  // The head turned about X by the angle.
  const CMatrix4x4& head = Find("Head")->GetTransform();
  EXPECT_NEAR(std::atan2(head.m[9], head.m[5]), 0.25f, 1e-6f);

  // Past the shapes' values the weights are 0: mouth and head are back at rest.
  Frames(2);
  EXPECT_EQ(Vertex(0).x, 0.0f);
  EXPECT_EQ(Vertex(0).z, 0.0f);
  EXPECT_NEAR(std::atan2(head.m[9], head.m[5]), 0.0f, 1e-6f);
}

TEST_F(AnimationActionsTest, VertexAnimationPlaysFramesAndSurvivesAReplacedTrack) {
  face_->SetVertexTrack(Track(4));
  auto* play = Add<CVertexAnimationController>(kActionVertexAnimationPlay, "Face");
  ASSERT_NE(play, nullptr);
  Frames(1);
  Run();
  Frames(1);
  EXPECT_EQ(Vertex(1).x, 1.0f);  // frame 0
  Frames(2);
  EXPECT_EQ(Vertex(1).x, 4.0f);  // frame 3 at 66.7 ms
  // A track replaced while the controller plays it stays alive for the controller.
  face_->SetVertexTrack(Track(2, 10.0f));
  Frames(3);
  EXPECT_EQ(Vertex(1).x, 4.0f);  // the last frame shown at the end

  // A jump blends from the current vertices to the begin frame of the new track.
  auto* jump = Add<CVertexAnimationController>(kActionVertexAnimationJump, "Face");
  ASSERT_NE(jump, nullptr);
  jump->SetFrames(1, -1);
  Frames(1);
  Run();
  Frames(6);  // 500 ms: half way from 4 to 11
  EXPECT_NEAR(Vertex(1).x, 7.5f, 1e-5f);

  // A jump of time 0 shows its frame on its first update.
  auto* at_once = Add<CVertexAnimationController>(kActionVertexAnimationJump, "Face");
  at_once->SetBlendTime(0.0f);
  at_once->SetFrames(0, -1);
  Frames(1);
  Run();
  Frames(1);
  EXPECT_EQ(Vertex(1).x, 1.0f);
}

}  // namespace
}  // namespace plenar
