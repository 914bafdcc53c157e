/*
 * Turns coded wavelet, palette-pyramid and raw-plane stills into pixels, in one shot or level by
 * level as data arrives. One-shot decoding parses the header, lays out a bitmap record in the
 * caller's buffer and fills its rows along one of three paths. Progressive decoding keeps
 * coefficient planes and a level counter between calls, decodes the levels whose bytes have come
 * in and enlarges the result to full size through a pixel source. That source is built for s, the
 * number of levels still to come, which sets the shifts of its samplers. The decoder class picks
 * between the two ways once its header is parsed, and copies a one-shot record into 0x00RRGGBB
 * words.
 */
#include "player/codecs/image/wavelet_image_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/byte_order.h"
#include "player/codecs/image/spare_buffers.h"

namespace plenar {

using platform::base::LoadLE16;
using platform::base::LoadLE32;
using platform::base::StoreLE16;
using platform::base::StoreLE32;
namespace {

// Bitmap record layout.
constexpr size_t kRecordTotalSize = 4;
constexpr size_t kRecordDataOffset = 16;
constexpr size_t kRecordInfo = 20;
constexpr size_t kRecordWidth = 24;
constexpr size_t kRecordHeight = 28;
constexpr size_t kRecordPlanes = 32;
constexpr size_t kRecordBits = 36;
constexpr size_t kRecordImageSize = 44;
constexpr size_t kRecordColoursUsed = 56;
constexpr size_t kRecordColoursImportant = 60;
constexpr size_t kRecordPalette = 64;
// The information part runs from byte 20 to the palette at 64. It is 4 bytes longer than the 40 of
// a Windows BITMAPINFOHEADER because planes and bits per pixel take 32 bits each here.
constexpr uint32_t kRecordInfoSize = 44;
// Room for the largest data offset: the header and a 256-entry palette.
constexpr size_t kRecordRoom = kRecordPalette + 4 * 256;

constexpr uint32_t kRawSymbols = 257;
constexpr uint32_t kMaxPaletteSize = 256;

// Bits per pixel of the bitmap record. The header's byte 20 is trusted only where it can
// mean something: raw colour planes are paletted at 8 bits and three bytes otherwise;
// grey images are always 8 bits and colour wavelet and pyramid images always 24.
uint32_t RecordBits(const CWaveletCodecState& state) {
  if (!state.colour()) return 8;
  if (state.type() == kCisTypeRawPlanes) return state.bits_byte() == 8 ? 8 : 24;
  return 24;
}

// Rows are padded to a multiple of 4 bytes: a width of 5 takes 16 bytes at 24 bits (15 rounded up)
// and 8 bytes at 8 bits.
uint32_t RowStride(uint32_t width, uint32_t bits) { return (width * (bits / 8) + 3) / 4 * 4; }

// Reserves the header and a full palette, 64 + 1024 = 1088 bytes, for every kind of record, even a
// 24-bit one whose rows start at byte 64. WriteHeader and SetPalette clear that whole room without
// a check of their own, so they rely on it.
uint64_t RecordSize(const CWaveletCodecState& state) {
  return kRecordRoom + uint64_t{state.height()} * RowStride(state.width(), RecordBits(state));
}

// Builds the bitmap record of one-shot decoding and fills its rows.
class CWaveletDibWriter {
 public:
  // Writes the header at once, so `record` must already hold RecordSize(state) bytes;
  // DecodeWaveletImage tests this first. Both the state and the record are borrowed and have to
  // outlive the writer.
  CWaveletDibWriter(const CWaveletCodecState& state, std::span<uint8_t> record)
      : state_(state),
        record_(record),
        width_(state.width()),
        height_(state.height()),
        bits_(RecordBits(state)),
        stride_(RowStride(width_, bits_)) {
    WriteHeader();
  }

  // One of these three fills the rows, chosen by type and method in DecodeWaveletImage. The two
  // that take data return false on short or malformed input, and rows written before that point
  // stay in the record.
  bool WriteFromPlanes();
  bool DecodeRawPlanes(std::span<const uint8_t> data);
  bool DecodePalettePyramid(std::span<const uint8_t> data);

 private:
  void Put32(size_t offset, uint32_t v) { StoreLE32(&record_[offset], v); }
  // Depends on data_offset_, which SetPalette moves, so a palette has to be set before the first
  // row is written.
  uint8_t* Row(uint32_t y) { return &record_[data_offset_ + size_t{y} * stride_]; }
  void WriteHeader();
  void SetPalette(std::span<const uint8_t> bgr_entries, uint32_t count);

