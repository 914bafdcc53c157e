// Legends: sizes under the pinned fonts (the empty legend's zero size included), wrapping
// into entry columns and rows, entry texts, scrolling and hits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_legend.h"
#include "desktop/plot/plot_text_units.h"
#include "desktop/plot/registration.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

// A channel whose legend facts the test sets.
class LegendChannel : public TgPlotManagerObject {
 public:
  using ThisClass = LegendChannel;
  using Inherited = TgPlotManagerObject;
  // The class info is built on the first call and kept for the rest of the run, so ClassType and
  // SetUpTestSuite hand out the same object.
  static const pf::ClassInfo& StaticClass() {
    static const pf::ClassInfo& info = pf::ClassBuilder<LegendChannel>("TLegendChannel").Build();
    return info;
  }
  const pf::ClassInfo& ClassType() const override { return StaticClass(); }
  LegendChannel(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotManagerObject(owner, hooks) {
    // A new channel is listed from the start, so AddChannel alone gives the legend an entry.
    facts.listed = true;
  }
  // The facts are copied out at each call, so a test may change them between two layouts and the
  // next layout sees the new values.
  bool LegendFacts(TgPlotLegendFacts& f) override {
    f = facts;
    return true;
  }
  void SetLegendRect(const pf::TRect& rect) override { legend_rect = rect; }
  TgPlotLegendFacts facts;
  // Starts as a rectangle no layout would give, so that finding an empty one later proves the
  // legend wrote it.
  pf::TRect legend_rect{-1, -1, -1, -1};
};

// An axis that writes values with two decimals.
class LegendAxis : public TgPlotObject {
 public:
  // Has neither owner nor hooks: tests keep it on the stack and point a channel's facts at it.
  LegendAxis() : TgPlotObject(nullptr, {}) {}
  bool AxisLegendFacts(TgPlotAxisLegendFacts& f) override {
    f.title = title;
    f.legend_text_min_width = min_width;
    return true;
  }
  std::string LegendText(double value) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
  }
  std::string title;
  int32_t min_width = 0;
};

// Each test gets a new plot with one legend, no channels and a bitmap painted red. Expected sizes
// are built from the measured "0" instead of fixed pixels, apart from the constant parts 16, 17
// and 25.
class PlotLegendTest : public ::testing::Test {
 protected:
  // Before any fixture's plot exists: its managers take their classes when made.
  static void SetUpTestSuite() {
    RegisterPlotClasses();
    // Makes the plot create LegendChannel objects as its channels. The unchecked casts in
    // AddChannel and the tests depend on it.
    SetPlotKindClass(TgPlotKind::kChannel, LegendChannel::StaticClass(),
                     PlotObjectClassOf<LegendChannel>());
  }
  void SetUp() override {
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(400, 400);
    // Red is the mark of an untouched pixel; the tests draw in other colours and probe for what is
    // still red.
    Canvas().Brush()->SetColor(pf::clRed);
    Canvas().FillRect(pf::Rect(0, 0, 400, 400));
    legend = static_cast<TgPlotLegend*>(plot.Object(TgPlotKind::kLegend, plot.AddLegend()));
    zero = PlotCharSize(Canvas(), legend->Font());
    // 0.25 repeats the legend's default row spacing, so it holds only in tests that leave
    // RowSpacing alone.
    row_gap = CharsToPixels(zero.height, 0.25);
  }
  pf::TCanvas& Canvas() { return *bitmap.Canvas(); }
  LegendChannel* AddChannel(const std::string& title = "0") {
    auto* channel =
        static_cast<LegendChannel*>(plot.Object(TgPlotKind::kChannel, plot.AddChannel()));
    channel->facts.title = title;
    return channel;
  }
  void AddChannels(int count) {
    for (int i = 0; i < count; ++i) AddChannel();
  }
  TgPlotComponent plot{nullptr};
  pf::TBitmap bitmap;
  TgPlotLegend* legend = nullptr;
  TgPlotCharSize zero;
  int32_t row_gap = 0;
};

