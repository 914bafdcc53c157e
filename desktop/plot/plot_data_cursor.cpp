/*
 * Lets a user place one or two pointer lines in a data view and shows what the bound channel, or
 * all channels, read there. Positions are kept as percents of the view and turned into pixels when
 * lines are drawn or values read. Drawing refreshes the reading, draws the lines and records their
 * grab areas, then places the hint from those areas; mouse presses are tested against the
 * rectangles of the last draw. UpdateChannelDataCursor computes a channel's reading and writes
 * status, values and hint text back into the cursor.
 */
#include "desktop/plot/plot_data_cursor.h"

#include <algorithm>
#include <cmath>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/controls.h"
#include "platform/forms/menus.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Positions outside 0..100, or not a number, land on the nearer end (NaN on 0).
double ClampPercent(double v) {
  // The negated comparison also catches NaN, for which v >= 0 is false; testing v < 0 would let it
  // through.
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
  // Dropping the pointer makes the next BoundChannel call look the new name up.
  bound_channel_ = nullptr;
  DoChange();
}

// The lookup is lazy and only a hit is kept, so a name whose channel doesn't exist yet is tried
// again on the next call. Bound to all channels, no lookup takes place and the result stays null
// after SetChannelName.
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
  // Both pointers refer to objects the cursor doesn't delete, and would dangle. channel_name_ is
  // kept, so a later channel of that name binds again.
  if (object == bound_channel_) bound_channel_ = nullptr;
  if (object == data_view_) data_view_ = nullptr;
}

void TgPlotDataCursor::ObjectRenamed(TgPlotObject* object) {
  // The stored name follows the bound channel, so that a later lookup still finds it.
  if (object != nullptr && object == bound_channel_) channel_name_ = object->Name();
}

// Selecting another channel while the cursor is selected moves the cursor to that channel and
// keeps the cursor selected. Selecting the channel it already reads changes nothing, and selecting
// anything else ends the cursor's own selection.
void TgPlotDataCursor::ObjectSelected(TgPlotObject* object) {
  if (object == nullptr || object == this || !object->UserSelected()) return;
  if (auto* channel = dynamic_cast<TgPlotChannelCustom*>(object)) {
    if (channel == BoundChannel()) return;
    if (UserSelected()) {
      SetChannelName(channel->Name());
      return;
    }
  }
  SetUserSelected(false);
}

void TgPlotDataCursor::GotFocus() {
  TgPlotManagerObject::GotFocus();
  // ObjectSelected ignores the cursor's own channel, so selecting it here doesn't take the
  // selection away from the cursor.
  if (TgPlotChannelCustom* channel = BoundChannel()) channel->SetUserSelected(true);
}

// Channels that answer through UpdateChannelDataCursor write to the same status, X, Y and hint
// text. Bound to all channels, the cursor is therefore left with the reading of the last one to
// answer.
void TgPlotDataCursor::UpdateChannelValues() {
  auto* plot = dynamic_cast<TgPlotComponent*>(Owner());
  if (plot == nullptr) return;
  auto update = [&](TgPlotChannelCustom* channel) { channel->UpdateDataCursor(*this); };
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
  // Line direction depends on the style, so it must be right before DoChange announces the new
  // state.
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
  // The base call comes first because DerivePointerGeometry reads the reversal it sets.
  TgPlotManagerObject::SetXYAxesReverse(value);
  DerivePointerGeometry();
}

// The inequality works as an exclusive or: gpcsDeltaY gives horizontal lines on normal axes and
// vertical ones on reversed axes, while gpcsValueXY gives vertical and then horizontal ones.
void TgPlotDataCursor::DerivePointerGeometry() {
  // Only Peak-Peak measures along Y; reversed axes turn every line.
  pointer_horizontal_ = (style_ == gpcsDeltaY) != XYAxesReverse();
}

