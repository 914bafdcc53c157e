#include "player/render/x86/span_drawers_mmx.h"

#if defined(__SSE2__)

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "player/device/render_state.h"
#include "player/render/raster_convert.h"

// Only the eight-wide pixel routine is built for AVX2 (by attribute): it runs where the
// render system enables AVX2, as the eight-wide classification that calls it does.
#define KVX_AVX2 [[gnu::target("avx2")]]
#define KVX_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

namespace plenar {

namespace {

constexpr uintptr_t kColourBuffer = ~uintptr_t{0};

inline __m128i Load4(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Runs op(d, s1, s2, s3) (four pixels a register, each operand addressed through its
// mask) over one batch. With kStream and the colour buffer as destination, the whole
// aligned cache lines of a run go out with non-temporal stores and a fence ends the batch
// when any did; a streamed part line, or a streamed pixel, would cost far more than it
// saves, so the heads and tails of lines, short runs and registers take ordinary stores.
template <bool kStream, typename Op>
const CSpanRecord* Arithmetic4(CSpanDrawer* drawer, const CSpanRecord* first, Op op) {
  constexpr int kLinePixels = 16;  // 64 bytes
  const CSpanOperands& o = drawer->GetOperands();
  const bool stream = kStream && o.dst.mask == kColourBuffer;
  bool streamed = false;
  const CSpanRecord* next =
      ForEachGroup(first, [&](uint32_t* pixel, int count, int offset, const CSpanRecord*, int) {
        uint32_t* d = OperandAddress(o.dst, pixel, offset);
        const uint32_t* a = OperandAddress(o.src1, pixel, offset);
        const uint32_t* b = OperandAddress(o.src2, pixel, offset);
        const uint32_t* c = OperandAddress(o.src3, pixel, offset);
        auto four = [&](int i) { return op(Load4(d + i), Load4(a + i), Load4(b + i), Load4(c + i)); };
        // Pixels [begin, end) with ordinary stores: registers of four, then one at a time
        // in lane 0.
        auto ordinary = [&](int begin, int end) {
          int i = begin;
          for (; i + 4 <= end; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), four(i));
          for (; i < end; ++i) {
            const __m128i r = op(_mm_cvtsi32_si128(static_cast<int>(d[i])),
                                 _mm_cvtsi32_si128(static_cast<int>(a[i])),
                                 _mm_cvtsi32_si128(static_cast<int>(b[i])),
                                 _mm_cvtsi32_si128(static_cast<int>(c[i])));
            d[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(r));
          }
        };
        if (!stream) {
          ordinary(0, count);
          return;
        }
        const int head = static_cast<int>(((64 - (reinterpret_cast<uintptr_t>(d) & 63)) & 63) / 4);
        if ((reinterpret_cast<uintptr_t>(d) & 3) != 0 || head + kLinePixels > count) {
          ordinary(0, count);
          return;
        }
        const int lines_end = head + (count - head) / kLinePixels * kLinePixels;
        ordinary(0, head);
        for (int i = head; i < lines_end; i += 4) {
          _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), four(i));
        }
        streamed = true;
        ordinary(lines_end, count);
      });
  if (streamed) _mm_sfence();
  return next;
}

// Bytes to 16-bit lanes: pixels 0-1 and 2-3.
inline __m128i Low16(__m128i x) { return _mm_unpacklo_epi8(x, _mm_setzero_si128()); }
inline __m128i High16(__m128i x) { return _mm_unpackhi_epi8(x, _mm_setzero_si128()); }

// ((x y) >> 7) per 16-bit lane, for products that stay below 2^16.
inline __m128i MulShift7(__m128i x, __m128i y) { return _mm_srli_epi16(_mm_mullo_epi16(x, y), 7); }

// min(255, ((x y) >> 7) + add) per byte, y a 16-bit lane weight for pixels 0-1 (y_low)
// and 2-3 (y_high).
inline __m128i ScaleAdd(__m128i x, __m128i y_low, __m128i y_high, __m128i add) {
  const __m128i scaled = _mm_packus_epi16(MulShift7(Low16(x), y_low), MulShift7(High16(x), y_high));
  return _mm_adds_epu8(scaled, add);
}

struct AddOp {
  __m128i operator()(__m128i, __m128i a, __m128i b, __m128i) const { return _mm_adds_epu8(a, b); }
};

struct MadOp {
  __m128i operator()(__m128i, __m128i a, __m128i b, __m128i c) const {
    // s2 >> 1 per byte, in 16-bit lanes.
    const __m128i b_low = _mm_srli_epi16(Low16(b), 1), b_high = _mm_srli_epi16(High16(b), 1);
    return ScaleAdd(a, b_low, b_high, c);
  }
};

struct MadConstOp {
  __m128i k;  // the constant's bytes halved, in 16-bit lanes of two pixels
  __m128i operator()(__m128i, __m128i a, __m128i b, __m128i) const { return ScaleAdd(a, k, k, b); }
};

struct BlendOp {
  __m128i operator()(__m128i, __m128i a, __m128i b, __m128i c) const {
    // t = (256 - alpha) >> 1 in both 16-bit halves of each pixel's 32-bit lane.
    const __m128i t = _mm_srli_epi32(_mm_sub_epi32(_mm_set1_epi32(256), _mm_srli_epi32(a, 24)), 1);
    const __m128i tt = _mm_or_si128(t, _mm_slli_epi32(t, 16));
    return ScaleAdd(b, _mm_unpacklo_epi32(tt, tt), _mm_unpackhi_epi32(tt, tt), c);
  }
};

struct AlphaProductOp {
  __m128i operator()(__m128i d, __m128i a, __m128i b, __m128i) const {
    // Both alphas are below 2^8 in their 32-bit lanes, so the 16-bit product is exact.
    const __m128i product = _mm_mullo_epi16(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 25));
    const __m128i alpha = _mm_slli_epi32(_mm_srli_epi32(product, 7), 24);
    return _mm_or_si128(_mm_and_si128(d, _mm_set1_epi32(0x00FFFFFF)), alpha);
  }
};

struct Dot3Op {
  __m128i operator()(__m128i, __m128i a, __m128i b, __m128i) const {
    // Alpha becomes 128 so that its product is 0.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF), alpha128 = _mm_set1_epi32(0x80000000);
    const __m128i a1 = _mm_or_si128(_mm_and_si128(a, colour), alpha128);
    const __m128i b1 = _mm_or_si128(_mm_and_si128(b, colour), alpha128);
    const __m128i bias = _mm_set1_epi16(128);
    // Per pixel two sums: blue and green, red and alpha.
    const __m128i low =
        _mm_madd_epi16(_mm_sub_epi16(Low16(a1), bias), _mm_sub_epi16(Low16(b1), bias));
    const __m128i high =
        _mm_madd_epi16(_mm_sub_epi16(High16(a1), bias), _mm_sub_epi16(High16(b1), bias));
    const __m128i low_sum = _mm_add_epi32(low, _mm_srli_epi64(low, 32));
    const __m128i high_sum = _mm_add_epi32(high, _mm_srli_epi64(high, 32));
    const __m128i x = _mm_unpacklo_epi64(_mm_shuffle_epi32(low_sum, _MM_SHUFFLE(3, 3, 2, 0)),
                                         _mm_shuffle_epi32(high_sum, _MM_SHUFFLE(3, 3, 2, 0)));
    // Signed then unsigned saturation: clamp(x >> 6, 0, 255), then the byte everywhere.
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(x, 6), _mm_setzero_si128());
    const __m128i bytes = _mm_packus_epi16(words, _mm_setzero_si128());
    const __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
    return _mm_unpacklo_epi16(pairs, pairs);
  }
};

