/*
 * Checks handles and stream buffers, and moves bit fields through a byte ring. The state is the
 * read and write positions in the caller's buffer, each a byte index and a bit. WriteBits and
 * ReadBits rely on the limits CheckStreamBuffer tests, indices below capacity and bits 0 to 7, and
 * keep them by wrapping.
 */
#include "player/codecs/speech/speech_buffer.h"

namespace plenar {

uint16_t CheckSpeechHandle(const SpeechCodecHandle* h, uint8_t kind) {
  if (h == nullptr || h->stamp != kSpeechStamp) return kSpeechBadHandle;
  if (h->kind != kind) return kind == kSpeechEncoderKind ? kSpeechNotEncoder : kSpeechNotDecoder;
  return kSpeechOk;
}

uint16_t CheckStreamBuffer(const SpeechStreamBuffer* buffer) {
  if (buffer == nullptr) return kSpeechNullArgument;
  if (buffer->bytes == nullptr) return kSpeechNoRing;
  if (buffer->pcm == nullptr) return kSpeechNoPcm;
  // This also rejects a capacity of 0, as no index is below it.
  if (buffer->readIndex >= buffer->capacity) return kSpeechBadReadIndex;
  if (buffer->writeIndex >= buffer->capacity) return kSpeechBadWriteIndex;
  if (buffer->readBit > 7) return kSpeechBadReadBit;
  if (buffer->writeBit > 7) return kSpeechBadWriteBit;
  return kSpeechOk;
}

void WriteBits(SpeechStreamBuffer* b, uint32_t value, int bits) {
  value &= (1u << bits) - 1;
  uint8_t& first = b->bytes[b->writeIndex];
  if (b->writeBit == 0) {
    first = uint8_t(value);
  } else {
    first = uint8_t(first | (value << b->writeBit));
  }
  const int end = b->writeBit + bits;
  if (end >= 8) {
    if (++b->writeIndex == b->capacity) b->writeIndex = 0;
    // Reached only when the field started above bit 0, so the shift is at most 7; a field ending
    // exactly at bit 8 leaves the next byte alone.
    if (end > 8) b->bytes[b->writeIndex] = uint8_t(value >> (8 - b->writeBit));
  }
  b->writeBit = uint8_t(end & 7);
}

uint32_t ReadBits(SpeechStreamBuffer* b, int bits) {
  uint32_t value = uint32_t(b->bytes[b->readIndex]) >> b->readBit;
  const int end = b->readBit + bits;
  if (end >= 8) {
    if (++b->readIndex == b->capacity) b->readIndex = 0;
    if (end > 8) value |= uint32_t(b->bytes[b->readIndex]) << (8 - b->readBit);
  }
  b->readBit = uint8_t(end & 7);
  return value & ((1u << bits) - 1);
}

uint32_t PendingBits(const SpeechStreamBuffer& b) {
  const int64_t read = int64_t(b.readIndex) * 8 + b.readBit;
  const int64_t write = int64_t(b.writeIndex) * 8 + b.writeBit;
  int64_t pending = write - read;
  // Equal positions give 0, so a completely full ring counts as empty.
  if (pending < 0) pending += int64_t(b.capacity) * 8;
  return uint32_t(pending);
}

void AdvancePosition(const SpeechStreamBuffer& b, uint32_t bits, uint16_t* index, uint8_t* bit) {
  uint32_t i = (b.readIndex + bits / 8) % b.capacity;
  // At most 7 + 7 = 14, so one carry is enough.
  uint32_t r = b.readBit + bits % 8;
  if (r > 7) {
    r -= 8;
    i = (i + 1) % b.capacity;
  }
  *index = uint16_t(i);
  *bit = uint8_t(r);
}

}  // namespace plenar
