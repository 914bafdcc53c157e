#include "player/render/image_set.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "player/format/chunk_stream.h"
#include "player/format/tag.h"

namespace plenar {
namespace {

constexpr uint32_t kTagRgb = MakeTag("72SC");
constexpr uint32_t kTagMask = MakeTag("72SM");
constexpr uint32_t kTagSize = MakeTag("72St");
constexpr uint32_t kTagColour = MakeTag("72SX");
constexpr uint32_t kTagAlpha = MakeTag("72SA");
constexpr uint32_t kTagHotspot = MakeTag("72SH");
constexpr uint32_t kTagHeader = MakeTag("72Sb");
constexpr uint32_t kTagEntries = MakeTag("72Ss");
constexpr uint32_t kTagEntry = MakeTag("72ST");
constexpr uint32_t kTagSet = MakeTag("72SB");

// Enters the chunk whose tag is peeked.
std::unique_ptr<CChunkStream> Enter(CChunkStream& stream) {
  stream.TakeTag();
  return CChunkStream::InitOverChunk(stream);
}

}  // namespace

int16_t BitsForColourCount(uint32_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 16) return 4;
  if (colours <= 256) return 8;
  return 24;
}

// --- Bitmaps -------------------------------------------------------------------------------

CCursorBitmap::CCursorBitmap(uint32_t tag, int32_t width, int32_t height, size_t size)
    : tag_(tag), width_(width), height_(height), data_(size, 0) {}

uint32_t CCursorBitmap::GetColourCount() {
  if (colours_stale_) {
    colours_ = CountColours();
    colours_stale_ = false;
  }
  return colours_;
}

bool CCursorBitmap::Read(CChunkStream& stream) {
  if (stream.status() != StreamStatus::kOk) return false;
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) return true;
    if (tag != tag_) {
      stream.SkipChunk();
      continue;
    }
    auto chunk = Enter(stream);
    if (!chunk) return false;
    int32_t width = 0, height = 0;
    chunk->ReadInt(&width);
    chunk->ReadInt(&height);
    if (width != width_ || height != height_) return false;
    if (chunk->ReadBytes(data_.data(), data_.size()) != data_.size()) return false;
    colours_stale_ = true;
  }
}

CRgbBitmap::CRgbBitmap(int32_t width, int32_t height)
    : CCursorBitmap(kTagRgb, width, height, static_cast<size_t>(width) * height * 3) {}

void CRgbBitmap::SetPixel(int32_t x, int32_t y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &data_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = colour & 0xFF;
  p[1] = (colour >> 8) & 0xFF;
  p[2] = (colour >> 16) & 0xFF;
  colours_stale_ = true;
}

uint32_t CRgbBitmap::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* p = &data_[(static_cast<size_t>(y) * width_ + x) * 3];
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

uint32_t CRgbBitmap::CountColours() const {
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < data_.size(); i += 3)
    colours.insert(data_[i] | (data_[i + 1] << 8) | (data_[i + 2] << 16));
  return static_cast<uint32_t>(colours.size());
}

CMaskBitmap::CMaskBitmap(int32_t width, int32_t height)
    : CCursorBitmap(kTagMask, width, height, static_cast<size_t>(height) * ((width + 7) / 8) + 1) {}

void CMaskBitmap::SetPixel(int32_t x, int32_t y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t& byte = data_[static_cast<size_t>(y) * GetStride() + x / 8];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  if (colour & 0xFFFFFF)
    byte |= bit;
  else
    byte &= static_cast<uint8_t>(~bit);
}

uint32_t CMaskBitmap::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t byte = data_[static_cast<size_t>(y) * GetStride() + x / 8];
  return (byte & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
}

// --- CCursorImage ----------------------------------------------------------------------------

void CCursorImage::Create(int32_t width, int32_t height, uint8_t kind) {
  kind_ = kind;
  mask_.reset(new (std::nothrow) CMaskBitmap(width, height));
  if (kind == 1)
    colour_.reset(new (std::nothrow) CMaskBitmap(width, height));
  else if (kind == 2)
    colour_.reset(new (std::nothrow) CRgbBitmap(width, height));
  else
    colour_.reset();
  hotspot_x_ = hotspot_y_ = 0;
}

int16_t CCursorImage::GetBitsPerPixel() const {
  return colour_ ? BitsForColourCount(colour_->GetColourCount()) : BitsForColourCount(0);
}

