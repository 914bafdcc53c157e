/*
 * Parses the header of a CIS image and turns its entropy-coded bands into wavelet coefficient
 * planes. ParseHeader must succeed first, since it sets the geometry, level lengths and per-plane
 * settings the decode calls rely on. DecodeAllLevels then decodes the whole image into planes it
 * allocates, while DecodeLevel decodes one level into a caller's buffer. Both go through
 * DecodePlaneLevel, which reads bands with DecodeBand and then runs one synthesis step, so levels
 * must be taken in ascending order. Symbol and scratch buffers are drawn from a spare-buffer pool
 * and handed back to it.
 */
#include "player/codecs/image/wavelet_planes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/byte_order.h"
#include "player/codecs/image/spare_buffers.h"

namespace plenar {

using platform::base::LoadLE16;
using platform::base::LoadLE32;

// Returns the position just past a marker near p, or p itself if none is found. The exact spot is
// tried first, then one to four bytes earlier, then one byte later. With p = 10 and a marker at 8,
// offset -2 matches and the result is 11.
size_t FindSyncMarker(std::span<const uint8_t> data, size_t p) {
  static constexpr int kOffsets[] = {0, -1, -2, -3, -4, 1};
  for (int offset : kOffsets) {
    // Skips offsets that would reach before the start, where the unsigned subtraction would wrap.
    if (offset < 0 && p < static_cast<size_t>(-offset)) continue;
    const size_t at = offset < 0 ? p - static_cast<size_t>(-offset) : p + offset;
    if (at > data.size() || data.size() - at < 3) continue;
    if (std::memcmp(&data[at], kCisSyncMarker, 3) == 0) return at + 3;
  }
  return p;
}

CWaveletCodecState::CWaveletCodecState(uint64_t max_pixels) : max_pixels_(max_pixels) {}

CWaveletCodecState::~CWaveletCodecState() {
  FreePlanes();
  GiveSpareBuffer(byte_symbols_);
  GiveSpareBuffer(short_symbols_);
}

// Reversible images are excluded because DecodeLevel runs the family A synthesis, and palette
// pyramids because they get no planes here.
bool CWaveletCodecState::progressive() const {
  return type_ != kCisTypeRawPlanes && type_ != kCisTypeRejected &&
         method_ != kCisMethodPalettePyramid && method_ != kCisMethodReversible;
}

// Fields are filled in as parsing proceeds, so they are meaningful only after a true result. Old
// planes are released first because the new header may change their geometry.
bool CWaveletCodecState::ParseHeader(std::span<const uint8_t> b) {
  FreePlanes();
  plane_count_ = 0;
  method_ = 0;
  levels_ = 0;
  if (b.size() < kCisRawHeaderSize) return false;
  if (b[0] != 'C' || b[1] != 'I' || b[2] != 'S' || b[3] != '3' || b[5] != '0') return false;
  // The length is read as signed, so values from 0x8000 up become negative and fail the minimum
  // check.
  const int header_length = static_cast<int16_t>(LoadLE16(&b[kCisHeaderLengthOffset]));
  if (header_length < static_cast<int>(kCisRawHeaderSize)) return false;
  header_length_ = static_cast<uint32_t>(header_length);
  coded_length_ = LoadLE32(&b[kCisCodedLengthOffset]);
  width_ = LoadLE16(&b[kCisWidthOffset]);
  height_ = LoadLE16(&b[kCisHeightOffset]);
  bits_ = b[kCisBitsOffset];
  if (b[kCisColourOffset] > 1) return false;
  colour_ = b[kCisColourOffset] == 1;
  type_ = b[kCisTypeOffset];
  if (width_ == 0 || height_ == 0) return false;

  size_t header_end = kCisRawHeaderSize;
  if (type_ != kCisTypeRawPlanes) {
    if (type_ != kCisTypeAdaptiveBytes && type_ != kCisTypeAdaptiveShorts &&
        type_ != kCisTypeStoredBytes) {
      return false;
    }
    if (b.size() < kCisLevelLengthsOffset) return false;
    method_ = b[kCisMethodOffset];
    if (method_ != kCisMethodYiq && method_ != kCisMethodReversible &&
        method_ != kCisMethodPalettePyramid) {
      return false;
    }
    if (b[kCisCheck1Offset] != 1 || b[kCisCheck2Offset] != 1) return false;
    levels_ = b[kCisLevelsOffset];
    if (levels_ > kCisMaxLevels) return false;
    // There is one length per level plus one for level 0: levels_ = 2 gives three lengths, or 12
    // bytes.
    header_end = kCisLevelLengthsOffset + 4 * (levels_ + 1);
    if (b.size() < header_end) return false;
    for (uint32_t i = 0; i <= levels_; ++i) {
      level_lengths_[i] = LoadLE32(&b[kCisLevelLengthsOffset + 4 * i]);
    }
    if (method_ == kCisMethodPalettePyramid) {
      // The palette pyramid is coded with adaptive bytes only.
      if (type_ != kCisTypeAdaptiveBytes) return false;
    } else {
      // A palette pyramid skips this and keeps plane_count_ at 0, which makes DecodeAllLevels and
      // DecodeLevel refuse it.
      plane_count_ = colour_ ? 3 : 1;
      if (b.size() < header_end + 2 * plane_count_) return false;
      for (uint32_t i = 0; i < plane_count_; ++i) {
        const uint32_t dropped = b[header_end + 2 * i];
        const uint32_t shift = b[header_end + 2 * i + 1];
        // A larger shift would wrap the unsigned subtraction that gives the plane's own level
        // count.
        if (shift > levels_) return false;
        CWaveletPlane& plane = planes_[i];
        plane.chroma_shift = shift;
        plane.view.levels = levels_ - shift;
        // More dropped levels than the plane has behave as all of them.
        plane.view.dropped = std::min(dropped, plane.view.levels);
      }
      header_end += 2 * plane_count_;
    }
  }
  // The header may be longer than the fields parsed here; coded data starts at header_length_, not
  // at header_end.
  if (header_end > header_length_ || b.size() < header_end) return false;

  // The limit is tested on the padded size when there are planes, as that is what gets allocated.
  // The product is 64-bit so it cannot overflow.
  uint64_t pixels = uint64_t{width_} * height_;
  if (plane_count_ > 0) {
    ComputePaddedSize();
    pixels = uint64_t{padded_width_} * padded_height_;
  }
  return pixels <= max_pixels_;
}

// Rounds both sides up to a multiple of 2^levels_, so that halving at each level and the chroma
// shift leave no remainder. Width 100 with 3 levels gives (100 + 7) / 8 * 8 = 104.
void CWaveletCodecState::ComputePaddedSize() {
  const uint32_t unit = 1u << levels_;
  padded_width_ = (width_ + unit - 1) / unit * unit;
  padded_height_ = (height_ + unit - 1) / unit * unit;
}

void CWaveletCodecState::BindPlaneGeometry() {
  for (uint32_t i = 0; i < plane_count_; ++i) {
    CWaveletPlane& plane = planes_[i];
    plane.view.width = padded_width_ >> plane.chroma_shift;
    plane.view.height = padded_height_ >> plane.chroma_shift;
  }
}

bool CWaveletCodecState::AllocatePlanes() {
  ComputePaddedSize();
  BindPlaneGeometry();
  for (uint32_t i = 0; i < plane_count_; ++i) {
    CWaveletPlane& plane = planes_[i];
    try {
      // Dropped levels have no bands to decode although their synthesis step still runs, so the
      // coefficients start at zero.
      plane.owned.assign(size_t{plane.view.width} * plane.view.height, 0);
    } catch (const std::bad_alloc&) {
      FreePlanes();
      return false;
    }
    plane.view.coeffs = plane.owned.data();
  }
  return true;
}

// Each plane gets a full padded region, even when chroma is smaller. For 104 x 64 with three
// planes, work needs 19968 values and the third plane starts at 13312. The contents are not
// cleared, so results of earlier levels survive between calls; the caller keeps ownership.
bool CWaveletCodecState::UsePlaneBuffers(std::span<int16_t> work) {
  ComputePaddedSize();
  BindPlaneGeometry();
  const size_t region = size_t{padded_width_} * padded_height_;
  if (work.size() < region * plane_count_) return false;
  for (uint32_t i = 0; i < plane_count_; ++i) {
    planes_[i].owned.clear();
    planes_[i].view.coeffs = work.data() + region * i;
  }
  return true;
}

void CWaveletCodecState::FreePlanes() {
  for (CWaveletPlane& plane : planes_) {
    // Assigning a new vector lets go of the memory, whereas clear() would keep the capacity.
    plane.owned = std::vector<int16_t>();
    plane.view.coeffs = nullptr;
  }
  GiveSpareBuffer(synthesis_scratch_);
}

// A level starts after the header and all lower levels. With header_length_ 80 and lengths 100 and
// 250, level 1 spans 180 to 430. The end is not compared with the data size here; DecodeLevel does
// that.
bool CWaveletCodecState::LevelSpan(uint32_t level, WaveletLevelSpan* span) const {
  if (level > levels_) return false;
  uint64_t begin = header_length_;
  for (uint32_t i = 0; i < level; ++i) begin += level_lengths_[i];
  span->begin = begin;
  span->end = begin + level_lengths_[level];
  return true;
}

// Reads the band's small header, entropy-decodes its symbols, then unpacks them into the plane.
// *position moves on once the symbols have decoded, so the next band continues from there.
bool CWaveletCodecState::DecodeBand(CWaveletPlane& plane, std::span<const uint8_t> data,
                                    size_t* position, uint32_t level, uint32_t band) {
  WaveletPlaneView& view = plane.view;
  size_t p = *position;
  if (p > data.size() || data.size() - p < kCisBandHeaderSize) return false;
  const uint32_t index = WaveletBandTableIndex(view.levels, level, band);
  view.band_pos[index] = static_cast<int16_t>(LoadLE16(&data[p]));
  view.band_neg[index] = static_cast<int16_t>(LoadLE16(&data[p + 2]));
  const int u = static_cast<int16_t>(LoadLE16(&data[p + 4]));
  view.band_u[index] = static_cast<int16_t>(u);
  p += kCisBandHeaderSize;
  if (u < 0) return false;
  // True for detail levels that have a finer coded level after them: with detail_levels() at 4,
  // levels 1 to 3 qualify, while 0 and 4 do not. It affects the symbol count.
  const bool escape = level >= 1 && level < view.detail_levels();
  const uint32_t symbols = WaveletBandSymbolCount(u, escape);
  if (symbols > ArithmeticModel::kMaxSymbols) return false;

  // The whole plane's size serves as the bound for any band, so the symbol buffer can be reused
  // from band to band without growing for that plane.
  const size_t capacity = size_t{view.width} * view.height;
  const std::span<const uint8_t> input = data.subspan(p);
  ArithmeticSequence sequence;
  if (type_ == kCisTypeAdaptiveShorts) {
    if (short_symbols_.size() < capacity && !TakeSpareBuffer(short_symbols_, capacity)) {
      return false;
    }
  } else if (byte_symbols_.size() < capacity && !TakeSpareBuffer(byte_symbols_, capacity)) {
    return false;
  }
  switch (type_) {
    case kCisTypeAdaptiveBytes:
      sequence = decoder_.DecodeAdaptiveBytes(input, {byte_symbols_.data(), capacity}, symbols);
      break;
    case kCisTypeStoredBytes:
      sequence = decoder_.DecodeStaticBytes(input, {byte_symbols_.data(), capacity}, symbols);
      break;
    case kCisTypeAdaptiveShorts:
      sequence = decoder_.DecodeAdaptiveShorts(input, {short_symbols_.data(), capacity}, symbols);
      break;
    default:
      return false;
  }
  // sequence.end counts from the start of input, so p is added back before looking for the marker.
  if (!sequence.ok) return false;
  *position = FindSyncMarker(data, p + sequence.end);
  if (type_ == kCisTypeAdaptiveShorts) {
    view.marker = kZeroTreeMarker16;
    return UnpackWaveletBand16(view, {short_symbols_.data(), sequence.count}, level, band);
  }
  view.marker = kZeroTreeMarker8;
  return UnpackWaveletBand8(view, {byte_symbols_.data(), sequence.count}, level, band);
}

bool CWaveletCodecState::DecodePlaneLevel(CWaveletPlane& plane, std::span<const uint8_t> data,
                                          size_t* position, uint32_t level, bool family_b) {
  WaveletPlaneView& view = plane.view;
  // A subsampled plane has fewer levels and is finished early: with levels_ = 5 and a shift of 1,
  // it has nothing to do at level 5.
  if (level > view.levels) return true;
  if (level == 0) {
    if (!DecodeBand(plane, data, position, 0, 0)) return false;
  } else if (level <= view.detail_levels()) {
    for (uint32_t band = 0; band < 3; ++band) {
      if (!DecodeBand(plane, data, position, level, band)) return false;
    }
  }
  // Level 0 is the starting band, with no lower result to combine it with.
  if (level == 0) return true;
  // The first step takes the work buffer of the whole plane (the luma plane comes first).
  if (synthesis_scratch_.empty() &&
      !TakeSpareBuffer(synthesis_scratch_, size_t{view.width} * view.height)) {
    return false;
  }
  return family_b ? SynthesizeWaveletLevelB(view, level, synthesis_scratch_)
                  : SynthesizeWaveletLevelA(view, level, synthesis_scratch_);
}

// Bands are stored level by level, with the planes in turn inside each level, so one position runs
// through both loops. The level lengths are not consulted.
bool CWaveletCodecState::DecodeAllLevels(std::span<const uint8_t> image) {
  if (plane_count_ == 0 || !AllocatePlanes()) return false;
  const bool family_b = method_ == kCisMethodReversible;
  size_t position = header_length_;
  for (uint32_t level = 0; level <= levels_; ++level) {
    for (uint32_t i = 0; i < plane_count_; ++i) {
      if (!DecodePlaneLevel(planes_[i], image, &position, level, family_b)) return false;
    }
  }
  return true;
}

// Needs the level's bytes to be complete, and the same work buffer as for the lower levels, whose
// results this step builds on.
bool CWaveletCodecState::DecodeLevel(uint32_t level, std::span<const uint8_t> image,
                                     std::span<int16_t> work) {
  WaveletLevelSpan span;
  if (plane_count_ == 0 || !LevelSpan(level, &span) || span.end > image.size()) return false;
  if (!UsePlaneBuffers(work)) return false;
  // The level's bytes alone: the result cannot depend on how much of the rest has arrived.
  const std::span<const uint8_t> data = image.first(static_cast<size_t>(span.end));
  size_t position = static_cast<size_t>(span.begin);
  for (uint32_t i = 0; i < plane_count_; ++i) {
    if (!DecodePlaneLevel(planes_[i], data, &position, level, false)) return false;
  }
  return true;
}

}  // namespace plenar
