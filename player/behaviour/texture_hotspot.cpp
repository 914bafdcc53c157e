/*
 * Loads a hotspot from its chunks, tests texture coordinates against its rectangle and swaps its
 * alternate picture in and out of the texture. The texture is looked up by name for each swap, so
 * the hotspot holds no pointer to it. Showing saves the covered pixels before overwriting them,
 * and hiding writes them back; shown_ keeps the two in alternation. The rectangle's corner places
 * both the hit area and the picture, but the hit area's size comes from the texture coordinates
 * and the picture's from the pixel size.
 */
#include "player/behaviour/texture_hotspot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "player/format/chunk_stream.h"
#include "player/render/image24.h"
#include "player/scene/scene_engine.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// A finite value's integer part clamped to int32; 0 for NaN.
int32_t TruncClamped(float value) {
  // NaN fails every comparison below and would reach the cast, where converting it is undefined.
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  // As a float this limit rounds up to 2147483648, so the comparison catches exactly the values
  // that no longer fit.
  if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

CTextureHotspot::CTextureHotspot(CSceneEngine* engine) : CPropertyObject(engine) {
  SetFlags(kObjectHotspot);
}

CTextureHotspot::~CTextureHotspot() = default;

bool CTextureHotspot::Read(CChunkStream& stream) {
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd || stream.status() != StreamStatus::kOk) break;
    if (tag != kTagHotspotBody && tag != kTagImage24) {
      stream.SkipChunk();
      continue;
    }
    // The tag was only peeked at so far; it is taken here before the sub-chunk is opened.
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (!chunk) return false;
    if (tag == kTagHotspotBody) {
      std::string text;
      // A missing or empty string keeps the name set before; the same holds for the hotspot name
      // below.
      if (chunk->ReadString(&text) > 0 && !text.empty()) texture_name_ = text;
      text.clear();
      if (chunk->ReadString(&text) > 0 && !text.empty()) SetName(text.c_str());
      int32_t id = 0;
      if (chunk->ReadInt(&id)) SetId(id);
      chunk->ReadFloat(&x_);
      chunk->ReadFloat(&y_);
      chunk->ReadFloat(&width_);
      chunk->ReadFloat(&height_);
      chunk->ReadInt(&pixel_width_);
      chunk->ReadInt(&pixel_height_);
    } else {
      // A failed allocation or an unreadable image leaves the present alter ego in place, and
      // reading goes on.
      auto image = std::unique_ptr<CImage24>(new (std::nothrow) CImage24());
      if (image && image->Read(*chunk)) SetAlterEgo(std::move(image));
    }
  }
  return true;
}

CTextureBitmap* CTextureHotspot::GetTexture() const {
  if (!texture_name_) return nullptr;
  CPropertyObject* top = const_cast<CTextureHotspot*>(this)->FindTopObject();
  // The engine of the topmost object takes precedence; the hotspot's own serves only when no top
  // object is found.
  CSceneEngine* engine = top ? top->GetEngine() : GetEngine();
  return engine ? engine->FindTextureBitmap(texture_name_->c_str()) : nullptr;
}

// One wrap only: -0.25 becomes 0.75, but -1.5 becomes -0.5. The edges are outside, so the default
// rectangle misses u = 0 and a rectangle of zero width is never hit.
bool CTextureHotspot::HitTest(float u, float v) const {
  if (u < 0) u += 1.0f;
  if (v < 0) v += 1.0f;
  return x_ < u && u < x_ + width_ && y_ < v && v < y_ + height_;
}

