/*
 * Draws samples of captions, glyphs, bitmap effects, image lists and face controller states, and
 * writes the JSON line that describes a component. A painting leaves its measured rectangles in
 * the caption swatch, and DescribeComponent prints them, so they are meaningful only after the
 * swatch has been painted. DescribeComponent writes the opening fields and its own swatches'
 * fields, then appends what DescribeControlState and DescribeEditState return. Json and JsonRect
 * are the formatting helpers that the control specimens use as well.
 */
#include "tools/formdraw/face_swatches.h"

#include "desktop/controls/containers.h"
#include "platform/forms/class_builder.h"
#include "tools/formdraw/control_swatches.h"
#include "tools/formdraw/edit_swatches.h"

namespace formdraw {

using pf::ClassBuilder;
using pf::ClassInfo;

// Properties given by a single member pointer are plain fields, read and written in place. Those
// given by a pair go through accessors, as with the font and the objects that the swatch owns.
const ClassInfo& TCaptionSwatch::StaticClass() {
  using S = TCaptionSwatch;
  static const ClassInfo& info =
      ClassBuilder<S>("TCaptionSwatch")
          .Property("Caption", &S::Caption, &S::SetCaption)
          .Property("Font", &S::Font, &S::SetFont)
          .Property("ParentFont", &S::ParentFont, &S::SetParentFont)
          .Default(true)
          .Property("FontFX", &S::FontFX, &S::SetFontFX)
          .Property("Layout", &S::Layout, &S::SetLayout)
          .Property("Glyph", &S::Glyph, &S::SetGlyph)
          .Property("WordWrap", &S::WordWrap)
          .Default(false)
          .Property("ShowAccel", &S::ShowAccel)
          .Default(true)
          .Property("TransparentGlyph", &S::TransparentGlyph)
          .Default(true)
          .Property("Flags", &S::Flags)
          .Default(brindle::kCaptionEnabled)
          .Property("Format", &S::Format)
          .Default(0)
          .Build();
  return info;
}

TCaptionSwatch::TCaptionSwatch(pf::TComponent* owner)
    : TSwatch(owner),
      fx_(std::make_unique<brindle::TQmxFxCaption>()),
      layout_(std::make_unique<brindle::TQmxButtonLayout>()),
      glyph_(std::make_unique<pf::TBitmap>()) {
  // The handler captures this. The swatch owns both objects through unique_ptr, so they do not
  // outlive the swatch they call back.
  auto repaint = [this](pf::TObject*) { Invalidate(); };
  fx_->OnChange = repaint;
  layout_->OnChange = repaint;
}

// Defined where the owned types are complete, which unique_ptr needs in order to delete them.
TCaptionSwatch::~TCaptionSwatch() = default;

void TCaptionSwatch::PaintSwatch() {
  Canvas()->Font()->Assign(Font());
  const bool has = !glyph_->Empty();
  // Set afresh at each painting, because DrawGlyphAndText gets its address and DescribeComponent
  // prints what it holds afterwards. A 16 by 16 glyph starts it as {0,0,16,16}; no glyph starts it
  // as all zeros.
  Refresh = has ? pf::TRect{0, 0, glyph_->Width(), glyph_->Height()} : pf::TRect{};
  // The canvas and the transparent colour follow the same has test as Refresh, so an empty glyph
  // gives null and clNone together. Result receives the rectangles that DescribeComponent prints
  // as union, text and glyph.
  brindle::DrawGlyphAndText(Canvas(), Caption(), fx_.get(), ClientRect(),
                            has ? glyph_->Canvas() : nullptr, &Refresh, nullptr,
                            has ? glyph_->TransparentColor() : pf::clNone, layout_.get(), WordWrap,
                            ShowAccel, TransparentGlyph, Flags, Format, &Result);
}

// The property named Style is backed by GlyphStyle, and State is a plain field that PaintSwatch
// hands to Draw.
const ClassInfo& TGlyphSwatch::StaticClass() {
  using S = TGlyphSwatch;
  static const ClassInfo& info = ClassBuilder<S>("TGlyphSwatch")
                                     .Property("Glyph", &S::Glyph, &S::SetGlyph)
                                     .Property("NumGlyphs", &S::NumGlyphs, &S::SetNumGlyphs)
                                     .Default(1)
                                     .Property("Style", &S::GlyphStyle, &S::SetGlyphStyle)
                                     .Default(0)
                                     .Property("State", &S::State)
                                     .Default(0)
                                     .Property("Caption", &S::Caption, &S::SetCaption)
                                     .Property("Font", &S::Font, &S::SetFont)
                                     .Property("ParentFont", &S::ParentFont, &S::SetParentFont)
                                     .Default(true)
                                     .Property("FontFX", &S::FontFX, &S::SetFontFX)
                                     .Property("Layout", &S::Layout, &S::SetLayout)
                                     .Property("Enabled", &S::Enabled, &S::SetEnabled)
                                     .Default(true)
                                     .Build();
  return info;
}

TGlyphSwatch::TGlyphSwatch(pf::TComponent* owner)
    : TSwatch(owner),
      glyph_(std::make_unique<brindle::TQmxGlyph>()),
      fx_(std::make_unique<brindle::TQmxFxCaption>()),
      layout_(std::make_unique<brindle::TQmxButtonLayout>()) {}

TGlyphSwatch::~TGlyphSwatch() = default;

void TGlyphSwatch::PaintSwatch() {
  Canvas()->Font()->Assign(Font());
  // Enabled decides only the caption flag here. State is passed to Draw just as it was set, so the
  // two can be combined freely.
  const uint16_t flags = brindle::kCaptionAutoSunken | (Enabled() ? brindle::kCaptionEnabled : 0);
  glyph_->Draw(Canvas(), Caption(), fx_.get(), layout_.get(), false, true, flags, 0, State,
               ClientRect(), nullptr);
}

const ClassInfo& TEffectSwatch::StaticClass() {
  using S = TEffectSwatch;
  static const ClassInfo& info = ClassBuilder<S>("TEffectSwatch")
                                     .Property("BackFX", &S::BackFX, &S::SetBackFX)
                                     .Build();
  return info;
}

TEffectSwatch::TEffectSwatch(pf::TComponent* owner)
    : TSwatch(owner), fx_(std::make_unique<brindle::TQmxBitmapEffectObject>()) {
  // A change inside the effect object does not pass through SetBackFX, so this handler is what
  // repaints the swatch then.
  fx_->OnChange = [this](pf::TObject*) { Invalidate(); };
}

TEffectSwatch::~TEffectSwatch() = default;

// Builds a test picture, runs the effects from it into a second bitmap and draws that one. Both
// bitmaps are local and made again at each painting, so a changed effect starts from the untouched
// picture.
void TEffectSwatch::PaintSwatch() {
  const pf::TRect client = ClientRect();
  // The picture is two pixels wider and higher than the client area: 100 by 50 gives 102 by 52.
  // Since it is drawn at 0,0, the extra columns and rows lie beyond the right and bottom edges.
  const int32_t w = client.right - client.left + 2, h = client.bottom - client.top + 2;
  pf::TBitmap picture;
  // The pixel loop below writes three bytes per pixel, so it depends on this format.
  picture.SetPixelFormat(pf::pf24bit);
  picture.SetSize(w, h);
  // A TColor keeps red in its lowest byte, so the bars run red, yellow, green, cyan, blue,
  // magenta, white and grey.
  static const pf::TColor kBars[] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00,
                                     0xFF0000, 0xFF00FF, 0xFFFFFF, 0x808080};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Black marks the points where x/w equals y/h exactly, compared by products to stay in
      // integers: an unbroken diagonal when w equals h, single points otherwise. Elsewhere x * 8 /
      // w picks the bar. With w = 102, x = 12 gives bar 0, x = 13 gives bar 1 and x = 101 gives
      // bar 7; x stays below w, so the index never reaches 8.
      const pf::TColor c = x * h == y * w ? pf::clBlack : kBars[(x * 8) / std::max(w, 1)];
      uint8_t* p = picture.ScanLine(y) + 3 * x;
      // A 24-bit scan line stores blue, green, red, the reverse of the byte order in a TColor.
      // Red, 0x0000FF, is thus written as 0, 0, 255.
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
  pf::TBitmap out;
  out.SetPixelFormat(pf::pf24bit);
  out.SetSize(w, h);
  // Both rectangles cover the whole picture, and out was given the same format and size
  // beforehand.
  brindle::ApplyBitmapEffects(fx_.get(), &picture, pf::TRect{0, 0, w, h}, pf::TRect{0, 0, w, h},
                              &out);
  Canvas()->Draw(0, 0, &out);
}

