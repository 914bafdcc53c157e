// The specimen controls of formdraw's gallery: graphic controls that fill their client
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

class TSpecimen : public pf::TGraphicControl {
 public:
  KVX_FORMS_CLASS(TSpecimen, pf::TGraphicControl)
  explicit TSpecimen(pf::TComponent* owner) : TGraphicControl(owner) {}

 protected:
  void Paint() override;
  virtual void PaintSpecimen() {}
};

// PaintBevel of Bevel.
class TBevelSpecimen : public TSpecimen {
 public:
  KVX_FORMS_CLASS(TBevelSpecimen, TSpecimen)
  explicit TBevelSpecimen(pf::TComponent* owner);
  ~TBevelSpecimen() override;
  brindle::TQmxBevel* Bevel() const { return bevel_; }
  void SetBevel(brindle::TQmxBevel* b) { bevel_->Assign(b); }
  bool Transparent = false;

 protected:
  void PaintSpecimen() override;

 private:
  brindle::TQmxBevel* bevel_;
};

// DrawBorderStyle with no extra flags.
class TBorderSpecimen : public TSpecimen {
 public:
  KVX_FORMS_CLASS(TBorderSpecimen, TSpecimen)
  using TSpecimen::TSpecimen;
  brindle::TQmxBorderStyle BorderStyle = brindle::lsSingleLowered;

 protected:
  void PaintSpecimen() override;
};

// DrawArrowGlyph at (2, 2).
class TArrowSpecimen : public TSpecimen {
 public:
  KVX_FORMS_CLASS(TArrowSpecimen, TSpecimen)
  using TSpecimen::TSpecimen;
  int32_t ArrowSize = 4;
  bool Down = true;
  bool ArrowEnabled = true;
  pf::TColor ArrowColor = pf::clBlack;

 protected:
  void PaintSpecimen() override;
};

// PaintFill of Fill on Background.
class TFillSpecimen : public TSpecimen {
 public:
  KVX_FORMS_CLASS(TFillSpecimen, TSpecimen)
  explicit TFillSpecimen(pf::TComponent* owner);
  ~TFillSpecimen() override;
  brindle::TQmxFillObject* Fill() const { return fill_; }
  void SetFill(brindle::TQmxFillObject* f) { fill_->Assign(f); }
  pf::TColor Background = pf::clWhite;

 protected:
  void PaintSpecimen() override;

 private:
  brindle::TQmxFillObject* fill_;
};

enum TImageVariant { ivPlain, ivEmbossed, ivFourTone, ivMasked };
KVX_FORMS_ENUM(TImageVariant, ivPlain, ivEmbossed, ivFourTone, ivMasked)

// DrawBitmap of Bitmap or of a variant derived from it.
class TImageSpecimen : public TSpecimen {
 public:
  KVX_FORMS_CLASS(TImageSpecimen, TSpecimen)
  explicit TImageSpecimen(pf::TComponent* owner);
  ~TImageSpecimen() override;
  pf::TBitmap* Bitmap() const { return bitmap_; }
  void SetBitmap(pf::TBitmap* b) { bitmap_->Assign(b); }
  uint16_t Flags = 0;
  pf::TColor KeyColor = pf::clNone;
  TImageVariant Variant = ivPlain;

 protected:
  void PaintSpecimen() override;

 private:
  pf::TBitmap* bitmap_;
};

// A transparent TextOut of Caption at (2, 2) in Font.
class TTextSpecimen : public TSpecimen {
 public:
  KVX_FORMS_CLASS(TTextSpecimen, TSpecimen)
  using TSpecimen::TSpecimen;

 protected:
  void PaintSpecimen() override;
};

// Registers the framework's, the library's and the specimens' classes.
void RegisterFormdrawClasses();

}  // namespace formdraw
