// Stream-buffer checks and the bit packing shared by the speech codecs.
//
// Fields of at most 8 bits go least significant bit first into the ring from
// (writeIndex, writeBit). A field starting at bit 0 stores its byte, one starting higher
// is OR-ed into it, and bits that continue into the next byte store that byte too: so a
// ring reused after wrapping keeps no stale bits. Indices wrap at capacity.
#pragma once

#include <cstdint>

#include "player/codecs/speech/speech_codec.h"

namespace plenar {

// A handle's stamp (6100), then its kind (6110 when an encoder was wanted, else 6115).
uint16_t CheckSpeechHandle(const SpeechCodecHandle* handle, uint8_t kind);

// The buffer invariants, in order: buffer, bytes, pcm, readIndex, writeIndex, readBit,
// writeBit. 0 when all hold.
uint16_t CheckStreamBuffer(const SpeechStreamBuffer* buffer);

void WriteBits(SpeechStreamBuffer* buffer, uint32_t value, int bits);
uint32_t ReadBits(SpeechStreamBuffer* buffer, int bits);

// Bits waiting between the read and the write position, with the wrap.
uint32_t PendingBits(const SpeechStreamBuffer& buffer);
// The position `bits` after the read position.
void AdvancePosition(const SpeechStreamBuffer& buffer, uint32_t bits, uint16_t* index,
                     uint8_t* bit);

}  // namespace plenar
