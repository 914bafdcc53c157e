/*
 * Implements pens, brushes and fonts that build their GDI objects on demand, a canvas that draws
 * with them, and a bitmap with its own canvas. Setting an attribute drops the cached GDI object
 * where it depends on that attribute and calls Changed; the canvas listens and clears a validity
 * flag, and RequiredState selects the object again before the next drawing that needs it. A
 * bitmap's canvas creates its memory context when first used. Replacing the bitmap's image goes
 * through NewImage, which releases that context so that drawing does not continue on the old
 * image.
 */
#include "platform/forms/graphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/base/byte_order.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/metafile.h"
#include "platform/forms/resources.h"
#include "platform/forms/stream.h"

namespace platform::forms {
namespace {

struct CharsetName {
  int value;
  const char* name;
};
// The names must be in upper case, because IdentToCharset raises only the searched text to upper
// case before comparing.
constexpr std::array<CharsetName, 19> kCharsets = {{
    {0, "ANSI_CHARSET"},         {1, "DEFAULT_CHARSET"},     {2, "SYMBOL_CHARSET"},
    {77, "MAC_CHARSET"},         {128, "SHIFTJIS_CHARSET"},  {129, "HANGEUL_CHARSET"},
    {130, "JOHAB_CHARSET"},      {134, "GB2312_CHARSET"},    {136, "CHINESEBIG5_CHARSET"},
    {161, "GREEK_CHARSET"},      {162, "TURKISH_CHARSET"},   {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},     {178, "ARABIC_CHARSET"},    {186, "BALTIC_CHARSET"},
    {204, "RUSSIAN_CHARSET"},    {222, "THAI_CHARSET"},      {238, "EASTEUROPE_CHARSET"},
    {255, "OEM_CHARSET"},
}};

// A value without a name, such as 3, returns false and leaves ident as it was.
bool CharsetToIdent(int64_t value, std::string* ident) {
  for (const CharsetName& c : kCharsets)
    if (c.value == value) {
      *ident = c.name;
      return true;
    }
  return false;
}

// The sizes are compared first because std::equal takes its length from ident alone and would
// otherwise run past a shorter name, or accept a mere beginning of a longer one.
bool IdentToCharset(std::string_view ident, int64_t* value) {
  for (const CharsetName& c : kCharsets)
    if (ident.size() == std::string_view(c.name).size() &&
        std::equal(ident.begin(), ident.end(), c.name, [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == b;
        })) {
      *value = c.value;
      return true;
    }
  return false;
}

}  // namespace

// A top byte of 0xFF marks a system colour whose index is the low byte: 0xFF00000F asks for system
// colour 15. clNone and clDefault name no real colour and give 0, which is black. For other values
// the top byte is dropped.
uint32_t ColorToRGB(TColor color) {
  const uint32_t c = static_cast<uint32_t>(color);
  if ((c & 0xFF000000u) == 0xFF000000u) return gdi::GetSysColor(static_cast<int>(c & 0xFF));
  if (color == clNone || color == clDefault) return 0;
  return c & 0x00FFFFFF;
}

const OrdinalTypeInfo& CharsetTypeInfo() {
  static const OrdinalTypeInfo info("TFontCharset", TypeKind::kInteger, OrdType::kUByte, 0, 255,
                                    &CharsetToIdent, &IdentToCharset);
  return info;
}

// ---------------------------------------------------------------------------------------

const ClassInfo& TGraphicsObject::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TGraphicsObject>("TGraphicsObject").Build();
  return info;
}

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

const ClassInfo& TPen::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TPen>("TPen")
                                     .Property("Color", &TPen::Color, &TPen::SetColor)
                                     .As(ColorTypeInfo())
                                     .Default(clBlack)
                                     .Property("Mode", &TPen::Mode, &TPen::SetMode)
                                     .Default(pmCopy)
                                     .Property("Style", &TPen::Style, &TPen::SetStyle)
                                     .Default(psSolid)
                                     .Property("Width", &TPen::Width, &TPen::SetWidth)
                                     .Default(1)
                                     .Build();
  return info;
}

