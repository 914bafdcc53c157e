// The parsed header of a "CIS3.0" image and its coefficient planes: entropy decoding of the
// bands of each level with the arithmetic decoder, band placement and level synthesis.
// The coded data of a level holds, for Y and then (colour) I and Q, each band the plane
// has at that level: a 6-byte band header (positive scale, negative scale, quantiser count
// u), an arithmetic-coded symbol sequence and the marker "cod".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/image/arithmetic_decoder.h"
#include "player/codecs/image/wavelet_format.h"
#include "player/codecs/image/wavelet_synthesis.h"

namespace plenar {

// One colour plane: 2^chroma_shift times smaller than the padded image in each direction,
// with levels P = L - chroma_shift.
struct CWaveletPlane {
  WaveletPlaneView view;
  uint32_t chroma_shift = 0;
  std::vector<int16_t> owned;  // one-shot decoding; progressive planes borrow the work buffer
};

// Where a level's coded data lies in the image (offsets from the image start).
struct WaveletLevelSpan {
  uint64_t begin = 0;
  uint64_t end = 0;
};

class CWaveletCodecState {
 public:
  explicit CWaveletCodecState(uint64_t max_pixels);
  ~CWaveletCodecState();
  CWaveletCodecState(const CWaveletCodecState&) = delete;
  CWaveletCodecState& operator=(const CWaveletCodecState&) = delete;

  // Reads the container header from the front of `bytes`, which must hold the whole header
  // (H bytes). False for anything but a sound version-3.0 header: a bad signature, a header
  // longer than H, an unknown or rejected type or method, check bytes other than 1, more than
  // nine levels, a chroma shift above L, a colour flag other than 0 or 1, a zero size or more
  // padded pixels than the decoder accepts.
  bool ParseHeader(std::span<const uint8_t> bytes);

  // Padded width and height: multiples of 2^L.
  void ComputePaddedSize();
  // Gives each plane its own zeroed buffer. False when memory cannot be had.
  bool AllocatePlanes();
  // Binds the planes to consecutive regions of padded width x padded height values of
  // `work` (Y first), each with its own row stride. False when `work` is too small.
  bool UsePlaneBuffers(std::span<int16_t> work);
  void FreePlanes();

  // One-shot: every level of every plane from the coded data of `image` (the whole image),
  // with transform family A (method 1) or B (method 2). False on any failure.
  bool DecodeAllLevels(std::span<const uint8_t> image);
  // Progressive: level `level` of every plane, the planes bound to `work`. `image` holds at
  // least the bytes up to the end of that level.
  bool DecodeLevel(uint32_t level, std::span<const uint8_t> image, std::span<int16_t> work);

  // Offsets of a level's coded data from its recorded length, or false when they pass
  // 64-bit arithmetic (they cannot) or the level does not exist.
  bool LevelSpan(uint32_t level, WaveletLevelSpan* span) const;

  uint8_t method() const { return method_; }
  uint8_t type() const { return type_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bits_byte() const { return bits_; }
  bool colour() const { return colour_; }
  uint32_t levels() const { return levels_; }
  uint32_t header_length() const { return header_length_; }
  uint32_t coded_length() const { return coded_length_; }
  uint64_t total_size() const { return uint64_t{header_length_} + coded_length_; }
  uint32_t padded_width() const { return padded_width_; }
  uint32_t padded_height() const { return padded_height_; }
  uint32_t plane_count() const { return plane_count_; }
  const CWaveletPlane& plane(uint32_t i) const { return planes_[i]; }
  CWaveletPlane& plane(uint32_t i) { return planes_[i]; }
  // Decoded progressively, level by level (method 1 with an arithmetic-coded type).
  bool progressive() const;
  CArithmeticDecoder& decoder() { return decoder_; }

 private:
  bool DecodePlaneLevel(CWaveletPlane& plane, std::span<const uint8_t> data, size_t* position,
                        uint32_t level, bool family_b);
  bool DecodeBand(CWaveletPlane& plane, std::span<const uint8_t> data, size_t* position,
                  uint32_t level, uint32_t band);
  void BindPlaneGeometry();

  uint64_t max_pixels_;
  uint8_t method_ = 0;
  uint8_t type_ = 0;
  uint32_t bits_ = 0;
  bool colour_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t levels_ = 0;
  uint32_t header_length_ = 0;
  uint32_t coded_length_ = 0;
  uint32_t level_lengths_[kCisMaxLevels + 1] = {};
  uint32_t padded_width_ = 0;
  uint32_t padded_height_ = 0;
  uint32_t plane_count_ = 0;
  CWaveletPlane planes_[3];
  CArithmeticDecoder decoder_;
  std::vector<uint8_t> byte_symbols_;
  std::vector<int16_t> short_symbols_;
  std::vector<int16_t> synthesis_scratch_;
};

// The position just after the marker "cod" found at p, p - 1, .. p - 4 or p + 1 (in that
// order), or p itself when there is none; only bytes inside `data` are looked at.
size_t FindSyncMarker(std::span<const uint8_t> data, size_t p);

}  // namespace plenar
