// Arbitrary bytes read as the object property sets of an interactivity container into a
// headless engine holding two named objects, then every property of both reset.
#include <cstddef>
#include <cstdint>

#include "fuzz/peak_bytes.h"
#include "player/engine/headless_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenar;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  CHeadlessEngine engine;
  for (const char* name : {"door", "window"}) {
    auto* object = new CTransformObject(&engine);
    object->SetName(name);
    object->AddChild(engine.GetRootNode());
  }
  CMemoryStream memory;
  memory.Write(data, size);
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  engine.ReadObjectPropertySets(*stream);
  engine.ResetObjectProperties();
  return 0;
}
