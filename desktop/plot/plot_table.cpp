/*
 * Turns rows of text into a scrollable grid: it measures the cells, fits the rows into the draw
 * rectangle and paints the result. Edits to columns and rows only store data and report a change;
 * sizes and the shown row range are worked out in Layout, which both RequiredThickness and Draw
 * run first. Layout leaves its results in members (grid and title rectangles, column widths, row
 * height, first and last row) that the painting then reads. The scroll buttons just move
 * first_row_ by one, and the next Layout pulls it back into range and sets which buttons are
 * visible and enabled.
 */
#include "desktop/plot/plot_table.h"

#include <algorithm>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_scroll_button.h"
#include "desktop/plot/plot_text_units.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Button rectangles sit 5 pixels right of the grid, 17 pixels square, centred on y.
pf::TRect ScrollButtonRect(int32_t grid_right, int32_t y) {
  // With grid_right 100 and y 50 the button spans 105 to 122 across and 42 to 59 down. The 22 is
  // the 5 pixel gap plus the 17 pixel width that Layout adds to the required width, so the two
  // must change together.
  return {grid_right + 5, y - 8, grid_right + 22, y + 9};
}

// One cell per line: "3\n0" gives "3" and "0". The cursor carries the position from one
// SplitNextLine call to the next.
std::vector<std::string> SplitCells(const std::string& text) {
  std::vector<std::string> cells;
  size_t cursor = 0;
  std::string line;
  while (SplitNextLine(text, cursor, line)) cells.push_back(line);
  return cells;
}

}  // namespace

TgPlotTable::TgPlotTable(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotLayoutObject(owner, hooks),
      data_font_(new pf::TFont()),
      column_titles_font_(new pf::TFont()) {
  // Colours and styles are set before OnChange is connected, so building the table does not call
  // DoChange for its own defaults.
  data_font_->SetColor(pf::clWhite);
  data_font_->SetStyle(pf::TFontStyles{pf::fsBold});
  column_titles_font_->SetColor(pf::clAqua);
  column_titles_font_->SetStyle(pf::TFontStyles{pf::fsBold});
  data_font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { DoChange(); });
  column_titles_font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { DoChange(); });
  up_button_ = MakePlotScrollButton(this, "PlotTableUpButton", [this] {
    if (first_row_ > 0) --first_row_;
  });
  // The limit here is the last row, not the last full window, because the number of rows shown is
  // known only to Layout. With 10 rows and 4 shown, a step from 6 to 7 is accepted and the next
  // Layout brings it back to 6.
  down_button_ = MakePlotScrollButton(this, "PlotTableDownButton", [this] {
    if (first_row_ < RowCount() - 1) ++first_row_;
  });
}

// Removal is reported while the fonts and buttons still exist. The fonts are raw pointers owned by
// the table and are deleted here; the buttons go with their unique_ptr members.
TgPlotTable::~TgPlotTable() {
  ReportRemoval();
  delete data_font_;
  delete column_titles_font_;
}

// The defaults repeat the member initialisers in the header, so a change to one needs the same
// change in the other. The static reference makes the registration run once.
const ClassInfo& TgPlotTable::StaticClass() {
  using B = TgPlotTable;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotTable")
          .Property("MarginLeft", &B::MarginLeft, &B::SetMarginLeft)
          .Default(1.0)
          .Property("MarginRight", &B::MarginRight, &B::SetMarginRight)
          .Default(1.0)
          .Property("MarginTop", &B::MarginTop, &B::SetMarginTop)
          .Default(1.0)
          .Property("MarginBottom", &B::MarginBottom, &B::SetMarginBottom)
          .Default(1.0)
          .Property("GridBackGroundColor", &B::GridBackGroundColor, &B::SetGridBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clGray)
          .Property("GridBackGroundTransparent", &B::GridBackGroundTransparent,
                    &B::SetGridBackGroundTransparent)
          .Default(false)
          .Property("GridLinesColor", &B::GridLinesColor, &B::SetGridLinesColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clWhite)
          .Property("GridLinesShow", &B::GridLinesShow, &B::SetGridLinesShow)
          .Default(true)
          .Property("DataFont", &B::DataFont, &B::SetDataFont)
          .Property("ColumnSpacing", &B::ColumnSpacing, &B::SetColumnSpacing)
          .Default(2.0)
          .Property("RowSpacing", &B::RowSpacing, &B::SetRowSpacing)
          .Default(0.5)
          .Property("RowsMax", &B::RowsMax, &B::SetRowsMax)
          .Default(0)
          .Property("ColumnTitlesVisible", &B::ColumnTitlesVisible, &B::SetColumnTitlesVisible)
          .Default(true)
          .Property("ColumnTitlesFont", &B::ColumnTitlesFont, &B::SetColumnTitlesFont)
          .Build();
  return info;
}

