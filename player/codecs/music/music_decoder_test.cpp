// The decoder's stages with injected seed codebooks.
#include "player/codecs/music/music_decoder.h"

#include <cmath>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/music/coefficients.h"
#include "player/codecs/music/concealment.h"
#include "player/codecs/music/envelopes.h"
#include "player/codecs/music/transform.h"
#include "testing/codecs/music/owned_codebooks.h"

namespace plenar::music {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A decoder of a configuration over seed tables, which a test may edit before Open().
struct TestDecoder {
  // The id must be a known one, since its parameter set is looked up at once to choose the seed
  // tables.
  explicit TestDecoder(uint32_t id) : id(id) {
    books = SeedCodebooks(FindConfiguration(id)->param_set, 1);
  }
  ~TestDecoder() { DecoderDestroy(state); }
  MusicDecoderState* Open() {
    // The view is taken here and not in the constructor, so it reflects the edits a test has made
    // to the tables. Until this has succeeded, layout() has no state to read.
    view = books.View();
    state = DecoderInit(id, &view);
    return state;
  }
  const MusicLayout& layout() const { return *state->common.layout; }
  uint32_t id;
  OwnedCodebooks books;
  MusicCodebooks view{};
  MusicDecoderState* state = nullptr;
};

TEST(MusicDecoderTest, Gains) {
  TestDecoder d(98432);
  ASSERT_NE(d.Open(), nullptr);
  FrameParameters f{};
  f.block_kind = kLongBlock;
  f.gain[0] = 255;
  float gains[kMaxChannels * kMaxBlocks];
  DecodeGains(d.state->common, f, gains);
  // The top index reaches full scale, 13000 / 1024, instead of the middle of its quantiser step as
  // the lower indices do.
  EXPECT_NEAR(gains[0], 12.6953125, 1e-5);
  // Index 0 expands from 0.5, the middle of its step: 255 / 100 * (101^(0.5 / 255) - 1) = 0.02318.
  EXPECT_NEAR(MuLawExpand(0.5f, 255, 100), 0.023180, 1e-6);
  // Medium: the global factor times each block's own expansion.
  f.block_kind = kMediumBlock;
  f.gain[0] = 100;
  f.sub_gain[0][0] = 0;
  f.sub_gain[0][1] = 31;
  DecodeGains(d.state->common, f, gains);
  // The product of both scales: 13000 / 255 for the global gain and 4500 / 31 for the block gain,
  // each divided by 1024, hence the 1048576. Index 100 expands from 100.5.
  const float g = 13000.0f / 255 * (4500.0f / 31) / 1048576 * MuLawExpand(100.5f, 255, 100);
  EXPECT_NEAR(gains[0], MuLawExpand(0.5f, 31, 100) * g, 1e-6);
  // Sub-gain 31 is the largest index, so it expands to exactly 31 and not from 31.5.
  EXPECT_NEAR(gains[1], 31 * g, 1e-4);
  // The compressor inverts the expander.
  for (float x : {0.5f, 17.25f, 254.5f}) {
    // Tested at a low, a middle and a near-top value, since the curve is steepest at the top and
    // an error in the logarithm would show differently in each.
    EXPECT_NEAR(MuLawCompress(MuLawExpand(x, 255, 100), 255, 100), x, 1e-3);
  }
}

TEST(MusicDecoderTest, BarkEnvelope) {
  TestDecoder d(98432);
  // Long bark row 0: -1.2 and 0.5 in its first two places (band 0 and band 3, as three
  // vectors interleave).
  d.books.bark[kLongBlock][0] = static_cast<int16_t>(std::lround(-1.2 * 2048));
  // Table entries are fixed point with 2048 as one, so 1024 means 0.5. The -1.2 above rounds to
  // -2458 / 2048, which is why its check below allows 1e-3.
  d.books.bark[kLongBlock][1] = 1024;
  ASSERT_NE(d.Open(), nullptr);
  CoderCommon* s = &d.state->common;
  uint16_t indices[4] = {0, 5, 9};
  std::vector<float> env(512);
  s->bark_history[kLongBlock][3] = 1.0f;
  DecodeBarkBlock(s, kLongBlock, 0, indices, 0, env.data());
  EXPECT_FLOAT_EQ(env[0], 0.1f);  // -1.2 + 1 is raised to 0.1
  EXPECT_FLOAT_EQ(env[6], 0.1f);
  // The history keeps the decoded value from before the 1 is added and the floor applied; storing
  // the floored envelope would change later predictions.
  EXPECT_NEAR(s->bark_history[kLongBlock][0], -1.2, 1e-3);
  // The first call replaced this entry with its own decoded value, so it is set again before
  // prediction is switched on.
  s->bark_history[kLongBlock][3] = 1.0f;
  DecodeBarkBlock(s, kLongBlock, 0, indices, 1, env.data());
  // Band 3 covers coefficients 22..29.
  EXPECT_NEAR(env[22], 0.72 * 0.5 + 0.28 * 1.0 + 1, 1e-6);
  EXPECT_NEAR(env[29], 1.64, 1e-6);
  // Prediction does not feed back: the history takes the decoded 0.5 and not the blended 0.64.
  EXPECT_FLOAT_EQ(s->bark_history[kLongBlock][3], 0.5f);
}

TEST(MusicDecoderTest, Lsp) {
  float pair[2] = {0.5f, 0.50005f};
  SpaceLsp(pair, 2);
  // The values are only 0.00005 apart. They are moved symmetrically about their midpoint 0.500025
  // until the gap is 0.0001, so the order and the mean are kept.
  EXPECT_NEAR(pair[0], 0.499975, 1e-7);
  EXPECT_NEAR(pair[1], 0.500075, 1e-7);

  TestDecoder d(98432);
  ASSERT_NE(d.Open(), nullptr);
  CoderCommon* s = &d.state->common;
  // Order 12, three splits over coefficients 0..2, 3..7 and 8..11.
  for (int r = 0; r < 8; ++r) {
    for (int i = 0; i < 12; ++i) s->lsp_rows[s->lsp_split_row0 + r][i] = 0.0f;
  }
  s->lsp_rows[s->lsp_split_row0 + 1][0] = 0.01f;
  // A decoy: coefficient 3 belongs to split 1, which selects row 2, so this 0.02 must not appear
  // in the result. It would if split 0's row were applied beyond its own range.
  s->lsp_rows[s->lsp_split_row0 + 1][3] = 0.02f;
  s->lsp_rows[s->lsp_split_row0 + 2][8] = 0.03f;
  const uint16_t splits[3] = {1, 2, 2};
  float lsp[12];
  // Begins each frame before its LSPs are decoded; the second frame below repeats the call so that
  // its prediction uses the residual of the first.
  BeginLspFrame(s);
  DecodeLsp(s, 0, 0, 4, splits, lsp);
  const float* first = s->lsp_rows[4];
  EXPECT_FLOAT_EQ(lsp[0], first[0] + 0.01f);  // split 0 takes row 1
  EXPECT_FLOAT_EQ(lsp[3], first[3]);          // split 1 takes row 2, which is 0 there
  EXPECT_FLOAT_EQ(lsp[8], first[8] + 0.03f);
  // Copied now because the second frame's expected value is computed from this first residual
  // after DecodeLsp has run again.
  std::vector<float> residual(s->lsp_residual, s->lsp_residual + 12);
  // Second frame: scale (1 - rho) and prediction rho x previous residual.
  BeginLspFrame(s);
  const uint16_t zero[3] = {0, 0, 0};
  DecodeLsp(s, 0, 1, 7, zero, lsp);
  const float rho = s->predictor[1][5];
  // The split rows are zero here, so the new residual is just base row 7, and the expectation
  // needs only that row and the earlier residual.
  EXPECT_NEAR(lsp[5], (1 - rho) * s->lsp_rows[7][5] + rho * residual[5], 1e-6);
}

// The exact envelope at the grid points, copies past the last one, and agreement with
// 1 / |A|^2 of the polynomial whose LSPs they are (up to the constant factor 2).
TEST(MusicDecoderTest, LpcEnvelope) {
  TestDecoder d(98432);
  ASSERT_NE(d.Open(), nullptr);
  CoderCommon* s = &d.state->common;
  float lsp[12];
  // Strictly ascending values inside 0 to pi, as LSPs must be; the last is 11.7 / 12.6 of pi.
  for (int i = 0; i < 12; ++i) lsp[i] = static_cast<float>(kPi * (i + 0.7) / 12.6);
  lsp[3] = lsp[2] + 0.02f;  // a sharp formant
  std::vector<float> env(512);
  LpcEnvelope(s, kLongBlock, lsp, env.data());
  auto exact = [&](int m, int length) {
    const double x = std::cos(kPi * (m + 0.5) / length);
    double p = 1, q = 1;
    // Even-numbered LSPs are the roots of one polynomial and odd-numbered ones those of the other.
    // The factors 1 + x and 1 - x below are the fixed roots at the two ends of the frequency
    // range.
    for (int i = 0; i < 12; i += 2) p *= 2 * x - 2 * std::cos(lsp[i]);
    for (int i = 1; i < 12; i += 2) q *= 2 * x - 2 * std::cos(lsp[i]);
    return 1.0 / (q * q * (1 - x) + p * p * (1 + x));
  };
  // The tolerance is relative because the envelope varies widely around the formant. The checked
  // points lie 8 apart in the lower half and 16 apart in the upper half, the last of them at 496.
  for (int m = 0; m < 256; m += 8) EXPECT_NEAR(env[m], exact(m, 512), 1e-4 * exact(m, 512));
  for (int m = 256; m <= 496; m += 16) EXPECT_NEAR(env[m], exact(m, 512), 1e-4 * exact(m, 512));
  for (int m = 497; m < 512; ++m) EXPECT_EQ(env[m], env[496]);
  std::vector<float> shortenv(64);
  LpcEnvelope(s, kShortBlock, lsp, shortenv.data());
  // Each of the 64 coefficients is compared with the formula, so a short block has to be exact
  // throughout and not just on a coarser grid.
  for (int m = 0; m < 64; ++m) EXPECT_NEAR(shortenv[m], exact(m, 64), 1e-4 * exact(m, 64));
}

TEST(MusicDecoderTest, PeakComponent) {
  TestDecoder d(98432);
  ASSERT_NE(d.Open(), nullptr);
  const MusicLayout& m = d.layout();
  EXPECT_FLOAT_EQ(PeakPeriod(m, 0), 12.8f);
  EXPECT_FLOAT_EQ(PeakPeriod(m, 255), 76.8f);
  const float period = PeakPeriod(m, 128);
  // The period is linear in the index for this configuration: 12.8 + 64 * 128 / 255 = 44.925
  // coefficients.
  EXPECT_NEAR(period, 44.925, 1e-4);
  EXPECT_EQ(PeakWidth(m, period), 3);
  int16_t positions[kMaxPeakShapeLength];
  PeakPositions(m, period, positions);
  // Position 0 stands alone, then three positions surround each rounded multiple of the period:
  // 44.925 gives 44 to 46 and 89.85 gives 89 to 91. That makes 1 + 6 * 3 = 19, so the twentieth is
  // the first of the group around 314.
  const int16_t expected[20] = {0,   44,  45,  46,  89,  90,  91,  134, 135, 136,
                                179, 180, 181, 224, 225, 226, 269, 270, 271, 313};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(positions[i], expected[i]) << i;

  FrameParameters f{};
  f.block_kind = kLongBlock;
  f.peak_period[0] = 128;
  f.peak_gain[0] = 40;
  f.peak_a[0] = 3;
  f.peak_b[1] = 0x41;
  std::vector<float> out(512);
  DecodePeakComponent(d.state->common, f, out.data());
  int nonzero = 0;
  for (int i = 0; i < 512; ++i) nonzero += out[i] != 0.0f;
  // Table entries may be zero or cancel, so only a lower bound on the count is checked; the loop
  // after it checks that nothing falls outside the listed positions.
  EXPECT_GT(nonzero, 10);
  for (int i = 0; i < 512; ++i) {
    if (out[i] != 0.0f) {
      EXPECT_NE(std::find(expected, expected + 20, i), expected + 20) << i;
    }
  }
  // The buffer still holds the long block's peaks, so this also shows that other block kinds
  // overwrite it with zeros and do not merely skip it.
  f.block_kind = kMediumBlock;
  DecodePeakComponent(d.state->common, f, out.data());
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(MusicDecoderTest, DequantiseSignsAndRows) {
  TestDecoder d(98432);
  ASSERT_NE(d.Open(), nullptr);
  const CoderCommon& s = d.state->common;
  const MusicLayout& m = d.layout();
  FrameParameters f{};
  f.block_kind = kLongBlock;
  // Bit 0x40 is the sign and the low six bits are the row: 0x45 is row 5 negated, 0x03 is row 3 as
  // it stands.
  f.spectrum_a[0] = 0x45;
  f.spectrum_b[0] = 0x03;
  std::vector<float> spectrum(512);
  DequantiseSpectrum(s, f, spectrum.data());
  const int stride = m.row_length[kLongBlock];
  for (int k = 0; k < m.vector_length[kLongBlock][0]; ++k) {
    // The two rows are averaged with their signs. Rows are read at the stride of the codebook,
    // which can be longer than the vector, and the result lands at the interleaved coefficient.
    const float want = 0.5f * s.spectrum_books[kLongBlock][1][3 * stride + k] -
                       0.5f * s.spectrum_books[kLongBlock][0][5 * stride + k];
    EXPECT_FLOAT_EQ(spectrum[m.interleave[kLongBlock][k]], want);
  }
}

TEST(MusicDecoderTest, PostFilter) {
  // A higher level keeps fewer coefficients of the 512.
  EXPECT_EQ(PostFilterKeep(512, 1), 358);
  EXPECT_EQ(PostFilterKeep(512, 2), 255);
  EXPECT_EQ(PostFilterKeep(512, 3), 153);
  std::vector<float> keys(512);
  std::vector<int16_t> order(512);
  // Distinct magnitudes: the 254 largest of index 0 and 2..511 survive, and index 1.
  std::vector<float> block(512);
  // 37 is odd, so i * 37 modulo 512 visits each value once and the magnitudes are 1 to 512 without
  // ties. The alternating signs show that ranking goes by magnitude and that survivors keep their
  // sign.
  for (int i = 0; i < 512; ++i) block[i] = (i % 2 ? -1.0f : 1.0f) * ((i * 37) % 512 + 1);
  std::vector<float> original = block;
  PostFilterBlock(block.data(), 512, 255, keys.data(), order.data());
  int survivors = 0;
  for (int i = 0; i < 512; ++i) {
    if (i == 1) continue;
    if (block[i] != 0) {
      ++survivors;
      EXPECT_EQ(block[i], original[i]);
      EXPECT_GT(std::fabs(original[i]), 257.0f);
    }
  }
  EXPECT_EQ(survivors, 254);
  // Index 1 has magnitude 38 and would lose on rank, so it survives only because it is exempt.
  // With the 254 others it makes up the 255 to keep.
  EXPECT_EQ(block[1], original[1]);
  // Ties: the later inserted (0 first, then 511 down to 2) counts as smaller, so the
  // lowest indices from 2 up are dropped first.
  std::vector<float> flat(512, 1.0f);
  PostFilterBlock(flat.data(), 512, 255, keys.data(), order.data());
  EXPECT_EQ(flat[0], 1.0f);
  EXPECT_EQ(flat[1], 1.0f);
  // Of equal values 257 must go, indices 2 to 258. Index 0, index 1 and the 253 from 259 up
  // remain, 255 in total.
  for (int i = 2; i <= 258; ++i) EXPECT_EQ(flat[i], 0.0f) << i;
  for (int i = 259; i < 512; ++i) EXPECT_EQ(flat[i], 1.0f) << i;
}

// Unit envelopes and gain leave the dequantised values; 6 kbit/s medium frames lose the
// last quarter of each block.
TEST(MusicDecoderTest, ReconstructionBandwidth) {
  TestDecoder d(98400);
  ASSERT_NE(d.Open(), nullptr);
  CoderCommon* s = &d.state->common;
  FrameParameters f{};
  f.frame_type = 4;
  f.block_kind = kMediumBlock;
  // Each vector takes a row of its own, and the remainder keeps the index below 64 so that the
  // sign bit stays clear.
  for (int j = 0; j < d.layout().vectors[kMediumBlock]; ++j) f.spectrum_a[j] = j % 64;
  std::vector<float> spectrum(512);
  DequantiseSpectrum(*s, f, spectrum.data());
  ReconstructSpectrum(s, f, spectrum.data());
  // Without a post-filter, the zeros checked below can be put down to the bandwidth limit.
  EXPECT_FALSE(d.layout().has_post_filter);
  for (int b = 0; b < 2; ++b) {
    for (int k = 192; k < 256; ++k) EXPECT_EQ(spectrum[b * 256 + k], 0.0f);
    int nonzero = 0;
    for (int k = 0; k < 192; ++k) nonzero += spectrum[b * 256 + k] != 0.0f;
    // A loose bound, since some dequantised values may be zero by themselves.
    EXPECT_GT(nonzero, 150);
  }
}

// Both transforms against the formulas in double, for every block length.
TEST(MusicDecoderTest, TransformsMatchTheFormulas) {
  for (uint32_t id : {98432u, 74276u, 83016u}) {
    TestDecoder d(id);
    ASSERT_NE(d.Open(), nullptr);
    for (int kind = 0; kind < 3; ++kind) {
      const int length = d.layout().block_length[kind];
      SCOPED_TRACE(length);
      std::vector<float> x(length), y(2 * length), back(length);
      // A sine plus a small sawtooth, so that energy reaches many coefficients and an error in one
      // of them is not hidden.
      for (int k = 0; k < length; ++k) x[k] = static_cast<float>(std::sin(k * 0.37) * 100 + k % 7);
      InverseMdct(&d.state->common, kind, x.data(), y.data());
      double signal = 0, noise = 0;
      for (int n = 0; n < 2 * length; ++n) {
        double want = 0;
        for (int k = 0; k < length; ++k) {
          want += x[k] * std::cos(kPi / length * (n + 0.5 + length / 2.0) * (k + 0.5));
        }
        want *= std::sqrt(2.0 / length);
        signal += want * want;
        noise += (want - y[n]) * (want - y[n]);
      }
      // 100 dB means a relative error of about 1e-5, close to what single precision allows.
      EXPECT_GT(10 * std::log10(signal / noise), 100);
      // The result is compared with the formula and not with x: without a window the basis rows
      // are orthogonal with squared norm 2, so the round trip returns 2x.
      ForwardMdct(&d.state->common, kind, y.data(), back.data());
      signal = noise = 0;
      for (int k = 0; k < length; ++k) {
        double want = 0;
        for (int n = 0; n < 2 * length; ++n) {
          want += y[n] * std::cos(kPi / length * (n + 0.5 + length / 2.0) * (k + 0.5));
        }
        want *= std::sqrt(2.0 / length);
        signal += want * want;
        noise += (want - back[k]) * (want - back[k]);
      }
      EXPECT_GT(10 * std::log10(signal / noise), 100);
    }
  }
}

TEST(MusicDecoderTest, Synthesis) {
  TestDecoder d(74276);
  ASSERT_NE(d.Open(), nullptr);
  CoderCommon* s = &d.state->common;
  const int n = 1024;
  std::vector<float> coefficients(n, 0.0f), overlap(n, 0.0f), out(kFrameOutputFloats, 0.0f);
  // Zero coefficients over a zero overlap must give silence, and they leave the overlap clear for
  // the impulse below.
  SynthesiseFrame(s, 0, coefficients.data(), overlap.data(), out.data());
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], 0.0f);

