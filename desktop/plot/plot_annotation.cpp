/*
 * Draws an annotation on a plot and lets the mouse select, move and resize it. Coordinates are
 * either percentages of the data view or values on the axes of a channel found by name; XToPixel
 * and YToPixel convert them for drawing, PixelToX and PixelToY convert back while dragging. Draw
 * must run before the mouse methods are of use, because it records drawn_, hit_rect_, drawn_rect_
 * and the corner handles that they test. A drag runs from MouseDown, which saves the starting
 * state, through MouseMoveDown to MouseUp. When the axes are swapped, X runs down the screen, so
 * every conversion and drag picks its direction through XYAxesReverse.
 */
#include "desktop/plot/plot_annotation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_view.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/controls.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Indexes handles_, so RememberHandles and the mouse methods agree on which corner is which.
enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// The comparisons are strict: rectangles that merely share an edge don't meet, and an empty
// rectangle meets nothing.
bool Meets(const pf::TRect& a, const pf::TRect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The common part of a and b; empty (all zero) when they do not meet.
pf::TRect Intersection(const pf::TRect& a, const pf::TRect& b) {
  if (!Meets(a, b)) return pf::TRect{};
  return pf::TRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

// Both alignment kinds count centre 0, start (left, top) 1, end (right, bottom) 2.
static_assert(gahCenter == 0 && gahLeft == 1 && gahRight == 2);
// HangFromAnchor and InsetForAlignment take either kind as a plain int, and TextFlags uses both as
// table indexes, so a change of these values must fail to compile.
static_assert(gavCenter == 0 && gavTop == 1 && gavBottom == 2);

// The extent lo .. hi of size pixels that an alignment hangs from anchor: centred on it
// (half each side), starting at it, or ending at it.
void HangFromAnchor(int32_t anchor, int32_t size, int alignment, int32_t& lo, int32_t& hi) {
  // For anchor 100 and size 40 the extent is 80 to 120 centred, 100 to 140 at a start alignment
  // and 60 to 100 at an end alignment.
  lo = alignment == 0 ? anchor - size / 2 : alignment == 1 ? anchor : anchor - size;
  hi = alignment == 0 ? anchor + size / 2 : alignment == 1 ? anchor + size : anchor;
}

// A start alignment moves lo in, an end alignment hi, by round(unit × margin).
void InsetForAlignment(int32_t unit, double margin, int alignment, int32_t& lo, int32_t& hi) {
  // Rounds to the nearest whole pixel. A centred alignment moves neither edge, so its margin has
  // no effect.
  const auto inset = static_cast<int32_t>(std::nearbyint(unit * margin));
  if (alignment == 1) lo += inset;
  if (alignment == 2) hi -= inset;
}

// One line, unclipped, aligned in its box as the alignments say.
uint16_t TextFlags(TgAlignmentHorizontal horz, TgAlignmentVertical vert) {
  // The entries stand in the order of the enum values asserted above.
  static constexpr uint16_t kHorz[] = {kTextCenter, kTextLeft, kTextRight};
  static constexpr uint16_t kVert[] = {kTextVCenter, kTextTop, kTextBottom};
  return kTextSingleLine | kTextNoClip | kHorz[horz] | kVert[vert];
}

// A square from centre − half to centre + half, both ends included.
pf::TRect Square(int32_t x, int32_t y, int32_t half) {
  // Right and bottom are exclusive, hence the added 1: a half of 3 makes a square of 7 by 7
  // pixels.
  return pf::TRect{x - half, y - half, x + half + 1, y + half + 1};
}

}  // namespace

// The font gets its name and colour before OnChange is attached, so setting it up doesn't report
// changes of an object still under construction. The annotation takes the plot's first data view
// if there is one already; otherwise data_view_ stays null here.
TgPlotAnnotation::TgPlotAnnotation(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotManagerObject(owner, hooks), font_(new pf::TFont()) {
  font_->SetName("Arial");
  font_->SetColor(pf::clWhite);
  font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { DoChange(); });
  if (TgPlotComponent* plot = Plot(); plot != nullptr && plot->DataViewCount() > 0)
    data_view_ = dynamic_cast<TgPlotDataView*>(plot->Object(TgPlotKind::kDataView, 0));
}

TgPlotAnnotation::~TgPlotAnnotation() {
  // Comes first so that whatever it sets off still finds the annotation whole, its font included.
  ReportRemoval();
  delete font_;
}

const ClassInfo& TgPlotAnnotation::StaticClass() {
  using B = TgPlotAnnotation;
  // The description is built on the first call and shared by all later ones. Font is the one
  // property listed without a default.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotAnnotation")
          .Property("Style", &B::Style, &B::SetStyle)
          .Default(gpasText)
          .Property("Reference", &B::Reference, &B::SetReference)
          .Default(gprtDataView)
          .Property("X", &B::X, &B::SetX)
          .Default(0.0)
          .Property("Y", &B::Y, &B::SetY)
          .Default(0.0)
          .Property("X2", &B::X2, &B::SetX2)
          .Default(0.0)
          .Property("Y2", &B::Y2, &B::SetY2)
          .Default(0.0)
          .Property("Width", &B::Width, &B::SetWidth)
          .Default(0.0)
          .Property("Height", &B::Height, &B::SetHeight)
          .Default(0.0)
          .Property("PenColor", &B::PenColor, &B::SetPenColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clWhite)
          .Property("PenStyle", &B::PenStyle, &B::SetPenStyle)
          .Default(pf::psSolid)
          .Property("PenWidth", &B::PenWidth, &B::SetPenWidth)
          .Default(0)
          .Property("BrushColor", &B::BrushColor, &B::SetBrushColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clWhite)
          .Property("BrushStyle", &B::BrushStyle, &B::SetBrushStyle)
          .Default(pf::bsSolid)
          .Property("Text", &B::Text, &B::SetText)
          .Default(std::string())
          .Property("TextRotation", &B::TextRotation, &B::SetTextRotation)
          .Default(ira000)
          .Property("TextHorzAlignment", &B::TextHorzAlignment, &B::SetTextHorzAlignment)
          .Default(gahCenter)
          .Property("TextVertAlignment", &B::TextVertAlignment, &B::SetTextVertAlignment)
          .Default(gavCenter)
          .Property("TextHorzMargin", &B::TextHorzMargin, &B::SetTextHorzMargin)
          .Default(1.0)
          .Property("TextVertMargin", &B::TextVertMargin, &B::SetTextVertMargin)
          .Default(1.0)
          .Property("Font", &B::Font, &B::SetFont)
          .Property("ImageListIndex", &B::ImageListIndex, &B::SetImageListIndex)
          .Default(0)
          .Property("ImageIndex", &B::ImageIndex, &B::SetImageIndex)
          .Default(0)
          .Property("ChannelName", &B::ChannelName, &B::SetChannelName)
          .Default(std::string())
          .Property("UserCanMove", &B::UserCanMove, &B::SetUserCanMove)
          .Default(false)
          .Property("UserCanSize", &B::UserCanSize, &B::SetUserCanSize)
          .Default(false)
          .Property("ClipToAxes", &B::ClipToAxes, &B::SetClipToAxes)
          .Default(false)
          .Property("ShowFocusRect", &B::ShowFocusRect, &B::SetShowFocusRect)
          .Default(true)
          .Build();
  return info;
}

// Null when the owner is not a TgPlotComponent, so the callers test the result before using it.
TgPlotComponent* TgPlotAnnotation::Plot() const { return dynamic_cast<TgPlotComponent*>(Owner()); }

// ---- Settings ----

namespace {

// Tells the setters whether anything changed: an equal value is neither stored nor reported, which
// spares a redraw.
template <class T>
bool Store(T value, T& field) {
  if (value == field) return false;
  field = value;
  return true;
}

}  // namespace

void TgPlotAnnotation::SetStyle(TgPlotAnnotationStyle v) {
  if (Store(v, style_)) DoChange();
}

void TgPlotAnnotation::SetReference(TgPlotReferenceType v) {
  if (Store(v, reference_)) DoChange();
}

void TgPlotAnnotation::SetPenColor(pf::TColor v) {
  if (Store(v, pen_color_)) DoChange();
}

void TgPlotAnnotation::SetPenStyle(pf::TPenStyle v) {
  if (Store(v, pen_style_)) DoChange();
}

void TgPlotAnnotation::SetBrushColor(pf::TColor v) {
  if (Store(v, brush_color_)) DoChange();
}

void TgPlotAnnotation::SetBrushStyle(pf::TBrushStyle v) {
  if (Store(v, brush_style_)) DoChange();
}

void TgPlotAnnotation::SetTextRotation(TgRotationAngle v) {
  if (Store(v, text_rotation_)) DoChange();
}

void TgPlotAnnotation::SetTextHorzAlignment(TgAlignmentHorizontal v) {
  if (Store(v, text_horz_alignment_)) DoChange();
}

void TgPlotAnnotation::SetTextVertAlignment(TgAlignmentVertical v) {
  if (Store(v, text_vert_alignment_)) DoChange();
}

// Shared handling for coordinates. NaN is neither less nor greater than the field, so it is
// ignored. The new value is in place before DoChange and the plot's coordinate event run, and
// handlers therefore read the new position.
void TgPlotAnnotation::SetCoordinate(double value, double& field) {
  // Equal unless one is less or greater, as every plot setter compares doubles.
  if (!(value < field) && !(value > field)) return;
  field = value;
  DoChange();
  CoordinatesChanged();
}

void TgPlotAnnotation::CoordinatesChanged() {
  if (TgPlotComponent* plot = Plot()) plot->DoAnnotationCoordinatesChange(this);
}

void TgPlotAnnotation::SetChannelName(const std::string& v) {
  if (v == channel_name_) return;
  channel_name_ = v;
  // The cached channel belongs to the old name; clearing it makes BoundChannel look up the new one
  // when next asked.
  bound_channel_ = nullptr;
  DoChange();
}

// ---- Bindings ----

TgPlotChannelCustom* TgPlotAnnotation::BoundChannel() {
  // The lookup is put off until a channel is needed and repeated as long as it finds nothing, so a
  // channel may be added after the annotation that names it. A found channel stays cached until it
  // is removed or the name is set anew.
  if (bound_channel_ == nullptr) {
    if (TgPlotComponent* plot = Plot())
      bound_channel_ = dynamic_cast<TgPlotChannelCustom*>(plot->GetChannelByName(channel_name_));
  }
  return bound_channel_;
}

// Drops cached pointers before they can dangle, comparing addresses only. channel_name_ is kept,
// so a later channel of the same name is bound again.
void TgPlotAnnotation::ObjectRemoved(TgPlotObject* object) {
  if (object == nullptr) return;
  if (object == bound_channel_) bound_channel_ = nullptr;
  if (object == data_view_) data_view_ = nullptr;
}

void TgPlotAnnotation::ObjectRenamed(TgPlotObject* object) {
  // Takes over the new name of the bound channel, so that a lookup after the cache has been
  // cleared still searches for the right one.
  if (object != nullptr && object == bound_channel_) channel_name_ = object->Name();
}

void TgPlotAnnotation::ObjectSelected(TgPlotObject* object) {
  // Selecting another object ends this one's selection. Notices about itself or about an object
  // being deselected are passed over, as they would otherwise clear a selection that should stay.
  if (object == nullptr || object == this || !object->UserSelected()) return;
  SetUserSelected(false);
}

// ---- Conversions ----

TgPlotAxis* TgPlotAnnotation::XAxisOfReference() {
  // Null when no channel of that name is found; callers must allow for a missing axis.
  TgPlotChannelCustom* channel = BoundChannel();
  return channel != nullptr ? channel->XAxis() : nullptr;
}

TgPlotAxis* TgPlotAnnotation::YAxisOfReference() {
  TgPlotChannelCustom* channel = BoundChannel();
  return channel != nullptr ? channel->YAxis() : nullptr;
}

// A percentage is measured along the data view, and along its height when the axes are swapped,
// since X then runs down the screen. An axis value goes through the channel's X axis. The 0 for a
// missing view or axis is only a fallback: Draw asks ReferenceReady first and never draws from it.
int32_t TgPlotAnnotation::XToPixel(double x) {
  if (XIsPercent()) {
    if (data_view_ == nullptr) return 0;
    return XYAxesReverse() ? data_view_->PercentToPixelY(x) : data_view_->PercentToPixelX(x);
  }
  TgPlotAxis* axis = XAxisOfReference();
  return axis != nullptr ? axis->ValueToPixel(x) : 0;
}

int32_t TgPlotAnnotation::YToPixel(double y) {
  if (YIsPercent()) {
    if (data_view_ == nullptr) return 0;
    return XYAxesReverse() ? data_view_->PercentToPixelX(y) : data_view_->PercentToPixelY(y);
  }
  TgPlotAxis* axis = YAxisOfReference();
  return axis != nullptr ? axis->ValueToPixel(y) : 0;
}

// The inverse of XToPixel, with the same choice of view or axis. Both must change together, or a
// dragged annotation would jump away from the mouse.
double TgPlotAnnotation::PixelToX(double pixel) {
  if (XIsPercent()) {
    if (data_view_ == nullptr) return 0;
    return XYAxesReverse() ? data_view_->PixelYToPercent(pixel)
                           : data_view_->PixelXToPercent(pixel);
  }
  TgPlotAxis* axis = XAxisOfReference();
  return axis != nullptr ? axis->PixelToValue(pixel) : 0;
}

double TgPlotAnnotation::PixelToY(double pixel) {
  if (YIsPercent()) {
    if (data_view_ == nullptr) return 0;
    return XYAxesReverse() ? data_view_->PixelXToPercent(pixel)
                           : data_view_->PixelYToPercent(pixel);
  }
  TgPlotAxis* axis = YAxisOfReference();
  return axis != nullptr ? axis->PixelToValue(pixel) : 0;
}

// Guards the conversions against their fallback of 0. A percentage on either coordinate needs the
// data view, and any reference other than gprtDataView needs both axes, even if one coordinate is
// a percentage.
bool TgPlotAnnotation::ReferenceReady() {
  if ((XIsPercent() || YIsPercent()) && data_view_ == nullptr) return false;
  if (reference_ == gprtDataView) return true;
  return XAxisOfReference() != nullptr && YAxisOfReference() != nullptr;
}

// Fills rect only when it returns true. Clipping is wanted by the annotation's own setting or, for
// one that refers to a channel, by the plot's setting.
bool TgPlotAnnotation::AxesClipRect(pf::TRect& rect) {
  TgPlotComponent* plot = Plot();
  const bool wanted = clip_to_axes_ || (reference_ == gprtChannel && plot != nullptr &&
                                        plot->ClipAnnotationsToAxes());
  if (!wanted) return false;
  // Without the channel and both its axes there is nothing to clip to beyond the view.
  TgPlotAxis* x = XAxisOfReference();
  TgPlotAxis* y = YAxisOfReference();
  if (x == nullptr || y == nullptr) return false;
  // The corners are the pixels of both axes' ends, so the rectangle follows the present scroll and
  // zoom.
  rect = OrientedRect(XYAxesReverse(), x->ValueToPixel(x->Min()), y->ValueToPixel(y->Min()),
                      x->ValueToPixel(x->Max()), y->ValueToPixel(y->Max()));
  return true;
}

pf::TRect TgPlotAnnotation::ViewRect() const {
  if (data_view_ != nullptr) {
    const TgPlotLayoutRect& r = data_view_->DrawRect();
    return pf::TRect{r.left, r.top, r.right, r.bottom};
  }
  // Channel coordinates need no data view; then the whole plot is the view.
  if (TgPlotComponent* plot = Plot()) return pf::TRect{0, 0, plot->Width(), plot->Height()};
  // With neither view nor plot everything counts as visible. Half the largest int32_t is used so
  // that the width, twice kFar, still fits and small margins can be added without overflow.
  constexpr int32_t kFar = std::numeric_limits<int32_t>::max() / 2;
  return pf::TRect{-kFar, -kFar, kFar, kFar};
}

pf::TRect TgPlotAnnotation::RectangleOfCoordinates() {
  // An ellipse is kept as two opposite corners, the rectangle styles as a centre with a width and
  // height: x 50 and width 20 reach from 40 to 60.
  if (style_ == gpasEllipse)
    return OrientedRect(XYAxesReverse(), XToPixel(x_), YToPixel(y_), XToPixel(x2_), YToPixel(y2_));
  return OrientedRect(XYAxesReverse(), XToPixel(x_ - width_ / 2), YToPixel(y_ - height_ / 2),
                      XToPixel(x_ + width_ / 2), YToPixel(y_ + height_ / 2));
}

// ---- Drawing ----

void TgPlotAnnotation::Draw(pf::TCanvas& canvas, pf::TColor) {
  // Whatever the last drawing left is cleared before the early return, so a hidden or unready
  // annotation can't be hit where it used to be.
  drawn_ = false;
  hit_rect_ = drawn_rect_ = pf::TRect{};
  for (pf::TRect& h : handles_) h = pf::TRect{};
  if (!Visible() || !ReferenceReady()) return;

  pf::TRect clip;
  // Intersecting can only narrow the clip region already set on the device context.
  if (platform::gdi::Dc* dc = canvas.Handle(); dc != nullptr && AxesClipRect(clip))
    dc->IntersectClipRect(clip);

  const pf::TRect view = ViewRect();
  const bool reverse = XYAxesReverse();
  const int32_t ax = XToPixel(x_), ay = YToPixel(y_);
  // ax and ay are pixels along the directions of X and Y; OrientPoint turns them into a screen
  // point. The full-width line styles below use the unturned values.
  const pf::TPoint p = OrientPoint(ax, ay);
  canvas.Pen()->SetColor(pen_color_);
  canvas.Pen()->SetWidth(pen_width_);
  canvas.Pen()->SetStyle(pen_style_);
  canvas.Brush()->SetColor(brush_color_);
  canvas.Brush()->SetStyle(brush_style_);

  switch (style_) {
    case gpasText:
      DrawText(canvas, p.x, p.y, view);
      drawn_ = true;
      break;
    case gpasLine: {
      const pf::TPoint p2 = OrientPoint(XToPixel(x2_), YToPixel(y2_));
      const pf::TRect box = OrderedRect(p.x, p.y, p2.x, p2.y);
      // A level or upright line has an empty box; one pixel around it still meets the view.
      if (Meets(pf::TRect{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1}, view)) {
        canvas.MoveTo(p.x, p.y);
        canvas.LineTo(p2.x, p2.y);
      }
      break;
    }
    case gpasLineX:
    case gpasLineY: {
      // A line across the view, upright where its coordinate runs along x.
      const bool upright = (style_ == gpasLineX) != reverse;
      const int32_t at = style_ == gpasLineX ? ax : ay;
      if (upright) {
        if (at < view.left || at > view.right) break;
        canvas.MoveTo(at, view.top);
        canvas.LineTo(at, view.bottom);
        // Five pixels on each side make the thin line easy to hit: at 100 the columns 95 to 105
        // count.
        hit_rect_ = pf::TRect{at - 5, view.top, at + 6, view.bottom};
      } else {
        if (at < view.top || at > view.bottom) break;
        canvas.MoveTo(view.right, at);
        canvas.LineTo(view.left, at);
        hit_rect_ = pf::TRect{view.left, at - 5, view.right, at + 6};
      }
      drawn_ = true;
      break;
    }
    case gpasImage: {
      TgPlotComponent* plot = Plot();
      if (plot == nullptr) break;
      pf::TImageList* list = plot->ImageList(image_list_index_);
      const int32_t w = list->Width(), h = list->Height();
      // The far edges are counted from the near ones and not from the centre, so an odd size keeps
      // its full width: 15 pixels about 100 run from 93 to 108.
      const pf::TRect r{p.x - w / 2, p.y - h / 2, p.x - w / 2 + w, p.y - h / 2 + h};
      if (!Meets(r, view)) break;
      list->Draw(&canvas, r.left, r.top, image_index_, Enabled());
      hit_rect_ = r;
      drawn_ = true;
      break;
    }
    case gpasRectangle:
    case gpasTextRectangle:
    case gpasEllipse: {
      const pf::TRect r = RectangleOfCoordinates();
      if (!Meets(r, view)) break;
      if (style_ == gpasEllipse) {
        canvas.Ellipse(r);
      } else {
        canvas.Rectangle(r);
      }
      // Kept without clipping, because resizing starts from the true edges even where they lie
      // outside the view. The hit rectangle beside it is clipped, so only the visible part answers
      // the mouse.
      drawn_rect_ = r;
      hit_rect_ = Intersection(r, view);
      // Must precede InvertHandles, which paints the rectangles stored here. They are stored for
      // an unselected annotation as well, because MouseDown and HitTest test them without asking
      // for a selection.
      RememberHandles(r, view);
      if (UserSelected() && show_focus_rect_) InvertHandles(canvas);
      // Comes last so that the text lies over the filled rectangle and the handles.
      if (style_ == gpasTextRectangle) DrawTextInRectangle(canvas, r);
      drawn_ = true;
      break;
    }
  }
}

void TgPlotAnnotation::DrawText(pf::TCanvas& canvas, int32_t px, int32_t py,
                                const pf::TRect& view) {
  canvas.Font()->Assign(font_);
  // A clear brush keeps the background behind the letters from being painted.
  canvas.Brush()->SetStyle(pf::bsClear);
  if (text_rotation_ != ira000) {
    pf::TRect bounds;
    // The anchor is passed as an empty rectangle, and the bounds that come back serve as the hit
    // area. The alignments apply to unrotated text only.
    DrawRotatedText(canvas, text_, pf::TRect{px, py, px, py}, bounds, text_rotation_);
    hit_rect_ = Intersection(bounds, view);
    return;
  }
  // Measured after the font is assigned, since the size depends on it. The same box serves for
  // drawing and for hitting.
  const int32_t tw = canvas.TextWidth(text_), th = canvas.TextHeight(text_);
  pf::TRect box;
  HangFromAnchor(px, tw, text_horz_alignment_, box.left, box.right);
  HangFromAnchor(py, th, text_vert_alignment_, box.top, box.bottom);
  hit_rect_ = box;
  CanvasDrawText(canvas, text_, box, TextFlags(text_horz_alignment_, text_vert_alignment_));
}

void TgPlotAnnotation::DrawTextInRectangle(pf::TCanvas& canvas, const pf::TRect& rect) {
  canvas.Font()->Assign(font_);
  canvas.Brush()->SetStyle(pf::bsClear);
  pf::TRect box = rect;
  // The margin counts in widths of the letter A, and vertically in its height, so it grows with
  // the font. An A 8 pixels wide and a margin of 1.5 move the left edge of left-aligned text 12
  // pixels inward.
  InsetForAlignment(canvas.TextWidth("A"), text_horz_margin_, text_horz_alignment_, box.left,
                    box.right);
  InsetForAlignment(canvas.TextHeight("A"), text_vert_margin_, text_vert_alignment_, box.top,
                    box.bottom);
  CanvasDrawText(canvas, text_, box, TextFlags(text_horz_alignment_, text_vert_alignment_));
}

void TgPlotAnnotation::RememberHandles(const pf::TRect& r, const pf::TRect& view) {
  // Clipping leaves an empty rectangle for a corner outside the view, which is then neither
  // painted nor open to being grabbed.
  handles_[kTopLeft] = Intersection(Square(r.left, r.top, 3), view);
  handles_[kTopRight] = Intersection(Square(r.right, r.top, 3), view);
  handles_[kBottomLeft] = Intersection(Square(r.left, r.bottom, 3), view);
  handles_[kBottomRight] = Intersection(Square(r.right, r.bottom, 3), view);
}

void TgPlotAnnotation::InvertHandles(pf::TCanvas& canvas) {
  if (platform::gdi::Dc* dc = canvas.Handle()) {
    // Inverting keeps a handle visible on most colours under it. Empty handles, those clipped
    // away, are skipped.
    for (const pf::TRect& h : handles_)
      if (h.right > h.left && h.bottom > h.top) platform::gdi::InvertRect(*dc, h);
  }
  const bool solid = canvas.Pen()->Style() == pf::psSolid;
  canvas.Pen()->SetStyle(pf::psSolid);
  if (solid) {
    canvas.Brush()->SetStyle(pf::bsSolid);
    canvas.Brush()->SetColor(canvas.Pen()->Color());
  }
}

// ---- The mouse ----

bool TgPlotAnnotation::HitTest(const TgPlotMouseRecord& mouse) {
  TgPlotComponent* plot = Plot();
  // Nothing can be hit outside the plot's select mode or when the last Draw left drawn_ clear.
  if (plot == nullptr || !plot->SelectModeActive() || !drawn_) return false;
  const pf::TPoint p{mouse.x, mouse.y};
  if (pf::PtInRect(hit_rect_, p)) return true;
  // Handles stick out three pixels past the corners, so they are tested apart from the hit
  // rectangle.
  return std::any_of(std::begin(handles_), std::end(handles_),
                     [&](const pf::TRect& h) { return pf::PtInRect(h, p); });
}

void TgPlotAnnotation::MouseDown(const TgPlotMouseRecord& mouse) {
  if (!drawn_) return;
  const pf::TPoint p{mouse.x, mouse.y};
  drag_ = TDrag::None;
  if (user_can_size_ && IsRectangleKind()) {
    struct Grip {
      Corner corner;
      TDrag drag;
    };
    // The first match wins when a small rectangle makes its handles overlap, and top left and
    // bottom right are tried before the other two.
    for (const Grip& g : {Grip{kTopLeft, TDrag::TopLeft}, Grip{kBottomRight, TDrag::BottomRight},
                          Grip{kTopRight, TDrag::TopRight}, Grip{kBottomLeft, TDrag::BottomLeft}}) {
      if (pf::PtInRect(handles_[g.corner], p)) {
        drag_ = g.drag;
        break;
      }
    }
  }
  // A handle takes precedence over moving the whole annotation.
  if (drag_ == TDrag::None && user_can_move_) drag_ = TDrag::Move;
  // The press is remembered even when it may neither move nor resize: its release clicks.
  pressed_ = true;
  changed_ = false;
  down_ = p;
  // MouseMoveDown works out each position from this snapshot plus the whole distance since the
  // press. Adding small moves to the current coordinates instead would pile up rounding errors.
  down_rect_ = drawn_rect_;
  down_px_ = XToPixel(x_);
  down_py_ = YToPixel(y_);
  down_x_ = x_;
  down_y_ = y_;
  down_x2_ = x2_;
  down_y2_ = y2_;
}

// The inverse of RectangleOfCoordinates. It writes the fields directly and not through the
// setters, so a move that changes several coordinates is reported once, by MouseMoveDown.
void TgPlotAnnotation::RectangleToCoordinates(const pf::TRect& r) {
  // Edges along X's screen direction and along Y's.
  const bool reverse = XYAxesReverse();
  const int32_t a1 = reverse ? r.top : r.left, a2 = reverse ? r.bottom : r.right;
  const int32_t b1 = reverse ? r.left : r.top, b2 = reverse ? r.right : r.bottom;
  const double xa = PixelToX(a1), xb = PixelToX(a2);
  const double ya = PixelToY(b1), yb = PixelToY(b2);
  if (style_ == gpasEllipse) {
    x_ = xa;
    y_ = ya;
    x2_ = xb;
    y2_ = yb;
    return;
  }
  // Edges that convert to 25 and 75 give a centre of 50 and a size of 50. The absolute value is
  // needed because values may fall as pixels rise, and because a dragged edge may cross the
  // opposite one.
  x_ = (xa + xb) / 2;
  y_ = (ya + yb) / 2;
  width_ = std::fabs(xb - xa);
  height_ = std::fabs(yb - ya);
}

void TgPlotAnnotation::MouseMoveDown(const TgPlotMouseRecord& mouse) {
  // The drag acts only on a selected annotation; a press that found nothing to drag still waits
  // for its click in MouseUp.
  if (!pressed_ || !UserSelected() || drag_ == TDrag::None) return;
  const bool reverse = XYAxesReverse();
  const int32_t dx = mouse.x - down_.x, dy = mouse.y - down_.y;
  // Each coordinate follows the mouse along the screen direction it runs in.
  const int32_t along_x = reverse ? dy : dx, along_y = reverse ? dx : dy;
  // Compared with the values after the move, so that a mouse event that changes nothing raises no
  // events.
  const double before[6] = {x_, y_, x2_, y2_, width_, height_};
  pf::TRect r = down_rect_;
  switch (drag_) {
    case TDrag::Move:
      // Shifting the pixel rectangle and converting it back keeps the size on screen, while width_
      // and height_ are worked out anew from the shifted edges.
      if (style_ == gpasRectangle) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
        RectangleToCoordinates(r);
      } else if (style_ == gpasEllipse) {
        const int32_t mouse_x = reverse ? mouse.y : mouse.x, mouse_y = reverse ? mouse.x : mouse.y;
        const int32_t press_x = reverse ? down_.y : down_.x, press_y = reverse ? down_.x : down_.y;
        // Both corners of an ellipse shift by the same amount in coordinate units, so their
        // distance in those units stays. If the mouse goes from a value of 25 to one of 35,
        // corners at 20 and 40 move to 30 and 50.
        const double shift_x = PixelToX(mouse_x) - PixelToX(press_x);
        const double shift_y = PixelToY(mouse_y) - PixelToY(press_y);
        x_ = down_x_ + shift_x;
        x2_ = down_x2_ + shift_x;
        y_ = down_y_ + shift_y;
        y2_ = down_y2_ + shift_y;
      } else {
        // The remaining styles, gpasTextRectangle among them, move just their anchor, starting
        // from its pixel at the press; width_ and height_ stay as they are.
        x_ = PixelToX(down_px_ + along_x);
        y_ = PixelToY(down_py_ + along_y);
      }
      break;
    // A corner takes its two edges along and the opposite corner stays where it was at the press.
    case TDrag::TopLeft:
      r.left += dx;
      r.top += dy;
      RectangleToCoordinates(r);
      break;
    case TDrag::TopRight:
      r.right += dx;
      r.top += dy;
      RectangleToCoordinates(r);
      break;
    case TDrag::BottomLeft:
      r.left += dx;
      r.bottom += dy;
      RectangleToCoordinates(r);
      break;
    case TDrag::BottomRight:
      r.right += dx;
      r.bottom += dy;
      RectangleToCoordinates(r);
      break;
    case TDrag::None:
      return;
  }
  const double after[6] = {x_, y_, x2_, y2_, width_, height_};
  if (std::equal(std::begin(before), std::end(before), std::begin(after))) return;
  // Tells MouseUp that the drag has altered something and its end must be reported.
  changed_ = true;
  DoChange();
  CoordinatesChanged();
}

