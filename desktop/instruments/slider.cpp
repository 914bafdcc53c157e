/*
 * Implements a slider that shows a position as a pointer on a track beside a tick scale, and lets
 * mouse, keys and wheel change it. Layout works out the track and pointer rectangles; painting
 * uses them and hands the track's geometry to the scale, and a paging mouse press tests against
 * them. TravelLength is shared by drawing and by the conversion from pixels to positions, so the
 * pointer and the cursor agree. Input handlers change the position under a guard that marks the
 * change as the user's, and report the end of an action separately. StaticClass and
 * DefineProperties at the end describe what a form stores.
 */
#include "desktop/instruments/slider.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/forms/format.h"
#include "platform/forms/reach.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Virtual keys the slider answers.
constexpr uint16_t kVkPageUp = 33;
constexpr uint16_t kVkPageDown = 34;
constexpr uint16_t kVkEnd = 35;
constexpr uint16_t kVkHome = 36;
// The four arrow codes run from 37 to 40 without a gap, and gWantSpecialKey tests them as a range.
constexpr uint16_t kVkLeft = 37;
constexpr uint16_t kVkUp = 38;
constexpr uint16_t kVkRight = 39;
constexpr uint16_t kVkDown = 40;

// Wheel steps closer than this are dropped: one notch of a fast wheel sends several.
constexpr double kWheelGapMs = 30;

// Sets UserChanging for the life of the guard, so that the position component tells the
// user's changes from the program's; cleared on every way out.
class UserChange {
 public:
  explicit UserChange(TgPositionComponent& c) : c_(c) { c_.SetUserChanging(true); }
  // Clears the flag rather than restoring an earlier value, so guards must not be nested: the
  // inner one would end the outer one's effect.
  ~UserChange() { c_.SetUserChanging(false); }

 private:
  TgPositionComponent& c_;
};

// Sets only the pen's colour, which stays set afterwards. Width and style are those PaintToCanvas
// chose.
void Line(pf::TCanvas& canvas, pf::TColor color, std::vector<platform::gdi::Point> points) {
  canvas.Pen()->SetColor(color);
  canvas.Polyline(points);
}

}  // namespace

// The size suits the vertical orientation a new slider has. The tab stop set here has to agree
// with the default of true given in StaticClass.
TgSlider::TgSlider(pf::TComponent* owner) : TgScaleComponent(owner) {
  SetWidth(70);
  SetHeight(200);
  SetTabStop(true);
  CreateBackGroundPicture();
}

// Turns the slider by exchanging width and height with the top left corner kept: 70 by 200 becomes
// 200 by 70. During loading the bounds are left alone, because a swap would disturb the size the
// form supplies.
void TgSlider::SetOrientation(TgOrientation value) {
  if (value == orientation_) return;
  orientation_ = value;
  if (!IsLoading()) SetBounds(Left(), Top(), Height(), Width());
  BackGroundChange();
}

void TgSlider::SetPointerStyle(TgSliderPointerStyle value) {
  SetProperty(value, pointer_style_, 1);
}

// Returns how many pixels the pointer can move: the control's length less the pointer's own
// length, both end margins and both insets. At 200 high, with pointer height 10, margin 5 and an
// inset of 2, that is 200 - 10 - 10 - 4 = 176. The sizes are widened to 64 bits before being
// negated or doubled, so extreme settings don't overflow there. The result can be zero or negative
// in a small control; code that divides by it checks first.
int32_t TgSlider::TravelLength() const {
  const int32_t extent = orientation_ == goVertical ? Height() : Width();
  return pf::ReachSum(extent, -int64_t{pointer_height_}, -2 * int64_t{ends_margin_},
                      -2 * PointerInset());
}

// Gives the pointer's distance from the bottom of a vertical track or the left of a horizontal
// one. With 176 pixels of travel, a quarter of the range gives 44, or 176 - 44 = 132 when
// reversed.
int32_t TgSlider::PointerOffset() const {
  const int32_t length = TravelLength();
  const int32_t s = static_cast<int32_t>(pf::Round(length * PositionPercent()));
  return reverse_scale_ ? length - s : s;
}

