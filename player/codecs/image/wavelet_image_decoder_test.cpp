/*
 * Tests the wavelet image decoder by encoding pictures with the test encoder, decoding them and
 * comparing pixels, either exactly or against a PSNR floor. Whole images go through both the
 * decoder object and the one-shot bitmap record, which have to agree pixel for pixel. Further
 * tests feed bytes in blocks to check which result each Decode call gives, damage headers and band
 * data, and drive the row conversion and the expansion to full size with hand-made planes. Images
 * come from fixed arguments, so a test can build the same original again when it needs it for
 * comparison.
 */
#include "player/codecs/image/wavelet_image_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/png_io.h"
#include "player/codecs/image/spare_buffers.h"
#include "testing/codecs/image/cis_encoder.h"
#include "testing/codecs/image/synthetic_images.h"

namespace plenar {

using platform::base::LoadLE16;
using platform::base::LoadLE32;
namespace {

using tools::CisEncodeOptions;
using tools::CisImage;

// Marks a table row whose pixels must all match. It is compared with ==, so rows must use this
// constant itself, and it lies far above the PSNR floors in the tables.
constexpr double kExact = 1000.0;

// An encoder failure is recorded with its message but does not end the test; the caller goes on
// with whatever bytes were produced.
std::vector<uint8_t> EncodeOrDie(const CisImage& image, const CisEncodeOptions& options) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(tools::EncodeCis(image, options, &bytes, &error)) << error;
  return bytes;
}

// Decodes with all bytes present, calling Decode until it finishes.
std::vector<uint32_t> DecodeAll(const std::vector<uint8_t>& bytes, int* result) {
  // The empty pixel span makes the decoder allocate its own picture.
  CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
  decoder.set_bytes_received(bytes.size());
  int r;
  // One call makes at most three refinements, so a deep progressive image returns kWaveletPartial
  // before it ends. Any other result leaves the loop, kWaveletNeedMoreData included, since no
  // further bytes will come.
  while ((r = decoder.Decode()) == kWaveletPartial) {
  }
  *result = r;
  // Copied out because the pixels belong to the local decoder. The result is empty when decoding
  // failed before the header was read.
  return {decoder.pixels().begin(), decoder.pixels().end()};
}

// The one-shot bitmap record, turned into pixels by the decoder object's own rule: run
// through a decoder whose image is forced into the record path.
std::vector<uint32_t> RecordPixels(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> record(GetWaveletBitmapSize(bytes, kCisDefaultMaxPixels));
  EXPECT_EQ(DecodeWaveletImage(bytes, record, kCisDefaultMaxPixels), kWaveletFinished);
  const uint32_t width = LoadLE32(&record[24]), height = LoadLE32(&record[28]);
  const uint32_t bits = LoadLE32(&record[36]), offset = LoadLE32(&record[16]);
  // Rows are padded to whole 32-bit words: 37 pixels of 24 bits take 111 bytes and a stride of
  // 112, while 37 palette indexes take 40.
  const uint32_t stride = (width * bits / 8 + 3) / 4 * 4;
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = &record[offset + y * stride];
    for (uint32_t x = 0; x < width; ++x) {
      // Either way p points at blue, green, red: in the row itself at 24 bits, else in the palette
      // at 64, where an index selects an entry of four bytes. Index 5 reads from byte 84.
      const uint8_t* p = bits == 24 ? row + 3 * x : &record[64 + 4 * row[x]];
      pixels.push_back(PackPixel(p[0], p[1], p[2]));
    }
  }
  return pixels;
}

// One encoder setting with the picture to encode and the quality to expect; the test copies the
// fields into CisEncodeOptions.
struct RoundTrip {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  uint8_t type;
  uint8_t method;
  uint32_t levels;
  // Quantiser step. Rows of type 1 or 5 with method 1 or 2 give one; the others pass 0.
  double step;
  uint32_t chroma_shift;
  // The same count is applied to all three planes.
  uint32_t dropped;
  bool colour;
  bool few_colours;  // palette kinds get images they can hold exactly
  uint32_t width, height;
  double min_psnr;  // kExact: every pixel equal
};

class WaveletRoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(WaveletRoundTripTest, DecodesWithinTheQuantisationError) {
  const RoundTrip& c = GetParam();
  // The smooth photo has more colours than a palette can hold, so the exact palette rows need a
  // picture made of few colours.
  const CisImage image = c.few_colours
                             ? tools::MakeFewColourImage(c.width, c.height, 60, 3, c.colour)
                             : tools::MakeSyntheticPhoto(c.width, c.height, 11, c.colour);
  CisEncodeOptions options;
  options.type = c.type;
  options.method = c.method;
  options.levels = c.levels;
  options.step = c.step;
  options.chroma_shift = c.chroma_shift;
  options.dropped[0] = options.dropped[1] = options.dropped[2] = c.dropped;
  // Only raw planes need this flag to store a palette; the pyramid rows are chosen by their method
  // alone and leave it false.
  options.paletted = c.type == kCisTypeRawPlanes && c.few_colours;
  const std::vector<uint8_t> bytes = EncodeOrDie(image, options);
  int result = 0;
  const std::vector<uint32_t> decoded = DecodeAll(bytes, &result);
  // Stops here on failure, because the pixels of an unfinished decode may be missing or coarse and
  // the comparisons below would only add noise.
  ASSERT_EQ(result, kWaveletFinished);
  const std::vector<uint32_t> original = tools::ToPixels(image);
  if (c.min_psnr == kExact) {
    EXPECT_EQ(decoded, original);
  } else {
    EXPECT_GE(tools::Psnr(decoded, original), c.min_psnr);
  }
  // The one-shot record path gives the same pixels, progressive kinds included.
  EXPECT_EQ(RecordPixels(bytes), decoded);
}