// Copies the fields directly instead of calling the setters, so listeners hear of one change and
// not four. The GDI pen is not shared; it is built again from the copied fields when needed.
// Sources of another kind are left to the base class.
void TPen::Assign(const TPersistent* source) {
  if (const auto* p = dynamic_cast<const TPen*>(source)) {
    color_ = p->color_;
    mode_ = p->mode_;
    style_ = p->style_;
    width_ = p->width_;
    handle_.reset();
    Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

void TPen::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  handle_.reset();
  Changed();
}

// The mode is not part of the GDI pen, so the handle is kept. Changed is still needed: it makes
// the canvas apply Rop2 again.
void TPen::SetMode(TPenMode m) {
  if (m == mode_) return;
  mode_ = m;
  Changed();
}

void TPen::SetStyle(TPenStyle s) {
  if (s == style_) return;
  style_ = s;
  handle_.reset();
  Changed();
}

void TPen::SetWidth(int32_t w) {
  // Negative widths are ignored without an error; 0 is accepted.
  if (w < 0 || w == width_) return;
  width_ = w;
  handle_.reset();
  Changed();
}

gdi::PenRef TPen::Handle() const {
  if (!handle_) {
    // Indexed by style_, so the order must follow TPenStyle.
    static constexpr uint32_t kStyles[] = {gdi::kPsSolid,      gdi::kPsDash, gdi::kPsDot,
                                           gdi::kPsDashDot,    gdi::kPsDashDotDot,
                                           gdi::kPsNull,       gdi::kPsInsideFrame};
    handle_ = gdi::CreatePen(kStyles[style_], width_, ColorToRGB(color_));
  }
  return handle_;
}

int TPen::Rop2() const {
  // Indexed by mode_, so the order must follow TPenMode.
  static constexpr int kModes[] = {
      gdi::kR2Black,       gdi::kR2White,      gdi::kR2Nop,        gdi::kR2Not,
      gdi::kR2CopyPen,     gdi::kR2NotCopyPen, gdi::kR2MergePenNot, gdi::kR2MaskPenNot,
      gdi::kR2MergeNotPen, gdi::kR2MaskNotPen, gdi::kR2MergePen,   gdi::kR2NotMergePen,
      gdi::kR2MaskPen,     gdi::kR2NotMaskPen, gdi::kR2XorPen,     gdi::kR2NotXorPen};
  return kModes[mode_];
}

const ClassInfo& TBrush::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TBrush>("TBrush")
                                     .Property("Color", &TBrush::Color, &TBrush::SetColor)
                                     .As(ColorTypeInfo())
                                     .Default(clWhite)
                                     .Property("Style", &TBrush::Style, &TBrush::SetStyle)
                                     .Default(bsSolid)
                                     .Build();
  return info;
}

TBrush::TBrush() = default;
TBrush::~TBrush() = default;

void TBrush::Assign(const TPersistent* source) {
  if (const auto* b = dynamic_cast<const TBrush*>(source)) {
    color_ = b->color_;
    style_ = b->style_;
    // The pointer is copied, so both brushes refer to the same bitmap afterwards.
    bitmap_ = b->bitmap_;
    handle_.reset();
    Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

void TBrush::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  // A clear brush would not show the new colour, so choosing one makes it solid. Setting the
  // colour it already has returns earlier and leaves a clear brush clear.
  if (style_ == bsClear) style_ = bsSolid;
  handle_.reset();
  Changed();
}

void TBrush::SetStyle(TBrushStyle s) {
  if (s == style_) return;
  style_ = s;
  handle_.reset();
  Changed();
}

// There is no test for an equal pointer: setting the same bitmap again discards the old pattern
// brush, so the next use builds one from the bitmap's present image.
void TBrush::SetBitmap(TBitmap* b) {
  bitmap_ = b;
  handle_.reset();
  Changed();
}

// A bitmap that has an image wins over both style and colour; an empty one is passed over. Hatch
// numbers are counted from bsHorizontal, so the hatch styles must follow it in the order that
// CreateHatchBrush expects.
gdi::BrushRef TBrush::Handle() const {
  if (!handle_) {
    const uint32_t rgb = ColorToRGB(color_);
    if (bitmap_ != nullptr && bitmap_->Handle())
      handle_ = gdi::CreatePatternBrush(bitmap_->Handle());
    else if (style_ == bsSolid)
      handle_ = gdi::CreateSolidBrush(rgb);
    else if (style_ == bsClear)
      handle_ = gdi::NullBrush();
    else
      handle_ = gdi::CreateHatchBrush(static_cast<uint32_t>(style_ - bsHorizontal), rgb);
  }
  return handle_;
}

// Size is marked as not stored because it is computed from Height; the stored Height is enough to
// restore both.
const ClassInfo& TFont::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TFont>("TFont")
                                     .Property("Charset", &TFont::Charset, &TFont::SetCharset)
                                     .As(CharsetTypeInfo())
                                     .Property("Color", &TFont::Color, &TFont::SetColor)
                                     .As(ColorTypeInfo())
                                     .Property("Height", &TFont::Height, &TFont::SetHeight)
                                     .Property("Name", &TFont::Name, &TFont::SetName)
                                     .Property("Pitch", &TFont::Pitch, &TFont::SetPitch)
                                     .Default(fpDefault)
                                     .Property("Size", &TFont::Size, &TFont::SetSize)
                                     .Stored(false)
                                     .Property("Style", &TFont::Style, &TFont::SetStyle)
                                     .Default(TFontStyles{})
                                     .Build();
  return info;
}