template <bool kStream, typename Op>
SpanRoutine ArithmeticRoutine() {
  return
      [](CSpanDrawer* d, const CSpanRecord* first) { return Arithmetic4<kStream>(d, first, Op()); };
}

template <bool kStream>
SpanRoutine MadConstRoutine() {
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    const uint32_t constant = d->GetState() ? d->GetState()->constants[d->GetSrc3() & 7] : 0;
    const __m128i k = _mm_srli_epi16(Low16(_mm_set1_epi32(static_cast<int>(constant))), 1);
    return Arithmetic4<kStream>(d, first, MadConstOp{k});
  };
}

uint32_t VertexWord(const float* vertex, int word) {
  uint32_t bits;
  std::memcpy(&bits, vertex + word, sizeof bits);
  return bits;
}

// sat16((x y1 + z y2) >> 15) for four lanes of (x, z) pairs times (y1, y2) pairs.
inline __m128i WeightedSum(__m128i pairs, __m128i deltas) {
  const __m128i sum = _mm_srai_epi32(_mm_madd_epi16(pairs, deltas), 15);
  return _mm_packs_epi32(sum, sum);
}

// Splits a coordinate difference for 16-bit multiplies: d = hi 32768 + lo.
void Split(int32_t d, int32_t* hi, int32_t* lo) {
  *hi = d >> 15;
  *lo = d & 0x7FFF;
}

// One axis of a triangle's texture coordinates (vertex values c0, c1, c2) as the per-pixel
// sum takes it: the origin S0 and the split differences.
struct Axis {
  int32_t origin, hi1, hi2, lo1, lo2;
};

// The axis at 16 fractional bits (scale w 65536, `half` off) where every vertex converts
// and both differences fit 32 bits. Otherwise (coordinates 32768 texels or more apart,
// too large to convert, or not numbers) the wide sum would wrap where the plain drawers'
// does not, so the axis takes their 6 fractional bits and their wrapping instead: origin
// S0' 1024 and differences d' split as hi = d' >> 5, lo = (d' & 31) 1024, for which the
// sum is S0' 1024 + ((u d1' + v d2') >> 5), exactly the plain drawers' coordinate.
Axis MakeAxis(float c0, float c1, float c2, float scale, int32_t half) {
  Axis axis;
  const float w0 = c0 * scale, w1 = c1 * scale, w2 = c2 * scale;
  if (InConversionWindow(w0) && InConversionWindow(w1) && InConversionWindow(w2)) {
    const int64_t s0 = static_cast<int64_t>(w0);
    const int64_t d1 = static_cast<int64_t>(w1) - s0, d2 = static_cast<int64_t>(w2) - s0;
    if (d1 == static_cast<int32_t>(d1) && d2 == static_cast<int32_t>(d2)) {
      axis.origin = static_cast<int32_t>(static_cast<uint32_t>(s0) - static_cast<uint32_t>(half));
      Split(static_cast<int32_t>(d1), &axis.hi1, &axis.lo1);
      Split(static_cast<int32_t>(d2), &axis.hi2, &axis.lo2);
      return axis;
    }
  }
  const float plain_scale = scale * (1.0f / 1024.0f);  // exact: both are powers of two
  auto plain = [&](float c) {
    return static_cast<uint32_t>(ConvertFloatBits(c * plain_scale)) -
           static_cast<uint32_t>(half >> 10);
  };
  const uint32_t p0 = plain(c0), p1 = plain(c1), p2 = plain(c2);
  const int32_t d1 = static_cast<int32_t>(p1 - p0), d2 = static_cast<int32_t>(p2 - p0);
  axis.origin = static_cast<int32_t>(p0 * 1024u);
  axis.hi1 = d1 >> 5, axis.lo1 = (d1 & 31) << 10;
  axis.hi2 = d2 >> 5, axis.lo2 = (d2 & 31) << 10;
  return axis;
}

// u hi1 + v hi2 + ((u lo1 + v lo2) >> 15), wrapping in 32 bits.
inline uint32_t Spread(int32_t u, int32_t v, int32_t hi1, int32_t hi2, int32_t lo1, int32_t lo2) {
  const int32_t low = (u * lo1 + v * lo2) >> 15;  // |u lo| < 2^30: the sum fits
  return static_cast<uint32_t>(u) * static_cast<uint32_t>(hi1) +
         static_cast<uint32_t>(v) * static_cast<uint32_t>(hi2) + static_cast<uint32_t>(low);
}

// Calls texel(view, S, T) with 16.16 coordinates of level 0 and the level view of every
// pixel of a batch.
template <typename Texel>
const CSpanRecord* SampleWide(CNearestSamplerMmx* self, const CSpanRecord* first, Texel texel) {
  return IntoRegister(self, first, [&](const CSpanRecord& record, uint32_t* out) {
    const int32_t u = LowWeight(record.weights), v = HighWeight(record.weights);
    const int32_t du = LowWeight(record.step), dv = HighWeight(record.step);
    uint32_t s = static_cast<uint32_t>(self->s0) +
                 Spread(u, v, self->s_hi1, self->s_hi2, self->s_lo1, self->s_lo2);
    uint32_t t = static_cast<uint32_t>(self->t0) +
                 Spread(u, v, self->t_hi1, self->t_hi2, self->t_lo1, self->t_lo2);
    const uint32_t step_s = Spread(du, dv, self->s_hi1, self->s_hi2, self->s_lo1, self->s_lo2);
    const uint32_t step_t = Spread(du, dv, self->t_hi1, self->t_hi2, self->t_lo1, self->t_lo2);
    SampleRecord(*self, record, s, t, step_s, step_t, out, texel);
  });
}

// MakeAxis for the common triangle, whose scaled coordinates all lie within 2^30: both
// axes at once, the vertices in lanes 0-2. False for anything else, which MakeAxis takes.
bool MakeNearAxes(__m128 s, __m128 t, int32_t half, Axis* s_axis, Axis* t_axis) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 limit = _mm_set1_ps(1073741824.0f);  // 2^30: differences fit 32 bits
  const int near = _mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(s, magnitude), limit)) &
                   _mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(t, magnitude), limit));
  if ((near & 7) != 7) return false;
  // Truncation, as the conversion to 64 bits gives for these values.
  const __m128i si = _mm_cvttps_epi32(s), ti = _mm_cvttps_epi32(t);
  const __m128i sd = _mm_sub_epi32(si, _mm_shuffle_epi32(si, 0));
  const __m128i td = _mm_sub_epi32(ti, _mm_shuffle_epi32(ti, 0));
  const __m128i low_mask = _mm_set1_epi32(0x7FFF);
  alignas(16) int32_t out[6][4];
  _mm_store_si128(reinterpret_cast<__m128i*>(out[0]), si);
  _mm_store_si128(reinterpret_cast<__m128i*>(out[1]), _mm_srai_epi32(sd, 15));
  _mm_store_si128(reinterpret_cast<__m128i*>(out[2]), _mm_and_si128(sd, low_mask));
  _mm_store_si128(reinterpret_cast<__m128i*>(out[3]), ti);
  _mm_store_si128(reinterpret_cast<__m128i*>(out[4]), _mm_srai_epi32(td, 15));
  _mm_store_si128(reinterpret_cast<__m128i*>(out[5]), _mm_and_si128(td, low_mask));
  auto axis = [&](const int32_t(*a)[4], Axis* to) {
    to->origin = static_cast<int32_t>(static_cast<uint32_t>(a[0][0]) - static_cast<uint32_t>(half));
    to->hi1 = a[1][1], to->hi2 = a[1][2], to->lo1 = a[2][1], to->lo2 = a[2][2];
  };
  axis(out, s_axis);
  axis(out + 3, t_axis);
  return true;
}

