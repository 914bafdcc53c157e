// Facts of the "CIS3.0" wavelet still-image format shared by the decoder and the test-side
// encoder: result codes, the container header, band geometry, dequantisation and the
// colour conversions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace plenar {

// Results of the decoder.
inline constexpr int kWaveletFinished = 0;
inline constexpr int kWaveletPartial = 10;  // more detail is in the pixels; call again
inline constexpr int kWaveletNeedMoreData = 11;
inline constexpr int kWaveletError = -1;
inline constexpr int kWaveletNotProgressive = -19;

// Container header, all fields little-endian:
//   0  8  "CIS3.0" 0x1A 0x04         16 2 width            24 1 coding type T
//   8  2  header length H (int16)    18 2 height           25 1 method M     (not when T = 2)
//   10 4  coded data length          20 1 bits per pixel   26 1 1, 27 1 1    (not when T = 2)
//   14 2  unused                     21 1 colour flag      29 1 level count L (not when T = 2)
//   30 4 (L + 1) coded length of each level, coarsest first; then 2 bytes per plane
//   (dropped levels D, chroma shift f) for the wavelet methods: Y, then I and Q in colour.
// The coded data starts at H; the image is H + coded data length bytes.
inline constexpr size_t kCisHeaderLengthOffset = 8;
inline constexpr size_t kCisCodedLengthOffset = 10;
inline constexpr size_t kCisWidthOffset = 16;
inline constexpr size_t kCisHeightOffset = 18;
inline constexpr size_t kCisBitsOffset = 20;
inline constexpr size_t kCisColourOffset = 21;
inline constexpr size_t kCisTypeOffset = 24;
inline constexpr size_t kCisMethodOffset = 25;
inline constexpr size_t kCisCheck1Offset = 26;
inline constexpr size_t kCisCheck2Offset = 27;
inline constexpr size_t kCisLevelsOffset = 29;
inline constexpr size_t kCisLevelLengthsOffset = 30;
inline constexpr size_t kCisRawHeaderSize = 25;  // a type-2 header ends after byte 24
inline constexpr uint8_t kCisMagic[8] = {'C', 'I', 'S', '3', '.', '0', 0x1A, 0x04};

inline constexpr uint8_t kCisTypeAdaptiveBytes = 1;
inline constexpr uint8_t kCisTypeRawPlanes = 2;
inline constexpr uint8_t kCisTypeAdaptiveShorts = 3;
inline constexpr uint8_t kCisTypeStoredBytes = 5;
inline constexpr uint8_t kCisTypeRejected = 9;

inline constexpr uint8_t kCisMethodYiq = 1;         // transform family A, YIQ colour
inline constexpr uint8_t kCisMethodReversible = 2;  // transform family B, reversible colour
inline constexpr uint8_t kCisMethodPalettePyramid = 100;

// The level-length table holds ten entries.
inline constexpr uint32_t kCisMaxLevels = 9;
// Band parameter tables hold 31 entries; index 3 (P - level) + band, the LL band at 3 P.
inline constexpr uint32_t kCisBandTableSize = 31;
// Zero-tree markers left in the plane at the positions of pruned descendants.
inline constexpr int16_t kZeroTreeMarker8 = -126;
inline constexpr int16_t kZeroTreeMarker16 = 0x3FFF;
// Every band (and raw colour plane) ends with this synchronisation marker.
inline constexpr uint8_t kCisSyncMarker[3] = {'c', 'o', 'd'};
inline constexpr size_t kCisBandHeaderSize = 6;  // positive scale, negative scale, u (int16)
// Y is stored without its bias; pixels add it back.
inline constexpr int kCisLumaBias = 128;

// The pixel limit the player and its tools pass the decoders: an image whose padded pixel
// count passes it is refused.
inline constexpr uint64_t kCisDefaultMaxPixels = uint64_t{1} << 24;

