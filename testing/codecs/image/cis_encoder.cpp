/*
 * Encodes an image as a CIS file in memory. EncodeCis checks the size and options and hands the
 * image to one of three coders: raw planes, a palette pyramid, or WaveletEncoder. The wavelet path
 * pads the image, splits it into colour planes, analyses and quantises each plane, then codes the
 * bands from coarse to fine. Each coder collects header fields and coded bytes separately, and
 * Assemble joins them at the end because the header states lengths known only then. ToPixels and
 * Psnr serve to compare an image with its decoded form.
 */
#include "testing/codecs/image/cis_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/base/byte_order.h"
#include "testing/codecs/image/arithmetic_encoder.h"
#include "testing/codecs/image/wavelet_analysis.h"

namespace plenar::tools {

using platform::base::StoreLE16;
using platform::base::StoreLE32;
namespace {

// Byte values all lie below this count, as EncodeAdaptive requires of its symbols.
constexpr uint32_t kRawSymbols = 257;
// For level 0, which has no escape symbol and so can use one value more than the detail bands.
constexpr int kMaxByteU = 127;
constexpr int kMaxByteDetailU = 126;  // the escape u + 1 must stay a signed byte
constexpr int kMaxShortU = 8190;      // 2u + 2 symbols within the model's limit

// Takes an int so that negative band limits can be passed; they are stored in two's complement,
// -300 as D4 FE.
void Append16(std::vector<uint8_t>* out, int v) {
  uint8_t b[2];
  StoreLE16(b, static_cast<uint16_t>(v));
  out->insert(out->end(), b, b + 2);
}

void Append32(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  out->insert(out->end(), b, b + 4);
}

// Closes each wavelet band, each plane of a raw colour image and each pyramid segment.
void AppendSync(std::vector<uint8_t>* out) {
  out->insert(out->end(), kCisSyncMarker, kCisSyncMarker + 3);
}

// Filled in by a coder as it works and read only by Assemble. level_lengths runs from the coarsest
// level, entry 0, to the finest.
struct HeaderFields {
  uint8_t type = 0;
  uint8_t method = 0;
  uint8_t bits = 0;
  uint32_t levels = 0;
  std::vector<uint32_t> level_lengths;
  std::vector<uint8_t> descriptors;  // D, f per plane
};

// The whole image: header (with H) followed by the coded data.
std::vector<uint8_t> Assemble(const CisImage& image, const HeaderFields& f,
                              const std::vector<uint8_t>& coded) {
  std::vector<uint8_t> out(kCisMagic, kCisMagic + 8);
  // Zero-fills the rest of the fixed header, so fields not set below read as 0.
  out.resize(kCisRawHeaderSize, 0);
  StoreLE16(&out[kCisWidthOffset], static_cast<uint16_t>(image.width));
  StoreLE16(&out[kCisHeightOffset], static_cast<uint16_t>(image.height));
  out[kCisBitsOffset] = f.bits;
  out[kCisColourOffset] = image.colour ? 1 : 0;
  out[kCisTypeOffset] = f.type;
  // Raw planes have the fixed header alone; the other types add the method, the level count, one
  // length per level and the plane descriptors.
  if (f.type != kCisTypeRawPlanes) {
    out.push_back(f.method);
    out.push_back(1);
    out.push_back(1);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(f.levels));
    // levels + 1 entries, since level 0 counts too; lengths a coder did not supply are written as
    // 0.
    for (uint32_t i = 0; i <= f.levels; ++i) {
      Append32(&out, i < f.level_lengths.size() ? f.level_lengths[i] : 0);
    }
    out.insert(out.end(), f.descriptors.begin(), f.descriptors.end());
  }
  // Must follow the optional fields, because the header length is the size reached so far and the
  // coded data starts there.
  StoreLE16(&out[kCisHeaderLengthOffset], static_cast<uint16_t>(out.size()));
  StoreLE32(&out[kCisCodedLengthOffset], static_cast<uint32_t>(coded.size()));
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

int16_t Clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

// A plane of coefficients with the decoder's geometry.
struct EncoderPlane {
  // Size after subsampling, that is, the padded image size shifted right by `shift`.
  uint32_t width = 0;
  uint32_t height = 0;
  // Each sample averages a square of 2^shift by 2^shift image samples.
  uint32_t shift = 0;
  uint32_t levels = 0;   // P
  uint32_t dropped = 0;  // D, at most P
  // Holds the samples first; the analysis then turns them into coefficients in place.
  std::vector<int16_t> coeffs;
  // One value per coefficient at the same position, within -u to u of its band.
  std::vector<int> quantised;
  std::vector<uint8_t> zero_tree;  // the position and all its descendants are 0
  std::vector<uint8_t> marked;     // the decoder's zero-tree markers, simulated
  // Per band, by WaveletBandTableIndex: the largest quantised magnitude, and the coefficient range
  // that -u and u stand for.
  int band_u[kCisBandTableSize] = {};
  int band_neg[kCisBandTableSize] = {};
  int band_pos[kCisBandTableSize] = {};
  // Levels above this one are dropped: they are analysed, but neither quantised nor coded.
  uint32_t detail_levels() const { return levels - dropped; }
};

// The colour planes of an image, padded to `pw` x `ph` by repeating the last column and row.
void ColourPlanes(const CisImage& image, uint32_t pw, uint32_t ph, bool reversible,
                  std::vector<int>* y, std::vector<int>* i, std::vector<int>* q) {
  const size_t count = size_t{pw} * ph;
  y->assign(count, 0);
  i->assign(count, 0);
  q->assign(count, 0);
  for (uint32_t row = 0; row < ph; ++row) {
    const uint32_t sy = std::min(row, image.height - 1);
    for (uint32_t col = 0; col < pw; ++col) {
      const uint32_t sx = std::min(col, image.width - 1);
      const size_t at = size_t{row} * pw + col;
      // A grey image fills only the first plane; the other two stay 0 and are not coded.
      if (!image.colour) {
        (*y)[at] = image.samples[size_t{sy} * image.width + sx] - kCisLumaBias;
        continue;
      }
      const uint8_t* p = &image.samples[3 * (size_t{sy} * image.width + sx)];
      const int r = p[0], g = p[1], b = p[2];
      // The reversible form loses nothing: r = 200, g = 100, b = 50 give full = 225 and h = 112,
      // stored as -31, 88 and -62. The first value gives back full and h, then r and b follow, and
      // g is full - ((b + r) >> 1). The other form rounds weighted sums and is lossy.
      if (reversible) {
        const int full = g + ((b + r) >> 1);
        const int h = full >> 1;
        (*y)[at] = full - 256;
        (*i)[at] = r - h;
        (*q)[at] = b - h;
      } else {
        (*y)[at] = static_cast<int>(std::lround(0.299 * r + 0.587 * g + 0.114 * b)) - kCisLumaBias;
        (*i)[at] = static_cast<int>(std::lround(0.596 * r - 0.274 * g - 0.322 * b));
        (*q)[at] = static_cast<int>(std::lround(0.211 * r - 0.523 * g + 0.312 * b));
      }
    }
  }
}

// Averages squares of the full-size plane into the subsampled one. The squares never cross the
// edge, because the padded size is a multiple of 2^levels and the shift is at most `levels`.
void FillPlane(EncoderPlane* plane, const std::vector<int>& full, uint32_t pw) {
  const uint32_t f = plane->shift;
  plane->coeffs.assign(size_t{plane->width} * plane->height, 0);
  for (uint32_t y = 0; y < plane->height; ++y) {
    for (uint32_t x = 0; x < plane->width; ++x) {
      long sum = 0;
      for (uint32_t dy = 0; dy < (1u << f); ++dy) {
        for (uint32_t dx = 0; dx < (1u << f); ++dx) {
          sum += full[size_t{(y << f) + dy} * pw + (x << f) + dx];
        }
      }
      // Samples per square: 1 for f = 0, which makes this a plain copy, and 4 for f = 1. Halves
      // round away from zero on both sides, so sums of 10 and -10 over 4 samples give 3 and -3.
      const long n = 1L << (2 * f);
      plane->coeffs[size_t{y} * plane->width + x] =
          Clamp16(sum >= 0 ? (sum + n / 2) / n : -((-sum + n / 2) / n));
    }
  }
}

// Runs the wavelet path for one image. It keeps references to the image and the options, so both
// must outlive it.
class WaveletEncoder {
 public:
  WaveletEncoder(const CisImage& image, const CisEncodeOptions& options)
      : image_(image), options_(options) {}