// The axes of a wide sampler's triangle.
void WideAxes(const CNearestSamplerMmx* self, const float* v0, const float* v1, const float* v2,
              Axis* s_axis, Axis* t_axis) {
  const CRenderState* state = self->GetState();
  const int word = state->first_attribute + 2 * state->coordinate_sets[self->GetDst() & 7];
  Axis& s = *s_axis;
  Axis& t = *t_axis;
  // Each vertex's (s, t) in one 8-byte load, then the three s and the three t side by side
  // (lane 3 zero).
  auto pair = [word](const float* v) {
    double bits;
    std::memcpy(&bits, v + word, sizeof bits);
    return _mm_castpd_ps(_mm_set_sd(bits));
  };
  const __m128 first = _mm_movelh_ps(pair(v0), pair(v1));
  const __m128 last = pair(v2);
  const __m128 scaled_s =
      _mm_mul_ps(_mm_shuffle_ps(first, last, _MM_SHUFFLE(2, 0, 2, 0)), _mm_set1_ps(self->scale_s));
  const __m128 scaled_t =
      _mm_mul_ps(_mm_shuffle_ps(first, last, _MM_SHUFFLE(3, 1, 3, 1)), _mm_set1_ps(self->scale_t));
  if (!MakeNearAxes(scaled_s, scaled_t, self->half_texel, &s, &t)) {
    s = MakeAxis(v0[word], v1[word], v2[word], self->scale_s, self->half_texel);
    t = MakeAxis(v0[word + 1], v1[word + 1], v2[word + 1], self->scale_t, self->half_texel);
  }
}

void WideSamplerSetup(CSpanDrawer* d, const float* v0, const float* v1, const float* v2) {
  auto* self = static_cast<CNearestSamplerMmx*>(d);
  Axis s, t;
  WideAxes(self, v0, v1, v2, &s, &t);
  self->s0 = s.origin, self->s_hi1 = s.hi1, self->s_hi2 = s.hi2, self->s_lo1 = s.lo1;
  self->s_lo2 = s.lo2;
  self->t0 = t.origin, self->t_hi1 = t.hi1, self->t_hi2 = t.hi2, self->t_lo1 = t.lo1;
  self->t_lo2 = t.lo2;
  self->SetupLevels(v0, v1, v2);
}

// A colour interpolator's set-up of vertex colours c0, c1, c2 in 16-bit lanes 0-3 (lanes
// 4-7 of no use): per channel a0 128 + 64 and (ak - a0) 128, all within 16 bits.
struct Channels {
  Channels(uint32_t c0, uint32_t c1, uint32_t c2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a0 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c0)), zero);
    const __m128i a1 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c1)), zero);
    const __m128i a2 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c2)), zero);
    base = _mm_add_epi16(_mm_slli_epi16(a0, 7), _mm_set1_epi16(64));
    delta1 = _mm_slli_epi16(_mm_sub_epi16(a1, a0), 7);
    delta2 = _mm_slli_epi16(_mm_sub_epi16(a2, a0), 7);
  }
  __m128i base, delta1, delta2;
};

// The colour interpolator's pixels along one record, four at a time, as its span routine
// makes them two at a time.
class ColourRun4 {
 public:
  // What a record's start needs of a drawer's triangle, made once per list.
  struct Triangle {
    // From the vertex colours of the drawer's destination, as its set-up stores them.
    Triangle(const CColourSpanDrawerMmx& self, const float* v0, const float* v1, const float* v2) {
      const int word = 4 + (self.GetDst() & 7);
      const uint32_t c0 = VertexWord(v0, word), c1 = VertexWord(v1, word),
                     c2 = VertexWord(v2, word);
      flat = c0 == c1 && c0 == c2;
      if (flat) {
        base = _mm_set1_epi32(static_cast<int>(c0));
        return;
      }
      const Channels channels(c0, c1, c2);
      base = _mm_unpacklo_epi64(channels.base, channels.base);
      deltas = _mm_unpacklo_epi16(channels.delta1, channels.delta2);
    }
    explicit Triangle(const CColourSpanDrawerMmx& self) : flat(self.flat) {
      if (flat) {
        base = _mm_set1_epi32(static_cast<int>(self.flat_colour));
        return;
      }
      // (d1, d2) pairs per channel. The set-up has just stored each array in one piece:
      // loads of the same width take the stored values straight from the store buffer.
      deltas = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(self.delta1)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(self.delta2)));
      base = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(self.base));
      base = _mm_unpacklo_epi64(base, base);
    }
    bool flat;
    __m128i base, deltas = _mm_setzero_si128();
  };

  // A record's first pixel alone, in lane 0: a record of one pixel needs no step.
  static __m128i First(const Triangle& triangle, const CSpanRecord& record) {
    if (triangle.flat) return triangle.base;
    const __m128i e =
        WeightedSum(_mm_set1_epi32(static_cast<int>(record.weights)), triangle.deltas);
    return _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(triangle.base, e), 7),
                            _mm_setzero_si128());
  }

  ColourRun4(const Triangle& triangle, const CSpanRecord& record) : flat_(triangle.flat) {
    if (flat_) {
      acc_ = triangle.base;
      return;
    }
    const __m128i e =
        WeightedSum(_mm_set1_epi32(static_cast<int>(record.weights)), triangle.deltas);
    step_ = WeightedSum(_mm_set1_epi32(static_cast<int>(record.step)), triangle.deltas);
    const __m128i acc0 = _mm_adds_epi16(triangle.base, e);
    acc_ = _mm_unpacklo_epi64(acc0, _mm_adds_epi16(acc0, step_));
  }
  __m128i Next4() {
    if (flat_) return acc_;
    const __m128i next = _mm_adds_epi16(_mm_adds_epi16(acc_, step_), step_);
    const __m128i bytes = _mm_packus_epi16(_mm_srai_epi16(acc_, 7), _mm_srai_epi16(next, 7));
    acc_ = _mm_adds_epi16(_mm_adds_epi16(next, step_), step_);
    return bytes;
  }

 private:
  bool flat_;
  __m128i acc_, step_ = _mm_setzero_si128();
};

}  // namespace