// The new column keeps the struct's defaults, and its width_pixels stays 0 until the next Layout.
int32_t TgPlotTable::AddColumn(const std::string& title) {
  TgPlotTableColumn column;
  column.title = title;
  columns_.push_back(column);
  DoChange();
  return ColumnCount() - 1;
}

// Callers usually pass back an edited copy of Column(index), whose width may be out of date, so
// the current computed width is kept. An index out of range throws from at() before anything is
// changed.
void TgPlotTable::SetColumn(int32_t index, const TgPlotTableColumn& column) {
  const int32_t width = columns_.at(index).width_pixels;
  columns_.at(index) = column;
  columns_.at(index).width_pixels = width;
  DoChange();
}

void TgPlotTable::ClearColumns() {
  columns_.clear();
  DoChange();
}

// The text is split once here, so layout and painting can work on ready cells; the original is
// kept beside them for Row() to return unchanged.
int32_t TgPlotTable::AddRow(const std::string& text) {
  rows_.push_back({text, SplitCells(text)});
  DoChange();
  return RowCount() - 1;
}

// Puts the shown range back to empty (0 to -1) at once, so it does not point at removed rows
// before the next Layout.
void TgPlotTable::ClearRows() {
  rows_.clear();
  first_row_ = 0;
  last_row_ = -1;
  DoChange();
}

void TgPlotTable::Layout(pf::TCanvas& canvas) {
  required_width_ = 0;
  required_height_ = 0;
  // Sizes are already zero at this point, so an empty table asks for no room. The grid and title
  // rectangles keep their former values, which Draw avoids by returning early on the same
  // condition.
  if (!HasCells()) {
    up_button_->SetVisible(false);
    down_button_->SetVisible(false);
    first_row_ = 0;
    last_row_ = -1;
    return;
  }
  const TgPlotLayoutRect& d = DrawRect();
  const TgPlotCharSize title_zero = PlotCharSize(canvas, column_titles_font_);
  title_zero_width_ = title_zero.width;
  const int32_t top = CharsToPixels(title_zero.height, margin_top_);
  const int32_t bottom = CharsToPixels(title_zero.height, margin_bottom_);
  const int32_t left = CharsToPixels(title_zero.width, margin_left_);
  const int32_t right = CharsToPixels(title_zero.width, margin_right_);
  // Starts as an empty rectangle at the top left corner inside the margins; the right edge follows
  // from the column widths and the bottom from the rows that fit.
  grid_rect_ = {d.left + left, d.top + top, d.left + left, d.top + top};
  title_rect_ = grid_rect_;
  if (column_titles_visible_) title_rect_.bottom += title_zero.height;

  // Automatic widths need both fonts, so the titles are measured first.
  std::vector<int32_t> title_widths(columns_.size(), 0);
  // TextWidth measures in the canvas's current font, so this loop must stay between the two
  // PlotCharSize calls, before the data font takes over.
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].visible && columns_[c].auto_width)
      title_widths[c] = canvas.TextWidth(columns_[c].title);
  }
  const TgPlotCharSize data_zero = PlotCharSize(canvas, data_font_);
  data_zero_width_ = data_zero.width;
  // A row is at least a pixel high: the rows shown and their grid lines step by it.
  row_height_ = std::max(1, data_zero.height + CharsToPixels(data_zero.height, row_spacing_));
  const int32_t count = RowCount();
  int32_t shown = rows_max_ > 0 ? std::min(count, rows_max_) : count;

  // Sums in 64 bits, held within the layout limit: widths and margins may be extreme.
  int64_t sum = 0;
  for (size_t c = 0; c < columns_.size(); ++c) {
    TgPlotTableColumn& column = columns_[c];
    if (!column.visible) continue;
    if (column.auto_width) {
      // Besides the text, an automatic column gets its spacing plus one more "0". With a "0" 8
      // pixels wide, spacing 2 and a 40 pixel title, that is 40 + 16 + 8 = 64; the cells are then
      // compared in the same way using the data font.
      int32_t widest = title_widths[c] + CharsToPixels(title_zero.width, column_spacing_) +
                       title_zero.width;
      const int32_t cell_extra =
          CharsToPixels(data_zero.width, column_spacing_) + data_zero.width;
      for (const TableRow& row : rows_) {
        const int32_t text = c < row.cells.size() ? canvas.TextWidth(row.cells[c]) : 0;
        widest = std::max(widest, text + cell_extra);
      }
      column.width_pixels = widest;
    } else {
      column.width_pixels = CharsToPixels(data_zero.width, column.width);
    }
    sum += column.width_pixels;
  }
  required_width_ = ClampLayout(int64_t{left} + right + sum);
  grid_rect_.right = ClampLayout(grid_rect_.left + sum);
  // The table asks for the room of every row it may show; the rows drawn are then those
  // its rectangle holds (asking only for what the old rectangle held would never grow).
  const int64_t rows_height = int64_t{shown} * row_height_;
  required_height_ =
      ClampLayout(int64_t{top} + bottom + (title_rect_.bottom - title_rect_.top) + rows_height);
  const int64_t available_bottom = int64_t{d.bottom} - bottom;
  // Only whole rows count. With the title ending at 40, rows 20 high and 115 available, 75 / 20
  // gives 3 rows and a grid bottom of 100. The lower bound of 0 covers a rectangle too small even
  // for the title row.
  if (available_bottom < title_rect_.bottom + rows_height) {
    shown = static_cast<int32_t>(
        std::max<int64_t>(0, (available_bottom - title_rect_.bottom) / row_height_));
  }
  grid_rect_.bottom = ClampLayout(title_rect_.bottom + int64_t{shown} * row_height_);

  // Reached both when RowsMax limits the rows and when the rectangle is too short for them.
  if (shown < count) {
    up_button_->SetButtonRect(
        ScrollButtonRect(grid_rect_.right, title_rect_.bottom + row_height_ / 2));
    down_button_->SetButtonRect(ScrollButtonRect(
        grid_rect_.right,
        ClampLayout(title_rect_.bottom + (int64_t{shown} - 1) * row_height_ + row_height_ / 2)));
    up_button_->SetVisible(true);
    down_button_->SetVisible(true);
    required_width_ += 17 + 5;
    // Keeps the window full at the end of the data: with 10 rows, 4 shown and first_row_ at 7, the
    // last row would be 10, so the range becomes 6 to 9.
    last_row_ = first_row_ + shown - 1;
    if (last_row_ > count - 1) {
      last_row_ = count - 1;
      first_row_ = count - shown;
    }
    if (first_row_ < 0) {
      first_row_ = 0;
      last_row_ = shown - 1;
    }
  } else {
    up_button_->SetVisible(false);
    down_button_->SetVisible(false);
    first_row_ = 0;
    last_row_ = shown - 1;
  }
  // Must follow the corrections above, since the enabled states depend on the final range.
  up_button_->SetEnabled(first_row_ > 0);
  down_button_->SetEnabled(last_row_ != count - 1);
}