  const CWaveletCodecState& state_;
  std::span<uint8_t> record_;
  uint32_t width_;
  uint32_t height_;
  uint32_t bits_;
  uint32_t stride_;
  uint32_t data_offset_ = kRecordPalette;
};

void CWaveletDibWriter::WriteHeader() {
  std::memset(record_.data(), 0, kRecordRoom);
  const uint32_t image_size = height_ * stride_;
  const bool grey = !state_.colour();
  // Grey rows follow a full 256-entry palette at byte 1088; colour rows start at 64 until
  // SetPalette moves them.
  data_offset_ = grey ? kRecordRoom : kRecordPalette;
  // Stored little-endian, this puts the letters B and M at the front, the signature of a bitmap
  // file.
  StoreLE16(&record_[0], 0x4D42);
  Put32(kRecordTotalSize, data_offset_ + image_size);
  Put32(kRecordDataOffset, data_offset_);
  Put32(kRecordInfo, kRecordInfoSize);
  Put32(kRecordWidth, width_);
  Put32(kRecordHeight, height_);
  Put32(kRecordPlanes, 1);
  Put32(kRecordBits, bits_);
  Put32(kRecordImageSize, image_size);
  if (grey) {
    Put32(kRecordColoursUsed, 256);
    Put32(kRecordColoursImportant, 256);
    // A ramp where entry i is (i, i, i, 0), so a grey sample can be stored directly as its own
    // palette index.
    for (uint32_t i = 0; i < 256; ++i) {
      uint8_t* entry = &record_[kRecordPalette + 4 * i];
      entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
    }
  }
}

// Widens `count` packed three-byte entries to the record's four-byte ones. The caller keeps count
// at 256 or less, since more would run past the room reserved for the palette.
void CWaveletDibWriter::SetPalette(std::span<const uint8_t> bgr_entries, uint32_t count) {
  // The information part is rewritten for a paletted image whose rows follow the palette.
  std::memset(&record_[kRecordInfo], 0, kRecordRoom - kRecordInfo);
  Put32(kRecordInfo, kRecordInfoSize);
  Put32(kRecordWidth, width_);
  Put32(kRecordHeight, height_);
  Put32(kRecordPlanes, 1);
  Put32(kRecordBits, 8);
  Put32(kRecordImageSize, height_ * stride_);
  Put32(kRecordColoursUsed, count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* entry = &record_[kRecordPalette + 4 * i];
    std::memcpy(entry, &bgr_entries[3 * i], 3);
    entry[3] = 0;
  }
  // The rows close up behind a short palette: 16 colours put them at 64 + 4 * 16 = 128. The offset
  // and the total size written earlier by WriteHeader are therefore replaced here.
  data_offset_ = kRecordPalette + 4 * count;
  Put32(kRecordDataOffset, data_offset_);
  Put32(kRecordTotalSize, data_offset_ + height_ * stride_);
}

bool CWaveletDibWriter::WriteFromPlanes() {
  // Planes are read through their samplers, which follow each plane's own size: a
  // descriptor may shrink even the Y plane.
  const WaveletPixelSource source = MakeWaveletPixelSource(state_, 0);
  // The source is built for s = 0, so the planes must have been decoded through their last level
  // before this loop reads them.
  for (uint32_t y = 0; y < height_; ++y) {
    uint8_t* row = Row(y);
    for (uint32_t x = 0; x < width_; ++x) {
      const uint32_t pixel = source(x, y);
      if (!state_.colour()) {
        row[x] = static_cast<uint8_t>(pixel);  // clamp(Y + 128) in every channel
        continue;
      }
      // The low byte of a 0x00RRGGBB word is blue, so the bytes of a row run blue, green, red.
      row[3 * x] = static_cast<uint8_t>(pixel);
      row[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(pixel >> 16);
    }
  }
  return true;
}

// After the header come either a 16-bit colour count, the palette and one coded plane (8-bit
// colour), one coded plane alone (grey), or three coded planes each followed by a sync marker. One
// scratch plane serves for all three.
bool CWaveletDibWriter::DecodeRawPlanes(std::span<const uint8_t> data) {
  CArithmeticDecoder decoder;
  const size_t pixels = size_t{width_} * height_;
  std::vector<uint8_t> plane;
  try {
    plane.assign(pixels, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t p = state_.header_length();
  auto decode_plane = [&](bool sync) {
    // Samples that a sequence leaves unwritten come out as 0 instead of keeping the values of the
    // colour before.
    std::fill(plane.begin(), plane.end(), 0);
    // p may have been moved by the marker search after the previous plane, and subspan must not be
    // given an offset beyond the data.
    if (p > data.size()) return false;
    const ArithmeticSequence s =
        decoder.DecodeAdaptiveRawBytes(data.subspan(p), plane, kRawSymbols);
    if (!s.ok) return false;
    // s.end counts from the start of the subspan, so it is added to p rather than assigned.
    p += s.end;
    if (sync) p = FindSyncMarker(data, p);
    return true;
  };
  if (!state_.colour() || bits_ == 8) {
    if (bits_ == 8 && state_.colour()) {
      // Testing p against the size first keeps the unsigned subtraction from wrapping to a huge
      // remainder.
      if (p > data.size() || data.size() - p < 2) return false;
      const uint32_t count = LoadLE16(&data[p]);
      p += 2;
      if (count > kMaxPaletteSize || data.size() - p < 3 * size_t{count}) return false;
      SetPalette(data.subspan(p, 3 * size_t{count}), count);
      p += 3 * size_t{count};
    }
    if (!decode_plane(false)) return false;
    // The plane is packed at width bytes per row while the record pads its rows to the stride, so
    // rows are copied one by one.
    for (uint32_t y = 0; y < height_; ++y) std::memcpy(Row(y), &plane[size_t{y} * width_], width_);
    return true;
  }
  // Plane k supplies byte k of each pixel, so the planes arrive in the order blue, green, red.
  for (uint32_t k = 0; k < 3; ++k) {
    if (!decode_plane(true)) return false;
    for (uint32_t y = 0; y < height_; ++y) {
      uint8_t* row = Row(y);
      const uint8_t* src = &plane[size_t{y} * width_];
      for (uint32_t x = 0; x < width_; ++x) row[3 * x + k] = src[x];
    }
  }
  return true;
}

// Reads a palette, then one index segment for the coarsest image and one for each finer level, and
// rebuilds the full-size index image by doubling it level by level. The colours are looked up only
// at the end.
bool CWaveletDibWriter::DecodePalettePyramid(std::span<const uint8_t> data) {
  // A count of 256 does not fit in the header's byte, so 0 stands for it.
  const uint32_t palette_size = state_.bits_byte() == 0 ? 256 : state_.bits_byte();
  size_t p = state_.header_length();
  if (p > data.size() || data.size() - p < 3 * size_t{palette_size}) return false;
  const std::span<const uint8_t> palette = data.subspan(p, 3 * size_t{palette_size});
  p += 3 * size_t{palette_size};

  const size_t padded_row = (size_t{width_} + 3) / 4 * 4;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> scratch;
  try {
    indices.assign(padded_row * height_, 0);
    scratch.resize(size_t{width_} * height_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  CArithmeticDecoder decoder;
  const uint32_t levels = state_.levels();
  size_t out = 0;
  // A segment is a 32-bit length, coded indices and a sync marker. The segments are laid end to
  // end in `indices`, which is the order the doubling below expects.
  for (uint32_t segment = 0; segment <= levels; ++segment) {
    if (p > data.size() || data.size() - p < 4) return false;
    const uint32_t length = LoadLE32(&data[p]);
    p += 4;
    const ArithmeticSequence s = decoder.DecodeAdaptiveRawBytes(
        data.subspan(p), std::span<uint8_t>(indices).subspan(out), palette_size);
    if (!s.ok) return false;
    const size_t q = p + s.end;
    size_t marker = SIZE_MAX;
    // The coded sequence may stop slightly off the marker, so the exact end is tried first, then
    // one and two bytes earlier, then one byte later. Parsing resumes behind the marker that was
    // found, not at the decoder's own end.
    for (int offset : {0, -1, -2, 1}) {
      if (offset < 0 && q < static_cast<size_t>(-offset)) continue;
      const size_t at = offset < 0 ? q - static_cast<size_t>(-offset) : q + offset;
      if (at <= data.size() && data.size() - at >= 3 &&
          std::memcmp(&data[at], kCisSyncMarker, 3) == 0) {
        marker = at;
        break;
      }
    }
    if (marker == SIZE_MAX) return false;
    p = marker + 3;
    // Keeps out within the buffer, so both this subtraction and the next subspan stay valid. The
    // next segment starts at the stated length, whatever number of indices the decoder wrote;
    // positions no segment reaches keep index 0.
    if (length > indices.size() - out) return false;
    out += length;
  }

  // Level sizes: each coarser level keeps the larger half.
  uint32_t widths[kCisMaxLevels + 1];
  uint32_t heights[kCisMaxLevels + 1];
  widths[0] = width_;
  heights[0] = height_;
  for (uint32_t j = 0; j < levels; ++j) {
    // Subtracting the halved value rounds up: a width of 5 gives 3, then 2, then 1. The arrays
    // have room for kCisMaxLevels halvings besides the full size.
    widths[j + 1] = widths[j] - widths[j] / 2;
    heights[j + 1] = heights[j] - heights[j] / 2;
  }
  // Doubling: the half-size image, then the odd columns of the even rows, then the odd
  // rows whole.
  for (uint32_t j = levels; j-- > 0;) {
    const uint32_t w = widths[j];
    const uint32_t h = heights[j];
    const uint32_t half_w = widths[j + 1];
    const uint32_t half_h = heights[j + 1];
    const size_t count = size_t{w} * h;
    // The doubled image is written over the place its parts are read from, so they are copied out
    // first. They fill exactly w * h bytes: for 5 x 3 that is a 3 x 2 small image (6), odd columns
    // of 2 x 2 (4) and one odd row (5), 15 in all. The next finer level's parts lie directly
    // behind them in `indices`.
    std::memcpy(scratch.data(), indices.data(), count);
    const uint8_t* small = scratch.data();
    const uint8_t* odd_columns = small + size_t{half_h} * half_w;
    const uint8_t* odd_rows = odd_columns + size_t{half_h} * (w / 2);
    uint8_t* dst = indices.data();
    for (uint32_t r = 0; r < half_h; ++r) {
      uint8_t* even = dst + size_t{2 * r} * w;
      const uint8_t* src = small + size_t{r} * half_w;
      for (uint32_t k = 0; k < w / 2; ++k) {
        even[2 * k] = src[k];
        even[2 * k + 1] = *odd_columns++;
      }
      // With an odd width the last column has an even number and no odd partner, so it comes from
      // the small image.
      if (w % 2 == 1) even[w - 1] = src[half_w - 1];
      // With an odd height the last even row has no odd row below it, and nothing is taken from
      // odd_rows.
      if (2 * r + 1 < h) {
        std::memcpy(dst + size_t{2 * r + 1} * w, odd_rows, w);
        odd_rows += w;
      }
    }
  }
  for (uint32_t y = 0; y < height_; ++y) {
    uint8_t* row = Row(y);
    const uint8_t* src = &indices[size_t{y} * width_];
    for (uint32_t x = 0; x < width_; ++x) {
      const uint8_t* entry = &palette[3 * size_t{src[x]}];
      // Palette entries are already in the record's blue, green, red order. A grey record keeps
      // just the first byte, which then indexes the ramp set up by WriteHeader.
      if (state_.colour()) {
        std::memcpy(&row[3 * x], entry, 3);
      } else {
        row[x] = entry[0];
      }
    }
  }
  return true;
}

// Copies a bitmap record into 0x00RRGGBB words, through the palette for 8-bit records.
void CopyRecordPixels(std::span<const uint8_t> record, uint32_t* pixels) {
  const uint32_t width = LoadLE32(&record[kRecordWidth]);
  const uint32_t height = LoadLE32(&record[kRecordHeight]);
  const uint32_t bits = LoadLE32(&record[kRecordBits]);
  const uint32_t offset = LoadLE32(&record[kRecordDataOffset]);
  const uint32_t stride = RowStride(width, bits);
  // Entries past the stored colour count stay 0, so an index without a palette entry comes out
  // black instead of being read from row data.
  uint32_t palette[256] = {};
  if (bits == 8) {
    const uint32_t colours = std::min<uint32_t>(LoadLE32(&record[kRecordColoursUsed]), 256);
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* e = &record[kRecordPalette + 4 * i];
      palette[i] = PackPixel(e[0], e[1], e[2]);
    }
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = &record[offset + size_t{y} * stride];
    uint32_t* out = pixels + size_t{y} * width;
    if (bits == 8) {
      for (uint32_t x = 0; x < width; ++x) out[x] = palette[row[x]];
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        out[x] = PackPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
      }
    }
  }
}

// Decodes at most one level and advances the counter only on success, so a call that lacked data
// can be repeated unchanged. Levels run from 0 to levels() inclusive: with 3 levels, the first
// three steps return partial and the fourth finished, as does a call after that.
int DecodeLevelStep(CWaveletCodecState& state, std::span<const uint8_t> received,
                    std::span<int16_t> work, uint32_t* levels_decoded) {
  if (!state.progressive()) return kWaveletNotProgressive;
  const uint32_t level = *levels_decoded;
  if (level > state.levels()) return kWaveletFinished;
  WaveletLevelSpan span;
  if (!state.LevelSpan(level, &span)) return kWaveletError;
  // span.end is measured against the bytes from the start of the image, header included, so a
  // level is not begun until its last byte is there.
  if (received.size() < span.end) return kWaveletNeedMoreData;
  if (!state.DecodeLevel(level, received, work)) return kWaveletError;
  *levels_decoded = level + 1;
  return level < state.levels() ? kWaveletPartial : kWaveletFinished;
}

// Counts each plane at the full padded size, whatever its chroma shift. The leading size_t makes
// the whole product run in that type.
size_t WorkValues(const CWaveletCodecState& state) {
  return size_t{state.padded_width()} * state.padded_height() * state.plane_count();
}

template <typename T>
bool TryAssign(std::vector<T>& v, size_t count) {
  try {
    v.assign(count, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// Looks at the two size fields and nothing else, not even the magic, so success does not mean that
// the image can be decoded. On false the outputs are left as they were.
bool GetWaveletImageSize(std::span<const uint8_t> coded, uint32_t* width, uint32_t* height) {
  if (coded.size() < kCisHeightOffset + 2) return false;
  *width = LoadLE16(&coded[kCisWidthOffset]);
  *height = LoadLE16(&coded[kCisHeightOffset]);
  return true;
}

// Returns 0 when the length fields have not arrived or the signed header length is negative. The
// sum is 64 bits wide because the coded length alone can fill 32.
uint64_t GetWaveletImageTotalSize(std::span<const uint8_t> coded) {
  if (coded.size() < kCisCodedLengthOffset + 4) return 0;
  const int header = static_cast<int16_t>(LoadLE16(&coded[kCisHeaderLengthOffset]));
  if (header < 0) return 0;
  return static_cast<uint64_t>(header) + LoadLE32(&coded[kCisCodedLengthOffset]);
}

// Gives the same size that DecodeWaveletImage demands of its buffer, which is more than a record
// with a short palette ends up using; 0 means the header was refused.
size_t GetWaveletBitmapSize(std::span<const uint8_t> coded, uint64_t max_pixels) {
  CWaveletCodecState state(max_pixels);
  if (!state.ParseHeader(coded)) return 0;
  return static_cast<size_t>(RecordSize(state));
}

// The result counts int16_t values, not bytes, and is also 0 for images that cannot be decoded
// level by level.
size_t GetWaveletWorkBufferSize(std::span<const uint8_t> coded, uint64_t max_pixels) {
  CWaveletCodecState state(max_pixels);
  if (!state.ParseHeader(coded) || !state.progressive()) return 0;
  return WorkValues(state);
}

uint64_t GetWaveletDecodeHeldBytes(std::span<const uint8_t> coded, uint64_t width, uint64_t height,
                                   uint64_t max_pixels) {
  // Six bytes per position stand for three planes of 16-bit coefficients, and 511 is the most that
  // rounding a side up to a multiple of 512 can add.
  const uint64_t planes = uint64_t{6} * (width + 511) * (height + 511);
  // The larger figure is taken, not the sum, because the level-wise way needs the work buffer and
  // the one-shot way a record with planes.
  return std::max<uint64_t>(uint64_t{GetWaveletWorkBufferSize(coded, max_pixels)} * sizeof(int16_t),
                            uint64_t{GetWaveletBitmapSize(coded, max_pixels)} + planes);
}

int DecodeWaveletImage(std::span<const uint8_t> coded, std::span<uint8_t> bitmap,
                       uint64_t max_pixels) {
  CWaveletCodecState state(max_pixels);
  if (!state.ParseHeader(coded)) return kWaveletError;
  if (bitmap.size() < RecordSize(state)) return kWaveletError;
  // Bytes behind the image's stated length are cut off. Data shorter than that is let through
  // here, and the decoding paths have to notice its end.
  const std::span<const uint8_t> image =
      coded.first(static_cast<size_t>(std::min<uint64_t>(state.total_size(), coded.size())));
  CWaveletDibWriter writer(state, bitmap);
  bool ok;
  // The type is tested before the method because a raw-plane header ends before the method byte.
  if (state.type() == kCisTypeRawPlanes) {
    ok = writer.DecodeRawPlanes(image);
  } else if (state.method() == kCisMethodPalettePyramid) {
    ok = writer.DecodePalettePyramid(image);
  } else {
    ok = state.DecodeAllLevels(image) && writer.WriteFromPlanes();
  }
  state.FreePlanes();
  return ok ? kWaveletFinished : kWaveletError;
}

// The state is rebuilt from the header on every call, so progress lives only in `work` and
// *levels_decoded. The caller starts the counter at 0 and passes both back untouched.
int DecodeWaveletImageLevel(std::span<const uint8_t> coded, std::span<int16_t> work,
                            uint32_t* levels_decoded, uint64_t max_pixels) {
  CWaveletCodecState state(max_pixels);
  if (!state.ParseHeader(coded)) return kWaveletError;
  return DecodeLevelStep(state, coded, work, levels_decoded);
}

// The source points into the state's planes and must not be used once these are freed. A grey
// image has one plane, so its i and q samplers are not set up.
WaveletPixelSource MakeWaveletPixelSource(const CWaveletCodecState& state, uint32_t s) {
  WaveletPixelSource source;
  WaveletPlaneSampler* samplers[3] = {&source.y, &source.i, &source.q};
  for (uint32_t k = 0; k < state.plane_count(); ++k) {
    const CWaveletPlane& plane = state.plane(k);
    WaveletPlaneSampler& sampler = *samplers[k];
    sampler.coeffs = plane.view.coeffs;
    sampler.stride = plane.view.width;
    // A plane 2^f smaller is complete once the level passes its own levels; until then its
    // decoded region has the level's size and carries the gain of the missing levels.
    if (s >= plane.chroma_shift) {
      sampler.value_shift = s - plane.chroma_shift;
    } else {
      // For a chroma shift of 1, s = 0 gives a coord_shift of 1 (one sample serves two columns), s
      // = 1 gives no shift at all, and s = 3 gives a value_shift of 2.
      sampler.coord_shift = plane.chroma_shift - s;
    }
  }
  // The plane count is tested first because a grey image has no planes 1 and 2 to ask for their
  // shifts.
  source.reversible = state.plane_count() == 3 &&
                      CisUsesReversibleColour(state.method(), state.plane(1).chroma_shift,
                                              state.plane(2).chroma_shift);
  return source;
}

namespace {

// Averages the three colour bytes at once. Halving before adding and masking with 0x7F keep bits
// from crossing into the neighbouring byte, and the added 1 still fits: 127 + 127 + 1 = 255. The 1
// is added whatever the inputs, so 100 and 50 give 50 + 25 + 1 = 76 and two zeros give 1.
inline uint32_t Average(uint32_t p, uint32_t q) {
  return ((p >> 1) & 0x7F7F7F) + ((q >> 1) & 0x7F7F7F) + 0x010101;
}

#if defined(__SSE2__)
// Values x .. x + 7 of a plane row at full resolution (shift 0) or half (shift 1).
inline __m128i LoadEight(const int16_t* row, uint32_t x, uint32_t shift) {
  if (shift == 0) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
  // Four samples serve eight pixels, so x has to be even: x = 8 reads row[4 .. 7] and returns 4,
  // 4, 5, 5, 6, 6, 7, 7.
  const __m128i half = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x / 2));
  return _mm_unpacklo_epi16(half, half);
}

// YiqToPixel on eight pixels: each colour's two products come from one multiply-add of
// interleaved (q, i) pairs, and the two saturating packs clamp to 0 .. 255 as ClampByte.
inline void YiqToEightPixels(__m128i y, __m128i i, __m128i q, uint32_t* out) {
  const __m128i low_qi = _mm_unpacklo_epi16(q, i);
  const __m128i high_qi = _mm_unpackhi_epi16(q, i);
  const __m128i bias = _mm_set1_epi32(kCisLumaBias);
  // Pairing y with itself puts it in the upper half of a 32-bit lane, and the arithmetic shift by
  // 16 then sign-extends it.
  const __m128i low_base = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(y, y), 16), bias);
  const __m128i high_base = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(y, y), 16), bias);
  auto colour = [&](int16_t q_weight, int16_t i_weight) {
    // _mm_set_epi16 takes its highest lane first, so q_weight ends up in the lower lane of each
    // pair, where the unpacking put q.
    const __m128i weights = _mm_set_epi16(i_weight, q_weight, i_weight, q_weight, i_weight,
                                          q_weight, i_weight, q_weight);
    const __m128i low =
        _mm_add_epi32(low_base, _mm_srai_epi32(_mm_madd_epi16(low_qi, weights), 10));
    const __m128i high =
        _mm_add_epi32(high_base, _mm_srai_epi32(_mm_madd_epi16(high_qi, weights), 10));
    const __m128i words = _mm_packs_epi32(low, high);
    return _mm_packus_epi16(words, words);
  };
  const __m128i blue = colour(1744, -1133);
  const __m128i green = colour(-662, -279);
  const __m128i red = colour(636, 979);
  // Interleaving bytes and then byte pairs gives blue, green, red, 0 in memory, which is a
  // 0x00RRGGBB word on this little-endian platform.
  const __m128i blue_green = _mm_unpacklo_epi8(blue, green);
  const __m128i red_zero = _mm_unpacklo_epi8(red, _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blue_green, red_zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(blue_green, red_zero));
}
#endif

}  // namespace

void WaveletPixelSource::Row(uint32_t row, uint32_t count, uint32_t* out) const {
  // Reversible colour and images with a missing plane go through the per-pixel operator; the loops
  // below assume YIQ and three planes.
  if (reversible || !y.coeffs || !i.coeffs || !q.coeffs) {
    for (uint32_t x = 0; x < count; ++x) out[x] = (*this)(x, row);
    return;
  }
  // The planes' rows and shifts are fixed along a row: the loop reads three values and
  // converts, with nothing to test per pixel.
  const int16_t* yr = y.coeffs + size_t{row >> y.coord_shift} * y.stride;
  const int16_t* ir = i.coeffs + size_t{row >> i.coord_shift} * i.stride;
  const int16_t* qr = q.coeffs + size_t{row >> q.coord_shift} * q.stride;
  const uint32_t ys = y.coord_shift, is = i.coord_shift, qs = q.coord_shift;
  const uint32_t yv = y.value_shift, iv = i.value_shift, qv = q.value_shift;
  uint32_t x = 0;
#if defined(__SSE2__)
  // Eight at a time where the colour planes have full or half the luma's resolution.
  if (ys == 0 && is <= 1 && qs <= 1) {
    // The vector shift is arithmetic, so negative coefficients round the same way as with >> in
    // the scalar loop.
    const __m128i y_shift = _mm_cvtsi32_si128(static_cast<int>(yv));
    const __m128i i_shift = _mm_cvtsi32_si128(static_cast<int>(iv));
    const __m128i q_shift = _mm_cvtsi32_si128(static_cast<int>(qv));
    for (; x + 8 <= count; x += 8) {
      YiqToEightPixels(_mm_sra_epi16(LoadEight(yr, x, 0), y_shift),
                       _mm_sra_epi16(LoadEight(ir, x, is), i_shift),
                       _mm_sra_epi16(LoadEight(qr, x, qs), q_shift), out + x);
    }
  }
#endif
  // Finishes the last count % 8 pixels, or the whole row when chroma is coarser than half
  // resolution.
  for (; x < count; ++x) {
    out[x] = YiqToPixel(yr[x >> ys] >> yv, ir[x >> is] >> iv, qr[x >> qs] >> qv);
  }
}

namespace {

// One output row from n pixels v of the half-size row: each pixel twice, the first of
// each pair (after the first) the mean of it and the pixel before.
void DoubleRow(const uint32_t* v, uint32_t n, uint32_t* out) {
  // There is no pixel to the left of the first, so it is repeated; n must be at least 1. Pixels 10
  // and 20 in one channel become 10, 10, 16, 20.
  out[0] = out[1] = v[0];
  uint32_t x = 1;
#if defined(__SSE2__)
  const __m128i low_bits = _mm_set1_epi32(0x7F7F7F);
  const __m128i carry = _mm_set1_epi32(0x010101);
  // Starting at 1 lets the second load reach back to v[x - 1]. Interleaving the means with the
  // pixels yields the eight output words in order.
  for (; x + 4 <= n; x += 4) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x - 1));
    const __m128i mean =
        _mm_add_epi32(_mm_add_epi32(_mm_and_si128(_mm_srli_epi32(before, 1), low_bits),
                                    _mm_and_si128(_mm_srli_epi32(here, 1), low_bits)),
                      carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi32(mean, here));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 4), _mm_unpackhi_epi32(mean, here));
  }
