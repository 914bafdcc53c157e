// Real recorded speech (codec2-examples) through the LR24 codec as kvx-speech codes it.
#include "tools/kvx-speech/speech_coding.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/audio-measure/audio_measure.h"
#include "tools/wav-io/wav_io.h"

namespace plenar::tools {
namespace {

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
    EXPECT_EQ(frames, (input.size() + 179) / 180 + 2);
    EXPECT_EQ(coded.size(), (frames * 54 + 7) / 8);
    std::vector<int16_t> output;
    size_t decoded = 0;
    ASSERT_EQ(DecodeLr24(coded, 1.0f, &output, &decoded), 0);
    EXPECT_EQ(decoded, frames);
    ASSERT_EQ(output.size(), frames * 180);

    const LsdResult r = BestAlignedLsd(input, output, 1000);
    EXPECT_LE(r.lsd_db, f.measured_lsd_db + 1.0);
    EXPECT_GT(r.frames, 50);
    // The coding delay is two frames less 90 samples: about 270.
    EXPECT_NEAR(r.delay, 270, 40);
    const std::vector<double> in_levels = FrameLevelsDb(input, 180);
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
    EXPECT_NEAR(double(output.size()), scale * 180.0 * double(frames), 180.0) << scale;
  }
  std::vector<int16_t> output;
  EXPECT_EQ(DecodeLr24(coded, 7.0f, &output, &frames), 6165);
}

}  // namespace
}  // namespace plenar::tools