void TFont::Assign(const TPersistent* source) {
  if (const auto* f = dynamic_cast<const TFont*>(source)) {
    charset_ = f->charset_;
    color_ = f->color_;
    height_ = f->height_;
    name_ = f->name_;
    pitch_ = f->pitch_;
    style_ = f->style_;
    // A font that the source received through SetHandle is not carried over; this object builds
    // its own from the copied fields.
    handle_.reset();
    Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

// The last argument tells whether the attribute is part of the GDI font. Color passes false
// because the canvas applies it as the text colour, so the handle can stay; Changed still runs so
// that the canvas sets the colour again.
#define KVX_FONT_SETTER(Name, field, Type, resets) \
  void TFont::Set##Name(Type v) {                  \
    if (v == field) return;                        \
    field = v;                                     \
    if (resets) handle_.reset();                   \
    Changed();                                     \
  }
KVX_FONT_SETTER(Charset, charset_, uint8_t, true)
KVX_FONT_SETTER(Color, color_, TColor, false)
KVX_FONT_SETTER(Height, height_, int32_t, true)
KVX_FONT_SETTER(Name, name_, const std::string&, true)
KVX_FONT_SETTER(Pitch, pitch_, TFontPitch, true)
KVX_FONT_SETTER(Style, style_, TFontStyles, true)
#undef KVX_FONT_SETTER

void TFont::SetHandle(gdi::FontRef font) {
  // The fields keep their old values and do not describe this font. The next setter that resets
  // the handle drops it, and Handle then builds a font from the fields.
  handle_ = std::move(font);
  Changed();
}

// Size counts points and has the opposite sign to Height. At 96 pixels per inch a height of -11
// gives 8.25, rounded to 8.
int32_t TFont::Size() const {
  return static_cast<int32_t>(std::lround(-static_cast<double>(height_) * 72 / PixelsPerInch()));
}

// Goes through SetHeight, which handles the reset and the notification. At 96 pixels per inch 8
// points are 10.67 pixels, stored as a height of -11; a size that rounds to the present height
// changes nothing.
void TFont::SetSize(int32_t points) {
  SetHeight(-static_cast<int32_t>(
      std::lround(static_cast<double>(points) * PixelsPerInch() / 72)));
}

gdi::FontRef TFont::Handle() const {
  if (!handle_) {
    gdi::LogFont lf;
    lf.height = height_;
    lf.weight = style_.Contains(fsBold) ? gdi::kFwBold : gdi::kFwNormal;
    lf.italic = style_.Contains(fsItalic);
    lf.underline = style_.Contains(fsUnderline);
    lf.strike_out = style_.Contains(fsStrikeOut);
    lf.char_set = charset_;
    lf.pitch_and_family = static_cast<uint8_t>(pitch_);
    lf.face_name = name_;
    handle_ = gdi::CreateFontIndirect(lf);
  }
  return handle_;
}

// ---------------------------------------------------------------------------------------

const ClassInfo& TCanvas::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TCanvas>("TCanvas").Build();
  return info;
}

// The canvas owns these three objects and occupies their OnChange events. Replacing one of the
// handlers would leave the old object selected after a change, because the validity flag would no
// longer be cleared.
TCanvas::TCanvas() : pen_(new TPen()), brush_(new TBrush()), font_(new TFont()) {
  pen_->OnChange = [this](TObject*) { ObjectChanged(csPenValid); };
  brush_->OnChange = [this](TObject*) { ObjectChanged(csBrushValid); };
  font_->OnChange = [this](TObject*) { ObjectChanged(csFontValid); };
}

TCanvas::~TCanvas() {
  delete pen_;
  delete brush_;
  delete font_;
}

// Only the flag is cleared here. Selecting the object again waits for RequiredState, so several
// changes in a row cost one selection.
void TCanvas::ObjectChanged(TCanvasState which) { state_.Exclude(which); }

// Realises pen, brush and font as well, because the caller may draw with the context directly. The
// result is null when CreateHandle provides no context.
gdi::Dc* TCanvas::Handle() {
  RequiredState(TCanvasStates{csHandleValid, csPenValid, csBrushValid, csFontValid});
  return handle_;
}

void TCanvas::SetHandle(gdi::Dc* dc) {
  if (dc == handle_) return;
  handle_ = dc;
  // A new context has none of this canvas's objects selected yet, so the pen, brush and font flags
  // must start cleared. Setting the context already in use returns earlier and keeps them.
  state_ = dc ? TCanvasStates{csHandleValid} : TCanvasStates{};
}

