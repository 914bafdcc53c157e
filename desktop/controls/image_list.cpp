/*
 * Stores equally sized images side by side in one wide strip bitmap, with an optional one-bit mask
 * strip laid out the same way, and draws, streams and copies them. Adding reserves a slot, growing
 * the strips when they are full, and then copies pixels into it; loading and assigning clear the
 * item first and rebuild its offsets. Two list classes answer the same calls by list index, one
 * from such strips, the other from single bitmaps. A container owns the lists and passes on their
 * changes, and one process-wide container backs list references that are streamed as tags.
 */
#include "desktop/controls/image_list.h"

#include <algorithm>

#include "desktop/controls/bitmap_draw.h"
#include "desktop/controls/stream_utils.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/format.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::clNone;
using platform::forms::clWhite;
using platform::forms::EInvalidGraphicOperation;
using platform::forms::EReadError;
using platform::forms::kSInvalidImageSize;
using platform::forms::kSReadError;
using platform::forms::kSTooManyImages;

namespace {

TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }

// The bitmap is emptied before the format changes, so there are no old pixels to convert; whatever
// it held is lost.
void MakeMonochrome(TBitmap& bitmap, int32_t width, int32_t height) {
  bitmap.SetSize(0, 0);
  bitmap.SetPixelFormat(platform::forms::pf1bit);
  bitmap.SetSize(width, height);
}

}  // namespace

// ---- TQmxImageListItem ----

const ClassInfo& TQmxImageListItem::StaticClass() {
  using I = TQmxImageListItem;
  // Width and Height both go through SetSize, which drops the images, so a size has to be set
  // before images are added.
  static const ClassInfo& info =
      ClassBuilder<I>("TQmxImageListItem")
          .Property("Width", &I::Width, [](I& i, int32_t v) { i.SetSize(0, v); })
          .Default(16)
          .Property("Height", &I::Height, [](I& i, int32_t v) { i.SetSize(1, v); })
          .Default(16)
          .Property("AllocBy", &I::AllocBy, &I::SetAllocBy)
          .Default(4)
          .Property("Masked", &I::Masked, &I::SetMasked)
          .Default(false)
          .Property("Description", &I::Description, &I::SetDescription)
          .Build();
  return info;
}

TQmxImageListItem::TQmxImageListItem(TComponent* owner)
    : TQmxListItem(owner),
      strip_(std::make_unique<TBitmap>()),
      mask_(std::make_unique<TBitmap>()) {}

TQmxImageListItem::~TQmxImageListItem() = default;

// Throws on a bad size, where SetSize ignores it. The item has no owner component; the caller
// holds it through the returned pointer.
std::unique_ptr<TQmxImageListItem> TQmxImageListItem::CreateSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxStripWidth || height > kMaxStripWidth)
    throw EInvalidGraphicOperation(kSInvalidImageSize);
  auto item = std::make_unique<TQmxImageListItem>(nullptr);
  item->size_[0] = width;
  item->size_[1] = height;
  item->ClearImages();
  return item;
}

void TQmxImageListItem::SetSize(int index, int32_t value) {
  // Only the sides the item format reads back: a saved item must load again.
  if (value <= 0 || value > kMaxStripWidth || value == size_[index]) return;
  // Offsets and strip height depend on both sides, so the images can't survive a change of either.
  size_[index] = value;
  ClearImages();
  DoChange();
}

// The new mask spans the whole allocated strip, spare room included, so that both strips share the
// same offsets. It isn't derived from the image pixels; ReplaceMasked does that for one image.
void TQmxImageListItem::SetMasked(bool on) {
  if (on == masked_) return;
  if (on)
    MakeMonochrome(*mask_, strip_->Width(), Height());
  else
    mask_->SetSize(0, 0);
  masked_ = on;
  RebuildEntries(ImageCount());
  DoChange();
}

