/*
 * Tests the LQ36 decoder through its open, decode and close calls, and its envelope and phase fit
 * directly. MakeStream packs synthetic frames whose fields vary with the frame number, and
 * DecodeAll runs a whole stream through a fresh decoder and records the samples and the count from
 * each call. Several tests compare whole outputs, while others step the decoder by hand and read
 * its internal state through the handle.
 */
#include "player/codecs/speech/lq36_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/lq36_codec.h"

namespace plenar {
namespace {

// A stream of `frames` frames, two-layer when `wide`, with varied fields.
std::vector<uint8_t> MakeStream(int frames, bool wide) {
  // The spare byte is there because a ring filled to capacity could not be told from an empty one;
  // it is cut off again before returning.
  std::vector<uint8_t> bytes(size_t(frames) * (wide ? 16 : 8) + 1);
  int16_t pcm[1];
  SpeechStreamBuffer b{pcm, 0, bytes.data(), uint16_t(bytes.size()), 0, 0, 0, 0};
  for (int f = 0; f < frames; ++f) {
    LQ36BaseFields base{};
    // The product is taken before the remainder, so values run from 60 to 99: frame 6 gives 60 +
    // 42 % 40 = 62.
    base.pitch = uint8_t(60 + 7 * f % 40);
    base.gain = uint8_t(30 + f % 20);
    base.voicing = uint8_t(8 + (f % 3 == 0 ? 7 : 4));
    for (int i = 0; i < 12; ++i) base.envelope[i] = uint8_t((f * 5 + i * 3) % 32);
    base.continuation = wide ? 1 : 0;
    LQ36PackBase(base, &b);
    if (wide) {
      LQ36EnhancementFields enh{};
      enh.refinement[0] = uint8_t(f % 8);
      enh.refinement[1] = uint8_t((f + 3) % 8);
      for (int k = 0; k < 8; ++k) enh.phase[k] = uint8_t((f * 11 + k * 23) % 128);
      LQ36PackEnhancement(enh, &b);
    }
  }
  bytes.resize(bytes.size() - 1);
  return bytes;
}

struct Decoded {
  std::vector<int16_t> samples;
  std::vector<int> counts;  // sampleCount per call
  uint16_t status = 0;
};

// Opens, drains and closes a decoder. The open and decode functions are passed in so that the base
// and two-layer decoders share this loop. The stream is copied into a ring with one spare byte,
// and its size must fit in 16 bits.
Decoded DecodeAll(uint16_t (*open)(SpeechCodecHandle**),
                  uint16_t (*decode)(SpeechCodecHandle*, SpeechStreamBuffer*),
                  const std::vector<uint8_t>& stream, float scale) {
  Decoded out;
  SpeechCodecHandle* h = nullptr;
  EXPECT_EQ(open(&h), 0);
  EXPECT_EQ(LQ36_SetTimeScale(h, scale), 0);
  std::vector<uint8_t> ring(stream);
  ring.push_back(0);
  int16_t pcm[160];
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, uint16_t(stream.size()),
                       0};
  uint16_t count = 0, end = 0;
  uint8_t zero = 0;
  for (;;) {
    // Frames are counted only between frames. A stretched last frame has already left the ring
    // while output is still due, so the inner loop runs on until the decoder reports the frame
    // done.
    EXPECT_EQ(LQ36_CountFrames(h, &b, &count, &end, &zero), 0);
    if (count == 0) break;
    uint8_t done = 0;
    do {
      out.status = decode(h, &b);
      // This leaves only the inner loop; the same check below it ends the outer one, with the
      // failing status kept for the caller.
      if (out.status != 0) break;
      out.counts.push_back(b.sampleCount);
      out.samples.insert(out.samples.end(), pcm, pcm + b.sampleCount);
      EXPECT_EQ(LQ36_GetFrameDone(h, &done), 0);
    } while (done == 0);
    if (out.status != 0) break;
  }
  LQ36_CloseDecoder(&h);
  return out;
}

TEST(Lq36DecoderTest, TimeScalesGiveTheirSampleCounts) {
  const auto stream = MakeStream(20, true);
  struct Case {
    float scale;
    size_t samples;
    std::vector<int> first_counts;
  };
  // The count follows from 80-sample halves. At scale 0.5 a frame lasts 80 samples and renders one
  // half, so only every second call has 160 to give. At 2.0 a frame lasts 320 and takes two calls.
  const Case kCases[] = {
      {1.0f, 20 * 160, {160, 160, 160}},
      {2.0f, 40 * 160, {160, 160, 160, 160}},
      {0.5f, 10 * 160, {0, 160, 0, 160}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.scale);
    const Decoded d = DecodeAll(LQ36W_OpenDecoder, LQ36W_Decode, stream, c.scale);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.samples.size(), c.samples);
    ASSERT_GE(d.counts.size(), c.first_counts.size());
    for (size_t i = 0; i < c.first_counts.size(); ++i)
      EXPECT_EQ(d.counts[i], c.first_counts[i]) << i;
    double energy = 0;
    for (int16_t s : d.samples) energy += double(s) * s;
    EXPECT_GT(energy, 0.0);
  }
}

