// The base of the plot's data channels: the point list it owns, running statistics, the
// published settings (trace and marker attributes live in the list's defaults), the
// names of its axes, and its files: settings, points and the running log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "desktop/plot/plot_object.h"
#include "desktop/plot/point_lists.h"

namespace brindle {

class TgPlotChannelCustom : public TgPlotManagerObject {
 public:
  KVX_FORMS_CLASS(TgPlotChannelCustom, TgPlotManagerObject)
  TgPlotChannelCustom(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotChannelCustom() override;

  // ---- points ----
  // Appends to the list, folds the point into the statistics and flushes the log when
  // enough points wait. Returns the new point's index. Errors of the list or of the log
  // reach the caller; the point is then already in the list.
  int32_t AppendPoint(double x, double y);
  void Clear();
  int32_t Count() const { return list_->Count(); }
  double GetX(int32_t index) const { return list_->GetX(index); }
  double GetY(int32_t index) const { return list_->GetY(index); }
  bool GetNull(int32_t index) const { return list_->GetNull(index); }
  bool GetEmpty(int32_t index) const { return list_->GetEmpty(index); }
  TgPlotDataCustomList::Point GetPoint(int32_t index) const { return list_->GetPoint(index); }
  void SetNull(int32_t index, bool value);
  const TgPlotDataCustomList& List() const { return *list_; }
  TgPlotDataCustomList& List() { return *list_; }
  int32_t DataPointSize() const { return list_->DataPointSize(); }
  int32_t MaxDataPoints() const { return list_->MaxDataPoints(); }
  int32_t Capacity() const { return list_->Capacity(); }
  int64_t MemorySize() const { return list_->GetMemorySize(); }

  // ---- statistics ----
  const TgPlotDataStatistics& Statistics() const { return stats_; }
  // Again from the points that are neither null nor empty.
  void RecalcStatistics();
  int32_t FirstVisibleIndex() const { return first_visible_; }
  int32_t LastVisibleIndex() const { return last_visible_; }

  // ---- published ----
  const std::string& TitleText() const { return title_text_; }
  void SetTitleText(const std::string& v) { SetStringValue(v, title_text_, &TgPlotObject::DoChange); }
  bool VisibleInLegend() const { return visible_in_legend_; }
  void SetVisibleInLegend(bool v) { SetBooleanValue(v, visible_in_legend_, &TgPlotObject::DoChange); }
  int32_t RingBufferSize() const { return list_->GetRingBufferSize(); }
  void SetRingBufferSize(int32_t size);
  bool TraceVisible() const { return trace_visible_; }
  void SetTraceVisible(bool v) { SetBooleanValue(v, trace_visible_, &TgPlotObject::DoChange); }
  bool MarkersAllowIndividual() const { return markers_allow_individual_; }
  void SetMarkersAllowIndividual(bool v) {
    SetBooleanValue(v, markers_allow_individual_, &TgPlotObject::DoChange);
  }
  bool MarkersPenUseChannelColor() const { return markers_pen_use_channel_color_; }
  void SetMarkersPenUseChannelColor(bool v) {
    SetBooleanValue(v, markers_pen_use_channel_color_, &TgPlotObject::DoChange);
  }
  bool MarkersBrushUseChannelColor() const { return markers_brush_use_channel_color_; }
  void SetMarkersBrushUseChannelColor(bool v) {
    SetBooleanValue(v, markers_brush_use_channel_color_, &TgPlotObject::DoChange);
  }
  int32_t MarkersTurnOffLimit() const { return markers_turn_off_limit_; }
  void SetMarkersTurnOffLimit(int32_t v) {
    SetIntegerValue(v, markers_turn_off_limit_, &TgPlotObject::DoChange);
  }

  // Settings kept in the list's attribute defaults, which new points take.
#define KVX_PLOT_CHANNEL_DEFAULT(Type, Name)                                     \
  Type Name() const { return static_cast<Type>(list_->Defaults().Name); }        \
  void Set##Name(Type value) {                                                   \
    auto& field = list_->Defaults().Name;                                        \
    if (field == static_cast<std::remove_reference_t<decltype(field)>>(value)) return; \
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);        \
    DoChange();                                                                  \
  }
  KVX_PLOT_CHANNEL_DEFAULT(pf::TColor, Color)
  KVX_PLOT_CHANNEL_DEFAULT(TgPlotLineStyle, TraceLineStyle)
  KVX_PLOT_CHANNEL_DEFAULT(int32_t, TraceLineWidth)
  KVX_PLOT_CHANNEL_DEFAULT(bool, MarkersVisible)
  KVX_PLOT_CHANNEL_DEFAULT(int32_t, MarkersSize)
  KVX_PLOT_CHANNEL_DEFAULT(TgPlotMarkerStyle, MarkersStyle)
  KVX_PLOT_CHANNEL_DEFAULT(pf::TColor, MarkersPenColor)
  KVX_PLOT_CHANNEL_DEFAULT(pf::TPenStyle, MarkersPenStyle)
  KVX_PLOT_CHANNEL_DEFAULT(int32_t, MarkersPenWidth)
  KVX_PLOT_CHANNEL_DEFAULT(pf::TColor, MarkersBrushColor)
  KVX_PLOT_CHANNEL_DEFAULT(pf::TBrushStyle, MarkersBrushStyle)
#undef KVX_PLOT_CHANNEL_DEFAULT

