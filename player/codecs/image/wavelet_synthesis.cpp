#include "player/codecs/image/wavelet_synthesis.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenar {
namespace {

inline int16_t S16(int v) { return static_cast<int16_t>(v); }

// Reads of rows (or columns) by index, clamped into the region.
struct ClampedRows {
  const int16_t* base;
  size_t stride;
  int count;
  const int16_t* operator()(int r) const {
    return base + static_cast<size_t>(std::clamp(r, 0, count - 1)) * stride;
  }
};

struct ClampedLine {
  const int16_t* base;
  int count;
  int operator()(int k) const { return base[std::clamp(k, 0, count - 1)]; }
};

#if defined(__SSE2__)
// Eight lanes of 16-bit values, with the formulas' int results truncated to 16 bits as S16
// does: sums and differences wrap, and a halved sum of two values always fits.
inline __m128i Load8(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store8(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// (a + b + 1) >> 1: the unsigned rounding average of the values moved by 2^15.
inline __m128i RoundedMean(__m128i a, __m128i b) {
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  return _mm_xor_si128(_mm_avg_epu16(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias)), bias);
}
// (a + b) >> 1.
inline __m128i FloorMean(__m128i a, __m128i b) {
  return _mm_sub_epi16(RoundedMean(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi16(1)));
}
#endif

}  // namespace

void SynthesizeColumnsA(const int16_t* in, size_t in_stride, int16_t* out, size_t out_stride,
                        uint32_t rows, uint32_t cols, bool full) {
  if (rows < 2) return;
  const int R = static_cast<int>(rows);
  const int half = R / 2;
  const ClampedRows src{in, in_stride, R};
  auto a = [&](int i) { return src(i); };
  auto h = [&](int i) { return src(half + i); };
  auto o = [&](int r) { return out + static_cast<size_t>(r) * out_stride; };
  if (full) {
    const int m = half - 1;
    {
      const int16_t *a0 = a(0), *h0 = h(0), *h1 = h(1);
      int16_t *o0 = o(0), *o1 = o(1);
      for (uint32_t c = 0; c < cols; ++c) {
        o1[c] = S16(a0[c] + ((h0[c] + h1[c] + 1) >> 1));
        o0[c] = S16(o1[c] - 4 * h0[c]);
      }
    }
    for (int i = 1; i <= m - 1; ++i) {
      const int16_t *ai = a(i), *hi = h(i), *hn = h(i + 1);
      const int16_t* prev = o(2 * i - 1);
      int16_t *even = o(2 * i), *odd = o(2 * i + 1);
      uint32_t c = 0;
#if defined(__SSE2__)
      for (; c + 8 <= cols; c += 8) {
        const __m128i h_i = Load8(hi + c);
        const __m128i odd8 = _mm_add_epi16(Load8(ai + c), RoundedMean(h_i, Load8(hn + c)));
        Store8(odd + c, odd8);
        Store8(even + c,
               _mm_sub_epi16(RoundedMean(Load8(prev + c), odd8), _mm_add_epi16(h_i, h_i)));
      }
#endif
      for (; c < cols; ++c) {
        odd[c] = S16(ai[c] + ((hi[c] + hn[c] + 1) >> 1));
        even[c] = S16(((prev[c] + odd[c] + 1) >> 1) - 2 * hi[c]);
      }
    }
    {
      const int16_t *am = a(m), *ap = a(m - 1), *hm = h(m), *hp = h(m - 1);
      int16_t *last = o(R - 1), *before = o(R - 2);
      for (uint32_t c = 0; c < cols; ++c) {
        last[c] = S16(am[c] + ((hm[c] + 1) >> 1));
        before[c] = S16(((hp[c] + 2 * (ap[c] + am[c] - hm[c]) + 2) >> 2) - hm[c]);
      }
    }
    return;
  }
  {
    const int16_t* a0 = a(0);
    int16_t *o0 = o(0), *o1 = o(1);
    for (uint32_t c = 0; c < cols; ++c) o0[c] = o1[c] = a0[c];
  }
  for (int i = 1; i <= half - 2; ++i) {
    const int16_t *ap = a(i - 1), *ai = a(i);
    int16_t *even = o(2 * i), *odd = o(2 * i + 1);
    for (uint32_t c = 0; c < cols; ++c) {
      even[c] = S16((ap[c] + ai[c] + 1) >> 1);
      odd[c] = ai[c];
    }
  }
  {
    const int16_t *ap = a(half - 2), *al = a(half - 1);
    int16_t *before = o(R - 2), *last = o(R - 1);
    for (uint32_t c = 0; c < cols; ++c) {
      before[c] = S16((ap[c] + al[c] + 1) >> 1);
      // The second-last average row, as the format has always done.
      last[c] = ap[c];
    }
  }
}

void SynthesizeRowA(const int16_t* in, int16_t* out, uint32_t cols, bool full) {
  if (cols < 2) return;
  const int C = static_cast<int>(cols);
  const int half = C / 2;
  const ClampedLine x{in, C};
  auto s = [&](int k) { return x(k); };
  if (full) {
    auto q = [&](int k) { return x(half + k); };
    const int m = half - 1;
    out[1] = S16((q(1) + 2 * s(0) + q(0) + 2) >> 2);
    out[0] = S16(out[1] - 2 * q(0));
    out[C - 1] = S16((q(m) + 2 * s(m) + 2) >> 2);
    out[C - 2] = S16(((q(m - 1) + 2 * (s(m - 1) + s(m) + q(m)) + 4) >> 3) - q(m));
    int k = 1;
#if defined(__SSE2__)
    // (q1 + 2 s + q0 + 2) >> 2 is the rounded mean of s and the floored mean of q0 and q1.
    // Each even output takes the odd one before it: the block's first from memory, the
    // others from the block shifted by one lane.
    const int16_t* sv = in;
    const int16_t* qv = in + half;
    for (; k + 7 <= m - 1; k += 8) {
      const __m128i q0 = Load8(qv + k);
      const __m128i odd = RoundedMean(FloorMean(Load8(qv + k + 1), q0), Load8(sv + k));
      const __m128i before = _mm_or_si128(_mm_slli_si128(odd, 2),
                                          _mm_cvtsi32_si128(static_cast<uint16_t>(out[2 * k - 1])));
      const __m128i even = _mm_sub_epi16(RoundedMean(before, odd), q0);
      Store8(out + 2 * k, _mm_unpacklo_epi16(even, odd));
      Store8(out + 2 * k + 8, _mm_unpackhi_epi16(even, odd));
    }
#endif
    for (; k <= m - 1; ++k) {
      out[2 * k + 1] = S16((q(k + 1) + 2 * s(k) + q(k) + 2) >> 2);
      out[2 * k] = S16(((out[2 * k - 1] + out[2 * k + 1] + 1) >> 1) - q(k));
    }
    return;
  }
  // The average band holds sums of pairs, hence the halving.
  out[0] = out[1] = S16((s(0) + 1) >> 1);
  for (int k = 1; k <= half - 2; ++k) {
    out[2 * k + 1] = S16((s(k) + 1) >> 1);
    out[2 * k] = S16((s(k - 1) + s(k) + 3) >> 2);
  }
  out[C - 1] = S16((s(half - 1) + 1) >> 1);
  out[C - 2] = S16((s(half - 2) + s(half - 1) + 2) >> 2);
}

void SynthesizeColumnsB(const int16_t* in, size_t in_stride, int16_t* out, size_t out_stride,
                        uint32_t rows, uint32_t cols, bool full) {
  if (rows < 2) return;
  const int R = static_cast<int>(rows);
  const int half = R / 2;
  const ClampedRows src{in, in_stride, R};
  auto a = [&](int i) { return src(i); };
  auto o = [&](int r) { return out + static_cast<size_t>(r) * out_stride; };
  if (full) {
    auto h = [&](int i) { return src(half + i); };
    const int m = half - 1;
    {
      const int16_t *a0 = a(0), *h0 = h(0);
      int16_t* o0 = o(0);
      for (uint32_t c = 0; c < cols; ++c) o0[c] = S16(a0[c] + (h0[c] >> 1));
    }
    for (int i = 1; i <= m; ++i) {
      const int16_t *ai = a(i), *hp = h(i - 1), *hi = h(i);
      const int16_t* prev = o(2 * i - 2);
      int16_t *even = o(2 * i), *odd = o(2 * i - 1);
      uint32_t c = 0;
#if defined(__SSE2__)
      // (hp + hi + 1) >> 2 is the rounded mean halved again.
      for (; c + 8 <= cols; c += 8) {
        const __m128i h_p = Load8(hp + c);
        const __m128i even8 =
            _mm_add_epi16(Load8(ai + c), _mm_srai_epi16(RoundedMean(h_p, Load8(hi + c)), 1));
        Store8(even + c, even8);
        Store8(odd + c, _mm_sub_epi16(FloorMean(Load8(prev + c), even8), h_p));
      }
#endif
      for (; c < cols; ++c) {
        even[c] = S16(ai[c] + ((hp[c] + hi[c] + 1) >> 2));
        odd[c] = S16(((prev[c] + even[c]) >> 1) - hp[c]);
      }
    }
    const int16_t* hm = h(m);
    const int16_t* before = o(R - 2);
    int16_t* last = o(R - 1);
    for (uint32_t c = 0; c < cols; ++c) last[c] = S16(before[c] - hm[c]);
    return;
  }
  {
    const int16_t* a0 = a(0);
    int16_t* o0 = o(0);
    for (uint32_t c = 0; c < cols; ++c) o0[c] = a0[c];
  }
  for (int i = 1; i <= half - 1; ++i) {
    const int16_t* ai = a(i);
    const int16_t* prev = o(2 * i - 2);
    int16_t *even = o(2 * i), *odd = o(2 * i - 1);
    uint32_t c = 0;
#if defined(__SSE2__)
    for (; c + 8 <= cols; c += 8) {
      const __m128i a8 = Load8(ai + c);
      Store8(even + c, a8);
      Store8(odd + c, RoundedMean(Load8(prev + c), a8));
    }
#endif
    for (; c < cols; ++c) {
      even[c] = ai[c];
      odd[c] = S16((prev[c] + even[c] + 1) >> 1);
    }
  }
  const int16_t* before = o(R - 2);
  int16_t* last = o(R - 1);
  for (uint32_t c = 0; c < cols; ++c) last[c] = before[c];
}

void SynthesizeRowB(const int16_t* in, int16_t* out, uint32_t cols, bool full) {
  if (cols < 2) return;
  const int C = static_cast<int>(cols);
  const int half = C / 2;
  const ClampedLine x{in, C};
  auto s = [&](int k) { return x(k); };
  if (full) {
    auto q = [&](int k) { return x(half + k); };
    const int m = half - 1;
    out[0] = S16(s(0) + ((q(0) + 1) >> 1));
    for (int k = 1; k <= m; ++k) {
      out[2 * k] = S16(s(k) + ((q(k - 1) + q(k) + 2) >> 2));
      out[2 * k - 1] = S16(((out[2 * k - 2] + out[2 * k] + 1) >> 1) - q(k - 1));
    }
    out[C - 1] = S16(out[C - 2] - q(m));
    return;
  }
  for (int k = 0; k < half; ++k) out[2 * k] = S16(s(k));
  for (int k = 0; k <= half - 2; ++k) out[2 * k + 1] = S16((s(k) + s(k + 1) + 1) >> 1);
  out[C - 1] = out[C - 2];
}

namespace {

struct Region {
  uint32_t rows;
  uint32_t cols;
  bool full;
};

bool RegionOf(const WaveletPlaneView& plane, uint32_t level, Region* region) {
  if (level == 0 || level > plane.levels) return false;
  const uint32_t shift = plane.levels - level;
  region->rows = plane.height >> shift;
  region->cols = plane.width >> shift;
  region->full = level <= plane.levels - std::min(plane.dropped, plane.levels);
  return region->rows >= 2 && region->cols >= 2;
}

// The work buffer of a step, grown to the whole plane at the first step that needs more.
int16_t* WorkBuffer(const WaveletPlaneView& plane, const Region& r, std::vector<int16_t>& scratch) {
  if (scratch.size() < size_t{r.rows} * r.cols) {
    try {
      scratch.resize(std::max(size_t{r.rows} * r.cols, size_t{plane.width} * plane.height));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return scratch.data();
}

}  // namespace

bool SynthesizeWaveletLevelA(WaveletPlaneView& plane, uint32_t level,
                             std::vector<int16_t>& scratch) {
  Region r;
  if (!RegionOf(plane, level, &r)) return false;
  int16_t* work = WorkBuffer(plane, r, scratch);
  if (!work) return false;
  const uint32_t columns = r.full ? r.cols : r.cols / 2;
  SynthesizeColumnsA(plane.coeffs, plane.width, work, r.cols, r.rows, columns, r.full);
  for (uint32_t y = 0; y < r.rows; ++y) {
    SynthesizeRowA(work + size_t{y} * r.cols, plane.coeffs + size_t{y} * plane.width, r.cols,
                   r.full);
  }
  return true;
}

bool SynthesizeWaveletLevelB(WaveletPlaneView& plane, uint32_t level,
                             std::vector<int16_t>& scratch) {
  Region r;
  if (!RegionOf(plane, level, &r)) return false;
  int16_t* work = WorkBuffer(plane, r, scratch);
  if (!work) return false;
  // The detail-free column pass reads only the top half of the rows.
  const uint32_t row_count = r.full ? r.rows : r.rows / 2;
  for (uint32_t y = 0; y < row_count; ++y) {
    SynthesizeRowB(plane.coeffs + size_t{y} * plane.width, work + size_t{y} * r.cols, r.cols,
                   r.full);
  }
  SynthesizeColumnsB(work, r.cols, plane.coeffs, plane.width, r.rows, r.cols, r.full);
  return true;
}

bool SynthesizeWaveletLevelA(WaveletPlaneView& plane, uint32_t level) {
  std::vector<int16_t> scratch;
  return SynthesizeWaveletLevelA(plane, level, scratch);
}

bool SynthesizeWaveletLevelB(WaveletPlaneView& plane, uint32_t level) {
  std::vector<int16_t> scratch;
  return SynthesizeWaveletLevelB(plane, level, scratch);
}

void FillZeroTree(WaveletPlaneView& plane, uint32_t row, uint32_t col, uint32_t level) {
  const uint32_t detail = plane.detail_levels();
  if (plane.dropped > plane.levels || level >= detail) return;
  // Locals: the marker is an int16_t member, which every store to the plane may change.
  int16_t* const coeffs = plane.coeffs;
  const uint64_t width = plane.width;
  const uint64_t height = plane.height;
  int16_t pattern[16];
  std::fill(std::begin(pattern), std::end(pattern), plane.marker);
  for (uint32_t j = 1; j <= detail - level; ++j) {
    const uint64_t top = uint64_t{row} << j;
    const uint64_t left = uint64_t{col} << j;
    const uint64_t size = uint64_t{1} << j;
    const uint64_t bottom = std::min<uint64_t>(top + size, height);
    const uint64_t right = std::min<uint64_t>(left + size, width);
    if (left >= right) continue;
    int16_t* line = coeffs + top * width + left;
    const uint64_t count = right - left;
    // Most trees are a few levels deep: their short rows take one store each.
    auto rows = [&](auto bytes) {
      for (uint64_t y = top; y < bottom; ++y, line += width) std::memcpy(line, pattern, bytes);
    };
    switch (count) {
      case 2:
        rows(std::integral_constant<size_t, 4>());
        break;
      case 4:
        rows(std::integral_constant<size_t, 8>());
        break;
      case 8:
        rows(std::integral_constant<size_t, 16>());
        break;
      case 16:
        rows(std::integral_constant<size_t, 32>());
        break;
      default:
        for (uint64_t y = top; y < bottom; ++y, line += width) {
          std::fill(line, line + count, pattern[0]);
        }
    }
  }
}

namespace {

// Places the values of a detail band, one for each slot not marked by a coarser zero tree:
// a value equal to `escape` as a signed number is the zero-tree escape, which marks the
// slot's descendants, and `value(v)` gives the coefficient. Values past the decoded ones
// read as 0, which is never the escape.
template <typename Value, typename ValueOf>
void PlaceDetailBand(WaveletPlaneView& plane, std::span<const Value> values, uint32_t level,
                     uint32_t band, int escape, ValueOf value) {
  using Signed = std::make_signed_t<Value>;
  const BandRect rect = WaveletBandRect(plane.width, plane.height, plane.levels, level, band);
  // Locals: the marker is an int16_t member, which every store to the plane may change.
  int16_t* const coeffs = plane.coeffs;
  const size_t width = plane.width;
  const int16_t marker = plane.marker;
  const Value* const data = values.data();
  const size_t count = values.size();
  size_t next = 0;
#if defined(__SSE2__)
  // Byte bands go eight slots at a time where none of the eight is marked and none of the
  // next eight values is the escape, which is most of a band.
  constexpr bool kBlocks = std::is_same_v<Value, uint8_t>;
  const bool escape_is_byte = escape >= INT8_MIN && escape <= INT8_MAX;
  const __m128i markers = _mm_set1_epi16(marker);
  const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape));
#endif
  for (uint32_t y = rect.row; y < rect.row + rect.rows; ++y) {
    int16_t* const line = coeffs + size_t{y} * width;
    const auto place = [&](uint32_t x) __attribute__((always_inline)) {
      if (line[x] == marker) {
        line[x] = 0;
        return;
      }
      const Value v = next < count ? data[next++] : Value{0};
      if (static_cast<Signed>(v) == escape) {
        line[x] = 0;
        FillZeroTree(plane, y, x, level);
      } else {
        line[x] = value(v);
      }
    };
    uint32_t x = rect.col;
    const uint32_t end = rect.col + rect.cols;
#if defined(__SSE2__)
    if constexpr (kBlocks) {
      for (; x + 8 <= end && count - next >= 8; x += 8) {
        const __m128i slots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + next));
        const int marked = _mm_movemask_epi8(_mm_cmpeq_epi16(slots, markers));
        if (marked == 0xFFFF) {
          // Inside a zero tree: no value is taken.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), _mm_setzero_si128());
          continue;
        }
        const int escaped =
            escape_is_byte ? _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, escapes)) & 0xFF : 0;
        if (escaped != 0) {
          for (uint32_t k = 0; k < 8; ++k) place(x + k);
          continue;
        }
        if (marked != 0) {
          // The unmarked slots take the next values in turn, none of them the escape; the
          // marks are the edges of trees and fall anywhere, so no branch depends on them.
          for (uint32_t k = 0; k < 8; ++k) {
            const bool free = line[x + k] != marker;
            const int16_t v = value(data[next]);
            line[x + k] = free ? v : int16_t{0};
            next += free;
          }
          continue;
        }
        uint64_t eight;
        std::memcpy(&eight, data + next, 8);
        for (uint32_t k = 0; k < 8; ++k) line[x + k] = value(static_cast<Value>(eight >> (8 * k)));
        next += 8;
      }
    }
