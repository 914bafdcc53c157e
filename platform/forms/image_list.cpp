/*
 * Stores equal-sized pictures side by side in two parallel arrays, one of RGB values and one of
 * opaque flags, each laid out row by row across the whole strip. Row length depends on the image
 * count, so adding images rebuilds both arrays, and a new width or height empties them. Drawing
 * and pixel queries share the same bounds check and offset formula. Saving turns the arrays into a
 * colour bitmap and a black and white mask; loading decodes and checks everything in local
 * variables before it touches the list.
 */
#include "platform/forms/image_list.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/colors.h"
#include "platform/forms/exceptions.h"
#include "platform/gdi/gdi.h"

namespace platform::forms {

namespace {

constexpr char kMagic[4] = {'I', 'L', '0', '1'};
constexpr uint32_t kWhite = 0xFFFFFF;

// Writes the low byte first whatever the host's byte order, so 3 becomes 03 00 00 00. The cast to
// unsigned keeps the shifts well defined for negative values.
void PutInt(TStream& s, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                        static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  s.WriteBuffer(b, 4);
}

int32_t GetInt(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return static_cast<int32_t>(base::LoadLE32(b));
}

void PutBitmap(TStream& s, const gdi::Bitmap& b) {
  const std::vector<uint8_t> bytes = gdi::WriteBmp(b);
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// One bitmap file whose header's size field says where it ends, bounded by the stream.
gdi::BitmapRef GetBitmap(TStream& s) {
  const int64_t remaining = s.Size() - s.Position();
  // A bitmap file header alone takes 14 bytes, so anything shorter cannot hold a picture.
  if (remaining < 14) throw EReadError(kSReadError);
  uint8_t head[6];
  s.ReadBuffer(head, 6);
  const uint32_t size = base::LoadLE32(head + 2);
  // The size is checked against the stream before the buffer is allocated, so a corrupt field
  // cannot ask for more memory than the stream has bytes. It also keeps size - 6 below from
  // wrapping.
  if (head[0] != 'B' || head[1] != 'M' || size < 14 || size > remaining)
    throw EReadError(kSReadError);
  std::vector<uint8_t> bytes(size);
  std::memcpy(bytes.data(), head, 6);
  // Reads exactly the declared size, which leaves the stream at the start of the next bitmap.
  s.ReadBuffer(bytes.data() + 6, size - 6);
  gdi::BitmapRef b = gdi::ReadBmp(bytes.data(), bytes.size());
  if (!b) throw EReadError(kSReadError);
  return b;
}

}  // namespace

const ClassInfo& TImageList::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TImageList>("TImageList").Build();
  return info;
}

void TImageList::SetWidth(int32_t v) {
  // The order matters: an unchanged value keeps the images, and an invalid one throws before
  // Clear, so the images survive that too. SetHeight works the same way.
  if (v == Width()) return;
  if (v < 1) throw EInvalidGraphicOperation(kSInvalidImageSize);
  Clear();
  TCustomImageList::SetWidth(v);
}

void TImageList::SetHeight(int32_t v) {
  if (v == Height()) return;
  if (v < 1) throw EInvalidGraphicOperation(kSInvalidImageSize);
  Clear();
  TCustomImageList::SetHeight(v);
}

void TImageList::Clear() {
  count_ = 0;
  pixels_.clear();
  opaque_.clear();
}

// Rows span the whole strip, not one image. With width 4 and two images, pixel (2, 1) of image 1
// is at 1 * 8 + 1 * 4 + 2 = 14. The arguments must already be in range.
size_t TImageList::Offset(int32_t index, int32_t x, int32_t y) const {
  const size_t across = static_cast<size_t>(Width()) * count_;
  return static_cast<size_t>(y) * across + static_cast<size_t>(index) * Width() + x;
}

// Returns 0 outside the list, which is also the value of black, and returns the stored colour of
// transparent pixels as well. Opaque tells these cases apart.
uint32_t TImageList::PixelOf(int32_t index, int32_t x, int32_t y) const {
  if (index < 0 || index >= count_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  return pixels_[Offset(index, x, y)];
}

bool TImageList::Opaque(int32_t index, int32_t x, int32_t y) const {
  if (index < 0 || index >= count_ || x < 0 || y < 0 || x >= Width() || y >= Height())
    return false;
  return opaque_[Offset(index, x, y)] != 0;
}

int32_t TImageList::AddMasked(TBitmap* image, TColor mask_color) {
  if (!image || !image->Handle()) return -1;
  const gdi::Bitmap& src = *image->Handle();
  const int32_t w = Width(), h = Height();
  // Division drops a partial image at the right edge: with width 4, a 7-pixel bitmap gives one
  // image and a 3-pixel one gives none. Rows below the image height are ignored.
  const int32_t added = src.width() / w;
  if (added < 1 || src.height() < h) return -1;
  // Subtracting from the limit avoids overflow that count_ + added could cause.
  if (added > kMaxCount - count_) throw EInvalidGraphicOperation(kSTooManyImages);
  const uint32_t key = ColorToRGB(mask_color);
  const int32_t first = count_, total = count_ + added;
  // The new strip is built aside and moved in at the end, so an exception on the way leaves the
  // list intact.
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * total * h);
  std::vector<uint8_t> opaque(pixels.size());
  for (int32_t y = 0; y < h; ++y) {
    const size_t row = static_cast<size_t>(y) * w * total;
    const size_t old_row = static_cast<size_t>(y) * w * count_;
    // Each old row moves to a new start because the rows get longer. Growing from two to three
    // images of width 4 moves row 1 from offset 8 to 12.
    std::copy_n(pixels_.begin() + old_row, static_cast<size_t>(w) * count_, pixels.begin() + row);
    std::copy_n(opaque_.begin() + old_row, static_cast<size_t>(w) * count_, opaque.begin() + row);
    for (int32_t x = 0; x < w * added; ++x) {
      const uint32_t c = src.ColorFromRaw(src.GetRaw(x, y)) & 0xFFFFFF;
      const size_t at = row + static_cast<size_t>(w) * count_ + x;
      pixels[at] = c;
      // The comparison uses the resolved 24-bit colour, so mask_color may also be a system colour.
      opaque[at] = c != key;
    }
  }
  pixels_ = std::move(pixels);
  opaque_ = std::move(opaque);
  count_ = total;
  return first;
}

void TImageList::Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled) {
  if (!canvas || index < 0 || index >= count_) return;
  const int32_t w = Width(), h = Height();
  if (enabled) {
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i)
        if (Opaque(index, i, j)) canvas->SetPixel(x + i, y + j, PixelOf(index, i, j));
    return;
  }
  // Dark pixels make the shape: a highlight one pixel down and right, the shadow on top.
  auto dark = [&](int32_t i, int32_t j) {
    if (!Opaque(index, i, j)) return false;
    const uint32_t c = PixelOf(index, i, j);
    // Brightness is weighted by 30, 59 and 11, which sum to 100, hence the threshold of 192 * 100.
    // Grey 0x202020 gives 3200 and counts as dark; white gives 25500 and does not.
    const uint32_t luma = ((c & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + ((c >> 16) & 0xFF) * 11);
    return luma < 192 * 100;
  };
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      if (dark(i, j)) canvas->SetPixel(x + i + 1, y + j + 1, clBtnHighlight);
  // Running after the highlight pass lets the shadow win where both land on one pixel. The
  // highlight stays visible only where no dark pixel covers it, mainly along right and lower
  // edges.
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      if (dark(i, j)) canvas->SetPixel(x + i, y + j, clBtnShadow);
}

