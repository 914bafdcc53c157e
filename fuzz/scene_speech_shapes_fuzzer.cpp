// A speech-shape set body ("LPSH" sub-chunks until "END "), every weight a player would
// sample, then a speech controller playing the set for three frames on a skinned mesh
// ("Face": one vertex bound to the bone "Bone", mouth and eye-brow morph targets, one of
// them naming a vertex the mesh lacks) whose head is the dummy "Head".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
  static const std::vector<uint8_t> scene = fuzz::PackScene(R"(
version "0951"
object MMES {
  meshnode "Face" 12 {
    vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2
    skin 1 -1 -1 13
    morph "Phoneme_Eat" 1 0 0 0 2
    morph "Phoneme_Ox" 2 0 2 0 0 7 9 9 9
    morph "Viseme_EB_Up" 3 1 1 1 0
  }
}
object DMMY { dummynode "Head" 20 }
object BNEY { bonenode "Bone" 13 at 0 0 1 }
)");
  return scene;
}

void Play(CSpeechShapeSet* set) {
  CHeadlessEngine engine;
  fuzz::LoadScene(engine, Scene());
  fuzz::StartManualWorld(engine);
  auto* face = dynamic_cast<CMeshObject*>(engine.GetRootNode()->FindByName("Face"));
  auto* head = dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName("Head"));
  Check(face != nullptr && head != nullptr);

  CSpeechScriptController speech(&engine);
  speech.SetMesh(face);
  speech.SetShapeSet(set);
  speech.SetHeadNode(head);
  speech.SetDuration(1000.0f);
  fuzz::PlayController(engine, head, &speech, false);
  for (float ms : {0.0f, 34.0f, 67.0f}) {
    engine.SetWorldTime(ms);
    EngineUpdate(&engine, false, false, true);
  }
  fuzz::StopController(engine, head, &speech);
}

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
  Play(&set);
  return 0;
}