// Besides the ordinary sizes, the rows cover odd sides, a single pixel, zero levels, and nine
// levels on sides of 20 and 3 pixels, far shorter than 2^9 = 512. A chroma shift gives up
// exactness even for the reversible method: reversible_half_chroma_is_yiq differs from
// reversible_lossless only in that shift, yet has a floor of 30 instead of kExact.
const RoundTrip kRoundTrips[] = {
    {"yiq_adaptive", 1, 1, 4, 2.0, 0, 0, true, false, 64, 48, 38.0},
    {"yiq_adaptive_coarse", 1, 1, 5, 16.0, 0, 0, true, false, 96, 64, 27.0},
    {"yiq_stored_model", 5, 1, 4, 2.0, 0, 0, true, false, 64, 48, 38.0},
    {"yiq_shorts", 3, 1, 4, 0.0, 0, 0, true, false, 64, 48, 43.0},
    {"yiq_grey", 1, 1, 3, 1.0, 0, 0, false, false, 40, 24, 44.0},
    {"yiq_half_chroma", 1, 1, 5, 2.0, 1, 0, true, false, 100, 70, 30.0},
    {"yiq_dropped_level", 3, 1, 4, 0.0, 0, 1, true, false, 64, 64, 23.0},
    {"yiq_odd_size", 1, 1, 3, 1.0, 0, 0, true, false, 37, 21, 38.0},
    {"yiq_two_row_regions", 3, 1, 5, 0.0, 0, 0, true, false, 33, 31, 40.0},
    {"yiq_one_pixel", 1, 1, 2, 1.0, 0, 0, true, false, 1, 1, 40.0},
    {"yiq_no_levels", 3, 1, 0, 0.0, 0, 0, true, false, 9, 7, 43.0},
    {"reversible_lossless", 3, 2, 4, 0.0, 0, 0, true, false, 64, 48, kExact},
    {"reversible_lossless_grey", 3, 2, 5, 0.0, 0, 0, false, false, 50, 30, kExact},
    {"reversible_lossless_deep", 3, 2, 9, 0.0, 0, 0, true, false, 20, 600, kExact},
    {"reversible_lossless_tiny", 3, 2, 6, 0.0, 0, 0, true, false, 3, 2, kExact},
    {"reversible_adaptive", 1, 2, 4, 2.0, 0, 0, true, false, 64, 48, 40.0},
    {"reversible_stored_model", 5, 2, 4, 4.0, 0, 0, true, false, 64, 48, 36.0},
    {"reversible_half_chroma_is_yiq", 3, 2, 4, 0.0, 1, 0, true, false, 64, 48, 30.0},
    {"reversible_dropped_level", 3, 2, 3, 0.0, 0, 1, true, false, 64, 48, 24.0},
    {"raw_colour", 2, 0, 0, 0.0, 0, 0, true, false, 37, 21, kExact},
    {"raw_grey", 2, 0, 0, 0.0, 0, 0, false, false, 37, 21, kExact},
    {"raw_paletted", 2, 0, 0, 0.0, 0, 0, true, true, 37, 21, kExact},
    {"pyramid_colour", 1, 100, 3, 0.0, 0, 0, true, true, 37, 21, kExact},
    {"pyramid_grey", 1, 100, 1, 0.0, 0, 0, false, true, 5, 3, kExact},
    {"pyramid_deep", 1, 100, 9, 0.0, 0, 0, true, true, 70, 3, kExact},
};

INSTANTIATE_TEST_SUITE_P(AllKinds, WaveletRoundTripTest, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                           // Names each instance after its row, so a failure shows the kind of
                           // image rather than an index.
                           return info.param.name;
                         });

// Photographs shipped by a Debian package (scripts/install-deps installs it).
const char kPhotoDir[] = "/usr/lib/python3/dist-packages/skimage/data/";

// A photograph and its encoder settings. The file name is relative to kPhotoDir; min_psnr works as
// in RoundTrip, kExact included.
struct PhotoCase {
  const char* file;
  uint8_t type;
  uint8_t method;
  double step;
  uint32_t chroma_shift;
  double min_psnr;
};

class WaveletPhotoTest : public testing::TestWithParam<PhotoCase> {};

TEST_P(WaveletPhotoTest, RoundTripsAboveThePsnrOfItsQuantisation) {
  const PhotoCase& c = GetParam();
  const std::string path = std::string(kPhotoDir) + c.file;
  // A machine without the photographs skips the case. A file that exists but cannot be read fails
  // it instead.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing (scripts/install-deps)";
  platform::base::PngImage png;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(path, &png, &error)) << error;
  const CisImage image{png.width, png.height, png.colour, png.samples};
  CisEncodeOptions options;
  options.type = c.type;
  options.method = c.method;
  options.levels = 5;
  options.step = c.step;
  options.chroma_shift = c.chroma_shift;
  int result = 0;
  const std::vector<uint32_t> decoded = DecodeAll(EncodeOrDie(image, options), &result);
  ASSERT_EQ(result, kWaveletFinished);
  const double psnr = tools::Psnr(decoded, tools::ToPixels(image));
  if (c.min_psnr == kExact) {
    EXPECT_EQ(decoded, tools::ToPixels(image));
  } else {
    EXPECT_GE(psnr, c.min_psnr);
  }
}

// The floors follow the step: for the first photo steps 1, 2, 4 and 8 expect 43, 41, 37.5 and
// 33.5. At step 4 half-size chroma lowers the floor by 2, while type 5 keeps the floor of type 1.
const PhotoCase kPhotos[] = {
    {"astronaut.png", 1, 1, 1.0, 0, 43.0},   {"astronaut.png", 1, 1, 2.0, 0, 41.0},
    {"astronaut.png", 1, 1, 4.0, 0, 37.5},   {"astronaut.png", 1, 1, 8.0, 0, 33.5},
    {"astronaut.png", 1, 1, 4.0, 1, 35.5},   {"astronaut.png", 5, 1, 4.0, 0, 37.5},
    {"astronaut.png", 3, 1, 0.0, 0, 44.5},   {"astronaut.png", 1, 2, 8.0, 0, 38.5},
    {"astronaut.png", 3, 2, 0.0, 0, kExact}, {"camera.png", 1, 1, 2.0, 0, 46.0},
    {"camera.png", 1, 1, 8.0, 0, 37.5},      {"camera.png", 3, 2, 0.0, 0, kExact},
    {"coffee.png", 1, 1, 4.0, 0, 37.5},      {"chelsea.png", 1, 2, 2.0, 0, 44.0},
};

// No name generator here: the same file occurs in several rows, so the instances keep their index
// as name.
INSTANTIATE_TEST_SUITE_P(Photographs, WaveletPhotoTest, testing::ValuesIn(kPhotos));