// Recomputes the track, the pointer and the centring offset from the current settings, so it may
// be called whenever fresh rectangles are needed, not just when painting. The rectangles are first
// placed at the control's edge, then the free room is measured, and last both are moved together.
// The canvas is used for measuring the label and is left with the label font selected.
void TgSlider::Layout(pf::TCanvas& canvas) {
  const int32_t t = TrackOffset();
  const int32_t i = PointerInset();
  // The track is as thick as the pointer is wide, plus the inset on both sides.
  const int32_t w = pf::ReachSum(2 * i, pointer_width_);
  const int32_t o = PointerOverhang();
  const int32_t ph = pf::HoldToReach(pointer_height_);
  const int32_t em = pf::HoldToReach(ends_margin_);
  const int32_t width = Width();
  const int32_t height = Height();
  const bool vertical = orientation_ == goVertical;
  const bool top_left = orientation_tick_marks_ == gosTopLeft;
  pf::TRect& tr = track_rect_;
  // The track starts at the edge away from the ticks, which leaves the rest of the control for the
  // scale: ticks on the right put it t + 2 from the left edge, ticks on the left put it t + 2 from
  // the right edge.
  if (vertical) {
    tr = top_left ? pf::TRect{width - t - w - 2, em, width - t - 2, height - em}
                  : pf::TRect{t + 2, em, t + w + 2, height - em};
  } else {
    tr = top_left ? pf::TRect{em, height - w - t - 2, width - em, height - t - 2}
                  : pf::TRect{em, t + 2, width - em, t + w + 2};
  }
  const int32_t s = PointerOffset();
  if (vertical) {
    // The LED pointer lies inside the track by the inset; the other styles reach beyond it by the
    // overhang on both sides.
    const int32_t across = pointer_style_ == gspsLed ? -i : o;
    // Measured from the bottom up, so that larger values are higher. With height 200, margin 5,
    // inset 2 and pointer height 10, the pointer spans 183 to 193 at offset 0 and 7 to 17 at the
    // full travel of 176, which is the inset away from the track's end both times.
    pointer_rect_ = {tr.left - across, tr.bottom - i - s - ph, tr.right + across,
                     tr.bottom - i - s};
  } else {
    const int32_t across = pointer_style_ == gspsLed ? -i : o;
    pointer_rect_ = {tr.left + i + s, tr.top - across, tr.left + i + s + ph, tr.bottom + across};
  }

  auto_center_offset_ = 0;
  if (auto_center_) {
    const TgScaleObject& scale = Scale();
    // How far the scale reaches from the track, across the direction of travel. It stays 0 when
    // neither labels nor major ticks are shown.
    int32_t depth = 0;
    if (scale.ShowTickLabels()) {
      // The font has to be selected before the text is measured below.
      canvas.SetFont(scale.TickLabelFont());
      // Two decimals give "%.2f", so a maximum of 100 is measured as "100.00". The label of the
      // maximum stands for the scale's depth.
      const std::string pattern = "%." + std::to_string(GetTickLabelDecimals()) + "f";
      const std::string label = pf::Trim(pf::Format(pattern, {PositionMax()}));
      depth = pf::ReachSum(scale.TickMargin(), scale.TickMajorLength(), scale.TickLabelMargin(),
                           vertical ? canvas.TextWidth(label) : canvas.TextHeight(label));
    } else if (scale.ShowTicksMajor()) {
      depth = pf::ReachSum(scale.TickMargin(), scale.TickMajorLength());
    }
    // Half of the room left once track, scale and overhang are taken from the control's size. A
    // width of 70 with a track from 2 to 21, a depth of 30 and no overhang gives (70 + 2 - 30 -
    // 21) / 2 = 10. The result is negative when they need more than there is.
    auto_center_offset_ = vertical ? pf::ReachSum(width, tr.left, -depth, -tr.right, -o) / 2
                                   : pf::ReachSum(height, tr.top, -depth, -tr.bottom, -o) / 2;
  }

  // OffsetX counts for a vertical slider and OffsetY for a horizontal one, so the shift is across
  // the travel and never along it.
  const int32_t shift = pf::ReachSum(vertical ? OffsetX() : OffsetY(), auto_center_offset_);
  // A positive shift moves the track towards the side with the ticks, whichever side that is.
  const int32_t signed_shift = top_left ? -shift : shift;
  const int32_t dx = vertical ? signed_shift : 0;
  const int32_t dy = vertical ? 0 : signed_shift;
  // Both rectangles move by the same amount; otherwise the pointer would leave its track and
  // paging presses would be tested in the wrong place.
  track_rect_ = platform::gdi::Offset(track_rect_, dx, dy);
  pointer_rect_ = platform::gdi::Offset(pointer_rect_, dx, dy);
}

