/*
 * Tests wavelet reconstruction from the band layout up: where bands lie in a plane, how quantised
 * values land in them, and how one synthesis step turns averages and details back into samples.
 * Bands are unpacked from coarse to fine, because an escape in one band writes markers into finer
 * bands, and unpacking those bands consumes the markers. Small cases use hand-worked numbers,
 * while wide bands and synthesis steps are compared with plain one-value-at-a-time references on
 * seeded random input. Round trips through the analysis helpers close the chain. TestPlane
 * supplies the coefficient storage and its view to the tests that need a plane.
 */
#include "player/codecs/image/wavelet_synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "testing/codecs/image/wavelet_analysis.h"

namespace plenar {
namespace {

TEST(WaveletBandRectTest, BandsTileThePlaneAndChromaLevelsMatchLuma) {
  for (uint32_t levels = 0; levels <= 9; ++levels) {
    // The shift stays within the level count, so p cannot go below zero and the plane divides
    // evenly. With levels 3 and shift 1, a 24 x 16 plane becomes 12 x 8 with p = 2, and level 2
    // has 4 rows in both: 8 >> 1 and 16 >> 2.
    for (uint32_t shift = 0; shift <= std::min(levels, 2u); ++shift) {
      const uint32_t unit = 1u << levels;
      const uint32_t pw = 3 * unit, ph = 2 * unit;
      const uint32_t w = pw >> shift, h = ph >> shift, p = levels - shift;
      // Counts how many bands claim each position. A gap leaves 0 and an overlap gives 2, so
      // requiring exactly 1 proves the tiling.
      std::vector<int> cover(size_t{w} * h, 0);
      for (uint32_t level = 0; level <= p; ++level) {
        // Level 0 is the single average band; each later level adds three detail bands around what
        // the coarser levels cover.
        for (uint32_t band = 0; band < (level == 0 ? 1u : 3u); ++band) {
          const BandRect r = WaveletBandRect(w, h, p, level, band);
          // The plane's own description: bands of (height >> (P - k + 1)) rows.
          if (level > 0) {
            EXPECT_EQ(r.rows, h >> (p - level + 1));
            // The image's description: a chroma level is as large as the luma level.
            const BandRect luma = WaveletBandRect(pw, ph, levels, level, band);
            EXPECT_EQ(r.rows, luma.rows);
            EXPECT_EQ(r.cols, luma.cols);
            EXPECT_EQ(r.row, luma.row);
            EXPECT_EQ(r.col, luma.col);
          }
          for (uint32_t y = r.row; y < r.row + r.rows; ++y) {
            for (uint32_t x = r.col; x < r.col + r.cols; ++x) ++cover[size_t{y} * w + x];
          }
        }
      }
      EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](int c) { return c == 1; }))
          << "levels " << levels << " shift " << shift;
    }
  }
}

TEST(WaveletBandTest, DequantisesWithSeparateNegativeAndPositiveSteps) {
  // u = 4, negative scale -8, positive scale 12: steps 2 and 3.
  const int bytes[] = {1, -1, 2, 0, 4, -4, 3};
  // Negative bytes take the step 8 / 4 = 2 and positive ones 12 / 4 = 3, so -1 gives -2 and 2
  // gives 6.
  const int expected[] = {3, -2, 6, 0, 12, -8, 9};
  for (size_t i = 0; i < std::size(bytes); ++i) {
    EXPECT_EQ(DequantiseBandValue(bytes[i], 4, -8, 12), expected[i]);
  }
  // Truncation toward zero of the float product.
  EXPECT_EQ(DequantiseBandValue(1, 3, -10, 10), 3);
  // -2 * 10 / 3 is -6.67 and must become -6; rounding down would give -7.
  EXPECT_EQ(DequantiseBandValue(-2, 3, -10, 10), -6);
  // With u = 0 there is no step to divide out, and the result must still be 0.
  EXPECT_EQ(DequantiseBandValue(5, 0, -10, 10), 0);
}

