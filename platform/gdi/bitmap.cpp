// Device-independent bitmaps: formats, pixel access, colour matching, bitmap files and
// the DIB transfers.
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/base/byte_order.h"

namespace platform::gdi {
namespace {

// The classic scheme's 31 colours, as COLORREF.
constexpr std::array<ColorRef, 31> kSysColors = {
    Rgb(0xC0, 0xC0, 0xC0),  // scroll bar
    Rgb(0x00, 0x80, 0x80),  // background
    Rgb(0x00, 0x00, 0x80),  // active caption
    Rgb(0x80, 0x80, 0x80),  // inactive caption
    Rgb(0xC0, 0xC0, 0xC0),  // menu
    Rgb(0xFF, 0xFF, 0xFF),  // window
    Rgb(0x00, 0x00, 0x00),  // window frame
    Rgb(0x00, 0x00, 0x00),  // menu text
    Rgb(0x00, 0x00, 0x00),  // window text
    Rgb(0xFF, 0xFF, 0xFF),  // caption text
    Rgb(0xC0, 0xC0, 0xC0),  // active border
    Rgb(0xC0, 0xC0, 0xC0),  // inactive border
    Rgb(0x80, 0x80, 0x80),  // app workspace
    Rgb(0x00, 0x00, 0x80),  // highlight
    Rgb(0xFF, 0xFF, 0xFF),  // highlight text
    Rgb(0xC0, 0xC0, 0xC0),  // button face
    Rgb(0x80, 0x80, 0x80),  // button shadow
    Rgb(0x80, 0x80, 0x80),  // grey text
    Rgb(0x00, 0x00, 0x00),  // button text
    Rgb(0xC0, 0xC0, 0xC0),  // inactive caption text
    Rgb(0xFF, 0xFF, 0xFF),  // button highlight
    Rgb(0x00, 0x00, 0x00),  // 3-D dark shadow
    Rgb(0xDF, 0xDF, 0xDF),  // 3-D light
    Rgb(0x00, 0x00, 0x00),  // info text
    Rgb(0xFF, 0xFF, 0xE1),  // info background
    Rgb(0x00, 0x00, 0x00),  // (unused index 25)
    Rgb(0x00, 0x00, 0xFF),  // hot light
    Rgb(0x10, 0x84, 0xD0),  // gradient active caption
    Rgb(0xB5, 0xB5, 0xB5),  // gradient inactive caption
    Rgb(0x00, 0x00, 0x80),  // menu highlight
    Rgb(0xC0, 0xC0, 0xC0),  // menu bar
};

// Entries run blue, green, red, reserved, so entry 1, {0, 0, 0x80}, is dark red and entry 4 is
// dark blue.
constexpr std::array<RgbQuad, 16> kVgaColors = {{
    {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0},
    {0x00, 0x80, 0x80, 0}, {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0},
    {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0}, {0x80, 0x80, 0x80, 0},
    {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0},
    {0xFF, 0xFF, 0xFF, 0},
}};

// Builds the table used when a bitmap or a request brings none of its own. Depths other than 1, 4
// and 8 get an empty table.
std::vector<RgbQuad> DefaultColors(int bits) {
  std::vector<RgbQuad> t;
  if (bits == 1) {
    t = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}};
  } else if (bits == 4) {
    t.assign(kVgaColors.begin(), kVgaColors.end());
  } else if (bits == 8) {
    // The 16 VGA colours, the 6 x 6 x 6 cube, then a grey ramp.
    t.assign(kVgaColors.begin(), kVgaColors.end());
    // Six levels 51 apart reach exactly 255 (5 * 51). Blue varies fastest, so a cube colour sits
    // at 16 + 36 r + 6 g + b; pure red (r = 5) is entry 196.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          t.push_back({static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51),
                       static_cast<uint8_t>(r * 51), 0});
    // The VGA colours and the cube fill 16 + 216 = 232 entries, which leaves 24 greys from 8 to 8
    // + 23 * 10 = 238, so the value never overflows a byte.
    for (int i = 0; t.size() < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(8 + i * 10);
      t.push_back({v, v, v, 0});
    }
  }
  return t;
}

