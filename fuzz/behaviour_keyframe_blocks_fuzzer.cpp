// A keyframe or vertex keyframe block read into a headless engine that holds a mesh
// object (id 4, "Cube"), a dummy (id 7, "Arm") and a camera (id 9). Leading byte: bit 0
// picks "VEBK" over "MEBK", bit 1 a scene of authoring version 4000 over 951 (the old
// chunk layouts), the other bits the change made before the fifth frame. The rest is the
// block's body. Then play controllers run every animation of the dummy and the mesh's
// vertex track over eight frames drawn into a small window, while the keys and the track
// are also read as a player reads them; the mesh is turned or moved before the fifth frame,
// and the frames from there on must equal a fresh engine's first frame of the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/drawn_frames.h"
#include "fuzz/engine_scene.h"
#include "fuzz/peak_bytes.h"
#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/animation_frames.h"
#include "player/behaviour/keyframe_block.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/data_feed.h"
#include "player/format/memory_stream.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/vertex_animation_track.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

// Seen from the camera "Eye".
std::vector<uint8_t> SceneOf(bool named) {
  return fuzz::PackScene(fuzz::ViewedSceneStart(9, named ? 4000 : 951) + R"(
object MMES parent 6 { meshnode "Cube" 4 frames 12 { vertex 0 0 0 1 0 0 0 1 0 1 1 0; polygon 0 0 1 2 } }
object DMMY parent 6 { dummynode "Arm" 7 frames 6 }
object CMRA parent 6 { cameranode "Eye" 9 frames 3 at 0 0 5 }
)");
}

const std::vector<uint8_t>& Scene(bool named) {
  static const std::vector<uint8_t> scenes[2] = {SceneOf(false), SceneOf(true)};
  return scenes[named];
}

// What a player reads of the animations and the track while frames run.
void ReadAnimations(CEngine& engine) {
  CPropertyObject* root = engine.GetRootNode();
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) {
    auto* t = dynamic_cast<CTransformObject*>(o);
    if (!t) continue;
    for (CNodeAnimation* a : t->GetAnimations().Items<CNodeAnimation>()) {
      CCriticalSectionLock lock(*engine.GetControllerLock());
      const uint32_t last = a->GetFrameCount();
      for (uint32_t frame : {0u, last / 2, last, last + 1}) {
        a->GetKeyTransform(frame, 1);
        a->GetKeyTransform(frame, 0);
      }
    }
    auto* mesh = dynamic_cast<CMeshObject*>(o);
    auto track = mesh ? mesh->GetVertexTrack() : nullptr;
    if (!track) continue;
    track->Lock();
    for (int32_t frame : {-1, 0, track->GetFrameCount() / 2, track->GetFrameCount()}) {
      const std::span<const float> positions = track->GetFramePositions(frame);
      Check(positions.size() % 3 == 0);
      float p[3];
      for (int32_t v = 0; v <= mesh->GetVertexCount(); ++v) track->GetVertexPosition(frame, v, p);
    }
    track->Unlock();
  }
}

// The scene with the block read into it, its world started and every controller playing;
// its view shows `window`.
class Played {
 public:
  Played(const uint8_t* data, size_t size, const fuzz::DrawnWindow& window) {
    engine.CreateView(window.id(), true, 1);
    engine.BeginLoad(0);
    CContentRoot* content = engine.GetContentRoot();
    Check(content != nullptr);
    const std::vector<uint8_t>& scene = Scene((data[0] & 2) != 0);
    CDataFeed feed;
    fuzz::FeedBlocks(feed, scene.data(), scene.size());
    Check(content->OpenObjectFile(&feed, kVersion0951, kMagicKvxf));

    std::unique_ptr<CChunkObject> block;
    if ((data[0] & 1) != 0) {
      auto* b = new CVertexKeyframeBlock();
      b->SetEngine(&engine);
      block.reset(b);
    } else {
      auto* b = new CKeyframeBlock();
      b->SetEngine(&engine);
      block.reset(b);
    }
    CMemoryStream memory;
    memory.Write(data + 1, size - 1);
    auto stream = CChunkStream::InitOverMemory(memory, false);
    block->Read(*stream);
    engine.EndLoad(true);
    fuzz::StartManualWorld(engine);

    mesh = dynamic_cast<CMeshObject*>(engine.GetRootNode()->FindByName("Cube"));
    dummy = dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName("Arm"));
    Check(mesh != nullptr && dummy != nullptr);
    for (CNodeAnimation* animation : dummy->GetAnimations().Items<CNodeAnimation>()) {
      auto play = std::make_unique<CAnimationPlayController>(&engine);
      play->SetAnimation(animation);
      play->SetTarget(dummy);
      play->SetFrames(0, AnimationFrameCount(dummy, animation));
      fuzz::PlayController(engine, dummy, play.get(), true);
      plays.push_back(std::move(play));
    }
    if (auto track = mesh->GetVertexTrack()) {
      vertices.SetMesh(mesh);
      vertices.SetFrames(0, track->GetFrameCount());
      vertices.SetTrack(std::move(track));
      fuzz::PlayController(engine, mesh, &vertices, true);
    }
  }
  ~Played() {
    for (auto& play : plays) fuzz::StopController(engine, dummy, play.get());
    fuzz::StopController(engine, mesh, &vertices);
  }

  CHeadlessEngine engine;
  CMeshObject* mesh = nullptr;
  CTransformObject* dummy = nullptr;
  std::vector<std::unique_ptr<CAnimationPlayController>> plays;
  CVertexAnimationController vertices{&engine};
};

// The world time of each frame: the animations move over the first three, then stand
// still, so that the frames after the change can be held to a fresh engine's.
constexpr float kFrameMs[fuzz::kDrawnFrames] = {0, 50, 120, 120, 120, 120, 120, 120};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fuzz::CPeakWithinBudget peak(size);
  const uint8_t how = data[0] >> 2;
  fuzz::CheckAtWorldTimes(
      kFrameMs,
      [&](const fuzz::DrawnWindow& window) { return std::make_unique<Played>(data, size, window); },
      [&](Played& played) { fuzz::ChangeObject(played.mesh, how); },
      [](Played& played) { ReadAnimations(played.engine); });
  return 0;
}
