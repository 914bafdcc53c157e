#include "player/codecs/speech/lq36_encoder.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/lq36_codec.h"
#include "player/codecs/speech/lq36_format.h"

namespace plenar {
namespace {

// Harmonics of f0 under a formant envelope around 700 Hz; the fundamental may glide up by
// a share of itself over the whole signal, and the voice may fall to 5 % for 150 ms in
// every 300 ms.
std::vector<int16_t> Voice(int frames, double f0, double glide, bool gated) {
  std::vector<int16_t> x(size_t(frames) * 160);
  double phase = 0.0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double fundamental = f0 * (1.0 + glide * double(n) / double(x.size()));
    phase += 2 * std::numbers::pi * fundamental / 8000.0;
    double v = 0.0;
    for (int h = 1; h * fundamental < 3800; ++h) {
      const double f = h * fundamental;
      const double gain = 1.0 / (1.0 + std::pow((f - 700.0) / 300.0, 2.0)) + 0.05;
      v += gain * std::cos(h * phase + 0.3 * h);
    }
    const double level = gated && n % 2400 >= 1200 ? 0.05 : 1.0;
    x[n] = int16_t(std::lround(3000.0 * v * level));
  }
  return x;
}

// Harmonics of 125 Hz (a period of 64 samples).
std::vector<int16_t> Vowel(int frames) { return Voice(frames, 125.0, 0.0, false); }

struct Coded {
  std::vector<uint8_t> bytes;
  std::vector<LQ36Analysis> analyses;
};

Coded Encode(uint16_t (*open)(SpeechCodecHandle**),
             uint16_t (*encode)(SpeechCodecHandle*, SpeechStreamBuffer*),
             const std::vector<int16_t>& x, size_t layer_bytes) {
  Coded out;
  SpeechCodecHandle* h = nullptr;
  EXPECT_EQ(open(&h), 0);
  std::vector<uint8_t> ring(x.size() / 160 * 16 + 1);
  int16_t pcm[160];
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, 0, 0};
  for (size_t f = 0; f < x.size() / 160; ++f) {
    std::copy_n(x.data() + f * 160, 160, pcm);
    const uint16_t before = b.writeIndex;
    EXPECT_EQ(encode(h, &b), 0);
    EXPECT_EQ(size_t(b.writeIndex - before), layer_bytes);
  }
  out.bytes.assign(ring.begin(), ring.begin() + b.writeIndex);
  LQ36_CloseEncoder(&h);
  return out;
}

// The two-layer decoder's output of a coded stream, one call a frame.
std::vector<double> DecodeWide(const Coded& c, int frames) {
  std::vector<double> y;
  SpeechCodecHandle* h = nullptr;
  EXPECT_EQ(LQ36W_OpenDecoder(&h), 0);
  std::vector<uint8_t> ring(c.bytes);
  const uint16_t filled = uint16_t(ring.size());
  ring.push_back(0);
  int16_t pcm[160];
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, filled, 0};
  for (int f = 0; f < frames; ++f) {
    EXPECT_EQ(LQ36W_Decode(h, &b), 0);
    y.insert(y.end(), pcm, pcm + b.sampleCount);
  }
  LQ36_CloseDecoder(&h);
  return y;
}

TEST(Lq36EncoderTest, VowelGivesItsPitchAndVoicing) {
  LQ36EncoderState e{};
  SpeechCodecRegistry* registry = CreateRegistry();
  ASSERT_TRUE(LQ36_InitEncoder(&e, 3, registry));
  const auto x = Vowel(12);
  LQ36Analysis a{};
  for (int f = 0; f < 12; ++f) LQ36_Analyse(&e, x.data() + f * 160, &a);
  EXPECT_NEAR(a.params.end.pitch, 64.0f, 1.0f);
  EXPECT_GT(a.params.end.voicing, 0.5f);
  EXPECT_NEAR(a.params.mid.pitch, 64.0f, 1.0f);
  EXPECT_GT(e.energy, 0.0f);
  // The track holds the pitch, more confident with every frame.
  EXPECT_NEAR(e.trackPitch, 64.0f, 1.0f);
  EXPECT_GT(e.trackConfidence, 10.0f);
  EXPECT_NEAR(e.pitchSearch.previousPitch, 64.0f, 2.0f);
  DestroyRegistry(registry);
}