// One colour channel of a masked pixel, as the position of its lowest bit and its width. A width
// of 0 marks an absent channel.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// Counting the set bits gives the channel's width only because MasksValid lets through contiguous
// masks alone. A zero mask returns early: its trailing zero count is 32, and shifting a 32-bit
// value by that is undefined.
MaskChannel Channel(uint32_t mask) {
  MaskChannel c;
  c.mask = mask;
  if (mask == 0) return c;
  c.shift = std::countr_zero(mask);
  c.bits = std::popcount(mask);
  return c;
}

// Narrow channels keep the high bits of v, wide ones pad with zeros below. With the mask 0x7C00,
// 255 becomes 255 >> 3 = 31 and lands as 0x7C00.
uint32_t ToChannel(uint8_t v, const MaskChannel& c) {
  if (c.bits == 0) return 0;
  const uint32_t scaled = c.bits >= 8 ? (static_cast<uint32_t>(v) << (c.bits - 8))
                                      : (static_cast<uint32_t>(v) >> (8 - c.bits));
  return (scaled << c.shift) & c.mask;
}

// Widens or narrows a channel back to 8 bits; channels of more than 8 bits lose their low ones.
uint8_t FromChannel(uint32_t raw, const MaskChannel& c) {
  if (c.bits == 0) return 0;
  const uint32_t v = (raw & c.mask) >> c.shift;
  if (c.bits >= 8) return static_cast<uint8_t>(v >> (c.bits - 8));
  // Short channels repeat their high bits, so that full intensity stays 255.
  uint32_t out = 0;
  // For 5 bits and v = 16 the first pass gives 0x80 and the second adds 0x80 >> 5 = 4, so the
  // result is 0x84. For v = 31 the passes give 0xF8 and 0x07, together 255.
  for (int have = 0; have < 8; have += c.bits) out |= (v << (8 - c.bits)) >> have;
  return static_cast<uint8_t>(out);
}

// Accepts three non-zero, contiguous masks that do not overlap and that fit the pixel. The channel
// arithmetic above depends on these rules.
bool MasksValid(uint32_t r, uint32_t g, uint32_t b, int bits) {
  const uint64_t limit = bits == 32 ? 0xFFFFFFFFull : 0xFFFFull;
  for (uint32_t m : {r, g, b}) {
    if (m == 0 || m > limit) return false;
    // Contiguous bits only.
    const uint32_t shifted = m >> std::countr_zero(m);
    // A run of ones plus one shares no bit with the run: 0x7C00 shifts to 0x1F, and 0x1F & 0x20 is
    // 0. A mask with a hole fails, as 5 & 6 is 4.
    if ((shifted & (shifted + 1)) != 0) return false;
  }
  return (r & g) == 0 && (r & b) == 0 && (g & b) == 0;
}

// Bytes are appended low first, the order bitmap files use, whatever the host's own order.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Without an overlap the result is a default Rect, so callers never see crossed edges or a
// negative width from here.
Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.IsEmpty()) return {};
  return r;
}

