/*
 * Removes animation blocks from a content tree in two passes: a walk gathers the matching blocks,
 * then a shared helper detaches and deletes them, so no walk has to step on from a freed block.
 * One entry point checks direct children for decoded blocks; the others search the whole tree by
 * target.
 */
#include "player/engine/animation_blocks.h"

#include <unordered_set>
#include <vector>

#include "player/behaviour/keyframe_block.h"
#include "player/format/chunk_object.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

// A file may put a block inside another: one whose ancestor goes too goes with it.
void DeleteAll(const std::vector<CChunkObject*>& blocks) {
  const std::unordered_set<const CChunkObject*> found(blocks.begin(), blocks.end());
  std::vector<CChunkObject*> outermost;
  for (CChunkObject* block : blocks) {
    // If A holds B and both are listed, B meets A among its ancestors and is left out; deleting A
    // takes B along, so deleting B as well would free it twice.
    bool inside = false;
    for (CChunkObject* p = block->GetParent(); p && !inside; p = p->GetParent())
      inside = found.count(p) != 0;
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
  if (object) DeleteAnimationBlocksOf(content, CLeavingObjects(object));
}

size_t DeleteAnimationBlocksOf(CChunkObject* content, const CLeavingObjects& leaving) {
  if (!content) return 0;
  size_t visited = 0;
  std::vector<CChunkObject*> found;
  for (CChunkObject* c = content->GetFirstChild(); c; c = c->NextInTree(content)) {
    ++visited;
    // Counted above all the same, and the walk still goes on into its children, which are judged
    // on their own.
    if (c->IsReading()) continue;
    auto* keys = dynamic_cast<CKeyframeBlock*>(c);
    auto* vertices = dynamic_cast<CVertexKeyframeBlock*>(c);
    if ((keys && leaving.Contains(keys->GetTarget())) ||
        (vertices && leaving.Contains(vertices->GetTarget())))
      found.push_back(c);
  }
  DeleteAll(found);
  return visited;
}

}  // namespace plenar