#endif
  for (; x < n; ++x) {
    out[2 * x] = Average(v[x - 1], v[x]);
    out[2 * x + 1] = v[x];
  }
}

void ExpandHalf(const WaveletPixelSource& source, uint32_t* pixels, uint32_t width,
                uint32_t height) {
  const uint32_t w = std::max<uint32_t>(width >> 1, 1);
  const uint32_t h = std::max<uint32_t>(height >> 1, 1);
  // The doubled picture covers 2w x 2h pixels: the output's own rows when that fits in it,
  // else a scratch picture whose part inside the output is copied at the end.
  const bool fits = 2 * w <= width && 2 * h <= height;
  // Doubling a half rounded down never exceeds the side, so scratch is needed just when a side is
  // 1 pixel long and its half was raised to 1.
  std::vector<uint32_t> scratch(fits ? 0 : size_t{4} * w * h);
  uint32_t* const target = fits ? pixels : scratch.data();
  const size_t stride = fits ? width : 2 * w;
  auto row = [&](uint32_t y) { return target + y * stride; };
  std::vector<uint32_t> previous(w), current(w), mean(w);
  // The first source row has no row above to average with and fills two output rows unchanged.
  source.Row(0, w, current.data());
  DoubleRow(current.data(), w, row(0));
  DoubleRow(current.data(), w, row(1));
  for (uint32_t y = 1; y < h; ++y) {
    // Swapping keeps the row above without converting it again. Output row 2y is built from the
    // mean of both rows and row 2y + 1 from the current one, so the picture is smoothed in both
    // directions.
    previous.swap(current);
    source.Row(y, w, current.data());
    for (uint32_t x = 0; x < w; ++x) mean[x] = Average(previous[x], current[x]);
    DoubleRow(mean.data(), w, row(2 * y));
    DoubleRow(current.data(), w, row(2 * y + 1));
  }
  if (fits) return;
  for (uint32_t y = 0; y < std::min(height, 2 * h); ++y) {
    std::memcpy(pixels + size_t{y} * width, row(y), std::min(width, 2 * w) * sizeof(uint32_t));
  }
}