  bool Encode(std::vector<uint8_t>* out, std::string* error);

 private:
  bool byte_type() const { return options_.type != kCisTypeAdaptiveShorts; }
  void Quantise(EncoderPlane& plane);
  void ComputeZeroTrees(EncoderPlane& plane);
  void Mark(EncoderPlane& plane, uint32_t row, uint32_t col, uint32_t level);
  bool EncodeBand(EncoderPlane& plane, uint32_t level, uint32_t band, std::vector<uint8_t>* out);
  int Dequantised(int v, int u, int neg, int pos) const;

  const CisImage& image_;
  const CisEncodeOptions& options_;
  // Shared by all bands; each band configures the model anew, so no statistics carry over.
  ArithmeticEncoder coder_;
  // Set by Quantise when a 16-bit band exceeds its limit, and never cleared, so an object that has
  // failed cannot be used again.
  bool out_of_range_ = false;
};

// What a quantised value will be worth after decoding. The byte types map it through the band's
// range; the 16-bit type stores coefficients unscaled, so the value stands for itself.
int WaveletEncoder::Dequantised(int v, int u, int neg, int pos) const {
  return byte_type() ? static_cast<int16_t>(DequantiseBandValue(v, u, neg, pos)) : v;
}

// Finds each band's largest magnitude, derives u from it, and maps every coefficient into -u to u.
// EncodeBand later writes the same u and range, so the two must stay in step.
void WaveletEncoder::Quantise(EncoderPlane& plane) {
  const bool family_a = options_.method == kCisMethodYiq;
  plane.quantised.assign(plane.coeffs.size(), 0);
  for (uint32_t level = 0; level <= plane.detail_levels(); ++level) {
    // Level 0 is the single band of averages; every other level has three detail bands.
    for (uint32_t band = 0; band < (level == 0 ? 1u : 3u); ++band) {
      const BandRect rect = WaveletBandRect(plane.width, plane.height, plane.levels, level, band);
      int largest = 0;
      for (uint32_t y = rect.row; y < rect.row + rect.rows; ++y) {
        for (uint32_t x = rect.col; x < rect.col + rect.cols; ++x) {
          largest = std::max(largest, std::abs(int{plane.coeffs[size_t{y} * plane.width + x]}));
        }
      }
      int u;
      if (!byte_type()) {
        // Level 0 may go one higher because it needs no escape symbol. A larger coefficient is an
        // error here, as this type has no scaling to absorb it.
        const int limit = level == 0 ? kMaxShortU + 1 : kMaxShortU;
        if (largest > limit) out_of_range_ = true;
        u = std::min(largest, limit);
      } else if (level == 0) {
        // A band whose largest value is at most 127 gets a step of exactly 1; beyond that the step
        // grows.
        u = std::min(largest, kMaxByteU);
      } else {
        // With method 1 the step doubles for each level towards the coarse end: for 3 levels and a
        // step of 4, level 3 uses 4 and level 1 uses 16. The step is never below 1.
        const double gain =
            family_a ? std::ldexp(1.0, static_cast<int>(plane.levels - level)) : 1.0;
        const double step = std::max(options_.step * gain, 1.0);
        // The asked step only chooses u. A largest value of 100 with step 8 gives u = 13, and the
        // step in effect is then 100 / 13, about 7.7, so that u lands on the largest value.
        u = std::min(static_cast<int>(std::ceil(largest / step)), kMaxByteDetailU);
        if (largest > 0) u = std::max(u, 1);
      }
      const uint32_t index = WaveletBandTableIndex(plane.levels, level, band);
      plane.band_u[index] = u;
      // The range is symmetric. A magnitude of 32768, possible for -32768, is cut to 32767 so that
      // both ends fit 16 bits.
      plane.band_pos[index] = std::min(largest, 32767);
      plane.band_neg[index] = -std::min(largest, 32767);
      for (uint32_t y = rect.row; y < rect.row + rect.rows; ++y) {
        for (uint32_t x = rect.col; x < rect.col + rect.cols; ++x) {
          const size_t at = size_t{y} * plane.width + x;
          const int c = plane.coeffs[at];
          int v;
          if (!byte_type()) {
            v = std::clamp(c, -u, u);
          } else if (u == 0) {
            v = 0;
          } else {
            const double step = static_cast<double>(largest) / u;
            const int guess = std::clamp(static_cast<int>(std::lround(c / step)), -u, u);
            v = guess;
            // The division only gives a first guess. Both neighbours are tried through the
            // dequantiser, and the value with the smallest error wins; on a tie the one nearer
            // zero does.
            int best = std::abs(c - Dequantised(v, u, -largest, largest));
            for (int t = std::max(-u, guess - 1); t <= std::min(u, guess + 1); ++t) {
              const int e = std::abs(c - Dequantised(t, u, -largest, largest));
              if (e < best || (e == best && std::abs(t) < std::abs(v))) {
                best = e;
                v = t;
              }
            }
          }
          plane.quantised[at] = v;
        }
      }
    }
  }
}

// Flags each detail position whose value and all finer values below it, down to the last kept
// level, are 0.
void WaveletEncoder::ComputeZeroTrees(EncoderPlane& plane) {
  plane.zero_tree.assign(plane.coeffs.size(), 0);
  const uint32_t detail = plane.detail_levels();
  // Runs from fine to coarse because a flag depends on the flags of its children. Level 0 gets
  // none.
  for (uint32_t level = detail; level >= 1; --level) {
    for (uint32_t band = 0; band < 3; ++band) {
      const BandRect rect = WaveletBandRect(plane.width, plane.height, plane.levels, level, band);
      for (uint32_t y = rect.row; y < rect.row + rect.rows; ++y) {
        for (uint32_t x = rect.col; x < rect.col + rect.cols; ++x) {
          const size_t at = size_t{y} * plane.width + x;
          bool zero = plane.quantised[at] == 0;
          if (zero && level < detail) {
            for (uint32_t dy = 0; dy < 2 && zero; ++dy) {
              for (uint32_t dx = 0; dx < 2 && zero; ++dx) {
                // The children of (y, x) are the 2 x 2 square at (2y, 2x): those of row 3, column
                // 5 are rows 6 and 7, columns 10 and 11.
                zero = plane.zero_tree[size_t{2 * y + dy} * plane.width + 2 * x + dx] != 0;
              }
            }
          }
          plane.zero_tree[at] = zero ? 1 : 0;
        }
      }
    }
  }
}

// Marks the descendants of an escaped position, but not the position itself. From row 3, column 5
// of level 1 with 3 detail levels, it marks the 2 x 2 square at (6, 10) and the 4 x 4 square at
// (12, 20).
void WaveletEncoder::Mark(EncoderPlane& plane, uint32_t row, uint32_t col, uint32_t level) {
  const uint32_t detail = plane.detail_levels();
  for (uint32_t j = 1; level + j <= detail; ++j) {
    for (uint32_t y = row << j; y < ((row + 1) << j); ++y) {
      for (uint32_t x = col << j; x < ((col + 1) << j); ++x) {
        plane.marked[size_t{y} * plane.width + x] = 1;
      }
    }
  }
}

// Writes the band's range and u, the coded symbols, and a sync marker. Marks left by coarser bands
// decide which positions are skipped, so the bands of a plane must be coded from coarse to fine.
bool WaveletEncoder::EncodeBand(EncoderPlane& plane, uint32_t level, uint32_t band,
                                std::vector<uint8_t>* out) {
  const uint32_t index = WaveletBandTableIndex(plane.levels, level, band);
  const int u = plane.band_u[index];
  Append16(out, plane.band_pos[index]);
  Append16(out, plane.band_neg[index]);
  Append16(out, u);
  // The last kept level has no descendants to cut off, so an escape would say no more than a 0.
  const bool escape = level >= 1 && level < plane.detail_levels();
  const uint32_t symbol_count = WaveletBandSymbolCount(u, escape);
  std::vector<uint32_t> symbols;
  // A band of zeros needs no symbols: the decoder reads missing values as 0 (and skips
  // byte bands with u = 0 altogether).
  if (u > 0) {
    // A band with u = 0 never gets here and so marks nothing; its descendants are coded unless a
    // coarser escape covers them.
    const BandRect rect = WaveletBandRect(plane.width, plane.height, plane.levels, level, band);
    for (uint32_t y = rect.row; y < rect.row + rect.rows; ++y) {
      for (uint32_t x = rect.col; x < rect.col + rect.cols; ++x) {
        const size_t at = size_t{y} * plane.width + x;
        // Already covered by an escape. The position takes no symbol, so a decoder must skip it as
        // well or every later symbol would shift.
        if (level >= 1 && plane.marked[at]) continue;
        const int v = plane.quantised[at];
        if (escape && v == 0 && plane.zero_tree[at]) {
          // The escape comes right after the ordinary symbols: for u = 3 the values -3 to 3 are
          // symbols 0 to 6 and the escape is 7.
          symbols.push_back(static_cast<uint32_t>(2 * u + 1));
          Mark(plane, y, x, level);
        } else {
          symbols.push_back(static_cast<uint32_t>(v + u));
        }
      }
    }
  }
  bool ok;
  // All three take the same symbols. They differ in whether a frequency table is stored and in the
  // code width, 17 bits for the 16-bit type and 16 for the adaptive byte type.
  switch (options_.type) {
    case kCisTypeStoredBytes:
      ok = coder_.EncodeStatic(symbols, symbol_count, out);
      break;
    case kCisTypeAdaptiveShorts:
      ok = coder_.EncodeAdaptive(symbols, symbol_count, 17, out);
      break;
    default:
      ok = coder_.EncodeAdaptive(symbols, symbol_count, 16, out);
      break;
  }
  AppendSync(out);
  return ok;
}

// Prepares all planes before coding, because the output interleaves them level by level. `out` is
// assigned only on success.
bool WaveletEncoder::Encode(std::vector<uint8_t>* out, std::string* error) {
  const uint32_t levels = options_.levels;
  if (levels > kCisMaxLevels) {
    *error = "at most 9 levels";
    return false;
  }
  // Chroma planes have `levels` less this shift, an unsigned difference that would wrap.
  if (options_.chroma_shift > levels) {
    *error = "the chroma shift cannot pass the level count";
    return false;
  }
  // Padding to a multiple of 2^levels lets every level halve the size exactly: with 3 levels, a
  // width of 21 becomes 24.
  const uint32_t unit = 1u << levels;
  const uint32_t pw = (image_.width + unit - 1) / unit * unit;
  const uint32_t ph = (image_.height + unit - 1) / unit * unit;
  const uint32_t plane_count = image_.colour ? 3 : 1;
  const uint32_t shifts[3] = {0, options_.chroma_shift, options_.chroma_shift};
  // Depends on the method and the shifts alone, which the header carries for the decoder.
  const bool reversible =
      image_.colour && CisUsesReversibleColour(options_.method, shifts[1], shifts[2]);
  std::vector<int> full[3];
  ColourPlanes(image_, pw, ph, reversible, &full[0], &full[1], &full[2]);

  const bool family_b = options_.method == kCisMethodReversible;
  std::vector<EncoderPlane> planes(plane_count);
  HeaderFields fields;
  for (uint32_t k = 0; k < plane_count; ++k) {
    EncoderPlane& plane = planes[k];
    plane.shift = shifts[k];
    plane.width = pw >> plane.shift;
    plane.height = ph >> plane.shift;
    // One level fewer per halving gives all planes a coarsest band of the same size.
    plane.levels = levels - plane.shift;
    plane.dropped = std::min(options_.dropped[k], plane.levels);
    FillPlane(&plane, full[k], pw);
    // Starts at full size and goes on with the top-left quarter: each pass leaves averages there
    // for the next, coarser level. The last argument is false for dropped levels.
    for (uint32_t level = plane.levels; level >= 1; --level) {
      const uint32_t rows = plane.height >> (plane.levels - level);
      const uint32_t cols = plane.width >> (plane.levels - level);
      const bool detail = level <= plane.detail_levels();
      if (family_b) {
        AnalyseLevelB(plane.coeffs.data(), plane.width, rows, cols, detail);
      } else {
        AnalyseLevelA(plane.coeffs.data(), plane.width, rows, cols, detail);
      }
    }
    // The zero trees need the quantised values, and coding needs both, so this order is fixed.
    Quantise(plane);
    if (out_of_range_) {
      *error = "coefficients pass the 16-bit type's range; use fewer levels";
      return false;
    }
    ComputeZeroTrees(plane);
    plane.marked.assign(plane.coeffs.size(), 0);
    fields.descriptors.push_back(static_cast<uint8_t>(plane.dropped));
    fields.descriptors.push_back(static_cast<uint8_t>(plane.shift));
  }

  std::vector<uint8_t> coded;
  // One pass per level over all planes, with one length recorded for each pass. Parents thus come
  // before their children, as the marks require.
  for (uint32_t level = 0; level <= levels; ++level) {
    const size_t start = coded.size();
    for (EncoderPlane& plane : planes) {
      // A subsampled plane runs out of levels early, and dropped levels add no bytes, so a level's
      // length can be 0.
      if (level > plane.levels) continue;
      if (level == 0) {
        if (!EncodeBand(plane, 0, 0, &coded)) {
          *error = "a band cannot be coded";
          return false;
        }
      } else if (level <= plane.detail_levels()) {
        for (uint32_t band = 0; band < 3; ++band) {
          if (!EncodeBand(plane, level, band, &coded)) {
            *error = "a band cannot be coded";
            return false;
          }
        }
      }
    }
    fields.level_lengths.push_back(static_cast<uint32_t>(coded.size() - start));
  }
  fields.type = options_.type;
  fields.method = options_.method;
  fields.bits = image_.colour ? 24 : 8;
  fields.levels = levels;
  *out = Assemble(image_, fields, coded);
  return true;
}

// Codes samples without a transform. A grey image is one sequence, a paletted one is a 16-bit
// entry count, the palette and the indices, and a colour one is three sequences each followed by a
// sync marker. Grey is tested first, so the palette option has no effect on it.
bool EncodeRawPlanes(const CisImage& image, const CisEncodeOptions& options,
                     std::vector<uint8_t>* out) {
  ArithmeticEncoder coder;
  std::vector<uint8_t> coded;
  HeaderFields fields;
  fields.type = kCisTypeRawPlanes;
  const size_t pixels = size_t{image.width} * image.height;
  std::vector<uint32_t> symbols(pixels);
  if (!image.colour) {
    fields.bits = 8;
    std::copy(image.samples.begin(), image.samples.end(), symbols.begin());
    if (!coder.EncodeAdaptive(symbols, kRawSymbols, 16, &coded)) return false;
  } else if (options.paletted) {
    fields.bits = 8;
    std::vector<uint8_t> palette, indices;
    BuildPalette(image, options.palette_size, &palette, &indices);
    Append16(&coded, static_cast<int>(palette.size() / 3));
    coded.insert(coded.end(), palette.begin(), palette.end());
    std::copy(indices.begin(), indices.end(), symbols.begin());
    if (!coder.EncodeAdaptive(symbols, kRawSymbols, 16, &coded)) return false;
  } else {
    fields.bits = 24;
    // Byte k of every blue-green-red pixel; the image holds red, green, blue.
    for (uint32_t k = 0; k < 3; ++k) {
      // 2 - k turns the order round: k = 0 picks blue, the third sample of the pixel.
      for (size_t p = 0; p < pixels; ++p) symbols[p] = image.samples[3 * p + (2 - k)];
      if (!coder.EncodeAdaptive(symbols, kRawSymbols, 16, &coded)) return false;
      AppendSync(&coded);
    }
  }
  *out = Assemble(image, fields, coded);
  return true;
}

// Stores the smallest version of the index image whole, then for each larger one only the pixels
// it adds. Indices cannot be averaged, so smaller versions are made by dropping rows and columns,
// which keeps the scheme lossless beyond the palette itself.
bool EncodePalettePyramid(const CisImage& image, const CisEncodeOptions& options,
                          std::vector<uint8_t>* out, std::string* error) {
  if (options.type != kCisTypeAdaptiveBytes) {
    *error = "the palette pyramid is coded with type 1 only";
    return false;
  }
  if (options.levels > kCisMaxLevels) {
    *error = "at most 9 levels";
    return false;
  }
  std::vector<uint8_t> palette, indices;
  BuildPalette(image, options.palette_size, &palette, &indices);
  const uint32_t palette_size = static_cast<uint32_t>(palette.size() / 3);
  const uint32_t levels = options.levels;
  // Level j keeps the even rows and columns of level j - 1.
  std::vector<std::vector<uint8_t>> pyramid{indices};
  std::vector<uint32_t> widths{image.width}, heights{image.height};
  for (uint32_t j = 0; j < levels; ++j) {
    const uint32_t w = widths.back(), h = heights.back();
    // Halves are rounded up because the even positions include 0: a width of 5 keeps columns 0, 2
    // and 4.
    const uint32_t hw = w - w / 2, hh = h - h / 2;
    std::vector<uint8_t> smaller(size_t{hw} * hh);
    for (uint32_t r = 0; r < hh; ++r) {
      for (uint32_t k = 0; k < hw; ++k)
        smaller[size_t{r} * hw + k] = pyramid.back()[size_t{2 * r} * w + 2 * k];
    }
    pyramid.push_back(std::move(smaller));
    widths.push_back(hw);
    heights.push_back(hh);
  }
  // The palette comes first and is not part of any level's length.
  std::vector<uint8_t> coded(palette.begin(), palette.end());
  ArithmeticEncoder coder;
  HeaderFields fields;
  // Writes the symbol count, the coded symbols and a sync marker. The recorded length starts after
  // the 4-byte count and includes the marker.
  auto segment = [&](const std::vector<uint32_t>& symbols) {
    Append32(&coded, static_cast<uint32_t>(symbols.size()));
    const size_t start = coded.size();
    const bool ok = coder.EncodeAdaptive(symbols, palette_size, 16, &coded);
    AppendSync(&coded);
    fields.level_lengths.push_back(static_cast<uint32_t>(coded.size() - start));
    return ok;
  };
  if (!segment(std::vector<uint32_t>(pyramid[levels].begin(), pyramid[levels].end()))) return false;
  for (uint32_t j = levels; j-- > 0;) {
    const std::vector<uint8_t>& level = pyramid[j];
    const uint32_t w = widths[j], h = heights[j];
    std::vector<uint32_t> symbols;
    // First the odd columns of the even rows, then the odd rows in full. A 5 x 3 level adds 4 + 5
    // = 9 pixels to the 6 already known from the 3 x 2 level.
    for (uint32_t r = 0; 2 * r < h; ++r) {
      for (uint32_t k = 0; k < w / 2; ++k) symbols.push_back(level[size_t{2 * r} * w + 2 * k + 1]);
    }
    for (uint32_t r = 0; 2 * r + 1 < h; ++r) {
      for (uint32_t k = 0; k < w; ++k) symbols.push_back(level[size_t{2 * r + 1} * w + k]);
    }
    if (!segment(symbols)) return false;
  }
  fields.type = kCisTypeAdaptiveBytes;
  fields.method = kCisMethodPalettePyramid;
  // The field is one byte, so 256 entries are written as 0.
  fields.bits = static_cast<uint8_t>(palette_size == 256 ? 0 : palette_size);
  fields.levels = levels;
  *out = Assemble(image, fields, coded);
  return true;
}

}  // namespace

// Uses the image's own colours when they fit and a median cut otherwise, then gives each pixel its
// nearest entry. The palette can be smaller than asked for.
void BuildPalette(const CisImage& image, uint32_t colours, std::vector<uint8_t>* palette_bgr,
                  std::vector<uint8_t>* indices) {
  // At most 256 entries, so that an index fits a byte; at least 1, so that there is an entry to
  // choose.
  colours = std::clamp<uint32_t>(colours, 1, 256);
  const size_t pixels = size_t{image.width} * image.height;
  auto colour_of = [&](size_t p) -> uint32_t {
    // Repeats the grey value in all three channels: 0x80 becomes 0x808080.
    if (!image.colour) return image.samples[p] * 0x010101u;
    const uint8_t* s = &image.samples[3 * p];
    return (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
  };
  std::unordered_map<uint32_t, uint32_t> counts;
  for (size_t p = 0; p < pixels; ++p) ++counts[colour_of(p)];
  std::vector<uint32_t> entries;  // 0xRRGGBB
  if (counts.size() <= colours) {
    for (const auto& [rgb, count] : counts) entries.push_back(rgb);
    // The map's iteration order is unspecified; sorting makes the palette depend on the colours
    // alone.
    std::sort(entries.begin(), entries.end());
  } else {
    // Median cut over the distinct colours, weighted by their counts.
    struct Item {
      uint32_t rgb;
      uint32_t count;
    };
    std::vector<Item> items;
    for (const auto& [rgb, count] : counts) items.push_back({rgb, count});
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.rgb < b.rgb; });
    // A half-open range of `items`. Splitting a box reorders only its own range, so the other
    // boxes stay valid.
    struct Box {
      size_t begin, end;
    };
    auto channel = [](uint32_t rgb, int c) {
      return static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF);
    };
    // Returns the largest channel spread in a box and stores that channel; on a tie the earlier
    // one wins, red before green before blue.
    auto widest = [&](const Box& b, int* which) {
      int best = -1;
      for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (size_t i = b.begin; i < b.end; ++i) {
          lo = std::min(lo, channel(items[i].rgb, c));
          hi = std::max(hi, channel(items[i].rgb, c));
        }
        if (hi - lo > best) {
          best = hi - lo;
          *which = c;
        }
      }
      return best;
    };
    std::vector<Box> boxes{{0, items.size()}};
    while (boxes.size() < colours) {
      size_t pick = 0;
      int pick_range = -1, pick_channel = 0;
      for (size_t b = 0; b < boxes.size(); ++b) {
        int c = 0;
        // A box with a single colour cannot be split, and -1 keeps it from being picked.
        const int range = boxes[b].end - boxes[b].begin > 1 ? widest(boxes[b], &c) : -1;
        if (range > pick_range) {
          pick_range = range;
          pick = b;
          pick_channel = c;
        }
      }
      if (pick_range <= 0) break;
      Box box = boxes[pick];
      std::sort(items.begin() + box.begin, items.begin() + box.end,
                [&](const Item& a, const Item& b) {
                  return channel(a.rgb, pick_channel) < channel(b.rgb, pick_channel);
                });
      // Splits where half the pixels, not half the colours, are reached: counts of 5, 1, 1, 1
      // split after the first. The loop stops one short of the end, so neither part is empty.
      uint64_t total = 0, half = 0;
      for (size_t i = box.begin; i < box.end; ++i) total += items[i].count;
      size_t split = box.begin + 1;
      for (size_t i = box.begin; i < box.end - 1; ++i) {
        half += items[i].count;
        split = i + 1;
        if (2 * half >= total) break;
      }
      boxes[pick] = {box.begin, split};
      boxes.push_back({split, box.end});
    }
    for (const Box& b : boxes) {
      // The entry is the mean of the box weighted by pixel count, rounded to nearest. The sums are
      // 64-bit, since 255 times a large image's pixel count passes 32 bits.
      uint64_t sum[3] = {}, n = 0;
      for (size_t i = b.begin; i < b.end; ++i) {
        for (int c = 0; c < 3; ++c) sum[c] += uint64_t{items[i].count} * channel(items[i].rgb, c);
        n += items[i].count;
      }
      uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c)
        rgb |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (16 - 8 * c);
      entries.push_back(rgb);
    }
  }
  palette_bgr->clear();
  for (uint32_t rgb : entries) {
    // Entries are 0xRRGGBB, so the low byte, blue, goes out first.
    palette_bgr->push_back(static_cast<uint8_t>(rgb));
    palette_bgr->push_back(static_cast<uint8_t>(rgb >> 8));
    palette_bgr->push_back(static_cast<uint8_t>(rgb >> 16));
  }
  // Searched once per distinct colour rather than per pixel. The squared distance weighs all
  // channels alike, and the lower index wins a tie.
  std::unordered_map<uint32_t, uint8_t> nearest;
  for (const auto& [rgb, count] : counts) {
    uint32_t best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (uint32_t e = 0; e < entries.size(); ++e) {
      int d = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int diff = static_cast<int>((rgb >> shift) & 0xFF) -
                         static_cast<int>((entries[e] >> shift) & 0xFF);
        d += diff * diff;
      }
      if (d < best_distance) {
        best_distance = d;
        best = e;
      }
    }
    nearest[rgb] = static_cast<uint8_t>(best);
  }
  indices->resize(pixels);
  for (size_t p = 0; p < pixels; ++p) (*indices)[p] = nearest[colour_of(p)];
}

