#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/decode_budget.h"
#include "player/render/image24.h"
#include "player/render/image8.h"
#include "player/render/image_grey8.h"
#include "player/render/image_test_util.h"
#include "player/scene/scene_test_util.h"
#include "testing/common/feed_producer.h"
#include "testing/common/object_file_builder.h"
#include "testing/render/image_chunks.h"

namespace plenar {
namespace {

// A loader thread feeds an image a byte at a time while the drawing thread watches its
// change counter: rows stored before a change was counted are complete and visible to
// the thread that sees the count, and the counter only grows.
TEST(ImageThreadsTest, RowsBecomeVisibleThroughTheChangeCounter) {
  constexpr int kRows = 64;
  std::vector<testing::Bytes> rows(kRows, testing::Bytes(3 * 4));
  for (int r = 0; r < kRows; ++r) {
    for (int i = 0; i < 12; ++i) rows[r][i] = static_cast<uint8_t>(r * 12 + i + 1);
  }
  const testing::Bytes body =
      tools::Cat({testing::ImageHead("watched", 4, kRows), testing::DeltaRows(rows)});
  CImage24 image;
  std::thread loader([&] { tools::FeedProgressively(image, body, 1, kVersion0300); });
  int32_t last = 0;
  bool saw_first_row = false;
  // The counter moves on row 18 and every 18 rows after, and once more at the end.
  while (last < 4) {
    const int32_t count = image.GetChangeCount();
    ASSERT_GE(count, last);
    if (count >= 1 && !saw_first_row) {
      EXPECT_EQ(image.GetWidth(), 4);
      EXPECT_EQ(image.GetTexel(0, 0), 0xFF030201u);
      saw_first_row = true;
    }
    last = count;
    std::this_thread::yield();
  }
  loader.join();
  EXPECT_TRUE(saw_first_row);
  EXPECT_EQ(image.GetChangeCount(), 4);
}

// Keeps the pixel block that each announcement of an image shows, as a renderer would,
// with the pixels it held then.
struct PixelWatcher : CChunkObject {
  int HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) override {
    auto* image = dynamic_cast<CTextureBitmap*>(sender);
    if (id != kMsgContentChanged || !image) return 0;
    const uint32_t* pixels = image->GetPixels();
    seen.push_back(
        {pixels, pixels ? std::vector<uint32_t>(pixels, pixels + 6) : std::vector<uint32_t>{}});
    return 0;
  }
  std::vector<std::pair<const uint32_t*, std::vector<uint32_t>>> seen;
};

// A grey image that arrives a byte at a time announces itself before its grey bytes are
// read; the material bound to it asks for the pixels then. Those pixels exist (zero),
// and the block stays the image's when the grey bytes arrive.
TEST(ImageThreadsTest, GreyPixelsExistBeforeTheImageAnnouncesItself) {
  ASSERT_TRUE(tools::RegisterPlayerClasses());
  CMaterial material;
  material.SetTextureName("grey");
  const testing::Bytes material_body =
      testing::WriteBytes(kVersion0300, [&](CChunkStream& out) { material.Write(out); });
  const testing::Bytes grey = {10, 20, 30, 40, 50, 60};
  tools::ObjectFileBuilder builder("0951");
  builder.Add(tools::TopLevelObject(kTagMaterial, 0, material_body));
  builder.Add(tools::TopLevelObject(kTagTextureList, 0, {}));
  builder.Add(tools::TopLevelObject(kTagImageGrey8, 2,
                                    tools::Cat({testing::ImageHead("grey", 3, 2), grey})));
  testing::FakeSceneRoot root;
  PixelWatcher watcher;
  root.AddListener(kMsgContentChanged, kTagTextureBitmap, &watcher);
  ASSERT_EQ(tools::LoadObjectFile(root, builder.Build(), 1), kLoadOk);

  CChunkObject* list = root.FirstChildOfKind(kTagTextureList);
  auto* image = dynamic_cast<CImageGrey8*>(list ? list->GetFirstChild() : nullptr);
  ASSERT_NE(image, nullptr);
  auto* bound = dynamic_cast<CMaterial*>(root.FirstChildOfKind(kTagMaterial));
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->GetPendingTexture(), image);
  ASSERT_EQ(watcher.seen.size(), 1u);
  const auto& [pixels, values] = watcher.seen[0];
  EXPECT_EQ(values, std::vector<uint32_t>(6, 0));
  ASSERT_EQ(pixels, image->GetPixels());
  for (size_t i = 0; i < grey.size(); ++i) EXPECT_EQ(pixels[i], grey[i] * 0x010101u) << i;
}

// Images whose blocks pass the fixed amount a load starts with load once their bytes have
// arrived, in a download's blocks; the image after each loads too. The blocks are charged
// then, so the load's charges stay within what its bytes allow.
TEST(ImageThreadsTest, LargeValidImagesLoadAsTheirBytesArrive) {
  ASSERT_TRUE(tools::RegisterPlayerClasses());
  struct Case {
    const char* name;
    uint32_t tag;
    int32_t side;
    size_t data_bytes;
  };
  const Case kCases[] = {
      {"24-bit 4096 x 4096", kTagImage24, 4096, size_t{4096} * 4096 * 3},
      {"grey 3600 x 3600", kTagImageGrey8, 3600, size_t{3600} * 3600},
      {"8-bit 3800 x 3800", kTagImage8, 3800, 768 + size_t{3800} * 3800},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::Bytes data(c.data_bytes);
    for (size_t i = 0; i < data.size(); i += 4093) data[i] = static_cast<uint8_t>(i >> 12);
    tools::ObjectFileBuilder builder("0951");
    builder.Add(tools::TopLevelObject(
        c.tag, 0, tools::Cat({testing::ImageHead("big", c.side, c.side), data})));
    builder.Add(tools::TopLevelObject(
        kTagImageGrey8, 0, tools::Cat({testing::ImageHead("after", 3, 2), {1, 2, 3, 4, 5, 6}})));
    builder.Add(tools::EndChunk());
    const testing::Bytes file = builder.Build();
    CContentBase base;
    EXPECT_EQ(tools::LoadObjectFile(base, file, 1 << 20), kLoadOk);
    auto* big = dynamic_cast<CTextureBitmap*>(base.GetFirstChild());
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetWidth(), c.side);
    EXPECT_EQ(big->GetHeight(), c.side);
    EXPECT_NE(big->GetPixels(), nullptr);
    auto* after = dynamic_cast<CTextureBitmap*>(big->GetNextSibling());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetWidth(), 3);
    EXPECT_NE(after->GetPixels(), nullptr);
    EXPECT_LE(base.GetDecodedBytes(),
              platform::base::DecodeBudget::kBaseBytes +
                  platform::base::DecodeBudget::kBytesPerFileByte * file.size());
  }
}

}  // namespace
}  // namespace plenar