// Enlarges by B = 2^s with s from 2 to 7. A source pixel sits at the bottom right corner of its
// block, and the rest is interpolated from the corners of the blocks above and to the left. Those
// corners are read back from the output, so blocks must be filled row by row from left to right.
void ExpandBlocks(const WaveletPixelSource& source, uint32_t* pixels, uint32_t width,
                  uint32_t height, uint32_t s) {
  const uint32_t B = 1u << s;
  const uint32_t w = std::max<uint32_t>(width >> s, 1);
  const uint32_t h = std::max<uint32_t>(height >> s, 1);
  // Packed words: the top 8 - s bits of each colour byte, so that a block's B steps of
  // (difference >> s) cannot carry from one byte into the next.
  const uint32_t m = (((1u << (8 - s)) - 1) * 0x010101u) << s;
  // One step of a block, for three colours at once. With s = 3 the mask is 0xF8F8F8, and going
  // from 100 to 200 gives 25 - 12 = 13 per step. A falling colour borrows from the byte above it,
  // which the wrapping additions to a packed value undo.
  auto step = [&](uint32_t a, uint32_t b) { return ((a & m) >> s) - ((b & m) >> s); };
  auto mean = [](uint32_t a, uint32_t b) { return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F); };
  auto at = [&](uint32_t x, uint32_t y) -> uint32_t& { return pixels[size_t{y} * width + x]; };
  // Masking drops whatever carries or borrows left in the top byte.
  auto put = [&](uint32_t x, uint32_t y, uint32_t v) { at(x, y) = v & 0xFFFFFF; };
  const uint32_t rows0 = std::min(B, height);
  const uint32_t cols0 = std::min(B, width);

  const uint32_t p00 = source(0, 0);
  // The first block has no neighbours to start from and is filled flat.
  for (uint32_t y = 0; y < rows0; ++y) {
    for (uint32_t x = 0; x < cols0; ++x) put(x, y, p00);
  }
  // Blocks of the top row change from left to right only, starting from the last column of the
  // block before.
  for (uint32_t bx = 1; bx < w; ++bx) {
    const uint32_t e = at(bx * B - 1, 0);
    const uint32_t p = source(bx, 0);
    uint32_t v = e;
    for (uint32_t c = 0; c < B; ++c) {
      v += step(p, e);
      for (uint32_t y = 0; y < rows0; ++y) put(bx * B + c, y, v);
    }
    // Dropped low bits make the steps miss their target: 100 + 8 * 13 = 204 instead of 200.
    // Storing the exact pixel in row 0 gives the next block a true start, so the error does not
    // add up along the row.
    put(bx * B + B - 1, 0, p);
  }
  // Shifting a step left by s - 1 makes half a block's worth of steps.
  const uint32_t half_unit = s - 1;
  for (uint32_t by = 1; by < h; ++by) {
    {
      const uint32_t e = at(0, by * B - 1);
      // Blocks of the first column have nothing to their left and change downward only. Their
      // exact corner is again written last, for the block below to start from.
      const uint32_t p = source(0, by);
      uint32_t v = e;
      for (uint32_t r = 0; r < B; ++r) {
        v += step(p, e);
        for (uint32_t x = 0; x < cols0; ++x) put(x, by * B + r, v);
      }
      put(0, by * B + B - 1, p);
    }
    for (uint32_t bx = 1; bx < w; ++bx) {
      const uint32_t x0 = bx * B;
      const uint32_t y0 = by * B;
      const uint32_t tl = at(x0 - 1, y0 - 1);
      const uint32_t tr = at(x0 + B - 1, y0 - 1);
      const uint32_t bl = at(x0 - 1, y0 + B - 1);
      const uint32_t br = source(bx, by);
      const uint32_t sl = step(bl, tl);
      const uint32_t sr = step(br, tr);
      // The left and right edges are centred on their mean, which splits the rounding error
      // between both ends. With s = 3, tl = 100 and bl = 200 the start is 150 - 4 * 13 + 1 = 99
      // and the last row reaches 203.
      uint32_t l = mean(tl, bl) - (sl << half_unit) + 0x010101;
      uint32_t r = mean(br, tr) - (sr << half_unit) + 0x010101;
      for (uint32_t row = 0; row < B; ++row) {
        l += sl;
        r += sr;
        const uint32_t sh = step(r, l);
        // The row is centred between its two edge values in the same way. The step is added before
        // a pixel is stored, hence the start one step ahead of the first pixel.
        uint32_t v = mean(r, l) - (sh << half_unit) + 0x010101;
        uint32_t* line = &at(x0, y0 + row);
        uint32_t c = 0;
#if defined(__SSE2__)
        // Four steps at once: the sums wrap as the one-by-one additions do.
        __m128i four =
            _mm_add_epi32(_mm_set1_epi32(static_cast<int>(v)),
                          _mm_setr_epi32(static_cast<int>(sh), static_cast<int>(2 * sh),
                                         static_cast<int>(3 * sh), static_cast<int>(4 * sh)));
        const __m128i four_steps = _mm_set1_epi32(static_cast<int>(4 * sh));
        const __m128i colours = _mm_set1_epi32(0xFFFFFF);
        for (; c + 4 <= B; c += 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(line + c), _mm_and_si128(four, colours));
          four = _mm_add_epi32(four, four_steps);
        }
        // Moves v to where c single steps would have taken it. B is a multiple of 4 here, so the
        // loop below then has nothing left to do.
        v += c * sh;
#endif
        for (; c < B; ++c) {
          v += sh;
          line[c] = v & 0xFFFFFF;
        }
      }
      // The exact value goes in last, over the interpolated one, because the blocks to the right,
      // below and diagonally below start from this corner.
      put(x0 + B - 1, y0 + B - 1, br);
    }
  }
  // Margins beyond the whole blocks repeat the last column and row.
  const uint32_t covered_w = std::min(w * B, width);
  const uint32_t covered_h = std::min(h * B, height);
  // For width 10 and s = 2 there are two whole blocks, so columns 8 and 9 repeat column 7. Columns
  // come before rows so that the last row is complete when it is copied down.
  if (covered_w < width) {
    for (uint32_t y = 0; y < covered_h; ++y) {
      uint32_t* line = &at(0, y);
      std::fill(line + covered_w, line + width, line[covered_w - 1]);
    }
  }
  for (uint32_t y = covered_h; y < height; ++y) {
    std::memcpy(&at(0, y), &at(0, covered_h - 1), size_t{width} * sizeof(uint32_t));
  }
}

}  // namespace

