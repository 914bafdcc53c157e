#include "player/codecs/speech/lr24_encoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/dsp/fft.h"
#include "player/codecs/speech/speech_codec.h"
#include "player/codecs/speech/speech_registry.h"

namespace plenar {
namespace {

// Harmonics of f0 (125 Hz: a period of 64 samples) under a two-formant envelope (500 and
// 1500 Hz).
std::vector<int16_t> Vowel(int samples, double f0 = 125.0, double scale = 3000.0) {
  std::vector<int16_t> x(samples);
  for (int n = 0; n < samples; ++n) {
    double v = 0.0;
    for (int h = 1; h * f0 < 3800; ++h) {
      const double f = h * f0;
      const double envelope = 1.0 / (1.0 + std::pow((f - 500.0) / 150.0, 2)) +
                              0.5 / (1.0 + std::pow((f - 1500.0) / 200.0, 2)) + 0.02;
      v += envelope * std::sin(2 * std::numbers::pi * f * n / 8000.0 + 0.3 * h);
    }
    x[n] = int16_t(std::lround(scale * v));
  }
  return x;
}

class Lr24EncoderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LR24_OpenEncoder(&encoder_), 0);
    buffer_ = SpeechStreamBuffer{pcm_, 0, ring_, sizeof(ring_), 0, 0, 0, 0};
  }
  void TearDown() override { LR24_CloseEncoder(&encoder_); }

  LR24EncoderState& State() { return *static_cast<LR24EncoderState*>(encoder_->state); }

  void Encode(const int16_t* samples) {
    std::copy(samples, samples + kLr24FrameSamples, pcm_);
    ASSERT_EQ(LR24_Encode(encoder_, &buffer_), 0);
    buffer_.readIndex = buffer_.writeIndex;
    buffer_.readBit = buffer_.writeBit;
  }

  float Value(const char* name) {
    float v = 0.0f;
    EXPECT_EQ(ReadValue(FindValue(encoder_->registry->lists, name), &v), 0) << name;
    return v;
  }

  SpeechCodecHandle* encoder_ = nullptr;
  int16_t pcm_[kLr24FrameSamples] = {};
  uint8_t ring_[32] = {};
  SpeechStreamBuffer buffer_;
};

TEST_F(Lr24EncoderTest, SilenceIsUnvoicedAtTheLongestPitchAndLowestEnergy) {
  const int16_t zeros[kLr24FrameSamples] = {};
  for (int f = 0; f < 8; ++f) {
    Encode(zeros);
    EXPECT_EQ(Value("pv"), 0.0f);
    EXPECT_EQ(Value("pitch"), 125.0f);
    EXPECT_EQ(encoder_->quantState->energyIndex, 0);
    EXPECT_EQ(encoder_->quantState->voicingIndex, 0);
    EXPECT_EQ(encoder_->quantState->pitchIndex, 0);
  }
}

TEST_F(Lr24EncoderTest, StartsFromTheInitialLagAndDetectorLevels) {
  const LR24PitchTracker& t = State().pitchTracker;
  EXPECT_EQ(t.previousLag, 40);
  EXPECT_EQ(t.lag, 40.0f);
  EXPECT_EQ(t.score, -1.0f);
  EXPECT_EQ(t.previousScores[0], -1.0f);
  EXPECT_EQ(t.vad.level, 50.0f);
  EXPECT_EQ(t.vad.speechLevel, 70.0f);
  EXPECT_EQ(t.vad.noiseLevel, 50.0f);
  EXPECT_EQ(t.vad.difference, 20.0f);
  EXPECT_NEAR(t.referenceLsf[9], 3636.0f, 1e-3);
  // Quiet noise does not move the noise level during the first five frames: only the
  // rule that keeps it within 15 dB of the speech level applies later.
  std::vector<int16_t> noise(kLr24FrameSamples * 6);
  uint32_t seed = 7;
  for (int16_t& s : noise) {
    seed = seed * 1664525u + 1013904223u;
    s = int16_t(int(seed >> 24) - 128);
  }
  for (int f = 0; f < 5; ++f) {
    Encode(noise.data() + f * kLr24FrameSamples);
    EXPECT_EQ(State().pitchTracker.vad.noiseLevel, 50.0f) << f;
  }
  Encode(noise.data() + 5 * kLr24FrameSamples);
  EXPECT_NE(State().pitchTracker.vad.noiseLevel, 50.0f);
}

TEST(Lr24WindowTest, LengthThresholds) {
  EXPECT_EQ(LR24_WindowLength(60.0f), 241);
  EXPECT_EQ(LR24_WindowLength(60.5f), 261);
  EXPECT_EQ(LR24_WindowLength(43.0f), 221);
  EXPECT_EQ(LR24_WindowLength(43.5f), 241);
}