// Turns a coordinate along the travel into the position that would bring the pointer's centre
// there. At height 200, margin 5, inset 2 and pointer height 10, the centre starts 12 from the end
// and travels 176, so pixel 100 gives (188 - 100) / 176 = 0.5, the middle of the range.
double TgSlider::PixelToPosition(int32_t pixel) const {
  const int32_t length = TravelLength();
  // Avoids dividing by zero or a negative length when there is no room to move.
  if (length <= 0) return PositionMin();
  const double zero =
      pf::HoldToReach(ends_margin_) + PointerInset() + pf::HoldToReach(pointer_height_) / 2.0;
  double distance;
  if (orientation_ == goHorizontal)
    distance = reverse_scale_ ? (Width() - zero) - pixel : pixel - zero;
  else
    distance = reverse_scale_ ? pixel - zero : (Height() - zero) - pixel;
  // Pixels beyond either end of the travel count as that end, so a cursor dragged outside the
  // control gives the minimum or maximum.
  const double d = std::clamp(distance / length, 0.0, 1.0);
  return PositionMin() + (PositionMax() - PositionMin()) * d;
}

// Copies range, orientation and pixel span into the scale. It reads track_rect_, so Layout must
// have run first.
void TgSlider::PlaceScale() {
  TgScaleObject& scale = Scale();
  // Placing the scale is part of painting: it must not ask for another paint.
  const pf::TNotifyEvent on_change = scale.OnChange;
  // The setters below send notices when a value changes, so the handler is taken out for their
  // duration and put back at the end. An early return added in between would leave the scale
  // without its handler.
  scale.OnChange = {};
  const pf::TRect& tr = track_rect_;
  const int32_t i = PointerInset();
  const int32_t half = pf::HoldToReach(pointer_height_) / 2;
  const bool top_left = orientation_tick_marks_ == gosTopLeft;
  scale.SetMax(PositionMax());
  scale.SetMin(PositionMin());
  scale.SetHorizontal(orientation_ == goHorizontal);
  scale.SetTicksTopLeft(top_left);
  scale.SetReverseScale(reverse_scale_);
  if (orientation_ == goVertical) {
    // The scale runs between the pointer's centres at both ends, not between the track's ends.
    // With the track from 5 to 195, inset 2 and half height 5, the minimum is at 187 and the
    // maximum at 12. The extra 1 is there because the rectangle's bottom lies just past its last
    // row.
    scale.SetStartPixel(tr.bottom - i - half - 1);
    scale.SetStopPixel(tr.top + i + half);
    // The ticks begin from the track edge that faces them.
    scale.SetBaseLine(top_left ? tr.left : tr.right);
  } else {
    scale.SetStartPixel(tr.left + i + half);
    scale.SetStopPixel(tr.right - i - half);
    scale.SetBaseLine(top_left ? tr.top : tr.bottom);
  }
  scale.OnChange = on_change;
}

// The order matters: Layout supplies the rectangles the later steps read, PlaceScale needs the
// track already placed, and the pointer is drawn after track and scale so that it lies on top.
void TgSlider::PaintToCanvas(pf::TCanvas& canvas) {
  Layout(canvas);
  DrawBackGround(canvas, BackGroundColor());
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetWidth(1);
  canvas.Brush()->SetStyle(pf::bsSolid);
  DrawTrack(canvas);
  PlaceScale();
  Scale().DrawScale(canvas);
  // The scale was drawn with the same pen and brush, so their styles are set again for the
  // pointer.
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Brush()->SetStyle(pf::bsSolid);
  DrawPointer(canvas);
  if (show_focus_rect_ && HasFocus()) {
    canvas.Pen()->SetColor(BackGroundColor());
    canvas.Brush()->SetColor(BackGroundColor());
    DrawFocusRectangle(canvas, ClientRect());
  }
}

