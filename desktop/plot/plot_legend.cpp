/*
 * Lays out, draws and hit-tests the legend of a plot, with one entry for each channel that asks to
 * be listed. Layout does the main work: it collects texts from the channels, measures the columns,
 * decides how many rows and columns of entries to use, and places the entries and the scroll
 * buttons. Draw and RequiredThickness both run it afresh, while GetMouseTarget reads the positions
 * it left behind, so hits match the last layout. The scroll buttons only move first_shown_, which
 * the next Layout clamps and turns into a new range of shown entries.
 */
#include "desktop/plot/plot_legend.h"

#include <algorithm>
#include <cmath>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_scroll_button.h"
#include "desktop/plot/plot_text_units.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Room a horizontal legend keeps for its scroll buttons, and their side.
constexpr int32_t kButtonRoom = 25;
// A side of 17 within a room of 25 leaves at least 8 pixels between the last column of a
// horizontal legend and its buttons.
constexpr int32_t kButtonSide = 17;

// Rounds the quotient up for counts of zero or more: 7 entries in columns of 3 give (7 + 2) / 3 =
// 3. A divisor of zero or less returns a unchanged instead of dividing.
int32_t CeilDiv(int32_t a, int32_t b) { return b <= 0 ? a : (a + b - 1) / b; }

// The dashes of a line sample per line style, as [from, to) runs over 13 pixels.
struct Run {
  int32_t from, to;
};
// The index is the line style; a style outside 0 to 4 gets the solid run. The table is allocated
// on the first call and kept until the process ends, so the returned reference stays valid.
const std::vector<Run>& LineRuns(int32_t style) {
  static const std::vector<Run>* runs = new std::vector<Run>[5]{
      {{0, 13}},
      {{0, 5}, {8, 13}},
      {{0, 2}, {4, 6}, {8, 10}},
      {{0, 5}, {7, 9}},
      {{0, 5}, {7, 9}, {11, 13}},
  };
  return runs[style >= 0 && style < 5 ? style : 0];
}

}  // namespace