// Throws for an index outside the images, and so does each method that gets its rectangle through
// ImageRect. Because the low half is read as signed, an offset must not exceed 32767: 32768 would
// come back as -32768.
int32_t TQmxImageListItem::ImageOffset(int index) const {
  if (index < 0 || index >= ImageCount())
    throw platform::forms::EListError(
        platform::forms::Format(platform::forms::kSListIndexError, {index}));
  // The low 16 bits, signed.
  return static_cast<int16_t>(entries_[static_cast<size_t>(index)] & 0xFFFF);
}

TRect TQmxImageListItem::ImageRect(int index) const {
  const int32_t x = ImageOffset(index);
  return Rect(x, 0, x + Width(), Height());
}

// Lays the images out without gaps: three images of width 16 start at 0, 16 and 32. Callers pass
// the count by value because the entries are cleared first.
void TQmxImageListItem::RebuildEntries(int count) {
  entries_.clear();
  for (int i = 0; i < count; ++i) entries_.push_back(i * Width());
}

// Keeps the size, AllocBy and the masked setting. A masked item keeps a one-bit mask of width 0.
// Callers that want the change reported call DoChange afterwards, as SetSize does.
void TQmxImageListItem::ClearImages() {
  BeginUpdate();
  strip_->SetSize(0, 0);
  strip_->SetPixelFormat(platform::forms::pfDevice);
  if (masked_)
    MakeMonochrome(*mask_, 0, Height());
  else
    mask_->SetSize(0, 0);
  used_ = 0;
  entries_.clear();
  EndUpdate(false);
}

// Reserves a slot without setting its pixels. With Width 16 and AllocBy 4 the first image widens
// the strip from 0 to 64, the next three fit, and the fifth, needing 80, widens it to 128. The
// sums are 64-bit so that they can't wrap before the limit is checked.
int TQmxImageListItem::AddEmpty() {
  const int32_t offset = used_;
  const int64_t used = int64_t{used_} + Width();
  if (used > strip_->Width()) {
    // At least one image, whatever AllocBy says.
    const int64_t wider = strip_->Width() + int64_t{std::max(alloc_by_, 1)} * Width();
    // Checked before Used moves, so a full item keeps its strip, Used and entries.
    if (wider > kMaxStripWidth) throw EInvalidGraphicOperation(kSTooManyImages);
    const int32_t width = static_cast<int32_t>(wider);
    strip_->SetSize(width, Height());
    if (masked_) {
      // Resizing alone wouldn't give an empty mask its one-bit format, so it is made afresh; a
      // filled one is only widened, which keeps the existing masks.
      if (mask_->Empty()) MakeMonochrome(*mask_, width, Height());
      else mask_->SetSize(width, Height());
    }
  }
  used_ = static_cast<int32_t>(used);
  entries_.push_back(offset);
  return ImageCount() - 1;
}

// A null bitmap passes with false, and callers rely on that by ignoring the result; a misfit
// throws. A 16 x 16 item accepts 48 x 16 but rejects 40 x 16 and 16 x 32.
bool TQmxImageListItem::CheckImageSize(TBitmap* bitmap) const {
  if (bitmap == nullptr) return false;
  if (bitmap->Height() == Height() && bitmap->Width() > 0 && bitmap->Width() % Width() == 0)
    return true;
  throw EInvalidGraphicOperation(kSInvalidImageSize);
}

int TQmxImageListItem::Add(TBitmap* bitmap, TBitmap* mask) {
  if (bitmap == nullptr && mask == nullptr) return AddEmpty();
  // Both sizes are checked before a slot is reserved, so a rejected bitmap doesn't leave an empty
  // image behind.
  CheckImageSize(bitmap);
  if (masked_ && mask != nullptr) CheckImageSize(mask);
  const int index = AddEmpty();
  Replace(index, bitmap, mask);
  return index;
}