  // X[0] = 1: the windowed first half of the basis function.
  coefficients[0] = 1.0f;
  SynthesiseFrame(s, 0, coefficients.data(), overlap.data(), out.data());
  for (int i = 0; i < n; i += 37) {
    // The basis function for k = 0, whose k + 0.5 is the trailing 0.5. The overlap is still zero,
    // so the output is this value times the long sine slope alone.
    const double y = std::sqrt(2.0 / n) * std::cos(kPi / n * (i + 0.5 + n / 2.0) * 0.5);
    EXPECT_NEAR(out[i], y * std::sin((i + 0.5) * kPi / (2 * n)), 1e-6);
  }
  // Type 1: the overlap it leaves is 1 up to N/2 - Ls/4, falls over Ls/2 samples and is 0
  // from N/2 + Ls/4, which the first short block's rising slope mirrors.
  const int ls = 128;
  for (int i = 0; i < 2 * n; ++i) {
    const float w = BlockWindowAt(*s, n, kSlopeLong, kSlopeShort, i);
    // With N = 1024 and Ls = 128 the window is flat up to 480 and zero from 544, leaving 64
    // samples for the slope.
    if (i >= n && i - n < n / 2 - ls / 4) {
      EXPECT_EQ(w, 1.0f);
    }
    if (i - n >= n / 2 + ls / 4) {
      EXPECT_EQ(w, 0.0f);
    }
  }
  // The first short block begins (1024 - 128) / 2 = 448 samples into the overlap. The squares of
  // the two slopes must add up to 1 there, or the aliasing of the two blocks would not cancel.
  const int g = (n - ls) / 2;
  for (int i = 0; i < ls; ++i) {
    const float rising = BlockWindowAt(*s, ls, kSlopeShort, kSlopeShort, i);
    const float falling = BlockWindowAt(*s, n, kSlopeLong, kSlopeShort, n + g + i);
    EXPECT_NEAR(rising * rising + falling * falling, 1.0f, 1e-6) << i;
  }
  int left, right;
  // Type 4 has a short slope only at its left edge; the join between its two blocks and its right
  // edge use the medium slope.
  BlockSlopes(4, 0, 2, &left, &right);
  EXPECT_EQ(left, kSlopeShort);
  EXPECT_EQ(right, kSlopeMedium);
  BlockSlopes(4, 1, 2, &left, &right);
  EXPECT_EQ(left, kSlopeMedium);
  EXPECT_EQ(right, kSlopeMedium);
}