TEST(Lq36DecoderTest, BaseDecoderSkipsTheEnhancementLayer) {
  const auto wide = MakeStream(12, true);
  std::vector<uint8_t> base;
  // Builds the same stream without enhancement: the first 8 bytes of each 16-byte frame, with the
  // continuation flag in the top bit of the last byte cleared.
  for (size_t f = 0; f < wide.size() / 16; ++f) {
    base.insert(base.end(), wide.begin() + f * 16, wide.begin() + f * 16 + 8);
    base.back() &= 0x7F;
  }
  const Decoded from_wide = DecodeAll(LQ36B_OpenDecoder, LQ36B_Decode, wide, 1.0f);
  const Decoded from_base = DecodeAll(LQ36B_OpenDecoder, LQ36B_Decode, base, 1.0f);
  // Without the continuation flag the two-layer decoder drops to mode 1 for each frame, so it
  // should match the base decoder exactly.
  const Decoded two_layer_on_base = DecodeAll(LQ36W_OpenDecoder, LQ36W_Decode, base, 1.0f);
  EXPECT_EQ(from_wide.samples.size(), 12u * 160);
  EXPECT_EQ(from_wide.samples, from_base.samples);
  EXPECT_EQ(two_layer_on_base.samples, from_base.samples);
}

TEST(Lq36DecoderTest, PartFrameGivesNotEnoughData) {
  const auto wide = MakeStream(1, true);
  SpeechCodecHandle* h = nullptr;
  ASSERT_EQ(LQ36W_OpenDecoder(&h), 0);
  std::vector<uint8_t> ring(wide.begin(), wide.begin() + 12);
  ring.push_back(0);
  int16_t pcm[160];
  // Only 12 of the frame's 16 bytes are present. The sample count starts at 7, a value decoding
  // would not produce, to show that a refused call leaves it alone.
  SpeechStreamBuffer b{pcm, 7, ring.data(), uint16_t(ring.size()), 0, 0, 12, 0};
  EXPECT_EQ(LQ36W_Decode(h, &b), kSpeechNotEnoughData);
  EXPECT_EQ(b.sampleCount, 7);
  EXPECT_EQ(b.readIndex, 0);
  LQ36_CloseDecoder(&h);
}

TEST(Lq36DecoderTest, ComfortFrameAfterResetHistory) {
  SpeechCodecHandle* h = nullptr;
  ASSERT_EQ(LQ36B_OpenDecoder(&h), 0);
  ASSERT_EQ(LQ36_ResetHistory(h), 0);
  uint8_t ring[9] = {};
  int16_t pcm[160];
  SpeechStreamBuffer b{pcm, 0, ring, 9, 0, 0, 0, 0};  // empty: the comfort frame reads nothing
  // At scale 1 the comfort frame finishes within this call, so the next one goes back to reading
  // frames and finds none.
  EXPECT_EQ(LQ36B_Decode(h, &b), 0);
  EXPECT_EQ(b.sampleCount, 160);
  EXPECT_EQ(LQ36B_Decode(h, &b), kSpeechNotEnoughData);  // back to the ring
  // The level is that of the comfort frame, whose buffer the caller may since have freed.
  double energy = 0.0;
  for (int16_t s : pcm) energy += double(s) * s;
  b.pcm = nullptr;
  int16_t level = 0;
  ASSERT_EQ(LQ36_GetLevel(h, &level), 0);
  EXPECT_EQ(level, int16_t(std::log10(float(energy / 160.0) + 1.0f) * 28.333334f));
  LQ36_CloseDecoder(&h);
}

