// A loader thread decodes keyframe and vertex keyframe blocks while the frame thread reads
// the keys and the track as players do: keys under the controller lock, the animation list
// under the viewer lock, positions under the track's lock from the track it holds.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "platform/base/thread.h"
#include "player/behaviour/animation_test_engine.h"
#include "player/behaviour/keyframe_block.h"
#include "player/scene/vertex_animation_track.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/vertex_writer.h"

namespace plenar {
namespace {

using testing::AnimationTestEngine;

TEST(KeyframeBlockThreadsTest, LoaderDecodesWhileFramesPlay) {
  constexpr int kRounds = 40;
  constexpr int32_t kFrames = 60;
  AnimationTestEngine engine;
  engine.authoring_version = 4000;
  CTransformObject* walker = engine.AddDummy(5, "Walker", kFrames);
  CMeshObject* flag = engine.AddMesh(6, "Flag", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});

  std::array<tools::SplineChannel, kSplineChannels> channels;
  // A walk along the translation channels; the quaternion stays the identity.
  for (int c = 0; c < kSplineChannels; ++c) {
    const float rest = c == 6 ? 1.0f : 0.0f;
    for (int32_t k = 0; k < 8; ++k) channels[c].keys.push_back({k * 8, c < 3 ? 0.1f * k : rest});
    channels[c].end_value = c < 3 ? 1.0f : rest;
  }
  tools::SampledKeys wave;
  wave.codec = kTagKWVS;
  wave.object_id = 5;
  wave.motion_name = "Wave";
  for (int32_t i = 0; i < kFrames; ++i)
    for (int a = 0; a < kSampleArrays; ++a) wave.samples[a].push_back(0.01f * i * (a + 1));
  wave.key_count = wave.sample_count = kFrames;
  tools::VertexTrack track;
  track.codec = kTagVSCK;
  track.name = "Flag";
  track.vertex_count = 3;
  track.frame_count = kFrames;
  for (int32_t f = 0; f < kFrames; ++f)
    track.positions.push_back({0, 0, float(f), 1, 0, float(f), 0, 1, float(f)});

  std::atomic<bool> done{false};
  auto loader = platform::base::Thread::Create([&](std::stop_token) -> uint32_t {
    for (int round = 0; round < kRounds; ++round) {
      // Each round starts the animations over, as a reload would.
      for (CNodeAnimation* a : walker->GetAnimations().Items<CNodeAnimation>()) {
        engine.LockViewer();
        CCriticalSectionLock lock(engine.controller_lock);
        a->ClearKeys();
        engine.UnlockViewer();
      }
      CKeyframeBlock keys;
      keys.SetEngine(&engine);
      engine.ReadBlock(keys, [&](CChunkStream& out) {
        tools::WriteChunk(out, kTagKSPS,
                          [&](CChunkStream& c) { tools::WriteSplineKeys(c, 5, channels); });
        tools::WriteChunk(out, kTagKWVS,
                          [&](CChunkStream& c) { tools::WriteSampledKeys(c, wave); });
      });
      CVertexKeyframeBlock vertices;
      vertices.SetEngine(&engine);
      engine.ReadBlock(vertices, [&](CChunkStream& out) {
        tools::WriteChunk(out, kTagVSCK,
                          [&](CChunkStream& c) { tools::WriteVertexTrack(c, track); });
      });
    }
    done.store(true, std::memory_order_release);
    return 0;
  });
  ASSERT_NE(loader, nullptr);
  loader->Resume();

  uint32_t frame = 0;
  while (!done.load(std::memory_order_acquire)) {
    frame = (frame + 1) % kFrames;
    engine.LockViewer();
    for (CNodeAnimation* a : walker->GetAnimations().Items<CNodeAnimation>()) {
      CCriticalSectionLock lock(engine.controller_lock);
      const CMatrix4x4& m = a->GetKeyTransform(frame, 1);
      EXPECT_NEAR(m.m[15], 1.0f, 1e-4f);  // a unit rotation, never a torn key
    }
    engine.UnlockViewer();
    if (auto held = flag->GetVertexTrack()) {
      held->Lock();
      float p[3];
      held->GetVertexPosition(static_cast<int32_t>(frame), 2, p);
      EXPECT_EQ(p[2], float(frame));
      held->Unlock();
    }
  }
  ASSERT_TRUE(loader->Join(platform::base::kWaitInfinite));
  auto* spline = static_cast<CNodeAnimation*>(walker->GetAnimations().GetHead());
  EXPECT_EQ(spline->GetKeyCount(), kFrames);
  EXPECT_EQ(FindAnimationByName(walker->GetAnimations(), "Wave")->GetKeyCount(), kFrames);
}

}  // namespace
}  // namespace plenar
