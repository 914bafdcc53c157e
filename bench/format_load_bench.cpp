// Load speed of a 50 MB object file of many small objects: a header, then groups of a
// node with two children and an attachment, 40 to 80 bytes of payload each, stored
// without compression, fed to the reader by a producer thread in blocks of the given
// size (512 bytes as downloads arrive, and 64 KB). Reported in bytes of file per second.
//
// BM_LoadClones: an engine's load of a scene of repeated props, one small mesh and the given
// number of clones of it under a named group node, and a camera, in 64 KB blocks; each node
// binds to the object of its parent's name. Reported in nodes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/scene_classes.h"
#include "testing/common/feed_producer.h"
#include "testing/common/object_file_builder.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace {

using namespace plenar;
using tools::Bytes;

constexpr size_t kFileSize = 50u << 20;

struct Sample {
  Bytes file;
  int32_t objects;
};

const Sample& MakeSample() {
  static const Sample sample = [] {
    tools::ObjectFileBuilder builder("0951");
    builder.Add(tools::TopLevelObject(
        MakeTag("HEAD"), 0, tools::HeaderPayload({1, 2, 3, 4, 5, 6}, {"load", "", "", "", ""})));
    int32_t index = 2;
    size_t size = 0;
    Bytes payload(80);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13);
    while (size < kFileSize) {
      const int32_t node = index;
      const Bytes group = tools::Cat(
          {tools::TopLevelObject(MakeTag("NODE"), 0, std::span(payload).first(64)),
           tools::TopLevelObject(MakeTag("MMES"), node, std::span(payload).first(80)),
           tools::TopLevelObject(MakeTag("DMMY"), node, std::span(payload).first(40)),
           tools::TopLevelObject(MakeTag("MATN"), node, std::span(payload).first(48), 0, true)});
      builder.Add(group);
      index += 4;
      size += group.size();
    }
    return Sample{builder.Build(), index - 1};
  }();
  return sample;
}

// Objects in the tree under object, attachments included, object itself too.
int64_t CountObjects(const CChunkObject* object) {
  int64_t count = 1;
  for (const CChunkObject* c = object->GetFirstChild(); c; c = c->GetNextSibling())
    count += CountObjects(c);
  for (const CChunkObject* a = object->GetFirstAttachment(); a; a = a->GetNextSibling())
    count += CountObjects(a);
  return count;
}

void BM_LoadObjectFile(benchmark::State& state) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance());
  (void)registered;
  const Sample& sample = MakeSample();
  const Bytes& file = sample.file;
  const size_t block = static_cast<size_t>(state.range(0));
  {
    // Once outside the timing: every object of the file is in the tree.
    CContentBase base;
    int64_t loaded = 0;
    if (tools::LoadObjectFile(base, file, block) == kLoadOk) {
      for (const CChunkObject* c = base.GetFirstChild(); c; c = c->GetNextSibling())
        loaded += CountObjects(c);
    }
    if (loaded != sample.objects)
      state.SkipWithError(("loaded " + std::to_string(loaded) + " objects").c_str());
  }
  for (auto _ : state) {
    auto base = std::make_unique<CContentBase>();
    const int status = tools::LoadObjectFile(*base, file, block);
    state.PauseTiming();
    if (status != kLoadOk || !base->GetFirstChild()) state.SkipWithError("load failed");
    base.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.counters["objects"] = sample.objects;
}
BENCHMARK(BM_LoadObjectFile)->Arg(512)->Arg(64 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<uint8_t> CloneScene(int clones) {
  std::string text =
      "version \"0951\"\n"
      "object HEAD { head 1 0 0 0 \"t\" nostr nostr nostr 0 0 nostr }\n"  // 1
      "object \"OBJ \" { str \"scene\" }\n"                            // 2
      "object NODE parent 2 { node \"group\" }\n"                       // 3
      "object MMES parent 3 { meshnode \"m0\" 10 { vertex 0 0 0  0.1 0 0  0 0.1 0; "
      "polygon 0 0 1 2 } }\n";
  for (int i = 1; i <= clones; ++i) {
    text += "object MMES parent 3 { clonenode \"m" + std::to_string(i) + "\" " +
            std::to_string(10 + i) + " 10 at " + std::to_string(i % 100) + " " +
            std::to_string(i / 100) + " 0 }\n";
  }
  text += "object CMRA parent 3 { cameranode \"camera\" 6 at 0 0 40 }\n";
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  if (!tools::PackObjectFile(text, &file, &error)) {
    std::fprintf(stderr, "format_load_bench: %s\n", error.message.c_str());
    std::abort();
  }
  return file;
}

// The mesh nodes of the loaded scene.
size_t LoadClones(CHeadlessEngine& engine, const std::vector<uint8_t>& file) {
  engine.BeginLoad(0);
  tools::LoadObjectFile(*engine.GetContentRoot(), file, 64 << 10);
  engine.EndLoad(true);
  return engine.GetMeshNodes().size();
}

void BM_LoadClones(benchmark::State& state) {
  CClassRegistry& registry = CClassRegistry::Instance();
  static const bool registered = RegisterFormatClasses(registry) &&
                                 RegisterSceneClasses(registry) && RegisterRenderClasses(registry);
  const int clones = static_cast<int>(state.range(0));
  const std::vector<uint8_t> file = CloneScene(clones);
  {
    // Once outside the timing: every node loaded, and a clone bound to its parent's object.
    CHeadlessEngine engine;
    const size_t nodes = registered ? LoadClones(engine, file) : 0;
    CPropertyObject* root = engine.GetRootNode();
    CPropertyObject* last = root ? root->FindByName(("m" + std::to_string(clones)).c_str()) : nullptr;
    if (nodes != static_cast<size_t>(clones) + 1 || !last || last->GetParent() != root) {
      state.SkipWithError(("loaded " + std::to_string(nodes) + " mesh nodes").c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto engine = std::make_unique<CHeadlessEngine>();
    benchmark::DoNotOptimize(LoadClones(*engine, file));
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (clones + 1));
}
BENCHMARK(BM_LoadClones)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
