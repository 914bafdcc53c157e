/*
 * Builds the panel, handles changes to its title text and paints it in layers: background, then
 * title, then the engraved line. The title and its line go straight onto the target canvas, not
 * into the cached background bitmap, so a new title needs no redraw of that bitmap. Setters store
 * values and request a repaint; the positions are worked out afresh from the margins and the
 * font's height at each paint.
 */
#include "desktop/instruments/panel.h"

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/reach.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

TgPanel::TgPanel(pf::TComponent* owner) : TgCustomComponent(owner), title_font_(new pf::TFont()) {
  pf::TControlStyle style = ControlStyle();
  style.Include(pf::csAcceptsControls);
  SetControlStyle(style);
  SetBorderStyle(gbsRaised);
  SetBounds(Left(), Top(), 150, 150);
  title_font_->SetStyle(pf::TFontStyles{pf::fsBold});
  title_font_->SetColor(pf::clTeal);
  // Attached after the style and colour are set, so those two assignments do not call back into a
  // panel still under construction. SetTitleFont assigns into this same font object, which keeps
  // the handler in place.
  title_font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { BackGroundChange(); });
}

TgPanel::~TgPanel() { delete title_font_; }

// An unchanged text returns before either hook runs. The request hook can veto through its bool,
// which starts as true; the changed hook runs last, so it already reads the new text from
// TitleText.
void TgPanel::SetTitleText(const std::string& value) {
  if (value == title_text_) return;
  if (PropertyChangeRequestHook) {
    bool allow = true;
    PropertyChangeRequestHook(this, "TitleText", allow);
    if (!allow) return;
  }
  title_text_ = value;
  InvalidateChange();
  if (PropertyChangedHook) PropertyChangedHook(this, "TitleText");
}

void TgPanel::PaintToCanvas(pf::TCanvas& canvas) {
  if (CachedBackGround()) {
    if (BackGroundDirty()) DrawBackGround(*GetBackGroundBitmap()->Canvas(), BackGroundColor());
    DrawBackGroundBitmap(canvas);
  } else {
    DrawBackGround(canvas, BackGroundColor());
  }
  canvas.Font()->Assign(title_font_);
  canvas.Brush()->SetStyle(pf::bsClear);
  // Measured after the title font is assigned, since the height depends on it. Using a fixed
  // letter keeps the line in the same place even for an empty title.
  const int32_t h = canvas.TextHeight("A");
  // The margin is widened to 64 bits before negation because the lowest int32_t has no positive
  // counterpart. With width 150 and margin 5 the title spans 5 to 145.
  pf::TRect title{pf::HoldToReach(title_margin_left_), pf::HoldToReach(title_margin_top_),
                  pf::ReachSum(Width(), -int64_t{title_margin_left_}),
                  pf::ReachSum(title_margin_top_, h)};
  uint16_t flags = kTextSingleLine | kTextVCenter;
  switch (title_alignment_) {
    case gahCenter:
      flags |= kTextCenter;
      break;
    case gahRight:
      flags |= kTextRight;
      break;
    default:
      flags |= kTextLeft;
      break;
  }
  // Trimmed for drawing only; the stored title keeps its blanks.
  const std::string text = pf::Trim(title_text_);
  if (!text.empty()) CanvasDrawText(canvas, text, title, flags);
  if (!show_title_bevel_) return;
  // With both top margins at their defaults and a text height of 13, y is 5 + 13 + 1 = 19: the
  // shadow line lies at 19 and the highlight at 20, which gives the engraved look.
  const int32_t y = pf::ReachSum(title_margin_top_, h, title_bevel_margin_top_);
  const int32_t ends = pf::HoldToReach(title_bevel_margin_ends_);
  const int32_t far_end = pf::ReachSum(Width(), -int64_t{title_bevel_margin_ends_});
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetWidth(1);
  canvas.Pen()->SetColor(pf::clBtnShadow);
  DrawLine(canvas, ends, y, far_end, y);
  canvas.Pen()->SetColor(pf::clBtnHighlight);
  DrawLine(canvas, ends, y + 1, far_end, y + 1);
}

const ClassInfo& TgPanel::StaticClass() {
  using B = TgPanel;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPanel")
          .Property("TitleText", &B::TitleText, &B::SetTitleText)
          .Default(std::string("Title"))
          .Property("TitleFont", &B::TitleFont, &B::SetTitleFont)
          .Property("TitleAlignment", &B::TitleAlignment, &B::SetTitleAlignment)
          .Default(gahLeft)
          .Property("TitleMarginLeft", &B::TitleMarginLeft, &B::SetTitleMarginLeft)
          .Default(5)
          .Property("TitleMarginTop", &B::TitleMarginTop, &B::SetTitleMarginTop)
          .Default(5)
          .Property("TitleBevelMarginTop", &B::TitleBevelMarginTop, &B::SetTitleBevelMarginTop)
          .Default(1)
          .Property("TitleBevelMarginEnds", &B::TitleBevelMarginEnds, &B::SetTitleBevelMarginEnds)
          .Default(5)
          .Property("ShowTitleBevel", &B::ShowTitleBevel, &B::SetShowTitleBevel)
          .Default(true)
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBtnFace)
          .Property("BorderStyle", &B::BorderStyle, &B::SetBorderStyle)
          .Default(gbsRaised)
          // Read straight into the title after the published properties: no hooks, no
          // repaint.
          .Extra("TitleText_2", &B::title_text_)
          .Build();
  return info;
}

}  // namespace brindle
