// Labels: their size under the pinned fonts and where their text lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/registration.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

// The box of pixels that differ from the background.
struct Ink {
  // Starts inside out, so the first inked pixel sets all four edges through min and max. If no
  // pixel is found, right stays -1, which is what Empty tests.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
};

class PlotLabelTest : public ::testing::Test {
 protected:
  // Before any fixture's plot exists: its managers take their classes when made.
  static void SetUpTestSuite() {
    RegisterPlotClasses();
  }
  void SetUp() override {
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(400, 400);
    Clear();
  }
  TgPlotLabel* AddLabel() {
    const int index = plot.AddLabel();
    return static_cast<TgPlotLabel*>(plot.Object(TgPlotKind::kLabel, index));
  }
  pf::TCanvas& Canvas() { return *bitmap.Canvas(); }
  void Clear() {
    // The brush is set again on each call, since a draw in between may leave another one on the
    // canvas.
    Canvas().Brush()->SetStyle(pf::bsSolid);
    Canvas().Brush()->SetColor(pf::clBlack);
    Canvas().FillRect(pf::Rect(0, 0, 400, 400));
  }
  Ink InkOf() {
    Ink ink;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 400; ++x) {
        // Anything but pure black counts, so a faintly smoothed glyph edge widens the box too. The
        // tests pass clBlack to Draw as the background so that a filled background is not taken
        // for ink.
        if (Canvas().Pixel(x, y) == pf::clBlack) continue;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
    }
    return ink;
  }
  // The height of "0" in the label's font.
  int32_t ZeroHeight(TgPlotLabel* label) {
    // Leaves the label's font selected on the shared canvas.
    Canvas().SetFont(label->Font());
    return MultiLineTextHeight(Canvas(), "0");
  }
  TgPlotComponent plot{nullptr};
  pf::TBitmap bitmap;
};

TEST_F(PlotLabelTest, NewLabelTakesItsNameAsCaption) {
  TgPlotLabel* label = AddLabel();
  EXPECT_EQ(label->Name(), "Label 1");
  EXPECT_EQ(label->Caption(), "Label 1");
  EXPECT_TRUE(label->Horizontal());
  EXPECT_EQ(label->Alignment(), gahCenter);
  EXPECT_EQ(label->Font()->Name(), "Arial");
  EXPECT_EQ(label->Font()->Size(), 14);
  EXPECT_EQ(label->Font()->Color(), pf::clWhite);
  EXPECT_TRUE(label->Font()->Style().Contains(pf::fsBold));

  // A named label keeps the caption it was given.
  auto* named = new TgPlotLabel(&plot, plot.ObjectManager()->Hooks());
  // Name and caption are both given before Insert, to show that inserting does not replace a
  // caption already set.
  named->SetName("Title");
  named->SetCaption("Untitled");
  named->Insert();
  EXPECT_EQ(named->Caption(), "Untitled");
}

TEST_F(PlotLabelTest, RequiredThicknessCountsLinesAndMargins) {
  TgPlotLabel* label = AddLabel();
  const int32_t h0 = ZeroHeight(label);
  ASSERT_GT(h0, 0);
  // The expected thickness is lines * h0 + margin_pixels. With h0 = 22 the last row gives 3 * 22 +
  // 11 = 77. An empty caption counts no line but keeps its margins, and "\r\n" counts as one
  // break.
  struct Case {
    const char* caption;
    double top, bottom;
    int32_t lines;
    int32_t margin_pixels;
  };
  const Case cases[] = {
      {"", 0, 0, 0, 0},
      {"", 1, 2, 0, 3 * h0},
      {"Title", 0, 0, 1, 0},
      {"Two\nlines", 0, 0, 2, 0},
      {"Two\r\nlines", 1, 0, 2, h0},
      {"a\nb\nc", 0, 0.5, 3, static_cast<int32_t>(pf::Round(h0 * 0.5))},
  };
  // The same numbers hold for both orientations, because thickness is measured across the lines of
  // text, whichever way they run.
  for (bool horizontal : {true, false}) {
    label->SetHorizontal(horizontal);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.caption) + (horizontal ? " horizontal" : " vertical"));
      label->SetCaption(c.caption);
      label->SetMarginTop(c.top);
      label->SetMarginBottom(c.bottom);
      EXPECT_EQ(label->RequiredThickness(Canvas()), c.lines * h0 + c.margin_pixels);
    }
  }
}

