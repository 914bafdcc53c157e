// Filters, windows and vector routines of the speech kit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/dsp/fft.h"
#include "player/codecs/dsp/filters.h"
#include "player/codecs/dsp/vector_ops.h"
#include "player/codecs/dsp/windows.h"

namespace plenar {
namespace {

// The reference is the Bessel formula in double precision, scaled by one over its root mean
// square. That scaling cancels any constant factor, so only the window's shape and its unit mean
// square are tested.
TEST(KaiserWindowTest, MatchesDoubleReferenceWithUnitMeanSquare) {
  for (int length : {221, 241, 261, 16}) {
    SCOPED_TRACE(length);
    std::vector<float> w(length);
    KaiserWindow(w.data(), length, 6.0f);
    std::vector<double> ref(length);
    double square = 0.0;
    for (int i = 0; i < length; ++i) {
      // f runs from -1 at the first sample to 1 at the last, where the argument of the square root
      // reaches 0; the max keeps it from going negative.
      const double f = 2.0 * i / (length - 1) - 1.0;
      ref[i] = std::cyl_bessel_i(0.0, 6.0 * std::sqrt(std::max(0.0, 1 - f * f))) /
               std::cyl_bessel_i(0.0, 6.0);
      square += ref[i] * ref[i];
    }
    const double norm = 1.0 / std::sqrt(square / length);
    double mean_square = 0.0;
    for (int i = 0; i < length; ++i) {
      EXPECT_NEAR(w[i], ref[i] * norm, 1e-5) << i;
      mean_square += double(w[i]) * w[i];
    }
    EXPECT_NEAR(mean_square / length, 1.0, 1e-5);
    EXPECT_FLOAT_EQ(w[0], w[length - 1]);
  }
}

TEST(WindowsTest, HammingHalvesTaperAndCentredFft) {
  std::vector<float> w(180);
  // The 180 values are the rising half of a 270-point Hamming window (135 values) followed by the
  // falling half of a 90-point one (45 values). Index 135 is therefore point 45 of the short
  // window, and index 179 its last point.
  HammingHalves(w.data(), 270, 90);
  EXPECT_FLOAT_EQ(w[0], 0.08f);
  EXPECT_NEAR(w[134], 0.54 - 0.46 * std::cos(2 * std::numbers::pi * 134 / 269.0), 1e-6);
  EXPECT_NEAR(w[135], 0.54 - 0.46 * std::cos(2 * std::numbers::pi * 45 / 89.0), 1e-6);
  EXPECT_FLOAT_EQ(w[179], 0.08f);

  std::vector<float> x(5, 2.0f);
  // Half of the window with the centre last: five samples need three values, and sample 3 mirrors
  // back to half[1], giving 2 * 0.25 = 0.5.
  const float half[3] = {0.5f, 0.25f, 1.0f};
  std::vector<float> y(5);
  ApplySymmetricWindow(x.data(), half, y.data(), 5);
  EXPECT_EQ(y, (std::vector<float>{1.0f, 0.5f, 2.0f, 0.5f, 1.0f}));

  std::vector<float> ones(9, 1.0f);
  // Filtering a block of ones exposes the factors themselves: the Hamming window times 2 / count.
  NormalisedHamming(ones.data(), 9);
  for (int i = 0; i < 9; ++i) {
    const double want = (0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / 8.0)) * 2.0 / 9.0;
    EXPECT_NEAR(ones[i], want, 1e-6) << i;
  }

