#include "player/codecs/speech/lr24_encoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/dsp/fft.h"
#include "player/codecs/dsp/lpc.h"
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

// Voices whose period lies on a level of the pitch grid (here 82 samples down to 19: 97
// to 420 Hz) are coded at that level, not merely at the level nearest to the refined
// estimate, and fully voiced; noise keeps the little voicing it reads in nearly every frame
// (lifted, it would decode as a buzz).
TEST_F(Lr24EncoderTest, CodedPitchAndVoicingOfVoicesAndNoise) {
  for (int index = 100; index <= 247; index += 3) {
    SCOPED_TRACE(index);
    LR24_CloseEncoder(&encoder_);
    ASSERT_EQ(LR24_OpenEncoder(&encoder_), 0);
    const std::vector<int16_t> vowel =
        Vowel(kLr24FrameSamples * 12, 8000.0 / LR24_PitchOfIndex(index));
    for (int f = 0; f < 12; ++f) {
      Encode(vowel.data() + f * kLr24FrameSamples);
      if (f < 4) continue;  // the analysis window still reaches back before the vowel
      EXPECT_EQ(encoder_->quantState->pitchIndex, index) << f;
      EXPECT_EQ(encoder_->quantState->voicingIndex, 15) << f;
    }
  }
  LR24_CloseEncoder(&encoder_);
  ASSERT_EQ(LR24_OpenEncoder(&encoder_), 0);
  const std::vector<int16_t> noise = Noise(kLr24FrameSamples * 40, 700.0);
  int buzzing = 0;
  for (int f = 0; f < 40; ++f) {
    Encode(noise.data() + f * kLr24FrameSamples);
    buzzing += f >= 4 && encoder_->quantState->voicingIndex > 4;
  }
  EXPECT_LE(buzzing, 3);
}

TEST(Lr24VoicingTest, LiftSparesHardlyVoicedFrames) {
  const struct {
    float analysed, coded;
  } cases[] = {{0.0f, 0.0f}, {0.1f, 0.1f}, {0.2f, 0.6f}, {0.5f, 0.9f}, {0.8f, 1.0f}, {1.0f, 1.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(LR24_LiftVoicing(c.analysed), c.coded) << c.analysed;
}

// The envelope's level in dB over 100..3800 Hz, finer than the search judges it.
std::vector<double> EnvelopeDb(const float* lsf) {
  float a[kLr24Order + 1];
  LsfToLpc(lsf, kLr24Order, 1.0f / 8000.0f, a);
  std::vector<double> db;
  for (double hz = 100.0; hz <= 3800.0; hz += 10.0) {
    const double w = 2.0 * std::numbers::pi * hz / 8000.0;
    double re = 0.0, im = 0.0;
    for (int k = 0; k <= kLr24Order; ++k) {
      re += a[k] * std::cos(w * k);
      im -= a[k] * std::sin(w * k);
    }
    db.push_back(-10.0 * std::log10(re * re + im * im));
  }
  return db;
}

double RmsDb(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / double(a.size()));
}

// The LSF search keeps indices the decoder reads back to the LSFs and LPC the encoder
// goes on with, and its envelope is never further from the analysed one than the
// closed-loop quantiser's; over envelopes of vowels, crowded formants and a top pushed
// against the band's end it comes nearer in sum.
TEST_F(Lr24EncoderTest, LsfSearchIsDecodableAndNeverWorse) {
  const float cases[][kLr24Order] = {{250, 420, 700, 1100, 1500, 2100, 2500, 2900, 3300, 3600},
                                     {300, 330, 900, 960, 1800, 1850, 2600, 2650, 3400, 3450},
                                     {150, 500, 650, 1400, 1700, 2300, 2800, 3100, 3500, 3800},
                                     {363, 727, 1090, 1454, 1818, 2181, 2545, 2909, 3272, 3636},
                                     {500, 560, 1200, 1300, 2000, 2400, 3000, 3700, 3850, 3950}};
  LR24QuantRecord* q = encoder_->quantState;
  double closed_sum = 0.0, searched_sum = 0.0;
  for (const auto& lsf : cases) {
    SCOPED_TRACE(lsf[0]);
    LR24Params p{};
    LsfToLpc(lsf, kLr24Order, 1.0f / 8000.0f, p.lpc);
    float target[kLr24Order + 1];
    std::copy_n(p.lpc, kLr24Order + 1, target);
    LR24_Quantise(q, &p);
    float closed[kLr24Order];
    LR24_DequantiseLsf(q->lsfIndex, closed);
    LR24_SearchLsf(target, q, &p);
    float decoded[kLr24Order], lpc[kLr24Order + 1];
    for (int k = 0; k < kLr24Order; ++k) {
      ASSERT_GE(q->lsfIndex[k], 0);
      ASSERT_LE(q->lsfIndex[k], q->lsfMaxIndex[k]);
    }
    LR24_DequantiseLsf(q->lsfIndex, decoded);
    LsfToLpc(decoded, kLr24Order, 1.0f / 8000.0f, lpc);
    for (int k = 0; k < kLr24Order; ++k) EXPECT_EQ(p.lsf[k], decoded[k]) << k;
    for (int k = 0; k <= kLr24Order; ++k) EXPECT_EQ(p.lpc[k], lpc[k]) << k;
    const std::vector<double> want = EnvelopeDb(lsf);
    const double closed_db = RmsDb(EnvelopeDb(closed), want);
    const double searched_db = RmsDb(EnvelopeDb(decoded), want);
    EXPECT_LE(searched_db, closed_db + 0.05);
    closed_sum += closed_db;
    searched_sum += searched_db;
  }
  EXPECT_LT(searched_sum, closed_sum);
}

}  // namespace
}  // namespace plenar
