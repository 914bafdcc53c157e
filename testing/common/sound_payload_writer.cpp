/*
 * Serialises a SoundPayload into the byte layout of its tag, and wraps such a chunk into a sound
 * entry. The two names come first for every tag, then a header that depends on the tag, then the
 * body. The fields are written as given, so the caller must make them agree with the body.
 */
#include "testing/common/sound_payload_writer.h"

#include "testing/common/chunk_writer.h"

namespace plenar::tools {

void WriteSoundPayload(CChunkStream& out, const SoundPayload& p) {
  WriteChunk(out, p.tag, [&](CChunkStream& s) {
    s.WriteString(p.name);
    s.WriteString(p.stored_name);
    if (p.tag == MakeTag("7499")) {
      s.WriteInt(static_cast<uint32_t>(p.body.size()));
    } else if (p.tag == MakeTag("7498")) {
      // Channels take two bytes, two zero bytes follow, then the rate, low byte first: 8000 is
      // 0x1F40 and is written 40 1F 00 00.
      const uint8_t header[8] = {static_cast<uint8_t>(p.channels), static_cast<uint8_t>(p.channels >> 8), 0, 0,
                                 static_cast<uint8_t>(p.rate), static_cast<uint8_t>(p.rate >> 8),
                                 static_cast<uint8_t>(p.rate >> 16), static_cast<uint8_t>(p.rate >> 24)};
      s.WriteBytes(header, sizeof header);
    } else {
      // The mode byte goes before the common header, and only for this tag; writing it for another
      // would shift each field after it.
      if (p.tag == MakeTag("7490")) s.WriteByte(p.mode);
      const uint8_t header[8] = {static_cast<uint8_t>(p.bits), static_cast<uint8_t>(p.bits >> 8),
                                 static_cast<uint8_t>(p.channels), static_cast<uint8_t>(p.channels >> 8),
                                 static_cast<uint8_t>(p.rate), static_cast<uint8_t>(p.rate >> 8),
                                 static_cast<uint8_t>(p.rate >> 16), static_cast<uint8_t>(p.rate >> 24)};
      s.WriteBytes(header, sizeof header);
    }
    s.WriteBytes(p.body.data(), p.body.size());
  });
}

std::vector<uint8_t> SoundEntryBody(const SoundPayload& payload, uint8_t kind) {
  return WriteToBytes([&](CChunkStream& s) {
    // A zero tag means an entry without a payload, which leaves only the optional kind chunk and
    // the end tag.
    if (payload.tag != 0) WriteSoundPayload(s, payload);
    if (kind != 0) WriteChunk(s, MakeTag("7404"), [&](CChunkStream& k) { k.WriteByte(kind); });
    s.WriteInt(kTagEnd);
  });
}

}  // namespace plenar::tools