// A voice at 160 Hz (a period of 50 samples) that after 15 frames turns creaky: the odd
// harmonics of 80 Hz rise to 0.4 of the even ones, so that the spectrum's best comb lies
// at the doubled period. The steady track and envelope halve it back.
TEST(Lq36EncoderTest, TrackHalvesADoubledPeriod) {
  std::vector<int16_t> x(size_t(24) * 160);
  for (size_t n = 0; n < x.size(); ++n) {
    double v = 0.0;
    for (int h = 1; h * 80 < 3800; ++h) {
      const double f = h * 80.0;
      double gain = 1.0 / (1.0 + std::pow((f - 700.0) / 300.0, 2.0)) + 0.05;
      if (h % 2 == 1) gain *= n >= 15 * 160 ? 0.4 : 0.0;
      v += gain * std::cos(2 * std::numbers::pi * f * double(n) / 8000.0 + 0.3 * h);
    }
    x[n] = int16_t(std::lround(3000.0 * v));
  }
  LQ36EncoderState e{};
  SpeechCodecRegistry* registry = CreateRegistry();
  ASSERT_TRUE(LQ36_InitEncoder(&e, 3, registry));
  uint8_t bytes[20];
  int16_t pcm[160];
  for (int f = 0; f < 24; ++f) {
    LQ36Analysis a{};
    LQ36_Analyse(&e, x.data() + f * 160, &a);
    SpeechStreamBuffer ring{pcm, 0, bytes, 20, 0, 0, 0, 0};
    LQ36_QuantiseAndPack(&e, a, &ring);
    if (f >= 17) {
      SCOPED_TRACE(f);
      EXPECT_NEAR(e.pitchSearch.previousPitch, 100.0f, 3.0f);
      EXPECT_NEAR(a.params.end.pitch, 50.0f, 1.0f);
      EXPECT_NEAR(a.params.mid.pitch, 50.0f, 1.0f);
    }
  }
  DestroyRegistry(registry);
}

TEST(Lq36EncoderTest, VowelDecodesAtItsFundamental) {
  const auto x = Vowel(30);
  const std::vector<double> y = DecodeWide(Encode(LQ36W_OpenEncoder, LQ36W_Encode, x, 16), 30);
  ASSERT_EQ(y.size(), 30u * 160);
  // The autocorrelation of the last half second peaks at one period.
  const int start = int(y.size()) - 4000;
  int best = 0;
  double best_value = -1e30;
  for (int lag = 40; lag <= 100; ++lag) {
    double v = 0.0;
    for (int n = start; n + lag < int(y.size()); ++n) v += double(y[n]) * y[n + lag];
    if (v > best_value) {
      best_value = v;
      best = lag;
    }
  }
  EXPECT_NEAR(8000.0 / best, 125.0, 2.5);
}

// White noise of a given RMS from a fixed linear congruential sequence.
std::vector<int16_t> Noise(int frames, double rms) {
  std::vector<int16_t> x(size_t(frames) * 160);
  uint32_t seed = 1;
  for (int16_t& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = int16_t(std::lround(rms * std::sqrt(3.0) * (double(seed >> 8) / double(1 << 23) - 1.0)));
  }
  return x;
}

double LevelDb(const std::vector<double>& y, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t n = from; n < to; ++n) sum += y[n] * y[n];
  return 10.0 * std::log10(sum / double(to - from) + 1e-9);
}

// The decoded speech is as loud as the input, whatever the voice, in either mode: the
// gain is chosen by the power the decoder renders from the quantised angles, formant
// emphasis and noise included, not taken from the fit (recorded voices came out 2.6 dB
// quiet).
TEST(Lq36EncoderTest, DecodedLevelFollowsTheInput) {
  struct Case {
    const char* name;
    std::vector<int16_t> x;
  };
  const Case cases[] = {{"vowel 125 Hz", Voice(40, 125.0, 0.0, false)},
                        {"voice 210 Hz", Voice(40, 210.0, 0.0, false)},
                        {"voice 90 Hz gliding", Voice(40, 90.0, 0.2, false)},
                        {"noise", Noise(40, 2000.0)}};
  for (const Case& c : cases) {
    for (int layers = 1; layers <= 2; ++layers) {
      SCOPED_TRACE(std::string(c.name) + (layers == 1 ? " 3200" : " 6400"));
      const Coded coded = layers == 1 ? Encode(LQ36B_OpenEncoder, LQ36B_Encode, c.x, 8)
                                      : Encode(LQ36W_OpenEncoder, LQ36W_Encode, c.x, 16);
      const std::vector<double> y = DecodeWide(coded, 40);
      ASSERT_EQ(y.size(), 40u * 160);
      const std::vector<double> x(c.x.begin(), c.x.end());
      EXPECT_NEAR(LevelDb(y, 1000 + 146, 6000 + 146), LevelDb(x, 1000, 6000), 1.0);
    }
  }
}