SpanRoutine CAddDrawerMmx::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return ArithmeticRoutine<false, AddOp>();
}
SpanRoutine CAddDrawerSse::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return ArithmeticRoutine<true, AddOp>();
}
SpanRoutine CDot3DrawerMmx::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return ArithmeticRoutine<false, Dot3Op>();
}
SpanRoutine CMadDrawerMmx::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return ArithmeticRoutine<false, MadOp>();
}
SpanRoutine CMadDrawerSse::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return ArithmeticRoutine<true, MadOp>();
}
SpanRoutine CMadConstDrawerMmx::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return MadConstRoutine<false>();
}
SpanRoutine CMadConstDrawerSse::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return MadConstRoutine<true>();
}
SpanRoutine CBlendDrawerMmx::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return ArithmeticRoutine<false, BlendOp>();
}
SpanRoutine CAlphaProductDrawerMmx::GetRoutines(SetupRoutine* setup) {
  *setup = nullptr;
  return ArithmeticRoutine<false, AlphaProductOp>();
}

SpanRoutine CColourSpanDrawerMmx::GetRoutines(SetupRoutine* setup) {
  *setup = [](CSpanDrawer* d, const float* v0, const float* v1, const float* v2) {
    auto* self = static_cast<CColourSpanDrawerMmx*>(d);
    const int word = 4 + (self->GetDst() & 7);
    const uint32_t c0 = VertexWord(v0, word), c1 = VertexWord(v1, word), c2 = VertexWord(v2, word);
    self->flat = c0 == c1 && c0 == c2;
    self->flat_colour = c0;
    // A flat fill reads nothing else; a lit face of one normal is flat.
    if (self->flat) return;
    const Channels channels(c0, c1, c2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(self->base), channels.base);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(self->delta1), channels.delta1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(self->delta2), channels.delta2);
  };
  return &ColourSpan;
}

const CSpanRecord* CColourSpanDrawerMmx::ColourSpan(CSpanDrawer* d, const CSpanRecord* first) {
  auto* self = static_cast<CColourSpanDrawerMmx*>(d);
  if (self->flat) {
    const uint32_t colour = self->flat_colour;
    return IntoRegister(d, first, [colour](const CSpanRecord& record, uint32_t* out) {
      std::fill(out, out + record.count, colour);
    });
  }
  // (d1, d2) pairs per channel, and the base twice (two pixels a register).
  const ColourRun4::Triangle triangle(*self);
  const __m128i deltas = triangle.deltas, base = triangle.base;
  return IntoRegister(d, first, [&](const CSpanRecord& record, uint32_t* out) {
    // (u, v) and (du, dv) are the low and high halves of the packed words already.
    const __m128i e = WeightedSum(_mm_set1_epi32(static_cast<int>(record.weights)), deltas);
    const __m128i step = WeightedSum(_mm_set1_epi32(static_cast<int>(record.step)), deltas);
    // Pixel i in the low half, i + 1 in the high half; each advance is one saturating
    // step per pixel, as the accumulator runs pixel by pixel.
    const __m128i acc0 = _mm_adds_epi16(base, e);
    __m128i acc = _mm_unpacklo_epi64(acc0, _mm_adds_epi16(acc0, step));
    int i = 0;
    for (; i + 2 <= record.count; i += 2) {
      const __m128i bytes = _mm_packus_epi16(_mm_srai_epi16(acc, 7), _mm_setzero_si128());
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
      acc = _mm_adds_epi16(_mm_adds_epi16(acc, step), step);
    }
    if (i < record.count) {
      const __m128i bytes = _mm_packus_epi16(_mm_srai_epi16(acc, 7), _mm_setzero_si128());
      out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    }
  });
}

bool CNearestSamplerMmx::BindTextureWide() {
  if (!BindTexture()) return false;
  scale_s = static_cast<float>(umask + 1) * 65536.0f;
  scale_t = static_cast<float>(vmask + 1) * 65536.0f;
  return true;
}

SpanRoutine CNearestSamplerMmx::GetRoutines(SetupRoutine* setup) {
  half_texel = 0;
  if (!BindTextureWide()) {
    *setup = nullptr;
    return &ZeroSpanRoutine;
  }
  *setup = &WideSamplerSetup;
  return &NearestSpan;
}

const CSpanRecord* CNearestSamplerMmx::NearestSpan(CSpanDrawer* d, const CSpanRecord* first) {
  // A lambda, not the function's address, so that the lookup is inlined into the loop.
  return SampleWide(static_cast<CNearestSamplerMmx*>(d), first,
                    [](const auto& view, int32_t s, int32_t t) { return LevelTexel(view, s, t); });
}

SpanRoutine CBilinearSamplerMmx::GetRoutines(SetupRoutine* setup) {
  half_texel = 32768;
  if (!BindTextureWide()) {
    *setup = nullptr;
    return &ZeroSpanRoutine;
  }
  *setup = &WideSamplerSetup;
  return [](CSpanDrawer* d, const CSpanRecord* first) {
    auto* self = static_cast<CBilinearSamplerMmx*>(d);
    return SampleWide(self, first, [](const auto& view, int32_t s0, int32_t t0) {
      const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(s0) - view.bias) >> view.shift;
      const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(t0) - view.bias) >> view.shift;
      const int32_t x0 = (s >> 16) & view.umask, x1 = (x0 + 1) & view.umask;
      const int32_t r0 = (t >> 16) & view.vmask, r1 = (r0 + 1) & view.vmask;
      const int fx = (s >> 9) & 127, fy = (t & 0xFFFF) >> 7;
      const uint32_t* row0 = view.pixels + r0 * view.width;
      const uint32_t* row1 = view.pixels + r1 * view.width;
      // Texel pairs interleaved byte by byte, so one multiply-add weighs both columns.
      const __m128i top =
          _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(row0[x0])),
                                              _mm_cvtsi32_si128(static_cast<int>(row0[x1]))),
                            _mm_setzero_si128());
      const __m128i bottom =
          _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(row1[x0])),
                                              _mm_cvtsi32_si128(static_cast<int>(row1[x1]))),
                            _mm_setzero_si128());
      const __m128i weights = _mm_set1_epi32((fx << 16) | (128 - fx));
      // Both sums stay below 2^15, so packing keeps them exact.
      const __m128i rows =
          _mm_packs_epi32(_mm_madd_epi16(top, weights), _mm_madd_epi16(bottom, weights));
      const __m128i heights = _mm_setr_epi16(
          static_cast<short>(514 - fy), static_cast<short>(514 - fy), static_cast<short>(514 - fy),
          static_cast<short>(514 - fy), static_cast<short>(fy), static_cast<short>(fy),
          static_cast<short>(fy), static_cast<short>(fy));
      const __m128i scaled = _mm_mulhi_epu16(rows, heights);
      const __m128i sum = _mm_add_epi16(scaled, _mm_srli_si128(scaled, 8));
      return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    });
  };
}

