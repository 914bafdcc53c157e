/*
 * Checks the numbers DeriveLayout works out for a configuration id: the bits left for the
 * spectrum, how they are shared among vectors, the field widths and the interleave tables. One
 * test compares whole budgets with worked values, one walks the configuration table looking for
 * internal contradictions, and one pins single entries where the division leaves a remainder. Each
 * layout is derived afresh through a small helper, so the tests share no state and can run in any
 * order.
 */
#include "player/codecs/music/music_config.h"

#include <memory>

#include "gtest/gtest.h"

namespace plenar::music {
namespace {

// A failed derivation is recorded with its id but does not stop the test, and the layout comes
// back as DeriveLayout left it.
std::unique_ptr<MusicLayout> Layout(uint32_t id) {
  auto layout = std::make_unique<MusicLayout>();
  EXPECT_TRUE(DeriveLayout(id, layout.get())) << id;
  return layout;
}

TEST(MusicConfigTest, WorkedBudgets) {
  struct Row {
    uint32_t id;
    int p, frame_bits, bl, vl, bm, vm, bs, vs, vp;
  };
  // In these rows a vector count is the spectrum bits divided by 14, rounded up: 296 bits give 22
  // vectors, 422 give 31, and 2002 divide exactly into 143. A change to a side-information field
  // therefore shows up in the bit column first and may leave the vector count alone.
  const Row kRows[] = {
      {98400, 384, 384, 296, 22, 325, 24, 269, 20, 2},
      {98432, 512, 512, 422, 31, 451, 33, 397, 29, 2},
      {69904, 464, 464, 360, 26, 399, 29, 345, 25, 3},
      {71190, 1024, 1024, 900, 65, 959, 69, 905, 65, 4},
      {74276, 1114, 1116, 984, 71, 1045, 75, 987, 71, 4},
      {82994, 1486, 1488, 1324, 95, 1377, 99, 1259, 90, 6},
      {83008, 1857, 1864, 1695, 122, 1748, 125, 1630, 117, 6},
      {83016, 2229, 2232, 2067, 148, 2120, 152, 2002, 143, 6},
      {229472, 768, 768, 596, 43, 654, 47, 542, 39, 4},
      {229504, 1024, 1024, 850, 61, 908, 65, 798, 57, 4},
      {200976, 928, 928, 726, 52, 804, 58, 694, 50, 6},
      {202262, 2048, 2048, 1806, 129, 1924, 138, 1814, 130, 8},
      {205348, 2229, 2232, 1975, 142, 2097, 150, 1979, 142, 8},
      {214066, 2972, 2976, 2654, 190, 2760, 198, 2522, 181, 12},
      {214080, 3715, 3728, 3397, 243, 3503, 251, 3265, 234, 12},
      {214088, 4458, 4464, 4140, 296, 4246, 304, 4008, 287, 12},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.id);
    auto m = Layout(r.id);
    EXPECT_EQ(m->frame_bits_before_filler, r.p);
    EXPECT_EQ(m->frame_bits, r.frame_bits);
    EXPECT_EQ(m->spectrum_bits[kLongBlock], r.bl);
    EXPECT_EQ(m->vectors[kLongBlock], r.vl);
    EXPECT_EQ(m->spectrum_bits[kMediumBlock], r.bm);
    EXPECT_EQ(m->vectors[kMediumBlock], r.vm);
    EXPECT_EQ(m->spectrum_bits[kShortBlock], r.bs);
    EXPECT_EQ(m->vectors[kShortBlock], r.vs);
    EXPECT_EQ(m->peak_vectors, r.vp);
  }
  // Without filler the two 22 kHz / 24 kbit/s ids code as many bits as they are given.
  EXPECT_EQ(Layout(74290)->frame_bits, 1114);
  EXPECT_EQ(Layout(205362)->frame_bits, 2229);
  // An id outside the table must be refused; this one differs from a known id by 1.
  EXPECT_FALSE(DeriveLayout(98433, std::make_unique<MusicLayout>().get()));
}

// Every field list of every id sums to the frame size, the interleave tables are
// permutations, and each vector fits the codebook rows (whose length is the larger of the
// mono and stereo need).
TEST(MusicConfigTest, EveryConfigurationIsConsistent) {
  for (int i = 0; i < kConfigurationCount; ++i) {
    const MusicConfiguration& config = ConfigurationAt(i);
    SCOPED_TRACE(config.id);
    auto m = Layout(config.id);
    const int coefficients = m->channels * m->frame_length;
    for (int kind = 0; kind < 3; ++kind) {
      // The widths must account for the filler too, since the sum is compared with the full frame
      // size and not with the size before filler.
      EXPECT_EQ(m->fields[kind].total_bits, m->frame_bits) << kind;
      std::vector<int> seen(coefficients, 0);
      // Using at() turns an index outside the frame into an exception instead of a stray write. A
      // count of exactly one per coefficient then rules out both gaps and duplicates.
      for (int e = 0; e < coefficients; ++e) ++seen.at(m->interleave[kind][e]);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), coefficients) << kind;
      // The start table has one entry more than there are vectors, so the end of the last vector
      // can be read like the start of a next one.
      EXPECT_EQ(m->vector_start[kind][m->vectors[kind]], coefficients);
    }
    std::vector<int> seen(m->channels * m->params->peak_shape_length, 0);
    for (size_t e = 0; e < seen.size(); ++e) ++seen.at(m->peak_interleave[e]);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
  }
  for (int set = 0; set < kParamSetCount; ++set) {
    int longest[3] = {};
    for (int i = 0; i < kConfigurationCount; ++i) {
      if (ConfigurationAt(i).param_set != set) continue;
      auto m = Layout(ConfigurationAt(i).id);
      for (int kind = 0; kind < 3; ++kind) {
        // Vector 0 stands for the longest one, because the longer vectors come first when the
        // coefficients do not divide evenly.
        longest[kind] = std::max<int>(longest[kind], m->vector_length[kind][0]);
      }
    }
    const int* sizes = ParamSet(set).codebook_sizes;
    // A codebook has 64 rows, so its size must be exactly 64 times the longest vector among the
    // configurations that share the set.
    EXPECT_EQ(longest[kLongBlock] * 64, sizes[kSizeSpectrumLong]) << set;
    EXPECT_EQ(longest[kShortBlock] * 64, sizes[kSizeSpectrumShort]) << set;
    EXPECT_EQ(longest[kMediumBlock] * 64, sizes[kSizeSpectrumMedium]) << set;
  }
}

