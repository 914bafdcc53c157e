// The encoder's stages with injected seed codebooks, and round trips through the decoder.
#include "player/codecs/music/music_encoder.h"

#include <cmath>
#include <functional>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/music/coefficients.h"
#include "player/codecs/music/music_decoder.h"
#include "player/codecs/music/transform.h"
#include "testing/codecs/music/owned_codebooks.h"

namespace plenar::music {
namespace {

// Full double precision, used for the test tones' angles.
constexpr double kPi = 3.14159265358979323846;

// Both coders are opened on the address of the same view, so they share one set of seeded
// codebooks. The member order matters: view is made from books, and the destructor body closes
// both coders while books and view still exist.
struct Pair {
  explicit Pair(uint32_t id)
      : books(SeedCodebooks(FindConfiguration(id)->param_set, 3)), view(books.View()) {
    encoder = EncoderInit(id, &view);
    decoder = DecoderInit(id, &view);
  }
  ~Pair() {
    EncoderDestroy(encoder);
    DecoderDestroy(decoder);
  }
  const MusicLayout& layout() const { return *encoder->common.layout; }
  OwnedCodebooks books;
  MusicCodebooks view;
  MusicEncoderState* encoder;
  MusicDecoderState* decoder;
};

// Shifts one frame of samples (per channel, a function of the absolute sample index) into
// the encoder's history.
void Feed(MusicEncoderState* e, int frame, const std::function<float(int, int)>& signal) {
  const MusicLayout& m = *e->common.layout;
  const int n = m.frame_length;
  const int size = m.channels * n;
  // The history holds three frames of channels * n floats, oldest first. The ranges overlap, which
  // a forward copy allows because the destination starts before the source.
  std::copy(e->history + size, e->history + 3 * size, e->history);
  for (int c = 0; c < m.channels; ++c) {
    for (int i = 0; i < n; ++i) e->history[2 * size + c * n + i] = signal(c, frame * n + i);
  }
}

// Forward transforms of a mixed run of frame types, synthesised by the decoder, give the
// input back one frame later.
TEST(MusicEncoderTest, TransformsReconstructOverMixedTypes) {
  for (uint32_t id : {98432u, 205348u}) {
    Pair p(id);
    ASSERT_NE(p.encoder, nullptr);
    ASSERT_NE(p.decoder, nullptr);
    const MusicLayout& m = p.layout();
    const int n = m.frame_length;
    auto signal = [](int c, int i) {
      return static_cast<float>(3000 * std::sin(i * 0.01 + c) + 500 * std::sin(i * 0.37));
    };
    // The run visits types 0 to 8, and each type's closing slope equals the next type's opening
    // one, as aliasing cancels only between matching slopes: 1 closes short before 2, 4 closes
    // medium before 8, and 7 closes short before 2.
    const int types[] = {0, 1, 2, 2, 4, 8, 7, 2, 3, 6, 8, 5, 0, 0};
    std::vector<float> coefficients(m.channels * n);
    double worst = 0;
    for (int t = 0; t < static_cast<int>(std::size(types)); ++t) {
      // The middle third is frame t, so the look-ahead holds frame t + 1.
      Feed(p.encoder, t + 1, signal);
      ForwardTransform(p.encoder, types[t], coefficients.data());
      SynthesiseFrame(&p.decoder->common, types[t], coefficients.data(), p.decoder->overlap,
                      p.decoder->output);
      // Output t is frame t - 1, and the first frame fed is frame 1, so t = 2 is the first output
      // that can be compared with the signal.
      if (t < 2) continue;
      for (int c = 0; c < m.channels; ++c) {
        for (int i = 0; i < n; ++i) {
          const double want = signal(c, (t - 1) * n + i);
          worst = std::max(worst, std::fabs(p.decoder->output[c * n + i] - want));
        }
      }
    }
    EXPECT_LT(worst, 0.05) << id;
  }
}

TEST(MusicEncoderTest, FrameTypesForAToneThenAClick) {
  Pair p(98432);
  const int n = 512;
  // The click covers samples 10496 to 10503, the middle of frame 20, so it first enters the
  // history at t = 19, when Feed is given frame 20.
  const int click = 20 * n + n / 2;
  auto signal = [](int, int i) {
    return static_cast<float>(2000 * std::sin(2 * kPi * 440 * i / 8000.0) +
                              (i >= click && i < click + 8 ? 20000 : 0));
  };
  std::vector<int> types;
  FrameParameters f{};
  for (int t = 0; t < 24; ++t) {
    Feed(p.encoder, t + 1, signal);
    DecideFrameType(p.encoder, &f);
    types.push_back(f.frame_type);
  }
  // The click is in the look-ahead of frame 19: a transition frame, short blocks, and
  // two quiet frames later the long transition back.
  for (int t = 4; t < 19; ++t) EXPECT_EQ(types[t], 0) << t;
  EXPECT_EQ(types[19], 1);
  EXPECT_EQ(types[20], 2);
  EXPECT_EQ(types[21], 3);
  EXPECT_EQ(types[22], 0);
}

TEST(MusicEncoderTest, PostFilterHysteresis) {
  // The level depends on the one before: 0.7 leaves level 0 alone, while 0.6 keeps level 1. A mean
  // of 0.79 is too small to go up and 0.81 is enough; 0.45 still holds level 1 and 0.44 drops it.
  const float kMeans[] = {0.5f, 0.79f, 0.81f, 0.6f, 0.46f, 0.45f, 0.44f, 0.7f, 0.81f};
  const int kLevels[] = {0, 0, 1, 1, 1, 1, 0, 0, 1};
  int level = 0;
  for (int i = 0; i < 9; ++i) {
    level = NextPostLevel(level, kMeans[i]);
    EXPECT_EQ(level, kLevels[i]) << i;
  }
}

TEST(MusicEncoderTest, EveryFrameHasTheConfiguredSize) {
  std::vector<uint8_t> buffer(3 * 600);
  std::vector<int16_t> pcm(2 * 2048);
  for (int i = 0; i < kConfigurationCount; ++i) {
    const uint32_t id = ConfigurationAt(i).id;
    Pair p(id);
    ASSERT_NE(p.encoder, nullptr) << id;
    const MusicLayout& m = p.layout();
    uint32_t position = 0;
    for (int frame = 0; frame < 3; ++frame) {
      for (int k = 0; k < m.channels * m.frame_length; ++k) {
        pcm[k] = static_cast<int16_t>(8000 * std::sin(k * 0.05 * (frame + 1)));
      }
      PcmToHistory(p.encoder, pcm.data());
      // Frames are packed back to back, so the start is split into a byte and a bit: position 1003
      // gives byte 125, bit 3. A frame_bits that is not a multiple of 8 makes the next frame start
      // inside a byte.
      BitCursor cursor{buffer.data(), static_cast<uint32_t>(buffer.size()), position / 8,
                       position % 8};
      EncodeFrameCore(p.encoder, &cursor);
      const uint32_t end = cursor.byte * 8 + cursor.bit;
      EXPECT_EQ(end - position, static_cast<uint32_t>(m.frame_bits)) << id;
      position = end;
    }
  }
}

TEST(MusicEncoderTest, SilenceCodesSmallestGainsAndDecodesToSilence) {
  Pair p(74276);
  std::vector<uint8_t> buffer(140);
  std::vector<int16_t> pcm(1024, 0);
  for (int frame = 0; frame < 4; ++frame) {
    PcmToHistory(p.encoder, pcm.data());
    BitCursor w{buffer.data(), 140, 0, 0};
    EncodeFrameCore(p.encoder, &w);
    EXPECT_EQ(p.encoder->frame.gain[0], 0);
    EXPECT_EQ(p.encoder->frame.envelope_history[0][0], 0);
    BitCursor r{buffer.data(), 140, 0, 0};
    DecodeFrameCore(p.decoder, &r);
    OutputToPcm(*p.decoder, pcm.data());
    // The peak component has no off state: its smallest gain leaves a trace.
    for (int16_t v : pcm) EXPECT_LE(std::abs(v), 4);
  }
}

TEST(MusicEncoderTest, PureToneSelectsItsHarmonics) {
  Pair p(98432);
  const int n = 512;
  const double bin = 100.0;  // coefficient 100 of 512
  auto tone = [bin](int, int i) {
    // The step of pi * 100.5 / 512 per sample is the centre frequency of MDCT coefficient k = 100,
    // from the (k + 1/2) / L in the transform's cosine.
    return static_cast<float>(6000 * std::sin(kPi * (bin + 0.5) * i / n));
  };
  std::vector<float> coefficients(n);
  for (int t = 0; t < 6; ++t) {
    Feed(p.encoder, t + 1, tone);
    FrameParameters& f = p.encoder->frame;
    // The record lives in the encoder and is cleared for each frame, envelope_history included, so
    // no parameter in it carries over. The type is set by hand, without DecideFrameType.
    f = FrameParameters{};
    f.frame_type = 0;
    f.block_kind = kLongBlock;
    ForwardTransform(p.encoder, 0, coefficients.data());
    QuantiseFrame(p.encoder, &f, coefficients.data());
  }
  const FrameParameters& f = p.encoder->frame;
  EXPECT_GT(f.peak_gain[0], 0);
  int16_t positions[kMaxPeakShapeLength];
  PeakPositions(p.layout(), PeakPeriod(p.layout(), f.peak_period[0]), positions);
  bool covered = false;
  // A hit at 99, 100 or 101 among the first 20 positions is enough.
  for (int i = 0; i < 20; ++i) covered |= std::abs(positions[i] - 100) <= 1;
  EXPECT_TRUE(covered);
}

}  // namespace
}  // namespace plenar::music
