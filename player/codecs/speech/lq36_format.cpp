/*
 * Finds, counts, splits and merges layered frames in byte rings, and packs and unpacks single
 * layers. A stream stores no lengths, so StepFrame walks it layer by layer and reads the
 * continuation bit at each layer's end; the merge instead divides the rings' byte counts by the
 * layer sizes. Equal read and write indices therefore mean an empty ring to the walk but a full
 * one to the merge.
 */
#include "player/codecs/speech/lq36_format.h"

#include "player/codecs/speech/speech_buffer.h"

namespace plenar {
namespace {

// A walk over the frames of a ring from its read position. `wrapped` says whether the
// write position lies ahead of `end` without passing the ring's end again.
struct FrameWalk {
  uint32_t end;
  bool wrapped;
};

// A write position below the read position can only be reached across the ring's end, so the walk
// then starts with `wrapped` false. With equal indices the first StepFrame stops at once.
FrameWalk StartWalk(const SpeechStreamBuffer& ring) {
  return FrameWalk{ring.readIndex, ring.writeIndex > ring.readIndex};
}

// Advances over one frame; `layers` gets its layer count.
uint16_t StepFrame(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& ring, FrameWalk* walk,
                   int* layers) {
  // With capacity 40, read 30, write 22 and layers of 8, the first layer ends at 38; the second
  // has room 2, so it ends at 8 - 2 = 6 with `wrapped` set, and byte 5 says whether the frame goes
  // on. A failed step may leave `walk` inside a frame, so its position must not be used then.
  const uint32_t capacity = ring.capacity;
  const uint32_t write = ring.writeIndex;
  if (capacity == 0 || walk->end == write) return kSpeechNotEnoughData;
  for (int i = 0; i < sizes.count; ++i) {
    const uint32_t size = sizes.size[i];
    // A layer as long as the ring can never be whole, and its wrap would land past it.
    if (size >= capacity) return kSpeechNotEnoughData;
    const uint32_t room = capacity - walk->end;
    if (room <= size) {
      // The write position is still ahead on this side of the ring's end, so a layer that crosses
      // the end is not complete.
      if (walk->end < write) return kSpeechNotEnoughData;
      walk->end = size - room;
      walk->wrapped = true;
    } else {
      walk->end += size;
    }
    // Until the wrap, `end` may rightly exceed the write index, so the two are compared only once
    // they lie on the same side.
    if (walk->wrapped && walk->end > write) return kSpeechNotEnoughData;
    const uint32_t last = walk->end == 0 ? capacity - 1 : walk->end - 1;
    if ((ring.bytes[last] & kLq36Continuation) == 0) {
      *layers = i + 1;
      return kSpeechOk;
    }
    if (i + 1 == sizes.count) return kSpeechBadFrames;
    if (walk->end == write) return kSpeechNotEnoughData;
  }
  return kSpeechBadFrames;  // an empty size table has no frames
}

// Bytes between read and write, equal indices counting as a full ring.
uint32_t HeldBytes(const SpeechStreamBuffer& ring) {
  return ring.writeIndex > ring.readIndex
             ? uint32_t(ring.writeIndex - ring.readIndex)
             : uint32_t(ring.capacity) - ring.readIndex + ring.writeIndex;
}

// One subtraction is enough only for an index below twice the capacity.
uint32_t Wrap(uint32_t index, uint32_t capacity) {
  return index >= capacity ? index - capacity : index;
}

// Appends a byte; false when the write position reaches the read position.
bool PutByte(SpeechStreamBuffer* ring, uint8_t value) {
  // The byte is stored before the test, so a ring takes capacity - 1 bytes and the next one lands
  // but reports false.
  ring->bytes[ring->writeIndex] = value;
  ring->writeIndex = uint16_t(Wrap(ring->writeIndex + 1u, ring->capacity));
  return ring->writeIndex != ring->readIndex;
}

uint32_t PrefixMask(int layers) { return layers >= 32 ? ~0u : (1u << layers) - 1; }

}  // namespace

LQ36LayerSizes DefaultLayerSizes() {
  LQ36LayerSizes s{};
  s.size[0] = s.size[1] = kLq36LayerBytes;
  s.count = 2;
  return s;
}

LQ36LayerSizes ReadLayerSizes(const uint16_t* table) {
  if (table == nullptr) return DefaultLayerSizes();
  LQ36LayerSizes s{};
  // The count is tested first, so a table without a terminator is not read past its eighth entry.
  // A leading 0 gives no layers at all.
  while (s.count < kLq36MaxLayers && table[s.count] != 0) {
    s.size[s.count] = table[s.count];
    ++s.count;
  }
  return s;
}

bool IsValidLayerMask(const LQ36LayerSizes& sizes, uint32_t mask) {
  // A prefix shares no bit with its successor: 3 & 4 is 0, while 5 & 6 leaves 4.
  return mask != 0 && (mask & ~PrefixMask(sizes.count)) == 0 && (mask & (mask + 1)) == 0;
}

bool IsSingleLayer(uint32_t mask) { return mask != 0 && (mask & (mask - 1)) == 0; }

uint32_t LayerBytes(const LQ36LayerSizes& sizes, uint32_t mask) {
  uint32_t bytes = 0;
  for (int i = 0; i < sizes.count; ++i) {
    if (mask & (1u << i)) bytes += sizes.size[i];
  }
  return bytes;
}

uint32_t MaskForBytes(const LQ36LayerSizes& sizes, uint32_t n) {
  // Stops at the first layer that does not fit: with sizes 8, 4, 4 and n = 15, the third finds
  // only 3 bytes left and the mask is 3.
  int layers = 0;
  while (layers < sizes.count && sizes.size[layers] <= n) n -= sizes.size[layers++];
  return PrefixMask(layers);
}

uint16_t LQ36FindFrameEnd(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& ring, uint32_t n,
                          uint16_t* end_index) {
  // With n = 0 the read position is the answer, even for an empty ring. `end_index` is written
  // only on success.
  FrameWalk walk = StartWalk(ring);
  for (uint32_t frame = 0; frame < n; ++frame) {
    int layers = 0;
    if (const uint16_t status = StepFrame(sizes, ring, &walk, &layers); status != kSpeechOk) {
      return status;
    }
  }
  *end_index = uint16_t(walk.end);
  return kSpeechOk;
}

void LQ36CountFrames(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& ring, uint16_t* count,
                     uint16_t* end_index) {
  FrameWalk walk = StartWalk(ring);
  uint32_t frames = 0;
  // Kept apart from `walk.end`, which a failed step may leave in the middle of a frame.
  uint32_t end = walk.end;
  int layers = 0;
  // Each frame takes at least one byte, so the walk ends within `capacity` steps.
  while (StepFrame(sizes, ring, &walk, &layers) == kSpeechOk) {
    ++frames;
    end = walk.end;
  }
  *count = uint16_t(frames);
  *end_index = uint16_t(end);
}

uint16_t LQ36ExtractLayers(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& source,
                           SpeechStreamBuffer* destination, uint32_t mask) {
  const bool single = IsSingleLayer(mask) && (mask & ~PrefixMask(sizes.count)) == 0;
  if (!single && !IsValidLayerMask(sizes, mask)) return kSpeechBadLayerMask;
  // The layers copied: [first, first + wanted) bytes of each frame.
  const uint32_t first = single ? LayerBytes(sizes, mask - 1) : 0;
  // For mask 2 with sizes 8 and 8, `first` is LayerBytes(1) = 8 and `wanted` is 8, so bytes 8 to
  // 15 of a frame are copied.
  const uint32_t wanted = LayerBytes(sizes, mask);
  destination->writeIndex = destination->readIndex;
  destination->writeBit = 0;
  FrameWalk walk = StartWalk(source);
  uint32_t start = walk.end;
  int layers = 0;
  for (;;) {
    const uint16_t status = StepFrame(sizes, source, &walk, &layers);
    if (status == kSpeechBadFrames) return status;
    if (status != kSpeechOk) break;
    const uint32_t length = LayerBytes(sizes, PrefixMask(layers));
    uint32_t copied = 0;
    // A frame that ends before `first` gives nothing, so extracting one upper layer may yield
    // fewer frames than the source has.
    for (uint32_t k = first; k < first + wanted && k < length; ++k, ++copied) {
      uint8_t value = source.bytes[Wrap(start + k, source.capacity)];
      // Continuation bits between copied layers stay, so that the result can still be walked; only
      // the last byte copied has to end the frame.
      if (k + 1 == first + wanted || k + 1 == length) value &= ~kLq36Continuation;
      if (!PutByte(destination, value)) return kSpeechRingTooSmall;
    }
    start = walk.end;
  }
  return kSpeechOk;
}

uint16_t LQ36MergeLayers(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& first,
                         const SpeechStreamBuffer& second, SpeechStreamBuffer* destination,
                         uint32_t mask_a, uint32_t mask_b) {
  if ((mask_a & mask_b) != 0 || mask_a == 0 || mask_b == 0 ||
      !IsValidLayerMask(sizes, mask_a | mask_b)) {
    return kSpeechBadLayerMask;
  }
  // The ring that holds layer 1 goes first in each merged frame, so callers may pass the two in
  // either order.
  const bool a_lower = (mask_a & 1) != 0;
  const SpeechStreamBuffer& lower = a_lower ? first : second;
  const SpeechStreamBuffer& upper = a_lower ? second : first;
  const uint32_t lower_size = LayerBytes(sizes, a_lower ? mask_a : mask_b);
  const uint32_t upper_size = LayerBytes(sizes, a_lower ? mask_b : mask_a);
  const uint32_t lower_bytes = HeldBytes(lower), upper_bytes = HeldBytes(upper);
  if (lower_size == 0 || upper_size == 0 || lower_bytes % lower_size != 0 ||
      upper_bytes % upper_size != 0) {
    return kSpeechBadFrames;
  }
  const uint32_t frames = lower_bytes / lower_size;
  if (upper_bytes / upper_size != frames) return kSpeechRingTooSmall;
  const uint32_t merged = lower_size + upper_size;
  // Must be taken before the write position is reset, since equal indices would count as the whole
  // ring. For two frames of 16 bytes, 33 bytes are enough and 32 are not: in a ring of 32 the
  // write position would come round to the read position.
  const uint32_t room = HeldBytes(*destination);
  if (room / merged < frames || (room / merged == frames && room % merged == 0)) {
    return kSpeechRingTooSmall;
  }
  destination->writeIndex = destination->readIndex;
  destination->writeBit = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t k = 0; k < lower_size; ++k) {
      uint8_t value =
          lower
              .bytes[Wrap(lower.readIndex + (f * lower_size + k) % lower.capacity, lower.capacity)];
      if (k + 1 == lower_size) value |= kLq36Continuation;
      PutByte(destination, value);  // the room check above keeps the ring from filling
    }
    for (uint32_t k = 0; k < upper_size; ++k) {
      PutByte(destination, upper.bytes[Wrap(upper.readIndex + (f * upper_size + k) % upper.capacity,
                                            upper.capacity)]);
    }
  }
  return kSpeechOk;
}

