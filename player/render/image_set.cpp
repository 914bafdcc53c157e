/*
 * Keeps pointer images as a colour bitmap plus a 1-bit mask, shrinks them, cuts down their
 * colours, and moves lists of them to and from tagged chunks. Reading nests downwards: the list
 * makes a set, the set makes its entries, an entry creates its bitmaps from the size chunk, and
 * the bitmaps then fill their bytes. An object joins its list only after it was read whole. Pixel
 * changes mark a bitmap's colour count stale; the recount gives an entry's depth, by which a set
 * refuses duplicates and finds the closest entry. Resizing needs the mask at its old size, so the
 * colour bitmap goes first.
 */
#include "player/render/image_set.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "player/format/chunk_stream.h"
#include "player/format/java_object_hook.h"
#include "player/format/sub_chunk_writer.h"
#include "player/format/tag.h"

namespace plenar {

CImageSet::~CImageSet() { ReportJavaObjectGone(this); }

namespace {

constexpr uint32_t kTagRgb = MakeTag("72SC");
// This tag serves both the mask and the colour bitmap of kind 1; the enclosing "72SX" or "72SA"
// chunk tells which one is meant.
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
  // The callers have only peeked, so the tag is still in the stream and must be taken before the
  // chunk's body can be opened. They check the result for null.
  stream.TakeTag();
  return CChunkStream::InitOverChunk(stream);
}

}  // namespace

// The bounds are inclusive: 16 colours give 4 bits, 17 give 8 and 257 give 24. Zero colours give 1
// bit, which an image without a colour bitmap relies on.
int16_t BitsForColourCount(uint32_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 16) return 4;
  if (colours <= 256) return 8;
  return 24;
}

// --- Bitmaps -------------------------------------------------------------------------------

CCursorBitmap::CCursorBitmap(uint32_t tag, int32_t width, int32_t height, size_t size)
    : tag_(tag), width_(width), height_(height), data_(size, 0) {}

// Counting visits the whole bitmap, so the result is kept until a pixel change sets
// colours_stale_. Code that writes data_ directly must set that flag too, or the depth derived
// from the count is out of date.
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
    // Chunks of another kind are passed over. When the bitmap's own chunk does not come before
    // "END ", the read still succeeds and the bytes stay as they were.
    if (tag != tag_) {
      stream.SkipChunk();
      continue;
    }
    auto chunk = Enter(stream);
    if (!chunk) return false;
    int32_t width = 0, height = 0;
    chunk->ReadInt(&width);
    chunk->ReadInt(&height);
    // The size was fixed when the bitmap was created, and data_ with it. The chunk repeats the
    // size only for this check; it cannot change how much is read below.
    if (width != width_ || height != height_) return false;
    if (chunk->ReadBytes(data_.data(), data_.size()) != data_.size()) return false;
    colours_stale_ = true;
  }
}

void CCursorBitmap::Write(CChunkStream& stream) const {
  WriteSubChunk(stream, tag_, /*compress=*/false, [this](CChunkStream& chunk) {
    chunk.WriteInt(width_);
    chunk.WriteInt(height_);
    chunk.WriteBytes(data_.data(), data_.size());
  });
  // Read loops until it meets this tag, so it has to follow the bitmap's chunk.
  stream.WriteInt(kTagEnd);
}

CRgbBitmap::CRgbBitmap(int32_t width, int32_t height)
    : CCursorBitmap(kTagRgb, width, height, static_cast<size_t>(width) * height * 3) {}

