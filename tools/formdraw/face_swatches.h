// Swatches of the control library's faces for formdraw's gallery: captions with a glyph
// (the glyph-and-text layout), glyphs in their states, and processed backgrounds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/controls/bitmap_effects.h"
#include "desktop/controls/captions.h"
#include "desktop/controls/face_controller.h"
#include "desktop/controls/glyph.h"
#include "desktop/controls/image_list.h"
#include "tools/formdraw/swatches.h"

namespace formdraw {

// DrawGlyphAndText of Caption and Glyph over the client rectangle.
class TCaptionSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TCaptionSwatch, TSwatch)
  explicit TCaptionSwatch(pf::TComponent* owner);
  ~TCaptionSwatch() override;
  brindle::TQmxFxCaption* FontFX() const { return fx_.get(); }
  void SetFontFX(brindle::TQmxFxCaption* c) { fx_->Assign(c); }
  brindle::TQmxButtonLayout* Layout() const { return layout_.get(); }
  void SetLayout(brindle::TQmxButtonLayout* l) { layout_->Assign(l); }
  pf::TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(pf::TBitmap* b) { glyph_->Assign(b); }
  bool WordWrap = false;
  bool ShowAccel = true;
  bool TransparentGlyph = true;
  uint16_t Flags = brindle::kCaptionEnabled;
  uint32_t Format = 0;
  // What the last paint laid out.
  brindle::TQmxLayoutResult Result;
  pf::TRect Refresh;

 protected:
  void PaintSwatch() override;

 private:
  std::unique_ptr<brindle::TQmxFxCaption> fx_;
  std::unique_ptr<brindle::TQmxButtonLayout> layout_;
  std::unique_ptr<pf::TBitmap> glyph_;
};

// TQmxGlyph::Draw of Glyph in State over the client rectangle.
class TGlyphSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TGlyphSwatch, TSwatch)
  explicit TGlyphSwatch(pf::TComponent* owner);
  ~TGlyphSwatch() override;
  pf::TBitmap* Glyph() const { return glyph_->Bitmap(); }
  void SetGlyph(pf::TBitmap* b) { glyph_->SetBitmap(b); }
  uint8_t NumGlyphs() const { return glyph_->NumGlyphs(); }
  void SetNumGlyphs(uint8_t n) { glyph_->SetNumGlyphs(n); }
  uint8_t GlyphStyle() const { return glyph_->Style(); }
  void SetGlyphStyle(uint8_t s) { glyph_->SetStyle(s); }
  brindle::TQmxFxCaption* FontFX() const { return fx_.get(); }
  void SetFontFX(brindle::TQmxFxCaption* c) { fx_->Assign(c); }
  brindle::TQmxButtonLayout* Layout() const { return layout_.get(); }
  void SetLayout(brindle::TQmxButtonLayout* l) { layout_->Assign(l); }
  uint8_t State = 0;
  int StateImage() { return glyph_->GetStateImage(State); }

 protected:
  void PaintSwatch() override;

 private:
  std::unique_ptr<brindle::TQmxGlyph> glyph_;
  std::unique_ptr<brindle::TQmxFxCaption> fx_;
  std::unique_ptr<brindle::TQmxButtonLayout> layout_;
};

// A fixed 24-bit picture two pixels larger than the client (colour bars, a black
// diagonal) through ApplyBitmapEffects of BackFX, copied to (0, 0).
class TEffectSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TEffectSwatch, TSwatch)
  explicit TEffectSwatch(pf::TComponent* owner);
  ~TEffectSwatch() override;
  brindle::TQmxBitmapEffectObject* BackFX() const { return fx_.get(); }
  void SetBackFX(brindle::TQmxBitmapEffectObject* f) { fx_->Assign(f); }

 protected:
  void PaintSwatch() override;

 private:
  std::unique_ptr<brindle::TQmxBitmapEffectObject> fx_;
};

enum TImageListCall { icDraw, icRect, icExt };
KVX_FORMS_ENUM(TImageListCall, icDraw, icRect, icExt)

// Image ImageIndex of item ListIndex of ImageList: Draw at (2, 2), or DrawInRect or
// DrawExt into the client rectangle shrunk by 2. An image-list item first takes
// DrawingStyle, BkColor, BlendColor and ImageType.
class TImageListSwatch : public TSwatch {
 public:
  KVX_FORMS_CLASS(TImageListSwatch, TSwatch)
  using TSwatch::TSwatch;
  brindle::TQmxCustomImageList* ImageList = nullptr;
  int32_t ListIndex = 0;
  int32_t ImageIndex = 0;
  TImageListCall Call = icDraw;
  uint16_t Flags = 0;
  int32_t A = 0;
  int32_t B = 0;
  uint8_t DrawingStyle = 2;
  pf::TColor BkColor = pf::clNone;
  pf::TColor BlendColor = pf::clNone;
  uint8_t ImageType = 0;

 protected:
  void PaintSwatch() override;
  void Notification(pf::TComponent* component, pf::TOperation operation) override;
};

// A control whose condition comes from its Booleans, faced by FaceController: filled with
// the state's colour, the state's fill and bevel when set, and Caption at (4, 4) in the
// state's font and 3D caption.
class TFaceStateSwatch : public TSwatch,
                           public brindle::IQmxFaceClient,
                           public brindle::IQmxEditState {
 public:
  KVX_FORMS_CLASS(TFaceStateSwatch, TSwatch)
  using TSwatch::TSwatch;
  brindle::TQmxFaceController* FaceController = nullptr;
  bool Focused = false, MouseAbove = false, Modified = false, ReadOnly = false,
       WrongData = false;

  bool IsFocused() override { return Focused; }
  bool IsMouseAbove() override { return MouseAbove; }
  bool IsTransparent() override { return false; }
  bool GetCtlXP() override { return false; }
  bool GetSettingsCtlXP() override { return false; }
  bool GetCtl3D() override { return true; }
  bool IsEnabled() override { return Enabled(); }
  pf::TColor GetColor() override { return Color(); }
  bool GetModified() override { return Modified; }
  bool GetReadOnly() override { return ReadOnly; }
  bool GetExtraState() override { return WrongData; }

 protected:
  void PaintSwatch() override;
  void Notification(pf::TComponent* component, pf::TOperation operation) override;
};

// Registers the swatches above.
void RegisterFaceSwatches();

// A JSON string of UTF-8 text, and a rectangle as [left, top, right, bottom].
std::string Json(std::string_view s);
std::string JsonRect(const pf::TRect& r);

// One JSON line (without line end) describing a component the form owns: name, class, a
// control's rectangle in the form's client coordinates, and what swatches laid out.
std::string DescribeComponent(pf::TComponent* component, pf::TComponent* form);

}  // namespace formdraw
