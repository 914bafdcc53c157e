// Data cursors: their settings, pointer geometry and reported values.
#include "desktop/plot/plot_data_cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/registration.h"
#include "platform/forms/menus.h"

namespace brindle {
namespace {

class PlotDataCursorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPlotClasses(); }
  TgPlotDataCursor* AddCursor() {
    const int index = plot.AddDataCursor();
    return static_cast<TgPlotDataCursor*>(plot.Object(TgPlotKind::kDataCursor, index));
  }
  TgPlotComponent plot{nullptr};
};

TEST_F(PlotDataCursorTest, NewCursorIsHiddenWithItsDefaults) {
  TgPlotDataCursor* cursor = AddCursor();
  ASSERT_NE(cursor, nullptr);
  EXPECT_FALSE(cursor->Visible());
  EXPECT_TRUE(cursor->Enabled());
  EXPECT_EQ(cursor->Style(), gpcsValueXY);
  EXPECT_EQ(cursor->Color(), pf::clYellow);
  EXPECT_EQ(cursor->Pointer1Position(), 50);
  EXPECT_EQ(cursor->Pointer2Position(), 60);
  EXPECT_EQ(cursor->HintPosition(), 50);
  EXPECT_EQ(cursor->HintOrientationSide(), gosBottomRight);
  EXPECT_EQ(cursor->MenuItemCaption(gpcsDeltaX), "Period");
  EXPECT_EQ(cursor->MenuItemCaptionInverseDeltaX(), "Frequency");
}

TEST_F(PlotDataCursorTest, PointersClampHintDoesNot) {
  TgPlotDataCursor* cursor = AddCursor();
  struct Case {
    double set, stored;
  } cases[] = {{150, 100}, {-3, 0}, {NAN, 0}, {33.5, 33.5}, {100, 100}, {0, 0}};
  for (const Case& c : cases) {
    cursor->SetPointer1Position(c.set);
    cursor->SetPointer2Position(c.set);
    EXPECT_EQ(cursor->Pointer1Position(), c.stored) << c.set;
    EXPECT_EQ(cursor->Pointer2Position(), c.stored) << c.set;
  }
  cursor->SetHintPosition(150);
  EXPECT_EQ(cursor->HintPosition(), 150);
}

TEST_F(PlotDataCursorTest, PointerGeometryFollowsStyleAndReverse) {
  TgPlotDataCursor* cursor = AddCursor();
  struct Case {
    TgPlotDataCursorStyle style;
    bool reverse, second, horizontal;
  } cases[] = {
      {gpcsValueXY, false, false, false},      {gpcsValueX, false, false, false},
      {gpcsValueY, false, false, false},       {gpcsDeltaX, false, true, false},
      {gpcsInverseDeltaX, false, true, false}, {gpcsDeltaY, false, true, true},
      {gpcsValueXY, true, false, true},        {gpcsDeltaX, true, true, true},
      {gpcsDeltaY, true, true, false},
  };
  for (const Case& c : cases) {
    cursor->SetXYAxesReverse(c.reverse);
    cursor->SetStyle(c.style);
    EXPECT_TRUE(cursor->Pointer1Shown());
    EXPECT_EQ(cursor->Pointer2Shown(), c.second) << c.style << c.reverse;
    EXPECT_EQ(cursor->Pointer1Horizontal(), c.horizontal) << c.style << c.reverse;
    EXPECT_EQ(cursor->Pointer2Horizontal(), c.horizontal) << c.style << c.reverse;
    EXPECT_EQ(cursor->HintSlidesHorizontally(), c.horizontal) << c.style << c.reverse;
  }
}

TEST_F(PlotDataCursorTest, ValuesReportOnlyChanges) {
  TgPlotDataCursor* cursor = AddCursor();
  std::vector<double> reported;
  cursor->OnValuesChange = [&](TgPlotDataCursor* c) { reported.push_back(c->CursorX()); };
  cursor->SetCursorValues(kCursorValid, 0, 0);  // as constructed: no change
  cursor->SetCursorValues(kCursorValid, 5, 5);
  cursor->SetCursorValues(kCursorValid, 5, 5);
  cursor->SetCursorValues(kCursorNull, 5, 5);
  cursor->SetCursorValues(kCursorNull, 5, 6);
  EXPECT_EQ(reported, (std::vector<double>{5, 5, 6}));
  EXPECT_EQ(cursor->CursorStatus(), kCursorNull);
  EXPECT_EQ(cursor->CursorY(), 5);
}

