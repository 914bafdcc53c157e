/*
 * Exercises the graphics objects of the forms library: colour resolution, change notices,
 * streaming, canvas drawing, bitmap formats and bitmap resources. Most checks set up small images,
 * change single pixels or one object, and read the result back through the canvas or the device
 * context beneath it. TPainted is a fixture that owns a font, a pen and a bitmap so that they can
 * be written as form text and rebuilt from it. Class and resource registration outlives a single
 * test, so the resource test unregisters its names before it ends.
 */
#include "platform/forms/graphics.h"

#include <gtest/gtest.h>

#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/forms/resources.h"
#include "platform/forms/stream.h"

namespace platform::forms {
namespace {

// A component publishing one of each graphics object, for the streaming tests.
class TPainted : public TComponent {
 public:
  KVX_FORMS_CLASS(TPainted, TComponent)
  explicit TPainted(TComponent* owner) : TComponent(owner) {}
  // The three objects are created by the member initialisers and belong to this component, so they
  // are freed here. The getters only lend them out.
  ~TPainted() override {
    delete font_;
    delete pen_;
    delete bitmap_;
  }
  TFont* Font() const { return font_; }
  // Copies the contents of f into the font already owned and does not store the pointer. Storing
  // it would leak the old font and leave the destructor deleting an object that belongs to the
  // caller. The pen and bitmap setters follow the same rule.
  void SetFont(TFont* f) { font_->Assign(f); }
  TPen* Pen() const { return pen_; }
  void SetPen(TPen* p) { pen_->Assign(p); }
  TBitmap* Bitmap() const { return bitmap_; }
  void SetBitmap(TBitmap* b) { bitmap_->Assign(b); }

