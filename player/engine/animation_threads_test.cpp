// A loader thread decodes keyframe and vertex keyframe blocks into the animation and the
// track that the engine thread's controllers play, as a file that arrives while its world
// runs: keys are cleared and refilled, the track replaced, while frames run.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/animation_frames.h"
#include "player/behaviour/animation_test_engine.h"
#include "player/behaviour/keyframe_block.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/headless_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/vertex_animation_track.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/vertex_writer.h"
#include "testing/common/chunk_writer.h"

namespace plenar {
namespace {

constexpr int32_t kFrames = 30;

void Attach(CEngine& engine, CTransformObject* object, CMotionController* c) {
  c->SetReferenceFlags(kRefLocal);
  c->SetLooping(1);
  c->SetRepeatCount(1);
  c->SetOwnedByScheduler(false);
  if (CTransformAttachment* attachment = object->AddAttachment(c->GetHandle()))
    c->GetReferenceMatrix(object, attachment);
  engine.GetMotionScheduler()->Add(c);
  c->Start();
}

TEST(AnimationThreadsTest, LoaderDecodesWhileControllersPlay) {
  CHeadlessEngine engine;
  testing::LoadIntoEngine(&engine, R"(
version "0951"
object MMES { meshnode "Cube" 4 frames 30 { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
object DMMY { dummynode "Arm" 7 frames 30 }
)");
  engine.SetInteractive(true);
  engine.SetFrameRate(true, 1.0e30f);
  engine.SetWorldTime(0.0f);
  engine.StartStop(true, false);
  auto* cube = dynamic_cast<CMeshObject*>(engine.GetRootNode()->FindByName("Cube"));
  auto* arm = dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName("Arm"));
  ASSERT_NE(cube, nullptr);
  ASSERT_NE(arm, nullptr);
  auto* animation = static_cast<CNodeAnimation*>(arm->GetAnimations().GetHead());

  std::array<tools::SplineChannel, kSplineChannels> channels;
  for (int c = 0; c < kSplineChannels; ++c) {
    const float rest = c == 6 ? 1.0f : 0.0f;
    for (int32_t k = 0; k < 6; ++k) channels[c].keys.push_back({k * 5, c < 3 ? 0.2f * k : rest});
    channels[c].end_value = c < 3 ? 1.0f : rest;
  }
  tools::VertexTrack track;
  track.codec = kTagVSCK;
  track.name = "Cube";
  track.vertex_count = 3;
  track.frame_count = kFrames;
  for (int32_t f = 0; f < kFrames; ++f)
    track.positions.push_back({0, 0, float(f), 1, 0, float(f), 0, 1, float(f)});
  const auto decode = [&] {
    {
      engine.LockViewer();
      CCriticalSectionLock lock(*engine.GetControllerLock());
      animation->ClearKeys();
      engine.UnlockViewer();
    }
    CKeyframeBlock keys;
    keys.SetEngine(&engine);
    testing::ReadBlockBody(keys, [&](CChunkStream& out) {
      tools::WriteChunk(out, kTagKSPS,
                        [&](CChunkStream& c) { tools::WriteSplineKeys(c, 7, channels); });
    });
    CVertexKeyframeBlock vertices;
    vertices.SetEngine(&engine);
    testing::ReadBlockBody(vertices, [&](CChunkStream& out) {
      tools::WriteChunk(out, kTagVSCK, [&](CChunkStream& c) { tools::WriteVertexTrack(c, track); });
    });
  };
  decode();
  ASSERT_EQ(animation->GetKeyCount(), kFrames);
  ASSERT_NE(cube->GetVertexTrack(), nullptr);

  CAnimationPlayController play(&engine);
  play.SetAnimation(animation);
  play.SetTarget(arm);
  play.SetFrames(0, kFrames);
  Attach(engine, arm, &play);
  CVertexAnimationController vertices(&engine);
  vertices.SetMesh(cube);
  vertices.SetFrames(0, kFrames);
  vertices.SetTrack(cube->GetVertexTrack());
  Attach(engine, cube, &vertices);

  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int round = 0; round < 20; ++round) decode();
    done = true;
  });
  float ms = 0.0f;
  int frames = 0;
  while (!done || frames == 0) {
    engine.LockViewer();
    ms += 7.0f;
    engine.SetWorldTime(ms);
    EngineUpdate(&engine, false, false, true);
    engine.UnlockViewer();
    ++frames;
    // Frames come on a timer pulse; spinning on the viewer lock would starve the loader.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  loader.join();
  EXPECT_EQ(animation->GetKeyCount(), kFrames);
  for (CMotionController* c : {static_cast<CMotionController*>(&play),
                               static_cast<CMotionController*>(&vertices)}) {
    engine.GetMotionScheduler()->Unlink(c);
    CTransformObject* object = c == &play ? arm : cube;
    if (CTransformAttachment* attachment = object->FindAttachment(c))
      object->DeleteAttachment(attachment);
  }
}

}  // namespace
}  // namespace plenar