void ExpandWaveletPlanes(const WaveletPixelSource& source, uint32_t* pixels, uint32_t width,
                         uint32_t height, uint32_t s) {
  // The helpers raise a size of 0 to one block, which would touch pixels that do not exist.
  if (width == 0 || height == 0) return;
  if (s == 0) {
    for (uint32_t y = 0; y < height; ++y) source.Row(y, width, pixels + size_t{y} * width);
  } else if (s == 1) {
    ExpandHalf(source, pixels, width, height);
  } else if (s < 8) {
    // From s = 8 on no bit of a colour byte would be left for the steps, so the pixels are left as
    // they are.
    ExpandBlocks(source, pixels, width, height, s);
  }
}

CWaveletImageDecoder::CWaveletImageDecoder(std::span<const uint8_t> coded,
                                           std::span<uint32_t> pixels, uint64_t max_pixels)
    : coded_(coded), pixels_(pixels), max_pixels_(max_pixels), state_(max_pixels) {}

CWaveletImageDecoder::~CWaveletImageDecoder() {
  // pixels_ may be a view of this buffer, so pixels the decoder allocated itself end with it. The
  // memory goes to the spare slots of the thread that destroys the decoder.
  GiveSpareBuffer(own_pixels_);
  GiveSpareBuffer(work_);
}

