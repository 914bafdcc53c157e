#include "player/engine/animation_blocks.h"

#include <algorithm>
#include <vector>

#include "player/behaviour/keyframe_block.h"
#include "player/format/chunk_object.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

// A file may put a block inside another: one whose ancestor goes too goes with it.
void DeleteAll(const std::vector<CChunkObject*>& blocks) {
  std::vector<CChunkObject*> outermost;
  for (CChunkObject* block : blocks) {
    bool inside = false;
    for (CChunkObject* p = block->GetParent(); p && !inside; p = p->GetParent())
      inside = std::find(blocks.begin(), blocks.end(), p) != blocks.end();
    if (!inside) outermost.push_back(block);
  }
  for (CChunkObject* block : outermost) {
    block->Detach();
    delete block;
  }
}

}  // namespace

void DeleteDecodedKeyframeBlocks(CChunkObject* content) {
  if (!content) return;
  std::vector<CChunkObject*> done;
  for (CChunkObject* c = content->GetFirstChild(); c; c = c->GetNextSibling()) {
    auto* block = dynamic_cast<CKeyframeBlock*>(c);
    if (block && block->IsDecoded() && !block->IsReading()) done.push_back(block);
  }
  DeleteAll(done);
}

void DeleteAnimationBlocksOf(CChunkObject* content, const CPropertyObject* object) {
  if (!content || !object) return;
  std::vector<CChunkObject*> found;
  for (CChunkObject* c = content->GetFirstChild(); c; c = c->NextInTree(content)) {
    if (c->IsReading()) continue;
    auto* keys = dynamic_cast<CKeyframeBlock*>(c);
    auto* vertices = dynamic_cast<CVertexKeyframeBlock*>(c);
    if ((keys && keys->GetTarget() == object) || (vertices && vertices->GetTarget() == object))
      found.push_back(c);
  }
  DeleteAll(found);
}

}  // namespace plenar