 private:
  TFont* font_ = new TFont();
  TPen* pen_ = new TPen();
  TBitmap* bitmap_ = new TBitmap();
};

const ClassInfo& TPainted::StaticClass() {
  // The names given here are the prefixes seen in the form text, such as "Font.Height". The local
  // static makes the builder run once, on the first call.
  static const ClassInfo& info =
      ClassBuilder<TPainted>("TPainted")
          .Property("Bitmap", &TPainted::Bitmap, &TPainted::SetBitmap)
          .Property("Font", &TPainted::Font, &TPainted::SetFont)
          .Property("Pen", &TPainted::Pen, &TPainted::SetPen)
          .Build();
  return info;
}

TEST(GraphicsTest, ColorToRgbResolvesSystemColours) {
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xC0C0C0u);
  EXPECT_EQ(ColorToRGB(clBtnShadow), 0x808080u);
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
  // The palette flag is dropped and the plain colour remains. Red is the lowest byte, so blue is
  // 0xFF0000 and red is 0x0000FF.
  EXPECT_EQ(ColorToRGB(kPaletteRelative | clBlue), 0xFF0000u);
  EXPECT_EQ(ColorToRGB(clNone), 0u);
}

TEST(GraphicsTest, ObjectsAnnounceChangesOnlyWhenValuesDiffer) {
  TFont font;
  int changes = 0;
  font.OnChange = [&](TObject*) { ++changes; };
  // A new font already has height -11, so this call changes nothing and must not notify.
  font.SetHeight(-11);
  EXPECT_EQ(changes, 0);
  // Size and height are two views of one value: size 10 is held as height -13 and reads back as
  // 10.
  font.SetSize(10);
  EXPECT_EQ(font.Height(), -13);
  EXPECT_EQ(font.Size(), 10);
  font.SetStyle({fsBold});
  // One notice came from SetSize and one from SetStyle.
  EXPECT_EQ(changes, 2);
  TBrush brush;
  brush.SetStyle(bsClear);
  brush.SetColor(clRed);  // a colour makes a clear brush solid again
  EXPECT_EQ(brush.Style(), bsSolid);
}

TEST(GraphicsTest, FontPenAndBitmapStreamThroughForms) {
  // The reader has only the class name in the text to go by, so the class has to be registered
  // before it reads.
  RegisterClass(TPainted::StaticClass());
  TPainted source(nullptr);
  source.SetName("Painted1");
  source.Font()->SetName("Arial");
  source.Font()->SetStyle({fsBold, fsItalic});
  source.Font()->SetColor(clRed);
  source.Pen()->SetWidth(3);
  source.Bitmap()->SetSize(3, 2);
  // (2, 1) is the last pixel of a 3 x 2 image, so a shift in rows or columns on the way through
  // the text would show.
  source.Bitmap()->Canvas()->SetPixel(2, 1, clBlue);
  TWriter writer;
  writer.WriteRootComponent(&source);
  const std::string text = writer.Text();
  EXPECT_NE(text.find("Font.Charset = DEFAULT_CHARSET"), std::string::npos) << text;
  // The height is written although it was never set here, while the size is left out because it
  // follows from the height.
  EXPECT_NE(text.find("Font.Height = -11"), std::string::npos);
  EXPECT_EQ(text.find("Font.Size"), std::string::npos);
  EXPECT_NE(text.find("Bitmap.Data = {"), std::string::npos);
  EXPECT_EQ(text.find("Pen.Color"), std::string::npos);  // default

  TReader reader(text);
  std::unique_ptr<TComponent> read(reader.ReadRootComponent());
  auto* back = dynamic_cast<TPainted*>(read.get());
  // The checks below dereference back, so a null here has to end the test.
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Font()->Name(), "Arial");
  EXPECT_EQ(back->Font()->Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(back->Font()->Color(), clRed);
  EXPECT_EQ(back->Pen()->Width(), 3);
  ASSERT_EQ(back->Bitmap()->Width(), 3);
  EXPECT_EQ(back->Bitmap()->Canvas()->Pixel(2, 1), clBlue);
  EXPECT_EQ(back->Bitmap()->Canvas()->Pixel(0, 0), clWhite);
}

TEST(GraphicsTest, CanvasRealisesItsObjectsAndKeepsDirectAttributes) {
  TBitmap bitmap;
  bitmap.SetSize(10, 4);
  TCanvas* c = bitmap.Canvas();
  c->Brush()->SetColor(clRed);
  // Right and bottom edges are exclusive: columns 0 to 4 are filled and column 5 stays white.
  c->FillRect({0, 0, 5, 4});
  EXPECT_EQ(c->Pixel(4, 3), clRed);
  EXPECT_EQ(c->Pixel(5, 3), clWhite);
  gdi::Dc* dc = c->Handle();
  dc->SetBkColor(0x00FF00);  // lasts until the brush changes
  c->Pen()->SetColor(clBlue);
  c->MoveTo(0, 0);
  c->LineTo(3, 0);
  // Changing the pen and drawing a line leaves the background colour set directly on the device
  // context in place.
  EXPECT_EQ(dc->bk_color(), 0x00FF00u);
  // LineTo leaves the pen at its end point.
  EXPECT_EQ(c->PenPos(), (TPoint{3, 0}));
  c->Brush()->SetColor(clWhite);
  c->FillRect({0, 1, 1, 2});
  // The brush has changed and been used for a fill, so its white has replaced the green set by
  // hand.
  EXPECT_EQ(dc->bk_color(), 0xFFFFFFu);
  EXPECT_EQ(c->ClipRect(), (TRect{0, 0, 10, 4}));
}

TEST(GraphicsTest, BrushCopyReplacesOneColourWithTheBrush) {
  TBitmap image;
  image.SetSize(3, 1);
  image.Canvas()->SetPixel(0, 0, clRed);
  image.Canvas()->SetPixel(1, 0, clLime);
  image.Canvas()->SetPixel(2, 0, clRed);
  TBitmap dest;
  dest.SetSize(3, 1);
  dest.Canvas()->Brush()->SetColor(clBlue);
  // Source pixels equal to the last argument take the destination's brush colour and the others
  // are copied: red, lime, red becomes blue, lime, blue.
  dest.Canvas()->BrushCopy({0, 0, 3, 1}, &image, {0, 0, 3, 1}, clRed);
  EXPECT_EQ(dest.Canvas()->Pixel(0, 0), clBlue);
  EXPECT_EQ(dest.Canvas()->Pixel(1, 0), clLime);
  EXPECT_EQ(dest.Canvas()->Pixel(2, 0), clBlue);
}

TEST(GraphicsTest, BitmapFormatsTransparencyAndMasks) {
  TBitmap b;
  b.SetSize(4, 3);
  EXPECT_EQ(b.Canvas()->Pixel(3, 2), clWhite);  // new images are white
  b.Canvas()->SetPixel(0, 2, clRed);
  // Until a colour is set, the transparent one is read from the picture. With a height of 3 the
  // bottom-left pixel is (0, 2). Setting a colour switches the mode to fixed, and the picture no
  // longer decides.
  EXPECT_EQ(b.TransparentColor(), clRed);  // bottom-left
  b.SetTransparentColor(clLime);
  EXPECT_EQ(b.TransparentMode(), tmFixed);
  EXPECT_EQ(b.TransparentColor(), clLime);

  b.SetPixelFormat(pf24bit);
  // The next two checks index this row, so a null pointer has to stop the test first.
  ASSERT_NE(b.ScanLine(2), nullptr);
  EXPECT_EQ(b.ScanLine(2)[2], 0xFF);  // blue, green, red bytes: red
  EXPECT_EQ(b.ScanLine(2)[0], 0x00);
  // Rows run from 0 to 2, and a row past the end gives null.
  EXPECT_EQ(b.ScanLine(3), nullptr);
  b.SetPixelFormat(pf8bit);
  EXPECT_EQ(b.Canvas()->Pixel(0, 2), clRed);

  b.SetSize(5, 3);  // keeps what fits
  EXPECT_EQ(b.Canvas()->Pixel(0, 2), clRed);
  EXPECT_EQ(b.Canvas()->Pixel(4, 0), clWhite);

  TBitmap mask;
  // Mask overwrites the picture it is called on, so it works on a copy and b stays available for
  // the next case.
  mask.Assign(&b);
  mask.Mask(clRed);
  EXPECT_TRUE(mask.Monochrome());
  EXPECT_EQ(mask.Canvas()->Pixel(0, 2), clWhite);
  // This pixel was white in b. It turns black because only the named colour becomes white in a
  // mask.
  EXPECT_EQ(mask.Canvas()->Pixel(1, 2), clBlack);

  TBitmap mono;
  mono.Assign(&b);
  // The brush colour picks which pixels turn white in the conversion, so it has to be set before
  // SetMonochrome.
  mono.Canvas()->Brush()->SetColor(clRed);
  mono.SetMonochrome(true);
  EXPECT_EQ(mono.Canvas()->Pixel(0, 2), clWhite);
  EXPECT_EQ(mono.Canvas()->Pixel(1, 2), clBlack);
}

TEST(GraphicsTest, BitmapFilesRoundTripAndBadDataIsRefused) {
  TBitmap b;
  b.SetPixelFormat(pf4bit);
  b.SetSize(5, 2);
  // Five 4-bit pixels take two and a half bytes, so the last one sits in a partly used byte of its
  // row.
  b.Canvas()->SetPixel(4, 1, clNavy);
  TMemoryStream stream;
  b.SaveToStream(stream);
  // Saving leaves the position at the end, so loading has to start from a rewound stream.
  stream.SetPosition(0);
  TBitmap back;
  back.LoadFromStream(stream);
  EXPECT_EQ(back.PixelFormat(), pf4bit);
  EXPECT_EQ(back.Canvas()->Pixel(4, 1), clNavy);

  // The signature is right, so the refusal has to come from what follows it.
  TMemoryStream junk(std::string_view("BMnot a bitmap"));
  EXPECT_THROW(back.LoadFromStream(junk), EInvalidGraphic);
  EXPECT_EQ(back.Width(), 5);  // kept
}

TEST(GraphicsTest, ResourcesByNameIgnoreCase) {
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(3, 2);
  source.Canvas()->SetPixel(2, 1, clRed);
  const std::vector<uint8_t> bmp = gdi::WriteBmp(*source.Handle());
  const std::vector<uint8_t> junk = {'B', 'M', 0, 0};
  RegisterBitmapResource("TbZoomIn", bmp);
  RegisterBitmapResource("Junk", junk);
  TBitmap b;
  b.LoadFromResourceName("TBZOOMIN");
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(ColorToRGB(b.Canvas()->Pixel(2, 1)), 0x0000FFu);
  // A name that is found but does not decode raises a different error from a name that is absent.
  EXPECT_THROW(b.LoadFromResourceName("Junk"), EInvalidGraphic);
  // Registering empty data removes the entry, again whatever the case of the name.
  RegisterBitmapResource("tbzoomin", {});
  try {
    b.LoadFromResourceName("TbZoomIn");
    ADD_FAILURE();
  } catch (const EResNotFound& e) {
    // The message repeats the spelling the caller asked for, not the one used at registration.
    EXPECT_STREQ(e.what(), "Resource TbZoomIn not found");
  }
  EXPECT_EQ(b.Width(), 3);  // a failed load keeps the image
  RegisterBitmapResource("Junk", {});
}

}  // namespace
}  // namespace platform::forms
