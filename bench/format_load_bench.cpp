// Load speed of a 50 MB object file of many small objects: a header, then groups of a
// node with two children and an attachment, 40 to 80 bytes of payload each, stored
// without compression, fed to the reader by a producer thread in blocks of the given
// size (512 bytes as downloads arrive, and 64 KB). Reported in bytes of file per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/format_classes.h"
#include "tools/common/feed_producer.h"
#include "tools/common/object_file_builder.h"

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

}  // namespace

BENCHMARK_MAIN();