void TImageList::WriteData(TStream& stream) const {
  stream.WriteBuffer(kMagic, 4);
  PutInt(stream, Width());
  PutInt(stream, Height());
  PutInt(stream, count_);
  // An empty list is the 16-byte header alone, and ReadData likewise expects no bitmaps when the
  // count is zero.
  if (count_ == 0) return;
  const int32_t across = Width() * count_, h = Height();
  gdi::BitmapRef strip = gdi::Bitmap::CreateRgb(across, h);
  gdi::BitmapRef mask = gdi::Bitmap::CreateMonochrome(across, h);
  if (!strip || !mask) throw EWriteError(kSWriteError);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < across; ++x) {
      const size_t at = static_cast<size_t>(y) * across + x;
      strip->SetRaw(x, y, strip->RawFromColor(pixels_[at]));
      // White marks what shows through.
      mask->SetRaw(x, y, mask->RawFromColor(opaque_[at] ? 0 : kWhite));
    }
  PutBitmap(stream, *strip);
  PutBitmap(stream, *mask);
}

void TImageList::ReadData(TStream& stream) {
  char magic[4];
  stream.ReadBuffer(magic, 4);
  if (std::memcmp(magic, kMagic, 4) != 0) throw EReadError(kSReadError);
  const int32_t w = GetInt(stream), h = GetInt(stream), count = GetInt(stream);
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || count < 0 || count > kMaxCount)
    throw EReadError(kSReadError);
  // Even the 1-bit mask needs an eighth of a byte per pixel.
  const int64_t pixels = int64_t{w} * h * count;
  // Runs before the arrays are allocated, so a short stream cannot demand huge ones. Two 4 x 3
  // images are 24 pixels and need at least 3 bytes.
  if (pixels / 8 > stream.Size() - stream.Position()) throw EReadError(kSReadError);
  std::vector<uint32_t> colours(static_cast<size_t>(pixels));
  std::vector<uint8_t> opaque(static_cast<size_t>(pixels));
  if (count > 0) {
    gdi::BitmapRef strip = GetBitmap(stream);
    gdi::BitmapRef mask = GetBitmap(stream);
    const int32_t across = w * count;
    // Both bitmaps must match the header exactly, since the loops below index them by the header's
    // sizes.
    if (strip->width() != across || strip->height() != h || mask->width() != across ||
        mask->height() != h || !mask->IsMonochrome())
      throw EReadError(kSReadError);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < across; ++x) {
        const size_t at = static_cast<size_t>(y) * across + x;
        colours[at] = strip->ColorFromRaw(strip->GetRaw(x, y)) & 0xFFFFFF;
        // The reverse of WriteData: white in the mask means transparent, anything else opaque.
        opaque[at] = (mask->ColorFromRaw(mask->GetRaw(x, y)) & 0xFFFFFF) != kWhite;
      }
  }
  // Nothing can be rejected from here on. The base setters are called directly because the list is
  // already empty and the sizes were checked above.
  Clear();
  TCustomImageList::SetWidth(w);
  TCustomImageList::SetHeight(h);
  pixels_ = std::move(colours);
  opaque_ = std::move(opaque);
  count_ = count;
}

}  // namespace platform::forms