// A box is filled and framed with dark edges at the top and left and light ones at the bottom and
// right, so that it looks sunken. The other styles draw lines along the centre, shortened by the
// inset at both ends.
void TgSlider::DrawTrack(pf::TCanvas& canvas) {
  const pf::TRect& r = track_rect_;
  if (track_style_ == gstsBox) {
    canvas.Brush()->SetColor(track_color_);
    canvas.FillRect(r);
    Line(canvas, pf::clBtnShadow, {{r.right, r.top}, {r.left, r.top}, {r.left, r.bottom}});
    // The inner edge is black on a white background and the shadow colour on others.
    Line(canvas, BackGroundColor() == pf::clWhite ? pf::clBlack : pf::clBtnShadow,
         {{r.right - 1, r.top + 1}, {r.left + 1, r.top + 1}, {r.left + 1, r.bottom - 1}});
    Line(canvas, pf::clBtnHighlight,
         {{r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}});
    Line(canvas, pf::clSilver,
         {{r.right - 2, r.top + 2}, {r.right - 2, r.bottom - 2}, {r.left, r.bottom - 2}});
    return;
  }
  const int32_t i = PointerInset();
  const bool horizontal = orientation_ == goHorizontal;
  const int32_t mid = horizontal ? (r.top + r.bottom) / 2 : (r.left + r.right) / 2;
  // One line along the centre line at mid + d.
  const auto along = [&](int32_t d, pf::TColor color) {
    if (horizontal)
      Line(canvas, color, {{r.left + i, mid + d}, {r.right - i, mid + d}});
    else
      Line(canvas, color, {{mid + d, r.top + i}, {mid + d, r.bottom - i}});
  };
  if (track_style_ == gstsLine) {
    along(0, track_color_);
    return;
  }
  // The bevel is four lines wide, two of each colour at -2 to 1 around the centre. Lowered puts
  // the shadow first, above or left; the remaining style swaps the two.
  const bool lowered = track_style_ == gstsBevelLowered;
  const pf::TColor first = lowered ? pf::clBtnShadow : pf::clBtnHighlight;
  const pf::TColor second = lowered ? pf::clBtnHighlight : pf::clBtnShadow;
  along(-2, first);
  along(-1, first);
  along(0, second);
  along(1, second);
}