// Copies only the leftmost image of a wider bitmap. A null bitmap leaves the strip's pixels as
// they are, while the mask is still written on a masked item.
void TQmxImageListItem::Replace(int index, TBitmap* bitmap, TBitmap* mask) {
  CheckImageSize(bitmap);
  if (masked_ && mask != nullptr) CheckImageSize(mask);
  const TRect dest = ImageRect(index);
  const TRect source = Rect(0, 0, Width(), Height());
  if (bitmap != nullptr) {
    strip_->Canvas()->SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcCopy));
    strip_->Canvas()->CopyRect(dest, bitmap->Canvas(), source);
  }
  if (masked_) {
    if (!mask_->Monochrome()) MakeMonochrome(*mask_, strip_->Width(), Height());
    TCanvas* canvas = mask_->Canvas();
    if (mask != nullptr) {
      canvas->SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcCopy));
      canvas->CopyRect(dest, mask->Canvas(), source);
    } else {
      // Black in the mask means opaque, so an image given without a mask covers its whole cell.
      canvas->Brush()->SetColor(platform::forms::clBlack);
      canvas->FillRect(dest);
    }
  }
  DoChange();
}

// Splits the bitmap by the transparent colour into an image and a mask and stores both; an
// unmasked item has nowhere to keep the mask and takes the bitmap as it is.
void TQmxImageListItem::ReplaceMasked(int index, TBitmap* bitmap, TColor transparent) {
  CheckImageSize(bitmap);
  if (!masked_) {
    Replace(index, bitmap, nullptr);
    return;
  }
  TBitmap image, mask;
  SplitTransparentBitmap(bitmap, &mask, &image, transparent);
  Replace(index, &image, &mask);
}

// Appends all images in one copy. With 32 columns used and three 16-wide images to add, needed is
// 80: source columns 0 to 48 land in 32 to 80. The limit is checked before anything changes.
void TQmxImageListItem::AddImagesOf(const TQmxImageListItem& other) {
  if (other.Width() != Width() || other.Height() != Height())
    throw EInvalidGraphicOperation(kSInvalidImageSize);
  const int count = other.ImageCount();
  if (count == 0) return;
  const int64_t needed = int64_t{used_} + int64_t{count} * Width();
  if (needed > kMaxStripWidth) throw EInvalidGraphicOperation(kSTooManyImages);
  BeginUpdate();
  const int32_t at = used_;
  const int32_t width = static_cast<int32_t>(needed);
  if (strip_->Width() < width) strip_->SetSize(width, Height());
  const TRect dest = Rect(at, 0, width, Height());
  const TRect source = Rect(0, 0, count * Width(), Height());
  strip_->Canvas()->SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcCopy));
  strip_->Canvas()->CopyRect(dest, other.strip_->Canvas(), source);
  if (masked_ && other.masked_) {
    if (mask_->Width() < width) mask_->SetSize(width, Height());
    mask_->Canvas()->SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcCopy));
    mask_->Canvas()->CopyRect(dest, other.mask_->Canvas(), source);
  }
  // ImageCount grows with each push, so the offsets carry on from the existing images.
  for (int i = 0; i < count; ++i) entries_.push_back(ImageCount() * Width());
  used_ = width;
  EndUpdate(true);
}

void TQmxImageListItem::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxImageListItem*>(source);
  if (other == nullptr) {
    TQmxListItem::Assign(source);
    return;
  }
  // Assigning an item to itself would clear the images before they could be copied.
  if (other == this) return;
  AssignItem(*other);
  PixelFormat = other->PixelFormat;
  alloc_by_ = other->alloc_by_;
  BkColor = other->BkColor;
  BlendColor = other->BlendColor;
  DrawingStyle = other->DrawingStyle;
  size_[1] = other->size_[1];
  ImageType = other->ImageType;
  masked_ = other->masked_;
  ShareImages = other->ShareImages;
  size_[0] = other->size_[0];
  // The size and masked setting must already be the source's: clearing shapes the mask by them,
  // and AddImagesOf refuses items of another size.
  ClearImages();
  AddImagesOf(*other);
  DoChange();
}

// The pixel format travels in the header's flags, where LoadFromStream picks it up again.
uint8_t TQmxImageListItem::GetFlags() const {
  return TQmxListItem::GetFlags() | PixelFormatFlags(PixelFormat);
}

