// Annotations: marks the user places on the plot (a text, a line, a rectangle, a line
// across the data view, an image of the plot's image lists, a text in a rectangle, an
// ellipse). Their coordinates are percents of the plot's first data view or values of a
// channel's axes, or one of each. In the plot's select mode the user moves them and
// resizes the rectangle kinds by their corner handles; every change of the coordinates
// reaches the plot's OnAnnotationCoordinatesChange.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/instrument_types.h"
#include "desktop/plot/plot_object.h"

namespace brindle {

class TgPlotAxis;
class TgPlotChannelCustom;
class TgPlotComponent;
class TgPlotDataView;

enum TgPlotAnnotationStyle {
  gpasText,
  gpasLine,
  gpasRectangle,
  gpasLineX,
  gpasLineY,
  gpasImage,
  gpasTextRectangle,
  gpasEllipse
};
KVX_FORMS_ENUM(TgPlotAnnotationStyle, gpasText, gpasLine, gpasRectangle, gpasLineX, gpasLineY,
               gpasImage, gpasTextRectangle, gpasEllipse)

// What X and Y are: percents of the data view (0 at the left and bottom, 100 at the right
// and top) or values of the bound channel's X and Y axes.
enum TgPlotReferenceType {
  gprtDataView,
  gprtChannel,
  gprtXChannelYDataView,
  gprtXDataViewYChannel
};
KVX_FORMS_ENUM(TgPlotReferenceType, gprtDataView, gprtChannel, gprtXChannelYDataView,
               gprtXDataViewYChannel)

class TgPlotAnnotation : public TgPlotManagerObject {
 public:
  KVX_FORMS_CLASS(TgPlotAnnotation, TgPlotManagerObject)
  // A text at (0, 0) of the data view, white on white, font "Arial".
  TgPlotAnnotation(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  ~TgPlotAnnotation() override;

  // ---- Published; each setter stores a different value and repaints ----
  TgPlotAnnotationStyle Style() const { return style_; }
  void SetStyle(TgPlotAnnotationStyle v);
  TgPlotReferenceType Reference() const { return reference_; }
  void SetReference(TgPlotReferenceType v);
  // The anchor: a text's reference point, the centre of a rectangle or image, the first
  // end of a line, the first corner of an ellipse, the place of a line across the view.
  // X2, Y2: a line's second end, an ellipse's second corner. Width and Height size the
  // rectangles, in the reference's units. These six also fire the plot's
  // OnAnnotationCoordinatesChange.
  double X() const { return x_; }
  void SetX(double v) { SetCoordinate(v, x_); }
  double Y() const { return y_; }
  void SetY(double v) { SetCoordinate(v, y_); }
  double X2() const { return x2_; }
  void SetX2(double v) { SetCoordinate(v, x2_); }
  double Y2() const { return y2_; }
  void SetY2(double v) { SetCoordinate(v, y2_); }
  double Width() const { return width_; }
  void SetWidth(double v) { SetCoordinate(v, width_); }
  double Height() const { return height_; }
  void SetHeight(double v) { SetCoordinate(v, height_); }
  pf::TColor PenColor() const { return pen_color_; }
  void SetPenColor(pf::TColor v);
  pf::TPenStyle PenStyle() const { return pen_style_; }
  void SetPenStyle(pf::TPenStyle v);
  int32_t PenWidth() const { return pen_width_; }
  void SetPenWidth(int32_t v) { SetIntegerValue(v, pen_width_, &TgPlotObject::DoChange); }
  pf::TColor BrushColor() const { return brush_color_; }
  void SetBrushColor(pf::TColor v);
  pf::TBrushStyle BrushStyle() const { return brush_style_; }
  void SetBrushStyle(pf::TBrushStyle v);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v) { SetStringValue(v, text_, &TgPlotObject::DoChange); }
  // Turns a plain text about its anchor; a text rectangle ignores it.
  TgRotationAngle TextRotation() const { return text_rotation_; }
  void SetTextRotation(TgRotationAngle v);
  TgAlignmentHorizontal TextHorzAlignment() const { return text_horz_alignment_; }
  void SetTextHorzAlignment(TgAlignmentHorizontal v);
  TgAlignmentVertical TextVertAlignment() const { return text_vert_alignment_; }
  void SetTextVertAlignment(TgAlignmentVertical v);
  // A text rectangle's inset, in widths (heights) of "A" in Font.
  double TextHorzMargin() const { return text_horz_margin_; }
  void SetTextHorzMargin(double v) {
    SetDoubleValue(v, text_horz_margin_, &TgPlotObject::DoChange);
  }
  double TextVertMargin() const { return text_vert_margin_; }
  void SetTextVertMargin(double v) {
    SetDoubleValue(v, text_vert_margin_, &TgPlotObject::DoChange);
  }
  // Owned; a change of it repaints.
  pf::TFont* Font() const { return font_; }
  void SetFont(pf::TFont* value) { font_->Assign(value); }
  // 0 the plot's first image list, 1 the second, anything else the third.
  int32_t ImageListIndex() const { return image_list_index_; }
  void SetImageListIndex(int32_t v) {
    SetIntegerValue(v, image_list_index_, &TgPlotObject::DoChange);
  }
  int32_t ImageIndex() const { return image_index_; }
  void SetImageIndex(int32_t v) { SetIntegerValue(v, image_index_, &TgPlotObject::DoChange); }
  // The channel whose axes the coordinates use; setting it drops the bound channel.
  const std::string& ChannelName() const { return channel_name_; }
  void SetChannelName(const std::string& v);
  // Plain stored flags: they change no drawing.
  bool UserCanMove() const { return user_can_move_; }
  void SetUserCanMove(bool v) { user_can_move_ = v; }
  bool UserCanSize() const { return user_can_size_; }
  void SetUserCanSize(bool v) { user_can_size_ = v; }
  // Clips the drawing to the rectangle the channel's axes span, when the channel and both
  // its axes resolve, whatever the reference.
  bool ClipToAxes() const { return clip_to_axes_; }
  void SetClipToAxes(bool v) { SetBooleanValue(v, clip_to_axes_, &TgPlotObject::DoChange); }
  // A selected rectangle kind shows its handles inverted.
  bool ShowFocusRect() const { return show_focus_rect_; }
  void SetShowFocusRect(bool v) { SetBooleanValue(v, show_focus_rect_, &TgPlotObject::DoChange); }

