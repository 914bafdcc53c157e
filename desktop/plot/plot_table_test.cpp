// Tables: sizes under the pinned fonts, fitting rows into the rectangle, scrolling and
// what the grid paints.
#include "desktop/plot/plot_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_text_units.h"
#include "desktop/plot/registration.h"
#include "platform/forms/graphics.h"

namespace brindle {
namespace {

class PlotTableTest : public ::testing::Test {
 protected:
  // Before any fixture's plot exists: its managers take their classes when made.
  static void SetUpTestSuite() {
    RegisterPlotClasses();
  }
  void SetUp() override {
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(400, 400);
    Canvas().Brush()->SetColor(pf::clRed);
    Canvas().FillRect(pf::Rect(0, 0, 400, 400));
    table = static_cast<TgPlotTable*>(plot.Object(TgPlotKind::kTable, plot.AddTable()));
    title_zero = PlotCharSize(Canvas(), table->ColumnTitlesFont());
    data_zero = PlotCharSize(Canvas(), table->DataFont());
    row_height = data_zero.height + CharsToPixels(data_zero.height, 0.5);
  }
  pf::TCanvas& Canvas() { return *bitmap.Canvas(); }
  void AddRows(int count) {
    for (int i = 0; i < count; ++i) table->AddRow(std::to_string(i) + "\n0");
  }
  TgPlotComponent plot{nullptr};
  pf::TBitmap bitmap;
  TgPlotTable* table = nullptr;
  TgPlotCharSize title_zero;
  TgPlotCharSize data_zero;
  int32_t row_height = 0;
};

TEST_F(PlotTableTest, WithoutColumnsOrRowsItIsEmpty) {
  EXPECT_FALSE(table->Horizontal());
  table->SetDrawRect({300, 10, 10, 300});
  struct Case {
    int columns, rows;
  };
  for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{0, 3}}) {
    table->ClearColumns();
    table->ClearRows();
    for (int i = 0; i < c.columns; ++i) table->AddColumn("A");
    AddRows(c.rows);
    for (bool horizontal : {false, true}) {
      table->SetHorizontal(horizontal);
      EXPECT_EQ(table->RequiredThickness(Canvas()), 0);
    }
    table->Draw(Canvas(), pf::clBlack);
    EXPECT_EQ(Canvas().Pixel(12, 12), pf::clRed);
  }
}

TEST_F(PlotTableTest, SizesFollowColumnsRowsAndFonts) {
  ASSERT_GT(data_zero.width, 0);
  table->SetDrawRect({1000, 0, 0, 1000});  // room for every row
  table->AddColumn("0");
  table->AddColumn("0");
  table->AddRow("00\n0");
  table->AddRow("0\n0");
  // Automatic: the title plus two and one widths of "0", or a cell plus the same in the
  // data font, whichever is wider.
  const int32_t first = std::max(4 * title_zero.width, 5 * data_zero.width);
  const int32_t second = std::max(4 * title_zero.width, 4 * data_zero.width);
  const int32_t margins = 2 * title_zero.width;
  EXPECT_EQ(table->RequiredThickness(Canvas()), margins + first + second);
  EXPECT_EQ(table->Column(0).width_pixels, first);

  // A fixed column counts its characters in the data font; a hidden one counts nothing.
  TgPlotTableColumn fixed = table->Column(1);
  fixed.auto_width = false;
  fixed.width = 7;
  table->SetColumn(1, fixed);
  EXPECT_EQ(table->RequiredThickness(Canvas()), margins + first + 7 * data_zero.width);
  TgPlotTableColumn hidden = table->Column(0);
  hidden.visible = false;
  table->SetColumn(0, hidden);
  EXPECT_EQ(table->RequiredThickness(Canvas()), margins + 7 * data_zero.width);

  // Across: the margins, the title row and the rows, each "0" high plus half of that.
  table->SetHorizontal(true);
  struct Case {
    int32_t rows_max;
    bool titles;
    int32_t expected;
  };
  const Case cases[] = {
      {0, true, 3 * title_zero.height + 2 * row_height},
      {0, false, 2 * title_zero.height + 2 * row_height},
      {1, true, 3 * title_zero.height + row_height},
      {5, true, 3 * title_zero.height + 2 * row_height},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows_max);
    table->SetRowsMax(c.rows_max);
    table->SetColumnTitlesVisible(c.titles);
    EXPECT_EQ(table->RequiredThickness(Canvas()), c.expected);
  }
}

