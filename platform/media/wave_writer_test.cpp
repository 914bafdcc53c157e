/*
 * Checks the WAVE writer by reading finished files back and comparing bytes. One test fixes the
 * whole layout for a small stereo file; the other covers the padding of odd data and a path that
 * cannot be opened.
 */
#include "platform/media/wave_writer.h"

#include <gtest/gtest.h>

#include "platform/base/file_bytes.h"
#include "platform/base/temp_file.h"

namespace platform::media {
namespace {

// An unreadable file reads as empty, so the comparisons fail without a separate check.
std::vector<uint8_t> ReadAll(const std::string& path) {
  return platform::base::ReadFileBytes(path).value_or(std::vector<uint8_t>{});
}

TEST(WaveWriterTest, WritesTheCanonicalLayoutByteForByte) {
  const std::string path = platform::base::CreateTempFile("wav");
  WaveWriter writer;
  ASSERT_TRUE(writer.Open(path, {2, 22050, 16}));
  // Four 16-bit samples make 8 data bytes, hence a RIFF size of 36 + 8 = 44 below.
  const int16_t samples[] = {1, -1, 0x1234, -32768};
  ASSERT_TRUE(writer.Write(samples, sizeof samples));
  ASSERT_TRUE(writer.Close());
  const std::vector<uint8_t> expected = {
      'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
      1, 0, 2, 0, 0x22, 0x56, 0, 0,  // PCM, 2 channels, 22050
      0x88, 0x58, 0x01, 0,           // 88200 bytes per second
      4, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0,
      1, 0, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80};
  EXPECT_EQ(ReadAll(path), expected);
}

TEST(WaveWriterTest, PadsAnOddDataChunkAndFailsWithoutAFile) {
  const std::string path = platform::base::CreateTempFile("wav");
  WaveWriter writer;
  ASSERT_TRUE(writer.Open(path, {1, 8000, 8}));
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(writer.Write(bytes, 3));
  ASSERT_TRUE(writer.Close());
  const std::vector<uint8_t> file = ReadAll(path);
  // 44 header bytes, 3 samples and 1 pad byte; this must hold before the indexing below.
  ASSERT_EQ(file.size(), 48u);
  EXPECT_EQ(file[4], 40);  // RIFF size counts the pad byte
  EXPECT_EQ(file[40], 3);  // data size does not
  EXPECT_EQ(file[47], 0);

  WaveWriter nowhere;
  EXPECT_FALSE(nowhere.Open("/no/such/dir/x.wav", {1, 8000, 16}));
  EXPECT_FALSE(nowhere.Write(bytes, 2));
}

}  // namespace
}  // namespace platform::media
