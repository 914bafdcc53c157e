// The legend: one entry per channel shown in it, in channel order, with a line sample, a
// marker sample, the title and optional columns of axis titles, newest values and Y
// statistics. Entries stand in a grid that wraps to the legend's rectangle; when not all
// fit, two scroll buttons appear.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/plot/plot_object.h"

namespace brindle {

// An entry of the last layout. Row and column count from 1.
struct TgPlotLegendItem {
  TgPlotObject* channel = nullptr;
  TgPlotLegendFacts facts;
  std::string texts[8];  // title, X and Y axis titles, X, Y, Y max, Y min, Y mean
  int32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t row = 0;
  int32_t column = 0;
};

class TgPlotLegend : public TgPlotLayoutObject {
 public:
  KVX_FORMS_CLASS(TgPlotLegend, TgPlotLayoutObject)
  // Vertical.
  TgPlotLegend(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotLegend() override;

#define KVX_LEGEND_VALUE(Type, Name, field)                                   \
  Type Name() const { return field; }                                         \
  void Set##Name(Type value) { SetValue(value, field); }
  // Widths in characters are widths of "0" in Font, heights heights of "0" in Font.
  KVX_LEGEND_VALUE(double, MarginLeft, margin_left_)
  KVX_LEGEND_VALUE(double, MarginRight, margin_right_)
  KVX_LEGEND_VALUE(double, MarginTop, margin_top_)
  KVX_LEGEND_VALUE(double, MarginBottom, margin_bottom_)
  KVX_LEGEND_VALUE(pf::TColor, BackGroundColor, back_ground_color_)
  KVX_LEGEND_VALUE(bool, BackGroundTransparent, back_ground_transparent_)
  KVX_LEGEND_VALUE(pf::TColor, SelectedItemBackGroundColor, selected_item_back_ground_color_)
  KVX_LEGEND_VALUE(bool, ShowColumnLine, show_column_line_)
  KVX_LEGEND_VALUE(bool, ShowColumnMarker, show_column_marker_)
  KVX_LEGEND_VALUE(bool, ShowColumnXAxisTitle, show_column_x_axis_title_)
  KVX_LEGEND_VALUE(bool, ShowColumnYAxisTitle, show_column_y_axis_title_)
  KVX_LEGEND_VALUE(bool, ShowColumnXValue, show_column_x_value_)
  KVX_LEGEND_VALUE(bool, ShowColumnYValue, show_column_y_value_)
  KVX_LEGEND_VALUE(bool, ShowColumnYMax, show_column_y_max_)
  KVX_LEGEND_VALUE(bool, ShowColumnYMin, show_column_y_min_)
  KVX_LEGEND_VALUE(bool, ShowColumnYMean, show_column_y_mean_)
  KVX_LEGEND_VALUE(std::string, CaptionColumnTitle, captions_[0])
  KVX_LEGEND_VALUE(std::string, CaptionColumnXAxisTitle, captions_[1])
  KVX_LEGEND_VALUE(std::string, CaptionColumnYAxisTitle, captions_[2])
  KVX_LEGEND_VALUE(std::string, CaptionColumnXValue, captions_[3])
  KVX_LEGEND_VALUE(std::string, CaptionColumnYValue, captions_[4])
  KVX_LEGEND_VALUE(std::string, CaptionColumnYMax, captions_[5])
  KVX_LEGEND_VALUE(std::string, CaptionColumnYMin, captions_[6])
  KVX_LEGEND_VALUE(std::string, CaptionColumnYMean, captions_[7])
  KVX_LEGEND_VALUE(double, ColumnSpacing, column_spacing_)
  // One field under two names.
  KVX_LEGEND_VALUE(double, RowSpacing, row_spacing_)
  KVX_LEGEND_VALUE(double, WrapRowSpacingMin, row_spacing_)
  KVX_LEGEND_VALUE(int32_t, WrapColDesiredCount, wrap_col_desired_count_)
  KVX_LEGEND_VALUE(bool, WrapColAutoCountEnabled, wrap_col_auto_count_enabled_)
  KVX_LEGEND_VALUE(int32_t, WrapColAutoCountMax, wrap_col_auto_count_max_)
  // Counted in heights of "0".
  KVX_LEGEND_VALUE(double, WrapColSpacingMin, wrap_col_spacing_min_)
  KVX_LEGEND_VALUE(bool, WrapColSpacingAuto, wrap_col_spacing_auto_)
  KVX_LEGEND_VALUE(int32_t, WrapRowDesiredCount, wrap_row_desired_count_)
  KVX_LEGEND_VALUE(bool, WrapRowAutoCountEnabled, wrap_row_auto_count_enabled_)
  KVX_LEGEND_VALUE(int32_t, WrapRowAutoCountMax, wrap_row_auto_count_max_)
  KVX_LEGEND_VALUE(bool, WrapRowSpacingAuto, wrap_row_spacing_auto_)
  KVX_LEGEND_VALUE(bool, ColumnTitlesVisible, column_titles_visible_)
  // When not 0, channel titles wrap to this many characters.
  KVX_LEGEND_VALUE(double, ChannelNameMaxWidth, channel_name_max_width_)
#undef KVX_LEGEND_VALUE

  // The legend's own fonts; the setters copy the given ones. Their changes notify.
  pf::TFont* Font() const { return font_; }
  void SetFont(pf::TFont* value) { font_->Assign(value); }
  pf::TFont* SelectedItemFont() const { return selected_item_font_; }
  void SetSelectedItemFont(pf::TFont* value) { selected_item_font_->Assign(value); }
  pf::TFont* ColumnTitlesFont() const { return column_titles_font_; }
  void SetColumnTitlesFont(pf::TFont* value) { column_titles_font_->Assign(value); }

  // Set by the plot's paint when a data cursor shows every channel's values here.
  bool ShowCursorValues() const { return show_cursor_values_; }
  void SetShowCursorValues(bool value) { show_cursor_values_ = value; }

  // Runs the layout: the required height of a horizontal legend, the required width of a
  // vertical one.
  int32_t RequiredThickness(pf::TCanvas& canvas) override;
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  TgPlotObject* GetMouseTarget(int32_t x, int32_t y) override;
  void MouseUp(const TgPlotMouseRecord& mouse) override;
  void ObjectSelected(TgPlotObject* object) override;
  void BuildPopupMenu(pf::TPopupMenu* popup_menu) override;

  // Results of the last layout.
  const std::vector<TgPlotLegendItem>& Items() const { return items_; }
  int32_t FirstShown() const { return first_shown_; }
  void SetFirstShown(int32_t value) { first_shown_ = value; }
  int32_t LastShown() const { return last_shown_; }
  int32_t Columns() const { return cols_; }
  int32_t Rows() const { return rows_; }
  int32_t EntryWidth() const { return entry_width_; }
  int32_t EntryHeight() const { return entry_height_; }
  int32_t RequiredWidth() const { return required_width_; }
  int32_t RequiredHeight() const { return required_height_; }
  const pf::TRect& EntriesRect() const { return entries_rect_; }
  const std::vector<int32_t>& ColumnLefts() const { return column_lefts_; }
  TgPlotButton* UpButton() const { return up_button_.get(); }
  TgPlotButton* DownButton() const { return down_button_.get(); }

 private:
  enum Column { kLine, kMarker, kTitle, kXAxis, kYAxis, kXValue, kYValue, kYMax, kYMin, kYMean };
  static constexpr int kColumnCount = 10;

  template <class T>
  void SetValue(T value, T& field) {
    if (value == field) return;
    field = value;
    DoChange();
  }
  void Layout(pf::TCanvas& canvas);
  void CollectItems();
  bool ColumnShown(int column) const;
  // Places the shown entries from the first with the entry-column gap, and returns the
  // number of rows column 1 holds.
  int32_t PlaceItems(int32_t gap);
  void DrawItem(pf::TCanvas& canvas, const TgPlotLegendItem& item);

  double margin_left_ = 1;
  double margin_right_ = 1;
  double margin_top_ = 1;
  double margin_bottom_ = 1;
  pf::TColor back_ground_color_ = pf::clGray;
  bool back_ground_transparent_ = true;
  pf::TColor selected_item_back_ground_color_ = pf::clYellow;
  pf::TFont* selected_item_font_;
  bool show_column_line_ = true;
  bool show_column_marker_ = false;
  bool show_column_x_axis_title_ = false;
  bool show_column_y_axis_title_ = false;
  bool show_column_x_value_ = false;
  bool show_column_y_value_ = false;
  bool show_column_y_max_ = false;
  bool show_column_y_min_ = false;
  bool show_column_y_mean_ = false;
  std::string captions_[8] = {"Title", "X-Axis", "Y-Axis", "X", "Y", "Y-Max", "Y-Min", "Y-Mean"};
  pf::TFont* font_;
  double column_spacing_ = 0.5;
  double row_spacing_ = 0.25;
  int32_t wrap_col_desired_count_ = 1;
  bool wrap_col_auto_count_enabled_ = false;
  int32_t wrap_col_auto_count_max_ = 100;
  double wrap_col_spacing_min_ = 2;
  bool wrap_col_spacing_auto_ = true;
  int32_t wrap_row_desired_count_ = 5;
  bool wrap_row_auto_count_enabled_ = true;
  int32_t wrap_row_auto_count_max_ = 100;
  bool wrap_row_spacing_auto_ = false;
  bool column_titles_visible_ = false;
  pf::TFont* column_titles_font_;
  double channel_name_max_width_ = 0;

  bool show_cursor_values_ = false;
  std::vector<TgPlotLegendItem> items_;
  std::vector<int32_t> column_lefts_;
  int32_t first_shown_ = 0;
  int32_t last_shown_ = -1;
  int32_t cw_ = 0;
  int32_t ch_ = 0;
  int32_t row_gap_ = 0;
  int32_t title_row_height_ = 0;
  int32_t title_row_gap_ = 0;
  pf::TRect inner_rect_;
  pf::TRect title_row_rect_;
  pf::TRect entries_rect_;
  int32_t widths_[kColumnCount] = {};
  int32_t offsets_[kColumnCount] = {};
  int32_t entry_width_ = 0;
  int32_t entry_height_ = 0;
  int32_t cols_ = 0;
  int32_t rows_ = 0;
  int32_t required_width_ = 0;
  int32_t required_height_ = 0;
  std::unique_ptr<TgPlotButton> up_button_;
  std::unique_ptr<TgPlotButton> down_button_;
};

}  // namespace brindle
