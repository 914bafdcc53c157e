// Processed backgrounds: the pixel routines on 24-bit bitmaps (grey, flips, inversion,
// brightness, alpha blend), the blend overlay (TQmxAlphaObject: a fill whose list bitmap
// may come from an image list, and its strength) and the effect description a control
// publishes as BackFX (TQmxBitmapEffectObject), applied by ApplyBitmapEffects.
//
// The working bitmaps are two pixels wider and higher than the area they show, so the
// flips take row Bottom-2 and column Right-2 of their rectangle as the last ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/controls/custom_component.h"
#include "desktop/controls/fill.h"
#include "desktop/controls/object.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/graphics.h"

namespace brindle {

using platform::forms::TBitmap;
using platform::forms::TPoint;
using platform::forms::TRect;

class TQmxCustomImageList;

class EQmxWrongPixelFormat : public platform::forms::Exception {
  using Exception::Exception;
};

// True for a 24-bit bitmap; otherwise throws EQmxWrongPixelFormat
// "Wrong PixelFormat in <name> bitmap!".
bool CheckPixelFormat(TBitmap* bitmap, const std::string& name);

// Each routine reads the rectangle of source (24-bit) and writes the destination (24-bit)
// from point on; source and destination may be one bitmap. Rectangles must lie inside.
void GrayScaleBitmap(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point);
// Upside down, row Bottom-2 being the last.
void FlipBitmapRows(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point);
// Left to right, column Right-2 being the last.
void FlipBitmapColumns(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point);
void InvertBitmap(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point);
// Every byte plus delta, kept to 0 .. 255.
void BrightenBitmap(TBitmap* source, const TRect& rect, TBitmap* dest, int32_t delta,
                    TPoint point);
// dest = strength * first + (1 - strength) * second, per byte, through a table of the
// differences times strength rounded half to even. Checks the three formats first.
void AlphaBlendBitmaps(TBitmap* first, TBitmap* second, const TRect& first_rect,
                       TPoint second_point, TBitmap* dest, float strength, TPoint dest_point);

// The blend overlay: a fill painted over the background with Strength as the background's
// weight.
class TQmxAlphaObject : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxAlphaObject, TQmxObject)
  TQmxAlphaObject();
  ~TQmxAlphaObject() override;

  // Null once the list is freed: its change link, which the list clears as it goes,
  // stands for the free notification that an object which is no component cannot get.
  TQmxCustomImageList* ImageList() const;
  void SetImageList(TQmxCustomImageList* list);
  // index 0 ImageIndex, 1 ListIndex; stored even when equal, and the list bitmap fetched.
  int32_t Index(int which) const { return indexes_[which]; }
  void SetIndex(int which, int32_t value);
  float Strength() const { return strength_; }
  void SetStrength(float s);
  TQmxFillObject* FillObject() const { return fill_.get(); }
  void SetFillObject(TQmxFillObject* fill) { fill_->Assign(fill); }

  // Active when the fill has a style and the strength is not exactly 1.
  bool Active() const;
  // Copies the image into the fill's ListBitmap, or empties it; then reports the change.
  void UpdateListBitmap();

  void Assign(const TPersistent* source) override;
  void DefineProperties(platform::forms::TFiler& filer) override;
  std::string GetDisplayText() const override;

 private:
  TQmxCustomImageList* image_list_ = nullptr;
  int32_t indexes_[2] = {0, 0};
  float strength_ = 0.6f;
  std::unique_ptr<TQmxChangeLink> change_link_;
  std::unique_ptr<TQmxFillObject> fill_;
};

// TQmxBrightness: -255 .. 255.
using TQmxBrightness = int16_t;

class TQmxBitmapEffectObject : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxBitmapEffectObject, TQmxObject)
  TQmxBitmapEffectObject();
  ~TQmxBitmapEffectObject() override;

  enum Flag { kFlipVertical, kFlipHorizontal, kGrayScale, kInvert, kBuffered };
  bool GetFlag(int which) const { return flags_[which]; }
  void SetFlag(int which, bool on);
  TQmxBrightness Brightness() const { return brightness_; }
  void SetBrightness(TQmxBrightness b);
  TQmxAlphaObject* AlphaBlend() const { return alpha_.get(); }
  void SetAlphaBlend(TQmxAlphaObject* alpha) { alpha_->Assign(alpha); }

  TBitmap* Buffer() const { return buffer_.get(); }
  bool BufferValid = false;
  bool Active() const;

  // Every change of the object or its alpha object invalidates the buffer.
  void ChangeNotify(TObject* sender) override;
  void Assign(const TPersistent* source) override;
  std::string GetDisplayText() const override;

 private:
  bool flags_[5] = {false, false, false, false, false};
  TQmxBrightness brightness_ = 0;
  std::unique_ptr<TQmxAlphaObject> alpha_;
  std::unique_ptr<TBitmap> buffer_;
};

// Copies source_rect of source into dest at (0, 0) (stretched to dest's size), applies
// the effects to work_rect of dest and blends the fill; a buffered object keeps the
// result and draws it again until something changes. dest becomes 24-bit and work_rect
// is kept inside it.
void ApplyBitmapEffects(TQmxBitmapEffectObject* effects, TBitmap* source, const TRect& source_rect,
                        const TRect& work_rect, TBitmap* dest);

}  // namespace brindle
