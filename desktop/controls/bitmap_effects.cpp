/*
 * Pixel effects on 24-bit bitmaps and the two published objects that describe them.
 * ApplyBitmapEffects ties them together: it copies the source into the destination, runs the
 * routines there in place in a fixed order, blends a painted fill over the result and, for a
 * buffered object, keeps a copy. Changes travel upwards: an image list or a fill tells
 * TQmxAlphaObject, which tells TQmxBitmapEffectObject, whose ChangeNotify clears BufferValid so
 * that the next call computes again. The routines step three bytes per pixel, and only the blend
 * checks the formats itself.
 */
#include "desktop/controls/bitmap_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "desktop/controls/image_list.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"
#include "platform/forms/filer.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {

// Rounds to the nearest integer, halves to even.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Runs op(source byte pointer, dest byte pointer, bytes) over each row of rect; rows are
// copied first so that source and destination may be one bitmap.
template <class Op>
void ForRows(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point, Op op) {
  const int32_t width = rect.right - rect.left;
  if (width <= 0) return;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* from = source->ScanLine(y);
    uint8_t* to = dest->ScanLine(point.y + (y - rect.top));
    // A row without a scan line on either side is skipped; the remaining rows are still processed.
    if (from == nullptr || to == nullptr) continue;
    std::memcpy(row.data(), from + 3 * rect.left, row.size());
    // op gets a byte count, three times the number of pixels, and reads from the copy, so it may
    // write over the row it came from.
    op(row.data(), to + 3 * point.x, row.size());
  }
}

}  // namespace

bool CheckPixelFormat(TBitmap* bitmap, const std::string& name) {
  // The null and handle tests come first, so a missing or empty bitmap ends in the same exception
  // as one of another depth.
  if (bitmap != nullptr && bitmap->Handle() && bitmap->Handle()->bit_count() == 24) return true;
  throw EQmxWrongPixelFormat("Wrong PixelFormat in " + name + " bitmap!");
}

void GrayScaleBitmap(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point) {
  // The weighted values are worked out once, on the first call, and then looked up: t[0] is for
  // red, t[1] for green, t[2] for blue.
  static const auto tables = [] {
    std::array<std::array<uint8_t, 256>, 3> t{};
    for (int i = 0; i < 256; ++i) {
      // Each product is rounded on its own, so the sum can differ slightly from the rounded total:
      // white gives 76 + 150 + 28 = 254, not 255. As 254 is the largest sum, the byte cannot
      // overflow.
      t[0][i] = static_cast<uint8_t>(RoundEven(i * 0.3));
      t[1][i] = static_cast<uint8_t>(RoundEven(i * 0.59));
      t[2][i] = static_cast<uint8_t>(RoundEven(i * 0.11));
    }
    return t;
  }();
  ForRows(source, rect, dest, point, [](const uint8_t* from, uint8_t* to, size_t n) {
    for (size_t i = 0; i < n; i += 3) {
      // Blue, green, red.
      const uint8_t grey =
          static_cast<uint8_t>(tables[0][from[i + 2]] + tables[1][from[i + 1]] + tables[2][from[i]]);
      to[i] = to[i + 1] = to[i + 2] = grey;
    }
  });
}

void FlipBitmapRows(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point) {
  const int32_t width = rect.right - rect.left;
  // h is the offset of the last exchanged row, Bottom-2, from the top. A height of 4 gives h = 2,
  // and a height of 1 gives -1 and leaves without work.
  const int32_t h = rect.bottom - 2 - rect.top;
  if (width <= 0 || h < 0) return;
  // Sized from the rectangle: any width fits.
  const size_t bytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> upper(bytes), lower(bytes);
  // Each step exchanges rows k and h - k. With h = 2, step 0 exchanges rows 0 and 2, and step 1
  // writes the middle row onto itself. With a separate destination the middle row still has to be
  // copied, hence <= and not <.
  for (int32_t k = 0; k <= h / 2; ++k) {
    const uint8_t* a = source->ScanLine(rect.top + k);
    const uint8_t* b = source->ScanLine(rect.bottom - 2 - k);
    uint8_t* to_low = dest->ScanLine(point.y + h - k);
    uint8_t* to_high = dest->ScanLine(point.y + k);
    if (!a || !b || !to_low || !to_high) continue;
    // Both rows are copied before either is written; in place, the first write would otherwise
    // destroy the row that the second one needs.
    std::memcpy(upper.data(), a + 3 * rect.left, bytes);
    std::memcpy(lower.data(), b + 3 * rect.left, bytes);
    std::memcpy(to_low + 3 * point.x, upper.data(), bytes);
    std::memcpy(to_high + 3 * point.x, lower.data(), bytes);
  }
}