bool EncodeCis(const CisImage& image, const CisEncodeOptions& options, std::vector<uint8_t>* out,
               std::string* error) {
  std::string ignored;
  // Gives the coders a string to write to, so they need no null check of their own.
  if (!error) error = &ignored;
  // Width and height are stored in 16-bit header fields. The size must not be 0 either, as the
  // padding repeats the last row and column.
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535) {
    *error = "image size out of range";
    return false;
  }
  if (image.samples.size() != size_t{image.width} * image.height * (image.colour ? 3 : 1)) {
    *error = "sample count does not match the size";
    return false;
  }
  // The type is settled before the method, because raw planes ignore the method.
  switch (options.type) {
    case kCisTypeRawPlanes:
      return EncodeRawPlanes(image, options, out);
    case kCisTypeAdaptiveBytes:
    case kCisTypeAdaptiveShorts:
    case kCisTypeStoredBytes:
      break;
    default:
      *error = "type must be 1, 2, 3 or 5";
      return false;
  }
  if (options.method == kCisMethodPalettePyramid)
    return EncodePalettePyramid(image, options, out, error);
  if (options.method != kCisMethodYiq && options.method != kCisMethodReversible) {
    *error = "method must be 1, 2 or 100";
    return false;
  }
  WaveletEncoder encoder(image, options);
  return encoder.Encode(out, error);
}

std::vector<uint32_t> ToPixels(const CisImage& image) {
  const size_t pixels = size_t{image.width} * image.height;
  std::vector<uint32_t> out(pixels);
  for (size_t p = 0; p < pixels; ++p) {
    if (image.colour) {
      const uint8_t* s = &image.samples[3 * p];
      // Samples are held as red, green, blue and passed on blue first.
      out[p] = PackPixel(s[2], s[1], s[0]);
    } else {
      out[p] = image.samples[p] * 0x010101u;
    }
  }
  return out;
}

// Peak signal-to-noise ratio in decibels over the low 24 bits of each pixel; the top byte is
// ignored. An error of 5 in every channel gives a mean square of 25 and about 34.2 dB. Identical
// images give infinity; empty ones or different sizes give 0.
double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  for (size_t p = 0; p < a.size(); ++p) {
    for (int shift = 0; shift < 24; shift += 8) {
      const double d =
          static_cast<double>((a[p] >> shift) & 0xFF) - static_cast<double>((b[p] >> shift) & 0xFF);
      sum += d * d;
    }
  }
  if (sum == 0.0) return std::numeric_limits<double>::infinity();
  const double mse = sum / (3.0 * a.size());
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace plenar::tools