const ClassInfo& TImageListSwatch::StaticClass() {
  using S = TImageListSwatch;
  static const ClassInfo& info = ClassBuilder<S>("TImageListSwatch")
                                     .Property("ImageList", &S::ImageList)
                                     .Property("ListIndex", &S::ListIndex)
                                     .Default(0)
                                     .Property("ImageIndex", &S::ImageIndex)
                                     .Default(0)
                                     .Property("Call", &S::Call)
                                     .Default(icDraw)
                                     .Property("Flags", &S::Flags)
                                     .Default(0)
                                     .Property("A", &S::A)
                                     .Default(0)
                                     .Property("B", &S::B)
                                     .Default(0)
                                     .Property("DrawingStyle", &S::DrawingStyle)
                                     .Default(2)
                                     .Property("BkColor", &S::BkColor)
                                     .As(pf::ColorTypeInfo())
                                     .Default(pf::clNone)
                                     .Property("BlendColor", &S::BlendColor)
                                     .As(pf::ColorTypeInfo())
                                     .Default(pf::clNone)
                                     .Property("ImageType", &S::ImageType)
                                     .Default(0)
                                     .Build();
  return info;
}

// ImageList points to another component that can be destroyed before the swatch. Clearing it on
// opRemove keeps PaintSwatch from using a dead pointer; it then finds null and draws nothing.
void TImageListSwatch::Notification(pf::TComponent* component, pf::TOperation operation) {
  TSwatch::Notification(component, operation);
  // The cast brings both sides to the same base type, so the same object compares equal whatever
  // its static type.
  if (operation == pf::opRemove && static_cast<pf::TComponent*>(ImageList) == component)
    ImageList = nullptr;
}

