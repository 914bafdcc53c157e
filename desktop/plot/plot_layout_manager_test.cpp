// Levels and sides of the layout manager, driven through the switchboard with test kinds.
#include "desktop/plot/plot_layout_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_test_kinds.h"

namespace brindle {
namespace {

using namespace brindle::testing;

class PlotLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestKinds(); }
  // A new object of kind T standing horizontal or not, over start .. stop, inserted.
  template <class T>
  T* Make(const std::string& name, bool horizontal, double start = 0, double stop = 100) {
    auto* object = new T(&owner, master.ObjectManager()->Hooks());
    object->SetName(name);
    object->SetHorizontal(horizontal);
    object->SetPercents(start, stop);
    object->Insert();
    return object;
  }
  // "name:level" per entry of a side.
  static std::string Side(const TgPlotLayoutSide& side) {
    std::string s;
    for (const auto& [key, object] : side) {
      s += (s.empty() ? "" : " ") + object->Name() + ":" + key;
    }
    return s;
  }
  TgPlotLayoutManager& layout() { return *master.LayoutManager(); }
  TestOwner owner;
  TgPlotMasterManager master{&owner};
};

TEST_F(PlotLayoutTest, PlaceholdersHoldTheDataView) {
  TgPlotDataViewLayout* horz = layout().DataViewHorz();
  TgPlotDataViewLayout* vert = layout().DataViewVert();
  EXPECT_TRUE(layout().Active());
  EXPECT_EQ(layout().BaseName(), "Layout Object");
  EXPECT_TRUE(horz->Horizontal());
  EXPECT_FALSE(vert->Horizontal());
  EXPECT_EQ(horz->ZOrder(), 1);
  EXPECT_EQ(vert->ZOrder(), 1);
  EXPECT_EQ(horz->Name(), "Data View");
  EXPECT_EQ(master.ObjectManager()->IndexOf(horz), 0);
  EXPECT_EQ(layout().IndexOf(vert), 1);
  EXPECT_TRUE(layout().Top().empty() && layout().Left().empty());
}

TEST_F(PlotLayoutTest, DemoPlotSides) {
  // As a stored form loads: the levels are set while the manager is off.
  layout().SetActive(false);
  master.AddXAxis();
  master.AddYAxis();
  auto* title = Make<TestLabel>("Title", true);
  auto* legend = Make<TestLegend>("Legend", false);
  title->SetZOrder(2);
  legend->SetZOrder(2);
  EXPECT_TRUE(layout().Top().empty());
  layout().SetActive(true);
  auto* x = static_cast<TgPlotLayoutObject*>(master.XAxes()->Items(0));
  auto* y = static_cast<TgPlotLayoutObject*>(master.YAxes()->Items(0));
  EXPECT_TRUE(x->Horizontal());
  EXPECT_FALSE(y->Horizontal());
  EXPECT_EQ(Side(layout().Top()), "Title:002000");
  EXPECT_EQ(Side(layout().Bottom()), "X-Axis 1:000000");
  EXPECT_EQ(Side(layout().Right()), "Legend:002000");
  EXPECT_EQ(Side(layout().Left()), "Y-Axis 1:000000");
  EXPECT_TRUE(title->FarSide());
  EXPECT_TRUE(legend->FarSide());
  EXPECT_FALSE(x->FarSide());
  EXPECT_EQ(layout().TopLevels(), 1);
  EXPECT_EQ(layout().LeftLevels(), 1);

  // A full-length object at a taken level pushes that level and the rest out, the data
  // view's placeholder included.
  auto* note = Make<TestLabel>("Note", true);
  EXPECT_EQ(note->ZOrder(), 0);
  EXPECT_EQ(x->ZOrder(), 1);
  EXPECT_EQ(layout().DataViewHorz()->ZOrder(), 2);
  EXPECT_EQ(title->ZOrder(), 3);
  EXPECT_EQ(Side(layout().Bottom()), "Note:000000 X-Axis 1:001000");
  EXPECT_EQ(layout().BottomLevels(), 2);
}

TEST_F(PlotLayoutTest, PlacingPushesOnlyOnOverlap) {
  master.AddXAxis();
  auto* first = static_cast<TgPlotLayoutObject*>(master.XAxes()->Items(0));
  master.AddXAxis();
  auto* second = static_cast<TgPlotLayoutObject*>(master.XAxes()->Items(1));
  EXPECT_EQ(second->ZOrder(), 0);
  EXPECT_EQ(first->ZOrder(), 1);
  EXPECT_EQ(layout().DataViewHorz()->ZOrder(), 2);
  EXPECT_EQ(layout().DataViewVert()->ZOrder(), 1);  // the other orientation stays
  EXPECT_EQ(Side(layout().Bottom()), "X-Axis 2:000000 X-Axis 1:001000");
  EXPECT_EQ(layout().BottomLevels(), 2);

  // Side by side on one level: no push; within a level, order of start.
  auto* toolbar = Make<TestToolBar>("Tools", false, 50, 100);
  auto* label = Make<TestLabel>("Note", false, 0, 50);
  EXPECT_EQ(toolbar->ZOrder(), 0);
  EXPECT_EQ(label->ZOrder(), 0);
  EXPECT_EQ(Side(layout().Left()), "Note:000000 Tools:000050");
  // Equal stretches collide even when they touch nothing else.
  auto* table = Make<TestTable>("Grid", false, 0, 50);
  EXPECT_EQ(table->ZOrder(), 0);
  EXPECT_EQ(label->ZOrder(), 1);
  EXPECT_EQ(toolbar->ZOrder(), 1);
  EXPECT_EQ(layout().DataViewVert()->ZOrder(), 2);
}

