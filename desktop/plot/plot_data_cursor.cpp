#include "desktop/plot/plot_data_cursor.h"

#include <algorithm>
#include <cmath>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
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
  // A new cursor reads the plot's first channel in its first data view.
  if (auto* plot = dynamic_cast<TgPlotComponent*>(owner)) {
    if (plot->ChannelCount() > 0) channel_name_ = plot->Object(TgPlotKind::kChannel, 0)->Name();
    if (plot->DataViewCount() > 0)
      data_view_ = dynamic_cast<TgPlotDataView*>(plot->Object(TgPlotKind::kDataView, 0));
  }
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

void TgPlotDataCursor::SetChannelName(const std::string& v) {
  if (v == channel_name_) return;
  channel_name_ = v;
  bound_channel_ = nullptr;
  DoChange();
}

TgPlotChannelCustom* TgPlotDataCursor::BoundChannel() {
  if (bound_channel_ == nullptr && !BoundToAll()) {
    if (auto* plot = dynamic_cast<TgPlotComponent*>(Owner()))
      bound_channel_ = dynamic_cast<TgPlotChannelCustom*>(plot->GetChannelByName(channel_name_));
  }
  return bound_channel_;
}

void TgPlotDataCursor::SetVisible(bool value) {
  const bool was = Visible();
  TgPlotManagerObject::SetVisible(value);
  if (value && !was) UpdateChannelValues();
}

void TgPlotDataCursor::ObjectRemoved(TgPlotObject* object) {
  if (object == nullptr) return;
  if (object == bound_channel_) bound_channel_ = nullptr;
  if (object == data_view_) data_view_ = nullptr;
}

void TgPlotDataCursor::ObjectRenamed(TgPlotObject* object) {
  if (object != nullptr && object == bound_channel_) channel_name_ = object->Name();
}

void TgPlotDataCursor::UpdateChannelValues() {
  auto* plot = dynamic_cast<TgPlotComponent*>(Owner());
  if (plot == nullptr) return;
  auto update = [&](TgPlotChannelCustom* channel) {
    auto* x = dynamic_cast<TgPlotAxis*>(plot->GetXAxisByName(channel->XAxisName()));
    auto* y = dynamic_cast<TgPlotAxis*>(plot->GetYAxisByName(channel->YAxisName()));
    UpdateChannelDataCursor(*channel, x, y, PlotCursorTraceOf(*channel), *this);
  };
  if (!BoundToAll()) {
    if (TgPlotChannelCustom* channel = BoundChannel()) update(channel);
    return;
  }
  for (int i = 0; i < plot->ChannelCount(); ++i)
    if (auto* channel = dynamic_cast<TgPlotChannelCustom*>(plot->Object(TgPlotKind::kChannel, i)))
      update(channel);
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
  if (auto* plot = dynamic_cast<TgPlotComponent*>(Owner())) plot->DoDataCursorChange(this);
}

TgPlotCursorTrace PlotCursorTraceOf(const TgPlotChannelCustom& channel) {
  TgPlotCursorTrace trace;
  // Decided as a paint decides it: two points do not yet make a direction.
  if (channel.Count() >= 3) trace.Ascending = channel.GetX(1) >= channel.GetX(0);
  return trace;
}

int32_t TgPlotDataCursor::PointerPixel(double percent, bool horizontal) const {
  if (data_view_ == nullptr) return 0;
  return horizontal ? data_view_->PercentToPixelY(percent) : data_view_->PercentToPixelX(percent);
}

int32_t TgPlotDataCursor::Pointer1PixelPosition() const {
  return PointerPixel(pointer1_position_, Pointer1Horizontal());
}

int32_t TgPlotDataCursor::Pointer2PixelPosition() const {
  return PointerPixel(pointer2_position_, Pointer2Horizontal());
}

TgPlotCursorResult UpdateChannelDataCursor(const TgPlotChannelCustom& channel, TgPlotAxis* x_axis,
                                           TgPlotAxis* y_axis, const TgPlotCursorTrace& trace,
                                           TgPlotDataCursor& cursor) {
  TgPlotCursorResult result;
  if (x_axis == nullptr) {
    result.Values = {kCursorNull, 0, 0};
  } else {
    const int32_t p1 = cursor.Pointer1PixelPosition(), p2 = cursor.Pointer2PixelPosition();
    const double x1 = x_axis->PixelToValue(p1), x2 = x_axis->PixelToValue(p2);
    static const TgPlotPixelValueCache kNoCache;
    const TgPlotCursorChannelValue value =
        CursorChannelValue(channel.List(), trace.Ascending, trace.Digital, trace.Rule,
                           x_axis->Scale(), x1, p1, trace.Cache ? *trace.Cache : kNoCache);
    std::optional<std::pair<double, double>> y_values;
    if (y_axis != nullptr) y_values = std::pair(y_axis->PixelToValue(p1), y_axis->PixelToValue(p2));
    result.Values =
        CursorReportedValues(cursor.Style(), x1, x2, value, x_axis->CursorScaler(), y_values);
  }
  TgPlotCursorFormats formats;
  if (x_axis != nullptr) {
    formats.FormatX = [x_axis](double v) { return x_axis->CursorText(v); };
    formats.PlainX = [x_axis](double v) { return x_axis->CursorPlainText(v); };
  }
  if (y_axis != nullptr) formats.FormatY = [y_axis](double v) { return y_axis->CursorText(v); };
  if (TgPlotObjectOwner* owner = cursor.Owner())
    formats.Translate = [owner](const std::string& word) { return owner->Translate(word); };
  result.Texts = CursorValueTexts(cursor.Style(), result.Values, trace.Digital, formats);
  cursor.SetCursorValues(result.Values.Status, result.Values.Y, result.Values.X);
  cursor.SetHintText(result.Texts.Text);
  return result;
}

}  // namespace brindle