void CRgbBitmap::SetPixel(int32_t x, int32_t y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Rows have no padding: in a bitmap 4 wide, pixel (2, 1) starts at byte (1 * 4 + 2) * 3 = 18.
  // The cast makes the whole product size_t.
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
  // Sorting four bytes a pixel stays fast and small for the largest pointer (4096 x 4096
  // of distinct colours).
  std::vector<uint32_t> colours;
  colours.reserve(data_.size() / 3);
  // Writing the test as i + 2 < size, not i < size - 2, keeps it right for empty data, where the
  // unsigned subtraction would wrap.
  for (size_t i = 0; i + 2 < data_.size(); i += 3)
    colours.push_back(data_[i] | (data_[i + 1] << 8) | (data_[i + 2] << 16));
  // Sorting puts equal colours side by side, which std::unique needs to drop repeats: 5, 3, 5
  // becomes 3, 5, 5 and counts as 2.
  std::sort(colours.begin(), colours.end());
  return static_cast<uint32_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

std::vector<CColourCount> CRgbBitmap::CountColourList() const {
  std::vector<CColourCount> list;
  std::unordered_map<uint32_t, uint32_t> index;  // colour -> position in the list
  for (size_t i = 0; i + 2 < data_.size(); i += 3) {
    const uint32_t colour = data_[i] | (data_[i + 1] << 8) | (data_[i + 2] << 16);
    // try_emplace leaves an existing position alone, so a colour keeps the place of its first
    // pixel and the list order does not depend on the hash map.
    const auto [it, added] = index.try_emplace(colour, static_cast<uint32_t>(list.size()));
    if (added) list.push_back({colour, 0});
    ++list[it->second].count;
  }
  return list;
}

namespace {

// The earliest entry of the first `count` at the smallest Euclidean distance.
uint32_t Nearest(uint32_t colour, const std::vector<CColourCount>& list, size_t count) {
  float best_distance = 0;
  // The list must not be empty, and count must not exceed its size.
  uint32_t best = list[0].colour;
  for (size_t i = 0; i < count; ++i) {
    float sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const float d = static_cast<float>(static_cast<int>((colour >> shift) & 0xFF) -
                                         static_cast<int>((list[i].colour >> shift) & 0xFF));
      sum += d * d;
    }
    const float distance = std::sqrt(sum);
    // The strict comparison keeps the earlier of two equally near colours: for a byte of 16,
    // entries 0 and 32 are both 16 away and the first one listed wins.
    if (i == 0 || distance < best_distance) {
      best_distance = distance;
      best = list[i].colour;
    }
  }
  return best;
}

// The four grey levels of a colour's 4 x 4 dither cell, from its three quantised bytes.
void DitherLevels(uint32_t colour, uint8_t out[4]) {
  // Scales a byte to 0 to 31. 255 would give 32, hence the cap; 72 gives 72 * 32 / 255 = 9.
  auto level = [&](int shift) {
    return std::min(31, static_cast<int>(((colour >> shift) & 0xFF) * 32 / 255));
  };
  static constexpr uint16_t kFirst[] = {0x7FFF, 0x7FFE, 0x6FFE, 0x6FF6, 0x6DF6, 0x6DB6};
  static constexpr uint16_t kSecond[] = {0xDFFF, 0xDFFB, 0x9FFB, 0x9FF9, 0x9BF9};
  static constexpr uint16_t kThird[] = {0xFEFF, 0xFE7F, 0xFE6F, 0xF66F, 0xF64F};
  uint16_t pattern = 0xFFFF;
  // Levels up to 8 leave the pattern alone and higher ones pick ever sparser masks, up to the end
  // of each table. The first table has six entries and the others five, so the clamps must match
  // those lengths.
  const int a = std::min(std::max(level(0) - 8, 0), 6);
  const int b = std::min(std::max(level(8) - 8, 0), 5);
  const int c = std::min(std::max(level(16) - 8, 0), 5);
  if (a > 0) pattern = kFirst[a - 1];
  if (b > 0) pattern &= kSecond[b - 1];
  if (c > 0) pattern &= kThird[c - 1];
  // A set bit means black, and only bits 11 to 8 are used. Grey 72 has level 9 in all bytes, so
  // the pattern is 0x7FFF & 0xDFFF & 0xFEFF = 0x5EFF; its bits 1110 give 0, 0, 0, 255. White ends
  // at pattern 0, four times 255.
  for (int i = 0; i < 4; ++i) out[i] = (pattern >> (11 - i)) & 1 ? 0 : 255;
}

// The whole factor a shrink uses: the larger ratio rounded up, a ratio a hair above a
// whole number counting as that number.
int32_t ShrinkFactor(int32_t from_w, int32_t from_h, int32_t to_w, int32_t to_h) {
  // One factor serves both directions, so the picture keeps its proportions: 64 x 48 into 32 x 32
  // has ratios 2 and 1.5 and uses 2. The target sides must be positive. The result is at least 1,
  // so callers can divide by it.
  const float ratio = std::max(static_cast<float>(from_w) / static_cast<float>(to_w),
                               static_cast<float>(from_h) / static_cast<float>(to_h));
  return std::max(1, static_cast<int32_t>(std::ceil(ratio - 1.1920929e-07f)));
}

}  // namespace

