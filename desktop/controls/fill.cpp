/*
 * Computes stepped colour gradients, aligns rectangles and paints an area with a brush, bitmap or
 * gradient, and implements the objects that describe such a fill. A gradient keeps its step
 * colours ready made: DoChange rebuilds them before it passes the notice on. PaintFill picks a
 * branch by the fill's style and, for a gradient, hands those colours to GradientFill. A fill
 * object owns its bitmaps, gradient and brush and forwards their change notices as its own, the
 * list bitmap excepted, so the handlers have to be detached before the parts are freed.
 */
#include "desktop/controls/fill.h"

#include <memory>

#include "desktop/controls/bitmap_draw.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {

namespace gdi = platform::gdi;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;
using platform::forms::ColorToRGB;
using platform::forms::MulDiv;

// ---------------------------------------------------------------------------------------
// Routines.

void GradientColors(TColor start, TColor end, int32_t n, bool clear, std::vector<TColor>* list) {
  // With clear false the start colour is left out, because the segment before has already added it
  // as its end. From 0 to 90 with n 4, a clearing call gives 0, 30, 60, 90 and a call without
  // clear appends only 30, 60, 90.
  if (list == nullptr || n <= 0) return;
  if (clear) list->clear();
  const uint32_t a = ColorToRGB(start), b = ColorToRGB(end);
  const int32_t r1 = a & 0xFF, g1 = (a >> 8) & 0xFF, b1 = (a >> 16) & 0xFF;
  const int32_t r2 = b & 0xFF, g2 = (b >> 8) & 0xFF, b2 = (b >> 16) & 0xFF;
  for (int32_t i = clear ? 0 : 1; i < n; ++i) {
    // One colour has no step: it is the start colour (MulDiv's -1 for a zero
    // denominator would darken it by one).
    auto channel = [&](int32_t c1, int32_t c2) {
      // From 255 down to 0 with n 16, step 1 is 255 + MulDiv(1, -255, 15) = 238 and step 15 lands
      // exactly on 0, so rounding never shifts the end colours.
      return n == 1 ? c1 : (c1 + MulDiv(i, c2 - c1, n - 1)) & 0xFF;
    };
    list->push_back(static_cast<TColor>(gdi::Rgb(static_cast<uint8_t>(channel(r1, r2)),
                                                 static_cast<uint8_t>(channel(g1, g2)),
                                                 static_cast<uint8_t>(channel(b1, b2)))));
  }
}

gdi::PaletteRef CreateGradientPalette(const std::vector<TColor>& list) {
  // An empty list, as a gradient with fewer than two stops has in multi-colour mode, gives a null
  // reference instead of a palette without entries.
  if (list.empty()) return nullptr;
  std::vector<gdi::PaletteEntry> entries;
  for (TColor c : list) {
    const uint32_t v = ColorToRGB(c);
    entries.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                       static_cast<uint8_t>(v >> 16), 4});
  }
  return gdi::CreatePalette(std::move(entries));
}