void CWaveletImageDecoder::set_bytes_received(size_t count) {
  // The count is a total from the start of the buffer, not an increment, and is limited so that
  // slicing coded_ by it stays valid.
  received_ = std::min(count, coded_.size());
}

// Makes a failure final: Decode returns the stored code from then on. The code has to differ from
// 0, which means no error.
int CWaveletImageDecoder::Fail(int code) {
  error_ = code;
  GiveSpareBuffer(work_);
  return code;
}

int CWaveletImageDecoder::ParseHeader() {
  // Ten bytes are needed before the header length at offset 8 can be read. Returning here changes
  // nothing, so the call can be repeated when more has come in.
  if (received_ < kCisCodedLengthOffset) return kWaveletNeedMoreData;
  const int header = static_cast<int16_t>(LoadLE16(&coded_[kCisHeaderLengthOffset]));
  if (header > 0 && received_ < static_cast<size_t>(header)) {
    // A header longer than the whole buffer can never arrive in full, so waiting for it would not
    // end.
    return header > static_cast<int>(coded_.size()) ? Fail(kWaveletError) : kWaveletNeedMoreData;
  }
  if (!state_.ParseHeader(coded_.first(received_))) return Fail(kWaveletError);
  const size_t pixel_count = size_t{state_.width()} * state_.height();
  progressive_ = state_.progressive();
  // A buffer from the caller must hold the picture and is cut to its exact size. Without one,
  // progressive images get their own now, while one-shot images wait until decoding has succeeded.
  if (!pixels_.empty()) {
    if (pixels_.size() < pixel_count) return Fail(kWaveletError);
    pixels_ = pixels_.first(pixel_count);
  } else if (progressive_) {
    if (!TakeSpareBuffer(own_pixels_, pixel_count)) return Fail(kWaveletError);
    pixels_ = own_pixels_;
  }
  if (progressive_ && !TakeSpareBuffer(work_, WorkValues(state_))) return Fail(kWaveletError);
  header_parsed_ = true;
  return kWaveletFinished;
}

