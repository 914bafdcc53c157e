// The published plot: the objects it starts with, its channels, the plot-wide operations
// it inherits (title, tracking, clearing, keys), reading and writing it in a form, and a
// paint of its trend.
#include "desktop/plot/plot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/instruments/property_text.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_legend.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/plot_toolbar.h"
#include "desktop/plot/registration.h"
#include "platform/forms/colors.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

using testing::MessageOf;

// Every test builds its own plot, so no state passes from one test to the next through the
// fixture.
class PlotTest : public ::testing::Test {
 protected:
  // SetUp runs before each test, so within one process the registration is repeated and has to
  // tolerate being called again.
  void SetUp() override { RegisterPlotClasses(); }
};

TEST_F(PlotTest, StartsWithOneObjectOfEachKindAndTheTitle) {
  TgPlot plot(nullptr);
  EXPECT_TRUE(plot.AutoFrameRate());
  EXPECT_FALSE(plot.Updating());
  EXPECT_TRUE(plot.MasterManager()->LayoutManager()->Active());
  EXPECT_EQ(plot.ToolBarCount(), 1);
  EXPECT_EQ(plot.LegendCount(), 1);
  EXPECT_EQ(plot.XAxisCount(), 1);
  EXPECT_EQ(plot.YAxisCount(), 1);
  EXPECT_EQ(plot.ChannelCount(), 1);
  EXPECT_EQ(plot.DataViewCount(), 1);
  EXPECT_EQ(plot.DataCursorCount(), 1);
  EXPECT_EQ(plot.LabelCount(), 1);
  // The three kinds are checked as one sum: counts are not negative, so a total of 0 means each of
  // them starts empty.
  EXPECT_EQ(plot.TableCount() + plot.LimitCount() + plot.AnnotationCount(), 0);

  EXPECT_EQ(plot.ToolBar(0)->Name(), "Toolbar 1");
  EXPECT_EQ(plot.ToolBar(0)->ZOrder(), 3);
  EXPECT_EQ(plot.Legend(0)->Name(), "Legend 1");
  EXPECT_EQ(plot.Legend(0)->ZOrder(), 2);
  EXPECT_EQ(plot.XAxis(0)->Name(), "X-Axis 1");
  EXPECT_EQ(plot.XAxis(0)->TrackingStyle(), gptsScrollSmooth);
  EXPECT_EQ(plot.YAxis(0)->Name(), "Y-Axis 1");
  EXPECT_EQ(plot.YAxis(0)->TrackingStyle(), gptsScaleMinMax);

  TgPlotChannel* channel = plot.GetChannel(0);
  // Both accessors have to return the same object; the comparison is made at the base type
  // TgPlotChannelCustom.
  EXPECT_EQ(static_cast<TgPlotChannelCustom*>(channel), plot.Channel(0));
  EXPECT_EQ(channel->Name(), "Channel 1");
  EXPECT_EQ(channel->Color(), pf::clRed);
  EXPECT_EQ(channel->XAxisName(), "X-Axis 1");
  EXPECT_EQ(channel->YAxisName(), "Y-Axis 1");
  EXPECT_EQ(plot.DataView(0)->Name(), "Data View 1");
  EXPECT_EQ(plot.DataView(0)->GridXAxisName(), "X-Axis 1");
  EXPECT_EQ(plot.DataView(0)->GridYAxisName(), "Y-Axis 1");
  EXPECT_EQ(plot.DataCursor(0)->Name(), "Cursor 1");
  EXPECT_EQ(plot.DataCursor(0)->ChannelName(), "Channel 1");
  // The cursor exists from the start but stays hidden until the toolbar's Cursor button goes down
  // and CursorDownChanged shows it.
  EXPECT_FALSE(plot.DataCursor(0)->Visible());

  TgPlotLabel* title = plot.Label(0);
  EXPECT_EQ(title->Name(), "Title");
  EXPECT_EQ(title->Caption(), "Untitled");
  EXPECT_EQ(title->ZOrder(), 2);
  EXPECT_EQ(title->MarginBottom(), 0);
}

