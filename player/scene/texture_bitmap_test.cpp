/*
 * Checks texture bitmaps from pixel arithmetic up to their place in the object tree. Numbered
 * pixels let a lookup result show which row and column was read, and a fake device texture counts
 * its own deletions so that reference handling can be observed. The message cases hang bitmaps
 * under a content base and record what a listener hears. The list and copy cases depend on the
 * shared class registry, so they register classes first.
 */
#include "player/scene/texture_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/memory_stream.h"
#include "player/scene/scene_classes.h"
#include "player/device/device_texture.h"

namespace plenar {
namespace {

// A bitmap whose pixel (x, y) holds y * 1000 + x.
std::unique_ptr<CTextureBitmap> Numbered(int32_t width, int32_t height) {
  PixelBlock pixels = AllocatePixels(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    // The widths used here stay below 1000, so a value splits back into its place: 7007 is row 7,
    // column 7.
    for (int32_t x = 0; x < width; ++x) pixels[y * width + x] = static_cast<uint32_t>(y * 1000 + x);
  }
  return std::make_unique<CTextureBitmap>(width, height, std::move(pixels));
}

TEST(TextureBitmapTest, TexelLookupMasksToTheHighestPowerOfTwo) {
  struct Case {
    int32_t width, height, x, y;
    uint32_t expected;
  };
  // Width and height are masked separately. For 100 x 10 the masks are 63 and 7: column 70 becomes
  // 70 & 63 = 6, and row 9 becomes 9 & 7 = 1, hence 1063. For 24 x 24 the mask is 15, so 23
  // becomes 7 both ways.
  const Case kCases[] = {
      {256, 128, -1, 0, 255},  // wraps on power-of-two sizes, negatives too
      {256, 128, 256, 128, 0}, {256, 128, 3, -1, 127003}, {100, 10, 70, 0, 6},  // 100 wide: x & 63
      {100, 10, 63, 9, 1063},                                                   // 10 high: y & 7
      {1, 3, 5, 1, 1000},                                                       // width 1: mask 0
      {24, 24, 23, 23, 7007},  // a 24 x 24 icon reaches only 16 x 16
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto bitmap = Numbered(c.width, c.height);
    EXPECT_EQ(bitmap->GetTexel(c.x, c.y), c.expected);
  }
  CTextureBitmap empty;
  EXPECT_EQ(empty.GetTexel(0, 0), 0u);
}

TEST(TextureBitmapTest, SampleTexelTruncatesTowardZero) {
  auto bitmap = Numbered(64, 32);
  EXPECT_EQ(bitmap->SampleTexel(0.5f, 0.5f), 16032u);
  EXPECT_EQ(bitmap->SampleTexel(0.999f, 0.999f), 31063u);
  EXPECT_EQ(bitmap->SampleTexel(-0.01f, 0.0f), 0u);   // trunc(-0.64) = 0
  EXPECT_EQ(bitmap->SampleTexel(-0.02f, 0.0f), 63u);  // trunc(-1.28) = -1 wraps
  // No integer: the processor's INT32_MIN, which masks to 0.
  EXPECT_EQ(bitmap->SampleTexel(std::numeric_limits<float>::quiet_NaN(), 1e30f), 0u);
}

TEST(TextureBitmapTest, ColourKeyMakesOtherColoursOpaque) {
  PixelBlock pixels = AllocatePixels(3);
  pixels[0] = 0x00000000;
  pixels[1] = 0x00010000;
  // Matches the key in colour though not as a whole word, which shows that alpha takes no part in
  // the comparison.
  pixels[2] = 0x12000000;
  CTextureBitmap bitmap(3, 1, std::move(pixels));
  bitmap.ApplyColourKey(0);
  const uint32_t* result = bitmap.GetPixels();
  EXPECT_EQ(result[0], 0x00000000u);
  EXPECT_EQ(result[1], 0xFF010000u);
  EXPECT_EQ(result[2], 0x12000000u);  // the key's colour keeps its alpha
}

TEST(TextureBitmapTest, ConstructionNamesAndCounters) {
  CTextureBitmap empty;
  EXPECT_EQ(empty.GetTag(), kTagTextureBitmap);
  EXPECT_EQ(empty.GetFlag(), 1);
  EXPECT_EQ(empty.GetChangeCount(), 0);
  EXPECT_EQ(empty.GetPixels(), nullptr);
  EXPECT_EQ(empty.GetName(), nullptr);
  empty.SetName("wood");
  empty.SetName(nullptr);
  EXPECT_STREQ(empty.GetName(), "wood");
  auto made = Numbered(2, 2);
  EXPECT_EQ(made->GetChangeCount(), 1);
  made->MarkChanged();
  EXPECT_EQ(made->GetChangeCount(), 2);
  EXPECT_FALSE(made->AdoptPixels(1, 1, AllocatePixels(1)));
  EXPECT_TRUE(empty.AdoptPixels(1, 1, AllocatePixels(1)));
  EXPECT_EQ(empty.GetChangeCount(), 0);
  EXPECT_EQ(DuplicatePixels(0, 5, made->GetPixels()), nullptr);
  // Word 3 of a 2 x 2 block is row 1, column 1: 1 * 1000 + 1.
  EXPECT_EQ(DuplicatePixels(2, 2, made->GetPixels())[3], 1001u);

  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  uint8_t rgba[8];
  RgbToRgba(2, rgb, rgba);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 8),
            (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  // An alpha other than 255 must vanish on the way back rather than shift the bytes after it.
  rgba[3] = 9;
  uint8_t back[6];
  RgbaToRgb(2, rgba, back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(rgb, rgb + 6));
}

// Needs no device. It starts loaded because a bitmap drops a bound texture that is not, and
// ReleaseTexture clears that state to imitate a lost device copy. The deletion counter lives in
// the test, so it outlasts the object.
class FakeDeviceTexture : public CDeviceTexture {
 public:
  explicit FakeDeviceTexture(int* deleted) : deleted_(deleted) { SetLoaded(true); }
  ~FakeDeviceTexture() override { ++*deleted_; }
  bool Upload() override { return true; }
  void ReleaseTexture() override { SetLoaded(false); }