namespace {

// The wide sampler's coordinates along one record.
struct WideCoordinates {
  WideCoordinates(const CNearestSamplerMmx& self, const CSpanRecord& record) {
    const int32_t u = LowWeight(record.weights), v = HighWeight(record.weights);
    const int32_t du = LowWeight(record.step), dv = HighWeight(record.step);
    s = static_cast<uint32_t>(self.s0) +
        Spread(u, v, self.s_hi1, self.s_hi2, self.s_lo1, self.s_lo2);
    t = static_cast<uint32_t>(self.t0) +
        Spread(u, v, self.t_hi1, self.t_hi2, self.t_lo1, self.t_lo2);
    step_s = Spread(du, dv, self.s_hi1, self.s_hi2, self.s_lo1, self.s_lo2);
    step_t = Spread(du, dv, self.t_hi1, self.t_hi2, self.t_lo1, self.t_lo2);
  }
  uint32_t s, t, step_s, step_t;
};

// A wide sampler's coordinates at a record's first pixel.
inline uint32_t WideS(const CNearestSamplerMmx& self, const CSpanRecord& record) {
  return static_cast<uint32_t>(self.s0) + Spread(LowWeight(record.weights),
                                                 HighWeight(record.weights), self.s_hi1, self.s_hi2,
                                                 self.s_lo1, self.s_lo2);
}
inline uint32_t WideT(const CNearestSamplerMmx& self, const CSpanRecord& record) {
  return static_cast<uint32_t>(self.t0) + Spread(LowWeight(record.weights),
                                                 HighWeight(record.weights), self.t_hi1, self.t_hi2,
                                                 self.t_lo1, self.t_lo2);
}

// A plain sampler's coordinates along one record.
struct PlainCoordinates {
  PlainCoordinates(const CNearestSampler& self, const CSpanRecord& record) {
    const int32_t u = LowWeight(record.weights), v = HighWeight(record.weights);
    const int32_t du = LowWeight(record.step), dv = HighWeight(record.step);
    s = static_cast<uint32_t>(InterpolateSpan(self.s0, u, v, self.ds1, self.ds2));
    t = static_cast<uint32_t>(InterpolateSpan(self.t0, u, v, self.dt1, self.dt2));
    step_s = static_cast<uint32_t>(StepSpan(du, dv, self.ds1, self.ds2));
    step_t = static_cast<uint32_t>(StepSpan(du, dv, self.dt1, self.dt2));
  }
  uint32_t s, t, step_s, step_t;
};

// Up to four texels (the rest 0) of `texel(s, t)` along coordinates c, which it advances.
// The lanes are put together in registers: a vector load of separately stored words
// would wait for the stores to reach the cache.
template <typename Coordinates, typename Texel>
inline __m128i Texels4(Coordinates& c, int n, Texel&& texel) {
  const auto next = [&] {
    const uint32_t value = texel(static_cast<int32_t>(c.s), static_cast<int32_t>(c.t));
    c.s += c.step_s;
    c.t += c.step_t;
    return _mm_cvtsi32_si128(static_cast<int>(value));
  };
  __m128i out = next();
  if (n > 1) {
    out = _mm_unpacklo_epi32(out, next());
    if (n > 2) {
      const __m128i third = next();
      const __m128i fourth = n > 3 ? next() : _mm_setzero_si128();
      out = _mm_unpacklo_epi64(out, _mm_unpacklo_epi32(third, fourth));
    }
  }
  return out;
}

// The first n (1 to 4) pixels of x to `out`.
inline void StorePixels(uint32_t* out, __m128i x, int n) {
  if (n == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    return;
  }
  if (n >= 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), x);
    if (n == 3) out[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 8)));
    return;
  }
  out[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}

// Texel fetch of a wide sampler along one record, at each pixel's level.
struct WideTexel {
  WideTexel(const CNearestSamplerMmx& sampler, const CSpanRecord& record)
      : levels(sampler, record) {}
  uint32_t operator()(int32_t s, int32_t t) {
    return CNearestSampler::LevelTexel(levels.Next(), s, t);
  }
  CNearestSampler::LevelRun levels;
};

// The texel of a one-pixel record, in the low lane.
inline __m128i OneTexel(const CNearestSamplerMmx& sampler, const CSpanRecord& record) {
  const CNearestSampler::LevelView& view =
      sampler.level_views[sampler.LevelAt(LowWeight(record.weights), HighWeight(record.weights))];
  return _mm_cvtsi32_si128(static_cast<int>(
      CNearestSampler::LevelTexel(view, static_cast<int32_t>(WideS(sampler, record)),
                                  static_cast<int32_t>(WideT(sampler, record)))));
}

const CSpanRecord* FusedTextureMad(CSpanDrawer* const* drawers, const CSpanRecord* record) {
  const auto& sampler = *static_cast<const CNearestSamplerMmx*>(drawers[0]);
  const ColourRun4::Triangle product(*static_cast<const CColourSpanDrawerMmx*>(drawers[1]));
  const ColourRun4::Triangle sum(*static_cast<const CColourSpanDrawerMmx*>(drawers[2]));
  for (; record->address != nullptr && record->count < kFusedRecordLimit; ++record) {
    if (record->count == 1) {
      const __m128i texel_0 = OneTexel(sampler, *record);
      const __m128i colour = ColourRun4::First(product, *record);
      const __m128i pixel = MadOp()(texel_0, texel_0, colour, ColourRun4::First(sum, *record));
      record->address[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(pixel));
      continue;
    }
    WideCoordinates st(sampler, *record);
    WideTexel texel(sampler, *record);
    ColourRun4 a(product, *record), b(sum, *record);
    uint32_t* out = record->address;
    for (int i = 0; i < record->count; i += 4) {
      const int n = std::min(4, record->count - i);
      const __m128i texels = Texels4(st, n, texel);
      const __m128i colour = a.Next4();
      StorePixels(out + i, MadOp()(texels, texels, colour, b.Next4()), n);
    }
  }
  return record;
}

// A wide sampler's texel at packed `weights` of the triangle v0, v1, v2 of axes s, t, in
// the low lane.
inline __m128i WideTexelAt(const CNearestSamplerMmx& sampler, const float* v0, const float* v1,
                           const float* v2, const Axis& s, const Axis& t, uint32_t weights) {
  const int32_t u = LowWeight(weights), v = HighWeight(weights);
  const uint32_t at_s = static_cast<uint32_t>(s.origin) + Spread(u, v, s.hi1, s.hi2, s.lo1, s.lo2);
  const uint32_t at_t = static_cast<uint32_t>(t.origin) + Spread(u, v, t.hi1, t.hi2, t.lo1, t.lo2);
  const int level = sampler.LevelAt(sampler.LevelPlaneOf(v0, v1, v2), u, v);
  return _mm_cvtsi32_si128(static_cast<int>(CNearestSampler::LevelTexel(
      sampler.level_views[level], static_cast<int32_t>(at_s), static_cast<int32_t>(at_t))));
}

// The first pixel of a record at packed `weights` of the interpolator of drawers[i].
inline __m128i FirstColour(CSpanDrawer* const* drawers, int i, const float* v0, const float* v1,
                           const float* v2, uint32_t weights) {
  const ColourRun4::Triangle triangle(*static_cast<const CColourSpanDrawerMmx*>(drawers[i]), v0, v1,
                                      v2);
  const CSpanRecord record{nullptr, 1, weights, 0};
  return ColourRun4::First(triangle, record);
}

