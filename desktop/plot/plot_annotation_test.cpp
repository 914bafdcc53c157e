// Annotations: what each kind inks, where its coordinates land in each reference frame,
// clipping, the mouse (moves and resizes in both axis orders) and the text of their
// published properties.
#include "desktop/plot/plot_annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "desktop/instruments/property_text.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_toolbar.h"
#include "desktop/plot/registration.h"
#include "platform/forms/controls.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"
#include "platform/forms/menus.h"
#include "platform/forms/string_list.h"

namespace brindle {
namespace {

// A painted plot: X and Y axes 0 … 100 (tracking off), one data view, one channel on
// those axes, a toolbar whose select button decides the select mode, and a legend.
class PlotAnnotationTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, so registration is not repeated
  // by SetUp.
  static void SetUpTestSuite() { RegisterPlotClasses(); }
  void SetUp() override {
    // Pixels and InkOf loop over 500 by 300 with literal numbers, so this size, the bitmap's size
    // and those loops must change together.
    plot.SetBounds(0, 0, 500, 300);
    plot.AddToolBar();
    plot.AddLegend();
    x = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
    y = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kYAxis, plot.AddYAxis()));
    view = static_cast<TgPlotDataView*>(plot.Object(TgPlotKind::kDataView, plot.AddDataView()));
    view->SetGridShow(false);
    channel =
        static_cast<TgPlotChannelCustom*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
    channel->SetName("Flow");
    // With both axes at 0 to 100 and each alone along its side, an axis value and a percent of the
    // view are the same number. The drag test relies on this when it gives one set of coordinates
    // to several references.
    for (TgPlotAxis* axis : {x, y}) {
      axis->SetTrackingEnabled(false);
      axis->SetMin(0);
      axis->SetSpan(100);
    }
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(500, 300);
    Paint();
  }
  // The plot holds the annotation and this only borrows it. The tests that call
  // DeleteAllAnnotations fetch a new pointer through Add afterwards.
  TgPlotAnnotation* Add() {
    return static_cast<TgPlotAnnotation*>(
        plot.Object(TgPlotKind::kAnnotation, plot.AddAnnotation()));
  }
  void Paint() { plot.PaintToCanvas(*bitmap.Canvas()); }
  // Row by row, so pixel (i, j) is at j * 500 + i, the index InkOf uses to compare two paints.
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> out;
    for (int32_t j = 0; j < 300; ++j)
      for (int32_t i = 0; i < 500; ++i) out.push_back(bitmap.Canvas()->Pixel(i, j));
    return out;
  }
  // The box of the pixels a paint with a changes against one without it: left, top and
  // the last column and row, so a one-pixel line has left == right.
  pf::TRect InkOf(TgPlotAnnotation* a) {
    // The hidden paint comes first and the visible one last. The annotation is therefore left
    // visible, and Drawn, HitRect and DrawnRect describe the paint that was measured, so callers
    // may read them straight after this.
    a->SetVisible(false);
    Paint();
    const std::vector<uint32_t> before = Pixels();
    a->SetVisible(true);
    Paint();
    const std::vector<uint32_t> after = Pixels();
    // Starts inside out, so the first changed pixel sets all four sides. If nothing changes, it
    // stays at 10000, 10000, -1, -1, which matches no real box and fails the comparison.
    pf::TRect box{10000, 10000, -1, -1};
    for (int32_t j = 0; j < 300; ++j) {
      for (int32_t i = 0; i < 500; ++i) {
        // Ink is a change of colour. A pixel the mark paints in the colour it already had is not
        // counted, so a test must choose colours that differ from what lies beneath.
        if (before[j * 500 + i] == after[j * 500 + i]) continue;
        box.left = std::min(box.left, i);
        box.top = std::min(box.top, j);
        box.right = std::max(box.right, i);
        box.bottom = std::max(box.bottom, j);
      }
    }
    return box;
  }
  // Pixels of the data view's percents.
  int32_t PX(double percent) const { return view->PercentToPixelX(percent); }
  // Percents grow upwards and pixels downwards, so the larger percent is the top: PY(70) is above
  // PY(30).
  int32_t PY(double percent) const { return view->PercentToPixelY(percent); }
  pf::TRect View() const {
    const TgPlotLayoutRect& r = view->DrawRect();
    return pf::TRect{r.left, r.top, r.right, r.bottom};
  }
  // The plot's own mouse: press at p, drag by (dx, dy), release.
  void Drag(pf::TPoint p, int32_t dx, int32_t dy) {
    plot.gMouseDown(pf::mbLeft, {}, p.x, p.y);
    // The halfway stop matters: offsets must be measured from the press. For a drag of (30, -20)
    // the moves are at (15, -10) and (30, -20); code that added each offset to coordinates already
    // moved would end at (45, -30).
    plot.gMouseMove(pf::TShiftState{pf::ssLeft}, p.x + dx / 2, p.y + dy / 2);
    plot.gMouseMove(pf::TShiftState{pf::ssLeft}, p.x + dx, p.y + dy);
    plot.gMouseUp(pf::mbLeft, {}, p.x + dx, p.y + dy);
  }

  TgPlotComponent plot{nullptr};
  pf::TBitmap bitmap;
  // These four pointers are borrowed from the plot. A test that deletes the channel or the data
  // view must not use the matching pointer afterwards.
  TgPlotAxis* x = nullptr;
  TgPlotAxis* y = nullptr;
  TgPlotDataView* view = nullptr;
  TgPlotChannelCustom* channel = nullptr;
};