void FlipBitmapColumns(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point) {
  const int32_t width = rect.right - rect.left;
  if (width <= 0) return;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  const int32_t last = rect.right - 2 - rect.left;  // the last column, relative
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* from = source->ScanLine(y);
    uint8_t* to = dest->ScanLine(point.y + (y - rect.top));
    if (from == nullptr || to == nullptr) continue;
    std::memcpy(row.data(), from + 3 * rect.left, row.size());
    // Pairs column i with last - i. For a width of 5, last is 3: columns 0 and 3 change places,
    // then 1 and 2, and column 4 of the destination is not written. For a width of 4, last is 2
    // and the second step copies column 1 onto itself.
    for (int32_t i = 0; i < width / 2; ++i) {
      std::memcpy(to + 3 * (point.x + i), row.data() + 3 * (last - i), 3);
      std::memcpy(to + 3 * (point.x + last - i), row.data() + 3 * i, 3);
    }
  }
}

void InvertBitmap(TBitmap* source, const TRect& rect, TBitmap* dest, TPoint point) {
  ForRows(source, rect, dest, point, [](const uint8_t* from, uint8_t* to, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(255 - from[i]);
  });
}

void BrightenBitmap(TBitmap* source, const TRect& rect, TBitmap* dest, int32_t delta,
                    TPoint point) {
  ForRows(source, rect, dest, point, [delta](const uint8_t* from, uint8_t* to, size_t n) {
    // The sum is formed as int, so 250 + 20 is 270 and is cut to 255 instead of wrapping round to
    // 14.
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(std::clamp(from[i] + delta, 0, 255));
  });
}

void AlphaBlendBitmaps(TBitmap* first, TBitmap* second, const TRect& first_rect,
                       TPoint second_point, TBitmap* dest, float strength, TPoint dest_point) {
  // The checks run before the first write, so a wrong format leaves the three bitmaps as they
  // were. The first one that fails gives its name to the message.
  CheckPixelFormat(first, "Source 1");
  CheckPixelFormat(second, "Source 2");
  CheckPixelFormat(dest, "Target");
  std::array<int32_t, 511> table;
  // Holds round(d * strength) for the 511 possible byte differences; the offset of 255 turns d =
  // -255 into index 0.
  for (int d = -255; d <= 255; ++d) table[d + 255] = RoundEven(d * static_cast<double>(strength));
  const int32_t width = first_rect.right - first_rect.left;
  if (width <= 0) return;
  const size_t bytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> a(bytes), b(bytes);
  for (int32_t y = first_rect.top; y < first_rect.bottom; ++y) {
    const int32_t dy = y - first_rect.top;
    const uint8_t* p = first->ScanLine(y);
    const uint8_t* q = second->ScanLine(second_point.y + dy);
    uint8_t* to = dest->ScanLine(dest_point.y + dy);
    if (!p || !q || !to) continue;
    std::memcpy(a.data(), p + 3 * first_rect.left, bytes);
    std::memcpy(b.data(), q + 3 * second_point.x, bytes);
    // The result is second + (first - second) * strength. With first 200, second 255 and strength
    // 0.6, the difference -55 gives -33 and the byte 222. For a strength from 0 to 1 the result
    // lies between the two bytes, so no clamping is needed; a strength outside that range could
    // wrap.
    for (size_t i = 0; i < bytes; ++i)
      to[3 * dest_point.x + i] = static_cast<uint8_t>(b[i] + table[a[i] - b[i] + 255]);
  }
}

// ---- TQmxAlphaObject ----

