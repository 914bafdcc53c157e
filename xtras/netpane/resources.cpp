// The library's bitmaps (packed DIBs drawn by xtra-art and embedded at build time), drawn
// into a graphics context's pixels.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/byte_order.h"
#include "xtras/netpane/browser_sprite.h"

namespace netpane {
namespace {

using platform::base::LoadLE16;
using platform::base::LoadLE32;

struct PackedBitmap {
  int id;
  const uint8_t* bytes;
  size_t size;
};

#include "xtras/netpane/bitmaps.inc"

// A 24- or 32-bit uncompressed pixel array: its rows and how to read or write a pixel.
struct Pixels {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int bytes_per_pixel = 0;
  size_t stride = 0;
  bool top_down = false;

  // A negative height means the first stored row is the top one; the height is kept positive.
  // Nothing is assigned unless every check passes, and INT32_MIN is refused because it has no
  // positive counterpart.
  bool Set(int32_t w, int32_t h, int bit_count, uint32_t compression, void* data) {
    if (data == nullptr || w <= 0 || h == 0 || h == INT32_MIN || compression != 0) return false;
    if (bit_count != 24 && bit_count != 32) return false;
    if (w > (1 << 15) || h > (1 << 15) || h < -(1 << 15)) return false;
    bits = static_cast<uint8_t*>(data);
    width = w;
    height = h < 0 ? -h : h;
    top_down = h < 0;
    bytes_per_pixel = bit_count / 8;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes.
    stride = (static_cast<size_t>(w) * bit_count + 31) / 32 * 4;
    return true;
  }
  uint8_t* At(int32_t x, int32_t y) const {
    // Bottom-up arrays store the bottom line first: with a height of 10, y = 0 is row 9.
    const int32_t row = top_down ? y : height - 1 - y;
    return bits + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bytes_per_pixel;
  }
};

}  // namespace

// Copies the packed bitmap stretched (nearest pixel) over rect of the context's pixels,
// clipped to them.
bool DrawPackedBitmap(const uint8_t* dib, size_t size, const MoaMmNativeGCInfo& gc,
                      const MoaRect& rect) {
  if (dib == nullptr || size < 40 || gc.header == nullptr) return false;
  const uint32_t header_size = LoadLE32(dib);
  if (header_size < 40 || header_size > size) return false;
  // The pixels are taken to follow the header directly, with no colour table between. The
  // const_cast only suits the shared type; source is never written.
  Pixels source;
  if (!source.Set(static_cast<int32_t>(LoadLE32(dib + 4)), static_cast<int32_t>(LoadLE32(dib + 8)),
                  LoadLE16(dib + 14), LoadLE32(dib + 16),
                  const_cast<uint8_t*>(dib + header_size))) {
    return false;
  }
  // header_size is at most size here, so the subtraction cannot wrap.
  if (source.stride * static_cast<size_t>(source.height) > size - header_size) return false;
  Pixels target;
  const MoaBitmapInfoHeader& h = *gc.header;
  if (!target.Set(h.biWidth, h.biHeight, h.biBitCount, h.biCompression, gc.bits)) return false;

  const int64_t w = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t hgt = static_cast<int64_t>(rect.bottom) - rect.top;
  // An empty rect counts as success, and leaving here keeps zero out of the divisions below.
  if (w <= 0 || hgt <= 0) return true;
  const int32_t x0 = std::max<int32_t>(rect.left, 0);
  const int32_t y0 = std::max<int32_t>(rect.top, 0);
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(rect.right, target.width));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(rect.bottom, target.height));
  for (int32_t y = y0; y < y1; ++y) {
    // Scaling starts from the unclipped edge, so a partly hidden bitmap is cut, not squeezed. A
    // source 2 pixels high over 5 rows gives 0, 0, 0, 1, 1.
    const auto sy = static_cast<int32_t>((y - rect.top) * int64_t{source.height} / hgt);
    for (int32_t x = x0; x < x1; ++x) {
      const auto sx = static_cast<int32_t>((x - rect.left) * int64_t{source.width} / w);
      const uint8_t* s = source.At(sx, sy);
      uint8_t* d = target.At(x, y);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      // The fourth byte is cleared, whatever a 32-bit source holds there.
      if (target.bytes_per_pixel == 4) d[3] = 0;
    }
  }
  return true;
}

// False means an unknown id, but also a bitmap or context that DrawPackedBitmap refused.
bool DrawResourceBitmap(int id, const MoaMmNativeGCInfo& gc, const MoaRect& rect) {
  for (const PackedBitmap& b : kPackedBitmaps) {
    if (b.id == id) return DrawPackedBitmap(b.bytes, b.size, gc, rect);
  }
  return false;
}

}  // namespace netpane