// LoadFromStream reads the fields in this exact order, height before width. An empty item ends
// after its count, with no bitmaps.
void TQmxImageListItem::SaveToStream(TStream& stream) {
  SaveHeader(stream);
  WriteInteger(stream, Height());
  WriteInteger(stream, Width());
  WriteInteger(stream, alloc_by_);
  WriteByte(stream, masked_ ? 1 : 0);
  const int count = ImageCount();
  WriteInteger(stream, count);
  if (count == 0) return;
  // Only the images are saved, not the room allocated after them.
  used_ = count * Width();
  // This trims the live strip, not a copy: five 16-wide images in a 128-wide strip leave it 80
  // wide, and the next added image has to grow it again.
  if (strip_->Width() != used_) strip_->SetSize(used_, Height());
  WriteBitmap(stream, *strip_, Compressed(), PixelFormatColours(PixelFormat));
  if (masked_) {
    if (mask_->Width() != used_) mask_->SetSize(used_, Height());
    WriteBitmap(stream, *mask_, Compressed(), 2);
  }
}

void TQmxImageListItem::LoadFromStream(TStream& stream) {
  const uint8_t flags = LoadHeader(stream);
  PixelFormat = PixelFormatFromFlags(flags);
  const int32_t height = ReadInteger(stream);
  const int32_t width = ReadInteger(stream);
  const int32_t alloc_by = ReadInteger(stream);
  const bool masked = ReadByte(stream) != 0;
  // The size is checked before it is stored, so a bad one leaves the old size and images in place.
  // AllocBy needs no check, as AddEmpty counts anything below 1 as 1.
  if (width <= 0 || height <= 0 || width > kMaxStripWidth || height > kMaxStripWidth)
    throw EReadError(kSReadError);
  size_[0] = width;
  size_[1] = height;
  alloc_by_ = alloc_by;
  masked_ = masked;
  LoadImages(stream);
}

// Expects the size and masked setting to be in place, since they decide which bitmaps are read and
// how they are judged.
void TQmxImageListItem::LoadImages(TStream& stream) {
  ClearImages();
  const int32_t count = ReadInteger(stream);
  // The product is taken in 64 bits: a count of 200000000 with Width 16 gives 3200000000, which
  // doesn't fit in 32.
  if (count < 0 || int64_t{count} * Width() > kMaxStripWidth) throw EReadError(kSReadError);
  if (count > 0) {
    ReadBitmap(stream, *strip_, Compressed());
    if (masked_) ReadBitmap(stream, *mask_, Compressed());
    // A strip must hold the images it claims, in the item's height.
    if (strip_->Width() < count * Width() || strip_->Height() != Height() ||
        strip_->Width() > kMaxStripWidth ||
        (masked_ && (mask_->Width() < count * Width() || mask_->Height() != Height()))) {
      // A rejected strip is dropped before throwing, so the item ends up empty rather than with
      // bitmaps that don't match its entries.
      ClearImages();
      throw EReadError(kSReadError);
    }
  }
  if (!masked_) mask_->SetSize(0, 0);
  used_ = strip_->Width();
  RebuildEntries(count);
}

void TQmxImageListItem::DefineProperties(platform::forms::TFiler& filer) {
  TQmxListItem::DefineProperties(filer);
  // The final false means there is nothing to write, so the property is read when a stream has it
  // but never saved.
  filer.DefineBinaryProperty(
      "Bitmap", [this](TStream& s) { LoadImages(s); }, [](TStream&) {}, false);
}

// Overlays a fixed pixel pattern instead of mixing colours. In each 2 x 2 block style 1 paints (1,
// 0) and (0, 1), half the pixels; other styles paint all but (1, 1), three quarters. clNone turns
// the overlay off.
void TQmxImageListItem::BlendDither(TBitmap* bitmap, TColor colour, int style) {
  if (bitmap == nullptr || bitmap->Empty() || colour == clNone) return;
  TCanvas* canvas = bitmap->Canvas();
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const bool set = style == 1 ? ((x & 1) != (y & 1)) : ((x & 1) == 0 || (y & 1) == 0);
      if (set) canvas->SetPixel(x, y, colour);
    }
}

