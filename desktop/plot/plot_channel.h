// The base of the plot's data channels: the point list it owns, running statistics, the
// published settings (trace and marker attributes live in the list's defaults), the
// names of its axes, and its files: settings, points and the running log.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "desktop/plot/plot_axis_binding.h"
#include "desktop/plot/plot_cursor_values.h"
#include "desktop/plot/plot_object.h"
#include "desktop/plot/point_lists.h"
#include "platform/forms/graphics.h"
#include "platform/forms/variant.h"

namespace brindle {

class TgOPCItem;
class TgOPCItemManager;

// A point in axis units.
struct TgPlotWorldPoint {
  double x = 0, y = 0;
  bool operator==(const TgPlotWorldPoint&) const = default;
};

// A segment in axis units.
struct TgPlotSegment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const TgPlotSegment&) const = default;
};

// The part of the segment inside the X range [xmin, xmax] and the Y range [ymin, ymax],
// its ends ordered by X; none when it touches neither range. Clipping happens in axis
// units so that far-off points never overflow pixel ranges. A segment that crosses both
// ranges but misses their corner comes back with ends still outside; the caller tests
// each end.
std::optional<TgPlotSegment> ClipPlotSegment(TgPlotSegment s, double xmin, double xmax,
                                             double ymin, double ymax);

class TgPlotAxis;
class TgPlotComponent;
class TgPlotDataCursor;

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
  // Recompute the visible index range; this kind counts every point as visible (-1 when
  // there are none).
  virtual void CalcFirstVisibleIndex() { first_visible_ = Count() > 0 ? 0 : -1; }
  virtual void CalcLastVisibleIndex() { last_visible_ = Count() - 1; }

  // ---- extents, for an axis fitting itself to its channels ----
  // -1e300 (a maximum) or +1e300 (a minimum) means nothing to show. This kind gives the
  // running statistics, whose reset values are those.
  virtual double GetXMax() { return stats_.XMax; }
  virtual double GetXMin() { return stats_.XMin; }
  virtual double GetYMax() { return stats_.YMax; }
  virtual double GetYMin() { return stats_.YMin; }

  // How the trace gives a data cursor values between points: this kind draws straight
  // lines, its X direction taken from its first points as a paint decides it.
  virtual TgPlotCursorTrace CursorTrace() const;
  // Reports this channel's values at cursor's pointers through SetCursorValues, sets its
  // hint text and keeps the result (CursorResult). This kind reads its trace through
  // CursorTrace.
  virtual void UpdateDataCursor(TgPlotDataCursor& cursor);
  // The values and texts of the last data-cursor update of this channel (X, Y, status,
  // CursorXText, CursorYText), kept for the legend; each update overwrites them.
  const TgPlotCursorResult& CursorResult() const { return cursor_result_; }
  void SetCursorResult(const TgPlotCursorResult& result) { cursor_result_ = result; }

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

  // Settings kept in the list's attribute defaults, which new points take. Channel kinds
  // publish theirs with the same macro.
