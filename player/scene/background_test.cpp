/*
 * Checks the swap of a loaded bitmap into a background image, the image's change counter, its
 * handling of a second or departing bitmap, and the stored bytes. Objects that take part in
 * messages hang under a CContentBase, and the tests send the load message themselves through
 * NotifyListeners. The last test also writes an object group and reads it back.
 */
#include "player/scene/background.h"

#include <gtest/gtest.h>

#include "player/scene/object_group.h"
#include "player/scene/scene_test_util.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

using testing::NewBitmap;

TEST(BackgroundTest, LoadedBitmapMovesIntoABackgroundImage) {
  CContentBase base;
  auto* background = new CBackground();
  base.AddChild(background);
  // An empty body is enough at this version, where Read only subscribes; without this call the
  // load message below would not reach the background.
  ASSERT_TRUE(
      testing::ReadBytes({}, kVersion0300, [&](CChunkStream& in) { return background->Read(in); }));
  CTextureBitmap* bitmap = NewBitmap("sky", 2, 2, [](int32_t, int32_t) { return 0xFF0000FFu; });
  background->AddChild(bitmap);
  base.NotifyListeners(bitmap, kMsgLoaded, 0, 0);
  auto* image = dynamic_cast<CBackgroundImage*>(background->GetFirstChild());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetPicture(), bitmap);
  EXPECT_EQ(bitmap->GetParent(), image);
  EXPECT_EQ(image->GetMode(), 0);
  EXPECT_EQ(image->GetColour(), 0u);

  // The first child is no bitmap any more: another message changes nothing.
  background->HandleMessage(kMsgLoaded, 0, 0, bitmap);
  EXPECT_EQ(background->GetFirstChild(), image);
  EXPECT_EQ(image->GetNextSibling(), nullptr);
}

TEST(BackgroundTest, ImageCountsChanges) {
  CBackgroundImage image(0x102030);
  EXPECT_EQ(image.GetColour(), 0x102030u);
  // The colour constructor counts nothing, so the counter still has its initial 1.
  EXPECT_EQ(image.GetChangeCount(), 1);
  image.SetMode(2);
  image.SetMode(2);
  // Only the first SetMode differs from the mode held, so 1 becomes 2.
  EXPECT_EQ(image.GetChangeCount(), 2);
  image.SetPicture(nullptr);
  image.SetPicture(nullptr);
  // SetPicture counts even when null replaces null: 2 + 1 + 1 = 4.
  EXPECT_EQ(image.GetChangeCount(), 4);
  int32_t seen = 0;
  EXPECT_TRUE(image.TakeChange(&seen));
  EXPECT_EQ(seen, 4);
  EXPECT_FALSE(image.TakeChange(&seen));
}

TEST(BackgroundTest, BitmapLoadingUnderAnImageWithAPictureOnlyCounts) {
  CContentBase base;
  CTextureBitmap* first = NewBitmap("a", 1, 1, [](int32_t, int32_t) { return 0u; });
  auto* image = new CBackgroundImage(first, 1);
  base.AddChild(image);
  EXPECT_EQ(image->GetPicture(), first);
  // Taken after the image joined the base, so only what the second bitmap causes is measured.
  const int32_t count = image->GetChangeCount();
  CTextureBitmap* second = NewBitmap("b", 1, 1, [](int32_t, int32_t) { return 0u; });
  image->AddChild(second);
  base.NotifyListeners(second, kMsgLoaded, 0, 0);
  EXPECT_EQ(image->GetPicture(), first);
  // The image subscribes to content, load and detach messages but not to a child's attach, so
  // adding the second bitmap counts nothing and its load counts one.
  EXPECT_EQ(image->GetChangeCount(), count + 1);
  // A picture that goes is dropped.
  first->Detach();
  // Once detached, the bitmap has no parent to delete it, so the test does.
  delete first;
  EXPECT_EQ(image->GetPicture(), nullptr);
}

TEST(BackgroundTest, ImageAndGroupRoundTrip) {
  CBackgroundImage image;
  image.SetMode(3);
  image.SetColour(0x00ABCDEF);
  const auto bytes =
      testing::WriteBytes(kVersion0300, [&](CChunkStream& out) { image.Write(out); });
  // Mode 3 comes first, then the colour, both low byte first: 0x00ABCDEF is stored as EF CD AB 00.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0}));
  CBackgroundImage copy;
  ASSERT_TRUE(
      testing::ReadBytes(bytes, kVersion0300, [&](CChunkStream& in) { return copy.Read(in); }));
  EXPECT_EQ(copy.GetMode(), 3);
  EXPECT_EQ(copy.GetColour(), 0x00ABCDEFu);

  CObjectGroup group;
  group.SetName("scene");
  const auto named =
      testing::WriteBytes(kVersion0300, [&](CChunkStream& out) { group.Write(out); });
  CObjectGroup read;
  ASSERT_TRUE(
      testing::ReadBytes(named, kVersion0300, [&](CChunkStream& in) { return read.Read(in); }));
  EXPECT_STREQ(read.GetName(), "scene");
  EXPECT_EQ(read.GetPriority(), 200);
}

}  // namespace
}  // namespace plenar
