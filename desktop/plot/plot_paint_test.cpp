// What the plot paints and in which order, with test kinds that log their drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_test_kinds.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

using namespace brindle::testing;

// A plot whose cartesian axes and band limits are known by name.
class NamedKindsPlot : public TgPlotComponent {
 public:
  using TgPlotComponent::TgPlotComponent;

 protected:
  // The name alone decides, so a test chooses an axis's role by what it calls it: "Cartesian X" is
  // drawn inside the data view, "Time" along the side.
  bool IsCartesianAxis(const TgPlotLayoutObject* o) const override {
    return o->Name().starts_with("Cartesian");
  }
  bool IsFilledBandLimit(const TgPlotObject* o) const override {
    return o->Name().starts_with("Band");
  }
};

// Holds a plot built from the logging test kinds and a bitmap to paint on. Make adds objects, and
// each one drawn writes its name to the shared list, so a test can compare the order of names
// after painting.
class PlotPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestKinds();
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(500, 200);
    // Red all over first, so a pixel that is still red shows that the plot painted nothing there.
    bitmap.Canvas()->Brush()->SetColor(pf::clRed);
    bitmap.Canvas()->FillRect(pf::Rect(0, 0, 500, 200));
  }
  template <class T>
  T* Make(const char* name, int layer = 100) {
    // Name, layer and log are set before Insert, so the object is complete when the plot takes it
    // in. The order of the Make calls matters too, as it settles ties in the drawing order.
    auto* object = new T(&plot, plot.ObjectManager()->Hooks());
    object->SetName(name);
    object->SetLayer(layer);
    object->draw_log = &drawn;
    object->Insert();
    return object;
  }
  NamedKindsPlot plot{nullptr};
  pf::TBitmap bitmap;
  std::vector<std::string> drawn;
};

TEST_F(PlotPaintTest, NothingWithoutToolbarLegendAndDataView) {
  Make<TestToolBar>("Tools");
  Make<TestLegend>("Legend");
  plot.PaintToCanvas(*bitmap.Canvas());
  // With the data view missing not even the background is painted. Adding the view below is the
  // only change before the second paint.
  EXPECT_EQ(bitmap.Canvas()->Pixel(250, 100), pf::clRed);
  EXPECT_TRUE(drawn.empty());

  Make<TestDataView>("View");
  plot.PaintToCanvas(*bitmap.Canvas());
  EXPECT_EQ(bitmap.Canvas()->Pixel(250, 100), 0x000000);  // the background
  EXPECT_FALSE(drawn.empty());
}

TEST_F(PlotPaintTest, DrawOrderByLayerThenKind) {
  Make<TestToolBar>("Tools");
  Make<TestLegend>("Legend");
  Make<TestDataView>("View");
  Make<TestAnnotation>("Note");
  Make<TestChannel>("Trace");
  Make<TestLimit>("Line");
  Make<TestLimit>("Band");
  Make<TestXAxis>("Cartesian X");
  Make<TestYAxis>("Cartesian Y");
  Make<TestXAxis>("Time");
  Make<TestYAxis>("Level");
  Make<TestLabel>("Title");
  Make<TestDataCursor>("Cursor");
  Make<TestTable>("Table");
  // Layer 99 puts it before all the others, though it is added almost last.
  Make<TestChannel>("Early", 99);
  // Same kind and layer as "Trace", added later, and so drawn before it.
  Make<TestChannel>("Twin");
  plot.PaintToCanvas(*bitmap.Canvas());
  // Inside the data view: lower layers first; within a layer by kind letter, and of two
  // equal keys the one added later first.
  const std::vector<std::string> inside = {"Early",       "Band", "View",  "Line", "Cartesian Y",
                                           "Cartesian X", "Twin", "Trace", "Note"};
  // Then outside the clip: axes along the sides, labels, toolbars, cursors, legends,
  // tables.
  const std::vector<std::string> outside = {"Time",   "Level",  "Title", "Tools",
                                            "Cursor", "Legend", "Table"};
  std::vector<std::string> expected = inside;
  expected.insert(expected.end(), outside.begin(), outside.end());
  EXPECT_EQ(drawn, expected);
  // The list covers only what is drawn inside the data view, not the seven objects outside.
  ASSERT_EQ(plot.DrawOrder().size(), inside.size());
  // A key is the layer padded to six digits and then the kind letter, so that sorting as text
  // sorts by number: "000099F" comes before "000100G". Without the zeros, "100" would come before
  // "99".
  EXPECT_EQ(plot.DrawOrder().front().first, "000099F");
  EXPECT_EQ(plot.DrawOrder().back().first, "000100G");
}

TEST_F(PlotPaintTest, ReservedRectangles) {
  Make<TestToolBar>("Tools");
  Make<TestLegend>("Legend");
  auto* view = Make<TestDataView>("View");
  // The fields run bottom, left, top, right here, unlike pf::Rect. The view covers x 10 to 200 and
  // y 10 to 100.
  view->SetDrawRect({/*bottom=*/100, /*left=*/10, /*top=*/10, /*right=*/200});
  struct Case {
    const char* name;
    pf::TRect rect;
    bool accepted;
  };
  // The cases build on each other and must keep their order, because accepted rectangles stay
  // reserved for the later ones. The last one is refused since its right side, 210, passes the
  // view's 200.
  const Case kCases[] = {
      {"first, even outside the view", pf::Rect(0, 0, 5, 5), true},
      {"meets the first", pf::Rect(4, 4, 8, 8), false},
      {"inside the view, apart", pf::Rect(20, 20, 40, 30), true},
      {"touching edges do not meet", pf::Rect(40, 20, 60, 30), true},
      {"beyond the view", pf::Rect(190, 50, 210, 60), false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(plot.TryReserveRect(c.rect), c.accepted) << c.name;
  }
  EXPECT_EQ(plot.ReservedRectCount(), 3);
  plot.PaintToCanvas(*bitmap.Canvas());
  // Painting drops the reservations, so each paint starts with none.
  EXPECT_EQ(plot.ReservedRectCount(), 0);
}

TEST_F(PlotPaintTest, HintIsDrawnWhenShown) {
  Make<TestToolBar>("Tools");
  Make<TestLegend>("Legend");
  Make<TestDataView>("View");
  plot.SetHint("Channel 1", 40, 30, true);
  plot.PaintToCanvas(*bitmap.Canvas());
  EXPECT_TRUE(plot.HintDrawn());
  // One pixel in from the hint's corner at 40, 30, where its background colour must show.
  EXPECT_EQ(bitmap.Canvas()->Pixel(41, 31), pf::ColorToRGB(pf::clInfoBk));
  plot.SetHint("", 0, 0, false);
  plot.PaintToCanvas(*bitmap.Canvas());
  EXPECT_FALSE(plot.HintDrawn());
}

}  // namespace
}  // namespace brindle