// A zeroed coefficient plane together with the view that the codec functions take. The view points
// into data, so the vector must not be reallocated, and a copied TestPlane would still point at
// the source's storage.
struct TestPlane {
  std::vector<int16_t> data;
  WaveletPlaneView view;
  TestPlane(uint32_t w, uint32_t h, uint32_t levels, uint32_t dropped) : data(size_t{w} * h, 0) {
    view.coeffs = data.data();
    view.width = w;
    view.height = h;
    view.levels = levels;
    view.dropped = dropped;
  }
  int16_t at(uint32_t x, uint32_t y) const { return data[size_t{y} * view.width + x]; }
};

TEST(WaveletBandTest, ZeroTreeEscapeMarksFinerLevelsThatThenTakeNoBytes) {
  // Three levels, no dropped levels, 8 x 8: level 1 bands are 1 x 1.
  TestPlane p(8, 8, 3, 0);
  // The scales live in per-band tables of the view, so they must be set under this index before
  // the band is unpacked.
  const uint32_t level1 = WaveletBandTableIndex(3, 1, 0);
  p.view.band_u[level1] = 2;
  p.view.band_neg[level1] = -2;
  p.view.band_pos[level1] = 2;
  const std::vector<uint8_t> escape = {3};  // u + 1
  ASSERT_TRUE(UnpackWaveletBand8(p.view, escape, 1, 0));
  EXPECT_EQ(p.at(0, 1), 0);
  // Band 0 of level 2 is rows 2-3, columns 0-1; of level 3 rows 4-7, columns 0-3.
  for (uint32_t y = 2; y < 4; ++y) {
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(p.at(x, y), kZeroTreeMarker8);
  }
  for (uint32_t y = 4; y < 8; ++y) {
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(p.at(x, y), kZeroTreeMarker8);
  }
  EXPECT_EQ(p.at(2, 2), 0);  // band 2 of level 2 is untouched
  // Level 2, band 0: every position is marked, so the next band's bytes stay unread.
  const uint32_t level2 = WaveletBandTableIndex(3, 2, 0);
  p.view.band_u[level2] = 1;
  p.view.band_neg[level2] = -5;
  p.view.band_pos[level2] = 5;
  // If these bytes were read, each would give 1 * 5 / 1 = 5. The zeros expected below show that
  // marked slots were cleared and the bytes skipped.
  ASSERT_TRUE(UnpackWaveletBand8(p.view, std::vector<uint8_t>{1, 1, 1, 1}, 2, 0));
  for (uint32_t y = 2; y < 4; ++y) {
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(p.at(x, y), 0);
  }
  // A band with u = 0 clears its markers without reading.
  const uint32_t level3 = WaveletBandTableIndex(3, 3, 0);
  p.view.band_u[level3] = 0;
  // Success on an empty input shows that u = 0 asks for no bytes, while the marker left at (0, 4)
  // by the level 1 escape still has to be turned into 0.
  ASSERT_TRUE(UnpackWaveletBand8(p.view, std::vector<uint8_t>{}, 3, 0));
  EXPECT_EQ(p.at(0, 4), 0);
}