// The pixel routine of FusedTextureMad.
uint32_t TextureMadPixel(CSpanDrawer* const* drawers, const float* v0, const float* v1,
                         const float* v2, uint32_t weights) {
  const auto& sampler = *static_cast<const CNearestSamplerMmx*>(drawers[0]);
  Axis s, t;
  WideAxes(&sampler, v0, v1, v2, &s, &t);
  const __m128i texel = WideTexelAt(sampler, v0, v1, v2, s, t, weights);
  const __m128i pixel = MadOp()(texel, texel, FirstColour(drawers, 1, v0, v1, v2, weights),
                                FirstColour(drawers, 2, v0, v1, v2, weights));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(pixel));
}

// Word `word` of corner c of eight triangles, put together in registers: a vector load of
// separately stored words would wait for the stores.
KVX_AVX2_INLINE __m256i CornerWords8(const float* const corners[24], int c, int word) {
  const auto at = [&](int k) { return static_cast<int>(VertexWord(corners[3 * k + c], word)); };
  return _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

// Words first .. first + 3 of corner c of eight triangles, word j of lane k in lane k of
// out[j]: each corner's four words in one load, then transposed.
KVX_AVX2_INLINE void CornerQuads8(const float* const corners[24], int c, int first,
                                  __m256i out[4]) {
  __m256 r[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_set_m128(_mm_loadu_ps(corners[3 * (k + 4) + c] + first),
                           _mm_loadu_ps(corners[3 * k + c] + first));
  }
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  out[0] = _mm256_castps_si256(_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)));
  out[1] = _mm256_castps_si256(_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)));
  out[2] = _mm256_castps_si256(_mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)));
  out[3] = _mm256_castps_si256(_mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2)));
}

// ColourRun4::First of an interpolator for eight triangles at once (vertex colours c0, c1,
// c2), in 32-bit lanes channel by channel.
KVX_AVX2_INLINE __m256i FirstColours8(__m256i c0, __m256i c1, __m256i c2, __m256i u, __m256i v) {
  const __m256i flat = _mm256_and_si256(_mm256_cmpeq_epi32(c0, c1), _mm256_cmpeq_epi32(c0, c2));
  const __m256i byte = _mm256_set1_epi32(0xFF);
  __m256i out = _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) {
    const __m128i shift = _mm_cvtsi32_si128(8 * k);
    const __m256i a0 = _mm256_and_si256(_mm256_srl_epi32(c0, shift), byte);
    const __m256i a1 = _mm256_and_si256(_mm256_srl_epi32(c1, shift), byte);
    const __m256i a2 = _mm256_and_si256(_mm256_srl_epi32(c2, shift), byte);
    // a0 128 + 64 and (ak - a0) 128 fit 16 bits; u d1 + v d2 is the multiply-add's sum.
    const __m256i base = _mm256_add_epi32(_mm256_slli_epi32(a0, 7), _mm256_set1_epi32(64));
    const __m256i d1 = _mm256_slli_epi32(_mm256_sub_epi32(a1, a0), 7);
    const __m256i d2 = _mm256_slli_epi32(_mm256_sub_epi32(a2, a0), 7);
    const __m256i sum = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(u, d1), _mm256_mullo_epi32(v, d2)), 15);
    // The 16-bit saturations of the sum and of base + sum change nothing here: base lies
    // in 64 .. 32704, so whatever either clamps ends below 0 or above 255 after the shift
    // all the same, and the last clamp takes it to 0 or 255.
    const __m256i acc = _mm256_add_epi32(base, sum);
    const __m256i channel =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(acc, 7), _mm256_setzero_si256()), byte);
    out = _mm256_or_si256(out, _mm256_sll_epi32(channel, shift));
  }
  return _mm256_blendv_epi8(out, c0, flat);
}

// CNearestSampler::LevelAt(LevelPlaneOf(...), u, v) for eight triangles (coordinate pairs
// st), with the same operations in the same order, so that each lane takes the level the
// one-pixel routine would. The screen area and reciprocal depths come from `facts` where
// the caller has them, else from the corners.
KVX_AVX2_INLINE __m256i Levels8(const CNearestSampler& sampler, const float* const corners[24],
                                const CCornerFacts8* facts, const __m256i (&st)[3][2],
                                __m256i u, __m256i v) {
  if (sampler.level_count <= 1) return _mm256_setzero_si256();
  __m256 q[3], s[3], t[3], screen;
  for (int c = 0; c < 3; ++c) {
    s[c] = _mm256_castsi256_ps(st[c][0]), t[c] = _mm256_castsi256_ps(st[c][1]);
  }
  if (facts != nullptr) {
    for (int c = 0; c < 3; ++c) q[c] = _mm256_loadu_ps(facts->q[c]);
    screen = _mm256_loadu_ps(facts->area);
  } else {
    __m256 x[3], y[3];
    for (int c = 0; c < 3; ++c) {
      __m256i quad[4];
      CornerQuads8(corners, c, 0, quad);
      x[c] = _mm256_castsi256_ps(quad[0]), y[c] = _mm256_castsi256_ps(quad[1]);
      q[c] = _mm256_castsi256_ps(quad[3]);
    }
    const __m256 ex1 = _mm256_sub_ps(x[1], x[0]), ey1 = _mm256_sub_ps(y[1], y[0]);
    const __m256 ex2 = _mm256_sub_ps(x[2], x[0]), ey2 = _mm256_sub_ps(y[2], y[0]);
    screen = _mm256_sub_ps(_mm256_mul_ps(ex1, ey2), _mm256_mul_ps(ex2, ey1));
  }
  const __m256 tw = _mm256_set1_ps(static_cast<float>(sampler.level_views[0].umask + 1));
  const __m256 th = _mm256_set1_ps(static_cast<float>(sampler.level_views[0].vmask + 1));
  const __m256 ds1 = _mm256_sub_ps(s[1], s[0]), ds2 = _mm256_sub_ps(s[2], s[0]);
  const __m256 dt1 = _mm256_sub_ps(t[1], t[0]), dt2 = _mm256_sub_ps(t[2], t[0]);
  const __m256 texels = _mm256_mul_ps(
      _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(ds1, dt2), _mm256_mul_ps(ds2, dt1)), tw), th);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 detail = _mm256_mul_ps(
      _mm256_mul_ps(_mm256_mul_ps(_mm256_and_ps(_mm256_div_ps(texels, screen), magnitude), q[0]),
                    q[1]),
      q[2]);
  __m256 valid =
      _mm256_and_ps(_mm256_cmp_ps(q[0], zero, _CMP_GT_OQ), _mm256_cmp_ps(q[1], zero, _CMP_GT_OQ));
  valid = _mm256_and_ps(valid, _mm256_cmp_ps(q[2], zero, _CMP_GT_OQ));
  valid = _mm256_and_ps(valid, _mm256_cmp_ps(screen, zero, _CMP_NEQ_UQ));
  valid = _mm256_and_ps(
      valid, _mm256_cmp_ps(_mm256_and_ps(detail, magnitude),
                           _mm256_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ));
  const __m256 one = _mm256_set1_ps(1.0f), weight = _mm256_set1_ps(1.0f / 32768.0f);
  const __m256 w0 = _mm256_div_ps(one, q[0]);
  const __m256 w1 = _mm256_div_ps(one, q[1]), w2 = _mm256_div_ps(one, q[2]);
  const __m256 w_max = _mm256_max_ps(_mm256_max_ps(w0, w1), w2);
  valid = _mm256_and_ps(
      valid, _mm256_cmp_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(detail, w_max), w_max), w_max),
                           _mm256_set1_ps(2.0f), _CMP_GT_OQ));
  const __m256 w_u = _mm256_mul_ps(_mm256_sub_ps(w1, w0), weight);
  const __m256 w_v = _mm256_mul_ps(_mm256_sub_ps(w2, w0), weight);
  const __m256 w = _mm256_add_ps(_mm256_add_ps(w0, _mm256_mul_ps(_mm256_cvtepi32_ps(u), w_u)),
                                 _mm256_mul_ps(_mm256_cvtepi32_ps(v), w_v));
  const __m256 covered =
      _mm256_and_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(detail, w), w), w), valid);
  // CTextureLevels::LevelFor: ceil(log2 x) / 2 from the bits, 0 up to x = 2.
  const __m256i bits = _mm256_castps_si256(covered);
  const __m256i exponent = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
  const __m256i exact = _mm256_cmpeq_epi32(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)),
                                           _mm256_setzero_si256());
  const __m256i ceiling =
      _mm256_add_epi32(exponent, _mm256_andnot_si256(exact, _mm256_set1_epi32(1)));
  const __m256i level = _mm256_and_si256(
      _mm256_srai_epi32(ceiling, 1),
      _mm256_castps_si256(_mm256_cmp_ps(covered, _mm256_set1_ps(2.0f), _CMP_GT_OQ)));
  return _mm256_min_epi32(level, _mm256_set1_epi32(sampler.level_count - 1));
}