TEST_F(PlotLegendTest, NothingListedSizesToZeroAndDrawsNothing) {
  // The first number is the bottom edge and the last the right edge. The rectangle spans 10 to 300
  // both ways and so contains the pixel probed below.
  legend->SetDrawRect({300, 10, 10, 300});
  auto nothing_shown = [&] {
    // The loop ends with the legend horizontal, which is why the last check of this test has to
    // set it back to vertical.
    for (bool horizontal : {false, true}) {
      legend->SetHorizontal(horizontal);
      EXPECT_EQ(legend->RequiredThickness(Canvas()), 0);
    }
    // With the default transparent background the pixel would stay red even if the legend did
    // paint its area, and the check would show nothing.
    legend->SetBackGroundTransparent(false);
    legend->Draw(Canvas(), pf::clBlack);
    EXPECT_EQ(Canvas().Pixel(150, 150), pf::clRed);
  };
  nothing_shown();
  // A channel left out of the legend counts as none.
  AddChannel()->facts.listed = false;
  nothing_shown();
  // No line column, no title and no gaps: entries of no width size to 0 as well.
  LegendChannel* blank = AddChannel("");
  // A blank title is replaced by the channel's name, so the name must be empty too for the title
  // column to have no width.
  blank->SetName("");
  legend->SetShowColumnLine(false);
  legend->SetWrapColSpacingMin(0);
  nothing_shown();
  EXPECT_EQ(legend->EntryWidth(), 0);
  legend->SetWrapColSpacingMin(2);
  legend->SetHorizontal(false);
  // With a gap set, the zero-width entry no longer collapses the legend. One entry column has no
  // gap beside it, so only the left and right margins of one "0" each remain.
  EXPECT_EQ(legend->RequiredThickness(Canvas()), 2 * zero.width);
}

TEST_F(PlotLegendTest, VerticalEntriesWidthFollowsTheColumns) {
  AddChannel("0000");
  const int32_t cg = CharsToPixels(zero.width, 0.5);
  // Margins, line sample, column gap and title. With a "0" 8 wide this is 16 + 16 + 4 + 32 = 68.
  EXPECT_EQ(legend->RequiredThickness(Canvas()), 2 * zero.width + 16 + cg + 4 * zero.width);
  legend->SetShowColumnLine(false);
  legend->SetShowColumnMarker(true);
  legend->SetMarginLeft(0);
  // The marker sample is as wide as the line sample it replaces, and only the right margin is
  // left: 8 + 16 + 4 + 32 = 60 for the same "0".
  EXPECT_EQ(legend->RequiredThickness(Canvas()), zero.width + 16 + cg + 4 * zero.width);
  // Titles wrapped at a width take that width and grow in height.
  legend->SetChannelNameMaxWidth(3);
  static_cast<LegendChannel*>(plot.Object(TgPlotKind::kChannel, 0))->facts.title = "00 00 00";
  EXPECT_EQ(legend->RequiredThickness(Canvas()), zero.width + 16 + cg + 3 * zero.width);
  // Only one pair of zeros fits in three characters, so the title takes several lines; the check
  // asks for at least two.
  EXPECT_GE(legend->EntryHeight(), 2 * zero.height);
}