// Byte bands as the rule places them, slot by slot in row order.
void PlaceBytesOneByOne(TestPlane& p, const std::vector<uint8_t>& values, uint32_t level,
                        uint32_t band) {
  // This reference calls the codec's own WaveletBandRect, DequantiseBandValue and FillZeroTree, so
  // what it checks independently is the pairing of slots with bytes, not the results of those
  // functions.
  const uint32_t index = WaveletBandTableIndex(p.view.levels, level, band);
  const int u = p.view.band_u[index];
  const BandRect r = WaveletBandRect(p.view.width, p.view.height, p.view.levels, level, band);
  size_t next = 0;
  for (uint32_t y = r.row; y < r.row + r.rows; ++y) {
    for (uint32_t x = r.col; x < r.col + r.cols; ++x) {
      int16_t& slot = p.data[size_t{y} * p.view.width + x];
      // A marked slot becomes 0 without advancing next. Taking a byte here would shift every later
      // value in the band by one slot.
      if (slot == p.view.marker) {
        slot = 0;
        continue;
      }
      // Bytes are signed: 255 reads as -1. Once the values run out, the remaining unmarked slots
      // read 0.
      const int v = static_cast<int8_t>(next < values.size() ? values[next++] : 0);
      // The comparison is made on the signed value, so with u above 126 no byte can equal u + 1
      // and the band has no escapes.
      if (v == u + 1) {
        slot = 0;
        FillZeroTree(p.view, y, x, level);
      } else {
        slot = static_cast<int16_t>(
            DequantiseBandValue(v, u, p.view.band_neg[index], p.view.band_pos[index]));
      }
    }
  }
}

TEST(WaveletBandTest, WideBandsPlaceAsSlotBySlot) {
  // A 16 x 16 band with marked slots and escapes scattered over it, so that runs of eight
  // slots meet them at every offset; values that run out inside the band read as 0.
  struct Case {
    const char* name;
    int u;
    size_t values;
    int marked_percent;
    int escape_percent;
    bool runs = false;  // marks whole runs of eight slots, as deep zero trees do
  };
  const Case kCases[] = {
      {"clean", 20, 256, 0, 0},           {"marks and escapes", 20, 256, 10, 5},
      {"dense marks", 9, 256, 60, 10},    {"marked runs", 20, 256, 50, 5, true},
      {"values run out", 20, 100, 10, 5}, {"escape no byte can be", 200, 256, 10, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    TestPlane fast(64, 64, 4, 0), slow(64, 64, 4, 0);
    const uint32_t level = 3, band = 1;
    const uint32_t index = WaveletBandTableIndex(4, level, band);
    // Both planes get the steps 3 for negative and 5 for positive values, so a value scaled with
    // the wrong sign's step shows up in the comparison.
    for (TestPlane* p : {&fast, &slow}) {
      p->view.band_u[index] = static_cast<int16_t>(c.u);
      p->view.band_neg[index] = static_cast<int16_t>(-3 * c.u);
      p->view.band_pos[index] = static_cast<int16_t>(5 * c.u);
    }
    const BandRect r = WaveletBandRect(64, 64, 4, level, band);
    for (uint32_t y = r.row; y < r.row + r.rows; ++y) {
      for (uint32_t x = r.col; x < r.col + r.cols; ++x) {
        // With runs set, the eight slots of a run share one decision. At y = 7 and 50 percent, the
        // first run gives 49 and is marked, the second gives 52 and is not.
        const bool mark =
            c.runs ? (y * 7 + (x - r.col) / 8 * 3) % 100 < static_cast<uint32_t>(c.marked_percent)
                   : static_cast<int>(rng() % 100) < c.marked_percent;
        if (mark) {
          // Both planes must start with identical marks, so the random draw is made once per slot
          // and stored in both.
          fast.data[size_t{y} * 64 + x] = slow.data[size_t{y} * 64 + x] = kZeroTreeMarker8;
        }
      }
    }
    std::vector<uint8_t> values(c.values);
    // Ordinary values lie in -u .. u and wrap into a byte. For u = 200 the value -55 becomes byte
    // 201, which equals u + 1 only when read as unsigned; it must not be taken for an escape.
    for (uint8_t& v : values) {
      v = static_cast<int>(rng() % 100) < c.escape_percent
              ? static_cast<uint8_t>(c.u + 1)
              : static_cast<uint8_t>(static_cast<int>(rng() % (2 * c.u + 1)) - c.u);
    }
    ASSERT_TRUE(UnpackWaveletBand8(fast.view, values, level, band));
    PlaceBytesOneByOne(slow, values, level, band);
    // Comparing whole planes also covers the markers that escapes write into level 4, outside the
    // band being unpacked.
    ASSERT_EQ(fast.data, slow.data);
  }
}

TEST(WaveletBandTest, ShortBandsStoreValuesAndEscapeWithTheirMarker) {
  TestPlane p(8, 8, 3, 1);  // the finest level carries no details: marking stops at level 2
  p.view.marker = kZeroTreeMarker16;
  p.view.band_u[WaveletBandTableIndex(3, 0, 0)] = 500;
  // Shorts are stored unscaled: -300 comes back as it went in, although this test sets no scales
  // for the band.
  ASSERT_TRUE(UnpackWaveletBand16(p.view, std::vector<int16_t>{-300}, 0, 0));
  EXPECT_EQ(p.at(0, 0), -300);
  p.view.band_u[WaveletBandTableIndex(3, 1, 2)] = 7;
  // 8 is u + 1, so the slot at (1, 1) becomes 0 and the 2 x 2 block of level 2 beneath it is
  // marked. The level 3 block starting at (4, 4) stays 0 because that level is dropped.
  ASSERT_TRUE(UnpackWaveletBand16(p.view, std::vector<int16_t>{8}, 1, 2));
  EXPECT_EQ(p.at(1, 1), 0);
  EXPECT_EQ(p.at(2, 2), kZeroTreeMarker16);
  EXPECT_EQ(p.at(3, 3), kZeroTreeMarker16);
  EXPECT_EQ(p.at(4, 4), 0);
}

TEST(WaveletSynthesisTest, DetailFreeStepsOfThePartsExamples) {
  // Family B, 4 x 4, average band 0 4 / 8 12.
  TestPlane b(4, 4, 1, 1);
  // The list must hold exactly 16 values; a longer one could reallocate the vector and leave
  // view.coeffs dangling.
  b.data = {0, 4, 0, 0, 8, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(SynthesizeWaveletLevelB(b.view, 1));
  // Rows are widened first: 0 4 becomes 0 2 4 4 and 8 12 becomes 8 10 12 12. The columns then fill
  // in between, so column 0 goes from 0 8 to 0 4 8 8.
  EXPECT_EQ(b.data, (std::vector<int16_t>{0, 2, 4, 4, 4, 6, 8, 8, 8, 10, 12, 12, 8, 10, 12, 12}));
  // Family A, one row whose average band is 4, 8.
  int16_t row[4] = {4, 8, 0, 0};
  int16_t out[4] = {};
  // Family A rows also halve the averages: 4 gives (4 + 1) >> 1 = 2 twice, the third value is (4 +
  // 8 + 2) >> 2 = 3, and the last is (8 + 1) >> 1 = 4.
  SynthesizeRowA(row, out, 4, false);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{2, 2, 3, 4}));
}