void GradientFill(TCanvas* canvas, const TRect& rect, TQmxGradientStyle style,
                  uint32_t clip_offset, uint32_t flags, const gdi::PaletteRef&,
                  const std::vector<TColor>& list) {
  if (canvas == nullptr || list.empty() || rect.IsEmpty()) return;
  const int32_t n = static_cast<int32_t>(list.size());
  const int32_t w = rect.Width(), h = rect.Height();
  std::unique_ptr<TBitmap> offscreen;
  TCanvas* target = canvas;
  int32_t ox = rect.left, oy = rect.top;
  bool clipped = false;
  // The offscreen flag wins over the clip flag when both are set. The bitmap has its own origin,
  // hence ox and oy of 0, and its edges cut off shapes that reach past the area, such as the large
  // ellipses.
  if (flags & kGradientOffscreen) {
    offscreen = std::make_unique<TBitmap>();
    offscreen->SetSize(w, h);
    target = offscreen->Canvas();
    ox = oy = 0;
  } else if (flags & kGradientClip) {
    // clip_offset packs two signed 16-bit distances, x in the low half and y in the high half:
    // 0xFFFF0005 moves the clip rectangle 5 to the right and 1 up.
    const int16_t dx = static_cast<int16_t>(clip_offset & 0xFFFF);
    const int16_t dy = static_cast<int16_t>(clip_offset >> 16);
    canvas->Handle()->SelectClipRgn(gdi::Region::FromRect(gdi::Offset(rect, dx, dy)));
    clipped = true;
  }
  try {
    target->Brush()->SetStyle(platform::forms::bsSolid);
    // A visible pen would draw an outline around each step and break the smooth run of colours.
    target->Pen()->SetStyle(platform::forms::psClear);
    // q is the seed the shapes grow from, relative to the area's corner: the whole area for bands,
    // the centre point for squares and ellipses, a spot at the anchor corner for the others. For
    // gstTopRight its top field holds the lower edge, because paint adds b to it.
    TRect q{0, 0, w, h};
    switch (style) {
      case gstSquare:
      case gstElliptic: q = {w / 2, h / 2, w / 2, h / 2}; break;
      case gstTopLeft:
      case gstTopLeftDiagonal: q = {0, 0, 1, 1}; break;
      case gstTopRight: q = {w, 1, w + 1, 0}; break;
      case gstBottomLeft: q = {1, h, 0, h + 1}; break;
      case gstBottomRight: q = {w, h, w + 1, h + 1}; break;
      case gstTopRightDiagonal: q = {w, 0, w + 1, 0}; break;
      default: break;
    }
    auto at = [&](int32_t x, int32_t y) { return gdi::Point{ox + x, oy + y}; };
    auto rect_at = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
      return TRect{ox + l, oy + t, ox + r, oy + b};
    };
    const int32_t cx = q.left, cy = q.top;
    auto paint = [&](int32_t i) {
      // a and b tell how far the shape has grown after step i; they reach exactly w and h at the
      // last step. A band starts by the same formula by which its neighbour ends, so no gap can
      // open: w 10 and n 4 give 0-3, 3-5, 5-8 and 8-10.
      const int32_t a = MulDiv(i + 1, w, n), b = MulDiv(i + 1, h, n);
      target->Brush()->SetColor(list[static_cast<size_t>(i)]);
      switch (style) {
        case gstHorizontal:
          target->FillRect(rect_at(q.left + MulDiv(i, w, n), q.top, q.left + a, q.bottom));
          break;
        case gstVertical:
          target->FillRect(rect_at(q.left, q.top + MulDiv(i, h, n), q.right, q.top + b));
          break;
        case gstSquare:
          // Halving drops a pixel from odd sizes, which the added 2 makes up for: with w 101 both
          // cx and a / 2 are 50 at the last step, and the square runs from 0 to 102.
          target->Rectangle(rect_at(cx - a / 2, cy - b / 2, cx + a / 2 + 2, cy + b / 2 + 2));
          break;
        case gstElliptic: {
          // The last ellipse has to cover the corners of the area. With half axes of w / 1.4 and h
          // / 1.4 a corner lies at 0.7 of each axis, and 0.49 + 0.49 = 0.98 is just inside.
          const int32_t x = static_cast<int32_t>(platform::forms::Round(a / 1.4));
          const int32_t y = static_cast<int32_t>(platform::forms::Round(b / 1.4));
          target->Ellipse(rect_at(cx - x, cy - y, cx + x, cy + y));
          break;
        }
        case gstTopLeft:
          target->Rectangle(rect_at(q.left, q.top, q.right + a, q.bottom + b));
          break;
        case gstTopRight:
          target->Rectangle(rect_at(q.left - a, q.top + b, q.right, q.bottom));
          break;
        case gstBottomLeft:
          target->Rectangle(rect_at(q.left + a, q.top - b, q.right, q.bottom));
          break;
        case gstBottomRight:
          target->Rectangle(rect_at(q.left - a, q.top - b, q.right, q.bottom));
          break;
        case gstTopLeftDiagonal:
          // The slanted side runs from 2a along the top edge to about 2b down the left edge. At
          // the last step it joins (2w, 0) and (0, 2h + 1), which takes it past the far corner (w,
          // h), so the whole area is covered.
          target->Polygon({at(q.left, q.top), at(q.left + 2 * a, q.top),
                           at(q.left, q.bottom + 2 * b), at(q.left - 2 * a, q.bottom + 2 * b)});
          break;
        case gstTopRightDiagonal:
          target->Polygon({at(q.right, q.top), at(q.right - 2 * a, q.top),
                           at(q.right, q.bottom + 2 * b), at(q.right + 2 * a, q.bottom + 2 * b)});
          break;
      }
    };
    // Horizontal bands do not overlap, so their order does not affect the picture.
    if (style == gstHorizontal) {
      for (int32_t i = 0; i < n; ++i) paint(i);
    } else {
      // Smaller shapes paint over larger ones, so that colour 0 ends at the anchor.
      for (int32_t i = n - 1; i >= 0; --i) paint(i);
    }
    target->Pen()->SetStyle(platform::forms::psSolid);
    // An offscreen gradient reaches the canvas only here, so an exception during painting leaves
    // no half-drawn steps on it.
    if (offscreen) canvas->Draw(rect.left, rect.top, offscreen.get());
  } catch (...) {
    // The clip has to go on this path too, or later drawing on the canvas would stay confined to
    // the shifted rectangle.
    if (clipped) canvas->Handle()->SelectClipRgn(std::nullopt);
    throw;
  }
  if (clipped) canvas->Handle()->SelectClipRgn(std::nullopt);
}