 protected:
  int32_t SourceChange() const override { return 0; }

 private:
  int* deleted_;
};

TEST(TextureBitmapTest, DeviceTextureBindingHoldsOneReference) {
  int deleted = 0;
  auto* texture = new FakeDeviceTexture(&deleted);
  // A new texture has count 0: this call makes it 1, and the binding below makes it 2.
  texture->AddRef();  // the device's own reference
  {
    CTextureBitmap bitmap;
    bitmap.SetDeviceTexture(texture);
    EXPECT_EQ(texture->GetRefCount(), 2);
    EXPECT_EQ(bitmap.GetDeviceTexture(), texture);
    // A texture that lost its device copy is dropped on the next look.
    texture->ReleaseTexture();
    EXPECT_EQ(bitmap.GetDeviceTexture(), nullptr);
    EXPECT_EQ(texture->GetRefCount(), 1);
    bitmap.SetDeviceTexture(texture);
  }
  // The bitmap released its reference when it went.
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(texture->Release(), 0);
  EXPECT_EQ(deleted, 1);
  // A fresh texture released once is deleted too.
  (new FakeDeviceTexture(&deleted))->Release();
  EXPECT_EQ(deleted, 2);
}

// Records the messages it hears: id and the object they are about.
struct Listener : CChunkObject {
  int HandleMessage(int id, MessageArg, MessageArg b, CChunkObject* sender) override {
    heard.push_back({id, sender, b});
    return 0;
  }
  struct Heard {
    int id;
    CChunkObject* about;
    MessageArg b;
  };
  std::vector<Heard> heard;
};

TEST(TextureBitmapTest, ChangedAndDestroyedBitmapsAreAnnounced) {
  CContentBase base;
  Listener listener;
  // Message id 0 does not narrow the subscription to one message: the change and the detachment
  // both arrive through it.
  base.AddListener(0, kTagTextureBitmap, &listener);
  auto* list = new CTextureList;
  auto* bitmap = new CTextureBitmap;
  base.AddChild(list);
  list->AddChild(bitmap);
  listener.heard.clear();
  bitmap->HandleMessage(kMsgChanged, 0, 0, bitmap);
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].id, kMsgContentChanged);
  EXPECT_EQ(listener.heard[0].about, bitmap);
  listener.heard.clear();
  bitmap->Detach();
  delete bitmap;
  // Detach announces once, the destructor again.
  ASSERT_EQ(listener.heard.size(), 2u);
  for (const auto& heard : listener.heard) {
    EXPECT_EQ(heard.id, kMsgDetached);
    EXPECT_EQ(heard.about, bitmap);
  }
  // Bitmaps destroyed with the whole tree are announced while the listener records live.
  list->AddChild(new CTextureBitmap);
  listener.heard.clear();
  base.RemoveListeners(&listener);
  base.AddListener(kMsgDetached, kTagTextureBitmap, &listener);
  // The tag filter leaves the list's own detachment out, so the one message is about the child,
  // which was not detached separately before its destruction.
  list->Detach();
  delete list;
  EXPECT_EQ(listener.heard.size(), 1u);
}

