#include "desktop/controls/image_list.h"

#include <gtest/gtest.h>

#include "desktop/controls/stream_utils.h"
#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

using platform::forms::clNone;
using platform::forms::clWhite;
using platform::forms::EInvalidGraphicOperation;
using platform::forms::TMemoryStream;

template <class F>
void Paint(TBitmap& b, int w, int h, F colour) {
  b.SetPixelFormat(platform::forms::pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.Canvas()->SetPixel(x, y, colour(x, y));
}

// The pixels of a canvas area, row by row.
std::vector<TColor> Pixels(TCanvas* c, int w, int h) {
  std::vector<TColor> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(c->Pixel(x, y));
  return out;
}

TEST(ImageListItemTest, StripGrowthAndLimits) {
  auto item = TQmxImageListItem::CreateSize(16, 16);
  TBitmap three;
  Paint(three, 48, 16, [](int x, int) { return static_cast<TColor>(x < 16 ? 0x0000FF : 0x00FF00); });
  EXPECT_EQ(item->Add(&three, nullptr), 0);  // one image: the left third
  EXPECT_EQ(item->ImageCount(), 1);
  EXPECT_EQ(item->Strip()->Canvas()->Pixel(15, 3), 0x0000FF);
  for (int i = 1; i < 4; ++i) item->AddEmpty();
  EXPECT_EQ(item->Strip()->Width(), 64);
  item->AddEmpty();  // the fifth image widens by AllocBy images
  EXPECT_EQ(item->Strip()->Width(), 128);
  EXPECT_EQ(item->ImageOffset(4), 64);

  // 2048 images of 16 pixels fill the strip's 32768 pixels; the next one is refused and
  // leaves the strip, Used and the entries as they were.
  item->SetAllocBy(510);  // four steps from 128 to exactly 32768 pixels
  while (item->ImageCount() < 2048) item->AddEmpty();
  EXPECT_EQ(item->Strip()->Width(), 32768);
  EXPECT_THROW(item->AddEmpty(), EInvalidGraphicOperation);
  EXPECT_EQ(item->Used(), 32768);
  EXPECT_EQ(item->ImageCount(), 2048);
  EXPECT_EQ(item->Strip()->Width(), 32768);

  item->SetSize(0, 20);  // a new width removes every image
  EXPECT_EQ(item->ImageCount(), 0);
  EXPECT_EQ(item->Used(), 0);
  // Only the sides the item format reads back: a saved item must load again.
  for (int32_t side : {-3, 0, 32769, INT32_MAX}) {
    item->SetSize(0, side);
    item->SetSize(1, side);
    EXPECT_EQ(item->Width(), 20) << side;
    EXPECT_EQ(item->Height(), 16) << side;
  }
  item->SetSize(1, 32768);
  TMemoryStream saved;
  item->SaveToStream(saved);
  saved.SetPosition(0);
  auto loaded = TQmxImageListItem::CreateSize(16, 16);
  loaded->LoadFromStream(saved);
  EXPECT_EQ(loaded->Height(), 32768);
  item->SetSize(1, 16);

  TBitmap wrong;
  Paint(wrong, 30, 16, [](int, int) { return clWhite; });
  EXPECT_THROW(item->Add(&wrong, nullptr), EInvalidGraphicOperation);
  EXPECT_FALSE(item->CheckImageSize(nullptr));
  EXPECT_THROW(TQmxImageListItem::CreateSize(0, 16), EInvalidGraphicOperation);
  EXPECT_THROW(TQmxImageListItem::CreateSize(16, 32769), EInvalidGraphicOperation);
}

TEST(ImageListItemTest, SavesOnlyItsImagesAndReadsThemBack) {
  // Read back as part of a load, under its budget.
  auto budget = platform::base::DecodeBudget::ForBytes(0);
  const platform::forms::TDecodeScope scope(budget);
  auto item = TQmxImageListItem::CreateSize(4, 2);
  item->SetAllocBy(8);
  item->SetMasked(true);
  TBitmap image;
  for (int i = 0; i < 3; ++i) {
    Paint(image, 4, 2, [i](int x, int) { return static_cast<TColor>(x == 0 ? 0xFFFFFF : 0x50 * (i + 1)); });
    item->ReplaceMasked(item->AddEmpty(), &image, 0xFFFFFF);
  }
  EXPECT_EQ(item->Strip()->Width(), 32);
  item->PixelFormat = spf8bit;
  item->SetCompressed(true);
  TMemoryStream out;
  item->SaveToStream(out);
  EXPECT_EQ(item->Strip()->Width(), 12);  // cut to the images before writing
  EXPECT_EQ(item->Used(), 12);
  EXPECT_EQ(out.Memory()[0], 0x41);  // compressed, 8-bit pixel format; no data bit

  TQmxImageListItem back(nullptr);
  out.SetPosition(0);
  back.LoadFromStream(out);
  EXPECT_EQ(out.Position(), out.Size());
  EXPECT_EQ(back.Width(), 4);
  EXPECT_EQ(back.Height(), 2);
  EXPECT_EQ(back.AllocBy(), 8);
  EXPECT_TRUE(back.Masked());
  EXPECT_EQ(back.PixelFormat, spf8bit);
  ASSERT_EQ(back.ImageCount(), 3);
  EXPECT_EQ(back.Strip()->PixelFormat(), platform::forms::pf8bit);
  EXPECT_NE(back.Strip()->Canvas()->Pixel(9, 1), back.Strip()->Canvas()->Pixel(5, 1));
  EXPECT_EQ(back.Strip()->Canvas()->Pixel(8, 1), 0);  // transparent pixels turn black
  // The mask is white where the image had the transparent colour.
  EXPECT_EQ(back.MaskStrip()->Canvas()->Pixel(8, 0), clWhite);
  EXPECT_EQ(back.MaskStrip()->Canvas()->Pixel(9, 0), 0);

  // A strip narrower than its count of images, and counts past the strip limit, fail.
  for (auto [count, width] : {std::pair{4, 4}, std::pair{9000, 4}, std::pair{-1, 4}}) {
    TMemoryStream bad;
    WriteByte(bad, 0);
    WriteInteger(bad, 2);
    WriteInteger(bad, width);
    WriteInteger(bad, 4);
    WriteByte(bad, 0);
    WriteInteger(bad, count);
    TBitmap strip;
    Paint(strip, 12, 2, [](int, int) { return clWhite; });
    WriteBitmap(bad, strip, false, -1);
    bad.SetPosition(0);
    TQmxImageListItem item2(nullptr);
    EXPECT_THROW(item2.LoadFromStream(bad), platform::forms::EReadError) << count;
    EXPECT_EQ(item2.ImageCount(), 0);
  }
}

TEST(ImageListItemTest, DrawingStylesAndTheBlendDither) {
  // One 2 x 2 image: red on the diagonal, transparent (white) elsewhere.
  auto item = TQmxImageListItem::CreateSize(2, 2);
  item->SetMasked(true);
  TBitmap image;
  Paint(image, 2, 2, [](int x, int y) { return static_cast<TColor>(x == y ? 0x0000FF : 0xFFFFFF); });
  item->ReplaceMasked(item->AddEmpty(), &image, 0xFFFFFF);

  constexpr TColor R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, K = 0x000000, Y = 0x00FFFF;
  struct Case {
    uint8_t style;
    TColor bk, blend;
    uint8_t image_type;
    std::vector<TColor> pixels;  // 2 x 2 at (0, 0) over a green canvas
  };
  const std::vector<Case> cases = {
      {3, clNone, clNone, 0, {R, G, G, R}},        // masked straight onto the canvas
      {2, clNone, clNone, 0, {R, G, G, R}},
      {2, B, Y, 0, {R, B, B, R}},                  // on the background, no dither
      {1, B, Y, 0, {R, Y, Y, R}},                  // one of x, y odd
      {0, B, Y, 0, {Y, Y, Y, R}},                  // x or y even
      {0, B, clNone, 0, {R, B, B, R}},
      {3, clNone, clNone, 1, {K, clWhite, clWhite, K}},  // the mask itself
  };
  for (const Case& c : cases) {
    item->DrawingStyle = c.style;
    item->BkColor = c.bk;
    item->BlendColor = c.blend;
    item->ImageType = c.image_type;
    TBitmap target;
    Paint(target, 2, 2, [](int, int) { return G; });
    item->Draw(target.Canvas(), 0, 0, 0);
    EXPECT_EQ(Pixels(target.Canvas(), 2, 2), c.pixels) << int(c.style) << " " << c.bk;
  }
}

TEST(ImageListTest, RangeRulesOfTheInterface) {
  TQmxImageList images(nullptr);
  TQmxBitmapList bitmaps(nullptr);
  images.AddItem();
  bitmaps.AddItem();
  TQmxImageListItem* item = images.Items(0);
  TBitmap image;
  Paint(image, 16, 16, [](int x, int y) { return static_cast<TColor>(y == 15 && x == 0 ? 0x123456 : 0); });
  item->Add(&image, nullptr);

  EXPECT_EQ(images.GetImageCount(0), 1);
  EXPECT_EQ(images.GetImageCount(1), -1);
  EXPECT_EQ(bitmaps.GetImageCount(0), 0);  // empty bitmap
  EXPECT_EQ(bitmaps.GetImageCount(1), 0);
  EXPECT_FALSE(bitmaps.IsValidImage(0, 0));
  EXPECT_TRUE(images.IsValidImage(0, 0));
  EXPECT_FALSE(images.IsValidImage(0, 1));
  EXPECT_EQ(images.GetTransparentColor(0, 0), 0x123456);
  EXPECT_EQ(images.GetTransparentColor(1, 0), clWhite);
  EXPECT_EQ(bitmaps.GetTransparentColor(1, 0), clWhite);
  EXPECT_EQ(images.GetImageSize(0, 1), 16);
  EXPECT_EQ(images.GetImageSize(0, 2), 0);
  EXPECT_EQ(images.GetPixel({0, 15}, 0, 0), 0x123456);
  // Negative indexes reach the list's own error.
  EXPECT_THROW(images.GetImageSize(-1, 0), platform::forms::EListError);
  EXPECT_THROW(images.GetTransparentColor(0, 5), platform::forms::EListError);

  TBitmap copy;
  images.GetImage(0, 0, &copy);
  EXPECT_EQ(copy.Width(), 16);
  EXPECT_EQ(copy.Canvas()->Pixel(0, 15), 0x123456);

  TQmxImageList other(nullptr);
  other.Assign(&images);
  ASSERT_EQ(other.Count(), 1);
  EXPECT_EQ(other.GetImageCount(0), 1);
  EXPECT_EQ(other.GetTransparentColor(0, 0), 0x123456);
}

}  // namespace
}  // namespace brindle
