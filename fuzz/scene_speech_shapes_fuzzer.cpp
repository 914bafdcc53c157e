// A speech-shape set body ("LPSH" sub-chunks until "END "), every weight a player would
// sample, then a speech controller playing the set on a skinned mesh ("Face": one vertex
// bound to the bone "Bone", mouth and eye-brow morph targets, one of them naming a vertex
// the mesh lacks) whose head is the dummy "Head", over eight frames drawn into a small
// window with the face turned or moved before the fifth.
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
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/data_feed.h"
#include "player/format/memory_stream.h"
#include "player/scene/property_object.h"
#include "player/scene/speech_shape_set.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

const std::vector<uint8_t>& Scene() {
  static const std::vector<uint8_t> scene = fuzz::PackScene(fuzz::ViewedSceneStart(30) + R"(
object MMES parent 6 {
  meshnode "Face" 12 {
    vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2
    skin 1 -1 -1 13
    morph "Phoneme_Eat" 1 0 0 0 2
    morph "Phoneme_Ox" 2 0 2 0 0 7 9 9 9
    morph "Viseme_EB_Up" 3 1 1 1 0
  }
}
object DMMY parent 6 { dummynode "Head" 20 }
object BNEY parent 6 { bonenode "Bone" 13 at 0 0 1 }
object CMRA parent 6 { cameranode "Eye" 30 at 0.3 0.3 4 }
)");
  return scene;
}

// The scene in an engine whose view shows `window`, with a speech controller playing the
// set on the face.
class Played {
 public:
  Played(CSpeechShapeSet* set, const fuzz::DrawnWindow& window) {
    engine.CreateView(window.id(), true, 1);
    fuzz::LoadScene(engine, Scene(), /*view=*/false);
    fuzz::StartManualWorld(engine);
    face = dynamic_cast<CMeshObject*>(engine.GetRootNode()->FindByName("Face"));
    head = dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName("Head"));
    Check(face != nullptr && head != nullptr);
    speech.SetMesh(face);
    speech.SetShapeSet(set);
    speech.SetHeadNode(head);
    speech.SetDuration(1000.0f);
    fuzz::PlayController(engine, head, &speech, false);
  }
  ~Played() { fuzz::StopController(engine, head, &speech); }

  CHeadlessEngine engine;
  CMeshObject* face = nullptr;
  CTransformObject* head = nullptr;
  CSpeechScriptController speech{&engine};
};

// The world time of each frame: the speech moves over the first three, then stands still,
// so that the frames after the change can be held to a fresh engine's.
constexpr float kFrameMs[fuzz::kDrawnFrames] = {0, 34, 67, 67, 67, 67, 67, 67};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::CPeakWithinBudget peak(size);
  CMemoryStream memory;
  memory.Write(data, size);
  auto stream = CChunkStream::InitOverMemory(memory, false);
  CSpeechShapeSet set;
  set.Read(*stream);
  Check(set.GetShape(set.GetShapeCount()) == nullptr);
  for (int32_t i = 0; i < set.GetShapeCount(); ++i) {
    const CSpeechShape* shape = set.GetShape(i);
    Check(shape != nullptr);
    for (int32_t frame = -1; frame <= shape->GetValueCount(); ++frame) shape->GetValue(frame);
  }
  // The face is turned or moved as the input's length says: the body is read whole.
  const auto how = static_cast<uint8_t>(size);
  fuzz::CheckAtWorldTimes(
      kFrameMs,
      [&](const fuzz::DrawnWindow& window) { return std::make_unique<Played>(&set, window); },
      [&](Played& played) { fuzz::ChangeObject(played.face, how); }, [](Played&) {});
  return 0;
}
