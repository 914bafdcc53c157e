/*
 * Turns one bitmap of side-by-side glyphs into an image per button state and draws it with a
 * caption. Draw asks GetStateImage for a slot, which builds the image on first use and stores it
 * in a strip that glyphs of equal size share through a process-wide cache. A change to the bitmap,
 * count or style gives the slots back, so the next Draw builds them anew. A strip is freed once
 * none of its slots is in use, and the cache goes with a dying glyph that leaves it empty.
 */
#include "desktop/controls/glyph.h"

#include "desktop/controls/bitmap_draw.h"
#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;

namespace {

std::unique_ptr<TQmxGlyphCache>& CacheRef() {
  static std::unique_ptr<TQmxGlyphCache> cache;
  return cache;
}

TQmxGlyphCache* EnsureGlyphCache() {
  if (!CacheRef()) CacheRef() = std::make_unique<TQmxGlyphCache>();
  return CacheRef().get();
}

}  // namespace

// Null before the first glyph exists and after the cache was dropped, so callers have to check.
TQmxGlyphCache* GlyphCache() { return CacheRef().get(); }

// ---- TQmxGlyphList ----

const ClassInfo& TQmxGlyphList::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxGlyphList>("TQmxGlyphList").Build();
  return info;
}

TQmxGlyphList::TQmxGlyphList(int32_t width, int32_t height) : TQmxImageListItem(nullptr) {
  SetSize(0, width);
  SetSize(1, height);
  ClearImages();
}

int TQmxGlyphList::AllocateSlot() {
  // Released slots are reused before the strip grows. An index in slots_ is also the image's index
  // in the strip.
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = true;
      return static_cast<int>(i);
    }
  }
  const int index = AddEmpty();
  slots_.resize(static_cast<size_t>(index) + 1, false);
  slots_[static_cast<size_t>(index)] = true;
  return index;
}

int TQmxGlyphList::AddGlyph(TBitmap* image, TColor transparent) {
  const int index = AllocateSlot();
  ReplaceMasked(index, image, transparent);
  ++used_count_;
  return index;
}

void TQmxGlyphList::ReleaseGlyph(int index) {
  // A repeated release is ignored; counting it twice would let ReleaseStrip free a strip that
  // others still use.
  if (index < 0 || static_cast<size_t>(index) >= slots_.size() || !slots_[index]) return;
  slots_[static_cast<size_t>(index)] = false;
  --used_count_;
}

// ---- TQmxGlyphCache ----

TQmxGlyphCache::~TQmxGlyphCache() = default;

TQmxGlyphList* TQmxGlyphCache::GetStrip(int32_t width, int32_t height) {
  for (const auto& strip : strips_)
    if (strip->Width() == width && strip->Height() == height) return strip.get();
  // The strips are held by pointer, so a strip handed out earlier stays where it is when the
  // vector grows.
  auto strip = std::make_unique<TQmxGlyphList>(width, height);
  strip->SetMasked(true);
  strips_.push_back(std::move(strip));
  return strips_.back().get();
}

void TQmxGlyphCache::ReleaseStrip(TQmxGlyphList* strip) {
  // Other glyphs may still hold slots here, so only an unused strip is erased; the caller's
  // pointer is then dead.
  if (strip == nullptr || strip->UsedCount() != 0) return;
  for (auto it = strips_.begin(); it != strips_.end(); ++it) {
    if (it->get() == strip) {
      strips_.erase(it);
      return;
    }
  }
}

// ---- TQmxGlyph ----

const ClassInfo& TQmxGlyph::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxGlyph>("TQmxGlyph").Build();
  return info;
}

TQmxGlyph::TQmxGlyph() : bitmap_(std::make_unique<TBitmap>()) {
  for (int& slot : slots_) slot = -1;
  bitmap_->OnChange = [this](TObject* sender) { BitmapChanged(sender); };
  EnsureGlyphCache();
}

TQmxGlyph::~TQmxGlyph() {
  bitmap_->OnChange = nullptr;
  bitmap_.reset();
  // The slots must go back before the check below, or this glyph's own strip would still be in the
  // cache.
  Invalidate();
  if (GlyphCache() != nullptr && GlyphCache()->IsEmpty()) CacheRef().reset();
}

