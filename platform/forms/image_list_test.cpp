/*
 * Checks the image list by building small strips with known pixels and comparing what comes back
 * through pixel queries, drawing and streaming. Strip paints the source bitmap, List loads it into
 * a new list, and Bytes serialises a list to a string that can be compared or damaged. The
 * malformed-stream cases start from one good byte string and alter a single part of it. Strip and
 * List return objects that the caller must delete, which the tests do through unique_ptr.
 */
#include "platform/forms/image_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/forms/colors.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/stream.h"

namespace platform::forms {
namespace {

constexpr TColor kKey = 0x0000FF;  // red shows through

// A strip of n 4 x 3 images: image k has a key-coloured left column and the colour
// 0x10 * (k + 1) (a dark grey) elsewhere, except pixel (3, 2), which is white.
TBitmap* Strip(int n) {
  auto* b = new TBitmap();
  b->SetPixelFormat(pf24bit);
  b->SetSize(4 * n, 3);
  for (int k = 0; k < n; ++k)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        // Image 0 gets 0x101010 and image 1 gets 0x202020, so a pixel taken from the wrong image
        // shows up as the wrong grey.
        const TColor g = 0x101010 * (k + 1);
        b->Canvas()->SetPixel(4 * k + x, y, x == 0 ? kKey : (x == 3 && y == 2) ? clWhite : g);
      }
  return b;
}

TImageList* List(int n) {
  auto* list = new TImageList();
  // The size has to be set before the images are added, because a change of size empties the list.
  list->SetWidth(4);
  list->SetHeight(3);
  std::unique_ptr<TBitmap> strip(Strip(n));
  list->AddMasked(strip.get(), kKey);
  return list;
}

std::string Bytes(const TImageList& list) {
  TMemoryStream s;
  list.WriteData(s);
  std::string out(static_cast<size_t>(s.Size()), '\0');
  // Writing leaves the position at the end, so it goes back to the start before the bytes are
  // read.
  s.SetPosition(0);
  s.ReadBuffer(out.data(), s.Size());
  return out;
}

TEST(ImageList, AddMaskedCutsWholeImagesAndKeysTheMaskColour) {
  std::unique_ptr<TImageList> list(List(2));
  EXPECT_EQ(list->Count(), 2);
  // A bitmap one pixel short of a second image adds one; one narrower than an image none.
  TBitmap wide;
  wide.SetPixelFormat(pf24bit);
  wide.SetSize(7, 3);
  // The result is the index of the first image added, which is 2 because the list already held
  // images 0 and 1.
  EXPECT_EQ(list->AddMasked(&wide, kKey), 2);
  TBitmap narrow;
  narrow.SetPixelFormat(pf24bit);
  narrow.SetSize(3, 3);
  EXPECT_EQ(list->AddMasked(&narrow, kKey), -1);
  EXPECT_EQ(list->Count(), 3);
  // The earlier images survive the strip growing.
  EXPECT_FALSE(list->Opaque(1, 0, 1));
  // Adding the third image lengthened every row of the strip, so these checks fail if old rows
  // were not moved to their new offsets.
  EXPECT_TRUE(list->Opaque(1, 1, 1));
  EXPECT_EQ(list->PixelOf(1, 1, 1), 0x202020u);
  EXPECT_EQ(list->PixelOf(0, 2, 0), 0x101010u);
  EXPECT_EQ(list->PixelOf(0, 3, 2), 0xFFFFFFu);
  EXPECT_TRUE(list->Opaque(2, 0, 0));  // black, not the key
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_FALSE(list->Opaque(0, 1, 1));
}

TEST(ImageList, ANewSizeEmptiesTheList) {
  struct Case {
    const char* what;
    std::function<void(TImageList&)> change;
    int count;
  } cases[] = {
      {"same width", [](TImageList& l) { l.SetWidth(4); }, 2},
      {"same height", [](TImageList& l) { l.SetHeight(3); }, 2},
      {"new width", [](TImageList& l) { l.SetWidth(5); }, 0},
      {"new height", [](TImageList& l) { l.SetHeight(2); }, 0},
  };
  for (const Case& c : cases) {
    // Each case gets a new list of two images, so one change cannot affect the next. Setting the
    // current size again must keep both.
    std::unique_ptr<TImageList> list(List(2));
    c.change(*list);
    EXPECT_EQ(list->Count(), c.count) << c.what;
  }
  TImageList list;
  // The default width is 16, so 0 counts as a change and reaches the range check.
  EXPECT_THROW(list.SetWidth(0), EInvalidGraphicOperation);
}

TEST(ImageList, DrawPaintsOpaquePixelsAndGreysDisabledOnes) {
  std::unique_ptr<TImageList> list(List(2));
  for (bool enabled : {true, false}) {
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(8, 6);
    TCanvas* c = target.Canvas();
    c->Brush()->SetColor(clWhite);
    // A white background makes untouched pixels recognisable, both under the keyed column and
    // outside the image.
    c->FillRect(TRect{0, 0, 8, 6});
    // Image 1 is placed at (2, 1), so its pixel (i, j) lands on (2 + i, 1 + j). Target (3, 1) is
    // image pixel (1, 0), and (5, 3) is the white pixel (3, 2).
    list->Draw(c, 2, 1, 1, enabled);
    list->Draw(c, 0, 0, 7, enabled);  // no such image: nothing
    EXPECT_EQ(ColorToRGB(c->Pixel(2, 1)), 0xFFFFFFu) << enabled;  // keyed column
    EXPECT_EQ(ColorToRGB(c->Pixel(0, 0)), 0xFFFFFFu) << enabled;
    if (enabled) {
      EXPECT_EQ(ColorToRGB(c->Pixel(3, 1)), 0x202020u);
      EXPECT_EQ(ColorToRGB(c->Pixel(5, 3)), 0xFFFFFFu);
    } else {
      EXPECT_EQ(ColorToRGB(c->Pixel(3, 1)), ColorToRGB(clBtnShadow));
      // The highlight falls beyond the shape's last column and row.
      EXPECT_EQ(ColorToRGB(c->Pixel(6, 2)), ColorToRGB(clBtnHighlight));
      // The highlight here comes from image pixel (2, 1), drawn at (4, 2).
      EXPECT_EQ(ColorToRGB(c->Pixel(5, 3)), ColorToRGB(clBtnHighlight));  // white pixel: no shadow
    }
  }
}

TEST(ImageList, StreamRoundTripsAndStartsWithItsHeader) {
  std::unique_ptr<TImageList> list(List(3));
  const std::string bytes = Bytes(*list);
  // The explicit length is needed because the text contains zero bytes, which would otherwise end
  // it early. The numbers are width 4, height 3 and count 3.
  EXPECT_EQ(bytes.substr(0, 16), std::string("IL01\4\0\0\0\3\0\0\0\3\0\0\0", 16));
  TImageList back;
  TMemoryStream in(bytes);
  back.ReadData(in);
  // Reading has to stop exactly at the end of the mask, leaving nothing over.
  EXPECT_EQ(in.Position(), in.Size());
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Width(), 4);
  EXPECT_EQ(back.Height(), 3);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(back.Opaque(k, x, y), list->Opaque(k, x, y));
        EXPECT_EQ(back.PixelOf(k, x, y), list->PixelOf(k, x, y));
      }
  EXPECT_EQ(Bytes(back), bytes);
  TImageList empty;
  // The escapes are octal, so \20 is the default side of 16. With a count of zero no bitmaps
  // follow.
  EXPECT_EQ(Bytes(empty), std::string("IL01\20\0\0\0\20\0\0\0\0\0\0\0", 16));
}

