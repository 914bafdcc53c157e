// The tank: a level shown as a vertical cylindrical tank with a shaded body, rounded ends
// and a level indicator, a bar down the middle or a jagged window cut into the body. It
// takes no input of its own.
//
// The body, its ends and the coloured window are drawn into the cached background (and
// the window into a mask of the control's size) only when the background is dirty; a
// level change copies the cache and draws the indicator alone.
#pragma once

#include "desktop/instruments/position_component.h"

namespace brindle {

enum TgTankPointerStyle { gtpsBar, gtpsCutOut1 };
KVX_FORMS_ENUM(TgTankPointerStyle, gtpsBar, gtpsCutOut1)

class TgTank : public TgPositionComponent {
 public:
  KVX_FORMS_CLASS(TgTank, TgPositionComponent)
  explicit TgTank(pf::TComponent* owner);
  ~TgTank() override;

  // Body colour at the centre line and at the edges.
  pf::TColor TankColor() const { return tank_color_; }
  void SetTankColor(pf::TColor value) { SetColorProperty(value, tank_color_, 1); }
  pf::TColor TankShadowColor() const { return tank_shadow_color_; }
  void SetTankShadowColor(pf::TColor value) { SetColorProperty(value, tank_shadow_color_, 1); }
  TgTankPointerStyle PointerStyle() const { return pointer_style_; }
  void SetPointerStyle(TgTankPointerStyle value) { SetProperty(value, pointer_style_, 1); }
  // The filled part of the indicator.
  pf::TColor PointerColor() const { return pointer_color_; }
  void SetPointerColor(pf::TColor value) { SetColorProperty(value, pointer_color_, 1); }

  // The rows of the indicator: the top (full) and bottom (empty) lines and the level
  // line for the current position.
  int32_t LevelTop() const;
  int32_t LevelBottom() const;
  int32_t LevelRow() const;
  // The cut-out window: white inside, black outside; made with the background at the
  // control's size (a new size makes the background dirty, so the next paint resizes it:
  // a size read from a form is not trusted with an allocation before anything paints).
  pf::TBitmap* Mask() const { return mask_; }

  void PaintToCanvas(pf::TCanvas& canvas) override;

 private:
  // The body, its ends and the window into canvas (and the window into the mask).
  void DrawBody(pf::TCanvas& canvas);

  pf::TColor tank_color_ = pf::clSilver;
  pf::TColor tank_shadow_color_ = pf::clGray;
  TgTankPointerStyle pointer_style_ = gtpsCutOut1;
  pf::TColor pointer_color_ = pf::clBlue;
  pf::TBitmap* mask_;
};

}  // namespace brindle
