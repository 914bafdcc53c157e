// Writes the seed corpus of sound_payload_fuzzer (a selector byte, then a payload body of
// every codec) or, with --lists, of sound_list_fuzzer (a "7400" list and a "7403" body).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "player/codecs/block/block_format.h"
#include "testing/codecs/block/block_encoder.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/sound_payload_writer.h"

namespace {

using platform::base::StoreLE32;

void Write(const std::string& path, uint8_t selector, const std::vector<uint8_t>& body) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fputc(selector, f);
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
}

// The payload's chunk body without its tag and length.
std::vector<uint8_t> Body(const plenar::tools::SoundPayload& p) {
  std::vector<uint8_t> chunk = plenar::tools::WriteToBytes([&](plenar::CChunkStream& s) {
    plenar::tools::WriteSoundPayload(s, p);
  });
  return {chunk.begin() + 8, chunk.end()};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plenar;
  using namespace plenar::tools;
  const bool lists = argc >= 3 && std::strcmp(argv[1], "--lists") == 0;
  if (argc < 2) return 1;
  const std::string dir = argv[argc - 1];
  std::vector<int16_t> pcm(600);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(4000 * std::sin(i * 0.05));
  const SoundPayload raw{.tag = MakeTag("7499"), .name = "raw", .body = {'R', 'I', 'F', 'F', 1, 2}};
  const SoundPayload block{.tag = MakeTag("7498"), .name = "blk",
                           .body = EncodeBlockStream(pcm, {.kind = kDecompCosine, .transform_size = 64}, 256)};
  const SoundPayload coded{.tag = MakeTag("7491"), .name = "lr", .body = std::vector<uint8_t>(63, 0x5A)};
  if (lists) {
    const std::vector<uint8_t> list = WriteToBytes([&](CChunkStream& s) {
      WriteChunk(s, MakeTag("7401"), [&](CChunkStream& e) {
        WriteSoundPayload(e, raw);
        e.WriteInt(kTagEnd);
      });
      WriteChunk(s, MakeTag("7402"), [&](CChunkStream& e) { WriteSoundPayload(e, block); });
      s.WriteInt(kTagEnd);
    });
    Write(dir + "/list", 1, list);
    Write(dir + "/object", 0, SoundEntryBody(coded, 1));
    // Many sounds, each with the same payload twice: files replaced, the budget shared.
    const std::vector<uint8_t> many = WriteToBytes([&](CChunkStream& s) {
      for (int i = 0; i < 64; ++i)
        WriteChunk(s, MakeTag("7401"), [&](CChunkStream& e) {
          WriteSoundPayload(e, raw);
          WriteSoundPayload(e, raw);
          e.WriteInt(kTagEnd);
        });
      s.WriteInt(kTagEnd);
    });
    Write(dir + "/many", 1, many);
    // The same list cut inside a sound: its chunk claims bytes that never come.
    Write(dir + "/many-cut", 1, {many.begin(), many.begin() + many.size() * 3 / 5});
    // The list with its first sound's stored file claiming 2^31 - 1 bytes over six: the
    // second sound still loads.
    std::vector<uint8_t> claims = list;
    const uint8_t riff[] = {'R', 'I', 'F', 'F', 1, 2};
    const auto at = std::search(claims.begin(), claims.end(), riff, riff + sizeof riff);
    if (at - claims.begin() >= 4) StoreLE32(&*(at - 4), 0x7FFFFFFFu);
    Write(dir + "/list-claims", 1, claims);
    return 0;
  }
  // Selectors index "7490", "7491", .., "7496", "7498", "7499".
  Write(dir + "/7499", 8, Body(raw));
  Write(dir + "/7498", 7, Body(block));
  Write(dir + "/7491", 1, Body(coded));
  Write(dir + "/7495", 5, Body({.tag = MakeTag("7495"), .name = "m", .rate = 22050, .body = std::vector<uint8_t>(300, 0x33)}));
  // Sixteen block records of 2^24 samples and no bodies: 512 MiB of silence, were it not
  // for the load's budget.
  std::vector<uint8_t> empty_records;
  for (int i = 0; i < 16; ++i) {
    const uint8_t header[12] = {12, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    empty_records.insert(empty_records.end(), header, header + 12);
  }
  Write(dir + "/7498-claims", 7, Body({.tag = MakeTag("7498"), .name = "hush", .body = empty_records}));
  Write(dir + "/7490", 0, Body({.tag = MakeTag("7490"), .name = "q", .mode = 1, .body = std::vector<uint8_t>(40, 1)}));
  // Records of 2^24 samples in a few bytes whose decode asks for room beyond the samples.
  Write(dir + "/7498-working", 7, Body({.tag = MakeTag("7498"), .name = "w", .body = EncodeClaimingRecords()}));
  return 0;
}
