#include "desktop/instruments/analog_display.h"

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/format.h"
#include "platform/forms/reach.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

TgAnalogDisplay::TgAnalogDisplay(pf::TComponent* owner)
    : TgCustomComponent(owner), font_(new pf::TFont()) {
  font_->SetStyle(pf::TFontStyles{pf::fsBold});
  font_->SetColor(pf::clAqua);
  font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { BackGroundChange(); });
  SetBackGroundColor(pf::clBlack);
  SetBorderStyle(gbsLowered);
  SetWidth(80);
  SetHeight(21);
}

TgAnalogDisplay::~TgAnalogDisplay() { delete font_; }

void TgAnalogDisplay::SetValue(double value) {
  if (value == value_) return;
  if (PropertyChangeRequestHook) {
    bool allow = true;
    PropertyChangeRequestHook(this, "Value", allow);
    if (!allow) return;
  }
  value_ = value;
  InvalidateChange();
  if (PropertyChangedHook) PropertyChangedHook(this, "Value");
  if (OnChange) OnChange(this);
}

std::string TgAnalogDisplay::DisplayText() const {
  if (ErrorActive()) return ErrorText();
  const std::string number =
      pf::Trim(pf::Format("%." + std::to_string(precision_) + "f", {value_}));
  if (pf::Trim(units_text_).empty()) return number;
  return number + units_text_;
}

pf::TRect TgAnalogDisplay::TextRect() const {
  pf::TRect r{2, 2, Width() - 2, BorderStyle() == gbsLowered ? Height() - 4 : Height() - 2};
  if (alignment_ == gahLeft) r.left = pf::ReachSum(alignment_margin_, 2);
  if (alignment_ == gahRight) r.right = pf::ReachSum(Width(), -int64_t{alignment_margin_}, -2);
  return r;
}

void TgAnalogDisplay::PaintToCanvas(pf::TCanvas& canvas) {
  const bool error = ErrorActive();
  canvas.SetFont(error ? ErrorFont() : font_);
  DrawBackGround(canvas, error ? ErrorBackGroundColor() : BackGroundColor());
  pf::TRect r = TextRect();
  uint16_t flags = kTextSingleLine | kTextVCenter;
  if (alignment_ == gahCenter) flags |= kTextCenter;
  if (alignment_ == gahLeft) flags |= kTextLeft;
  if (alignment_ == gahRight) flags |= kTextRight;
  canvas.Brush()->SetStyle(pf::bsClear);
  CanvasDrawText(canvas, DisplayText(), r, flags);
}

const ClassInfo& TgAnalogDisplay::StaticClass() {
  using B = TgAnalogDisplay;
  static const ClassInfo& info =
      ClassBuilder<B>("TgAnalogDisplay")
          .Property("Value", &B::Value, &B::SetValue)
          .Property("Precision", &B::Precision, &B::SetPrecision)
          .Default(1)
          .Property("UnitsText", &B::UnitsText, &B::SetUnitsText)
          .Property("Alignment", &B::Alignment, &B::SetAlignment)
          .Default(gahCenter)
          .Property("AlignmentMargin", &B::AlignmentMargin, &B::SetAlignmentMargin)
          .Default(5)
          .Property("Font", &B::DisplayFont, &B::SetDisplayFont)
          .Property("OnChange", &B::OnChange)
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBlack)
          .Property("BorderStyle", &B::BorderStyle, &B::SetBorderStyle)
          .Default(gbsLowered)
          .Property("ErrorActive", &B::ErrorActive, &B::SetErrorActive)
          .Default(false)
          .Property("ErrorText", &B::ErrorText, &B::SetErrorText)
          .Default(std::string("Error"))
          .Property("ErrorFont", &B::ErrorFont, &B::SetErrorFont)
          .Property("ErrorBackGroundColor", &B::ErrorBackGroundColor, &B::SetErrorBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBlack)
          .Build();
  return info;
}

}  // namespace brindle