// The AND clears the opaque pixels and the OR puts the image there. A white mask pixel with a
// black image pixel keeps the destination; a black mask pixel with image colour 0x20 gives 0x20.
// The order matters, and the caller's copy mode is put back.
void TQmxImageListItem::MaskedCopy(TCanvas* canvas, const TRect& dest, int index) {
  const TRect source = ImageRect(index);
  const int32_t mode = canvas->CopyMode();
  canvas->SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcAnd));
  canvas->CopyRect(dest, mask_->Canvas(), source);
  canvas->SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcPaint));
  canvas->CopyRect(dest, strip_->Canvas(), source);
  canvas->SetCopyMode(mode);
}

// Unmasked items ignore DrawingStyle, and ImageType 1 shows the mask itself. Otherwise styles 0
// and 1 draw on BkColor with a dithered BlendColor, style 2 on BkColor alone unless that is
// clNone, and the rest straight through the mask.
void TQmxImageListItem::Draw(TCanvas* canvas, int32_t x, int32_t y, int index) {
  const int32_t w = Width(), h = Height();
  const TRect dest = Rect(x, y, x + w, y + h);
  if (!masked_ || ImageType == 1) {
    TBitmap* from = masked_ && ImageType == 1 ? mask_.get() : strip_.get();
    canvas->CopyRect(dest, from->Canvas(), ImageRect(index));
    return;
  }
  if (DrawingStyle <= 1 || (DrawingStyle == 2 && BkColor != clNone)) {
    // The cell is composed off screen, so the dither touches only this image's cell and the canvas
    // gets the result in one draw.
    TBitmap temp;
    FillBitmap(&temp, Rect(0, 0, w, h), BkColor);
    MaskedCopy(temp.Canvas(), Rect(0, 0, w, h), index);
    if (DrawingStyle <= 1) BlendDither(&temp, BlendColor, DrawingStyle);
    canvas->Draw(x, y, &temp);
    return;
  }
  MaskedCopy(canvas, dest, index);
}

// drawn is emptied first, so it holds a defined value even if the image index throws.
void TQmxImageListItem::DrawInRect(TCanvas* canvas, const TRect& rect, uint16_t flags,
                                   int index, TRect* drawn) {
  if (drawn != nullptr) *drawn = TRect{};
  const TRect source = ImageRect(index);
  if (masked_) {
    DrawImage(canvas, rect, strip_->Canvas(), source, flags | kDrawMask, clNone,
              strip_->Palette(), mask_->Canvas(), drawn);
  } else {
    // Without a mask the image's bottom-left pixel supplies the transparent colour: for image 2 of
    // a 16 x 16 item that is (32, 15).
    const TColor key = static_cast<TColor>(
        strip_->Canvas()->Pixel(source.left, source.bottom - 1) + 0x02000000);
    DrawImage(canvas, rect, strip_->Canvas(), source, flags, key, strip_->Palette(), nullptr,
              drawn);
  }
}

// With a mask the colour argument is passed as 0 and b goes unused, because the mask decides what
// is transparent.
void TQmxImageListItem::DrawExt(TCanvas* canvas, const TRect& rect, uint16_t flags, int32_t a,
                                int32_t b, int index) {
  const TRect source = ImageRect(index);
  if (masked_)
    DrawImageClipped(canvas, rect, strip_->Canvas(), mask_->Canvas(), a, 0, flags | kDrawMask,
                     source);
  else
    DrawImageClipped(canvas, rect, strip_->Canvas(), nullptr, a, static_cast<uint32_t>(b), flags,
                     source);
}

// ---- TQmxCustomImageList ----

const ClassInfo& TQmxCustomImageList::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TQmxCustomImageList>("TQmxCustomImageList").Build();
  return info;
}

// A source of another list class still hands over the inherited defaults; only the pixel format is
// left alone.
void TQmxCustomImageList::AssignDefaults(const TQmxCustomContainer& source) {
  TQmxCustomContainer::AssignDefaults(source);
  if (const auto* list = dynamic_cast<const TQmxCustomImageList*>(&source))
    default_pixel_format_ = list->default_pixel_format_;
}

// ---- TQmxImageList ----

