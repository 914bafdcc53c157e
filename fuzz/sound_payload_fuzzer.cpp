// A sound payload chunk on hostile bytes: the first byte picks the tag ("7490".."7499"),
// the rest is the chunk's body, read into a sound of a test engine through its descriptor.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/sound/sound_test_engine.h"
#include "tools/common/chunk_writer.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Whether any top-level record after the two names and the 8-byte header claims more than
// 2^20 samples.
bool ClaimsManySamples(const uint8_t* body, size_t size) {
  size_t pos = 0;
  for (int name = 0; name < 2; ++name) {
    if (size - pos < 4) return false;
    const uint32_t length = Le32(body + pos);
    if (length > size - pos - 4) return false;
    pos += 4 + length;
  }
  pos += 8;
  while (pos < size && size - pos >= 12) {
    const uint32_t length = Le32(body + pos);
    if (Le32(body + pos + 4) > (1u << 20)) return true;
    if (length < 12 || length > size - pos) return false;
    pos += length;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint32_t kTags[] = {
      plenar::MakeTag("7490"), plenar::MakeTag("7491"), plenar::MakeTag("7492"), plenar::MakeTag("7493"),
      plenar::MakeTag("7494"), plenar::MakeTag("7495"), plenar::MakeTag("7496"), plenar::MakeTag("7498"),
      plenar::MakeTag("7499")};
  const uint32_t tag = kTags[data[0] % (sizeof kTags / sizeof kTags[0])];
  // A block-coded record may claim up to 2^24 samples from a few bytes, which the decoder
  // honours with silence: bounded, but slow under the sanitizers. Such inputs are left out
  // (the block container's own target covers the records).
  if (tag == plenar::MakeTag("7498") && ClaimsManySamples(data + 1, size - 1)) return 0;
  const std::vector<uint8_t> body = plenar::tools::WriteToBytes([&](plenar::CChunkStream& s) {
    plenar::tools::WriteChunk(s, tag, [&](plenar::CChunkStream& c) { c.WriteBytes(data + 1, size - 1); });
    s.WriteInt(plenar::kTagEnd);
  });
  plenar::testing::SoundTestEngine engine;
  plenar::CSoundObject* sound = engine.ReadSound(body);
  if (sound->GetStatus() == plenar::SoundStatus::kDecoded && !sound->GetPath()) std::abort();
  return 0;
}
