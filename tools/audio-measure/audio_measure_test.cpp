/*
 * Checks the audio measures on synthetic signals whose answers can be worked out by hand. Tones
 * supplies a repeatable signal, so two calls with the same seed differ only by their gain. The
 * tests cover alignment, a known gain, silent or short input, and the level and correlation
 * helpers.
 */
#include "tools/audio-measure/audio_measure.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace plenar::tools {
namespace {

// Two tones under a slow 3 Hz envelope, plus a little noise that keeps the quiet moments from
// being silent. The gain is applied last, before rounding.
std::vector<int16_t> Tones(size_t n, unsigned seed, double gain = 1.0) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 30.0);
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / 8000.0;
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
    const double v = envelope * (3000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                 1500 * std::sin(2 * std::numbers::pi * 1230 * t)) +
                     noise(rng);
    x[i] = int16_t(std::lround(v * gain));
  }
  return x;
}

TEST(AudioMeasureTest, IdenticalSignalsHaveZeroDistanceAtTheirDelay) {
  const std::vector<int16_t> ref = Tones(8000, 1);
  // Puts 137 zero samples ahead of the reference, which is the delay the search must find.
  std::vector<int16_t> late(137, 0);
  late.insert(late.end(), ref.begin(), ref.end());
  const LsdResult at_zero = LogSpectralDistance(ref, ref, 0);
  EXPECT_EQ(at_zero.lsd_db, 0.0);
  EXPECT_EQ(at_zero.frames, 61);  // (8000 - 256) / 128 + 1, all loud enough
  const LsdResult best = BestAlignedLsd(ref, late, 1000);
  EXPECT_EQ(best.delay, 137);
  EXPECT_NEAR(best.lsd_db, 0.0, 1e-9);
  EXPECT_GT(LogSpectralDistance(ref, late, 0).lsd_db, 1.0);
}

TEST(AudioMeasureTest, GainChangeGivesItsDecibels) {
  // A gain of 2 is 6.02 dB in every bin where the +1 floor is negligible.
  const std::vector<int16_t> ref = Tones(4000, 2);
  // The same seed repeats the noise too, so gain and rounding are all that differ.
  const std::vector<int16_t> loud = Tones(4000, 2, 2.0);
  const LsdResult r = LogSpectralDistance(ref, loud, 0);
  EXPECT_NEAR(r.lsd_db, 20 * std::log10(2.0), 0.2);
}

TEST(AudioMeasureTest, QuietFramesAndShortInputs) {
  // Half silence: the silent frames of the reference are left out.
  std::vector<int16_t> ref = Tones(4096, 3);
  std::fill(ref.begin(), ref.begin() + 2048, int16_t{0});
  const LsdResult r = LogSpectralDistance(ref, ref, 0);
  // Of the 31 frames, number 15 spans samples 1920 to 2175 and is the first to reach past the
  // silence at 2048, leaving 31 - 15 = 16.
  EXPECT_EQ(r.frames, 16);  // the frames starting at 1920 and later
  const std::vector<int16_t> tiny(100, 5);
  // 100 samples do not fill one 256-sample frame.
  EXPECT_EQ(LogSpectralDistance(tiny, tiny, 0).frames, 0);
  EXPECT_EQ(BestAlignedLsd(ref, tiny, 10).frames, 0);
}

TEST(AudioMeasureTest, LevelsAndCorrelation) {
  const std::vector<int16_t> x = {0, 0, 3, 4};
  const std::vector<double> levels = FrameLevelsDb(x, 2);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_DOUBLE_EQ(levels[0], 0.0);
  // 3 and 4 give 9 + 16 + 1 = 26.
  EXPECT_DOUBLE_EQ(levels[1], 10 * std::log10(26.0));
  const std::vector<double> a = {1, 2, 3, 4}, b = {2, 4, 6, 8, 100}, c = {4, 3, 2, 1};
  // The fifth value of b lies beyond the shorter input and must not count.
  EXPECT_DOUBLE_EQ(Correlation(a, b), 1.0);
  EXPECT_DOUBLE_EQ(Correlation(a, c), -1.0);
  EXPECT_EQ(Correlation(a, std::vector<double>{5, 5, 5}), 0.0);
}

}  // namespace
}  // namespace plenar::tools
