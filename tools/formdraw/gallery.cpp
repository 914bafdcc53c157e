#include "tools/formdraw/gallery.h"

#include <memory>

#include "desktop/controls/bitmap_draw.h"
#include "platform/forms/filer.h"
#include "tools/formdraw/swatches.h"

namespace formdraw {
namespace {

using brindle::TQmxBevel;

// Places specimens in a grid of cells.
class Grid {
 public:
  Grid(pf::TForm* form, int columns, int cell_w, int cell_h)
      : form_(form), columns_(columns), w_(cell_w), h_(cell_h) {}
  template <class T>
  T* Add(const std::string& name, pf::TColor color = pf::clBtnFace) {
    auto* c = new T(form_);
    c->SetName(name);
    c->SetParent(form_);
    const int col = count_ % columns_, row = count_ / columns_;
    c->SetBounds(4 + col * (w_ + 4), 4 + row * (h_ + 4), w_, h_);
    c->SetColor(color);
    ++count_;
    return c;
  }
  void Finish() {
    const int rows = (count_ + columns_ - 1) / columns_;
    form_->SetClientWidth(4 + columns_ * (w_ + 4));
    form_->SetClientHeight(4 + rows * (h_ + 4));
  }

 private:
  pf::TForm* form_;
  int columns_, w_, h_, count_ = 0;
};

std::unique_ptr<pf::TForm> NewForm(const std::string& name) {
  auto form = std::make_unique<pf::TForm>(nullptr);
  form->SetName(name);
  return form;
}

// A 16 x 16 picture: a magenta key background, a blue frame, a red diagonal, a grey
// block and a white dot.
void SampleBitmap(pf::TBitmap* b) {
  b->SetPixelFormat(pf::pf24bit);
  b->SetSize(16, 16);
  pf::TCanvas* c = b->Canvas();
  c->Brush()->SetColor(pf::clFuchsia);
  c->FillRect({0, 0, 16, 16});
  c->Brush()->SetColor(pf::clNavy);
  c->FrameRect({2, 2, 14, 14});
  for (int i = 3; i < 13; ++i) c->SetPixel(i, i, pf::clRed);
  c->Brush()->SetColor(pf::clGray);
  c->FillRect({8, 3, 12, 7});
  c->SetPixel(5, 10, pf::clWhite);
  c->SetPixel(6, 10, pf::clBlack);
}

std::string Bevels() {
  auto form = NewForm("BevelsForm");
  Grid g(form.get(), 6, 44, 32);
  struct Ring {
    brindle::TQmxBevelStyle outer, inner;
    int wo, wi, border;
  };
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
    auto* s = g.Add<TBevelSpecimen>("Ring" + std::to_string(++n));
    TQmxBevel* b = s->Bevel();
    b->SetStyleOuter(r.outer);
    b->SetStyleInner(r.inner);
    b->SetWidthOuter(static_cast<uint8_t>(r.wo));
    b->SetWidthInner(static_cast<uint8_t>(r.wi));
    b->SetBorderWidth(static_cast<uint8_t>(r.border));
    b->SetColor(0, pf::clTeal);
  }
  n = 0;
  for (int style = brindle::lsNone; style <= brindle::lsDoubleLowered; ++style) {
    auto* s = g.Add<TBevelSpecimen>("Standard" + std::to_string(++n));
    s->Bevel()->SetMode(brindle::bmStandard);
    s->Bevel()->SetStandardStyle(static_cast<brindle::TQmxBorderStyle>(style));
  }
  n = 0;
  for (int edge = brindle::etRaisedInner; edge <= brindle::etSunken; ++edge) {
    auto* s = g.Add<TBevelSpecimen>("Edge" + std::to_string(++n), pf::clWhite);
    s->Bevel()->SetMode(brindle::bmEdge);
    s->Bevel()->SetEdgeStyle(static_cast<brindle::TQmxEdgeStyle>(edge));
    if (edge == brindle::etBump) s->Bevel()->SetBorderSides({brindle::fsBottom, brindle::fsLeft});
  }
  auto* windows = g.Add<TBevelSpecimen>("Windows1");
  windows->Bevel()->SetMode(brindle::bmWindows);
  windows->Bevel()->SetBorderInnerWidth(2);
  windows->Bevel()->SetColor(0, pf::clYellow);
  for (int i = 0; i < 2; ++i) {
    auto* s = g.Add<TBevelSpecimen>("Shadow" + std::to_string(i + 1), pf::clWhite);
    s->Bevel()->SetStyleOuter(brindle::bvShadow);
    s->Bevel()->SetWidthOuter(4);
    s->Bevel()->SetWidthInner(static_cast<uint8_t>(1 + i));
    s->Bevel()->SetColor(0, pf::clLime);
    s->Bevel()->SetColor(1, pf::clNavy);
    s->Transparent = i == 1;
  }
  n = 0;
  for (int style = brindle::lsNone; style <= brindle::lsDoubleLowered; ++style) {
    auto* s = g.Add<TBorderSpecimen>("Border" + std::to_string(++n));
    s->BorderStyle = static_cast<brindle::TQmxBorderStyle>(style);
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

std::string Fills() {
  auto form = NewForm("FillsForm");
  Grid g(form.get(), 5, 48, 36);
  int n = 0;
  for (int style = brindle::gstHorizontal; style <= brindle::gstTopRightDiagonal; ++style) {
    auto* s = g.Add<TFillSpecimen>("Gradient" + std::to_string(++n));
    brindle::TQmxFillObject* f = s->Fill();
    f->SetStyle(brindle::sfGradient);
    f->Gradient()->SetStyle(static_cast<brindle::TQmxGradientStyle>(style));
    f->Gradient()->SetColor(n % 2 ? pf::clBlue : pf::clRed);
    f->Gradient()->SetEndColor(n % 3 ? pf::clYellow : pf::clWhite);
    f->Gradient()->SetColorCount(static_cast<uint8_t>(8 + n));
  }
  auto* multi = g.Add<TFillSpecimen>("Multi1");
  multi->Fill()->SetStyle(brindle::sfGradient);
  multi->Fill()->Gradient()->Colors = {pf::clRed, pf::clLime, pf::clBlue};
  multi->Fill()->Gradient()->SetTwoColors(false);
  multi->Fill()->Gradient()->SetStyle(brindle::gstHorizontal);
  n = 0;
  for (pf::TBrushStyle bs : {pf::bsSolid, pf::bsCross, pf::bsDiagCross, pf::bsFDiagonal}) {
    auto* s = g.Add<TFillSpecimen>("Brush" + std::to_string(++n));
    s->Fill()->SetStyle(brindle::sfBrush);
    s->Fill()->Brush()->SetColor(pf::clMaroon);
    s->Fill()->Brush()->SetStyle(bs);
    s->Background = pf::clAqua;
  }
  n = 0;
  for (int mode = brindle::tmNone; mode <= brindle::tmTile; ++mode) {
    auto* s = g.Add<TFillSpecimen>("Bitmap" + std::to_string(++n));
    s->Fill()->SetStyle(brindle::sfBitmap);
    s->Fill()->SetTileMode(static_cast<brindle::TQmxTileMode>(mode));
    SampleBitmap(s->Fill()->Bitmap());
    s->Fill()->SetAlignment(brindle::agCenterRight);
    s->Background = pf::clSilver;
  }
  auto* brush_bitmap = g.Add<TFillSpecimen>("BrushBitmap1");
  brush_bitmap->Fill()->SetStyle(brindle::sfBrushBitmap);
  SampleBitmap(brush_bitmap->Fill()->Bitmap());
  g.Finish();
  return pf::ComponentToText(form.get());
}

std::string Drawing() {
  auto form = NewForm("DrawingForm");
  Grid g(form.get(), 4, 40, 40);
  struct Case {
    uint16_t flags;
    TImageVariant variant;
    pf::TColor key;
  };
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
    auto* s = g.Add<TImageSpecimen>("Image" + std::to_string(++n), static_cast<pf::TColor>(0xF0FBFF));
    SampleBitmap(s->Bitmap());
    s->Flags = c.flags;
    s->Variant = c.variant;
    s->KeyColor = c.key;
  }
  g.Finish();
  return pf::ComponentToText(form.get());
}

std::string Arrows() {
  auto form = NewForm("ArrowsForm");
  Grid g(form.get(), 8, 24, 16);
  int n = 0;
  for (bool enabled : {true, false})
    for (bool down : {true, false})
      for (int size : {2, 3, 4, 6}) {
        auto* s = g.Add<TArrowSpecimen>("Arrow" + std::to_string(++n));
        s->ArrowSize = size;
        s->Down = down;
        s->ArrowEnabled = enabled;
        s->ArrowColor = size == 6 ? pf::clNavy : pf::clBlack;
      }
  g.Finish();
  return pf::ComponentToText(form.get());
}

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
    auto* s = g.Add<TTextSpecimen>("Text" + std::to_string(++n), pf::clWindow);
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

}  // namespace

std::vector<std::pair<std::string, std::string>> GalleryForms() {
  return {{"arrows.txt", Arrows()},
          {"bevels.txt", Bevels()},
          {"drawing.txt", Drawing()},
          {"fills.txt", Fills()},
          {"text.txt", Text()}};
}

}  // namespace formdraw