// The pixel routine of FusedTextureMad for eight triangles: their wide sampler's axes,
// texels and colours side by side. Triangles whose scaled coordinates are not all within
// 2^30 (MakeAxis's other scale, or not numbers) take TextureMadPixel.
KVX_AVX2 void TextureMadPixels8(CSpanDrawer* const* drawers, const float* const corners[24],
                                const CCornerFacts8* facts, unsigned lanes,
                                const uint32_t weights[8], uint32_t pixels[8]) {
  if (lanes == 0) return;
  const auto& sampler = *static_cast<const CNearestSamplerMmx*>(drawers[0]);
  const CRenderState* state = sampler.GetState();
  const int word = state->first_attribute + 2 * state->coordinate_sets[sampler.GetDst() & 7];
  const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
  const __m256i u = _mm256_srai_epi32(_mm256_slli_epi32(packed, 16), 16);
  const __m256i v = _mm256_srai_epi32(packed, 16);
  // The words read: both colours and the coordinate pair. Where they lie within four words
  // (the common vertex), each corner's come in one load.
  const int product_word = 4 + (drawers[1]->GetDst() & 7),
            sum_word = 4 + (drawers[2]->GetDst() & 7);
  const int last = std::max({product_word, sum_word, word + 1});
  const int first = last - 3;
  const bool quads = std::min({product_word, sum_word, word}) >= first;
  __m256i st[3][2], product_colour[3], sum_colour[3];
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    if (quads) {
      __m256i quad[4];
      CornerQuads8(corners, c, first, quad);
      st[c][0] = quad[word - first], st[c][1] = quad[word + 1 - first];
      product_colour[c] = quad[product_word - first], sum_colour[c] = quad[sum_word - first];
    } else {
      st[c][0] = CornerWords8(corners, c, word), st[c][1] = CornerWords8(corners, c, word + 1);
      product_colour[c] = CornerWords8(corners, c, product_word);
      sum_colour[c] = CornerWords8(corners, c, sum_word);
    }
  }
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 limit = _mm256_set1_ps(1073741824.0f);
  __m256i si[3], ti[3];
  __m256 near = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  for (int c = 0; c < 3; ++c) {
    const __m256 s = _mm256_mul_ps(_mm256_castsi256_ps(st[c][0]), _mm256_set1_ps(sampler.scale_s));
    const __m256 t = _mm256_mul_ps(_mm256_castsi256_ps(st[c][1]), _mm256_set1_ps(sampler.scale_t));
    near = _mm256_and_ps(
        near, _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(s, magnitude), limit, _CMP_LT_OQ),
                            _mm256_cmp_ps(_mm256_and_ps(t, magnitude), limit, _CMP_LT_OQ)));
    si[c] = _mm256_cvttps_epi32(s);
    ti[c] = _mm256_cvttps_epi32(t);
  }
  // MakeNearAxes's origin and split differences, and Spread at the weights.
  const __m256i half = _mm256_set1_epi32(sampler.half_texel);
  const __m256i low_mask = _mm256_set1_epi32(0x7FFF);
  __m256i coordinate[2];
  const __m256i* axes[2] = {si, ti};
  for (int a = 0; a < 2; ++a) {
    const __m256i* w = axes[a];
    const __m256i d1 = _mm256_sub_epi32(w[1], w[0]), d2 = _mm256_sub_epi32(w[2], w[0]);
    const __m256i hi1 = _mm256_srai_epi32(d1, 15), hi2 = _mm256_srai_epi32(d2, 15);
    const __m256i lo1 = _mm256_and_si256(d1, low_mask), lo2 = _mm256_and_si256(d2, low_mask);
    const __m256i low = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(u, lo1), _mm256_mullo_epi32(v, lo2)), 15);
    const __m256i spread = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(u, hi1), _mm256_mullo_epi32(v, hi2)), low);
    coordinate[a] = _mm256_add_epi32(_mm256_sub_epi32(w[0], half), spread);
  }
  // Each lane's texel of its level: level-0 coordinates become (S - bias) >> level, the
  // level's sides max(1, side >> level) (LevelTexel, eight at a time). Far lanes' indices
  // and levels are held to 0. The texels are loaded one by one: a gather costs more on
  // many processors.
  const __m256i kept = _mm256_castps_si256(near);
  const __m256i level = _mm256_and_si256(Levels8(sampler, corners, facts, st, u, v), kept);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i bias =
      sampler.half_texel != 0
          ? _mm256_slli_epi32(_mm256_sub_epi32(_mm256_sllv_epi32(one, level), one), 15)
          : _mm256_setzero_si256();
  const __m256i width =
      _mm256_max_epi32(_mm256_srlv_epi32(_mm256_set1_epi32(sampler.umask + 1), level), one);
  const __m256i height =
      _mm256_max_epi32(_mm256_srlv_epi32(_mm256_set1_epi32(sampler.vmask + 1), level), one);
  const __m256i column = _mm256_and_si256(
      _mm256_srai_epi32(_mm256_srav_epi32(_mm256_sub_epi32(coordinate[0], bias), level), 16),
      _mm256_sub_epi32(width, one));
  const __m256i row = _mm256_and_si256(
      _mm256_srai_epi32(_mm256_srav_epi32(_mm256_sub_epi32(coordinate[1], bias), level), 16),
      _mm256_sub_epi32(height, one));
  alignas(32) int32_t index[8], lane_level[8];
  _mm256_store_si256(
      reinterpret_cast<__m256i*>(index),
      _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(row, width), column), kept));
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane_level), level);
  const auto fetch = [&](int k) {
    return static_cast<int>(sampler.level_views[lane_level[k]].pixels[index[k]]);
  };
  const __m256i texel = _mm256_setr_epi32(fetch(0), fetch(1), fetch(2), fetch(3), fetch(4),
                                          fetch(5), fetch(6), fetch(7));
  const __m256i product =
      FirstColours8(product_colour[0], product_colour[1], product_colour[2], u, v);
  const __m256i sum = FirstColours8(sum_colour[0], sum_colour[1], sum_colour[2], u, v);
  // MadOp per byte: min(255, ((texel (product >> 1)) >> 7) + sum).
  const __m256i zero = _mm256_setzero_si256();
  const __m256i scaled = _mm256_packus_epi16(
      _mm256_srli_epi16(
          _mm256_mullo_epi16(_mm256_unpacklo_epi8(texel, zero),
                             _mm256_srli_epi16(_mm256_unpacklo_epi8(product, zero), 1)),
          7),
      _mm256_srli_epi16(
          _mm256_mullo_epi16(_mm256_unpackhi_epi8(texel, zero),
                             _mm256_srli_epi16(_mm256_unpackhi_epi8(product, zero), 1)),
          7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_adds_epu8(scaled, sum));
  const unsigned far = lanes & ~static_cast<unsigned>(_mm256_movemask_ps(near));
  _mm256_zeroupper();
  for (unsigned left = far; left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    pixels[k] = TextureMadPixel(drawers, corners[3 * k], corners[3 * k + 1], corners[3 * k + 2],
                                weights[k]);
  }
}

