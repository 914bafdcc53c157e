// Four ray-triangle tests at once, for the casts that meet many triangles: the lanes
// round as the scalar operations do, so each answers bit for bit what
// IntersectRayTriangle answers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
// Declares the 256-bit builtins that the AVX2 variants use.
#include <immintrin.h>
#endif

namespace plenar::ray_lanes {

// The largest finite float: a determinant above it has overflowed.
inline constexpr float kLargestFloat = 3.4028235e38f;

// Four floats worked lane by lane with the rounding of the scalar operations.
// Comparisons give all-ones lanes where true.
#if defined(__SSE2__)
using F4 = __m128;
inline F4 Splat(float x) { return _mm_set1_ps(x); }
inline F4 Set(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
inline F4 Load(const float* p) { return _mm_load_ps(p); }
inline void Store(float* p, F4 a) { _mm_storeu_ps(p, a); }
inline F4 Add(F4 a, F4 b) { return _mm_add_ps(a, b); }
inline F4 Sub(F4 a, F4 b) { return _mm_sub_ps(a, b); }
inline F4 Mul(F4 a, F4 b) { return _mm_mul_ps(a, b); }
inline F4 Div(F4 a, F4 b) { return _mm_div_ps(a, b); }
// a > b ? a : b, and a < b ? a : b: b when either is NaN.
inline F4 Max(F4 a, F4 b) { return _mm_max_ps(a, b); }
inline F4 Min(F4 a, F4 b) { return _mm_min_ps(a, b); }
inline F4 Gt(F4 a, F4 b) { return _mm_cmpgt_ps(a, b); }
inline F4 Lt(F4 a, F4 b) { return _mm_cmplt_ps(a, b); }
inline F4 Ge(F4 a, F4 b) { return _mm_cmpge_ps(a, b); }
inline F4 Le(F4 a, F4 b) { return _mm_cmple_ps(a, b); }
// True also where either is NaN.
inline F4 Ne(F4 a, F4 b) { return _mm_cmpneq_ps(a, b); }
inline F4 And(F4 a, F4 b) { return _mm_and_ps(a, b); }
inline F4 Or(F4 a, F4 b) { return _mm_or_ps(a, b); }
// a and not b.
inline F4 AndNot(F4 a, F4 b) { return _mm_andnot_ps(b, a); }
// Bit i set when lane i is true.
inline int Mask(F4 a) { return _mm_movemask_ps(a); }
#else
struct F4 {
  float lane[4];
};
template <typename Op>
inline F4 Each(F4 a, F4 b, Op op) {
  F4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = op(a.lane[i], b.lane[i]);
  return r;
}
inline float Truth(bool b) { return std::bit_cast<float>(b ? ~0u : 0u); }
inline uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }
inline F4 Splat(float x) { return {{x, x, x, x}}; }
inline F4 Set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline F4 Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void Store(float* p, F4 a) { std::memcpy(p, a.lane, sizeof a.lane); }
inline F4 Add(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return x + y; });
}
inline F4 Sub(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return x - y; });
}
inline F4 Mul(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return x * y; });
}
inline F4 Div(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return x / y; });
}
inline F4 Max(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline F4 Min(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline F4 Gt(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return Truth(x > y); });
}
inline F4 Lt(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return Truth(x < y); });
}
inline F4 Ge(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return Truth(x >= y); });
}
inline F4 Le(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return Truth(x <= y); });
}
inline F4 Ne(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return Truth(!(x == y)); });
}
inline F4 And(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return std::bit_cast<float>(Bits(x) & Bits(y)); });
}
inline F4 Or(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return std::bit_cast<float>(Bits(x) | Bits(y)); });
}
inline F4 AndNot(F4 a, F4 b) {
  return Each(a, b, [](float x, float y) { return std::bit_cast<float>(Bits(x) & ~Bits(y)); });
}
inline int Mask(F4 a) {
  int m = 0;
  for (int i = 0; i < 4; ++i) m |= static_cast<int>(Bits(a.lane[i]) >> 31) << i;
  return m;
}
#endif

// A ray as the four-wide tests take it.
struct Ray4 {
  F4 o[3];
  F4 d[3];
};