// The phases the enhancement layer carries put each harmonic where the input had it: the
// mid point's 80 samples before the end point's, both at the codec's delay of 146 samples
// (the analysis 145 samples back, the end point rendered at the end of the frame), also
// when the pitch glides and when onsets move the main analysis window.
TEST(Lq36EncoderTest, TwoLayersKeepTheWaveformAtTheCodecsDelay) {
  struct Case {
    double f0, glide;
    bool gated;
  };
  for (const Case& c : {Case{125.0, 0.0, false}, Case{100.0, 0.0, false}, Case{110.0, 0.3, false},
                        Case{110.0, 0.0, true}}) {
    SCOPED_TRACE(c.f0);
    const auto x = Voice(40, c.f0, c.glide, c.gated);
    const std::vector<double> y = DecodeWide(Encode(LQ36W_OpenEncoder, LQ36W_Encode, x, 16), 40);
    ASSERT_EQ(y.size(), 40u * 160);
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t n = 2000; n < 5500; ++n) {
      xy += double(x[n]) * y[n + 146];
      xx += double(x[n]) * x[n];
      yy += y[n + 146] * y[n + 146];
    }
    EXPECT_GT(xy / std::sqrt(xx * yy), 0.9);
  }
}

TEST(Lq36EncoderTest, LayersAndSilence) {
  const auto x = Vowel(10);
  const Coded base = Encode(LQ36B_OpenEncoder, LQ36B_Encode, x, 8);
  const Coded wide = Encode(LQ36W_OpenEncoder, LQ36W_Encode, x, 16);
  ASSERT_EQ(wide.bytes.size(), 2 * base.bytes.size());
  // The two-layer encoder's base layers are the base encoder's stream.
  for (size_t f = 0; f < base.bytes.size() / 8; ++f) {
    for (int i = 0; i < 8; ++i) {
      const uint8_t w = wide.bytes[f * 16 + i];
      EXPECT_EQ(i == 7 ? uint8_t(w & 0x7F) : w, base.bytes[f * 8 + i]) << f << " " << i;
    }
    EXPECT_EQ(wide.bytes[f * 16 + 7] & 0x80, 0x80);
    EXPECT_EQ(wide.bytes[f * 16 + 15] & 0x80, 0);
  }
  // Silence: the lowest gain and no voicing.
  const std::vector<int16_t> silence(1600, 0);
  const Coded quiet = Encode(LQ36B_OpenEncoder, LQ36B_Encode, silence, 8);
  for (size_t f = 1; f < quiet.bytes.size() / 8; ++f) {
    const LQ36BaseFields fields = LQ36UnpackBase(quiet.bytes.data() + f * 8);
    EXPECT_EQ(fields.gain, 0) << f;
    EXPECT_EQ(fields.voicing & 7, 0) << f;
  }
  // A two-layer encoder set to the base layer writes 8 bytes a frame.
  SpeechCodecHandle* h = nullptr;
  ASSERT_EQ(LQ36W_OpenEncoder(&h), 0);
  ASSERT_EQ(LQ36_SetLayers(h, 1), 0);
  uint8_t ring[20] = {};
  int16_t pcm[160] = {};
  SpeechStreamBuffer b{pcm, 0, ring, 20, 0, 0, 0, 0};
  ASSERT_EQ(LQ36W_Encode(h, &b), 0);
  EXPECT_EQ(b.writeIndex, 8);
  EXPECT_EQ(ring[7] & 0x80, 0);
  LQ36_CloseEncoder(&h);
}

TEST(Lq36EncoderTest, AlignmentFindsAClick) {
  LQ36AlignmentDetector d{};
  float x[161];
  for (int i = 0; i < 161; ++i) x[i] = i % 2 == 0 ? 20.0f : -20.0f;  // a quiet hum
  EXPECT_EQ(LQ36DetectEvent(&d, x), 0);
  x[100] = 8000.0f;
  x[101] = 6000.0f;
  EXPECT_EQ(LQ36DetectEvent(&d, x), 100);
  // The window moves towards the event, by at most 40 samples.
  EXPECT_EQ(LQ36AlignmentShift(0, 161), 0);
  EXPECT_EQ(LQ36AlignmentShift(40, 161), -33);
  EXPECT_EQ(LQ36AlignmentShift(100, 161), 40);
  EXPECT_EQ(LQ36AlignmentShift(150, 261), 2);
}

