// Loads a whole object file into a headless engine as a host does (one view, BeginLoad,
// the file through a data feed, EndLoad), runs the transform and bound-node updates,
// resolves the clones, starts the world and destroys the engine. Mutations write claims
// into the lengths and counts of the file's chunk tree (chunk_claims_mutator.h). An input
// fails when the load held more than its budget allows (peak_bytes.h) or worked more than
// its bytes allow (work_count.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/chunk_claims_mutator.h"
#include "fuzz/feed_blocks.h"
#include "fuzz/work_count.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/format/data_feed.h"
#include "player/scene/scene_nodes.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::CLoadWithinBudget within_budget(size);
  CHeadlessEngine engine;
  engine.CreateView(1, false, 7);
  engine.BeginLoad(0);
  CContentRoot* root = engine.GetContentRoot();
  Check(root != nullptr);
  CDataFeed feed;
  plenar::fuzz::FeedBlocks(feed, data, size);
  Check(root->OpenObjectFile(&feed, kVersion0951, kMagicKvxf));
  engine.EndLoad(true);

  // Every registered object is in the registry once; the tree holds no cycle.
  CPropertyObject* top = engine.GetRootNode();
  size_t count = 0;
  for (CPropertyObject* o = top; o; o = o->NextInTree(top)) {
    Check(engine.IsRegistered(o));
    Check(++count <= engine.GetRegisteredCount());
  }
  engine.UpdateTransforms(top, false);
  engine.UpdateBoundNodes(top);
  CChunkObject* first = root->GetObjectGroup() ? root->GetObjectGroup()->GetFirstChild() : nullptr;
  for (CNode* node : engine.GetMeshNodes()) {
    if (auto* mesh = dynamic_cast<CMeshNode*>(node)) mesh->ResolveClone(first);
  }
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  return 0;
}