void TgPlotDataCursor::SetCursorValues(uint8_t status, double y, double x) {
  // A visible cursor refreshes its reading while drawing, so without this test plain repaints
  // would raise the change events. Infinity equals itself and stays quiet.
  if (status == status_ && y == y_ && x == x_) return;
  status_ = status;
  y_ = y;
  x_ = x;
  if (OnValuesChange) OnValuesChange(this);
  if (auto* plot = dynamic_cast<TgPlotComponent*>(Owner())) plot->DoDataCursorChange(this);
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

void TgPlotDataCursor::DrawPointer(pf::TCanvas& canvas, bool shown, bool horizontal, double percent,
                                   bool dragged, pf::TRect& grab) {
  if (!shown) {
    grab = pf::TRect{};
    return;
  }
  const TgPlotLayoutRect& v = data_view_->DrawRect();
  canvas.Pen()->SetWidth(dragged ? 0 : pointer_pen_width_);
  if (horizontal) {
    const int32_t y = data_view_->PercentToPixelY(percent);
    canvas.MoveTo(v.left, y);
    canvas.LineTo(v.right, y);
    // The area reaches from 5 before the line to 6 after it, so halving the sum of its edges with
    // integer division gives the line back: y 100 yields 95 and 106, and 201 / 2 = 100. DrawHint
    // relies on this.
    grab = pf::TRect{v.left, y - 5, v.right, y + 6};
  } else {
    const int32_t x = data_view_->PercentToPixelX(percent);
    canvas.MoveTo(x, v.top);
    canvas.LineTo(x, v.bottom);
    grab = pf::TRect{x - 5, v.top, x + 6, v.bottom};
  }
}

void TgPlotDataCursor::Draw(pf::TCanvas& canvas, pf::TColor) {
  if (data_view_ == nullptr || !Visible()) return;
  // The reading comes first because it sets the hint text, and the pointers come before the hint
  // because DrawHint positions itself from grab1_ and grab2_.
  UpdateChannelValues();
  TgPlotChannelCustom* channel = BoundChannel();
  const bool channel_colored = use_channel_color_ && channel != nullptr;
  const pf::TColor color = channel_colored ? channel->Color() : color_;
  canvas.Pen()->SetColor(color);
  canvas.Pen()->SetStyle(pf::psSolid);
  DrawPointer(canvas, Pointer1Shown(), Pointer1Horizontal(), pointer1_position_,
              drag_ == TDrag::Pointer1, grab1_);
  DrawPointer(canvas, Pointer2Shown(), Pointer2Horizontal(), pointer2_position_,
              drag_ == TDrag::Pointer2, grab2_);
  const bool pointer_dragged = drag_ == TDrag::Pointer1 || drag_ == TDrag::Pointer2;
  // Bound to all channels there is no single reading to show, so no hint. With
  // hint_hide_on_release_ set, it appears only while a pointer is dragged.
  if (hint_show_ && !BoundToAll() && (!hint_hide_on_release_ || pointer_dragged)) {
    DrawHint(canvas, color, channel_colored);
  } else {
    // Not drawn, so nothing to press on.
    hint_rect_ = pf::TRect{};
  }
}

void TgPlotDataCursor::DrawHint(pf::TCanvas& canvas, pf::TColor line_color, bool channel_colored) {
  auto* plot = dynamic_cast<TgPlotComponent*>(Owner());
  std::string text = BoundChannel() != nullptr ? hint_text_
                     : Owner() != nullptr      ? Owner()->Translate("No Channel")
                                               : std::string("No Channel");
  if (plot != nullptr) plot->DoDataCursorCustomizeHint(this, text);
  canvas.Font()->Assign(font_);
  const int32_t tw = canvas.TextWidth(text), th = canvas.TextHeight(text);
  const int32_t aw = canvas.TextWidth("A");
  const int32_t w = tw + aw, h = th + aw / 2;
  const bool delta = Pointer2Shown();
  const TgPlotLayoutRect& v = data_view_->DrawRect();
  const pf::TRect& g = Pointer1Shown() ? grab1_ : grab2_;
  pf::TRect r;
  if (!HintSlidesHorizontally()) {
    const int32_t c = (g.left + g.right) / 2;
    // Where the box would cross the right edge it flips to the other side of the line, and the
    // choice is stored, so it outlasts this draw. The left edge is tested second and wins if
    // neither side has room. With the line at 380, text 60, A 8 and a right edge of 400, 380 + 5 +
    // 68 = 453 forces gosTopLeft.
    if (c + 5 + tw + aw > v.right) hint_orientation_side_ = gosTopLeft;
    if (c - 5 - tw - aw < v.left) hint_orientation_side_ = gosBottomRight;
    const int32_t at = data_view_->PercentToPixelY(hint_position_);
    if (delta) {
      // A quarter of the sum of the four edges is the midpoint between the lines: for lines at 100
      // and 200, (95 + 106 + 195 + 206) / 4 = 150.
      const int32_t d = (grab1_.left + grab1_.right + grab2_.left + grab2_.right) / 4;
      r = pf::TRect{d - w / 2, at - h / 2, d + w / 2, at + h / 2};
    } else if (hint_orientation_side_ == gosBottomRight) {
      r = pf::TRect{c + 5, at - h / 2, c + tw + aw + 5, at + h / 2};
    } else {
      r = pf::TRect{c - tw - aw - 5, at - h / 2, c - 5, at + h / 2};
    }
  } else {
    const int32_t c = (g.top + g.bottom) / 2;
    if (c + aw + th > v.bottom) hint_orientation_side_ = gosTopLeft;
    if (c - aw - th < v.top) hint_orientation_side_ = gosBottomRight;
    const int32_t at = data_view_->PercentToPixelX(hint_position_);
    if (delta) {
      const int32_t d = (grab1_.top + grab1_.bottom + grab2_.top + grab2_.bottom) / 4;
      r = pf::TRect{at - w / 2, d - h / 2, at + w / 2, d + h / 2};
    } else if (hint_orientation_side_ == gosBottomRight) {
      r = pf::TRect{at - w / 2, c + 5, at + w / 2, c + h + 5};
    } else {
      r = pf::TRect{at - w / 2, c - h - 5, at + w / 2, c - 5};
    }
  }
  // Shifted, not shrunk, into the data view.
  auto shift = [&](int32_t dx, int32_t dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  // The right edge is corrected after the left, and the bottom after the top, so a box larger than
  // the view overhangs on the left and top: 0 to 120 in a view of 0 to 100 ends at -20 to 100.
  if (r.left < v.left) shift(v.left - r.left, 0);
  if (r.right > v.right) shift(v.right - r.right, 0);
  if (r.top < v.top) shift(0, v.top - r.top);
  if (r.bottom > v.bottom) shift(0, v.bottom - r.bottom);
  hint_rect_ = r;

  // The dotted line joining the two pointers is drawn before the box, so the box's fill covers its
  // middle part. A selected hint has a clear brush and leaves it visible.
  if (delta) {
    canvas.Pen()->SetStyle(pf::psDot);
    canvas.Pen()->SetColor(line_color);
    canvas.Pen()->SetWidth(1);
    canvas.Brush()->SetStyle(pf::bsClear);
    if (!HintSlidesHorizontally()) {
      const int32_t y = (r.top + r.bottom) / 2;
      canvas.MoveTo((grab1_.left + grab1_.right) / 2, y);
      canvas.LineTo((grab2_.left + grab2_.right) / 2, y);
    } else {
      const int32_t x = (r.left + r.right) / 2;
      canvas.MoveTo(x, (grab1_.top + grab1_.bottom) / 2);
      canvas.LineTo(x, (grab2_.top + grab2_.bottom) / 2);
    }
  }
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetWidth(1);
  canvas.Pen()->SetColor(channel_colored ? line_color : pf::clBlack);
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(pf::clInfoBk);
  canvas.Font()->SetColor(pf::clInfoText);
  if (UserSelected()) {
    canvas.Font()->SetColor(pf::clWhite);
    canvas.Pen()->SetColor(pf::clWhite);
    canvas.Brush()->SetStyle(pf::bsClear);
  }
  canvas.Rectangle(r);
  pf::TRect text_rect = r;
  CanvasDrawText(canvas, text, text_rect, kTextCenter | kTextVCenter | kTextSingleLine);
  if (UserSelected())
    canvas.DrawFocusRect(pf::TRect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2});
}

// Tests the areas left by the last draw. A hint that hides on release is no target, since it is on
// screen only during a pointer drag.
bool TgPlotDataCursor::HitTest(const TgPlotMouseRecord& mouse) {
  if (data_view_ == nullptr) return false;
  const pf::TPoint p{mouse.x, mouse.y};
  if (Pointer1Shown() && pf::PtInRect(grab1_, p)) return true;
  if (Pointer2Shown() && pf::PtInRect(grab2_, p)) return true;
  return !hint_hide_on_release_ && pf::PtInRect(hint_rect_, p);
}

void TgPlotDataCursor::MouseDown(const TgPlotMouseRecord& mouse) {
  down_x_ = mouse.x;
  down_y_ = mouse.y;
  if (data_view_ == nullptr) return;
  const pf::TPoint p{mouse.x, mouse.y};
  double percent;
  // The hint is tested first, so it wins where it covers a line. Draw empties hint_rect_ when it
  // leaves the hint out.
  if (pf::PtInRect(hint_rect_, p)) {
    drag_ = TDrag::Hint;
    percent = hint_position_;
  } else if (Pointer1Shown() && pf::PtInRect(grab1_, p)) {
    drag_ = TDrag::Pointer1;
    percent = pointer1_position_;
  } else if (Pointer2Shown() && pf::PtInRect(grab2_, p)) {
    drag_ = TDrag::Pointer2;
    percent = pointer2_position_;
  } else {
    return;
  }
  if (drag_ != TDrag::Hint) UpdateChannelValues();
  // The pixel of the dragged item at the press; MouseMoveDown adds the mouse's travel to it, so
  // the item keeps its distance from the mouse. A line at 200 pressed at 203 and moved to 213 goes
  // to 213 + 200 - 203 = 210.
  drag_pixel_x_ = data_view_->PercentToPixelX(percent);
  drag_pixel_y_ = data_view_->PercentToPixelY(percent);
  DoChange();
}

// A mouse dragged out of the view leaves the item at the edge, since the result is clamped to 0 to
// 100.
double TgPlotDataCursor::PercentAt(bool along_y, int32_t pixel) const {
  return ClampPercent(along_y ? data_view_->PixelYToPercent(pixel)
                              : data_view_->PixelXToPercent(pixel));
}

void TgPlotDataCursor::MouseMoveDown(const TgPlotMouseRecord& mouse) {
  if (data_view_ == nullptr || drag_ == TDrag::None) return;
  // Pointers move across their line, the hint along its sliding direction.
  const bool along_y = drag_ == TDrag::Hint       ? !HintSlidesHorizontally()
                       : drag_ == TDrag::Pointer1 ? Pointer1Horizontal()
                                                  : Pointer2Horizontal();
  const double percent = along_y ? PercentAt(true, mouse.y + drag_pixel_y_ - down_y_)
                                 : PercentAt(false, mouse.x + drag_pixel_x_ - down_x_);
  if (drag_ == TDrag::Hint) hint_position_ = percent;
  if (drag_ == TDrag::Pointer1) pointer1_position_ = percent;
  if (drag_ == TDrag::Pointer2) pointer2_position_ = percent;
  // The position fields are set directly above, and the pointer pixels are derived from them, so
  // the refresh has to follow.
  UpdateChannelValues();
  DoChange();
}

void TgPlotDataCursor::MouseUp(const TgPlotMouseRecord& mouse) {
  // The drag ends before the change is announced, so a redraw already treats the pointer as
  // released and can hide the hint. A click counts only if the button comes up over the cursor.
  drag_ = TDrag::None;
  DoChange();
  if (MouseIsDown() && HitTest(mouse)) {
    if (auto* plot = dynamic_cast<TgPlotComponent*>(Owner())) plot->DoClickEvent(this);
  }
}

pf::TCursor TgPlotDataCursor::GetMouseCursor(pf::TPoint) { return pf::crHandPoint; }

void TgPlotDataCursor::KeyDown(uint16_t& key, pf::TShiftState shift) {
  if (data_view_ == nullptr) return;
  constexpr uint16_t kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38,
                     kRight = 39, kDown = 40;
  // The percent one pixel is worth along x and along y.
  const double step_x =
      std::fabs(data_view_->PixelXToPercent(101) - data_view_->PixelXToPercent(100));
  // The absolute value removes the direction of the pixel mapping, so the signs in the key cases
  // alone decide which way an item moves.
  const double step_y =
      std::fabs(data_view_->PixelYToPercent(101) - data_view_->PixelYToPercent(100));
  const bool ctrl = shift.Contains(pf::ssCtrl);
  auto along = [&](bool horizontal) { return horizontal ? step_y : step_x; };
  // The cases below work on whichever pointer this refers to: pointer 1 with Ctrl, otherwise
  // pointer 2, which moves only in the two-pointer styles.
  double& pointer = ctrl ? pointer1_position_ : pointer2_position_;
  const bool shown = ctrl || Pointer2Shown();
  const bool horizontal = ctrl ? Pointer1Horizontal() : Pointer2Horizontal();
  switch (key) {
    case kPageUp:
      if (shown) pointer += 5 * along(horizontal);
      break;
    case kPageDown:
      if (shown) pointer -= 5 * along(horizontal);
      break;
    case kEnd:
      if (shown) pointer = 100;
      break;
    case kHome:
      if (shown) pointer = 0;
      break;
    case kLeft:
    case kRight: {
      const double d = key == kLeft ? -step_x : step_x;
      // Left and Right act only on what can move sideways: a vertical pointer, or with Ctrl a hint
      // that slides horizontally.
      if (ctrl && HintSlidesHorizontally() && hint_show_) hint_position_ += d;
      if (shown && !horizontal) pointer += d;
      break;
    }
    case kUp:
    case kDown: {
      const double d = key == kDown ? -step_y : step_y;
      if (ctrl && !HintSlidesHorizontally() && hint_show_) hint_position_ += d;
      if (shown && horizontal) pointer += d;
      break;
    }
    default:
      return;
  }
  // The cases add steps without a bound, so positions are brought back into range here: 99 plus
  // 2.5 ends at 100.
  hint_position_ = ClampPercent(hint_position_);
  pointer1_position_ = ClampPercent(pointer1_position_);
  pointer2_position_ = ClampPercent(pointer2_position_);
  DoChange();
}

void TgPlotDataCursor::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  TgPlotManagerObject::BuildPopupMenu(popup_menu);
  auto* plot = dynamic_cast<TgPlotComponent*>(Owner());
  auto add = [&](pf::TMenuItem* parent, const std::string& caption, bool checked,
                 std::function<void()> chosen) {
    auto* item = new pf::TMenuItem(popup_menu);
    item->SetCaption(caption);
    item->SetChecked(checked);
    // The callback is captured by value because the click comes after this function has returned.
    // Submenu headings pass null and get no handler.
    if (chosen) item->OnClick = pf::TNotifyEvent([chosen](pf::TObject*) { chosen(); });
    parent->Add(item);
    return item;
  };
  pf::TMenuItem* root = popup_menu->Items();

  pf::TMenuItem* channels = add(root, Translate("Channel"), false, nullptr);
  if (channel_allow_all_) {
    add(channels, Translate(kAllChannels), BoundToAll(), [this, plot] {
      SetChannelName(kAllChannels);
      if (plot == nullptr) return;
      for (int i = 0; i < plot->ChannelCount(); ++i)
        plot->Object(TgPlotKind::kChannel, i)->SetUserSelected(false);
    });
  }
  for (int i = 0; plot != nullptr && i < plot->ChannelCount(); ++i) {
    auto* channel = dynamic_cast<TgPlotChannelCustom*>(plot->Object(TgPlotKind::kChannel, i));
    if (channel == nullptr || !channel->Visible()) continue;
    std::string caption = channel->TitleText();
    std::erase_if(caption, [](char c) { return c == '\r' || c == '\n'; });
    add(channels, caption, channel->Name() == channel_name_, [this, channel] {
      // The name is set first, so that ObjectSelected, if it hears of the selection, finds this
      // channel already bound.
      SetChannelName(channel->Name());
      channel->SetUserSelected(true);
    });
  }

  pf::TMenuItem* styles = add(root, Translate("Style"), false, nullptr);
  // The style's number indexes menu_item_caption_ and menu_item_visible_, so the order of the
  // enumerators and of those arrays must match.
  for (int s = gpcsValueXY; s <= gpcsInverseDeltaX; ++s) {
    const auto style = static_cast<TgPlotDataCursorStyle>(s);
    pf::TMenuItem* item = add(styles, Translate(menu_item_caption_[s]), style_ == style,
                              [this, style] { SetStyle(style); });
    item->SetVisible(menu_item_visible_[s]);
  }

  if (menu_user_can_change_options_) {
    pf::TMenuItem* options = add(root, Translate("Options"), false, nullptr);
    add(options, Translate("Use Channel Color"), use_channel_color_,
        [this] { SetUseChannelColor(!use_channel_color_); });
    add(options, Translate("Hide Hint On Release"), hint_hide_on_release_,
        [this] { SetHintHideOnRelease(!hint_hide_on_release_); });
  }

  pf::TMenuItem* flip = add(root, Translate("Flip Alignment"), false, [this] {
    SetHintOrientationSide(hint_orientation_side_ == gosBottomRight ? gosTopLeft : gosBottomRight);
  });
  // Flipping needs a single-pointer style, as the two-pointer hint sits between the lines, and a
  // hint to flip, which a cursor on all channels doesn't draw.
  const bool single = style_ == gpcsValueXY || style_ == gpcsValueX || style_ == gpcsValueY;
  flip->SetEnabled(single && !pf::SameText(channel_name_, kAllChannels));
  AddEditMenuItem(popup_menu);
}

