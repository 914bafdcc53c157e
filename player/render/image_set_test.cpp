#include "player/render/image_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar {
namespace {

std::vector<uint8_t> Payload(const std::string& description) {
  tools::RegisterScenePackStatements();
  std::vector<uint8_t> bytes;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(description, MakeTag("0951"), &bytes, &error))
      << error.line << ": " << error.message;
  return bytes;
}

bool ReadSets(const std::vector<uint8_t>& bytes, CImageSetList* list) {
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  stream->set_version(MakeTag("0951"));
  return list->Read(*stream);
}

// An image of the size and kind; kind 2 images of one colour have 1 bit per pixel.
std::unique_ptr<CCursorImage> Image(int32_t w, int32_t h, uint8_t kind) {
  auto image = std::make_unique<CCursorImage>();
  image->Create(w, h, kind);
  return image;
}

TEST(ImageSetTest, BitsForColourCount) {
  const std::pair<uint32_t, int16_t> kCases[] = {{2, 1},  {3, 4},   {16, 4},
                                                 {17, 8}, {256, 8}, {257, 24}};
  for (auto [colours, bits] : kCases) EXPECT_EQ(BitsForColourCount(colours), bits) << colours;
}

TEST(ImageSetTest, ReadsSetsAndKeepsOneEntryPerDepthAndSize) {
  CImageSetList list(nullptr);
  ASSERT_TRUE(ReadSets(Payload(R"(imagesets {
    imageset "arrow" 5 {
      image 32 32 2 hotspot 3 4 colour 0xFF0000
      image 32 32 2 colour 0x00FF00
      image 16 16 1 colour 1
    }
    imageset "hand" 6 { image 8 8 2 clear }
  })"),
                       &list));
  ASSERT_EQ(list.GetCount(), 2);
  CImageSet* arrow = list.FindByName("arrow");
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(list.FindById(6), list.FindByName("hand"));
  // Ids looked up again and again cost one walk of the list; an id changed in the list is
  // seen at once.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(list.FindById(5), arrow);
  EXPECT_EQ(list.GetIdIndexWalked(), 2u);
  list.FindByName("hand")->SetId(5);
  arrow->SetId(7);
  EXPECT_EQ(list.FindById(5), list.FindByName("hand"));
  EXPECT_EQ(list.FindById(7), arrow);
  EXPECT_EQ(list.FindById(6), nullptr);
  EXPECT_EQ(list.FindByName("Arrow"), nullptr);
  EXPECT_EQ(list.FindByName(nullptr), nullptr);
  ASSERT_EQ(arrow->GetCount(), 2);  // the second 32 x 32 entry of one colour is refused
  auto* first = static_cast<CCursorImage*>(arrow->GetHead());
  EXPECT_EQ(first->GetWidth(), 32);
  EXPECT_EQ(first->GetHotspotX(), 3);
  EXPECT_EQ(first->GetBitsPerPixel(), 1);
  EXPECT_EQ(static_cast<CRgbBitmap*>(first->GetColourImage())->GetPixel(5, 5), 0xFF0000u);
  EXPECT_EQ(first->GetMask()->GetPixel(5, 5), 0u);  // opaque
}

TEST(ImageSetTest, FindClosestPrefersDepthThenBothSides) {
  struct Case {
    std::vector<std::tuple<int32_t, int32_t, uint8_t>> entries;  // width, height, kind
    int expected;
  };
  // Kind 1 entries have 1 bit per pixel; kind 0 entries have none (24 through an empty
  // count is not possible: a missing colour image counts no colours, 1 bit).
  const Case kCases[] = {
      {{{32, 32, 1}, {16, 16, 1}}, 1},
      {{{32, 32, 1}, {16, 48, 1}}, 0},
      {{{16, 16, 1}, {64, 64, 1}}, 0},
  };
  for (const Case& c : kCases) {
    CImageSet set;
    std::vector<CCursorImage*> added;
    for (auto [w, h, kind] : c.entries) {
      auto image = Image(w, h, kind);
      added.push_back(image.get());
      ASSERT_TRUE(set.AddEntry(image.release()));
    }
    EXPECT_EQ(set.FindClosest(16, 16, 1), added[c.expected]);
  }
  // Depth first: 24 bits (300 colours) against 1 bit, asked for 8.
  CImageSet set;
  auto deep = Image(16, 16, 2);
  auto* rgb = static_cast<CRgbBitmap*>(deep->GetColourImage());
  for (int i = 0; i < 256; ++i) rgb->SetPixel(i % 16, i / 16, static_cast<uint32_t>(i * 4099));
  ASSERT_EQ(deep->GetBitsPerPixel(), 8);
  auto shallow = Image(64, 64, 1);
  CCursorImage* shallow_entry = shallow.get();
  ASSERT_TRUE(set.AddEntry(shallow.release()));
  ASSERT_TRUE(set.AddEntry(deep.release()));
  EXPECT_NE(set.FindClosest(64, 64, 8), shallow_entry);

  CImageSet empty;
  EXPECT_EQ(empty.FindClosest(16, 16, 8), nullptr);
}

