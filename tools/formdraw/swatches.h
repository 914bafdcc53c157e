// The swatch controls of formdraw's gallery: graphic controls that fill their client
// rectangle with Color and then draw one thing with the control library's routines.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/controls/bevel.h"
#include "desktop/controls/fill.h"
#include "desktop/controls/graphics_types.h"
#include "platform/forms/controls.h"

namespace formdraw {

namespace pf = platform::forms;

class TSwatch : public pf::TGraphicControl {
 public:
  KVX_FORMS_CLASS(TSwatch, pf::TGraphicControl)
  explicit TSwatch(pf::TComponent* owner) : TGraphicControl(owner) {}

 protected:
  void Paint() override;
  virtual void PaintSwatch() {}
};

// PaintBevel of Bevel.
class TBevelSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TBevelSwatch, TSwatch)
  explicit TBevelSwatch(pf::TComponent* owner);
  ~TBevelSwatch() override;
  brindle::TQmxBevel* Bevel() const { return bevel_; }
  void SetBevel(brindle::TQmxBevel* b) { bevel_->Assign(b); }
  bool Transparent = false;

 protected:
  void PaintSwatch() override;

 private:
  brindle::TQmxBevel* bevel_;
};

// DrawBorderStyle with no extra flags.
class TBorderSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TBorderSwatch, TSwatch)
  using TSwatch::TSwatch;
  brindle::TQmxBorderStyle BorderStyle = brindle::lsSingleLowered;

 protected:
  void PaintSwatch() override;
};

// DrawArrowGlyph at (2, 2).
class TArrowSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TArrowSwatch, TSwatch)
  using TSwatch::TSwatch;
  int32_t ArrowSize = 4;
  bool Down = true;
  bool ArrowEnabled = true;
  pf::TColor ArrowColor = pf::clBlack;

 protected:
  void PaintSwatch() override;
};

// PaintFill of Fill on Background.
class TFillSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TFillSwatch, TSwatch)
  explicit TFillSwatch(pf::TComponent* owner);
  ~TFillSwatch() override;
  brindle::TQmxFillObject* Fill() const { return fill_; }
  void SetFill(brindle::TQmxFillObject* f) { fill_->Assign(f); }
  pf::TColor Background = pf::clWhite;

 protected:
  void PaintSwatch() override;

 private:
  brindle::TQmxFillObject* fill_;
};

enum TImageVariant { ivPlain, ivEmbossed, ivFourTone, ivMasked };
KVX_FORMS_ENUM(TImageVariant, ivPlain, ivEmbossed, ivFourTone, ivMasked)

// DrawBitmap of Bitmap or of a variant derived from it.
class TImageSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TImageSwatch, TSwatch)
  explicit TImageSwatch(pf::TComponent* owner);
  ~TImageSwatch() override;
  pf::TBitmap* Bitmap() const { return bitmap_; }
  void SetBitmap(pf::TBitmap* b) { bitmap_->Assign(b); }
  uint16_t Flags = 0;
  pf::TColor KeyColor = pf::clNone;
  TImageVariant Variant = ivPlain;

 protected:
  void PaintSwatch() override;

 private:
  pf::TBitmap* bitmap_;
};

// A transparent TextOut of Caption at (2, 2) in Font.
class TTextSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TTextSwatch, TSwatch)
  using TSwatch::TSwatch;

 protected:
  void PaintSwatch() override;
};

// Registers the framework's, the library's and the swatches' classes.
void RegisterFormdrawClasses();

}  // namespace formdraw
