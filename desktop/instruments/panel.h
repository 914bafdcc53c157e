// A container panel with a bevel frame and a one-line title, optionally underlined by an
// engraved line. Unlike the other instruments it accepts child controls.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/instrument_types.h"
#include "desktop/instruments/vcl_component.h"

namespace brindle {

class TgPanel : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPanel, TgCustomComponent)
  explicit TgPanel(pf::TComponent* owner);
  ~TgPanel() override;

  const std::string& TitleText() const { return title_text_; }
  // Asks PropertyChangeRequestHook first; a refused change leaves the title as it was.
  void SetTitleText(const std::string& value);
  pf::TFont* TitleFont() const { return title_font_; }
  void SetTitleFont(pf::TFont* value) { title_font_->Assign(value); }
  TgAlignmentHorizontal TitleAlignment() const { return title_alignment_; }
  void SetTitleAlignment(TgAlignmentHorizontal value) { SetProperty(value, title_alignment_, 0); }
  // Used on both sides of the title.
  int32_t TitleMarginLeft() const { return title_margin_left_; }
  void SetTitleMarginLeft(int32_t value) { SetIntegerProperty(value, title_margin_left_, 0); }
  int32_t TitleMarginTop() const { return title_margin_top_; }
  void SetTitleMarginTop(int32_t value) { SetIntegerProperty(value, title_margin_top_, 0); }
  // The gap between the title and the line.
  int32_t TitleBevelMarginTop() const { return title_bevel_margin_top_; }
  void SetTitleBevelMarginTop(int32_t value) {
    SetIntegerProperty(value, title_bevel_margin_top_, 0);
  }
  // How far the line's ends stay from the panel's sides.
  int32_t TitleBevelMarginEnds() const { return title_bevel_margin_ends_; }
  void SetTitleBevelMarginEnds(int32_t value) {
    SetIntegerProperty(value, title_bevel_margin_ends_, 0);
  }
  bool ShowTitleBevel() const { return show_title_bevel_; }
  void SetShowTitleBevel(bool value) { SetBooleanProperty(value, show_title_bevel_, 0); }

  void PaintToCanvas(pf::TCanvas& canvas) override;

 private:
  std::string title_text_ = "Title";
  pf::TFont* title_font_;
  TgAlignmentHorizontal title_alignment_ = gahLeft;
  int32_t title_margin_left_ = 5;
  int32_t title_margin_top_ = 5;
  int32_t title_bevel_margin_top_ = 1;
  int32_t title_bevel_margin_ends_ = 5;
  bool show_title_bevel_ = true;
};

}  // namespace brindle
