#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/memory_stream.h"
#include "player/format/placeholder_object.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/render/image8.h"
#include "player/render/image_grey8.h"
#include "player/render/image_test_util.h"
#include "player/scene/texture_bitmap.h"
#include "testing/render/image_chunks.h"

namespace plenar {
namespace {

using testing::Bytes;
using testing::DeltaRows;
using testing::ImageHead;

class ImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(tools::RegisterPlayerClasses()); }

  // Reads a chunk of the tag whole (piece 0) or progressively.
  static tools::ImageReadResult ReadChunk(uint32_t tag, const Bytes& body, size_t piece = 0,
                                          uint32_t version = kVersion0300) {
    return tools::ReadImageChunk(tools::Chunk(tag, body), piece, version);
  }

  static std::vector<uint32_t> Pixels(CTextureBitmap& image) {
    const uint32_t* pixels = image.GetPixels();
    if (!pixels) return {};
    return std::vector<uint32_t>(pixels, pixels + image.GetWidth() * image.GetHeight());
  }
};

TEST_F(ImageTest, WholeChunksDecodeEveryFormat) {
  Bytes palette(768, 0);
  palette[3] = 0x11;  // entry 1: red 0x11, green 0x22, blue 0x33
  palette[4] = 0x22;
  palette[5] = 0x33;
  palette[765] = 0xFF;  // entry 255: red only
  struct Case {
    const char* name;
    uint32_t tag;
    Bytes body;
    std::vector<uint32_t> pixels;  // 2 x 2
  };
  const Case kCases[] = {
      {"palette",
       kTagImage8,
       tools::Cat({ImageHead("p", 2, 2), palette, Bytes{1, 0, 255, 1}}),
       {0x00112233, 0x00000000, 0x00FF0000, 0x00112233}},
      {"grey",
       kTagImageGrey8,
       tools::Cat({ImageHead("g", 2, 2), Bytes{0, 1, 0x80, 255}}),
       {0x00000000, 0x00010101, 0x00808080, 0x00FFFFFF}},
      // Rows of (blue, green, red); the second row wraps: 250 then 10 is stored as 16.
      {"24-bit",
       kTagImage24,
       tools::Cat({ImageHead("c", 2, 2), DeltaRows({{1, 2, 3, 250, 5, 6}, {7, 8, 9, 10, 11, 12}})}),
       {0xFF030201, 0xFF0605FA, 0xFF090807, 0xFF0C0B0A}},
      // Planar rows: blue bytes, green bytes, red bytes, alpha bytes.
      {"32-bit",
       kTagImage32,
       tools::Cat({ImageHead("a", 2, 2),
                   DeltaRows({{1, 2, 3, 4, 5, 6, 0, 128}, {9, 10, 11, 12, 13, 14, 255, 1}})}),
       {0x00050301, 0x80060402, 0xFF0D0B09, 0x010E0C0A}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {size_t{0}, size_t{1}}) {
      auto result = ReadChunk(c.tag, c.body, piece);
      ASSERT_NE(result.image, nullptr);
      EXPECT_TRUE(result.read_ok);
      EXPECT_EQ(result.progressive, piece > 0 && tools::ReadsProgressively(c.tag));
      EXPECT_EQ(result.image->GetWidth(), 2);
      EXPECT_EQ(Pixels(*result.image), c.pixels);
    }
  }
  // The wrap as stored: 10 - 250 = 16 (mod 256), after the 13-byte header and row 0.
  EXPECT_EQ(kCases[2].body[13 + 6 + 3], 16);
}