// Makes the requested parts current and skips those already valid. The context comes first,
// because CreateHandle is expected to call SetHandle, which clears the other flags. If there is
// still no context the method returns quietly, so callers must test handle_ before they draw.
void TCanvas::RequiredState(TCanvasStates states) {
  if (states.Contains(csHandleValid) && handle_ == nullptr) CreateHandle();
  if (handle_ == nullptr) return;
  if (states.Contains(csPenValid) && !state_.Contains(csPenValid)) {
    handle_->SelectPen(pen_->Handle());
    // The pen mode belongs to the context and not to the GDI pen, so it is set along with the
    // selection.
    handle_->SetRop2(pen_->Rop2());
    state_.Include(csPenValid);
  }
  if (states.Contains(csBrushValid) && !state_.Contains(csBrushValid)) {
    handle_->SelectBrush(brush_->Handle());
    // A solid brush is also the background of text and hatches; other styles leave it.
    handle_->SetBkColor(ColorToRGB(brush_->Color()));
    handle_->SetBkMode(brush_->Style() == bsSolid ? gdi::kOpaque : gdi::kTransparent);
    state_.Include(csBrushValid);
  }
  if (states.Contains(csFontValid) && !state_.Contains(csFontValid)) {
    handle_->SelectFont(font_->Handle());
    handle_->SetTextColor(ColorToRGB(font_->Color()));
    state_.Include(csFontValid);
  }
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

TPoint TCanvas::PenPos() {
  RequiredState(TCanvasStates{csHandleValid});
  if (!handle_) return {};
  const gdi::Point p = handle_->current_position();
  return {p.x, p.y};
}

TColor TCanvas::Pixel(int32_t x, int32_t y) {
  RequiredState(TCanvasStates{csHandleValid});
  if (!handle_) return clNone;
  const uint32_t c = gdi::GetPixel(*handle_, x, y);
  // The invalid marker is turned into clNone, the same answer as without a context, so callers
  // have one value to test.
  return c == gdi::kInvalidColor ? clNone : static_cast<TColor>(c);
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor c) {
  Changing();
  RequiredState(TCanvasStates{csHandleValid});
  if (handle_) gdi::SetPixel(*handle_, x, y, ColorToRGB(c));
  Changed();
}

TRect TCanvas::ClipRect() {
  RequiredState(TCanvasStates{csHandleValid});
  TRect r;
  if (handle_) handle_->GetClipBox(&r);
  return r;
}

// Moving the position draws nothing, so unlike LineTo it raises neither Changing nor Changed.
void TCanvas::MoveTo(int32_t x, int32_t y) {
  RequiredState(TCanvasStates{csHandleValid});
  if (handle_) gdi::MoveTo(*handle_, x, y);
}

// Changing runs before RequiredState, so a handler that alters the pen or brush still affects this
// drawing. Changed runs even when there was no context and nothing was drawn. The macro expands to
// several statements and must not be the body of an unbraced if. Callers put the state set in
// parentheses because the commas inside its braces would otherwise split it into several macro
// arguments.
#define KVX_CANVAS_DRAW(states, ...)           \
  Changing();                                  \
  RequiredState(states);                       \
  if (handle_ != nullptr) {                    \
    __VA_ARGS__;                               \
  }                                            \
  Changed()

// The brush is requested as well because it sets the background colour and mode, which GDI uses
// for the gaps of a broken line.
void TCanvas::LineTo(int32_t x, int32_t y) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csPenValid, csBrushValid}),
                  gdi::LineTo(*handle_, x, y));
}

void TCanvas::Polyline(const std::vector<gdi::Point>& points) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csPenValid, csBrushValid}),
                  gdi::Polyline(*handle_, points));
}

void TCanvas::Polygon(const std::vector<gdi::Point>& points) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csPenValid, csBrushValid}),
                  gdi::Polygon(*handle_, points));
}

void TCanvas::Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csPenValid, csBrushValid}),
                  gdi::Rectangle(*handle_, l, t, r, b));
}

void TCanvas::Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csPenValid, csBrushValid}),
                  gdi::Ellipse(*handle_, l, t, r, b));
}

// The brush is passed explicitly, yet its state is still requested, since that step also sets the
// background colour and mode.
void TCanvas::FillRect(const TRect& r) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csBrushValid}),
                  gdi::FillRect(*handle_, r, *brush_->Handle()));
}

void TCanvas::FrameRect(const TRect& r) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csBrushValid}),
                  gdi::FrameRect(*handle_, r, *brush_->Handle()));
}

void TCanvas::DrawFocusRect(const TRect& r) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csBrushValid}), gdi::DrawFocusRect(*handle_, r));
}