TEST_F(Lr24EncoderTest, VowelGivesItsPitchAndIsVoiced) {
  const std::vector<int16_t> vowel = Vowel(kLr24FrameSamples * 20);
  for (int f = 0; f < 20; ++f) {
    Encode(vowel.data() + f * kLr24FrameSamples);
    if (f < 4) continue;  // the analysis window still reaches back before the vowel
    SCOPED_TRACE(f);
    EXPECT_NEAR(Value("pitch"), 64.0f, 1.0f);
    EXPECT_GT(Value("pv"), 0.5f);
  }
}

// Each frame of x encoded and at once decoded, one call each.
std::vector<int16_t> RoundTrip(const std::vector<int16_t>& x) {
  SpeechCodecHandle* encoder = nullptr;
  SpeechCodecHandle* decoder = nullptr;
  EXPECT_EQ(LR24_OpenEncoder(&encoder), 0);
  EXPECT_EQ(LR24_OpenDecoder(&decoder), 0);
  int16_t pcm[kLr24FrameSamples];
  uint8_t ring[16] = {};
  SpeechStreamBuffer buffer{pcm, 0, ring, sizeof(ring), 0, 0, 0, 0};
  std::vector<int16_t> out;
  for (size_t start = 0; start + kLr24FrameSamples <= x.size(); start += kLr24FrameSamples) {
    std::copy_n(x.data() + start, kLr24FrameSamples, pcm);
    EXPECT_EQ(LR24_Encode(encoder, &buffer), 0);
    EXPECT_EQ(LR24_Decode(decoder, &buffer), 0);
    out.insert(out.end(), pcm, pcm + buffer.sampleCount);
  }
  LR24_CloseEncoder(&encoder);
  LR24_CloseDecoder(&decoder);
  return out;
}

TEST(Lr24RoundTripTest, DecodedVowelHasItsFundamental) {
  constexpr int kFrames = 30;
  const std::vector<int16_t> out = RoundTrip(Vowel(kLr24FrameSamples * kFrames));
  ASSERT_EQ(out.size(), size_t(kFrames * kLr24FrameSamples));
  // The lag of the strongest normalised autocorrelation over the last ten frames.
  const int16_t* x = out.data() + out.size() - 10 * kLr24FrameSamples;
  const int n = 10 * kLr24FrameSamples - 120;
  double best = -2.0;
  int best_lag = 0;
  for (int lag = 40; lag <= 110; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (int i = 0; i < n; ++i) {
      xy += double(x[i]) * x[i + lag];
      xx += double(x[i]) * x[i];
      yy += double(x[i + lag]) * x[i + lag];
    }
    const double r = xy / std::sqrt(xx * yy + 1e-9);
    if (r > best) {
      best = r;
      best_lag = lag;
    }
  }
  EXPECT_GT(best, 0.5);
  EXPECT_NEAR(8000.0 / best_lag, 125.0, 125.0 * 0.02);
}

// White noise of a given RMS from a fixed linear congruential sequence.
std::vector<int16_t> Noise(int samples, double rms) {
  std::vector<int16_t> x(samples);
  uint32_t seed = 1;
  for (int16_t& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = int16_t(std::lround(rms * std::sqrt(3.0) * (double(seed >> 8) / double(1 << 23) - 1.0)));
  }
  return x;
}

// The decoded speech is as loud as the input, voiced or not: the energy sent is the one at
// which the decoder, with its valley attenuation, half-power noise and quantised
// envelope, renders the analysed block's power (the residual energy alone came out
// about 4 dB quiet).
TEST(Lr24RoundTripTest, DecodedLevelFollowsTheInput) {
  constexpr int kFrames = 40;
  constexpr int n = kFrames * kLr24FrameSamples;
  struct Case {
    const char* name;
    std::vector<int16_t> x;
  };
  const Case cases[] = {{"vowel 125 Hz", Vowel(n, 125.0, 1000.0)},
                        {"vowel 210 Hz", Vowel(n, 210.0, 1000.0)},
                        {"vowel 90 Hz", Vowel(n, 90.0, 1000.0)},
                        {"noise", Noise(n, 700.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> out = RoundTrip(c.x);
    ASSERT_EQ(out.size(), size_t(n));
    // The steady middle, past the codec's delay of 270 samples.
    const auto level = [](const int16_t* x, int count) {
      double sum = 0.0;
      for (int i = 0; i < count; ++i) sum += double(x[i]) * x[i];
      return 10.0 * std::log10(sum / count + 1e-9);
    };
    EXPECT_NEAR(level(out.data() + 1800 + 270, 4000), level(c.x.data() + 1800, 4000), 1.0);
  }
}

}  // namespace
}  // namespace plenar