TEST_F(ImageTest, WritersRoundTripAndDropOnlyWhatTheFormatCannotKeep) {
  // 5 x 3, every alpha different from 255: CI24 stores none, CI32 keeps it exactly.
  std::vector<uint32_t> pixels(15);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0x01020304u * static_cast<uint32_t>(i * 29 + 7);
  struct Case {
    std::unique_ptr<CTextureBitmap> image;
    uint32_t alpha_mask;  // alpha bits that survive
  };
  Case cases[] = {
      {std::make_unique<CImage24>("i", 5, 3, pixels.data()), 0},
      {std::make_unique<CImage32>("i", 5, 3, pixels.data()), 0xFF000000},
      {std::make_unique<CImage24>("one", 4, 1, pixels.data()), 0},  // height 1: row 0 alone
  };
  for (Case& c : cases) {
    SCOPED_TRACE(TagName(c.image->GetTag()) + std::to_string(c.image->GetHeight()));
    const Bytes chunk = tools::WriteImageChunk(*c.image);
    ASSERT_FALSE(chunk.empty());
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
      auto result = tools::ReadImageChunk(chunk, piece, kVersion0300);
      ASSERT_NE(result.image, nullptr);
      EXPECT_STREQ(result.image->GetName(), c.image->GetName());
      const std::vector<uint32_t> got = Pixels(*result.image);
      ASSERT_EQ(got.size(), static_cast<size_t>(c.image->GetWidth() * c.image->GetHeight()));
      for (size_t i = 0; i < got.size(); ++i) {
        const uint32_t alpha = c.alpha_mask ? pixels[i] & c.alpha_mask : 0xFF000000u;
        EXPECT_EQ(got[i], (pixels[i] & 0x00FFFFFF) | alpha) << i;
      }
    }
  }
  // Without pixels there is nothing to write.
  CImage24 empty;
  EXPECT_TRUE(tools::WriteImageChunk(empty).empty());
  CImage8 no_palette;
  EXPECT_TRUE(tools::WriteImageChunk(no_palette).empty());
}

TEST_F(ImageTest, ProgressiveReadsEqualWholeReadsWhateverThePieces) {
  // 37 x 41 of noise, so rows are longer than a piece of the base reader (500 bytes) and
  // deltas wrap everywhere; a non-power-of-two size on purpose.
  std::mt19937 rng(160);
  std::vector<uint32_t> pixels(37 * 41);
  for (uint32_t& p : pixels) p = rng();
  for (uint32_t tag : {kTagImage24, kTagImage32}) {
    SCOPED_TRACE(TagName(tag));
    std::unique_ptr<CTextureBitmap> source;
    if (tag == kTagImage24) {
      source = std::make_unique<CImage24>("noise", 37, 41, pixels.data());
    } else {
      source = std::make_unique<CImage32>("noise", 37, 41, pixels.data());
    }
    const Bytes chunk = tools::WriteImageChunk(*source);
    auto whole = tools::ReadImageChunk(chunk, 0, kVersion0300);
    ASSERT_TRUE(whole.read_ok);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{500}, size_t{4096}}) {
      SCOPED_TRACE(piece);
      auto progressive = tools::ReadImageChunk(chunk, piece, kVersion0300);
      ASSERT_TRUE(progressive.progressive);
      auto* image = dynamic_cast<CRowImage*>(progressive.image.get());
      ASSERT_NE(image, nullptr);
      EXPECT_FALSE(image->IsLoading());
      EXPECT_EQ(Pixels(*image), Pixels(*whole.image));
      EXPECT_STREQ(image->GetName(), "noise");
    }
  }
}

