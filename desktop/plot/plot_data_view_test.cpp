// The data view's input: its interaction mode from the first toolbar, the zoom box, the
// axes moved by drags and wheel steps, its cursors and its click.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "desktop/plot/plot_input_fixture.h"

namespace brindle {
namespace {

using namespace brindle::testing;
using Mode = TgPlotDataView::Mode;

// Adds a press point in the centre of the view and a way to restore the axes, so that the
// table-driven tests can run their rows on one plot.
class PlotDataViewInputTest : public PlotInputFixture {
 protected:
  void SetUp() override {
    PlotInputFixture::SetUp();
    // Read after the base SetUp, because middle depends on the view's laid-out rectangle.
    const TgPlotLayoutRect& r = view->DrawRect();
    middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Undoes what an earlier row may have left, tracking switched off or a moved range, so that each
  // row starts from 0 to 100, the range its expectations count on.
  void Reset() {
    // The casts give the braced list a single element type, which the loop needs if x and y are of
    // different axis classes.
    for (TgPlotAxis* axis : {static_cast<TgPlotAxis*>(x), static_cast<TgPlotAxis*>(y)}) {
      axis->SetTrackingEnabled(true);
      axis->SetMinSpan(0, 100);
    }
    Paint();
  }
  pf::TPoint middle{};
};

TEST_F(PlotDataViewInputTest, ModeAndCursorFollowTheToolbar) {
  struct Case {
    const char* what;
    bool select, zoom_box, axes_control;
    Mode mode;
    pf::TCursor cursor;
  };
  // The last two rows leave axes control on, which shows that a pressed toolbar button takes
  // precedence over it.
  for (const Case& c :
       {Case{"nothing", false, false, false, Mode::kNone, pf::crDefault},
        Case{"axes control", false, false, true, Mode::kAxesControl, pf::crHandPoint},
        Case{"zoom box", false, true, true, Mode::kZoomBox, pf::crDrag},
        Case{"select", true, false, true, Mode::kSelect, pf::crDefault}}) {
    SCOPED_TRACE(c.what);
    // A button is toggled only when its state differs from the row's. The zoom button is read
    // after the select button has been handled, so a ToggleSelect that also releases it is allowed
    // for.
    if (toolbar->SelectDown() != c.select) toolbar->ToggleSelect();
    if (toolbar->ZoomBoxDown() != c.zoom_box) toolbar->ToggleZoomBox();
    view->SetAxesControlEnabled(c.axes_control);
    EXPECT_EQ(view->InteractionMode(), c.mode);
    EXPECT_EQ(view->GetMouseCursor(middle), c.cursor);
  }
}

TEST_F(PlotDataViewInputTest, AZoomBoxDraggedDownAndRightZooms) {
  toolbar->ToggleZoomBox();
  struct Case {
    const char* what;
    pf::TPoint from, to;
    bool cancel;
    int shrink;  // pixels the event takes off each side of the box
    bool double_click;
    bool zooms;
  };
  // The corners are 100 pixels apart across and 50 down, so the row that takes 10 off each side
  // still leaves a box of 80 by 30.
  const pf::TPoint a{middle.x - 60, middle.y - 30};
  const pf::TPoint b{middle.x + 40, middle.y + 20};
  const Case cases[] = {
      {"down and right", a, b, false, 0, false, true},
      {"up and left", b, a, false, 0, false, false},
      {"down and left", {b.x, a.y}, {a.x, b.y}, false, 0, false, false},
      {"cancelled", a, b, true, 0, false, false},
      {"changed by the event", a, b, false, 10, false, true},
      {"double click", a, b, false, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    std::vector<pf::TRect> offered;
    plot.OnBeforeZoomBox = [&](pf::TObject*, pf::TRect& box, bool& cancel) {
      // Stored before the box is changed, so the check further down sees what the view offered and
      // not what the handler made of it.
      offered.push_back(box);
      box = pf::Rect(box.left + c.shrink, box.top + c.shrink, box.right - c.shrink,
                     box.bottom - c.shrink);
      cancel = c.cancel;
    };
    view->MouseDown(At(c.from));
    EXPECT_FALSE(x->TrackingEnabled());  // a zoom box pauses
    EXPECT_FALSE(y->TrackingEnabled());
    view->MouseMoveDown(At(c.to, c.double_click));
    view->MouseUp(At(c.to, c.double_click));
    EXPECT_FALSE(view->Dragging());
    // Rows that don't zoom must leave the range from Reset as it was, whether the drag went the
    // wrong way, was cancelled or was a double click.
    if (!c.zooms) {
      EXPECT_EQ(x->Min(), 0);
      EXPECT_EQ(x->Span(), 100);
      EXPECT_EQ(y->Span(), 100);
      continue;
    }
    // One drag asks the handler once, although both axes then take the box.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], pf::Rect(c.from.x, c.from.y, c.to.x, c.to.y));
    // The shrink is added to the left and top sides because the axes must follow the handler's
    // box. On X, a side a quarter of the way along the scale stands for 25.
    const int s = c.shrink;
    // The values under the box's sides on the scales before the zoom.
    EXPECT_NEAR(
        x->Min(),
        100.0 * (c.from.x + s - x->ScaleRect().left) / (x->ScaleRect().right - x->ScaleRect().left),
        1e-9);
    // Y values grow upwards, so the top of the box gives the new maximum. On a scale 200 pixels
    // high, a top side 10 pixels below the scale's top gives 100 * 190 / 200 = 95.
    EXPECT_NEAR(y->Max(),
                100.0 * (y->ScaleRect().bottom - (c.from.y + s)) /
                    (y->ScaleRect().bottom - y->ScaleRect().top),
                1e-9);
    EXPECT_LT(x->Span(), 100);
    EXPECT_LT(y->Span(), 100);
  }
}

// Two moves are needed to show that the direction holds: in the sideways row the first move is (5,
// 0) and the second reaches (15, 10), which is upright as well, yet only X may move.
TEST_F(PlotDataViewInputTest, AxesControlDragsChooseTheirAxes) {
  view->SetAxesControlEnabled(true);
  struct Case {
    const char* what;
    TgPlotAxesControlStyle style;
    bool shift;
    pf::TPoint first_move;  // from the press; the second move goes 10 further both ways
    bool x_moves, y_moves;
  };
  const Case cases[] = {
      {"x axes", gpacsXAxis, false, {5, 5}, true, false},
      {"x style with shift: y axes", gpacsXAxis, true, {5, 5}, false, true},
      {"y axes", gpacsYAxis, false, {5, 5}, false, true},
      {"y style with shift: x axes", gpacsYAxis, true, {5, 5}, true, false},
      {"both", gpacsBoth, false, {5, 5}, true, true},
      {"both, shift, sideways first", gpacsBoth, true, {5, 0}, true, false},
      {"both, shift, upright first", gpacsBoth, true, {0, 5}, false, true},
      {"both, shift, diagonal: y wins", gpacsBoth, true, {5, 5}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    view->SetAxesControlMouseStyle(c.style);
    pf::TShiftState shift;
    if (c.shift) shift.Include(pf::ssShift);
    // Drags take Shift from the object manager's state and not from the mouse record, so it has to
    // be set there before the moves.
    plot.ObjectManager()->SetShiftState(shift);
    const pf::TPoint first{middle.x + c.first_move.x, middle.y + c.first_move.y};
    const pf::TPoint second{first.x + 10, first.y + 10};
    view->MouseDown(At(middle));
    view->MouseMoveDown(At(first));
    view->MouseMoveDown(At(second));
    view->MouseUp(At(second));
    // The data follows the mouse: right and down lower both ranges.
    EXPECT_EQ(x->Min() < 0, c.x_moves);
    // Dragging right takes the X minimum below 0, while dragging down takes the Y minimum above 0,
    // because Y values grow upwards and pixels downwards.
    EXPECT_EQ(y->Min() > 0, c.y_moves);
    // Both axes receive the press, so this also shows that a press alone leaves tracking on; only
    // an axis that gets the moves stops tracking.
    EXPECT_EQ(x->TrackingEnabled(), !c.x_moves);
  }
}

// On a span of 100, one step of 120 adds 5 to the minimum of each chosen axis. With axes control
// off, the view reports the step as unused and nothing moves.
TEST_F(PlotDataViewInputTest, TheWheelMovesAxesOnlyUnderAxesControl) {
  struct Case {
    const char* what;
    bool enabled;
    TgPlotAxesControlStyle style;
    bool shift;
    bool handled;
    double x_min, y_min;
  };
  const Case cases[] = {
      {"off", false, gpacsBoth, false, false, 0, 0},
      {"x axes", true, gpacsXAxis, false, true, 5, 0},
      {"x style with shift", true, gpacsXAxis, true, true, 0, 5},
      {"y axes", true, gpacsYAxis, false, true, 0, 5},
      {"y style with shift", true, gpacsYAxis, true, true, 5, 0},
      {"both", true, gpacsBoth, false, true, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    view->SetAxesControlEnabled(c.enabled);
    view->SetAxesControlWheelStyle(c.style);
    pf::TShiftState shift;
    if (c.shift) shift.Include(pf::ssShift);
    // Shift is handed over with the call here, unlike in the drag test, where it comes from the
    // object manager.
    EXPECT_EQ(view->DoMouseWheel(shift, 120, middle), c.handled);
    EXPECT_DOUBLE_EQ(x->Min(), c.x_min);
    EXPECT_DOUBLE_EQ(y->Min(), c.y_min);
  }
}

TEST_F(PlotDataViewInputTest, AReleaseInsideClicksTheView) {
  std::vector<std::string> events;
  plot.OnClickDataView = [&](pf::TObject*, int32_t) { events.push_back("click"); };
  plot.OnDblClickDataView = [&](pf::TObject*, int32_t) { events.push_back("double"); };
  view->MouseDown(At(middle));
  view->MouseUp(At(middle));
  view->MouseDown(At(middle));
  // Three pixels past the right edge, so the drag ends without a click.
  view->MouseUp(At({view->DrawRect().right + 3, middle.y}));
  view->MouseUp(At(middle));  // not dragging
  // With the flag set, the same press and release is reported to the double-click handler instead,
  // giving the second and last expected event.
  plot.SetDoubleClickFlag(true);
  view->MouseDown(At(middle));
  view->MouseUp(At(middle));
  EXPECT_EQ(events, (std::vector<std::string>{"click", "double"}));

  // Its menu holds only the editing item, and it leaves the selection to others.
  view->SetUserCanEdit(true);
  view->BuildPopupMenu(plot.PopupMenu());
  ASSERT_EQ(plot.PopupMenu()->Items()->Count(), 1);
  view->SetUserSelected(true);
  // Selected before the view is told about it, since ObjectSelected gives way only to an object
  // that is selected at that moment.
  x->SetUserSelected(true);
  view->ObjectSelected(x);
  EXPECT_FALSE(view->UserSelected());
}

// Goes through the plot's own mouse entry points, so it also covers finding the object under the
// pointer, which the tests that call the view directly skip.
TEST_F(PlotDataViewInputTest, ThePlotsOwnMouseHandlingReachesViewAndAxes) {
  // A zoom box dragged across the view.
  toolbar->ToggleZoomBox();
  const pf::TPoint a{middle.x - 50, middle.y - 20};
  const pf::TPoint b{middle.x + 50, middle.y + 20};
  // Taken before the drag, because the zoom changes the scale that turns these pixels into values.
  const double left = x->PixelToValue(a.x);
  const double right = x->PixelToValue(b.x);
  plot.gMouseDown(pf::mbLeft, {}, a.x, a.y);
  plot.gMouseMove({pf::ssLeft}, b.x, b.y);
  plot.gMouseUp(pf::mbLeft, {}, b.x, b.y);
  EXPECT_DOUBLE_EQ(x->Min(), left);
  EXPECT_DOUBLE_EQ(x->Max(), right);

  // A drag along the X axis scrolls it, in either mode set by the toolbar.
  toolbar->ToggleZoomBox();
  Reset();
  // Halfway down the X axis's hit area, so the press lands on the axis and not on the view.
  const int32_t row = (x->HitRect().top + x->HitRect().bottom) / 2;
  plot.gMouseDown(pf::mbLeft, {}, middle.x, row);
  plot.gMouseMove({pf::ssLeft}, middle.x - 30, row);
  plot.gMouseUp(pf::mbLeft, {}, middle.x - 30, row);
  EXPECT_GT(x->Min(), 0);
  // Scrolling shifts the range without resizing it: 30 pixels to the left raise the minimum while
  // the span stays at 100.
  EXPECT_EQ(x->Span(), 100);
  EXPECT_FALSE(x->TrackingEnabled());
  EXPECT_EQ(y->Min(), 0);
}

TEST_F(PlotDataViewInputTest, TheZoomBoxShowsWhileDragged) {
  toolbar->ToggleZoomBox();
  const pf::TPoint a{middle.x - 40, middle.y - 20};
  const pf::TPoint b{middle.x + 40, middle.y + 20};
  Paint();
  std::vector<pf::TColor> before;
  // The row at a.y is the top side of the box whichever corner the drag starts from, so one set of
  // pixels serves both directions.
  for (int32_t px = a.x; px < b.x; ++px) before.push_back(bitmap.Canvas()->Pixel(px, a.y));
  // Either way round the frame runs along the box's top row.
  for (bool backwards : {false, true}) {
    SCOPED_TRACE(backwards);
    view->MouseDown(At(backwards ? b : a));
    view->MouseMoveDown(At(backwards ? a : b));
    Paint();
    int changed = 0;
    for (int32_t px = a.x; px < b.x; ++px) {
      changed += bitmap.Canvas()->Pixel(px, a.y) != before[static_cast<size_t>(px - a.x)];
    }
    // The focus frame is a pattern and need not alter each pixel. The row is 80 pixels wide, so
    // more than 20 must differ.
    EXPECT_GT(changed, (b.x - a.x) / 4);
    view->MouseUp(At(backwards ? a : b));
    // The forward drag really zooms, so the range is restored and painted again before the second
    // pass is compared with the same stored pixels.
    Reset();
  }
}

}  // namespace
}  // namespace brindle
