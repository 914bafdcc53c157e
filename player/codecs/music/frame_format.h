// The coded music frame: a flat run of unsigned bit fields, least significant bit first,
// in a circular byte buffer. The first field, the 4-bit frame type, picks one of the three
// field lists of the configuration (long, medium or short blocks); every later field's
// width comes from that list. There are no headers, lengths or checksums: any bit pattern
// reads as some frame.
#pragma once

#include <cstdint>

#include "player/codecs/music/music_config.h"

namespace plenar::music {

// The lost-frame marker: a frame of this type carries no further fields.
inline constexpr int kLostFrameType = 15;

// The fields of one frame. Spectrum and peak-shape indices hold a codebook row in bits
// 0..5 and a sign in bit 6 (0 = +1/2, 1 = -1/2).
struct FrameParameters {
  uint16_t frame_type;
  uint16_t block_kind;
  uint16_t post_filter;
  uint16_t spectrum_a[kMaxVectors];
  uint16_t spectrum_b[kMaxVectors];
  uint16_t envelope[kMaxChannels][kMaxBlocks][4];  // [channel][block][vector]
  uint16_t envelope_history[kMaxChannels][kMaxBlocks];
  uint16_t gain[kMaxChannels];
  uint16_t sub_gain[kMaxChannels][kMaxBlocks];
  uint16_t lsp_history[kMaxChannels];
  uint16_t lsp_stage1[kMaxChannels];
  uint16_t lsp_split[kMaxChannels][kMaxLspSplits];
  uint16_t peak_a[kMaxPeakVectors];
  uint16_t peak_b[kMaxPeakVectors];
  uint16_t peak_period[kMaxChannels];
  uint16_t peak_gain[kMaxChannels];
};

// A position in a circular coded buffer of `length` bytes (length > 0, byte < length,
// bit < 8).
struct BitCursor {
  uint8_t* buffer;
  uint32_t length;
  uint32_t byte;
  uint32_t bit;
};

// Reads a field of `width` (0..16) bits and advances; a field of 0 bits reads 0.
uint32_t ReadBits(BitCursor* cursor, int width);
// Appends `value` (which fits `width` bits). Bytes are cleared as the writer enters them,
// so a reused buffer keeps no stale bits past the written fields.
void WriteBits(BitCursor* cursor, uint32_t value, int width);

// Reads one frame. A frame of type 15 consumes only its type; types 9..14 read as short
// frames and are reported as type 2.
void UnpackFrame(const MusicLayout& layout, BitCursor* cursor, FrameParameters* frame);
// Writes the frame with the list its type selects; filler fields are written as zeros.
// Every field value is masked to its width.
void PackFrame(const MusicLayout& layout, const FrameParameters& frame, BitCursor* cursor);

}  // namespace plenar::music
