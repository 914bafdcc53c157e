// A loader thread decodes keyframe and vertex keyframe blocks into the animation and the
// track that the engine thread's controllers play, as a file that arrives while its world
// runs: keys are cleared and refilled, the track replaced, while frames run.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/animation_frames.h"
#include "player/behaviour/animation_test_engine.h"
#include "player/behaviour/keyframe_block.h"
#include "player/engine/engine_test_util.h"
#include "player/engine/headless_engine.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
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
constexpr int kCupVertices = 600;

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
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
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

// A host that serves every world download asked for.
class ServingEngine : public CHeadlessEngine {
 public:
  bool RequestDownload(const char*, const char*) override { return true; }
};

// A world holding the mesh "Cup" (kCupVertices vertices) and the dummy "Arm" (id 77).
std::string CupWorld() {
  std::string mesh = "vertex";
  for (int v = 0; v < kCupVertices; ++v)
    mesh += " " + std::to_string(v % 17) + " " + std::to_string(v / 17) + " 0";
  mesh += "; polygon 0 0 1 2";
  return R"(version "0951"
object HEAD { head 1 0 0 0 "w" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object "OBJ " { str "scene" }
object DMMY parent 3 { chunk NODE { node "Arm" } chunk MMOV { i32 77 40 } end }
object MMES parent 3 { chunk UMES { i32 78 40; mesh "Cup" { )" +
         mesh + " } } end }\n";
}

// Reads the world on this thread as a host's world download completes.
CWorld* LoadWorld(CEngine& engine, const std::vector<uint8_t>& file) {
  CWorldLoader* loader = engine.GetWorldLoader();
  CWorld* world = nullptr;
  {
    engine.LockViewer();
    world = loader->NewWorld();
    world->SetUrl("w.kvx");
    engine.UnlockViewer();
  }
  if (!loader->RequestWorld(world, {}, nullptr) || !loader->BeginDownload()) return nullptr;
  loader->AppendData(file.data(), static_cast<int32_t>(file.size()));
  loader->EndOfData();
  loader->OnDownloadComplete();
  return world;
}

// A page file's animation blocks for a world's mesh and dummy arrive on the loader thread
// while the engine thread unloads that world, after delays of several lengths, and a
// third thread hovers the mesh (takes its handle under the viewer lock, as picking does).
// The codecs hold the mesh, the object and the animation only by handle: a track or keys
// whose target has gone are dropped, never written into freed objects.
TEST(AnimationThreadsTest, TracksDecodedWhileTheirWorldUnloads) {
  ServingEngine engine;
  testing::LoadIntoEngine(&engine, R"(
version "0951"
object DMMY { dummynode "Base" 5 frames 40 }
)");
  engine.SetInteractive(true);
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  const std::vector<uint8_t> world_file = testing::PackFile(CupWorld());
  tools::VertexTrack track;
  track.codec = kTagVSCK;
  track.name = "Cup";
  track.vertex_count = kCupVertices;
  track.frame_count = 40;
  for (int32_t f = 0; f < track.frame_count; ++f)
    track.positions.emplace_back(size_t(3 * kCupVertices), float(f));
  tools::SampledKeys keys;
  keys.object_id = 77;
  keys.key_count = 40;
  for (auto& samples : keys.samples) samples.assign(40, 0.5f);
  std::array<tools::SplineChannel, kSplineChannels> channels;
  for (int c = 0; c < kSplineChannels; ++c) {
    for (int32_t k = 0; k < 8; ++k) channels[c].keys.push_back({k * 5, 0.1f * k});
    channels[c].end_value = 1.0f;
  }

  std::atomic<bool> stop{false};
  std::thread hover([&] {
    while (!stop) {
      engine.LockViewer();
      if (CPropertyObject* root = engine.GetRootNode())
        if (CPropertyObject* cup = root->FindByName("Cup")) (void)cup->GetHandle();
      engine.UnlockViewer();
      std::this_thread::yield();
    }
  });
  int attached = 0;
  int dropped = 0;
  for (long delay : {0L, 200L, 2000L, 20000L, 200000L}) {
    for (int round = 0; round < 3; ++round) {
      CWorld* world = LoadWorld(engine, world_file);
      ASSERT_NE(world, nullptr);
      std::atomic<bool> reading{false};
      CVertexKeyframeBlock vertices;
      vertices.SetEngine(&engine);
      CKeyframeBlock samples;
      samples.SetEngine(&engine);
      CKeyframeBlock splines;
      splines.SetEngine(&engine);
      std::thread loader([&] {
        reading = true;
        testing::ReadBlockBody(vertices, [&](CChunkStream& out) {
          tools::WriteChunk(out, kTagVSCK,
                            [&](CChunkStream& c) { tools::WriteVertexTrack(c, track); });
        });
        testing::ReadBlockBody(samples, [&](CChunkStream& out) {
          tools::WriteChunk(out, kTagKSUN,
                            [&](CChunkStream& c) { tools::WriteSampledKeys(c, keys); });
        });
        testing::ReadBlockBody(splines, [&](CChunkStream& out) {
          tools::WriteChunk(out, kTagKSPS,
                            [&](CChunkStream& c) { tools::WriteSplineKeys(c, 77, channels); });
        });
      });
      while (!reading) std::this_thread::yield();
      // A delay counted in steps, so that the unload meets the decoding at several points.
      std::atomic<long> spin{0};
      while (spin.fetch_add(1, std::memory_order_relaxed) < delay) {
      }
      engine.GetWorldLoader()->UnloadWorld(world);
      loader.join();
      engine.LockViewer();
      CMeshObject* cup = vertices.GetTarget();
      (cup ? attached : dropped) += 1;
      EXPECT_EQ(engine.GetRootNode()->FindByName("Cup"), nullptr);
      engine.UnlockViewer();
    }
  }
  stop = true;
  hover.join();
  // Which of the two each round came to depends on the machine; that none wrote into a
  // freed object is what the sanitizers check.
  EXPECT_EQ(attached + dropped, 15);
}

}  // namespace
}  // namespace plenar
