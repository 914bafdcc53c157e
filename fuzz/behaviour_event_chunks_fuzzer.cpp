// The event list reader on a headless engine holding a few named objects: the first byte
// chooses the file version (900, 930, 950, 951) and the header's build number (either
// side of 4000), its other bits how a mesh of the scene is turned or moved; the rest is an
// event list body. The events read then run in an interactive engine, so that their actions
// run: world start and eight frames drawn into a small window with clicks on objects and a
// key, with a trace listening; before the fifth frame one clicked object is deleted while
// its click is queued, and the mesh is turned or moved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/drawn_frames.h"
#include "fuzz/engine_scene.h"
#include "fuzz/peak_bytes.h"
#include "platform/base/byte_order.h"
#include "platform/base/clock.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/headless_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"

namespace {

using platform::base::StoreLE32;

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

class CFileEngine : public CHeadlessEngine {
 public:
  int32_t GetFileVersion() override { return version; }
  int32_t GetHeaderBuildNumber() override { return build; }
  int32_t version = 951;
  int32_t build = 4000;
};

class CCountingTrace : public CActionTrace {
 public:
  void Report(const CAction&, std::string_view effect) override {
    Check(!effect.empty());
    ++lines;
  }
  size_t lines = 0;
};

// Drawn through the view: a mesh before a camera, under the root that the named objects
// join.
std::vector<uint8_t> Scene() {
  return fuzz::PackScene(fuzz::ViewedSceneStart(40) + R"(
object MMES parent 6 { meshnode "M" 41 { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 2 1 } }
object CMRA parent 6 { cameranode "Eye" 40 at 0.3 0.3 4 }
)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::vector<uint8_t> scene = Scene();
  const fuzz::CPeakWithinBudget peak(size);
  static constexpr int32_t kVersions[] = {900, 930, 950, 951};
  platform::base::ManualClock clock(1000);
  CCountingTrace trace;
  fuzz::DrawnWindow window;
  {
    CFileEngine engine;
    engine.CreateView(window.id(), true, 1);
    fuzz::LoadScene(engine, scene, /*view=*/false);
    engine.version = kVersions[data[0] % 4];
    engine.build = (data[0] / 4) % 2 ? 3999 : 4000;
    CPropertyObject* root = engine.GetRootNode();
    Check(root != nullptr);
    CTransformObject* objects[3] = {};
    for (int id = 1; id <= 3; ++id) {
      auto* o = new CTransformObject(&engine);
      o->SetId(id);
      o->SetName(id == 1 ? "A" : id == 2 ? "B" : "C");
      o->AddChild(root);
      objects[id - 1] = o;
    }
    CMemoryStream memory;
    uint8_t header[8];
    StoreLE32(header, MakeTag("72ES"));
    StoreLE32(header + 4, static_cast<uint32_t>(size - 1));
    memory.Write(header, sizeof header);
    memory.Write(data + 1, size - 1);
    auto top = CChunkStream::InitOverMemory(memory, /*write=*/false);
    top->set_version(kVersion0951);
    top->PeekTag();
    top->TakeTag();
    auto stream = CChunkStream::InitOverChunk(*top);
    engine.ReadEvents(*stream);
    stream.reset();

    engine.SetActionTrace(&trace);
    engine.SetInteractive(true);
    engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
    const auto click = [&](CTransformObject* object) {
      if (!engine.IsRegistered(object)) return;  // an action may have deleted it
      auto record = CPostedEvent::FromMouse(nullptr, kButtonLeft, 0, 0, kPostedPointerDown,
                                            engine.GetWorldTime());
      record->MakeObjectClick(object, object->GetName());
      engine.GetIncomingQueue().Push(std::move(record));
    };
    // The clock and the events' actions move between frames, so there is no fresh
    // picture to compare with.
    fuzz::DrawFrames(engine, window, [&](int frame) {
      if (frame == 1) {
        click(objects[0]);
        if (CKeyTriggerMap* keys = engine.GetKeyMap()) engine.PostKeyDown(keys->FindByName("A"));
      }
      if (frame == fuzz::kChangeFrame) {
        // An object deleted between two frames (by script) with its click still queued.
        if (engine.IsRegistered(objects[2])) {
          click(objects[2]);
          objects[2]->Disconnect();
          delete objects[2];
        }
        click(objects[1]);
        auto* mesh = dynamic_cast<CTransformObject*>(root->FindByName("M"));
        if (engine.IsRegistered(mesh)) fuzz::ChangeObject(mesh, data[0] >> 3);
      }
      clock.Advance(600);
    });
    Check(engine.GetDeferredCount() <= CEventManager::kMaxDeferredActions);
    Check(engine.GetRunningSequenceCount() <= CEventManager::kMaxRunningSequences);
    engine.StartStop(/*start=*/false, /*release_sound_manager=*/false);
    Check(engine.GetDeferredCount() == 0);
  }
  return 0;
}