TEST_F(PlotLegendTest, VerticalWrapping) {
  legend->SetMarginTop(0);
  legend->SetMarginBottom(0);
  // Six rows fit, a seventh just not.
  const int32_t height = 7 * (zero.height + row_gap) - row_gap - 1;
  // n rows need n * (height + gap) - gap, as no gap follows the last. With a "0" 16 high and a gap
  // of 4, seven need 136 and six 116, while the rectangle has 135.
  legend->SetDrawRect({height, 0, 0, 300});
  struct Case {
    int channels;
    bool col_auto;
    bool row_auto;
    int row_desired;
    int cols, rows;
    bool scrolls;
  };
  // Ten channels at six rows need two columns; held to one column, they leave four over and
  // scroll. Three channels take three rows although six would fit. Two columns of four hold 8 of
  // 12 channels, so the last case scrolls as well.
  const Case cases[] = {
      {10, true, true, 5, 2, 6, false},
      {10, false, true, 5, 1, 6, true},
      {2, false, false, 1, 1, 3, false},  // a row count below 3 that cannot hold all
      {3, false, true, 5, 1, 3, false},
      {12, true, false, 4, 2, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    while (plot.ChannelCount() > 0) plot.DeleteChannel(0);
    AddChannels(c.channels);
    // The legend is kept from case to case, so each case sets all three options again.
    legend->SetWrapColAutoCountEnabled(c.col_auto);
    legend->SetWrapRowAutoCountEnabled(c.row_auto);
    legend->SetWrapRowDesiredCount(c.row_desired);
    legend->RequiredThickness(Canvas());
    EXPECT_EQ(legend->Columns(), c.cols);
    EXPECT_EQ(legend->Rows(), c.rows);
    EXPECT_EQ(legend->UpButton()->Visible(), c.scrolls);
    EXPECT_EQ(legend->RequiredHeight(), c.rows * (zero.height + row_gap) - row_gap);
    // The gap between entry columns is counted in heights of "0", even though it is a horizontal
    // distance.
    const int32_t wg = CharsToPixels(zero.height, 2);
    // The 25 pixels for the buttons are added only when they show. With entries 28 wide and a "0"
    // of 8 by 16, two columns need 56 + 32 + 16 = 104, and one scrolling column 28 + 16 + 25 = 69.
    EXPECT_EQ(legend->RequiredWidth(), c.cols * legend->EntryWidth() + (c.cols - 1) * wg +
                                           2 * zero.width + (c.scrolls ? 25 : 0));
  }
}

TEST_F(PlotLegendTest, HorizontalWrappingSpreadsColumns) {
  AddChannels(7);
  legend->SetHorizontal(true);
  legend->SetWrapColAutoCountEnabled(true);
  legend->SetMarginLeft(0);
  legend->SetMarginRight(0);
  // This first layout serves only to learn the entry width, from which the rectangle's width is
  // then worked out.
  legend->RequiredThickness(Canvas());
  const int32_t entry = legend->EntryWidth();
  const int32_t wg = CharsToPixels(zero.height, 2);
  // Room for three entry columns besides the buttons' reserve, not four.
  const int32_t width = 25 + 3 * entry + 2 * wg + entry / 2;
  // A fourth column would need another entry and gap, but only half an entry is spare.
  legend->SetDrawRect({200, 0, 0, width});
  const int32_t thickness = legend->RequiredThickness(Canvas());
  EXPECT_EQ(legend->Columns(), 3);
  EXPECT_EQ(legend->Rows(), 3);
  // Seven entries in three columns need three rows. The two extra heights are the top and bottom
  // margins, still at their default of 1.
  EXPECT_EQ(thickness, 2 * zero.height + 3 * (zero.height + row_gap) - row_gap);
  EXPECT_FALSE(legend->UpButton()->Visible());
  // The spare width is shared out between the columns; entries fill column by column.
  const int32_t gap = (width - 25 - 3 * entry) / 2;
  // The 25 pixels stay reserved here even with the buttons hidden. With entries 28 wide and a
  // minimum gap of 32, the width is 187, the gap (187 - 25 - 84) / 2 = 39, and the columns start
  // at 0, 67 and 134.
  EXPECT_EQ(legend->ColumnLefts(), (std::vector<int32_t>{0, entry + gap, 2 * (entry + gap)}));
  const TgPlotLegendItem& fourth = legend->Items()[3];
  EXPECT_EQ(fourth.row, 1);
  EXPECT_EQ(fourth.column, 2);
  EXPECT_EQ(fourth.left, entry + gap);
  // Shown positions count from 0, unlike row and column, so 6 is the seventh entry.
  EXPECT_EQ(legend->LastShown(), 6);
}

TEST_F(PlotLegendTest, EntryTexts) {
  LegendAxis x_axis, y_axis;
  // The X axis gets a name but no title and the Y axis a title, so the expected texts cover both
  // sources of an axis title.
  x_axis.SetName("X-Axis 1");
  y_axis.title = "Level";
  LegendChannel* empty = AddChannel("  ");
  empty->SetName("Channel A");
  empty->facts.x_axis = &x_axis;
  empty->facts.y_axis = &y_axis;
  LegendChannel* no_y = AddChannel("Flow");
  // Without a Y axis the axis title reads "None" and the Y values "N/A", though the channel has
  // points.
  no_y->facts.x_axis = &x_axis;
  no_y->facts.count = 3;
  no_y->facts.newest_x = 1.5;
  LegendChannel* full = AddChannel("Temp");
  // The fields are filled by position, so a field added or moved inside TgPlotLegendFacts shifts
  // the values here.
  full->facts = {true, "Temp", pf::clBlue, 0, 2, 4, 5, 9, 1, 3.25, &x_axis, &y_axis, "c1", "c2"};
  legend->RequiredThickness(Canvas());
  ASSERT_EQ(legend->Items().size(), 3u);
  using Texts = std::vector<std::string>;
  // All eight texts are compared although the axis and value columns are off by default: the
  // layout fills the texts whether or not their column is shown.
  auto texts = [&](int i) {
    const auto& t = legend->Items()[i].texts;
    return Texts(std::begin(t), std::end(t));
  };
  EXPECT_EQ(texts(0), (Texts{"Channel A", "X-Axis 1", "Level", "Empty", "Empty", "Empty", "Empty",
                             "Empty"}));
  EXPECT_EQ(texts(1), (Texts{"Flow", "X-Axis 1", "None", "1.50", "N/A", "N/A", "N/A", "N/A"}));
  EXPECT_EQ(texts(2), (Texts{"Temp", "X-Axis 1", "Level", "4.00", "5.00", "9.00", "1.00", "3.25"}));
  // Cursor values replace the newest values, and show their columns.
  legend->SetShowCursorValues(true);
  // Still the width of the previous layout, since setting the flag does not run a new one.
  const int32_t before = legend->RequiredWidth();
  legend->RequiredThickness(Canvas());
  EXPECT_EQ(legend->Items()[2].texts[3], "c1");
  EXPECT_EQ(legend->Items()[2].texts[4], "c2");
  EXPECT_GT(legend->RequiredWidth(), before);
  // An axis's minimum width holds its value column open.
  legend->SetShowCursorValues(false);
  // Cursor values are switched off first, as they would open the X value column too; now only the
  // Y value column is added.
  legend->SetShowColumnYValue(true);
  legend->RequiredThickness(Canvas());
  const int32_t narrow = legend->RequiredWidth();
  y_axis.min_width = 200;
  legend->RequiredThickness(Canvas());
  EXPECT_GT(legend->RequiredWidth(), narrow);
}

TEST_F(PlotLegendTest, ScrollButtonsAndHits) {
  AddChannels(10);
  legend->SetMarginTop(0);
  legend->SetMarginBottom(0);
  // Room for four rows with one gap to spare, too little for a fifth. Columns stay at the default
  // of one, so six of the ten entries are out of sight.
  legend->SetDrawRect({4 * (zero.height + row_gap), 0, 0, 300});
  legend->RequiredThickness(Canvas());
  ASSERT_EQ(legend->Rows(), 4);
  TgPlotButton* up = legend->UpButton();
  TgPlotButton* down = legend->DownButton();
  ASSERT_TRUE(down->Visible());
  EXPECT_FALSE(up->Enabled());
  EXPECT_TRUE(down->Enabled());
  EXPECT_EQ(legend->LastShown(), 3);
  const pf::TRect r = down->ButtonRect();
  EXPECT_EQ(r.right, legend->EntriesRect().right);
  EXPECT_EQ(r.bottom - r.top, 17);
  EXPECT_EQ(legend->GetMouseTarget(r.left + 1, r.top + 1), down);
  for (int i = 0; i < 6; ++i) {
    // Each press and release moves the list by one entry. Six of them bring the first shown from 0
    // to 6 and the last from 3 to 9, the end of the list.
    down->DoMouseDown(pf::mbLeft, {}, r.left + 1, r.top + 1, 0, 0, nullptr);
    down->DoMouseUp(pf::mbLeft, {}, r.left + 1, r.top + 1, 0, 0, false);
  }
  legend->Draw(Canvas(), pf::clBlack);
  EXPECT_EQ(legend->FirstShown(), 6);
  EXPECT_EQ(legend->LastShown(), 9);
  EXPECT_FALSE(down->Enabled());
  EXPECT_TRUE(up->Enabled());
  // The shown entries take their title rectangles; a hit there is the channel's.
  auto* seventh = static_cast<LegendChannel*>(plot.Object(TgPlotKind::kChannel, 6));
  auto* first = static_cast<LegendChannel*>(plot.Object(TgPlotKind::kChannel, 0));
  EXPECT_EQ(first->legend_rect, pf::TRect{});
  const pf::TRect entry = seventh->legend_rect;
  ASSERT_GT(entry.right, entry.left);
  EXPECT_EQ(legend->GetMouseTarget(entry.left + 1, entry.top + 1), seventh);
  // The point lies far below the legend's rectangle. The legend answers with itself whenever no
  // button or entry is hit, without testing its own bounds.
  EXPECT_EQ(legend->GetMouseTarget(entry.left + 1, 1000), legend);
}

TEST_F(PlotLegendTest, DrawsLineSampleInTheChannelColour) {
  LegendChannel* channel = AddChannel("Temp");
  channel->facts.color = pf::clLime;
  channel->facts.line_style = 1;  // dashes 0..5 and 8..13
  legend->SetDrawRect({200, 0, 0, 200});
  legend->Draw(Canvas(), pf::clBlack);
  const int32_t x = zero.width;  // the left margin
  // The middle of the first row: one height of top margin and half of the entry's height.
  const int32_t y = zero.height + zero.height / 2;
  for (int dy = -1; dy <= 1; ++dy) {
    EXPECT_EQ(Canvas().Pixel(x + 1, y + dy), pf::clLime);
    // Offset 6 falls in the gap between the dashes, and the transparent background leaves it red.
    EXPECT_EQ(Canvas().Pixel(x + 6, y + dy), pf::clRed);
    EXPECT_EQ(Canvas().Pixel(x + 9, y + dy), pf::clLime);
  }
  // The sample is three pixels thick, from y - 1 to y + 1, so this pixel just below it is
  // untouched.
  EXPECT_EQ(Canvas().Pixel(x + 1, y + 2), pf::clRed);
}

// Forms may carry any values: counts and lengths stay bounded, and nothing divides by zero.
TEST_F(PlotLegendTest, StoredExtremesStayBounded) {
  AddChannels(3);
  legend->SetDrawRect({300, 0, 0, 300});
  legend->SetWrapColDesiredCount(2147483647);
  legend->SetWrapRowAutoCountEnabled(false);
  legend->SetWrapRowDesiredCount(-2147483647);
  legend->SetChannelNameMaxWidth(1e300);
  // NaN equals nothing, itself included, so the setter's test for an unchanged value never stops
  // it and it reaches the layout.
  legend->SetMarginLeft(std::nan(""));
  legend->SetRowSpacing(-1e300);
  for (bool horizontal : {false, true}) {
    legend->SetHorizontal(horizontal);
    legend->RequiredThickness(Canvas());
    EXPECT_GE(legend->Columns(), 1);
    EXPECT_LE(legend->Columns(), 1000);
    EXPECT_GE(legend->Rows(), 1);
    legend->Draw(Canvas(), pf::clBlack);
  }
}

}  // namespace
}  // namespace brindle