const ClassInfo& TQmxAlphaObject::StaticClass() {
  using A = TQmxAlphaObject;
  static const ClassInfo& info =
      ClassBuilder<A>("TQmxAlphaObject")
          .Property("ImageList", &A::ImageList, &A::SetImageList)
          .StoredIf(
              [](const A& a) { return a.ImageList() != nullptr && !IsSharedList(a.ImageList()); })
          .Property(
              "ImageIndex", [](const A& a) { return a.Index(0); },
              [](A& a, int32_t v) { a.SetIndex(0, v); })
          .Default(0)
          .Property(
              "ListIndex", [](const A& a) { return a.Index(1); },
              [](A& a, int32_t v) { a.SetIndex(1, v); })
          .Default(0)
          .Property("Strength", &A::Strength, &A::SetStrength)
          .StoredIf([](const A& a) {
            // Compares millionths cut to an integer, because 0.6f is not exactly 0.6: it gives
            // 600000 and is not stored, while 0.61f gives about 610000 and is.
            return static_cast<int64_t>(static_cast<double>(a.strength_) * 1000000.0) != 600000;
          })
          .Property("FillObject", &A::FillObject, &A::SetFillObject)
          .Build();
  return info;
}

TQmxAlphaObject::TQmxAlphaObject()
    : change_link_(std::make_unique<TQmxChangeLink>()),
      fill_(std::make_unique<TQmxFillObject>()) {
  // Both handlers hold a plain this pointer, so the destructor has to detach them. A list change
  // fetches the image again, while a fill change is only passed on.
  change_link_->OnChange = [this](TObject*) { UpdateListBitmap(); };
  fill_->OnChange = [this](TObject*) { ChangeNotify(this); };
}

TQmxAlphaObject::~TQmxAlphaObject() {
  // The handlers go first, so that nothing that happens while the link and the fill are destroyed
  // can call back into a half-destroyed object.
  change_link_->OnChange = nullptr;
  change_link_.reset();
  fill_->OnChange = nullptr;
}

TQmxCustomImageList* TQmxAlphaObject::ImageList() const {
  return change_link_ != nullptr && change_link_->Sender() != nullptr ? image_list_ : nullptr;
}

void TQmxAlphaObject::SetImageList(TQmxCustomImageList* list) {
  // The old list is taken through ImageList(), not image_list_, which may still point to a freed
  // list; the getter gives null then and nothing is unregistered.
  if (TQmxCustomImageList* old = ImageList()) old->UnregisterChanges(change_link_.get());
  image_list_ = list;
  if (list != nullptr) list->RegisterChanges(change_link_.get());
  UpdateListBitmap();
}

void TQmxAlphaObject::SetIndex(int which, int32_t value) {
  indexes_[which] = value;
  UpdateListBitmap();
}

void TQmxAlphaObject::SetStrength(float s) {
  // Only an exactly equal value is ignored. The value is stored as given, without being limited to
  // 0 .. 1.
  if (s == strength_) return;
  strength_ = s;
  ChangeNotify(this);
}

// A strength of 1 gives the background its full weight, so the fill would not show.
bool TQmxAlphaObject::Active() const { return fill_->Style() != sfNone && strength_ != 1.0f; }

void TQmxAlphaObject::UpdateListBitmap() {
  const int list = indexes_[1], image = indexes_[0];
  TQmxCustomImageList* images = ImageList();
  // A negative or unknown index is no error: the list bitmap is emptied, so no image from an
  // earlier index stays behind.
  if (images != nullptr && list >= 0 && image >= 0 && images->IsValidImage(list, image))
    images->GetImage(list, image, fill_->ListBitmap());
  else
    fill_->ListBitmap()->Assign(nullptr);
  ChangeNotify(this);
}

void TQmxAlphaObject::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxAlphaObject*>(source);
  if (other == nullptr) {
    TQmxObject::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  fill_->Assign(other->fill_.get());
  strength_ = other->strength_;
  indexes_[0] = other->indexes_[0];
  indexes_[1] = other->indexes_[1];
  // Comes after the fill and the indexes, because SetImageList ends in UpdateListBitmap, which
  // reads the new indexes and writes into the new fill. It also registers this object's own link
  // with the shared list.
  SetImageList(other->ImageList());
  EndUpdate(true);
}

void TQmxAlphaObject::DefineProperties(platform::forms::TFiler& filer) {
  TQmxObject::DefineProperties(filer);
  // A list reference that is read goes through SetImageList, so the change link gets registered as
  // well.
  DefineListReference(filer, ImageList(), [this](TQmxCustomImageList* l) { SetImageList(l); });
}