void TgSlider::DrawPointer(pf::TCanvas& canvas) {
  const int32_t l = pointer_rect_.left, t = pointer_rect_.top;
  const int32_t r = pointer_rect_.right, b = pointer_rect_.bottom;
  // The LED also lights while a key is held. The other styles react to dragging alone, which is
  // why they don't use the indicator colour chosen here.
  const bool active = dragging_ || (pointer_style_ == gspsLed && key_held_);
  const pf::TColor indicator = active ? indicator_active_color_ : indicator_inactive_color_;
  const bool vertical = orientation_ == goVertical;
  const bool top_left = orientation_tick_marks_ == gosTopLeft;
  pf::TPen& pen = *canvas.Pen();
  pf::TBrush& brush = *canvas.Brush();
  // White edges on the top and left, black on the right and bottom.
  const auto bar_edges = [&] {
    Line(canvas, pf::clWhite, {{l, b}, {l, t}, {r, t}});
    Line(canvas, pf::clBlack, {{r, t}, {r, b}, {l, b}});
  };
  switch (pointer_style_) {
    case gspsLed:
      pen.SetColor(pf::clBtnFace);
      brush.SetColor(pf::clBtnFace);
      canvas.Rectangle(l, t, r, b);
      pen.SetColor(indicator);
      brush.SetColor(indicator);
      canvas.Rectangle(l + 1, t + 1, r - 2, b - 2);
      Line(canvas, pf::clGray, {{l + 1, b - 2}, {l + 1, t + 1}, {r - 2, t + 1}});
      Line(canvas, pf::clWhite, {{l + 3, t + 3}, {l + 5, t + 3}});
      break;
    case gspsPointer: {
      // Half the pointer's length along the travel, used as the depth of its tip: a height of 10
      // gives a tip 5 deep, with sides at 45 degrees.
      const int32_t h = vertical ? (b - t) / 2 : (r - l) / 2;
      std::vector<platform::gdi::Point> p;
      // The tip faces the ticks. Points go round from one back corner over a shoulder to the tip
      // at index 2 and back to the other back corner; the white edges below rely on this order.
      if (vertical && !top_left)
        p = {{l, t}, {r - h, t}, {r, (t + b) / 2}, {r - h, b}, {l, b}};
      else if (vertical)
        p = {{r, t}, {l + h, t}, {l, (t + b) / 2}, {l + h, b}, {r, b}};
      else if (!top_left)
        p = {{l, t}, {l, b - h}, {(l + r) / 2, b}, {r, b - h}, {r, t}};
      else
        p = {{l, b}, {l, t + h}, {(l + r) / 2, t}, {r, t + h}, {r, b}};
      pen.SetColor(pf::clBlack);
      brush.SetColor(dragging_ ? pf::clBtnHighlight : pf::clBtnFace);
      canvas.Polygon(p);
      // Lights the edges that face up or left. When the ticks are on the top or left, the back
      // edge p[4] to p[0] faces down or right and is left black.
      if (top_left)
        Line(canvas, pf::clWhite, {p[0], p[1], p[2]});
      else
        Line(canvas, pf::clWhite, {p[4], p[0], p[1], p[2]});
      break;
    }
    case gspsBar:
      pen.SetColor(pf::clBtnFace);
      brush.SetColor(dragging_ ? pf::clBtnHighlight : pf::clBtnFace);
      canvas.Rectangle(l, t, r, b);
      bar_edges();
      break;
    case gspsLightBar: {
      pen.SetColor(pf::clBtnFace);
      brush.SetColor(pf::clBtnFace);
      canvas.Rectangle(l, t, r, b);
      bar_edges();
      const pf::TColor lit = dragging_ ? indicator_active_color_ : indicator_inactive_color_;
      const pf::TColor colors[] = {pf::clBlack, lit, pf::clWhite};
      // Draws a three-pixel stripe across the middle of the bar, black, lit and white in turn; d +
      // 1 turns the offset -1 … 1 into an index.
      for (int32_t d = -1; d <= 1; ++d) {
        if (vertical) {
          const int32_t mid = (t + b) / 2 + d;
          Line(canvas, colors[d + 1], {{l + 1, mid}, {r - 1, mid}});
        } else {
          const int32_t mid = (l + r) / 2 + d;
          Line(canvas, colors[d + 1], {{mid, t + 1}, {mid, b - 1}});
        }
      }
      break;
    }
    case gspsBarColor: {
      const pf::TColor lit = dragging_ ? indicator_active_color_ : indicator_inactive_color_;
      pen.SetColor(lit);
      brush.SetColor(lit);
      canvas.Rectangle(l, t, r, b);
      bar_edges();
      break;
    }
  }
}

void TgSlider::PositionUpdated() { OPCOutputData("Position", pf::Variant(GetPosition())); }

// Starts a user action with the left button, and what a press does depends on the control style:
// drag from where it is, page towards the press, or jump to it. The guard clears the user flag on
// the early return as well.
void TgSlider::gMouseDown(pf::TMouseButton button, pf::TShiftState, int32_t x, int32_t y) {
  if (button != pf::mbLeft) return;
  UserChange user(*this);
  // Forgets changes from before this press, so that they aren't counted towards it.
  ClearChangedSinceFinish();
  if (CanFocus()) SetFocus();
  // Remembers where the press was and the position at that time. Slide-only moves are worked out
  // from these fixed values and not from the last move, so rounding doesn't add up during a drag.
  const auto start_drag = [&] {
    dragging_ = true;
    drag_x_ = x;
    drag_y_ = y;
    drag_position_ = GetPosition();
  };
  const bool vertical = orientation_ == goVertical;
  switch (mouse_control_style_) {
    case gsmcsSlideOnly:
      start_drag();
      break;
    case gsmcsSlidePage: {
      // Settings or position may have changed since the last paint, so the pointer's rectangle is
      // refreshed before the press is tested against it.
      Layout(*Canvas());
      const pf::TRect& p = pointer_rect_;
      // Checks the direction across the travel first: a press beside the pointer's lane does
      // nothing further.
      const bool across = vertical ? x >= p.left && x <= p.right : y >= p.top && y <= p.bottom;
      if (!across) return;
      // "Before" is the side of the smaller values.
      bool before, beyond;
      if (vertical) {
        // On a vertical slider a press below the pointer pages down by one step; reversed, the
        // smaller values are above, so the press has to be above it.
        before = reverse_scale_ ? y < p.top : y > p.bottom;
        beyond = reverse_scale_ ? y > p.bottom : y < p.top;
      } else {
        before = reverse_scale_ ? x > p.right : x < p.left;
        beyond = reverse_scale_ ? x < p.left : x > p.right;
      }
      if (before)
        SetPosition(GetPosition() - key_page_step_size_);
      else if (beyond)
        SetPosition(GetPosition() + key_page_step_size_);
      else
        start_drag();
      break;
    }
    case gsmcsGoto:
      // Jumps at once and then follows the cursor. No anchor is stored, since moves in this style
      // convert the cursor's pixel directly.
      SetPosition(PixelToPosition(vertical ? y : x));
      dragging_ = true;
      break;
  }
  InvalidateChange();
}