int CWaveletImageDecoder::Decode() {
  // Finished and failed are final states and are tested before anything else, since the work
  // buffer has been given back in both.
  if (finished_) return kWaveletFinished;
  if (error_ != 0) return error_;
  if (!header_parsed_) {
    const int r = ParseHeader();
    if (r != kWaveletFinished) return r;
  }
  return progressive_ ? DecodeProgressive() : DecodeWhole();
}

int CWaveletImageDecoder::DecodeWhole() {
  const uint64_t total = state_.total_size();
  // The image can never be complete in a buffer smaller than it.
  if (total > coded_.size()) return Fail(kWaveletError);
  if (received_ < total) return kWaveletNeedMoreData;
  std::vector<uint8_t> record;
  if (!TryAssign(record, static_cast<size_t>(RecordSize(state_)))) return Fail(kWaveletError);
  // This call parses the header again into a state of its own; state_ supplies just the sizes.
  if (DecodeWaveletImage(coded_.first(static_cast<size_t>(total)), record, max_pixels_) !=
      kWaveletFinished) {
    return Fail(kWaveletError);
  }
  if (pixels_.empty()) {
    if (!TakeSpareBuffer(own_pixels_, size_t{state_.width()} * state_.height())) {
      return Fail(kWaveletError);
    }
    pixels_ = own_pixels_;
  }
  CopyRecordPixels(record, pixels_.data());
  finished_ = true;
  return kWaveletFinished;
}

