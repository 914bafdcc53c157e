/*
 * Draws samples of the control library's painting routines and publishes their settings as
 * properties, so that a form file can choose them. TSwatch::Paint lays down the background and
 * then calls the virtual PaintSwatch, where a derived class makes its one drawing from its current
 * fields. Bevel, Fill and Bitmap are objects the swatch owns: the constructor makes them, the
 * setters copy into them with Assign, and the destructor deletes them. RegisterFormdrawClasses has
 * to run before a form that names these classes is read.
 */
#include "tools/formdraw/swatches.h"

#include "desktop/controls/application.h"
#include "desktop/controls/bitmap_draw.h"
#include "desktop/controls/draw_utils.h"
#include "desktop/controls/face_controller.h"
#include "desktop/controls/image_list.h"
#include "desktop/controls/ini_ctrl.h"
#include "desktop/controls/wnd_proc_component.h"
#include "desktop/instruments/registration.h"
#include "desktop/plot/registration.h"
#include "platform/forms/class_builder.h"
#include "tools/formdraw/control_swatches.h"
#include "tools/formdraw/edit_swatches.h"
#include "tools/formdraw/face_swatches.h"

namespace formdraw {

using pf::ClassBuilder;
using pf::ClassInfo;

const ClassInfo& TSwatch::StaticClass() {
  // The static reference makes the builder run once, at the first call; later calls return the
  // same class record.
  static const ClassInfo& info = ClassBuilder<TSwatch>("TSwatch").Build();
  return info;
}

void TSwatch::Paint() {
  // The style is set as well as the colour because a brush left at bsClear, as TTextSwatch leaves
  // it, would fill nothing.
  Canvas()->Brush()->SetStyle(pf::bsSolid);
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
  PaintSwatch();
}

const ClassInfo& TBevelSwatch::StaticClass() {
  // Default and As apply to the Property named just before them, so the order of the chain
  // matters. A declared default has to equal the member's initial value in the header, or a form
  // that leaves the property out would load with a different value than the one declared.
  static const ClassInfo& info =
      ClassBuilder<TBevelSwatch>("TBevelSwatch")
          .Property("Bevel", &TBevelSwatch::Bevel, &TBevelSwatch::SetBevel)
          .Property("Transparent", &TBevelSwatch::Transparent)
          .Default(false)
          .Build();
  return info;
}

TBevelSwatch::TBevelSwatch(pf::TComponent* owner)
    : TSwatch(owner), bevel_(new brindle::TQmxBevel()) {
  // The bevel is changed in place, through SetBevel or the pointer Bevel() returns, so the swatch
  // learns of it from this callback. Capturing this is sound as long as the bevel stays owned here
  // and goes when the swatch does.
  bevel_->OnChange = [this](pf::TObject*) { Invalidate(); };
}

TBevelSwatch::~TBevelSwatch() { delete bevel_; }

void TBevelSwatch::PaintSwatch() { bevel_->PaintBevel(Canvas(), ClientRect(), Transparent); }

const ClassInfo& TBorderSwatch::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TBorderSwatch>("TBorderSwatch")
                                     .Property("BorderStyle", &TBorderSwatch::BorderStyle)
                                     .Default(brindle::lsSingleLowered)
                                     .Build();
  return info;
}

void TBorderSwatch::PaintSwatch() {
  // DrawBorderStyle takes the rectangle by pointer and may alter it, so it gets a local copy.
  pf::TRect r = ClientRect();
  brindle::DrawBorderStyle(Canvas(), &r, BorderStyle, 0);
}

const ClassInfo& TArrowSwatch::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TArrowSwatch>("TArrowSwatch")
                                     .Property("ArrowSize", &TArrowSwatch::ArrowSize)
                                     .Default(4)
                                     .Property("Down", &TArrowSwatch::Down)
                                     .Default(true)
                                     .Property("ArrowEnabled", &TArrowSwatch::ArrowEnabled)
                                     .Default(true)
                                     .Property("ArrowColor", &TArrowSwatch::ArrowColor)
                                     .As(pf::ColorTypeInfo())
                                     .Default(pf::clBlack)
                                     .Build();
  return info;
}

void TArrowSwatch::PaintSwatch() {
  // The control's size plays no part here: the arrow keeps its offset and ArrowSize even when the
  // client rectangle is smaller.
  brindle::DrawArrowGlyph(Canvas(), 2, 2, ArrowSize, ArrowColor, Down, ArrowEnabled);
}

const ClassInfo& TFillSwatch::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TFillSwatch>("TFillSwatch")
          .Property("Fill", &TFillSwatch::Fill, &TFillSwatch::SetFill)
          .Property("Background", &TFillSwatch::Background)
          .As(pf::ColorTypeInfo())
          .Default(pf::clWhite)
          .Build();
  return info;
}

