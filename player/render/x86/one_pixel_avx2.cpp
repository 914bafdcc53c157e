/*
 * Works out, for eight triangles side by side, the depth, packed weights and weight steps at one
 * pixel centre each, plus a mask of the lanes whose results must not be used. Corners are turned
 * into one register per coordinate; the tests and the planes are then computed from those
 * registers, and the results go to the caller's structure. Nothing branches on a lane's data, so a
 * lane that fails a test still has its numbers computed and stored. The caller therefore has to
 * look at the lane's bit in `scan` before reading the rest.
 */
#include "player/render/x86/one_pixel_avx2.h"

#if defined(__SSE2__)

#include <immintrin.h>

#include <cstdint>

// Names avx2 without fma on purpose of rounding: with fma enabled the compiler could merge a
// multiply and an add into one rounding and change the low bits.
#define KVX_AVX2 [[gnu::target("avx2")]]
#define KVX_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

namespace plenar {

namespace {

KVX_AVX2_INLINE __m256 Splat(float value) { return _mm256_set1_ps(value); }

// PixelIndex of eight coordinates: below 1 after the half is added (NaN included) gives
// 0, 2^23 and more give 2^23.
KVX_AVX2_INLINE __m256i PixelIndex(__m256 v) {
  const __m256 shifted = _mm256_add_ps(v, Splat(0.5f));
  // The limit is the second operand because min returns that one for NaN. The conversion therefore
  // stays in range, and the mask below clears the NaN lane.
  const __m256i index = _mm256_cvttps_epi32(_mm256_min_ps(shifted, Splat(8388608.0f)));
  return _mm256_and_si256(index,
                          _mm256_castps_si256(_mm256_cmp_ps(shifted, Splat(1.0f), _CMP_GE_OQ)));
}

// The lanes' minimum and maximum of three numbers (no NaN reaches a lane that is used).
KVX_AVX2_INLINE __m256 Min3(__m256 a, __m256 b, __m256 c) {
  return _mm256_min_ps(_mm256_min_ps(a, b), c);
}
KVX_AVX2_INLINE __m256 Max3(__m256 a, __m256 b, __m256 c) {
  return _mm256_max_ps(_mm256_max_ps(a, b), c);
}

// origin + x step_x + y step_y, summed in that order.
KVX_AVX2_INLINE __m256 PlaneAt(__m256 origin, __m256 step_x, __m256 step_y, __m256 x, __m256 y) {
  return _mm256_add_ps(_mm256_add_ps(origin, _mm256_mul_ps(x, step_x)), _mm256_mul_ps(y, step_y));
}

KVX_AVX2_INLINE unsigned Mask(__m256 m) { return static_cast<unsigned>(_mm256_movemask_ps(m)); }
KVX_AVX2_INLINE __m256 AsFloats(__m256i m) { return _mm256_castsi256_ps(m); }

}  // namespace

// ConvertFloatBitsWide of eight values held to [low, high]: values of 2^31 and more in
// magnitude (below 2^55) take the bound of their sign; 2^55 and more, and NaN, give 0.
KVX_AVX2_INLINE __m256i ConvertHeld(__m256 value, int32_t low, int32_t high) {
  const __m256 magnitude = _mm256_and_ps(value, AsFloats(_mm256_set1_epi32(0x7FFFFFFF)));
  // The truncating conversion gives 0x80000000 for anything that does not fit an int32, so `held`
  // is only meaningful in lanes below 2^31.
  const __m256i small =
      _mm256_castps_si256(_mm256_cmp_ps(magnitude, Splat(2147483648.0f), _CMP_LT_OQ));
  // An ordered comparison is false for NaN, so the final AND clears such a lane whatever the
  // conversion made of it.
  const __m256i window =
      _mm256_castps_si256(_mm256_cmp_ps(magnitude, Splat(36028797018963968.0f), _CMP_LT_OQ));
  const __m256i held =
      _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(value), _mm256_set1_epi32(low)),
                       _mm256_set1_epi32(high));
  const __m256i bound = _mm256_blendv_epi8(_mm256_set1_epi32(high), _mm256_set1_epi32(low),
                                           _mm256_castps_si256(value));
  return _mm256_and_si256(window, _mm256_blendv_epi8(bound, held, small));
}