uint16_t LQ36LayersPresent(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& ring,
                           uint32_t* mask) {
  *mask = 0;
  FrameWalk walk = StartWalk(ring);
  int layers = 0;
  for (;;) {
    const uint16_t status = StepFrame(sizes, ring, &walk, &layers);
    if (status == kSpeechBadFrames) return status;
    // Running out of data is the normal end: a trailing part frame adds nothing to the mask and is
    // no error.
    if (status != kSpeechOk) return kSpeechOk;
    *mask |= MaskForBytes(sizes, LayerBytes(sizes, PrefixMask(layers)));
  }
}

// The widths add up to 64 bits: 18 for pitch, gain and voicing, 44 for the envelope, then the
// spare and continuation bits. From a byte-aligned start the last one lands in bit 7 of the eighth
// byte, where StepFrame looks for it.
void LQ36PackBase(const LQ36BaseFields& f, SpeechStreamBuffer* ring) {
  WriteBits(ring, f.pitch, 8);
  WriteBits(ring, f.gain, 6);
  WriteBits(ring, f.voicing, 4);
  for (int i = 0; i < 12; ++i) {
    if (kLq36EnvelopeBits[i] > 0) WriteBits(ring, f.envelope[i], kLq36EnvelopeBits[i]);
  }
  WriteBits(ring, 0, 1);
  WriteBits(ring, f.continuation, 1);
}

