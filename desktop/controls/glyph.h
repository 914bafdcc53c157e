// Button glyphs: a bitmap of up to five images side by side for a button's states, whose
// image for each state is derived on demand (cut from the strip, or made from the first
// image) and kept, with its mask, in a process-wide cache of masked strips shared by all
// glyphs of one size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/controls/captions.h"
#include "desktop/controls/image_list.h"
#include "platform/forms/event.h"

namespace brindle {

// The state of the library's painted buttons; the values are the glyph's state indexes
// (5 and 8 have no name).
enum TQmxButtonState : uint8_t {
  gsUp = 0,
  gsDisabled = 1,
  gsHot = 2,
  gsDown = 3,
  gsPushed = 4,
  gsMenuOpen = 6,
  gsDisabledDown = 7
};
inline constexpr int kGlyphStates = 9;

// One shared strip: a masked image-list item with slot bookkeeping.
class TQmxGlyphList : public TQmxImageListItem {
 public:
  KVX_FORMS_CLASS(TQmxGlyphList, TQmxImageListItem)
  // A masked strip of that size with no images.
  TQmxGlyphList(int32_t width, int32_t height);

  int UsedCount() const { return used_count_; }
  // The first free slot, or a new image appended to the strip.
  int AllocateSlot();
  // The image with its mask derived from the transparent colour, in a free slot.
  int AddGlyph(TBitmap* image, TColor transparent);
  // Frees the slot; the image stays for reuse.
  void ReleaseGlyph(int index);

 private:
  int used_count_ = 0;
  std::vector<bool> slots_;
};

// The strips, at most one per image size.
class TQmxGlyphCache {
 public:
  ~TQmxGlyphCache();
  TQmxGlyphList* GetStrip(int32_t width, int32_t height);
  // Frees the strip when none of its images is in use.
  void ReleaseStrip(TQmxGlyphList* strip);
  bool IsEmpty() const { return strips_.empty(); }
  int StripCount() const { return static_cast<int>(strips_.size()); }

 private:
  std::vector<std::unique_ptr<TQmxGlyphList>> strips_;
};

// The process-wide cache: null until the first glyph needs it, freed with the last glyph
// when it holds no strip.
TQmxGlyphCache* GlyphCache();

class TQmxGlyph : public TObject {
 public:
  KVX_FORMS_CLASS(TQmxGlyph, TObject)
  TQmxGlyph();
  ~TQmxGlyph() override;

  TBitmap* Bitmap() const { return bitmap_.get(); }
  // Copies the bitmap; a bitmap whose width is 1 to 5 times its height sets NumGlyphs, a
  // multiple of 6 or more sets 1, others keep it.
  void SetBitmap(TBitmap* bitmap);
  TColor TransparentColor() const { return transparent_color_; }
  uint8_t NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(uint8_t n);
  // 1: the normal state shows the four-tone image.
  uint8_t Style() const { return style_; }
  void SetStyle(uint8_t s);
  TQmxGlyphList* GlyphStrip() const { return strip_; }
  platform::forms::TNotifyEvent OnChange;

  // The image of a state (0 to 8) in GlyphStrip, made on first use; -1 without a bitmap.
  int GetStateImage(int state);
  // Releases the state images and the strip.
  void Invalidate();
  // The caption and the state's image (masked, when there is one) laid out in rect.
  void Draw(TCanvas* canvas, std::string_view text, TQmxFxCaption* caption,
            TQmxGlyphTextLayout* layout, bool word_wrap, bool show_accel, uint16_t flags,
            uint32_t format, int state, const TRect& rect, TQmxLayoutResult* result);

 private:
  void BitmapChanged(TObject* sender);

  std::unique_ptr<TBitmap> bitmap_;
  TColor transparent_color_ = platform::forms::clDefault;
  uint8_t num_glyphs_ = 1;
  uint8_t style_ = 0;
  int slots_[kGlyphStates];
  TQmxGlyphList* strip_ = nullptr;
};

}  // namespace brindle