std::string TQmxAlphaObject::GetDisplayText() const {
  // Goes by the style alone, not by Active(): a brush at strength 1 is still shown as enabled.
  if (fill_->Style() == sfNone) return "{Disabled}";
  std::string kind;
  switch (fill_->Style()) {
    case sfBrush: kind = "brush"; break;
    case sfBitmap:
    case sfBitmapList: kind = "bmp"; break;
    case sfGradient: kind = "grad"; break;
    default: break;
  }
  return "{Enabled (" + kind + "), strength: " +
         platform::forms::FloatToStrF(strength_, platform::forms::ffFixed, 5, 3) + "}";
}

// ---- TQmxBitmapEffectObject ----

const ClassInfo& TQmxBitmapEffectObject::StaticClass() {
  using E = TQmxBitmapEffectObject;
  auto flag = [](int which) {
    return std::pair{[which](const E& e) { return e.GetFlag(which); },
                     [which](E& e, bool v) { e.SetFlag(which, v); }};
  };
  static const ClassInfo& info = [&]() -> const ClassInfo& {
    ClassBuilder<E> b("TQmxBitmapEffectObject");
    b.Property("AlphaBlend", &E::AlphaBlend, &E::SetAlphaBlend);
    const char* names[] = {"FlipVertical", "FlipHorizontal", "GrayScale", "Invert", "Buffered"};
    // The names stand in the order of the Flag enum, so the loop index serves as the flag number;
    // the two must be changed together.
    for (int i = 0; i < 5; ++i) {
      auto [get, set] = flag(i);
      b.Property(names[i], get, set).Default(false);
    }
    b.Property("Brightness", &E::Brightness, &E::SetBrightness).Default(0);
    return b.Build();
  }();
  return info;
}

TQmxBitmapEffectObject::TQmxBitmapEffectObject() : alpha_(std::make_unique<TQmxAlphaObject>()) {
  // Takes changes of the blend, its fill and its image list into this object's ChangeNotify, which
  // also makes the buffer invalid.
  alpha_->OnChange = [this](TObject*) { ChangeNotify(this); };
}

TQmxBitmapEffectObject::~TQmxBitmapEffectObject() { alpha_->OnChange = nullptr; }

void TQmxBitmapEffectObject::SetFlag(int which, bool on) {
  if (flags_[which] == on) return;
  flags_[which] = on;
  // The buffer bitmap exists exactly while kBuffered is on. It starts empty, so it has to be
  // marked invalid until ApplyBitmapEffects has filled it.
  if (which == kBuffered) {
    BufferValid = false;
    if (on)
      buffer_ = std::make_unique<TBitmap>();
    else
      buffer_.reset();
  }
  ChangeNotify(this);
}

void TQmxBitmapEffectObject::SetBrightness(TQmxBrightness b) {
  // Clamped before the comparison, so setting 300 when the value is already 255 reports no change.
  b = std::clamp<TQmxBrightness>(b, -255, 255);
  if (b == brightness_) return;
  brightness_ = b;
  ChangeNotify(this);
}

bool TQmxBitmapEffectObject::Active() const {
  return flags_[kFlipVertical] || flags_[kFlipHorizontal] || flags_[kGrayScale] ||
         flags_[kInvert] || brightness_ != 0 || alpha_->Active();
}

void TQmxBitmapEffectObject::ChangeNotify(TObject* sender) {
  TQmxObject::ChangeNotify(sender);
  BufferValid = false;
}

void TQmxBitmapEffectObject::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxBitmapEffectObject*>(source);
  if (other == nullptr) {
    TQmxObject::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  // The first four flags are plain values. kBuffered goes through SetFlag, since it also creates
  // or frees the bitmap; the other object's buffered picture is not copied.
  for (int i = 0; i < 4; ++i) flags_[i] = other->flags_[i];
  brightness_ = other->brightness_;
  SetFlag(kBuffered, other->flags_[kBuffered]);
  alpha_->Assign(other->alpha_.get());
  EndUpdate(false);
  // Needed for the buffer too: SetFlag returns early when both objects are buffered, and the old
  // picture would otherwise still count as valid.
  ChangeNotify(this);
}

