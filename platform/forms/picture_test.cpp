/*
 * Sends bitmaps, metafiles and JPEGs through the clipboard and back, and checks the class, bytes,
 * size and pixels that arrive. Small helpers make a source graphic, and BytesOf gives the expected
 * bytes by saving it through a picture of its own. Further tests check that refused copies and
 * reads change nothing, and that a picture owns its copy and reports changes. The clipboard and
 * the format table are shared by the whole process, so the fixture resets the clipboard service
 * around each test and registers the JPEG format again first.
 */
#include "platform/forms/picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/string_list.h"

namespace platform::forms {
namespace {

// Gives each pixel its own colour, so a shifted or flipped image shows up. Pixel (7, 5) gets 70 in
// the low byte and 75 in the next, 0x4B46. The largest values, 230 and 225, still fit a byte.
void Paint(TBitmap& bitmap) {
  bitmap.SetSize(24, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) bitmap.Canvas()->SetPixel(x, y, (x * 10) | ((y * 15) << 8));
}

std::unique_ptr<TPersistent> MakeBitmap() {
  auto bitmap = std::make_unique<TBitmap>();
  Paint(*bitmap);
  return bitmap;
}

std::unique_ptr<TPersistent> MakeMetafile() {
  auto metafile = std::make_unique<TMetafile>();
  metafile->SetWidth(30);
  metafile->SetHeight(20);
  {
    // The inner block destroys the canvas before the metafile is returned, so no caller gets a
    // metafile that a canvas is still drawing on.
    TMetafileCanvas canvas(metafile.get(), nullptr, "Gaugen", "Strip Chart");
    canvas.Brush()->SetColor(clBlue);
    canvas.FillRect({0, 0, 30, 20});
  }
  return metafile;
}

// The plot copies JPEGs as pictures holding them.
std::unique_ptr<TPersistent> MakeJpegPicture() {
  TBitmap bitmap;
  Paint(bitmap);
  auto picture = std::make_unique<TPicture>();
  // JPEG() on the empty picture first creates an empty TJPEGImage inside it, and the bitmap is
  // then assigned to that image.
  picture->JPEG()->Assign(&bitmap);
  return picture;
}

// The bytes a graphic goes on the clipboard as.
std::vector<uint8_t> BytesOf(const TPersistent* graphic) {
  // Going through a picture lets the source be a graphic or a picture holding one, as the JPEG
  // case needs.
  TPicture picture;
  picture.Assign(graphic);
  return picture.SaveToClipboardFormat().second;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::SetClipboardService(nullptr);
    // Does nothing while the pair is still in the table. If an earlier test had replaced it, this
    // puts it back at the end, the place the ClipboardFormats check expects.
    TPicture::RegisterClipboardFormat(CF_JPEG, TJPEGImage::StaticClass());
  }
  void TearDown() override { window::SetClipboardService(nullptr); }
};

// Each graphic goes through the clipboard's store in its own format alone and reads back
// into a picture (as the same class with the same bytes) and into its own class.
TEST_F(PictureTest, GraphicsRoundTripThroughTheClipboard) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TPersistent>()> make;
    uint32_t format;
    const ClassInfo& cls;
  };
  const Case kCases[] = {
      {"bitmap", MakeBitmap, CF_BITMAP, TBitmap::StaticClass()},
      {"metafile", MakeMetafile, CF_ENHMETAFILE, TMetafile::StaticClass()},
      {"jpeg", MakeJpegPicture, CF_JPEG, TJPEGImage::StaticClass()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Text goes on first so that the CF_TEXT check below proves the graphic replaced the old
    // contents instead of joining them.
    Clipboard().SetAsText("before");
    const std::unique_ptr<TPersistent> source = c.make();
    Clipboard().Assign(source.get());
    for (uint32_t format : {CF_TEXT, CF_BITMAP, CF_ENHMETAFILE, CF_JPEG})
      EXPECT_EQ(Clipboard().HasFormat(format), format == c.format) << format;
    // Comparing whole byte vectors relies on a graphic saving to the same bytes each time.
    const std::vector<uint8_t> want = BytesOf(source.get());
    EXPECT_EQ(window::GetClipboardFormat(c.format), want);

    TPicture picture;
    // The clipboard is neither a picture nor a graphic, so this takes the last branch of
    // TPicture::Assign.
    picture.Assign(&Clipboard());
    ASSERT_NE(picture.Graphic(), nullptr);
    // Compared by address, so a derived class would not pass.
    EXPECT_EQ(&picture.Graphic()->ClassType(), &c.cls);
    EXPECT_EQ(picture.SaveToClipboardFormat(), std::make_pair(c.format, want));
    EXPECT_EQ(picture.Width(), c.format == CF_ENHMETAFILE ? 30 : 24);
    EXPECT_EQ(picture.Height(), c.format == CF_ENHMETAFILE ? 20 : 16);

    // Created from its class info, so one loop body serves the three classes; the unique_ptr owns
    // the result.
    std::unique_ptr<TPersistent> own(static_cast<TPersistent*>(c.cls.Create()));
    own->Assign(&Clipboard());
    EXPECT_EQ(BytesOf(own.get()), want);
  }
}