bool CCursorImage::Read(CChunkStream& stream) {
  if (stream.status() != StreamStatus::kOk) return false;
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) return stream.status() == StreamStatus::kOk;
    if (tag == kTagSize) {
      auto chunk = Enter(stream);
      if (!chunk) return false;
      int32_t width = 0, height = 0;
      uint8_t kind = 0;
      chunk->ReadInt(&width);
      chunk->ReadInt(&height);
      chunk->ReadByte(&kind);
      std::string name;
      chunk->ReadString(&name);
      if (!name.empty()) name_ = name;
      if (width <= 0 || height <= 0 || width > kMaxSize || height > kMaxSize) return false;
      // Both bitmaps must fit in what is left of the entry: a file cannot make large
      // empty pointers.
      const size_t mask = static_cast<size_t>(height) * ((width + 7) / 8) + 1;
      const size_t colour = kind == 2   ? static_cast<size_t>(width) * height * 3
                            : kind == 1 ? mask
                                        : 0;
      if (mask + colour > stream.Remaining()) return false;
      Create(width, height, kind);
      if (!mask_ || (kind >= 1 && kind <= 2 && !colour_)) return false;
    } else if (tag == kTagColour && colour_) {
      auto chunk = Enter(stream);
      if (!chunk || !colour_->Read(*chunk)) return false;
    } else if (tag == kTagAlpha && mask_) {
      auto chunk = Enter(stream);
      if (!chunk || !mask_->Read(*chunk)) return false;
    } else if (tag == kTagHotspot) {
      auto chunk = Enter(stream);
      if (!chunk) return false;
      chunk->ReadInt(&hotspot_x_);
      chunk->ReadInt(&hotspot_y_);
    } else {
      stream.SkipChunk();
    }
    if (stream.status() != StreamStatus::kOk) return false;
  }
}

// --- CImageSet --------------------------------------------------------------------------------

void CImageSet::SetName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

bool CImageSet::IsNewEntry(const CCursorImage* entry) const {
  for (const CCursorImage* e : Items<CCursorImage>()) {
    if (e->GetBitsPerPixel() == entry->GetBitsPerPixel() && e->GetWidth() == entry->GetWidth() &&
        e->GetHeight() == entry->GetHeight())
      return false;
  }
  return true;
}

bool CImageSet::AddEntry(CCursorImage* entry) {
  if (!entry || !IsNewEntry(entry)) return false;
  Append(entry);
  return true;
}

CCursorImage* CImageSet::FindClosest(int32_t width, int32_t height, int16_t bits) const {
  CCursorImage* best = static_cast<CCursorImage*>(GetHead());
  if (!best) return nullptr;
  auto depth = [bits](const CCursorImage* e) {
    return std::abs(static_cast<int16_t>(e->GetBitsPerPixel() - bits));
  };
  int best_depth = depth(best);
  int best_w = std::abs(best->GetWidth() - width);
  int best_h = std::abs(best->GetHeight() - height);
  for (CCursorImage* e : Items<CCursorImage>()) {
    if (e == best) continue;
    const int d = depth(e);
    const int w = std::abs(e->GetWidth() - width);
    const int h = std::abs(e->GetHeight() - height);
    if (d < best_depth || (d == best_depth && w < best_w && h < best_h)) {
      best = e;
      best_depth = d;
      best_w = w;
      best_h = h;
    }
  }
  return best;
}

bool CImageSet::Read(CChunkStream& stream) {
  if (stream.status() != StreamStatus::kOk) return false;
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) return true;
    if (tag == kTagHeader) {
      auto chunk = Enter(stream);
      if (!chunk) return false;
      std::string name;
      chunk->ReadString(&name);
      SetName(name.empty() ? nullptr : name.c_str());
      int32_t id = 0;
      chunk->ReadInt(&id);
      id_ = id;
    } else if (tag == kTagEntries) {
      auto list = Enter(stream);
      if (!list) return false;
      for (;;) {
        const uint32_t inner = list->PeekTag();
        if (inner == kTagEnd) break;
        if (inner != kTagEntry) {
          list->SkipChunk();
          continue;
        }
        auto chunk = Enter(*list);
        auto entry = std::unique_ptr<CCursorImage>(new (std::nothrow) CCursorImage());
        if (!chunk || !entry || !entry->Read(*chunk)) return false;
        if (AddEntry(entry.get())) entry.release();
      }
    } else {
      stream.SkipChunk();
    }
    if (stream.status() != StreamStatus::kOk) return false;
  }
}

// --- CImageSetList ------------------------------------------------------------------------------

CImageSet* CImageSetList::FindById(int32_t id) const {
  for (CImageSet* set : Items<CImageSet>())
    if (set->GetId() == id) return set;
  return nullptr;
}

CImageSet* CImageSetList::FindByName(const char* name) const {
  if (!name) return nullptr;
  for (CImageSet* set : Items<CImageSet>())
    if (set->GetName() && std::strcmp(set->GetName(), name) == 0) return set;
  return nullptr;
}

bool CImageSetList::Read(CChunkStream& stream) {
  if (stream.status() != StreamStatus::kOk) return false;
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) return true;
    if (tag != kTagSet) {
      stream.SkipChunk();
      if (stream.status() != StreamStatus::kOk) return false;
      continue;
    }
    auto chunk = Enter(stream);
    auto set = std::unique_ptr<CImageSet>(new (std::nothrow) CImageSet());
    if (!chunk || !set || !set->Read(*chunk)) return false;
    Append(set.release());
  }
}

}  // namespace plenar