// A steady tone, then five lost frames.
TEST(MusicDecoderTest, FiveLossesAfterATone) {
  TestDecoder d(98432);
  ASSERT_NE(d.Open(), nullptr);
  CoderCommon* s = &d.state->common;
  const int n = 512;
  float* overlap = d.state->overlap;
  float* out = d.state->output;
  for (int i = 0; i < n; ++i) {
    // 20.3 cycles per frame puts the tone between two bins. The overlap continues the same phase,
    // so the concealment sees one unbroken sine.
    out[i] = 1000.0f * std::sin(2 * kPi * 20.3 * i / n);
    overlap[i] = 1000.0f * std::sin(2 * kPi * 20.3 * (i + n) / n);
  }
  std::vector<std::vector<float>> frames;
  for (int lost = 1; lost <= 5; ++lost) {
    ConcealFrame(s, lost, 0, overlap, out);
    // Copied out because the next call writes into the same buffer.
    frames.emplace_back(out, out + n);
  }
  double energy = 0;
  for (float v : frames[0]) energy += v * v;
  EXPECT_GT(energy, 0);
  for (float v : frames[0]) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(frames[1], frames[2]);
  for (int i = 0; i < n; ++i) {
    // The third loss repeats the second, the fourth fades it with the long slope read backwards,
    // and the fifth is silent.
    EXPECT_FLOAT_EQ(frames[3][i], frames[1][i] * s->slope[kLongBlock][n - 1 - i]);
    EXPECT_EQ(frames[4][i], 0.0f);
  }
  // This count is what tells DecodeFrameCore to repair the overlap before the next good frame.
  EXPECT_EQ(s->concealed, 5);

  // Digital silence has no peak: the extrapolation is silent, not a non-number.
  std::fill(out, out + n, 0.0f);
  std::fill(overlap, overlap + n, 0.0f);
  ConcealFrame(s, 1, 2, overlap, out);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], 0.0f);

  // Recovery before a long type-0 frame folds with the long rising slope.
  std::vector<float> o(n);
  // A copy is kept because the overlap is rewritten in place, and each result mixes a sample with
  // its mirror image.
  for (int i = 0; i < n; ++i) o[i] = overlap[i] = static_cast<float>(i % 13);
  RecoverAfterLoss(*s, 0, overlap);
  const float* w = s->slope[kLongBlock];
  for (int i = 0; i < n / 2; ++i) {
    const float sum = o[i] * w[n - 1 - i] + o[n - 1 - i] * w[i];
    // Plain extrapolated samples lack the time aliasing that a real frame leaves in its second
    // half. Folding them and applying the falling slope creates it, so the next frame's rising
    // half can cancel it.
    EXPECT_FLOAT_EQ(overlap[i], sum * w[n - 1 - i]);
    EXPECT_FLOAT_EQ(overlap[n - 1 - i], sum * w[i]);
  }
}

