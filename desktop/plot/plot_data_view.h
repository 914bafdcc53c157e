// The plotting area in the middle of the plot: its background, the grid lines of the axes
// it names, its frame, and the conversions between its pixels and percents.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/plot/plot_object.h"

namespace brindle {

class TgPlotAxis;
class TgPlotComponent;

enum TgPlotGridLineStyle { gpglsSolid, gpglsDash, gpglsDot };
KVX_FORMS_ENUM(TgPlotGridLineStyle, gpglsSolid, gpglsDash, gpglsDot)

enum TgPlotAxesControlStyle { gpacsXAxis, gpacsYAxis, gpacsBoth };
KVX_FORMS_ENUM(TgPlotAxesControlStyle, gpacsXAxis, gpacsYAxis, gpacsBoth)

// One kind of grid line: custom colour, width and style, or the view's common ones.
struct TgPlotGridLineSetting {
  bool Custom = false;
  pf::TColor Color = 0x008000;
  int32_t Width = 0;
  TgPlotGridLineStyle Style = gpglsSolid;
};

class TgPlotDataView : public TgPlotLayoutObject {
 public:
  KVX_FORMS_CLASS(TgPlotDataView, TgPlotLayoutObject)
  TgPlotDataView(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& value) {
    SetStringValue(value, title_, &TgPlotObject::DoChange);
  }
  bool BackgroundTransparent() const { return background_transparent_; }
  void SetBackgroundTransparent(bool value) {
    SetBooleanValue(value, background_transparent_, &TgPlotObject::DoChange);
  }
  pf::TColor BackgroundColor() const { return background_color_; }
  void SetBackgroundColor(pf::TColor value) { SetColor(value, background_color_); }
  // An axis name, or "<ALL>" in any case for every axis of the kind.
  const std::string& GridXAxisName() const { return grid_x_axis_name_; }
  void SetGridXAxisName(const std::string& value);
  const std::string& GridYAxisName() const { return grid_y_axis_name_; }
  void SetGridYAxisName(const std::string& value);
  bool GridShow() const { return grid_show_; }
  void SetGridShow(bool value) { SetBooleanValue(value, grid_show_, &TgPlotObject::DoChange); }
  pf::TColor GridLineColor() const { return grid_line_color_; }
  void SetGridLineColor(pf::TColor value) { SetColor(value, grid_line_color_); }

#define KVX_PLOT_FLAG(Name, field)    \
  bool Name() const { return field; } \
  void Set##Name(bool value) { SetBooleanValue(value, field, &TgPlotObject::DoChange); }
  KVX_PLOT_FLAG(GridLineShowLeft, show_left_)
  KVX_PLOT_FLAG(GridLineShowRight, show_right_)
  KVX_PLOT_FLAG(GridLineShowTop, show_top_)
  KVX_PLOT_FLAG(GridLineShowBottom, show_bottom_)
  KVX_PLOT_FLAG(GridLineShowXMajors, show_x_majors_)
  KVX_PLOT_FLAG(GridLineShowYMajors, show_y_majors_)
  KVX_PLOT_FLAG(GridLineShowXMinors, show_x_minors_)
  KVX_PLOT_FLAG(GridLineShowYMinors, show_y_minors_)
#undef KVX_PLOT_FLAG

  TgPlotGridLineStyle GridLineMajorStyle() const { return major_style_; }
  void SetGridLineMajorStyle(TgPlotGridLineStyle value) { SetStyle(value, major_style_); }
  TgPlotGridLineStyle GridLineMinorStyle() const { return minor_style_; }
  void SetGridLineMinorStyle(TgPlotGridLineStyle value) { SetStyle(value, minor_style_); }

  // The four custom settings: X major, X minor, Y major, Y minor.
#define KVX_PLOT_GRID_SETTING(Prefix, field)                                  \
  bool Prefix##Custom() const { return field.Custom; }                        \
  void Set##Prefix##Custom(bool value) {                                      \
    SetBooleanValue(value, field.Custom, &TgPlotObject::DoChange);            \
  }                                                                           \
  pf::TColor Prefix##Color() const { return field.Color; }                    \
  void Set##Prefix##Color(pf::TColor value) { SetColor(value, field.Color); } \
  int32_t Prefix##Width() const { return field.Width; }                       \
  void Set##Prefix##Width(int32_t value) {                                    \
    SetIntegerValue(value, field.Width, &TgPlotObject::DoChange);             \
  }                                                                           \
  TgPlotGridLineStyle Prefix##Style() const { return field.Style; }           \
  void Set##Prefix##Style(TgPlotGridLineStyle value) { SetStyle(value, field.Style); }
  KVX_PLOT_GRID_SETTING(GridLineXMajor, x_major_)
  KVX_PLOT_GRID_SETTING(GridLineXMinor, x_minor_)
  KVX_PLOT_GRID_SETTING(GridLineYMajor, y_major_)
  KVX_PLOT_GRID_SETTING(GridLineYMinor, y_minor_)