// Leaves the current position at the end of the text: text 40 wide written at x = 10 leaves it at
// 50, with y unchanged. ExtTextOut is given no options here, so moving the position is a separate
// step.
void TCanvas::TextOut(int32_t x, int32_t y, std::string_view text) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csFontValid, csBrushValid}), {
    gdi::ExtTextOut(*handle_, x, y, 0, nullptr, text);
    gdi::Size size;
    gdi::GetTextExtentPoint(*handle_, text, &size);
    gdi::MoveTo(*handle_, x + size.cx, y);
  });
}

// Output is clipped to r. Unless the brush is clear, r is also filled with the background colour,
// which RequiredState took from the brush.
void TCanvas::TextRect(const TRect& r, int32_t x, int32_t y, std::string_view text) {
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csFontValid, csBrushValid}), {
    uint32_t options = gdi::kEtoClipped;
    if (brush_->Style() != bsClear) options |= gdi::kEtoOpaque;
    gdi::ExtTextOut(*handle_, x, y, options, &r, text);
  });
}

TSize TCanvas::TextExtent(std::string_view text) {
  RequiredState(TCanvasStates{csHandleValid, csFontValid});
  TSize size;
  if (handle_) gdi::GetTextExtentPoint(*handle_, text, &size);
  return size;
}

// The source context is fetched before Changing is raised on this canvas. Font and brush are
// requested because they set the text and background colours, which GDI uses to colour a
// monochrome source, and because a raster operation may involve the brush.
void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
  if (canvas == nullptr) return;
  gdi::Dc* src = canvas->Handle();
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csFontValid, csBrushValid}),
                  gdi::StretchBlt(*handle_, dest.left, dest.top, dest.Width(), dest.Height(),
                                  src, source.left, source.top, source.Width(), source.Height(),
                                  static_cast<uint32_t>(copy_mode_)));
}

void TCanvas::Draw(int32_t x, int32_t y, TBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->Empty()) return;
  StretchDraw({x, y, x + bitmap->Width(), y + bitmap->Height()}, bitmap);
}

void TCanvas::Draw(int32_t x, int32_t y, TMetafile* metafile) {
  if (metafile == nullptr) return;
  StretchDraw({x, y, x + metafile->Width(), y + metafile->Height()}, metafile);
}

void TCanvas::StretchDraw(const TRect& dest, TMetafile* metafile) {
  if (metafile == nullptr || metafile->Empty()) return;
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid}),
                  gdi::PlayEnhMetaFile(*handle_, metafile->Data(), dest));
}

void TCanvas::StretchDraw(const TRect& dest, TBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->Empty()) return;
  const TRect source{0, 0, bitmap->Width(), bitmap->Height()};
  if (!bitmap->Transparent()) {
    const int32_t old = copy_mode_;
    // An opaque bitmap is drawn as a plain copy whatever copy mode the canvas has, so the mode is
    // replaced for this one call and then put back.
    copy_mode_ = static_cast<int32_t>(gdi::kSrcCopy);
    CopyRect(dest, bitmap->Canvas(), source);
    copy_mode_ = old;
    return;
  }
  // Transparent: the image where it is not the transparent colour, else the destination.
  TBitmap mask;
  // Mask turns its bitmap into a monochrome one, so it must work on a copy and not on the caller's
  // image.
  mask.Assign(bitmap);
  mask.Mask(bitmap->TransparentColor());
  gdi::Dc* image = bitmap->Canvas()->Handle();
  gdi::Dc* mask_dc = mask.Canvas()->Handle();
  // Three steps select the pixels. With destination D and image S, the first gives D^S; the mask,
  // white where transparent, keeps that there and makes the rest 0; the last XOR leaves D or S.
  // For D = 0x0F and S = 0xF0 the first step gives 0xFF; a transparent pixel ends as 0xFF^0xF0 =
  // 0x0F, an opaque one as 0^0xF0 = 0xF0. Black text and white background make the mask's two
  // values come out as 0 and all ones. The old colours must be restored, since the state flags
  // still call them valid.
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csBrushValid}), {
    const uint32_t old_text = handle_->SetTextColor(0);
    const uint32_t old_bk = handle_->SetBkColor(0xFFFFFF);
    gdi::StretchBlt(*handle_, dest.left, dest.top, dest.Width(), dest.Height(), image, 0, 0,
                    source.Width(), source.Height(), gdi::kSrcInvert);
    gdi::StretchBlt(*handle_, dest.left, dest.top, dest.Width(), dest.Height(), mask_dc, 0, 0,
                    source.Width(), source.Height(), gdi::kSrcAnd);
    gdi::StretchBlt(*handle_, dest.left, dest.top, dest.Width(), dest.Height(), image, 0, 0,
                    source.Width(), source.Height(), gdi::kSrcInvert);
    handle_->SetTextColor(old_text);
    handle_->SetBkColor(old_bk);
  });
}

