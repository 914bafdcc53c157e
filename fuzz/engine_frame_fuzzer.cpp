// Loads a whole object file into a headless engine whose one view shows a 64 x 48 memory
// window through the software renderer, then draws examine frames and interactive frames
// of it: enough on both sides of a change (the first scene object moved) that what the
// renderer keeps between frames is made, replayed and drawn as still nodes. The engine's
// clock and events move between frames, so there is no fresh picture to compare with;
// sanitizers watch what the kept records point at.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/drawn_frames.h"
#include "fuzz/feed_blocks.h"
#include "player/engine/content_root.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "player/format/data_feed.h"
#include "player/scene/property_object.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

// Moves the first transform object below the root node a little.
void MoveFirstObject(CHeadlessEngine& engine) {
  CPropertyObject* root = engine.GetRootNode();
  for (CPropertyObject* o = root ? root->GetFirstChild() : nullptr; o; o = o->NextInTree(root)) {
    auto* t = o->HasFlags(kObjectTransform) ? dynamic_cast<CTransformObject*>(o) : nullptr;
    if (!t) continue;
    CMatrix4x4 m = t->GetTransform();
    m.m[3] += 0.5f;
    t->SetTransform(m);
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::DrawnWindow window;
  {
    CHeadlessEngine engine;
    CRenderView* view = engine.CreateView(window.id(), true, 1);
    Check(view != nullptr);
    CExamineRecord record;
    engine.SetExamineRecord(&record);
    engine.BeginLoad(0);
    CContentRoot* root = engine.GetContentRoot();
    Check(root != nullptr);
    CDataFeed feed;
    plenar::fuzz::FeedBlocks(feed, data, size);
    Check(root->OpenObjectFile(&feed, kVersion0951, kMagicKvxf));
    engine.EndLoad(true);
    record.pending_angle = 0.1f;
    for (int frame = 0; frame < 4; ++frame) EngineUpdate(&engine, true, true, true);
    engine.SetInteractive(true);
    engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    for (int frame = 0; frame < 8; ++frame) {
      if (frame == 4) MoveFirstObject(engine);
      EngineUpdate(&engine, true, true, true);
    }
  }
  return 0;
}