TEST(Lq36DecoderTest, PhaseFitRecoversSlopeAndOffset) {
  const float slope = 0.7f, offset = -1.1f;
  float psi[8], level[8], r[8];
  for (int k = 0; k < 8; ++k) {
    // The phases are wrapped, so the fit has to cope with jumps: the seventh is 4.9 - 1.1 = 3.8,
    // which wraps to about -2.48.
    psi[k] = WrapPhase(float(k + 1) * slope + offset);
    level[k] = 4.0f - 0.3f * float(k);
  }
  float e = 0, f = 0;
  LQ36FitPhases(psi, level, 8, 8, &e, &f, r);
  // The tolerances allow for the fit's 256-step table, whose steps are about 0.025 rad apart. The
  // offset is compared modulo a turn because it comes from atan2.
  EXPECT_NEAR(e, slope, 0.03f);
  EXPECT_NEAR(WrapPhase(f - offset), 0.0f, 0.1f);
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(WrapPhase(r[k]), 0.0f, 0.2f) << k;
}

TEST(Lq36DecoderTest, EnvelopeMatchesADoublePrecisionReference) {
  // One resonance at 1000 Hz (bin 16 of 62.5 Hz): A(z) = 1 + a1 z^-1 + a2 z^-2, whose
  // reflection coefficients are -a1 / (1 + a2) and -a2 as the angles take them (positive
  // for a falling envelope).
  const double a2 = 0.7, a1 = -2.0 * std::sqrt(a2) * std::cos(std::numbers::pi / 4);
  // The ten remaining angles are zero, so the filter stays second order and the closed form below
  // applies.
  float angles[12] = {};
  angles[0] = float(std::asin(-a1 / (1.0 + a2)));
  angles[1] = float(std::asin(-a2));
  const float gain = 5.0f;
  float magnitude[65], phase[65];
  LQ36Envelope(gain, angles, magnitude, phase);
  // The shaping keeps the peak level: compare it with log2 of gain / |A|.
  double reference_peak = -1e30;
  int reference_bin = 0, peak = 0;
  for (int b = 0; b < 64; ++b) {
    const double w = std::numbers::pi * b / 64.0;
    const double re = 1 + a1 * std::cos(w) + a2 * std::cos(2 * w);
    const double im = -a1 * std::sin(w) - a2 * std::sin(2 * w);
    const double level = gain - 0.5 * std::log2(re * re + im * im);
    if (level > reference_peak) {
      reference_peak = level;
      reference_bin = b;
    }
    ASSERT_TRUE(std::isfinite(magnitude[b]) && std::isfinite(phase[b])) << b;
    if (magnitude[b] > magnitude[peak]) peak = b;
  }
  EXPECT_EQ(reference_bin, 16);
  // The emphasis may move the peak by a bin but has to keep its level.
  EXPECT_NEAR(peak, reference_bin, 1);
  EXPECT_NEAR(magnitude[peak], reference_peak, 0.02);
  EXPECT_EQ(magnitude[64], magnitude[63]);

  // A first-order envelope falling by 25 dB is its own reference: the emphasis leaves it.
  float tilt[12] = {};
  tilt[0] = float(std::asin(0.9));
  LQ36Envelope(gain, tilt, magnitude, phase);
  for (int b = 0; b < 64; ++b) {
    const double w = std::numbers::pi * b / 64.0;
    const double level = gain - 0.5 * std::log2(1.0 - 1.8 * std::cos(w) + 0.81);
    // The reference is drawn as straight lines between five points, so it departs slightly from
    // the true curve and small corrections remain; 0.2 leaves room for them.
    EXPECT_NEAR(magnitude[b], level, 0.2) << b;
  }
}

