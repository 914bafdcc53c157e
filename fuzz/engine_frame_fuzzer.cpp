// Loads a whole object file into a headless engine whose one view shows a 64 x 48 memory
// window through the software renderer, then draws an examine frame and an interactive
// frame of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/window/window_system.h"
#include "player/engine/content_root.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "fuzz/feed_blocks.h"
#include "player/format/data_feed.h"
#include "player/render/render_system_win.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

CRenderSystemWin& RenderSystem() {
  static CRenderSystemWin* system = [] {
    auto* s = new CRenderSystemWin(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
    s->Init();
    return s;
  }();
  return *system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RenderSystem();
  const platform::window::WindowId window = platform::window::CreateWindow(0, 0, 64, 48);
  {
    CHeadlessEngine engine;
    CRenderView* view = engine.CreateView(window, true, 1);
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
    EngineUpdate(&engine, true, false, true);
    engine.SetInteractive(true);
    engine.StartStop(true, false);
    EngineUpdate(&engine, true, false, true);
  }
  platform::window::DestroyWindow(window);
  return 0;
}
