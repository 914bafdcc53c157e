/*
 * Builds sample forms in memory and turns each into form text, which formdraw writes out with
 * --write-gallery and can later render. A builder makes a parentless form, adds controls as its
 * components, sets properties that vary from one control to the next, and returns the form
 * serialized by ComponentToText; the form itself dies with the builder. Swatches go through Grid,
 * which hands out cells in the order of the calls, and the instruments through Place at
 * hand-chosen positions. The client size has to be set before serializing, because formdraw takes
 * the picture's size from it when no --size is given. GalleryForms runs the builders and pairs
 * each text with its file name.
 */
#include "tools/formdraw/gallery.h"

#include <memory>

#include "desktop/controls/bitmap_draw.h"
#include "desktop/instruments/check_box.h"
#include "desktop/instruments/panel.h"
#include "platform/forms/filer.h"
#include "platform/forms/menus.h"
#include "desktop/controls/spin_edit.h"
#include "tools/formdraw/control_swatches.h"
#include "tools/formdraw/edit_swatches.h"
#include "tools/formdraw/face_swatches.h"
#include "tools/formdraw/instrument_gallery.h"
#include "tools/formdraw/swatches.h"

namespace formdraw {
namespace {

using brindle::TQmxBevel;

// Places swatches in a grid of cells.
class Grid {
 public:
  // Only stores the layout; the form is touched first by Add. The column count must not be zero,
  // since Add and Finish divide by it.
  Grid(pf::TForm* form, int columns, int cell_w, int cell_h)
      : form_(form), columns_(columns), w_(cell_w), h_(cell_h) {}
  // Creates a control in the next free cell, going left to right and then down. The form is both
  // its owner and its parent, so callers use the returned pointer without freeing it.
  template <class T>
  T* Add(const std::string& name, pf::TColor color = pf::clBtnFace) {
    auto* c = new T(form_);
    c->SetName(name);
    c->SetParent(form_);
    const int col = count_ % columns_, row = count_ / columns_;
    // Cells lie 4 pixels apart and 4 from the form's edge. With 6 columns of 44 x 32, the eighth
    // control (count_ 7) gets column 1, row 1 and so left 4 + 48 = 52, top 4 + 36 = 40.
    c->SetBounds(4 + col * (w_ + 4), 4 + row * (h_ + 4), w_, h_);
    c->SetColor(color);
    ++count_;
    return c;
  }
  // Leaves the next cell empty (the previous control spans it).
  void Skip() { ++count_; }
  // Sizes the form to the cells used so far, so it comes after the last Add or Skip and before
  // ComponentToText.
  void Finish() {
    // Rounds up, so a partly filled last row still gets its height. Sixteen cells in 6 columns
    // give (16 + 5) / 6 = 3 rows; with cells of 48 x 32 the client becomes 316 x 112.
    const int rows = (count_ + columns_ - 1) / columns_;
    form_->SetClientWidth(4 + columns_ * (w_ + 4));
    form_->SetClientHeight(4 + rows * (h_ + 4));
  }

