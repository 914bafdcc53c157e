// A speech-shape set body ("LPSH" sub-chunks until "END "), then every weight a player
// would sample: each shape at frames -1 to past its last.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/speech_shape_set.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenar;
  CMemoryStream memory;
  memory.Write(data, size);
  auto stream = CChunkStream::InitOverMemory(memory, false);
  CSpeechShapeSet set;
  set.Read(*stream);
  Check(set.GetShape(set.GetShapeCount()) == nullptr);
  for (int32_t i = 0; i < set.GetShapeCount(); ++i) {
    const CSpeechShape* shape = set.GetShape(i);
    Check(shape != nullptr);
    for (int32_t frame = -1; frame <= shape->GetValueCount(); ++frame) shape->GetValue(frame);
  }
  return 0;
}
