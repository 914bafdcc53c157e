/*
 * Describes pixel buffers as DIB headers plus raw bits and copies scaled rectangles between them.
 * A surface owns its pixels and a top-down 32-bit header; a graphics context holds only pointers
 * to such a pair, whether from a surface or from a plug-in's bitmap. Drawing asks the source
 * context for its description, checks it, then reads one source pixel per destination pixel
 * through ReadDibPixel, which converts each accepted depth to 0x00RRGGBB. Contexts are reference
 * counted and delete themselves at the last Release.
 */
#include "platform/xtra_host/stage.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/base/log.h"

namespace platform::xtra_host {
namespace {

constexpr int32_t kMaxSide = 16384;

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
// words, 16 bytes.
size_t Stride(const MoaBitmapInfoHeader& h) {
  return (static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
}

// A biClrUsed of 0 means a full table, and larger counts are capped: 300 at 4 bits gives 16.
size_t PaletteEntries(const MoaBitmapInfoHeader& h) {
  if (h.biBitCount > 8) return 0;
  const size_t full = size_t{1} << h.biBitCount;
  return h.biClrUsed == 0 || h.biClrUsed > full ? full : h.biClrUsed;
}

bool Drawable(const MoaMmNativeGCInfo& info) {
  const MoaBitmapInfoHeader* h = info.header;
  if (!h || !info.bits || h->biSize != sizeof(MoaBitmapInfoHeader)) return false;
  const int32_t height = h->biHeight;
  // The lower bound also keeps INT32_MIN away from the std::abs calls made on accepted heights.
  if (h->biWidth < 1 || h->biWidth > kMaxSide || height == 0 || height < -kMaxSide ||
      height > kMaxSide)
    return false;
  if (h->biCompression != 0) return false;
  switch (h->biBitCount) {
    case 1: case 4: case 8: case 24: case 32:
      return true;
    default:
      return false;
  }
}

}  // namespace

Surface::Surface(int32_t width, int32_t height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, 0xFFFFFF) {
  header_.biSize = sizeof(MoaBitmapInfoHeader);
  header_.biWidth = width;
  // A negative height marks the rows as top-down, so row 0 of pixels_ is the top line.
  header_.biHeight = -height;
  header_.biPlanes = 1;
  header_.biBitCount = 32;
  header_.biSizeImage = static_cast<uint32_t>(pixels_.size() * 4);
}

void Surface::Fill(uint32_t rgb) { std::fill(pixels_.begin(), pixels_.end(), rgb); }

GraphicsContext* GraphicsContext::ForSurface(Surface* surface, int32_t kind,
                                             MoaNativeWindow window) {
  MoaMmNativeGCInfo info{};
  info.type = kind;
  info.window = kind == kMoaMmNativeGC_Window ? window : 0;
  info.header = surface->header();
  info.bits = surface->pixels().data();
  return new GraphicsContext(info);
}

GraphicsContext* GraphicsContext::FromNative(const MoaMmNativeGCInfo& info) {
  if (info.type != kMoaMmNativeGC_Dib || !Drawable(info)) return nullptr;
  // The copy shares the plug-in's header and bits pointers, so both must stay valid while the
  // context is used.
  MoaMmNativeGCInfo copy = info;
  copy.window = 0;
  return new GraphicsContext(copy);
}

MoaError GraphicsContext::QueryInterface(const MoaID* iid, void** out) {
  if (!iid || !out) return kMoaErr_BadParam;
  // IMoaUnknown is answered through the IMoaMmGC base, so asking for it through either interface
  // gives the same pointer.
  if (MoaEqualID(iid, &IID_IMoaMmGC) || MoaEqualID(iid, &IID_IMoaUnknown)) {
    *out = static_cast<IMoaMmGC*>(this);
  } else if (MoaEqualID(iid, &IID_IMoaMmGC2)) {
    *out = static_cast<IMoaMmGC2*>(this);
  } else {
    *out = nullptr;
    return kMoaErr_NoInterface;
  }
  AddRef();
  return kMoaErr_NoErr;
}

MoaUlong GraphicsContext::Release() {
  const MoaUlong left = refs_.Drop();
  if (left == 0) delete this;
  return left;
}

MoaError GraphicsContext::GetNativeGCInfo(MoaMmNativeGCInfo* info) {
  if (!info) return kMoaErr_BadParam;
  *info = info_;
  return kMoaErr_NoErr;
}

uint32_t ReadDibPixel(const MoaMmNativeGCInfo& info, int32_t x, int32_t y) {
  const MoaBitmapInfoHeader& h = *info.header;
  const int32_t rows = std::abs(h.biHeight);
  // In a bottom-up bitmap of 10 rows, y = 0 is stored row 9.
  const int32_t row = h.biHeight < 0 ? y : rows - 1 - y;
  const uint8_t* line = static_cast<const uint8_t*>(info.bits) + Stride(h) * row;
  const auto palette = [&](size_t index) -> uint32_t {
    // A pixel value past the end of a short colour table reads as black instead of reading beyond
    // the table.
    if (index >= PaletteEntries(h)) return 0;
    // The colour table follows the header: blue, green, red, reserved.
    const uint8_t* q = reinterpret_cast<const uint8_t*>(&h) + h.biSize + index * 4;
    return (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
  };
  switch (h.biBitCount) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5.
      return palette((line[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
      return palette((line[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8:
      return palette(line[x]);
    case 24: {
      const uint8_t* p = line + x * 3;
      return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    default: {
      const uint8_t* p = line + x * 4;
      return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  }
}

MoaError GraphicsContext::Blit(const MoaRect* dst, IMoaMmGC* source, const MoaRect* src_rect) {
  return DrawImage(dst, source, src_rect, 0, 0, 0xFFFFFF);
}

MoaError GraphicsContext::DrawImage(const MoaRect* dst, IMoaMmGC* source,
                                    const MoaRect* src_rect, MoaLong ink, MoaMmColor,
                                    MoaMmColor back) {
  if (!dst || !source || !src_rect) return kMoaErr_BadParam;
  if (!info_.header || info_.header->biBitCount != 32) return kMoaErr_NotSupported;
  MoaMmNativeGCInfo from{};
  // ReadDibPixel checks nothing itself, so the source description has to pass here first.
  if (source->GetNativeGCInfo(&from) != kMoaErr_NoErr || !Drawable(from))
    return kMoaErr_BadParam;
  const int32_t dw = dst->right - dst->left, dh = dst->bottom - dst->top;
  const int32_t sw = src_rect->right - src_rect->left, sh = src_rect->bottom - src_rect->top;
  // Empty or reversed rectangles succeed without drawing, which also keeps dh and dw from being
  // zero divisors below.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return kMoaErr_NoErr;
  const int32_t width = info_.header->biWidth;
  const int32_t height = std::abs(info_.header->biHeight);
  const int32_t from_width = from.header->biWidth;
  const int32_t from_height = std::abs(from.header->biHeight);
  uint8_t* bits = static_cast<uint8_t*>(info_.bits);
  const size_t stride = Stride(*info_.header);
  // Ink 36 (background transparent) leaves the background colour out; every ink but it
  // and 0 (copy) draws as a copy.
  const bool transparent = ink == 36;
  if (ink != 0 && !transparent) {
    // The flag is shared by all contexts, so only the first unusual ink is named in the log.
    static std::once_flag told;
    std::call_once(told, [ink] {
      base::Log(base::LogLevel::kWarning,
                "xtra-host: ink " + std::to_string(ink) + " draws as copy (only 0 and 36 are inks here)");
    });
  }
  for (int32_t y = std::max(dst->top, 0); y < std::min(dst->bottom, height); ++y) {
    // The offset is taken from the unclipped dst->top, so clipping does not shift the picture. Two
    // source rows over four destination rows give 0, 0, 1, 1.
    const int64_t sy = src_rect->top + (int64_t{y - dst->top} * sh) / dh;
    // Destination pixels that map outside the source keep their old contents.
    if (sy < 0 || sy >= from_height) continue;
    const int32_t row = info_.header->biHeight < 0 ? y : height - 1 - y;
    auto* line = reinterpret_cast<uint32_t*>(bits + stride * row);
    for (int32_t x = std::max(dst->left, 0); x < std::min(dst->right, width); ++x) {
      const int64_t sx = src_rect->left + (int64_t{x - dst->left} * sw) / dw;
      if (sx < 0 || sx >= from_width) continue;
      const uint32_t rgb =
          ReadDibPixel(from, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
      // The top byte of back is masked off because ReadDibPixel leaves that byte zero.
      if (transparent && rgb == (back & 0xFFFFFF)) continue;
      line[x] = rgb;
    }
  }
  return kMoaErr_NoErr;
}

MoaError ChangeCollector::AddChangeRect(const MoaRect* rect) {
  if (!rect) return kMoaErr_BadParam;
  // The list stops growing at 65536 entries; later rectangles are dropped, though the caller still
  // gets kMoaErr_NoErr.
  if (rects_.size() < 65536) rects_.push_back(*rect);
  return kMoaErr_NoErr;
}

}  // namespace platform::xtra_host