TEST_F(PlotTableTest, RowsMaxScrollsWithTheButtons) {
  table->AddColumn("Name");
  AddRows(10);
  table->SetRowsMax(4);
  table->SetDrawRect({1000, 0, 0, 300});
  const int32_t width = table->RequiredThickness(Canvas());
  EXPECT_EQ(width, 2 * title_zero.width + table->Column(0).width_pixels + 22);
  TgPlotButton* up = table->UpButton();
  TgPlotButton* down = table->DownButton();
  EXPECT_EQ(up->Name(), "PlotTableUpButton");
  EXPECT_EQ(down->Name(), "PlotTableDownButton");
  ASSERT_TRUE(up->Visible() && down->Visible());
  EXPECT_EQ(table->FirstShownRow(), 0);
  EXPECT_EQ(table->LastShownRow(), 3);
  EXPECT_FALSE(up->Enabled());
  EXPECT_TRUE(down->Enabled());
  // The buttons sit right of the grid, centred on the first and the last shown row.
  const pf::TRect& grid = table->GridRect();
  const int32_t rows_top = table->TitleRect().bottom;
  EXPECT_EQ(up->ButtonRect(), (pf::TRect{grid.right + 5, rows_top + row_height / 2 - 8,
                                         grid.right + 22, rows_top + row_height / 2 + 9}));
  EXPECT_EQ(down->ButtonRect().top, rows_top + 3 * row_height + row_height / 2 - 8);

  // Clicks through the mouse, as the plot hands them on.
  const pf::TRect r = down->ButtonRect();
  EXPECT_EQ(table->GetMouseTarget(r.left + 2, r.top + 2), down);
  for (int i = 0; i < 6; ++i) {
    down->DoMouseDown(pf::mbLeft, {}, r.left + 2, r.top + 2, 0, 0, nullptr);
    down->DoMouseUp(pf::mbLeft, {}, r.left + 2, r.top + 2, 0, 0, false);
  }
  table->RequiredThickness(Canvas());
  EXPECT_EQ(table->FirstShownRow(), 6);
  EXPECT_EQ(table->LastShownRow(), 9);
  EXPECT_TRUE(up->Enabled());
  EXPECT_FALSE(down->Enabled());

  // Fewer rows pull the window back inside; no limit hides the buttons.
  table->ClearRows();
  AddRows(10);
  table->SetRowsMax(0);
  table->RequiredThickness(Canvas());
  EXPECT_FALSE(up->Visible());
  EXPECT_EQ(table->FirstShownRow(), 0);
  EXPECT_EQ(table->LastShownRow(), 9);
  EXPECT_EQ(table->GetMouseTarget(r.left + 2, r.top + 2), table);
}

TEST_F(PlotTableTest, RowsFitTheRectangle) {
  table->AddColumn("Name");
  AddRows(10);
  // Room for the title row and three and a half rows.
  const int32_t top_margin = title_zero.height;
  const int32_t bottom = top_margin + title_zero.height + 3 * row_height + row_height / 2 +
                         title_zero.height;
  table->SetDrawRect({bottom, 0, 0, 300});
  table->RequiredThickness(Canvas());
  EXPECT_EQ(table->LastShownRow(), 2);
  EXPECT_TRUE(table->DownButton()->Visible());
  EXPECT_EQ(table->GridRect().bottom, table->TitleRect().bottom + 3 * row_height);
  // Across, the table still asks for every row, so a horizontal stack can grow it.
  table->SetHorizontal(true);
  EXPECT_EQ(table->RequiredThickness(Canvas()), 3 * title_zero.height + 10 * row_height);
}