// Decodes as many levels as the data allows, up to three worth showing, then draws once from the
// finest. With 6 levels and all data present, the first call decodes five and draws at s = 2, and
// the second decodes the remaining two and finishes.
int CWaveletImageDecoder::DecodeProgressive() {
  const uint32_t levels = state_.levels();
  const std::span<const uint8_t> received = coded_.first(received_);
  int passes = 0;
  int last = kWaveletNeedMoreData;
  for (;;) {
    last = DecodeLevelStep(state_, received, work_, &levels_decoded_);
    if (last < 0) return Fail(last);
    if (last == kWaveletNeedMoreData) break;
    // Steps of the coarsest levels of deep images are too blurred to be worth showing.
    if (levels + 1 - levels_decoded_ <= 4) ++passes;
    if (last == kWaveletFinished || passes == 3) break;
  }
  // Here the data ran out before a level worth showing. The levels already decoded stay counted,
  // so the next call goes on behind them.
  if (passes == 0) return last;
  const uint32_t s = levels + 1 - levels_decoded_;
  ExpandWaveletPlanes(MakeWaveletPixelSource(state_, s), pixels_.data(), state_.width(),
                      state_.height(), s);
  // The planes and the work buffer are released only after the expansion above, which reads its
  // coefficients through them.
  if (last == kWaveletFinished) {
    finished_ = true;
    state_.FreePlanes();
    GiveSpareBuffer(work_);
    return kWaveletFinished;
  }
  // Returned even if the loop stopped for lack of data, because the pixels have changed and can be
  // shown.
  return kWaveletPartial;
}

}  // namespace plenar