// Unlike StretchDraw, this replaces pixels of the given colour with the brush and does not keep
// the destination there. The mask is made from a copy, and the same source rectangle is used for
// image and mask so that they stay aligned.
void TCanvas::BrushCopy(const TRect& dest, TBitmap* bitmap, const TRect& source, TColor color) {
  if (bitmap == nullptr || bitmap->Empty()) return;
  TBitmap mask;
  mask.Assign(bitmap);
  mask.Mask(color);
  gdi::Dc* image = bitmap->Canvas()->Handle();
  gdi::Dc* mask_dc = mask.Canvas()->Handle();
  KVX_CANVAS_DRAW((TCanvasStates{csHandleValid, csBrushValid}), {
    gdi::StretchBlt(*handle_, dest.left, dest.top, dest.Width(), dest.Height(), image,
                    source.left, source.top, source.Width(), source.Height(), gdi::kSrcCopy);
    // Where the mask is white (the colour), the brush; elsewhere what was copied.
    const uint32_t old_text = handle_->SetTextColor(0);
    const uint32_t old_bk = handle_->SetBkColor(0xFFFFFF);
    gdi::StretchBlt(*handle_, dest.left, dest.top, dest.Width(), dest.Height(), mask_dc,
                    source.left, source.top, source.Width(), source.Height(), 0x00E20746);
    handle_->SetTextColor(old_text);
    handle_->SetBkColor(old_bk);
  });
}

#undef KVX_CANVAS_DRAW

// ---------------------------------------------------------------------------------------

// The canvas of a bitmap: a memory context with the bitmap's image selected.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
  // The context belongs to dc_, which is released after this body, so the base must stop referring
  // to it first.
  ~TBitmapCanvas() override { SetHandle(nullptr); }
  // Drops the context; the next use selects the bitmap's current image.
  void Free() {
    // The order matters: the base's plain pointer and its flags are cleared before the context
    // behind them goes away.
    SetHandle(nullptr);
    dc_.reset();
  }

 protected:
  // Reached from RequiredState. Without an image no context is made and handle_ stays null, so
  // drawing on an empty bitmap does nothing apart from raising the canvas events.
  void CreateHandle() override {
    if (!bitmap_->image_) return;
    dc_ = gdi::CreateCompatibleDC(nullptr);
    dc_->SelectBitmap(bitmap_->image_);
    SetHandle(dc_.get());
  }

 private:
  TBitmap* bitmap_;
  // Owns the context; handle_ in the base class is a plain pointer to it.
  gdi::DcRef dc_;
};

// Returns null for formats without a case here, pfCustom among them, so callers must test the
// result.
gdi::BitmapRef MakeImage(TPixelFormat format, int32_t width, int32_t height) {
  gdi::BitmapInfo info;
  info.width = width;
  // By the bitmap header convention a negative height means that the rows are stored from the top
  // down.
  info.height = -height;
  switch (format) {
    case pf1bit: info.bit_count = 1; break;
    case pf4bit: info.bit_count = 4; break;
    case pf8bit: info.bit_count = 8; break;
    case pf15bit: info.bit_count = 16; break;
    case pf16bit:
      info.bit_count = 16;
      info.compression = gdi::kBiBitfields;
      // Five bits of red, six of green and five of blue. pf15bit sets no masks and so keeps the
      // usual 5-5-5 layout; FormatOf tells the two apart by the green mask.
      info.red_mask = 0xF800;
      info.green_mask = 0x07E0;
      info.blue_mask = 0x001F;
      break;
    case pf24bit: info.bit_count = 24; break;
    case pfDevice:
    case pf32bit: info.bit_count = 32; break;
    default: return nullptr;
  }
  return gdi::Bitmap::Create(std::move(info));
}

namespace {

TPixelFormat FormatOf(const gdi::Bitmap& b) {
  switch (b.bit_count()) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return b.info().green_mask == 0x07E0 ? pf16bit : pf15bit;
    case 24: return pf24bit;
    default: return pf32bit;
  }
}

// A copy of src in another format, pixel by pixel through colours.
gdi::BitmapRef Convert(const gdi::Bitmap& src, TPixelFormat format) {
  // The raw values of two formats do not correspond, so each pixel is turned into a colour and
  // then into the new format's raw value. Null means that the format has no image layout.
  gdi::BitmapRef out = MakeImage(format, src.width(), src.height());
  if (!out) return nullptr;
  for (int32_t y = 0; y < src.height(); ++y)
    for (int32_t x = 0; x < src.width(); ++x)
      out->SetRaw(x, y, out->RawFromColor(src.ColorFromRaw(src.GetRaw(x, y))));
  return out;
}

}  // namespace