TEST_F(PlotTest, ChannelsByIndex) {
  TgPlot plot(nullptr);
  TgPlotChannel* c0 = plot.GetChannel(0);
  // AppendPoint returns the index of the new point: 0, then 1, and 0 again once Clear has emptied
  // the channel.
  EXPECT_EQ(c0->AppendPoint(1, 5), 0);
  EXPECT_EQ(c0->AppendPoint(3, -1.5), 1);
  EXPECT_EQ(c0->Count(), 2);
  EXPECT_EQ(c0->GetX(1), 3);
  EXPECT_EQ(c0->GetY(1), -1.5);
  EXPECT_EQ(c0->GetY(0), 5);
  c0->Clear();
  EXPECT_EQ(c0->Count(), 0);
  EXPECT_EQ(c0->AppendPoint(10, 10), 0);

  // An index past the end and a negative one are both refused, with the offending number in the
  // message. If nothing were thrown, MessageOf would give "no error" and the comparison would
  // fail.
  EXPECT_EQ(MessageOf([&] { plot.GetChannel(1); }), "List index out of bounds (1)");
  EXPECT_EQ(MessageOf([&] { plot.GetChannel(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(MessageOf([&] { plot.XAxis(1); }), "List index out of bounds (1)");
  // The result is the index of the new channel, 1 after the constructed one, while names count
  // from one, hence "Channel 2".
  EXPECT_EQ(plot.AddChannel(), 1);
  TgPlotChannel* c1 = plot.GetChannel(1);
  EXPECT_EQ(c1->Name(), "Channel 2");
  EXPECT_EQ(c1->Color(), 0x00FFFF);
  EXPECT_EQ(c1->Count(), 0);
  // A second X axis scrolls too.
  EXPECT_EQ(plot.XAxis(plot.AddXAxis())->TrackingStyle(), gptsScrollSmooth);
}

TEST_F(PlotTest, AppendingAsksForARepaint) {
  TgPlot plot(nullptr);
  // Without the frame rate a change repaints at once; what construction held back goes.
  plot.SetAutoFrameRate(false);
  plot.InvalidateChange();
  // Inside an update the change stays pending, which makes it visible to the test. The check for
  // false before the append shows that the pending state comes from AppendPoint and not from
  // something earlier.
  plot.BeginUpdate();
  EXPECT_FALSE(plot.ChangePending());
  plot.GetChannel(0)->AppendPoint(0, 1);
  EXPECT_TRUE(plot.ChangePending());
  plot.EndUpdate();
}

TEST_F(PlotTest, TitleIsLabelZero) {
  TgPlot plot(nullptr);
  // The setters are checked on label 0 first and through the getters afterwards, so a setter and
  // getter that shared some other storage would not pass.
  plot.SetTitleText("Level");
  plot.SetTitleVisible(false);
  plot.SetTitleMargin(0.5);
  pf::TFont font;
  font.SetSize(20);
  plot.SetTitleFont(&font);
  EXPECT_EQ(plot.Label(0)->Caption(), "Level");
  EXPECT_FALSE(plot.Label(0)->Visible());
  EXPECT_EQ(plot.Label(0)->MarginBottom(), 0.5);
  EXPECT_EQ(plot.Label(0)->Font()->Size(), 20);
  EXPECT_EQ(plot.TitleText(), "Level");
  EXPECT_FALSE(plot.TitleVisible());
  EXPECT_EQ(plot.TitleMargin(), 0.5);
  // The pointers are compared, not the contents: the getter hands out the label's own font object.
  EXPECT_EQ(plot.TitleFont(), plot.Label(0)->Font());
  // Through the published name as well.
  SetPropertyByName(plot, "", pf::Variant(std::string("Flow")), "TitleText");
  EXPECT_EQ(plot.Label(0)->Caption(), "Flow");

  // A plot control without a label: setters do nothing, getters give the empty values.
  TgPlotComponent bare(nullptr);
  bare.SetTitleText("x");
  bare.SetTitleVisible(true);
  bare.SetTitleMargin(3);
  bare.SetTitleFont(&font);
  EXPECT_EQ(bare.TitleText(), "");
  EXPECT_FALSE(bare.TitleVisible());
  EXPECT_EQ(bare.TitleMargin(), 0.0);
  // The font getter has no empty value to give, so without a label it falls back to the control's
  // own font.
  EXPECT_EQ(bare.TitleFont(), bare.Font());
  EXPECT_EQ(bare.LabelCount(), 0);
}

TEST_F(PlotTest, TrackingOfEveryAxisAndClearingAllData) {
  TgPlot plot(nullptr);
  // With a second Y axis, a loop that stopped after the first axis of a kind would be caught.
  plot.AddYAxis();
  plot.DisableAllTracking();
  EXPECT_FALSE(plot.XAxis(0)->TrackingEnabled());
  EXPECT_FALSE(plot.YAxis(0)->TrackingEnabled());
  EXPECT_FALSE(plot.YAxis(1)->TrackingEnabled());
  plot.EnableAllTracking();
  EXPECT_TRUE(plot.XAxis(0)->TrackingEnabled());
  EXPECT_TRUE(plot.YAxis(1)->TrackingEnabled());

  // The X axis scrolls from its first value: 1000 places it; after clearing, the next
  // first value (5) places it again instead of scrolling on from 1000.
  plot.AddChannel();
  plot.GetChannel(0)->AppendPoint(1000, 1);
  plot.GetChannel(1)->AppendPoint(1000, 2);
  // Taking the difference keeps the test independent of where in its span the axis puts a first
  // value. If 1000 and 5 are placed by the same rule, Min moves by exactly 5 - 1000 = -995.
  const double placed = plot.XAxis(0)->Min();
  plot.ClearAllData();
  EXPECT_EQ(plot.GetChannel(0)->Count(), 0);
  EXPECT_EQ(plot.GetChannel(1)->Count(), 0);
  EXPECT_FALSE(plot.LoggingActive());
  plot.GetChannel(0)->AppendPoint(5, 1);
  EXPECT_EQ(plot.XAxis(0)->Min() - placed, 5 - 1000);
}

TEST_F(PlotTest, ClaimsTheArrowKeys) {
  TgPlot plot(nullptr);
  // 36 and 41 lie just outside the claimed range 37 to 40, so both of its ends are tested.
  for (uint16_t key : {36, 37, 38, 39, 40, 41, 9}) {
    // The call gets a copy, so that key stays intact for the expectation and the failure message.
    uint16_t code = key;
    int64_t result = 0;
    plot.gWantSpecialKey(code, result);
    EXPECT_EQ(result, key >= 37 && key <= 40 ? 1 : 0) << key;
  }
}

TEST_F(PlotTest, FormReplacesOnlyTheStoredKinds) {
  std::unique_ptr<pf::TComponent> read(
      pf::TextToComponent("object gPlot1: TgPlot\n"
                          "  Left = 336\n  Top = 8\n  Width = 393\n  Height = 153\n"
                          "  Anchors = [akLeft, akTop, akRight]\n"
                          "end\n"));
  auto* plot = dynamic_cast<TgPlot*>(read.get());
  // This has to be an ASSERT: the lines below dereference the pointer, which is null if the reader
  // created another class.
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(plot->Name(), "gPlot1");
  EXPECT_EQ(plot->Left(), 336);
  EXPECT_EQ(plot->Width(), 393);
  EXPECT_EQ(plot->Height(), 153);
  EXPECT_EQ(plot->Anchors(), (pf::TAnchors{pf::akLeft, pf::akTop, pf::akRight}));
  // No collections stored: the constructed objects stay.
  EXPECT_EQ(plot->GetChannel(0)->Name(), "Channel 1");
  EXPECT_EQ(plot->TitleText(), "Untitled");
  // Loading must not leave the plot in the updating state.
  EXPECT_FALSE(plot->Updating());
}

TEST_F(PlotTest, FormRoundTripsByteForByte) {
  TgPlot plot(nullptr);
  plot.SetName("gPlot2");
  plot.SetTitleText("Tank");
  plot.AddChannel();
  plot.GetChannel(1)->SetTitleText("Set point");
  plot.GetChannel(1)->SetVisibleInLegend(false);
  plot.XAxis(0)->SetSpan(100);
  plot.YAxis(0)->SetMin(-5);
  plot.YAxis(0)->SetSpan(10);
  plot.ToolBar(0)->SetVisible(false);
  plot.GetChannel(0)->AppendPoint(1, 2);  // points are not part of the form
  const std::string text = pf::ComponentToText(&plot);
  EXPECT_FALSE(plot.Updating());
  // The line break and exactly two spaces limit the search to the plot's own properties. The title
  // of channel 1 may appear as TitleText too, but nested deeper and so indented further.
  EXPECT_EQ(text.find("\n  TitleText"), std::string::npos) << text;  // label 0 holds it
  EXPECT_NE(text.find("ChannelManager"), std::string::npos) << text;

  TgPlot copy(nullptr);
  // The text is read into a plot that already has its constructed channel. A count of 2 rather
  // than 3 shows that the stored channels replace that one instead of being added to it.
  pf::TextToComponent(text, &copy);
  EXPECT_EQ(copy.ChannelCount(), 2);
  EXPECT_EQ(copy.GetChannel(0)->Count(), 0);
  EXPECT_EQ(copy.GetChannel(1)->TitleText(), "Set point");
  EXPECT_EQ(copy.TitleText(), "Tank");
  EXPECT_EQ(copy.YAxis(0)->Min(), -5);
  EXPECT_FALSE(copy.ToolBar(0)->Visible());
  EXPECT_EQ(copy.XAxis(0)->TrackingStyle(), gptsScrollSmooth);
  // Comparing the whole text also covers the stored properties that have no check of their own
  // above.
  EXPECT_EQ(pf::ComponentToText(&copy), text);
}

TEST_F(PlotTest, PaintsTheTraceInsideTheDataView) {
  TgPlot plot(nullptr);
  plot.SetBounds(0, 0, 300, 200);
  // Tracking is switched off before the range is set, otherwise the appended points could rescale
  // the axis and Y 5 would no longer lie half way between 0 and 10.
  plot.YAxis(0)->SetTrackingEnabled(false);
  plot.YAxis(0)->SetMinSpan(0, 10);
  // 51 points at the same height give one horizontal line, so the expected row does not depend on
  // X.
  for (int x = 0; x <= 50; ++x) plot.GetChannel(0)->AppendPoint(x, 5);
  pf::TBitmap bitmap;
  bitmap.SetSize(300, 200);
  plot.PaintToCanvas(*bitmap.Canvas());
  const TgPlotLayoutRect r = plot.DataView(0)->DrawRect();
  // The size is asserted first because the loops and the sample pixel below need room: with a
  // height of 21 the middle is top + 10 and the counted rows start at top + 8, clear of the sample
  // at top + 3.
  ASSERT_GT(r.right - r.left, 50);
  ASSERT_GT(r.bottom - r.top, 20);
  // Y 5 is half way up the data view: a red row there, black above and below.
  int red = 0;
  const int32_t mid = (r.top + r.bottom) / 2;
  // Five rows are searched, since rounding in the axis scale may move the line a little off the
  // middle.
  for (int32_t y = mid - 2; y <= mid + 2; ++y) {
    for (int32_t x = r.left + 2; x < r.right - 2; ++x) {
      if (bitmap.Canvas()->Pixel(x, y) == pf::clRed) ++red;
    }
  }
  // A quarter of the width is enough, as the line need not reach across the whole view: a view 200
  // pixels wide needs more than 50 red pixels.
  EXPECT_GT(red, (r.right - r.left) / 4);
  EXPECT_NE(bitmap.Canvas()->Pixel(r.left + 5, r.top + 3), pf::clRed);
}

}  // namespace
}  // namespace brindle