TEST(ImageList, MalformedStreamsThrowAndKeepTheList) {
  std::unique_ptr<TImageList> source(List(2));
  const std::string good = Bytes(*source);
  // Overwrites four bytes with v, low byte first. Offsets 4, 8 and 12 are width, height and count,
  // and 18 is the size field of the strip's bitmap file, which begins at 16.
  auto with_int = [&](size_t at, uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  // The two low bytes of the size field are enough for a strip this small. The last case uses the
  // result to put a second copy of the colour strip where the mask belongs: its dimensions fit,
  // but it is not monochrome.
  const size_t strip_size = static_cast<uint8_t>(good[18]) | (static_cast<uint8_t>(good[19]) << 8);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"magic", "IL02" + good.substr(4)},
      {"zero width", with_int(4, 0)},
      {"negative height", with_int(8, 0xFFFFFFFF)},
      {"huge count", with_int(12, 0x7FFFFFFF)},
      {"more images than the strip", with_int(12, 3)},
      {"header only", good.substr(0, 16)},
      {"truncated mask", good.substr(0, good.size() - 1)},
      {"strip size past the end", with_int(18, 0x01000000)},
      {"mask not 1-bit", good.substr(0, 16 + strip_size) + good.substr(16, strip_size)},
  };
  for (const Case& c : cases) {
    // The target holds one image and the good stream two, so a load that went through by mistake
    // would change the count.
    std::unique_ptr<TImageList> list(List(1));
    TMemoryStream in(c.bytes);
    EXPECT_THROW(list->ReadData(in), EReadError) << c.what;
    EXPECT_EQ(list->Count(), 1) << c.what;
  }
}

}  // namespace
}  // namespace platform::forms