// A painted plot: X axis 0 … 10, Y axis 0 … 10, one channel through (0, 0) and (10, 10).
class PlotCursorChannelTest : public PlotDataCursorTest {
 protected:
  void SetUp() override {
    plot.SetBounds(0, 0, 500, 200);
    // The plot lays out only with a toolbar and a legend.
    testing::RegisterTestKind<testing::TestToolBar>(TgPlotKind::kToolBar);
    (new testing::TestToolBar(&plot, plot.ObjectManager()->Hooks()))->Insert();
    plot.AddLegend();
    x = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
    y = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kYAxis, plot.AddYAxis()));
    view = static_cast<TgPlotDataView*>(plot.Object(TgPlotKind::kDataView, plot.AddDataView()));
    channel =
        static_cast<TgPlotChannelCustom*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
    for (TgPlotAxis* axis : {x, y}) {
      axis->SetTrackingEnabled(false);
      axis->SetMin(0);
      axis->SetSpan(10);
    }
    channel->AppendPoint(0, 0);
    channel->AppendPoint(10, 10);
    cursor = AddCursor();
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(500, 200);
    plot.PaintToCanvas(*bitmap.Canvas());
  }
  pf::TBitmap bitmap;
  TgPlotAxis* x = nullptr;
  TgPlotAxis* y = nullptr;
  TgPlotDataView* view = nullptr;
  TgPlotChannelCustom* channel = nullptr;
  TgPlotDataCursor* cursor = nullptr;
};

TEST_F(PlotCursorChannelTest, HalfwayReadsTheMiddleOfTheLine) {
  const double pixel = 10.0 / std::abs(x->MaxPixel() - x->MinPixel());
  ASSERT_GT(std::abs(x->MaxPixel() - x->MinPixel()), 100);
  const TgPlotCursorResult r = UpdateChannelDataCursor(*channel, x, y, {}, *cursor);
  EXPECT_EQ(cursor->CursorStatus(), kCursorValid);
  EXPECT_NEAR(cursor->CursorX(), 5, pixel);
  EXPECT_NEAR(cursor->CursorY(), 5, pixel);
  EXPECT_EQ(cursor->HintText(),
            x->CursorText(cursor->CursorX()) + ", " + y->CursorText(cursor->CursorY()));
  EXPECT_EQ(r.Texts.Text, cursor->HintText());
}

// The standard channel hands the cursor its own trace: the curve cached by the last paint,
// or the value a digital trace holds.
TEST_F(PlotCursorChannelTest, ChannelTraceDecidesTheValue) {
  auto* standard = dynamic_cast<TgPlotChannel*>(channel);
  ASSERT_NE(standard, nullptr);
  standard->SetInterpolationStyle(gpistCubicSpline);
  plot.PaintToCanvas(*bitmap.Canvas());
  cursor->SetVisible(true);
  cursor->UpdateChannelValues();
  const double pixel = 10.0 / std::abs(x->MaxPixel() - x->MinPixel());
  EXPECT_EQ(cursor->CursorStatus(), kCursorValid);
  EXPECT_NEAR(cursor->CursorY(), cursor->CursorX(), pixel);
  // The first column of an unfilled curve holds nothing.
  cursor->SetPointer1Position(0);
  cursor->UpdateChannelValues();
  EXPECT_EQ(cursor->CursorStatus(), kCursorNull);
  EXPECT_EQ(cursor->HintText(), x->CursorText(cursor->CursorX()) + ", Null");
  // A cursor reads what the last paint stored: none while the channel hid.
  cursor->SetPointer1Position(50);
  standard->SetVisible(false);
  plot.PaintToCanvas(*bitmap.Canvas());
  standard->SetVisible(true);
  cursor->UpdateChannelValues();
  EXPECT_EQ(cursor->CursorStatus(), kCursorNull);

  // Digital: the value held from the point before, 3 at X 5, is "High".
  standard->Clear();
  standard->AppendPoint(0, 3);
  standard->AppendPoint(6, 0);
  standard->AppendPoint(10, 0);
  standard->SetInterpolationStyle(gpistStraightLine);
  standard->SetDigitalEnabled(true);
  plot.PaintToCanvas(*bitmap.Canvas());
  // A curve style left on a digital channel does not hide its levels from the cursor.
  for (TgPlotDataCursorStyle style : {gpcsValueXY, gpcsValueY}) {
    standard->SetInterpolationStyle(style == gpcsValueXY ? gpistStraightLine : gpistCubicSpline);
    plot.PaintToCanvas(*bitmap.Canvas());
    cursor->SetStyle(style);
    cursor->UpdateChannelValues();
    EXPECT_EQ(cursor->CursorStatus(), kCursorValid);
    EXPECT_EQ(cursor->CursorY(), 3);
    EXPECT_TRUE(cursor->HintText().ends_with("High")) << cursor->HintText();
    // The channel keeps the texts for its legend line.
    EXPECT_EQ(standard->CursorResult().Texts.YText, "High");
    EXPECT_EQ(standard->CursorResult().Values.Y, 3);
  }
}

