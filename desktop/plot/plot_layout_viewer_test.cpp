// The layout viewer on test kinds: its schematic, the ends a hover grabs, resize steps,
// swaps, drops by thirds and halves, refused drops, and what the boxes look like.
#include "desktop/plot/plot_layout_viewer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_test_kinds.h"
#include "platform/forms/arith.h"
#include "platform/forms/graphics.h"

// The font system is made once per process and lives until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace brindle {
namespace {

using namespace brindle::testing;

// The scene, by level (the data view's placeholders at 2 across and 1 upright):
//   above:  4 Title (label)         3 L1 0..50, L2 50..100 (labels)
//   below:  1 X (axis)              0 Foot (label)
//   left:   0 Y (axis)
//   right:  2 Tab (table)           3 Bar (toolbar)
// The viewer is sized so that the data view is 400 by 200 pixels.
class LayoutViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestKinds();
    layout().SetActive(false);
    layout().DataViewHorz()->SetZOrder(2);
    layout().DataViewVert()->SetZOrder(1);
    title = Make<TestLabel>("Title", true, 4);
    l1 = Make<TestLabel>("L1", true, 3, 0, 50);
    l2 = Make<TestLabel>("L2", true, 3, 50, 100);
    x = Make<TestXAxis>("X", true, 1);
    foot = Make<TestLabel>("Foot", true, 0);
    y = Make<TestYAxis>("Y", false, 0);
    tab = Make<TestTable>("Tab", false, 2);
    bar = Make<TestToolBar>("Bar", false, 3);
    layout().SetActive(true);
    viewer.SetLayoutManager(&layout());
    viewer.SetMasterManager(&master);
    viewer.OnChange = [this](pf::TObject*) { ++changes; };
    viewer.SetBounds(0, 0, 100, 100);  // room to measure the band thickness in
    Paint();
    const int32_t t = viewer.BandThickness();
    viewer.SetBounds(0, 0, 10 + 400 + 3 * t, 10 + 200 + 4 * t);
    Paint();
  }
  template <class T>
  T* Make(const std::string& name, bool horizontal, int z, double start = 0, double stop = 100) {
    auto* object = new T(&owner, master.ObjectManager()->Hooks());
    object->SetName(name);
    object->SetHorizontal(horizontal);
    object->SetPercents(start, stop);
    object->SetZOrder(z);
    object->Insert();
    return object;
  }
  // Paints into a bitmap of the viewer's size, as the window would.
  void Paint() {
    bitmap.SetSize(viewer.Width(), viewer.Height());
    viewer.PaintToCanvas(*bitmap.Canvas());
  }
  void Move(pf::TPoint p, bool left_down = false) {
    viewer.gMouseMove(left_down ? pf::TShiftState{pf::ssLeft} : pf::TShiftState{}, p.x, p.y);
    Paint();
  }
  void Down(pf::TPoint p) {
    viewer.gMouseDown(pf::mbLeft, {pf::ssLeft}, p.x, p.y);
    Paint();
  }
  void Up(pf::TPoint p) {
    viewer.gMouseUp(pf::mbLeft, {}, p.x, p.y);
    Paint();
  }
  // Hover at from (so a grabbed end is seen), press, and drag to to, still held.
  void Hold(pf::TPoint from, pf::TPoint to) {
    Move(from);
    Down(from);
    Move(to, true);
  }
  // The same, released at to.
  void Drag(pf::TPoint from, pf::TPoint to) {
    Hold(from, to);
    Up(to);
  }
  static pf::TRect Box(const TgPlotLayoutObject* o) {
    const TgPlotLayoutRect& r = o->ViewerRect();
    return pf::Rect(r.left, r.top, r.right, r.bottom);
  }
  static pf::TPoint Centre(const pf::TRect& r) {
    return pf::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // A point in the row of a flat box, at fraction f of its height from its lower edge.
  pf::TPoint InRow(const TgPlotLayoutObject* o, double f) const {
    const pf::TRect r = Box(o);
    return pf::Point(r.left + 3, r.bottom - 1 - static_cast<int32_t>(f * (r.Height() - 1)));
  }
  std::string Spans(std::vector<const TgPlotLayoutObject*> objects) const {
    std::string s;
    for (const auto* o : objects) {
      char text[96];
      std::snprintf(text, sizeof text, "%s%s %d %.1f-%.1f", s.empty() ? "" : ", ",
                    o->Name().c_str(), o->ZOrder(), o->StartPercent(), o->StopPercent());
      s += text;
    }
    return s;
  }
  TgPlotLayoutManager& layout() { return *master.LayoutManager(); }

  TestOwner owner;
  TgPlotMasterManager master{&owner};
  TgPlotLayoutViewer viewer{nullptr};
  pf::TBitmap bitmap;
  int changes = 0;
  TestLabel *title, *l1, *l2, *foot;
  TestXAxis* x;
  TestYAxis* y;
  TestTable* tab;
  TestToolBar* bar;
};

