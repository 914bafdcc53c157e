/*
 * Drives the decoder with hand-built or generated quantiser indices instead of encoded speech. The
 * fixture packs one frame's indices into a small ring, a Decode call reads them and gives 180
 * samples or none, and the frame-done flag tells when the next frame is due. Some tests also look
 * into the decoder's state or hook a probe, and one compares a whole stream with stored PCM. The
 * resampling test needs no decoder and calls its function directly.
 */
#include "player/codecs/speech/lr24_decoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/lr24_encoder.h"
#include "player/codecs/speech/speech_codec.h"
#include "player/codecs/speech/speech_registry.h"

namespace plenar {
namespace {

struct Indices {
  int voicing, pitch, energy;
  int16_t lsf[kLr24Order];
};

// A voiced frame of moderate energy with a plausible envelope.
Indices Voiced(int pitch_index = 150) {
  return Indices{12, pitch_index, 40, {3, 5, 6, 7, 6, 7, 3, 3, 3, 3}};
}
Indices Unvoiced(int energy = 30) { return Indices{0, 0, energy, {2, 8, 8, 8, 8, 8, 4, 4, 4, 4}}; }

// Indices drawn from a fixed generator: every field over its whole range.
Indices Random(uint32_t* seed) {
  // The caller keeps the state, so a given seed repeats the same sequence. The unsigned product
  // wraps at 2^32 by definition, and the draw uses the upper 16 bits because the low bits of such
  // a generator repeat in short cycles.
  const auto next = [seed](int range) {
    *seed = *seed * 1664525u + 1013904223u;
    return int((*seed >> 16) % uint32_t(range));
  };
  // Braced initialisers run left to right, which fixes the order of the three draws; as function
  // arguments they could run in another order and change the stream.
  Indices f{next(16), next(256), next(64), {}};
  for (int k = 0; k < kLr24Order; ++k) f.lsf[k] = int16_t(next(k == 0 || k >= 6 ? 8 : 16));
  return f;
}

class Lr24DecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LR24_OpenDecoder(&decoder_), 0);
    buffer_ = SpeechStreamBuffer{pcm_, 0, ring_, sizeof(ring_), 0, 0, 0, 0};
  }
  void TearDown() override { LR24_CloseDecoder(&decoder_); }

  LR24DecoderState& State() { return *static_cast<LR24DecoderState*>(decoder_->state); }

  void Put(const Indices& f) {
    LR24QuantRecord q{};
    q.voicingIndex = uint8_t(f.voicing);
    q.pitchIndex = uint8_t(f.pitch);
    q.energyIndex = uint8_t(f.energy);
    std::copy(f.lsf, f.lsf + kLr24Order, q.lsfIndex);
    LR24_PackFrame(&q, &buffer_);
  }

  // One Decode call; appends what it produced.
  uint16_t Call(std::vector<int16_t>* out = nullptr) {
    // Each call reuses pcm_, so the samples must be copied out before the next one; a call that
    // completes no output frame appends nothing.
    EXPECT_EQ(LR24_Decode(decoder_, &buffer_), 0);
    if (out != nullptr) out->insert(out->end(), pcm_, pcm_ + buffer_.sampleCount);
    return buffer_.sampleCount;
  }

  uint8_t Done() {
    uint8_t done = 0;
    EXPECT_EQ(LR24_GetFrameDone(decoder_, &done), 0);
    return done;
  }

  // Decodes one frame in the calling order; returns the number of Decode calls.
  int DecodeFrame(const Indices& f, std::vector<int16_t>* out) {
    Put(f);
    int calls = 0;
    // One frame can need several calls when time is stretched. The limit of 16 ends the loop
    // should the flag never be set.
    do {
      Call(out);
      ++calls;
    } while (Done() == 0 && calls < 16);
    return calls;
  }

  SpeechCodecHandle* decoder_ = nullptr;
  int16_t pcm_[kLr24FrameSamples] = {};
  uint8_t ring_[64] = {};
  SpeechStreamBuffer buffer_;
};