TFillSwatch::TFillSwatch(pf::TComponent* owner)
    : TSwatch(owner), fill_(new brindle::TQmxFillObject()) {
  fill_->OnChange = [this](pf::TObject*) { Invalidate(); };
}

TFillSwatch::~TFillSwatch() { delete fill_; }

void TFillSwatch::PaintSwatch() {
  // Background goes to PaintFill as part of the fill; it is separate from Color, which Paint has
  // already spread underneath.
  brindle::PaintFill(fill_, Canvas(), ClientRect(), Background);
}

const ClassInfo& TImageSwatch::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TImageSwatch>("TImageSwatch")
          .Property("Bitmap", &TImageSwatch::Bitmap, &TImageSwatch::SetBitmap)
          .Property("Flags", &TImageSwatch::Flags)
          .Default(0)
          .Property("KeyColor", &TImageSwatch::KeyColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clNone)
          .Property("Variant", &TImageSwatch::Variant)
          .Default(ivPlain)
          .Build();
  return info;
}

TImageSwatch::TImageSwatch(pf::TComponent* owner)
    : TSwatch(owner), bitmap_(new pf::TBitmap()) {}

TImageSwatch::~TImageSwatch() { delete bitmap_; }

void TImageSwatch::PaintSwatch() {
  // Without an image there is nothing to derive a glyph or mask from, so just the background
  // shows.
  if (bitmap_->Empty()) return;
  const pf::TRect r = ClientRect();
  switch (Variant) {
    case ivPlain:
      brindle::DrawBitmap(Canvas(), r, bitmap_, nullptr, KeyColor, Flags);
      break;
    case ivEmbossed: {
      // The derived glyph is a local remade at every paint, so no cached copy can go stale when
      // Bitmap, Flags or Variant changes.
      pf::TBitmap glyph;
      brindle::MakeEmbossedGlyph(&glyph, bitmap_, 0, 0);
      brindle::DrawBitmap(Canvas(), r, &glyph, nullptr, KeyColor, Flags);
      break;
    }
    case ivFourTone: {
      pf::TBitmap glyph;
      brindle::MakeFourToneGlyph(&glyph, bitmap_);
      brindle::DrawBitmap(Canvas(), r, &glyph, nullptr, KeyColor, Flags);
      break;
    }
    case ivMasked: {
      pf::TBitmap mask, image;
      brindle::SplitTransparentBitmap(bitmap_, &mask, &image, KeyColor);
      // The source rectangle is the whole split image, {0, 0, 16, 16} for a 16 by 16 bitmap.
      // kDrawMask is added to whatever Flags holds, since this variant passes a mask canvas; the
      // cast is there because | on uint16_t values gives an int.
      brindle::DrawImage(Canvas(), r, image.Canvas(), {0, 0, image.Width(), image.Height()},
                         static_cast<uint16_t>(Flags | brindle::kDrawMask), KeyColor, nullptr,
                         mask.Canvas(), nullptr);
      break;
    }
  }
}

const ClassInfo& TTextSwatch::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TTextSwatch>("TTextSwatch").Build();
  return info;
}

void TTextSwatch::PaintSwatch() {
  // A clear brush keeps TextOut from painting a box behind the letters, so the Color fill shows
  // through.
  Canvas()->Brush()->SetStyle(pf::bsClear);
  Canvas()->Font()->Assign(Font());
  Canvas()->TextOut(2, 2, Caption());
}

void RegisterFormdrawClasses() {
  pf::RegisterControlClasses();
  // The library's lists and face controller, which gallery forms name.
  brindle::RegisterContainerClasses();
  brindle::RegisterFaceClasses();
  RegisterFaceSwatches();
  RegisterControlSpecimens();
  RegisterEditSpecimens();
  // Instruments.
  brindle::RegisterInstrumentClasses();
  brindle::RegisterPlotClasses();
  // A new swatch class in this file must be added to this list, or a form naming it cannot be
  // read. TSwatch is not listed here, since it draws nothing beyond the background.
  pf::RegisterClasses({&brindle::TQmxTimerPool::StaticClass(), &brindle::TQmxIniCtrl::StaticClass(),
                       &brindle::TQmxXPThemeManager::StaticClass(),
                       &TBevelSwatch::StaticClass(), &TBorderSwatch::StaticClass(),
                       &TArrowSwatch::StaticClass(), &TFillSwatch::StaticClass(),
                       &TImageSwatch::StaticClass(), &TTextSwatch::StaticClass()});
}

}  // namespace formdraw