const ClassInfo& TBitmap::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TBitmap>("TBitmap").Build();
  return info;
}

TBitmap::TBitmap() = default;

// The canvas is deleted while image_ still exists, because its context has that image selected.
TBitmap::~TBitmap() { delete canvas_; }

void TBitmap::Changed() {
  if (OnChange) OnChange(this);
}

// Image changes must come through here. The canvas object survives, so a pointer from Canvas()
// remains usable, but a context obtained from its Handle() does not. The cast holds because
// Canvas() creates nothing but a TBitmapCanvas.
void TBitmap::NewImage(gdi::BitmapRef image) {
  image_ = std::move(image);
  if (canvas_) static_cast<TBitmapCanvas*>(canvas_)->Free();
}

void TBitmap::Assign(const TPersistent* source) {
  if (source == nullptr) {
    // Assigning null removes the image but leaves the pixel format and the transparency settings
    // as they were.
    NewImage(nullptr);
    Changed();
    return;
  }
  if (const auto* b = dynamic_cast<const TBitmap*>(source)) {
    gdi::BitmapRef copy;
    if (b->image_) {
      copy = gdi::Bitmap::Create(b->image_->info());
      // The pixels are copied into a separate image, so drawing on one bitmap does not show in the
      // other. Both images come from the same info, so the copy's size fits the source.
      if (copy) std::copy_n(b->image_->bits(), copy->size_bytes(), copy->bits());
    }
    NewImage(std::move(copy));
    palette_ = b->palette_;
    pixel_format_ = b->pixel_format_;
    transparent_ = b->transparent_;
    transparent_mode_ = b->transparent_mode_;
    transparent_color_ = b->transparent_color_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// Negative sizes count as 0, and a 0 in either direction leaves no image. The overlap of old and
// new is kept and the rest is white: going from 4x4 to 6x3 keeps columns 0 to 3 of rows 0 to 2 and
// whitens columns 4 and 5.
void TBitmap::SetSize(int32_t w, int32_t h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == Width() && h == Height()) return;
  gdi::BitmapRef next;
  if (w > 0 && h > 0) {
    // Images of up to 8 bits take over the old info, which includes their colour table; building
    // from pixel_format_ would lose it.
    next = image_ && image_->bit_count() <= 8 ? gdi::Bitmap::Create([&] {
      gdi::BitmapInfo info = image_->info();
      info.width = w;
      info.height = -h;
      return info;
    }())
                                               : MakeImage(pixel_format_, w, h);
    // Thrown before NewImage, so the old picture is still there after a failure.
    if (!next) throw EInvalidGraphic("Bitmap image is not valid");
    const uint32_t white = next->RawFromColor(0xFFFFFF);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const bool keep = image_ && x < image_->width() && y < image_->height();
        next->SetRaw(x, y, keep ? next->RawFromColor(image_->ColorFromRaw(image_->GetRaw(x, y)))
                                : white);
      }
  }
  NewImage(std::move(next));
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat f) {
  if (f == pixel_format_ || f == pfCustom) return;
  // Without an image the format is just remembered, and SetSize uses it when it creates one.
  pixel_format_ = f;
  if (image_) {
    gdi::BitmapRef converted = Convert(*image_, f);
    if (converted) NewImage(std::move(converted));
  }
  Changed();
}

void TBitmap::SetMonochrome(bool on) {
  if (on == Monochrome()) return;
  if (!image_) {
    // With no pixels to convert this records the format for a later SetSize and raises no event.
    pixel_format_ = on ? pf1bit : pfDevice;
    return;
  }
  if (!on) {
    SetPixelFormat(pfDevice);
    return;
  }
  gdi::BitmapRef mono = gdi::Bitmap::CreateMonochrome(Width(), Height());
  gdi::DcRef dst = gdi::CreateCompatibleDC(nullptr);
  dst->SelectBitmap(mono);
  gdi::Dc* src = Canvas()->Handle();
  // The copy must come before NewImage, which releases the canvas context that src points to.
  gdi::BitBlt(*dst, 0, 0, Width(), Height(), src, 0, 0, gdi::kSrcCopy);
  pixel_format_ = pf1bit;
  NewImage(std::move(mono));
  Changed();
}

void TBitmap::SetPalette(gdi::PaletteRef p) {
  palette_ = std::move(p);
  Changed();
}

uint8_t* TBitmap::ScanLine(int32_t y) {
  if (!image_ || y < 0 || y >= image_->height()) return nullptr;
  return image_->Row(y);
}

TCanvas* TBitmap::Canvas() {
  if (canvas_ == nullptr) canvas_ = new TBitmapCanvas(this);
  return canvas_;
}