// The steps as the format describes them, one value at a time, reading rows and columns
// clamped into the region.
std::vector<int> ReferenceColumn(const std::vector<int>& v, bool family_b, bool full) {
  // The first half of v holds averages and the second half details; the output interleaves them
  // again. The length must be even and at least 2.
  const int n = static_cast<int>(v.size()), half = n / 2, m = half - 1;
  // Clamping is to the whole column, not to each half. For n = 2, h(m - 1) therefore reads x(0),
  // which is an average.
  auto x = [&](int i) { return v[std::clamp(i, 0, n - 1)]; };
  auto a = [&](int i) { return x(i); };
  auto h = [&](int i) { return x(half + i); };
  std::vector<int> o(n, 0);
  // Each output wraps to 16 bits as it is stored, and later lines read the wrapped value back from
  // o. For example, 32767 + 5 is stored as -32764.
  auto set = [&](int i, int value) { o[i] = static_cast<int16_t>(value); };
  // For n = 2 the first pair and the last pair are the same two slots, and the last pair's
  // formulas win because they are written later.
  if (!family_b && full) {
    set(1, a(0) + ((h(0) + h(1) + 1) >> 1));
    set(0, o[1] - 4 * h(0));
    // The odd output is set before the even one, which averages the odd outputs on both sides of
    // it.
    for (int i = 1; i <= m - 1; ++i) {
      set(2 * i + 1, a(i) + ((h(i) + h(i + 1) + 1) >> 1));
      set(2 * i, ((o[2 * i - 1] + o[2 * i + 1] + 1) >> 1) - 2 * h(i));
    }
    set(n - 1, a(m) + ((h(m) + 1) >> 1));
    set(n - 2, ((h(m - 1) + 2 * (a(m - 1) + a(m) - h(m)) + 2) >> 2) - h(m));
  } else if (!family_b) {
    set(0, a(0));
    set(1, a(0));
    for (int i = 1; i <= half - 2; ++i) {
      set(2 * i, (a(i - 1) + a(i) + 1) >> 1);
      set(2 * i + 1, a(i));
    }
    set(n - 2, (a(half - 2) + a(half - 1) + 1) >> 1);
    set(n - 1, a(half - 2));
  } else if (full) {
    set(0, a(0) + (h(0) >> 1));
    // Family B goes the other way round: the even output comes first, since the odd one before it
    // is predicted from the even outputs on either side.
    for (int i = 1; i <= m; ++i) {
      set(2 * i, a(i) + ((h(i - 1) + h(i) + 1) >> 2));
      set(2 * i - 1, ((o[2 * i - 2] + o[2 * i]) >> 1) - h(i - 1));
    }
    set(n - 1, o[n - 2] - h(m));
  } else {
    set(0, a(0));
    for (int i = 1; i <= half - 1; ++i) {
      set(2 * i, a(i));
      set(2 * i - 1, (o[2 * i - 2] + o[2 * i] + 1) >> 1);
    }
    set(n - 1, o[n - 2]);
  }
  return o;
}