namespace {

// Coordinates from callers can lie at the ends of the range: sums saturate there.
int32_t SaturatedSum(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

}  // namespace

// The edges saturate one by one, so a rectangle pushed past the end of the range shrinks or
// becomes empty instead of wrapping to the other side.
Rect Offset(Rect r, int32_t dx, int32_t dy) {
  return {SaturatedSum(r.left, dx), SaturatedSum(r.top, dy), SaturatedSum(r.right, dx),
          SaturatedSum(r.bottom, dy)};
}

// Negative amounts shrink, and shrinking by more than half crosses the edges: {0, 0, 10, 10} by -6
// gives {6, 6, 4, 4}. The negation is done in 64 bits because INT32_MIN has no 32-bit opposite.
Rect Inflate(Rect r, int32_t dx, int32_t dy) {
  return {SaturatedSum(r.left, -int64_t{dx}), SaturatedSum(r.top, -int64_t{dy}),
          SaturatedSum(r.right, dx), SaturatedSum(r.bottom, dy)};
}

// An index outside the table gives 0, which a caller cannot tell from black.
ColorRef GetSysColor(int index) {
  if (index < 0 || index >= static_cast<int>(kSysColors.size())) return 0;
  return kSysColors[index];
}

PaletteRef CreatePalette(std::vector<PaletteEntry> entries) {
  auto p = std::make_shared<Palette>();
  p->entries = std::move(entries);
  return p;
}

// Bytes per row, rounded up to a multiple of 4. Five 24-bit pixels take 120 bits, (120 + 31) / 32
// = 4 words, so 16 bytes. A result of 0 stands for bad arguments and for a stride beyond 32 bits,
// but also for width 0, so callers have to tell these apart.
size_t DibStride(int32_t width, int bit_count) {
  if (width < 0 || bit_count <= 0) return 0;
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bit_count);
  const uint64_t stride = ((bits + 31) / 32) * 4;
  if (stride > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<size_t>(stride);
}

std::shared_ptr<Bitmap> Bitmap::Create(BitmapInfo info) { return Make(std::move(info), nullptr, 0); }

// The bitmap draws straight into the caller's memory and does not own it, so that memory must
// outlive it. Null is refused here because Make takes a null pointer as a request to allocate.
std::shared_ptr<Bitmap> Bitmap::Wrap(BitmapInfo info, uint8_t* bits, size_t size) {
  if (!bits) return nullptr;
  return Make(std::move(info), bits, size);
}

// Create and Wrap both end here. The format, sides and total size are checked before any storage
// is taken, and a description that fails a check yields null.
std::shared_ptr<Bitmap> Bitmap::Make(BitmapInfo info, uint8_t* external, size_t external_size) {
  const int bits = info.bit_count;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return nullptr;
  if (info.width < 0 || info.width > kMaxBitmapSide) return nullptr;
  // The lower bound also keeps INT32_MIN away from the negation of the height further down.
  if (info.height < -kMaxBitmapSide || info.height > kMaxBitmapSide) return nullptr;
  if (info.compression == kBiBitfields) {
    if (bits != 16 && bits != 32) return nullptr;
    if (!MasksValid(info.red_mask, info.green_mask, info.blue_mask, bits)) return nullptr;
  } else if (info.compression != kBiRgb) {
    return nullptr;
  }
  if (bits <= 8) {
    const size_t table = size_t{1} << bits;
    // A table longer than the depth can index is refused, a missing one gets the defaults and a
    // short one is padded with zeroed entries. Afterwards the table has exactly 2^bits entries,
    // which WriteBmp relies on when it indexes it.
    if (info.colors.size() > table) return nullptr;
    if (info.colors.empty()) info.colors = DefaultColors(bits);
    info.colors.resize(table);
  } else {
    info.colors.clear();
    // Plain formats get their implied masks filled in, so that the conversions and the format
    // comparisons can go by the masks alone. 16-bit pixels are 5-5-5 here; 5-6-5 has to come as
    // bitfields.
    if (info.compression == kBiRgb) {
      if (bits == 16) {
        info.red_mask = 0x7C00;
        info.green_mask = 0x03E0;
        info.blue_mask = 0x001F;
      } else {
        info.red_mask = 0xFF0000;
        info.green_mask = 0x00FF00;
        info.blue_mask = 0x0000FF;
      }
    }
  }
  const int32_t h = info.height < 0 ? -info.height : info.height;
  const size_t stride = DibStride(info.width, bits);
  // A zero stride is an error only when there is some width; an empty bitmap is allowed.
  if (info.width > 0 && stride == 0) return nullptr;
  // Dividing the limit avoids the overflow that stride * h could run into.
  if (h != 0 && stride > kMaxBitmapBytes / static_cast<size_t>(h)) return nullptr;
  std::shared_ptr<Bitmap> b(new Bitmap());
  b->width_ = info.width;
  b->height_ = h;
  b->top_down_ = info.height < 0;
  b->stride_ = stride;
  b->info_ = std::move(info);
  const size_t bytes = stride * static_cast<size_t>(h);
  if (external) {
    // The caller's memory must hold every row; what it holds is kept as it is.
    if (external_size < bytes) return nullptr;
    b->external_ = external;
    // The size kept is the part the rows use, not the possibly larger size that was passed in.
    b->external_size_ = bytes;
  } else {
    b->bits_.assign(bytes, 0);
  }
  return b;
}

// The height is negated to ask for top-down storage, so row 0 comes first in memory.
std::shared_ptr<Bitmap> Bitmap::CreateRgb(int32_t width, int32_t height) {
  BitmapInfo info;
  info.width = width;
  info.height = -height;
  info.bit_count = 32;
  return Create(std::move(info));
}

// The default 1-bit table applies: 0 is black and 1 is white. Fresh storage is zeroed, so the
// bitmap starts out black.
std::shared_ptr<Bitmap> Bitmap::CreateMonochrome(int32_t width, int32_t height) {
  BitmapInfo info;
  info.width = width;
  info.height = -height;
  info.bit_count = 1;
  return Create(std::move(info));
}

// y counts from the top in either storage order: in a bottom-up bitmap of 3 rows, y = 0 is stored
// row 2. There is no range check, so y must be within the height.
uint8_t* Bitmap::Row(int32_t y) {
  const int32_t row = top_down_ ? y : height_ - 1 - y;
  return bits() + static_cast<size_t>(row) * stride_;
}

const uint8_t* Bitmap::Row(int32_t y) const {
  const int32_t row = top_down_ ? y : height_ - 1 - y;
  return bits() + static_cast<size_t>(row) * stride_;
}

// Returns the pixel as stored, an index or a packed word. Outside the bitmap it returns 0, which
// is also a valid pixel value.
uint32_t Bitmap::GetRaw(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* row = Row(y);
  switch (info_.bit_count) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted down by 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      // The even pixel of a pair is in the high half of the byte.
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8:
      return row[x];
    case 16:
      return base::LoadLE16(row + 2 * x);
    case 24: {
      const uint8_t* p = row + 3 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    default:
      return base::LoadLE32(row + 4 * x);
  }
}

// Writes outside the bitmap are dropped, and so are the bits of raw beyond the pixel's depth. At 1
// and 4 bits the neighbours sharing the byte are kept.
void Bitmap::SetRaw(int32_t x, int32_t y, uint32_t raw) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* row = Row(y);
  switch (info_.bit_count) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      if (raw & 1)
        row[x >> 3] |= bit;
      else
        row[x >> 3] &= static_cast<uint8_t>(~bit);
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      if (x & 1)
        b = static_cast<uint8_t>((b & 0xF0) | (raw & 0xF));
      else
        b = static_cast<uint8_t>((b & 0x0F) | ((raw & 0xF) << 4));
      break;
    }
    case 8:
      row[x] = static_cast<uint8_t>(raw);
      break;
    case 16:
      row[2 * x] = raw & 0xFF;
      row[2 * x + 1] = (raw >> 8) & 0xFF;
      break;
    case 24:
      row[3 * x] = raw & 0xFF;
      row[3 * x + 1] = (raw >> 8) & 0xFF;
      row[3 * x + 2] = (raw >> 16) & 0xFF;
      break;
    default:
      std::memcpy(row + 4 * x, &raw, 4);  // little-endian hosts only
      break;
  }
}