// Voices whose period lies on a level of the pitch grid (here 100 samples down to 12: 80
// to 660 Hz) are coded at that level: the
// level is the one whose harmonics meet the spectrum's, not merely the nearest to an
// estimate. Voiced frames are coded more voiced than the analysis found them; noise
// keeps the little voicing it reads in nearly every frame (lifted, it would decode as a
// buzz).
TEST(Lq36EncoderTest, CodedPitchAndVoicingOfVoicesAndNoise) {
  for (int index = 40; index <= 220; index += 10) {
    SCOPED_TRACE(index);
    const Coded coded = Encode(LQ36B_OpenEncoder, LQ36B_Encode,
                               Voice(16, 8000.0 / LQ36PitchOfIndex(index), 0.0, false), 8);
    for (size_t f = 6; f < 16; ++f) {
      const LQ36BaseFields base = LQ36UnpackBase(coded.bytes.data() + f * 8);
      EXPECT_EQ(base.pitch, index) << f;
      EXPECT_GE(base.voicing & 7, 5) << f;
    }
  }
  const Coded noise = Encode(LQ36B_OpenEncoder, LQ36B_Encode, Noise(40, 2000.0), 8);
  int buzzing = 0;
  for (size_t f = 6; f < 40; ++f)
    buzzing += (LQ36UnpackBase(noise.bytes.data() + f * 8).voicing & 7) > 2;
  EXPECT_LE(buzzing, 3);
}

// The encoder judges its candidates on a copy of a receiver's base decoder: after every
// frame, in either mode and whether the voice holds, fades or is noise, the output it
// kept is the last output of a base decoder fed the same stream frame by frame (a copy
// left behind by one frame, or fed a candidate that was not sent, would judge the next
// frames against the wrong past).
TEST(Lq36EncoderTest, MirroredDecoderFollowsTheReceiver) {
  struct Case {
    const char* name;
    std::vector<int16_t> x;
  };
  const Case cases[] = {{"voice 140 Hz gliding", Voice(30, 140.0, 0.3, false)},
                        {"gated voice", Voice(30, 110.0, 0.0, true)},
                        {"noise", Noise(30, 2000.0)}};
  for (const Case& c : cases) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (wide ? " 6400" : " 3200"));
      SpeechCodecHandle* encoder = nullptr;
      SpeechCodecHandle* decoder = nullptr;
      ASSERT_EQ((wide ? LQ36W_OpenEncoder : LQ36B_OpenEncoder)(&encoder), 0);
      ASSERT_EQ(LQ36B_OpenDecoder(&decoder), 0);
      const auto& mirror = *static_cast<const LQ36EncoderState*>(encoder->state);
      uint8_t ring[64] = {};
      int16_t in[160], out[160];
      SpeechStreamBuffer coded{in, 0, ring, uint16_t(sizeof(ring)), 0, 0, 0, 0};
      for (size_t f = 0; f < c.x.size() / 160; ++f) {
        std::copy_n(c.x.data() + f * 160, 160, in);
        ASSERT_EQ((wide ? LQ36W_Encode : LQ36B_Encode)(encoder, &coded), 0);
        coded.pcm = out;
        ASSERT_EQ(LQ36B_Decode(decoder, &coded), 0);
        coded.pcm = in;
        ASSERT_EQ(coded.sampleCount, 160);
        ASSERT_EQ(coded.readIndex, coded.writeIndex) << f;
        for (int i = 0; i < kLq36MirrorKept; ++i) {
          ASSERT_EQ(mirror.decoded[i], float(out[160 - kLq36MirrorKept + i])) << f << " " << i;
        }
      }
      LQ36_CloseDecoder(&decoder);
      LQ36_CloseEncoder(&encoder);
    }
  }
}

TEST(Lq36EncoderTest, VoicingLiftSparesHardlyVoicedPoints) {
  const struct {
    float analysed, coded;
  } cases[] = {{0.0f, 0.0f}, {0.1f, 0.1f}, {0.2f, 0.2f + 3.0f / 7.0f}, {0.5f, 0.5f + 3.0f / 7.0f},
               {0.8f, 1.0f}, {1.0f, 1.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(LQ36LiftVoicing(c.analysed), c.coded) << c.analysed;
}

}  // namespace
}  // namespace plenar
