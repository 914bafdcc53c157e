#include "desktop/plot/plot_data_cursor.h"

#include <algorithm>
#include <cmath>

#include "platform/forms/class_builder.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Positions outside 0..100, or not a number, land on the nearer end (NaN on 0).
double ClampPercent(double v) {
  if (!(v >= 0)) return 0;
  return std::min(v, 100.0);
}

}  // namespace

TgPlotDataCursor::TgPlotDataCursor(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotManagerObject(owner, hooks), font_(new pf::TFont()) {
  font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { DoChange(); });
  SetVisible(false);
  DerivePointerGeometry();
}

TgPlotDataCursor::~TgPlotDataCursor() {
  ReportRemoval();
  delete font_;
}

const ClassInfo& TgPlotDataCursor::StaticClass() {
  using B = TgPlotDataCursor;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotDataCursor")
          .Property("ChannelName", &B::ChannelName, &B::SetChannelName)
          .Property("ChannelAllowAll", &B::ChannelAllowAll, &B::SetChannelAllowAll)
          .Default(true)
          .Property("ChannelShowAllInLegend", &B::ChannelShowAllInLegend,
                    &B::SetChannelShowAllInLegend)
          .Default(true)
          .Property("Style", &B::Style, &B::SetStyle)
          .Default(gpcsValueXY)
          .Property("Font", &B::Font, &B::SetFont)
          .Property("Color", &B::Color, &B::SetColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clYellow)
          .Property("UseChannelColor", &B::UseChannelColor, &B::SetUseChannelColor)
          .Default(true)
          .Property("HintShow", &B::HintShow, &B::SetHintShow)
          .Default(true)
          .Property("HintHideOnRelease", &B::HintHideOnRelease, &B::SetHintHideOnRelease)
          .Default(false)
          .Property("HintOrientationSide", &B::HintOrientationSide, &B::SetHintOrientationSide)
          .Default(gosBottomRight)
          .Property("HintPosition", &B::HintPosition, &B::SetHintPosition)
          .Default(50.0)
          .Property("Pointer1Position", &B::Pointer1Position, &B::SetPointer1Position)
          .Default(50.0)
          .Property("Pointer2Position", &B::Pointer2Position, &B::SetPointer2Position)
          .Default(60.0)
          .Property("PointerPenWidth", &B::PointerPenWidth, &B::SetPointerPenWidth)
          .Default(1)
          .Property("MenuUserCanChangeOptions", &B::MenuUserCanChangeOptions,
                    &B::SetMenuUserCanChangeOptions)
          .Default(true)
          .Property("MenuItemVisibleValueXY", &B::MenuItemVisibleValueXY,
                    &B::SetMenuItemVisibleValueXY)
          .Default(true)
          .Property("MenuItemVisibleValueX", &B::MenuItemVisibleValueX,
                    &B::SetMenuItemVisibleValueX)
          .Default(true)
          .Property("MenuItemVisibleValueY", &B::MenuItemVisibleValueY,
                    &B::SetMenuItemVisibleValueY)
          .Default(true)
          .Property("MenuItemVisibleDeltaX", &B::MenuItemVisibleDeltaX,
                    &B::SetMenuItemVisibleDeltaX)
          .Default(true)
          .Property("MenuItemVisibleDeltaY", &B::MenuItemVisibleDeltaY,
                    &B::SetMenuItemVisibleDeltaY)
          .Default(true)
          .Property("MenuItemVisibleInverseDeltaX", &B::MenuItemVisibleInverseDeltaX,
                    &B::SetMenuItemVisibleInverseDeltaX)
          .Default(true)
          .Property("MenuItemCaptionValueXY", &B::MenuItemCaptionValueXY,
                    &B::SetMenuItemCaptionValueXY)
          .Property("MenuItemCaptionValueX", &B::MenuItemCaptionValueX,
                    &B::SetMenuItemCaptionValueX)
          .Property("MenuItemCaptionValueY", &B::MenuItemCaptionValueY,
                    &B::SetMenuItemCaptionValueY)
          .Property("MenuItemCaptionDeltaX", &B::MenuItemCaptionDeltaX,
                    &B::SetMenuItemCaptionDeltaX)
          .Property("MenuItemCaptionDeltaY", &B::MenuItemCaptionDeltaY,
                    &B::SetMenuItemCaptionDeltaY)
          .Property("MenuItemCaptionInverseDeltaX", &B::MenuItemCaptionInverseDeltaX,
                    &B::SetMenuItemCaptionInverseDeltaX)
          .Build();
  return info;
}

void TgPlotDataCursor::SetStyle(TgPlotDataCursorStyle v) {
  if (v == style_) return;
  style_ = v;
  DerivePointerGeometry();
  DoChange();
}

void TgPlotDataCursor::SetColor(pf::TColor v) {
  if (v == color_) return;
  color_ = v;
  DoChange();
}

void TgPlotDataCursor::SetHintOrientationSide(TgOrientationSide v) {
  if (v == hint_orientation_side_) return;
  hint_orientation_side_ = v;
  DoChange();
}

void TgPlotDataCursor::SetPointer1Position(double v) {
  SetDoubleValue(ClampPercent(v), pointer1_position_, &TgPlotObject::DoChange);
}

void TgPlotDataCursor::SetPointer2Position(double v) {
  SetDoubleValue(ClampPercent(v), pointer2_position_, &TgPlotObject::DoChange);
}

bool TgPlotDataCursor::Pointer2Shown() const {
  return style_ == gpcsDeltaX || style_ == gpcsDeltaY || style_ == gpcsInverseDeltaX;
}

void TgPlotDataCursor::SetXYAxesReverse(bool value) {
  TgPlotManagerObject::SetXYAxesReverse(value);
  DerivePointerGeometry();
}

void TgPlotDataCursor::DerivePointerGeometry() {
  // Only Peak-Peak measures along Y; reversed axes turn every line.
  pointer_horizontal_ = (style_ == gpcsDeltaY) != XYAxesReverse();
}

void TgPlotDataCursor::SetCursorValues(uint8_t status, double y, double x) {
  if (status == status_ && y == y_ && x == x_) return;
  status_ = status;
  y_ = y;
  x_ = x;
  if (OnValuesChange) OnValuesChange(this);
}

}  // namespace brindle