const ClassInfo& TQmxImageList::StaticClass() {
  using L = TQmxImageList;
  static const ClassInfo& info =
      ClassBuilder<L>("TQmxImageList")
          .Property("DefaultCompressed", &L::DefaultCompressed, &L::SetDefaultCompressed)
          .Default(false)
          .Property("DefaultPixelFormat", &L::DefaultPixelFormat, &L::SetDefaultPixelFormat)
          .Default(spfDefault)
          .Build();
  return info;
}

TQmxImageList::TQmxImageList(TComponent* owner)
    : TQmxCustomImageList(owner, TQmxImageListItem::StaticClass(), kImageListKind) {}

TCanvas* TQmxImageList::GetCanvas(int list_index) { return Items(list_index)->Strip()->Canvas(); }

void TQmxImageList::GetImageRect(int list_index, int image_index, TRect* rect) {
  *rect = Items(list_index)->ImageRect(image_index);
}

// which is 0 for the width and 1 for the height; other values, or a list index past the end,
// answer 0.
int32_t TQmxImageList::GetImageSize(int list_index, int which) {
  if (list_index >= Count() || which < 0 || which > 1) return 0;
  return which == 0 ? Items(list_index)->Width() : Items(list_index)->Height();
}

// Answers -1 for an item past the end, which tells it apart from an item without images;
// TQmxBitmapList answers 0 for both.
int TQmxImageList::GetImageCount(int list_index) {
  if (list_index >= Count()) return -1;
  return Items(list_index)->ImageCount();
}

bool TQmxImageList::IsValidImage(int list_index, int image_index) {
  // The count is tested first, so Items isn't asked for an index past the end.
  return list_index < Count() && image_index >= 0 &&
         image_index < Items(list_index)->ImageCount();
}

// Resizes the caller's bitmap to one image and copies the colours only; the mask isn't applied.
void TQmxImageList::GetImage(int list_index, int image_index, TBitmap* bitmap) {
  if (bitmap == nullptr) return;
  TQmxImageListItem* item = Items(list_index);
  bitmap->SetSize(item->Width(), item->Height());
  bitmap->Canvas()->SetCopyMode(static_cast<int32_t>(platform::gdi::kSrcCopy));
  bitmap->Canvas()->CopyRect(Rect(0, 0, item->Width(), item->Height()), item->Strip()->Canvas(),
                             item->ImageRect(image_index));
}

bool TQmxImageList::IsMasked(int list_index) { return Items(list_index)->Masked(); }

platform::gdi::PaletteRef TQmxImageList::GetPalette(int list_index) {
  if (list_index >= Count()) return {};
  return Items(list_index)->Strip()->Palette();
}

// Reads the same bottom-left pixel that DrawInRect uses as its key for unmasked items.
TColor TQmxImageList::GetTransparentColor(int list_index, int image_index) {
  if (list_index >= Count()) return clWhite;
  TQmxImageListItem* item = Items(list_index);
  return item->Strip()->Canvas()->Pixel(item->ImageOffset(image_index), item->Height() - 1);
}

TColor TQmxImageList::GetPixel(TPoint point, int list_index, int image_index) {
  if (list_index >= Count()) return clWhite;
  TQmxImageListItem* item = Items(list_index);
  return item->Strip()->Canvas()->Pixel(item->ImageOffset(image_index) + point.x, point.y);
}

void TQmxImageList::Draw(TCanvas* canvas, int32_t x, int32_t y, int list_index,
                         int image_index) {
  Items(list_index)->Draw(canvas, x, y, image_index);
}

void TQmxImageList::DrawInRect(TCanvas* canvas, const TRect& rect, uint16_t flags,
                               int list_index, int image_index, TRect* drawn) {
  Items(list_index)->DrawInRect(canvas, rect, flags, image_index, drawn);
}

void TQmxImageList::DrawExt(TCanvas* canvas, const TRect& rect, uint16_t flags, int32_t a,
                            int32_t b, int list_index, int image_index) {
  Items(list_index)->DrawExt(canvas, rect, flags, a, b, image_index);
}

// ---- TQmxBitmapList ----