void CRgbBitmap::MapToColours(const std::vector<CColourCount>& colours) {
  if (colours.empty()) return;
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      // Each pixel depends on its own old colour alone, so the bitmap can be rewritten in place.
      SetPixel(x, y, Nearest(GetPixel(x, y), colours, colours.size()));
    }
  }
  colours_stale_ = true;
}

void CRgbBitmap::ReduceColours(uint32_t max) {
  if (GetColourCount() <= max) return;
  colours_stale_ = true;
  if (max == 2) {
    std::vector<uint8_t> levels(static_cast<size_t>(width_) * height_ * 4);
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        DitherLevels(GetPixel(x, y), &levels[(static_cast<size_t>(y) * width_ + x) * 4]);
      }
    }
    // Even and odd rows step their own counters, which run on across rows.
    int even = 2, odd = 0;
    // Even rows start at level 2 and odd rows at level 0. With a width of 5, row 0 moves its
    // counter from 2 to 3, modulo 4, so row 2 starts at level 3.
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        int& counter = y % 2 == 0 ? even : odd;
        const uint8_t grey = levels[(static_cast<size_t>(y) * width_ + x) * 4 + counter];
        counter = (counter + 1) % 4;
        SetPixel(x, y, grey | (grey << 8) | (grey << 16));
      }
    }
    colours_stale_ = true;
    return;
  }
  // A max of 0 leaves the pixels unchanged.
  if (max == 0) return;
  std::vector<CColourCount> list = CountColourList();
  // Ranks by count: each position takes, one by one, every later entry with a strictly
  // larger count. Only the first `max` positions are kept, so only they are ranked.
  const size_t keep = std::min<size_t>(max, list.size());
  // Entries swapped out land further down, so the list past `keep` ends up in no useful order.
  // Counts 5, 9, 7 with one to keep become 9, 5, 7.
  for (size_t i = 0; i < keep; ++i) {
    for (size_t j = i + 1; j < list.size(); ++j) {
      if (list[j].count > list[i].count) std::swap(list[i], list[j]);
    }
  }
  for (int32_t y = 0; y < height_; ++y) {
    // The list was counted beforehand and holds its own copies, so overwriting pixels does not
    // disturb the choice. Passing `keep` hides the entries that were not ranked.
    for (int32_t x = 0; x < width_; ++x) SetPixel(x, y, Nearest(GetPixel(x, y), list, keep));
  }
  colours_stale_ = true;
}