// Where a band lies in a coefficient plane of `levels` levels. Level 0 is the coarsest
// average band, (height >> levels) x (width >> levels) at the top left; a level k >= 1 has
// three detail bands of (height >> (levels - k + 1)) rows and (width >> (levels - k + 1))
// columns: band 0 below the average band, band 1 to its right, band 2 diagonally. A chroma
// plane 2^f smaller than the image has levels = L - f, so its level k bands are as large as
// the luma plane's.
struct BandRect {
  uint32_t row = 0;
  uint32_t col = 0;
  uint32_t rows = 0;
  uint32_t cols = 0;
};

inline BandRect WaveletBandRect(uint32_t plane_width, uint32_t plane_height, uint32_t levels,
                                uint32_t level, uint32_t band) {
  if (level == 0) return {0, 0, plane_height >> levels, plane_width >> levels};
  const uint32_t shift = levels - level + 1;
  const uint32_t rows = plane_height >> shift;
  const uint32_t cols = plane_width >> shift;
  switch (band) {
    case 0:
      return {rows, 0, rows, cols};
    case 1:
      return {0, cols, rows, cols};
    default:
      return {rows, cols, rows, cols};
  }
}

inline uint32_t WaveletBandTableIndex(uint32_t levels, uint32_t level, uint32_t band) {
  return level == 0 ? 3 * levels : 3 * (levels - level) + band;
}

// Symbols of a band: detail bands of levels below the last detail level carry the zero-tree
// escape u + 1 on top of -u .. u.
inline uint32_t WaveletBandSymbolCount(int u, bool has_escape) {
  return static_cast<uint32_t>(2 * u + (has_escape ? 2 : 1));
}

// A quantised byte v of a band with quantiser count u and scales `neg` (the value of -u) and
// `pos` (the value of u), in 32-bit floats, truncated toward zero.
inline int DequantiseBandValue(int v, int u, int neg, int pos) {
  if (u == 0 || v == 0) return 0;
  if (v > 0) {
    const float step = static_cast<float>(pos) / static_cast<float>(u);
    return static_cast<int>(static_cast<float>(v) * step);
  }
  const float step = static_cast<float>(neg) / static_cast<float>(-u);
  return static_cast<int>(static_cast<float>(v) * step);
}

// DequantiseBandValue over one band, its two steps worked out once and chosen without a
// branch (a quantiser count of 0 gives steps of 0, so every value comes out 0).
class BandDequantiser {
 public:
  BandDequantiser(int u, int neg, int pos)
      : steps_{u == 0 ? 0.0f : static_cast<float>(neg) / static_cast<float>(-u),
               u == 0 ? 0.0f : static_cast<float>(pos) / static_cast<float>(u)} {}

  int operator()(int v) const {
    return static_cast<int>(static_cast<float>(v) * steps_[v > 0]);
  }

 private:
  float steps_[2];  // for v <= 0, for v > 0
};

inline int ClampByte(int v) { return std::clamp(v, 0, 255); }

inline uint32_t PackPixel(int blue, int green, int red) {
  return static_cast<uint32_t>(blue) | (static_cast<uint32_t>(green) << 8) |
         (static_cast<uint32_t>(red) << 16);
}

// YIQ to a 0x00RRGGBB word; y is without its bias.
inline uint32_t YiqToPixel(int y, int i, int q) {
  const int base = y + kCisLumaBias;
  const int blue = ClampByte(base + ((1744 * q - 1133 * i) >> 10));
  const int green = ClampByte(base + ((-279 * i - 662 * q) >> 10));
  const int red = ClampByte(base + ((979 * i + 636 * q) >> 10));
  return PackPixel(blue, green, red);
}

// Reversible-colour images whose I and Q planes are both half-resolution are converted
// with the YIQ formulas, as the format has always done.
inline bool CisUsesReversibleColour(uint8_t method, uint32_t i_shift, uint32_t q_shift) {
  return method == kCisMethodReversible && !(i_shift == 1 && q_shift == 1);
}

// The reversible colour transform back to a 0x00RRGGBB word.
inline uint32_t ReversibleToPixel(int y, int i, int q) {
  const int full = y + 256;
  const int h = full >> 1;
  const int blue = h + q;
  const int red = h + i;
  const int green = full - ((blue + red) >> 1);
  return PackPixel(ClampByte(blue), ClampByte(green), ClampByte(red));
}

}  // namespace plenar