TEST(MusicConfigTest, EdgeCases) {
  auto mb8 = Layout(98432);
  // Both divisions leave a remainder that goes to the first vectors. 422 bits over 31 vectors are
  // 13 each with 19 over, so 19 vectors get 14 bits; 512 coefficients are 16 each with 16 over, so
  // 16 vectors get 17 elements.
  for (int j = 0; j < 31; ++j) {
    EXPECT_EQ(mb8->vector_bits[kLongBlock][j], j < 19 ? 14 : 13) << j;
    EXPECT_EQ(mb8->vector_length[kLongBlock][j], j < 16 ? 17 : 16) << j;
  }
  // Vector j has its two index widths at 2 + 2j and 3 + 2j. Vector 0 splits 14 bits into 7 and 7;
  // vector 19 is the first with 13 bits and splits them into 7 and 6.
  EXPECT_EQ(mb8->fields[kLongBlock].widths[2], 7);
  EXPECT_EQ(mb8->fields[kLongBlock].widths[3], 7);
  EXPECT_EQ(mb8->fields[kLongBlock].widths[2 + 2 * 19], 7);
  EXPECT_EQ(mb8->fields[kLongBlock].widths[3 + 2 * 19], 6);

  // 142 long vectors, stereo: element k of vector j codes position k * 142 + (k + j) % 142,
  // the last element of the long vectors excepted.
  auto mbs48 = Layout(205348);
  const int v = 142;
  EXPECT_EQ(mbs48->vectors[kLongBlock], v);
  const int l0 = mbs48->vector_length[kLongBlock][0];
  EXPECT_EQ(l0, 15);
  // Positions alternate between the channels: an even position belongs to channel 0 and an odd one
  // to channel 1, which starts at coefficient 1024.
  auto coefficient = [&](int pos) { return pos / 2 + 1024 * (pos % 2); };
  EXPECT_EQ(mbs48->interleave[kLongBlock][0], coefficient(0));
  // Position 143 is odd, so it maps to 71 + 1024 = 1095.
  EXPECT_EQ(mbs48->interleave[kLongBlock][1], coefficient(1 * v + 1));
  const int start5 = mbs48->vector_start[kLongBlock][5];
  EXPECT_EQ(mbs48->interleave[kLongBlock][start5 + 3], coefficient(3 * v + 8));
  // The last row holds only 2048 - 14 * 142 = 60 positions, so rotating it modulo 142 could step
  // past the frame. The element therefore stays in column 5: position 1993, coefficient 2020.
  EXPECT_EQ(mbs48->interleave[kLongBlock][start5 + l0 - 1], coefficient((l0 - 1) * v + 5));

  auto six = Layout(98400);
  EXPECT_FALSE(six->has_post_filter);
  EXPECT_EQ(six->type_bits, 4);
  // This configuration codes only the lower three quarters of a block, 384 of 512 and 192 of 256.
  EXPECT_EQ(six->bandwidth[kLongBlock], 384);
  EXPECT_EQ(six->bandwidth[kMediumBlock], 192);
  EXPECT_EQ(six->bandwidth[kShortBlock], 48);
  EXPECT_TRUE(mb8->has_post_filter);
  EXPECT_EQ(mb8->bandwidth[kLongBlock], 512);

  auto mb24 = Layout(74276);
  // 1024 coefficients over 71 long, 71 short and 75 medium vectors need at most 15, 15 and 14
  // elements.
  EXPECT_EQ(mb24->row_length[kLongBlock], 15);
  EXPECT_EQ(mb24->row_length[kShortBlock], 15);
  EXPECT_EQ(mb24->row_length[kMediumBlock], 14);
  EXPECT_EQ(mb24->block_length[kMediumBlock], 512);
  EXPECT_EQ(mb24->block_length[kShortBlock], 128);
  EXPECT_EQ(Layout(214088)->block_length[kShortBlock], 128);

  // LSP splits of orders 12, 16 and 20.
  EXPECT_EQ(mb8->split_end[0], 3);
  EXPECT_EQ(mb8->split_end[1], 8);
  EXPECT_EQ(mb8->split_end[2], 12);
  auto mb10 = Layout(69904);
  EXPECT_EQ(mb10->split_end[0] - mb10->split_begin[0], 4);
  EXPECT_EQ(mb10->split_end[1] - mb10->split_begin[1], 7);
  EXPECT_EQ(mb10->split_end[2] - mb10->split_begin[2], 5);
  auto big = Layout(83016);
  EXPECT_EQ(big->split_end[0] - big->split_begin[0], 4);
  EXPECT_EQ(big->split_end[1] - big->split_begin[1], 5);
  EXPECT_EQ(big->split_end[2] - big->split_begin[2], 5);
  EXPECT_EQ(big->split_end[3] - big->split_begin[3], 6);
}

}  // namespace
}  // namespace plenar::music