// Runs the whole chain for one channel: pointer pixels to X values, to the channel's Y, to the
// reported values, to texts. The cursor gets status, values and hint text; the caller gets the
// same result to keep.
TgPlotCursorResult UpdateChannelDataCursor(const TgPlotChannelCustom& channel, TgPlotAxis* x_axis,
                                           TgPlotAxis* y_axis, const TgPlotCursorTrace& trace,
                                           TgPlotDataCursor& cursor) {
  TgPlotCursorResult result;
  if (x_axis == nullptr) {
    // The formats stay without FormatX here as well, so the text becomes the missing X axis
    // message.
    result.Values = {kCursorNull, 0, 0};
  } else {
    const int32_t p1 = cursor.Pointer1PixelPosition(), p2 = cursor.Pointer2PixelPosition();
    const double x1 = x_axis->PixelToValue(p1), x2 = x_axis->PixelToValue(p2);
    static const TgPlotPixelValueCache kNoCache;
    const TgPlotCursorChannelValue value =
        CursorChannelValue(channel.List(), trace.Ascending, trace.Digital, trace.Rule,
                           x_axis->Scale(), x1, p1, trace.Cache ? *trace.Cache : kNoCache);
    std::optional<std::pair<double, double>> y_values;
    // The same pixels are read along both axes, though a pointer line has meaning on only one:
    // gpcsDeltaY reports from the Y pair alone, the other styles never use it.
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
  // OnValuesChange fires inside this call, before the hint text is stored.
  cursor.SetCursorValues(result.Values.Status, result.Values.Y, result.Values.X);
  cursor.SetHintText(result.Texts.Text);
  return result;
}

}  // namespace brindle
