/*
 * Draws a plot's data area (background, grid, frame, selection outline) and turns mouse input on
 * it into zooming or axis movement. Grid axes are stored by name and resolved through the owning
 * plot when first needed; the cached pointers are dropped on a name change or removal. A drag runs
 * MouseDown, MouseMoveDown, MouseUp and shares dragging_, start_ and current_, while
 * InteractionMode decides at each step what it means. Axis work fans out through ForAxes, and a
 * plot that can't be found turns it into a no-op.
 */
#include "desktop/plot/plot_data_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_managers.h"
#include "desktop/plot/plot_toolbar.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// SameText ignores case, so "<all>" counts too. The marker is no axis name: FindAxis refuses it
// and DrawGrid handles it with a loop of its own.
bool IsAll(const std::string& name) { return pf::SameText(name, "<ALL>"); }

// The default branch covers gpglsSolid and also a value outside the enum, so a pen style comes
// back for whatever is passed in.
pf::TPenStyle PenStyle(TgPlotGridLineStyle style) {
  switch (style) {
    case gpglsDash:
      return pf::psDash;
    case gpglsDot:
      return pf::psDot;
    default:
      return pf::psSolid;
  }
}

}  // namespace

// Gives a view that arrives without a name the plot's first X and Y axes as its grid axes. A view
// that already has a name keeps the grid names it came with.
void TgPlotDataViewManager::Add(TgPlotObject* object) {
  // Read before the base Add, so the test is about the name the object arrived with, whatever it
  // holds afterwards.
  const bool unnamed = object->Name().empty();
  TgPlotObjectOwnedManager::Add(object);
  auto* view = dynamic_cast<TgPlotDataView*>(object);
  // IndexOf confirms that the base Add really took the object; one that it left out gets no
  // default axes.
  if (!unnamed || view == nullptr || IndexOf(object) < 0) return;
  if (XAxes() != nullptr && XAxes()->Count() > 0) view->SetGridXAxisName(XAxes()->Items(0)->Name());
  if (YAxes() != nullptr && YAxes()->Count() > 0) view->SetGridYAxisName(YAxes()->Items(0)->Name());
}

