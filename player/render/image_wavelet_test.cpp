/*
 * Tests wavelet images by encoding small generated pictures, wrapping them in chunk bodies and
 * reading them back. The reference pixels come from the one-shot decoder, so that whole and
 * piecewise reads are both held against a path that does not use CImageWavelet. Further tests
 * cover the messages and change counts during a slow load, writing the chunk back, the load's
 * budget and damaged chunks. The budget test also runs other image classes, since they have to
 * refuse oversized claims in the same way.
 */
#include "player/render/image_wavelet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "player/codecs/image/wavelet_image_decoder.h"
#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/render/image8.h"
#include "player/render/image_grey8.h"
#include "player/render/image_test_util.h"
#include "player/render/picture_object.h"
#include "player/scene/texture_bitmap.h"
#include "testing/codecs/image/cis_encoder.h"
#include "testing/render/image_chunks.h"

namespace plenar {

using platform::base::LoadLE32;
namespace {

using testing::Bytes;
using testing::ImageHead;

// A picture with smooth and sharp parts and some pure black, so that the alpha step shows.
tools::CisImage Picture(uint32_t width, uint32_t height) {
  tools::CisImage image;
  image.width = width;
  image.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The 3 x 3 corner at the top left is pure black, the one value the alpha step leaves
      // transparent.
      const bool black = x < 3 && y < 3;
      // The cast wraps at 256 and so makes sharp edges: in row 0, x = 36 gives 252 and x = 37
      // gives 259, stored as 3.
      image.samples.push_back(black ? 0 : static_cast<uint8_t>(x * 7 + y));
      image.samples.push_back(black ? 0 : static_cast<uint8_t>((x ^ y) * 5));
      image.samples.push_back(black ? 0 : static_cast<uint8_t>(200 - y * 3));
    }
  }
  return image;
}

// A failed encoding is reported with the encoder's own message but does not stop the test, which
// goes on with whatever bytes came out.
Bytes Encode(const tools::CisImage& image, const tools::CisEncodeOptions& options) {
  Bytes coded;
  std::string error;
  EXPECT_TRUE(tools::EncodeCis(image, options, &coded, &error)) << error;
  return coded;
}

// The size field is a parameter of its own, so that a test can claim more or fewer coded bytes
// than really follow.
Bytes WaveletBody(int32_t width, int32_t height, const Bytes& coded, uint32_t size) {
  Bytes body = ImageHead("w", width, height);
  tools::Append(body, tools::Le32(size));
  tools::Append(body, coded);
  return body;
}

// The pixels the one-shot decoder gives (0x00RRGGBB), with pure black left transparent
// and everything else made opaque.
std::vector<uint32_t> Expected(const Bytes& coded) {
  std::vector<uint8_t> bitmap(GetWaveletBitmapSize(coded, kCisDefaultMaxPixels));
  EXPECT_EQ(DecodeWaveletImage(coded, bitmap, kCisDefaultMaxPixels), kWaveletFinished);
  // The decoded record gives the picture's size and, at byte 16, where its rows begin. The value
  // 24 checked at byte 36 matches the three bytes per pixel read below.
  const uint32_t width = LoadLE32(&bitmap[24]);
  const uint32_t height = LoadLE32(&bitmap[28]);
  const uint32_t offset = LoadLE32(&bitmap[16]);
  EXPECT_EQ(LoadLE32(&bitmap[36]), 24u);
  // Rows are padded to a multiple of four bytes: a width of 37 takes 111 bytes and a stride of
  // 112, a width of 13 takes 39 and a stride of 40.
  const size_t stride = (size_t{width} * 3 + 3) & ~size_t{3};
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = &bitmap[offset + y * stride];
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t p = row[3 * x] | (uint32_t{row[3 * x + 1]} << 8) | (uint32_t{row[3 * x + 2]} << 16);
      // This mirrors the alpha step of Finish: 0x000001 becomes 0xFF000001, while 0 stays 0.
      if (p != 0) p |= 0xFF000000u;
      pixels.push_back(p);
    }
  }
  return pixels;
}

class ImageWaveletTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(tools::RegisterPlayerClasses()); }

  // A piece of 0 reads the chunk in one go; any other value feeds it progressively in pieces of
  // that many bytes.
  static tools::ImageReadResult ReadChunk(const Bytes& body, size_t piece) {
    return tools::ReadImageChunk(tools::Chunk(kTagImageWavelet, body), piece, kVersion0300);
  }

  static std::vector<uint32_t> Pixels(CTextureBitmap& image) {
    const uint32_t* pixels = image.GetPixels();
    // An image without pixels gives an empty vector, so comparing it with a real picture fails
    // instead of reading through null.
    if (!pixels) return {};
    return std::vector<uint32_t>(pixels, pixels + image.GetWidth() * image.GetHeight());
  }
};

TEST_F(ImageWaveletTest, WholeAndProgressiveReadsMatchTheDecoder) {
  struct Case {
    const char* name;
    uint32_t width, height;
    tools::CisEncodeOptions options;
  };
  tools::CisEncodeOptions progressive;  // arithmetic-coded levels
  tools::CisEncodeOptions raw;
  raw.type = kCisTypeRawPlanes;
  // The sizes matter: 37 and 13 are widths whose rows need padding in the reference bitmap, and 90
  // rows exceed the 64 that Publish copies under one lock, so the large case needs a second,
  // shorter band.
  const Case kCases[] = {
      {"progressive", 37, 29, progressive},
      {"progressive large", 200, 90, progressive},
      {"raw planes", 13, 11, raw},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes coded = Encode(Picture(c.width, c.height), c.options);
    const Bytes body = WaveletBody(c.width, c.height, coded, coded.size());
    // Worked out once per case, since the result must not depend on how the bytes are split up.
    const std::vector<uint32_t> expected = Expected(coded);
    // Single bytes make each field wait over several calls, while 97 lets one call run through
    // several fields.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{97}}) {
      SCOPED_TRACE(piece);
      tools::ImageReadResult read = ReadChunk(body, piece);
      ASSERT_TRUE(read.image);
      EXPECT_TRUE(read.read_ok);
      EXPECT_EQ(read.progressive, piece > 0);
      EXPECT_EQ(read.image->GetWidth(), static_cast<int32_t>(c.width));
      EXPECT_EQ(Pixels(*read.image), expected);
      // Publish moves the counter after copying, so a picture that arrived has changed the image
      // at least once.
      EXPECT_GE(read.image->GetChangeCount(), 1);
      EXPECT_STREQ(read.image->GetName(), "w");
    }
  }
}

TEST_F(ImageWaveletTest, ProgressiveImagesRefineWhileBytesArrive) {
  const Bytes coded = Encode(Picture(64, 48), {});
  CContentBase base;
  testing::ImageListener listener;
  base.AddListener(kMsgContentChanged, kTagTextureBitmap, &listener);
  auto* image = new CImageWavelet;
  base.AddChild(image);
  const Bytes body = WaveletBody(64, 48, coded, coded.size());
  // One byte at a time, so that levels complete in separate calls and the picture has a chance to
  // show coarse first.
  ASSERT_TRUE(tools::FeedProgressively(*image, body, 1, kVersion0300));
  // announced_ lets the message out for the first picture alone, however many levels follow.
  EXPECT_EQ(listener.content_changed, 1);
  EXPECT_GT(image->GetChangeCount(), 2);  // one per level
}

TEST_F(ImageWaveletTest, WritesTheCodedBytesBack) {
  const Bytes coded = Encode(Picture(20, 10), {});
  const Bytes body = WaveletBody(20, 10, coded, coded.size());
  tools::ImageReadResult read = ReadChunk(body, 0);
  ASSERT_TRUE(read.read_ok);
  // The whole chunk is compared, so the name, the size fields and the coded bytes must all come
  // back exactly as they were read.
  const Bytes chunk = tools::WriteImageChunk(*read.image);
  EXPECT_EQ(chunk, tools::Chunk(kTagImageWavelet, body));
}