TEST(TextureListTest, ReadsAChildListInEveryVersion) {
  CClassRegistry& registry = CClassRegistry::Instance();
  ASSERT_TRUE(RegisterSceneClasses(registry));
  auto object = registry.Create(kTagTextureList);
  ASSERT_NE(dynamic_cast<CTextureList*>(object.get()), nullptr);
  EXPECT_EQ(object->GetPriority(), 100);
  EXPECT_EQ(object->GetFlag(), 1);
  for (uint32_t version : {kVersion0100, kVersion0300}) {
    SCOPED_TRACE(TagName(version));
    // A child of an unregistered tag, a nested texture list, then "END ".
    CMemoryStream memory;
    {
      auto out = CChunkStream::InitOverMemory(memory, true);
      // Tag, payload size, payload: the size lets the reader step over the 4 bytes of a class it
      // cannot create.
      out->WriteInt(MakeTag("QQQQ"));
      out->WriteInt(uint32_t{4});
      out->WriteInt(uint32_t{0x01010101});
      out->WriteInt(kTagTextureList);
      // The nested list's 4 bytes are its own end tag; the second end tag closes the outer list.
      out->WriteInt(uint32_t{4});
      out->WriteInt(kTagEnd);
      out->WriteInt(kTagEnd);
    }
    CTextureList list;
    auto in = CChunkStream::InitOverMemory(memory, false);
    in->set_version(version);
    EXPECT_TRUE(list.Read(*in));
    ASSERT_NE(list.GetFirstChild(), nullptr);
    EXPECT_EQ(list.GetFirstChild()->GetTag(), kTagTextureList);
    EXPECT_EQ(list.GetFirstChild()->GetNextSibling(), nullptr);
    EXPECT_FALSE(list.Write(*in));
  }
}

// A stand-in for the 32-bit image class, which rendering registers.
struct StandInImage32 : CTextureBitmap {
  StandInImage32() { SetTag(kTagImage32); }
};
// A bitmap with another tag and nothing else, which is enough for CopyImageObject to take it as an
// image.
struct StandInImage24 : CTextureBitmap {
  StandInImage24() { SetTag(kTagImage24); }
};

TEST(CopyImageObjectTest, ImagesBecome32BitCopiesAndOtherClassesNothing) {
  // The copy is created through the registry under this tag, so without the registration there
  // would be nothing to copy into.
  ASSERT_TRUE(CClassRegistry::Instance().Register(kTagImage32, MakeChunkObject<StandInImage32>));
  StandInImage24 source;
  source.SetName("sky");
  // The temporary bitmap lives to the end of the statement, long enough for its pixels to be
  // duplicated; source then owns the duplicate.
  source.AdoptPixels(2, 1, DuplicatePixels(2, 1, Numbered(2, 1)->GetPixels()));
  auto copy = CopyImageObject(&source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTag(), kTagImage32);
  EXPECT_STREQ(copy->GetName(), "sky");
  EXPECT_EQ(copy->GetWidth(), 2);
  EXPECT_EQ(copy->GetTexel(1, 0), 1u);
  EXPECT_NE(copy->GetPixels(), source.GetPixels());

  CTextureBitmap plain;  // a bitmap of no image class
  EXPECT_EQ(CopyImageObject(&plain), nullptr);
  CTextureList list;
  EXPECT_EQ(CopyImageObject(&list), nullptr);
  EXPECT_EQ(CopyImageObject(nullptr), nullptr);
}

}  // namespace
}  // namespace plenar