#define KVX_PLOT_CHANNEL_DEFAULT(Type, Name)                                    \
  Type Name() const { return static_cast<Type>(List().Defaults().Name); }       \
  void Set##Name(Type value) {                                                  \
    auto& field = List().Defaults().Name;                                       \
    using Field = std::remove_reference_t<decltype(field)>;                     \
    if (field == static_cast<Field>(value)) return;                             \
    field = static_cast<Field>(value);                                          \
    DoChange();                                                                 \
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

  // Axes are found by these names when drawn; a new channel takes the first axis of each.
  // A new name drops the axis found for the old one.
  const std::string& XAxisName() const { return axes_.Name(true); }
  void SetXAxisName(const std::string& v);
  const std::string& YAxisName() const { return axes_.Name(false); }
  void SetYAxisName(const std::string& v);
  // The axes of the plot named so (case ignored), found on first use; null when none is.
  TgPlotAxis* XAxis();
  TgPlotAxis* YAxis();
  bool AxesAssigned() { return XAxis() != nullptr && YAxis() != nullptr; }
  // The bound axis's cursor text of the value, or "No X-Axis" / "No Y-Axis" translated.
  std::string FormatXValue(double x);
  std::string FormatYValue(double y);
  // The point's value plus or minus half a marker in axis units; the value itself while
  // markers are off. Throws "Data Point Null", "X-Axis not assigned", "Y-Axis not
  // assigned".
  double MarkerExtentXMax(int32_t index) { return MarkerExtent(true, index, 1); }
  double MarkerExtentXMin(int32_t index) { return MarkerExtent(true, index, -1); }
  double MarkerExtentYMax(int32_t index) { return MarkerExtent(false, index, 1); }
  double MarkerExtentYMin(int32_t index) { return MarkerExtent(false, index, -1); }

  // ---- drawing primitives of every channel kind, in axis units ----
  // The segment clipped to both axes and drawn as a two-point polyline with the canvas's
  // pen; nothing without both axes. Reversed: X runs vertically.
  // Virtual so that a test can see the segments a trace asks for.
  virtual void DrawClippedLine(pf::TCanvas& canvas, bool reversed, double x1, double y1,
                               double x2, double y2);
  // The four points filled with the canvas's brush, unclipped. Virtual like the above.
  virtual void FillQuad(pf::TCanvas& canvas, bool reversed,
                        const std::array<TgPlotWorldPoint, 4>& points);

  // The straight trace, each segment with its end point's own pen; a null point breaks
  // it, an empty one is passed over. Reads the visible range as last computed.
  virtual void DrawTrace(pf::TCanvas& canvas, bool reversed);
  // The markers of the visible points that show one, unless more than MarkersTurnOffLimit
  // points are visible.
  virtual void DrawMarkers(pf::TCanvas& canvas, bool reversed);
  // The trace pen: width 1 draws one pixel wide.
  static void SetTracePen(pf::TCanvas& canvas, pf::TColor color, TgPlotLineStyle style,
                          int32_t width);

  // One marker centred on a pixel point; index -1 draws the legend's sample (at most
  // 6 pixels from the centre).
  void DrawMarker(pf::TCanvas& canvas, int32_t index, pf::TPoint point);

  // The legend's questions.
  bool LegendFacts(TgPlotLegendFacts& facts) override;
  void DrawLegendMarker(pf::TCanvas& canvas, int32_t x, int32_t y) override {
    DrawMarker(canvas, -1, pf::Point(x, y));
  }

  // White and bold at first; assigning copies the font.
  pf::TFont* MarkersFont() const { return markers_font_; }
  void SetMarkersFont(pf::TFont* value);
  // Free for the application; not stored.
  const pf::Variant& Tag() const { return tag_; }
  void SetTag(const pf::Variant& value) { tag_ = value; }

  // ---- OPC: the one item, whose property is "Data", appends what it receives ----
  TgOPCItem* OPCItem() const;
  const std::string& OPCComputerName() const;
  void SetOPCComputerName(const std::string& v);
  const std::string& OPCServerName() const;
  void SetOPCServerName(const std::string& v);
  const std::string& OPCItemName() const;
  void SetOPCItemName(const std::string& v);
  int32_t OPCUpdateRate() const;
  void SetOPCUpdateRate(int32_t v);
  bool OPCAutoConnect() const;
  void SetOPCAutoConnect(bool v);
  // A new value: appended with the server's time stamp as X and the value as Y.
  virtual int32_t OPCNewData(TgOPCItem* item);
  // Placed in its manager, the channel starts its item's automatic connection.
  void Insert() override;

  void ObjectRemoved(TgPlotObject* object) override;
  void ObjectRenamed(TgPlotObject* object) override;

  // ---- input ----
  // The legend entry of the channel, set by the legend at each layout of its entries.
  void SetLegendRect(const pf::TRect& rect) override { legend_rect_ = rect; }
  const pf::TRect& LegendRect() const { return legend_rect_; }
  // A hit on the legend entry, or, while the plot is in select mode, on a shown marker
  // (whose index and rectangle are kept for the click).
  bool HitTest(const TgPlotMouseRecord& mouse) override;
  // The marker the last hit test found; -1 when none.
  int32_t MarkerHitIndex() const { return marker_hit_index_; }
  // A press and release on one marker clicks its point; on the legend entry, the channel.
  void MouseDown(const TgPlotMouseRecord& mouse) override;
  void MouseUp(const TgPlotMouseRecord& mouse) override;
  // Another object selected by the user deselects the channel, unless it is a legend or
  // a data cursor bound to this channel.
  void ObjectSelected(TgPlotObject* object) override;
  pf::TCursor GetMouseCursor(pf::TPoint point) override;
  void BuildPopupMenu(pf::TPopupMenu* popup_menu) override;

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

 protected:
  TgPlotComponent* Plot() const;
  void SetVisibleRange(int32_t first, int32_t last) {
    first_visible_ = first;
    last_visible_ = last;
  }

 private:
  static platform::gdi::Point PixelOf(const TgPlotAxis& x_axis, const TgPlotAxis& y_axis, bool reversed,
                            double x, double y);
  double MarkerExtent(bool x_kind, int32_t index, int sign);
  // The point's marker is drawn: a real point, shown by its own flag where that counts,
  // inside both axes.
  bool MarkerShown(const TgPlotAxis& x_axis, const TgPlotAxis& y_axis, int32_t index) const;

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
  TgPlotAxisBinding axes_;
  bool x_tracking_ = true;
  bool y_tracking_ = true;
  pf::TFont* markers_font_;
  pf::Variant tag_;
  std::unique_ptr<TgOPCItemManager> opc_;
  pf::TRect legend_rect_{};
  TgPlotCursorResult cursor_result_;
  int32_t marker_hit_index_ = -1;
  pf::TRect marker_hit_rect_{};
  bool click_pending_ = false;
  int32_t click_index_ = -1;
  pf::TRect click_rect_{};

  std::string log_file_name_;
  int32_t log_buffer_size_ = 0;
  bool logging_active_ = false;
  int32_t log_waiting_ = 0;
};

// The text of a channel file's number: the locale's general format, with as many
// significant digits (15 to 17) as reading it back unchanged needs.
std::string PlotChannelFloatText(double value);
// PlotChannelFloatText appended to out.
void AppendPlotChannelFloatText(std::string& out, double value);
// Reads what PlotChannelFloatText writes; throws the runtime's EConvertError otherwise.
double PlotChannelFloatValue(std::string_view text);

}  // namespace brindle
