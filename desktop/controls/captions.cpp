/*
 * Measures and draws text with 3D effects and rotation, and lays it out together with a glyph and
 * a drop-down arrow. The layout first measures the text, then places text and glyph within one
 * block, aligns that block in the bounds and draws the parts. Measuring also writes the starting
 * position into a TQmxFxCaption, and drawing reads it back, so a rotated caption has to be
 * measured before it is drawn. The extent used in measuring has to match the offsets of the
 * drawing passes, or effects would run out of the measured rectangle.
 */
#include "desktop/controls/captions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "desktop/controls/bitmap_draw.h"
#include "desktop/controls/draw_utils.h"
#include "desktop/controls/fill.h"
#include "desktop/controls/procs.h"
#include "platform/forms/reach.h"

namespace brindle {

namespace gdi = platform::gdi;
using platform::forms::TPoint;

namespace {

bool IsEmptyRect(const TRect& r) { return r.right <= r.left || r.bottom <= r.top; }

TRect Moved(const TRect& r, int32_t dx, int32_t dy) {
  return TRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

TRect Grown(const TRect& r, int32_t by) {
  return TRect{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// The union of the non-empty ones.
TRect Union(const TRect& a, const TRect& b) {
  // Two empty rectangles give a zero one, whatever their coordinates were.
  if (IsEmptyRect(a)) return IsEmptyRect(b) ? TRect{} : b;
  if (IsEmptyRect(b)) return a;
  return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

TQmxFxCaption* AsFx(TQmx3DCaption* caption) { return dynamic_cast<TQmxFxCaption*>(caption); }
// A null caption is allowed: the cast then yields null and the answer is false. MeasureEffectText
// relies on this.
bool IsRotated(TQmx3DCaption* caption) {
  TQmxFxCaption* fx = AsFx(caption);
  return fx != nullptr && fx->Angle() != 0;
}

// How far an effect reaches right and down.
int32_t EffectExtent(const TQmx3DCaption& c) {
  // These sums mirror the pass offsets in DrawEffectText. With a light depth of 1 and a shadow
  // depth of 2, tdSunkenShadow draws its farthest copy 3 pixels away, and the result is 3.
  const int32_t ld = c.Depth(0), sd = c.Depth(1);
  switch (c.Style()) {
    case tdSunken:
    case tdRaised: return ld;
    case tdSunkenShadow:
    case tdRaisedShadow:
    case tdPColorSunken:
    case tdPColorRaised: return ld + sd;
    case tdShadow:
    case tdOutline:
    case tdExtrude:
    case tdExtrudeEnh: return sd;
    default: return 0;
  }
}

// Resets the character extra when it leaves, also on an exception.
struct CharExtraGuard {
  gdi::Dc* dc;
  bool active;
  ~CharExtraGuard() {
    if (active && dc != nullptr) dc->SetTextCharacterExtra(0);
  }
};

}  // namespace

TColor BlendColors(TColor c1, TColor c2, int32_t a, int32_t b) {
  const uint32_t x = platform::forms::ColorToRGB(c1), y = platform::forms::ColorToRGB(c2);
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double p = (x >> shift) & 0xFF, q = (y >> shift) & 0xFF;
    // Works on one 8-bit channel at a time: a = 0 gives c1 and a = b gives c2. From 0 to 255 with
    // a = 1 and b = 2 the value is 127.5, cut to 127. A zero b returns c1 instead of dividing.
    const double v = b != 0 ? std::trunc(p + a * (q - p) / b) : p;
    out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return static_cast<TColor>(out);
}

void DrawEffectText(TCanvas* canvas, std::string_view text, TQmx3DCaption* caption,
                    const TRect& rect, uint32_t format, uint16_t flags, const TRect* clip) {
  if (text.empty() || IsEmptyRect(rect)) return;
  if (caption == nullptr) {
    TRect r = rect;
    gdi::DrawTextEx(*canvas->Handle(), text, &r, format, nullptr);
    return;
  }
  gdi::Dc* dc = canvas->Handle();
  const bool clipping = (flags & kCaptionClip) != 0;
  // Without a separate clip rectangle the text is clipped to its own one. The guard below removes
  // the clip region on every way out, including an exception.
  if (clipping) dc->SelectClipRgn(gdi::Region::FromRect(clip != nullptr ? *clip : rect));
  struct ClipGuard {
    gdi::Dc* dc;
    bool on;
    ~ClipGuard() {
      if (on) dc->SelectClipRgn(std::nullopt);
    }
  } clip_guard{dc, clipping};

  TQmxThreeDStyle e = caption->Style();
  TColor main;
  // The text colour is read now, because the passes below overwrite the font's colour. The two
  // PColor styles take the brush colour instead. Disabled text turns grey, and it keeps its own
  // style unless ds3d, or dsAuto together with kCaptionAutoSunken, forces tdSunken.
  if ((flags & kCaptionEnabled) || caption->DisabledStyle() == dsNone) {
    main = (e == tdPColorSunken || e == tdPColorRaised) ? canvas->Brush()->Color()
                                                          : canvas->Font()->Color();
  } else {
    main = platform::forms::clGrayText;
    if (caption->DisabledStyle() == ds3d ||
        (caption->DisabledStyle() == dsAuto && (flags & kCaptionAutoSunken)))
      e = tdSunken;
  }
  TQmxFxCaption* fx = AsFx(caption);
  const bool rotated = IsRotated(caption);
  if (rotated) {
    gdi::LogFont lf = gdi::GetLogFont(canvas->Font()->Handle());
    // The escapement is given in tenths of a degree, so 45 degrees becomes 450.
    lf.escapement = fx->Angle() * 10;
    canvas->Font()->SetHandle(gdi::CreateFontIndirect(lf));
  }
  TRect w = rect;
  // The position was set by MeasureEffectText: the start point of a rotated text, or zero for an
  // unrotated one.
  if (fx != nullptr) {
    w.left += fx->Pos(0);
    w.top += fx->Pos(1);
  }
  CharExtraGuard extra{dc, caption->Tracing() != 0};
  if (extra.active) dc->SetTextCharacterExtra(caption->Tracing());
  canvas->Brush()->SetStyle(platform::forms::bsClear);

  // Offsets add up, because each pass moves w and leaves it there for the next. A negative offset
  // therefore goes back towards an earlier place. Rotated text is drawn from the point w.left,
  // w.top alone, so format and the right edge have no effect on it.
  auto pass = [&](int32_t dx, int32_t dy, TColor colour) {
    canvas->Font()->SetColor(colour);
    gdi::Dc* d = canvas->Handle();
    if (rotated) {
      w.left += dx;
      w.top += dy;
      gdi::ExtTextOut(*d, w.left, w.top, 0, nullptr, text);
    } else {
      w = Moved(w, dx, dy);
      TRect r = w;
      gdi::DrawTextEx(*d, text, &r, format, nullptr);
    }
  };
  const int32_t ld = caption->Depth(0), sd = caption->Depth(1);
  const TColor light = caption->Color(0), shadow = caption->Color(1);
  switch (e) {
    // In the styles with a light or shadow copy, the right edge first gives up the largest offset,
    // so the farthest copy ends at the original edge. Here, with a light depth of 2, the light
    // copy lies at +2 and the main text returns to 0.
    case tdSunken:
      w.right -= ld;
      pass(ld, ld, light);
      pass(-ld, -ld, main);
      break;
    case tdRaised:
      w.right -= ld;
      pass(0, 0, light);
      pass(ld, ld, main);
      break;
    case tdSunkenShadow:
    case tdPColorSunken:
      // With depths of 1 and 2 the shadow lies at 0, the light copy at 3 and the main text at 2.
      // The main text comes last so that it covers the others.
      w.right -= ld + sd;
      pass(0, 0, shadow);
      pass(ld + sd, ld + sd, light);
      pass(-ld, -ld, main);
      break;
    case tdRaisedShadow:
    case tdPColorRaised:
      w.right -= ld + sd;
      pass(ld + sd, ld + sd, shadow);
      pass(-(ld + sd), -(ld + sd), light);
      pass(ld, ld, main);
      break;
    case tdShadow:
      w.right -= sd;
      pass(sd, sd, shadow);
      pass(-sd, -sd, main);
      break;
    case tdOutline: {
      canvas->Pen()->SetStyle(platform::forms::psSolid);
      gdi::BeginPath(*canvas->Handle());
      // Between BeginPath and EndPath the text output is collected as a path, which StrokePath
      // then draws with the pen. The pen is centred on the contour, so half its width is added as
      // an offset to keep the left and top strokes inside.
      pass(sd / 2, sd / 2, main);
      gdi::EndPath(*canvas->Handle());
      canvas->Pen()->SetColor(main);
      canvas->Pen()->SetWidth(sd);
      gdi::StrokePath(*canvas->Handle());
      break;
    }
    case tdExtrude:
    case tdExtrudeEnh: {
      // sx and sy are the start and stx and sty the step of the layers. For toBottomLeft with a
      // depth of 3 the start is (0, 4), and the layers fall at (1, 3), (2, 2) and (3, 1). In all
      // four orientations the layers stay within 1 to sd on both axes, which is what EffectExtent
      // allows for.
      int32_t sx = 0, sy = 0, stx = 1, sty = 1;
      switch (caption->Orientation()) {
        case toBottomLeft: sx = 0; sy = sd + 1; stx = 1; sty = -1; break;
        case toBottomRight: sx = sd + 1; sy = sd + 1; stx = -1; sty = -1; break;
        case toTopLeft: sx = 0; sy = 0; stx = 1; sty = 1; break;
        case toTopRight: sx = sd + 1; sy = 0; stx = -1; sty = 1; break;
      }
      if (rotated) {
        w.left += sx;
        w.top += sy;
      } else {
        w = Moved(w, sx, sy);
      }
      // tdExtrudeEnh fades from light to shadow: with a depth of 4 the share of light is 3/4, 2/4,
      // 1/4 and 0, so the layer drawn last has the pure shadow colour. The main text then goes on
      // top of that layer.
      for (int32_t i = 0; i < sd; ++i)
        pass(stx, sty, e == tdExtrude ? shadow : BlendColors(shadow, light, sd - i - 1, sd));
      pass(0, 0, main);
      break;
    }
    default:
      pass(0, 0, main);
      break;
  }
}

void MeasureEffectText(TCanvas* canvas, std::string_view text, TQmx3DCaption* caption,
                       TRect* rect, TFont* font, bool word_wrap, bool show_accel,
                       int32_t margin, uint32_t format) {
  // The canvas is tied to a display DC for the measurement and left without a handle afterwards,
  // so it must not be one that is in use for drawing. Locals are destroyed in reverse order: the
  // character extra is reset first, then the canvas lets go, and the DC goes last.
  gdi::DcRef screen = gdi::CreateDisplayDC();
  canvas->SetHandle(screen.get());
  struct Release {
    TCanvas* canvas;
    ~Release() { canvas->SetHandle(nullptr); }
  } release{canvas};
  if (font != nullptr) canvas->Font()->Assign(font);
  gdi::Dc* dc = canvas->Handle();
  CharExtraGuard extra{dc, caption != nullptr && caption->Tracing() != 0};
  if (extra.active) dc->SetTextCharacterExtra(caption->Tracing());

  if (IsRotated(caption)) {
    TQmxFxCaption* fx = AsFx(caption);
    // The rotated branch ignores the incoming rectangle as well as the wrapping, accelerator and
    // format arguments, because rotated text is drawn as a single line.
    const int32_t w = canvas->TextWidth(text), h = canvas->TextHeight(text);
    const int32_t grow = EffectExtent(*caption);
    TRect r{0, 0, w + grow, h + grow};
    RotatedBounds(&r, fx->Angle());
    const double a = fx->Angle() * M_PI / 180.0;
    const double sn = std::sin(a), cs = std::cos(a);
    const int32_t cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
    // The start point is the corner (-hw, -hh) turned about the centre of the bounds. For a text
    // of 40 by 10 at 90 degrees, hw is 20 and hh is 5, so it starts at (cx - 5, cy + 20) and runs
    // upwards.
    const int32_t hw = w / 2, hh = h / 2;
    const int32_t ld = caption->Depth(0), sd = caption->Depth(1);
    int32_t m = 0;
    switch (caption->Style()) {
      case tdSunken:
      case tdRaised: m = ld / 2 - 1; break;
      case tdSunkenShadow:
      case tdRaisedShadow:
      case tdPColorSunken:
      case tdPColorRaised: m = (ld + sd) / 2 - 1; break;
      case tdShadow:
      case tdExtrude:
      case tdExtrudeEnh: m = sd / 2 - 1; break;
      default: m = 0; break;
    }
    // Half the effect's reach, less one, moves the start back so that text and effect are centred
    // together. A light depth of 6 gives 2, while a depth of 1 would give -1 and is held at 0.
    m = std::max(m, 0);
    auto nearest = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
    fx->SetPosition(0, static_cast<uint16_t>(nearest(cx - hw * cs - hh * sn) - m));
    fx->SetPosition(1, static_cast<uint16_t>(nearest(hw * sn + cy - hh * cs) - m));
    *rect = r;
  } else {
    // Clears a position left over from an earlier rotation, which DrawEffectText would otherwise
    // add.
    if (TQmxFxCaption* fx = AsFx(caption)) fx->SetPos(0, 0);
    // With the calc flag DrawTextEx sets the rectangle and draws nothing. When wrapping, the width
    // passed in by the caller is the limit for a line.
    format |= gdi::kDtCalcRect | gdi::kDtExpandTabs;
    if (word_wrap) format |= gdi::kDtWordBreak;
    if (!show_accel) format |= gdi::kDtNoPrefix;
    std::string_view measured = text;
    // A space stands in for text that would show nothing, so the result still has the height of a
    // line.
    if (text.empty() || (show_accel && text == "&")) measured = " ";
    gdi::DrawTextEx(*dc, measured, rect, format, nullptr);
    if (caption != nullptr) {
      const int32_t grow = EffectExtent(*caption);
      rect->right += grow;
      rect->bottom += grow;
    }
  }
  // Even a margin of 0 adds 2 pixels each way. DrawGlyphAndText uses one of them to set the text
  // in from the block's corner.
  rect->right += 2 * (margin + 1);
  rect->bottom += 2 * (margin + 1);
}

void MeasureEffectTextScreen(std::string_view text, TQmx3DCaption* caption, TRect* rect,
                             TFont* font, bool word_wrap, bool show_accel, int32_t margin,
                             uint32_t format) {
  // A canvas of its own is used because MeasureEffectText replaces the handle of the canvas it
  // gets.
  TCanvas canvas;
  MeasureEffectText(&canvas, text, caption, rect, font, word_wrap, show_accel, margin, format);
}

void DrawGlyphAndText(TCanvas* canvas, std::string_view text, TQmx3DCaption* caption,
                      const TRect& bounds, TCanvas* glyph_canvas, TRect* glyph_rect,
                      TCanvas* mask_canvas, TColor transparent, TQmxGlyphTextLayout* layout,
                      bool word_wrap, bool show_accel, bool transparent_glyph, uint16_t flags,
                      uint32_t format, TQmxLayoutResult* result) {
  TQmxLayoutResult local;
  TQmxLayoutResult& out = result != nullptr ? *result : local;
  out.text = out.glyph = out.unused = TRect{};
  TRect refresh = bounds;
  bool refresh_set = false;
  TRect t{}, g{};
  // glyph_rect works both ways: it brings in the source area of the glyph and carries the refresh
  // rectangle out at the end. The source is therefore copied before anything else.
  const TRect source = glyph_rect != nullptr ? *glyph_rect : TRect{};
  // kLayoutGlyphWithoutCanvas keeps room for a glyph that is not drawn here. An empty source
  // rectangle means no glyph in either case.
  const bool has_glyph = (glyph_canvas != nullptr || (flags & kLayoutGlyphWithoutCanvas)) &&
                         !IsEmptyRect(source);
  const bool has_text = !text.empty();
  // The layout's published numbers are held to a control's reach, so the sums below of a
  // few of them with the text's and glyph's sizes stay inside 32 bits.
  const int32_t s = has_text == has_glyph ? platform::forms::HoldToReach(layout->Spacing()) : 0;
  if (has_text) {
    // The width of the bounds limits wrapped lines, and abs allows for swapped edges. Measuring
    // also sets the position that DrawEffectText reads further down.
    t = TRect{0, 0, std::abs(bounds.right - bounds.left), 0};
    MeasureEffectTextScreen(text, caption, &t, canvas->Font(), word_wrap, show_accel, 0, format);
  }
  if (has_glyph) g = TRect{0, 0, source.right - source.left, source.bottom - source.top};
  auto* button = dynamic_cast<TQmxButtonLayout*>(layout);
  const bool arrow = button != nullptr && button->Arrow();
  // An arrow of size 3 is 5 pixels wide.
  const int32_t a = arrow ? 2 * button->ArrowSize() - 1 : 0;
  const int32_t indent = arrow ? platform::forms::HoldToReach(button->ArrowIndent()) : 0;
  const bool measure_only = (flags & kLayoutMeasureOnly) != 0;
  // A measuring call draws nothing, and forcing this flag makes it return the area of text and
  // glyph.
  if (measure_only) flags |= kLayoutRefreshUnion;
  const TQmxArrowPosition arrow_at = arrow ? button->ArrowPosition() : apRightText;
  // The arrow's room is added on the right of the text or glyph even when it belongs on the left.
  // The left positions are handled later by moving the content over.
  if (arrow) {
    if (arrow_at == apRightText || arrow_at == apLeftText)
      t.right += a + indent;
    else
      g.right += a + indent;
  }
  const int32_t tw = t.right - t.left, th = t.bottom - t.top;
  const int32_t gw = g.right - g.left, gh = g.bottom - g.top;
  const TQmxTextArrange arrange = layout->AlignText2Glyph();
  TRect k;
  int32_t dt = 0, dg = 0;
  const bool side = arrange == taLeft || arrange == taLeftTop || arrange == taRight ||
                    arrange == taRightTop;
  if (side) {
    // The smaller part is centred across the block: a text height of 16 beside a glyph height of
    // 24 gives dt = 4 and dg = 0.
    const int32_t h = std::max(th, gh);
    k = TRect{0, 0, tw + s + gw, h};
    if (th < h) dt = (h - th) / 2; else dg = (h - gh) / 2;
  } else {
    const int32_t v = std::max(tw, gw);
    k = TRect{0, 0, v, th + s + gh};
    if (tw < v) dt = (v - tw) / 2; else dg = (v - gw) / 2;
  }
  // The enumerator tells where the text lies relative to the glyph. With taRight, a glyph 16 wide
  // and a spacing of 4, the text starts at 20. The variants with a second direction give up the
  // centring of the glyph, while the text keeps its own.
  switch (arrange) {
    case taLeft: t = Moved(t, 0, dt); g = Moved(g, tw + s, dg); break;
    case taLeftTop: t = Moved(t, 0, dt); g = Moved(g, tw + s, 0); break;
    case taRight: t = Moved(t, gw + s, dt); g = Moved(g, 0, dg); break;
    case taRightTop: t = Moved(t, gw + s, dt); g = Moved(g, 0, 1); break;
    case taTop: t = Moved(t, dt, 0); g = Moved(g, dg, th + s); break;
    case taTopLeft: t = Moved(t, dt, 0); g = Moved(g, 0, th + s); break;
    case taBottom: t = Moved(t, dt, gh + s); g = Moved(g, dg, 0); break;
    case taBottomLeft: t = Moved(t, dt, gh + s); g = Moved(g, 0, 0); break;
  }
  if (flags & kLayoutAtCorner) {
    k = AlignRect(agTopLeft, k, bounds);
  } else {
    // Text and glyph were placed from the block's origin and now move to its aligned corner.
    k = AlignRect(layout->Alignment(), k, bounds);
    t = Moved(t, k.left + 1, k.top + 1);
    g = Moved(g, k.left, k.top);
  }
  // Makes way for the arrow, which is later drawn where the text started before this move.
  if (arrow && arrow_at == apLeftText) t = Moved(t, indent + a, 0);
  canvas->Brush()->SetStyle(platform::forms::bsClear);
  format |= gdi::kDtExpandTabs;
  if (word_wrap) {
    // Indexed by the layout's alignment, so the nine entries must follow the order of
    // TQmxAlignment.
    static const uint32_t kAlign[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    format |= gdi::kDtWordBreak | kAlign[layout->Alignment()];
  }
  const int32_t dx = platform::forms::HoldToReach(layout->Offset(0));
  const int32_t dy = platform::forms::HoldToReach(layout->Offset(1));
  t = Moved(t, dx, dy);
  g = Moved(g, dx, dy);
  if (flags & kLayoutClipText) {
    t.right = std::min(t.right, bounds.right);
    t.bottom = std::min(t.bottom, bounds.bottom);
  }
  // The same flags word holds both the layout and the caption bits, so it is passed on whole.
  if (!measure_only) DrawEffectText(canvas, text, caption, t, format, flags, nullptr);
  out.text = t;
  // The refresh flags are handled in the order text, glyph, union, and a later one replaces the
  // rectangle of an earlier one.
  if (flags & kLayoutRefreshText) {
    refresh = Grown(t, 1);
    refresh_set = true;
  }
  if (arrow) {
    const int32_t size = button->ArrowSize();
    const bool enabled = (flags & kCaptionEnabled) != 0;
    if (!measure_only && (arrow_at == apRightText || arrow_at == apLeftText)) {
      const int32_t y = t.top + (t.bottom - t.top) / 2 - size / 2;
      // With the right edge at 100 and a size of 3, the arrow starts at 94, or at 96 when
      // wrapping.
      const int32_t x = arrow_at == apRightText ? (word_wrap ? t.right - size - 1 : t.right - a - 1)
                                                : t.left - (indent + a);
      DrawArrowGlyph(canvas, x, y, size, button->ArrowColor(), true, enabled);
    }
    // Has to come before the image is drawn, and the arrow further down is placed from the moved
    // rectangle.
    if (arrow_at == apLeftGlyph) g = Moved(g, indent + a, 0);
  }
  if (has_glyph) {
    if (!measure_only && glyph_canvas != nullptr) {
      uint16_t mode = 0;
      platform::forms::TObject* extra = nullptr;
      // A mask takes precedence over the key colour, and without transparency the mode stays 0.
      if (transparent_glyph && mask_canvas != nullptr) {
        mode = kDrawMask;
        extra = mask_canvas;
      } else if (transparent_glyph) {
        mode = kDrawKeyColor;
      }
      DrawImage(canvas, g, glyph_canvas, source, mode, transparent, nullptr, extra, nullptr);
    }
    if (flags & kLayoutRefreshGlyph) {
      refresh = g;
      refresh_set = true;
    }
  }
  out.glyph = g;
  out.union_rect = Union(g, t);
  if (flags & kLayoutRefreshUnion) {
    refresh = Grown(out.union_rect, 1);
    refresh_set = true;
  }
  if (arrow && !measure_only && (arrow_at == apRightGlyph || arrow_at == apLeftGlyph)) {
    const int32_t size = button->ArrowSize();
    const int32_t y = g.top + (g.bottom - g.top) / 2 - size / 2;
    // On the right the arrow takes the last a pixels of the widened glyph rectangle, which leaves
    // the indent as a gap before it.
    const int32_t x = arrow_at == apRightGlyph ? g.right - a : g.left - (indent + a);
    DrawArrowGlyph(canvas, x, y, size, button->ArrowColor(), true,
                   (flags & kCaptionEnabled) != 0);
  }
  if (!refresh_set) refresh = Grown(bounds, -1);
  // Measuring grows the refresh rectangle by one more, whichever step set it.
  if (measure_only) refresh = Grown(refresh, 1);
  if (glyph_rect != nullptr) *glyph_rect = refresh;
}

void DrawGlyphAndTextBitmaps(TCanvas* canvas, std::string_view text, TQmx3DCaption* caption,
                             const TRect& bounds, TBitmap* glyph, TBitmap* mask,
                             TQmxGlyphTextLayout* layout, bool word_wrap, bool show_accel,
                             bool transparent_glyph, uint16_t flags, uint32_t format) {
  const bool has = glyph != nullptr && !glyph->Empty();
  // A missing or empty bitmap gives an empty rectangle, which the layout treats as no glyph. The
  // refresh area written back into this local is dropped, so callers that need it use
  // DrawGlyphAndText directly.
  TRect rect = has ? TRect{0, 0, glyph->Width(), glyph->Height()} : TRect{};
  DrawGlyphAndText(canvas, text, caption, bounds, has ? glyph->Canvas() : nullptr, &rect,
                   mask != nullptr ? mask->Canvas() : nullptr,
                   has ? glyph->TransparentColor() : platform::forms::clNone, layout, word_wrap,
                   show_accel, transparent_glyph, flags, format, nullptr);
}

}  // namespace brindle