const ClassInfo& TQmxBitmapList::StaticClass() {
  using L = TQmxBitmapList;
  static const ClassInfo& info =
      ClassBuilder<L>("TQmxBitmapList")
          .Property("DefaultCompressed", &L::DefaultCompressed, &L::SetDefaultCompressed)
          .Default(false)
          .Property("DefaultPixelFormat", &L::DefaultPixelFormat, &L::SetDefaultPixelFormat)
          .Default(spfDefault)
          .Build();
  return info;
}

// Each item here is one bitmap of its own size, so the methods below ignore the image index.
TQmxBitmapList::TQmxBitmapList(TComponent* owner)
    : TQmxCustomImageList(owner, TQmxBitmapListItem::StaticClass(), kBitmapListKind) {}

TCanvas* TQmxBitmapList::GetCanvas(int list_index) { return BitmapOf(list_index)->Canvas(); }

void TQmxBitmapList::GetImageRect(int list_index, int, TRect* rect) {
  TBitmap* bitmap = BitmapOf(list_index);
  *rect = Rect(0, 0, bitmap->Width(), bitmap->Height());
}

int32_t TQmxBitmapList::GetImageSize(int list_index, int which) {
  if (list_index >= Count() || which < 0 || which > 1) return 0;
  TBitmap* bitmap = BitmapOf(list_index);
  return which == 0 ? bitmap->Width() : bitmap->Height();
}

int TQmxBitmapList::GetImageCount(int list_index) {
  if (list_index >= Count()) return 0;
  return BitmapOf(list_index)->Empty() ? 0 : 1;
}

bool TQmxBitmapList::IsValidImage(int list_index, int) {
  return list_index < Count() && !BitmapOf(list_index)->Empty();
}

// Assigns the whole bitmap, where TQmxImageList copies one cell into a bitmap it has resized.
void TQmxBitmapList::GetImage(int list_index, int, TBitmap* bitmap) {
  if (bitmap != nullptr) bitmap->Assign(BitmapOf(list_index));
}

platform::gdi::PaletteRef TQmxBitmapList::GetPalette(int list_index) {
  if (list_index >= Count()) return {};
  return BitmapOf(list_index)->Palette();
}

TColor TQmxBitmapList::GetTransparentColor(int list_index, int) {
  if (list_index >= Count()) return clWhite;
  return BitmapOf(list_index)->TransparentColor();
}

TColor TQmxBitmapList::GetPixel(TPoint point, int list_index, int) {
  if (list_index >= Count()) return clWhite;
  return BitmapOf(list_index)->Canvas()->Pixel(point.x, point.y);
}

// Draws at the bitmap's own size and passes clNone as the colour, while DrawInRect passes the
// bitmap's transparent colour.
void TQmxBitmapList::Draw(TCanvas* canvas, int32_t x, int32_t y, int list_index, int) {
  TBitmap* bitmap = BitmapOf(list_index);
  DrawBitmap(canvas, Rect(x, y, x + bitmap->Width(), y + bitmap->Height()), bitmap, nullptr,
             clNone, 0);
}

void TQmxBitmapList::DrawInRect(TCanvas* canvas, const TRect& rect, uint16_t flags,
                                int list_index, int, TRect* drawn) {
  TBitmap* bitmap = BitmapOf(list_index);
  DrawBitmap(canvas, rect, bitmap, drawn, bitmap->TransparentColor(), flags);
}

void TQmxBitmapList::DrawExt(TCanvas* canvas, const TRect& rect, uint16_t flags, int32_t a,
                             int32_t b, int list_index, int) {
  DrawBitmapClipped(canvas, rect, BitmapOf(list_index), a, static_cast<uint32_t>(b), flags);
}

// ---- The shared container and list references ----

const ClassInfo& TQmxContainer::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxContainer>("TQmxContainer").Build();
  return info;
}

// The lists have no owner component; the container's pointers alone keep them alive. All four
// report to the same handler, which tells them apart by sender.
TQmxContainer::TQmxContainer(TComponent* owner)
    : TQmxBaseController(owner),
      bitmaps_(std::make_unique<TQmxBitmapList>(nullptr)),
      images_(std::make_unique<TQmxImageList>(nullptr)),
      strings_(std::make_unique<TQmxStringList>(nullptr)),
      waves_(std::make_unique<TQmxWaveList>(nullptr)) {
  auto notify = [this](TObject* sender) { ChangeNotify(sender); };
  bitmaps_->OnChange = notify;
  images_->OnChange = notify;
  strings_->OnChange = notify;
  waves_->OnChange = notify;
}

