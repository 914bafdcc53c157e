// Limits: a line at one X or one Y value, a band between two such values, or a band whose
// edges vary along the other axis (a poly band), marking thresholds in a plot. A limit is
// bound to one X and one Y axis by name; in select mode the user may drag its lines. The
// plot paints filled bands under the data view's grid and the other limits above it.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/plot_records.h"
#include "desktop/plot/plot_axis_binding.h"
#include "desktop/plot/plot_object.h"
#include "platform/forms/persistent.h"

namespace brindle {

class TgPlotAxis;
class TgPlotComponent;

enum TgPlotLimitStyle { gplsLineX, gplsLineY, gplsBandX, gplsBandY, gplsPolyBandX, gplsPolyBandY };
KVX_FORMS_ENUM(TgPlotLimitStyle, gplsLineX, gplsLineY, gplsBandX, gplsBandY, gplsPolyBandX,
               gplsPolyBandY)

// X-type styles put their lines at X values and are dragged along the X axis.
bool IsXTypeLimitStyle(TgPlotLimitStyle style);

class TgPlotLimit : public TgPlotManagerObject {
 public:
  KVX_FORMS_CLASS(TgPlotLimit, TgPlotManagerObject)
  // Style gplsLineY, both positions 50, no band points; the manager names it and binds the
  // first axes.
  TgPlotLimit(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);

  // ---- published; a different value is stored, then DoChange ----
  pf::TColor Color() const { return color_; }
  void SetColor(pf::TColor v);
  pf::TPenStyle LineStyle() const { return line_style_; }
  void SetLineStyle(pf::TPenStyle v);
  int32_t LineWidth() const { return line_width_; }
  void SetLineWidth(int32_t v) { SetIntegerValue(v, line_width_, &TgPlotObject::DoChange); }
  // Bands only.
  pf::TBrushStyle FillStyle() const { return fill_style_; }
  void SetFillStyle(pf::TBrushStyle v);
  // A new name drops the axis found for the old one.
  const std::string& XAxisName() const { return axes_.Name(true); }
  void SetXAxisName(const std::string& v);
  const std::string& YAxisName() const { return axes_.Name(false); }
  void SetYAxisName(const std::string& v);
  TgPlotLimitStyle Style() const { return style_; }
  void SetStyle(TgPlotLimitStyle v);
  // The X or Y value of each line; a change also fires the plot's position change event
  // (limit, old, new).
  double Line1Position() const { return line1_position_; }
  void SetLine1Position(double v);
  double Line2Position() const { return line2_position_; }
  void SetLine2Position(double v);
  bool UserCanMove() const { return user_can_move_; }
  void SetUserCanMove(bool v) { SetBooleanValue(v, user_can_move_, &TgPlotObject::DoChange); }

  // The band points of the poly-band styles, owned by the limit; not stored.
  TgLimitDataList& Data() { return data_; }
  const TgLimitDataList& Data() const { return data_; }

  // The axes of the plot named so (case ignored), found on first use; null when none is.
  TgPlotAxis* XAxis();
  TgPlotAxis* YAxis();

  // Whether the plot paints the limit under the grid: bands that fill, and poly bands.
  bool IsFilledBand() const;

  // What the last paint drew: per line, whether it was drawn and where it can be grabbed
  // (client pixels). A line that was not drawn cannot be hit or dragged.
  bool Line1Drawn() const { return line_drawn_[0]; }
  bool Line2Drawn() const { return line_drawn_[1]; }
  const pf::TRect& Line1Rect() const { return grab_[0]; }
  const pf::TRect& Line2Rect() const { return grab_[1]; }
  // 0 while no line is dragged, else 1 or 2.
  int DraggedLine() const { return dragged_line_; }

  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  // The mouse in a drawn line's grab rectangle.
  bool HitTest(const TgPlotMouseRecord& mouse) override;
  // Drags need UserCanMove and the plot's select mode.
  void MouseDown(const TgPlotMouseRecord& mouse) override;
  void MouseMoveDown(const TgPlotMouseRecord& mouse) override;
  void MouseUp(const TgPlotMouseRecord& mouse) override;
  // Default unless the limit can be moved now: sizing across a band's lines, the hand over
  // a single line.
  pf::TCursor GetMouseCursor(pf::TPoint point) override;
  // The base's items, then "Edit...".
  void BuildPopupMenu(pf::TPopupMenu* popup_menu) override;
  void ObjectRemoved(TgPlotObject* object) override;
  void ObjectRenamed(TgPlotObject* object) override;
  // Another object selected by the user deselects the limit.
  void ObjectSelected(TgPlotObject* object) override;

 private:
  TgPlotComponent* Plot() const;
  bool MovableNow() const;
  // Pixel a along the limit's own axis and b across it, to client pixels.
  pf::TPoint At(int32_t a, int32_t b) const;
  void DrawLines(pf::TCanvas& canvas, int32_t a1, int32_t a2, int32_t b1, int32_t b2, bool both);
  void DrawPolyBand(pf::TCanvas& canvas, TgPlotAxis& along, TgPlotAxis& across);

  pf::TColor color_ = 255;
  pf::TPenStyle line_style_ = pf::psSolid;
  int32_t line_width_ = 0;
  pf::TBrushStyle fill_style_ = pf::bsSolid;
  TgPlotLimitStyle style_ = gplsLineY;
  double line1_position_ = 50.0;
  double line2_position_ = 50.0;
  bool user_can_move_ = false;
  TgLimitDataList data_;
  TgPlotAxisBinding axes_;

  bool line_drawn_[2] = {false, false};
  pf::TRect grab_[2];
  int dragged_line_ = 0;
  int32_t press_x_ = 0;
  int32_t press_y_ = 0;
  double press_position_ = 0;
};

}  // namespace brindle