 private:
  // Borrowed: the builder's unique_ptr holds the form, which must outlive the grid.
  pf::TForm* form_;
  // count_ is the number of cells taken, skipped ones included, and thereby the index of the next
  // free cell.
  int columns_, w_, h_, count_ = 0;
};

// The form has no owner, so the returned pointer is what keeps it alive. The controls added later
// belong to the form and go with it.
std::unique_ptr<pf::TForm> NewForm(const std::string& name) {
  auto form = std::make_unique<pf::TForm>(nullptr);
  form->SetName(name);
  return form;
}

// A 16 x 16 picture: a magenta key background, a blue frame, a red diagonal, a grey
// block and a white dot.
void SampleBitmap(pf::TBitmap* b) {
  // Rectangles leave out their right and bottom edges, so {2, 2, 14, 14} frames pixels 2 to 13 and
  // the diagonal from 3 to 12 stays inside the frame.
  b->SetPixelFormat(pf::pf24bit);
  b->SetSize(16, 16);
  pf::TCanvas* c = b->Canvas();
  // FillRect and FrameRect both paint in the current brush colour, so each SetColor has to stay
  // directly before the shapes it colours. The fuchsia fill comes first because it covers the
  // whole bitmap.
  c->Brush()->SetColor(pf::clFuchsia);
  c->FillRect({0, 0, 16, 16});
  c->Brush()->SetColor(pf::clNavy);
  c->FrameRect({2, 2, 14, 14});
  for (int i = 3; i < 13; ++i) c->SetPixel(i, i, pf::clRed);
  c->Brush()->SetColor(pf::clGray);
  // Covers columns 8 to 11 and rows 3 to 6, clear of the diagonal, whose pixels in those columns
  // lie in rows 8 to 11.
  c->FillRect({8, 3, 12, 7});
  c->SetPixel(5, 10, pf::clWhite);
  c->SetPixel(6, 10, pf::clBlack);
}

// Shows the bevel modes group by group. The counter restarts for each group, and the group's
// prefix keeps the names distinct within the form.
std::string Bevels() {
  auto form = NewForm("BevelsForm");
  Grid g(form.get(), 6, 44, 32);
  struct Ring {
    brindle::TQmxBevelStyle outer, inner;
    int wo, wi, border;
  };
  // Each row gives outer style, inner style, outer width, inner width and border width. An inner
  // width is set even where the inner style is bvNone.
  const Ring kRings[] = {
      {brindle::bvLowered, brindle::bvNone, 1, 1, 0},
      {brindle::bvRaised, brindle::bvNone, 2, 1, 0},
      {brindle::bvRaised, brindle::bvLowered, 1, 1, 2},
      {brindle::bvFrameLowered, brindle::bvNone, 1, 1, 0},
      {brindle::bvFrameRaised, brindle::bvRaised, 2, 1, 1},
      {brindle::bvNormal, brindle::bvLowered, 1, 3, 0},
  };
  int n = 0;
  for (const Ring& r : kRings) {
    auto* s = g.Add<TBevelSwatch>("Ring" + std::to_string(++n));
    TQmxBevel* b = s->Bevel();
    b->SetStyleOuter(r.outer);
    b->SetStyleInner(r.inner);
    b->SetWidthOuter(static_cast<uint8_t>(r.wo));
    b->SetWidthInner(static_cast<uint8_t>(r.wi));
    b->SetBorderWidth(static_cast<uint8_t>(r.border));
    b->SetColor(0, pf::clTeal);
  }
  n = 0;
  // Walks the enumeration by value, both ends included, so a style declared between the two ends
  // gets a swatch here without a change, and later cells move on by one.
  for (int style = brindle::lsNone; style <= brindle::lsDoubleLowered; ++style) {
    auto* s = g.Add<TBevelSwatch>("Standard" + std::to_string(++n));
    s->Bevel()->SetMode(brindle::bmStandard);
    s->Bevel()->SetStandardStyle(static_cast<brindle::TQmxBorderStyle>(style));
  }
  n = 0;
  for (int edge = brindle::etRaisedInner; edge <= brindle::etSunken; ++edge) {
    auto* s = g.Add<TBevelSwatch>("Edge" + std::to_string(++n), pf::clWhite);
    s->Bevel()->SetMode(brindle::bmEdge);
    s->Bevel()->SetEdgeStyle(static_cast<brindle::TQmxEdgeStyle>(edge));
    // The bump edge alone is limited to two sides; the other edge styles keep the sides a new
    // bevel starts with.
    if (edge == brindle::etBump) s->Bevel()->SetBorderSides({brindle::fsBottom, brindle::fsLeft});
  }
  auto* windows = g.Add<TBevelSwatch>("Windows1");
  windows->Bevel()->SetMode(brindle::bmWindows);
  windows->Bevel()->SetBorderInnerWidth(2);
  windows->Bevel()->SetColor(0, pf::clYellow);
  // Two shadows that differ in two ways: the first has inner width 1 and is opaque, the second has
  // inner width 2 and is transparent.
  for (int i = 0; i < 2; ++i) {
    auto* s = g.Add<TBevelSwatch>("Shadow" + std::to_string(i + 1), pf::clWhite);
    s->Bevel()->SetStyleOuter(brindle::bvShadow);
    s->Bevel()->SetWidthOuter(4);
    s->Bevel()->SetWidthInner(static_cast<uint8_t>(1 + i));
    s->Bevel()->SetColor(0, pf::clLime);
    s->Bevel()->SetColor(1, pf::clNavy);
    s->Transparent = i == 1;
  }
  n = 0;
  // The same border styles as the Standard group, here set on the swatch itself instead of through
  // a bevel object.
  for (int style = brindle::lsNone; style <= brindle::lsDoubleLowered; ++style) {
    auto* s = g.Add<TBorderSwatch>("Border" + std::to_string(++n));
    s->BorderStyle = static_cast<brindle::TQmxBorderStyle>(style);
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Shows gradients, a many-coloured gradient, brushes and bitmaps in the tile modes, with the
// fill's style chosen first and then the part that style uses.
std::string Fills() {
  auto form = NewForm("FillsForm");
  Grid g(form.get(), 5, 48, 36);
  int n = 0;
  for (int style = brindle::gstHorizontal; style <= brindle::gstTopRightDiagonal; ++style) {
    auto* s = g.Add<TFillSwatch>("Gradient" + std::to_string(++n));
    brindle::TQmxFillObject* f = s->Fill();
    f->SetStyle(brindle::sfGradient);
    f->Gradient()->SetStyle(static_cast<brindle::TQmxGradientStyle>(style));
    // n was already raised for the name, so it starts at 1 here. Gradient1 runs from blue to
    // yellow, Gradient2 from red to yellow, Gradient3 from blue to white, and Gradient6, if there
    // are that many styles, from red to white.
    f->Gradient()->SetColor(n % 2 ? pf::clBlue : pf::clRed);
    f->Gradient()->SetEndColor(n % 3 ? pf::clYellow : pf::clWhite);
    // Gives every gradient its own number of colours, 9 for the first and one more for each that
    // follows. The value has to fit in 8 bits.
    f->Gradient()->SetColorCount(static_cast<uint8_t>(8 + n));
  }
  auto* multi = g.Add<TFillSwatch>("Multi1");
  multi->Fill()->SetStyle(brindle::sfGradient);
  // The list of three colours goes with SetTwoColors(false); the start and end colours set on the
  // gradients above are not set here.
  multi->Fill()->Gradient()->Colors = {pf::clRed, pf::clLime, pf::clBlue};
  multi->Fill()->Gradient()->SetTwoColors(false);
  multi->Fill()->Gradient()->SetStyle(brindle::gstHorizontal);
  n = 0;
  for (pf::TBrushStyle bs : {pf::bsSolid, pf::bsCross, pf::bsDiagCross, pf::bsFDiagonal}) {
    auto* s = g.Add<TFillSwatch>("Brush" + std::to_string(++n));
    s->Fill()->SetStyle(brindle::sfBrush);
    s->Fill()->Brush()->SetColor(pf::clMaroon);
    s->Fill()->Brush()->SetStyle(bs);
    // Three of the four brushes are hatches, which leave gaps between their lines; the aqua
    // background contrasts with the maroon of the brush.
    s->Background = pf::clAqua;
  }
  n = 0;
  for (int mode = brindle::tmNone; mode <= brindle::tmTile; ++mode) {
    auto* s = g.Add<TFillSwatch>("Bitmap" + std::to_string(++n));
    s->Fill()->SetStyle(brindle::sfBitmap);
    s->Fill()->SetTileMode(static_cast<brindle::TQmxTileMode>(mode));
    // Paints straight into the bitmap the fill already holds, so no temporary picture is needed.
    SampleBitmap(s->Fill()->Bitmap());
    // The alignment is the same for every tile mode, so that the mode is the one setting in which
    // these swatches differ.
    s->Fill()->SetAlignment(brindle::agCenterRight);
    s->Background = pf::clSilver;
  }
  auto* brush_bitmap = g.Add<TFillSwatch>("BrushBitmap1");
  brush_bitmap->Fill()->SetStyle(brindle::sfBrushBitmap);
  SampleBitmap(brush_bitmap->Fill()->Bitmap());
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Draws one sample picture through different combinations of draw flags, image variant and key
// colour, one table row to a swatch.
std::string Drawing() {
  auto form = NewForm("DrawingForm");
  Grid g(form.get(), 4, 40, 40);
  struct Case {
    uint16_t flags;
    TImageVariant variant;
    pf::TColor key;
  };
  // Fuchsia is the background of SampleBitmap, so keying on it concerns the area around the
  // drawing. Yellow, used with kDrawBrushCopy, does not occur in that picture. Rows that need no
  // key pass clNone.
  const Case kCases[] = {
      {0, ivPlain, pf::clNone},
      {brindle::kDrawCenter, ivPlain, pf::clNone},
      {brindle::kDrawStretch, ivPlain, pf::clNone},
      {brindle::kDrawStretch | brindle::kDrawKeepWidth, ivPlain, pf::clNone},
      {brindle::kDrawTile, ivPlain, pf::clNone},
      {brindle::kDrawCenter | brindle::kDrawKeyColor, ivPlain, pf::clFuchsia},
      {brindle::kDrawCenter | brindle::kDrawBrushCopy, ivPlain, pf::clYellow},
      {brindle::kDrawCenter, ivMasked, pf::clFuchsia},
      {brindle::kDrawCenter, ivEmbossed, pf::clNone},
      {brindle::kDrawCenter, ivFourTone, pf::clNone},
      {brindle::kDrawStretch | brindle::kDrawFit, ivEmbossed, pf::clNone},
      {brindle::kDrawTile | brindle::kDrawKeyColor, ivPlain, pf::clFuchsia},
  };
  int n = 0;
  for (const Case& c : kCases) {
    auto* s = g.Add<TImageSwatch>("Image" + std::to_string(++n), static_cast<pf::TColor>(0xF0FBFF));
    SampleBitmap(s->Bitmap());
    s->Flags = c.flags;
    s->Variant = c.variant;
    s->KeyColor = c.key;
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Makes 2 x 2 x 4 = 16 arrows in 8 columns: the enabled ones fill the first row and the disabled
// ones the second. Within a row the first four point down, so Arrow13 is disabled, not down, and
// of size 2.
std::string Arrows() {
  auto form = NewForm("ArrowsForm");
  Grid g(form.get(), 8, 24, 16);
  int n = 0;
  for (bool enabled : {true, false})
    for (bool down : {true, false})
      for (int size : {2, 3, 4, 6}) {
        auto* s = g.Add<TArrowSwatch>("Arrow" + std::to_string(++n));
        s->ArrowSize = size;
        s->Down = down;
        s->ArrowEnabled = enabled;
        // The largest size is navy so that a colour other than black is drawn too, in both rows
        // and both directions.
        s->ArrowColor = size == 6 ? pf::clNavy : pf::clBlack;
      }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Shows one caption per font setting in two columns, each swatch with a font of its own.
std::string Text() {
  auto form = NewForm("TextForm");
  Grid g(form.get(), 2, 150, 22);
  struct Line {
    const char* face;
    int height;
    pf::TFontStyles style;
    pf::TColor color;
    const char* caption;
  };
  // Rows hold face, height, style, colour and caption. As with Windows fonts, a negative height
  // measures the characters and a positive one the whole cell, hence the caption of the single
  // positive row. Face names and captions are UTF-8.
  const Line kLines[] = {
      {"MS Sans Serif", -11, {}, pf::clBlack, "Set point 42.5 %"},
      {"MS Sans Serif", -11, {pf::fsBold}, pf::clNavy, "Tank level (Kp)"},
      {"Arial", -13, {pf::fsItalic}, pf::clMaroon, "Valve AVWTfi"},
      {"Arial", 16, {pf::fsUnderline}, pf::clBlack, "Cell height 16"},
      {"Tahoma", -12, {}, pf::clGreen, "Other faces: DejaVu"},
      {"Courier New", -12, {pf::fsStrikeOut}, pf::clBlack, "Struck out"},
      {"SimSun", -12, {}, pf::clBlack, "\xE6\xB0\xB4\xE7\xAE\xB1\xE6\xB6\xB2\xE4\xBD\x8D"},
      {"\xE5\xAE\x8B\xE4\xBD\x93", -16, {}, pf::clRed, "\xE8\xAE\xBE\xE5\xAE\x9A\xE5\x80\xBC 12"},
  };
  int n = 0;
  for (const Line& l : kLines) {
    auto* s = g.Add<TTextSwatch>("Text" + std::to_string(++n), pf::clWindow);
    // Detaches the swatch from the form's font before its own face, height, style and colour are
    // set.
    s->SetParentFont(false);
    s->Font()->SetName(l.face);
    s->Font()->SetHeight(l.height);
    s->Font()->SetStyle(l.style);
    s->Font()->SetColor(l.color);
    s->SetCaption(l.caption);
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Glyph strips of n images of 16 x 16 on the key colour: image i a frame and a filled
// square in its own colour.
void GlyphStrip(pf::TBitmap* b, int n) {
  // Holds five colours because five is the largest strip drawn here; the index wraps, so a sixth
  // image would be navy again.
  static const pf::TColor kColors[] = {pf::clNavy, pf::clMaroon, pf::clGreen, pf::clPurple,
                                       pf::clTeal};
  b->SetPixelFormat(pf::pf24bit);
  // n must be at least 1, or the bitmap has no width.
  b->SetSize(16 * n, 16);
  pf::TCanvas* c = b->Canvas();
  c->Brush()->SetColor(pf::clFuchsia);
  c->FillRect({0, 0, 16 * n, 16});
  for (int i = 0; i < n; ++i) {
    c->Brush()->SetColor(kColors[i % 5]);
    // Image i starts at x = 16 * i. For i = 1 the frame covers columns 18 to 29, the square
    // columns 21 to 26, and the black dot sits at (19, 12), just inside the frame's lower left
    // corner.
    c->FrameRect({16 * i + 2, 2, 16 * i + 14, 14});
    c->FillRect({16 * i + 5, 5, 16 * i + 11, 11});
    c->SetPixel(16 * i + 3, 12, pf::clBlack);
  }
}

// Shows the 3D caption styles, disabled text, turned text, tracing and word wrap, all in the same
// font so that the effect is what differs.
std::string Captions() {
  auto form = NewForm("CaptionsForm");
  Grid g(form.get(), 6, 96, 30);
  int n = 0;
  // Captures n by reference, so the numbering runs on through all the groups of this form.
  auto add = [&](const std::string& text) {
    auto* s = g.Add<TCaptionSwatch>("Caption" + std::to_string(++n), pf::clBtnFace);
    s->SetCaption(text);
    s->SetParentFont(false);
    s->Font()->SetName("Arial");
    s->Font()->SetHeight(-13);
    return s;
  };
  // Relies on the style values running without gaps from 0 to tdExtrudeEnh. Enabled and disabled
  // swatches alternate, which puts three styles in each row of six.
  for (int style = 0; style <= brindle::tdExtrudeEnh; ++style)
    for (bool enabled : {true, false}) {
      // The ampersand marks the digit after it as the accelerator, and the swatch shows
      // accelerators by default.
      auto* s = add("Effect &" + std::to_string(style));
      s->FontFX()->SetStyle(static_cast<brindle::TQmxThreeDStyle>(style));
      // The comparison depends on the order of the enumeration: tdExtrude and the styles after it
      // get 3, the earlier ones 2.
      s->FontFX()->SetDepth(1, style >= brindle::tdExtrude ? 3 : 2);
      s->FontFX()->SetOrientation(style == brindle::tdExtrudeEnh ? brindle::toBottomRight
                                                                  : brindle::toTopLeft);
      // The disabled look comes from leaving out kCaptionEnabled; the control itself stays
      // enabled.
      s->Flags = enabled ? brindle::kCaptionEnabled : 0;
    }
  // Both captions lack kCaptionEnabled, so the pair shows disabled text without and with
  // kCaptionAutoSunken.
  for (bool auto_sunken : {false, true}) {
    auto* s = add("Disabled");
    s->Flags = auto_sunken ? brindle::kCaptionAutoSunken : 0;
  }
  // Eight angles from 0 to 315 degrees. Multiples of 90 have no effect, and the four between them,
  // such as 45, get a shadow.
  for (int angle = 0; angle < 360; angle += 45) {
    auto* s = add("Turn " + std::to_string(angle));
    s->FontFX()->SetAngle(angle);
    s->FontFX()->SetStyle(angle % 90 == 0 ? brindle::tdNone : brindle::tdShadow);
    s->Layout()->SetAlignment(brindle::agTopLeft);
  }
  auto* traced = add("Tracing 2");
  traced->FontFX()->SetTracing(2);
  auto* wrapped = add("Word wrap over lines");
  wrapped->WordWrap = true;
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Shows how text, glyph and arrow are arranged: first the text-to-glyph arrangements, then the
// arrow positions, then single layout flags.
std::string Layouts() {
  auto form = NewForm("LayoutsForm");
  Grid g(form.get(), 6, 100, 40);
  int n = 0;
  auto add = [&](const std::string& text, bool glyph) {
    auto* s = g.Add<TCaptionSwatch>("Layout" + std::to_string(++n), pf::clBtnFace);
    s->SetCaption(text);
    if (glyph) GlyphStrip(s->Glyph(), 1);
    return s;
  };
  for (int arrange = 0; arrange <= brindle::taBottomLeft; ++arrange) {
    // Variant 0 has text and glyph, variant 1 text alone, variant 2 the glyph alone. With six
    // columns, a row holds two arrangements of three swatches each.
    for (int variant = 0; variant < 3; ++variant) {
      auto* s = add(variant == 2 ? "" : "Text", variant != 1);
      s->Layout()->SetAlignText2Glyph(static_cast<brindle::TQmxTextArrange>(arrange));
    }
  }
  for (int at = 0; at <= brindle::apLeftGlyph; ++at) {
    auto* s = add("Drop", true);
    s->Layout()->SetArrow(true);
    s->Layout()->SetArrowPosition(static_cast<brindle::TQmxArrowPosition>(at));
  }
  // Doubles the flag to visit one bit after another, so the constants from kLayoutAtCorner to
  // kLayoutClipText must be single bits. kLayoutClipText has to stay below 0x8000: doubling that
  // in 16 bits gives 0, and the loop would not end.
  for (uint16_t flag = brindle::kLayoutAtCorner; flag <= brindle::kLayoutClipText; flag <<= 1) {
    auto* s = add("Flag " + std::to_string(flag), true);
    // kCaptionEnabled has to be given again, because the assignment replaces the swatch's default
    // flags.
    s->Flags = brindle::kCaptionEnabled | flag;
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// The nine columns are the nine states, so each row is one strip: 1, 2, 4 and 5 images, then a
// last row of single images with another glyph style. That makes 45 swatches.
std::string Glyphs() {
  auto form = NewForm("GlyphsForm");
  Grid g(form.get(), 9, 40, 24);
  int n = 0;
  for (int images : {1, 2, 4, 5})
    for (int state = 0; state < 9; ++state) {
      auto* s = g.Add<TGlyphSwatch>("Glyph" + std::to_string(++n), pf::clBtnFace);
      pf::TBitmap strip;
      GlyphStrip(&strip, images);
      // The image count is not set here; SpeedButtons, in contrast, calls SetNumGlyphs for its
      // strip of four.
      s->SetGlyph(&strip);
      s->State = static_cast<uint8_t>(state);
    }
  for (int state = 0; state < 9; ++state) {
    auto* s = g.Add<TGlyphSwatch>("Glyph" + std::to_string(++n), pf::clBtnFace);
    pf::TBitmap strip;
    GlyphStrip(&strip, 1);
    s->SetGlyph(&strip);
    // Must match the row above in everything but this style; the first row shows the same single
    // image with the default style.
    s->SetGlyphStyle(1);
    s->State = static_cast<uint8_t>(state);
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Makes 16 swatches: the untouched picture, four flags, two brightness settings and nine alpha
// blends.
std::string Effects() {
  auto form = NewForm("EffectsForm");
  Grid g(form.get(), 6, 48, 32);
  int n = 0;
  auto add = [&]() { return g.Add<TEffectSwatch>("Effect" + std::to_string(++n)); };
  // Left without any effect, as the picture to compare the others with.
  add();
  // Turns on one flag per swatch, so no two of the four are combined.
  for (int flag = 0; flag < 4; ++flag) add()->BackFX()->SetFlag(flag, true);
  add()->BackFX()->SetBrightness(100);
  add()->BackFX()->SetBrightness(-100);
  // Three fill styles at three strengths each. The brush colour is set for all of them, while the
  // gradient keeps the colours it starts with and the bitmap style gets the sample picture.
  for (int style : {brindle::sfBrush, brindle::sfGradient, brindle::sfBitmap})
    for (float strength : {0.2f, 0.6f, 1.0f}) {
      brindle::TQmxAlphaObject* alpha = add()->BackFX()->AlphaBlend();
      alpha->FillObject()->SetStyle(static_cast<brindle::TQmxFillStyle>(style));
      alpha->FillObject()->Brush()->SetColor(pf::clNavy);
      if (style == brindle::sfBitmap) SampleBitmap(alpha->FillObject()->Bitmap());
      alpha->SetStrength(strength);
    }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Shows pictures drawn from two lists. The lists belong to the form, like the swatches that refer
// to them, so they are saved in the same text.
std::string ImageLists() {
  auto form = NewForm("ImageListsForm");
  auto* images = new brindle::TQmxImageList(form.get());
  images->SetName("Images");
  auto* bitmaps = new brindle::TQmxBitmapList(form.get());
  bitmaps->SetName("Bitmaps");
  pf::TBitmap strip;
  GlyphStrip(&strip, 3);
  // The order matters: item 0 becomes the unmasked one and item 1 the masked one, and the swatches
  // below choose between them by these numbers.
  for (bool masked : {false, true}) {
    brindle::TQmxImageListItem* item = images->Items(images->AddItem());
    item->SetMasked(masked);
    pf::TBitmap one;
    one.SetPixelFormat(pf::pf24bit);
    one.SetSize(16, 16);
    for (int i = 0; i < 3; ++i) {
      // Cuts image i out of the strip into a 16 x 16 bitmap; for i = 2 the source is columns 32 to
      // 47.
      one.Canvas()->CopyRect({0, 0, 16, 16}, strip.Canvas(), {16 * i, 0, 16 * i + 16, 16});
      // AddEmpty returns the index of the new image, which ReplaceMasked then fills, with the
      // strip's fuchsia background as the mask colour.
      item->ReplaceMasked(item->AddEmpty(), &one, pf::clFuchsia);
    }
  }
  SampleBitmap(bitmaps->Items(bitmaps->AddItem())->OwnBitmap());
  Grid g(form.get(), 6, 36, 28);
  int n = 0;
  // The item and image numbers are indexes into the list passed in; the calls below stay within
  // two items of three images, or the single item of the bitmap list.
  auto add = [&](brindle::TQmxCustomImageList* list, int item, int image) {
    auto* s = g.Add<TImageListSwatch>("ImageList" + std::to_string(++n), pf::clSilver);
    s->ImageList = list;
    s->ListIndex = item;
    s->ImageIndex = image;
    return s;
  };
  // These six fill the first row: unmasked images 0 to 2, then the masked ones.
  for (int item : {0, 1})
    for (int image : {0, 1, 2}) add(images, item, image);
  // The same masked image in drawing styles 0 to 3, with both colours set each time so that the
  // style is what changes.
  for (int style = 0; style <= 3; ++style) {
    auto* s = add(images, 1, 1);
    s->DrawingStyle = static_cast<uint8_t>(style);
    s->BkColor = pf::clYellow;
    s->BlendColor = pf::clBlue;
  }
  add(images, 1, 2)->ImageType = 1;
  add(images, 0, 0)->Call = icRect;
  auto* stretched = add(images, 1, 0);
  stretched->Call = icRect;
  stretched->Flags = brindle::kDrawStretch;
  auto* key = add(images, 0, 2);
  key->Call = icExt;
  key->Flags = brindle::kDrawKeyColor;
  // Gives the call the fuchsia that GlyphStrip uses as its background, to go with the key-colour
  // flag.
  key->A = pf::clFuchsia;
  add(bitmaps, 0, 0);
  auto* bitmap_key = add(bitmaps, 0, 0);
  bitmap_key->Call = icRect;
  bitmap_key->Flags = brindle::kDrawKeyColor | brindle::kDrawCenter;
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Gives every kind of state a fill, bevel, font and caption of its own, then shows eight controls
// whose conditions lead the controller to choose among those states.
std::string Faces() {
  auto form = NewForm("FacesForm");
  auto* faces = new brindle::TQmxFaceController(form.get());
  faces->SetName("Faces");
  brindle::TQmxCFCSettingObjects* settings = faces->SettingObjects();
  // Indexed by the kind's number and holding eight colours, so KindCount() must not exceed eight.
  static const pf::TColor kFills[] = {pf::clSilver, pf::clRed,  pf::clYellow, pf::clAqua,
                                      pf::clLime,   pf::clNavy, pf::clFuchsia, pf::clWhite};
  for (int kind = 0; kind < brindle::KindCount(); ++kind) {
    const std::string name = brindle::KindName(kind);
    auto fill = std::make_unique<brindle::TQmxFillObject>();
    // Kinds 2 and 5 become gradients and the others brushes. Both the brush and the gradient get
    // the colour, so it applies whichever style was picked.
    fill->SetStyle(kind % 3 == 2 ? brindle::sfGradient : brindle::sfBrush);
    fill->Brush()->SetColor(kFills[kind]);
    fill->Gradient()->SetColor(kFills[kind]);
    // The controller's collection takes over the object and keeps it under a name made of kind and
    // part. The state further down refers to the parts by exactly these names.
    settings->AddSetting(std::move(fill), name + "Fill");
    auto bevel = std::make_unique<brindle::TQmxBevel>();
    bevel->SetStyleOuter(kind % 2 ? brindle::bvRaised : brindle::bvLowered);
    bevel->SetWidthOuter(1 + kind % 3);
    settings->AddSetting(std::move(bevel), name + "Bevel");
    auto font = std::make_unique<pf::TFont>();
    font->SetName(kind % 2 ? "Arial" : "MS Sans Serif");
    // Font heights run from -11 for kind 0 down by one per kind, so neighbouring states differ in
    // size as well.
    font->SetHeight(-11 - kind);
    // Kind 5 has the navy fill, on which black text would hardly show.
    font->SetColor(kind == 5 ? pf::clWhite : pf::clBlack);
    if (kind == 1) font->SetStyle({pf::fsBold});
    settings->AddSetting(std::move(font), name + "Font");
    auto caption = std::make_unique<brindle::TQmx3DCaption>();
    caption->SetStyle(static_cast<brindle::TQmxThreeDStyle>(kind));
    settings->AddSetting(std::move(caption), name + "Caption");
    auto* state = static_cast<brindle::TQmxCFCStateObject*>(faces->States()->Add());
    state->Kind = brindle::GetKind(kind);
    for (const char* part : {"Fill", "Bevel", "Font", "Caption"})
      state->Settings()->Add(name + part);
    // Comes after the four names are listed and their settings exist, since it turns the names
    // into the settings themselves.
    state->ResolveSettings();
  }
  Grid g(form.get(), 4, 120, 36);
  struct Condition {
    bool focused, above, modified, read_only, wrong, enabled;
  };
  // Columns are focused, mouse above, modified, read-only, wrong data and enabled. Some rows set
  // two conditions at once, such as focused with wrong data, so that the controller has to decide
  // between states.
  const Condition kConditions[] = {
      {false, false, false, false, false, false}, {true, false, false, false, true, true},
      {true, false, false, false, false, true},   {false, true, false, true, false, true},
      {false, true, false, false, false, true},    {false, false, false, false, false, true},
      {false, false, true, false, false, true},   {false, false, false, false, false, true},
  };
  int n = 0;
  for (const Condition& c : kConditions) {
    auto* s = g.Add<TFaceStateSwatch>("Face" + std::to_string(++n), pf::clBtnFace);
    s->FaceController = faces;
    s->Focused = c.focused;
    s->MouseAbove = c.above;
    s->Modified = c.modified;
    s->ReadOnly = c.read_only;
    s->WrongData = c.wrong;
    s->SetEnabled(c.enabled);
    s->SetCaption("State " + std::to_string(n));
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Shows panels in three groups: bevel modes with flat and 3D settings, transparent panels over a
// picture, and panels that take their look from a face controller.
std::string Panels() {
  auto form = NewForm("PanelsForm");
  // A face controller whose normal, focused, hot and disabled states each give a colour and
  // a bevel of their own.
  auto* faces = new brindle::TQmxFaceController(form.get());
  faces->SetName("PanelFaces");
  struct Face {
    const char* kind;
    pf::TColor color;
    brindle::TQmxBevelStyle outer, inner;
    int width;
  };
  // The first column must be a kind's name as KindName gives it, because the loop below looks the
  // kind up by that text.
  const Face kFaces[] = {
      {"Normal", pf::clBtnFace, brindle::bvRaised, brindle::bvNone, 1},
      {"Focused", pf::clAqua, brindle::bvLowered, brindle::bvRaised, 2},
      {"Hot", pf::clYellow, brindle::bvRaised, brindle::bvRaised, 1},
      {"Disabled", pf::clGray, brindle::bvLowered, brindle::bvNone, 3},
  };
  for (const Face& f : kFaces) {
    auto color = std::make_unique<brindle::TQmxColorObject>();
    color->SetColor(f.color);
    faces->SettingObjects()->AddSetting(std::move(color), std::string(f.kind) + "Color");
    auto bevel = std::make_unique<brindle::TQmxBevel>();
    bevel->SetMode(brindle::bmCustom);
    bevel->SetStyleOuter(f.outer);
    bevel->SetStyleInner(f.inner);
    bevel->SetWidthOuter(f.width);
    bevel->SetWidthInner(f.width);
    faces->SettingObjects()->AddSetting(std::move(bevel), std::string(f.kind) + "Bevel");
    auto* state = static_cast<brindle::TQmxCFCStateObject*>(faces->States()->Add());
    // Goes through the kinds until the name fits; a name that fits none would leave the state with
    // the kind it was created with.
    for (int kind = 0; kind < brindle::KindCount(); ++kind)
      if (brindle::KindName(kind) == f.kind) state->Kind = brindle::GetKind(kind);
    // Forms the same names as the two AddSetting calls above, for example HotColor and HotBevel.
    for (const char* part : {"Color", "Bevel"}) state->Settings()->Add(f.kind + std::string(part));
    state->ResolveSettings();
  }
  Grid g(form.get(), 4, 110, 40);
  struct Look {
    bool flat, ctl3d, focused, above;
    brindle::TQmxBevelMode mode;
  };
  // Columns are flat, 3D, focused, mouse above and bevel mode. The ten rows also decide where the
  // wide Back panel lands.
  const Look kLooks[] = {
      {false, true, false, false, brindle::bmWindows},  {true, true, false, false, brindle::bmWindows},
      {true, false, false, false, brindle::bmWindows},  {true, true, true, false, brindle::bmWindows},
      {true, true, false, true, brindle::bmWindows},    {false, true, false, false, brindle::bmCustom},
      {false, true, false, false, brindle::bmStandard}, {false, true, false, false, brindle::bmEdge},
      {true, true, false, false, brindle::bmStandard},  {true, true, true, false, brindle::bmStandard},
  };
  int n = 0;
  for (const Look& l : kLooks) {
    auto* p = g.Add<TPanelSpecimen>("Panel" + std::to_string(++n), pf::clBtnFace);
    p->Bevel()->SetMode(l.mode);
    if (l.mode == brindle::bmCustom) {
      p->Bevel()->SetStyleOuter(brindle::bvRaised);
      p->Bevel()->SetStyleInner(brindle::bvLowered);
      p->Bevel()->SetBorderWidth(2);
    }
    if (l.mode == brindle::bmStandard) p->Bevel()->SetStandardStyle(brindle::lsDoubleLowered);
    if (l.mode == brindle::bmEdge) p->Bevel()->SetEdgeStyle(brindle::etSunken);
    p->SetFlat(l.flat);
    p->SetCtl3D(l.ctl3d);
    p->ShowFocused = l.focused;
    p->ShowMouseAbove = l.above;
  }
  // Two transparent panels on a panel whose picture is stripes of four colours, the second
  // through a grey-scale back effect.
  auto* back = g.Add<TPanelSpecimen>("Back", pf::clBtnFace);
  // Widens the panel over two cells and the gap between them: 110 + 4 + 110 = 224. After ten looks
  // it starts in the third of four columns and just fits; one look more or less before it would
  // change that column, and from the fourth it would run past the form's edge.
  back->SetBounds(back->Left(), back->Top(), 224, 40);
  back->Bevel()->SetMode(brindle::bmCustom);
  pf::TBitmap stripes;
  stripes.SetPixelFormat(pf::pf24bit);
  stripes.SetSize(224, 40);
  const pf::TColor kStripes[] = {pf::clRed, pf::clYellow, pf::clLime, pf::clAqua};
  // Stripes are 8 pixels wide and the four colours repeat every 32 pixels.
  for (int x = 0; x < 224; x += 8) {
    stripes.Canvas()->Brush()->SetColor(kStripes[(x / 8) % 4]);
    stripes.Canvas()->FillRect({x, 0, x + 8, 40});
  }
  back->SetPicture(&stripes);
  for (int i = 0; i < 2; ++i) {
    // Owned by the form but parented to Back, so its position counts from Back's corner and it
    // takes no grid cell. The two start at 6 and 116 and end at 216, inside Back's 224.
    auto* p = new TPanelSpecimen(form.get());
    p->SetName("Transparent" + std::to_string(i + 1));
    p->SetParent(back);
    p->SetBounds(6 + i * 110, 6, 100, 28);
    p->Bevel()->SetMode(brindle::bmStandard);
    p->Bevel()->SetStandardStyle(brindle::lsSingleLowered);
    p->SetTransparent(true);
    if (i == 1) p->BackFX()->SetFlag(brindle::TQmxBitmapEffectObject::kGrayScale, true);
  }
  // Uses up the cell under Back's right half; without it the first Faced panel would lie on top of
  // that half.
  g.Skip();
  // The face controller's states: normal, focused, mouse above, disabled.
  struct Faced {
    bool focused, above, enabled;
  };
  const Faced kFaced[] = {
      {false, false, true}, {true, false, true}, {false, true, true}, {false, false, false}};
  n = 0;
  for (const Faced& f : kFaced) {
    auto* p = g.Add<TPanelSpecimen>("Faced" + std::to_string(++n), pf::clBtnFace);
    p->SetFaceController(faces);
    p->ShowFocused = f.focused;
    p->ShowMouseAbove = f.above;
    p->SetEnabled(f.enabled);
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Each style fills one row of 14: seven states with plain borders, then the same seven with the
// focus, default and corner flags added.
std::string ButtonFaces() {
  auto form = NewForm("ButtonFacesForm");
  Grid g(form.get(), 14, 36, 22);
  const uint8_t kStates[] = {brindle::gsUp,      brindle::gsDisabled, brindle::gsHot,
                             brindle::gsDown,    brindle::gsPushed,   brindle::gsMenuOpen,
                             brindle::gsDisabledDown};
  int n = 0;
  for (int style = brindle::ubsWin31; style <= brindle::ubsWin40Ext; ++style)
    for (uint16_t flags : {uint16_t{brindle::kFaceWin40Borders},
                           uint16_t{brindle::kFaceWin40Borders | brindle::kFaceFocused |
                                    brindle::kFaceDefault | brindle::kFaceWin31Corners}})
      for (uint8_t state : kStates) {
        auto* f = g.Add<TButtonFaceSpecimen>("Face" + std::to_string(++n), pf::clBtnFace);
        f->ButtonStyle = static_cast<brindle::TQmxUserButtonStyle>(style);
        f->State = state;
        f->Flags = flags;
        // Hot is a separate field from the state, so it is set to agree with it.
        f->Hot = state == brindle::gsHot;
      }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// The seven columns are the states and the three rows the contents: glyph alone, caption alone,
// then both. Two more buttons follow that keep their natural state.
std::string Buttons() {
  auto form = NewForm("ButtonsForm");
  Grid g(form.get(), 7, 64, 28);
  const uint8_t kStates[] = {brindle::gsUp,      brindle::gsDisabled, brindle::gsHot,
                             brindle::gsDown,    brindle::gsPushed,   brindle::gsMenuOpen,
                             brindle::gsDisabledDown};
  int n = 0;
  for (int kind = 0; kind < 3; ++kind)
    for (uint8_t state : kStates) {
      auto* b = g.Add<TButtonSpecimen>("Button" + std::to_string(++n), pf::clBtnFace);
      if (kind != 1) {
        pf::TBitmap glyph;
        SampleBitmap(&glyph);
        b->SetGlyph(&glyph);
      }
      if (kind != 0) b->SetCaption("&Go");
      // Keeps the enabled property in step with the state shown, for both disabled states.
      b->SetEnabled(state != brindle::gsDisabled && state != brindle::gsDisabledDown);
      b->SetShownState(state);
    }
  // This button and the next get no shown state, so what they look like follows from their own
  // properties.
  auto* repeat = g.Add<TButtonSpecimen>("Repeat", pf::clBtnFace);
  repeat->SetCaption("Repeat");
  repeat->RepeatedClick = true;
  auto* hot = g.Add<TButtonSpecimen>("Hot", pf::clBtnFace);
  hot->SetCaption("Hot");
  hot->HotTracking = true;
  hot->SetFlag(0, true);
  hot->SetEnterColor(pf::clRed);
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Shows eight edits, each with one setting changed. The text is set inside add, before any
// selection, because a selection refers to the text.
std::string Edits() {
  auto form = NewForm("EditsForm");
  Grid g(form.get(), 2, 150, 24);
  auto add = [&](const std::string& name, const std::string& text) {
    auto* e = g.Add<TCustomEditSpecimen>(name, pf::clWindow);
    e->SetText(text);
    return e;
  };
  add("Edit1", "");
  add("Edit2", "Hello, world");
  auto* shown = add("Edit3", "Selection shown");
  // Edit3 and Edit4 both get a selection; this property, switched off here and left alone in
  // Edit4, is what makes it shown in one and hidden in the other.
  shown->SetBoolProp(0, false);
  shown->SetSelStart(11);
  shown->SetSelLength(5);
  auto* hidden = add("Edit4", "Selection hidden");
  hidden->SetSelStart(11);
  hidden->SetSelLength(6);
  add("Edit5", "Read-only")->SetReadOnly(true);
  add("Edit6", "Disabled")->SetEnabled(false);
  add("Edit7", "Narrow height")->Options.Include(brindle::eoNarrowHeight);
  auto* sunken = add("Edit8", "Sunken text");
  sunken->Font3D()->SetStyle(brindle::tdSunken);
  g.Finish();
  return pf::ComponentToText(form.get());
}

// A strip of four 16 x 16 glyphs: up, disabled, down and hot in four colours.
void GlyphStrip(pf::TBitmap* b) {
  // Chosen over the earlier GlyphStrip by having one argument. It draws plain squares without
  // frames, always four of them.
  b->SetPixelFormat(pf::pf24bit);
  b->SetSize(64, 16);
  pf::TCanvas* c = b->Canvas();
  c->Brush()->SetColor(pf::clFuchsia);
  c->FillRect({0, 0, 64, 16});
  const pf::TColor kColors[] = {pf::clNavy, pf::clGray, pf::clMaroon, pf::clGreen};
  for (int i = 0; i < 4; ++i) {
    c->Brush()->SetColor(kColors[i]);
    // Leaves a margin of 3 pixels in the key colour around each square; the second one covers
    // columns 19 to 28.
    c->FillRect({i * 16 + 3, 3, i * 16 + 13, 13});
  }
}

// Shows the button styles in each state, then as drop-down combos, then a four-image glyph strip.
std::string SpeedButtons() {
  auto form = NewForm("SpeedButtonsForm");
  Grid g(form.get(), 14, 30, 24);
  const uint8_t kStates[] = {brindle::gsUp,      brindle::gsDisabled, brindle::gsHot,
                             brindle::gsDown,    brindle::gsPushed,   brindle::gsMenuOpen,
                             brindle::gsDisabledDown};
  int n = 0;
  // Each style (a column) in each state (a row), with a glyph.
  for (uint8_t state : kStates)
    for (int style = brindle::ubsWin31; style <= brindle::ubsWin40Ext; ++style) {
      // Having one style per column depends on the styles in this range being as many as the
      // grid's 14 columns.
      auto* b = g.Add<TSpeedButtonSpecimen>("Speed" + std::to_string(++n), pf::clBtnFace);
      b->SetButtonStyle(static_cast<brindle::TQmxUserButtonStyle>(style));
      pf::TBitmap glyph;
      SampleBitmap(&glyph);
      b->SetGlyph(&glyph);
      b->SetEnabled(state != brindle::gsDisabled && state != brindle::gsDisabledDown);
      b->SetShownState(state);
    }
  // Drop-down combos: each style with its arrow part, up and with the menu open.
  auto* menu = new pf::TPopupMenu(form.get());
  // One menu, owned by the form, serves all the combos; SetDropDownMenu below only points to it.
  menu->SetName("Menu1");
  n = 0;
  for (uint8_t state : {brindle::gsUp, brindle::gsMenuOpen})
    for (int style = brindle::ubsWin31; style <= brindle::ubsWin40Ext; ++style) {
      auto* b = g.Add<TSpeedButtonSpecimen>("Combo" + std::to_string(++n), pf::clBtnFace);
      b->SetButtonStyle(static_cast<brindle::TQmxUserButtonStyle>(style));
      b->SetDropDownMenu(menu);
      b->SetDropDownCombo(true);
      b->SetDropDownComboWidth(10);
      // Thirty is the grid's cell width. Setting it after the combo properties makes it hold
      // whatever width they left, and the 10 pixels of the arrow part are set apart from it.
      b->SetWidth(30);
      b->SetCaption("v");
      b->SetShownState(state);
    }
  // A strip of four glyphs in the states that pick them.
  n = 0;
  for (uint8_t state : kStates) {
    auto* b = g.Add<TSpeedButtonSpecimen>("Strip" + std::to_string(++n), pf::clBtnFace);
    b->SetButtonStyle(brindle::ubsFlatUnColored);
    pf::TBitmap strip;
    GlyphStrip(&strip);
    b->SetGlyph(&strip);
    // Tells the button that the 64-pixel strip is four images, not one wide picture.
    b->SetNumGlyphs(4);
    b->SetEnabled(state != brindle::gsDisabled && state != brindle::gsDisabledDown);
    b->SetShownState(state);
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Shows edits with alignments, 3D text, password characters, a long selection, embedded buttons,
// automatic size and text wider than the control.
std::string CustomEdits() {
  auto form = NewForm("CustomEditsForm");
  Grid g(form.get(), 3, 120, 24);
  int n = 0;
  const auto add = [&](const std::string& text) {
    auto* e = g.Add<TCustomEditSpecimen>("Custom" + std::to_string(++n), pf::clWindow);
    e->SetText(text);
    return e;
  };
  for (brindle::TAlignment a : {brindle::taLeftJustify, brindle::taCenter, brindle::taRightJustify})
    add("Aligned")->SetAlignment(a);
  for (brindle::TQmxThreeDStyle s : {brindle::tdRaised, brindle::tdSunkenShadow, brindle::tdExtrude})
    add("3D text")->Font3D()->SetStyle(s);
  add("secret")->SetPasswordCode('*');
  // The password character is given as a code, so it is not limited to one byte like the asterisk
  // above.
  add("secret")->SetPasswordCode(0x25CF);
  auto* selected = add("Selected past the end");
  selected->SetBoolProp(0, false);
  selected->SetSelStart(10);
  // The text has 21 characters, so a selection of 100 from position 10 asks for far more than is
  // there.
  selected->SetSelLength(100);
  for (brindle::TQmxUserButtonStyle s : {brindle::ubsIntegrated, brindle::ubsWin40, brindle::ubsFlat}) {
    auto* e = add("Buttons");
    e->SetCustomButtonsStyle(s);
    for (const char* caption : {"a", "b"}) e->CustomButtons()->Add()->SetCaption(caption);
  }
  auto* sized = add("Auto size");
  sized->CustomButtons()->Add()->SetCaption("x");
  // Turned on after the button is added, and for the next edit after the font is enlarged. The
  // grid counts cells and not real sizes, so an edit that grows gets no extra room.
  sized->SetAutoSize(true);
  auto* big = add("Big");
  big->Font()->SetSize(14);
  big->SetAutoSize(true);
  add("A text much longer than the edit is wide")->SetAlignment(brindle::taRightJustify);
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Spin buttons: the part sets, diagonal and halves, each part's state, disabled, and the
// scroll-bar style.
std::string SpinButtons() {
  // Eight part sets make eight rows, and the six columns are five shown states and the disabled
  // button.
  auto form = NewForm("SpinButtonsForm");
  Grid g(form.get(), 6, 20, 20);
  struct Spin {
    brindle::TQmxSpinParts parts;
    bool diag;
    uint8_t style;
  };
  const Spin kSpins[] = {
      {{brindle::spUp, brindle::spDown}, true, 0},
      {{brindle::spUp, brindle::spDown}, false, 0},
      {{brindle::spUp, brindle::spDown}, true, 1},
      {{brindle::spLeft, brindle::spRight}, true, 0},
      {{brindle::spUp}, true, 0},
      {{brindle::spDown}, true, 0},
      {{brindle::spLeft}, true, 0},
      {{brindle::spRight}, true, 0},
  };
  // Shown states: all normal, the first part hot, then pressed, the second hot, then
  // pressed; the last cell is disabled.
  const uint16_t kShown[] = {0x00, 0x01, 0x02, 0x10, 0x20};
  int n = 0;
  for (const Spin& s : kSpins) {
    // Runs one step past the end of kShown on purpose: the extra pass, k = 5, makes the disabled
    // button and does not read the array.
    for (size_t k = 0; k <= std::size(kShown); ++k) {
      auto* b = g.Add<TSpinButtonSpecimen>("Spin" + std::to_string(++n), pf::clBtnFace);
      b->SetParts(s.parts);
      b->SetDiag(s.diag);
      // Kept at 0 except for the third set, which repeats the up and down pair in the scroll-bar
      // style.
      b->Style = s.style;
      if (k == std::size(kShown))
        b->SetEnabled(false);
      else
        b->ShownStates = kShown[k];
    }
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// Mask edits in every mode, the numeric ones with a unit.
std::string MaskEdits() {
  // Shows one edit per mode in two columns, each with a sample text suited to the mode.
  auto form = NewForm("MaskEditsForm");
  Grid g(form.get(), 2, 150, 24);
  struct Edit {
    uint8_t mode;
    const char* suffix;
    int32_t decimals;
    const char* mask;
    const char* sample;
  };
  // Columns are mode, suffix, decimals, mask and sample. The mask is given for the pattern mode
  // alone, and decimals differ from 1 only for the fixed and currency modes.
  const Edit kEdits[] = {
      {brindle::kMaskInteger, " pcs", 1, "", "-42"},
      {brindle::kMaskUnsigned, " B", 1, "", "4096"},
      {brindle::kMaskFloat, " cm", 1, "", "3.25"},
      {brindle::kMaskFixed, " kg", 2, "", "1234.5"},
      {brindle::kMaskNumber, " m", 1, "", "12345.6"},
      {brindle::kMaskCurrency, "", 2, "", "-1234.5"},
      {brindle::kMaskDate, "", 1, "", "3/5/2004"},
      {brindle::kMaskTime, "", 1, "", "2:30:00 PM"},
      {brindle::kMaskPattern, "", 1, "99!A", "12B"},
      {brindle::kMaskFree, " !", 1, "", "any text"},
  };
  int n = 0;
  for (const Edit& e : kEdits) {
    auto* edit = g.Add<TMaskEditSpecimen>("Mask" + std::to_string(++n), pf::clWindow);
    edit->EditMask = e.mask;
    edit->SetDecimals(e.decimals);
    edit->SetMode(e.mode);
    edit->SetSuffix(e.suffix);
    // The sample goes in last, when the mask, decimals, mode and suffix that it is shown with are
    // in place.
    edit->SetSample(e.sample);
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

// The desktop program's three gain spin edits.
std::string SpinEdits() {
  // Three edits under one another. One column of 60 x 21 cells gives a client of 68 x 79.
  auto form = NewForm("SpinEditsForm");
  Grid g(form.get(), 1, 60, 21);
  const double kGains[] = {0.8, 0.5, 0.5};
  // Paired by position with kGains, so the first edit gets 0.8 and the other two 0.5.
  const char* kNames[] = {"QmxExtSpinEditP", "QmxExtSpinEditI", "QmxExtSpinEditD"};
  for (int i = 0; i < 3; ++i) {
    auto* edit = g.Add<brindle::TQmxExtSpinEdit>(kNames[i], pf::clWindow);
    edit->Bevel()->SetMode(brindle::bmWindows);
    edit->Caret()->BlinkRate = 530;
    edit->SetCtlXP(false);
    edit->Step = 0.1;
    edit->SetMaxValue(100.0);
    // The type is set to float, and the maximum raised, before the value goes in, because the
    // gains have a fractional part.
    edit->SetEditType(brindle::ntFloat);
    edit->SetValue(kGains[i]);
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

}  // namespace


namespace {

// ---- Instruments: the panel, check box and radio group ----

template <class T>
T* Place(pf::TWinControl* parent, pf::TComponent* owner, const std::string& name, int x, int y,
         int w, int h) {
  // Takes parent and owner separately, unlike Grid, so a control can sit inside a panel and still
  // be listed as the form's component. For a check box the given width and height are a starting
  // point, since it is then fitted to its caption; for other types the cast gives null and the
  // bounds stay.
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  // A check box stores the size its caption gives it.
  if (auto* box = dynamic_cast<brindle::TgCheckBox*>(c)) box->AdjustAutoSize();
  return c;
}

// Shows titled panels: defaults with a check box inside, then title alignment, font and bevel, a
// title of blanks, and a title too long for its margins.
std::string InstrumentPanels() {
  auto form = NewForm("InstrumentPanelsForm");
  using brindle::TgPanel;
  auto* plain = Place<TgPanel>(form.get(), form.get(), "gPanel1", 4, 4, 150, 100);
  // The parent is the panel, so (10, 30) counts from the panel's corner, while the form remains
  // the owner.
  auto* inner = Place<brindle::TgCheckBox>(plain, form.get(), "gCheckBox1", 10, 30, 97, 17);
  inner->SetCaption("Inside");  // fitted again to its new caption
  auto* centred = Place<TgPanel>(form.get(), form.get(), "gPanel2", 158, 4, 150, 100);
  centred->SetTitleText("Tank Level");
  centred->SetTitleAlignment(brindle::gahCenter);
  centred->SetBorderStyle(brindle::gbsLowered);
  auto* right = Place<TgPanel>(form.get(), form.get(), "gPanel3", 312, 4, 150, 100);
  right->SetTitleText("  Right  ");
  right->SetTitleAlignment(brindle::gahRight);
  right->SetShowTitleBevel(false);
  right->SetBackGroundColor(pf::clWhite);
  right->TitleFont()->SetColor(pf::clMaroon);
  right->TitleFont()->SetHeight(-16);
  auto* blank = Place<TgPanel>(form.get(), form.get(), "gPanel4", 4, 108, 150, 60);
  blank->SetTitleText("   ");
  blank->SetBorderStyle(brindle::gbsNone);
  blank->SetTitleBevelMarginEnds(0);
  blank->SetTitleMarginTop(12);
  auto* margins = Place<TgPanel>(form.get(), form.get(), "gPanel5", 158, 108, 304, 60);
  margins->SetTitleText("A title wider than its panel's margins let it be drawn in full");
  margins->SetTitleMarginLeft(20);
  margins->SetTitleBevelMarginTop(6);
  margins->SetTitleBevelMarginEnds(40);
  // Worked out by hand, as there is no grid: the right edge 312 + 150 and the bottom 108 + 60,
  // plus a margin of 4 each. Moving or adding a panel means adjusting both numbers.
  form->SetClientWidth(466);
  form->SetClientHeight(172);
  return pf::ComponentToText(form.get());
}

// Shows check boxes down the left side and radio groups to the right, including an empty group and
// one too low for its items.
std::string CheckRadio() {
  auto form = NewForm("CheckRadioForm");
  using brindle::TgCheckBox;
  using brindle::TgRadioGroup;
  Place<TgCheckBox>(form.get(), form.get(), "gCheckBox1", 4, 4, 97, 17);
  auto* checked = Place<TgCheckBox>(form.get(), form.get(), "gCheckBox2", 4, 24, 97, 17);
  checked->SetCaption("Checked");
  checked->SetChecked(true);
  auto* left = Place<TgCheckBox>(form.get(), form.get(), "gCheckBox3", 4, 44, 97, 17);
  left->SetCaption("Box at the right");
  left->SetAlignment(pf::taLeftJustify);
  left->SetChecked(true);
  auto* disabled = Place<TgCheckBox>(form.get(), form.get(), "gCheckBox4", 4, 64, 97, 17);
  disabled->SetCaption("Disabled");
  disabled->SetEnabled(false);
  auto* fixed = Place<TgCheckBox>(form.get(), form.get(), "gCheckBox5", 4, 84, 97, 17);
  // Place has already fitted the box to its caption, so automatic size is switched off first and
  // the bounds are then given again.
  fixed->SetAutoSize(false);
  fixed->SetBounds(4, 84, 140, 26);
  fixed->SetCaption("Fixed size, coloured");
  fixed->SetBackGroundColor(static_cast<pf::TColor>(0xF0CAA6));
  fixed->SetChecked(true);
  auto* one = Place<TgRadioGroup>(form.get(), form.get(), "gRadioGroup1", 150, 4, 120, 80);
  one->Items()->SetText("Auto\nManual\nCascade");
  // Set after the items, since the index refers to them. It counts from 0, so 1 selects Manual,
  // and 4 in the next group selects five.
  one->SetItemIndex(1);
  auto* two = Place<TgRadioGroup>(form.get(), form.get(), "gRadioGroup2", 274, 4, 190, 80);
  two->SetCaption("Two columns");
  two->Items()->SetText("one\ntwo\nthree\nfour\nfive");
  two->SetColumns(2);
  two->SetItemIndex(4);
  Place<TgRadioGroup>(form.get(), form.get(), "gRadioGroup3", 150, 88, 120, 40);
  auto* tight = Place<TgRadioGroup>(form.get(), form.get(), "gRadioGroup4", 274, 88, 190, 12);
  tight->SetCaption("No room");
  // Two items in a group only 12 pixels high, which also has to hold the caption.
  tight->Items()->SetText("a\nb");
  // The second column of groups ends at 274 + 190 = 464 and the empty group at 88 + 40 = 128; a
  // margin of 4 is added to both.
  form->SetClientWidth(468);
  form->SetClientHeight(132);
  return pf::ComponentToText(form.get());
}

}  // namespace

// Every call builds all the forms anew and writes nothing to disk. File names must differ, since
// the caller writes each text to its name in one folder and a repeated name would replace the
// earlier form. A new builder is shown only once it is listed here; the remaining instruments'
// forms are moved in after this list.
std::vector<std::pair<std::string, std::string>> GalleryForms() {
  std::vector<std::pair<std::string, std::string>> forms = {
          {"arrows.txt", Arrows()},   {"bevels.txt", Bevels()},   {"captions.txt", Captions()},
          {"drawing.txt", Drawing()}, {"effects.txt", Effects()}, {"faces.txt", Faces()},     {"fills.txt", Fills()},
          {"glyphs.txt", Glyphs()},   {"image_lists.txt", ImageLists()},
          {"layouts.txt", Layouts()}, {"text.txt", Text()},
          {"panels.txt", Panels()},   {"button_faces.txt", ButtonFaces()},
          {"buttons.txt", Buttons()}, {"edits.txt", Edits()},
          // Edits and buttons.
          {"speed_buttons.txt", SpeedButtons()}, {"custom_edits.txt", CustomEdits()},
          {"spin_buttons.txt", SpinButtons()}, {"mask_edits.txt", MaskEdits()},
          {"spin_edits.txt", SpinEdits()},
          // Instruments: the panel, check box and radio group.
          {"instrument_panels.txt", InstrumentPanels()}, {"check_radio.txt", CheckRadio()}};
  // The other instruments.
  for (auto& form : InstrumentGalleryForms()) forms.push_back(std::move(form));
  return forms;
}

}  // namespace formdraw
