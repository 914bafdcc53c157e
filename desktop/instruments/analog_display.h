// The analog display: one floating-point value as text with a fixed number of decimals
// and an optional units suffix, on a coloured field with a bevel, or the error text
// instead of the value.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/vcl_component.h"

namespace brindle {

class TgAnalogDisplay : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgAnalogDisplay, TgCustomComponent)
  explicit TgAnalogDisplay(pf::TComponent* owner);
  ~TgAnalogDisplay() override;

  double Value() const { return value_; }
  // Nothing for the value it has. PropertyChangeRequestHook may refuse "Value"; else it
  // is stored, repainted, PropertyChangedHook hears of it and OnChange fires.
  void SetValue(double value);
  // Decimals shown.
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value) { SetIntegerProperty(value, precision_, 0); }
  // Appended to the number unless it is only blanks.
  const std::string& UnitsText() const { return units_text_; }
  void SetUnitsText(const std::string& value) { SetStringProperty(value, units_text_, 0); }
  TgAlignmentHorizontal Alignment() const { return alignment_; }
  void SetAlignment(TgAlignmentHorizontal value) { SetProperty(value, alignment_, 0); }
  // Extra distance from the aligned side.
  int32_t AlignmentMargin() const { return alignment_margin_; }
  void SetAlignmentMargin(int32_t value) { SetIntegerProperty(value, alignment_margin_, 0); }
  // The display's own font (the value is copied into it); its changes repaint the
  // background.
  pf::TFont* DisplayFont() const { return font_; }
  void SetDisplayFont(pf::TFont* value) { font_->Assign(value); }

  // What the display shows now: the error text, or the formatted value and units.
  std::string DisplayText() const;
  // Where the text is drawn.
  pf::TRect TextRect() const;

  pf::TNotifyEvent OnChange;

  void PaintToCanvas(pf::TCanvas& canvas) override;

 private:
  double value_ = 0;
  int32_t precision_ = 1;
  std::string units_text_;
  TgAlignmentHorizontal alignment_ = gahCenter;
  int32_t alignment_margin_ = 5;
  pf::TFont* font_;
};

}  // namespace brindle