TEST_F(PlotCursorChannelTest, MissingAxesAndTwoPointerStyles) {
  UpdateChannelDataCursor(*channel, nullptr, y, {}, *cursor);
  EXPECT_EQ(cursor->CursorStatus(), kCursorNull);
  EXPECT_EQ(cursor->HintText(), "No X-Axis");
  UpdateChannelDataCursor(*channel, x, nullptr, {}, *cursor);
  EXPECT_EQ(cursor->HintText(), x->CursorText(cursor->CursorX()) + ", No Y-Axis");
  cursor->SetStyle(gpcsInverseDeltaX);
  cursor->SetPointer2Position(50);
  UpdateChannelDataCursor(*channel, x, y, {}, *cursor);
  EXPECT_EQ(cursor->HintText(), "Infinite");
  cursor->SetPointer1Position(0);
  cursor->SetPointer2Position(100);
  cursor->SetStyle(gpcsDeltaX);
  UpdateChannelDataCursor(*channel, x, y, {}, *cursor);
  EXPECT_NEAR(cursor->CursorX(), 10, 1e-9);
  EXPECT_EQ(cursor->HintText(), x->CursorPlainText(cursor->CursorX()));
}

TEST_F(PlotCursorChannelTest, BindingFollowsTheChannel) {
  EXPECT_EQ(cursor->ChannelName(), channel->Name());
  EXPECT_EQ(cursor->DataView(), view);
  std::vector<int32_t> changes;
  plot.OnDataCursorChange = [&](pf::TObject*, int32_t index) { changes.push_back(index); };
  cursor->SetVisible(true);  // showing it reads the channel at once
  EXPECT_EQ(changes, (std::vector<int32_t>{0}));
  EXPECT_NEAR(cursor->CursorY(), 5, 0.1);

  channel->SetName("Flow");
  EXPECT_EQ(cursor->ChannelName(), "Flow");

  // "<All>": every channel reports; the last one's values stand.
  auto* second =
      static_cast<TgPlotChannelCustom*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
  second->AppendPoint(0, 10);
  second->AppendPoint(10, 0);
  cursor->SetPointer1Position(20);
  cursor->SetChannelName("<All>");
  cursor->UpdateChannelValues();
  EXPECT_NEAR(cursor->CursorY(), 8, 0.1);
  cursor->SetChannelName("<all>");  // the binding compares exactly: no such channel
  EXPECT_EQ(cursor->BoundChannel(), nullptr);

  cursor->SetChannelName("Flow");
  EXPECT_EQ(cursor->BoundChannel(), channel);
  plot.DeleteChannel(0);
  EXPECT_EQ(cursor->BoundChannel(), nullptr);
  EXPECT_EQ(cursor->ChannelName(), "Flow");
}