void TImageListSwatch::PaintSwatch() {
  // The range test has to stand before Items(ListIndex) below. ImageIndex is checked later, by
  // IsValidImage.
  if (ImageList == nullptr || ListIndex < 0 || ListIndex >= ImageList->Count()) return;
  if (auto* images = dynamic_cast<brindle::TQmxImageList*>(ImageList)) {
    // These settings go into the list's own item, not into a copy. Swatches that share an item
    // overwrite each other's values, so each one sets them again right before it draws.
    brindle::TQmxImageListItem* item = images->Items(ListIndex);
    item->DrawingStyle = DrawingStyle;
    item->BkColor = BkColor;
    item->BlendColor = BlendColor;
    item->ImageType = ImageType;
  }
  // Asked only after the item has its new settings, ImageType among them.
  if (!ImageList->IsValidImage(ListIndex, ImageIndex)) return;
  const pf::TRect c = ClientRect();
  // Leaves a margin of two pixels: a client rectangle {0,0,40,40} gives {2,2,38,38}.
  const pf::TRect inner{c.left + 2, c.top + 2, c.right - 2, c.bottom - 2};
  // Flags matters for icRect and icExt but not for icDraw, which takes a position in place of a
  // rectangle. A Call with no case here draws nothing.
  switch (Call) {
    case icDraw: ImageList->Draw(Canvas(), 2, 2, ListIndex, ImageIndex); break;
    case icRect: {
      // DrawInRect reports the drawn rectangle through this pointer; the swatch has no use for it.
      pf::TRect drawn;
      ImageList->DrawInRect(Canvas(), inner, Flags, ListIndex, ImageIndex, &drawn);
      break;
    }
    case icExt: ImageList->DrawExt(Canvas(), inner, Flags, A, B, ListIndex, ImageIndex); break;
  }
}

const ClassInfo& TFaceStateSwatch::StaticClass() {
  using S = TFaceStateSwatch;
  static const ClassInfo& info = ClassBuilder<S>("TFaceStateSwatch")
                                     .Property("FaceController", &S::FaceController)
                                     .Property("Focused", &S::Focused)
                                     .Default(false)
                                     .Property("MouseAbove", &S::MouseAbove)
                                     .Default(false)
                                     .Property("Modified", &S::Modified)
                                     .Default(false)
                                     .Property("ReadOnly", &S::ReadOnly)
                                     .Default(false)
                                     .Property("WrongData", &S::WrongData)
                                     .Default(false)
                                     .Property("Enabled", &S::Enabled, &S::SetEnabled)
                                     .Default(true)
                                     .Property("Caption", &S::Caption, &S::SetCaption)
                                     .Property("Font", &S::Font, &S::SetFont)
                                     .Property("ParentFont", &S::ParentFont, &S::SetParentFont)
                                     .Default(true)
                                     .Build();
  return info;
}

// Does for FaceController what the image list swatch does for its list: after the controller is
// removed, painting falls back to the plain colour and font.
void TFaceStateSwatch::Notification(pf::TComponent* component, pf::TOperation operation) {
  TSwatch::Notification(component, operation);
  if (operation == pf::opRemove && static_cast<pf::TComponent*>(FaceController) == component)
    FaceController = nullptr;
}