// Creates the three fonts, which the legend owns and its destructor deletes, and the two scroll
// buttons.
TgPlotLegend::TgPlotLegend(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotLayoutObject(owner, hooks),
      selected_item_font_(new pf::TFont()),
      font_(new pf::TFont()),
      column_titles_font_(new pf::TFont()) {
  selected_item_font_->SetColor(pf::clBlack);
  font_->SetColor(pf::clWhite);
  column_titles_font_->SetColor(pf::clAqua);
  column_titles_font_->SetStyle(pf::TFontStyles{pf::fsBold});
  // Hooked up after the starting colours and style are set, so those settings raise no DoChange;
  // later edits to a font do.
  for (pf::TFont* f : {selected_item_font_, font_, column_titles_font_})
    f->OnChange = pf::TNotifyEvent([this](pf::TObject*) { DoChange(); });
  // Scrolling goes one entry at a time, not one page, and stops at the first entry.
  up_button_ = MakePlotScrollButton(this, "PlotLegendUpButton", [this] {
    if (first_shown_ > 0) --first_shown_;
  });
  // Stops with the last entry as the first shown. items_ is what the last layout collected, so
  // with 5 entries first_shown_ goes no higher than 4.
  down_button_ = MakePlotScrollButton(this, "PlotLegendDownButton", [this] {
    if (first_shown_ < static_cast<int32_t>(items_.size()) - 1) ++first_shown_;
  });
}

// The removal is reported first, while the fonts and the collected items still exist.
TgPlotLegend::~TgPlotLegend() {
  ReportRemoval();
  delete selected_item_font_;
  delete font_;
  delete column_titles_font_;
}

// The property table is built on the first call and shared by later ones. The three fonts are the
// properties registered without a default; a default here has to be kept in step with the member's
// starting value.
const ClassInfo& TgPlotLegend::StaticClass() {
  using B = TgPlotLegend;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotLegend")
          .Property("MarginLeft", &B::MarginLeft, &B::SetMarginLeft)
          .Default(1.0)
          .Property("MarginRight", &B::MarginRight, &B::SetMarginRight)
          .Default(1.0)
          .Property("MarginTop", &B::MarginTop, &B::SetMarginTop)
          .Default(1.0)
          .Property("MarginBottom", &B::MarginBottom, &B::SetMarginBottom)
          .Default(1.0)
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clGray)
          .Property("BackGroundTransparent", &B::BackGroundTransparent,
                    &B::SetBackGroundTransparent)
          .Default(true)
          .Property("SelectedItemBackGroundColor", &B::SelectedItemBackGroundColor,
                    &B::SetSelectedItemBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clYellow)
          .Property("SelectedItemFont", &B::SelectedItemFont, &B::SetSelectedItemFont)
          .Property("ShowColumnLine", &B::ShowColumnLine, &B::SetShowColumnLine)
          .Default(true)
          .Property("ShowColumnMarker", &B::ShowColumnMarker, &B::SetShowColumnMarker)
          .Default(false)
          .Property("ShowColumnXAxisTitle", &B::ShowColumnXAxisTitle, &B::SetShowColumnXAxisTitle)
          .Default(false)
          .Property("ShowColumnYAxisTitle", &B::ShowColumnYAxisTitle, &B::SetShowColumnYAxisTitle)
          .Default(false)
          .Property("ShowColumnXValue", &B::ShowColumnXValue, &B::SetShowColumnXValue)
          .Default(false)
          .Property("ShowColumnYValue", &B::ShowColumnYValue, &B::SetShowColumnYValue)
          .Default(false)
          .Property("ShowColumnYMax", &B::ShowColumnYMax, &B::SetShowColumnYMax)
          .Default(false)
          .Property("ShowColumnYMin", &B::ShowColumnYMin, &B::SetShowColumnYMin)
          .Default(false)
          .Property("ShowColumnYMean", &B::ShowColumnYMean, &B::SetShowColumnYMean)
          .Default(false)
          .Property("CaptionColumnTitle", &B::CaptionColumnTitle, &B::SetCaptionColumnTitle)
          .Default(std::string("Title"))
          .Property("CaptionColumnXAxisTitle", &B::CaptionColumnXAxisTitle,
                    &B::SetCaptionColumnXAxisTitle)
          .Default(std::string("X-Axis"))
          .Property("CaptionColumnYAxisTitle", &B::CaptionColumnYAxisTitle,
                    &B::SetCaptionColumnYAxisTitle)
          .Default(std::string("Y-Axis"))
          .Property("CaptionColumnXValue", &B::CaptionColumnXValue, &B::SetCaptionColumnXValue)
          .Default(std::string("X"))
          .Property("CaptionColumnYValue", &B::CaptionColumnYValue, &B::SetCaptionColumnYValue)
          .Default(std::string("Y"))
          .Property("CaptionColumnYMax", &B::CaptionColumnYMax, &B::SetCaptionColumnYMax)
          .Default(std::string("Y-Max"))
          .Property("CaptionColumnYMin", &B::CaptionColumnYMin, &B::SetCaptionColumnYMin)
          .Default(std::string("Y-Min"))
          .Property("CaptionColumnYMean", &B::CaptionColumnYMean, &B::SetCaptionColumnYMean)
          .Default(std::string("Y-Mean"))
          .Property("Font", &B::Font, &B::SetFont)
          .Property("ColumnSpacing", &B::ColumnSpacing, &B::SetColumnSpacing)
          .Default(0.5)
          .Property("RowSpacing", &B::RowSpacing, &B::SetRowSpacing)
          .Default(0.25)
          .Property("WrapColDesiredCount", &B::WrapColDesiredCount, &B::SetWrapColDesiredCount)
          .Default(1)
          .Property("WrapColAutoCountEnabled", &B::WrapColAutoCountEnabled,
                    &B::SetWrapColAutoCountEnabled)
          .Default(false)
          .Property("WrapColAutoCountMax", &B::WrapColAutoCountMax, &B::SetWrapColAutoCountMax)
          .Default(100)
          .Property("WrapColSpacingMin", &B::WrapColSpacingMin, &B::SetWrapColSpacingMin)
          .Default(2.0)
          .Property("WrapColSpacingAuto", &B::WrapColSpacingAuto, &B::SetWrapColSpacingAuto)
          .Default(true)
          .Property("WrapRowDesiredCount", &B::WrapRowDesiredCount, &B::SetWrapRowDesiredCount)
          .Default(5)
          .Property("WrapRowAutoCountEnabled", &B::WrapRowAutoCountEnabled,
                    &B::SetWrapRowAutoCountEnabled)
          .Default(true)
          .Property("WrapRowAutoCountMax", &B::WrapRowAutoCountMax, &B::SetWrapRowAutoCountMax)
          .Default(100)
          .Property("WrapRowSpacingMin", &B::WrapRowSpacingMin, &B::SetWrapRowSpacingMin)
          .Default(0.25)
          .Property("WrapRowSpacingAuto", &B::WrapRowSpacingAuto, &B::SetWrapRowSpacingAuto)
          .Default(false)
          .Property("ColumnTitlesVisible", &B::ColumnTitlesVisible, &B::SetColumnTitlesVisible)
          .Default(false)
          .Property("ColumnTitlesFont", &B::ColumnTitlesFont, &B::SetColumnTitlesFont)
          .Property("ChannelNameMaxWidth", &B::ChannelNameMaxWidth, &B::SetChannelNameMaxWidth)
          .Default(0.0)
          .Build();
  return info;
}

