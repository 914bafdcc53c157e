// The sound readers on hostile bytes: the first byte chooses a "7400" list body (read by
// the manager) or a "7403" object body (read by one sound); the rest is that body.
#include <cstdint>
#include <cstdlib>

#include "fuzz/peak_bytes.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"
#include "player/sound/sound_test_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  plenar::testing::SoundTestEngine engine;
  const std::vector<uint8_t> body(data + 1, data + size);
  // One load's budget for every payload of the list.
  platform::base::DecodeBudget budget;
  if (data[0] & 1) {
    plenar::CMemoryStream memory;
    memory.Write(body.data(), body.size());
    auto stream = plenar::CChunkStream::InitOverMemory(memory, false);
    stream->set_decode_budget(&budget);
    engine.manager->ReadSoundList(*stream);
  } else {
    engine.ReadSound(body, nullptr, &budget);
  }
  // Every listed sound is in the tree under the engine's root exactly once.
  int listed = 0;
  for (plenar::CSoundObject* sound : engine.manager->sounds().Items<plenar::CSoundObject>()) {
    (void)sound;
    ++listed;
  }
  if (listed != engine.manager->sounds().GetCount()) std::abort();
  return 0;
}
