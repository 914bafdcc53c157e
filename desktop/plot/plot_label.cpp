/*
 * Draws a caption inside the rectangle its layout gives it, either level or turned by 90 degrees.
 * Margins are kept in characters and turned into pixels against the label's own font each time the
 * label is measured or drawn. Setting another alignment or editing the font calls DoChange. The
 * label owns its font.
 */
#include "desktop/plot/plot_label.h"

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_text_units.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

TgPlotLabel::TgPlotLabel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotLayoutObject(owner, hooks), font_(new pf::TFont()) {
  font_->SetName("Arial");
  font_->SetSize(14);
  font_->SetStyle(pf::TFontStyles{pf::fsBold});
  font_->SetColor(pf::clWhite);
  // Hooked up after the defaults are set, so that setting them does not call DoChange from within
  // the constructor.
  font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { DoChange(); });
  SetHorizontal(true);
}

TgPlotLabel::~TgPlotLabel() {
  // Comes first, while the label is still whole and its font still exists.
  ReportRemoval();
  delete font_;
}

const ClassInfo& TgPlotLabel::StaticClass() {
  using B = TgPlotLabel;
  // The static is initialised on the first call only, so later calls return the same class info.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotLabel")
          .Property("MarginLeft", &B::MarginLeft, &B::SetMarginLeft)
          .Default(0.0)
          .Property("MarginRight", &B::MarginRight, &B::SetMarginRight)
          .Default(0.0)
          .Property("MarginTop", &B::MarginTop, &B::SetMarginTop)
          .Default(0.0)
          .Property("MarginBottom", &B::MarginBottom, &B::SetMarginBottom)
          .Default(0.0)
          .Property("Caption", &B::Caption, &B::SetCaption)
          .Default(std::string())
          .Property("Alignment", &B::Alignment, &B::SetAlignment)
          .Default(gahCenter)
          .Property("Font", &B::Font, &B::SetFont)
          .Build();
  return info;
}

void TgPlotLabel::SetAlignment(TgAlignmentHorizontal value) {
  if (value == alignment_) return;
  alignment_ = value;
  DoChange();
}

// Top and bottom scale with the character height, left and right with its width. Both
// RequiredThickness and Draw call this first, because they read the pixel fields it fills.
void TgPlotLabel::CalcMargins(pf::TCanvas& canvas) {
  const TgPlotCharSize zero = PlotCharSize(canvas, font_);
  top_ = CharsToPixels(zero.height, margin_top_);
  bottom_ = CharsToPixels(zero.height, margin_bottom_);
  left_ = CharsToPixels(zero.width, margin_left_);
  right_ = CharsToPixels(zero.width, margin_right_);
}

// Thickness is measured across the text, so the left and right margins play no part, even when the
// label is turned.
int32_t TgPlotLabel::RequiredThickness(pf::TCanvas& canvas) {
  CalcMargins(canvas);
  // An empty caption has no lines, so it needs only its margins.
  const int32_t text = caption_.empty() ? 0 : MultiLineTextHeight(canvas, caption_);
  return text + top_ + bottom_;
}

void TgPlotLabel::Draw(pf::TCanvas& canvas, pf::TColor) {
  if (!Visible()) return;
  CalcMargins(canvas);
  // A clear brush keeps the text from painting a background box behind it.
  canvas.Brush()->SetStyle(pf::bsClear);
  const TgPlotLayoutRect& d = DrawRect();
  if (IsHorizontal()) {
    pf::TRect r{d.left + left_, d.top + top_, d.right - right_, d.bottom - bottom_};
    uint16_t flags = kTextVCenter;
    if (alignment_ == gahLeft) {
      flags |= kTextLeft;
    } else if (alignment_ == gahRight) {
      flags |= kTextRight;
    } else {
      // Centre is the fallback for whatever is neither left nor right.
      flags |= kTextCenter;
    }
    CanvasDrawText(canvas, caption_, r, flags);
    return;
  }
  // Turned, the text's start lies at the bottom: left alignment means the bottom end.
  const int32_t w = MaxLineTextWidth(canvas, caption_);
  int32_t middle = (d.top + d.bottom) / 2;
  // With bottom 200, a text 80 long and a margin of 10, the middle is 200 - 40 - 10 = 150, so the
  // text spans 110 to 190.
  if (alignment_ == gahLeft) middle = d.bottom - w / 2 - left_;
  if (alignment_ == gahRight) middle = d.top + w / 2 + right_;
  // The margins turn with the text: the top one is now on the left and the bottom one on the
  // right. Top and bottom of the rectangle are both the middle, as the position along the text is
  // already settled.
  const pf::TRect r{d.left + top_, middle, d.right - bottom_, middle};
  pf::TRect bounds;
  DrawRotatedText(canvas, caption_, r, bounds, ira090);
}

}  // namespace brindle