std::vector<int> ReferenceRow(const std::vector<int>& v, bool family_b, bool full) {
  const int n = static_cast<int>(v.size()), half = n / 2, m = half - 1;
  auto x = [&](int i) { return v[std::clamp(i, 0, n - 1)]; };
  auto s = [&](int k) { return x(k); };
  auto q = [&](int k) { return x(half + k); };
  std::vector<int> o(n, 0);
  auto set = [&](int i, int value) { o[i] = static_cast<int16_t>(value); };
  if (!family_b && full) {
    set(1, (q(1) + 2 * s(0) + q(0) + 2) >> 2);
    set(0, o[1] - 2 * q(0));
    set(n - 1, (q(m) + 2 * s(m) + 2) >> 2);
    set(n - 2, ((q(m - 1) + 2 * (s(m - 1) + s(m) + q(m)) + 4) >> 3) - q(m));
    for (int k = 1; k <= m - 1; ++k) {
      set(2 * k + 1, (q(k + 1) + 2 * s(k) + q(k) + 2) >> 2);
      set(2 * k, ((o[2 * k - 1] + o[2 * k + 1] + 1) >> 1) - q(k));
    }
  } else if (!family_b) {
    set(0, (s(0) + 1) >> 1);
    set(1, (s(0) + 1) >> 1);
    // Even outputs here round with + 3, but the last even one below uses + 2. Averages 4 and 9
    // give 16 >> 2 = 4 in the loop and 15 >> 2 = 3 at the end, so the two formulas cannot be
    // merged.
    for (int k = 1; k <= half - 2; ++k) {
      set(2 * k + 1, (s(k) + 1) >> 1);
      set(2 * k, (s(k - 1) + s(k) + 3) >> 2);
    }
    set(n - 1, (s(half - 1) + 1) >> 1);
    set(n - 2, (s(half - 2) + s(half - 1) + 2) >> 2);
  } else if (full) {
    set(0, s(0) + ((q(0) + 1) >> 1));
    // Rows round with + 2 where the column step has + 1. Details 3 and 3 add 8 >> 2 = 2 here, but
    // 7 >> 2 = 1 in a column.
    for (int k = 1; k <= m; ++k) {
      set(2 * k, s(k) + ((q(k - 1) + q(k) + 2) >> 2));
      set(2 * k - 1, ((o[2 * k - 2] + o[2 * k] + 1) >> 1) - q(k - 1));
    }
    set(n - 1, o[n - 2] - q(m));
  } else {
    for (int k = 0; k < half; ++k) set(2 * k, s(k));
    for (int k = 0; k <= half - 2; ++k) set(2 * k + 1, (s(k) + s(k + 1) + 1) >> 1);
    set(n - 1, o[n - 2]);
  }
  return o;
}