// Table formats take the entry at the smallest squared distance, scanning the whole table unless
// an exact match turns up. With black and white, grey 128 is 3 * 128^2 = 49152 from black and 3 *
// 127^2 = 48387 from white, so it becomes 1.
uint32_t Bitmap::RawFromColor(ColorRef c) const {
  const int bits = info_.bit_count;
  const uint8_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
  if (bits <= 8) {
    uint32_t best = 0;
    int64_t best_d = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < info_.colors.size(); ++i) {
      const RgbQuad& q = info_.colors[i];
      const int64_t dr = q.red - r, dg = q.green - g, db = q.blue - b;
      const int64_t d = dr * dr + dg * dg + db * db;
      // The strict comparison makes the lowest index win among equally near or duplicate entries.
      if (d < best_d) {
        best_d = d;
        best = static_cast<uint32_t>(i);
        if (d == 0) break;
      }
    }
    return best;
  }
  if (bits == 24) return (static_cast<uint32_t>(r) << 16) | (g << 8) | b;
  // Bits outside the masks stay 0, so a plain 32-bit pixel gets a zero top byte.
  return ToChannel(r, Channel(info_.red_mask)) | ToChannel(g, Channel(info_.green_mask)) |
         ToChannel(b, Channel(info_.blue_mask));
}