// Tells whether a column takes part in measuring, placing and drawing. The title cannot be turned
// off, and showing cursor values brings in both value columns even when their own switches are
// off. An unknown index counts as hidden.
bool TgPlotLegend::ColumnShown(int column) const {
  switch (column) {
    case kLine: return show_column_line_;
    case kMarker: return show_column_marker_;
    case kTitle: return true;
    case kXAxis: return show_column_x_axis_title_;
    case kYAxis: return show_column_y_axis_title_;
    case kXValue: return show_column_x_value_ || show_cursor_values_;
    case kYValue: return show_column_y_value_ || show_cursor_values_;
    case kYMax: return show_column_y_max_;
    case kYMin: return show_column_y_min_;
    case kYMean: return show_column_y_mean_;
    default: return false;
  }
}

// Rebuilds items_ from the plot's channels, in channel order. Channels that give no facts or are
// not listed are skipped, so an index into items_ is not a channel index. Without a plot as owner
// the list stays empty. The texts are numbered from the title column, so column c is found at
// texts[c - kTitle].
void TgPlotLegend::CollectItems() {
  items_.clear();
  auto* plot = dynamic_cast<TgPlotComponent*>(Owner());
  if (plot == nullptr) return;
  const std::string none = Translate("None");
  const std::string empty = Translate("Empty");
  const std::string absent = Translate("N/A");
  // A missing axis, or one that gives no legend facts, reads as the translated "None"; an axis
  // with a blank title goes by its object name.
  auto axis_title = [&](TgPlotObject* axis) {
    TgPlotAxisLegendFacts facts;
    if (axis == nullptr || !axis->AxisLegendFacts(facts)) return none;
    return pf::Trim(facts.title).empty() ? axis->Name() : facts.title;
  };
  // A channel without points reads "Empty" before its axis is even looked at; "N/A" is for points
  // whose axis cannot format them.
  auto value = [&](const TgPlotLegendFacts& f, TgPlotObject* axis, double v) {
    if (f.count == 0) return empty;
    TgPlotAxisLegendFacts facts;
    if (axis == nullptr || !axis->AxisLegendFacts(facts)) return absent;
    return axis->LegendText(v);
  };
  for (int i = 0; i < plot->ChannelCount(); ++i) {
    TgPlotObject* channel = plot->Object(TgPlotKind::kChannel, i);
    TgPlotLegendItem item;
    if (!channel->LegendFacts(item.facts) || !item.facts.listed) continue;
    const TgPlotLegendFacts& f = item.facts;
    item.channel = channel;
    item.texts[0] = pf::Trim(f.title).empty() ? channel->Name() : f.title;
    item.texts[1] = axis_title(f.x_axis);
    item.texts[2] = axis_title(f.y_axis);
    item.texts[3] = value(f, f.x_axis, f.newest_x);
    item.texts[4] = value(f, f.y_axis, f.newest_y);
    // Cursor texts replace the newest values outright, including the "Empty" or "N/A" chosen just
    // above.
    if (show_cursor_values_) {
      item.texts[3] = f.cursor_x_text;
      item.texts[4] = f.cursor_y_text;
    }
    item.texts[5] = value(f, f.y_axis, f.y_max);
    item.texts[6] = value(f, f.y_axis, f.y_min);
    item.texts[7] = value(f, f.y_axis, f.y_mean);
    items_.push_back(std::move(item));
  }
}