TRect AlignRect(TQmxAlignment alignment, const TRect& item, const TRect& area) {
  const int32_t w1 = item.Width(), h1 = item.Height(), w2 = area.Width(), h2 = area.Height();
  // Alignments number a 3 by 3 grid row by row: 4 is row 1, column 1, the centre, and puts a 16 by
  // 16 item in a 100 by 40 area at x 42, y 12. Only the item's size counts, not its position. An
  // item larger than the area is not shrunk; centred, it sticks out on both sides.
  const int row = alignment / 3, column = alignment % 3;
  const int32_t y = row == 0 ? 0 : row == 1 ? (h2 - h1) / 2 : h2 - h1;
  const int32_t x = column == 0 ? 0 : column == 1 ? (w2 - w1) / 2 : w2 - w1;
  return {area.left + x, area.top + y, area.left + x + w1, area.top + y + h1};
}

bool PaintFill(TQmxFillObject* fill, TCanvas* canvas, const TRect& r, TColor background) {
  if (fill == nullptr || canvas == nullptr) return false;
  // Needed where a bitmap may leave parts of r bare: at its own size, centred, or missing
  // altogether. Stretching and tiling do without it.
  auto background_fill = [&] {
    if (!fill->Options().Contains(foFillInner)) return;
    canvas->Brush()->SetStyle(platform::forms::bsSolid);
    canvas->Brush()->SetColor(background);
    canvas->FillRect(r);
  };
  switch (fill->Style()) {
    case sfNone:
      return false;
    case sfBrushBitmap:
      if (!fill->Bitmap()->Empty()) {
        // The canvas brush takes the bitmap for one fill and drops it on both ways out; later
        // fills on this canvas would otherwise go on using the pattern.
        canvas->Brush()->SetBitmap(fill->Bitmap());
        try {
          canvas->FillRect(r);
        } catch (...) {
          canvas->Brush()->SetBitmap(nullptr);
          throw;
        }
        canvas->Brush()->SetBitmap(nullptr);
      } else {
        // Without a bitmap the area gets whatever brush the canvas holds at the moment.
        canvas->FillRect(r);
      }
      return true;
    case sfBrush: {
      canvas->Brush()->Assign(fill->Brush());
      canvas->Pen()->SetColor(background);
      gdi::Dc* dc = canvas->Handle();
      // A hatched brush can show the device's background colour between its lines, so that colour
      // is set first; a solid brush has no gaps.
      if (fill->Brush()->Style() != platform::forms::bsSolid) dc->SetBkColor(ColorToRGB(background));
      canvas->FillRect(r);
      return true;
    }
    case sfBitmap:
    case sfBitmapList: {
      TBitmap* image = fill->Style() == sfBitmap ? fill->Bitmap() : fill->ListBitmap();
      if (image->Empty()) {
        // The false that follows means that no image was drawn, although the background may just
        // have been filled.
        background_fill();
        return false;
      }
      const uint16_t flags = fill->Options().Contains(foQuickDraw) ? 0 : kDrawPalette;
      switch (fill->TileMode()) {
        case tmNone: {
          background_fill();
          // The bitmap keeps its own size. Offsets are added after the alignment, so an OffsetX of
          // 3 moves a centred bitmap 3 pixels right of the centre.
          TRect placed = AlignRect(fill->Alignment(), {0, 0, image->Width(), image->Height()}, r);
          placed = gdi::Offset(placed, fill->Offset(0), fill->Offset(1));
          DrawBitmap(canvas, placed, image, nullptr, 0, flags);
          break;
        }
        case tmCenter:
          background_fill();
          DrawBitmap(canvas, r, image, nullptr, 0, flags | kDrawCenter);
          break;
        case tmStretch:
          DrawBitmap(canvas, r, image, nullptr, 0, flags | kDrawStretch);
          break;
        case tmTile:
          DrawBitmap(canvas, r, image, nullptr, 0, flags | kDrawTile);
          break;
      }
      return true;
    }
    case sfGradient: {
      TQmxGradient* g = fill->Gradient();
      // kGradientClip is not requested here, so the clip offset of 0 passed below has no effect.
      uint32_t flags = fill->Options().Contains(foGrUseBitmap) ? kGradientOffscreen : 0;
      if (g->PaletteRealize()) flags |= kGradientPalette;
      GradientFill(canvas, r, g->Style(), 0, flags, g->Palette(), g->StepColors());
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// TQmxGradient.

const ClassInfo& TQmxGradient::StaticClass() {
  using G = TQmxGradient;
  // The defaults repeat the initial values of the fields in the class; change both together.
  static const ClassInfo& info = ClassBuilder<G>("TQmxGradient")
                                     .Property("Color", &G::Color, &G::SetColor)
                                     .As(platform::forms::ColorTypeInfo())
                                     .Default(platform::forms::clBlue)
                                     .Property("ColorCount", &G::ColorCount, &G::SetColorCount)
                                     .Default(16)
                                     .Property("Style", &G::Style, &G::SetStyle)
                                     .Default(gstVertical)
                                     .Property("EndColor", &G::EndColor, &G::SetEndColor)
                                     .As(platform::forms::ColorTypeInfo())
                                     .Default(platform::forms::clBlack)
                                     .Property("PaletteRealize", &G::PaletteRealize,
                                               &G::SetPaletteRealize)
                                     .Default(false)
                                     .Property("TwoColors", &G::TwoColors, &G::SetTwoColors)
                                     .Default(true)
                                     .Build();
  return info;
}

// The field initialisers raise no change, so the step colours that belong to them are computed
// here.
TQmxGradient::TQmxGradient() { Rebuild(); }

void TQmxGradient::DestroyPalette() {
  palette_.reset();
  step_colors_.clear();
}

void TQmxGradient::Rebuild() {
  DestroyPalette();
  if (two_colors_) {
    GradientColors(color_, end_color_, color_count_, true, &step_colors_);
  } else if (Colors.size() > 1) {
    // The first segment gets k colours and each later one k - 1, as the shared stop is already in
    // the list: ColorCount 16 with three stops gives k 5 and 5 + 4 = 9 colours. With more stops
    // than ColorCount k is 0, the list stays empty and GradientFill paints nothing.
    const int32_t k = color_count_ / static_cast<int32_t>(Colors.size());
    GradientColors(Colors[0], Colors[1], k, true, &step_colors_);
    for (size_t i = 1; i + 1 < Colors.size(); ++i)
      GradientColors(Colors[i], Colors[i + 1], k, false, &step_colors_);
  }
  if (palette_realize_) palette_ = CreateGradientPalette(step_colors_);
}

void TQmxGradient::DoChange() {
  // The rebuild comes first because a listener may repaint at once from the step colours.
  Rebuild();
  TQmxObject::DoChange();
}

void TQmxGradient::Assign(const TPersistent* source) {
  if (const auto* g = dynamic_cast<const TQmxGradient*>(source)) {
    if (g == this) return;
    BeginUpdate();
    // Step colours and palette are derived data and are not copied; DoChange recomputes them from
    // the fields set here.
    color_count_ = g->color_count_;
    color_ = g->color_;
    style_ = g->style_;
    end_color_ = g->end_color_;
    palette_realize_ = g->palette_realize_;
    two_colors_ = g->two_colors_;
    Colors = g->Colors;
    EndUpdate(true);
    return;
  }
  TQmxObject::Assign(source);
}

void TQmxGradient::DefineProperties(platform::forms::TFiler& filer) {
  TQmxObject::DefineProperties(filer);
  // The stops are a plain vector and not a published property, so they are stored as a list of
  // integers. The last argument tells the filer whether there are stops to write.
  filer.DefineProperty(
      "ColorList",
      [this](platform::forms::TReader& reader) {
        BeginUpdate();
        reader.ReadListBegin();
        while (!reader.EndOfList()) Colors.push_back(reader.ReadInteger());
        reader.ReadListEnd();
        EndUpdate(true);
      },
      [this](platform::forms::TWriter& writer) {
        writer.WriteListBegin();
        for (TColor c : Colors) writer.WriteInteger(c);
        writer.WriteListEnd();
      },
      !Colors.empty());
}

std::string TQmxGradient::GetDisplayText() const {
  // Indexed by the style's value, so the names must stay in the order of TQmxGradientStyle.
  static const char* const kNames[] = {"horizontal", "vertical",     "square",
                                       "elliptic",   "top left",     "top right",
                                       "bottom left", "bottom right", "top left diag",
                                       "top right diag"};
  return std::string(kNames[style_]) + ", Col: " + std::to_string(color_count_) +
         (two_colors_ ? ", 2 col mode" : ", mult. col mode");
}

// ---------------------------------------------------------------------------------------
// Shape fill and fill object.

const ClassInfo& TQmxShapeFill::StaticClass() {
  using S = TQmxShapeFill;
  static const ClassInfo& info = ClassBuilder<S>("TQmxShapeFill")
                                     .Property("Bitmap", &S::Bitmap, &S::SetBitmap)
                                     .Property("Style", &S::Style, &S::SetStyle)
                                     .Default(sfBrush)
                                     .Property("Gradient", &S::Gradient, &S::SetGradient)
                                     .Property("TileMode", &S::TileMode, &S::SetTileMode)
                                     .Default(tmTile)
                                     .Build();
  return info;
}

TQmxShapeFill::TQmxShapeFill()
    : bitmap_(new TBitmap()), list_bitmap_(new TBitmap()), gradient_(new TQmxGradient()) {
  // Only the bitmap and the gradient get a handler; a change inside the list bitmap is not
  // reported from here.
  bitmap_->OnChange = [this](TObject* s) { ChangeNotify(s); };
  gradient_->OnChange = [this](TObject* s) { ChangeNotify(s); };
}

TQmxShapeFill::~TQmxShapeFill() {
  // The handlers capture this, so each is cleared before its object is freed and cannot call into
  // a fill that is being destroyed.
  bitmap_->OnChange.Clear();
  delete bitmap_;
  delete list_bitmap_;
  gradient_->OnChange.Clear();
  delete gradient_;
}

void TQmxShapeFill::Assign(const TPersistent* source) {
  if (const auto* f = dynamic_cast<const TQmxShapeFill*>(source)) {
    if (f == this) return;
    BeginUpdate();
    // Contents are copied, not pointers: both fills go on owning separate bitmaps and gradients.
    bitmap_->Assign(f->bitmap_);
    list_bitmap_->Assign(f->list_bitmap_);
    gradient_->Assign(f->gradient_);
    style_ = f->style_;
    tile_mode_ = f->tile_mode_;
    EndUpdate(true);
    return;
  }
  TQmxObject::Assign(source);
}

std::string TQmxShapeFill::GetDisplayText() const {
  static const char* const kNames[] = {"Disabled", "BitmapBrush", "Brush",
                                       "Bitmap",   "BitmapList",  "Gradient"};
  return std::string("{") + kNames[style_] + "}";
}

const ClassInfo& TQmxFillObject::StaticClass() {
  using F = TQmxFillObject;
  // Style is published again to change its default from sfBrush to sfNone, a value the constructor
  // has to set to match.
  static const ClassInfo& info =
      ClassBuilder<F>("TQmxFillObject")
          .Republish("Style")
          .Default(sfNone)
          .Property("Alignment", &F::Alignment, &F::SetAlignment)
          .Default(agTopLeft)
          .Property("Brush", &F::Brush, &F::SetBrush)
          .Property("OffsetX", [](const F& f) { return f.Offset(0); },
                    [](F& f, int32_t v) { f.SetOffset(0, v); })
          .Default(0)
          .Property("OffsetY", [](const F& f) { return f.Offset(1); },
                    [](F& f, int32_t v) { f.SetOffset(1, v); })
          .Default(0)
          .Property("Options", &F::Options, &F::SetOptions)
          .Default(TQmxFillOptions{foFillInner, foGrUseBitmap})
          .Build();
  return info;
}

TQmxFillObject::TQmxFillObject() : brush_(new TBrush()) {
  // The base class starts with sfBrush. Switching to sfNone is part of construction, so EndUpdate
  // gets false, and the brush handler is attached only afterwards.
  BeginUpdate();
  SetStyle(sfNone);
  SetAlignment(agTopLeft);
  EndUpdate(false);
  brush_->OnChange = [this](TObject* s) { ChangeNotify(s); };
}

TQmxFillObject::~TQmxFillObject() {
  brush_->OnChange.Clear();
  delete brush_;
}

void TQmxFillObject::SetAlignment(TQmxAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  // The value is stored in any case, but a change that cannot be seen, as with a tiled bitmap,
  // causes no notice and no repaint.
  if (PlacementMatters()) DoChange();
}

void TQmxFillObject::SetOffset(int index, int32_t v) {
  // The index is not checked and must be 0 or 1.
  if (v == offsets_[index]) return;
  offsets_[index] = v;
  if (PlacementMatters()) DoChange();
}

void TQmxFillObject::Assign(const TPersistent* source) {
  if (const auto* f = dynamic_cast<const TQmxFillObject*>(source)) {
    if (f == this) return;
    BeginUpdate();
    brush_->Assign(f->brush_);
    options_ = f->options_;
    // The base class keeps these objects private, so they are reached through its accessors.
    Bitmap()->Assign(f->Bitmap());
    ListBitmap()->Assign(f->ListBitmap());
    Gradient()->Assign(f->Gradient());
    SetStyle(f->Style());
    SetTileMode(f->TileMode());
    EndUpdate(true);
    return;
  }
  // A source that is only a TQmxShapeFill ends up here: the shared part is copied, while brush and
  // options keep their values.
  TQmxShapeFill::Assign(source);
}

}  // namespace brindle