TEST_F(PlotLayoutTest, InsertModes) {
  struct Case {
    const char* name;
    int level, mode;
    int a, b, c, placed;  // levels after
  };
  // a at 0, b at 1, c at 2 (all vertical, full length); the vertical placeholder at 3.
  const Case kCases[] = {
      {"place onto b", 1, TgPlotLayoutManager::kPlace, 0, 2, 3, 1},
      {"insert before b", 1, TgPlotLayoutManager::kInsertBefore, 0, 2, 3, 1},
      {"insert after b", 1, TgPlotLayoutManager::kInsertAfter, 0, 1, 3, 2},
      {"unknown mode", 1, 7, 0, 1, 2, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    master.Labels()->Clear();
    layout().DataViewVert()->SetZOrder(1);
    auto* a = Make<TestLabel>("a", false);
    auto* b = Make<TestLabel>("b", false);
    auto* cc = Make<TestLabel>("c", false);
    // Each new one took level 0 and pushed the others: c 0, b 1, a 2.
    ASSERT_EQ(a->ZOrder(), 2);
    a->SetZOrder(0);
    cc->SetZOrder(2);
    layout().SetActive(false);
    auto* moved = Make<TestLabel>("moved", false);
    moved->SetZOrder(5);
    layout().SetActive(true);
    layout().PlaceAtZOrder(moved, c.level, c.mode);
    EXPECT_EQ(a->ZOrder(), c.a);
    EXPECT_EQ(b->ZOrder(), c.b);
    EXPECT_EQ(cc->ZOrder(), c.c);
    EXPECT_EQ(moved->ZOrder(), c.placed);
  }
}

TEST_F(PlotLayoutTest, LeavingCloseEmptyLevels) {
  auto* l0 = Make<TestLabel>("l0", true);
  auto* l1 = Make<TestLabel>("l1", true);
  auto* l2 = Make<TestLabel>("l2", true);
  auto* l3 = Make<TestLabel>("l3", true);
  // Pushed in turn: l3 0, l2 1, l1 2, l0 3, placeholder 4.
  ASSERT_EQ(l1->ZOrder(), 2);
  delete l1;  // the only object of level 2
  EXPECT_EQ(l0->ZOrder(), 2);
  EXPECT_EQ(layout().DataViewHorz()->ZOrder(), 3);
  EXPECT_EQ(l2->ZOrder(), 1);

  l0->SetPercents(50, 100);
  layout().SetActive(false);
  auto* beside = Make<TestToolBar>("beside", true, 0, 50);
  layout().SetActive(true);
  layout().PlaceAtZOrder(beside, 2, TgPlotLayoutManager::kPlace);
  ASSERT_EQ(beside->ZOrder(), 2);
  ASSERT_EQ(l0->ZOrder(), 2);
  delete beside;  // one of two on level 2
  EXPECT_EQ(l0->ZOrder(), 2);
  EXPECT_EQ(layout().DataViewHorz()->ZOrder(), 3);
  EXPECT_EQ(l3->ZOrder(), 0);
}

TEST_F(PlotLayoutTest, NothingRenumberedWhileInactive) {
  auto* a = Make<TestLabel>("a", true);
  layout().SetActive(false);
  auto* b = Make<TestLabel>("b", true);
  EXPECT_EQ(a->ZOrder(), 0);
  EXPECT_EQ(b->ZOrder(), 0);
  delete a;
  EXPECT_EQ(layout().DataViewHorz()->ZOrder(), 1);
  b->SetZOrder(4);
  EXPECT_TRUE(layout().Top().empty());  // the sides wait for activation
  layout().SetActive(true);
  EXPECT_EQ(Side(layout().Top()), "b:004000");
}

TEST_F(PlotLayoutTest, ReversedAxesChangeStacks) {
  layout().SetActive(false);
  master.AddXAxis();
  master.AddYAxis();
  master.AddYAxis();
  auto* label = Make<TestLabel>("Title", true);
  label->SetZOrder(2);
  auto* x = static_cast<TgPlotLayoutObject*>(master.XAxes()->Items(0));
  auto* y1 = static_cast<TgPlotLayoutObject*>(master.YAxes()->Items(0));
  auto* y2 = static_cast<TgPlotLayoutObject*>(master.YAxes()->Items(1));
  y1->SetZOrder(1);
  layout().SetActive(true);

  bool repainted = false;
  master.RepaintNow = [&](pf::TObject*) { repainted = true; };
  master.SetXYAxesReverse(true);
  EXPECT_TRUE(repainted);
  EXPECT_TRUE(x->XYAxesReverse());
  EXPECT_FALSE(x->Horizontal());
  EXPECT_TRUE(y1->Horizontal());
  EXPECT_TRUE(y2->Horizontal());
  EXPECT_EQ(x->ZOrder(), 0);
  EXPECT_EQ(Side(layout().Left()), "X-Axis 1:000000");
  // The Y axes come in ascending level, each taking level 0: the higher one ends nearest.
  EXPECT_EQ(Side(layout().Bottom()), "Y-Axis 1:000000 Y-Axis 2:001000");
  EXPECT_EQ(Side(layout().Top()), "Title:003000");

  master.SetXYAxesReverse(false);
  EXPECT_TRUE(x->Horizontal());
  EXPECT_FALSE(y1->Horizontal());
}

}  // namespace
}  // namespace brindle