// IntersectRayTriangle on four triangles at once, operation for operation, given each
// triangle's v0 and its edges e1 = v1 - v0 and e2 = v2 - v0 (as that function computes
// them), axis by axis, lane i triangle i. Bit i is set when it would answer true for
// triangle i, *along then holding its ray parameter in lane i. It takes no branch: which
// lanes pass is as likely one way as another, and a mispredicted exit costs more than
// the rest of the test.
[[gnu::always_inline]] inline int IntersectLanes(const Ray4& ray, const F4 (&v0)[3],
                                                 const F4 (&e1)[3], const F4 (&e2)[3], F4* along) {
  const F4* d = ray.d;
  // p = direction x e2; det = e1 . p
  const F4 p[3] = {Sub(Mul(d[1], e2[2]), Mul(d[2], e2[1])), Sub(Mul(d[2], e2[0]), Mul(d[0], e2[2])),
                   Sub(Mul(d[0], e2[1]), Mul(d[1], e2[0]))};
  const F4 det = Add(Add(Mul(e1[0], p[0]), Mul(e1[1], p[1])), Mul(e1[2], p[2]));
  F4 ok = And(Ge(det, Splat(1e-6f)), Le(det, Splat(kLargestFloat)));
  // s = origin - v0; u = s . p
  const F4 s[3] = {Sub(ray.o[0], v0[0]), Sub(ray.o[1], v0[1]), Sub(ray.o[2], v0[2])};
  const F4 u = Add(Add(Mul(s[0], p[0]), Mul(s[1], p[1])), Mul(s[2], p[2]));
  const F4 zero = Splat(0.0f);
  ok = And(ok, And(Ge(u, zero), Le(u, det)));
  // q = s x e1; v = direction . q
  const F4 q[3] = {Sub(Mul(s[1], e1[2]), Mul(s[2], e1[1])), Sub(Mul(s[2], e1[0]), Mul(s[0], e1[2])),
                   Sub(Mul(s[0], e1[1]), Mul(s[1], e1[0]))};
  const F4 v = Add(Add(Mul(d[0], q[0]), Mul(d[1], q[1])), Mul(d[2], q[2]));
  ok = And(ok, And(Ge(v, zero), Le(Add(u, v), det)));
  *along = Div(Add(Add(Mul(e2[0], q[0]), Mul(e2[1], q[1])), Mul(e2[2], q[2])), det);
  // Not finite: t - t is not 0.
  ok = AndNot(ok, Ne(Sub(*along, *along), zero));
  return Mask(ok);
}

// The same with t[i] the ray parameter of triangle i when bit i is set.
[[gnu::always_inline]] inline int IntersectFour(const Ray4& ray, const F4 (&v0)[3],
                                                const F4 (&e1)[3], const F4 (&e2)[3], float t[4]) {
  F4 along;
  const int hits = IntersectLanes(ray, v0, e1, e2, &along);
  Store(t, along);
  return hits;
}

// The same given the corners: corners[k] is v<k>.
[[gnu::always_inline]] inline int IntersectFour(const Ray4& ray, const F4 (&corners)[3][3],
                                                float t[4]) {
  const F4(&v0)[3] = corners[0];
  const F4 e1[3] = {Sub(corners[1][0], v0[0]), Sub(corners[1][1], v0[1]),
                    Sub(corners[1][2], v0[2])};
  const F4 e2[3] = {Sub(corners[2][0], v0[0]), Sub(corners[2][1], v0[1]),
                    Sub(corners[2][2], v0[2])};
  return IntersectFour(ray, v0, e1, e2, t);
}

// The same with the corners in memory, 16-byte aligned.
[[gnu::always_inline]] inline int IntersectFour(const Ray4& ray, const float (&corners)[3][3][4],
                                                float t[4]) {
  const F4 loaded[3][3] = {
      {Load(corners[0][0]), Load(corners[0][1]), Load(corners[0][2])},
      {Load(corners[1][0]), Load(corners[1][1]), Load(corners[1][2])},
      {Load(corners[2][0]), Load(corners[2][1]), Load(corners[2][2])},
  };
  return IntersectFour(ray, loaded, t);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight floats, and eight lanes of a comparison (all ones where true), as the compiler's
// own vectors: in a function compiled for AVX2 each takes one 256-bit register, elsewhere
// a pair of 128-bit ones, with the same arithmetic lane by lane. Passed by reference only,
// so that no function's calling convention depends on the processor.
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));

struct Ray8 {
  F8 o[3];
  F8 d[3];
};

// The sign bits of eight lanes as a byte, and eight lanes stored unaligned. gcc takes its
// AVX builtins in the inline code that the AVX2 variants inline; clang takes them only in
// functions compiled for AVX, so there the lanes go one by one (same results; the timed
// build is gcc's).
[[gnu::always_inline]] inline int SignBits8(const I8& lanes) {
#if defined(__clang__)
  int bits = 0;
  for (int i = 0; i < 8; ++i) bits |= (lanes[i] < 0 ? 1 : 0) << i;
  return bits;
#else
  return __builtin_ia32_movmskps256(reinterpret_cast<F8>(lanes));
#endif
}

[[gnu::always_inline]] inline void Store8(float* to, const F8& lanes) {
#if defined(__clang__)
  std::memcpy(to, &lanes, sizeof lanes);
#else
  __builtin_ia32_storeups256(to, lanes);
#endif
}

// IntersectLanes on eight triangles at once, operation for operation: *ok is all ones in
// the lanes where IntersectRayTriangle would answer true, *along the ray parameter.
[[gnu::always_inline]] inline void IntersectLanes8(const Ray8& ray, const F8 (&v0)[3],
                                                   const F8 (&e1)[3], const F8 (&e2)[3], F8* along,
                                                   I8* ok) {
  const F8* d = ray.d;
  const F8 p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                   d[0] * e2[1] - d[1] * e2[0]};
  const F8 det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
  I8 pass = (det >= 1e-6f) & (det <= kLargestFloat);
  const F8 s[3] = {ray.o[0] - v0[0], ray.o[1] - v0[1], ray.o[2] - v0[2]};
  const F8 u = s[0] * p[0] + s[1] * p[1] + s[2] * p[2];
  pass &= (u >= 0.0f) & (u <= det);
  const F8 q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                   s[0] * e1[1] - s[1] * e1[0]};
  const F8 v = d[0] * q[0] + d[1] * q[1] + d[2] * q[2];
  pass &= (v >= 0.0f) & (u + v <= det);
  *along = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
  *ok = pass & ~(*along - *along != 0.0f);
}
#endif

}  // namespace plenar::ray_lanes