// Fills the grid downwards, column by column, from first_shown_, with gap pixels between columns.
// Rows and columns count from 1, and 0 marks an entry that is not shown. With 10 entries, 3 rows,
// 2 columns and first_shown_ at 1, entries 1 to 3 fill the first column, 4 to 6 the second, and
// last_shown_ becomes 6. Returns the rows used in the first column. The rectangles, entry size,
// row_gap_, cols_ and rows_ must be set beforehand.
int32_t TgPlotLegend::PlaceItems(int32_t gap) {
  const int32_t count = static_cast<int32_t>(items_.size());
  for (TgPlotLegendItem& item : items_) item.row = item.column = 0;
  column_lefts_.clear();
  for (int32_t k = 1; k <= cols_; ++k)
    column_lefts_.push_back(inner_rect_.left + (k - 1) * (entry_width_ + gap));
  // Holds when the entries run out before the grid is full; a full grid overwrites it below.
  last_shown_ = count - 1;
  int32_t row = 1;
  int32_t column = 1;
  int32_t first_column_rows = 0;
  for (int32_t i = first_shown_; i < count; ++i) {
    TgPlotLegendItem& item = items_[i];
    item.row = row;
    item.column = column;
    item.left = inner_rect_.left + (column - 1) * (entry_width_ + gap);
    item.top = entries_rect_.top + (row - 1) * (entry_height_ + row_gap_);
    if (column == 1) ++first_column_rows;
    if (++row > rows_) {
      row = 1;
      if (++column > cols_) {
        last_shown_ = i;
        break;
      }
    }
  }
  return first_column_rows;
}