bool CTextureHotspot::ShowAlterEgo(bool show) {
  CTextureBitmap* texture = GetTexture();
  uint32_t* target = texture ? texture->GetPixels() : nullptr;
  // Without a texture or its pixels nothing changes, shown_ included, so a hide can be tried again
  // later.
  if (!target) return false;
  const int32_t tw = texture->GetWidth(), th = texture->GetHeight();
  if (show) {
    // A second show is refused, because it would save the pasted picture as if it were the
    // texture's own pixels.
    if (shown_ || !alter_ego_) return false;
    const uint32_t* source = alter_ego_->GetPixels();
    if (!source) return false;
    const int32_t aw = alter_ego_->GetWidth(), ah = alter_ego_->GetHeight();
    // A width of 256 and x_ of 0.1 give 25.6, cut to 25. The 64-bit type keeps the sums below from
    // overflowing when the start was clamped to a limit of int32.
    const int64_t sx = TruncClamped(static_cast<float>(tw) * x_);
    const int64_t sy = TruncClamped(static_cast<float>(th) * y_);
    // The pasted block: the rectangle cut to the texture and to the alter ego.
    const int64_t x0 = std::max<int64_t>(sx, 0), y0 = std::max<int64_t>(sy, 0);
    // For a start of -5, a pixel width and picture width of 20 and a texture 256 wide, x0 is 0 and
    // x1 is 15: 15 columns are pasted, beginning at the picture's column 5.
    const int64_t x1 = std::min<int64_t>({sx + std::min(pixel_width_, aw), tw});
    const int64_t y1 = std::min<int64_t>({sy + std::min(pixel_height_, ah), th});
    // Covers a rectangle wholly off the texture as well as a pixel size of zero or less.
    if (x1 <= x0 || y1 <= y0) return false;
    saved_.x = static_cast<int32_t>(x0);
    saved_.y = static_cast<int32_t>(y0);
    saved_.width = static_cast<int32_t>(x1 - x0);
    saved_.height = static_cast<int32_t>(y1 - y0);
    saved_.texture_width = tw;
    saved_.pixels.assign(static_cast<size_t>(saved_.width) * saved_.height, 0);
    for (int32_t r = 0; r < saved_.height; ++r) {
      uint32_t* row = target + static_cast<size_t>(saved_.y + r) * tw + saved_.x;
      const uint32_t* from =
          source + static_cast<size_t>(y0 - sy + r) * aw + static_cast<size_t>(x0 - sx);
      // The texture's row must be saved before the next copy overwrites it.
      std::copy(row, row + saved_.width,
                saved_.pixels.begin() + static_cast<size_t>(r) * saved_.width);
      std::copy(from, from + saved_.width, row);
    }
    texture->MarkChanged();
    shown_ = true;
    return true;
  }
  if (!shown_ || saved_.pixels.empty()) return false;
  // Restored only into a texture of the width the block was taken from, within its rows.
  bool restored = false;
  if (tw == saved_.texture_width) {
    // A texture that has become shorter gets back only the rows it still has: 10 saved rows at y
    // 60 in a height of 64 give 4. A negative count skips the loop.
    const int32_t rows = std::min(saved_.height, th - saved_.y);
    for (int32_t r = 0; r < rows; ++r) {
      const uint32_t* from = saved_.pixels.data() + static_cast<size_t>(r) * saved_.width;
      std::copy(from, from + saved_.width,
                target + static_cast<size_t>(saved_.y + r) * tw + saved_.x);
    }
    texture->MarkChanged();
    restored = true;
  }
  // Cleared even when the width did not match, so that a later show can paste into the new
  // texture.
  shown_ = false;
  return restored;
}

void CTextureHotspot::SetTextureName(const char* name) {
  // A null name keeps the present one.
  if (name) texture_name_ = name;
}

void CTextureHotspot::SetRect(float x, float y, float width, float height) {
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
}

void CTextureHotspot::GetRect(float* x, float* y, float* width, float* height) const {
  *x = x_;
  *y = y_;
  *width = width_;
  *height = height_;
}

void CTextureHotspot::SetPixelSize(int32_t width, int32_t height) {
  pixel_width_ = width;
  pixel_height_ = height;
}

// Takes the image and destroys the previous one. Doing so while shown does not disturb the hide,
// which uses only the saved texture pixels.
void CTextureHotspot::SetAlterEgo(std::unique_ptr<CImage24> image) {
  alter_ego_ = std::move(image);
}

}  // namespace plenar