TEST_F(PlotAnnotationTest, NewAnnotationsTakeThePlotDefaults) {
  // The defaults have to be set before Add, because the annotation takes them when it is added.
  plot.AnnotationDefaultFont()->SetSize(17);
  plot.SetAnnotationDefaultBrushStlye(pf::bsClear);
  plot.SetAnnotationDefaultBrushColor(pf::clNavy);
  plot.SetAnnotationDefaultPenStlye(pf::psDot);
  plot.SetAnnotationDefaultPenColor(pf::clRed);
  plot.SetAnnotationDefaultPenWidth(3);
  TgPlotAnnotation* a = Add();
  EXPECT_EQ(a->Name(), "");
  EXPECT_EQ(a->Font()->Size(), 17);
  // Only the size was changed on the default font, so the colour is still white.
  EXPECT_EQ(a->Font()->Color(), pf::clWhite);
  EXPECT_EQ(a->BrushStyle(), pf::bsClear);
  EXPECT_EQ(a->BrushColor(), pf::clNavy);
  EXPECT_EQ(a->PenStyle(), pf::psDot);
  EXPECT_EQ(a->PenColor(), pf::clRed);
  EXPECT_EQ(a->PenWidth(), 3);
  // What the plot does not set stays as constructed.
  EXPECT_EQ(a->Style(), gpasText);
  EXPECT_EQ(a->Reference(), gprtDataView);
  EXPECT_EQ(a->TextHorzMargin(), 1);
  EXPECT_TRUE(a->ShowFocusRect());
  // No Paint has run since Add, so adding alone must already bind the data view.
  EXPECT_EQ(a->DataView(), view);

  // The master's own add leaves the constructed look.
  auto* bare = static_cast<TgPlotAnnotation*>(
      plot.Object(TgPlotKind::kAnnotation, plot.MasterManager()->AddAnnotation()));
  EXPECT_EQ(bare->Font()->Name(), "Arial");
  // The plot's defaults are still width 3 and red here, so 0 and white show that they are applied
  // by the plot's AddAnnotation and not by the master's.
  EXPECT_EQ(bare->PenWidth(), 0);
  EXPECT_EQ(bare->PenColor(), pf::clWhite);
}

TEST_F(PlotAnnotationTest, CoordinateSettersReportOnlyChanges) {
  TgPlotAnnotation* a = Add();
  Add();
  std::vector<int32_t> changes;
  plot.OnAnnotationCoordinatesChange = [&](pf::TObject*, int32_t i) { changes.push_back(i); };
  a->SetX(0);  // as constructed
  a->SetX(5);
  a->SetX(5);
  a->SetY2(1);
  a->SetHeight(2);
  a->SetText("no coordinate");
  static_cast<TgPlotAnnotation*>(plot.Object(TgPlotKind::kAnnotation, 1))->SetWidth(4);
  // SetX(5), SetY2 and SetHeight each report index 0, and SetWidth on the second annotation
  // reports 1. Setting X to 0, repeating 5 and changing the text add nothing.
  EXPECT_EQ(changes, (std::vector<int32_t>{0, 0, 0, 1}));
}