TEST_F(PlotTableTest, DrawsGridLinesCellsAndBackground) {
  table->AddColumn("T");
  table->AddColumn("U");
  table->AddRow("1\n2");
  table->SetDrawRect({200, 20, 20, 200});
  table->Draw(Canvas(), pf::clBlack);
  const pf::TRect grid = table->GridRect();
  const pf::TRect title = table->TitleRect();
  ASSERT_GT(grid.right, grid.left);
  // Lines at the grid's edges, between the columns and under the title row.
  EXPECT_EQ(Canvas().Pixel(grid.left, grid.top + 1), pf::clWhite);
  EXPECT_EQ(Canvas().Pixel(grid.right, grid.top + 1), pf::clWhite);
  EXPECT_EQ(Canvas().Pixel(grid.left + table->Column(0).width_pixels, grid.bottom - 2),
            pf::clWhite);
  EXPECT_EQ(Canvas().Pixel(grid.left + 1, title.bottom), pf::clWhite);
  EXPECT_EQ(Canvas().Pixel(grid.left + 1, grid.bottom), pf::clWhite);
  // The grey fill inside, the red page outside.
  EXPECT_EQ(Canvas().Pixel(grid.left + 1, grid.bottom - 1), pf::clGray);
  EXPECT_EQ(Canvas().Pixel(grid.left - 1, grid.top - 1), pf::clRed);
  EXPECT_EQ(Canvas().Pixel(grid.right + 2, grid.top + 2), pf::clRed);
  // The cells' text in the column's cell colour, the titles in their title colour.
  auto has = [&](pf::TRect r, pf::TColor color) {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Canvas().Pixel(x, y) == color) return true;
    return false;
  };
  EXPECT_TRUE(has({grid.left + 1, title.top + 1, grid.right, title.bottom}, pf::clAqua));
  EXPECT_TRUE(has({grid.left + 1, title.bottom + 1, grid.right, grid.bottom}, pf::clWhite));

  // Without lines and fill, only the text is drawn on the page.
  Canvas().Brush()->SetColor(pf::clRed);
  Canvas().FillRect(pf::Rect(0, 0, 400, 400));
  table->SetGridLinesShow(false);
  table->SetGridBackGroundTransparent(true);
  table->Draw(Canvas(), pf::clBlack);
  EXPECT_EQ(Canvas().Pixel(grid.left, grid.top + 1), pf::clRed);
  EXPECT_EQ(Canvas().Pixel(grid.left + 1, grid.bottom - 1), pf::clRed);
}

// Row spacings a stored table may hold: a row stays at least a pixel high, so the rows that
// fit and the grid lines under them are counted by it, and the sizes stay in range.
TEST_F(PlotTableTest, ExtremeRowSpacingsKeepRowsAPixelHigh) {
  table->AddColumn("T");
  AddRows(3);
  for (double spacing : {-1.0, -1E300, std::nan(""), 1E300}) {
    SCOPED_TRACE(spacing);
    table->SetRowSpacing(spacing);
    for (const TgPlotLayoutRect& rect :
         {TgPlotLayoutRect{300, 10, 10, 300}, TgPlotLayoutRect{kPlotLayoutLimit, 0, 0, 300}}) {
      table->SetDrawRect(rect);
      table->Draw(Canvas(), pf::clBlack);
      ASSERT_GE(table->RowHeight(), 1);
      const int32_t rows = table->LastShownRow() - table->FirstShownRow() + 1;
      EXPECT_EQ(table->GridRect().bottom, table->TitleRect().bottom + rows * table->RowHeight());
      EXPECT_GE(table->RequiredThickness(Canvas()), 0);
    }
  }
}

}  // namespace
}  // namespace brindle
