#include "tools/formdraw/swatches.h"

#include "desktop/controls/application.h"
#include "desktop/controls/bitmap_draw.h"
#include "desktop/controls/draw_utils.h"
#include "desktop/controls/face_controller.h"
#include "desktop/controls/image_list.h"
#include "desktop/controls/ini_ctrl.h"
#include "desktop/controls/wnd_proc_component.h"
#include "platform/forms/class_builder.h"
#include "tools/formdraw/face_specimens.h"

namespace formdraw {

using pf::ClassBuilder;
using pf::ClassInfo;

const ClassInfo& TSpecimen::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TSpecimen>("TSpecimen").Build();
  return info;
}

void TSpecimen::Paint() {
  Canvas()->Brush()->SetStyle(pf::bsSolid);
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
  PaintSpecimen();
}

const ClassInfo& TBevelSpecimen::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TBevelSpecimen>("TBevelSpecimen")
          .Property("Bevel", &TBevelSpecimen::Bevel, &TBevelSpecimen::SetBevel)
          .Property("Transparent", &TBevelSpecimen::Transparent)
          .Default(false)
          .Build();
  return info;
}

TBevelSpecimen::TBevelSpecimen(pf::TComponent* owner)
    : TSpecimen(owner), bevel_(new brindle::TQmxBevel()) {
  bevel_->OnChange = [this](pf::TObject*) { Invalidate(); };
}

TBevelSpecimen::~TBevelSpecimen() { delete bevel_; }

void TBevelSpecimen::PaintSpecimen() { bevel_->PaintBevel(Canvas(), ClientRect(), Transparent); }

const ClassInfo& TBorderSpecimen::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TBorderSpecimen>("TBorderSpecimen")
                                     .Property("BorderStyle", &TBorderSpecimen::BorderStyle)
                                     .Default(brindle::lsSingleLowered)
                                     .Build();
  return info;
}

void TBorderSpecimen::PaintSpecimen() {
  pf::TRect r = ClientRect();
  brindle::DrawBorderStyle(Canvas(), &r, BorderStyle, 0);
}

const ClassInfo& TArrowSpecimen::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TArrowSpecimen>("TArrowSpecimen")
                                     .Property("ArrowSize", &TArrowSpecimen::ArrowSize)
                                     .Default(4)
                                     .Property("Down", &TArrowSpecimen::Down)
                                     .Default(true)
                                     .Property("ArrowEnabled", &TArrowSpecimen::ArrowEnabled)
                                     .Default(true)
                                     .Property("ArrowColor", &TArrowSpecimen::ArrowColor)
                                     .As(pf::ColorTypeInfo())
                                     .Default(pf::clBlack)
                                     .Build();
  return info;
}

void TArrowSpecimen::PaintSpecimen() {
  brindle::DrawArrowGlyph(Canvas(), 2, 2, ArrowSize, ArrowColor, Down, ArrowEnabled);
}

const ClassInfo& TFillSpecimen::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TFillSpecimen>("TFillSpecimen")
          .Property("Fill", &TFillSpecimen::Fill, &TFillSpecimen::SetFill)
          .Property("Background", &TFillSpecimen::Background)
          .As(pf::ColorTypeInfo())
          .Default(pf::clWhite)
          .Build();
  return info;
}

TFillSpecimen::TFillSpecimen(pf::TComponent* owner)
    : TSpecimen(owner), fill_(new brindle::TQmxFillObject()) {
  fill_->OnChange = [this](pf::TObject*) { Invalidate(); };
}

TFillSpecimen::~TFillSpecimen() { delete fill_; }

void TFillSpecimen::PaintSpecimen() {
  brindle::PaintFill(fill_, Canvas(), ClientRect(), Background);
}

const ClassInfo& TImageSpecimen::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TImageSpecimen>("TImageSpecimen")
          .Property("Bitmap", &TImageSpecimen::Bitmap, &TImageSpecimen::SetBitmap)
          .Property("Flags", &TImageSpecimen::Flags)
          .Default(0)
          .Property("KeyColor", &TImageSpecimen::KeyColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clNone)
          .Property("Variant", &TImageSpecimen::Variant)
          .Default(ivPlain)
          .Build();
  return info;
}

TImageSpecimen::TImageSpecimen(pf::TComponent* owner)
    : TSpecimen(owner), bitmap_(new pf::TBitmap()) {}

TImageSpecimen::~TImageSpecimen() { delete bitmap_; }

void TImageSpecimen::PaintSpecimen() {
  if (bitmap_->Empty()) return;
  const pf::TRect r = ClientRect();
  switch (Variant) {
    case ivPlain:
      brindle::DrawBitmap(Canvas(), r, bitmap_, nullptr, KeyColor, Flags);
      break;
    case ivEmbossed: {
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
      brindle::DrawImage(Canvas(), r, image.Canvas(), {0, 0, image.Width(), image.Height()},
                         static_cast<uint16_t>(Flags | brindle::kDrawMask), KeyColor, nullptr,
                         mask.Canvas(), nullptr);
      break;
    }
  }
}

const ClassInfo& TTextSpecimen::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TTextSpecimen>("TTextSpecimen").Build();
  return info;
}

void TTextSpecimen::PaintSpecimen() {
  Canvas()->Brush()->SetStyle(pf::bsClear);
  Canvas()->Font()->Assign(Font());
  Canvas()->TextOut(2, 2, Caption());
}

void RegisterFormdrawClasses() {
  pf::RegisterControlClasses();
  // The library's lists and face controller, which gallery forms name.
  brindle::RegisterContainerClasses();
  brindle::RegisterFaceClasses();
  RegisterFaceSpecimens();
  pf::RegisterClasses({&brindle::TQmxTimerPool::StaticClass(), &brindle::TQmxIniCtrl::StaticClass(),
                       &brindle::TQmxXPThemeManager::StaticClass(),
                       &TBevelSpecimen::StaticClass(), &TBorderSpecimen::StaticClass(),
                       &TArrowSpecimen::StaticClass(), &TFillSpecimen::StaticClass(),
                       &TImageSpecimen::StaticClass(), &TTextSpecimen::StaticClass()});
}

}  // namespace formdraw
