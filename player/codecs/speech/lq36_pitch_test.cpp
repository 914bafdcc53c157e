/*
 * Checks the pitch code against inputs whose answer is known beforehand. Synthetic harmonic
 * frames, windowed and transformed, go through the spectral search with one state carried over
 * several frames, and silence goes through it once. The sieve gets hand-built peak lists instead,
 * so its match and refinement are tested apart from the search.
 */
#include "player/codecs/speech/lq36_pitch.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/dsp/windows.h"

namespace plenar {
namespace {

constexpr int kWindow = 291;

// The pre-analysis spectrum of harmonics of `pitch` samples under a falling envelope.
std::vector<float> HarmonicSpectrum(const std::vector<float>& window, double pitch, double phase) {
  std::vector<float> x(kWindow);
  for (int n = 0; n < kWindow; ++n) {
    double v = 0.0;
    for (int h = 1; h * 8000.0 / pitch < 3800.0; ++h) {
      const double f = h / pitch;
      // A phase proportional to h only shifts the waveform in time, so frames differ in position
      // but keep their period.
      v += std::cos(2 * std::numbers::pi * f * n + phase * h) / (1.0 + h * 0.15);
    }
    x[size_t(n)] = float(1000.0 * v) * window[size_t(n)];
  }
  std::vector<float> spectrum(512 + 2);
  CentredFft(x.data(), kWindow, spectrum.data(), 9);
  return spectrum;
}

TEST(Lq36PitchTest, RootsFollowThePowerAcrossDecades) {
  for (float x : {1.0f, 0.5f, 0.1f, 0.03f, 2e-3f, 4e-4f, 5e-5f, 1e-6f}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(LQ36Root8(x), std::pow(x, 0.125f), 0.002f);
    // The quadratic is coarser than the fifth-degree polynomial behind Root8: at x = 1 it gives
    // about 0.9875, hence the wider tolerance.
    EXPECT_NEAR(LQ36Root4(x), std::pow(x, 0.25f), 0.03f);
  }
  // Below 1e-6 the value is raised to it.
  EXPECT_FLOAT_EQ(LQ36Root8(0.0f), LQ36Root8(1e-6f));
  EXPECT_FLOAT_EQ(LQ36Root4(-1.0f), LQ36Root4(1e-6f));
}

TEST(Lq36PitchTest, CombFindsThePeriodNotItsMultiplesOrSubMultiples) {
  std::vector<float> window(kWindow);
  KaiserWindow(window.data(), kWindow, 6.0f);
  for (double pitch : {24.0, 40.0, 57.0, 64.0, 90.0, 125.0, 150.0}) {
    SCOPED_TRACE(pitch);
    LQ36PitchSearch s{};
    LQ36_InitPitchSearch(&s, window.data(), kWindow);
    float found = 0.0f;
    // From the second frame on, the pitch and score stored by the previous call take part in the
    // choice.
    for (int frame = 0; frame < 4; ++frame) {
      const std::vector<float> spectrum = HarmonicSpectrum(window, pitch, 0.4 * frame);
      found = LQ36SpectralPitch(&s, spectrum.data());
    }
    EXPECT_NEAR(found, pitch, 0.04 * pitch);
    EXPECT_EQ(s.previousPitch, found);
    EXPECT_GT(s.previousScore, 0.0f);
  }
}

TEST(Lq36PitchTest, SilenceKeepsAGridPitch) {
  std::vector<float> window(kWindow);
  KaiserWindow(window.data(), kWindow, 6.0f);
  LQ36PitchSearch s{};
  LQ36_InitPitchSearch(&s, window.data(), kWindow);
  EXPECT_FLOAT_EQ(s.lobe[111], 1.0f);
  EXPECT_FLOAT_EQ(s.lobe[0], s.lobe[222]);
  const std::vector<float> zero(512 + 2, 0.0f);
  // With no power there are no peaks and each final score is 0, so the tie falls to the last kept
  // candidate.
  const float pitch = LQ36SpectralPitch(&s, zero.data());
  EXPECT_TRUE(std::isfinite(pitch));
  EXPECT_GE(pitch, 8.0f);
  EXPECT_LE(pitch, 160.0f);
}

TEST(Lq36PitchTest, SieveMeasuresHowHarmonicThePeaksAre) {
  std::vector<float> power(257, 1.0f);
  const float pitch = 64.0f, spacing = 512.0f / pitch;
  float at[20], value[20];
  for (int h = 0; h < 20; ++h) {
    // Positions must ascend, because the sieve stops at the first one above its limit. Here that
    // is 10.125 * 8 = 81 bins, so nine peaks count and the tenth, at 81.6, does not.
    at[h] = float(h + 1) * spacing * 1.02f;  // a period 2 % shorter than the guess
    value[h] = 1000.0f / float(h + 1);
  }
  float refined = 0.0f;
  const float harmonic = LQ36SieveMatch(at, value, 20, power.data(), pitch, &refined);
  EXPECT_GT(harmonic, 0.95f);
  // The target is about 62.75; returning the guess of 64 unchanged would fail.
  EXPECT_NEAR(refined, pitch / 1.02f, 0.6f);

  // Peaks at unrelated places match worse, and no peaks match nothing.
  const float scattered[20] = {3.1f,  9.7f,  13.2f, 22.9f, 25.4f, 31.0f, 38.3f,
                               44.9f, 47.2f, 55.8f, 61.1f, 66.6f, 70.2f, 77.7f,
                               83.4f, 88.0f, 95.5f, 101.3f, 104.9f, 112.6f};
  EXPECT_LT(LQ36SieveMatch(scattered, value, 20, power.data(), pitch, &refined), harmonic - 0.1f);
  EXPECT_EQ(LQ36SieveMatch(at, value, 0, power.data(), pitch, &refined), 0.0f);
  EXPECT_EQ(refined, pitch);

  // The match maps to voicing between 4.5 dB (less half the previous voicing) and 13 dB.
  EXPECT_EQ(LQ36SpectralVoicing(0.0f, 0.0f), 0.0f);
  EXPECT_EQ(LQ36SpectralVoicing(0.96f, 0.0f), 1.0f);
  const float middle = 1.0f - std::pow(10.0f, -0.875f);  // 8.75 dB
  EXPECT_NEAR(LQ36SpectralVoicing(middle, 0.0f), 0.5f, 1e-3f);
  // A previous voicing of 1 lowers the floor to 4 dB, giving 4.75 / 9, about 0.53.
  EXPECT_GT(LQ36SpectralVoicing(middle, 1.0f), LQ36SpectralVoicing(middle, 0.0f));
}

}  // namespace
}  // namespace plenar