const CSpanRecord* FusedLightMapMadAdd(CSpanDrawer* const* drawers, const CSpanRecord* record) {
  const auto& light = *static_cast<const CLightMapSampler*>(drawers[0]);
  const auto& sampler = *static_cast<const CNearestSamplerMmx*>(drawers[1]);
  const ColourRun4::Triangle product(*static_cast<const CColourSpanDrawerMmx*>(drawers[2]));
  const ColourRun4::Triangle sum(*static_cast<const CColourSpanDrawerMmx*>(drawers[3]));
  const auto spot = [&light](int32_t s, int32_t t) { return light.Sample(s, t); };
  for (; record->address != nullptr && record->count < kFusedRecordLimit; ++record) {
    if (record->count == 1) {
      const PlainCoordinates lm(light, *record);
      const __m128i spot_0 = _mm_cvtsi32_si128(
          static_cast<int>(light.Sample(static_cast<int32_t>(lm.s), static_cast<int32_t>(lm.t))));
      const __m128i texel_0 = OneTexel(sampler, *record);
      const __m128i lit = MadOp()(texel_0, ColourRun4::First(product, *record), texel_0, spot_0);
      const __m128i pixel = AddOp()(lit, lit, ColourRun4::First(sum, *record), lit);
      record->address[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(pixel));
      continue;
    }
    PlainCoordinates lm(light, *record);
    WideCoordinates st(sampler, *record);
    WideTexel texel(sampler, *record);
    ColourRun4 a(product, *record), b(sum, *record);
    uint32_t* out = record->address;
    for (int i = 0; i < record->count; i += 4) {
      const int n = std::min(4, record->count - i);
      const __m128i spots = Texels4(lm, n, spot);
      const __m128i texels = Texels4(st, n, texel);
      const __m128i lit = MadOp()(texels, a.Next4(), texels, spots);
      StorePixels(out + i, AddOp()(lit, lit, b.Next4(), lit), n);
    }
  }
  return record;
}

// The pixel routine of FusedLightMapMadAdd.
uint32_t LightMapMadAddPixel(CSpanDrawer* const* drawers, const float* v0, const float* v1,
                             const float* v2, uint32_t weights) {
  const auto& light = *static_cast<const CLightMapSampler*>(drawers[0]);
  const auto& sampler = *static_cast<const CNearestSamplerMmx*>(drawers[1]);
  const CNearestSampler::Coordinates lm = light.CoordinatesOf(v0, v1, v2);
  const int32_t u = LowWeight(weights), v = HighWeight(weights);
  const __m128i spot = _mm_cvtsi32_si128(static_cast<int>(
      light.Sample(light.CoverageOf(v0, v1, v2), InterpolateSpan(lm.s0, u, v, lm.ds1, lm.ds2),
                   InterpolateSpan(lm.t0, u, v, lm.dt1, lm.dt2))));
  Axis s, t;
  WideAxes(&sampler, v0, v1, v2, &s, &t);
  const __m128i texel = WideTexelAt(sampler, v0, v1, v2, s, t, weights);
  const __m128i lit = MadOp()(texel, FirstColour(drawers, 2, v0, v1, v2, weights), texel, spot);
  const __m128i pixel = AddOp()(lit, lit, FirstColour(drawers, 3, v0, v1, v2, weights), lit);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(pixel));
}

}  // namespace

FusedRoutine FuseSimdSpanStages(const CStageShape* stages, int count, CSpanDrawer** drawers,
                                CPixelRoutines* pixel) {
  CFusionRoutines simd;
  simd.colour = &CColourSpanDrawerMmx::ColourSpan;
  simd.nearest = &CNearestSamplerMmx::NearestSpan;
  simd.light_map = &LightMapSpanRoutine;
  simd.mad[0] = ArithmeticRoutine<false, MadOp>();
  simd.mad[1] = ArithmeticRoutine<true, MadOp>();
  simd.add[0] = ArithmeticRoutine<false, AddOp>();
  simd.add[1] = ArithmeticRoutine<true, AddOp>();
  simd.texture_mad = &FusedTextureMad;
  simd.light_map_mad_add = &FusedLightMapMadAdd;
  simd.texture_mad_pixel = {&TextureMadPixel, &TextureMadPixels8};
  simd.light_map_mad_add_pixel.one = &LightMapMadAddPixel;
  return MatchFusedStages(simd, stages, count, drawers, pixel);
}

std::unique_ptr<CSpanDrawer> MakeSimdSpanDrawer(int row, bool mmx, bool sse) {
  switch (row) {
    case 0:
      if (sse) return std::make_unique<CAddDrawerSse>();
      if (mmx) return std::make_unique<CAddDrawerMmx>();
      break;
    case 2:
      if (mmx) return std::make_unique<CDot3DrawerMmx>();
      break;
    case 4:
      if (sse) return std::make_unique<CMadDrawerSse>();
      if (mmx) return std::make_unique<CMadDrawerMmx>();
      break;
    case kTextureOp:
    case kSamplerRow + 0:
      if (mmx) return std::make_unique<CNearestSamplerMmx>();
      break;
    case 9:
    case kBlendRow:
      if (mmx) return std::make_unique<CBlendDrawerMmx>();
      break;
    case kColourInterpolatorRow:
      if (mmx) return std::make_unique<CColourSpanDrawerMmx>();
      break;
    case 13:
      if (sse) return std::make_unique<CMadConstDrawerSse>();
      if (mmx) return std::make_unique<CMadConstDrawerMmx>();
      break;
    case kAlphaProductRow:
      if (mmx) return std::make_unique<CAlphaProductDrawerMmx>();
      break;
    case kSamplerRow + 1:
      if (mmx) return std::make_unique<CBilinearSamplerMmx>();
      break;
    default:
      break;
  }
  return nullptr;
}

}  // namespace plenar

#endif  // __SSE2__
