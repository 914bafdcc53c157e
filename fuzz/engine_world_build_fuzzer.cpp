// A whole file loaded as a world into an engine that holds a small scene, served as a
// host serves a download; the world is then hidden, shown and unloaded, and the engine's
// tree is checked after each step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "tools/common/feed_producer.h"
#include "tools/common/pack_writer.h"
#include "tools/common/scene_pack.h"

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
object MATN parent 2 { material "red" { diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object DMMY parent 4 { chunk NODE { node "A" } chunk MMOV { i32 10 0 } end }
object MMES parent 4 { chunk UMES { i32 12 0; mesh "M" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } } end }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> scene = [] {
    tools::RegisterScenePackStatements();
    std::vector<uint8_t> file;
    tools::PackError error;
    Check(tools::PackObjectFile(kScene, &file, &error));
    return file;
  }();
  HostEngine engine;
  engine.CreateView(1, false, 7);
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
  loader->UnloadWorld(world);
  CheckTree(engine);
  return 0;
}