// The reverse of RawFromColor. An index past the table gives black, and bits outside the masks are
// ignored.
ColorRef Bitmap::ColorFromRaw(uint32_t raw) const {
  const int bits = info_.bit_count;
  if (bits <= 8) {
    if (raw >= info_.colors.size()) return 0;
    const RgbQuad& q = info_.colors[raw];
    return Rgb(q.red, q.green, q.blue);
  }
  if (bits == 24) return Rgb((raw >> 16) & 0xFF, (raw >> 8) & 0xFF, raw & 0xFF);
  return Rgb(FromChannel(raw, Channel(info_.red_mask)),
             FromChannel(raw, Channel(info_.green_mask)),
             FromChannel(raw, Channel(info_.blue_mask)));
}

// Overwrites entries from start on without resizing the table; surplus colours are dropped.
// Bitmaps above 8 bits have an empty table, so the call does nothing there.
void Bitmap::SetColors(uint32_t start, const std::vector<RgbQuad>& colors) {
  for (size_t i = 0; i < colors.size(); ++i) {
    const size_t at = start + i;
    if (at >= info_.colors.size()) break;
    info_.colors[at] = colors[i];
  }
}

// ---------------------------------------------------------------------------------------
// Bitmap files.

BitmapRef ReadBmp(const uint8_t* data, size_t size) {
  constexpr size_t kFileHeader = 14;
  // With this minimum the fixed offsets read below, up to byte 53, are within the data.
  if (data == nullptr || size < kFileHeader + 40) return nullptr;
  if (data[0] != 'B' || data[1] != 'M') return nullptr;
  const uint32_t off_bits = base::LoadLE32(data + 10);
  const uint8_t* ih = data + kFileHeader;
  const uint32_t header_size = base::LoadLE32(ih);
  // BITMAPINFOHEADER (40) and its successors (52, 56, 108, 124) share the first 40 bytes.
  if (header_size < 40 || header_size > size - kFileHeader) return nullptr;
  BitmapInfo info;
  info.width = static_cast<int32_t>(base::LoadLE32(ih + 4));
  info.height = static_cast<int32_t>(base::LoadLE32(ih + 8));
  const uint16_t planes = base::LoadLE16(ih + 12);
  info.bit_count = base::LoadLE16(ih + 14);
  info.compression = base::LoadLE32(ih + 16);
  uint32_t clr_used = base::LoadLE32(ih + 32);
  if (planes != 1) return nullptr;
  // INT32_MIN is refused because the height is negated below, and zero because the size check
  // divides by it.
  if (info.width <= 0 || info.height == 0 || info.height == std::numeric_limits<int32_t>::min())
    return nullptr;
  // pos moves past the headers, then the masks, then the colour table. It never exceeds size, so
  // size - pos cannot wrap.
  size_t pos = kFileHeader + header_size;
  if (info.compression == kBiBitfields) {
    if (info.bit_count != 16 && info.bit_count != 32) return nullptr;
    // Headers of 52 bytes and more hold the masks themselves; after a shorter one they stand
    // between the header and the pixels.
    if (header_size >= 52) {
      info.red_mask = base::LoadLE32(ih + 40);
      info.green_mask = base::LoadLE32(ih + 44);
      info.blue_mask = base::LoadLE32(ih + 48);
    } else {
      if (size - pos < 12) return nullptr;
      info.red_mask = base::LoadLE32(data + pos);
      info.green_mask = base::LoadLE32(data + pos + 4);
      info.blue_mask = base::LoadLE32(data + pos + 8);
      pos += 12;
    }
  } else if (info.compression != kBiRgb) {
    return nullptr;
  }
  // Depths that are not supported, such as 2, also pass through here; Bitmap::Create refuses them
  // later.
  if (info.bit_count <= 8) {
    const uint32_t table = 1u << info.bit_count;
    // A count of zero, or one too large for the depth, means the full table.
    if (clr_used == 0 || clr_used > table) clr_used = table;
    if (clr_used > (size - pos) / 4) return nullptr;
    info.colors.resize(clr_used);
    for (uint32_t i = 0; i < clr_used; ++i) {
      const uint8_t* q = data + pos + 4 * i;
      info.colors[i] = {q[0], q[1], q[2], 0};
    }
    pos += 4 * size_t{clr_used};
  }
  const int32_t h = info.height < 0 ? -info.height : info.height;
  if (info.width > kMaxBitmapSide || h > kMaxBitmapSide) return nullptr;
  const size_t stride = DibStride(info.width, info.bit_count);
  if (stride == 0) return nullptr;
  // The pixel array must be present in full before anything is allocated for it.
  if (off_bits != 0) pos = off_bits;
  // The offset from the file is compared first, since size - pos would wrap if it lay past the
  // end. Dividing by h keeps the row check free of overflow.
  if (pos > size || stride > (size - pos) / static_cast<size_t>(h)) return nullptr;
  BitmapRef bitmap = Bitmap::Create(std::move(info));
  if (!bitmap) return nullptr;
  // The sign of the height was passed on, so the bitmap stores its rows in the file's order and
  // one block copy is enough.
  std::memcpy(bitmap->bits(), data + pos, bitmap->size_bytes());
  return bitmap;
}