TgPlotDataView::TgPlotDataView(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotLayoutObject(owner, hooks) {}

// Builds the property table once, on the first call, and hands out the same object afterwards. In
// the grid macro, Prefix is both turned into the property name and pasted into the accessor names,
// so the two must match: GridLineXMajor yields GridLineXMajorCustom, GridLineXMajorColor,
// GridLineXMajorWidth and GridLineXMajorStyle.
const ClassInfo& TgPlotDataView::StaticClass() {
  using B = TgPlotDataView;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotDataView")
          .Property("Title", &B::Title, &B::SetTitle)
          .Default(std::string())
          .Property("BackgroundTransparent", &B::BackgroundTransparent,
                    &B::SetBackgroundTransparent)
          .Default(true)
          .Property("BackgroundColor", &B::BackgroundColor, &B::SetBackgroundColor)
          .Default(pf::TColor(0x808000))
          .Property("GridXAxisName", &B::GridXAxisName, &B::SetGridXAxisName)
          .Default(std::string())
          .Property("GridYAxisName", &B::GridYAxisName, &B::SetGridYAxisName)
          .Default(std::string())
          .Property("GridShow", &B::GridShow, &B::SetGridShow)
          .Default(true)
          .Property("GridLineColor", &B::GridLineColor, &B::SetGridLineColor)
          .Default(pf::TColor(0x008000))
          .Property("GridLineShowLeft", &B::GridLineShowLeft, &B::SetGridLineShowLeft)
          .Default(true)
          .Property("GridLineShowRight", &B::GridLineShowRight, &B::SetGridLineShowRight)
          .Default(true)
          .Property("GridLineShowTop", &B::GridLineShowTop, &B::SetGridLineShowTop)
          .Default(true)
          .Property("GridLineShowBottom", &B::GridLineShowBottom, &B::SetGridLineShowBottom)
          .Default(true)
          .Property("GridLineShowXMajors", &B::GridLineShowXMajors, &B::SetGridLineShowXMajors)
          .Default(true)
          .Property("GridLineShowYMajors", &B::GridLineShowYMajors, &B::SetGridLineShowYMajors)
          .Default(true)
          .Property("GridLineShowXMinors", &B::GridLineShowXMinors, &B::SetGridLineShowXMinors)
          .Default(false)
          .Property("GridLineShowYMinors", &B::GridLineShowYMinors, &B::SetGridLineShowYMinors)
          .Default(false)
          .Property("GridLineMajorStyle", &B::GridLineMajorStyle, &B::SetGridLineMajorStyle)
          .Default(gpglsSolid)
          .Property("GridLineMinorStyle", &B::GridLineMinorStyle, &B::SetGridLineMinorStyle)
          .Default(gpglsSolid)
#define KVX_PLOT_GRID_PROPERTIES(Prefix)                                    \
  .Property(#Prefix "Custom", &B::Prefix##Custom, &B::Set##Prefix##Custom)  \
      .Default(false)                                                       \
      .Property(#Prefix "Color", &B::Prefix##Color, &B::Set##Prefix##Color) \
      .Default(pf::TColor(0x008000))                                        \
      .Property(#Prefix "Width", &B::Prefix##Width, &B::Set##Prefix##Width) \
      .Default(1)                                                           \
      .Property(#Prefix "Style", &B::Prefix##Style, &B::Set##Prefix##Style) \
      .Default(gpglsSolid)
              KVX_PLOT_GRID_PROPERTIES(GridLineXMajor) KVX_PLOT_GRID_PROPERTIES(GridLineXMinor)
                  KVX_PLOT_GRID_PROPERTIES(GridLineYMajor) KVX_PLOT_GRID_PROPERTIES(GridLineYMinor)
#undef KVX_PLOT_GRID_PROPERTIES
          .Property("AxesControlEnabled", &B::AxesControlEnabled, &B::SetAxesControlEnabled)
          .Default(false)
          .Property("AxesControlMouseStyle", &B::AxesControlMouseStyle,
                    &B::SetAxesControlMouseStyle)
          .Default(gpacsBoth)
          .Property("AxesControlWheelStyle", &B::AxesControlWheelStyle,
                    &B::SetAxesControlWheelStyle)
          .Default(gpacsXAxis)
          .Build();
  return info;
}

// Null when there is no owner or the owner is some other type, so callers test the result before
// using it.
TgPlotComponent* TgPlotDataView::Plot() const { return dynamic_cast<TgPlotComponent*>(Owner()); }

// Common body of the colour setters. The field comes in by reference and must be the stored member
// itself; setting the value it already holds raises no change notification.
void TgPlotDataView::SetColor(pf::TColor value, pf::TColor& field) {
  if (value == field) return;
  field = value;
  DoChange();
}

void TgPlotDataView::SetStyle(TgPlotGridLineStyle value, TgPlotGridLineStyle& field) {
  if (value == field) return;
  field = value;
  DoChange();
}

// The cached axis is dropped before the name is stored, so a redraw set off by the change looks up
// the new name instead of drawing the old axis.
void TgPlotDataView::SetGridXAxisName(const std::string& value) {
  grid_x_axis_ = nullptr;
  SetStringValue(value, grid_x_axis_name_, &TgPlotObject::DoChange);
}

void TgPlotDataView::SetGridYAxisName(const std::string& value) {
  grid_y_axis_ = nullptr;
  SetStringValue(value, grid_y_axis_name_, &TgPlotObject::DoChange);
}

// Scans the plot's axes of one kind and returns the first whose name matches without regard to
// case, so among duplicates the lowest index wins. An empty name and "<ALL>" stand for no single
// axis and give null.
TgPlotAxis* TgPlotDataView::FindAxis(bool x_kind, const std::string& name) {
  TgPlotComponent* plot = Plot();
  if (plot == nullptr || name.empty() || IsAll(name)) return nullptr;
  const TgPlotKind kind = x_kind ? TgPlotKind::kXAxis : TgPlotKind::kYAxis;
  const int count = x_kind ? plot->XAxisCount() : plot->YAxisCount();
  for (int i = 0; i < count; ++i) {
    auto* axis = dynamic_cast<TgPlotAxis*>(plot->Object(kind, i));
    if (axis != nullptr && pf::SameText(axis->Name(), name)) return axis;
  }
  return nullptr;
}

TgPlotAxis* TgPlotDataView::GridXAxis() {
  // Only a found axis is remembered. While the name resolves to nothing, each call searches again,
  // which lets an axis added later be picked up without setting the name anew.
  if (grid_x_axis_ == nullptr) grid_x_axis_ = FindAxis(true, grid_x_axis_name_);
  return grid_x_axis_;
}

TgPlotAxis* TgPlotDataView::GridYAxis() {
  if (grid_y_axis_ == nullptr) grid_y_axis_ = FindAxis(false, grid_y_axis_name_);
  return grid_y_axis_;
}

// Percent runs from 0 at the left edge to 100 at the right. With left 50 and a width of 200, pixel
// 100 gives (100 - 50) / 200 * 100 = 25.
double TgPlotDataView::PixelXToPercent(double x) const {
  return (x - DrawRect().left) / Width() * 100;
}

// Pixels grow downwards but percent grows upwards, hence the subtraction from 1. With top 20 and a
// height of 100, pixel 45 gives (1 - 0.25) * 100 = 75.
double TgPlotDataView::PixelYToPercent(double y) const {
  return (1 - (y - DrawRect().top) / Height()) * 100;
}

int32_t TgPlotDataView::PercentToPixelX(double percent) const {
  return RoundLayout(Width() * percent / 100 + DrawRect().left);
}

// Reverses PixelYToPercent up to rounding: 75 percent with top 20 and a height of 100 gives 100 *
// 25 / 100 + 20 = 45.
int32_t TgPlotDataView::PercentToPixelY(double percent) const {
  return RoundLayout(Height() * (100 - percent) / 100 + DrawRect().top);
}

// Draw doesn't call this, so the background has to be filled before Draw runs; filled afterwards
// it would cover the grid and the frame.
void TgPlotDataView::FillBackground(pf::TCanvas& canvas) {
  if (background_transparent_) return;
  const TgPlotLayoutRect& r = DrawRect();
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(background_color_);
  canvas.FillRect(pf::Rect(r.left, r.top, r.right, r.bottom));
}

// Draws the lines of one direction. Major and minor settings are picked separately: one with
// Custom set is used whole, otherwise the view's shared colour and style apply with width 0. A
// custom X major can thus sit beside common X minors.
void TgPlotDataView::DrawGrid(pf::TCanvas& canvas, bool x_kind) {
  const TgPlotGridLineSetting& major_setting = x_kind ? x_major_ : y_major_;
  const TgPlotGridLineSetting& minor_setting = x_kind ? x_minor_ : y_minor_;
  const TgPlotGridLineSetting common_major{false, grid_line_color_, 0, major_style_};
  const TgPlotGridLineSetting common_minor{false, grid_line_color_, 0, minor_style_};
  const TgPlotGridLineSetting& major = major_setting.Custom ? major_setting : common_major;
  const TgPlotGridLineSetting& minor = minor_setting.Custom ? minor_setting : common_minor;
  const bool show_minors = x_kind ? show_x_minors_ : show_y_minors_;
  const bool show_majors = x_kind ? show_x_majors_ : show_y_majors_;
  const TgPlotLayoutRect& r = DrawRect();
  const pf::TRect rect = pf::Rect(r.left, r.top, r.right, r.bottom);
  auto draw = [&](TgPlotAxis* axis) {
    axis->DrawGridLines(canvas, rect, minor.Width, major.Width, minor.Color, major.Color,
                        PenStyle(minor.Style), PenStyle(major.Style), show_minors, show_majors);
  };
  const std::string& name = x_kind ? grid_x_axis_name_ : grid_y_axis_name_;
  // "<ALL>" draws a grid for each axis of the kind, so it has to be tested before GridXAxis or
  // GridYAxis, which return null for it.
  if (IsAll(name)) {
    TgPlotComponent* plot = Plot();
    if (plot == nullptr) return;
    const TgPlotKind kind = x_kind ? TgPlotKind::kXAxis : TgPlotKind::kYAxis;
    const int count = x_kind ? plot->XAxisCount() : plot->YAxisCount();
    for (int i = 0; i < count; ++i) {
      if (auto* axis = dynamic_cast<TgPlotAxis*>(plot->Object(kind, i))) draw(axis);
    }
  } else if (TgPlotAxis* axis = x_kind ? GridXAxis() : GridYAxis()) {
    draw(axis);
  }
}

void TgPlotDataView::Draw(pf::TCanvas& canvas, pf::TColor background_color) {
  const TgPlotLayoutRect& r = DrawRect();
  if (grid_show_) {
    DrawGrid(canvas, true);
    DrawGrid(canvas, false);
    // The pen is set again here because the axes have just drawn their grid lines on the same
    // canvas and may have left it with another style, width or colour.
    canvas.Pen()->SetStyle(pf::psSolid);
    canvas.Pen()->SetWidth(0);
    canvas.Pen()->SetColor(grid_line_color_);
    auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      canvas.MoveTo(x0, y0);
      canvas.LineTo(x1, y1);
    };
    if (show_left_) line(r.left, r.top, r.left, r.bottom);
    if (show_right_) line(r.right, r.top, r.right, r.bottom);
    if (show_top_) line(r.left, r.top, r.right, r.top);
    // The extra pixel is for the corner at (right, bottom): with a LineTo that stops short of its
    // end point, as GDI's does, neither this line nor the right one would otherwise paint it.
    if (show_bottom_) line(r.left, r.bottom, r.right + 1, r.bottom);
  }
  if (UserSelected()) {
    canvas.Pen()->SetStyle(pf::psSolid);
    canvas.Pen()->SetWidth(0);
    // A solid outline in the background colour goes under the focus rectangle, so its pattern
    // stands out from the frame and grid beneath it.
    canvas.Pen()->SetColor(background_color);
    canvas.MoveTo(r.left, r.top);
    canvas.LineTo(r.right, r.top);
    canvas.LineTo(r.right, r.bottom);
    canvas.LineTo(r.left, r.bottom);
    canvas.LineTo(r.left, r.top);
    // A rectangle's right and bottom lie just outside it, so one is added to each to put the focus
    // frame on the outline just drawn.
    canvas.DrawFocusRect(pf::Rect(r.left, r.top, r.right + 1, r.bottom + 1));
  }
  if (dragging_ && InteractionMode() == Mode::kZoomBox) {
    // Drawn whichever way it was dragged; only a box dragged down and right zooms.
    canvas.DrawFocusRect(pf::Rect(std::min(start_.x, current_.x), std::min(start_.y, current_.y),
                                  std::max(start_.x, current_.x), std::max(start_.y, current_.y)));
  }
}

// The corners stay in drag order: a box dragged up or left has right below left or bottom below
// top. MouseUp rules those out before it calls this.
pf::TRect TgPlotDataView::ZoomBox() const {
  return pf::Rect(start_.x, start_.y, current_.x, current_.y);
}

// The toolbar outranks AxesControlEnabled, and its select button outranks its zoom button. Only
// the toolbar at index 0 is asked; with none, the result rests on AxesControlEnabled alone.
TgPlotDataView::Mode TgPlotDataView::InteractionMode() const {
  TgPlotComponent* plot = Plot();
  if (plot != nullptr && plot->ToolBarCount() > 0) {
    if (auto* toolbar = dynamic_cast<TgPlotToolBar*>(plot->Object(TgPlotKind::kToolBar, 0))) {
      if (toolbar->SelectDown()) return Mode::kSelect;
      if (toolbar->ZoomBoxDown()) return Mode::kZoomBox;
    }
  }
  return axes_control_enabled_ ? Mode::kAxesControl : Mode::kNone;
}

template <class F>
void TgPlotDataView::ForAxes(bool x_axes, bool y_axes, F&& visit) {
  TgPlotComponent* plot = Plot();
  if (plot == nullptr) return;
  for (TgPlotKind kind : {TgPlotKind::kXAxis, TgPlotKind::kYAxis}) {
    if (!(kind == TgPlotKind::kXAxis ? x_axes : y_axes)) continue;
    // The count is read again on each pass, so a visit that changes the number of axes can't leave
    // the loop with a stale limit.
    for (int i = 0; i < (kind == TgPlotKind::kXAxis ? plot->XAxisCount() : plot->YAxisCount());
         ++i) {
      if (auto* axis = dynamic_cast<TgPlotAxis*>(plot->Object(kind, i))) visit(*axis);
    }
  }
}

void TgPlotDataView::MouseDown(const TgPlotMouseRecord& mouse) {
  // Forgets the direction that an earlier Shift drag settled on; otherwise the new drag would
  // start out tied to it.
  axes_decided_ = false;
  dragging_ = true;
  const pf::TPoint point{mouse.x, mouse.y};
  switch (InteractionMode()) {
    case Mode::kZoomBox:
      ForAxes(true, true, [](TgPlotAxis& axis) { axis.SetTrackingEnabled(false); });
      // Both corners start at the press point, so a click without movement leaves an empty box
      // that MouseUp doesn't zoom to.
      start_ = current_ = point;
      RepaintNow();
      break;
    case Mode::kAxesControl:
      start_ = point;
      // The press goes to all axes, even those the mouse style leaves out: Shift may be pressed or
      // let go during the drag, and an axis that starts getting moves then must already have seen
      // the press.
      ForAxes(true, true, [&](TgPlotAxis& axis) { axis.MouseDown(mouse); });
      break;
    default:
      break;
  }
}

void TgPlotDataView::MouseMoveDown(const TgPlotMouseRecord& mouse) {
  if (!dragging_) return;
  const Mode mode = InteractionMode();
  if (mode == Mode::kZoomBox) {
    // The second press of a double click doesn't stretch the box, and MouseUp skips the zoom for
    // it as well.
    if (mouse.double_click) return;
    current_ = {mouse.x, mouse.y};
    RepaintNow();
    return;
  }
  if (mode != Mode::kAxesControl) return;
  const bool shift = ShiftState().Contains(pf::ssShift);
  bool x_axes = true;
  bool y_axes = true;
  switch (axes_control_mouse_style_) {
    case gpacsXAxis:
      x_axes = !shift;
      y_axes = shift;
      break;
    case gpacsYAxis:
      x_axes = shift;
      y_axes = !shift;
      break;
    default:
      // Both, until a Shift drag leaves the start by more than 3 pixels: the direction it
      // left in holds for the rest of the drag (vertical wins a tie).
      if (shift && !axes_decided_) {
        // Measured from the press, not from the last move. With Shift held, (3, 0) decides nothing
        // and both kinds still move, (5, 0) picks X, and (5, 5) passes both tests and picks Y.
        const bool sideways = std::abs(mouse.x - start_.x) > 3;
        const bool upright = std::abs(mouse.y - start_.y) > 3;
        if (sideways || upright) {
          axes_decided_ = true;
          x_axes_chosen_ = !upright;
        }
      }
      // Tested apart from Shift, so letting the key go after the choice doesn't free the drag. In
      // the X and Y styles above, Shift is read afresh at each move.
      if (axes_decided_) {
        x_axes = x_axes_chosen_;
        y_axes = !x_axes_chosen_;
      }
      break;
  }
  ForAxes(x_axes, y_axes, [&](TgPlotAxis& axis) { axis.MouseMoveDown(mouse); });
}

void TgPlotDataView::MouseUp(const TgPlotMouseRecord& mouse) {
  if (!dragging_) return;
  TgPlotComponent* plot = Plot();
  switch (InteractionMode()) {
    case Mode::kZoomBox:
      if (mouse.double_click) break;
      // Only a box dragged down and to the right zooms.
      if (start_.x < current_.x && start_.y < current_.y) {
        // The handler gets this copy by reference, and the axes zoom to whatever it leaves there.
        // The stored corners stay as they were dragged.
        pf::TRect box = ZoomBox();
        bool cancel = false;
        if (plot != nullptr && plot->OnBeforeZoomBox) plot->OnBeforeZoomBox(plot, box, cancel);
        if (!cancel) ForAxes(true, true, [&](TgPlotAxis& axis) { axis.ZoomToRect(box); });
      }
      RepaintNow();
      break;
    case Mode::kAxesControl:
      ForAxes(true, true, [&](TgPlotAxis& axis) { axis.MouseUp(mouse); });
      break;
    default:
      break;
  }
  // The click depends only on where the button is released, so a drag that zoomed or moved axes
  // also clicks if it ends inside. dragging_ is still true while the click handlers run.
  if (plot != nullptr && TgPlotLayoutObject::HitTest(mouse)) plot->DoClickEvent(this);
  dragging_ = false;
  // Needed after dragging_ is cleared: the repaint in the zoom branch ran while it was still set,
  // so Draw could put the box on screen again.
  RepaintNow();
}

// Shift comes from the argument here, not from ShiftState() as in a drag. gpacsBoth ignores it and
// moves both kinds. False tells the caller that the step wasn't used; under axes control the
// result is true even if there are no axes.
bool TgPlotDataView::DoMouseWheel(pf::TShiftState shift, int32_t wheel_delta,
                                  pf::TPoint mouse_pos) {
  if (InteractionMode() != Mode::kAxesControl) return false;
  const bool turned = shift.Contains(pf::ssShift);
  bool x_axes = true;
  bool y_axes = true;
  if (axes_control_wheel_style_ == gpacsXAxis) {
    x_axes = !turned;
    y_axes = turned;
  } else if (axes_control_wheel_style_ == gpacsYAxis) {
    x_axes = turned;
    y_axes = !turned;
  }
  ForAxes(x_axes, y_axes,
          [&](TgPlotAxis& axis) { axis.DoMouseWheel(shift, wheel_delta, mouse_pos); });
  return true;
}

pf::TCursor TgPlotDataView::GetMouseCursor(pf::TPoint point) {
  // While another object is the mouse target, the base class picks the cursor, so the view's own
  // mode doesn't override it.
  if (mouse_target_ != nullptr && mouse_target_ != this) {
    return TgPlotLayoutObject::GetMouseCursor(point);
  }
  switch (InteractionMode()) {
    case Mode::kZoomBox:
      return pf::crDrag;
    case Mode::kAxesControl:
      return pf::crHandPoint;
    default:
      return pf::crDefault;
  }
}

void TgPlotDataView::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  TgPlotLayoutObject::BuildPopupMenu(popup_menu);
  AddEditMenuItem(popup_menu);
}

// Clears the view's own selection once another object is selected. The null and self tests keep it
// from reacting to its own selection.
void TgPlotDataView::ObjectSelected(TgPlotObject* object) {
  if (object != nullptr && object != this && object->UserSelected()) SetUserSelected(false);
}

// Drops a cached pointer that would otherwise outlive its axis. The name stays, so a later axis
// with that name is found again by GridXAxis or GridYAxis.
void TgPlotDataView::ObjectRemoved(TgPlotObject* object) {
  if (object == grid_x_axis_) grid_x_axis_ = nullptr;
  if (object == grid_y_axis_) grid_y_axis_ = nullptr;
}

// Keeps the grid attached to its axis across a rename. The name is written directly and not
// through SetGridXAxisName, so the cached pointer, which is still right, is kept and no change is
// notified from here.
void TgPlotDataView::ObjectRenamed(TgPlotObject* object) {
  // The cache may be empty, so the old name is matched as well.
  auto follows = [&](TgPlotAxis* cached, const std::string& name) {
    return object == cached || pf::SameText(object->PreviousName(), name);
  };
  if (IsPlotKind(object, TgPlotKind::kXAxis) && follows(grid_x_axis_, grid_x_axis_name_)) {
    grid_x_axis_name_ = object->Name();
  } else if (IsPlotKind(object, TgPlotKind::kYAxis) && follows(grid_y_axis_, grid_y_axis_name_)) {
    grid_y_axis_name_ = object->Name();
  }
}

}  // namespace brindle
