// A speech-shape set body ("LPSH" sub-chunks until "END "), then every weight a player
// would sample: each shape at frames -1 to past its last; then a speech controller runs
// three frames of the set on a skinned mesh with morph targets (one naming a vertex the
// mesh does not have) and a head.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "player/behaviour/animation_controllers.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/named_array.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/speech_shape_set.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

// A mouth shape of the name moving vertex 0 and a vertex past the mesh.
void AddMorph(plenar::CMeshNode* node, const char* name) {
  auto* morph = new plenar::CNamedArray();
  morph->SetItemName(name);
  morph->SetCount(2);
  morph->GetRecord(0)->values[0] = 0;
  morph->GetRecord(0)->values[1] = 0x3F800000;  // 1.0f
  morph->GetRecord(1)->values[0] = 99;
  node->GetNamedArrays().Append(morph);
}

void RunSpeech(plenar::CSpeechShapeSet* set) {
  using namespace plenar;
  CPropertyObject root(nullptr);
  auto* head = new CTransformObject(nullptr);
  head->AddChild(&root);
  auto* bone = new CTransformObject(nullptr);
  bone->SetId(13);
  bone->AddChild(&root);
  auto* face = new CMeshObject(nullptr);
  face->AddChild(&root);
  CMeshNode node;
  node.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  auto skin = std::make_unique<CSkin>(3);
  auto* weight = new CSkinWeight();
  weight->bone = 13;
  skin->Append(2, weight);
  node.SetSkin(std::move(skin));
  for (int32_t type = 0; type < 28; ++type)
    if (const char* name = SpeechMorphTargetName(type)) AddMorph(&node, name);
  face->AttachNode(&node);
  CSpeechScriptController speech;
  speech.SetShapeSet(set);
  speech.SetMesh(face);
  speech.SetHeadNode(head);
  speech.SetDuration(200.0f);
  speech.Start();
  for (float now : {0.0f, 33.0f, 66.0f}) speech.Update(now);
  face->AttachNode(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenar;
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
  RunSpeech(&set);
  return 0;
}
