// A grid of text cells beside the data view: a row of column titles and rows of data,
// with grid lines, alignment and colours per column, and two scroll buttons when not all
// rows fit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/plot/plot_object.h"

namespace brindle {

// A column of the table. Alignments: 0 centred, 1 left, 2 right; margins in widths of "0"
// (the title's in the title font, the cells' in the data font).
struct TgPlotTableColumn {
  int32_t width_pixels = 0;  // computed by the layout
  std::string title;
  double width = 10;  // characters, when not automatic
  bool visible = true;
  int32_t title_alignment = 0;
  double title_margin = 0;
  pf::TColor title_color = pf::clAqua;
  int32_t cell_alignment = 0;
  double cell_margin = 0;
  pf::TColor cell_color = pf::clWhite;
  bool auto_width = true;
};

class TgPlotTable : public TgPlotLayoutObject {
 public:
  KVX_FORMS_CLASS(TgPlotTable, TgPlotLayoutObject)
  // Vertical; no columns and no rows.
  TgPlotTable(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotTable() override;

  // Margins in widths (left, right) and heights (top, bottom) of "0" in ColumnTitlesFont.
  double MarginLeft() const { return margin_left_; }
  void SetMarginLeft(double value) { SetDoubleValue(value, margin_left_, &TgPlotObject::DoChange); }
  double MarginRight() const { return margin_right_; }
  void SetMarginRight(double value) {
    SetDoubleValue(value, margin_right_, &TgPlotObject::DoChange);
  }
  double MarginTop() const { return margin_top_; }
  void SetMarginTop(double value) { SetDoubleValue(value, margin_top_, &TgPlotObject::DoChange); }
  double MarginBottom() const { return margin_bottom_; }
  void SetMarginBottom(double value) {
    SetDoubleValue(value, margin_bottom_, &TgPlotObject::DoChange);
  }
  pf::TColor GridBackGroundColor() const { return grid_back_ground_color_; }
  void SetGridBackGroundColor(pf::TColor value) {
    SetIntegerValue(value, grid_back_ground_color_, &TgPlotObject::DoChange);
  }
  bool GridBackGroundTransparent() const { return grid_back_ground_transparent_; }
  void SetGridBackGroundTransparent(bool value) {
    SetBooleanValue(value, grid_back_ground_transparent_, &TgPlotObject::DoChange);
  }
  pf::TColor GridLinesColor() const { return grid_lines_color_; }
  void SetGridLinesColor(pf::TColor value) {
    SetIntegerValue(value, grid_lines_color_, &TgPlotObject::DoChange);
  }
  bool GridLinesShow() const { return grid_lines_show_; }
  void SetGridLinesShow(bool value) {
    SetBooleanValue(value, grid_lines_show_, &TgPlotObject::DoChange);
  }
  // The table's own fonts; the setters copy the given ones. Their changes notify.
  pf::TFont* DataFont() const { return data_font_; }
  void SetDataFont(pf::TFont* value) { data_font_->Assign(value); }
  pf::TFont* ColumnTitlesFont() const { return column_titles_font_; }
  void SetColumnTitlesFont(pf::TFont* value) { column_titles_font_->Assign(value); }
  // Extra width of an automatic column, in widths of "0".
  double ColumnSpacing() const { return column_spacing_; }
  void SetColumnSpacing(double value) {
    SetDoubleValue(value, column_spacing_, &TgPlotObject::DoChange);
  }
  // Extra height of a row, in heights of "0" in DataFont.
  double RowSpacing() const { return row_spacing_; }
  void SetRowSpacing(double value) { SetDoubleValue(value, row_spacing_, &TgPlotObject::DoChange); }
  // Most rows shown; 0 (or less) for no limit.
  int32_t RowsMax() const { return rows_max_; }
  void SetRowsMax(int32_t value) { SetIntegerValue(value, rows_max_, &TgPlotObject::DoChange); }
  bool ColumnTitlesVisible() const { return column_titles_visible_; }
  void SetColumnTitlesVisible(bool value) {
    SetBooleanValue(value, column_titles_visible_, &TgPlotObject::DoChange);
  }

  // Columns and rows: filled by programs, never stored. A row's text holds one line per
  // cell, in column order (hidden columns counted); missing cells are empty.
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  // Appends an automatic, centred column; returns its index.
  int32_t AddColumn(const std::string& title);
  const TgPlotTableColumn& Column(int32_t index) const { return columns_.at(index); }
  // Replaces column index (its computed width is the layout's).
  void SetColumn(int32_t index, const TgPlotTableColumn& column);
  void ClearColumns();
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  // Appends a row; returns its index.
  int32_t AddRow(const std::string& text);
  const std::string& Row(int32_t index) const { return rows_.at(index).text; }
  void ClearRows();

  // Runs the layout: the required height for a horizontal table, the required width for
  // a vertical one; 0 without rows or columns.
  int32_t RequiredThickness(pf::TCanvas& canvas) override;
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  TgPlotObject* GetMouseTarget(int32_t x, int32_t y) override;
  void MouseUp(const TgPlotMouseRecord& mouse) override;
  void ObjectSelected(TgPlotObject* object) override;
  void BuildPopupMenu(pf::TPopupMenu* popup_menu) override;

  // Results of the last layout.
  int32_t FirstShownRow() const { return first_row_; }
  int32_t LastShownRow() const { return last_row_; }
  int32_t RowHeight() const { return row_height_; }
  const pf::TRect& GridRect() const { return grid_rect_; }
  const pf::TRect& TitleRect() const { return title_rect_; }
  int32_t RequiredWidth() const { return required_width_; }
  int32_t RequiredHeight() const { return required_height_; }
  TgPlotButton* UpButton() const { return up_button_.get(); }
  TgPlotButton* DownButton() const { return down_button_.get(); }

 private:
  struct TableRow {
    std::string text;
    std::vector<std::string> cells;
  };
  // Whether there is anything to show.
  bool HasCells() const { return !columns_.empty() && !rows_.empty(); }
  void Layout(pf::TCanvas& canvas);
  // Single-line text in rect, vertically centred: centred (0), or moved in by margin
  // pixels from the left (1) or the right (2).
  void DrawAligned(pf::TCanvas& canvas, pf::TRect rect, const std::string& text,
                   int32_t alignment, int32_t margin);

  double margin_left_ = 1;
  double margin_right_ = 1;
  double margin_top_ = 1;
  double margin_bottom_ = 1;
  pf::TColor grid_back_ground_color_ = pf::clGray;
  bool grid_back_ground_transparent_ = false;
  pf::TColor grid_lines_color_ = pf::clWhite;
  bool grid_lines_show_ = true;
  pf::TFont* data_font_;
  double column_spacing_ = 2;
  double row_spacing_ = 0.5;
  int32_t rows_max_ = 0;
  bool column_titles_visible_ = true;
  pf::TFont* column_titles_font_;

  std::vector<TgPlotTableColumn> columns_;
  std::vector<TableRow> rows_;
  int32_t first_row_ = 0;
  int32_t last_row_ = -1;
  pf::TRect grid_rect_;
  pf::TRect title_rect_;
  int32_t row_height_ = 0;
  int32_t required_width_ = 0;
  int32_t required_height_ = 0;
  int32_t title_zero_width_ = 0;
  int32_t data_zero_width_ = 0;
  std::unique_ptr<TgPlotButton> up_button_;
  std::unique_ptr<TgPlotButton> down_button_;
};

}  // namespace brindle