  // A pulse at the centre of an odd block lands at time 0: a flat real spectrum.
  std::vector<float> block(221, 0.0f);
  block[110] = 1.0f;
  // Order 9 means 512 points, so bins 0 to 256 take 257 pairs of real and imaginary parts, 514
  // floats.
  std::vector<float> spectrum(514);
  CentredFft(block.data(), 221, spectrum.data(), 9);
  for (int k = 0; k <= 256; ++k) {
    EXPECT_NEAR(spectrum[2 * k], 1.0f, 1e-6) << k;
    EXPECT_NEAR(spectrum[2 * k + 1], 0.0f, 1e-6) << k;
  }
}

TEST(FiltersTest, PoleZeroMatchesDirectForm) {
  // Order 2, in two pieces to exercise the kept state.
  const float coefficients[6] = {0.5f, -0.2f, 0.1f, 1.0f, -0.6f, 0.25f};
  std::vector<float> x(50);
  for (int i = 0; i < 50; ++i) x[i] = float(std::sin(i * 0.7) + (i % 5));
  std::vector<float> y(50);
  float state[2] = {0, 0};
  PoleZeroFilter(x.data(), y.data(), 20, coefficients, 2, state);
  PoleZeroFilter(x.data() + 20, y.data() + 20, 30, coefficients, 2, state);
  std::vector<double> ref(50);
  for (int n = 0; n < 50; ++n) {
    // The recursion written out with b = 0.5, -0.2, 0.1 and a_1 = -0.6, a_2 = 0.25, whose signs
    // flip on the feedback side. The guards on n stand for the zero starting state.
    double v = 0.5 * x[n];
    if (n >= 1) v += -0.2 * x[n - 1] + 0.6 * ref[n - 1];
    if (n >= 2) v += 0.1 * x[n - 2] - 0.25 * ref[n - 2];
    ref[n] = v;
    EXPECT_NEAR(y[n], v, 1e-4) << n;
  }
  // Order 0 is a gain; order 1 a one-pole section.
  const float gain[2] = {3.0f, 1.0f};
  float out = 0;
  // A null state is allowed here because the order 0 branch never touches it.
  PoleZeroFilter(x.data() + 1, &out, 1, gain, 0, nullptr);
  EXPECT_FLOAT_EQ(out, 3.0f * x[1]);
  // With a_1 = -0.5 the filter is y[n] = x[n] + 0.5 y[n-1]. The impulse response halves at each
  // step, which floats hold exactly, so strict equality is fair.
  const float one_pole[4] = {1.0f, 0.0f, 1.0f, -0.5f};
  float s1 = 0;
  std::vector<float> impulse = {1, 0, 0, 0}, response(4);
  PoleZeroFilter(impulse.data(), response.data(), 4, one_pole, 1, &s1);
  EXPECT_EQ(response, (std::vector<float>{1.0f, 0.5f, 0.25f, 0.125f}));
}

TEST(FiltersTest, DcBlockAndAllPoleSynthesis) {
  const int16_t steady[6] = {100, 100, 100, 100, 100, 100};
  float out[6];
  DcBlockState dc;
  // The first output is the full step from 0 to 100. After that the input difference is 0 and each
  // output is 0.99 times the one before: 99, 98.01 and so on.
  DcBlock(steady, out, 6, &dc);
  EXPECT_FLOAT_EQ(out[0], 100.0f);
  EXPECT_FLOAT_EQ(out[1], 99.0f);
  EXPECT_NEAR(out[5], 100.0f * std::pow(0.99f, 5), 1e-3);
  // A tiny previous output restarts from 0.
  DcBlockState tiny{0.0f, 5e-6f, 0.99f};
  const int16_t zero[1] = {0};
  DcBlock(zero, out, 1, &tiny);
  // Without the restart this would be 0.99 * 5e-6, not 0.
  EXPECT_EQ(out[0], 0.0f);

  const float lpc[3] = {1.0f, -0.5f, 0.0f};
  float memory[2] = {0, 0};
  const float x[4] = {1, 0, 0, 0};
  float y[4];
  // Two calls of two samples each must continue one decay, 1, 0.5, 0.25, 0.125, through the memory
  // alone. Afterwards it holds the last two outputs, newest first.
  AllPoleSynthesis(lpc, 2, x, y, 2, memory);
  AllPoleSynthesis(lpc, 2, x + 2, y + 2, 2, memory);
  EXPECT_FLOAT_EQ(y[3], 0.125f);
  EXPECT_FLOAT_EQ(memory[0], 0.125f);
  EXPECT_FLOAT_EQ(memory[1], 0.25f);
}

TEST(VectorOpsTest, ArgMaxMatchesMaxElementOnMixedSigns) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<float> x(1 + trial * 7);
    for (float& v : x) v = dist(rng) - (trial % 3 == 0 ? 2000.0f : 0.0f);  // some all-negative
    // std::max_element returns the first maximum, so ArgMax must also pick the lower index on a
    // tie.
    if (trial % 4 == 1) x.back() = *std::max_element(x.begin(), x.end());  // a tie
    int index;
    float value;
    ArgMax(x.data(), int(x.size()), &index, &value);
    EXPECT_EQ(index, std::max_element(x.begin(), x.end()) - x.begin());
    EXPECT_EQ(value, x[index]);
  }
}

