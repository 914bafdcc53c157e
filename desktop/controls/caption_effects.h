// How the library's controls lay out and decorate text and glyphs: the 3D caption
// (TQmx3DCaption), the caption with rotation and position (TQmxFxCaption), the placement
// of text and glyph (TQmxGlyphTextLayout) and of a button's drop-down arrow
// (TQmxButtonLayout), and the button styles with the reader of older style names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "desktop/controls/graphics_types.h"
#include "desktop/controls/object.h"
#include "platform/forms/colors.h"
#include "platform/forms/filer.h"

namespace brindle {

using platform::forms::TColor;

enum TQmxDisabledStyle { dsAuto, dsStandard, ds3d, dsNone };
KVX_FORMS_ENUM(TQmxDisabledStyle, dsAuto, dsStandard, ds3d, dsNone)

enum TQmxThreeDOrientation { toBottomLeft, toBottomRight, toTopLeft, toTopRight };
KVX_FORMS_ENUM(TQmxThreeDOrientation, toBottomLeft, toBottomRight, toTopLeft, toTopRight)

enum TQmxThreeDStyle { tdNone, tdSunken, tdRaised, tdSunkenShadow, tdRaisedShadow,
                       tdPColorSunken, tdPColorRaised, tdShadow, tdOutline, tdExtrude,
                       tdExtrudeEnh };
KVX_FORMS_ENUM(TQmxThreeDStyle, tdNone, tdSunken, tdRaised, tdSunkenShadow, tdRaisedShadow,
               tdPColorSunken, tdPColorRaised, tdShadow, tdOutline, tdExtrude, tdExtrudeEnh)

enum TQmxTextArrange { taLeft, taLeftTop, taRight, taRightTop, taTop, taTopLeft, taBottom,
                       taBottomLeft };
KVX_FORMS_ENUM(TQmxTextArrange, taLeft, taLeftTop, taRight, taRightTop, taTop, taTopLeft,
               taBottom, taBottomLeft)

enum TQmxArrowPosition { apRightText, apLeftText, apRightGlyph, apLeftGlyph };
KVX_FORMS_ENUM(TQmxArrowPosition, apRightText, apLeftText, apRightGlyph, apLeftGlyph)

enum TQmxUserButtonStyle { ubsWin31, ubsWin40, ubsZelvar, ubsZelvarFlat, ubsFlat,
                           ubsFlatUnColored, ubsNavigator, ubsExplorer, ubsExplorerColored,
                           ubsIntegrated, ubsCombo, ubsOffice, ubsOfficeTransp, ubsWin40Ext };
KVX_FORMS_ENUM(TQmxUserButtonStyle, ubsWin31, ubsWin40, ubsZelvar, ubsZelvarFlat, ubsFlat,
               ubsFlatUnColored, ubsNavigator, ubsExplorer, ubsExplorerColored, ubsIntegrated,
               ubsCombo, ubsOffice, ubsOfficeTransp, ubsWin40Ext)

class TQmx3DCaption : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmx3DCaption, TQmxObject)
  TQmx3DCaption() = default;

  TQmxDisabledStyle DisabledStyle() const { return disabled_style_; }
  void SetDisabledStyle(TQmxDisabledStyle s) { SetAndNotify(disabled_style_, s); }
  // index 0 light, 1 shadow.
  uint8_t Depth(int which) const { return depths_[which]; }
  void SetDepth(int which, uint8_t d) { SetAndNotify(depths_[which], d); }
  TColor Color(int which) const { return colors_[which]; }
  void SetColor(int which, TColor c) { SetAndNotify(colors_[which], c); }
  TQmxThreeDOrientation Orientation() const { return orientation_; }
  void SetOrientation(TQmxThreeDOrientation o) { SetAndNotify(orientation_, o); }
  TQmxThreeDStyle Style() const { return style_; }
  void SetStyle(TQmxThreeDStyle s) { SetAndNotify(style_, s); }
  int32_t Tracing() const { return tracing_; }
  void SetTracing(int32_t t) { SetAndNotify(tracing_, t); }

  // Copies everything but Orientation.
  void Assign(const TPersistent* source) override;
  std::string GetDisplayText() const override;

 protected:
  void CopyFrom(const TQmx3DCaption& other);

 private:
  TQmxDisabledStyle disabled_style_ = dsAuto;
  uint8_t depths_[2] = {1, 1};
  TColor colors_[2] = {platform::forms::clBtnHighlight, platform::forms::clBtnShadow};
  TQmxThreeDOrientation orientation_ = toTopLeft;
  TQmxThreeDStyle style_ = tdNone;
  int32_t tracing_ = 0;
};