int32_t TgPlotTable::RequiredThickness(pf::TCanvas& canvas) {
  Layout(canvas);
  return IsHorizontal() ? required_height_ : required_width_;
}

void TgPlotTable::DrawAligned(pf::TCanvas& canvas, pf::TRect rect, const std::string& text,
                              int32_t alignment, int32_t margin) {
  uint16_t flags = kTextSingleLine | kTextVCenter;
  if (alignment == 1) {
    rect.left += margin;
    flags |= kTextLeft;
  } else if (alignment == 2) {
    rect.right -= margin;
    flags |= kTextRight;
  } else {
    flags |= kTextCenter;
  }
  CanvasDrawText(canvas, text, rect, flags);
}

void TgPlotTable::Draw(pf::TCanvas& canvas, pf::TColor) {
  if (!Visible() || !HasCells()) return;
  // Repeated here because the data, fonts or scroll position may have changed since the last
  // measuring.
  Layout(canvas);
  // A table taller than any surface draws the rows and lines the paint can show.
  const auto* plot = dynamic_cast<TgPlotComponent*>(Owner());
  const pf::TRect shown = plot != nullptr ? plot->ShownRect()
                                          : pf::Rect(-kPlotPixelLimit, -kPlotPixelLimit,
                                                     kPlotPixelLimit, kPlotPixelLimit);
  if (!grid_back_ground_transparent_) {
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Brush()->SetColor(grid_back_ground_color_);
    canvas.FillRect(grid_rect_);
  }
  if (grid_lines_show_) {
    canvas.Pen()->SetStyle(pf::psSolid);
    canvas.Pen()->SetWidth(1);
    canvas.Pen()->SetColor(grid_lines_color_);
    int32_t x = grid_rect_.left;
    for (const TgPlotTableColumn& column : columns_) {
      if (!column.visible) continue;
      DrawLine(canvas, x, grid_rect_.top, x, grid_rect_.bottom);
      x += column.width_pixels;
    }
    DrawLine(canvas, grid_rect_.right, grid_rect_.top, grid_rect_.right, grid_rect_.bottom);
    auto across = [&](int32_t y) { DrawLine(canvas, grid_rect_.left, y, grid_rect_.right + 1, y); };
    across(grid_rect_.top);
    across(title_rect_.bottom);
    // Only the lines the paint can show; below them, none.
    const int64_t last = std::min(grid_rect_.bottom, shown.bottom);
    int64_t y = title_rect_.bottom + int64_t{row_height_};
    // Jumps over lines above the visible part in one step. With y at 60, rows 20 high and the
    // visible top at 155, it adds 95 / 20 * 20 = 80 and starts at 140, still in step with the
    // rows.
    if (y < shown.top) y += (shown.top - y) / row_height_ * row_height_;
    for (; y <= last; y += row_height_) across(static_cast<int32_t>(y));
  }
  // A clear brush keeps the text from painting a background box over the grid fill.
  canvas.Brush()->SetStyle(pf::bsClear);
  if (column_titles_visible_) {
    canvas.SetFont(column_titles_font_);
    int32_t x = grid_rect_.left;
    for (const TgPlotTableColumn& column : columns_) {
      if (!column.visible) continue;
      // Set after SetFont, so the column's colour is the one used and not the font's own.
      canvas.Font()->SetColor(column.title_color);
      DrawAligned(canvas, {x, title_rect_.top, x + column.width_pixels, title_rect_.bottom},
                  column.title, column.title_alignment,
                  CharsToPixels(title_zero_width_, column.title_margin));
      x += column.width_pixels;
    }
  }
  canvas.SetFont(data_font_);
  for (int32_t r = first_row_; r <= last_row_ && r < RowCount(); ++r) {
    const int64_t row_top = title_rect_.bottom + int64_t{r - first_row_} * row_height_;
    // Rows above the visible part are skipped and the first one below it ends the loop. The 64-bit
    // position is narrowed only after these tests.
    if (row_top + row_height_ <= shown.top) continue;
    if (row_top >= shown.bottom) break;
    const int32_t y = static_cast<int32_t>(row_top);
    const std::vector<std::string>& cells = rows_[r].cells;
    int32_t x = grid_rect_.left;
    for (size_t c = 0; c < columns_.size(); ++c) {
      const TgPlotTableColumn& column = columns_[c];
      if (!column.visible) continue;
      // Cells are matched by column index with hidden columns counted, so hiding column 0 leaves
      // column 1 showing cells[1]. A row with too few cells draws nothing there, but x still moves
      // on.
      if (c < cells.size()) {
        canvas.Font()->SetColor(column.cell_color);
        DrawAligned(canvas, {x, y, x + column.width_pixels, y + row_height_}, cells[c],
                    column.cell_alignment, CharsToPixels(data_zero_width_, column.cell_margin));
      }
      x += column.width_pixels;
    }
  }
  DrawPlotScrollButton(canvas, *up_button_, true);
  DrawPlotScrollButton(canvas, *down_button_, false);
  if (UserSelected()) {
    const TgPlotLayoutRect& d = DrawRect();
    const int32_t inset = IsHorizontal() ? 2 : 0;
    DrawColoredFocusRect(canvas, {d.left, d.top + inset, d.right, d.bottom - inset}, pf::clWhite);
  }
}

// Starts with the table itself and lets a button under the point take over. The choice is also
// kept in mouse_target_.
TgPlotObject* TgPlotTable::GetMouseTarget(int32_t x, int32_t y) {
  mouse_target_ = this;
  if (PlotScrollButtonHit(*up_button_, x, y)) mouse_target_ = up_button_.get();
  if (PlotScrollButtonHit(*down_button_, x, y)) mouse_target_ = down_button_.get();
  return mouse_target_;
}

void TgPlotTable::MouseUp(const TgPlotMouseRecord& mouse) {
  // A click needs mouse_down_ still set and the release inside the table. An owner that is not a
  // TgPlotComponent gets no event.
  if (!mouse_down_ || !HitTest(mouse)) return;
  if (auto* plot = dynamic_cast<TgPlotComponent*>(Owner())) plot->DoClickEvent(this);
}

void TgPlotTable::ObjectSelected(TgPlotObject* object) {
  // Selecting any other object, or none, drops this table's selection, and with it the focus frame
  // in Draw.
  if (object != this) SetUserSelected(false);
}

void TgPlotTable::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  TgPlotObject::BuildPopupMenu(popup_menu);
  AddEditMenuItem(popup_menu);
}

}  // namespace brindle