  // ---- Bindings ----
  // The channel ChannelName names, looked up on first need and kept; null when none.
  TgPlotChannelCustom* BoundChannel();
  // The data view percents refer to; the plot gives its first one before each paint.
  TgPlotDataView* DataView() const { return data_view_; }
  void SetDataView(TgPlotDataView* view) { data_view_ = view; }
  void ObjectRemoved(TgPlotObject* object) override;
  void ObjectRenamed(TgPlotObject* object) override;
  // Any other object becoming selected deselects the annotation.
  void ObjectSelected(TgPlotObject* object) override;

  // ---- Conversions ----
  // Each coordinate runs along one screen direction: X along x and Y along y, exchanged
  // under the plot's XY-reverse flag. These give the pixel along that direction, and back;
  // 0 without the data view or axis the reference needs.
  int32_t XToPixel(double x);
  int32_t YToPixel(double y);
  double PixelToX(double pixel);
  double PixelToY(double pixel);
  // Whether what the reference needs resolves: the data view, the channel with both axes,
  // or both.
  bool ReferenceReady();
  bool IsRectangleKind() const {
    return style_ == gpasRectangle || style_ == gpasTextRectangle || style_ == gpasEllipse;
  }

  // ---- Drawing and the mouse ----
  // Draws the mark when visible and its reference resolves, clipping further to the
  // channel's axes when asked; remembers what the mouse needs.
  void Draw(pf::TCanvas& canvas, pf::TColor background_color) override;
  // Only in the plot's select mode and when drawn in the last paint: the hit rectangle or
  // a handle.
  bool HitTest(const TgPlotMouseRecord& mouse) override;
  // A press on a handle (with UserCanSize, tested top-left, bottom-right, top-right,
  // bottom-left) starts a resize, elsewhere (with UserCanMove) a move.
  void MouseDown(const TgPlotMouseRecord& mouse) override;
  void MouseMoveDown(const TgPlotMouseRecord& mouse) override;
  // Ends the drag: a release on the hit rectangle clicks, a drag that changed a
  // coordinate fires OnAnnotationCoordinatesChangeFinished.
  void MouseUp(const TgPlotMouseRecord& mouse) override;
  // The sizing pointers over the handles of a selected, sizable rectangle kind; else the
  // hand.
  pf::TCursor GetMouseCursor(pf::TPoint point) override;