class TQmxFxCaption : public TQmx3DCaption {
 public:
  KVX_FORMS_CLASS(TQmxFxCaption, TQmx3DCaption)
  TQmxFxCaption() = default;

  // 0 to 360; 360 is stored as 0.
  uint16_t Angle() const { return angle_; }
  void SetAngle(int32_t angle);
  // index 0 PosX, 1 PosY.
  uint16_t Pos(int which) const { return pos_[which]; }
  void SetPosition(int which, uint16_t v) { SetAndNotify(pos_[which], v); }
  // Both, without a notification.
  void SetPos(uint16_t x, uint16_t y);

  void Assign(const TPersistent* source) override;
  // The inherited text, with " rot: <angle>°" inside the braces when rotated.
  std::string GetDisplayText() const override;

 private:
  uint16_t angle_ = 0;
  uint16_t pos_[2] = {0, 0};
};

class TQmxGlyphTextLayout : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxGlyphTextLayout, TQmxObject)
  TQmxGlyphTextLayout() = default;

  TQmxAlignment Alignment() const { return alignment_; }
  void SetAlignment(TQmxAlignment a) { SetAndNotify(alignment_, a); }
  TQmxTextArrange AlignText2Glyph() const { return arrange_; }
  void SetAlignText2Glyph(TQmxTextArrange a) { SetAndNotify(arrange_, a); }
  // index 0 OffsetX, 1 OffsetY.
  int32_t Offset(int which) const { return offsets_[which]; }
  void SetOffset(int which, int32_t v) { SetAndNotify(offsets_[which], v); }
  int32_t Spacing() const { return spacing_; }
  void SetSpacing(int32_t s) { SetAndNotify(spacing_, s); }

  void Assign(const TPersistent* source) override;

 protected:
  TQmxAlignment alignment_ = agTopLeft;

 private:
  TQmxTextArrange arrange_ = taRight;
  int32_t offsets_[2] = {0, 0};
  int32_t spacing_ = 2;
};

class TQmxButtonLayout : public TQmxGlyphTextLayout {
 public:
  KVX_FORMS_CLASS(TQmxButtonLayout, TQmxGlyphTextLayout)
  TQmxButtonLayout() { alignment_ = agCenter; }

  bool Arrow() const { return arrow_; }
  void SetArrow(bool on) { SetAndNotify(arrow_, on); }
  TColor ArrowColor() const { return arrow_color_; }
  void SetArrowColor(TColor c) { SetAndNotify(arrow_color_, c); }
  int32_t ArrowIndent() const { return arrow_indent_; }
  void SetArrowIndent(int32_t v) { SetAndNotify(arrow_indent_, v); }
  TQmxArrowPosition ArrowPosition() const { return arrow_position_; }
  void SetArrowPosition(TQmxArrowPosition p) { SetAndNotify(arrow_position_, p); }
  // 2 to 10.
  uint8_t ArrowSize() const { return arrow_size_; }
  void SetArrowSize(uint8_t s) { SetAndNotify(arrow_size_, std::clamp<uint8_t>(s, 2, 10)); }

  void Assign(const TPersistent* source) override;

 private:
  bool arrow_ = false;
  TColor arrow_color_ = 0;
  int32_t arrow_indent_ = 3;
  TQmxArrowPosition arrow_position_ = apRightText;
  uint8_t arrow_size_ = 3;
};

// Reads a button style identifier, taking the names earlier versions wrote:
// "ubsWinXP", "ubsWinXPCombo" and "ubsWinXPTool" give ubsWin40, ubsCombo and ubsExplorer
// with *themed set. An identifier that names no style leaves both values as they were.
void ReadUserButtonStyle(platform::forms::TReader& reader, TQmxUserButtonStyle* style,
                         bool* themed);
// Styles whose hot states are drawn with the down face.
bool IsHotDownStyle(TQmxUserButtonStyle style);
// On the low seven bits of a stored style byte: 3 for ubsWin31; 2 for the Windows-like
// styles; 1 for the others.
int ButtonStyleClass(uint8_t style);

}  // namespace brindle