// The pixels survive the bitmap's trip; a JPEG read back decodes close to them.
TEST_F(PictureTest, PixelsSurviveTheClipboard) {
  TBitmap bitmap;
  Paint(bitmap);
  Clipboard().Assign(&bitmap);
  TBitmap back;
  back.Assign(&Clipboard());
  ASSERT_EQ(back.Width(), 24);
  ASSERT_EQ(back.Height(), 16);
  TPicture jpeg;
  jpeg.JPEG()->SetCompressionQuality(100);
  jpeg.JPEG()->Assign(&bitmap);
  Clipboard().Assign(&jpeg);
  TPicture read;
  read.Assign(&Clipboard());
  TBitmap decoded;
  decoded.Assign(read.Graphic());
  ASSERT_EQ(decoded.Width(), 24);
  // Samples rows 0, 5, 10 and 15 at columns 0, 7, 14 and 21, which makes 16 points.
  for (int y = 0; y < 16; y += 5) {
    for (int x = 0; x < 24; x += 7) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const TColor want = bitmap.Canvas()->Pixel(x, y);
      EXPECT_EQ(back.Canvas()->Pixel(x, y), want);
      const TColor got = decoded.Canvas()->Pixel(x, y);
      // JPEG is lossy even at quality 100, so each colour byte may differ by 16. At (7, 5) the low
      // byte may be 54 to 86, the next 59 to 91 and the third up to 16.
      for (int shift : {0, 8, 16}) EXPECT_NEAR((got >> shift) & 0xFF, (want >> shift) & 0xFF, 16);
    }
  }
}

// What cannot be copied or read raises and leaves the clipboard and the target as they
// were.
TEST_F(PictureTest, RefusalsLeaveThingsAsTheyWere) {
  Clipboard().SetAsText("kept");
  TPicture empty;
  EXPECT_THROW(Clipboard().Assign(&empty), EInvalidGraphic);
  EXPECT_THROW(Clipboard().Assign(nullptr), EInvalidGraphic);
  TStringList not_a_graphic;
  EXPECT_THROW(Clipboard().Assign(&not_a_graphic), EInvalidGraphic);
  EXPECT_EQ(Clipboard().AsText(), "kept");

  const std::unique_ptr<TPersistent> metafile = MakeMetafile();
  TPicture picture;
  picture.Assign(metafile.get());
  EXPECT_THROW(picture.Assign(&Clipboard()), EInvalidGraphic);  // text only
  TBitmap bitmap;
  Paint(bitmap);
  Clipboard().Assign(&bitmap);
  TMetafile other;
  EXPECT_THROW(other.Assign(&Clipboard()), EInvalidGraphic);  // no metafile there
  EXPECT_TRUE(other.Empty());

  // Three bytes under a registered format: the class lookup succeeds and the failure comes from
  // reading them.
  window::SetClipboardFormats({{CF_ENHMETAFILE, {1, 2, 3}}});
  EXPECT_THROW(picture.Assign(&Clipboard()), EInvalidGraphic);
  EXPECT_EQ(&picture.Graphic()->ClassType(), &TMetafile::StaticClass());
  EXPECT_EQ(BytesOf(picture.Graphic()), BytesOf(metafile.get()));
  // This format has no row, so the call throws before it looks at the bytes.
  EXPECT_THROW(picture.LoadFromClipboardFormat(0xBEEF, {1}), EInvalidGraphic);
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(0xBEEF));
  EXPECT_EQ(TPicture::ClipboardFormats(),
            (std::vector<uint32_t>{CF_BITMAP, CF_ENHMETAFILE, CF_JPEG}));
  EXPECT_THROW(TPicture::RegisterClipboardFormat(0xBEEF, TStringList::StaticClass()),
               EInvalidGraphic);
}

// A picture holds copies; asking for another class replaces the graphic.
TEST_F(PictureTest, HoldsOneGraphicOfItsOwn) {
  TBitmap bitmap;
  Paint(bitmap);
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  picture.Assign(&bitmap);
  EXPECT_EQ(changes, 1);
  ASSERT_NE(picture.Graphic(), &bitmap);
  // Asking for the class already held raises no event, which is why the count is 2, not 3, after
  // Metafile() below.
  EXPECT_EQ(picture.Bitmap(), picture.Graphic());
  // Shrinking the source must not reach the copy, which stays 24 wide.
  bitmap.SetSize(2, 2);
  EXPECT_EQ(picture.Width(), 24);
  // Replaces the bitmap by an empty metafile. The picture then has width 0 but still holds a
  // graphic, so the copy below gets a metafile and not null.
  EXPECT_EQ(picture.Metafile()->Width(), 0);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(picture.Width(), 0);
  TPicture copy;
  copy.Assign(&picture);
  EXPECT_EQ(&copy.Graphic()->ClassType(), &TMetafile::StaticClass());
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Graphic(), nullptr);
  EXPECT_EQ(copy.Width(), 0);
}

}  // namespace
}  // namespace platform::forms