// Writes an uncompressed, bottom-up file with a 40-byte header. Depths up to 8 keep their indices
// and table, and 16 and 32 bits are kept only with the default masks, because such a header cannot
// describe others; the rest is converted to 24 bits.
std::vector<uint8_t> WriteBmp(const Bitmap& bitmap) {
  int bits = bitmap.bit_count();
  const BitmapInfo& src = bitmap.info();
  const bool plain_masks =
      (bits == 16 && src.red_mask == 0x7C00 && src.green_mask == 0x03E0 &&
       src.blue_mask == 0x001F) ||
      (bits == 32 && src.red_mask == 0xFF0000 && src.green_mask == 0xFF00 &&
       src.blue_mask == 0xFF);
  if (bits > 8 && bits != 24 && !plain_masks) bits = 24;
  const size_t stride = DibStride(bitmap.width(), bits);
  const size_t table = bits <= 8 ? (size_t{1} << bits) : 0;
  const size_t info_size = 40 + 4 * table;
  const size_t image = stride * static_cast<size_t>(bitmap.height());
  std::vector<uint8_t> out;
  out.reserve(14 + info_size + image);
  out.push_back('B');
  out.push_back('M');
  // The total covers the file header, the info block and the pixels: 3 x 2 pixels at 24 bits have
  // a stride of 12 and give 14 + 40 + 24 = 78.
  Put32(out, static_cast<uint32_t>(14 + info_size + image));
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, static_cast<uint32_t>(14 + info_size));
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(bitmap.width()));
  // A positive height declares bottom-up rows, which is why both loops below store row y at height
  // - 1 - y.
  Put32(out, static_cast<uint32_t>(bitmap.height()));
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(bits));
  Put32(out, kBiRgb);
  Put32(out, static_cast<uint32_t>(image));
  Put32(out, 3780);  // 96 dpi in pixels per metre
  Put32(out, 3780);
  Put32(out, static_cast<uint32_t>(table));
  Put32(out, 0);
  for (size_t i = 0; i < table; ++i) {
    const RgbQuad q = src.colors[i];
    out.push_back(q.blue);
    out.push_back(q.green);
    out.push_back(q.red);
    out.push_back(0);
  }
  const size_t at = out.size();
  // The zero fill also supplies the row padding that the converting loop does not write.
  out.resize(at + image, 0);
  // At an unchanged depth the strides agree, so whole rows are copied with their padding.
  if (bits == bitmap.bit_count()) {
    for (int32_t y = 0; y < bitmap.height(); ++y)
      std::memcpy(out.data() + at + stride * static_cast<size_t>(bitmap.height() - 1 - y),
                  bitmap.Row(y), stride);
  } else {
    for (int32_t y = 0; y < bitmap.height(); ++y) {
      uint8_t* row = out.data() + at + stride * static_cast<size_t>(bitmap.height() - 1 - y);
      for (int32_t x = 0; x < bitmap.width(); ++x) {
        const ColorRef c = bitmap.ColorFromRaw(bitmap.GetRaw(x, y));
        row[3 * x] = BlueOf(c);
        row[3 * x + 1] = GreenOf(c);
        row[3 * x + 2] = RedOf(c);
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// DIB transfers.

namespace {

// A view of caller memory in a DIB format, for the transfers.
BitmapRef ScratchFor(const BitmapInfo& info, int32_t width, uint32_t lines) {
  // The scratch bitmap has storage of its own; the two transfers copy the caller's rows out of it
  // or into it. Create's checks apply, so an unusable format gives null.
  BitmapInfo scratch = info;
  scratch.width = width;
  // Top-down storage makes scratch row i lie at i * stride, the same place as in the caller's
  // buffer.
  scratch.height = -static_cast<int32_t>(lines);
  return Bitmap::Create(std::move(scratch));
}

// Raw values pass unchanged between bitmaps of one format: indices between tables of one
// depth, and words (with the top byte of 32-bit pixels) between equal masks.
bool SameFormat(const Bitmap& a, const Bitmap& b) {
  if (a.bit_count() != b.bit_count()) return false;
  if (a.bit_count() <= 8) return true;
  const BitmapInfo& x = a.info();
  const BitmapInfo& y = b.info();
  return x.red_mask == y.red_mask && x.green_mask == y.green_mask && x.blue_mask == y.blue_mask;
}

}  // namespace

// Without a buffer this only completes info and returns the height. Otherwise it writes up to
// lines rows, start counting from the bottom, and returns how many. No buffer size is passed: the
// caller must provide the stride times the rows written.
int GetDIBits(const Bitmap& bitmap, uint32_t start, uint32_t lines, uint8_t* bits,
              BitmapInfo* info) {
  if (info == nullptr) return 0;
  const int b = info->bit_count;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return 0;
  info->width = bitmap.width();
  // The caller's sign is kept because it selects the row order of the result.
  if (info->height >= 0)
    info->height = bitmap.height();
  else
    info->height = -bitmap.height();
  if (b <= 8) {
    // At the same depth the bitmap's own table is handed out, so indices can be copied as they
    // are. A different depth gets the default table and goes through colour matching.
    info->colors = b == bitmap.bit_count() ? bitmap.info().colors : DefaultColors(b);
  } else if (info->compression != kBiBitfields) {
    info->compression = kBiRgb;
  }
  if (bits == nullptr) return bitmap.height();
  if (start >= static_cast<uint32_t>(bitmap.height())) return 0;
  lines = std::min<uint32_t>(lines, static_cast<uint32_t>(bitmap.height()) - start);
  BitmapRef scratch = ScratchFor(*info, bitmap.width(), lines);
  if (!scratch) return 0;
  const bool same = SameFormat(*scratch, bitmap);
  const size_t stride = scratch->stride();
  for (uint32_t i = 0; i < lines; ++i) {
    // Row i of the result counts from the bottom for a bottom-up request.
    const int32_t src_y = bitmap.height() - 1 - static_cast<int32_t>(start + i);
    const uint32_t out_row = info->height >= 0 ? i : lines - 1 - i;
    for (int32_t x = 0; x < bitmap.width(); ++x) {
      const uint32_t raw = bitmap.GetRaw(x, src_y);
      scratch->SetRaw(x, static_cast<int32_t>(out_row),
                      same ? raw : scratch->RawFromColor(bitmap.ColorFromRaw(raw)));
    }
  }
  std::memcpy(bits, scratch->bits(), stride * lines);
  return static_cast<int>(lines);
}

// The mirror image of GetDIBits: rows are copied into a scratch bitmap and then written pixel by
// pixel. The width must match exactly, while surplus lines are cut off at the top of the bitmap.
int SetDIBits(Bitmap& bitmap, uint32_t start, uint32_t lines, const uint8_t* bits,
              const BitmapInfo& info) {
  if (bits == nullptr || info.width != bitmap.width()) return 0;
  if (start >= static_cast<uint32_t>(bitmap.height())) return 0;
  lines = std::min<uint32_t>(lines, static_cast<uint32_t>(bitmap.height()) - start);
  BitmapRef scratch = ScratchFor(info, info.width, lines);
  if (!scratch) return 0;
  std::memcpy(scratch->bits(), bits, scratch->stride() * lines);
  const bool same = SameFormat(*scratch, bitmap);
  for (uint32_t i = 0; i < lines; ++i) {
    const int32_t dst_y = bitmap.height() - 1 - static_cast<int32_t>(start + i);
    // For top-down input the last of the rows copied is the lowest one and goes to scan line
    // start.
    const int32_t in_row = static_cast<int32_t>(info.height >= 0 ? i : lines - 1 - i);
    for (int32_t x = 0; x < bitmap.width(); ++x) {
      const uint32_t raw = scratch->GetRaw(x, in_row);
      bitmap.SetRaw(x, dst_y, same ? raw : bitmap.RawFromColor(scratch->ColorFromRaw(raw)));
    }
  }
  return static_cast<int>(lines);
}

}  // namespace platform::gdi