#undef KVX_PLOT_GRID_SETTING

  // Plain fields: they change no drawing.
  bool AxesControlEnabled() const { return axes_control_enabled_; }
  void SetAxesControlEnabled(bool value) { axes_control_enabled_ = value; }
  TgPlotAxesControlStyle AxesControlMouseStyle() const { return axes_control_mouse_style_; }
  void SetAxesControlMouseStyle(TgPlotAxesControlStyle value) { axes_control_mouse_style_ = value; }
  TgPlotAxesControlStyle AxesControlWheelStyle() const { return axes_control_wheel_style_; }
  void SetAxesControlWheelStyle(TgPlotAxesControlStyle value) { axes_control_wheel_style_ = value; }

  // The named grid axes (null when none resolves or the name is "<ALL>").
  TgPlotAxis* GridXAxis();
  TgPlotAxis* GridYAxis();

  double PixelXToPercent(double x) const;
  double PixelYToPercent(double y) const;
  int32_t PercentToPixelX(double percent) const;
  int32_t PercentToPixelY(double percent) const;

  void FillBackground(pf::TCanvas& canvas);
  // Grid, frame and selection outline.
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  void ObjectRemoved(TgPlotObject* object) override;
  void ObjectRenamed(TgPlotObject* object) override;

  // What a drag on the view does, read anew on every use from the plot's first toolbar and
  // AxesControlEnabled: selecting, a zoom box, moving the axes, or nothing.
  enum class Mode { kNone, kSelect, kZoomBox, kAxesControl };
  Mode InteractionMode() const;
  // A zoom box is dragged from its top-left corner; the axes take the box on release
  // (after the plot's OnBeforeZoomBox may change or cancel it). Under axes control the
  // drag and the wheel go to the axes that AxesControlMouseStyle and AxesControlWheelStyle
  // choose, Shift turning X and Y over. A release inside the view clicks it.
  void MouseDown(const TgPlotMouseRecord& mouse) override;
  void MouseMoveDown(const TgPlotMouseRecord& mouse) override;
  void MouseUp(const TgPlotMouseRecord& mouse) override;
  bool DoMouseWheel(pf::TShiftState shift, int32_t wheel_delta, pf::TPoint mouse_pos) override;
  pf::TCursor GetMouseCursor(pf::TPoint point) override;
  void BuildPopupMenu(pf::TPopupMenu* popup_menu) override;
  void ObjectSelected(TgPlotObject* object) override;
  bool Dragging() const { return dragging_; }
  pf::TRect ZoomBox() const;

 private:
  TgPlotComponent* Plot() const;
  void SetColor(pf::TColor value, pf::TColor& field);
  void SetStyle(TgPlotGridLineStyle value, TgPlotGridLineStyle& field);
  TgPlotAxis* FindAxis(bool x_kind, const std::string& name);
  void DrawGrid(pf::TCanvas& canvas, bool x_kind);
  // Every X axis, then every Y axis, when asked for.
  template <class F>
  void ForAxes(bool x_axes, bool y_axes, F&& visit);

  std::string title_;
  bool background_transparent_ = true;
  pf::TColor background_color_ = 0x808000;
  std::string grid_x_axis_name_;
  std::string grid_y_axis_name_;
  bool grid_show_ = true;
  pf::TColor grid_line_color_ = 0x008000;
  bool show_left_ = true;
  bool show_right_ = true;
  bool show_top_ = true;
  bool show_bottom_ = true;
  bool show_x_majors_ = true;
  bool show_y_majors_ = true;
  bool show_x_minors_ = false;
  bool show_y_minors_ = false;
  TgPlotGridLineStyle major_style_ = gpglsSolid;
  TgPlotGridLineStyle minor_style_ = gpglsSolid;
  TgPlotGridLineSetting x_major_;
  TgPlotGridLineSetting x_minor_;
  TgPlotGridLineSetting y_major_;
  TgPlotGridLineSetting y_minor_;
  bool axes_control_enabled_ = false;
  TgPlotAxesControlStyle axes_control_mouse_style_ = gpacsBoth;
  TgPlotAxesControlStyle axes_control_wheel_style_ = gpacsXAxis;
  TgPlotAxis* grid_x_axis_ = nullptr;
  TgPlotAxis* grid_y_axis_ = nullptr;
  bool dragging_ = false;
  pf::TPoint start_{};
  pf::TPoint current_{};
  bool axes_decided_ = false;
  bool x_axes_chosen_ = false;
};

}  // namespace brindle
