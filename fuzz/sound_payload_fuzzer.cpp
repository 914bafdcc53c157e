// A sound payload chunk on hostile bytes: the first byte picks the tag ("7490".."7499"),
// the rest is the chunk's body, read into a sound of a test engine through its descriptor
// under a load's decode budget.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"
#include "player/sound/sound_test_engine.h"
#include "testing/common/chunk_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  static const uint32_t kTags[] = {
      plenar::MakeTag("7490"), plenar::MakeTag("7491"), plenar::MakeTag("7492"), plenar::MakeTag("7493"),
      plenar::MakeTag("7494"), plenar::MakeTag("7495"), plenar::MakeTag("7496"), plenar::MakeTag("7498"),
      plenar::MakeTag("7499")};
  const uint32_t tag = kTags[data[0] % (sizeof kTags / sizeof kTags[0])];
  const std::vector<uint8_t> body = plenar::tools::WriteToBytes([&](plenar::CChunkStream& s) {
    plenar::tools::WriteChunk(s, tag, [&](plenar::CChunkStream& c) { c.WriteBytes(data + 1, size - 1); });
    s.WriteInt(plenar::kTagEnd);
  });
  plenar::testing::SoundTestEngine engine;
  // The load's budget bounds what a payload may decode, however many samples it claims.
  platform::base::DecodeBudget budget;
  plenar::CSoundObject* sound = engine.ReadSound(body, nullptr, &budget);
  if (budget.used() > budget.Allowance() + (uint64_t{2} << 24)) std::abort();
  if (sound->GetStatus() == plenar::SoundStatus::kDecoded && !sound->GetPath()) std::abort();
  return 0;
}