void CRgbBitmap::Resize(int32_t width, int32_t height, const CMaskBitmap& mask) {
  if ((width == width_ && height == height_) || width <= 0 || height <= 0) return;
  CRgbBitmap resized(width, height);
  // One smaller side is enough to take the shrinking path, even if the other side grows.
  if (width < width_ || height < height_) {
    const int32_t f = ShrinkFactor(width_, height_, width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // The sums fit 32 bits even for a single block over the largest pointer: 4096 * 4096 * 255
        // = 4278190080.
        uint32_t sum[3] = {0, 0, 0};
        uint32_t n = 0;
        for (int32_t sy = y * f; sy < (y + 1) * f && sy < height_; ++sy) {
          for (int32_t sx = x * f; sx < (x + 1) * f && sx < width_; ++sx) {
            if (mask.IsTransparent(sx, sy)) continue;
            const uint32_t p = GetPixel(sx, sy);
            for (int i = 0; i < 3; ++i) sum[i] += (p >> (8 * i)) & 0xFF;
            ++n;
          }
        }
        // A block with no opaque source pixel stays black from the constructor, which also avoids
        // dividing by zero. So does a block past the source: 48 x 48 into 32 x 32 uses factor 2
        // and fills only 24 x 24.
        if (n) resized.SetPixel(x, y, sum[0] / n | (sum[1] / n) << 8 | (sum[2] / n) << 16);
      }
    }
  } else {
    // Here neither side is smaller, so the whole source fits at the top left.
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) resized.SetPixel(x, y, GetPixel(x, y));
    }
  }
  // The size and data_ must change together, and only after the loops, because GetPixel computes
  // its offsets from width_ and checks against both sides.
  width_ = width;
  height_ = height;
  data_ = std::move(resized.data_);
  colours_stale_ = true;
}

// Rows are rounded up to whole bytes: 33 x 32 takes 32 * 5 + 1 = 161 bytes. Zero-filled data means
// that a new mask is opaque everywhere.
CMaskBitmap::CMaskBitmap(int32_t width, int32_t height)
    : CCursorBitmap(kTagMask, width, height, static_cast<size_t>(height) * ((width + 7) / 8) + 1) {}

void CMaskBitmap::SetPixel(int32_t x, int32_t y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // The leftmost pixel is the top bit of its byte: x = 10 is byte 1, bit 0x80 >> 2 = 0x20.
  uint8_t& byte = data_[static_cast<size_t>(y) * GetStride() + x / 8];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  // Any colour but black sets the bit; the top byte of the word is ignored.
  if (colour & 0xFFFFFF)
    byte |= bit;
  else
    byte &= static_cast<uint8_t>(~bit);
}

uint32_t CMaskBitmap::GetPixel(int32_t x, int32_t y) const {
  // Points outside read as 0, which IsTransparent takes for opaque. Code that walks past the edge
  // must test the bounds itself, as Resize does when growing.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t byte = data_[static_cast<size_t>(y) * GetStride() + x / 8];
  return (byte & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
}

void CMaskBitmap::Resize(int32_t width, int32_t height, const CMaskBitmap& mask) {
  if ((width == width_ && height == height_) || width <= 0 || height <= 0) return;
  // Built in a separate bitmap because `mask` may be this very object: its bits and size must stay
  // as they were until the last block is done.
  CMaskBitmap resized(width, height);
  if (width < width_ || height < height_) {
    const int32_t f = ShrinkFactor(width_, height_, width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // Starts false so that a block lying wholly outside the source comes out transparent. One
        // opaque pixel settles a block, which is why both loops stop there.
        bool opaque = false;
        for (int32_t sy = y * f; sy < (y + 1) * f && sy < height_ && !opaque; ++sy) {
          for (int32_t sx = x * f; sx < (x + 1) * f && sx < width_ && !opaque; ++sx) {
            opaque = !mask.IsTransparent(sx, sy) && !IsTransparent(sx, sy);
          }
        }
        resized.SetPixel(x, y, opaque ? 0 : 0xFFFFFF);
      }
    }
  } else {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const bool inside = x < width_ && y < height_;
        resized.SetPixel(x, y, inside ? GetPixel(x, y) : 0xFFFFFF);
      }
    }
  }
  width_ = width;
  height_ = height;
  data_ = std::move(resized.data_);
  colours_stale_ = true;
}

// --- CCursorImage ----------------------------------------------------------------------------