// The lists are destroyed after this body, and a late notification would reach ChangeNotify on a
// half-destroyed container.
TQmxContainer::~TQmxContainer() {
  bitmaps_->OnChange = nullptr;
  images_->OnChange = nullptr;
  strings_->OnChange = nullptr;
  waves_->OnChange = nullptr;
}

// At design time a changed list is copied whole into the matching list of the shared container, so
// references to the shared lists see the edit. The test against this ends the chain: the shared
// container's own notifications copy nothing further.
void TQmxContainer::ChangeNotify(TObject* sender) {
  TQmxContainer* shared = QmxContainer();
  if (IsDesigning() && shared != this) {
    if (sender == bitmaps_.get()) shared->bitmaps_->Assign(bitmaps_.get());
    else if (sender == images_.get()) shared->images_->Assign(images_.get());
    else if (sender == strings_.get()) shared->strings_->Assign(strings_.get());
    else if (sender == waves_.get()) shared->waves_->Assign(waves_.get());
  }
  TQmxBaseController::ChangeNotify(sender);
}

// Created on the first call and destroyed at program exit. Callers get a borrowed pointer and must
// not delete it.
TQmxContainer* QmxContainer() {
  static const std::unique_ptr<TQmxContainer> shared = std::make_unique<TQmxContainer>(nullptr);
  return shared.get();
}

void RegisterContainerClasses() {
  platform::forms::RegisterClasses(
      {&TQmxContainer::StaticClass(), &TQmxImageList::StaticClass(),
       &TQmxBitmapList::StaticClass(), &TQmxStringList::StaticClass(),
       &TQmxWaveList::StaticClass(), &TQmxImageListItem::StaticClass(),
       &TQmxBitmapListItem::StaticClass(), &TQmxStringListItem::StaticClass(),
       &TQmxWaveListItem::StaticClass()});
  // Creates the shared container now rather than at the first list reference.
  QmxContainer();
}

bool IsSharedList(const TQmxCustomImageList* list) {
  if (list == nullptr) return false;
  const TQmxContainer* shared = QmxContainer();
  return list == shared->BitmapList() || list == shared->ImageList();
}

// Writes nothing for a list that isn't shared, so a caller must test IsSharedList first, as
// DefineListReference does; otherwise the property would have a name but no value.
void WriteListReference(platform::forms::TWriter& writer, const TQmxCustomImageList* list) {
  const TQmxContainer* shared = QmxContainer();
  if (list != nullptr && list == shared->BitmapList())
    writer.WriteString(ContainerFileTag(kBitmapListKind));
  else if (list != nullptr && list == shared->ImageList())
    writer.WriteString(ContainerFileTag(kImageListKind));
}

// An unknown tag gives null, which DefineListReference hands to the setter, so the reference is
// then cleared.
TQmxCustomImageList* ReadListReference(platform::forms::TReader& reader) {
  const std::string tag = reader.ReadString();
  if (tag == ContainerFileTag(kBitmapListKind)) return QmxContainer()->BitmapList();
  if (tag == ContainerFileTag(kImageListKind)) return QmxContainer()->ImageList();
  return nullptr;
}

// Only a shared list is written under this name. The setter is moved into the reading callback,
// which has to own it because the filer calls it from there; list is merely borrowed while
// writing.
void DefineListReference(platform::forms::TFiler& filer, const TQmxCustomImageList* list,
                         std::function<void(TQmxCustomImageList*)> set) {
  filer.DefineProperty(
      "Internal",
      [set = std::move(set)](platform::forms::TReader& reader) { set(ReadListReference(reader)); },
      [list](platform::forms::TWriter& writer) { WriteListReference(writer, list); },
      IsSharedList(list));
}

}  // namespace brindle