// Computes everything that drawing and hit testing use, in dependent steps: margins from the
// font's character size, items, column widths, entry size, grid counts, positions, buttons, and
// last the optional spreading of gaps. It changes state, since it may move first_shown_ and it
// shows, hides and enables the buttons.
void TgPlotLegend::Layout(pf::TCanvas& canvas) {
  const TgPlotCharSize zero = PlotCharSize(canvas, font_);
  cw_ = zero.width;
  ch_ = zero.height;
  const int32_t top = CharsToPixels(ch_, margin_top_);
  const int32_t bottom = CharsToPixels(ch_, margin_bottom_);
  const int32_t left = CharsToPixels(cw_, margin_left_);
  const int32_t right = CharsToPixels(cw_, margin_right_);
  const TgPlotLayoutRect& d = DrawRect();
  inner_rect_ = {d.left + left, d.top + top, d.right - right, d.bottom - bottom};
  const int32_t cg = CharsToPixels(cw_, column_spacing_);
  row_gap_ = CharsToPixels(ch_, row_spacing_);
  int32_t wg = CharsToPixels(ch_, wrap_col_spacing_min_);

  CollectItems();
  const int32_t count = static_cast<int32_t>(items_.size());
  // The list may have shrunk since the last layout. The inner max keeps the upper bound at 0 for
  // an empty list, as clamp needs bounds in order.
  first_shown_ = std::clamp(first_shown_, 0, std::max(0, count - 1));
  std::fill(std::begin(widths_), std::end(widths_), 0);
  std::fill(std::begin(offsets_), std::end(offsets_), 0);

  // The title column: wrapped to a fixed width, or as wide as the widest title.
  entry_height_ = 0;
  // A maximum of 0 means no limit. Otherwise titles wrap, and each entry takes the taller result
  // of the two fonts, so selecting a channel does not change the layout.
  if (channel_name_max_width_ != 0) {
    widths_[kTitle] = CharsToPixels(cw_, channel_name_max_width_);
    for (TgPlotLegendItem& item : items_) {
      canvas.SetFont(font_);
      item.height = WordWrapTextHeight(canvas, item.texts[0], widths_[kTitle]);
      canvas.SetFont(selected_item_font_);
      item.height =
          std::max(item.height, WordWrapTextHeight(canvas, item.texts[0], widths_[kTitle]));
    }
  } else {
    // Unwrapped titles are measured in both fonts as well, so the column does not widen when a
    // channel is selected.
    for (TgPlotLegendItem& item : items_) {
      item.height = ch_;
      for (pf::TFont* f : {font_, selected_item_font_}) {
        canvas.SetFont(f);
        widths_[kTitle] = std::max(widths_[kTitle], canvas.TextWidth(item.texts[0]));
      }
    }
  }
  // Entries share the tallest height, which keeps rows level across columns when only some titles
  // wrap.
  for (const TgPlotLegendItem& item : items_) entry_height_ = std::max(entry_height_, item.height);

  title_row_height_ = 0;
  title_row_gap_ = 0;
  if (column_titles_visible_) {
    title_row_height_ = PlotCharSize(canvas, column_titles_font_).height;
    title_row_gap_ = title_row_height_ / 4;
    // Starts at the title because the line and marker columns have no captions. A caption may
    // widen its column but not narrow it.
    for (int c = kTitle; c < kColumnCount; ++c) {
      if (ColumnShown(c))
        widths_[c] = std::max(widths_[c], canvas.TextWidth(Translate(captions_[c - kTitle])));
    }
  }
  // The line sample is 13 pixels long, so 16 leaves a little room after it.
  if (show_column_line_) widths_[kLine] = std::max(widths_[kLine], 16);
  if (show_column_marker_) widths_[kMarker] = std::max(widths_[kMarker], 16);
  // The measuring above left another font on the canvas, and the remaining columns are drawn in
  // the normal one.
  canvas.SetFont(font_);
  for (const TgPlotLegendItem& item : items_) {
    for (int c = kXAxis; c < kColumnCount; ++c) {
      if (ColumnShown(c))
        widths_[c] = std::max(widths_[c], canvas.TextWidth(item.texts[c - kTitle]));
    }
    // The value columns also respect a minimum width from the axis, so they need not change width
    // with each new number. Cursor texts are further allowed one cw_ per char: 8 chars at 7 pixels
    // reserve 56.
    for (int c : {kXValue, kYValue}) {
      TgPlotObject* axis = c == kXValue ? item.facts.x_axis : item.facts.y_axis;
      TgPlotAxisLegendFacts facts;
      if (!ColumnShown(c) || axis == nullptr || !axis->AxisLegendFacts(facts)) continue;
      if (show_cursor_values_) {
        const std::string& text = c == kXValue ? item.facts.cursor_x_text : item.facts.cursor_y_text;
        widths_[c] = std::max({widths_[c], facts.cursor_text_min_width,
                               static_cast<int32_t>(text.size()) * cw_});
      } else {
        widths_[c] = std::max(widths_[c], facts.legend_text_min_width);
      }
    }
  }
  // Turns widths into offsets within an entry, passing over hidden columns. With a gap of 4, a
  // line column of 16 and a title of 60, the offsets are 0 and 20 and the position ends at 84;
  // taking off the trailing gap gives an entry width of 80.
  int32_t position = 0;
  for (int c = 0; c < kColumnCount; ++c) {
    if (!ColumnShown(c)) continue;
    offsets_[c] = position;
    position += widths_[c] + cg;
  }
  entry_width_ = position - cg;

  title_row_rect_ = {inner_rect_.left, inner_rect_.top, inner_rect_.right,
                     inner_rect_.top + title_row_height_};
  // Without column titles both the title row's height and its gap are 0, so the entries begin at
  // the top of the inner rectangle.
  entries_rect_ = {inner_rect_.left, title_row_rect_.bottom + title_row_gap_, inner_rect_.right,
                   inner_rect_.bottom};

  // Cleared before the early return below, because Draw takes cols_ == 0 as nothing to draw and
  // RequiredThickness then reports 0.
  cols_ = rows_ = 0;
  required_width_ = required_height_ = 0;
  const int32_t column_pitch = wg + entry_width_;
  if (count == 0 || column_pitch == 0) {
    // Nothing to list, or entries of no width: no size, and no division by it.
    up_button_->SetVisible(false);
    down_button_->SetVisible(false);
    first_shown_ = 0;
    // Ends the loop over shown entries in GetMouseTarget before its first step.
    last_shown_ = -1;
    return;
  }
  // Fitting; entries of no height fit once rather than dividing by zero.
  const int32_t entries_width = entries_rect_.right - entries_rect_.left;
  const int32_t entries_height = entries_rect_.bottom - entries_rect_.top;
  // The last row needs no gap after it, so one gap is added to the room before dividing. Entries
  // 16 high with a gap of 4 fit 5 times into 96 pixels: (96 + 4) / 20 = 5, where 96 / 20 would
  // give 4.
  const int32_t row_pitch = row_gap_ + entry_height_;
  const int32_t fit_rows =
      std::max(1, row_pitch > 0 ? (entries_height + row_gap_) / row_pitch : 1);
  // A horizontal legend gives up the button room whether or not it ends up scrolling, as that is
  // not known yet.
  const int32_t width_room = IsHorizontal() ? entries_width + wg - kButtonRoom : entries_width + wg;
  const int32_t fit_cols = std::max(1, width_room / column_pitch);

  int32_t cols = BoundedCount(wrap_col_auto_count_enabled_ ? wrap_col_auto_count_max_
                                                           : wrap_col_desired_count_);
  const int32_t row_limit = BoundedCount(wrap_row_auto_count_enabled_ ? wrap_row_auto_count_max_
                                                                      : wrap_row_desired_count_);
  int32_t rows = 0;
  // The width limits the columns, and the rows follow from the count. With 5 entries and room for
  // 4 columns, automatic counts give 2 rows, and then only 3 columns, since CeilDiv(5, 2) = 3 are
  // enough.
  if (IsHorizontal()) {
    cols = std::max(1, std::min(cols, fit_cols));
    rows = wrap_row_auto_count_enabled_ ? CeilDiv(count, cols) : row_limit;
    rows = std::min(rows, row_limit);
    // Fewer than 3 rows that cannot hold every entry are raised to 3, even past row_limit. If 3
    // are still too few, the legend scrolls.
    if (rows < 3 && rows * cols < count) rows = 3;
    if (wrap_col_auto_count_enabled_) cols = std::min(cols, CeilDiv(count, rows));
  } else {
    // In a vertical legend the height decides: 12 entries with room for 5 rows take 3 columns.
    // fit_cols plays no part, as the width needed is reported through required_width_. The
    // automatic maximum caps the columns even when automatic counting is off.
    if (wrap_col_auto_count_enabled_) cols = CeilDiv(count, fit_rows);
    cols = std::min(cols, BoundedCount(wrap_col_auto_count_max_));
    rows = std::min({fit_rows, count, row_limit});
    if (rows < 3 && rows * cols < count) rows = 3;
  }
  cols_ = cols;
  rows_ = rows;

  const bool scrolls = rows * cols < count;
  // When everything fits, a leftover scroll position would hide the first entries with no button
  // to bring them back.
  if (!scrolls) first_shown_ = 0;
  int32_t first_column_rows = PlaceItems(wg);

  // Taken before the gaps are spread below, so the size asked for rests on the minimum gaps and
  // does not grow with the space given. The last row's gap is taken off: 3 rows of 16 with gaps of
  // 4 need 56, not 60.
  required_width_ = cols * entry_width_ + (cols - 1) * wg + left + right;
  required_height_ =
      top + title_row_height_ + title_row_gap_ + rows * (entry_height_ + row_gap_) - row_gap_ + bottom;
  up_button_->SetVisible(scrolls);
  down_button_->SetVisible(scrolls);
  if (scrolls) {
    up_button_->SetButtonRect({entries_rect_.right - kButtonSide, entries_rect_.top,
                               entries_rect_.right, entries_rect_.top + kButtonSide});
    down_button_->SetButtonRect({entries_rect_.right - kButtonSide,
                                 entries_rect_.bottom - kButtonSide, entries_rect_.right,
                                 entries_rect_.bottom});
    required_width_ += kButtonRoom;
  }
  // Needs the last_shown_ that PlaceItems has just set: down works while entries remain after it,
  // up while some lie before the first shown.
  up_button_->SetEnabled(first_shown_ > 0);
  down_button_->SetEnabled(last_shown_ != count - 1);

  // Shares the spare width among the gaps between columns. A width of 425 less 25 for the buttons
  // and 3 entries of 100 leaves 100, so each of the 2 gaps becomes 50. The entries and
  // column_lefts_ then have to be placed again.
  if (IsHorizontal() && wrap_col_spacing_auto_ && cols > 1) {
    wg = static_cast<int32_t>(
        std::trunc(static_cast<double>(entries_width - kButtonRoom - cols * entry_width_) /
                   (cols - 1)));
    first_column_rows = PlaceItems(wg);
  }
  // Shares the spare height in the same way, counted on the first column because it fills first
  // and so has the most rows: 200 pixels with 5 entries of 16 leave 120, or 30 for each of 4 gaps.
  // Only the tops change, so the entries are moved in place.
  if (IsVertical() && wrap_row_spacing_auto_ && first_column_rows > 1) {
    row_gap_ = static_cast<int32_t>(std::trunc(
        static_cast<double>(entries_height - entry_height_ * first_column_rows) /
        (first_column_rows - 1)));
    for (TgPlotLegendItem& item : items_) {
      // Row 0 marks entries scrolled out of view, which have no position.
      if (item.row == 0) continue;
      item.top = inner_rect_.top + (item.row - 1) * (entry_height_ + row_gap_) +
                 (column_titles_visible_ ? title_row_height_ + title_row_gap_ : 0);
    }
  }
}

