// TQmxBevel: the frame of the library's panels, edits and graphic controls, in four
// modes: two styled rings with a solid border between them (custom), a standard border
// style, a system edge on chosen sides, or the sunken Windows border. Extent is the frame
// width; it is computed on every change and is 0 until the first one.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/controls/draw_utils.h"
#include "desktop/controls/graphics_types.h"
#include "desktop/controls/object.h"

namespace brindle {

class TQmxBevel : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxBevel, TQmxObject)
  TQmxBevel();

  void Assign(const TPersistent* source) override;
  void DoChange() override;
  std::string GetDisplayText() const override;

  TQmxBevelStyle StyleInner() const { return style_inner_; }
  void SetStyleInner(TQmxBevelStyle s);
  TQmxBevelStyle StyleOuter() const { return style_outer_; }
  void SetStyleOuter(TQmxBevelStyle s);
  uint8_t WidthInner() const { return width_inner_; }
  void SetWidthInner(uint8_t w) { SetAndNotify(width_inner_, std::min<uint8_t>(w, 50)); }
  uint8_t WidthOuter() const { return width_outer_; }
  void SetWidthOuter(uint8_t w) { SetAndNotify(width_outer_, std::min<uint8_t>(w, 50)); }
  // Index 0 BorderColor, 1 LightColor, 2 ShadowColor.
  TColor Color(int index) const { return colors_[index]; }
  void SetColor(int index, TColor c) { SetAndNotify(colors_[index], c); }
  TQmxFrameSides BorderSides() const { return border_sides_; }
  void SetBorderSides(TQmxFrameSides s) { SetAndNotify(border_sides_, s); }
  uint8_t BorderWidth() const { return border_width_; }
  void SetBorderWidth(uint8_t w) { SetAndNotify(border_width_, w); }
  uint8_t BorderInnerWidth() const { return border_inner_width_; }
  void SetBorderInnerWidth(uint8_t w) { SetAndNotify(border_inner_width_, w); }
  TQmxEdgeStyle EdgeStyle() const { return edge_style_; }
  void SetEdgeStyle(TQmxEdgeStyle e) { SetAndNotify(edge_style_, e); }
  TQmxBevelMode Mode() const { return mode_; }
  void SetMode(TQmxBevelMode m) { SetAndNotify(mode_, m); }
  TQmxBorderStyle StandardStyle() const { return standard_style_; }
  // Reports a change only in standard mode.
  void SetStandardStyle(TQmxBorderStyle s);

  int32_t Extent() const { return extent_; }
  int32_t ExtentRightBottom() const { return extent_right_bottom_; }
  bool OwnerSuppliesBorder = false;

  int32_t BevelWidth() const;
  // Paints the frame into rect; returns the rectangle inside it.
  TRect PaintBevel(TCanvas* canvas, const TRect& rect, bool transparent);

 private:
  TQmxBevelStyle style_inner_ = bvNone;
  TQmxBevelStyle style_outer_ = bvNone;
  uint8_t width_inner_ = 1;
  uint8_t width_outer_ = 1;
  TColor colors_[3] = {platform::forms::clBtnFace, platform::forms::clBtnHighlight,
                       platform::forms::clBtnShadow};
  TQmxFrameSides border_sides_{fsBottom, fsLeft, fsRight, fsTop};
  uint8_t border_width_ = 0;
  uint8_t border_inner_width_ = 0;
  TQmxEdgeStyle edge_style_ = etEtched;
  TQmxBevelMode mode_ = bmCustom;
  TQmxBorderStyle standard_style_ = lsSingleLowered;
  int32_t extent_ = 0;
  int32_t extent_right_bottom_ = 0;
};

// The rectangle left for content inside the bevel.
TRect BevelClientRect(const TQmxBevel& bevel, const TRect& rect);

}  // namespace brindle