void TQmxGlyph::SetBitmap(TBitmap* bitmap) {
  Invalidate();
  bitmap_->Assign(bitmap);
  if (bitmap != nullptr && bitmap->Height() > 0) {
    transparent_color_ = bitmap->TransparentColor();
    if (bitmap->Width() % bitmap->Height() == 0) {
      // A 64 by 16 bitmap holds 4 glyphs; six or more squares in a row count as one wide glyph. A
      // width that is no multiple of the height leaves the count as it was.
      const int n = bitmap->Width() / bitmap->Height();
      num_glyphs_ = static_cast<uint8_t>(n < 6 ? n : 1);
    }
  }
}

void TQmxGlyph::SetNumGlyphs(uint8_t n) {
  // Zero is refused because GetStateImage divides the width by the count.
  if (n == num_glyphs_ || n == 0) return;
  Invalidate();
  num_glyphs_ = n;
}

void TQmxGlyph::SetStyle(uint8_t s) {
  if (s == style_) return;
  Invalidate();
  style_ = s;
}

void TQmxGlyph::Invalidate() {
  for (int& slot : slots_) {
    // All slots are released first, since ReleaseStrip frees only a strip whose count is zero.
    if (slot != -1 && strip_ != nullptr) strip_->ReleaseGlyph(slot);
    slot = -1;
  }
  if (GlyphCache() != nullptr) GlyphCache()->ReleaseStrip(strip_);
  strip_ = nullptr;
}

void TQmxGlyph::BitmapChanged(TObject* sender) {
  if (sender != bitmap_.get()) return;
  transparent_color_ = bitmap_->TransparentColor();
  Invalidate();
  if (OnChange) OnChange(this);
}

int TQmxGlyph::GetStateImage(int state) {
  if (state < 0 || state >= kGlyphStates) return -1;
  int index;
  // Both disabled states share slot 1. A state without a glyph of its own falls back to slot 0 or,
  // in style 1, to 4 for an open menu and 2 otherwise.
  if (state == gsDisabled || state == gsDisabledDown)
    index = 1;
  else if (state < num_glyphs_)
    index = state;
  else
    index = style_ == 1 ? (state == gsMenuOpen ? 4 : 2) : 0;
  if (slots_[index] != -1) return slots_[index];
  if (bitmap_->Empty()) return -1;
  const int32_t w = bitmap_->Width() / num_glyphs_, h = bitmap_->Height();
  if (w <= 0) return -1;
  // The cache may have been dropped with another glyph while this one held no strip, so it is
  // created again if needed.
  if (strip_ == nullptr) strip_ = EnsureGlyphCache()->GetStrip(w, h);

  TBitmap image;
  image.SetPixelFormat(platform::forms::pf24bit);
  image.SetSize(w, h);
  TBitmap first;
  first.SetPixelFormat(platform::forms::pf24bit);
  first.SetSize(w, h);
  first.Canvas()->CopyRect(TRect{0, 0, w, h}, bitmap_->Canvas(), TRect{0, 0, w, h});
  // Images the bitmap lacks are made from its first glyph: embossed for slot 1, a plain copy for
  // higher slots. Style 1 replaces slot 0 by a four-tone version even though the bitmap has it.
  if (index >= num_glyphs_ || (style_ == 1 && index == 0)) {
    if (index == 0)
      MakeFourToneGlyph(&image, &first);
    else if (index == 1)
      MakeEmbossedGlyph(&image, &first, 0, 0);
    else
      image.Assign(&first);
  } else {
    image.Canvas()->CopyRect(TRect{0, 0, w, h}, bitmap_->Canvas(),
                             TRect{index * w, 0, (index + 1) * w, h});
  }
  slots_[index] = strip_->AddGlyph(&image, transparent_color_);
  return slots_[index];
}

void TQmxGlyph::Draw(TCanvas* canvas, std::string_view text, TQmxFxCaption* caption,
                     TQmxGlyphTextLayout* layout, bool word_wrap, bool show_accel,
                     uint16_t flags, uint32_t format, int state, const TRect& rect,
                     TQmxLayoutResult* result) {
  // This call also sets strip_, so the strip may be used only after a result other than -1. With
  // -1 just the text is drawn.
  const int image = GetStateImage(state);
  if (image != -1) {
    TRect source = strip_->ImageRect(image);
    DrawGlyphAndText(canvas, text, caption, rect, strip_->Strip()->Canvas(), &source,
                     strip_->MaskStrip()->Canvas(), transparent_color_, layout, word_wrap,
                     show_accel, true, flags, format, result);
  } else {
    TRect none{};
    DrawGlyphAndText(canvas, text, caption, rect, nullptr, &none, nullptr,
                     platform::forms::clNone, layout, word_wrap, show_accel, true, flags, format,
                     result);
  }
}

}  // namespace brindle