void LQ36PackEnhancement(const LQ36EnhancementFields& f, SpeechStreamBuffer* ring) {
  WriteBits(ring, f.refinement[0], 3);
  WriteBits(ring, f.refinement[1], 3);
  for (uint8_t code : f.phase) WriteBits(ring, code, 7);
  WriteBits(ring, 0, 1);
  WriteBits(ring, f.continuation, 1);
}

namespace {
// Presents a layer as a ring with both positions at 0. The const cast is needed because the ring's
// byte pointer is mutable.
SpeechStreamBuffer LayerReader(const uint8_t* layer) {
  static int16_t no_pcm;  // the reader never touches samples
  return SpeechStreamBuffer{&no_pcm, 0, const_cast<uint8_t*>(layer), kLq36LayerBytes, 0, 0, 0, 0};
}
}  // namespace

// Must read in the order LQ36PackBase writes, spare bit included. Envelope entries without bits
// keep their initial 0.
LQ36BaseFields LQ36UnpackBase(const uint8_t* layer) {
  SpeechStreamBuffer b = LayerReader(layer);
  LQ36BaseFields f{};
  f.pitch = uint8_t(ReadBits(&b, 8));
  f.gain = uint8_t(ReadBits(&b, 6));
  f.voicing = uint8_t(ReadBits(&b, 4));
  for (int i = 0; i < 12; ++i) {
    if (kLq36EnvelopeBits[i] > 0) f.envelope[i] = uint8_t(ReadBits(&b, kLq36EnvelopeBits[i]));
  }
  ReadBits(&b, 1);
  f.continuation = uint8_t(ReadBits(&b, 1));
  return f;
}

LQ36EnhancementFields LQ36UnpackEnhancement(const uint8_t* layer) {
  SpeechStreamBuffer b = LayerReader(layer);
  LQ36EnhancementFields f{};
  f.refinement[0] = uint8_t(ReadBits(&b, 3));
  f.refinement[1] = uint8_t(ReadBits(&b, 3));
  for (uint8_t& code : f.phase) code = uint8_t(ReadBits(&b, 7));
  ReadBits(&b, 1);
  f.continuation = uint8_t(ReadBits(&b, 1));
  return f;
}

}  // namespace plenar