// Each kind's ink, in data-view percents, against the box its rule gives.
TEST_F(PlotAnnotationTest, EachKindInksWhereItsRuleSays) {
  pf::TBitmap picture;
  picture.SetPixelFormat(pf::pf32bit);
  picture.SetSize(24, 24);
  picture.Canvas()->Brush()->SetColor(pf::clLime);
  picture.Canvas()->FillRect(pf::TRect{0, 0, 24, 24});
  // The new annotation's ImageIndex is 0, so the picture must be the first entry of the list. The
  // mask colour does not occur in the lime picture, so all 24 by 24 pixels leave ink.
  ASSERT_EQ(plot.ImageList(2)->AddMasked(&picture, pf::clFuchsia), 0);

  struct Case {
    const char* name;
    std::function<void(TgPlotAnnotation*)> set;
    // The expected ink box (last column and row included) and whether the kind counts as
    // drawn, so the mouse may take it.
    std::function<pf::TRect()> ink;
    bool drawn;
  };
  const Case cases[] = {
      {"rectangle",
       [](TgPlotAnnotation* a) {
         a->SetStyle(gpasRectangle);
         a->SetX(50), a->SetY(50), a->SetWidth(20), a->SetHeight(40);
       },
       [&] {
         // The centre 50 with width 20 spans 40 to 60, and with height 40 it spans 30 to 70. The
         // rectangle leaves out its right column and bottom row, hence the -1 on both.
         return pf::TRect{PX(40), PY(70), PX(60) - 1, PY(30) - 1};
       },
       true},
      {"line, end pixel left out",
       [](TgPlotAnnotation* a) {
         a->SetStyle(gpasLine);
         a->SetX(10), a->SetY(10), a->SetX2(90), a->SetY2(10);
       },
       [&] {
         return pf::TRect{PX(10), PY(10), PX(90) - 1, PY(10)};
       },
       false},
      {"vertical line across the view",
       [](TgPlotAnnotation* a) {
         a->SetStyle(gpasLineX);
         // Y is set to show that it has no effect: the expected box depends on X alone. The
         // horizontal line below does the same with X.
         a->SetX(25), a->SetY(80);
       },
       [&] {
         return pf::TRect{PX(25), View().top, PX(25), View().bottom - 1};
       },
       true},
      {"horizontal line across the view",
       [](TgPlotAnnotation* a) {
         a->SetStyle(gpasLineY);
         a->SetX(80), a->SetY(75);
       },
       [&] {
         // The column at View().left stays free and the one at View().right is inked, as for a
         // line drawn from right to left with its end pixel left out.
         return pf::TRect{View().left + 1, PY(75), View().right, PY(75)};
       },
       true},
      {"image of the third list, centred",
       [](TgPlotAnnotation* a) {
         a->SetStyle(gpasImage);
         // Any index other than 0 and 1 means the third list, so 5 finds the picture added to
         // ImageList(2).
         a->SetImageListIndex(5);
         a->SetX(50), a->SetY(50);
       },
       [&] {
         // Half of 24 is 12, so the picture covers 12 pixels before the anchor and 12 from it on;
         // the last one is at +11.
         return pf::TRect{PX(50) - 12, PY(50) - 12, PX(50) + 11, PY(50) + 11};
       },
       true},
      {"text rectangle",
       [](TgPlotAnnotation* a) {
         a->SetStyle(gpasTextRectangle);
         a->SetText("ab");
         a->SetX(30), a->SetY(40), a->SetWidth(30), a->SetHeight(30);
       },
       [&] {
         return pf::TRect{PX(15), PY(55), PX(45) - 1, PY(25) - 1};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty plot, so the ink and the mouse flags cannot come from the
    // annotation of an earlier case.
    plot.DeleteAllAnnotations();
    TgPlotAnnotation* a = Add();
    a->SetPenColor(pf::clRed);
    a->SetBrushColor(pf::clBlue);
    c.set(a);
    // InkOf must run before Drawn is read, because its last paint is what sets the flag for this
    // style.
    EXPECT_EQ(InkOf(a), c.ink());
    EXPECT_EQ(a->Drawn(), c.drawn);
  }
}

TEST_F(PlotAnnotationTest, EllipseFillsTheRectangleOfItsCorners) {
  TgPlotAnnotation* a = Add();
  a->SetStyle(gpasEllipse);
  a->SetPenColor(pf::clRed);
  // An ellipse takes X2 and Y2 as its second corner. From (40, 20) and (20, 60) the sides are
  // sorted to left 20, right 40, top 60 and bottom 20.
  a->SetX(40), a->SetY(20), a->SetX2(20), a->SetY2(60);  // corners in any order
  const pf::TRect ink = InkOf(a);
  const pf::TRect expected{PX(20), PY(60), PX(40), PY(20)};
  EXPECT_EQ(a->DrawnRect(), expected);
  // A curve meets each side of its rectangle in a few pixels only, so the ink may miss the side by
  // one, while DrawnRect above must match exactly.
  EXPECT_NEAR(ink.left, expected.left, 1);
  EXPECT_NEAR(ink.top, expected.top, 1);
  EXPECT_NEAR(ink.right, expected.right - 1, 1);
  EXPECT_NEAR(ink.bottom, expected.bottom - 1, 1);
  // Its handles sit on the rectangle's corners.
  EXPECT_EQ(a->Handle(0), (pf::TRect{PX(20) - 3, PY(60) - 3, PX(20) + 4, PY(60) + 4}));
  // Handle 3 is the bottom-right one. From -3 to +4 with the end left out is seven pixels with the
  // corner in the middle: a corner at 200 gives 197 to 203.
  EXPECT_EQ(a->Handle(3), (pf::TRect{PX(40) - 3, PY(20) - 3, PX(40) + 4, PY(20) + 4}));
}

// A plain text's box hangs from its anchor by the two alignments.
TEST_F(PlotAnnotationTest, TextBoxFollowsTheAlignments) {
  TgPlotAnnotation* a = Add();
  a->SetText("Pump on");
  a->SetX(50), a->SetY(50);
  Paint();
  // The constructed alignments are centred, so this first paint gives the size of the box. That
  // size serves the cases below, as alignment moves the box without resizing it.
  const pf::TRect centred = a->HitRect();
  const int32_t w = centred.right - centred.left, h = centred.bottom - centred.top;
  // Without a box of real size, the offsets below would all be near 0 and every alignment would
  // pass.
  ASSERT_GT(w, 20);
  ASSERT_GT(h, 5);
  const int32_t ax = PX(50), ay = PY(50);
  struct Case {
    TgAlignmentHorizontal horz;
    TgAlignmentVertical vert;
    int32_t left, top;  // relative to the anchor
  };
  // Left and top start the box at the anchor, right and bottom end it there. A box of 60 by 16
  // aligned right and bottom starts at (-60, -16) from the anchor.
  const Case cases[] = {
      {gahCenter, gavCenter, -w / 2, -h / 2},
      {gahLeft, gavTop, 0, 0},
      {gahRight, gavBottom, -w, -h},
      {gahLeft, gavBottom, 0, -h},
      {gahRight, gavTop, -w, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.horz << "/" << c.vert);
    a->SetTextHorzAlignment(c.horz);
    a->SetTextVertAlignment(c.vert);
    const pf::TRect ink = InkOf(a);
    const pf::TRect box = a->HitRect();
    EXPECT_NEAR(box.left, ax + c.left, 1);
    EXPECT_NEAR(box.top, ay + c.top, 1);
    // The letters stay inside their box.
    EXPECT_GE(ink.left, box.left);
    // ink.right is the last inked column while box.right is one past the box, so this allows one
    // column of overhang; the bottom is treated alike.
    EXPECT_LT(ink.right, box.right + 1);
    EXPECT_GE(ink.top, box.top);
    EXPECT_LT(ink.bottom, box.bottom + 1);
  }
  // A turned text is centred on its anchor and cut to the view.
  a->SetTextRotation(ira090);
  // The loop ended with right and top alignment, yet the turned text must be centred, so the
  // alignments do not count for it. At Y 100 half of it would stand above the view, and the hit
  // rectangle has to stop at the view's top.
  a->SetX(50), a->SetY(100);
  Paint();
  EXPECT_NEAR((a->HitRect().left + a->HitRect().right) / 2.0, ax, 1);
  EXPECT_EQ(a->HitRect().top, View().top);
}

// A text rectangle's text keeps its margins from the aligned edges, in widths and heights of
// "A".
TEST_F(PlotAnnotationTest, TextRectangleInsetsItsText) {
  TgPlotAnnotation* a = Add();
  a->SetStyle(gpasTextRectangle);
  // With pen and brush clear the frame leaves no ink, and the box InkOf returns holds the letters
  // alone.
  a->SetPenStyle(pf::psClear);
  a->SetBrushStyle(pf::bsClear);
  a->SetText("MMM");
  a->SetX(50), a->SetY(50), a->SetWidth(60), a->SetHeight(60);
  a->SetTextHorzMargin(2);
  a->SetTextVertMargin(0.5);
  pf::TCanvas& canvas = *bitmap.Canvas();
  // The margins are measured in the annotation's own font, so the canvas needs that font before
  // "A" and the text are measured.
  canvas.Font()->Assign(a->Font());
  const int32_t aw = canvas.TextWidth("A"), ah = canvas.TextHeight("A");
  const int32_t tw = canvas.TextWidth("MMM"), th = canvas.TextHeight("MMM");
  const pf::TRect r{PX(20), PY(80), PX(80), PY(20)};
  const int32_t left = r.left + 2 * aw, right = r.right - 2 * aw;
  // nearbyint rounds halves to the even number in the default rounding mode: a height of 15 gives
  // 7.5 and so 8, a height of 13 gives 6.5 and so 6.
  const int32_t top = r.top + static_cast<int32_t>(std::nearbyint(ah * 0.5));
  const int32_t bottom = r.bottom - static_cast<int32_t>(std::nearbyint(ah * 0.5));
  struct Case {
    TgAlignmentHorizontal horz;
    TgAlignmentVertical vert;
    int32_t box_left, box_top;  // where the text's box starts
  };
  // The margins push the text in from an aligned edge. In the centred case they are equal on both
  // sides and cancel out, so only the rectangle and the text size count.
  const Case cases[] = {
      {gahLeft, gavTop, left, top},
      {gahRight, gavBottom, right - tw, bottom - th},
      {gahCenter, gavCenter, (r.left + r.right - tw) / 2, (r.top + r.bottom - th) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.horz << "/" << c.vert);
    a->SetTextHorzAlignment(c.horz);
    a->SetTextVertAlignment(c.vert);
    const pf::TRect ink = InkOf(a);
    EXPECT_GE(ink.left, c.box_left - 1);
    EXPECT_LE(ink.right, c.box_left + tw);
    EXPECT_GE(ink.top, c.box_top - 1);
    EXPECT_LE(ink.bottom, c.box_top + th);
    EXPECT_LE(ink.left - c.box_left, aw / 2);  // the letters start near the box's start
  }
}

// Coordinates as percents of the view or values of the channel's axes, and what each frame
// needs before anything is drawn.
TEST_F(PlotAnnotationTest, ReferenceFramesPlaceAndGateTheDrawing) {
  x->SetMin(100);
  x->SetSpan(200);  // X values 100 … 300 over the width
  Paint();
  TgPlotAnnotation* a = Add();
  a->SetStyle(gpasRectangle);
  a->SetChannelName("Flow");
  struct Case {
    TgPlotReferenceType reference;
    double x, y, width, height;
  };
  // Every case asks for the same box: 25 % … 75 % across, 40 % … 60 % up.
  const Case cases[] = {
      {gprtDataView, 50, 50, 50, 20},
      {gprtChannel, 200, 50, 100, 20},
      {gprtXChannelYDataView, 200, 50, 100, 20},
      {gprtXDataViewYChannel, 50, 50, 50, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    a->SetReference(c.reference);
    // With a channel X, 200 and width 100 span the values 150 to 250. On an axis from 100 over 200
    // these lie at 50 / 200 = 25 % and 150 / 200 = 75 %. The Y axis is still 0 to 100, so Y and
    // height keep their numbers in every frame.
    a->SetX(c.x), a->SetY(c.y), a->SetWidth(c.width), a->SetHeight(c.height);
    Paint();
    ASSERT_TRUE(a->Drawn());
    const pf::TRect r = a->DrawnRect();
    EXPECT_NEAR(r.left, PX(25), 1);
    EXPECT_NEAR(r.right, PX(75), 1);
    EXPECT_NEAR(r.top, PY(60), 1);
    EXPECT_NEAR(r.bottom, PY(40), 1);
  }

  struct Gate {
    TgPlotReferenceType reference;
    const char* channel;
    const char* y_axis;  // the channel's Y axis name
    bool drawn;
  };
  // The gates keep c_str() pointers into this string, so it must live until their loop ends.
  const std::string y_name = y->Name();
  // A mixed reference needs the whole channel: with percents for Y, a missing Y axis still stops
  // the drawing, and so does a missing channel when only Y is a value.
  const Gate gates[] = {
      {gprtDataView, "", y_name.c_str(), true},
      {gprtChannel, "Flow", y_name.c_str(), true},
      {gprtChannel, "Nothing", y_name.c_str(), false},
      {gprtChannel, "Flow", "None", false},
      {gprtXChannelYDataView, "Flow", "None", false},
      {gprtXDataViewYChannel, "", y_name.c_str(), false},
  };
  // HitTest is false outside the select mode, so without this the gates that draw would fail.
  plot.SetSelectMode(true);
  for (const Gate& g : gates) {
    SCOPED_TRACE(testing::Message() << g.reference << " " << g.channel << " " << g.y_axis);
    a->SetReference(g.reference);
    a->SetChannelName(g.channel);
    // Set on every pass, because an earlier gate may have left the channel with an axis name that
    // does not resolve.
    channel->SetYAxisName(g.y_axis);
    const bool x_is_value = g.reference == gprtChannel || g.reference == gprtXChannelYDataView;
    // X and width follow the unit of the reference, so that the box covers the centre of the view
    // whenever it is drawn and the hit test there is a fair probe.
    a->SetX(x_is_value ? 200 : 50);
    a->SetWidth(x_is_value ? 100 : 50);
    Paint();
    EXPECT_EQ(a->Drawn(), g.drawn);
    TgPlotMouseRecord centre;
    centre.x = PX(50);
    centre.y = PY(50);
    // The same annotation was drawn for earlier gates, so a false here also shows that a paint
    // that draws nothing withdraws the old target.
    EXPECT_EQ(a->HitTest(centre), g.drawn);
  }
}

TEST_F(PlotAnnotationTest, ClippingToTheChannelsAxes) {
  // The channel's X axis covers the left half of the view, a second one the right half.
  auto* other = static_cast<TgPlotAxis*>(plot.Object(TgPlotKind::kXAxis, plot.AddXAxis()));
  other->SetStartPercent(50);
  x->SetStopPercent(50);
  Paint();
  // The value 100 ends the channel's X axis, so this is the pixel where clipped ink has to stop.
  // The check after it makes sure that the axis really gave up the right half.
  const int32_t half = x->ValueToPixel(100);
  ASSERT_LT(half, PX(75));
  TgPlotAnnotation* a = Add();
  a->SetStyle(gpasRectangle);
  a->SetPenColor(pf::clRed);
  a->SetBrushColor(pf::clRed);
  a->SetChannelName("Flow");
  a->SetX(50), a->SetY(50), a->SetWidth(90), a->SetHeight(90);  // percents: most of the view
  struct Case {
    const char* name;
    TgPlotReferenceType reference;
    bool clip_to_axes, plot_clips, channel_resolves;
    bool clipped;
  };
  // The plot's flag counts only when the coordinates are channel values, as the first row shows.
  // The annotation's own flag clips percents too, but needs a channel that resolves.
  const Case cases[] = {
      {"view percents", gprtDataView, false, true, true, false},
      {"asked, percents too", gprtDataView, true, false, true, true},
      {"asked, no channel", gprtDataView, true, true, false, false},
      {"channel, by the plot", gprtChannel, false, true, true, true},
      {"channel, plot says no", gprtChannel, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a->SetReference(c.reference);
    a->SetClipToAxes(c.clip_to_axes);
    plot.SetClipAnnotationsToAxes(c.plot_clips);
    a->SetChannelName(c.channel_resolves ? "Flow" : "Nothing");
    // Reaching from inside the axis's half to well beyond it.
    if (c.reference == gprtChannel) {
      // The values 50 to 150 on an axis that ends at 100, so the unclipped box runs on to about 75
      // % of the view. In percents, 50 with width 90 reaches 95 %.
      a->SetX(100), a->SetWidth(100);
    } else {
      a->SetX(50), a->SetWidth(90);
    }
    const pf::TRect ink = InkOf(a);
    ASSERT_TRUE(a->Drawn());
    if (c.clipped) {
      EXPECT_LT(ink.right, half + 1);
    } else {
      // Ten pixels beyond the axis end leave no doubt between ink that was clipped and ink that
      // merely ends near the axis.
      EXPECT_GT(ink.right, half + 10);
    }
  }
}

// Moves and resizes through the plot's own mouse, with X across and with X upright.
TEST_F(PlotAnnotationTest, DragsInBothAxisOrders) {
  struct Case {
    const char* name;
    bool reverse;
    TgPlotAnnotationStyle style;
    TgPlotReferenceType reference;
    int corner;  // -1: press in the middle (a move), else the handle pressed
    int32_t dx, dy;
  };
  const Case cases[] = {
      {"text, channel", false, gpasText, gprtChannel, -1, 30, -20},
      {"text, channel, upright X", true, gpasText, gprtChannel, -1, 30, -20},
      {"text, across only, upright X", true, gpasText, gprtChannel, -1, 40, 0},
      {"rectangle, view", false, gpasRectangle, gprtDataView, -1, 40, 10},
      {"rectangle, view, upright X", true, gpasRectangle, gprtDataView, -1, 40, 10},
      {"text rectangle, mixed", true, gpasTextRectangle, gprtXChannelYDataView, -1, -25, 15},
      {"ellipse", false, gpasEllipse, gprtChannel, -1, 20, 30},
      {"ellipse, upright X", true, gpasEllipse, gprtDataView, -1, 20, 30},
      {"rectangle, bottom-right handle", false, gpasRectangle, gprtChannel, 3, 30, 20},
      {"rectangle, bottom-right handle, upright X", true, gpasRectangle, gprtChannel, 3, 30, 20},
      {"ellipse, top-left handle", true, gpasEllipse, gprtDataView, 0, -10, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plot.DeleteAllAnnotations();
    plot.SetXYAxesReverse(c.reverse);
    plot.SetSelectMode(true);
    TgPlotAnnotation* a = Add();
    a->SetStyle(c.style);
    a->SetReference(c.reference);
    a->SetChannelName("Flow");
    a->SetUserCanMove(true);
    a->SetUserCanSize(true);
    a->SetText("Valve");
    // All six coordinates are set for every style, though each style uses only some, so the checks
    // below can tell whether a drag touched one it should leave alone.
    a->SetX(40), a->SetY(50), a->SetX2(60), a->SetY2(70), a->SetWidth(20), a->SetHeight(30);
    Paint();
    ASSERT_TRUE(a->Drawn());
    // Value per screen pixel along the direction each coordinate runs in.
    const double per_x = 100.0 / (a->XToPixel(100) - a->XToPixel(0));
    // The sign carries the direction. With Y upright, pixels fall as values rise: 100 over -250
    // pixels is -0.4 per pixel, so a drag by -20 raises Y by 8.
    const double per_y = 100.0 / (a->YToPixel(100) - a->YToPixel(0));
    // With the axes reversed X runs down the screen, so it follows dy and Y follows dx: a drag by
    // (30, -20) moves X by -20 pixels and Y by 30.
    const int32_t along_x = c.reverse ? c.dy : c.dx, along_y = c.reverse ? c.dx : c.dy;
    const double x0 = a->X(), y0 = a->Y(), x20 = a->X2(), y20 = a->Y2();
    const double w0 = a->Width(), h0 = a->Height();

    pf::TPoint press;
    if (c.corner < 0) {
      const pf::TRect hit = a->HitRect();
      press = pf::TPoint{(hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2};
    } else {
      // The middle of a handle is the corner itself: 197 and 204 give 200 after the integer
      // division. The later check can thus compare the moved corner with the press plus the drag.
      const pf::TRect h = a->Handle(c.corner);
      press = pf::TPoint{(h.left + h.right) / 2, (h.top + h.bottom) / 2};
    }
    int finished = 0;
    plot.OnAnnotationCoordinatesChangeFinished = [&](pf::TObject*, int32_t) { ++finished; };
    Drag(press, c.dx, c.dy);
    // Drag sends two moves but the event must come once, at the release.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(a->Dragging(), TgPlotAnnotation::TDrag::None);
    EXPECT_TRUE(a->UserSelected());

    // Coordinates pass through whole pixels on the way, so the result may be off by the value of
    // about a pixel and a half.
    const double tol_x = 1.5 * std::abs(per_x), tol_y = 1.5 * std::abs(per_y);
    if (c.corner < 0) {
      EXPECT_NEAR(a->X(), x0 + along_x * per_x, tol_x);
      EXPECT_NEAR(a->Y(), y0 + along_y * per_y, tol_y);
      if (c.style == gpasEllipse) {
        // Both corners must shift by the same amount, so their distance is held to 1e-9 rather
        // than to the pixel tolerance.
        EXPECT_NEAR(a->X2() - a->X(), x20 - x0, 1e-9);
        EXPECT_NEAR(a->Y2() - a->Y(), y20 - y0, 1e-9);
      } else {
        // X2 and Y2 mean nothing to these styles, and a move must leave them exactly as they were.
        EXPECT_EQ(a->X2(), x20);
        EXPECT_EQ(a->Y2(), y20);
        EXPECT_NEAR(a->Width(), w0, tol_x);
        EXPECT_NEAR(a->Height(), h0, tol_y);
      }
    } else {
      // The pressed corner followed the mouse.
      Paint();
      // DrawnRect holds the last paint, so it shows the resized rectangle only after the Paint
      // above.
      const pf::TRect r = a->DrawnRect();
      const pf::TPoint moved =
          c.corner == 3 ? pf::TPoint{r.right, r.bottom} : pf::TPoint{r.left, r.top};
      EXPECT_NEAR(moved.x, press.x + c.dx, 1);
      EXPECT_NEAR(moved.y, press.y + c.dy, 1);
    }
  }
}

TEST_F(PlotAnnotationTest, ResizePastTheOppositeCornerAndPermissions) {
  plot.SetSelectMode(true);
  TgPlotAnnotation* a = Add();
  a->SetStyle(gpasRectangle);
  a->SetX(50), a->SetY(50), a->SetWidth(20), a->SetHeight(20);
  a->SetUserCanSize(true);
  Paint();
  const pf::TRect r = a->DrawnRect();
  // Top-left dragged 30 pixels beyond the bottom-right corner.
  const int32_t dx = r.right - r.left + 30, dy = r.bottom - r.top + 30;
  Drag(pf::TPoint{r.left, r.top}, dx, dy);
  // The dragged corner has crossed the opposite one, and the sides must be swapped rather than
  // stored as a negative size.
  EXPECT_GT(a->Width(), 0);
  EXPECT_GT(a->Height(), 0);
  // These names describe the old rectangle: its right and bottom are now the left and top of the
  // new one. With the old right side at pixel 300, the dragged side ends at 330, so the width is
  // left minus right.
  const double right = view->PixelXToPercent(r.right), bottom = view->PixelYToPercent(r.bottom);
  const double left = view->PixelXToPercent(r.left + dx), top = view->PixelYToPercent(r.top + dy);
  EXPECT_NEAR(a->X(), (right + left) / 2, 1e-9);
  EXPECT_NEAR(a->Y(), (bottom + top) / 2, 1e-9);
  EXPECT_NEAR(a->Width(), left - right, 1e-9);

  // UserCanMove off: a press inside does nothing, on a handle it resizes.
  a->SetX(50), a->SetY(50), a->SetWidth(20), a->SetHeight(20);
  Paint();
  const pf::TRect s = a->DrawnRect();
  Drag(pf::TPoint{(s.left + s.right) / 2, (s.top + s.bottom) / 2}, 25, 25);
  EXPECT_EQ(a->X(), 50);
  EXPECT_EQ(a->Width(), 20);
  // The top-right handle is pulled sideways only, so the width grows and the height may change by
  // no more than pixel rounding.
  Drag(pf::TPoint{s.right, s.top}, 25, 0);
  EXPECT_GT(a->Width(), 20);
  EXPECT_NEAR(a->Height(), 20, 1.5 * 100.0 / view->Height());

  // Neither allowed: the press still clicks.
  a->SetUserCanSize(false);
  Paint();
  std::vector<int32_t> clicks;
  plot.OnClickAnnotation = [&](pf::TObject*, int32_t i) { clicks.push_back(i); };
  const double width = a->Width();
  Drag(pf::TPoint{PX(50), PY(50)}, 0, 0);
  Drag(pf::TPoint{PX(50), PY(50)}, 10, 10);  // released elsewhere in the rectangle
  // Both presses click, the second although the mouse travelled 10 pixels, because its release is
  // still on the hit rectangle.
  EXPECT_EQ(clicks, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(a->Width(), width);
}

TEST_F(PlotAnnotationTest, TheMouseNeedsSelectModeAndADrawnTarget) {
  TgPlotAnnotation* rect = Add();
  rect->SetStyle(gpasRectangle);
  rect->SetX(30), rect->SetY(50), rect->SetWidth(20), rect->SetHeight(20);
  rect->SetUserCanMove(true);
  TgPlotAnnotation* line = Add();
  line->SetStyle(gpasLine);
  line->SetX(60), line->SetY(20), line->SetX2(90), line->SetY2(80);
  line->SetUserCanMove(true);
  Paint();
  TgPlotMouseRecord on_rect, on_line;
  on_rect.x = PX(30), on_rect.y = PY(50);
  // The point (75, 50) is the middle of the line from (60, 20) to (90, 80), so a miss there cannot
  // be blamed on the position.
  on_line.x = PX(75), on_line.y = PY(50);

  // The select button up: nothing reacts.
  EXPECT_FALSE(rect->HitTest(on_rect));
  int changes = 0;
  plot.OnAnnotationCoordinatesChange = [&](pf::TObject*, int32_t) { ++changes; };
  Drag(pf::TPoint{on_rect.x, on_rect.y}, 20, 20);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(rect->UserSelected());

  plot.SetSelectMode(true);
  EXPECT_TRUE(rect->HitTest(on_rect));
  EXPECT_FALSE(line->HitTest(on_line));  // a line is never a target
  EXPECT_NE(plot.ObjectAt(on_line), line);

  // A press and release that move nothing end no drag.
  int finished = 0;
  plot.OnAnnotationCoordinatesChangeFinished = [&](pf::TObject*, int32_t) { ++finished; };
  // Moves by nothing change no coordinate, so the finished event stays away, but the press still
  // selects the annotation.
  Drag(pf::TPoint{on_rect.x, on_rect.y}, 0, 0);
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(rect->UserSelected());
  // Selecting anything else deselects it.
  x->SetUserSelected(true);
  EXPECT_FALSE(rect->UserSelected());
}

TEST_F(PlotAnnotationTest, PointerShapesOverTheHandles) {
  TgPlotAnnotation* a = Add();
  a->SetStyle(gpasTextRectangle);
  a->SetX(50), a->SetY(50), a->SetWidth(30), a->SetHeight(30);
  Paint();
  const pf::TRect r = a->DrawnRect();
  struct Case {
    pf::TPoint at;
    pf::TCursor cursor;
  };
  const Case cases[] = {
      {{r.left, r.top}, pf::crSizeNWSE},   {{r.right, r.bottom}, pf::crSizeNWSE},
      {{r.right, r.top}, pf::crSizeNESW},  {{r.left + 2, r.bottom - 2}, pf::crSizeNESW},
      {{PX(50), PY(50)}, pf::crHandPoint},
  };
  // The paint above ran before the annotation was selected, and its handles serve here, so they
  // are remembered whether or not they are shown.
  a->SetUserSelected(true);
  a->SetUserCanSize(true);
  for (const Case& c : cases)
    EXPECT_EQ(a->GetMouseCursor(c.at), c.cursor) << c.at.x << "," << c.at.y;
  // Only a selected, sizable annotation offers the sizing pointers.
  a->SetUserCanSize(false);
  EXPECT_EQ(a->GetMouseCursor(cases[0].at), pf::crHandPoint);
  a->SetUserCanSize(true);
  a->SetUserSelected(false);
  EXPECT_EQ(a->GetMouseCursor(cases[0].at), pf::crHandPoint);
}

TEST_F(PlotAnnotationTest, SelectedRectangleShowsInvertedHandles) {
  TgPlotAnnotation* a = Add();
  a->SetStyle(gpasRectangle);
  a->SetBrushStyle(pf::bsClear);
  a->SetPenColor(pf::clRed);
  a->SetX(50), a->SetY(50), a->SetWidth(40), a->SetHeight(40);
  Paint();
  const pf::TRect r = a->DrawnRect();
  // The handle reaches 3 pixels to either side of the corner, so an offset of 2 is inside it,
  // while the outline runs along the edge itself.
  const pf::TPoint probe{r.left + 2, r.top + 2};  // inside the handle, off the outline
  const uint32_t plain = bitmap.Canvas()->Pixel(probe.x, probe.y);
  a->SetUserSelected(true);
  Paint();
  EXPECT_NE(bitmap.Canvas()->Pixel(probe.x, probe.y), plain);
  a->SetShowFocusRect(false);
  Paint();
  // The annotation is still selected here, so ShowFocusRect alone must bring back the plain pixel.
  EXPECT_EQ(bitmap.Canvas()->Pixel(probe.x, probe.y), plain);
}

TEST_F(PlotAnnotationTest, ChannelBindingFollowsRenamesAndRemoval) {
  TgPlotAnnotation* a = Add();
  a->SetReference(gprtChannel);
  a->SetChannelName("Flow");
  EXPECT_EQ(a->BoundChannel(), channel);
  channel->SetName("Pressure");
  // The rename has to reach the stored name as well as the kept pointer, or a later lookup would
  // search for "Flow" and find nothing.
  EXPECT_EQ(a->ChannelName(), "Pressure");
  plot.DeleteChannel(0);
  // The kept pointer must be dropped when the channel goes, and the new lookup by name finds none.
  EXPECT_EQ(a->BoundChannel(), nullptr);
  Paint();
  EXPECT_FALSE(a->Drawn());
  // Conversions without what they need give 0.
  EXPECT_EQ(a->XToPixel(50), 0);
  EXPECT_EQ(a->PixelToY(120), 0);
  plot.DeleteDataView(0);
  EXPECT_EQ(a->DataView(), nullptr);
}

TEST_F(PlotAnnotationTest, RightClickFiresThePopupEventAndAddsNoItems) {
  plot.SetSelectMode(true);
  TgPlotAnnotation* a = Add();
  a->SetStyle(gpasRectangle);
  a->SetX(50), a->SetY(50), a->SetWidth(20), a->SetHeight(20);
  Paint();
  std::vector<int32_t> popups;
  plot.OnPopupMenuAnnotation = [&](pf::TObject*, int32_t i, bool& cancel, int32_t, int32_t) {
    popups.push_back(i);
    cancel = true;
  };
  pf::TPopupMenu menu(nullptr);
  menu.Items()->Add(new pf::TMenuItem(&menu));
  // The menu starts with one item, so a count of 0 shows that building clears what was there
  // before.
  a->BuildPopupMenu(&menu);
  EXPECT_EQ(menu.Items()->Count(), 0);  // emptied, no "Edit..."
  plot.gMouseDown(pf::mbRight, {}, PX(50), PY(50));
  plot.gMouseUp(pf::mbRight, {}, PX(50), PY(50));
  // Press and release together fire the event once, with the annotation's index, and no permission
  // to move or size is needed.
  EXPECT_EQ(popups, (std::vector<int32_t>{0}));
}

TEST_F(PlotAnnotationTest, PublishedPropertiesRoundTripAsText) {
  TgPlotAnnotation* a = Add();
  // The values below are chosen away from the constructed ones, such as ShowFocusRect false and
  // margins 0.5 and 2, since a lost property would otherwise go unnoticed.
  a->SetStyle(gpasTextRectangle);
  a->SetReference(gprtXChannelYDataView);
  a->SetX(1.5), a->SetY(-2), a->SetX2(3), a->SetY2(4), a->SetWidth(0.25), a->SetHeight(6);
  a->SetPenColor(pf::clLime);
  a->SetPenStyle(pf::psDash);
  a->SetPenWidth(2);
  a->SetBrushColor(pf::clNavy);
  a->SetBrushStyle(pf::bsClear);
  // The equals sign and the blanks must survive the text form.
  a->SetText("Tank = full");
  a->SetTextRotation(ira270);
  a->SetTextHorzAlignment(gahRight);
  a->SetTextVertAlignment(gavBottom);
  a->SetTextHorzMargin(0.5);
  a->SetTextVertMargin(2);
  a->Font()->SetSize(13);
  a->SetImageListIndex(1);
  a->SetImageIndex(3);
  a->SetChannelName("Flow");
  a->SetUserCanMove(true);
  a->SetUserCanSize(true);
  a->SetClipToAxes(true);
  a->SetShowFocusRect(false);
  a->SetLayer(7);

  pf::TStringList lines;
  WritePropertiesToStrings(*a, "Annotation0", lines);
  TgPlotAnnotation* b = Add();
  pf::TStringList copy;
  // Reading removes the lines it takes, so it works on a copy and leaves the original for the
  // comparison. An empty copy afterwards means that every written line was recognised.
  copy.Assign(&lines);
  ReadPropertiesFromStrings(*b, "Annotation0", copy);
  EXPECT_EQ(copy.Count(), 0);
  pf::TStringList again;
  WritePropertiesToStrings(*b, "Annotation0", again);
  EXPECT_EQ(again.Text(), lines.Text());
  // Equal texts would also result if a property were missing from both, so some values are checked
  // directly on the second annotation.
  EXPECT_EQ(b->Style(), gpasTextRectangle);
  EXPECT_EQ(b->Text(), "Tank = full");
  EXPECT_EQ(b->Width(), 0.25);
  EXPECT_EQ(b->Font()->Size(), 13);
  EXPECT_TRUE(b->UserCanSize());
  EXPECT_FALSE(b->ShowFocusRect());
}

// Annotations stay out of stored forms.
TEST_F(PlotAnnotationTest, FormsLeaveAnnotationsOut) {
  plot.SetName("Plot1");
  // The text serves as a marker: if the annotation were stored, this string would show up in the
  // component's text.
  Add()->SetText("not stored");
  const std::string text = pf::ComponentToText(&plot);
  EXPECT_EQ(text.find("not stored"), std::string::npos);
}

}  // namespace
}  // namespace brindle