// Runs a full layout on the current rectangle and returns the size across the legend's direction.
// The height of a horizontal legend follows from its width, and the width of a vertical one from
// its height, so the answer does not depend on the thickness it has now.
int32_t TgPlotLegend::RequiredThickness(pf::TCanvas& canvas) {
  Layout(canvas);
  return IsHorizontal() ? required_height_ : required_width_;
}

// Draws one entry at the position PlaceItems gave it, and tells the channel where its title
// stands. GetMouseTarget builds the same title rectangle, so the two must change together.
void TgPlotLegend::DrawItem(pf::TCanvas& canvas, const TgPlotLegendItem& item) {
  const TgPlotLegendFacts& f = item.facts;
  const int32_t x0 = item.left;
  const int32_t y0 = item.top;
  const pf::TRect title_rect{x0 + offsets_[kTitle], y0, x0 + offsets_[kTitle] + widths_[kTitle] + 1,
                             y0 + item.height};
  item.channel->SetLegendRect(title_rect);
  if (show_column_line_) {
    canvas.Pen()->SetStyle(pf::psSolid);
    canvas.Pen()->SetWidth(1);
    canvas.Pen()->SetColor(f.color);
    const int32_t x = x0 + offsets_[kLine];
    // Three one-pixel lines around the middle of the first text line make the sample 3 pixels
    // thick; with ch_ at 16 they lie at 7, 8 and 9 below the top.
    for (int32_t dy = -1; dy <= 1; ++dy) {
      const int32_t y = y0 + ch_ / 2 + dy;
      for (const Run& run : LineRuns(f.line_style)) DrawLine(canvas, x + run.from, y, x + run.to, y);
    }
  }
  if (show_column_marker_) {
    item.channel->DrawLegendMarker(canvas, x0 + offsets_[kMarker] + widths_[kMarker] / 2,
                                   y0 + ch_ / 2);
  }
  pf::TRect r = title_rect;
  // Selection colours the title cell alone; the other columns keep the normal font and background.
  if (item.channel->UserSelected()) {
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Brush()->SetColor(selected_item_back_ground_color_);
    canvas.FillRect(title_rect);
    canvas.SetFont(selected_item_font_);
  } else {
    canvas.SetFont(font_);
  }
  // A clear brush lets the text stand on the highlight or background already painted.
  canvas.Brush()->SetStyle(pf::bsClear);
  CanvasDrawText(canvas, item.texts[0], r, kTextLeft | kTextWordBreak | kTextEndEllipsis);
  canvas.SetFont(font_);
  canvas.Brush()->SetStyle(pf::bsClear);
  for (int c = kXAxis; c < kColumnCount; ++c) {
    if (!ColumnShown(c)) continue;
    // One character high, so the values line up with the first line of a title that wraps.
    pf::TRect cell{x0 + offsets_[c], y0, x0 + offsets_[c] + widths_[c], y0 + ch_};
    // Axis titles are aligned left and numbers right, which keeps their last digits under each
    // other.
    const uint16_t across = c <= kYAxis ? kTextLeft : kTextRight;
    CanvasDrawText(canvas, item.texts[c - kTitle], cell, across | kTextVCenter | kTextSingleLine);
  }
}

