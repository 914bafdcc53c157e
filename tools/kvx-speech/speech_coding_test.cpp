// Real recorded speech (codec2-examples) through the LR24 codec as kvx-speech codes it.
#include "tools/kvx-speech/speech_coding.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/wav_io/wav_io.h"
#include "tools/audio-measure/audio_measure.h"

namespace plenar::tools {
namespace {

// Runs recorded speech through the LR24 and LQ36 coders and checks both the bookkeeping and the
// sound. Recordings are encoded and decoded again; frame, byte and sample counts must match
// exactly at time scale 1, while the sound is held to a spectral distance and a correlation of
// frame levels, taken after the output is shifted by the delay that the alignment found. A last
// test builds an LQ36 stream by hand to compare the decoders and the layer extraction with each
// other. The recordings are read from the installed codec2 directory, so a missing file fails its
// test.
struct SpeechFile {
  const char* name;
  // The distance first measured, in dB; a change that makes it worse by more than 1 dB
  // is a regression.
  double measured_lsd_db;
};

TEST(SpeechCodingTest, CleanSpeechRoundTrips) {
  const SpeechFile kFiles[] = {{"hts1a", 10.14}, {"hts2a", 10.28}, {"forig", 9.17},
                               {"morig", 8.51},  {"mmt1", 10.57},  {"kristoff", 10.17},
                               {"big_dog", 9.28}};
  for (const SpeechFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    std::vector<int16_t> input;
    std::string error;
    ASSERT_TRUE(
        ReadRawPcmFile(std::string("/usr/share/codec2/raw/") + f.name + ".raw", &input, &error))
        << error;
    std::vector<uint8_t> coded;
    size_t frames = 0;
    ASSERT_EQ(EncodeLr24(input, &coded, &frames), 0);
    // The division rounds up, and the 2 is the latency in frames: 181 samples give 2 frames of
    // speech and 2 of zeros, 4 in all.
    EXPECT_EQ(frames, (input.size() + 179) / 180 + 2);
    // Frames are packed by bits, so only the total is rounded up: 5 frames are 270 bits, or 34
    // bytes with 2 bits unused. At most 7 bits are left over, too few for the decoder to see
    // another frame.
    EXPECT_EQ(coded.size(), (frames * 54 + 7) / 8);
    std::vector<int16_t> output;
    size_t decoded = 0;
    ASSERT_EQ(DecodeLr24(coded, 1.0f, &output, &decoded), 0);
    EXPECT_EQ(decoded, frames);
    ASSERT_EQ(output.size(), frames * 180);

    const LsdResult r = BestAlignedLsd(input, output, 1000);
    // The limit is one-sided, so an improvement passes: hts1a may reach 11.14 dB.
    EXPECT_LE(r.lsd_db, f.measured_lsd_db + 1.0);
    EXPECT_GT(r.frames, 50);
    // The coding delay is two frames less 90 samples: about 270.
    EXPECT_NEAR(r.delay, 270, 40);
    const std::vector<double> in_levels = FrameLevelsDb(input, 180);
    // Dropping the delay first makes level i of both lists cover the same speech; 270 samples
    // would otherwise put them one and a half frames apart.
    const std::vector<double> out_levels =
        FrameLevelsDb(std::span<const int16_t>(output).subspan(size_t(r.delay)), 180);
    EXPECT_GE(Correlation(in_levels, out_levels), 0.9);
  }
}

TEST(SpeechCodingTest, TimeScalesStretchTheOutput) {
  std::vector<int16_t> input;
  std::string error;
  ASSERT_TRUE(ReadRawPcmFile("/usr/share/codec2/raw/hts1a.raw", &input, &error)) << error;
  std::vector<uint8_t> coded;
  size_t frames = 0;
  ASSERT_EQ(EncodeLr24(input, &coded, &frames), 0);
  for (float scale : {0.5f, 2.0f}) {
    std::vector<int16_t> output;
    size_t decoded = 0;
    ASSERT_EQ(DecodeLr24(coded, scale, &output, &decoded), 0);
    // Half speed factor 0.5 gives about 90 samples a frame and 2.0 about 360; the total may be off
    // by one unscaled frame, 180 samples.
    EXPECT_NEAR(double(output.size()), scale * 180.0 * double(frames), 180.0) << scale;
  }
  std::vector<int16_t> output;
  // A scale of 7 must be refused with this library status, even though the coded bytes are good.
  EXPECT_EQ(DecodeLr24(coded, 7.0f, &output, &frames), 6165);
}

// The held-out recordings through LQ36 at both layer counts; the distances were measured
// with the committed code books.
TEST(SpeechCodingTest, Lq36CleanSpeechRoundTrips) {
  struct Lq36File {
    const char* name;
    double measured_lsd_db[2];  // base, two-layer
  };
  const Lq36File kFiles[] = {{"hts1a", {9.34, 9.43}},  {"hts2a", {10.78, 10.29}},
                             {"forig", {9.53, 8.81}},  {"morig", {7.95, 7.92}},
                             {"mmt1", {10.59, 10.47}}, {"kristoff", {8.66, 8.54}},
                             {"big_dog", {8.46, 8.52}}};
  for (const Lq36File& f : kFiles) {
    std::vector<int16_t> input;
    std::string error;
    ASSERT_TRUE(
        ReadRawPcmFile(std::string("/usr/share/codec2/raw/") + f.name + ".raw", &input, &error))
        << error;
    for (int layers = 1; layers <= 2; ++layers) {
      SCOPED_TRACE(std::string(f.name) + " layers " + std::to_string(layers));
      std::vector<uint8_t> coded;
      size_t frames = 0;
      ASSERT_EQ(EncodeLq36(input, layers, &coded, &frames), 0);
      // One frame of latency here, against two for LR24: 161 samples give 2 + 1 = 3 frames.
      EXPECT_EQ(frames, (input.size() + 159) / 160 + 1);
      // Layers are whole bytes, so nothing is rounded: 3 frames take 24 bytes with one layer and
      // 48 with two.
      EXPECT_EQ(coded.size(), frames * 8 * size_t(layers));
      std::vector<int16_t> output;
      size_t decoded = 0, trailing = 0;
      ASSERT_EQ(DecodeLq36(coded, layers, 1.0f, &output, &decoded, &trailing), 0);
      EXPECT_EQ(decoded, frames);
      EXPECT_EQ(trailing, 0u);
      ASSERT_EQ(output.size(), frames * 160);
      const LsdResult r = BestAlignedLsd(input, output, 1000);
      EXPECT_LE(r.lsd_db, f.measured_lsd_db[layers - 1] + 1.0);
      const std::vector<double> in_levels = FrameLevelsDb(input, 160);
      const std::vector<double> out_levels =
          FrameLevelsDb(std::span<const int16_t>(output).subspan(size_t(r.delay)), 160);
      EXPECT_GE(Correlation(in_levels, out_levels), 0.9);
    }
  }
}

// LQ36 streams as kvx-speech decodes and splits them: recorded bytes made into
// well-formed two-layer frames, with a part frame at the end.
TEST(SpeechCodingTest, Lq36LayersDecodeAlike) {
  std::vector<int16_t> speech;
  std::string error;
  ASSERT_TRUE(ReadRawPcmFile("/usr/share/codec2/raw/hts1a.raw", &speech, &error)) << error;
  // Takes 645 bytes of the samples as they lie in memory, so the recording must hold at least 323
  // samples.
  std::vector<uint8_t> stream(reinterpret_cast<const uint8_t*>(speech.data()),
                              reinterpret_cast<const uint8_t*>(speech.data()) + 40 * 16 + 5);
  for (size_t f = 0; f < 40; ++f) {
    // The top bit of a layer's last byte tells whether another layer follows. Setting it in byte 7
    // and clearing it in byte 15 makes each frame exactly 16 bytes; left as recorded, the bits
    // would give frames of varying length.
    stream[f * 16 + 7] |= 0x80;
    stream[f * 16 + 15] &= 0x7F;
  }
  std::vector<uint8_t> base;
  size_t frames = 0, trailing = 0;
  ASSERT_EQ(ExtractLq36Layers(stream, 1, &base, &frames), 0);
  EXPECT_EQ(frames, 40u);
  EXPECT_EQ(base.size(), 40u * 8);
  std::vector<int16_t> wide_pcm, base_pcm, base_on_wide, stretched;
  ASSERT_EQ(DecodeLq36(stream, 2, 1.0f, &wide_pcm, &frames, &trailing), 0);
  EXPECT_EQ(frames, 40u);
  EXPECT_EQ(trailing, 5u);
  EXPECT_EQ(wide_pcm.size(), 40u * 160);
  // The base decoder must step over each second layer, giving the same samples as the extracted
  // base layers do.
  ASSERT_EQ(DecodeLq36(stream, 1, 1.0f, &base_on_wide, &frames, &trailing), 0);
  ASSERT_EQ(DecodeLq36(base, 1, 1.0f, &base_pcm, &frames, &trailing), 0);
  EXPECT_EQ(trailing, 0u);
  EXPECT_EQ(base_on_wide, base_pcm);
  std::vector<int16_t> two_layer_on_base;
  ASSERT_EQ(DecodeLq36(base, 2, 1.0f, &two_layer_on_base, &frames, &trailing), 0);
  EXPECT_EQ(two_layer_on_base, base_pcm);
  // Doubling is exact here: 40 frames of 320 samples are 12800, or 80 times 160.
  ASSERT_EQ(DecodeLq36(stream, 2, 2.0f, &stretched, &frames, &trailing), 0);
  EXPECT_EQ(stretched.size(), 80u * 160);

  std::vector<uint8_t> merged_back;
  stream[7] |= 0x80;
  // Done last, because the decodes above need the stream well formed.
  stream[15] |= 0x80;  // a third layer the default sizes do not allow
  EXPECT_EQ(ExtractLq36Layers(stream, 3, &merged_back, &frames), 6185);
}

}  // namespace
}  // namespace plenar::tools