TEST(VectorOpsTest, SmallRoutines) {
  std::vector<float> a(13), b(13);
  double want = 0;
  for (int i = 0; i < 13; ++i) {
    a[i] = float(i) - 6.0f;
    b[i] = float(i * i) * 0.5f;
    want += double(a[i]) * b[i];
  }
  EXPECT_FLOAT_EQ(Dot(a.data(), b.data(), 13), float(want));

  float peak;
  EXPECT_FLOAT_EQ(ParabolicPeak(1.0f, 2.0f, 1.0f, &peak), 0.0f);
  EXPECT_FLOAT_EQ(peak, 2.0f);
  // The parabola through 0, 3, 2 at -1, 0, 1 peaks at 0.5 * (0 - 2) / (0 - 6 + 2) = 0.25.
  EXPECT_FLOAT_EQ(ParabolicPeak(0.0f, 3.0f, 2.0f, &peak), 0.25f);
  // Three equal values have no curvature to divide by; the expected result is offset 0 and the
  // middle value.
  EXPECT_FLOAT_EQ(ParabolicPeak(1.0f, 1.0f, 1.0f, &peak), 0.0f);
  EXPECT_FLOAT_EQ(peak, 1.0f);

  const float levels[4] = {0.0f, 1.0f, 2.0f, 4.0f};
  EXPECT_EQ(NearestLevel(0.5f, levels, 4), 0);  // exactly between: the lower index
  EXPECT_EQ(NearestLevel(3.1f, levels, 4), 3);
  EXPECT_EQ(NearestLevel(-5.0f, levels, 4), 0);
  EXPECT_EQ(LevelAt(levels, 4, 2), 2.0f);
  // Index 4 is one past the last level and must read as 0.
  EXPECT_EQ(LevelAt(levels, 4, 4), 0.0f);
  EXPECT_EQ(RoundHalfUp(2.5f), 3.0f);
  // Halves go towards positive infinity, unlike std::round, which would give -3.
  EXPECT_EQ(RoundHalfUp(-2.5f), -2.0f);

  int32_t state = 1;
  int64_t ref = 1;
  for (int i = 0; i < 10000; ++i) {
    // The product can reach about 3.6e13, so the reference needs 64 bits.
    ref = ref * 16807 % 2147483647;
    ASSERT_EQ(ParkMiller(&state), ref);
  }

  for (int e = -4; e <= 8; ++e) {
    const float p = std::ldexp(1.0f, e);
    EXPECT_FLOAT_EQ(Log2Chord(p), float(e));
    EXPECT_FLOAT_EQ(Exp2Chord(float(e)), p);
  }
  // Between powers of two both functions follow the straight chord: 3 is halfway from 2 to 4,
  // hence 1.5 rather than the true logarithm of about 1.585.
  EXPECT_FLOAT_EQ(Log2Chord(3.0f), 1.5f);
  EXPECT_FLOAT_EQ(Exp2Chord(1.5f), 3.0f);

  const float pairs[4] = {3, 4, 1, -2};
  float power[2], re[2], im[2];
  // The input interleaves real and imaginary parts: 3 + 4i gives 25 and 1 - 2i gives 5.
  PowerSpectrum(pairs, power, 2);
  SplitComplex(pairs, re, im, 2);
  EXPECT_EQ(power[0], 25.0f);
  EXPECT_EQ(power[1], 5.0f);
  EXPECT_EQ(re[1], 1.0f);
  EXPECT_EQ(im[1], -2.0f);
  std::vector<float> scaled(2);
  ScaleCopy(pairs, 2, 2.0f, scaled.data());
  EXPECT_EQ(scaled, (std::vector<float>{6.0f, 8.0f}));
  std::vector<float> v = {1.0f, -2.0f};
  ScaleVector(-0.5f, v.data(), 2);
  EXPECT_EQ(v, (std::vector<float>{-0.5f, 1.0f}));
}

TEST(SpeechHistoryTest, WrapsAndReadsCentredBlocks) {
  std::vector<float> storage(7, 0.0f);
  SpeechHistory h{7, 0, storage.data()};
  std::vector<float> x(10);
  for (int i = 0; i < 10; ++i) x[i] = float(i + 1);
  HistoryWrite(&h, x.data(), 10);  // keeps 4..10, write position 3
  // Ten samples in a ring of seven leave the position at 10 mod 7 = 3.
  EXPECT_EQ(h.write, 3);
  float out[3];
  // Centred 2 before the write position: starts 2 + 2 = 4 samples back.
  HistoryRead(h, out, 3, 2);
  // Counting back four from the end of 4..10 gives 7. Since 3 - 4 is negative, the read has to
  // wrap round the start of the storage.
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[1], 8.0f);
  EXPECT_EQ(out[2], 9.0f);
}

}  // namespace
}  // namespace plenar
