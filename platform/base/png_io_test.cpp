#include "platform/base/png_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/temp_file.h"

namespace platform::base {
namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  Put32(out, static_cast<uint32_t>(crc32(0, out->data() + start, out->size() - start)));
}

// A well-formed file of 69 bytes whose header claims width x height 8-bit RGB, with a
// little deflated data where the rows would be.
std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  Put32(&header, width);
  Put32(&header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PutChunk(&png, "IHDR", header);
  const uint8_t zeros[64] = {};
  std::vector<uint8_t> deflated(128);
  uLongf size = deflated.size();
  compress(deflated.data(), &size, zeros, sizeof zeros);
  deflated.resize(size);
  PutChunk(&png, "IDAT", deflated);
  PutChunk(&png, "IEND", {});
  return png;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A header is a claim: sides past the caller's bound, or rows more than the file's bytes
// could inflate to, are refused with a message before room for the pixels is made.
TEST(PngIoTest, HeadersClaimingMoreThanTheBytesHoldAreRefusedBeforeDecoding) {
  struct Case {
    uint32_t width, height, max_side;
    const char* refusal;
  };
  const Case kCases[] = {
      {1000000, 1000000, kMaxPngSide, "larger than 16384 pixels a side"},
      {20000, 20000, kMaxPngSide, "larger than 16384 pixels a side"},
      {16000, 16000, kMaxPngSide, "cannot be held in 69 bytes"},
      {4096, 4096, 4096, "cannot be held in 69 bytes"},
      {4097, 1, 4096, "larger than 4096 pixels a side"},
  };
  const long peak_before = PeakKilobytes();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<uint8_t> bytes = ClaimingPng(c.width, c.height);
    ASSERT_EQ(bytes.size(), 69u);
    PngImage image;
    std::string error;
    EXPECT_FALSE(ReadPngBytes(bytes, &image, &error, false, c.max_side));
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_TRUE(image.samples.empty());
  }
  // The same through a file, as the tools read them.
  const std::string path = CreateTempFile("png");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(ClaimingPng(1000000, 1000000).data()), 69);
  PngImage image;
  std::string error;
  EXPECT_FALSE(ReadPng(path, &image, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  std::remove(path.c_str());
  EXPECT_LT(PeakKilobytes() - peak_before, 16 * 1024);
}

// 16-bit samples x 257 as an RGB PNG, with a gamma chunk when gamma is not 0.
std::vector<uint8_t> SixteenBitPng(const std::vector<uint8_t>& high_bytes, double gamma) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t size) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      nullptr);
  const uint32_t width = static_cast<uint32_t>(high_bytes.size() / 3);
  png_set_IHDR(png, info, width, 1, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (gamma != 0) png_set_gAMA(png, info, gamma);
  png_write_info(png, info);
  std::vector<uint8_t> row;
  for (uint8_t v : high_bytes) row.insert(row.end(), {v, v});  // big-endian v * 257
  png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

// Samples are what the file stores: no gamma chunk, present or missing, brightens or darkens
// them (a dark 16-bit texture without one stays dark).
TEST(PngIoTest, SixteenBitSamplesAreTakenAsStoredWhateverTheGammaChunkSays) {
  const std::vector<uint8_t> samples = {16, 128, 250, 0, 74, 255};
  for (const double gamma : {0.0, 1.0, 1 / 2.2}) {
    SCOPED_TRACE(gamma);
    PngImage image;
    std::string error;
    ASSERT_TRUE(ReadPngBytes(SixteenBitPng(samples, gamma), &image, &error)) << error;
    EXPECT_EQ(image.width, 2u);
    EXPECT_TRUE(image.colour);
    EXPECT_EQ(image.samples, samples);
  }
}

// A write cut short (a full disk; here a file-size limit) is reported and leaves no file.
TEST(PngIoTest, AWriteCutShortIsRemovedAndReported) {
  PngImage image;
  image.width = image.height = 128;
  // Noise, which does not compress: the file is about as large as its samples.
  uint64_t state = 1;
  for (uint32_t i = 0; i < 128 * 128 * 3; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    image.samples.push_back(static_cast<uint8_t>(state >> 56));
  }
  const std::string dir = TempDirectory() + "/png-cut";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string whole = dir + "/whole.png", cut = dir + "/cut.png";
  std::string error;
  ASSERT_TRUE(WritePng(whole, image, &error)) << error;
  PngImage back;
  ASSERT_TRUE(ReadPng(whole, &back, &error)) << error;
  EXPECT_EQ(back.samples, image.samples);
  ASSERT_GT(std::filesystem::file_size(whole), 16384u);
  // A limit inside the rows, and one a little below the whole file, so that only the last
  // flush at the close fails. In a child: the limit and the ignored signal are the
  // process's.
  const uintmax_t size = std::filesystem::file_size(whole);
  for (const uintmax_t limit : {uintmax_t{12288}, size - 100}) {
    SCOPED_TRACE(limit);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit fsize{limit, limit};
      setrlimit(RLIMIT_FSIZE, &fsize);
      std::string why;
      const bool written = WritePng(cut, image, &why);
      _exit(written ? 1 : why.find("cannot write " + cut) == std::string::npos ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported written, 2: no message naming the file";
    EXPECT_FALSE(std::filesystem::exists(cut));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::base