// A full region step by the reference: family A undoes columns then rows, B rows then
// columns.
std::vector<int> ReferenceStep(const std::vector<int>& region, uint32_t rows, uint32_t cols,
                               bool family_b, bool full) {
  std::vector<int> r = region;
  auto columns = [&] {
    for (uint32_t c = 0; c < cols; ++c) {
      std::vector<int> v(rows);
      for (uint32_t y = 0; y < rows; ++y) v[y] = r[y * cols + c];
      v = ReferenceColumn(v, family_b, full);
      for (uint32_t y = 0; y < rows; ++y) r[y * cols + c] = v[y];
    }
  };
  auto rows_pass = [&] {
    for (uint32_t y = 0; y < rows; ++y) {
      std::vector<int> v(r.begin() + y * cols, r.begin() + (y + 1) * cols);
      v = ReferenceRow(v, family_b, full);
      std::copy(v.begin(), v.end(), r.begin() + y * cols);
    }
  };
  // The pass order is part of the result: each pass rounds its own output, so swapping the two can
  // change the low bits.
  if (family_b) {
    rows_pass();
    columns();
  } else {
    columns();
    rows_pass();
  }
  return r;
}

struct StepCase {
  uint32_t rows, cols;
  bool family_b, full;
  // Values lie in -amplitude .. amplitude; near the 16-bit limits the sums wrap.
  int amplitude = 3000;
};

class WaveletStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(WaveletStepTest, MatchesTheReferenceAndReadsNothingOutsideTheRegion) {
  const StepCase c = GetParam();
  // The seed depends only on the case, so a failing case gets the same region on every run.
  std::mt19937 random(c.rows * 97 + c.cols * 13 + c.family_b * 7 + c.full);
  std::uniform_int_distribution<int> value(-c.amplitude, c.amplitude);
  std::vector<int> region(size_t{c.rows} * c.cols);
  for (int& v : region) v = value(random);
  // The region is the top-left of a plane twice its size (level 1 of 2), whose other
  // values must neither be read nor written.
  auto run = [&](int16_t outside) {
    // dropped counts levels from the finest. With two levels, 2 is needed to make level 1 free of
    // details; 1 would drop only level 2.
    TestPlane p(2 * c.cols, 2 * c.rows, 2, c.full ? 0 : 2);
    std::fill(p.data.begin(), p.data.end(), outside);
    for (uint32_t y = 0; y < c.rows; ++y) {
      for (uint32_t x = 0; x < c.cols; ++x)
        p.data[y * p.view.width + x] = static_cast<int16_t>(region[y * c.cols + x]);
    }
    const bool ok =
        c.family_b ? SynthesizeWaveletLevelB(p.view, 1) : SynthesizeWaveletLevelA(p.view, 1);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns
    // the plane.
    EXPECT_TRUE(ok);
    return p.data;
  };
  // The runs differ only in what surrounds the region, so a step that reads outside it would be
  // exposed by differing results.
  const std::vector<int16_t> first = run(1234), second = run(-777);
  const std::vector<int> expected = ReferenceStep(region, c.rows, c.cols, c.family_b, c.full);
  for (uint32_t y = 0; y < 2 * c.rows; ++y) {
    for (uint32_t x = 0; x < 2 * c.cols; ++x) {
      const size_t at = y * 2 * c.cols + x;
      if (y < c.rows && x < c.cols) {
        ASSERT_EQ(first[at], expected[y * c.cols + x]) << "at " << x << "," << y;
        ASSERT_EQ(first[at], second[at]);
      } else {
        // The surroundings must keep their fill value, which shows that the step writes nothing
        // outside its region.
        ASSERT_EQ(first[at], 1234);
      }
    }
  }
}

