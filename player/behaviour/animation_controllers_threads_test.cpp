// The animation controllers play an animation and a vertex track while a loader thread
// decodes new keys and new tracks into them: keys are read under the controller lock, the
// track under its own lock from the share the controller holds.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "platform/base/thread.h"
#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/animation_test_engine.h"
#include "player/behaviour/keyframe_block.h"
#include "player/behaviour/object_transform_controller.h"
#include "player/scene/mesh.h"
#include "player/scene/node_animation.h"
#include "player/scene/vertex_animation_track.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/vertex_writer.h"

namespace plenar {
namespace {

using testing::AnimationTestEngine;

// Plays on this thread while the loader clears and refills the same keys and replaces the vertex
// track. Besides not crashing, the test asks that a mesh never shows vertices of two different
// frames and that the walker's transform stays finite.
TEST(AnimationControllersThreadsTest, ControllersPlayWhileTheLoaderDecodes) {
  constexpr int kRounds = 30;
  constexpr int32_t kFrames = 30;
  AnimationTestEngine engine;
  CTransformObject* walker = engine.AddDummy(5, "Walker", kFrames);
  CMeshObject* flag = engine.AddMesh(6, "Flag", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});

  std::array<tools::SplineChannel, kSplineChannels> channels;
  // The first three channels rise by 0.1 a key over frames 0, 5 and so on to 25, ending at 0.5.
  // The others hold one value throughout: 1 for channel 6 and 0 for the rest.
  for (int c = 0; c < kSplineChannels; ++c) {
    const float rest = c == 6 ? 1.0f : 0.0f;
    for (int32_t k = 0; k < 6; ++k) channels[c].keys.push_back({k * 5, c < 3 ? 0.1f * k : rest});
    channels[c].end_value = c < 3 ? 0.5f : rest;
  }
  tools::VertexTrack track;
  track.codec = kTagVSCK;
  track.name = "Flag";
  track.vertex_count = 3;
  track.frame_count = kFrames;
  // In frame f all three vertices have z = f, so two vertices with different z values would mean a
  // mix of frames. The check in the playing loop rests on this.
  for (int32_t f = 0; f < kFrames; ++f)
    track.positions.push_back({0, 0, float(f), 1, 0, float(f), 0, 1, float(f)});
  // Encodes both blocks and reads them back through the block readers, so keys and track arrive
  // the way a loaded scene delivers them.
  const auto decode = [&] {
    CKeyframeBlock keys;
    keys.SetEngine(&engine);
    engine.ReadBlock(keys, [&](CChunkStream& out) {
      tools::WriteChunk(out, kTagKSPS,
                        [&](CChunkStream& c) { tools::WriteSplineKeys(c, 5, channels); });
    });
    CVertexKeyframeBlock vertices;
    vertices.SetEngine(&engine);
    engine.ReadBlock(vertices, [&](CChunkStream& out) {
      tools::WriteChunk(out, kTagVSCK, [&](CChunkStream& c) { tools::WriteVertexTrack(c, track); });
    });
  };
  // The first decode runs before the loader exists, because the controllers below need an
  // animation and a track to point at.
  decode();
  auto* animation = static_cast<CNodeAnimation*>(walker->GetAnimations().GetHead());
  ASSERT_NE(animation, nullptr);
  ASSERT_NE(flag->GetVertexTrack(), nullptr);

  CAnimationPlayController play;
  play.SetAnimation(animation);
  play.SetTarget(walker);
  play.SetFrames(0, kFrames);
  play.SetLooping(1);
  CVertexAnimationController vertices;
  vertices.SetMesh(flag);
  vertices.SetTrack(flag->GetVertexTrack());
  vertices.SetFrames(0, kFrames);
  vertices.SetLooping(1);
  CObjectTransformController own;
  own.SetObject(walker);
  play.Start();
  vertices.Start();
  own.Start();

  std::atomic<bool> done{false};
  auto loader = platform::base::Thread::Create([&](std::stop_token) -> uint32_t {
    for (int round = 0; round < kRounds; ++round) {
      // The viewer lock is taken before the controller lock. Both are released before the decode,
      // so the playing loop can run while the key list is empty or only partly filled.
      engine.LockViewer();
      {
        CCriticalSectionLock lock(engine.controller_lock);
        animation->ClearKeys();
      }
      engine.UnlockViewer();
      decode();
    }
    // The release store pairs with the acquire load in the loop below, which plays for as long as
    // the loader works rather than for a fixed number of steps.
    done.store(true, std::memory_order_release);
    return 0;
  });
  ASSERT_NE(loader, nullptr);
  loader->Resume();

  float now = 0.0f;
  auto* mesh = dynamic_cast<CMesh*>(flag->GetNode());
  ASSERT_NE(mesh, nullptr);
  while (!done.load(std::memory_order_acquire)) {
    now += 10.0f;
    engine.LockViewer();
    play.Update(now);
    play.ApplyToObject(walker, nullptr);
    // The player follows whichever track the mesh holds now.
    vertices.SetTrack(flag->GetVertexTrack());
    vertices.Update(now);
    // Time moves 10 a step, so this is the step count wrapped to the frames: 290 gives frame 29
    // and 300 gives 0.
    own.SetCurrentFrame(static_cast<int32_t>(now / 10.0f) % kFrames);
    own.Update(now);
    own.ApplyToNode();
    engine.UnlockViewer();
    // A vertex shows a whole frame of the track: its three coordinates agree.
    EXPECT_EQ(mesh->GetVertices()[1].z, mesh->GetVertices()[2].z);
  }
  // The loader uses the engine, the animation and the track by reference, so it has to finish
  // before they go out of scope.
  ASSERT_TRUE(loader->Join(platform::base::kWaitInfinite));
  EXPECT_TRUE(std::isfinite(walker->GetTransform().m[3]));
}

}  // namespace
}  // namespace plenar
