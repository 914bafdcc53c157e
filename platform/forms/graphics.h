// The framework's graphics: pens, brushes and fonts as published, streamable objects
// that announce their changes; the canvas that realises them on a device context of the
// GDI layer and draws with them; and bitmaps with their canvas, pixel formats, palette,
// scan lines, transparency and the bitmap-file and form-data forms. Screens and printers
// have 96 pixels per inch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/colors.h"
#include "platform/forms/event.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/persistent.h"
#include "platform/forms/type_info.h"
#include "platform/forms/types.h"
#include "platform/gdi/gdi.h"

namespace platform::forms {

class TStream;
class TBitmap;
class TMetafile;

// An image that cannot be read or made.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
// An operation a graphic cannot do (a bad image size, a full image strip).
class EInvalidGraphicOperation : public Exception {
  using Exception::Exception;
};
inline constexpr const char kSInvalidImageSize[] = "Invalid image size";
inline constexpr const char kSTooManyImages[] = "Too many images";

inline constexpr int kScreenPixelsPerInch = 96;

// The RGB value (0x00BBGGRR) of a colour: system colours from the classic scheme, the
// palette-relative flag dropped. clNone and clDefault give black.
uint32_t ColorToRGB(TColor color);

using TSize = gdi::Size;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
KVX_FORMS_ENUM(TPenStyle, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear,
               psInsideFrame)

enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
KVX_FORMS_ENUM(TPenMode, pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot,
               pmMaskPenNot, pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask,
               pmXor, pmNotXor)

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal,
                   bsCross, bsDiagCross };
KVX_FORMS_ENUM(TBrushStyle, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal,
               bsBDiagonal, bsCross, bsDiagCross)

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
KVX_FORMS_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
using TFontStyles = TSet<TFontStyle>;

enum TFontPitch { fpDefault, fpVariable, fpFixed };
KVX_FORMS_ENUM(TFontPitch, fpDefault, fpVariable, fpFixed)

// Character sets by their names (DEFAULT_CHARSET is 1).
const OrdinalTypeInfo& CharsetTypeInfo();

// The base of pens, brushes and fonts: OnChange runs after every change of a value.
class TGraphicsObject : public TPersistent {
 public:
  KVX_FORMS_CLASS(TGraphicsObject, TPersistent)
  TNotifyEvent OnChange;

 protected:
  void Changed();
};

class TPen : public TGraphicsObject {
 public:
  KVX_FORMS_CLASS(TPen, TGraphicsObject)
  void Assign(const TPersistent* source) override;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode m);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s);
  int32_t Width() const { return width_; }
  void SetWidth(int32_t w);
  // A GDI pen of these values (shared until a value changes).
  gdi::PenRef Handle() const;
  int Rop2() const;

 private:
  TColor color_ = clBlack;
  TPenMode mode_ = pmCopy;
  TPenStyle style_ = psSolid;
  int32_t width_ = 1;
  mutable gdi::PenRef handle_;
};

class TBrush : public TGraphicsObject {
 public:
  KVX_FORMS_CLASS(TBrush, TGraphicsObject)
  TBrush();
  ~TBrush() override;
  void Assign(const TPersistent* source) override;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s);
  // A pattern bitmap (not owned); set, it replaces the style.
  TBitmap* Bitmap() const { return bitmap_; }
  void SetBitmap(TBitmap* b);
  gdi::BrushRef Handle() const;

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
  TBitmap* bitmap_ = nullptr;
  mutable gdi::BrushRef handle_;
};

class TFont : public TGraphicsObject {
 public:
  KVX_FORMS_CLASS(TFont, TGraphicsObject)
  void Assign(const TPersistent* source) override;

  uint8_t Charset() const { return charset_; }
  void SetCharset(uint8_t c);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  int32_t Height() const { return height_; }
  void SetHeight(int32_t h);
  const std::string& Name() const { return name_; }
  void SetName(const std::string& n);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch p);
  // Points: -Height * 72 / 96, rounded; setting it sets Height.
  int32_t Size() const;
  void SetSize(int32_t points);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles s);
  int32_t PixelsPerInch() const { return kScreenPixelsPerInch; }
  gdi::FontRef Handle() const;
  // Replaces the handle (a font made from a changed logical font, such as a turned one)
  // until a value that makes the handle changes; null returns to the font's own.
  void SetHandle(gdi::FontRef font);

 private:
  uint8_t charset_ = 1;
  TColor color_ = clWindowText;
  int32_t height_ = -11;
  std::string name_ = "MS Sans Serif";
  TFontPitch pitch_ = fpDefault;
  TFontStyles style_;
  mutable gdi::FontRef handle_;
};

enum TCanvasState { csHandleValid, csFontValid, csPenValid, csBrushValid };
using TCanvasStates = TSet<TCanvasState>;

// Drawing on a device context with the canvas's pen, brush and font. Each operation
// first selects whichever of them changed since it was last selected; reading Handle
// selects all three, so that attributes set on the handle directly last until the object
// they come from changes.
class TCanvas : public TPersistent {
 public:
  KVX_FORMS_CLASS(TCanvas, TPersistent)
  TCanvas();
  ~TCanvas() override;

  // The context, created on demand by CreateHandle (null when there is none).
  gdi::Dc* Handle();
  void SetHandle(gdi::Dc* dc);
  bool HandleAllocated() const { return handle_ != nullptr; }