TEST_F(ImageWaveletTest, ClaimedSizesAreChargedBeforeTheirBlocks) {
  // Every reader's claim comes in a few bytes of an unbounded stream, as a load's streams
  // are: 16384 x 16384 pixels, whose blocks pass the load's budget, are refused before
  // they exist and charge nothing; a small valid image of the same kind, read with the
  // same budget afterwards, loads and is charged.
  const Bytes coded = Encode(Picture(24, 16), {});
  // Takes its first argument by value and appends to that copy, so that whole bodies can be built
  // inside the table below.
  const auto cat = [](Bytes a, const Bytes& b) {
    tools::Append(a, b);
    return a;
  };
  struct Case {
    const char* name;
    // A factory instead of an object, because each case needs two fresh images: one for the claim
    // and one for the valid body.
    std::function<std::unique_ptr<CTextureBitmap>()> make;
    Bytes claim;
    Bytes valid;
    // kProgressive: read as its bytes arrive (as a multiplexed stream feeds it); kGoesOn:
    // the object's read goes on past a refused block. Either way the refusal shows as an
    // image without pixels.
    enum { kWhole, kProgressive, kGoesOn } how = kWhole;
  };
  // A 4 x 2 image has 8 pixels, hence 8 grey bytes, 24 bytes at 24 bits and 32 at 32 bits; the
  // 8-bit body has 768 bytes more. The wavelet claim uses kMaxCodedSize itself, which the range
  // check in Start still lets through, so that it is the charge that must refuse it.
  const Case kCases[] = {
      {"8-bit", [] { return std::make_unique<CImage8>(); },
       cat(ImageHead("c", 16384, 16384), Bytes(800, 1)),
       cat(ImageHead("v", 4, 2), Bytes(768 + 8, 2))},
      {"grey", [] { return std::make_unique<CImageGrey8>(); },
       cat(ImageHead("c", 16384, 16384), Bytes(64, 1)), cat(ImageHead("v", 4, 2), Bytes(8, 3))},
      {"24-bit", [] { return std::make_unique<CImage24>(); },
       cat(ImageHead("c", 16384, 16384), Bytes(64, 1)), cat(ImageHead("v", 4, 2), Bytes(24, 4))},
      {"wavelet", [] { return std::make_unique<CImageWavelet>(); },
       WaveletBody(16384, 16384, coded, CImageWavelet::kMaxCodedSize),
       WaveletBody(24, 16, coded, static_cast<uint32_t>(coded.size()))},
      {"32-bit", [] { return std::make_unique<CImage32>(); },
       cat(ImageHead("c", 16384, 16384), Bytes(64, 1)), cat(ImageHead("v", 4, 2), Bytes(32, 5)),
       Case::kProgressive},
      {"24-bit, progressive", [] { return std::make_unique<CImage24>(); },
       cat(ImageHead("c", 16384, 16384), Bytes(64, 1)), cat(ImageHead("v", 4, 2), Bytes(24, 4)),
       Case::kProgressive},
      {"generated picture", [] { return std::make_unique<CPictureObject>(); },
       cat(tools::Chunk(kTagPicture, ImageHead("c", 16384, 16384)), tools::Le32(kTagEnd)),
       cat(tools::Chunk(kTagPicture, ImageHead("v", 4, 2)), tools::Le32(kTagEnd)), Case::kGoesOn},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // One budget serves both reads of a case: anything the refused claim left charged would still
    // be counted when the valid image loads.
    platform::base::DecodeBudget budget;
    const auto read = [&](const Bytes& body, bool expected) {
      CBudgetInForce in_force(&budget);
      CMemoryStream memory;
      memory.Write(body.data(), body.size());
      auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
      stream->set_decode_budget(&budget);
      std::unique_ptr<CTextureBitmap> image = c.make();
      if (c.how == Case::kWhole) {
        EXPECT_EQ(image->Read(*stream), expected);
      } else {
        // The qualified name calls the base class's Read, not the image's own override. Neither of
        // these two ways reports a refusal through its result, so the pixels are checked instead.
        EXPECT_TRUE(c.how == Case::kProgressive ? image->CChunkObject::Read(*stream)
                                                : image->Read(*stream));
        EXPECT_EQ(image->GetPixels() != nullptr, expected);
      }
      return image;
    };
    // The returned image is discarded and destroyed at once, so what the budget still counts
    // afterwards was left behind by the refused read.
    read(c.claim, false);
    // Nothing of the claim is held (a first read may leave a lazily made table behind).
    EXPECT_LT(budget.used(), 1024u);
    // Held in a variable because the image has to be alive while its charge is checked.
    std::unique_ptr<CTextureBitmap> valid = read(c.valid, true);
    const size_t pixels = static_cast<size_t>(valid->GetWidth()) * valid->GetHeight();
    // Four bytes per pixel whatever the source format: at least 24 * 16 * 4 = 1536 for the wavelet
    // image and 4 * 2 * 4 = 32 for the 4 x 2 ones.
    EXPECT_GE(budget.used(), pixels * 4);
    EXPECT_NE(valid->GetPixels(), nullptr);
  }
}