void TBitmap::SetHandle(gdi::BitmapRef image) {
  // Read before the image is moved away. A null image leaves the previous format in place.
  if (image) pixel_format_ = FormatOf(*image);
  NewImage(std::move(image));
  Changed();
}

void TBitmap::SetTransparent(bool t) {
  if (t == transparent_) return;
  transparent_ = t;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode m) {
  if (m == transparent_mode_) return;
  // Returning to automatic mode forgets the fixed colour.
  if (m == tmAuto) transparent_color_ = clDefault;
  transparent_mode_ = m;
  Changed();
}

// In automatic mode the colour is that of the first pixel in the last row, read afresh on each
// call, so drawing there changes what counts as transparent. An empty bitmap gives clDefault,
// which also keeps the pixel read from touching a missing image.
TColor TBitmap::TransparentColor() {
  if (transparent_mode_ == tmFixed) return transparent_color_;
  if (Empty()) return clDefault;
  return static_cast<TColor>(image_->ColorFromRaw(image_->GetRaw(0, image_->height() - 1)));
}

void TBitmap::SetTransparentColor(TColor c) {
  transparent_color_ = c;
  // clDefault stands for automatic choice; another colour fixes the mode to that colour.
  transparent_mode_ = c == clDefault ? tmAuto : tmFixed;
  Changed();
}

// Replaces the picture itself with a monochrome mask: 1 where a pixel has the given colour, 0
// elsewhere. StretchDraw and BrushCopy rely on this sense, with 1 shown as white.
void TBitmap::Mask(TColor transparent_color) {
  if (!image_) return;
  // The colour is converted once into the image's own raw form, so the loop can compare stored
  // values directly.
  const uint32_t key = image_->RawFromColor(ColorToRGB(transparent_color));
  gdi::BitmapRef mono = gdi::Bitmap::CreateMonochrome(Width(), Height());
  for (int32_t y = 0; y < Height(); ++y)
    for (int32_t x = 0; x < Width(); ++x) mono->SetRaw(x, y, image_->GetRaw(x, y) == key);
  pixel_format_ = pf1bit;
  NewImage(std::move(mono));
  Changed();
}

// Takes everything from the current position to the end, so the bitmap must be the last thing in
// the stream. The old picture is replaced only after the new one has been read successfully.
void TBitmap::LoadFromStream(TStream& stream) {
  const int64_t remaining = stream.Size() - stream.Position();
  if (remaining <= 0) throw EInvalidGraphic("Bitmap image is not valid");
  std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
  stream.ReadBuffer(bytes.data(), remaining);
  gdi::BitmapRef image = gdi::ReadBmp(bytes.data(), bytes.size());
  if (!image) throw EInvalidGraphic("Bitmap image is not valid");
  SetHandle(std::move(image));
}

void TBitmap::SaveToStream(TStream& stream) {
  // An empty bitmap writes no bytes at all, and LoadFromStream would refuse such a stream.
  if (!image_) return;
  const std::vector<uint8_t> bytes = gdi::WriteBmp(*image_);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TBitmap::LoadFromFile(const std::string& name) {
  TFileStream file(name, fmOpenRead);
  LoadFromStream(file);
}

void TBitmap::SaveToFile(const std::string& name) {
  TFileStream file(name, fmCreate);
  SaveToStream(file);
}

void TBitmap::LoadFromResourceName(std::string_view name) {
  LoadBitmapFromResourceName(*this, name);
}

void TBitmap::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  // "Data": a 32-bit length, then the bitmap file; an empty bitmap writes nothing.
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& stream) {
        uint8_t len[4];
        stream.ReadBuffer(len, 4);
        const uint32_t n = base::LoadLE32(len);
        if (n == 0) {
          Assign(nullptr);
          return;
        }
        // Tested before the buffer is allocated, so a damaged length cannot ask for more memory
        // than the stream has data.
        if (n > stream.Size() - stream.Position()) throw EReadError(kSReadError);
        std::vector<uint8_t> bytes(n);
        stream.ReadBuffer(bytes.data(), n);
        gdi::BitmapRef image = gdi::ReadBmp(bytes.data(), bytes.size());
        if (!image) throw EInvalidGraphic("Bitmap image is not valid");
        SetHandle(std::move(image));
      },
      [this](TStream& stream) {
        // Uses image_ without a test and so depends on the !Empty() argument below, which tells
        // the filer whether there is data to write.
        const std::vector<uint8_t> bytes = gdi::WriteBmp(*image_);
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        // Lowest byte first, to match LoadLE32 in the reader: a length of 0x1234 is written as 34
        // 12 00 00.
        const uint8_t len[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        stream.WriteBuffer(len, 4);
        stream.WriteBuffer(bytes.data(), n);
      },
      !Empty());
}

}  // namespace platform::forms
