/*
 * Holds the constant tables of the coder and turns a configuration id into a complete MusicLayout.
 * DeriveLayout finds the configuration, its parameter set and its band edges, then works out the
 * bits of one frame and subtracts the side information; what remains is spread over the spectral
 * vectors. The interleave tables and field lists come last because they read the vector counts,
 * lengths and bits set before them. The tables are read-only and the layout keeps pointers into
 * them, so a caller's layout is the one thing written. Encoder and decoder agree on a frame only
 * while these numbers stay the same for both.
 */
#include "player/codecs/music/music_config.h"

#include <cmath>

namespace plenar::music {
namespace {

// Parameter sets: 8 kHz / 8 kbit/s, 8/6, 11/10, 16/16, 22/24, 44/32, 44/40, 44/48.
constexpr MusicCoderParams kParamSets[kParamSetCount] = {
    {8000,
     8000,
     512,
     240,
     8,
     2,
     8,
     13000,
     5,
     4500,
     100,
     12,
     1,
     5,
     3,
     3,
     {3, 2, 1},
     {6, 5, 5},
     8,
     8,
     28,
     20,
     6,
     200,
     {16, 16, 16},
     {1088, 1152, 1024, 640, 320, 320, 1280}},
    {8000,
     6000,
     512,
     240,
     8,
     2,
     8,
     13000,
     5,
     4500,
     100,
     12,
     1,
     5,
     3,
     3,
     {3, 2, 1},
     {6, 5, 5},
     8,
     8,
     28,
     20,
     6,
     200,
     {16, 16, 16},
     {1536, 1728, 1408, 640, 320, 320, 1280}},
    {11025,
     10000,
     512,
     240,
     8,
     2,
     8,
     13000,
     5,
     4500,
     100,
     16,
     1,
     6,
     4,
     3,
     {3, 2, 1},
     {6, 5, 5},
     9,
     8,
     36,
     30,
     7,
     200,
     {16, 16, 16},
     {1280, 1344, 1152, 640, 320, 320, 1280}},
    {16000,
     16000,
     1024,
     320,
     8,
     2,
     8,
     13000,
     5,
     4500,
     100,
     16,
     1,
     6,
     4,
     3,
     {3, 2, 1},
     {6, 5, 5},
     9,
     18,
     56,
     60,
     7,
     200,
     {16, 16, 16},
     {1024, 1024, 960, 640, 320, 320, 1920}},
    {22050,
     24000,
     1024,
     450,
     8,
     2,
     8,
     13000,
     5,
     4500,
     100,
     16,
     1,
     6,
     4,
     3,
     {4, 2, 1},
     {6, 6, 6},
     9,
     3,
     56,
     36,
     7,
     200,
     {16, 16, 16},
     {960, 960, 896, 512, 640, 640, 1152}},
    {44100,
     32000,
     2048,
     900,
     16,
     4,
     8,
     13000,
     5,
     4500,
     100,
     20,
     1,
     6,
     4,
     4,
     {4, 2, 1},
     {6, 6, 6},
     9,
     3,
     84,
     54,
     7,
     200,
     {16, 16, 16},
     {1408, 1472, 1344, 640, 640, 640, 1152}},
    {44100,
     40000,
     2048,
     900,
     16,
     4,
     8,
     13000,
     5,
     4500,
     100,
     20,
     1,
     6,
     4,
     4,
     {4, 2, 1},
     {6, 6, 6},
     9,
     3,
     84,
     54,
     7,
     200,
     {16, 16, 16},
     {1088, 1152, 1088, 640, 640, 640, 1152}},
    {44100,
     48000,
     2048,
     900,
     16,
     4,
     8,
     13000,
     5,
     4500,
     100,
     20,
     1,
     6,
     4,
     4,
     {4, 2, 1},
     {6, 6, 6},
     9,
     3,
     84,
     54,
     7,
     200,
     {16, 16, 16},
     {896, 960, 896, 640, 640, 640, 1152}},
};

// Columns are id, rate class, parameter set, channels, filler count and filler widths. In class 44
// the fillers bring the frame to whole bytes: id 214080 has 3715 bits before them and 3715 + 8 + 5
// = 3728, which is 466 bytes.
constexpr MusicConfiguration kConfigurations[kConfigurationCount] = {
    {98400, 8, 1, 1, 0, {}},       {229472, 8, 1, 2, 0, {}},   {98432, 8, 0, 1, 0, {}},
    {229504, 8, 0, 2, 0, {}},      {69904, 11, 2, 1, 0, {}},   {200976, 11, 2, 2, 0, {}},
    {71190, 16, 3, 1, 0, {}},      {202262, 16, 3, 2, 0, {}},  {74276, 22, 4, 1, 1, {2}},
    {205348, 22, 4, 2, 1, {3}},    {74290, 22, 4, 1, 0, {}},   {205362, 22, 4, 2, 0, {}},
    {82994, 44, 5, 1, 1, {2}},     {214066, 44, 5, 2, 1, {4}}, {83008, 44, 6, 1, 1, {7}},
    {214080, 44, 6, 2, 2, {8, 5}}, {83016, 44, 7, 1, 1, {3}},  {214088, 44, 7, 2, 1, {6}},
};

// Upper band edges of the bark envelope, per rate class and block kind (long, medium,
// short); the last edge is the block length.
constexpr int kEdges8Long[] = {7,   15,  22,  30,  38,  46,  54,  62,  70,  79,
                               88,  98,  108, 119, 130, 142, 154, 168, 183, 199,
                               217, 236, 257, 281, 308, 338, 373, 413, 459, 512};
constexpr int kEdges8Medium[] = {6,  11, 17, 23,  29,  35,  42,  49,  57,  65,
                                 74, 84, 95, 108, 123, 141, 161, 186, 217, 256};
constexpr int kEdges8Short[] = {3, 6, 9, 12, 16, 21, 27, 35, 47, 64};
constexpr int kEdges11Long[] = {6,   12,  18,  24,  30,  36,  43,  49,  56,  63,
                                71,  79,  87,  96,  106, 116, 127, 140, 153, 168,
                                185, 203, 224, 249, 276, 309, 347, 392, 446, 512};
constexpr int kEdges11Medium[] = {4,  9,  13, 18, 23,  28,  34,  39,  46,  53,
                                  61, 70, 80, 92, 107, 124, 146, 174, 209, 256};
constexpr int kEdges11Short[] = {2, 5, 7, 10, 13, 17, 23, 31, 43, 64};
constexpr int kEdges16Long[] = {9,   18,  26,  35,  45,  54,  64,  74,  84,  96,
                                107, 120, 133, 147, 163, 180, 199, 219, 243, 269,
                                299, 334, 374, 422, 478, 546, 629, 731, 859, 1024};
constexpr int kEdges16Medium[] = {7,  13,  20,  27,  34,  42,  51,  60,  70,  81,
                                  95, 110, 128, 150, 177, 211, 255, 314, 395, 512};
constexpr int kEdges16Short[] = {3, 7, 11, 15, 20, 27, 37, 53, 79, 128};
constexpr int kEdges22Long[] = {6,   13,  19,  25,  32,  39,  46,  53,  60,  68,  77,
                                85,  95,  105, 116, 128, 141, 156, 172, 190, 211, 235,
                                262, 295, 333, 379, 434, 502, 586, 693, 833, 1024};
constexpr int kEdges22Medium[] = {5,  10, 15,  21,  26,  33,  39,  46,  55,  64,
                                  75, 88, 103, 123, 147, 180, 223, 284, 372, 512};
constexpr int kEdges22Short[] = {3, 5, 8, 12, 16, 22, 31, 45, 71, 128};
constexpr int kEdges44Long[] = {5,   11,  16,  22,  27,  33,  39,  45,   51,   57,
                                64,  71,  78,  86,  94,  103, 112, 122,  133,  144,
                                157, 171, 187, 204, 223, 245, 270, 299,  332,  371,
                                417, 471, 535, 614, 712, 835, 996, 1216, 1536, 2048};
constexpr int kEdges44Medium[] = {3,  5,  8,  11, 14, 18,  21,  26,  30,  36,
                                  43, 51, 61, 75, 93, 118, 154, 209, 304, 512};
constexpr int kEdges44Short[] = {1, 3, 4, 6, 9, 13, 19, 29, 52, 128};

// The edge arrays differ in length and are held as bare pointers, so each count in `bands` must
// match its array.
struct BandTables {
  int rate_class;
  const int* edges[3];
  int bands[3];
};

constexpr BandTables kBandTables[] = {
    {8, {kEdges8Long, kEdges8Medium, kEdges8Short}, {30, 20, 10}},
    {11, {kEdges11Long, kEdges11Medium, kEdges11Short}, {30, 20, 10}},
    {16, {kEdges16Long, kEdges16Medium, kEdges16Short}, {30, 20, 10}},
    {22, {kEdges22Long, kEdges22Medium, kEdges22Short}, {32, 20, 10}},
    {44, {kEdges44Long, kEdges44Medium, kEdges44Short}, {40, 20, 10}},
};

// The small addend keeps a logarithm that comes out just below a whole number from being cut to
// the next lower one; 512 must give 9.
int Log2Floor(int x) { return static_cast<int>(std::log2(static_cast<double>(x)) + 0.00001); }

// Expects a non-negative `a` and a positive `b`; 13 over 4 gives (13 + 3) / 4 = 4.
int DivRoundUp(int a, int b) { return (a + b - 1) / b; }

// Interleave positions of one block kind (or the peak shape) turned into coefficients.
// `rotate` is 0 (none), 1 (rotate by k + j) or 2 (rotate by k * k + j); the last element
// of the longest vectors is never rotated unless `rotate_last` says so.
void BuildInterleave(int vectors, const int16_t* lengths, int rotate, bool rotate_last, int group,
                     int group_length, int16_t* out) {
  // EvenShares hands out the larger shares first, so the first vector is the longest.
  const int longest = lengths[0];
  int element = 0;
  for (int j = 0; j < vectors; ++j) {
    for (int k = 0; k < lengths[j]; ++k) {
      int pos;
      // The last row may be incomplete, and rotating it could reach past the end. With 5 elements
      // in 4 vectors, k = 1 and j = 0 would turn position 4 into 5, while the valid positions are
      // 0..4.
      const bool last = k == longest - 1 && !rotate_last;
      if (rotate == 1 && !last) {
        // The shift is the same for a whole row, so each position is still taken once. With 4
        // vectors, k = 1 and j = 3 give 4 + 4 % 4 = 4.
        pos = k * vectors + (k + j) % vectors;
      } else if (rotate == 2 && !last) {
        pos = k * vectors + (k * k + j) % vectors;
      } else {
        pos = k * vectors + j;
      }
      // Neighbouring positions belong to different groups, and this gathers each group into its
      // own run of coefficients. With 2 groups of length 512, position 5 becomes 5 / 2 + 512 * 1 =
      // 514, the third coefficient of the second group.
      out[element++] = static_cast<int16_t>(pos / group + group_length * (pos % group));
    }
  }
}

void AppendField(FieldList* list, int width) {
  list->widths[list->count++] = static_cast<uint8_t>(width);
  list->total_bits += width;
}

// Each vector's bits are split into two fields, the first taking the odd bit: 13 becomes 7 and 6.
// DeriveLayout gives no vector more than 14 bits, so a field here has at most 7.
void AppendPairs(FieldList* list, int count, const int16_t* bits) {
  for (int j = 0; j < count; ++j) {
    AppendField(list, (bits[j] + 1) / 2);
    AppendField(list, bits[j] / 2);
  }
}

void AppendLsp(FieldList* list, const MusicCoderParams& p) {
  AppendField(list, p.lsp_history_bits);
  AppendField(list, p.lsp_stage1_bits);
  for (int k = 0; k < p.lsp_split_count; ++k) AppendField(list, p.lsp_split_bits);
}

// The order of the calls is the order of the fields in the frame, so moving one changes the
// format. The widths must add up to frame_bits for each kind: a long frame of the 8 kbit/s mono
// set has 6 type bits, 422 spectrum bits and 84 side bits, 512 in total.
void BuildFieldLists(MusicLayout* m) {
  const MusicCoderParams& p = *m->params;
  const int c_count = m->channels;
  for (int kind = 0; kind < 3; ++kind) {
    FieldList* list = &m->fields[kind];
    list->count = 0;
    list->total_bits = 0;
    AppendField(list, 4);
    // type_bits in DeriveLayout counts these two bits under the same condition, and the short
    // budget leaves them out; the two places must change together.
    if (kind != kShortBlock && m->has_post_filter) AppendField(list, 2);
    AppendPairs(list, m->vectors[kind], m->vector_bits[kind]);
    const int blocks = m->blocks[kind];
    for (int i = 0; i < c_count * blocks * p.bark_vectors[kind]; ++i) {
      AppendField(list, p.bark_bits[kind]);
    }
    // One single-bit field per channel and block; the budget counts it as the + 1 in the long,
    // medium and short side bits.
    for (int i = 0; i < c_count * blocks; ++i) AppendField(list, 1);
    if (kind == kLongBlock) {
      for (int c = 0; c < c_count; ++c) AppendField(list, p.gain_bits);
    } else {
      // Each channel's frame gain is followed directly by the gains of its blocks, before the next
      // channel starts.
      for (int c = 0; c < c_count; ++c) {
        AppendField(list, p.gain_bits);
        for (int b = 0; b < blocks; ++b) AppendField(list, p.sub_gain_bits);
      }
    }
    for (int c = 0; c < c_count; ++c) AppendLsp(list, p);
    if (kind == kLongBlock) {
      AppendPairs(list, m->peak_vectors, m->peak_vector_bits);
      for (int c = 0; c < c_count; ++c) {
        AppendField(list, p.peak_period_bits);
        AppendField(list, p.peak_gain_bits);
      }
    }
    // The fillers close all three kinds, so a frame has the same size whichever kind it uses.
    for (int f = 0; f < m->config->filler_count; ++f) AppendField(list, m->config->filler_bits[f]);
  }
}

// Cuts the coefficients 0..order into adjoining ranges whose end is exclusive. Order 12 with 3
// splits gives 0-3, 3-8 and 8-12; order 20 with 4 splits gives 0-4, 4-9, 9-14 and 14-20.
void SetSplitRanges(MusicLayout* m) {
  const int o = m->params->lpc_order;
  const int k = m->params->lsp_split_count;
  int* b = m->split_begin;
  int* e = m->split_end;
  if (k == 3) {
    b[0] = 0, e[0] = o / 3 - 1;
    b[1] = o / 3 - 1, e[1] = o - o / 3;
    b[2] = o - o / 3, e[2] = o;
  } else if (k == 4) {
    b[0] = 0, e[0] = o / 4 - 1;
    b[1] = o / 4 - 1, e[1] = o / 2 - 1;
    b[2] = o / 2 - 1, e[2] = o / 2 - 1 + o / 4;
    b[3] = o / 2 - 1 + o / 4, e[3] = o;
  } else {
    b[0] = 0, e[0] = o / 2 - 1;
    b[1] = o / 2 - 1, e[1] = o;
  }
}

}  // namespace

const MusicCoderParams& ParamSet(int index) { return kParamSets[index]; }

// The index is used as it is and must be within 0..kConfigurationCount - 1.
const MusicConfiguration& ConfigurationAt(int index) { return kConfigurations[index]; }

// The result points into the constant table, so it stays valid and is not to be freed.
const MusicConfiguration* FindConfiguration(uint32_t id) {
  for (const MusicConfiguration& c : kConfigurations) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

int ClassRate(int rate_class) {
  switch (rate_class) {
    case 8:
      return 8000;
    case 11:
      return 11025;
    case 16:
      return 16000;
    case 22:
      return 22050;
    case 44:
      return 44100;
    default:
      return 0;
  }
}

// Dividing what is left anew at each step makes the shares add up to exactly `total`: 10 over 4
// gives 3, 3, 2, 2.
void EvenShares(int total, int count, int16_t* shares) {
  int remaining = total;
  for (int i = 0; i < count; ++i) {
    const int share = DivRoundUp(remaining, count - i);
    shares[i] = static_cast<int16_t>(share);
    remaining -= share;
  }
}

BlockKind BlockKindOfType(int frame_type) {
  switch (frame_type) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 6:
      return kLongBlock;
    case 4:
    case 7:
    case 8:
      return kMediumBlock;
    // Type 2 lands here along with 9..14, and so does 15, which a caller has to handle before
    // asking for the kind.
    default:
      return kShortBlock;
  }
}

// An unknown id returns before the layout is touched. The later checks can fail with the layout
// partly filled, so its contents count only after a true result.
bool DeriveLayout(uint32_t id, MusicLayout* m) {
  const MusicConfiguration* config = FindConfiguration(id);
  if (config == nullptr) return false;
  const BandTables* bands = nullptr;
  for (const BandTables& t : kBandTables) {
    if (t.rate_class == config->rate_class) bands = &t;
  }
  if (bands == nullptr) return false;
  const MusicCoderParams& p = kParamSets[config->param_set];
  m->config = config;
  m->params = &p;
  const int c_count = config->channels;
  const int n = p.frame_length;
  m->channels = c_count;
  m->rate_class = config->rate_class;
  m->frame_length = n;
  m->block_length[kLongBlock] = n;
  m->block_length[kMediumBlock] = n / p.medium_blocks;
  m->block_length[kShortBlock] = n / p.short_blocks;
  m->blocks[kLongBlock] = 1;
  m->blocks[kMediumBlock] = p.medium_blocks;
  m->blocks[kShortBlock] = p.short_blocks;
  m->has_post_filter = p.bit_rate != 6000;
  for (int kind = 0; kind < 3; ++kind) {
    const int l = m->block_length[kind];
    // At 6 kbit/s the upper quarter of each block is dropped: 384 of 512 coefficients are kept.
    m->bandwidth[kind] = m->has_post_filter ? l : l * 3 / 4;
    m->log2_length[kind] = Log2Floor(l);
    m->bark_bands[kind] = bands->bands[kind];
    m->bark_edges[kind] = bands->edges[kind];
  }
  // Dividing by the highest index, not by the number of codes, lets that index reach the maximum:
  // 13000 / 255 for 8 bits.
  m->gain_step = static_cast<float>(p.gain_max) / static_cast<float>((1 << p.gain_bits) - 1);
  m->sub_gain_step = p.sub_gain_max / static_cast<float>((1 << p.sub_gain_bits) - 1);
  m->peak_gain_step = 25000.0f / static_cast<float>((1 << p.peak_gain_bits) - 1);

  // The budget, in integer arithmetic.
  const int rate = ClassRate(config->rate_class);
  // The result is cut to whole bits, and the 0.001 guards against a quotient that falls just below
  // a whole number. 10000 * 512 / 11025 = 464.4 gives 464.
  m->frame_bits_before_filler =
      static_cast<int>(static_cast<double>(p.bit_rate) * n * c_count / rate + 0.001);
  const int pbits = m->frame_bits_before_filler;
  m->type_bits = m->has_post_filter ? 6 : 4;
  m->side_bits =
      p.lsp_stage1_bits + p.lsp_split_count * p.lsp_split_bits + p.lsp_history_bits + p.gain_bits;
  m->long_side_bits = m->side_bits + p.bark_vectors[kLongBlock] * p.bark_bits[kLongBlock] + 1 +
                      p.peak_shape_bits + p.peak_gain_bits + p.peak_period_bits;
  m->medium_block_bits =
      p.bark_vectors[kMediumBlock] * p.bark_bits[kMediumBlock] + p.sub_gain_bits + 1;
  m->short_block_bits =
      p.bark_vectors[kShortBlock] * p.bark_bits[kShortBlock] + 1 + p.sub_gain_bits;
  // The spectrum gets what the side information leaves. For the 8 kbit/s mono set that is 512 - 84
  // - 6 = 422 bits.
  m->spectrum_bits[kLongBlock] = pbits - c_count * m->long_side_bits - m->type_bits;
  m->spectrum_bits[kMediumBlock] = pbits - c_count * p.medium_blocks * m->medium_block_bits -
                                   c_count * m->side_bits - m->type_bits;
  // The constant 4 stands in place of type_bits because short frames have no two-bit field after
  // the type.
  m->spectrum_bits[kShortBlock] =
      pbits - c_count * p.short_blocks * m->short_block_bits - c_count * m->side_bits - 4;
  m->peak_vectors = (c_count * p.peak_shape_bits + 13) / 14;
  int filler = 0;
  for (int f = 0; f < config->filler_count; ++f) filler += config->filler_bits[f];
  m->frame_bits = pbits + filler;

  // The codebook sizes are stored long, short, medium, while block kinds run long, medium, short,
  // so the index has to be mapped.
  static constexpr int kSpectrumSize[3] = {kSizeSpectrumLong, kSizeSpectrumMedium,
                                           kSizeSpectrumShort};
  for (int kind = 0; kind < 3; ++kind) {
    // Uses as few vectors as keep each within 14 bits: 422 bits need (422 + 13) / 14 = 31. A
    // budget that is used up gives a count below 1 and is refused.
    const int v = (m->spectrum_bits[kind] + 13) / 14;
    if (v < 1 || v > kMaxVectors) return false;
    m->vectors[kind] = v;
    EvenShares(c_count * n, v, m->vector_length[kind]);
    EvenShares(m->spectrum_bits[kind], v, m->vector_bits[kind]);
    m->vector_start[kind][0] = 0;
    for (int j = 0; j < v; ++j) {
      // Running sum of the lengths; the extra last entry is the total number of coefficients.
      m->vector_start[kind][j + 1] =
          static_cast<int16_t>(m->vector_start[kind][j] + m->vector_length[kind][j]);
    }
    m->row_length[kind] = p.codebook_sizes[kSpectrumSize[kind]] / 64;
    // A vector longer than a codebook row could not be filled from it. In the 8 kbit/s mono set
    // 512 coefficients over 31 vectors give at most 17, and the row has 1088 / 64 = 17.
    if (m->vector_length[kind][0] > m->row_length[kind]) return false;
  }
  const int vp = m->peak_vectors;
  if (vp < 1 || vp > kMaxPeakVectors) return false;
  EvenShares(c_count * p.peak_shape_length, vp, m->peak_vector_length);
  EvenShares(c_count * p.peak_shape_bits, vp, m->peak_vector_bits);
  m->peak_vector_start[0] = 0;
  for (int j = 0; j < vp; ++j) {
    m->peak_vector_start[j + 1] =
        static_cast<int16_t>(m->peak_vector_start[j] + m->peak_vector_length[j]);
  }
  m->peak_row_length = p.codebook_sizes[kSizePeak] / 128;
  if (m->peak_vector_length[0] > m->peak_row_length) return false;

  const int vl = m->vectors[kLongBlock];
  // With two channels and an even vector count, an unrotated vector would take its elements from
  // one channel alone, since k * vectors + j keeps the parity of j. An odd count alternates by
  // itself and mono has nothing to mix.
  BuildInterleave(vl, m->vector_length[kLongBlock], (c_count == 2 && vl % 2 == 0) ? 1 : 0, false,
                  c_count, n, m->interleave[kLongBlock]);
  for (int kind = kMediumBlock; kind <= kShortBlock; ++kind) {
    const int v = m->vectors[kind];
    // Here the groups are the blocks of every channel, so a vector draws on several blocks and not
    // just on both channels.
    BuildInterleave(v, m->vector_length[kind], v % 2 == 0 ? 2 : 0, false, c_count * m->blocks[kind],
                    m->block_length[kind], m->interleave[kind]);
  }
  // In the stereo sets with an even count the peak elements fill every row, for example 40
  // elements in 4 vectors of 10, so the last row can be rotated too.
  BuildInterleave(vp, m->peak_vector_length, (c_count == 2 && vp % 2 == 0) ? 2 : 0, true, c_count,
                  p.peak_shape_length, m->peak_interleave);

  SetSplitRanges(m);
  // Has to follow the vector counts, the bits per vector and the peak vectors, which it reads from
  // the layout.
  BuildFieldLists(m);
  return true;
}

}  // namespace plenar::music