// The decoder's planes (or working values) are charged while it works, beside the coded
// bytes and both pixel blocks, and given back when it is done.
TEST_F(ImageWaveletTest, TheDecodersWorkIsChargedWhileItDecodes) {
  // The level count goes from one to nine so that the charge is checked for shallow and deep
  // decompositions alike.
  for (const uint32_t levels : {uint32_t{1}, uint32_t{4}, uint32_t{9}}) {
    SCOPED_TRACE(levels);
    tools::CisEncodeOptions options;
    options.levels = levels;
    const Bytes coded = Encode(Picture(512, 384), options);
    const uint64_t pixel_bytes = uint64_t{512} * 384 * 4;
    // The larger of the two sizes is taken, so the peak has to cover whichever kind of working
    // memory is bigger for this level count.
    const uint64_t work =
        std::max<uint64_t>(GetWaveletWorkBufferSize(coded, kCisDefaultMaxPixels) * sizeof(int16_t),
                           GetWaveletBitmapSize(coded, kCisDefaultMaxPixels));
    platform::base::DecodeBudget budget;
    const Bytes body = WaveletBody(512, 384, coded, static_cast<uint32_t>(coded.size()));
    CBudgetInForce in_force(&budget);
    CMemoryStream memory;
    memory.Write(body.data(), body.size());
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    stream->set_decode_budget(&budget);
    CImageWavelet image;
    ASSERT_TRUE(image.Read(*stream));
    EXPECT_EQ(Pixels(image), Expected(coded));
    // The image is still in scope, so its own block of 512 * 384 * 4 = 786432 bytes must remain
    // charged after the load.
    EXPECT_GE(budget.used(), pixel_bytes);
    // What is in use now no longer includes the decoder, which Finish dropped. The peak must
    // therefore lie above it by at least the decoder's working memory.
    EXPECT_GE(budget.peak(), budget.used() + work);
  }
}

TEST_F(ImageWaveletTest, BadChunksFailCleanly) {
  const Bytes coded = Encode(Picture(24, 16), {});
  Bytes truncated = WaveletBody(24, 16, coded, coded.size());
  // Cut the last half of the coded bytes off (erase: GCC misreads a shrinking resize).
  truncated.erase(truncated.end() - static_cast<std::ptrdiff_t>(coded.size() / 2), truncated.end());
  Bytes corrupt = coded;
  // The first 40 bytes stay, so the coded header still names 24 x 16 and the size check passes;
  // the damage is met later, by the decoder. Byte 40 becomes 40 * 37 = 1480, stored as 200.
  for (size_t i = 40; i < corrupt.size(); ++i) corrupt[i] = static_cast<uint8_t>(i * 37);
  struct Case {
    const char* name;
    Bytes body;
  };
  // The limits are missed by as little as possible where that can be done: one pixel of width or
  // height, one coded byte too many, and a height of 16385 against the allowed 16384.
  const Case kCases[] = {
      {"width differs", WaveletBody(25, 16, coded, coded.size())},
      {"height differs", WaveletBody(24, 15, coded, coded.size())},
      {"coded size beyond the chunk", WaveletBody(24, 16, coded, coded.size() + 1)},
      {"coded size 0", WaveletBody(24, 16, {}, 0)},
      {"huge coded size", WaveletBody(24, 16, coded, 0xFFFFFFF0u)},
      {"zero width", WaveletBody(0, 16, coded, coded.size())},
      {"too high", WaveletBody(24, 16385, coded, coded.size())},
      {"truncated", truncated},
      {"corrupt", WaveletBody(24, 16, corrupt, corrupt.size())},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    tools::ImageReadResult whole = ReadChunk(c.body, 0);
    ASSERT_TRUE(whole.image);
    // Corrupt data may still read as success: Read returns true if a coarse picture showed before
    // the decoder gave up, and altered bytes need not be an error to the decoder at all.
    if (std::string(c.name) != "corrupt") {
      EXPECT_FALSE(whole.read_ok);
    }
    // Progressive reads are not asked for a failure here; they must leave an image object whose
    // pixels can be requested, at one byte and at 64 bytes a time.
    for (size_t piece : {size_t{1}, size_t{64}}) {
      tools::ImageReadResult read = ReadChunk(c.body, piece);
      ASSERT_TRUE(read.image);
      read.image->GetPixels();  // whatever was decoded, never beyond the block
    }
  }
}

}  // namespace
}  // namespace plenar
