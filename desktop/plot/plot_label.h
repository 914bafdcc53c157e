// A caption stacked beside the data view like the other layout objects. The plot's title
// is its first label; a vertical label reads from bottom to top.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/instrument_types.h"
#include "desktop/plot/plot_object.h"

namespace brindle {

class TgPlotLabel : public TgPlotLayoutObject {
 public:
  KVX_FORMS_CLASS(TgPlotLabel, TgPlotLayoutObject)
  // Horizontal, centred, in Arial 14 pt bold white.
  TgPlotLabel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotLabel() override;

  // Margins in widths (left, right) and heights (top, bottom) of "0" in Font.
  double MarginLeft() const { return margin_left_; }
  void SetMarginLeft(double value) { SetDoubleValue(value, margin_left_, &TgPlotObject::DoChange); }
  double MarginRight() const { return margin_right_; }
  void SetMarginRight(double value) {
    SetDoubleValue(value, margin_right_, &TgPlotObject::DoChange);
  }
  double MarginTop() const { return margin_top_; }
  void SetMarginTop(double value) { SetDoubleValue(value, margin_top_, &TgPlotObject::DoChange); }
  double MarginBottom() const { return margin_bottom_; }
  void SetMarginBottom(double value) {
    SetDoubleValue(value, margin_bottom_, &TgPlotObject::DoChange);
  }
  // Line breaks make several lines.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value) {
    SetStringValue(value, caption_, &TgPlotObject::DoChange);
  }
  TgAlignmentHorizontal Alignment() const { return alignment_; }
  void SetAlignment(TgAlignmentHorizontal value);
  // The label's own font; the setter copies the given one. Its changes notify.
  pf::TFont* Font() const { return font_; }
  void SetFont(pf::TFont* value) { font_->Assign(value); }

  // The caption's height in Font plus the top and bottom margins, either orientation.
  int32_t RequiredThickness(pf::TCanvas& canvas) override;
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;

  // The margins in pixels of the last layout.
  int32_t MarginLeftPixels() const { return left_; }
  int32_t MarginRightPixels() const { return right_; }
  int32_t MarginTopPixels() const { return top_; }
  int32_t MarginBottomPixels() const { return bottom_; }

 private:
  // Selects Font on canvas and turns the margins into pixels.
  void CalcMargins(pf::TCanvas& canvas);

  double margin_left_ = 0;
  double margin_right_ = 0;
  double margin_top_ = 0;
  double margin_bottom_ = 0;
  std::string caption_;
  TgAlignmentHorizontal alignment_ = gahCenter;
  pf::TFont* font_;
  int32_t left_ = 0;
  int32_t right_ = 0;
  int32_t top_ = 0;
  int32_t bottom_ = 0;
};

}  // namespace brindle