// Builds 72 cases: for each of the four family and detail combinations, 16 small sizes and two
// larger ones. Two-value sides reach the overlapping edge formulas, and 30 columns leave a
// remainder after blocks of eight.
std::vector<StepCase> StepCases() {
  std::vector<StepCase> cases;
  for (bool family_b : {false, true}) {
    for (bool full : {false, true}) {
      for (uint32_t rows : {2u, 4u, 6u, 16u}) {
        for (uint32_t cols : {2u, 4u, 8u, 30u}) cases.push_back({rows, cols, family_b, full});
      }
      // Rows and columns long enough for several blocks of eight, with values that wrap.
      cases.push_back({18, 40, family_b, full});
      cases.push_back({18, 40, family_b, full, 32767});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, WaveletStepTest, testing::ValuesIn(StepCases()));

// Exact inversion is possible because each family B output adds or subtracts a rounded term that
// can be recomputed from the samples: the odd outputs yield the details, and the details then
// yield the averages. Random noise is therefore a fair input.
TEST(WaveletAnalysisTest, FamilyBIsExactlyInvertible) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(-255, 255);
  for (uint32_t rows : {2u, 4u, 10u, 32u}) {
    for (uint32_t cols : {2u, 6u, 32u}) {
      TestPlane p(cols, rows, 1, 0);
      for (int16_t& v : p.data) v = static_cast<int16_t>(value(random));
      const std::vector<int16_t> original = p.data;
      tools::AnalyseLevelB(p.data.data(), cols, rows, cols, true);
      ASSERT_TRUE(SynthesizeWaveletLevelB(p.view, 1));
      EXPECT_EQ(p.data, original) << rows << " x " << cols;
    }
  }
}

// Family A rows divide the averages while rebuilding samples, which loses low bits, so this round
// trip gets a tolerance instead of equality.
TEST(WaveletAnalysisTest, FamilyAComesBackWithinRounding) {
  // Smooth content with an edge, including regions of two rows or columns, whose steps read
  // clamped neighbours.
  for (uint32_t rows : {2u, 4u, 8u, 32u}) {
    for (uint32_t cols : {2u, 4u, 6u, 32u}) {
      TestPlane p(cols, rows, 1, 0);
      for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < cols; ++x) {
          // The sum is computed in unsigned arithmetic, so at x = y = 0 it wraps below zero, and
          // the cast to int16_t brings it back to -50. With two columns, x > cols / 2 is never
          // true, so that size has no edge.
          p.data[y * cols + x] = static_cast<int16_t>(3 * x + 2 * y + (x > cols / 2 ? 60 : 0) - 50);
        }
      }
      const std::vector<int16_t> original = p.data;
      tools::AnalyseLevelA(p.data.data(), cols, rows, cols, true);
      ASSERT_TRUE(SynthesizeWaveletLevelA(p.view, 1));
      int worst = 0;
      for (size_t i = 0; i < original.size(); ++i)
        worst = std::max(worst, std::abs(p.data[i] - original[i]));
      // The bound applies to the worst single sample, so an error confined to a border cannot be
      // averaged away.
      EXPECT_LE(worst, 3) << rows << " x " << cols;
    }
  }
}

}  // namespace
}  // namespace plenar