TEST(ImageSetTest, HostileImagesAreRefused) {
  struct Case {
    const char* name;
    std::string body;  // of the 72ST entry
  };
  const Case kCases[] = {
      {"zero width", "chunk 72St { i32 0 4; u8 2; nostr } end"},
      {"negative height", "chunk 72St { i32 4 -4; u8 2; nostr } end"},
      {"too large", "chunk 72St { i32 4097 1; u8 1; nostr } end"},
      {"pixels that cannot be in the entry", "chunk 72St { i32 4096 4096; u8 2; nostr } end"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CImageSetList list(nullptr);
    EXPECT_FALSE(
        ReadSets(Payload("chunk 72SB { chunk 72Sb { str \"x\"; i32 1 } chunk 72Ss { chunk 72ST { " +
                         c.body + " } end } end } end"),
                 &list));
    EXPECT_EQ(list.GetCount(), 0);
  }
  // A set that cannot be read ends the list; those read before stay.
  CImageSetList list(nullptr);
  EXPECT_FALSE(ReadSets(Payload(R"(
    chunk 72SB { chunk 72Sb { str "good"; i32 1 } end }
    chunk 72XX { i32 1 }
    chunk 72SB { chunk 72Ss { chunk 72ST { chunk 72St { i32 0 0; u8 2; nostr } end } end } end }
    end)"),
                        &list));
  EXPECT_EQ(list.GetCount(), 1);
}

// Every field the reader keeps, entry by entry.
void ExpectSameSets(const CImageSet& a, const CImageSet& b) {
  EXPECT_STREQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetId(), b.GetId());
  ASSERT_EQ(a.GetCount(), b.GetCount());
  auto* y = static_cast<CCursorImage*>(b.GetHead());
  for (const CCursorImage* x : a.Items<CCursorImage>()) {
    SCOPED_TRACE(x->GetWidth());
    EXPECT_EQ(x->GetKind(), y->GetKind());
    EXPECT_STREQ(x->GetName(), y->GetName());
    EXPECT_EQ(x->GetHotspotX(), y->GetHotspotX());
    EXPECT_EQ(x->GetHotspotY(), y->GetHotspotY());
    EXPECT_EQ(x->GetMask()->GetData(), y->GetMask()->GetData());
    ASSERT_EQ(x->GetColourImage() != nullptr, y->GetColourImage() != nullptr);
    if (x->GetColourImage()) {
      EXPECT_EQ(x->GetColourImage()->GetWidth(), y->GetColourImage()->GetWidth());
      EXPECT_EQ(x->GetColourImage()->GetData(), y->GetColourImage()->GetData());
    }
    y = static_cast<CCursorImage*>(y->GetNext());
  }
}

std::vector<uint8_t> Written(const CImageSet& set) {
  CMemoryStream memory;
  {
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/true);
    EXPECT_TRUE(set.Write(*stream));
  }
  std::vector<uint8_t> bytes(memory.total_size());
  memory.CopyOut(bytes);
  return bytes;
}

TEST(ImageSetTest, WrittenSetsReadBackWhole) {
  // Kinds 0, 1 and 2, odd widths (a mask row's spare bits), hotspots, a named entry and
  // pixels of many colours; and a set with no name and no entries.
  CImageSet set;
  set.SetName("pointer");
  set.SetId(-7);
  auto rgb = Image(13, 5, 2);
  for (int i = 0; i < 65; ++i) {
    static_cast<CRgbBitmap*>(rgb->GetColourImage())->SetPixel(i % 13, i / 13, i * 0x010305u);
    rgb->GetMask()->SetPixel(i % 13, i / 13, i % 3 == 0);
  }
  rgb->SetHotspot(12, 4);
  auto mono = Image(9, 9, 1);
  static_cast<CMaskBitmap*>(mono->GetColourImage())->SetPixel(8, 8, 1);
  auto bare = Image(3, 2, 0);
  bare->SetHotspot(-1, 70000);
  for (auto* image : {rgb.release(), mono.release(), bare.release()})
    ASSERT_TRUE(set.AddEntry(image));
  CImageSet empty;

  for (const CImageSet* original : {&set, &empty}) {
    const std::vector<uint8_t> bytes = Written(*original);
    CMemoryStream memory;
    memory.Write(bytes.data(), bytes.size());
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    CImageSet copy;
    ASSERT_TRUE(copy.Read(*stream));
    ExpectSameSets(*original, copy);
    EXPECT_EQ(Written(copy), bytes);
  }

  // An entry that was never made cannot be written.
  CImageSet broken;
  ASSERT_TRUE(broken.AddEntry(new CCursorImage()));
  CMemoryStream memory;
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/true);
  EXPECT_FALSE(broken.Write(*stream));
}

}  // namespace
}  // namespace plenar