TEST(MusicDecoderTest, PcmConversion) {
  EXPECT_EQ(PcmSample(2.5f), 2);
  EXPECT_EQ(PcmSample(3.5f), 4);
  EXPECT_EQ(PcmSample(-2.5f), -2);
  EXPECT_EQ(PcmSample(40000.0f), 32767);
  EXPECT_EQ(PcmSample(-40000.0f), -32767);
  // Already below the limit, so it is clamped before rounding; -32768 is not produced.
  EXPECT_EQ(PcmSample(-32767.5f), -32767);
  EXPECT_EQ(PcmSample(NAN), 0);
  EXPECT_EQ(PcmSample(-INFINITY), -32767);

  TestDecoder d(200976);
  ASSERT_NE(d.Open(), nullptr);
  std::vector<int16_t> pcm(1024);
  // Mid and side of 40000 each give a left value of about 56568, which clips, and a right value of
  // 0. Clipping thus happens after the channels are separated.
  d.state->output[0] = 40000.0f;
  d.state->output[512] = 40000.0f;
  d.state->output[1] = -40000.0f;
  d.state->output[513] = -40000.0f;
  OutputToPcm(*d.state, pcm.data());
  EXPECT_EQ(pcm[0], 32767);
  EXPECT_EQ(pcm[1], 0);
  EXPECT_EQ(pcm[2], -32767);
  EXPECT_EQ(pcm[3], 0);
}

}  // namespace
}  // namespace plenar::music