// Lays out again before painting, so changed channel data or a moved scroll position shows at
// once. The colour passed in is not used.
void TgPlotLegend::Draw(pf::TCanvas& canvas, pf::TColor) {
  if (!Visible()) return;
  Layout(canvas);
  if (cols_ == 0) return;  // nothing listed, or nothing of any width
  const TgPlotLayoutRect& d = DrawRect();
  const pf::TRect whole{d.left, d.top, d.right, d.bottom};
  if (!back_ground_transparent_) {
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Brush()->SetColor(back_ground_color_);
    canvas.FillRect(whole);
  }
  if (column_titles_visible_) {
    canvas.SetFont(column_titles_font_);
    canvas.Brush()->SetStyle(pf::bsClear);
    // The captions are repeated above every column of entries, at the lefts PlaceItems recorded
    // last.
    for (int32_t left : column_lefts_) {
      for (int c = kTitle; c < kColumnCount; ++c) {
        if (!ColumnShown(c)) continue;
        pf::TRect r{left + offsets_[c], title_row_rect_.top, left + offsets_[c] + widths_[c],
                    title_row_rect_.bottom};
        const uint16_t across = c == kTitle ? kTextLeft : (c <= kYAxis ? kTextCenter : kTextRight);
        CanvasDrawText(canvas, Translate(captions_[c - kTitle]), r,
                       across | kTextVCenter | kTextSingleLine | kTextNoClip);
      }
    }
  }
  // Every channel loses its entry; the shown ones take theirs back.
  if (auto* plot = dynamic_cast<TgPlotComponent*>(Owner())) {
    for (int i = 0; i < plot->ChannelCount(); ++i)
      plot->Object(TgPlotKind::kChannel, i)->SetLegendRect(pf::TRect{});
  }
  for (int32_t i = first_shown_; i <= last_shown_ && i < static_cast<int32_t>(items_.size()); ++i)
    DrawItem(canvas, items_[i]);
  // Drawn after the entries, so a button stays on top where an entry reaches beneath it.
  DrawPlotScrollButton(canvas, *up_button_, true);
  DrawPlotScrollButton(canvas, *down_button_, false);
  // The frame is drawn 2 pixels inside the two long edges of the legend.
  if (UserSelected()) {
    pf::TRect focus = whole;
    if (IsHorizontal()) {
      focus.top += 2;
      focus.bottom -= 2;
    } else {
      focus.left += 2;
      focus.right -= 2;
    }
    DrawColoredFocusRect(canvas, focus, pf::clWhite);
  }
}

