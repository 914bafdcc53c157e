// The interactivity readers on a headless engine with a few named objects: the first
// byte chooses an "SMTN" body read by the container into the engine, a world record
// ("WRLD"), named arrays ("MMMS") or expression bindings ("72EX"); the rest is the body,
// read as a chunk of exactly its length. Bindings read are then run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/peak_bytes.h"
#include "platform/base/byte_order.h"
#include "player/engine/expression_binding.h"
#include "player/engine/headless_engine.h"
#include "player/engine/scene_manager.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"
#include "player/scene/named_array.h"

namespace {

using platform::base::StoreLE32;

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

void RunBindings(CExpressionBindingList* list) {
  for (CExpressionBinding* binding : list->Items<CExpressionBinding>()) {
    binding->Execute();
    if (CExpression* e = binding->GetExpression()) Check(e->IsParsed());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fuzz::CPeakWithinBudget peak(size);
  CHeadlessEngine engine;
  CPropertyObject* root = engine.GetRootNode();
  Check(root != nullptr);
  for (int id = 1; id <= 3; ++id) {
    auto* o = new CTransformObject(&engine);
    o->SetId(id);
    o->SetName(id == 1 ? "A" : id == 2 ? "B" : "C");
    o->AddChild(root);
  }
  CMemoryStream memory;
  uint8_t header[8];
  StoreLE32(header, MakeTag("BODY"));
  StoreLE32(header + 4, static_cast<uint32_t>(size - 1));
  memory.Write(header, sizeof header);
  memory.Write(data + 1, size - 1);
  auto top = CChunkStream::InitOverMemory(memory, /*write=*/false);
  top->set_version(kVersion0951);
  top->PeekTag();
  top->TakeTag();
  auto stream = CChunkStream::InitOverChunk(*top);
  switch (data[0] % 4) {
    case 0: {
      CSceneManager manager;
      manager.SetEngine(&engine);
      manager.Read(*stream);
      // A world record may clear the name NewWorld gave; named worlds are found by it.
      for (CWorld* world : engine.GetWorldLoader()->Items<CWorld>())
        if (world->GetName()) Check(engine.GetWorldLoader()->FindWorld(world->GetName()));
      RunBindings(engine.GetExpressions());
      break;
    }
    case 1: {
      CWorld world;
      world.Read(*stream);
      Check(world.GetMaxInstances() == world.GetMaxInstances());
      break;
    }
    case 2: {
      CNamedArrayList list;
      list.Read(*stream);
      for (CNamedArray* array : list.Items<CNamedArray>()) {
        Check(array->GetCount() >= 0 && static_cast<size_t>(array->GetCount()) <= size);
        Check(array->GetRecord(array->GetCount()) == nullptr);
      }
      break;
    }
    default: {
      CExpressionBindingList list(&engine);
      list.Read(*stream);
      RunBindings(&list);
      break;
    }
  }
  return 0;
}