TEST_F(PlotCursorChannelTest, PaintedPointerAndHint) {
  cursor->SetVisible(true);
  plot.PaintToCanvas(*bitmap.Canvas());
  const TgPlotLayoutRect& v = view->DrawRect();
  const int32_t x50 = view->PercentToPixelX(50);
  EXPECT_EQ(cursor->Pointer1Rect(), (pf::TRect{x50 - 5, v.top, x50 + 6, v.bottom}));
  EXPECT_EQ(cursor->Pointer2Rect(), pf::TRect{});
  const pf::TRect hint = cursor->HintRect();
  EXPECT_EQ(hint.left, x50 + 5);  // 5 pixels right of the line
  EXPECT_NEAR((hint.top + hint.bottom) / 2, view->PercentToPixelY(50), 1);

  // Near the right edge the hint turns to the left side for good.
  cursor->SetPointer1Position(99);
  plot.PaintToCanvas(*bitmap.Canvas());
  EXPECT_EQ(cursor->HintOrientationSide(), gosTopLeft);
  EXPECT_LT(cursor->HintRect().right, view->PercentToPixelX(99));

  // "<All>" draws no hint.
  cursor->SetChannelName("<All>");
  plot.PaintToCanvas(*bitmap.Canvas());
  EXPECT_EQ(cursor->HintRect(), pf::TRect{});
}

TEST_F(PlotCursorChannelTest, DragsAndKeys) {
  cursor->SetVisible(true);
  plot.PaintToCanvas(*bitmap.Canvas());
  auto record = [](int32_t x, int32_t y) {
    TgPlotMouseRecord m;
    m.x = m.oriented_x = x;
    m.y = m.oriented_y = y;
    return m;
  };
  const int32_t x50 = view->PercentToPixelX(50);
  const int32_t mid_y = (view->DrawRect().top + view->DrawRect().bottom) / 2;
  // Grabbed 3 pixels right of the line and moved to the view's 25 %: the line keeps the offset.
  const TgPlotMouseRecord down = record(x50 + 3, mid_y + 40);
  ASSERT_TRUE(cursor->HitTest(down));
  cursor->DoMouseDown(pf::mbLeft, {}, down.x, down.y, 0, 0, nullptr);
  EXPECT_EQ(cursor->Dragging(), TgPlotDataCursor::TDrag::Pointer1);
  const int32_t x25 = view->PercentToPixelX(25);
  TgPlotHintRecord hint;
  cursor->DoMouseMove(hint, {}, x25 + 3, mid_y, 0, 0, false);
  EXPECT_NEAR(cursor->Pointer1Position(), 25, 0.5);
  EXPECT_NEAR(cursor->CursorX(), 2.5, 0.1);  // the values follow the drag
  cursor->DoMouseMove(hint, {}, 10000, mid_y, 0, 0, false);
  EXPECT_EQ(cursor->Pointer1Position(), 100);
  cursor->DoMouseUp(pf::mbLeft, {}, 10000, mid_y, 0, 0, false);
  EXPECT_EQ(cursor->Dragging(), TgPlotDataCursor::TDrag::None);

  // A press on the hint, even over a pointer, drags the hint.
  cursor->SetPointer1Position(50);
  plot.PaintToCanvas(*bitmap.Canvas());
  const pf::TRect h = cursor->HintRect();
  cursor->DoMouseDown(pf::mbLeft, {}, h.left + 1, (h.top + h.bottom) / 2, 0, 0, nullptr);
  EXPECT_EQ(cursor->Dragging(), TgPlotDataCursor::TDrag::Hint);
  cursor->DoMouseUp(pf::mbLeft, {}, h.left + 1, (h.top + h.bottom) / 2, 0, 0, false);

  // Keys: no second pointer to move without Ctrl; Ctrl moves pointer 1; the stored
  // out-of-range hint position is clamped by the next key.
  cursor->SetHintPosition(150);
  uint16_t key = 37;  // Left
  cursor->KeyDown(key, {});
  EXPECT_EQ(cursor->Pointer1Position(), 50);
  EXPECT_EQ(cursor->HintPosition(), 100);
  key = 36;  // Home
  cursor->KeyDown(key, pf::TShiftState{pf::ssCtrl});
  EXPECT_EQ(cursor->Pointer1Position(), 0);
  key = 33;  // Page Up: five pixels' worth
  cursor->KeyDown(key, pf::TShiftState{pf::ssCtrl});
  EXPECT_NEAR(cursor->Pointer1Position(), 5 * 100.0 / view->Width(), 1e-9);
}

