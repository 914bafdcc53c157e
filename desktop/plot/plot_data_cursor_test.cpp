// Data cursors: their settings, pointer geometry and reported values.
#include "desktop/plot/plot_data_cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/registration.h"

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

}  // namespace
}  // namespace brindle
