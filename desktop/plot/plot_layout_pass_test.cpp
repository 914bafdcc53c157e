// The layout pass: rectangles of objects on each side of the data view.
#include <gtest/gtest.h>

#include <string>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_test_kinds.h"

namespace brindle {
namespace {

using namespace brindle::testing;

// left, top, right, bottom, as the framework writes rectangles.
std::string Sides(const TgPlotLayoutRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

class PlotLayoutPassTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestKinds(); }

  // An object of kind T at level z, standing horizontal or not, with its needs.
  template <class T>
  T* Make(const char* name, bool horizontal, int z, int thickness, int overhang = 0,
          double start = 0, double stop = 100) {
    auto* object = new T(&plot, plot.ObjectManager()->Hooks());
    object->SetName(name);
    object->SetHorizontal(horizontal);
    object->SetPercents(start, stop);
    object->thickness = thickness;
    object->overhang = overhang;
    object->Insert();
    object->SetZOrder(z);
    return object;
  }
  // The demo's arrangement: title and toolbar above, legend right, X axis below, Y axis
  // left, the data view's placeholders at level 1; 500 x 200 with 5-pixel margins.
  void MakeDemo() {
    plot.LayoutOff();
    view = Make<TestDataView>("View", false, 0, 0);
    x = Make<TestXAxis>("X", true, 0, 30, 10);
    y = Make<TestYAxis>("Y", false, 0, 40, 6);
    legend = Make<TestLegend>("Legend", false, 2, 60);
    title = Make<TestLabel>("Title", true, 2, 20);
    toolbar = Make<TestToolBar>("Tools", true, 3, 25);
    plot.LayoutOn();
  }
  void Pass() {
    pf::TCanvas canvas;
    plot.LayoutPass(canvas);
  }
  TgPlotComponent plot{nullptr};
  TestDataView* view = nullptr;
  TestXAxis* x = nullptr;
  TestYAxis* y = nullptr;
  TestLegend* legend = nullptr;
  TestLabel* title = nullptr;
  TestToolBar* toolbar = nullptr;
};

TEST_F(PlotLayoutPassTest, ObjectsAroundTheDataView) {
  MakeDemo();
  struct Case {
    const char* name;
    TgBevelStyle border;
    std::string view, x, y, legend, title, toolbar;
  };
  const Case kCases[] = {
      // Bands: left 40, right 60, top 20 + 25, bottom 30; 2-pixel border, 5-pixel margins.
      {"lowered border", gbsLowered, "47,52,432,162", "47,162,432,192", "7,52,47,162",
       "432,52,492,162", "7,32,495,52", "2,2,497,27"},
      // Without a border every edge moves 2 pixels out.
      {"no border", gbsNone, "45,50,434,164", "45,164,434,194", "5,50,45,164", "434,50,494,164",
       "5,30,495,50", "0,0,499,25"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    plot.SetBorderStyle(c.border);
    Pass();
    EXPECT_EQ(Sides(view->DrawRect()), c.view);
    EXPECT_EQ(Sides(x->DrawRect()), c.x);
    EXPECT_EQ(Sides(y->DrawRect()), c.y);
    EXPECT_EQ(Sides(legend->DrawRect()), c.legend);
    EXPECT_EQ(Sides(title->DrawRect()), c.title);
    EXPECT_EQ(Sides(toolbar->DrawRect()), c.toolbar);
  }
  EXPECT_EQ(plot.TopObjects().size(), 2u);
  EXPECT_EQ(plot.LeftObjects().front(), y);
}

TEST_F(PlotLayoutPassTest, PercentsRoundHalfToEven) {
  MakeDemo();
  legend->SetPercents(25, 75);     // data height 110: 27.5 and 82.5
  x->SetPercents(10, 30);          // data width 385: 38.5 and 115.5
  title->SetPercents(50, 62.5);    // label span 488: 244 and 305
  toolbar->SetPercents(12.5, 50);  // toolbar span 496: 62 and 248
  Pass();
  EXPECT_EQ(Sides(legend->DrawRect()), "432,80,492,134");
  EXPECT_EQ(Sides(x->DrawRect()), "85,162,163,192");
  EXPECT_EQ(Sides(title->DrawRect()), "251,32,312,52");
  EXPECT_EQ(Sides(toolbar->DrawRect()), "64,2,249,27");
}

TEST_F(PlotLayoutPassTest, RingsStackOutwardAndNeighboursShareARing) {
  plot.LayoutOff();
  Make<TestDataView>("View", false, 0, 0);
  auto* inner = Make<TestYAxis>("Inner", false, 1, 30, 0);
  auto* outer = Make<TestYAxis>("Outer", false, 0, 20, 0);
  auto* low = Make<TestTable>("Low", true, 2, 12, 4, 0, 50);
  auto* high = Make<TestLabel>("High", true, 2, 18, 9, 50, 100);
  auto* hidden = Make<TestLegend>("Hidden", true, 3, 50);
  hidden->SetVisible(false);
  plot.SetDataViewZVert(2);
  plot.LayoutOn();
  Pass();
  // Left: the higher level is nearer the data view. Top: one ring of the thicker one.
  EXPECT_EQ(plot.DataRect().left, 2 + 5 + 50);
  EXPECT_EQ(inner->DrawRect().left, 2 + 5 + 20);
  EXPECT_EQ(inner->DrawRect().right, 57);
  EXPECT_EQ(outer->DrawRect().left, 7);
  EXPECT_EQ(outer->DrawRect().right, 27);
  EXPECT_EQ(low->DrawRect().top, 7);
  EXPECT_EQ(high->DrawRect().top, 7);
  EXPECT_EQ(high->DrawRect().bottom, 25);
  EXPECT_TRUE(low->StackedAfter());
  EXPECT_FALSE(low->StackedBefore());
  EXPECT_TRUE(high->StackedBefore());
  EXPECT_FALSE(high->StackedAfter());
  EXPECT_EQ(plot.TopObjects().size(), 2u);  // the hidden legend takes no room
  // The top side reaches beyond its start by low's 4 (under the left band of 50) and
  // beyond its end by high's 9, which becomes the right band.
  EXPECT_EQ(plot.DataRect().right, 500 - (2 + 5 + 9) - 1);
}

TEST_F(PlotLayoutPassTest, ALoneToolbarAboveLeavesRoomForTheSidesOverhang) {
  plot.LayoutOff();
  Make<TestDataView>("View", false, 0, 0);
  Make<TestYAxis>("Y", false, 0, 40, 6);
  auto* tools = Make<TestToolBar>("Tools", true, 2, 25);
  plot.LayoutOn();
  Pass();
  // Top band max(25, 6) plus the 6 once more.
  EXPECT_EQ(plot.DataRect().top, 2 + 5 + 31);
  EXPECT_EQ(Sides(tools->DrawRect()), "2,2,497,27");
}

}  // namespace
}  // namespace brindle