void CCursorImage::FitSize(int32_t width, int32_t height) {
  if (!colour_ || !mask_ || width <= 0 || height <= 0) return;
  // Must be computed before the resizes below change the sizes. A hotspot of (20, 10) in a 64 x 64
  // image fitted to 32 x 32 becomes (10, 5); a growing image has factor 1 and keeps its hotspot.
  const int32_t factor = ShrinkFactor(colour_->GetWidth(), colour_->GetHeight(), width, height);
  hotspot_x_ /= factor;
  hotspot_y_ /= factor;
  // The colour bitmap needs the mask at the old size, so the mask is resized last, against itself.
  colour_->Resize(width, height, *mask_);
  mask_->Resize(width, height, *mask_);
}

void CCursorImage::ReduceColours(uint32_t max) {
  if (colour_) colour_->ReduceColours(max);
}

// Replaces both bitmaps by blank ones. A kind other than 1 or 2 is kept in kind_ but gets a mask
// only. Read checks for bitmaps that could not be made.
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
  // A two-colour image counts as 1 bit, as does one without a colour bitmap. An RGB image is
  // judged by the colours it uses, not by its three bytes a pixel.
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
      // Checked before the byte counts are worked out: with sides of at most 4096 the largest
      // product is 4096 * 4096 * 3 = 50331648, so nothing overflows.
      if (width <= 0 || height <= 0 || width > kMaxSize || height > kMaxSize) return false;
      // Both bitmaps must fit in what is left of the entry: a file cannot make large
      // empty pointers.
      const size_t mask = static_cast<size_t>(height) * ((width + 7) / 8) + 1;
      // A 32 x 32 RGB pointer needs 3072 bytes of colour and 32 * 4 + 1 = 129 of mask, so 3201
      // bytes must still remain in the entry.
      const size_t colour = kind == 2   ? static_cast<size_t>(width) * height * 3
                            : kind == 1 ? mask
                                        : 0;
      if (mask + colour > stream.Remaining() || !stream.AdmitsAllocation(mask + colour)) {
        return false;
      }
      Create(width, height, kind);
      // A missing colour bitmap is a failure only for the kinds that have one.
      if (!mask_ || (kind >= 1 && kind <= 2 && !colour_)) return false;
    } else if (tag == kTagColour && colour_) {
      auto chunk = Enter(stream);
      if (!chunk || !colour_->Read(*chunk)) return false;
    } else if (tag == kTagAlpha && mask_) {
      auto chunk = Enter(stream);
      if (!chunk || !mask_->Read(*chunk)) return false;
    } else if (tag == kTagHotspot) {
      // Create resets the hotspot to (0, 0), so this chunk takes effect only when it comes after
      // "72St".
      auto chunk = Enter(stream);
      if (!chunk) return false;
      chunk->ReadInt(&hotspot_x_);
      chunk->ReadInt(&hotspot_y_);
    } else {
      // Also passes over "72SX" and "72SA" while there is no bitmap to receive them, as happens
      // when they precede "72St".
      stream.SkipChunk();
    }
    if (stream.status() != StreamStatus::kOk) return false;
  }
}

bool CCursorImage::Write(CChunkStream& stream) const {
  if (!mask_) return false;
  // Goes first because Read can only take the pixels once this chunk has created the bitmaps. The
  // size comes from the mask, since GetWidth and GetHeight give 0 for an image without a colour
  // bitmap.
  WriteSubChunk(stream, kTagSize, /*compress=*/false, [this](CChunkStream& chunk) {
    chunk.WriteInt(mask_->GetWidth());
    chunk.WriteInt(mask_->GetHeight());
    chunk.WriteByte(kind_);
    chunk.WriteString(GetName());
  });
  if (colour_) {
    WriteSubChunk(stream, kTagColour, /*compress=*/false,
                  [this](CChunkStream& chunk) { colour_->Write(chunk); });
  }
  WriteSubChunk(stream, kTagAlpha, /*compress=*/false,
                [this](CChunkStream& chunk) { mask_->Write(chunk); });
  WriteSubChunk(stream, kTagHotspot, /*compress=*/false, [this](CChunkStream& chunk) {
    chunk.WriteInt(hotspot_x_);
    chunk.WriteInt(hotspot_y_);
  });
  stream.WriteInt(kTagEnd);
  return stream.status() == StreamStatus::kOk;
}