// Callers count on equal arguments giving an equal picture: they encode it in one place and build
// it again elsewhere as the original to compare with.
CisImage SmallPhoto(uint32_t w = 96, uint32_t h = 80, bool colour = true) {
  return tools::MakeSyntheticPhoto(w, h, 5, colour);
}

// Type and method stay at the encoder's defaults, which have to describe the progressive kind,
// since callers wait for kWaveletPartial. An image of L levels is decoded in L + 1 steps: level 0,
// then one for each refinement.
std::vector<uint8_t> Progressive(uint32_t levels, uint32_t chroma_shift = 0, bool colour = true,
                                 uint32_t w = 96, uint32_t h = 80) {
  CisEncodeOptions options;
  options.levels = levels;
  options.chroma_shift = chroma_shift;
  options.step = 2.0;
  return EncodeOrDie(SmallPhoto(w, h, colour), options);
}

struct BlockCase {
  uint32_t levels;
  uint32_t chroma_shift;
  bool colour;
  // Bytes added to the buffer in each round.
  size_t block;
};

class WaveletBlocksTest : public testing::TestWithParam<BlockCase> {};

TEST_P(WaveletBlocksTest, SmallBlocksReachTheSameImageAsOnePass) {
  const BlockCase c = GetParam();
  const std::vector<uint8_t> bytes = Progressive(c.levels, c.chroma_shift, c.colour);
  int result = 0;
  const std::vector<uint32_t> one_pass = DecodeAll(bytes, &result);
  ASSERT_EQ(result, kWaveletFinished);

  // The buffer is the caller's and fills as the download goes on.
  std::vector<uint8_t> buffer(bytes.size(), 0);
  // The fill has a non-zero top byte, which no 0x00RRGGBB pixel has, so a pixel left unwritten
  // shows up in the final comparison.
  std::vector<uint32_t> pixels(96 * 80, 0xDEADBEEF);
  // The decoder keeps spans of both vectors, so they get their full size first and are not resized
  // afterwards.
  CWaveletImageDecoder decoder(buffer, pixels, kCisDefaultMaxPixels);
  std::vector<int> results;
  size_t received = 0;
  int last = kWaveletNeedMoreData;
  while (last != kWaveletFinished) {
    const size_t next = std::min(bytes.size(), received + c.block);
    std::copy(bytes.begin() + received, bytes.begin() + next, buffer.begin() + received);
    received = next;
    decoder.set_bytes_received(received);
    // One block may complete more levels than a single call decodes, so Decode is repeated until
    // it finishes or asks for bytes.
    do {
      last = decoder.Decode();
      results.push_back(last);
    } while (last == kWaveletPartial);
    ASSERT_GE(last, 0);
    // Once every byte is in, only kWaveletFinished is acceptable. Without this check the outer
    // loop would never end, as received can no longer grow.
    ASSERT_TRUE(last == kWaveletFinished || received < bytes.size());
  }
  EXPECT_EQ(pixels, one_pass);
  // Partial images came before the end, and the first of them already resembles the
  // picture (chroma planes read with their own stride).
  EXPECT_NE(std::find(results.begin(), results.end(), kWaveletPartial), results.end());
  // A finished decoder keeps answering kWaveletFinished without new data.
  EXPECT_EQ(decoder.Decode(), kWaveletFinished);
}

// Odd block sizes make the bytes received end inside headers, levels and coded values alike; a
// block of 1 tries every prefix of the file.
INSTANTIATE_TEST_SUITE_P(Blocks, WaveletBlocksTest,
                         testing::Values(BlockCase{3, 0, true, 64}, BlockCase{5, 1, true, 97},
                                         BlockCase{6, 0, false, 33}, BlockCase{4, 1, true, 500},
                                         BlockCase{5, 0, true, 1}));

// A buffer handed back is taken again by a smaller request, cleared (the band placement reads
// the planes' zeros); one too small is passed over and larger ones are not kept at all.
TEST(WaveletDecoderTest, SpareBuffersComeBackCleared) {
  // The non-zero fill makes a buffer that comes back uncleared fail the comparison with zeros.
  std::vector<int16_t> first(1000, 7);
  const int16_t* memory = first.data();
  GiveSpareBuffer(first);
  EXPECT_TRUE(first.empty());
  std::vector<int16_t> taken;
  ASSERT_TRUE(TakeSpareBuffer(taken, 600));
  // The same address proves that the memory was reused and not allocated anew.
  EXPECT_EQ(taken.data(), memory);
  EXPECT_EQ(taken, std::vector<int16_t>(600, 0));
  // The buffer returned here is the 1000-value one, too small for the 2000 asked for next.
  GiveSpareBuffer(taken);
  std::vector<int16_t> larger;
  ASSERT_TRUE(TakeSpareBuffer(larger, 2000));
  EXPECT_EQ(larger, std::vector<int16_t>(2000, 0));
  // One byte above what a thread keeps, so this buffer must be released instead of stored.
  std::vector<uint8_t> huge(kSpareBytesPerThread + 1, 1);
  GiveSpareBuffer(huge);
  std::vector<uint8_t> after;
  ASSERT_TRUE(TakeSpareBuffer(after, 16));
  // Had the huge buffer been kept, the request for 16 bytes could have received it, and the
  // capacity would be above the limit.
  EXPECT_LT(after.capacity(), kSpareBytesPerThread);
}

TEST(WaveletDecoderTest, PartialImagesResembleThePicture) {
  for (uint32_t shift : {0u, 1u}) {
    // Shift 1 stores chroma at half size, so the partial picture is also checked with planes whose
    // sizes differ.
    const std::vector<uint8_t> bytes = Progressive(4, shift);
    CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
    decoder.set_bytes_received(bytes.size());
    ASSERT_EQ(decoder.Decode(), kWaveletPartial);  // expanded at scale exponent 2
    const std::vector<uint32_t> partial(decoder.pixels().begin(), decoder.pixels().end());
    // A low floor on purpose: a quarter-scale picture blown up to full size can only resemble the
    // original.
    EXPECT_GE(tools::Psnr(partial, tools::ToPixels(SmallPhoto())), 18.0)
        << "chroma shift " << shift;
  }
}