  TPen* Pen() const { return pen_; }
  void SetPen(TPen* p) { pen_->Assign(p); }
  TBrush* Brush() const { return brush_; }
  void SetBrush(TBrush* b) { brush_->Assign(b); }
  TFont* Font() const { return font_; }
  void SetFont(TFont* f) { font_->Assign(f); }
  int32_t CopyMode() const { return copy_mode_; }
  void SetCopyMode(int32_t mode) { copy_mode_ = mode; }
  TPoint PenPos();
  void SetPenPos(TPoint p) { MoveTo(p.x, p.y); }
  TColor Pixel(int32_t x, int32_t y);
  void SetPixel(int32_t x, int32_t y, TColor c);
  TRect ClipRect();

  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  void Polyline(const std::vector<gdi::Point>& points);
  void Polygon(const std::vector<gdi::Point>& points);
  void Rectangle(int32_t l, int32_t t, int32_t r, int32_t b);
  void Rectangle(const TRect& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
  void Ellipse(int32_t l, int32_t t, int32_t r, int32_t b);
  void Ellipse(const TRect& r) { Ellipse(r.left, r.top, r.right, r.bottom); }
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  void TextOut(int32_t x, int32_t y, std::string_view text);
  void TextRect(const TRect& r, int32_t x, int32_t y, std::string_view text);
  TSize TextExtent(std::string_view text);
  int32_t TextWidth(std::string_view text) { return TextExtent(text).cx; }
  int32_t TextHeight(std::string_view text) { return TextExtent(text).cy; }
  // Stretches source of canvas into dest with CopyMode.
  void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);
  void Draw(int32_t x, int32_t y, TBitmap* bitmap);
  void StretchDraw(const TRect& dest, TBitmap* bitmap);
  // Plays the metafile's records with its frame mapped onto dest (an empty metafile draws
  // nothing); Draw plays it at its own size.
  void Draw(int32_t x, int32_t y, TMetafile* metafile);
  void StretchDraw(const TRect& dest, TMetafile* metafile);
  // Copies source of the bitmap into dest with the pixels of colour replaced by this
  // canvas's brush.
  void BrushCopy(const TRect& dest, TBitmap* bitmap, const TRect& source, TColor color);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  // Makes a context and hands it to SetHandle; the base has none to make.
  virtual void CreateHandle() {}
  void RequiredState(TCanvasStates states);
  void Changing();
  void Changed();

 private:
  void ObjectChanged(TCanvasState which);
  gdi::Dc* handle_ = nullptr;
  TCanvasStates state_;
  TPen* pen_;
  TBrush* brush_;
  TFont* font_;
  int32_t copy_mode_ = static_cast<int32_t>(gdi::kSrcCopy);
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit,
                    pfCustom };
KVX_FORMS_ENUM(TPixelFormat, pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit,
               pf32bit, pfCustom)

enum TTransparentMode { tmAuto, tmFixed };
KVX_FORMS_ENUM(TTransparentMode, tmAuto, tmFixed)

// A bitmap in memory. A new or resized image is white; resizing keeps what still fits.
// pfDevice is the display's format: 32 bits per pixel.
class TBitmap : public TPersistent {
 public:
  KVX_FORMS_CLASS(TBitmap, TPersistent)
  TBitmap();
  ~TBitmap() override;
  void Assign(const TPersistent* source) override;
  void DefineProperties(TFiler& filer) override;

  int32_t Width() const { return image_ ? image_->width() : 0; }
  int32_t Height() const { return image_ ? image_->height() : 0; }
  void SetWidth(int32_t w) { SetSize(w, Height()); }
  void SetHeight(int32_t h) { SetSize(Width(), h); }
  void SetSize(int32_t w, int32_t h);
  bool Empty() const { return Width() == 0 || Height() == 0; }

  TPixelFormat PixelFormat() const { return pixel_format_; }
  void SetPixelFormat(TPixelFormat f);
  bool Monochrome() const { return image_ && image_->IsMonochrome(); }
  // Turning it on converts to one bit per pixel: pixels of the canvas's brush colour
  // become white, all others black.
  void SetMonochrome(bool on);
  gdi::PaletteRef Palette() const { return palette_; }
  void SetPalette(gdi::PaletteRef p);
  // Row y counted from the top, in the image's own pixel format; null outside.
  uint8_t* ScanLine(int32_t y);
  TCanvas* Canvas();
  // The image itself (null when empty).
  const gdi::BitmapRef& Handle() const { return image_; }
  void SetHandle(gdi::BitmapRef image);

  bool Transparent() const { return transparent_; }
  void SetTransparent(bool t);
  TTransparentMode TransparentMode() const { return transparent_mode_; }
  void SetTransparentMode(TTransparentMode m);
  // The fixed colour, or in tmAuto the bottom-left pixel (clDefault when empty).
  TColor TransparentColor();
  void SetTransparentColor(TColor c);
  // Replaces the image by a monochrome mask: pixels of the colour white, others black.
  void Mask(TColor transparent_color);

  // Bitmap files (BI_RGB and BI_BITFIELDS read, BI_RGB written); reading throws
  // EInvalidGraphic for anything else and keeps the old image.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  void LoadFromFile(const std::string& name);
  void SaveToFile(const std::string& name);
  // A bitmap resource registered under name (platform/forms/resources.h).
  void LoadFromResourceName(std::string_view name);

  TNotifyEvent OnChange;

 private:
  void NewImage(gdi::BitmapRef image);
  void Changed();
  gdi::BitmapRef image_;
  gdi::PaletteRef palette_;
  TPixelFormat pixel_format_ = pfDevice;
  bool transparent_ = false;
  TTransparentMode transparent_mode_ = tmAuto;
  TColor transparent_color_ = clDefault;
  TCanvas* canvas_ = nullptr;
  friend class TBitmapCanvas;
};

// The GDI bitmap of a pixel format at a size, top-down (null for pfCustom or bad sizes).
gdi::BitmapRef MakeImage(TPixelFormat format, int32_t width, int32_t height);

}  // namespace platform::forms