TEST_F(Lr24DecoderTest, TimeScaleOneTwoAndHalf) {
  for (int f = 0; f < 6; ++f) {
    Put(Voiced());
    EXPECT_EQ(Call(), kLr24FrameSamples);
    EXPECT_EQ(Done(), 1);
  }
  ASSERT_EQ(LR24_SetTimeScale(decoder_, 2.0f), 0);
  for (int f = 0; f < 6; ++f) {
    Put(Voiced());
    EXPECT_EQ(Call(), kLr24FrameSamples);
    EXPECT_EQ(Done(), 0);
    EXPECT_EQ(Call(), kLr24FrameSamples);
    EXPECT_EQ(Done(), 1);
  }
  ASSERT_EQ(LR24_SetTimeScale(decoder_, 0.5f), 0);
  std::vector<uint16_t> counts;
  // At half scale frames are dropped whole: one is synthesised to 180 samples, the next is read
  // and reported done but yields none.
  for (int f = 0; f < 8; ++f) {
    Put(Voiced());
    counts.push_back(Call());
    EXPECT_EQ(Done(), 1);
    EXPECT_EQ(buffer_.readIndex, buffer_.writeIndex) << "every frame is read, kept or not";
  }
  EXPECT_EQ(counts, (std::vector<uint16_t>{180, 0, 180, 0, 180, 0, 180, 0}));
}

TEST_F(Lr24DecoderTest, TimeScaleOneAndAHalfCutsTwoSlicesOf134) {
  ASSERT_EQ(LR24_SetTimeScale(decoder_, 1.5f), 0);
  int produced = 0, calls = 0, full = 0;
  for (int f = 0; f < 40; ++f) {
    Put(f % 2 == 0 ? Voiced() : Voiced(140));
    for (int slice = 0; slice < 2; ++slice) {
      const uint16_t n = Call();
      ++calls;
      full += n == kLr24FrameSamples;
      produced += n;
      // At 1.5 a frame asks for 270 samples in two slices; 134 rather than 135 divides evenly into
      // two blocks of 67.
      EXPECT_EQ(State().sub.sliceLength, 134);
      EXPECT_EQ(State().sub.blocks, 2);
      EXPECT_EQ(Done(), slice == 1 ? 1 : 0);
    }
  }
  // 80 slices of 134 samples: 10720 samples, 59 whole frames out of 80 calls.
  EXPECT_EQ(full, 80 * 134 / 180);
  // Holds only if each call gave 180 samples or none. The last 10720 - 10620 = 100 samples stay in
  // the decoder.
  EXPECT_EQ(produced, full * kLr24FrameSamples);
  EXPECT_EQ(calls, 80);
}

// Records the amplitudes of each frame as synthesis sees them.
struct AmplitudeLog {
  SpeechListNode* amplitudes;
  std::vector<float> first;
  // The user word carries the log's address, so the log must outlive the last decode that fires
  // the probe.
  static void Fire(uintptr_t user, SpeechListNode*) {
    auto* log = reinterpret_cast<AmplitudeLog*>(user);
    float a[kLr24MaxHarmonics];
    ReadValue(log->amplitudes, a);
    log->first.push_back(a[0]);
  }
};