TEST_F(PlotCursorChannelTest, SelectionFollowsChannels) {
  auto* second =
      static_cast<TgPlotChannelCustom*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
  cursor->SetUserSelected(true);
  EXPECT_TRUE(channel->UserSelected());  // the cursor's channel comes with it
  EXPECT_TRUE(cursor->UserSelected());
  second->SetUserSelected(true);  // picking another channel rebinds the selected cursor
  EXPECT_EQ(cursor->ChannelName(), second->Name());
  EXPECT_TRUE(cursor->UserSelected());
  x->SetUserSelected(true);  // anything else deselects it
  EXPECT_FALSE(cursor->UserSelected());
  channel->SetUserSelected(true);  // and an unselected cursor keeps its channel
  EXPECT_EQ(cursor->ChannelName(), second->Name());
}

// A selected channel stays selected beside its legend and the cursors bound to it; any
// other selection deselects it.
TEST_F(PlotCursorChannelTest, ChannelKeepsSelectionOnlyBesideItsLegendAndCursors) {
  auto* second =
      static_cast<TgPlotChannelCustom*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
  TgPlotObject* legend = plot.Object(TgPlotKind::kLegend, 0);
  TgPlotDataCursor* other_cursor = AddCursor();
  other_cursor->SetChannelName(second->Name());
  struct Case {
    const char* what;
    TgPlotObject* picked;
    bool kept;
  } cases[] = {
      {"the legend", legend, true},
      {"a cursor bound to the channel", cursor, true},
      {"a cursor bound to another channel", other_cursor, false},
      {"another channel", second, false},
      {"an axis", x, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plot.ObjectManager()->ClearSelection();
    channel->SetUserSelected(true);
    c.picked->SetUserSelected(true);
    EXPECT_EQ(channel->UserSelected(), c.kept);
  }
}

// Each item of a menu level as "caption[*][-]": * checked, - disabled; hidden items left out.
std::vector<std::string> Level(const pf::TMenuItem* level) {
  std::vector<std::string> out;
  for (int i = 0; i < level->Count(); ++i) {
    const pf::TMenuItem* item = level->Items(i);
    if (!item->Visible()) continue;
    out.push_back(item->Caption() + (item->Checked() ? "*" : "") + (item->Enabled() ? "" : "-"));
  }
  return out;
}

TEST_F(PlotCursorChannelTest, PopupMenu) {
  channel->SetTitleText("Flow\r\nrate");
  cursor->SetMenuItemVisibleValueX(false);
  cursor->SetMenuUserCanChangeOptions(false);
  pf::TPopupMenu menu(nullptr);
  cursor->BuildPopupMenu(&menu);
  const pf::TMenuItem* root = menu.Items();
  EXPECT_EQ(Level(root), (std::vector<std::string>{"Channel", "Style", "Flip Alignment", "Edit..."}));
  EXPECT_EQ(Level(root->Items(0)), (std::vector<std::string>{"<All>", "Flowrate*"}));
  EXPECT_EQ(Level(root->Items(1)), (std::vector<std::string>{"Value X-Y*", "Value Y", "Period",
                                                             "Peak-Peak", "Frequency"}));
  root->Items(1)->Items(3)->Click();  // Period
  EXPECT_EQ(cursor->Style(), gpcsDeltaX);

  cursor->SetStyle(gpcsValueY);
  cursor->SetMenuUserCanChangeOptions(true);
  cursor->BuildPopupMenu(&menu);
  root = menu.Items();
  ASSERT_EQ(root->Count(), 5);
  EXPECT_EQ(Level(root->Items(2)),
            (std::vector<std::string>{"Use Channel Color*", "Hide Hint On Release"}));
  root->Items(0)->Items(0)->Click();  // <All>: no flipping a hint that is not drawn
  EXPECT_TRUE(cursor->BoundToAll());
  cursor->BuildPopupMenu(&menu);
  EXPECT_EQ(Level(menu.Items())[3], "Flip Alignment-");
}

}  // namespace
}  // namespace brindle