// --- CImageSet --------------------------------------------------------------------------------

namespace {
// One count for the sets of all lists: a changed id in one list also moves the number that
// FindById passes to the index of another.
CKeyChangeCount g_image_set_ids;
}  // namespace

void CImageSet::SetId(int32_t id) { g_image_set_ids.Set(&id_, id); }

uint64_t CImageSet::GetIdChanges() { return g_image_set_ids.Get(); }

void CImageSet::SetName(const char* name) {
  // Null removes the name, after which GetName returns null; an empty string would remain a name.
  if (name)
    name_ = name;
  else
    name_.reset();
}

bool CImageSet::IsNewEntry(const CCursorImage* entry) const {
  for (const CCursorImage* e : Items<CCursorImage>()) {
    // Depth follows the colours in use, so a two-colour RGB image clashes with a kind 1 image of
    // the same size. Images without a colour bitmap all compare as 0 x 0 at 1 bit, so AddEntry
    // takes only one of them.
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
    // A nearer depth wins whatever the size. At equal depth both sides must be strictly nearer:
    // for a wanted 32 x 32, a best of 48 x 48 gives way to 40 x 40 but not to 32 x 64. The outcome
    // can therefore depend on the order of the entries.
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
      // An empty string in the file stands for no name.
      SetName(name.empty() ? nullptr : name.c_str());
      int32_t id = 0;
      chunk->ReadInt(&id);
      SetId(id);
    } else if (tag == kTagEntries) {
      auto list = Enter(stream);
      if (!list) return false;
      for (;;) {
        const uint32_t inner = list->PeekTag();
        // Ends the entry list only; the outer loop goes on with the set's remaining chunks.
        if (inner == kTagEnd) break;
        if (inner != kTagEntry) {
          list->SkipChunk();
          continue;
        }
        auto chunk = Enter(*list);
        auto entry = std::unique_ptr<CCursorImage>(new (std::nothrow) CCursorImage());
        if (!chunk || !entry || !entry->Read(*chunk)) return false;
        // The set takes over only an entry it accepts. A duplicate stays with the unique_ptr and
        // is freed, and reading continues.
        if (AddEntry(entry.get())) entry.release();
      }
    } else {
      stream.SkipChunk();
    }
    if (stream.status() != StreamStatus::kOk) return false;
  }
}

bool CImageSet::Write(CChunkStream& stream) const {
  WriteSubChunk(stream, kTagHeader, /*compress=*/false, [this](CChunkStream& chunk) {
    chunk.WriteString(GetName());
    chunk.WriteInt(id_);
  });
  bool written = true;
  WriteSubChunk(stream, kTagEntries, /*compress=*/false, [&](CChunkStream& list) {
    for (const CCursorImage* entry : Items<CCursorImage>()) {
      // The entry is written before `written` is tested, so one that fails does not keep the later
      // ones from being written, yet the failure is still reported.
      WriteSubChunk(list, kTagEntry, /*compress=*/false,
                    [&](CChunkStream& chunk) { written = entry->Write(chunk) && written; });
    }
    // Closes the entry list inside "72Ss"; the set's own chunks need a second end tag below.
    list.WriteInt(kTagEnd);
  });
  stream.WriteInt(kTagEnd);
  return written && stream.status() == StreamStatus::kOk;
}

// --- CImageSetList ------------------------------------------------------------------------------

CImageSet* CImageSetList::FindById(int32_t id) const {
  return ids_.Find(*this, id, CImageSet::GetIdChanges());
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
    // Nothing is compared here, so sets with equal names or ids can stand side by side. A set that
    // failed to read was freed above and never gets this far.
    Append(set.release());
  }
}

}  // namespace plenar
