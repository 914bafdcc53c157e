// World merges at scale: the input describes a world of many materials, nodes, events and
// actions whose names and ids repeat, among themselves and with the engine's scene. Each
// two bytes give a kind, a base name, how many items and how their ids go. The world is
// loaded twice (the second load meets the first one's names); every item must end with a
// name and id that no other item of its kind carries. Both loads are then unloaded, the
// older first; eight frames are drawn into a small window, the newer world unloaded and
// the scene's mesh turned or moved before the fifth, and the frames from there on must
// equal a fresh engine's picture of the scene alone with the same turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/drawn_frames.h"
#include "fuzz/engine_scene.h"
#include "player/behaviour/action.h"
#include "player/behaviour/event.h"
#include "player/engine/engine.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/scene/material.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

constexpr const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "MAT " { }
object MATN parent 2 { material "N0" { ambient 0.6 1 0 0; diffuse 0.8 1 0 0 } }
object "OBJ " { str "scene" }
object DMMY parent 4 { chunk NODE { node "N1" } chunk MMOV { i32 10 0 } end }
object DMMY parent 4 { chunk NODE { node "N10" } chunk MMOV { i32 1 0 } end }
object MMES parent 4 { chunk UMES { i32 12 0; mesh "M" { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 2 1 } } end }
object CMRA parent 4 { cameranode "Eye" 30 at 0.3 0.3 4 }
object AHEA method 1 { chunk AHSB { i32 951 30; matrix 1 0 0 0.3  0 1 0 0.3  0 0 1 4  0 0 0 1 } end }
)";

// The generated world's size: about 100 bytes of file per item, so that the world stays a
// file of a few hundred kilobytes and a run under the sanitizers meets the per-input limit
// with room. Work per item is what the target checks: names, ids, listeners and unloads
// are linear, so every input of this size runs, however its names and ids repeat.
constexpr int kMaxItems = 4000;

std::string WorldText(const uint8_t* data, size_t size) {
  std::string objects, events;
  int items = 0, next_id = 1;
  for (size_t at = 0; at + 1 < size && items < kMaxItems; at += 2) {
    const int kind = data[at] % 3;
    const std::string name = "N" + std::to_string((data[at] >> 2) % 4);
    const int count = std::min(1 + (data[at + 1] & 63) * 4, kMaxItems - items);
    const int id_mode = data[at + 1] >> 6;  // 0 one id, 1 counting, 2 the scene's, 3 zero
    for (int i = 0; i < count; ++i, ++items) {
      const int id = id_mode == 0 ? 77 : id_mode == 1 ? next_id++ : id_mode == 2 ? 10 : 0;
      const std::string quoted = "\"" + name + "\"";
      if (kind == 0) {
        objects += "object MATN parent 2 { material " + quoted + " { diffuse 0.5 0 1 0 } }\n";
      } else if (kind == 1) {
        objects += "object DMMY parent 3 { chunk NODE { node " + quoted + " } chunk MMOV { i32 " +
                   std::to_string(id) + " 0 } end }\n";
      } else {
        const std::string ids = std::to_string(id);
        events += "chunk 7303 { chunk 7399 { i32 " + ids + "; u8 1 1; str " + quoted +
                  " } chunk 72AS { chunk 7423 { u8 0; i32 " + ids + " -1 -1 -1; u8 0 } " +
                  "chunk 7423 { u8 0; i32 " + ids + " -1 " + ids + " -1; u8 0 } end } end }\n";
      }
    }
  }
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"
      "object \"MAT \" { }\n"
      "object \"OBJ \" { str \"world\" }\n" +
      objects;
  if (!events.empty()) text += "object SMTN { chunk 72ES { i32 1\n" + events + "end } end }\n";
  return text;
}

class HostEngine : public CHeadlessEngine {
 public:
  bool RequestDownload(const char*, const char*) override { return true; }
};

void Load(CWorldLoader* loader, CWorld* world, const std::vector<uint8_t>& file) {
  CLoadWorldParams params;
  if (!loader->RequestWorld(world, params, nullptr)) return;
  Check(loader->BeginDownload() != nullptr);
  for (size_t at = 0; at < file.size(); at += 4096)
    loader->AppendData(file.data() + at,
                       static_cast<int32_t>(std::min<size_t>(4096, file.size() - at)));
  loader->EndOfData();
  loader->OnDownloadComplete();
  Check(!loader->IsBusy());
}

// No two materials, nodes, events or actions share a name (where the kind has names
// that must differ) or an id.
void CheckUnique(CEngine& engine) {
  std::set<std::string> names;
  std::set<int32_t> ids;
  CChunkObject* group = engine.GetContentRoot()->GetMaterialGroup();
  for (CChunkObject* c = group ? group->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
    auto* material = dynamic_cast<CMaterial*>(c);
    if (!material || !material->GetName()) continue;
    Check(names.insert(material->GetName()).second);
  }
  names.clear();
  CPropertyObject* top = engine.GetRootNode();
  for (CPropertyObject* o = top->GetFirstChild() ? top->NextInTree(top) : nullptr; o;
       o = o->NextInTree(top)) {
    if (o->GetName()) Check(names.insert(o->GetName()).second);
    Check(ids.insert(o->GetId()).second);
  }
  std::set<int32_t> action_ids;
  for (CEvent* event : engine.GetEvents().Items<CEvent>()) {
    for (CAction* action : event->GetActions().Items<CAction>())
      Check(action_ids.insert(action->GetId()).second);
  }
}

// The scene's mesh turned or moved, as the input's length says.
void TurnMesh(CEngine& engine, size_t size) {
  fuzz::ChangeObject(dynamic_cast<CTransformObject*>(engine.GetRootNode()->FindByName("M")),
                     static_cast<uint8_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> scene = fuzz::PackScene(kScene);
  const std::vector<uint8_t> world_file = fuzz::PackScene(WorldText(data, size));
  fuzz::DrawnWindow window;
  std::vector<fuzz::Picture> pictures;
  {
    HostEngine engine;
    engine.CreateView(window.id(), true, 1);
    fuzz::LoadScene(engine, scene, /*view=*/false);
    CWorldLoader* loader = engine.GetWorldLoader();
    CWorld* first = loader->NewWorld();
    CWorld* second = loader->NewWorld();
    Load(loader, first, world_file);
    Load(loader, second, world_file);
    CheckUnique(engine);
    // The older world goes first, while the newer one still holds the engine's lists.
    loader->UnloadWorld(first);
    CheckUnique(engine);
    fuzz::StartManualWorld(engine);
    pictures = fuzz::DrawFrames(engine, window, [&](int frame) {
      if (frame == fuzz::kChangeFrame) {
        loader->UnloadWorld(second);
        TurnMesh(engine, size);
      }
    });
  }
  // Nothing moves in the scene, its world time stands still, and the worlds bring nothing
  // to draw: once both are gone, the frames are the scene's own.
  const fuzz::Picture fresh = fuzz::FreshPicture([&](const fuzz::DrawnWindow& fresh_window) {
    HostEngine engine;
    engine.CreateView(fresh_window.id(), true, 1);
    fuzz::LoadScene(engine, scene, /*view=*/false);
    fuzz::StartManualWorld(engine);
    TurnMesh(engine, size);
    return fresh_window.Draw(engine, true);
  });
  fuzz::CheckFramesFrom(pictures, fuzz::kChangeFrame, fresh);
  return 0;
}