TEST_F(Lr24DecoderTest, ResetHistoryGivesAComfortFrameThenFadesIn) {
  for (int f = 0; f < 3; ++f) DecodeFrame(Voiced(), nullptr);
  SpeechRegistryLists* lists = decoder_->registry->lists;
  AmplitudeLog log{FindValue(lists, "amplitudes"), {}};
  SpeechListNode* cb =
      AddCallback(lists, "log", AmplitudeLog::Fire, nullptr, reinterpret_cast<uintptr_t>(&log));
  // Connected after the three warm-up frames, so the log's first entry is the comfort frame.
  ASSERT_EQ(Connect(FindProbe(lists, "pre decode"), cb, 1), 0);

  ASSERT_EQ(LR24_ResetHistory(decoder_), 0);
  Put(Voiced());
  const uint16_t read_before = buffer_.readIndex;
  EXPECT_EQ(Call(), kLr24FrameSamples);
  EXPECT_EQ(buffer_.readIndex, read_before) << "the comfort frame reads nothing";
  EXPECT_EQ(State().params.pitch, 125.0f);
  EXPECT_EQ(State().params.voicing, 0.0f);
  // A pitch of 125 has 62 harmonics, at indices 0 to 61, so index 62 is the first that must be
  // empty.
  EXPECT_EQ(State().params.amplitudes[62], 0.0f);
  // The energy is spread flat over the 62 harmonics, each of amplitude a carrying a * a / 2.
  const float comfort = std::sqrt(2.0f * State().history.backgroundEnergy / 62.0f);
  // The first call reads the frame that the comfort frame left in the ring; the three later frames
  // are put in one at a time.
  for (int f = 0; f < 4; ++f) {
    Call();
    if (f < 3) Put(Voiced());
  }
  ASSERT_EQ(log.first.size(), 5u);
  EXPECT_FLOAT_EQ(log.first[0], comfort);
  // The four frames are identical, so the last one gives the full level against which the steps of
  // 1/3, 2/3 and 1 are measured.
  const float full = log.first[4];
  EXPECT_FLOAT_EQ(log.first[1], full / 3.0f);
  EXPECT_FLOAT_EQ(log.first[2], full * 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(log.first[3], full);
}

TEST_F(Lr24DecoderTest, BackgroundFallsAtOnceAndRisesAtMostOnePercent) {
  EXPECT_EQ(State().history.backgroundEnergy, 500.0f);
  DecodeFrame(Unvoiced(5), nullptr);
  const float quiet = LR24_EnergyOfIndex(5);
  ASSERT_LT(quiet, 500.0f);
  EXPECT_EQ(State().history.backgroundEnergy, quiet);
  float expected = quiet;
  for (int f = 0; f < 5; ++f) {
    DecodeFrame(Unvoiced(50), nullptr);
    expected *= 1.01f;
    EXPECT_FLOAT_EQ(State().history.backgroundEnergy, expected);
  }
  // Voiced frames leave it alone.
  DecodeFrame(Voiced(), nullptr);
  EXPECT_FLOAT_EQ(State().history.backgroundEnergy, expected);
}

// The golden output was made by this decoder from the same stream; other compilers may
// round differently, so the match is by signal-to-noise ratio.
TEST_F(Lr24DecoderTest, FixedStreamMatchesGoldenPcm) {
  std::vector<int16_t> out;
  uint32_t seed = 12345;
  for (int f = 0; f < 40; ++f) DecodeFrame(f % 10 < 7 ? Voiced(100 + 5 * f) : Random(&seed), &out);
  ASSERT_EQ(out.size(), 40u * kLr24FrameSamples);
  for (int16_t s : out) ASSERT_LE(std::abs(s), 32000);
  std::string path = KVX_SPEECH_TESTDATA;
  path += "/lr24_golden.raw";
  // With the variable set, this run's output replaces the file and is then read back, so such a
  // run compares the decoder with itself.
  if (std::getenv("KVX_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 2));
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  // The parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), out.size() * 2);
  double signal = 0.0, noise = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    int16_t g;
    std::memcpy(&g, bytes.data() + 2 * i, 2);
    signal += double(g) * g;
    noise += double(g - out[i]) * (g - out[i]);
  }
  ASSERT_GT(signal, 0.0);
  // 50 dB allows a noise energy of 1/100000 of the signal's; the floor of 1e-9 avoids a division
  // by zero on an exact match.
  EXPECT_GT(10.0 * std::log10(signal / std::max(noise, 1e-9)), 50.0);
}

TEST(Lr24ResampleTest, HarmonicsOfAnotherPeriod) {
  float in[kLr24MaxHarmonics] = {};
  for (int i = 0; i < 10; ++i) in[i] = float(i + 1);
  float out[kLr24MaxHarmonics];
  // Half the period: every second source harmonic.
  LR24_ResampleAmplitudes(in, 100.0f, 50.0f, 5, out);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[4], 10.0f);
  EXPECT_EQ(out[5], 0.0f);
  // Twice the period: below the first harmonic the value rises from 0.
  LR24_ResampleAmplitudes(in, 50.0f, 100.0f, 4, out);
  // Harmonic 1 of period 100 lies at half the frequency of the source's first, between 0 and 1,
  // hence 0.5; harmonic 3 lies at 1.5.
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  EXPECT_FLOAT_EQ(out[2], 1.5f);
  LR24_ResampleAmplitudes(in, 80.0f, 80.0f, 3, out);
  EXPECT_EQ(out[2], 3.0f);
  EXPECT_EQ(out[3], 0.0f);
}

}  // namespace
}  // namespace plenar
