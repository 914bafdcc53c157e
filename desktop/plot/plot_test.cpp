// The light plot: its channels' calls and errors, reading it from a form, and what it
// paints.
#include "desktop/plot/plot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/plot/registration.h"
#include "platform/forms/colors.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

std::string ListErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const pf::EListError& e) {
    return e.Message();
  }
  return "no error";
}

TEST(PlotChannelTest, AppendCountReadAndClear) {
  TgPlot plot(nullptr);
  EXPECT_EQ(plot.ChannelCount(), 2);
  TgPlotStandInChannel* c0 = plot.GetChannel(0);
  TgPlotStandInChannel* c1 = plot.GetChannel(1);
  ASSERT_NE(c0, c1);
  EXPECT_EQ(plot.GetChannel(0), c0);
  EXPECT_EQ(c0->AppendPoint(1, 5), 0);
  EXPECT_EQ(c0->AppendPoint(3, -1.5), 1);
  EXPECT_EQ(c0->Count(), 2);
  EXPECT_EQ(c1->Count(), 0);
  EXPECT_EQ(c0->GetX(1), 3);
  EXPECT_EQ(c0->GetY(1), -1.5);
  EXPECT_EQ(c0->GetY(0), 5);

  EXPECT_EQ(ListErrorOf([&] { plot.GetChannel(2); }), "List index out of bounds (2)");
  EXPECT_EQ(ListErrorOf([&] { plot.GetChannel(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { c0->GetX(2); }), "List index out of bounds (2)");
  EXPECT_EQ(ListErrorOf([&] { c1->GetY(0); }), "List index out of bounds (0)");

  c0->Clear();
  EXPECT_EQ(c0->Count(), 0);
  EXPECT_EQ(c0->AppendPoint(10, 10), 0);
}

TEST(PlotChannelTest, AppendingAsksForARepaint) {
  TgPlot plot(nullptr);
  plot.BeginUpdate();
  EXPECT_FALSE(plot.ChangePending());
  plot.GetChannel(1)->AppendPoint(0, 1);
  EXPECT_TRUE(plot.ChangePending());
  plot.EndUpdate();
}

TEST(PlotFormTest, ReadByNameWithGeometryAndAnchors) {
  RegisterPlotClasses();
  std::unique_ptr<pf::TComponent> read(
      pf::TextToComponent("object gPlot1: TgPlot\n"
                          "  Left = 336\n  Top = 8\n  Width = 393\n  Height = 153\n"
                          "  Anchors = [akLeft, akTop, akRight]\n"
                          "end\n"));
  auto* plot = dynamic_cast<TgPlot*>(read.get());
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(plot->Name(), "gPlot1");
  EXPECT_EQ(plot->Left(), 336);
  EXPECT_EQ(plot->Top(), 8);
  EXPECT_EQ(plot->Width(), 393);
  EXPECT_EQ(plot->Height(), 153);
  EXPECT_EQ(plot->Anchors(), (pf::TAnchors{pf::akLeft, pf::akTop, pf::akRight}));
  EXPECT_EQ(plot->GetChannel(1)->Count(), 0);
}

class PlotPaintTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 106;  // 101 columns inside the edge: one per X unit
  static constexpr int32_t kH = 25;   // 21 rows inside
  void SetUp() override { plot_.SetBounds(0, 0, kW, kH); }
  pf::TColor At(int32_t x, int32_t y) {
    if (!bitmap_) {
      bitmap_ = std::make_unique<pf::TBitmap>();
      bitmap_->SetSize(kW, kH);
      plot_.PaintToCanvas(*bitmap_->Canvas());
    }
    return bitmap_->Canvas()->Pixel(x, y);
  }
  // Inner column of X (0 … 100 shown) and inner row of Y fitted to [lo, hi].
  static int32_t Col(int offset) { return 2 + offset; }
  static int32_t Row(int from_bottom) { return kH - 3 - from_bottom; }
  TgPlot plot_{nullptr};
  std::unique_ptr<pf::TBitmap> bitmap_;
};

TEST_F(PlotPaintTest, EmptyPlotIsASunkenFrameAroundWhite) {
  EXPECT_EQ(At(0, 0), pf::ColorToRGB(pf::clBtnShadow));
  EXPECT_EQ(At(kW - 1, kH - 1), pf::ColorToRGB(pf::clBtnHighlight));
  for (int32_t y = 2; y < kH - 2; ++y)
    for (int32_t x = 2; x < kW - 2; ++x) ASSERT_EQ(At(x, y), pf::clWhite) << x << "," << y;
}

TEST_F(PlotPaintTest, ChannelsAreRedAndYellowWithYFittedToBoth) {
  // Channel 0 rises 0 → 20 over X 0 … 20; channel 1 stays at 10.
  for (int x = 0; x <= 20; ++x) {
    plot_.GetChannel(0)->AppendPoint(x, x);
    plot_.GetChannel(1)->AppendPoint(x, 10);
  }
  EXPECT_EQ(At(Col(0), Row(0)), pf::clRed);    // lowest Y on the bottom row
  EXPECT_EQ(At(Col(20), Row(20)), pf::clRed);  // highest on the top row
  EXPECT_EQ(At(Col(15), Row(15)), pf::clRed);
  EXPECT_EQ(At(Col(5), Row(10)), pf::clYellow);  // drawn after channel 0
  EXPECT_EQ(At(Col(30), Row(10)), pf::clWhite);  // a young trace grows from the left
}

TEST_F(PlotPaintTest, OnlyTheLastHundredXAreShown) {
  // X 0 … 150: the stretch is 50 … 150, where Y rises 0 … 100. The spike and the dip
  // before X 50 are out of it, so Y is fitted to the ramp alone.
  for (int x = 0; x <= 150; ++x) plot_.GetChannel(0)->AppendPoint(x, x < 40 ? 1000 : x - 50);
  EXPECT_EQ(At(Col(0), Row(0)), pf::clRed);     // X 50, Y 0: bottom left
  EXPECT_EQ(At(Col(50), Row(10)), pf::clRed);   // X 100, Y 50: the middle
  EXPECT_EQ(At(Col(100), Row(20)), pf::clRed);  // X 150, Y 100: the last point too
  for (int32_t x = Col(0); x <= Col(95); ++x) EXPECT_EQ(At(x, Row(20)), pf::clWhite) << x;
}

TEST_F(PlotPaintTest, FlatOrSinglePointsStillShow) {
  plot_.GetChannel(1)->AppendPoint(7, 3);  // one point: a pixel, mid-height
  EXPECT_EQ(At(Col(0), Row(10)), pf::clYellow);
  EXPECT_EQ(At(Col(1), Row(10)), pf::clWhite);
}

}  // namespace
}  // namespace brindle