TEST_F(LayoutViewerTest, SchematicBandsAndBoxes) {
  const int32_t t = viewer.BandThickness();
  ASSERT_GT(t, 0);
  const pf::TRect area = viewer.DrawingArea();
  const pf::TRect dv = viewer.DataViewRect();
  EXPECT_EQ(area, pf::Rect(5, 5, viewer.Width() - 5, viewer.Height() - 5));
  EXPECT_EQ(dv, pf::Rect(5 + t, 5 + 2 * t, 5 + t + 400, 5 + 2 * t + 200));

  // Blocks in list order: left columns, upright data view, right columns, top rows, the
  // flat data view, bottom rows.
  struct Block { pf::TRect rect; int z; bool horizontal, data_view, top_row; };
  const std::vector<Block> want = {
      {pf::Rect(5, dv.top, 5 + t, dv.bottom), 0, false, false, false},
      {dv, 1, false, true, false},
      {pf::Rect(dv.right, dv.top, dv.right + t, dv.bottom), 2, false, false, false},
      {pf::Rect(dv.right + t, dv.top, dv.right + 2 * t, dv.bottom), 3, false, false, false},
      {pf::Rect(5, 5, area.right, 5 + t), 4, true, false, true},
      {pf::Rect(5, 5 + t, area.right, 5 + 2 * t), 3, true, false, false},
      {dv, 2, true, true, false},
      {pf::Rect(5, dv.bottom, area.right, dv.bottom + t), 1, true, false, false},
      {pf::Rect(5, dv.bottom + t, area.right, dv.bottom + 2 * t), 0, true, false, false},
  };
  ASSERT_EQ(viewer.Blocks().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const TBlockObject& b = viewer.Blocks()[i];
    EXPECT_EQ(b.rect, want[i].rect);
    EXPECT_EQ(b.z_order, want[i].z);
    EXPECT_EQ(b.horizontal, want[i].horizontal);
    EXPECT_EQ(b.is_data_view, want[i].data_view);
    EXPECT_EQ(b.is_top_row, want[i].top_row);
  }

  // Axes span the data view, other flat boxes the whole area; upright boxes grow upward.
  const int32_t aw = area.Width();
  struct Placed { const TgPlotLayoutObject* object; pf::TRect rect; };
  const Placed boxes[] = {
      {title, pf::Rect(5, 5, area.right, 5 + t)},
      {l2, pf::Rect(5 + static_cast<int32_t>(pf::Round(aw / 2.0)), 5 + t, 5 + aw, 5 + 2 * t)},
      {x, pf::Rect(dv.left, dv.bottom, dv.right, dv.bottom + t)},
      {foot, pf::Rect(5, dv.bottom + t, area.right, dv.bottom + 2 * t)},
      {y, pf::Rect(5, dv.top, 5 + t, dv.bottom)},
      {bar, pf::Rect(dv.right + t, dv.top, dv.right + 2 * t, dv.bottom)},
      {layout().DataViewVert(), dv},
  };
  for (const Placed& p : boxes) {
    SCOPED_TRACE(p.object->Name());
    EXPECT_EQ(Box(p.object), p.rect);
  }
  tab->SetPercents(25, 75);
  Paint();
  EXPECT_EQ(Box(tab), pf::Rect(dv.right, dv.bottom - 150, dv.right + t, dv.bottom - 50));
}

TEST_F(LayoutViewerTest, HoverGrabsEndsWithinSixPixels) {
  const pf::TRect xb = Box(x), yb = Box(y), fb = Box(foot), bb = Box(bar);
  const int32_t xm = (xb.top + xb.bottom) / 2, ym = (yb.top + yb.bottom) / 2;
  const int32_t ycx = (yb.left + yb.right) / 2;
  struct Case {
    const char* name;
    pf::TPoint at;
    const TgPlotLayoutObject* candidate;
    bool start;
    pf::TCursor cursor;
  };
  const Case kCases[] = {
      {"axis start, 6 px in", pf::Point(xb.left + 6, xm), x, true, pf::crSizeWE},
      {"axis start, 7 px in", pf::Point(xb.left + 7, xm), nullptr, true, pf::crDefault},
      {"axis stop", pf::Point(xb.right - 5, xm), x, false, pf::crSizeWE},
      {"label start", pf::Point(fb.left + 1, fb.top + 2), foot, true, pf::crSizeWE},
      {"upright bottom is the start", pf::Point(ycx, yb.bottom - 4), y, true, pf::crSizeNS},
      {"upright top is the stop", pf::Point(ycx, yb.top + 6), y, false, pf::crSizeNS},
      {"upright middle", pf::Point(ycx, ym), nullptr, true, pf::crDefault},
      {"toolbar end", pf::Point(bb.left + 2, bb.bottom - 2), nullptr, true, pf::crDefault},
      {"data view", Centre(viewer.DataViewRect()), nullptr, true, pf::crDefault},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Move(c.at);
    EXPECT_EQ(viewer.ResizeCandidate(), c.candidate);
    if (c.candidate != nullptr) {
      EXPECT_EQ(viewer.ResizeGrabsStart(), c.start);
    }
    EXPECT_EQ(viewer.Cursor(), c.cursor);
  }
}

