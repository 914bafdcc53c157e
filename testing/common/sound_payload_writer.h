// Writers of the sound chunks the player reads: payload chunks ("7499" stored file, "7498"
// block-coded, "7496".."7492" music, "7491" LR24, "7490" LQ36) and sound entries, for
// tests, fuzz seeds and the packer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"

namespace plenar::tools {

struct SoundPayload {
  uint32_t tag = 0;
  std::string name;
  std::string stored_name{};
  // Header fields: "7498" uses channels and rate; the coded payloads all three; "7490"
  // also the mode.
  uint16_t bits = 16;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint8_t mode = 0;
  // "7499": the file's bytes (the count is written before them); otherwise the coded body.
  std::vector<uint8_t> body{};
};

// The payload chunk (tag, length, body).
void WriteSoundPayload(CChunkStream& out, const SoundPayload& payload);

// A sound entry's body: the payload, the kind chunk ("7404") when kind is not 0, "END ".
std::vector<uint8_t> SoundEntryBody(const SoundPayload& payload, uint8_t kind = 0);

}  // namespace plenar::tools