TEST_F(PlotLabelTest, MarginsFollowTheFont) {
  TgPlotLabel* label = AddLabel();
  label->SetMarginLeft(1);
  label->SetMarginBottom(1);
  // With no lines the thickness is the bottom margin alone, so any growth below comes from the
  // margin.
  label->SetCaption("");
  // The comma operator runs RequiredThickness first: MarginLeftPixels only reports what the last
  // layout computed and would still be 0 before it.
  const int32_t small_width = (label->RequiredThickness(Canvas()), label->MarginLeftPixels());
  const int32_t small = label->RequiredThickness(Canvas());
  label->Font()->SetSize(28);
  EXPECT_GT(label->RequiredThickness(Canvas()), small);
  EXPECT_GT(label->MarginLeftPixels(), small_width);
}

TEST_F(PlotLabelTest, HorizontalAlignmentPlacesTheText) {
  TgPlotLabel* label = AddLabel();
  label->SetCaption("III");
  label->SetMarginLeft(2);
  label->SetMarginRight(2);
  label->SetDrawRect({/*bottom*/ 140, /*left*/ 50, /*top*/ 100, /*right*/ 350});
  Ink inks[3];
  // The enumerators index inks directly, so their values must lie in 0 to 2.
  for (TgAlignmentHorizontal a : {gahCenter, gahLeft, gahRight}) {
    SCOPED_TRACE(static_cast<int>(a));
    Clear();
    label->SetAlignment(a);
    label->Draw(Canvas(), pf::clBlack);
    inks[a] = InkOf();
    ASSERT_FALSE(inks[a].Empty());
    EXPECT_GE(inks[a].top, 100);
    EXPECT_LT(inks[a].bottom, 140);
  }
  // Read after drawing, because the pixel margins belong to the last layout.
  const int32_t margin = label->MarginLeftPixels();
  ASSERT_GT(margin, 0);
  // The tolerance leaves room for the blank columns a glyph carries beside its ink.
  EXPECT_LE(std::abs(inks[gahLeft].left - (50 + margin)), 3);
  EXPECT_LE(std::abs(inks[gahRight].right - (350 - margin)), 3);
  const int centre = (inks[gahCenter].left + inks[gahCenter].right) / 2;
  // The middle of 50 and 350; the equal margins cancel out.
  EXPECT_LE(std::abs(centre - 200), 2);
}

TEST_F(PlotLabelTest, VerticalLabelReadsUpward) {
  TgPlotLabel* label = AddLabel();
  label->SetHorizontal(false);
  label->SetCaption("Pressure");
  label->SetDrawRect({/*bottom*/ 380, /*left*/ 100, /*top*/ 20, /*right*/ 140});
  Ink inks[3];
  for (TgAlignmentHorizontal a : {gahCenter, gahLeft, gahRight}) {
    SCOPED_TRACE(static_cast<int>(a));
    Clear();
    label->SetAlignment(a);
    label->Draw(Canvas(), pf::clBlack);
    inks[a] = InkOf();
    ASSERT_FALSE(inks[a].Empty());
    // Turned: taller than wide, and inside the label across.
    EXPECT_GT(inks[a].bottom - inks[a].top, 2 * (inks[a].right - inks[a].left));
    EXPECT_GE(inks[a].left, 100);
    EXPECT_LT(inks[a].right, 140);
  }
  // The start of the text is at the bottom end for gahLeft, the top end for gahRight.
  EXPECT_GE(inks[gahLeft].bottom, 372);
  // No margins are set here, so the text reaches its end of the 20 to 380 range within 8 pixels:
  // 20 + 8 = 28 at the top, 380 - 8 = 372 at the bottom.
  EXPECT_LE(inks[gahRight].top, 28);
  EXPECT_LE(std::abs((inks[gahCenter].top + inks[gahCenter].bottom) / 2 - 200), 3);

  // The first letter, "P", stands at the bottom: its stem is the lowest ink.
  label->SetAlignment(gahLeft);
  label->SetCaption("P");
  Clear();
  label->Draw(Canvas(), pf::clBlack);
  const Ink p = InkOf();
  // Turned to read upward, the stem of "P" is a long run of ink in the bottom row, while the top
  // row only touches the curve of the bowl. Text turned the other way would swap the two counts.
  int lowest_row_ink = 0;
  int highest_row_ink = 0;
  for (int x = p.left; x <= p.right; ++x) {
    lowest_row_ink += Canvas().Pixel(x, p.bottom) != pf::clBlack;
    highest_row_ink += Canvas().Pixel(x, p.top) != pf::clBlack;
  }
  EXPECT_GT(lowest_row_ink, highest_row_ink);
}

TEST_F(PlotLabelTest, InvisibleLabelDrawsNothing) {
  TgPlotLabel* label = AddLabel();
  label->SetVisible(false);
  // Bottom, left, top, right: the rectangle in which the alignment test does find ink, so an empty
  // result comes from the visibility.
  label->SetDrawRect({140, 50, 100, 350});
  label->Draw(Canvas(), pf::clBlack);
  EXPECT_TRUE(InkOf().Empty());
}

}  // namespace
}  // namespace brindle