// Moves the position while dragging. Slide-only keeps the distance between cursor and pointer by
// adding the drag to the starting position; the other styles bring the pointer's centre to the
// cursor.
void TgSlider::gMouseMove(pf::TShiftState, int32_t x, int32_t y) {
  if (!dragging_) return;
  UserChange user(*this);
  const bool vertical = orientation_ == goVertical;
  if (mouse_control_style_ == gsmcsSlideOnly) {
    const int32_t length = TravelLength();
    // Without travel there is nothing to divide by, and the position stays as it is.
    if (length > 0) {
      const double span = PositionMax() - PositionMin();
      double moved;
      if (vertical)
        moved = static_cast<double>(drag_y_ - y) / length * span;
      else
        moved = -static_cast<double>(drag_x_ - x) / length * span;
      // Upward and rightward count as increasing. With 176 pixels of travel and a range of 100,
      // dragging 44 pixels up adds 44 / 176 × 100 = 25, or takes 25 away when reversed.
      SetPosition(reverse_scale_ ? drag_position_ - moved : drag_position_ + moved);
    }
  } else {
    SetPosition(PixelToPosition(vertical ? y : x));
  }
  InvalidateChange();
}

void TgSlider::gMouseUp(pf::TMouseButton, pf::TShiftState, int32_t, int32_t) {
  InvalidateChange();
  if (!dragging_) return;
  // Cleared before the finish is reported, so a handler already sees the drag as over.
  dragging_ = false;
  PositionChangeFinished();
}

// A result of 1 claims the arrow keys for the slider, so that they reach gKeyDown instead of
// moving the focus to another control.
void TgSlider::gWantSpecialKey(uint16_t& char_code, int64_t& result) {
  if (char_code >= kVkLeft && char_code <= kVkDown) result = 1;
}

// Steps the position by key and sets the key to 0 to mark it as used. Other keys return early with
// their code unchanged, so they stay available to others, though key_held_ is set for them too.
void TgSlider::gKeyDown(uint16_t& key, pf::TShiftState) {
  key_held_ = true;
  UserChange user(*this);
  switch (key) {
    case kVkLeft:
    case kVkDown:
      SetPosition(GetPosition() - key_arrow_step_size_);
      break;
    case kVkRight:
    case kVkUp:
      SetPosition(GetPosition() + key_arrow_step_size_);
      break;
    case kVkPageUp:
      SetPosition(GetPosition() + key_page_step_size_);
      break;
    case kVkPageDown:
      SetPosition(GetPosition() - key_page_step_size_);
      break;
    case kVkHome:
      SetPosition(PositionMin());
      break;
    case kVkEnd:
      SetPosition(PositionMax());
      break;
    default:
      return;
  }
  key = 0;
}

// Reports the finish once when the key is released, however many repeats arrived while it was
// held, and only if the position changed.
void TgSlider::gKeyUp(uint16_t&, pf::TShiftState) {
  InvalidateChange();
  if (!key_held_) return;
  key_held_ = false;
  if (ChangedSinceFinish()) PositionChangeFinished();
}