// The buttons come first, then the title cells of the shown entries, which stand for their
// channels; anywhere else, including an entry's line, marker or value cells, the legend itself is
// the target. The channel pointers date from the last layout, so those channels must still exist.
TgPlotObject* TgPlotLegend::GetMouseTarget(int32_t x, int32_t y) {
  mouse_target_ = this;
  if (PlotScrollButtonHit(*up_button_, x, y)) {
    mouse_target_ = up_button_.get();
  } else if (PlotScrollButtonHit(*down_button_, x, y)) {
    mouse_target_ = down_button_.get();
  } else {
    for (int32_t i = first_shown_; i <= last_shown_ && i < static_cast<int32_t>(items_.size());
         ++i) {
      const TgPlotLegendItem& item = items_[i];
      const pf::TRect r{item.left + offsets_[kTitle], item.top,
                        item.left + offsets_[kTitle] + widths_[kTitle] + 1, item.top + item.height};
      if (pf::PtInRect(r, pf::Point(x, y))) {
        mouse_target_ = item.channel;
        break;
      }
    }
  }
  return mouse_target_;
}

// Counts as a click only if mouse_down_ is set and the release still hits the legend; without a
// plot as owner nothing is reported.
void TgPlotLegend::MouseUp(const TgPlotMouseRecord& mouse) {
  if (!mouse_down_ || !HitTest(mouse)) return;
  if (auto* plot = dynamic_cast<TgPlotComponent*>(Owner())) plot->DoClickEvent(this);
}

// Keeps the selection exclusive: when another object is selected, this legend gives up its own.
void TgPlotLegend::ObjectSelected(TgPlotObject* object) {
  if (object != this) SetUserSelected(false);
}

// The base class adds its items first, so the edit item follows them.
void TgPlotLegend::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  TgPlotObject::BuildPopupMenu(popup_menu);
  AddEditMenuItem(popup_menu);
}

}  // namespace brindle
