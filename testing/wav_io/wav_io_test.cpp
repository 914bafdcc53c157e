/*
 * Exercises the WAVE and raw PCM readers and writers on byte buffers held in memory. The helpers
 * at the top build files from the bottom up: little-endian integers, then a chunk, then the RIFF
 * wrapper. This lets the tests produce headers that FormatWav would not write. Accepted input is
 * compared sample by sample, and each refused WAVE buffer must also leave a reason in the error
 * string.
 */
#include "testing/wav_io/wav_io.h"

#include <cstring>

#include "gtest/gtest.h"

namespace plenar::tools {
namespace {

void PutU32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
// The size field holds the unpadded length, and an odd body is followed by one zero byte that the
// size does not count. A 3-byte body thus takes 4 + 4 + 3 + 1 = 12 bytes.
void PutChunk(std::vector<uint8_t>* b, const char* tag, const std::vector<uint8_t>& body) {
  b->insert(b->end(), tag, tag + 4);
  PutU32(b, uint32_t(body.size()));
  b->insert(b->end(), body.begin(), body.end());
  if (body.size() % 2 != 0) b->push_back(0);
}
// Builds the 16-byte body of a format chunk, with byte rate and block size derived from the other
// fields. Two channels at 44100 Hz and 16 bits give 176400 bytes a second and 4 bytes a frame.
std::vector<uint8_t> Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> f;
  PutU16(&f, tag);
  PutU16(&f, channels);
  PutU32(&f, rate);
  PutU32(&f, rate * channels * bits / 8);
  PutU16(&f, uint16_t(channels * bits / 8));
  PutU16(&f, bits);
  return f;
}
// The RIFF size leaves out its own 8-byte header but counts the "WAVE" tag, hence the 4 added to
// the chunks.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  PutU32(&b, uint32_t(chunks.size() + 4));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

TEST(WavIoTest, CanonicalRoundTrip) {
  for (uint16_t channels : {1, 2}) {
    PcmAudio audio;
    audio.channels = channels;
    audio.sample_rate = 11025;
    // Six samples divide evenly into mono and stereo frames, and they include both ends of the
    // 16-bit range.
    audio.samples = {0, 1, -1, 32767, -32768, 1234};
    const std::vector<uint8_t> bytes = FormatWav(audio);
    ASSERT_EQ(bytes.size(), 44u + 12u);
    // The data tag follows 12 bytes of RIFF header, 8 of chunk header and 16 of format.
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    PcmAudio back;
    std::string error;
    ASSERT_TRUE(ParseWav(bytes.data(), bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.sample_rate, 11025u);
    EXPECT_EQ(back.samples, audio.samples);
    EXPECT_EQ(back.Frames(), 6u / channels);
  }
}

TEST(WavIoTest, SkipsUnknownChunksAndCutsShortData) {
  std::vector<uint8_t> chunks;
  PutChunk(&chunks, "LIST", {1, 2, 3});  // odd: padded
  PutChunk(&chunks, "fmt ", Format(1, 1, 8000, 16));
  PutChunk(&chunks, "fact", {0, 0, 0, 0});
  // Written by hand, because PutChunk would record the true size.
  chunks.insert(chunks.end(), {'d', 'a', 't', 'a'});
  PutU32(&chunks, 0xFFFFFFFF);  // a streaming writer's size
  // Two whole samples and half of a third; the odd byte must be dropped.
  chunks.insert(chunks.end(), {1, 0, 2, 0, 3});
  const std::vector<uint8_t> bytes = Riff(chunks);
  PcmAudio audio;
  std::string error;
  ASSERT_TRUE(ParseWav(bytes.data(), bytes.size(), &audio, &error)) << error;
  EXPECT_EQ(audio.samples, (std::vector<int16_t>{1, 2}));

  // WAVE_FORMAT_EXTENSIBLE with a PCM subformat.
  std::vector<uint8_t> ext = Format(0xFFFE, 2, 44100, 16);
  // The extension: its length of 22, the valid bits, the speaker mask and the start of the
  // subformat. That makes 26 bytes, and zeros fill the body to 40.
  PutU16(&ext, 22);
  PutU16(&ext, 16);
  PutU32(&ext, 3);
  PutU16(&ext, 1);
  ext.resize(40, 0);
  std::vector<uint8_t> ext_chunks;
  PutChunk(&ext_chunks, "fmt ", ext);
  PutChunk(&ext_chunks, "data", {1, 0, 2, 0});
  const std::vector<uint8_t> ext_bytes = Riff(ext_chunks);
  ASSERT_TRUE(ParseWav(ext_bytes.data(), ext_bytes.size(), &audio, &error)) << error;
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.sample_rate, 44100u);
}

TEST(WavIoTest, RejectsWhatIsNotPcm16) {
  // Pairs the given format with one valid mono sample, so a refusal comes from the format or from
  // the chunk order.
  auto with = [](std::vector<uint8_t> fmt, bool data_first = false) {
    std::vector<uint8_t> chunks;
    if (data_first) PutChunk(&chunks, "data", {0, 0});
    PutChunk(&chunks, "fmt ", fmt);
    if (!data_first) PutChunk(&chunks, "data", {0, 0});
    return Riff(chunks);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> no_data;
  PutChunk(&no_data, "fmt ", Format(1, 1, 8000, 16));
  const Case kCases[] = {
      {"empty", {}},
      {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"8-bit", with(Format(1, 1, 8000, 8))},
      {"float", with(Format(3, 1, 8000, 16))},
      {"3 channels", with(Format(1, 3, 8000, 16))},
      {"rate 0", with(Format(1, 1, 0, 16))},
      {"short format", with({1, 0, 1, 0})},
      {"data before format", with(Format(1, 1, 8000, 16), true)},
      {"no data", Riff(no_data)},
      {"riff size below its header",
       {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PcmAudio audio;
    std::string error;
    EXPECT_FALSE(ParseWav(c.bytes.data(), c.bytes.size(), &audio, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(WavIoTest, RawSamples) {
  const std::vector<int16_t> samples = {-2, 300, 7};
  const std::vector<uint8_t> bytes = FormatRawPcm(samples);
  // Low byte first: -2 is 0xFFFE and 300 is 0x012C.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFE, 0xFF, 0x2C, 0x01, 7, 0}));
  std::vector<int16_t> back;
  std::string error;
  ASSERT_TRUE(ParseRawPcm(bytes.data(), bytes.size(), &back, &error));
  EXPECT_EQ(back, samples);
  // Five bytes end in the middle of the third sample.
  EXPECT_FALSE(ParseRawPcm(bytes.data(), 5, &back, &error));
  EXPECT_FALSE(ReadRawPcmFile("/nonexistent/file.raw", &back, &error));
}

// A WAVE file's sizes are 32-bit: data of 4 GiB - 44 bytes or more cannot be written (the
// sizes would wrap and the file claim less than it holds), whatever decoded it.
TEST(WavIoTest, HoldsLessThanFourGibibytesOfData) {
  // The limit of 2^32 - 45 bytes halves to 2^31 - 23 whole samples, so the second and third cases
  // sit on either side of it.
  const struct {
    uint64_t samples;
    bool holds;
  } kCases[] = {
      {0, true},
      {(uint64_t{1} << 31) - 23, true},  // 4 GiB - 46 bytes
      {(uint64_t{1} << 31) - 22, false},  // 4 GiB - 44 bytes
      {uint64_t{1} << 31, false},         // the size that wrapped to 0
  };
  for (const auto& c : kCases) EXPECT_EQ(WavHolds(c.samples), c.holds) << c.samples;
}

}  // namespace
}  // namespace plenar::tools