// Moves one step per accepted wheel event and reports each as finished, since a wheel has no
// release. The base class runs first, and its result is returned whether or not the step is
// dropped.
bool TgSlider::gMouseWheel(int32_t wheel_delta, pf::TShiftState shift, pf::TPoint mouse_pos) {
  const bool result = TgScaleComponent::gMouseWheel(wheel_delta, shift, mouse_pos);
  const pf::TDateTime now = pf::Now();
  // Now carries whole milliseconds; rounding keeps a gap of exactly 30 ms from failing on
  // the last bit of the day fraction.
  if (last_wheel_time_ != 0 && std::round((now - last_wheel_time_) * pf::kMSecsPerDay) < kWheelGapMs)
    return result;
  // Only accepted steps set the time, so dropped ones don't lengthen the wait: of events at 0, 20
  // and 40 ms, the one at 20 is dropped and the one at 40 counts.
  last_wheel_time_ = now;
  // Just the direction counts: a delta of 120 or 240 is one step up, and 0 moves nothing.
  const int sign = (wheel_delta > 0) - (wheel_delta < 0);
  {
    // The inner block ends the guard before the finish is reported, so the flag is already cleared
    // at that point.
    UserChange user(*this);
    SetPosition(GetPosition() + sign * mouse_wheel_step_size_);
  }
  PositionChangeFinished();
  return result;
}

// The release of the button or key may go to another control once the focus is gone, so both
// states are dropped here. Otherwise the pointer would go on following the mouse.
void TgSlider::FocusLost() {
  TgScaleComponent::FocusLost();
  dragging_ = false;
  key_held_ = false;
}

// Stores both step sizes a second time under names ending in _2, next to the properties in
// StaticClass. The final true has them written whatever their value, zero included. Reading fills
// the fields directly, without going through the setters.
void TgSlider::DefineProperties(pf::TFiler& filer) {
  TgScaleComponent::DefineProperties(filer);
  filer.DefineProperty(
      "KeyArrowStepSize_2", [this](pf::TReader& r) { key_arrow_step_size_ = r.ReadFloat(); },
      [this](pf::TWriter& w) { w.WriteFloat(key_arrow_step_size_); }, true);
  filer.DefineProperty(
      "KeyPageStepSize_2", [this](pf::TReader& r) { key_page_step_size_ = r.ReadFloat(); },
      [this](pf::TWriter& w) { w.WriteFloat(key_page_step_size_); }, true);
}

