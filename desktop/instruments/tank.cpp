/*
 * Paints the tank in two layers. PaintToCanvas first gets the body from DrawBody, either straight
 * onto the target or through the cached bitmap, and then adds the indicator for the current
 * position. The two share mask_: DrawBody sizes and fills it and the cut-out branch of
 * PaintToCanvas reads it, so the body must have been drawn at the present size and pointer style
 * before the level is. In the cut-out style the body already holds a completely filled window, and
 * the level step only blackens what lies outside the filled band.
 */
#include "desktop/instruments/tank.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/gdi/gdi.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// The cut-out window, in percent of the width and of the height.
constexpr int kWindow[][2] = {{47, 10}, {25, 26}, {25, 41}, {39, 47}, {26, 58},
                              {40, 66}, {29, 78}, {51, 90}, {83, 75}, {64, 61},
                              {75, 55}, {66, 48}, {77, 35}, {65, 25}, {65, 15}};

// Rounds to the nearest pixel: 47 percent of a width of 90 is 42.3, which gives column 42.
int32_t Percent(int32_t size, double percent) {
  return static_cast<int32_t>(pf::Round(size * percent / 100));
}

}  // namespace

TgTank::TgTank(pf::TComponent* owner) : TgPositionComponent(owner), mask_(new pf::TBitmap()) {
  SetWidth(90);
  SetHeight(200);
}

// The tank owns mask_; Mask() only lends the pointer, which ends with the control.
TgTank::~TgTank() { delete mask_; }

// The factors 0.1 and 0.9 match the highest and lowest points of kWindow (10 and 90 percent), so
// the window spans the same rows as the scale. Change them together.
int32_t TgTank::LevelTop() const { return static_cast<int32_t>(pf::Round(Height() * 0.1)); }

int32_t TgTank::LevelBottom() const { return static_cast<int32_t>(pf::Round(Height() * 0.9)); }

int32_t TgTank::LevelRow() const {
  const int32_t top = LevelTop();
  const int32_t bottom = LevelBottom();
  return static_cast<int32_t>(pf::Round(PositionPercent() * (top - bottom) + bottom));
}

void TgTank::DrawBody(pf::TCanvas& canvas) {
  const int32_t w = Width();
  const int32_t h = Height();
  DrawBackGround(canvas, BackGroundColor());
  pf::TPen& pen = *canvas.Pen();
  pf::TBrush& brush = *canvas.Brush();
  pen.SetStyle(pf::psSolid);
  pen.SetWidth(1);
  brush.SetStyle(pf::bsSolid);
  pen.SetColor(tank_color_);
  brush.SetColor(tank_color_);
  canvas.Rectangle(0, 0, w, h);

  // Shading: the tank colour at the centre line blends into the shadow colour at the
  // edges, one column pair at a time.
  const int32_t e = w / 2;
  const int32_t centre = w / 2;
  // At a width of 0 or 1, e is 0 and the blend would divide by zero; the flat rectangle above then
  // remains as the body.
  if (e > 0) {
    const uint32_t tank = pf::ColorToRGB(tank_color_);
    const uint32_t shadow = pf::ColorToRGB(tank_shadow_color_);
    for (int32_t k = 0; k <= e; ++k) {
      uint32_t rgb = 0;
      for (int shift : {0, 8, 16}) {
        // Each colour channel is mixed on its own. At width 90, k = 0 puts the pure tank colour in
        // columns 45 and 46, and k = 45 puts the pure shadow colour in column 0.
        const double blend = static_cast<double>(k) / e * ((shadow >> shift) & 0xFF) +
                             static_cast<double>(e - k) / e * ((tank >> shift) & 0xFF);
        rgb |= static_cast<uint32_t>(pf::Round(blend)) << shift;
      }
      pen.SetColor(static_cast<pf::TColor>(rgb | pf::kPaletteRelative));
      canvas.MoveTo(centre + k + 1, 0);
      canvas.LineTo(centre + k + 1, h);
      canvas.MoveTo(centre - k, 0);
      canvas.LineTo(centre - k, h);
    }
  }

  // Rounded ends: what lies outside a half circle of radius Width / 2 at each end goes
  // back to the background colour, column by column.
  const int32_t r = w / 2;
  pen.SetColor(BackGroundColor());
  std::optional<int32_t> previous_v;
  // Steps this fine move v by less than half a pixel each, so no column is jumped over.
  for (int32_t g = 0; g <= 2 * w; ++g) {
    const double theta = g * 90.0 / (2.0 * w) * std::numbers::pi / 180;
    const int32_t v = static_cast<int32_t>(pf::Round(std::cos(theta) * w / 2));
    const int32_t u = static_cast<int32_t>(pf::Round(std::sin(theta) * w / 2));
    // Neighbouring angles often round to the same column. The first one has the smallest u and so
    // clears the longest strip; the later ones would only redraw part of it.
    if (previous_v == v) continue;
    previous_v = v;
    for (int32_t x : {r + v, r - v}) {
      canvas.MoveTo(x, r - u);
      // A line leaves out its end point, so it has to aim at row -1 to clear row 0 as well.
      canvas.LineTo(x, -1);
      canvas.MoveTo(x, h + u - r);
      canvas.LineTo(x, h);
    }
  }

  if (pointer_style_ == gtpsCutOut1) {
    if (mask_->Width() != w || mask_->Height() != h) mask_->SetSize(w, h);
    std::vector<platform::gdi::Point> window;
    for (const auto& p : kWindow) window.push_back({Percent(w, p[0]), Percent(h, p[1])});
    pen.SetColor(pointer_color_);
    brush.SetColor(pointer_color_);
    canvas.Polygon(window);
    pf::TCanvas& mask = *mask_->Canvas();
    mask.Brush()->SetStyle(pf::bsSolid);
    mask.Brush()->SetColor(pf::clBlack);
    mask.FillRect({0, 0, w, h});
    mask.Pen()->SetStyle(pf::psSolid);
    mask.Pen()->SetColor(pf::clWhite);
    mask.Brush()->SetColor(pf::clWhite);
    // The same points as the coloured window, so mask and window cover the same pixels.
    mask.Polygon(window);
  }
  ClearBackGroundDirty();
}