// BlocksOfColumns(left, right - 1, shift) of eight spans with right > left >= 0: a shift
// by 32 gives 0, as the last block's mask needs.
KVX_AVX2_INLINE __m256i Blocks(__m256i left, __m256i right, int shift) {
  const __m128i by = _mm_cvtsi32_si128(shift);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i first = _mm256_sra_epi32(left, by);
  // `right` is exclusive, hence the minus one. The cap at 31 keeps the last block within the
  // 32-bit mask.
  const __m256i last =
      _mm256_min_epi32(_mm256_sra_epi32(_mm256_sub_epi32(right, one), by), _mm256_set1_epi32(31));
  // With left 10, right 20 and shift 3, first is 1 and last is 2: upto is 7, below is 1, and the
  // result is 6, bits 1 and 2.
  const __m256i upto = _mm256_sub_epi32(_mm256_sllv_epi32(one, _mm256_add_epi32(last, one)), one);
  const __m256i below = _mm256_sub_epi32(_mm256_sllv_epi32(one, first), one);
  const __m256i reached = _mm256_cmpgt_epi32(_mm256_set1_epi32(32), first);
  return _mm256_and_si256(reached, _mm256_andnot_si256(below, upto));
}

// There is no count of triangles: all 24 pointers must be readable for four floats, even in lanes
// the caller will ignore.
KVX_AVX2 void PrepareOnePixels8(const float* const corners[24], const int column[8], int width,
                                int height, int block_shift, float depth_scale, COnePixels8* out) {
  // Corner c of the eight triangles: each (x, y, word, reciprocal depth) in one load, lanes
  // k and k + 4 side by side, then transposed within the halves.
  __m256 x[3], y[3], d[3];
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    __m256 r[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      // Unpack and shuffle work within 128-bit halves, so pairing triangle k with k + 4 leaves
      // triangle k in lane k without a permutation across the halves.
      r[k] =
          _mm256_set_m128(_mm_loadu_ps(corners[3 * (k + 4) + c]), _mm_loadu_ps(corners[3 * k + c]));
    }
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    x[c] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    y[c] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 q = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    // Stored before scaling; only the depth plane uses the scaled copy `d`.
    _mm256_storeu_ps(out->facts.q[c], q);
    d[c] = _mm256_mul_ps(q, Splat(depth_scale));
  }
  // DrawOnePixel's tests.
  const __m256 sum = _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(x[0], x[1]), x[2]), y[0]), y[1]),
      y[2]);
  // A NaN in any coordinate carries into the sum, so one comparison covers six numbers. Infinities
  // of opposite sign also give NaN and send the lane to the scan.
  const __m256 numbers = _mm256_cmp_ps(sum, sum, _CMP_ORD_Q);
  const __m256 y_min = Min3(y[0], y[1], y[2]), y_max = Max3(y[0], y[1], y[2]);
  const __m256 x_min = Min3(x[0], x[1], x[2]), x_max = Max3(x[0], x[1], x[2]);
  const __m256i first_row = PixelIndex(y_min);
  // The range is half-open: x from 2.4 to 3.5 gives left 2 and right 4, so pixel 3, centred
  // exactly on the right end, is included.
  const __m256i left = PixelIndex(x_min), right = PixelIndex(x_max);
  const __m256 ex1 = _mm256_sub_ps(x[1], x[0]), ey1 = _mm256_sub_ps(y[1], y[0]);
  const __m256 ex2 = _mm256_sub_ps(x[2], x[0]), ey2 = _mm256_sub_ps(y[2], y[0]);
  // Twice the signed area. Either winding passes; only zero is turned away below.
  const __m256 area = _mm256_sub_ps(_mm256_mul_ps(ey2, ex1), _mm256_mul_ps(ex2, ey1));
  _mm256_storeu_ps(out->facts.area, area);
  // The two halves cancel only in exact arithmetic. Dropping them could change the rounding and so
  // the outcome of the 256 test.
  const __m256 box = _mm256_mul_ps(
      _mm256_sub_ps(y_max, y_min),
      _mm256_sub_ps(_mm256_add_ps(x_max, Splat(0.5f)), _mm256_add_ps(x_min, Splat(0.5f))));
  const __m256 dd1 = _mm256_sub_ps(d[1], d[0]), dd2 = _mm256_sub_ps(d[2], d[0]);
  // A difference of -0 counts as varying, as its bits do.
  const __m256i zero = _mm256_setzero_si256();
  const __m256 flat_depth =
      AsFloats(_mm256_and_si256(_mm256_cmpeq_epi32(_mm256_castps_si256(dd1), zero),
                                _mm256_cmpeq_epi32(_mm256_castps_si256(dd2), zero)));
  const __m256 magnitude = AsFloats(_mm256_set1_epi32(0x7FFFFFFF));
  // With varying depth, a box of 20 x 13 (260) goes to the scan while one of exactly 256 stays.
  const __m256 perspective = _mm256_andnot_ps(
      flat_depth, _mm256_cmp_ps(_mm256_and_ps(box, magnitude), Splat(256.0f), _CMP_GT_OQ));
  const __m256 row_centre = _mm256_add_ps(_mm256_cvtepi32_ps(first_row), Splat(0.5f));
  const __m256i columns = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column));
  const __m256i one = _mm256_set1_epi32(1);
  // For y from 2.6 to 3.4 the first row is 3, whose centre 3.5 lies past the bottom, so no row is
  // covered.
  const __m256 no_row = _mm256_cmp_ps(row_centre, y_max, _CMP_GT_OQ);
  const __m256 no_column = AsFloats(_mm256_cmpgt_epi32(one, _mm256_sub_epi32(right, left)));
  const __m256 no_area = _mm256_cmp_ps(area, _mm256_setzero_ps(), _CMP_EQ_OQ);
  // Only "greater than" is used for integers, so a >= b is written a + 1 > b. A negative column
  // fails against `left`, which is never below 0.
  const __m256 outside = AsFloats(_mm256_or_si256(
      _mm256_or_si256(_mm256_cmpgt_epi32(left, columns),
                      _mm256_cmpgt_epi32(_mm256_add_epi32(columns, one), right)),
      _mm256_or_si256(
          _mm256_cmpgt_epi32(_mm256_add_epi32(columns, one), _mm256_set1_epi32(width)),
          _mm256_cmpgt_epi32(_mm256_add_epi32(first_row, one), _mm256_set1_epi32(height)))));
  out->scan = Mask(_mm256_or_ps(
      _mm256_or_ps(_mm256_andnot_ps(numbers, AsFloats(_mm256_set1_epi32(-1))), no_row),
      _mm256_or_ps(_mm256_or_ps(no_column, no_area), _mm256_or_ps(perspective, outside))));

  // SetUpDepth's and SetUpWeights's planes, then their values at the pixel's centre.
  const __m256 ddx =
      _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(ey2, dd1), _mm256_mul_ps(ey1, dd2)), area);
  const __m256 ddy =
      _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(ex1, dd2), _mm256_mul_ps(ex2, dd1)), area);
  // u is corner 1's weight times 2^15 and v is corner 2's times 2^31, so v's upper 16 bits have
  // the same scale as u. Zero area makes these divisions meaningless, but `no_area` has already
  // marked that lane.
  const __m256 dudx = _mm256_div_ps(_mm256_mul_ps(Splat(32768.0f), ey2), area);
  const __m256 dudy = _mm256_div_ps(_mm256_mul_ps(Splat(-32768.0f), ex2), area);
  const __m256 dvdx = _mm256_div_ps(_mm256_mul_ps(Splat(-2147483648.0f), ey1), area);
  const __m256 dvdy = _mm256_div_ps(_mm256_mul_ps(Splat(2147483648.0f), ex1), area);
  // Flipping the sign bit negates exactly, zero included.
  const __m256 minus_x0 = _mm256_xor_ps(x[0], Splat(-0.0f));
  const __m256 d0 =
      _mm256_sub_ps(_mm256_sub_ps(d[0], _mm256_mul_ps(x[0], ddx)), _mm256_mul_ps(y[0], ddy));
  const __m256 u0 = _mm256_sub_ps(_mm256_mul_ps(minus_x0, dudx), _mm256_mul_ps(y[0], dudy));
  const __m256 v0 = _mm256_sub_ps(_mm256_mul_ps(minus_x0, dvdx), _mm256_mul_ps(y[0], dvdy));
  const __m256 xc = _mm256_add_ps(_mm256_cvtepi32_ps(columns), Splat(0.5f));
  _mm256_storeu_ps(out->depth, PlaneAt(d0, ddx, ddy, xc, row_centre));
  // A full weight of 1 is 32768, one too many for 16 signed bits; holding it to 32767 stops it
  // turning negative when packed.
  const __m256i u = ConvertHeld(PlaneAt(u0, dudx, dudy, xc, row_centre), -32768, 32767);
  const __m256i v = ConvertHeld(PlaneAt(v0, dvdx, dvdy, xc, row_centre), INT32_MIN, INT32_MAX);
  // v keeps the upper half and u the lower: weights 0.25 for u and 0.5 for v pack to 0x40002000.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->weights),
                      _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(-65536)),
                                      _mm256_and_si256(u, _mm256_set1_epi32(0xFFFF))));
  _mm256_storeu_ps(out->dudx, dudx);
  _mm256_storeu_ps(out->dvdx, dvdx);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->row), first_row);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->blocks), Blocks(left, right, block_shift));
  // Clears the upper register halves so that SSE code running afterwards pays no transition
  // penalty.
  _mm256_zeroupper();
}

}  // namespace plenar

#endif  // __SSE2__
