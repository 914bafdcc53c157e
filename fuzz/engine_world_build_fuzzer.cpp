// A whole file loaded as a world into an engine that holds a small scene, served as a
// host serves a download; the world is then hidden, shown and unloaded, and the engine's
// tree is checked after each step. The running engine uses what the world brought before
// and after the unload: every event triggered, every binding executed, and eight frames
// drawn into a small window each time, with a press, a drag, a release, and a hide and a
// turn of a mesh in the middle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/drawn_frames.h"
#include "platform/base/clock.h"
#include "platform/media/media_test_files.h"
#include "player/behaviour/event.h"
#include "player/behaviour/posted_event.h"
#include "player/engine/content_root.h"
#include "player/engine/expression_binding.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

// The scene the world meets: names and ids that the world's seeds collide with.
constexpr const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "red" { ambient 0.6 1 0 0; diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object DMMY parent 4 { chunk NODE { node "A" } chunk MMOV { i32 10 0 } end }
object MMES parent 4 { chunk UMES { i32 12 0; mesh "M" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 2 1 } } end }
object CMRA parent 4 { cameranode "Eye" 30 at 0.3 0.3 4 }
object AHEA method 1 { chunk AHSB { i32 951 30; matrix 1 0 0 0.3  0 1 0 0.3  0 0 1 4  0 0 0 1 } end }
)";

class HostEngine : public CHeadlessEngine {
 public:
  bool RequestDownload(const char*, const char*) override { return true; }
};

void CheckTree(CEngine& engine) {
  CPropertyObject* top = engine.GetRootNode();
  size_t count = 0;
  for (CPropertyObject* o = top; o; o = o->NextInTree(top)) {
    Check(engine.IsRegistered(o));
    Check(++count <= engine.GetRegisteredCount());
  }
}

// Triggers every event, executes every binding, and draws frames with a press, a drag
// and a release; before the fifth frame the world is hidden (while it is loaded) and the
// mesh "M" turned or moved (by `how`). The clock and the world's events move between
// frames, so there is no fresh picture to compare with.
void Exercise(HostEngine& engine, platform::base::ManualClock& clock, CWorld* world,
              const fuzz::DrawnWindow& window, uint8_t how) {
  for (CEvent* event : engine.GetEvents().Items<CEvent>()) engine.PostTriggerEvent(event, nullptr);
  if (CExpressionBindingList* bindings = engine.GetExpressions()) {
    for (CExpressionBinding* binding : bindings->Items<CExpressionBinding>()) binding->Execute();
  }
  CRenderView* view = engine.GetFirstView();
  fuzz::DrawFrames(engine, window, [&](int frame) {
    if (frame == 0) engine.PostMouseDown(view, 3, 3, kButtonLeft, 1);
    if (frame == 1) engine.PostMouseMove(view, 9, 7, kButtonLeft);
    if (frame == 2) engine.PostMouseUp(view, 9, 7, 0, 1);
    if (frame == fuzz::kChangeFrame) {
      if (world && engine.GetWorldLoader()->FindWorld("World1") == world)
        world->HideInstances(false, true);
      fuzz::ChangeObject(dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName("M")),
                         how);
    }
    clock.Advance(40);
  });
  CheckTree(engine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> scene = [] {
    // The world's sounds open on a simulated device, not on the machine's sound system.
    platform::media::testing::InstallSimulatedMediaControl();
    tools::RegisterScenePackStatements();
    std::vector<uint8_t> file;
    tools::PackError error;
    Check(tools::PackObjectFile(kScene, &file, &error));
    return file;
  }();
  platform::base::ManualClock clock(1000);
  fuzz::DrawnWindow window;
  HostEngine engine;
  engine.CreateView(window.id(), true, 1);
  engine.BeginLoad(0);
  Check(engine.GetContentRoot() != nullptr);
  tools::LoadObjectFile(*engine.GetContentRoot(), scene, 512);
  engine.EndLoad(true);

  CWorldLoader* loader = engine.GetWorldLoader();
  CWorld* world = loader->NewWorld();
  CLoadWorldParams params;
  params.attach_node = "A";
  Check(loader->RequestWorld(world, params, nullptr));
  Check(loader->BeginDownload() != nullptr);
  for (size_t at = 0; at < size; at += 512)
    loader->AppendData(data + at, static_cast<int32_t>(size - at < 512 ? size - at : 512));
  loader->EndOfData();
  loader->OnDownloadComplete();
  Check(!loader->IsBusy());
  CheckTree(engine);
  world->HideInstances(false, true);
  world->ShowInstances(true, false);
  CheckTree(engine);
  engine.SetInteractive(true);
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
  Exercise(engine, clock, world, window, static_cast<uint8_t>(size));
  // The world's own events may have unloaded it meanwhile.
  if (loader->FindWorld("World1") == world) loader->UnloadWorld(world);
  CheckTree(engine);
  Exercise(engine, clock, nullptr, window, static_cast<uint8_t>(size >> 8));
  engine.StartStop(/*start=*/false, /*release_sound_manager=*/false);
  return 0;
}