// Describes the published properties. A default given here must equal what a new slider starts
// with, because a value equal to it can be left out of a form and then has to come from the
// constructor. KVX_SCALE builds a getter and setter pair that passes through to the scale, so for
// each name it is given the scale must have both the name itself and the name with Set in front.
const ClassInfo& TgSlider::StaticClass() {
  using B = TgSlider;
  // A scale setting published by the slider.
#define KVX_SCALE(name) \
  [](const B& b) { return b.Scale().name(); }, [](B& b, auto v) { b.Scale().Set##name(v); }
  // Built on the first call and kept for the life of the program, so later calls return the same
  // description.
  static const ClassInfo& info =
      ClassBuilder<B>("TgSlider")
          .Property("EndsMargin", &B::EndsMargin, &B::SetEndsMargin)
          .Default(5)
          .Property("PointerIndicatorInactiveColor", &B::PointerIndicatorInactiveColor,
                    &B::SetPointerIndicatorInactiveColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBlack)
          .Property("PointerIndicatorActiveColor", &B::PointerIndicatorActiveColor,
                    &B::SetPointerIndicatorActiveColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clRed)
          .Property("KeyArrowStepSize", &B::KeyArrowStepSize, &B::SetKeyArrowStepSize)
          .Property("KeyPageStepSize", &B::KeyPageStepSize, &B::SetKeyPageStepSize)
          .Property("MouseWheelStepSize", &B::MouseWheelStepSize, &B::SetMouseWheelStepSize)
          .AlwaysStored()  // a new slider starts at 1
          .Property("Orientation", &B::Orientation, &B::SetOrientation)
          .Default(goVertical)
          .Property("OrientationTickMarks", &B::OrientationTickMarks, &B::SetOrientationTickMarks)
          .Default(gosBottomRight)
          .Property("PointerHeight", &B::PointerHeight, &B::SetPointerHeight)
          .Default(10)
          .Property("PointerStyle", &B::PointerStyle, &B::SetPointerStyle)
          .Default(gspsLed)
          .Property("PointerWidth", &B::PointerWidth, &B::SetPointerWidth)
          .Default(15)
          .Property("ShowFocusRect", &B::ShowFocusRect, &B::SetShowFocusRect)
          .Default(true)
          .Property("TrackColor", &B::TrackColor, &B::SetTrackColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clWhite)
          .Property("TrackStyle", &B::TrackStyle, &B::SetTrackStyle)
          .Default(gstsBox)
          .Property("MouseControlStyle", &B::MouseControlStyle, &B::SetMouseControlStyle)
          .Default(gsmcsSlideOnly)
          .Property("ReverseScale", &B::ReverseScale, &B::SetReverseScale)
          .Default(false)
          .Property("AutoCenter", &B::AutoCenter, &B::SetAutoCenter)
          .Default(false)
          .Property("ShowTicksMajor", KVX_SCALE(ShowTicksMajor))
          .Default(true)
          .Property("ShowTicksMinor", KVX_SCALE(ShowTicksMinor))
          .Default(true)
          .Property("ShowTickLabels", KVX_SCALE(ShowTickLabels))
          .Default(true)
          .Property("TickMajorCount", KVX_SCALE(TickMajorCount))
          .Default(5)
          .Property("TickMajorLength", KVX_SCALE(TickMajorLength))
          .Default(7)
          .Property("TickMajorColor", KVX_SCALE(TickMajorColor))
          .As(pf::ColorTypeInfo())
          .Default(pf::clBlack)
          .Property("TickMinorColor", KVX_SCALE(TickMinorColor))
          .As(pf::ColorTypeInfo())
          .Default(pf::clBlack)
          .Property("TickMinorCount", KVX_SCALE(TickMinorCount))
          .Default(4)
          .Property("TickMinorLength", KVX_SCALE(TickMinorLength))
          .Default(3)
          .Property("TickMinorAlignment", KVX_SCALE(TickMinorAlignment))
          .Default(gtmnaInside)
          .Property("TickMargin", KVX_SCALE(TickMargin))
          .Default(5)
          .Property("TickLabelMargin", KVX_SCALE(TickLabelMargin))
          .Default(5)
          .Property("TickLabelPrecision", KVX_SCALE(TickLabelPrecision))
          .Default(0)
          .Property("TickLabelFont", KVX_SCALE(TickLabelFont))
          .Property("PrecisionStyle", KVX_SCALE(PrecisionStyle))
          .Default(gpsFixedDecimalPoints)
          .Property("TickMajorStyle", KVX_SCALE(TickMajorStyle))
          .Default(gbsNone)
          .Property("TickMinorStyle", KVX_SCALE(TickMinorStyle))
          .Default(gbsNone)
          .Property("AutoScaleEnabled", &B::AutoScaleEnabled, &B::SetAutoScaleEnabled)
          .Default(false)
          .Property("AutoScaleDesiredTicks", &B::AutoScaleDesiredTicks,
                    &B::SetAutoScaleDesiredTicks)
          .Default(5)
          .Property("AutoScaleMaxTicks", &B::AutoScaleMaxTicks, &B::SetAutoScaleMaxTicks)
          .Default(6)
          .Property("AutoScaleStyle", &B::AutoScaleStyle, &B::SetAutoScaleStyle)
          .Default(gassAutoMinMax)
          .Property("OnPositionChangeUser", &B::OnPositionChangeUser)
          .Property("OnPositionChangeFinished", &B::OnPositionChangeFinished)
          .Property("TabStop", &B::TabStop, &B::SetTabStop)
          .Default(true)
          .Property("TabOrder", &B::TabOrder, &B::SetTabOrder)
          .NoDefault()
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBtnFace)
          .Property("BorderStyle", &B::BorderStyle, &B::SetBorderStyle)
          .Default(gbsNone)
          .Property("BackGroundPicture", &B::BackGroundPicture, &B::SetBackGroundPicture)
          .Property("Transparent", &B::Transparent, &B::SetTransparent)
          .Default(false)
          .Property("OffsetX", &B::OffsetX, &B::SetOffsetX)
          .Default(0)
          .Property("OffsetY", &B::OffsetY, &B::SetOffsetY)
          .Default(0)
          .Build();
#undef KVX_SCALE
  return info;
}

}  // namespace brindle
