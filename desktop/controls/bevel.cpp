/*
 * Turns the settings of a frame into a width and paints the frame in one of four modes. Setters
 * and Assign lead to DoChange, which stores the result of BevelWidth before it passes the change
 * on to TQmxObject. PaintBevel returns at once while that stored width is 0; otherwise it works
 * inwards on one rectangle and returns what is left. BevelClientRect works out the content area
 * without painting.
 */
#include "desktop/controls/bevel.h"

#include "platform/forms/class_builder.h"

namespace brindle {

namespace gdi = platform::gdi;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

// The info is built once, on the first call. Each Default repeats the member's initialiser in the
// class, for example 1 for both widths, so change the two together.
const ClassInfo& TQmxBevel::StaticClass() {
  using B = TQmxBevel;
  static const ClassInfo& info =
      ClassBuilder<B>("TQmxBevel")
          .Property("StyleInner", &B::StyleInner, &B::SetStyleInner)
          .Default(bvNone)
          .Property("StyleOuter", &B::StyleOuter, &B::SetStyleOuter)
          .Default(bvNone)
          .Property("WidthInner", &B::WidthInner, &B::SetWidthInner)
          .Default(1)
          .Property("WidthOuter", &B::WidthOuter, &B::SetWidthOuter)
          .Default(1)
          .Property("BorderColor", [](const B& b) { return b.Color(0); },
                    [](B& b, TColor c) { b.SetColor(0, c); })
          .As(platform::forms::ColorTypeInfo())
          .Default(platform::forms::clBtnFace)
          .Property("BorderSides", &B::BorderSides, &B::SetBorderSides)
          .Default(TQmxFrameSides{fsBottom, fsLeft, fsRight, fsTop})
          .Property("BorderWidth", &B::BorderWidth, &B::SetBorderWidth)
          .Default(0)
          .Property("BorderInnerWidth", &B::BorderInnerWidth, &B::SetBorderInnerWidth)
          .Default(0)
          .Property("EdgeStyle", &B::EdgeStyle, &B::SetEdgeStyle)
          .Default(etEtched)
          .Property("LightColor", [](const B& b) { return b.Color(1); },
                    [](B& b, TColor c) { b.SetColor(1, c); })
          .As(platform::forms::ColorTypeInfo())
          .Default(platform::forms::clBtnHighlight)
          .Property("Mode", &B::Mode, &B::SetMode)
          .NoDefault()
          .Property("ShadowColor", [](const B& b) { return b.Color(2); },
                    [](B& b, TColor c) { b.SetColor(2, c); })
          .As(platform::forms::ColorTypeInfo())
          .Default(platform::forms::clBtnShadow)
          .Property("StandardStyle", &B::StandardStyle, &B::SetStandardStyle)
          .Default(lsSingleLowered)
          .Build();
  return info;
}

TQmxBevel::TQmxBevel() = default;

// bvShadow spans both rings, so it is set and removed on both at once. Going from bvShadow to
// bvFrameRaised clears the outer ring to bvNone and leaves only the inner one.
void TQmxBevel::SetStyleInner(TQmxBevelStyle s) {
  if (s == style_inner_) return;
  if (style_inner_ == bvShadow) style_outer_ = bvNone;
  style_inner_ = s;
  if (s == bvShadow) style_outer_ = bvShadow;
  DoChange();
}

// Mirror of SetStyleInner. Together they keep either both rings or neither at bvShadow, which
// matters because BevelWidth tests the inner ring and PaintBevel the outer one.
void TQmxBevel::SetStyleOuter(TQmxBevelStyle s) {
  if (s == style_outer_) return;
  if (style_outer_ == bvShadow) style_inner_ = bvNone;
  style_outer_ = s;
  if (s == bvShadow) style_inner_ = bvShadow;
  DoChange();
}

void TQmxBevel::SetStandardStyle(TQmxBorderStyle s) {
  if (s == standard_style_) return;
  standard_style_ = s;
  // BevelWidth reads this field only in bmStandard, so in the other modes the stored extents stay
  // right.
  if (mode_ == bmStandard) DoChange();
}

// Fields are copied directly and not through the setters, so the target reports one change and the
// ring styles arrive as a matching pair. The extents are not copied; DoChange works them out
// again.
void TQmxBevel::Assign(const TPersistent* source) {
  if (const auto* b = dynamic_cast<const TQmxBevel*>(source)) {
    if (b == this) return;
    style_inner_ = b->style_inner_;
    style_outer_ = b->style_outer_;
    width_inner_ = b->width_inner_;
    width_outer_ = b->width_outer_;
    for (int i = 0; i < 3; ++i) colors_[i] = b->colors_[i];
    border_sides_ = b->border_sides_;
    border_width_ = b->border_width_;
    border_inner_width_ = b->border_inner_width_;
    edge_style_ = b->edge_style_;
    mode_ = b->mode_;
    standard_style_ = b->standard_style_;
    OwnerSuppliesBorder = b->OwnerSuppliesBorder;
    DoChange();
    return;
  }
  TQmxObject::Assign(source);
}

int32_t TQmxBevel::BevelWidth() const {
  switch (mode_) {
    case bmCustom: {
      if (style_inner_ == bvShadow) return width_inner_ + border_inner_width_;
      int32_t w = border_width_ + border_inner_width_;
      if (style_inner_ != bvNone || style_outer_ != bvNone) {
        auto is_frame = [](TQmxBevelStyle s) { return s == bvFrameLowered || s == bvFrameRaised; };
        // Frame styles take one pixel more than their width. An outer bvFrameLowered of width 1
        // and a border of 2 with no inner ring give 2 + 1 + 1 = 4.
        if (style_outer_ != bvNone) w += width_outer_;
        if (is_frame(style_outer_)) ++w;
        if (style_inner_ != bvNone) w += width_inner_;
        if (is_frame(style_inner_)) ++w;
      }
      return w;
    }
    case bmStandard: return BorderStyleWidth(standard_style_) + border_inner_width_;
    case bmEdge: return (border_sides_.Empty() ? 0 : 2) + border_inner_width_;
    case bmWindows: return OwnerSuppliesBorder ? 0 : border_inner_width_ + 2;
  }
  return 0;
}

void TQmxBevel::DoChange() {
  // Both extents are stored before the base call, so that code run by the notification reads the
  // new widths. They differ only for a shadow bevel: widths 1 and 3 with an inner border of 2 give
  // 3 at the left and top, 6 at the right and bottom.
  extent_ = BevelWidth();
  extent_right_bottom_ = (mode_ == bmCustom && style_outer_ == bvShadow)
                             ? width_inner_ + width_outer_ + border_inner_width_
                             : extent_;
  TQmxObject::DoChange();
}

std::string TQmxBevel::GetDisplayText() const {
  static const char* const kNames[] = {"Custom style", "Standard style", "Edged style",
                                       "Windows style"};
  return std::string("{") + kNames[mode_] + "}";
}

namespace {

// Draws n nested one-pixel frames and leaves r inside them. When transparent it only moves r, so
// the layout is the same either way: 20 x 20 with n of 3 leaves 14 x 14.
void SolidBorder(TCanvas* canvas, TRect* r, int32_t n, TColor color, bool transparent) {
  if (transparent) {
    *r = gdi::Inflate(*r, -n, -n);
    return;
  }
  canvas->Brush()->SetStyle(platform::forms::bsSolid);
  canvas->Brush()->SetColor(color);
  for (int32_t i = 0; i < n; ++i) {
    canvas->FrameRect(*r);
    *r = gdi::Inflate(*r, -1, -1);
  }
}

}  // namespace

TRect TQmxBevel::PaintBevel(TCanvas* canvas, const TRect& rect, bool transparent) {
  if (extent_ == 0) return rect;
  TRect r = rect;
  switch (mode_) {
    case bmCustom:
      if (style_outer_ == bvShadow) {
        DrawShadowBevel(canvas, &r, colors_[1], transparent, width_inner_, width_outer_,
                        colors_[0], colors_[2]);
      } else {
        DrawBevelLines(canvas, &r, style_outer_, colors_[1], colors_[2], width_outer_);
        SolidBorder(canvas, &r, border_width_, colors_[0], transparent);
        DrawBevelLines(canvas, &r, style_inner_, colors_[1], colors_[2], width_inner_);
      }
      break;
    case bmStandard:
      DrawBorderStyle(canvas, &r, standard_style_, 0);
      break;
    case bmEdge: {
      if (border_sides_.Empty()) break;
      // Indexed by edge_style_, so the order must follow the values of TQmxEdgeStyle.
      static constexpr uint32_t kEdges[] = {4, 1, 8, 2, 9, 6, 5, 10};
      uint32_t sides = 0;
      if (border_sides_.Contains(fsBottom)) sides |= gdi::kBfBottom;
      if (border_sides_.Contains(fsTop)) sides |= gdi::kBfTop;
      if (border_sides_.Contains(fsRight)) sides |= gdi::kBfRight;
      if (border_sides_.Contains(fsLeft)) sides |= gdi::kBfLeft;
      TRect edge_rect = r;
      gdi::DrawEdge(*canvas->Handle(), &edge_rect, kEdges[edge_style_], sides);
      // The edged sides move in by two pixels.
      TRect inner = r;
      if (sides & gdi::kBfLeft) inner.left += 2;
      if (sides & gdi::kBfTop) inner.top += 2;
      if (sides & gdi::kBfRight) inner.right -= 2;
      if (sides & gdi::kBfBottom) inner.bottom -= 2;
      if (!transparent) {
        // The two-pixel strips along the sides without an edge take the canvas brush.
        TRect strips = r;
        // With only the top edged, 20 x 20 becomes 2, 0, 18, 18 here. Taking that from r leaves
        // the left, right and bottom strips as the clip, so one FillRect paints just those.
        if (!(sides & gdi::kBfLeft)) strips.left += 2;
        if (!(sides & gdi::kBfTop)) strips.top += 2;
        if (!(sides & gdi::kBfRight)) strips.right -= 2;
        if (!(sides & gdi::kBfBottom)) strips.bottom -= 2;
        gdi::Dc* dc = canvas->Handle();
        gdi::Region clip = gdi::Region::FromRect(r);
        clip.Combine(clip, gdi::Region::FromRect(strips), gdi::kRgnDiff);
        dc->SelectClipRgn(clip);
        canvas->FillRect(r);
        dc->SelectClipRgn(std::nullopt);
      }
      r = inner;
      break;
    }
    case bmWindows:
      DrawBorderStyle(canvas, &r, lsLoweredExt, 0);
      break;
  }
  SolidBorder(canvas, &r, border_inner_width_, colors_[0], transparent);
  return r;
}

TRect BevelClientRect(const TQmxBevel& bevel, const TRect& rect) {
  // The two corners need different insets here: 50 x 50 at the origin with widths 1 and 3 and an
  // inner border of 2 gives 3, 3, 44, 44.
  if (bevel.Mode() == bmCustom && bevel.StyleOuter() == bvShadow) {
    const int32_t lt = bevel.WidthInner() + bevel.BorderInnerWidth();
    const int32_t rb = bevel.WidthInner() + bevel.WidthOuter() + bevel.BorderInnerWidth();
    return {rect.left + lt, rect.top + lt, rect.right - rb, rect.bottom - rb};
  }
  return gdi::Inflate(rect, -bevel.Extent(), -bevel.Extent());
}

}  // namespace brindle