  enum class TDrag { None, Move, TopLeft, TopRight, BottomLeft, BottomRight };
  TDrag Dragging() const { return drag_; }
  // As last drawn: whether the mark was drawn, what a press hits, the rectangle of a
  // rectangle kind and its four handles (top-left, top-right, bottom-left, bottom-right).
  bool Drawn() const { return drawn_; }
  const pf::TRect& HitRect() const { return hit_rect_; }
  const pf::TRect& DrawnRect() const { return drawn_rect_; }
  const pf::TRect& Handle(int corner) const { return handles_[corner]; }
  // The rectangle to which drawing is clipped beyond the data view, when one applies.
  bool AxesClipRect(pf::TRect& rect);

 private:
  TgPlotComponent* Plot() const;
  void SetCoordinate(double value, double& field);
  void CoordinatesChanged();
  // The axis a coordinate converts through (null for a percent or when none resolves).
  TgPlotAxis* XAxisOfReference();
  TgPlotAxis* YAxisOfReference();
  bool XIsPercent() const {
    return reference_ == gprtDataView || reference_ == gprtXDataViewYChannel;
  }
  bool YIsPercent() const {
    return reference_ == gprtDataView || reference_ == gprtXChannelYDataView;
  }
  pf::TRect ViewRect() const;
  pf::TRect RectangleOfCoordinates();
  void DrawText(pf::TCanvas& canvas, int32_t px, int32_t py, const pf::TRect& view);
  void DrawTextInRectangle(pf::TCanvas& canvas, const pf::TRect& rect);
  void RememberHandles(const pf::TRect& rect, const pf::TRect& view);
  void InvertHandles(pf::TCanvas& canvas);
  // rect (client pixels) back to coordinates.
  void RectangleToCoordinates(const pf::TRect& rect);

  TgPlotAnnotationStyle style_ = gpasText;
  TgPlotReferenceType reference_ = gprtDataView;
  double x_ = 0, y_ = 0, x2_ = 0, y2_ = 0, width_ = 0, height_ = 0;
  pf::TColor pen_color_ = pf::clWhite;
  pf::TPenStyle pen_style_ = pf::psSolid;
  int32_t pen_width_ = 0;
  pf::TColor brush_color_ = pf::clWhite;
  pf::TBrushStyle brush_style_ = pf::bsSolid;
  std::string text_;
  TgRotationAngle text_rotation_ = ira000;
  TgAlignmentHorizontal text_horz_alignment_ = gahCenter;
  TgAlignmentVertical text_vert_alignment_ = gavCenter;
  double text_horz_margin_ = 1;
  double text_vert_margin_ = 1;
  pf::TFont* font_;
  int32_t image_list_index_ = 0;
  int32_t image_index_ = 0;
  std::string channel_name_;
  bool user_can_move_ = false;
  bool user_can_size_ = false;
  bool clip_to_axes_ = false;
  bool show_focus_rect_ = true;

  TgPlotChannelCustom* bound_channel_ = nullptr;
  TgPlotDataView* data_view_ = nullptr;
  bool drawn_ = false;
  pf::TRect hit_rect_{};
  pf::TRect drawn_rect_{};
  pf::TRect handles_[4]{};

  // The press: mode, point, drawn rectangle, the anchor's pixels along X's and Y's
  // directions and the coordinates then.
  TDrag drag_ = TDrag::None;
  bool pressed_ = false;
  bool changed_ = false;
  pf::TPoint down_{};
  pf::TRect down_rect_{};
  int32_t down_px_ = 0, down_py_ = 0;
  double down_x_ = 0, down_y_ = 0, down_x2_ = 0, down_y2_ = 0;
};

}  // namespace brindle
