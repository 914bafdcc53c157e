// The readers of the interactivity object's engine chunks on an engine with a few
// objects: the first byte chooses the image-set list ("72SS"), a node set ("NSCN") or the
// motion bank ("SMBK"); the rest is the chunk's body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/work_count.h"
#include "player/engine/headless_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"
#include "player/render/image_set.h"
#include "player/scene/node_animation.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fuzz::CLoadWithinBudget within_budget(size);
  CHeadlessEngine engine;
  CPropertyObject* root = engine.GetRootNode();
  Check(root != nullptr);
  for (int id = 1; id <= 3; ++id) {
    auto* o = new CTransformObject(&engine);
    o->SetId(id);
    o->SetName(id == 1 ? "A" : id == 2 ? "B" : "C");
    o->GetAnimations().Append(new CNodeAnimation());
    o->AddChild(id == 3 ? engine.GetRootNode()->FindById(1) : root);
  }
  CMemoryStream memory;
  memory.Write(data + 1, size - 1);
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  stream->set_version(kVersion0951);
  switch (data[0] % 3) {
    case 0: {
      CImageSetList sets(&engine);
      sets.Read(*stream);
      for (CImageSet* set : sets.Items<CImageSet>()) {
        for (CCursorImage* image : set->Items<CCursorImage>()) {
          Check(image->GetWidth() <= CCursorImage::kMaxSize);
          set->FindClosest(32, 32, 8);
        }
      }
      break;
    }
    case 1: {
      auto* set = new CNodeSet(&engine);
      set->Read(&engine, *stream);
      Check(set->GetMembers().size() <= engine.GetRegisteredCount());
      set->AddChild(root);
      break;
    }
    default:
      root->ReadMotionBank(*stream);
      break;
  }
  return 0;
}
