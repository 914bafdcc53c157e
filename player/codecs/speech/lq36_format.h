// LQ36 layered frames: layer sizes and masks, the field layout of both layers, and the
// layer operations on byte rings (finding frame ends, counting, splitting, merging).
//
// A 160-sample frame is one or more byte-aligned layers, lowest first. Bit 7 of the last
// byte of each layer says whether another layer of the same frame follows, so a stream
// stores no lengths. With the default sizes (8, 8) a frame is an 8-byte base layer
// (3200 bit/s) and optionally an 8-byte enhancement layer (6400 bit/s together).
//
// Inside a layer, fields go least significant bit first (the shared bit packing):
//   base:        pitch 8 | gain 6 | voicing 4 | envelope pairs 5+5, 5+4, 5+3, 5+2, 5+0,
//                5+0 | spare 1 | continuation 1
//   enhancement: refinement 3 | refinement 3 | phase codes 7 x 8 | spare 1 |
//                continuation 1
//
// A layer mask has bit k set for layer k + 1. The operations take the layer sizes
// explicitly; the codec's extension functions pass the handle's table.
#pragma once

#include <cstdint>

#include "player/codecs/speech/speech_codec.h"

namespace plenar {

inline constexpr int kLq36FrameSamples = 160;
inline constexpr int kLq36LayerBytes = 8;
inline constexpr int kLq36MaxLayers = 8;  // a size table counts at most this many
inline constexpr uint8_t kLq36Continuation = 0x80;

// The layer sizes in force: at most kLq36MaxLayers non-zero byte counts.
struct LQ36LayerSizes {
  uint16_t size[kLq36MaxLayers];
  int count;
};

// The default two layers of 8 bytes.
LQ36LayerSizes DefaultLayerSizes();
// Reads a zero-terminated table of unsigned 16-bit sizes, stopping after
// kLq36MaxLayers entries; null gives the default.
LQ36LayerSizes ReadLayerSizes(const uint16_t* table);

// Non-zero, no layer beyond the table, and a prefix (1, 3, 7, ...).
bool IsValidLayerMask(const LQ36LayerSizes& sizes, uint32_t mask);
bool IsSingleLayer(uint32_t mask);
// The sum of the sizes of the table's layers named in the mask.
uint32_t LayerBytes(const LQ36LayerSizes& sizes, uint32_t mask);
// The prefix mask of the layers that fit, in order, into n bytes.
uint32_t MaskForBytes(const LQ36LayerSizes& sizes, uint32_t n);

// The position n frames after the read position, byte-aligned. 6155 when the ring ends
// first (an empty ring, or a layer at least as long as the ring), 6185 when a frame's
// last allowed layer has its continuation bit set. The ring is not moved.
uint16_t LQ36FindFrameEnd(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& ring, uint32_t n,
                          uint16_t* end_index);
// Whole frames from the read position until the write position or the first incomplete
// or malformed frame, and the position after the last of them.
void LQ36CountFrames(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& ring, uint16_t* count,
                     uint16_t* end_index);
// Copies the named layers of every whole frame of `source` into `destination`, which is
// emptied first; the last byte copied per frame has its continuation bit cleared. 6186
// for a mask that is neither a valid prefix nor a single layer of the table, 6185 for a
// malformed frame, 6187 when the destination fills up. The source is not moved.
uint16_t LQ36ExtractLayers(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& source,
                           SpeechStreamBuffer* destination, uint32_t mask);
// Interleaves two rings of equal-sized frames (mask_a's layers in `first`, mask_b's in
// `second`) into `destination`, which is emptied first. A ring's byte count is
// write - read, equal indices counting as a full ring. 6186 unless the masks are
// disjoint with a valid union; 6185 when a source does not hold whole frames; 6187 when
// the frame counts differ or the destination's byte count cannot take the frames with
// room to spare.
uint16_t LQ36MergeLayers(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& first,
                         const SpeechStreamBuffer& second, SpeechStreamBuffer* destination,
                         uint32_t mask_a, uint32_t mask_b);
// The union of MaskForBytes over the ring's whole frames; 6185 on a malformed frame.
uint16_t LQ36LayersPresent(const LQ36LayerSizes& sizes, const SpeechStreamBuffer& ring,
                           uint32_t* mask);

// The base layer's 17 fields; `envelope` holds the six pairs' indices in order (the
// second index of pairs 4 and 5 has no bits and reads 0).
struct LQ36BaseFields {
  uint8_t pitch;
  uint8_t gain;
  uint8_t voicing;
  uint8_t envelope[12];
  uint8_t continuation;
};
inline constexpr int kLq36EnvelopeBits[12] = {5, 5, 5, 4, 5, 3, 5, 2, 5, 0, 5, 0};

struct LQ36EnhancementFields {
  uint8_t refinement[2];
  uint8_t phase[8];  // bit 6 a sign, bits 0-5 an index
  uint8_t continuation;
};

// Appends one 8-byte layer at the ring's write position (byte-aligned callers).
void LQ36PackBase(const LQ36BaseFields& f, SpeechStreamBuffer* ring);
void LQ36PackEnhancement(const LQ36EnhancementFields& f, SpeechStreamBuffer* ring);
// Reads a layer from its 8 bytes.
LQ36BaseFields LQ36UnpackBase(const uint8_t* layer);
LQ36EnhancementFields LQ36UnpackEnhancement(const uint8_t* layer);

}  // namespace plenar
