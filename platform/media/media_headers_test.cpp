#include "platform/media/media_headers.h"

#include <gtest/gtest.h>

#include "platform/media/media_test_files.h"
#include "platform/media/wave_writer.h"

namespace platform::media {
namespace {

using testing::MidiFile;
using testing::MidiTrack;

TEST(MediaHeadersTest, WaveLengthFromDataBytesAndAverageRate) {
  struct Case {
    const char* name;
    WaveFormat format;
    uint32_t data_bytes;
    uint32_t length_ms;
  };
  const Case kCases[] = {
      {"8 kHz mono, 1 s", {1, 8000, 16}, 16000, 1000},
      {"22.05 kHz stereo, 0.5 s", {2, 22050, 16}, 44100, 500},
      {"rounds down", {1, 8000, 16}, 15999, 999},
      {"empty", {1, 44100, 16}, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = WaveHeader(c.format, c.data_bytes);
    bytes.resize(bytes.size() + c.data_bytes);
    MediaInfo info;
    ASSERT_TRUE(ReadWaveInfo(bytes, &info));
    EXPECT_EQ(info.kind, MediaKind::kWave);
    EXPECT_EQ(info.length_ms, c.length_ms);
    EXPECT_EQ(info.channels, c.format.channels);
    EXPECT_EQ(info.samples_per_second, c.format.samples_per_second);
    EXPECT_EQ(info.bits_per_sample, 16);
  }
}

TEST(MediaHeadersTest, WaveRejectsMalformedAndCutsShortData) {
  std::vector<uint8_t> good = WaveHeader({1, 8000, 16}, 16000);
  good.resize(good.size() + 8000);  // half the data is missing
  MediaInfo info;
  ASSERT_TRUE(ReadWaveInfo(good, &info));
  EXPECT_EQ(info.length_ms, 500u);

  std::vector<uint8_t> zero_rate = WaveHeader({1, 0, 16}, 0);
  std::vector<uint8_t> not_riff = good;
  not_riff[0] = 'X';
  std::vector<uint8_t> short_fmt = good;
  short_fmt[16] = 8;  // "fmt " of 8 bytes
  std::vector<uint8_t> no_channels = good;
  no_channels[22] = 0;
  std::vector<uint8_t> no_samples = good;
  no_samples[24] = no_samples[25] = 0;
  std::vector<uint8_t> no_block = good;
  no_block[32] = 0;
  for (const auto& bytes : {zero_rate, not_riff, short_fmt, no_channels, no_samples, no_block,
                            std::vector<uint8_t>(good.begin(), good.begin() + 30)})
    EXPECT_FALSE(ReadWaveInfo(bytes, &info));
}

// Only the tags the player plays reach a decoder; a second format record is refused too,
// since a parser that reads the last would see another codec.
TEST(MediaHeadersTest, WaveAcceptsOnlyPlayableFormatTags) {
  const std::pair<uint16_t, bool> kTags[] = {
      {0x0001, true},  {0x0002, true},  {0x0006, true},  {0x0007, true},
      {0x0011, true},  {0x0000, false}, {0x0003, false}, {0x0055, false},
      {0x0161, false}, {0x2000, false}, {0xFFFE, false}, {0xFFFF, false},
  };
  const std::vector<uint8_t> good = WaveHeader({1, 8000, 16}, 0);
  for (const auto& [tag, plays] : kTags) {
    SCOPED_TRACE(tag);
    std::vector<uint8_t> bytes = good;
    bytes[20] = static_cast<uint8_t>(tag);
    bytes[21] = static_cast<uint8_t>(tag >> 8);
    MediaInfo info;
    EXPECT_EQ(ReadWaveInfo(bytes, &info), plays);
    EXPECT_EQ(IsPlayableWaveTag(tag), plays);
  }
  // "fmt " PCM, then "fmt " mp3, then "data".
  std::vector<uint8_t> twice(good.begin(), good.begin() + 36);
  twice.insert(twice.end(), good.begin() + 12, good.begin() + 36);
  twice[36 + 8] = 0x55;
  twice.insert(twice.end(), good.begin() + 36, good.end());
  MediaInfo info;
  EXPECT_FALSE(ReadWaveInfo(twice, &info));
}

TEST(MediaHeadersTest, MidiLengthFollowsTheTempoMap) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t length_ms;
  };
  const Case kCases[] = {
      {"default tempo: 4 quarters at 480 ppq", MidiFile(0, 480, {MidiTrack().Note(0, 60, 1920).End()}), 2000},
      {"tempo halves after two quarters",
       MidiFile(0, 480, {MidiTrack().Tempo(960, 250000).Note(0, 60, 960).End()}), 1500},
      {"tempo track beside a note track (format 1)",
       MidiFile(1, 96, {MidiTrack().Tempo(0, 1000000).End(), MidiTrack().Note(0, 60, 192).End()}),
       2000},
      {"end marker later than the last note", MidiFile(0, 480, {MidiTrack().Note(0, 60, 480).End(480)}), 1000},
      {"SMPTE: 25 fps, 40 ticks per frame", MidiFile(0, 0xE728, {MidiTrack().Note(0, 60, 3000).End()}), 3000},
      {"running status",
       MidiFile(0, 480, {[] {
                  MidiTrack t;
                  t.bytes = {0x00, 0x90, 60, 100, 0x83, 0x60, 62, 100};  // second note by running status
                  return t.End(480);
                }()}),
       1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MediaInfo info;
    ASSERT_TRUE(ReadMidiInfo(c.file, &info));
    EXPECT_EQ(info.kind, MediaKind::kMidi);
    EXPECT_EQ(info.length_ms, c.length_ms);
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(info.samples_per_second, 0u);
  }
}

TEST(MediaHeadersTest, MidiRejectsMalformed) {
  const std::vector<uint8_t> good = MidiFile(0, 480, {MidiTrack().Note(0, 60, 480).End()});
  std::vector<uint8_t> data_without_status = MidiFile(0, 480, {MidiTrack{{0x00, 0x40, 0x40}}});
  std::vector<uint8_t> track_too_long = good;
  track_too_long[21] = 0x7F;
  std::vector<uint8_t> no_tracks = good;
  no_tracks[11] = 0;
  std::vector<uint8_t> zero_division = good;
  zero_division[12] = zero_division[13] = 0;
  std::vector<uint8_t> meta_past_end = MidiFile(0, 480, {MidiTrack{{0x00, 0xFF, 0x01, 0x40, 'a'}}});
  MediaInfo info;
  for (const auto& bytes : {data_without_status, track_too_long, no_tracks, zero_division,
                            meta_past_end, std::vector<uint8_t>(good.begin(), good.begin() + 13)})
    EXPECT_FALSE(ReadMidiInfo(bytes, &info));
}

}  // namespace
}  // namespace platform::media