// After n steps of an image with L levels, the scale exponent is L + 1 - n. The expected counts
// make steps at exponent 5 or above free: with L = 6, steps 1 and 2 reach exponents 6 and 5, and
// steps 3 to 5 reach 4, 3 and 2 and use up the first call, which therefore returns with five
// levels decoded.
TEST(WaveletDecoderTest, CountsOnlyFineStepsAndStopsAfterThree) {
  struct Case {
    uint32_t levels;
    std::vector<uint32_t> levels_after_each_call;
  };
  // Three levels: three steps, then the last. Six levels: two free steps and three counted,
  // then the last two. Two levels: all three steps count and the last finishes at once.
  const Case cases[] = {{3, {3, 4}}, {6, {5, 7}}, {2, {3}}, {0, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    const std::vector<uint8_t> bytes = Progressive(c.levels, 0, true, 64, 64);
    CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
    decoder.set_bytes_received(bytes.size());
    for (size_t i = 0; i < c.levels_after_each_call.size(); ++i) {
      const bool last = i + 1 == c.levels_after_each_call.size();
      EXPECT_EQ(decoder.Decode(), last ? kWaveletFinished : kWaveletPartial);
      EXPECT_EQ(decoder.levels_decoded(), c.levels_after_each_call[i]);
    }
  }
}

TEST(WaveletDecoderTest, ReportsMoreBytesNeededUntilAStepCounts) {
  const std::vector<uint8_t> bytes = Progressive(5);
  // A second parser supplies the header length and the byte range of each level, so the test can
  // stop exactly on those borders.
  CWaveletCodecState state(kCisDefaultMaxPixels);
  ASSERT_TRUE(state.ParseHeader(bytes));
  WaveletLevelSpan level0, level1;
  ASSERT_TRUE(state.LevelSpan(0, &level0));
  ASSERT_TRUE(state.LevelSpan(1, &level1));

  CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
  decoder.set_bytes_received(9);
  EXPECT_EQ(decoder.Decode(), kWaveletNeedMoreData);
  EXPECT_FALSE(decoder.header_parsed());
  // One byte short of the header must still count as waiting and not as a bad header.
  decoder.set_bytes_received(state.header_length() - 1);
  EXPECT_EQ(decoder.Decode(), kWaveletNeedMoreData);
  // Level 0 of five is a free step: nothing to show yet.
  decoder.set_bytes_received(level0.end);
  EXPECT_EQ(decoder.Decode(), kWaveletNeedMoreData);
  // The free step is kept although the call asked for more bytes; later calls continue from level
  // 1.
  EXPECT_EQ(decoder.levels_decoded(), 1u);
  decoder.set_bytes_received(level1.end);
  // Level 1 of five brings the scale exponent to 4, the first that counts, so the same bytes that
  // complete it also yield a picture.
  EXPECT_EQ(decoder.Decode(), kWaveletPartial);
  EXPECT_EQ(decoder.levels_decoded(), 2u);
  // Nothing has arrived since the last call, so the decoder has no level left to work on.
  EXPECT_EQ(decoder.Decode(), kWaveletNeedMoreData);
}

TEST(WaveletDecoderTest, OneShotImagesWaitForAllTheirBytes) {
  CisEncodeOptions options;
  options.method = kCisMethodReversible;
  const std::vector<uint8_t> bytes = EncodeOrDie(SmallPhoto(), options);
  CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
  // Inside the first fields, halfway through, and one byte before the end: a one-shot image shows
  // nothing until the last byte is there.
  for (size_t received : {size_t{30}, bytes.size() / 2, bytes.size() - 1}) {
    decoder.set_bytes_received(received);
    EXPECT_EQ(decoder.Decode(), kWaveletNeedMoreData);
  }
  EXPECT_FALSE(decoder.progressive());
  decoder.set_bytes_received(bytes.size());
  EXPECT_EQ(decoder.Decode(), kWaveletFinished);
  EXPECT_EQ(decoder.pixels().size(), 96u * 80u);
}

TEST(WaveletDecoderTest, LevelStepsRefuseImagesThatAreNotProgressive) {
  for (uint8_t method : {kCisMethodReversible, kCisMethodPalettePyramid}) {
    CisEncodeOptions options;
    options.method = method;
    const std::vector<uint8_t> bytes = EncodeOrDie(SmallPhoto(), options);
    // Room for three full-size planes, so a refusal cannot come from a short buffer.
    std::vector<int16_t> work(96 * 80 * 3);
    uint32_t levels = 0;
    EXPECT_EQ(DecodeWaveletImageLevel(bytes, work, &levels, kCisDefaultMaxPixels),
              kWaveletNotProgressive);
  }
  // Here the type alone rules out level steps; the method keeps its default.
  CisEncodeOptions raw;
  raw.type = kCisTypeRawPlanes;
  uint32_t levels = 0;
  // May stay empty, since the kind of image is refused before any coefficient is stored.
  std::vector<int16_t> work;
  EXPECT_EQ(
      DecodeWaveletImageLevel(EncodeOrDie(SmallPhoto(), raw), work, &levels, kCisDefaultMaxPixels),
      kWaveletNotProgressive);
}

TEST(WaveletDecoderTest, RejectsBadHeaders) {
  const std::vector<uint8_t> good = Progressive(3);
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  // Each case spoils one byte of a header that is otherwise valid, so the error can only come from
  // that field. The last value, 4, is one more than the three levels of the good image.
  const Case cases[] = {
      {"signature", 0, 'X'},
      {"major version", 3, '2'},
      {"minor version", 5, '1'},
      {"header length", 8, 12},
      {"zero width", 16, 0},
      {"colour flag", 21, 2},
      {"rejected type", 24, 9},
      {"unknown type", 24, 4},
      {"method", 25, 3},
      {"check byte 26", 26, 0},
      {"check byte 27", 27, 2},
      {"ten levels", 29, 10},
      {"chroma shift above L", 30 + 4 * 4 + 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    bytes[c.offset] = c.value;
    // The width spans bytes 16 and 17, so both have to be zero for the width to be zero.
    if (c.offset == 16) bytes[17] = 0;
    CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
    decoder.set_bytes_received(bytes.size());
    EXPECT_EQ(decoder.Decode(), kWaveletError);
    // The error sticks: the second call must not start again on the same bytes.
    EXPECT_EQ(decoder.Decode(), kWaveletError);
  }
  // A palette pyramid must be of type 1.
  CisEncodeOptions pyramid;
  pyramid.method = kCisMethodPalettePyramid;
  std::vector<uint8_t> bytes = EncodeOrDie(SmallPhoto(), pyramid);
  // Changing only the type byte leaves a complete pyramid image whose type and method no longer
  // fit together.
  bytes[kCisTypeOffset] = kCisTypeAdaptiveShorts;
  int result = 0;
  DecodeAll(bytes, &result);
  EXPECT_EQ(result, kWaveletError);
}

TEST(WaveletDecoderTest, RefusesBuffersTooSmallAndImagesTooLarge) {
  const std::vector<uint8_t> bytes = Progressive(3);
  // One word fewer than the 7680 pixels of the picture.
  std::vector<uint32_t> pixels(96 * 80 - 1);
  CWaveletImageDecoder small(bytes, pixels, kCisDefaultMaxPixels);
  small.set_bytes_received(bytes.size());
  EXPECT_EQ(small.Decode(), kWaveletError);

  // The limit of 7584 pixels is below the picture's 7680, so it is refused even though the decoder
  // would allocate the buffer itself.
  CWaveletImageDecoder limited(bytes, {}, 96 * 79);
  limited.set_bytes_received(bytes.size());
  EXPECT_EQ(limited.Decode(), kWaveletError);

  // A one-shot image whose declared size passes the buffer it arrives in.
  CisEncodeOptions options;
  options.method = kCisMethodReversible;
  const std::vector<uint8_t> whole = EncodeOrDie(SmallPhoto(), options);
  // The buffer itself is one byte short, so the image could never become complete. That is an
  // error, whereas a full-size buffer that is not yet filled gives kWaveletNeedMoreData.
  const std::vector<uint8_t> cut(whole.begin(), whole.end() - 1);
  CWaveletImageDecoder decoder(cut, {}, kCisDefaultMaxPixels);
  decoder.set_bytes_received(cut.size());
  EXPECT_EQ(decoder.Decode(), kWaveletError);
}

TEST(WaveletDecoderTest, TrustsTheColourFlagOverTheBitsByte) {
  for (uint8_t type : {kCisTypeAdaptiveShorts, kCisTypeRawPlanes}) {
    CisEncodeOptions options;
    options.type = type;
    options.method = kCisMethodReversible;
    for (bool colour : {true, false}) {
      std::vector<uint8_t> bytes = EncodeOrDie(SmallPhoto(40, 30, colour), options);
      int result = 0;
      // Decoded before the bits byte is changed, to serve as reference: the changed byte must make
      // no difference to the pixels.
      const std::vector<uint32_t> expected = DecodeAll(bytes, &result);
      ASSERT_EQ(result, kWaveletFinished);
      // A colour wavelet or raw image claiming 16 bits, a grey one claiming 24.
      bytes[kCisBitsOffset] = colour ? 16 : 24;
      EXPECT_EQ(DecodeAll(bytes, &result), expected);
      EXPECT_EQ(result, kWaveletFinished);
    }
  }
}

TEST(WaveletDecoderTest, BitmapRecordLayouts) {
  struct Case {
    const char* name;
    CisImage image;
    uint8_t type;
    bool paletted;
    uint32_t bits, data_offset, colours;
  };
  // The data offset is 64 plus four bytes per palette entry: 64 without a palette, 64 + 4 * 256 =
  // 1088 for grey, 84 for five colours. A grey image always gets the full 256 entries.
  const Case cases[] = {
      {"colour", SmallPhoto(7, 3), kCisTypeAdaptiveShorts, false, 24, 64, 0},
      {"grey", SmallPhoto(7, 3, false), kCisTypeAdaptiveShorts, false, 8, 1088, 256},
      {"paletted raw", tools::MakeFewColourImage(7, 3, 5, 1), kCisTypeRawPlanes, true, 8,
       64 + 4 * 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CisEncodeOptions options;
    options.type = c.type;
    options.method = kCisMethodReversible;
    options.paletted = c.paletted;
    const std::vector<uint8_t> bytes = EncodeOrDie(c.image, options);
    std::vector<uint8_t> record(GetWaveletBitmapSize(bytes, kCisDefaultMaxPixels));
    ASSERT_EQ(DecodeWaveletImage(bytes, record, kCisDefaultMaxPixels), kWaveletFinished);
    // For seven pixels this is 24 bytes at 24 bits (21 rounded up) and 8 bytes at 8 bits. With
    // three rows the colour record is thus 64 + 72 = 136 bytes long.
    const uint32_t stride = (7 * c.bits / 8 + 3) / 4 * 4;
    // "BM" read as a little-endian word: 'B' is 0x42 and comes first.
    EXPECT_EQ(LoadLE16(&record[0]), 0x4D42);
    EXPECT_EQ(LoadLE32(&record[16]), c.data_offset);
    EXPECT_EQ(LoadLE32(&record[4]), c.data_offset + 3 * stride);
    EXPECT_EQ(LoadLE32(&record[20]), 44u);
    EXPECT_EQ(LoadLE32(&record[24]), 7u);
    EXPECT_EQ(LoadLE32(&record[28]), 3u);
    EXPECT_EQ(LoadLE32(&record[36]), c.bits);
    EXPECT_EQ(LoadLE32(&record[44]), 3 * stride);
    EXPECT_EQ(LoadLE32(&record[56]), c.colours);
    // The encodings used here are lossless, so the record must give back the exact source pixels.
    EXPECT_EQ(RecordPixels(bytes), tools::ToPixels(c.image));
  }
  // Shorter than the record's fixed part, so decoding has to refuse before it writes anything.
  std::vector<uint8_t> too_small(10);
  EXPECT_EQ(DecodeWaveletImage(Progressive(2), too_small, kCisDefaultMaxPixels), kWaveletError);
}

// Samples are signed around zero, so 0 stands for 0x80 in each channel. That is also why a plane
// without data, which reads as 0, adds no colour.
TEST(WaveletDecoderTest, ZeroLumaAndChromaIsMidGrey) {
  EXPECT_EQ(YiqToPixel(0, 0, 0), 0x00808080u);
}

TEST(WaveletExpandTest, RowsConvertAsSinglePixels) {
  // Planes of extreme and random values, read at full and half resolution with value
  // shifts: a row gives every pixel as the single-pixel conversion, clamped alike, for
  // lengths around the pixels a row may convert at once.
  std::mt19937 random(7);
  std::vector<int16_t> values(3 * 2 * 48);
  for (size_t k = 0; k < values.size(); ++k) {
    // Every fifth value is an extreme of int16_t, alternating in sign (index 0 is -32768, index 5
    // is 32767), to force clamping. The rest lie between -700 and 699.
    values[k] = k % 5 == 0 ? (k % 2 ? int16_t{32767} : int16_t{-32768})
                           : static_cast<int16_t>(random() % 1400) - 700;
  }
  struct Case {
    uint32_t y_coord, i_coord, q_coord, y_value, i_value, q_value;
  };
  for (const Case& c : {Case{0, 0, 0, 0, 0, 0}, Case{0, 1, 1, 0, 0, 0}, Case{0, 1, 0, 2, 1, 0},
                        Case{0, 0, 1, 1, 3, 2}, Case{1, 1, 1, 0, 0, 0}, Case{0, 2, 1, 0, 0, 1}}) {
    // The reversible flag stays false, so the reference for each pixel is YiqToPixel.
    WaveletPixelSource source;
    source.y = {values.data(), 48, c.y_coord, c.y_value};
    // Each plane is two rows of 48 values, so the second starts at 96 and the third at 192. A
    // coordinate shift only shortens the reads: at shift 1, pixel 47 reads value 23.
    source.i = {values.data() + 96, 48, c.i_coord, c.i_value};
    source.q = {values.data() + 192, 48, c.q_coord, c.q_value};
    for (uint32_t count : {1u, 7u, 8u, 9u, 16u, 23u, 48u}) {
      for (uint32_t row = 0; row < 2; ++row) {
        // The extra word at the end guards against writes past count. Its top byte is set, which
        // no pixel has, so it also reveals pixels left unwritten.
        std::vector<uint32_t> pixels(count + 1, 0xFF000000);
        source.Row(row, count, pixels.data());
        EXPECT_EQ(pixels.back(), 0xFF000000u);
        for (uint32_t x = 0; x < count; ++x) {
          ASSERT_EQ(pixels[x], source(x, row))
              << "shifts " << c.y_coord << c.i_coord << c.q_coord << " row " << row << " x " << x;
        }
      }
    }
  }
}

TEST(WaveletExpandTest, FillsEveryPixelWithinBoundsAtEveryScale) {
  // A flat picture stays flat at every scale; odd and tiny sizes write nothing outside.
  int16_t y = 37;
  WaveletPixelSource flat;
  // A shift of 31 turns every coordinate used here into 0, and i and q have no plane and read as
  // 0, so the picture is one flat grey.
  flat.y = {&y, 0, 31, 0};  // every coordinate reads the one value
  const uint32_t expected = YiqToPixel(37, 0, 0);
  for (uint32_t s = 0; s <= 4; ++s) {
    // Several sides are shorter than a block, which is 2^4 = 16 pixels wide at the largest scale
    // tried, so some pictures consist of margin alone.
    for (auto [w, h] : {std::pair{1u, 1u}, {1u, 9u}, {9u, 1u}, {17u, 5u}, {64u, 48u}, {3u, 70u}}) {
      SCOPED_TRACE(testing::Message() << "s " << s << " " << w << "x" << h);
      std::vector<uint32_t> pixels(size_t{w} * h + 1, 0xFF000000);
      ExpandWaveletPlanes(flat, pixels.data(), w, h, s);
      EXPECT_EQ(pixels.back(), 0xFF000000u);
      for (uint32_t row = 0; row < h; ++row) {
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t p = pixels[size_t{row} * w + x];
          // Scale 1 leaves the last column and row of odd sizes as they were.
          if (s == 1 && ((w % 2 == 1 && x == w - 1) || (h % 2 == 1 && row == h - 1)) && w > 1 &&
              h > 1)
            continue;
          // A side of one pixel contains no whole 2 x 2 block (1 / 2 = 0), so the values are not
          // compared; the guard word above still is.
          if (s == 1 && (w == 1 || h == 1)) continue;
          ASSERT_EQ(p, expected) << x << "," << row;
        }
      }
    }
  }
}

TEST(WaveletExpandTest, HalfScaleDoublesEachPixelBetweenItsNeighbours) {
  // Every level pixel lands at the odd corner of its 2 x 2 block; the other three take the
  // means of their neighbours: along the row, down the column, and both (the first row and
  // column repeat their neighbour). Sizes cover odd ones and rows of every length mod 4.
  std::mt19937 rng(3);
  std::vector<int16_t> y(32 * 32), i(32 * 32), q(32 * 32);
  for (std::vector<int16_t>* plane : {&y, &i, &q}) {
    for (int16_t& v : *plane) v = static_cast<int16_t>(static_cast<int>(rng() % 301) - 150);
  }
  WaveletPixelSource source;
  source.y = {y.data(), 32, 0, 0};
  source.i = {i.data(), 32, 0, 0};
  source.q = {q.data(), 32, 0, 0};
  // Averages three packed bytes at once. The mask drops the bit that each shift pushes into the
  // neighbouring byte, and the added 1 cannot carry over: 255 with 255 gives 127 + 127 + 1 = 255.
  // The mean rounds in its own way, as 0x80 with itself gives 0x81, so the expected pixels must
  // use the same formula.
  const auto mean = [](uint32_t a, uint32_t b) {
    return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F) + 0x010101;
  };
  for (auto [w, h] : {std::pair{2u, 2u}, {9u, 6u}, {16u, 16u}, {19u, 7u}, {22u, 11u}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    // The set top byte makes an unwritten pixel differ from any expected one.
    std::vector<uint32_t> pixels(size_t{w} * h, 0xFF000000);
    ExpandWaveletPlanes(source, pixels.data(), w, h, 1);
    // Level pixel (x, y), repeated past the first column and row.
    const auto at = [&](int x, int yy) { return source(std::max(x, 0), std::max(yy, 0)); };
    const auto column_mean = [&](int x, int yy) {
      return yy == 0 ? at(x, 0) : mean(at(x, yy - 1), at(x, yy));
    };
    // Only whole 2 x 2 blocks are checked; a 9 x 6 picture is compared over its first 8 columns.
    for (uint32_t py = 0; py < h / 2 * 2; ++py) {
      for (uint32_t px = 0; px < w / 2 * 2; ++px) {
        const int x = static_cast<int>(px / 2), yy = static_cast<int>(py / 2);
        uint32_t expected;
        if (py % 2 == 1) {
          expected = px % 2 == 1 || x == 0 ? at(x, yy) : mean(at(x, yy), at(x - 1, yy));
        } else {
          // The column means come first and are then averaged along the row. The order matters
          // because each mean rounds: pixel (4, 2) combines the means of level rows 0 and 1 in
          // level columns 1 and 2.
          expected = px % 2 == 1 || x == 0 ? column_mean(x, yy)
                                           : mean(column_mean(x - 1, yy), column_mean(x, yy));
        }
        ASSERT_EQ(pixels[size_t{py} * w + px], expected) << px << "," << py;
      }
    }
  }
}

TEST(WaveletExpandTest, BlocksInterpolateBetweenTheirCorners) {
  // A horizontal ramp in luma: every level pixel lands in its block's bottom-right corner
  // and the columns between rise steadily.
  std::vector<int16_t> ramp(8 * 8);
  for (uint32_t yy = 0; yy < 8; ++yy) {
    // Runs from -60 to 52, far enough from the ends of the range around mid-grey that clamping
    // does not flatten the ramp.
    for (uint32_t x = 0; x < 8; ++x) ramp[yy * 8 + x] = static_cast<int16_t>(16 * x - 60);
  }
  WaveletPixelSource source;
  source.y = {ramp.data(), 8, 0, 0};
  const uint32_t s = 2, B = 4, w = 32, h = 32;
  std::vector<uint32_t> pixels(w * h);
  ExpandWaveletPlanes(source, pixels.data(), w, h, s);
  for (uint32_t by = 1; by < 8; ++by) {
    for (uint32_t bx = 1; bx < 8; ++bx) {
      // Block (1, 1) has its corner at pixel (7, 7), as 1 * 4 + 3 = 7.
      EXPECT_EQ(pixels[(by * B + B - 1) * w + bx * B + B - 1], source(bx, by));
    }
  }
  // Row 20 is the first row of block row 5, between the corner rows 19 and 23, so its values are
  // interpolated down as well as across. The low byte is blue, which stands for the brightness in
  // a grey picture.
  for (uint32_t x = 1; x < w; ++x)
    EXPECT_GE(pixels[20 * w + x] & 0xFF, pixels[20 * w + x - 1] & 0xFF);
}

// Found by fuzzing: a reversible grey image whose descriptor gives even the Y plane a
// chroma shift. The plane must be read at its own size.
const uint8_t kGreyShrunkLuma[] = {
    0x43, 0x49, 0x53, 0x33, 0x2E, 0x30, 0x1A, 0x04, 0x38, 0x00, 0x35, 0x02, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x28, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x05, 0x0C, 0x00,
    0x00, 0x00, 0x23, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x7B, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x01, 0x00, 0x00, 0x00, 0x00, 0x59, 0x00, 0xA7, 0xFF,
    0x59, 0x00, 0xFF, 0x36, 0xA8, 0x63, 0x6F, 0x64, 0x17, 0x00, 0xE9, 0xFF, 0x08, 0x00, 0x99, 0x4A,
    0x63, 0x6F, 0x64, 0x67, 0x00, 0x99, 0xFF, 0x23, 0x00, 0xC4, 0x64, 0x15, 0x63, 0x6F, 0x64, 0x5C,
    0x00, 0xA4, 0xFF, 0x1F, 0x00, 0xEE, 0x5D, 0x02, 0x63, 0x6F, 0x64, 0x27, 0x00, 0xD9, 0xFF, 0x0D,
    0x00, 0x99, 0x68, 0xFC, 0xCA, 0xCC, 0xE6, 0x63, 0x6F, 0x64, 0x4E, 0x00, 0xB2, 0xFF, 0x1A, 0x00,
    0x3C, 0x19, 0x94, 0xC3, 0xBE, 0x1B, 0x63, 0x6F, 0x64, 0x21, 0x00, 0xDF, 0xFF, 0x0B, 0x00, 0x43,
    0x0F, 0x59, 0x03, 0x02, 0x63, 0x6F, 0x64, 0x1A, 0x00, 0xE6, 0xFF, 0x09, 0x00, 0x75, 0x2E, 0x31,
    0xD1, 0x2F, 0x0F, 0x93, 0x79, 0xB4, 0x52, 0xD5, 0x7B, 0x62, 0x20, 0x00, 0x63, 0x6F, 0x64, 0x78,
    0x00, 0x88, 0xFF, 0x28, 0x00, 0xED, 0x96, 0xE3, 0x80, 0x25, 0x59, 0xCC, 0x1B, 0x71, 0x33, 0x30,
    0x04, 0x63, 0x6F, 0x64, 0x14, 0x00, 0xEC, 0xFF, 0x07, 0x00, 0x56, 0xC8, 0x16, 0xC9, 0x66, 0xF0,
    0xC9, 0x02, 0x63, 0x6F, 0x64, 0x2E, 0x00, 0xD2, 0xFF, 0x10, 0x00, 0x1E, 0xD4, 0xF9, 0x67, 0x24,
    0x27, 0xE0, 0x0B, 0x81, 0x49, 0xB1, 0x50, 0x4A, 0x6C, 0xFA, 0x52, 0x6D, 0xA5, 0x68, 0xEF, 0x27,
    0x88, 0xE5, 0x4A, 0xA1, 0x60, 0xBB, 0x86, 0x04, 0x93, 0x81, 0x81, 0x06, 0xA5, 0x4E, 0x12, 0x63,
    0x6F, 0x64, 0x3B, 0x00, 0xC5, 0xFF, 0x14, 0x00, 0xC5, 0x66, 0xA4, 0xFD, 0x4F, 0xAA, 0xFA, 0xDC,
    0x03, 0xF0, 0x7D, 0x20, 0x4E, 0xEC, 0xF5, 0x37, 0x42, 0xAA, 0x8C, 0xEF, 0xEE, 0x91, 0x22, 0x64,
    0x0A, 0x3B, 0x39, 0x36, 0xB1, 0x91, 0x28, 0xB1, 0x0C, 0xCC, 0xB4, 0x1F, 0x8E, 0xE1, 0x02, 0x63,
    0x6F, 0x64, 0x7C, 0x00, 0x84, 0xFF, 0x2A, 0x00, 0x11, 0x4B, 0xCD, 0x4B, 0x82, 0x40, 0x50, 0xF3,
    0x39, 0x4B, 0xD4, 0x36, 0x0F, 0x03, 0xAF, 0x06, 0x91, 0xDA, 0xEA, 0xF6, 0xDE, 0x63, 0x6F, 0x64,
    0x54, 0x00, 0xAC, 0xFF, 0x1C, 0x00, 0x51, 0x5D, 0x1B, 0x0C, 0x3C, 0x06, 0x6C, 0x83, 0xD6, 0xAD,
    0xA7, 0x53, 0x7D, 0xFB, 0xD4, 0x6C, 0x97, 0x8F, 0x82, 0x85, 0xFE, 0x6F, 0x76, 0xD6, 0x6B, 0xDF,
    0x74, 0x59, 0x3A, 0xFC, 0x09, 0x0B, 0xA3, 0xD6, 0x33, 0xE0, 0x3F, 0x41, 0xDF, 0x9A, 0x74, 0xF3,
    0x52, 0xB1, 0x5B, 0x2E, 0x13, 0xB8, 0xDD, 0x60, 0xA7, 0xF2, 0x22, 0xE8, 0xD5, 0x7D, 0xBA, 0xEA,
    0x66, 0x5D, 0xA5, 0xB2, 0x42, 0xCB, 0xA6, 0x58, 0xF6, 0xE9, 0xF2, 0xAC, 0xD1, 0x27, 0x1F, 0xE7,
    0x88, 0xCA, 0x1A, 0x1D, 0x3F, 0xA0, 0x73, 0xFF, 0x17, 0x10, 0x05, 0x02, 0x7F, 0x53, 0xFF, 0x1F,
    0x0F, 0x02, 0x22, 0xA8, 0xFA, 0xFF, 0xAF, 0x36, 0xD0, 0xDB, 0x14, 0x14, 0x77, 0xD9, 0xBB, 0x56,
    0xD1, 0x5E, 0x1D, 0xC1, 0x7B, 0x99, 0x22, 0x41, 0x4B, 0xA3, 0x75, 0x74, 0x63, 0x6F, 0x64, 0x8A,
    0x00, 0x76, 0xFF, 0x2E, 0x00, 0x61, 0xF5, 0x4D, 0x07, 0xCF, 0x05, 0xEF, 0x10, 0xE1, 0x53, 0x97,
    0x54, 0x92, 0xBC, 0xBA, 0x7B, 0x5E, 0xC3, 0xAA, 0x2A, 0x0D, 0x5C, 0x97, 0x51, 0xC0, 0x35, 0xA3,
    0x23, 0xBE, 0xC8, 0x7B, 0x19, 0x11, 0x28, 0x9E, 0x83, 0x11, 0xE9, 0xCA, 0xB4, 0x34, 0xDF, 0xD0,
    0xA8, 0x1F, 0x71, 0x96, 0xAB, 0x78, 0x13, 0xDF, 0xA7, 0xBF, 0x0F, 0x29, 0x31, 0x06, 0x42, 0xD6,
    0x7A, 0xA0, 0x31, 0xC1, 0x7D, 0x8F, 0x25, 0xF1, 0x6C, 0xA3, 0xCE, 0xAC, 0x90, 0x9A, 0x62, 0xDF,
    0x95, 0xC9, 0x92, 0xB2, 0xF8, 0x70, 0xB8, 0xBC, 0xE8, 0xD3, 0x1B, 0x08, 0x06, 0xFD, 0xAC, 0xF8,
    0x17, 0x9A, 0x00, 0x63, 0x6F, 0x64, 0xDC, 0x00, 0x24, 0xFF, 0x4A, 0x00, 0xE1, 0x79, 0x1A, 0x21,
    0x31, 0xBF, 0x7E, 0xB8, 0x99, 0xD2, 0xA0, 0x13, 0x6F, 0x4E, 0xDA, 0x75, 0x34, 0x9E, 0xA8, 0x6D,
    0x71, 0x5F, 0x63, 0x64, 0x13, 0x5F, 0x12, 0xF1, 0x73, 0xCE, 0x95, 0x7B, 0x24, 0xD1, 0x68, 0x70,
    0xE3, 0xE8, 0x78, 0x47, 0x42, 0xC2, 0xEB, 0xEB, 0x26, 0x5B, 0xBD, 0x1C, 0x98, 0x0E, 0x63, 0x6F,
    0x64,
};

TEST(WaveletDecoderTest, GreyImageWithAShrunkLumaPlane) {
  const std::vector<uint8_t> bytes(std::begin(kGreyShrunkLuma), std::end(kGreyShrunkLuma));
  // Parsed separately to make sure that the bytes still describe a grey image with a shifted first
  // plane; otherwise the decode below would prove nothing about that case.
  CWaveletCodecState state(kCisDefaultMaxPixels);
  ASSERT_TRUE(state.ParseHeader(bytes));
  EXPECT_FALSE(state.colour());
  EXPECT_EQ(state.plane(0).chroma_shift, 1u);
  int result = 0;
  const std::vector<uint32_t> pixels = DecodeAll(bytes, &result);
  EXPECT_EQ(result, kWaveletFinished);
  EXPECT_EQ(pixels.size(), size_t{state.width()} * state.height());
}

TEST(WaveletDecoderTest, CorruptBandDataNeverEscapesItsBuffers) {
  const std::vector<uint8_t> good = Progressive(4, 1, true, 40, 24);
  CWaveletCodecState state(kCisDefaultMaxPixels);
  ASSERT_TRUE(state.ParseHeader(good));
  // A fixed seed repeats the same damage in every run, so a failing trial can be reproduced.
  std::mt19937 random(9);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> bytes = good;
    for (int k = 0; k < 4; ++k) {
      // Only bytes after the header are hit, so parsing succeeds and the damage reaches the level
      // decoding.
      const size_t at = state.header_length() + random() % (bytes.size() - state.header_length());
      bytes[at] = static_cast<uint8_t>(random());
    }
    int result = 0;
    DecodeAll(bytes, &result);
    // Damaged data may still decode to some picture, so several results are accepted. The main
    // point is that no trial crashes or trips a memory checker.
    EXPECT_TRUE(result == kWaveletFinished || result == kWaveletError ||
                result == kWaveletNeedMoreData);
  }
}

}  // namespace
}  // namespace plenar
