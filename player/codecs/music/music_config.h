// Coder configurations of the music codec and the frame budget derived from them.
//
// One transform coder serves every music variant. A 32-bit configuration id picks a rate
// class, a bit rate, mono or stereo and a parameter set; everything else (block lengths,
// bits per frame, the width of every field, how many spectral vectors there are, how long
// each is and which coefficients it gathers) is derived here, once per coder state. The
// decoder and the encoder derive the same numbers, which keeps their frames in step.
#pragma once

#include <cstdint>

namespace plenar::music {

// Block kinds of a frame; also the index of the per-kind tables below.
enum BlockKind : int { kLongBlock = 0, kMediumBlock = 1, kShortBlock = 2 };

// Bounds that every configuration stays within (the coder states reserve these).
inline constexpr int kMaxChannels = 2;
inline constexpr int kMaxFrameLength = 2048;
inline constexpr int kMaxCoefficients = kMaxChannels * kMaxFrameLength;
inline constexpr int kMaxVectors = 310;
inline constexpr int kMaxPeakVectors = 20;
inline constexpr int kMaxFields = 700;
inline constexpr int kMaxLpcOrder = 20;
inline constexpr int kMaxLspSplits = 4;
inline constexpr int kMaxBlocks = 16;
inline constexpr int kMaxBands = 40;
inline constexpr int kMaxPeakShapeLength = 60;
inline constexpr int kMaxFillers = 2;

// One parameter set. Field names follow the coder's own; "encoder only" fields are unused
// by the decoder.
struct MusicCoderParams {
  float sample_rate;
  float bit_rate;
  int frame_length;            // N, samples per channel
  float lag_window_bandwidth;  // Hz; encoder only
  int short_blocks;
  int medium_blocks;
  int gain_bits;
  int gain_max;
  int sub_gain_bits;
  float sub_gain_max;
  float gain_mu;
  int lpc_order;
  int lsp_history_bits;
  int lsp_stage1_bits;
  int lsp_split_bits;
  int lsp_split_count;
  int bark_vectors[3];  // long, medium, short
  int bark_bits[3];     // long, medium, short
  int peak_period_bits;
  int peak_shape_candidates;  // encoder only
  int peak_shape_bits;
  int peak_shape_length;
  int peak_gain_bits;
  int peak_gain_mu;
  int spectrum_candidates[3];  // encoder only; long, short, medium
  // Floats per table: long, short, medium spectrum; long, medium, short envelope; peak.
  int codebook_sizes[7];
};

// Indices into MusicCoderParams::codebook_sizes.
enum CodebookSizeIndex : int {
  kSizeSpectrumLong = 0,
  kSizeSpectrumShort = 1,
  kSizeSpectrumMedium = 2,
  kSizeBarkLong = 3,
  kSizeBarkMedium = 4,
  kSizeBarkShort = 5,
  kSizePeak = 6,
};

// The entry of one configuration id.
struct MusicConfiguration {
  uint32_t id;
  int rate_class;  // 8, 11, 16, 22 or 44
  int param_set;   // index of the parameter set (0 = 8 kHz / 8 kbit/s ... 7)
  int channels;
  int filler_count;
  int filler_bits[kMaxFillers];
};

// Number of parameter sets and of configuration ids.
inline constexpr int kParamSetCount = 8;
inline constexpr int kConfigurationCount = 18;

const MusicCoderParams& ParamSet(int index);
// Every configuration id in table order (mono then stereo per row).
const MusicConfiguration& ConfigurationAt(int index);
// Null for an unknown id.
const MusicConfiguration* FindConfiguration(uint32_t id);
// The nominal rate of a rate class (8000, 11025, 16000, 22050, 44100); 0 for another value.
int ClassRate(int rate_class);

// The widths of one frame kind's fields in the order they are written.
struct FieldList {
  int count = 0;
  int total_bits = 0;
  uint8_t widths[kMaxFields];
};

// Everything the coders derive from a configuration.
struct MusicLayout {
  const MusicConfiguration* config = nullptr;
  const MusicCoderParams* params = nullptr;
  int channels = 0;
  int rate_class = 0;
  int frame_length = 0;      // N
  int block_length[3] = {};  // N, Lm, Ls
  int blocks[3] = {};        // 1, medium blocks, short blocks
  int bandwidth[3] = {};     // coefficients kept per block
  int log2_length[3] = {};
  bool has_post_filter = false;      // false at 6 kbit/s
  int type_bits = 0;                 // T of long and medium frames
  int side_bits = 0;                 // S per channel
  int long_side_bits = 0;            // QL
  int medium_block_bits = 0;         // RM
  int short_block_bits = 0;          // RS
  int frame_bits_before_filler = 0;  // P
  int frame_bits = 0;                // P plus the filler fields
  int spectrum_bits[3] = {};         // BL, BM, BS
  int vectors[3] = {};               // VL, VM, VS
  int peak_vectors = 0;              // VP
  int row_length[3] = {};            // spectrum codebook row length per block kind
  int peak_row_length = 0;
  int bark_bands[3] = {};
  const int* bark_edges[3] = {};  // upper band edges per block kind
  float gain_step = 0;
  float sub_gain_step = 0;
  float peak_gain_step = 0;
  // Per block kind: vector lengths, the bits each vector takes, and the coefficient each
  // element codes (all vectors' elements in order) with each vector's first element.
  int16_t vector_length[3][kMaxVectors] = {};
  int16_t vector_bits[3][kMaxVectors] = {};
  int16_t vector_start[3][kMaxVectors + 1] = {};
  int16_t interleave[3][kMaxCoefficients] = {};
  int16_t peak_vector_length[kMaxPeakVectors] = {};
  int16_t peak_vector_bits[kMaxPeakVectors] = {};
  int16_t peak_vector_start[kMaxPeakVectors + 1] = {};
  int16_t peak_interleave[kMaxChannels * kMaxPeakShapeLength] = {};
  int split_begin[kMaxLspSplits] = {};
  int split_end[kMaxLspSplits] = {};
  FieldList fields[3];
};

// Fills the layout of a configuration. False for an unknown id.
bool DeriveLayout(uint32_t id, MusicLayout* layout);

// The share of item i when `total` is spread over `count` items, the first ones taking the
// larger shares: item i receives ceil(remaining / remaining items).
void EvenShares(int total, int count, int16_t* shares);

// The field list that a frame type selects (types 9..14 read as short, 15 has none).
BlockKind BlockKindOfType(int frame_type);

}  // namespace plenar::music