// Paints from back to front: colour, fill, bevel, text. A fill painted after the bevel would cover
// it. The swatch passes itself to the controller, which picks the settings for its current state.
void TFaceStateSwatch::PaintSwatch() {
  const pf::TRect client = ClientRect();
  brindle::TQmxFaceController* faces = FaceController;
  Canvas()->Brush()->SetStyle(pf::bsSolid);
  // The colour is also read back from the brush as PaintFill's last argument, so nothing that
  // changes the brush may come between here and there.
  Canvas()->Brush()->SetColor(faces != nullptr ? faces->GetStateColor(this) : Color());
  Canvas()->FillRect(client);
  brindle::TQmx3DCaption* caption = nullptr;
  // The swatch's own font goes in first and stays when there is no controller or when the state
  // has no font of its own.
  Canvas()->Font()->Assign(Font());
  if (faces != nullptr) {
    if (brindle::TQmxFillObject* fill = faces->GetStateFill(this))
      brindle::PaintFill(fill, Canvas(), client, Canvas()->Brush()->Color());
    if (brindle::TQmxBevel* bevel = faces->GetStateBevel(this))
      bevel->PaintBevel(Canvas(), client, true);
    if (pf::TFont* font = faces->GetStateFont(this)) Canvas()->Font()->Assign(font);
    caption = faces->GetState3DCaption(this);
  }
  // Insets only the left and top edges by 4; the text may run to the right and bottom edges of the
  // client area.
  const pf::TRect text{4, 4, client.right, client.bottom};
  brindle::DrawEffectText(Canvas(), Caption(), caption, text, 0,
                          Enabled() ? brindle::kCaptionEnabled : 0, nullptr);
}

void RegisterFaceSwatches() {
  pf::RegisterClasses({&TCaptionSwatch::StaticClass(), &TGlyphSwatch::StaticClass(),
                       &TEffectSwatch::StaticClass(), &TImageListSwatch::StaticClass(),
                       &TFaceStateSwatch::StaticClass()});
}

// Returns s as a quoted JSON string. Bytes from 0x80 up pass through unchanged, so UTF-8 text
// stays UTF-8.
std::string Json(std::string_view s) {
  std::string out = "\"";
  // unsigned matters here: where char is signed, a byte such as 0xC3 would be negative, pass the
  // test c < 0x20 and be escaped as a control character.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The last two numbers are the right and bottom edges, not the width and height.
std::string JsonRect(const pf::TRect& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

// Name and class are written for each component, so the parts that follow can all begin with a
// comma. The closing brace is added only after both helpers have had their turn.
std::string DescribeComponent(pf::TComponent* component, pf::TComponent* form) {
  std::string line = "{\"name\":" + Json(component->Name()) + ",\"class\":" +
                     Json(component->ClassName());
  if (auto* control = dynamic_cast<pf::TControl*>(component)) {
    int32_t x = control->Left(), y = control->Top();
    // Left and Top are relative to the parent, so the parents' offsets are added up to the form,
    // whose own position is left out. A 75 by 25 button at 10,5 in a panel at 20,30 gives
    // [30,35,105,60].
    for (pf::TControl* p = control->Parent(); p != nullptr && p != form; p = p->Parent()) {
      x += p->Left();
      y += p->Top();
    }
    line += ",\"rect\":" + JsonRect({x, y, x + control->Width(), y + control->Height()});
  }
  // These rectangles were stored by PaintSwatch and are not measured here, so they describe the
  // last painting.
  if (auto* caption = dynamic_cast<TCaptionSwatch*>(component)) {
    line += ",\"union\":" + JsonRect(caption->Result.union_rect) +
            ",\"text\":" + JsonRect(caption->Result.text) +
            ",\"glyph\":" + JsonRect(caption->Result.glyph) +
            ",\"refresh\":" + JsonRect(caption->Refresh);
  }
  if (auto* glyph = dynamic_cast<TGlyphSwatch*>(component)) {
    line += ",\"num_glyphs\":" + std::to_string(glyph->NumGlyphs()) +
            ",\"image\":" + std::to_string(glyph->StateImage());
  }
  if (auto* face = dynamic_cast<TFaceStateSwatch*>(component)) {
    // The third argument is fixed at false because the swatch publishes no property for it. The
    // last one is the reverse of Enabled, since it asks for the disabled state.
    const brindle::TQmxStatePattern& kind = brindle::ClassifyState(
        face->Focused, face->MouseAbove, false, face->Modified, face->ReadOnly, face->WrongData,
        !face->Enabled());
    line += ",\"kind\":" + Json(brindle::KindName(brindle::KindIndexOf(kind))) + ",\"settings\":[";
    // kind follows from the swatch's flags alone, while the settings come from the state that the
    // controller finds for it. Without a controller or a matching state the list is printed as [].
    brindle::TQmxCFCStateObject* state =
        face->FaceController != nullptr ? face->FaceController->FindState(face) : nullptr;
    // The null test is part of the loop condition, so a missing state skips the loop and the
    // closing bracket is still written.
    for (int i = 0; state != nullptr && i < state->Settings()->Count(); ++i)
      line += (i ? "," : "") + Json(state->Settings()->Strings(i));
    line += "]";
  }
  if (auto* list = dynamic_cast<brindle::TQmxCustomContainer*>(component))
    line += ",\"count\":" + std::to_string(list->Count());
  // Both helpers return an empty string for a component they do not know, so appending them
  // without a test is enough.
  return line + DescribeControlState(component) + DescribeEditState(component) + "}";
}

}  // namespace formdraw