std::string TQmxBitmapEffectObject::GetDisplayText() const {
  std::string list;
  auto add = [&list](bool on, const char* name) {
    if (!on) return;
    if (!list.empty()) list += ",";
    list += name;
  };
  // Names the blend by its fill style. Buffering is left out of the list, as it does not alter the
  // picture.
  add(alpha_->FillObject()->Style() != sfNone, "alpha");
  add(flags_[kFlipVertical], "FV");
  add(flags_[kFlipHorizontal], "FH");
  add(flags_[kGrayScale], "GS");
  add(flags_[kInvert], "INV");
  add(brightness_ != 0, "B");
  return "{" + (list.empty() ? std::string("Disabled") : list) + "}";
}

void ApplyBitmapEffects(TQmxBitmapEffectObject* effects, TBitmap* source, const TRect& source_rect,
                        const TRect& work_rect, TBitmap* dest) {
  using E = TQmxBitmapEffectObject;
  // Neither the source nor the rectangles are compared with those of the buffered call. A caller
  // whose background or size changes has to clear BufferValid itself.
  if (effects->GetFlag(E::kBuffered) && effects->BufferValid) {
    dest->Canvas()->Draw(0, 0, effects->Buffer());
    return;
  }
  // The pixel routines work on 24-bit rows inside the bitmap.
  if (dest->PixelFormat() != platform::forms::pf24bit)
    dest->SetPixelFormat(platform::forms::pf24bit);
  dest->Canvas()->CopyRect(TRect{0, 0, dest->Width(), dest->Height()}, source->Canvas(),
                           source_rect);
  // The routines do not check their bounds, so the rectangle is cut to the destination here.
  const TRect work{std::max(work_rect.left, 0), std::max(work_rect.top, 0),
                   std::min(work_rect.right, dest->Width()),
                   std::min(work_rect.bottom, dest->Height())};
  const TPoint at{work.left, work.top};
  if (work.right > work.left && work.bottom > work.top) {
    // kFlipVertical mirrors about a vertical axis and so exchanges columns; kFlipHorizontal
    // exchanges rows. The order of the steps matters: with inversion and brightness 3, a byte of
    // 100 becomes 155 and then 158, whereas brightening first would give 152.
    if (effects->GetFlag(E::kFlipVertical)) FlipBitmapColumns(dest, work, dest, at);
    if (effects->GetFlag(E::kFlipHorizontal)) FlipBitmapRows(dest, work, dest, at);
    if (effects->GetFlag(E::kGrayScale)) GrayScaleBitmap(dest, work, dest, at);
    if (effects->GetFlag(E::kInvert)) InvertBitmap(dest, work, dest, at);
    if (effects->Brightness() != 0) BrightenBitmap(dest, work, dest, effects->Brightness(), at);
    TQmxAlphaObject* alpha = effects->AlphaBlend();
    if (alpha->FillObject()->Style() != sfNone) {
      TBitmap overlay;
      overlay.SetPixelFormat(platform::forms::pf24bit);
      overlay.SetSize(source_rect.right - source_rect.left + 2,
                      source_rect.bottom - source_rect.top + 2);
      PaintFill(alpha->FillObject(), overlay.Canvas(), overlay.Canvas()->ClipRect(),
                platform::forms::clWhite);
      // The overlay covers the working rectangle only as far as it reaches.
      const TRect blend{work.left, work.top, std::min(work.right, overlay.Width()),
                        std::min(work.bottom, overlay.Height())};
      // The destination is the first operand, so Strength is the weight of the background. Both
      // bitmaps are read from the same point, which keeps the overlay aligned with the
      // destination's corner and not with that of the working rectangle.
      if (blend.right > blend.left && blend.bottom > blend.top)
        AlphaBlendBitmaps(dest, &overlay, blend, at, dest, alpha->Strength(), at);
    }
  }
  if (effects->GetFlag(E::kBuffered) && !effects->BufferValid) {
    TBitmap* buffer = effects->Buffer();
    // Keeps the whole destination, including the parts outside the working rectangle, because a
    // later call draws nothing else.
    buffer->Assign(dest);
    effects->BufferValid = true;
  }
}

}  // namespace brindle