TEST_F(ImageTest, ProgressiveLoadAnnouncesFirstRowAndCountsChanges) {
  // 2 x 40: the counter moves on rows 18 and 36, and once more at the end.
  std::vector<Bytes> rows(40, Bytes(6));
  for (size_t r = 0; r < rows.size(); ++r) rows[r][0] = static_cast<uint8_t>(r);
  const Bytes body = tools::Cat({ImageHead("rows", 2, 40), DeltaRows(rows)});
  CContentBase base;
  testing::ImageListener listener;
  base.AddListener(kMsgContentChanged, kTagTextureBitmap, &listener);
  auto* image = new CImage24;
  base.AddChild(image);
  ASSERT_TRUE(tools::FeedProgressively(*image, body, 1, kVersion0300));
  EXPECT_EQ(image->GetChangeCount(), 3);
  EXPECT_EQ(listener.content_changed, 1);
  EXPECT_EQ(image->GetPixels()[2 * 39], 0xFF000027u);

  // Whole reads: CI24 after every row, the last one too (kept pixels compare the count),
  // CIMG after every row and at the end, CIG8 once; each announces itself once.
  struct Case {
    uint32_t tag;
    Bytes body;
    int changes;
  };
  const Case kCases[] = {
      {kTagImage24, body, 40},
      {kTagImage8, tools::Cat({ImageHead("p", 2, 5), Bytes(768 + 10, 1)}), 6},
      {kTagImageGrey8, tools::Cat({ImageHead("g", 2, 5), Bytes(10, 1)}), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(TagName(c.tag));
    listener.content_changed = 0;
    auto object = CClassRegistry::Instance().Create(c.tag);
    CChunkObject* raw = object.release();
    base.AddChild(raw);
    const Bytes chunk = tools::Chunk(c.tag, c.body);
    CMemoryStream memory;
    memory.Write(chunk.data(), chunk.size());
    auto top = CChunkStream::InitOverMemory(memory, false);
    top->PeekTag();
    top->TakeTag();
    auto child = CChunkStream::InitOverChunk(*top);
    EXPECT_TRUE(raw->Read(*child));
    EXPECT_EQ(static_cast<CTextureBitmap*>(raw)->GetChangeCount(), c.changes);
    EXPECT_EQ(listener.content_changed, 1);
  }
}

TEST_F(ImageTest, FirstRowInTheLastCallStillDecodes) {
  const Bytes body =
      tools::Cat({ImageHead("late", 2, 3), DeltaRows({{1, 2, 3, 4, 5, 6}, {2, 3, 4, 5, 6, 7}})});
  CImage24 image;
  CMemoryStream memory;
  auto reader = CChunkStream::InitOverMemory(memory, false);
  const size_t head = 4 + 4 + 8;
  memory.Write(body.data(), head);
  image.ReadData(*reader, head, head, false);
  EXPECT_TRUE(image.IsLoading());
  ASSERT_NE(image.GetPixels(), nullptr);  // allocated and zero-filled
  EXPECT_EQ(image.GetTexel(0, 0), 0u);
  EXPECT_FALSE(image.IsLoading());  // GetPixels ends the flag
  image.ReadData(*reader, 0, head, false);
  EXPECT_TRUE(image.IsLoading());
  memory.Write(body.data() + head, body.size() - head);
  image.ReadData(*reader, body.size() - head, body.size(), true);
  EXPECT_FALSE(image.IsLoading());
  const uint32_t* pixels = image.GetPixels();
  EXPECT_EQ(pixels[0], 0xFF030201u);
  EXPECT_EQ(pixels[2], 0xFF040302u);
  EXPECT_EQ(pixels[4], 0u);  // never arrived
  EXPECT_EQ(image.GetChangeCount(), 1);
}

TEST_F(ImageTest, SizesAndNamesAreBoundedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    uint32_t tag;
    Bytes body;
  };
  const Bytes row(3 * 4, 0);
  const Case kCases[] = {
      {"zero width", kTagImage24, tools::Cat({ImageHead("", 0, 4), row})},
      {"negative height", kTagImageGrey8, tools::Cat({ImageHead("", 4, -1), row})},
      {"too wide", kTagImage8, tools::Cat({ImageHead("", 16385, 1), Bytes(768 + 16385, 0)})},
      {"too high", kTagImage32, tools::Cat({ImageHead("", 1, 16385), Bytes(4 * 16385, 0)})},
      // Sizes that fit the limits but not the chunk: a 4 GiB claim in a few bytes.
      {"more than the chunk", kTagImage32, tools::Cat({ImageHead("", 16384, 16384), row})},
      {"rows missing", kTagImage24, tools::Cat({ImageHead("", 4, 2), row})},
      {"indices missing", kTagImage8, tools::Cat({ImageHead("", 2, 2), Bytes(768 + 3, 0)})},
      {"grey missing", kTagImageGrey8, tools::Cat({ImageHead("", 2, 2), Bytes(3, 0)})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = ReadChunk(c.tag, c.body);
    ASSERT_NE(result.image, nullptr);
    EXPECT_FALSE(result.read_ok);
    EXPECT_EQ(result.image->GetPixels(), nullptr);
  }
  // Progressive reads have no chunk length: they bound the sizes and the name alone.
  for (const Bytes& body :
       {tools::Cat({ImageHead("", 16385, 1), row}), tools::Cat({tools::Le32(0xFFFFFFF0u), row})}) {
    CImage32 image;
    ASSERT_TRUE(tools::FeedProgressively(image, body, 5, kVersion0300));
    EXPECT_TRUE(image.HasFailed());
    EXPECT_EQ(image.GetPixels(), nullptr);
  }
  // An image that stops early keeps the rows that came.
  CImage32 partial;
  const Bytes cut = tools::Cat({ImageHead("", 1, 3), Bytes{1, 2, 3, 4, 1}});
  ASSERT_TRUE(tools::FeedProgressively(partial, cut, 2, kVersion0300));
  EXPECT_EQ(partial.GetTexel(0, 0), 0x04030201u);
  EXPECT_EQ(partial.GetTexel(0, 1), 0u);
}

TEST_F(ImageTest, DataEndingInsideAnUnboundedStreamLeavesTheLaterRowsEmpty) {
  // A file's stream has no length to check a tall image against; when its bytes end, the
  // rows that never came stay empty instead of repeating what came last.
  Bytes palette(768, 0);
  palette[2] = 0x40;  // entry 0 is not black, so unread indices would show
  struct Case {
    const char* name;
    std::unique_ptr<CTextureBitmap> image;
    Bytes body;
    uint32_t first_row;
  };
  Case cases[] = {
      {"24-bit", std::make_unique<CImage24>(),
       tools::Cat({ImageHead("", 1, 1000), DeltaRows({{1, 2, 3}, {1, 2, 3}})}), 0xFF030201},
      {"palette", std::make_unique<CImage8>(),
       tools::Cat({ImageHead("", 1, 1000), palette, Bytes{0, 0}}), 0x00000040},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMemoryStream memory;
    memory.Write(c.body.data(), c.body.size());
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    EXPECT_FALSE(c.image->Read(*stream));
    ASSERT_NE(c.image->GetPixels(), nullptr);
    EXPECT_EQ(c.image->GetTexel(0, 0), c.first_row);
    EXPECT_EQ(c.image->GetTexel(0, 1), c.first_row);
    EXPECT_EQ(c.image->GetTexel(0, 2), 0u);
    EXPECT_EQ(c.image->GetTexel(0, 999), 0u);
  }
}

TEST_F(ImageTest, Version0100NamesEndAtANulByte) {
  Bytes body = {'o', 'l', 'd', 0};
  tools::Append(body, tools::Le32(1));
  tools::Append(body, tools::Le32(1));
  body.push_back(0x42);
  auto result = ReadChunk(kTagImageGrey8, body, 0, kVersion0100);
  ASSERT_TRUE(result.read_ok);
  EXPECT_STREQ(result.image->GetName(), "old");
  EXPECT_EQ(result.image->GetTexel(0, 0), 0x00424242u);
}

TEST_F(ImageTest, RegisteredClassesAndCopies) {
  CClassRegistry& registry = CClassRegistry::Instance();
  struct Case {
    uint32_t tag;
    std::vector<uint32_t> kinds;
  };
  const Case kCases[] = {
      {kTagImage8, {kTagTextureBitmap}},
      {kTagImageGrey8, {kTagTextureBitmap}},
      {kTagImage24, {kTagTextureBitmap}},
      {kTagImage32, {kTagTextureBitmap}},
      {MakeTag("RLYR"), {}},
      {MakeTag("STRI"), {}},
      {MakeTag("STRG"), {MakeTag("STRI")}},
      {kTagTextureList, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(TagName(c.tag));
    auto object = registry.Create(c.tag);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetTag(), c.tag);
    for (uint32_t kind : c.kinds) EXPECT_TRUE(object->IsKindOf(kind));
    // The real classes, not the format layer's stand-ins.
    EXPECT_EQ(dynamic_cast<CPlaceholderObject*>(object.get()), nullptr);
  }
  const Bytes palette(768, 0x7F);
  const Bytes indices(6, 0);
  CImage8 source("copied", 3, 2, palette, indices);
  auto copy = CopyImageObject(&source);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(dynamic_cast<CImage32*>(copy.get()), nullptr);
  EXPECT_STREQ(copy->GetName(), "copied");
  EXPECT_EQ(Pixels(*copy), Pixels(source));
  EXPECT_EQ(copy->GetChangeCount(), 0);
}

}  // namespace
}  // namespace plenar