TEST_F(LayoutViewerTest, ResizeMovesAnEndInStepsOfOneAndAQuarterPercent) {
  // The data view is 400 by 200: 1 % is 4 pixels across and 2 pixels up.
  struct Case {
    const char* name;
    TgPlotLayoutObject* object;
    bool start;
    int32_t dx, dy;
    double start_after, stop_after;
  };
  const Case kCases[] = {
      {"10 % to the right", x, true, 40, 0, 10, 100},
      {"1 pixel is no step", x, true, 1, 0, 0, 100},
      {"3 pixels are one step", x, true, 3, 0, 1.25, 100},
      {"stop pulled left", x, false, -21, 0, 0, 95},
      {"upright stop pulled down", y, false, 0, 20, 0, 90},
      {"upright start pushed up", y, true, 0, -5, 2.5, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.object->SetPercents(0, 100);
    changes = 0;
    Paint();
    const pf::TRect r = Box(c.object);
    const pf::TPoint from =
        c.object->Horizontal()
            ? pf::Point(c.start ? r.left + 2 : r.right - 2, (r.top + r.bottom) / 2)
            : pf::Point((r.left + r.right) / 2, c.start ? r.bottom - 2 : r.top + 2);
    Move(from);
    Down(from);
    EXPECT_EQ(viewer.DragMode(), TgPlotLayoutViewer::kDragResize);
    Move(pf::Point(from.x + c.dx, from.y + c.dy), true);
    Up(pf::Point(from.x + c.dx, from.y + c.dy));
    EXPECT_DOUBLE_EQ(c.object->StartPercent(), c.start_after);
    EXPECT_DOUBLE_EQ(c.object->StopPercent(), c.stop_after);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(viewer.DragMode(), TgPlotLayoutViewer::kDragNone);
  }
}

TEST_F(LayoutViewerTest, PressStartsNoDragOnTheDataViewOrAToolbar) {
  const pf::TRect bb = Box(bar);
  for (pf::TPoint p : {Centre(viewer.DataViewRect()), Centre(bb), pf::Point(1, 1)}) {
    Down(p);
    EXPECT_EQ(viewer.DragMode(), TgPlotLayoutViewer::kDragNone);
    EXPECT_EQ(viewer.DraggedObject(), nullptr);
    Up(p);
  }
  EXPECT_EQ(changes, 0);
  Down(Centre(Box(l1)));
  EXPECT_EQ(viewer.DragMode(), TgPlotLayoutViewer::kDragMove);
  EXPECT_EQ(viewer.DraggedObject(), l1);
}

TEST_F(LayoutViewerTest, DraggingOntoARowmateSwapsSpans) {
  // Swap: L1 over L2 exchanges their spans, levels stay.
  Drag(Centre(Box(l1)), Centre(Box(l2)));
  EXPECT_EQ(Spans({l1, l2}), "L1 3 50.0-100.0, L2 3 0.0-50.0");
  EXPECT_EQ(changes, 1);
}

// Each drop on a fresh scene: where Foot lands when dropped at a fraction of a band.
struct DropCase {
  const char* name;
  const char* band;  // the label whose box marks the row: "L1" or "Title"
  double fraction;   // from the row's lower edge
  bool chosen;       // a drop block is shown while hovering there
  const char* after;
};

class LayoutViewerDropTest : public LayoutViewerTest,
                             public ::testing::WithParamInterface<DropCase> {};

TEST_P(LayoutViewerDropTest, FootLandsByThirdsAndHalves) {
  const DropCase& c = GetParam();
  const TgPlotLayoutObject* band = std::string(c.band) == "L1" ? l1 : title;
  const pf::TPoint from = Centre(Box(foot));
  const pf::TPoint to = InRow(band, c.fraction);
  Hold(from, to);
  EXPECT_EQ(viewer.DropBlock() != nullptr, c.chosen);
  EXPECT_EQ(viewer.SwapTarget(), nullptr);
  Up(to);
  EXPECT_EQ(Spans({foot, l1, l2, title, x, layout().DataViewHorz()}), c.after);
  EXPECT_EQ(changes, c.chosen ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutViewerDropTest,
    ::testing::Values(
        // Same kind in the row: thirds. The middle joins the row and shares it out.
        DropCase{"middle third joins", "L1", 0.5, true,
                 "Foot 2 66.7-100.0, L1 2 0.0-33.3, L2 2 33.3-66.7, Title 3 0.0-100.0, "
                 "X 0 0.0-100.0, Data View 1 0.0-100.0"},
        DropCase{"lower third opens a row before", "L1", 0.1, true,
                 "Foot 2 0.0-100.0, L1 3 0.0-50.0, L2 3 50.0-100.0, Title 4 0.0-100.0, "
                 "X 0 0.0-100.0, Data View 1 0.0-100.0"},
        DropCase{"upper third opens a row after", "L1", 0.9, true,
                 "Foot 3 0.0-100.0, L1 2 0.0-50.0, L2 2 50.0-100.0, Title 4 0.0-100.0, "
                 "X 0 0.0-100.0, Data View 1 0.0-100.0"},
        // The outermost row takes only its lower third.
        DropCase{"top row, lower third", "Title", 0.1, true,
                 "Foot 3 0.0-100.0, L1 2 0.0-50.0, L2 2 50.0-100.0, Title 4 0.0-100.0, "
                 "X 0 0.0-100.0, Data View 1 0.0-100.0"},
        DropCase{"top row, above its lower third", "Title", 0.45, false,
                 "Foot 0 0.0-100.0, L1 3 0.0-50.0, L2 3 50.0-100.0, Title 4 0.0-100.0, "
                 "X 1 0.0-100.0, Data View 2 0.0-100.0"}),
    [](const auto& info) {
      std::string s;
      for (const char* p = info.param.name; *p; ++p) s += std::isalnum(*p) ? *p : '_';
      return s;
    });

TEST_F(LayoutViewerTest, ALabelTurnsBesideTheDataViewButAnAxisIsRefused) {
  const pf::TRect dv = viewer.DataViewRect();
  const pf::TPoint left_edge = pf::Point(dv.left + 2, (dv.top + dv.bottom) / 2);
  const pf::TPoint title_row = InRow(l1, 0.5);

  // An upright axis over a flat row: no drop is offered and nothing changes.
  Hold(Centre(Box(y)), title_row);
  EXPECT_EQ(viewer.DropBlock(), nullptr);
  Up(title_row);
  EXPECT_FALSE(y->Horizontal());
  EXPECT_EQ(changes, 0);

  // A label on the data view's left edge stands upright next to it, before the
  // placeholder (whose class differs, so halves decide).
  Hold(Centre(Box(foot)), left_edge);
  ASSERT_NE(viewer.DropBlock(), nullptr);
  EXPECT_TRUE(viewer.DropBlock()->is_data_view);
  EXPECT_EQ(viewer.DropSide(), TgPlotLayoutViewer::kDropBefore);
  Up(left_edge);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(foot->Horizontal());
  EXPECT_EQ(Spans({y, foot, layout().DataViewVert(), tab, bar}),
            "Y 0 0.0-100.0, Foot 1 0.0-100.0, Data View 2 0.0-100.0, Tab 3 0.0-100.0, "
            "Bar 4 0.0-100.0");
  // The flat side closed up behind it.
  EXPECT_EQ(x->ZOrder(), 0);
  EXPECT_EQ(layout().LeftLevels(), 2);

  // The middle of the data view takes no drop.
  const pf::TPoint middle = Centre(viewer.DataViewRect());
  Hold(Centre(Box(l1)), middle);
  EXPECT_EQ(viewer.DropBlock(), nullptr);
  Up(middle);
  EXPECT_EQ(changes, 1);
}

TEST_F(LayoutViewerTest, BoxesShowVisibilityAndTheDrag) {
  foot->SetVisible(false);
  Down(Centre(Box(l1)));
  // Away from the centred names: the box's corners.
  auto pixel = [this](const TgPlotLayoutObject* o, int dx, int dy) {
    const pf::TRect r = Box(o);
    return bitmap.Canvas()->Pixel(r.left + 2 + dx, r.top + 2 + dy);
  };
  EXPECT_EQ(pixel(l1, 0, 0), pf::clYellow);
  EXPECT_EQ(pixel(l2, 0, 0), pf::TColor(0xC0C0C0));
  // Hatched: the silver lines leave the background between them.
  int silver = 0, other = 0;
  for (int dx = 0; dx < 8; ++dx) {
    (pixel(foot, dx, 0) == pf::TColor(0xC0C0C0) ? silver : other)++;
  }
  EXPECT_GT(silver, 0);
  EXPECT_GT(other, 0);
  EXPECT_EQ(bitmap.Canvas()->Pixel(1, 1), pf::clBlue);
}

}  // namespace
}  // namespace brindle