#endif
    for (; x < end; ++x) place(x);
  }
}

// Places the values of a band with no zero trees in it.
template <typename Value, typename ValueOf>
void PlaceWholeBand(WaveletPlaneView& plane, std::span<const Value> values, uint32_t level,
                    uint32_t band, ValueOf value) {
  const BandRect rect = WaveletBandRect(plane.width, plane.height, plane.levels, level, band);
  size_t next = 0;
  for (uint32_t y = rect.row; y < rect.row + rect.rows; ++y) {
    int16_t* const line = plane.coeffs + size_t{y} * plane.width;
    for (uint32_t x = rect.col; x < rect.col + rect.cols; ++x) {
      line[x] = value(next < values.size() ? values[next++] : Value{0});
    }
  }
}

// The dequantised coefficient of every byte of a band: placing a value is one table read.
struct ByteCoefficients {
  int16_t of[256];
  ByteCoefficients(int u, int neg, int pos) {
    const BandDequantiser dequantise(u, neg, pos);
    for (int b = 0; b < 256; ++b) of[b] = S16(dequantise(static_cast<int8_t>(b)));
  }
};

}  // namespace

bool UnpackWaveletBand8(WaveletPlaneView& plane, std::span<const uint8_t> values, uint32_t level,
                        uint32_t band) {
  const uint32_t index = WaveletBandTableIndex(plane.levels, level, band);
  const int u = plane.band_u[index];
  const ByteCoefficients coefficients(u, plane.band_neg[index], plane.band_pos[index]);
  auto value = [&](uint8_t byte) { return coefficients.of[byte]; };
  if (level == 0) {
    PlaceWholeBand(plane, values, level, band, value);
    return true;
  }
  if (u == 0) {
    PlaceWholeBand(plane, std::span<const uint8_t>(), level, band,
                   [](uint8_t) { return int16_t{0}; });
    return true;
  }
  PlaceDetailBand(plane, values, level, band, u + 1, value);
  return true;
}

bool UnpackWaveletBand16(WaveletPlaneView& plane, std::span<const int16_t> values, uint32_t level,
                         uint32_t band) {
  const uint32_t index = WaveletBandTableIndex(plane.levels, level, band);
  const int u = plane.band_u[index];
  auto value = [](int16_t d) { return d; };
  if (level == 0) {
    PlaceWholeBand(plane, values, level, band, value);
    return true;
  }
  PlaceDetailBand(plane, values, level, band, u + 1, value);
  return true;
}

}  // namespace plenar
