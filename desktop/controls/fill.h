// How an area is filled: TQmxGradient (a stepped gradient in ten shapes from two colours
// or a list of stops), TQmxShapeFill (brush bitmap, brush, bitmap, list bitmap or
// gradient) and TQmxFillObject (adds the brush, a single bitmap's alignment and offset,
// and options); the routines that compute gradient colours, fill gradients, align
// rectangles and paint a fill object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/controls/graphics_types.h"
#include "desktop/controls/object.h"
#include "platform/forms/graphics.h"

namespace brindle {

using platform::forms::TBitmap;
using platform::forms::TBrush;
using platform::forms::TCanvas;
using platform::forms::TColor;
using platform::forms::TRect;

class TQmxGradient : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxGradient, TQmxObject)
  TQmxGradient();

  void Assign(const TPersistent* source) override;
  void DefineProperties(platform::forms::TFiler& filer) override;
  void DoChange() override;
  std::string GetDisplayText() const override;

  TColor Color() const { return color_; }
  void SetColor(TColor c) { SetAndNotify(color_, c); }
  uint8_t ColorCount() const { return color_count_; }
  void SetColorCount(uint8_t n) { SetAndNotify(color_count_, std::clamp<uint8_t>(n, 2, 236)); }
  TQmxGradientStyle Style() const { return style_; }
  void SetStyle(TQmxGradientStyle s) { SetAndNotify(style_, s); }
  TColor EndColor() const { return end_color_; }
  void SetEndColor(TColor c) { SetAndNotify(end_color_, c); }
  bool PaletteRealize() const { return palette_realize_; }
  void SetPaletteRealize(bool v) { SetAndNotify(palette_realize_, v); }
  bool TwoColors() const { return two_colors_; }
  void SetTwoColors(bool v) { SetAndNotify(two_colors_, v); }

  // The stops of multi-colour mode (change them, then call DoChange).
  std::vector<TColor> Colors;
  const std::vector<TColor>& StepColors() const { return step_colors_; }
  const platform::gdi::PaletteRef& Palette() const { return palette_; }

  void Rebuild();
  void DestroyPalette();

 private:
  TColor color_ = platform::forms::clBlue;
  uint8_t color_count_ = 16;
  TQmxGradientStyle style_ = gstVertical;
  TColor end_color_ = platform::forms::clBlack;
  bool palette_realize_ = false;
  bool two_colors_ = true;
  std::vector<TColor> step_colors_;
  platform::gdi::PaletteRef palette_;
};

class TQmxShapeFill : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxShapeFill, TQmxObject)
  TQmxShapeFill();
  ~TQmxShapeFill() override;
  void Assign(const TPersistent* source) override;
  std::string GetDisplayText() const override;

  TBitmap* Bitmap() const { return bitmap_; }
  void SetBitmap(TBitmap* b) { bitmap_->Assign(b); }
  TBitmap* ListBitmap() const { return list_bitmap_; }
  void SetListBitmap(TBitmap* b) { list_bitmap_->Assign(b); }
  TQmxGradient* Gradient() const { return gradient_; }
  void SetGradient(TQmxGradient* g) { gradient_->Assign(g); }
  TQmxFillStyle Style() const { return style_; }
  void SetStyle(TQmxFillStyle s) { SetAndNotify(style_, s); }
  TQmxTileMode TileMode() const { return tile_mode_; }
  void SetTileMode(TQmxTileMode m) { SetAndNotify(tile_mode_, m); }

 protected:
  TQmxFillStyle style_ = sfBrush;
  TQmxTileMode tile_mode_ = tmTile;

 private:
  TBitmap* bitmap_;
  TBitmap* list_bitmap_;
  TQmxGradient* gradient_;
};

class TQmxFillObject : public TQmxShapeFill {
 public:
  KVX_FORMS_CLASS(TQmxFillObject, TQmxShapeFill)
  TQmxFillObject();
  ~TQmxFillObject() override;
  // Alignment and offsets are not copied.
  void Assign(const TPersistent* source) override;

  TQmxAlignment Alignment() const { return alignment_; }
  void SetAlignment(TQmxAlignment a);
  TBrush* Brush() const { return brush_; }
  void SetBrush(TBrush* b) { brush_->Assign(b); }
  // Index 0 OffsetX, 1 OffsetY.
  int32_t Offset(int index) const { return offsets_[index]; }
  void SetOffset(int index, int32_t v);
  TQmxFillOptions Options() const { return options_; }
  void SetOptions(TQmxFillOptions o) { SetAndNotify(options_, o); }

 private:
  // Alignment and offsets matter only for a single bitmap drawn at its own size.
  bool PlacementMatters() const {
    return (style_ == sfBitmap || style_ == sfBitmapList) && tile_mode_ == tmNone;
  }
  TQmxAlignment alignment_ = agTopLeft;
  TBrush* brush_;
  int32_t offsets_[2] = {0, 0};
  TQmxFillOptions options_{foFillInner, foGrUseBitmap};
};

// Appends the step colours of one segment (count n; with clear, the list is emptied
// first and the start colour included). A segment of one colour gives the start colour.
void GradientColors(TColor start, TColor end, int32_t n, bool clear, std::vector<TColor>* list);
platform::gdi::PaletteRef CreateGradientPalette(const std::vector<TColor>& list);
inline constexpr uint32_t kGradientClip = 0x0001;
inline constexpr uint32_t kGradientOffscreen = 0x0004;
inline constexpr uint32_t kGradientPalette = 0x1000;
void GradientFill(TCanvas* canvas, const TRect& rect, TQmxGradientStyle style,
                  uint32_t clip_offset, uint32_t flags, const platform::gdi::PaletteRef& palette,
                  const std::vector<TColor>& list);
TRect AlignRect(TQmxAlignment alignment, const TRect& item, const TRect& area);
// True when something was painted.
bool PaintFill(TQmxFillObject* fill, TCanvas* canvas, const TRect& rect, TColor background);

}  // namespace brindle