// The golden output was made by this decoder, with the code books in force, from the
// same stream; other compilers may round differently, so the match is by signal-to-noise
// ratio. New code books need a new golden file (KVX_UPDATE_GOLDEN=1).
TEST(Lq36DecoderTest, FixedStreamMatchesGoldenPcm) {
  const Decoded d = DecodeAll(LQ36W_OpenDecoder, LQ36W_Decode, MakeStream(40, true), 1.0f);
  ASSERT_EQ(d.samples.size(), 40u * 160);
  std::string path = KVX_SPEECH_TESTDATA;
  path += "/lq36_golden.raw";
  if (std::getenv("KVX_UPDATE_GOLDEN") != nullptr) {
    // The temporary stream is closed at the end of this statement, so the file is complete when it
    // is read back below. An update run therefore compares the output with itself.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(d.samples.data()),
               std::streamsize(d.samples.size() * 2));
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), d.samples.size() * 2);
  double signal = 0.0, noise = 0.0;
  for (size_t i = 0; i < d.samples.size(); ++i) {
    int16_t g;
    std::memcpy(&g, bytes.data() + 2 * i, 2);
    signal += double(g) * g;
    noise += double(g - d.samples[i]) * (g - d.samples[i]);
  }
  ASSERT_GT(signal, 0.0);
  // The lower limit on the noise avoids dividing by zero when the output matches exactly. 50 dB
  // means the error power is under 1/100000 of the signal's.
  EXPECT_GT(10.0 * std::log10(signal / std::max(noise, 1e-9)), 50.0);
}

TEST(Lq36DecoderTest, LostFramesAreCountedAndReanchored) {
  SpeechCodecHandle* h = nullptr;
  ASSERT_EQ(LQ36W_OpenDecoder(&h), 0);
  // Points at the decoder's own state, so it shows each call's changes and is valid only until the
  // handle is closed.
  const auto* state = static_cast<const LQ36DecoderState*>(h->state);
  std::vector<uint8_t> ring = MakeStream(6, true);
  const uint16_t filled = uint16_t(ring.size());
  ring.push_back(0);
  int16_t pcm[160];
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, filled, 0};
  struct Step {
    bool mark_lost;
    uint16_t lost_count;
  };
  // Marked frames are still read from the ring, so these five steps and the resync call use up all
  // six frames. The fourth step is the first good frame after two losses: it clears the count and
  // makes the phase track re-anchor.
  const Step kSteps[] = {{false, 0}, {true, 1}, {true, 2}, {false, 0}, {false, 0}};
  for (const Step& s : kSteps) {
    if (s.mark_lost) {
      ASSERT_EQ(LQ36_MarkFrameLost(h), 0);
    }
    ASSERT_EQ(LQ36W_Decode(h, &b), 0);
    EXPECT_EQ(b.sampleCount, 160);
    EXPECT_EQ(state->lostCount, s.lost_count);
    // Every frame's reset half (after lost frames) has been rendered within the call.
    EXPECT_EQ(state->phaseReset, 0);
    EXPECT_EQ(state->lostFlag, 0);
  }
  ASSERT_EQ(LQ36_SetResync(h, 7), 0);
  // The request is taken up when a new frame starts, and the previous frame is already done, so
  // this one call is enough to clear it.
  ASSERT_EQ(LQ36W_Decode(h, &b), 0);
  EXPECT_EQ(state->resyncRequest, 0u);
  LQ36_CloseDecoder(&h);
}

TEST(Lq36DecoderTest, TimeScaleTwoUsesEachPointTwice) {
  SpeechCodecHandle* h = nullptr;
  ASSERT_EQ(LQ36W_OpenDecoder(&h), 0);
  ASSERT_EQ(LQ36_SetTimeScale(h, 2.0f), 0);
  const auto* state = static_cast<const LQ36DecoderState*>(h->state);
  std::vector<uint8_t> ring = MakeStream(3, true);
  const uint16_t filled = uint16_t(ring.size());
  ring.push_back(0);
  int16_t pcm[160];
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, filled, 0};
  // Positions 80 and 160 of 320: the mid point twice.
  ASSERT_EQ(LQ36W_Decode(h, &b), 0);
  EXPECT_EQ(state->frameDone, 0);
  EXPECT_EQ(state->useCounts[1], 1);  // the previous end point's, from the start
  EXPECT_EQ(state->useCounts[2], 2);
  // 240 and 320: the end point twice; the frame is done and the counts shift down.
  ASSERT_EQ(LQ36W_Decode(h, &b), 0);
  // Position ends at 400, past the length of 320, which finishes the frame and leaves 80 for the
  // next one.
  EXPECT_EQ(state->frameDone, 1);
  EXPECT_EQ(state->useCounts[0], 2);
  EXPECT_EQ(state->useCounts[1], 2);
  EXPECT_EQ(state->useCounts[2], 0);
  EXPECT_EQ(state->position, 80.0f);
  LQ36_CloseDecoder(&h);
}

}  // namespace
}  // namespace plenar