void TgPlotAnnotation::MouseUp(const TgPlotMouseRecord& mouse) {
  // The state is copied and cleared before any event is raised, so a handler finds no drag in
  // progress.
  const bool pressed = pressed_, changed = changed_;
  pressed_ = changed_ = false;
  drag_ = TDrag::None;
  if (!pressed) return;
  TgPlotComponent* plot = Plot();
  if (plot == nullptr) return;
  // A click needs the release inside the hit rectangle of the latest drawing. A release after a
  // drag can raise both events, the click first.
  if (pf::PtInRect(hit_rect_, pf::TPoint{mouse.x, mouse.y})) plot->DoClickEvent(this);
  if (changed) plot->DoAnnotationCoordinatesChangeFinished(this);
}

pf::TCursor TgPlotAnnotation::GetMouseCursor(pf::TPoint point) {
  if (UserSelected() && user_can_size_ && IsRectangleKind()) {
    // Opposite corners share a cursor because they resize along the same diagonal.
    if (pf::PtInRect(handles_[kTopLeft], point) || pf::PtInRect(handles_[kBottomRight], point))
      return pf::crSizeNWSE;
    if (pf::PtInRect(handles_[kTopRight], point) || pf::PtInRect(handles_[kBottomLeft], point))
      return pf::crSizeNESW;
  }
  return pf::crHandPoint;
}

}  // namespace brindle