  // Axes are found by these names when drawn; a new channel takes the first axis of each.
  const std::string& XAxisName() const { return x_axis_name_; }
  void SetXAxisName(const std::string& v) { SetStringValue(v, x_axis_name_, &TgPlotObject::DoChange); }
  const std::string& YAxisName() const { return y_axis_name_; }
  void SetYAxisName(const std::string& v) { SetStringValue(v, y_axis_name_, &TgPlotObject::DoChange); }
  bool XAxisTrackingEnabled() const { return x_tracking_; }
  void SetXAxisTrackingEnabled(bool v) { SetBooleanValue(v, x_tracking_, &TgPlotObject::DoChange); }
  bool YAxisTrackingEnabled() const { return y_tracking_; }
  void SetYAxisTrackingEnabled(bool v) { SetBooleanValue(v, y_tracking_, &TgPlotObject::DoChange); }

  // A different kind of list starts empty: the attribute defaults move over, the
  // ring-buffer setting does not.
  TgPlotDataStyle DataStyle() const { return list_->Style(); }
  void SetDataStyle(TgPlotDataStyle style);

  // ---- files ----
  // Throws "Error Saving Properties - ..." / "Error Loading Properties - ..." around any
  // inner failure; on a failed load the properties read before it keep their values.
  void SavePropertiesToFile(const std::string& file_name) const;
  void LoadPropertiesFromFile(const std::string& file_name);
  // Lines of X, TAB, Y (or "Null"), in the locale's number format, empty points left out.
  void SaveDataToFile(const std::string& file_name) const;
  // File and number conversion errors reach the caller; points read before stay.
  void LoadDataFromFile(const std::string& file_name, bool clear_first);

  // ---- log ----
  const std::string& LogFileName() const { return log_file_name_; }
  void SetLogFileName(const std::string& name);
  int32_t LogBufferSize() const { return log_buffer_size_; }
  void SetLogBufferSize(int32_t v) { log_buffer_size_ = v; }
  bool LoggingActive() const { return logging_active_; }
  int32_t LogPointsWaiting() const { return log_waiting_; }
  void StartLogging(bool append);
  void StopLogging();
  void FlushLog();

 private:
  std::unique_ptr<TgPlotDataCustomList> list_;
  TgPlotDataStatistics stats_;
  int32_t first_visible_ = -1;
  int32_t last_visible_ = -1;

  std::string title_text_;
  bool visible_in_legend_ = true;
  bool trace_visible_ = true;
  bool markers_allow_individual_ = false;
  bool markers_pen_use_channel_color_ = true;
  bool markers_brush_use_channel_color_ = true;
  int32_t markers_turn_off_limit_ = 0;
  std::string x_axis_name_;
  std::string y_axis_name_;
  bool x_tracking_ = true;
  bool y_tracking_ = true;

  std::string log_file_name_;
  int32_t log_buffer_size_ = 0;
  bool logging_active_ = false;
  int32_t log_waiting_ = 0;
};

// The text of a channel file's number: the locale's general format, with as many
// significant digits (15 to 17) as reading it back unchanged needs.
std::string PlotChannelFloatText(double value);
// Reads what PlotChannelFloatText writes; throws the runtime's EConvertError otherwise.
double PlotChannelFloatValue(std::string_view text);

}  // namespace brindle