void TgTank::PaintToCanvas(pf::TCanvas& canvas) {
  if (!CachedBackGround()) {
    DrawBody(canvas);
  } else {
    if (BackGroundDirty()) DrawBody(*GetBackGroundBitmap()->Canvas());
    DrawBackGroundBitmap(canvas);
  }
  const int32_t w = Width();
  const int32_t h = Height();
  const int32_t top = LevelTop();
  const int32_t bottom = LevelBottom();
  const int32_t level = LevelRow();
  if (pointer_style_ == gtpsCutOut1) {
    // Inside the window everything outside the band from the level to the bottom turns
    // black; outside the window nothing changes.
    const pf::TRect all{0, 0, w, h};
    // Example at height 200 and level 100, for column 45: at row 40 the band is white and the mask
    // is white, the inversion makes that black, and the final AND blackens the pixel. At row 170
    // the band is black, which inverts to white, and the pointer colour stays.
    pf::TBitmap band;
    band.SetSize(w, h);
    pf::TCanvas& b = *band.Canvas();
    b.Brush()->SetStyle(pf::bsSolid);
    b.Brush()->SetColor(pf::clWhite);
    b.FillRect(all);
    b.Pen()->SetStyle(pf::psSolid);
    b.Pen()->SetColor(pf::clBlack);
    b.Brush()->SetColor(pf::clBlack);
    b.Rectangle(0, level, w, bottom);
    b.SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcAnd));
    b.CopyRect(all, mask_->Canvas(), all);
    b.SetCopyMode(static_cast<int32_t>(platform::gdi::kNotSrcCopy));
    b.CopyRect(all, &b, all);
    // The target canvas is the caller's, so its copy mode is put back afterwards; band is local
    // and needs no restoring.
    const int32_t mode = canvas.CopyMode();
    canvas.SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcAnd));
    canvas.CopyRect(all, &b, all);
    canvas.SetCopyMode(mode);
    return;
  }
  const pf::TRect bar{static_cast<int32_t>(pf::Round(w * 0.4)), top,
                      static_cast<int32_t>(pf::Round(w * 0.6)), bottom};
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetWidth(1);
  canvas.Pen()->SetColor(pf::clBlack);
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(pf::clBlack);
  canvas.Rectangle(bar);
  canvas.Pen()->SetColor(pf::clWhite);
  canvas.Polyline({{bar.right, bar.top}, {bar.right, bar.bottom}, {bar.left, bar.bottom}});
  canvas.Pen()->SetStyle(pf::psClear);
  canvas.Brush()->SetColor(pointer_color_);
  // Starting one column in keeps the black left edge visible, and the clear pen keeps an outline
  // from being drawn round the fill.
  canvas.Rectangle(bar.left + 1, level, bar.right, bar.bottom);
  canvas.Pen()->SetStyle(pf::psSolid);
}

const ClassInfo& TgTank::StaticClass() {
  using B = TgTank;
  // The defaults of the four tank properties repeat the field initialisers in the header; change
  // both together, or the declared default no longer matches a new tank.
  static const ClassInfo& info =
      ClassBuilder<B>("TgTank")
          .Property("TankColor", &B::TankColor, &B::SetTankColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clSilver)
          .Property("TankShadowColor", &B::TankShadowColor, &B::SetTankShadowColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clGray)
          .Property("PointerStyle", &B::PointerStyle, &B::SetPointerStyle)
          .Default(gtpsCutOut1)
          .Property("PointerColor", &B::PointerColor, &B::SetPointerColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBlue)
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBtnFace)
          .Build();
  return info;
}

}  // namespace brindle
