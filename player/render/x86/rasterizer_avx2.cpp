#include "player/render/x86/rasterizer_avx2.h"

#if defined(__SSE2__)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "player/device/polygon_clipper.h"
#include "player/device/render_device.h"
#include "player/device/render_system.h"
#include "player/render/vertex_shading.h"

// Every function that touches the wide registers carries this; the rest of the program
// keeps the baseline instruction set.
#define KVX_AVX2 [[gnu::target("avx2")]]
#define KVX_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

namespace plenar {

namespace {

KVX_AVX2_INLINE __m256 Splat8(float value) { return _mm256_set1_ps(value); }

// Two 4-lane halves as one register: lanes 0-3 from `low`, 4-7 from `high`.
KVX_AVX2_INLINE __m256 Join(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// (a0 b0 + a1 b1) + a2 b2, in the plain variant's order.
KVX_AVX2_INLINE __m256 Dot3(__m256 a0, __m256 a1, __m256 a2, __m256 b0, __m256 b1, __m256 b2) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a0, b0), _mm256_mul_ps(a1, b1)),
                       _mm256_mul_ps(a2, b2));
}

// The SSE variants' reciprocal: estimate r0, then (r0 + r0) - x r0².
KVX_AVX2_INLINE __m256 Reciprocal8(__m256 x) {
  const __m256 r0 = _mm256_rcp_ps(x);
  return _mm256_sub_ps(_mm256_add_ps(r0, r0), _mm256_mul_ps(x, _mm256_mul_ps(r0, r0)));
}

// max(c, 0) x 16383 rounded to nearest, held to 16383.
KVX_AVX2_INLINE __m256i ArcSineIndex8(__m256 c) {
  const __m256 scaled = _mm256_mul_ps(_mm256_max_ps(c, _mm256_setzero_ps()), Splat8(kArcSineScale));
  return _mm256_cvtps_epi32(_mm256_min_ps(scaled, Splat8(kArcSineScale)));
}

// The outcodes of eight camera-space points as the SSE variants make them, one int a lane.
KVX_AVX2_INLINE __m256i Outcodes8(__m256 x, __m256 y, __m256 z, __m256 near_limit) {
  const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
  const __m256i mz = _mm256_and_si256(_mm256_castps_si256(z), magnitude);
  const __m256 zero = _mm256_setzero_ps();
  const __m256i out_x = _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(x), magnitude), mz);
  const __m256i out_y = _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(y), magnitude), mz);
  const __m256i below_x = _mm256_castps_si256(_mm256_cmp_ps(x, zero, _CMP_LT_OQ));
  const __m256i below_y = _mm256_castps_si256(_mm256_cmp_ps(y, zero, _CMP_LT_OQ));
  const __m256i code_x =
      _mm256_blendv_epi8(_mm256_set1_epi32(kOutRight), _mm256_set1_epi32(kOutLeft), below_x);
  const __m256i code_y =
      _mm256_blendv_epi8(_mm256_set1_epi32(kOutAbove), _mm256_set1_epi32(kOutBelow), below_y);
  __m256i code = _mm256_or_si256(_mm256_and_si256(out_x, code_x), _mm256_and_si256(out_y, code_y));
  code = _mm256_or_si256(code, _mm256_and_si256(_mm256_cmpeq_epi32(code, _mm256_setzero_si256()),
                                                _mm256_set1_epi32(kOutInside)));
  const __m256i near = _mm256_castps_si256(_mm256_cmp_ps(z, near_limit, _CMP_GT_OQ));
  const __m256i far =
      _mm256_andnot_si256(near, _mm256_castps_si256(_mm256_cmp_ps(z, Splat8(-1.0f), _CMP_LT_OQ)));
  const __m256i plane = _mm256_or_si256(_mm256_and_si256(near, _mm256_set1_epi32(kOutNear)),
                                        _mm256_and_si256(far, _mm256_set1_epi32(kOutFar)));
  const __m256i beyond = _mm256_or_si256(near, far);
  return _mm256_or_si256(
      _mm256_andnot_si256(_mm256_and_si256(beyond, _mm256_set1_epi32(kOutInside)), code), plane);
}

// Four int32 codes (each 0-127) as four bytes.
KVX_AVX2_INLINE int32_t CodeBytes(__m128i code) {
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(code, code), _mm_setzero_si128());
  return _mm_cvtsi128_si32(bytes);
}

KVX_AVX2_INLINE unsigned Mask8(__m256 v) { return static_cast<unsigned>(_mm256_movemask_ps(v)); }

// Eight ramp indices (each 0-255), one a lane.
struct RampIndices {
  int index[8];
};

// The ramp entries at eight indices, loaded one by one: a gather instruction costs more
// than the eight loads on the processors measured.
KVX_AVX2_INLINE __m256i RampEntries8(const uint32_t* ramp, const RampIndices& r) {
  const int* entries = reinterpret_cast<const int*>(ramp);
  return _mm256_setr_epi32(entries[r.index[0]], entries[r.index[1]], entries[r.index[2]],
                           entries[r.index[3]], entries[r.index[4]], entries[r.index[5]],
                           entries[r.index[6]], entries[r.index[7]]);
}

// The ramp index of each arc-sine table entry (entry >> 8), a byte each.
const uint8_t* RampIndexTable() {
  static const std::array<uint8_t, kArcSineEntries> table = [] {
    std::array<uint8_t, kArcSineEntries> entries{};
    const auto& arc_sine = ArcSineTable();
    for (int i = 0; i < kArcSineEntries; ++i) entries[i] = static_cast<uint8_t>(arc_sine[i] >> 8);
    return entries;
  }();
  return table.data();
}

// The ramp indices of eight table indices (each 0-16383).
KVX_AVX2_INLINE RampIndices RampIndices8(const uint8_t* table, __m256i index) {
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
  RampIndices r;
  for (int k = 0; k < 8; ++k) r.index[k] = table[at[k]];
  return r;
}

KVX_AVX2_INLINE __m256 Select8(__m256 when, __m256 yes, __m256 no) {
  return _mm256_or_ps(_mm256_and_ps(when, yes), _mm256_andnot_ps(when, no));
}

// _MM_TRANSPOSE4_PS within each half: afterwards register k holds lane k of each half's
// four inputs, as (a, b, c, d).
KVX_AVX2_INLINE void Transpose4x2(__m256& a, __m256& b, __m256& c, __m256& d) {
  const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
  const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// For each four-bit mask of visible faces, the shuffles that pack those faces' indices (six
// bytes a face, 24 a block) to the front: output bytes 0-15 from the block's bytes 0-15 (a)
// or 8-23 (b), output bytes 16-23 from bytes 8-23 (tail).
struct FacePacking {
  alignas(16) uint8_t a[16], b[16], tail[16];
};
constexpr std::array<FacePacking, 16> kFacePackings = [] {
  std::array<FacePacking, 16> packings{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    FacePacking& p = packings[mask];
    for (int j = 0; j < 16; ++j) p.a[j] = p.b[j] = p.tail[j] = 0x80;  // zero
    int out = 0;
    for (int face = 0; face < 4; ++face) {
      if (((mask >> face) & 1u) == 0) continue;
      for (int byte = 0; byte < 6; ++byte, ++out) {
        const int from = 6 * face + byte;
        if (out >= 16) {
          p.tail[out - 16] = static_cast<uint8_t>(from - 8);
        } else if (from < 16) {
          p.a[out] = static_cast<uint8_t>(from);
        } else {
          p.b[out] = static_cast<uint8_t>(from - 8);
        }
      }
    }
  }
  return packings;
}();

// A block's kept faces packed to the front by one set of shuffles and stored as 24 bytes
// at face `count`; the new count.
KVX_AVX2_INLINE int EmitBlock(const CFaceBlock& block, unsigned mask, uint16_t* indices,
                              int count) {
  static_assert(sizeof(CFaceBlock::vertices) == 24);
  const auto* from = reinterpret_cast<const uint8_t*>(block.vertices);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8));
  const FacePacking& p = kFacePackings[mask];
  const __m128i head =
      _mm_or_si128(_mm_shuffle_epi8(low, _mm_load_si128(reinterpret_cast<const __m128i*>(p.a))),
                   _mm_shuffle_epi8(high, _mm_load_si128(reinterpret_cast<const __m128i*>(p.b))));
  const __m128i tail =
      _mm_shuffle_epi8(high, _mm_load_si128(reinterpret_cast<const __m128i*>(p.tail)));
  auto* to = reinterpret_cast<__m128i*>(indices + 3 * static_cast<size_t>(count));
  _mm_storeu_si128(to, head);
  _mm_storel_epi64(to + 1, tail);
  return count + std::popcount(mask);
}

// One component of two face blocks' 16-bit normals as eight floats, then of one block's
// as four.
KVX_AVX2_INLINE __m256 Normals8(const int16_t* low, const int16_t* high) {
  return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high)))));
}
KVX_AVX2_INLINE __m128 Normals4(const int16_t* n) {
  return _mm_cvtepi32_ps(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n))));
}

// The face bits of a block's visible lanes (each lane of `visible` all ones or zero).
KVX_AVX2_INLINE __m256i VisibleBits(const CFaceBlockBits& bits, __m128i visible) {
  return _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(bits.lane)),
                          _mm256_cvtepi32_epi64(visible));
}

// The face test of a batch group's whole blocks and their emission in one pass, two
// blocks at a time: each block's lanes are the SSE variants' test (the 16-bit normals as
// floats dotted with the eye, at least the block's d), its kept faces packed by one set of
// shuffles, the vertex blocks of its kept faces ORed from the face bits.
KVX_AVX2 int CullWholeBlocks8(const CFaceBlock* blocks, const CFaceBlockBits* bits, int whole,
                              float ex, float ey, float ez, uint16_t* indices, int count,
                              uint64_t* used) {
  const __m256 vx = Splat8(ex), vy = Splat8(ey), vz = Splat8(ez);
  __m256i in_use = _mm256_setzero_si256();
  int b = 0;
  for (; b + 2 <= whole; b += 2) {
    const CFaceBlock& low = blocks[b];
    const CFaceBlock& high = blocks[b + 1];
    const __m256 dot = Dot3(Normals8(low.nx, high.nx), Normals8(low.ny, high.ny),
                            Normals8(low.nz, high.nz), vx, vy, vz);
    const __m256 d = Join(_mm_load_ps(low.d), _mm_load_ps(high.d));
    const __m256 visible = _mm256_cmp_ps(dot, d, _CMP_GE_OQ);
    const unsigned mask = Mask8(visible);
    count = EmitBlock(low, mask & 0xFu, indices, count);
    count = EmitBlock(high, mask >> 4, indices, count);
    if (bits != nullptr) {
      const __m256i lanes = _mm256_castps_si256(visible);
      in_use = _mm256_or_si256(
          in_use, _mm256_or_si256(VisibleBits(bits[b], _mm256_castsi256_si128(lanes)),
                                  VisibleBits(bits[b + 1], _mm256_extracti128_si256(lanes, 1))));
    }
  }
  if (b < whole) {
    const CFaceBlock& last = blocks[b];
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Normals4(last.nx), _mm_set1_ps(ex)),
                                             _mm_mul_ps(Normals4(last.ny), _mm_set1_ps(ey))),
                                  _mm_mul_ps(Normals4(last.nz), _mm_set1_ps(ez)));
    const __m128 visible = _mm_cmpge_ps(dot, _mm_load_ps(last.d));
    count = EmitBlock(last, static_cast<unsigned>(_mm_movemask_ps(visible)), indices, count);
    if (bits != nullptr) {
      in_use = _mm256_or_si256(in_use, VisibleBits(bits[b], _mm_castps_si128(visible)));
    }
  }
  const __m128i folded =
      _mm_or_si128(_mm256_castsi256_si128(in_use), _mm256_extracti128_si256(in_use, 1));
  const __m128i word = _mm_or_si128(folded, _mm_unpackhi_epi64(folded, folded));
  *used |= static_cast<uint64_t>(_mm_cvtsi128_si64(word));
  _mm256_zeroupper();
  return count;
}

// What TransformVertices8 needs of the group and the frame.
struct VertexJob {
  const CVertexBlock* blocks;
  const uint32_t* visible;           // one bit per vertex block
  const CGroupTexCoord* tex_coords;  // 4 per vertex block, when the group has them
  int block_count;
  int words;
  bool no_clip;
  // Words 6-7: the texture pair, the light map's pair, or neither (nothing past word 5).
  // With the light map's pair the texture pair may follow at 8-9.
  bool textured;
  bool light_mapped;
  bool texture_after_map;
  const float* matrix;  // the 12 elements of rows 0-2
  const CProjectionParams* projection;
  float near_limit;
  const VertexShading* shading;
  uint32_t* output;
  uint8_t* outcodes;  // 4 per vertex block when clipping
};

// One half (a vertex block) of the eight lanes out, for vertices without a pair: the
// position, then the two colours side by side, one 8-byte store a vertex.
KVX_AVX2_INLINE void StoreBareBlock(const VertexJob& job, int b, const __m128 position[4],
                                    __m128i diffuse, __m128i specular) {
  uint32_t* block_out = job.output + static_cast<size_t>(4 * b) * job.words;
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_ps(reinterpret_cast<float*>(block_out + static_cast<size_t>(k) * job.words),
                  position[k]);
  }
  const __m128 low = _mm_castsi128_ps(_mm_unpacklo_epi32(diffuse, specular));
  const __m128 high = _mm_castsi128_ps(_mm_unpackhi_epi32(diffuse, specular));
  __m64* colours[4];
  for (int k = 0; k < 4; ++k) {
    colours[k] =
        reinterpret_cast<__m64*>(block_out + static_cast<size_t>(k) * job.words + kVertexDiffuse);
  }
  _mm_storel_pi(colours[0], low);
  _mm_storeh_pi(colours[1], low);
  _mm_storel_pi(colours[2], high);
  _mm_storeh_pi(colours[3], high);
}

KVX_AVX2 void TransformVertices8(const VertexJob& job) {
  const VertexShading& s = *job.shading;
  const CProjectionParams& p = *job.projection;
  const uint8_t* const table = RampIndexTable();
  __m256 matrix[12];
  for (int i = 0; i < 12; ++i) matrix[i] = Splat8(job.matrix[i]);
  const __m256 x_scale = Splat8(p.x_scale), x_offset = Splat8(p.x_offset);
  const __m256 y_scale = Splat8(p.y_scale), y_offset = Splat8(p.y_offset);
  const __m256 z_scale = Splat8(p.z_scale), z_offset = Splat8(p.z_offset);
  const __m256 near_limit = Splat8(job.near_limit);
  const __m256 sign = Splat8(-0.0f);
  const __m256 light_x = Splat8(s.light.x), light_y = Splat8(s.light.y);
  const __m256 light_z = Splat8(s.light.z);
  const bool no_clip = job.no_clip, textured = job.textured, lit = s.lit, flat = s.flat;
  const bool light_mapped = job.light_mapped;
  const bool lit_textured = textured && lit && !flat && !light_mapped;
  // In locals: the stores of vertex words may alias anything read through a pointer.
  const uint32_t* const diffuse_ramp = s.diffuse_ramp;
  const uint32_t* const specular_ramp = s.specular_ramp;
  const CGroupTexCoord* const tex_coords = job.tex_coords;
  uint32_t* const output = job.output;
  const size_t words = static_cast<size_t>(job.words);
  const bool texture_after_map = job.texture_after_map;
  const __m256 map_scale = Splat8(s.light_map_scale), map_offset = Splat8(s.light_map_offset);
  const int block_count = job.block_count;
  const uint32_t* const visible = job.visible;
  const CVertexBlock* const blocks = job.blocks;
  for (int b = 0; b < block_count; b += 2) {
    // Block b in lanes 0-3, block b + 1 (or b again past the end) in lanes 4-7. b is even,
    // so both blocks' bits are in one word; no bit is set past the last block.
    const unsigned pair = (visible[b >> 5] >> (b & 31)) & 3u;
    if (pair == 0) continue;
    const bool has_high = b + 1 < block_count;
    const bool use_low = (pair & 1u) != 0, use_high = (pair & 2u) != 0;
    const CVertexBlock& v0 = blocks[b];
    const CVertexBlock& v1 = blocks[has_high ? b + 1 : b];
    const __m256 x = Join(_mm_load_ps(v0.x), _mm_load_ps(v1.x));
    const __m256 y = Join(_mm_load_ps(v0.y), _mm_load_ps(v1.y));
    const __m256 z = Join(_mm_load_ps(v0.z), _mm_load_ps(v1.z));
    const __m256 cx = _mm256_add_ps(Dot3(matrix[0], matrix[1], matrix[2], x, y, z), matrix[3]);
    const __m256 cy = _mm256_add_ps(Dot3(matrix[4], matrix[5], matrix[6], x, y, z), matrix[7]);
    const __m256 cw = _mm256_add_ps(Dot3(matrix[8], matrix[9], matrix[10], x, y, z), matrix[11]);
    __m256 p0 = cx, p1 = cy, p2 = cw, p3 = _mm256_setzero_ps();
    if (no_clip) {
      const __m256 r = Reciprocal8(cw);
      p0 = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(cx, r), x_scale), x_offset);
      p1 = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(cy, r), y_scale), y_offset);
      p2 = _mm256_add_ps(_mm256_mul_ps(cw, z_scale), z_offset);
      p3 = _mm256_andnot_ps(sign, r);
    } else {
      const __m256i codes = Outcodes8(cx, cy, cw, near_limit);
      const int32_t low = CodeBytes(_mm256_castsi256_si128(codes));
      const int32_t high = CodeBytes(_mm256_extracti128_si256(codes, 1));
      if (use_low) std::memcpy(job.outcodes + 4 * static_cast<size_t>(b), &low, sizeof low);
      if (use_high) std::memcpy(job.outcodes + 4 * static_cast<size_t>(b + 1), &high, sizeof high);
    }
    Transpose4x2(p0, p1, p2, p3);

    if (lit_textured) {
      // Each vertex's two colours looked up into one word pair beside its texture pair,
      // and the eight words stored at once: no lanes to fill and turn, one store a vertex.
      // (The texture pair as the first pair makes eight-word vertices.)
      static_assert(kFirstAttributeWord + 2 == 8 && sizeof(CGroupTexCoord) == 8);
      const __m256 nx = Join(_mm_load_ps(v0.nx), _mm_load_ps(v1.nx));
      const __m256 ny = Join(_mm_load_ps(v0.ny), _mm_load_ps(v1.ny));
      const __m256 nz = Join(_mm_load_ps(v0.nz), _mm_load_ps(v1.nz));
      alignas(32) int32_t at[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                         ArcSineIndex8(Dot3(nx, ny, nz, light_x, light_y, light_z)));
      const __m256 position[4] = {p0, p1, p2, p3};
      for (int half = 0; half < 2; ++half) {
        if (!(half == 0 ? use_low : use_high)) continue;
        const size_t first = 4 * static_cast<size_t>(b + half);
        for (int k = 0; k < 4; ++k) {
          const int r = table[at[4 * half + k]];
          const __m128i colours =
              _mm_insert_epi32(_mm_cvtsi32_si128(static_cast<int>(diffuse_ramp[r])),
                               static_cast<int>(specular_ramp[r]), 1);
          const __m128 attributes = _mm_loadh_pi(
              _mm_castsi128_ps(colours), reinterpret_cast<const __m64*>(&tex_coords[first + k]));
          const __m256 vertex =
              half == 0
                  ? _mm256_insertf128_ps(position[k], attributes, 1)
                  : _mm256_permute2f128_ps(position[k], _mm256_castps128_ps256(attributes), 0x21);
          _mm256_storeu_ps(reinterpret_cast<float*>(output + (first + k) * 8), vertex);
        }
      }
      continue;
    }

    // Colours and the first pair, each step overriding the one before, as the SSE
    // variants make them.
    __m256i diffuse = _mm256_setzero_si256(), specular = _mm256_setzero_si256();
    __m256 a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    if (lit || light_mapped) {
      const __m256 nx = Join(_mm_load_ps(v0.nx), _mm_load_ps(v1.nx));
      const __m256 ny = Join(_mm_load_ps(v0.ny), _mm_load_ps(v1.ny));
      const __m256 nz = Join(_mm_load_ps(v0.nz), _mm_load_ps(v1.nz));
      const __m256 c = Dot3(nx, ny, nz, light_x, light_y, light_z);
      RampIndices ramp = RampIndices8(table, ArcSineIndex8(c));
      if (lit) {
        diffuse = RampEntries8(s.diffuse_ramp, ramp);
        specular = RampEntries8(s.specular_ramp, ramp);
      }
      if (flat) {
        diffuse = _mm256_set1_epi32(static_cast<int>(s.flat_diffuse));
        specular = _mm256_set1_epi32(static_cast<int>(s.flat_specular));
      }
      if (light_mapped) {
        const __m256 a =
            Dot3(Splat8(s.axis_b.x), Splat8(s.axis_b.y), Splat8(s.axis_b.z), nx, ny, nz);
        const __m256 bb =
            Dot3(Splat8(s.axis_a.x), Splat8(s.axis_a.y), Splat8(s.axis_a.z), nx, ny, nz);
        const __m256 behind = _mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_LT_OQ);
        // Behind the light: mirrored beyond radius 1 by (2 - r) / r.
        const __m256 r = _mm256_sqrt_ps(_mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(bb, bb)), Splat8(kLightMapBias)));
        const __m256 f = _mm256_mul_ps(_mm256_sub_ps(Splat8(2.0f), r), Reciprocal8(r));
        const __m256 far_scale = _mm256_mul_ps(map_scale, f);
        a2 = Select8(behind, _mm256_add_ps(map_offset, _mm256_mul_ps(far_scale, a)),
                     _mm256_add_ps(map_offset, _mm256_mul_ps(map_scale, a)));
        a3 = Select8(behind, _mm256_add_ps(map_offset, _mm256_mul_ps(far_scale, bb)),
                     _mm256_add_ps(map_offset, _mm256_mul_ps(map_scale, bb)));
        // A vertex behind the light takes the ramps' first entry, lit or not.
        const unsigned behind_lanes = Mask8(behind);
        for (int k = 0; k < 8; ++k) {
          if ((behind_lanes >> k) & 1u) ramp.index[k] = 0;
        }
        diffuse = RampEntries8(s.diffuse_ramp, ramp);
        specular = RampEntries8(s.specular_ramp, ramp);
      }
    } else if (flat) {
      diffuse = _mm256_set1_epi32(static_cast<int>(s.flat_diffuse));
      specular = _mm256_set1_epi32(static_cast<int>(s.flat_specular));
    }
    __m256 a0 = _mm256_castsi256_ps(diffuse), a1 = _mm256_castsi256_ps(specular);
    if (light_mapped) Transpose4x2(a0, a1, a2, a3);
    if (textured) {
      // (u, v) pairs of lanes 0-1 and 4-5, then of lanes 2-3 and 6-7.
      const float* t0 = &job.tex_coords[4 * static_cast<size_t>(b)].u;
      const float* t1 = &job.tex_coords[4 * static_cast<size_t>(has_high ? b + 1 : b)].u;
      const __m256 first = Join(_mm_loadu_ps(t0), _mm_loadu_ps(t1));
      const __m256 second = Join(_mm_loadu_ps(t0 + 4), _mm_loadu_ps(t1 + 4));
      a2 = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
      a3 = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
      Transpose4x2(a0, a1, a2, a3);
    }
    const __m256 position[4] = {p0, p1, p2, p3};
    if (textured || light_mapped) {
      const __m256 attributes[4] = {a0, a1, a2, a3};
      // Each vertex's position and first pair side by side in one register, stored at once.
      for (int half = 0; half < 2; ++half) {
        if (!(half == 0 ? use_low : use_high)) continue;
        const size_t first = 4 * static_cast<size_t>(b + half);
        for (int k = 0; k < 4; ++k) {
          float* out = reinterpret_cast<float*>(output + (first + k) * words);
          _mm256_storeu_ps(out, half == 0
                                    ? _mm256_permute2f128_ps(position[k], attributes[k], 0x20)
                                    : _mm256_permute2f128_ps(position[k], attributes[k], 0x31));
          if (texture_after_map) {
            std::memcpy(out + kFirstAttributeWord + 2, &tex_coords[first + k],
                        sizeof(CGroupTexCoord));
          }
        }
      }
      continue;
    }
    if (use_low) {
      __m128 pos[4];
      for (int k = 0; k < 4; ++k) pos[k] = _mm256_castps256_ps128(position[k]);
      StoreBareBlock(job, b, pos, _mm256_castsi256_si128(diffuse),
                     _mm256_castsi256_si128(specular));
    }
    if (use_high) {
      __m128 pos[4];
      for (int k = 0; k < 4; ++k) pos[k] = _mm256_extractf128_ps(position[k], 1);
      StoreBareBlock(job, b + 1, pos, _mm256_extracti128_si256(diffuse, 1),
                     _mm256_extracti128_si256(specular, 1));
    }
  }
  _mm256_zeroupper();
}

// --- Eight triangles classified at once: ClassifyTriangles4 on eight lanes -------------

struct Lanes8 {
  __m256 x[3], y[3];
};

// (x, y) of corners a and b as (xa, ya, xb, yb), whatever the vertices' alignment.
KVX_AVX2_INLINE __m128 CornerPairs(const float* a, const float* b) {
  double bits;
  std::memcpy(&bits, a, sizeof bits);
  return _mm_loadh_pi(_mm_castpd_ps(_mm_set_sd(bits)), reinterpret_cast<const __m64*>(b));
}

// Lanes k and k + 4 share a half-register pair, so that one shuffle splits eight corners
// into their x and their y.
KVX_AVX2_INLINE Lanes8 GatherCorners8(const float* const corners[24]) {
  Lanes8 lanes;
  for (int c = 0; c < 3; ++c) {
    const float* const* t = corners + c;
    const __m256 near = Join(CornerPairs(t[0], t[3]), CornerPairs(t[12], t[15]));
    const __m256 far = Join(CornerPairs(t[6], t[9]), CornerPairs(t[18], t[21]));
    lanes.x[c] = _mm256_shuffle_ps(near, far, _MM_SHUFFLE(2, 0, 2, 0));
    lanes.y[c] = _mm256_shuffle_ps(near, far, _MM_SHUFFLE(3, 1, 3, 1));
  }
  return lanes;
}

// GatherCorners8 of triangles t[0 .. 23] (three indices each, all inside the batch), the
// corners found through their indices without a list of pointers.
KVX_AVX2_INLINE Lanes8 GatherIndexed8(const float* vertices, const uint16_t* t, size_t words) {
  Lanes8 lanes;
  auto at = [&](int i) { return vertices + t[i] * words; };
  for (int c = 0; c < 3; ++c) {
    const __m256 near = Join(CornerPairs(at(c), at(3 + c)), CornerPairs(at(12 + c), at(15 + c)));
    const __m256 far = Join(CornerPairs(at(6 + c), at(9 + c)), CornerPairs(at(18 + c), at(21 + c)));
    lanes.x[c] = _mm256_shuffle_ps(near, far, _MM_SHUFFLE(2, 0, 2, 0));
    lanes.y[c] = _mm256_shuffle_ps(near, far, _MM_SHUFFLE(3, 1, 3, 1));
  }
  return lanes;
}

KVX_AVX2_INLINE __m256i PixelIndex8(__m256 v) {
  const __m256 shifted = _mm256_add_ps(v, Splat8(0.5f));
  const __m256i index = _mm256_cvttps_epi32(_mm256_min_ps(shifted, Splat8(8388608.0f)));
  return _mm256_and_si256(index,
                          _mm256_castps_si256(_mm256_cmp_ps(shifted, Splat8(1.0f), _CMP_GE_OQ)));
}

KVX_AVX2_INLINE __m256 Ordered8(const Lanes8& t) {
  return _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(t.x[0], t.x[1], _CMP_ORD_Q),
                                     _mm256_cmp_ps(t.x[2], t.y[0], _CMP_ORD_Q)),
                       _mm256_cmp_ps(t.y[1], t.y[2], _CMP_ORD_Q));
}

KVX_AVX2_INLINE __m256 Rejected8(const Lanes8& t, __m256i first_row) {
  const __m256 y_bottom = _mm256_max_ps(_mm256_max_ps(t.y[0], t.y[1]), t.y[2]);
  const __m256 row_centre = _mm256_add_ps(_mm256_cvtepi32_ps(first_row), Splat8(0.5f));
  const __m256 no_row = _mm256_cmp_ps(row_centre, y_bottom, _CMP_GT_OQ);
  const __m256i left = PixelIndex8(_mm256_min_ps(_mm256_min_ps(t.x[0], t.x[1]), t.x[2]));
  const __m256i right = PixelIndex8(_mm256_max_ps(_mm256_max_ps(t.x[0], t.x[1]), t.x[2]));
  const __m256 no_column =
      _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(1), _mm256_sub_epi32(right, left)));
  const __m256 area =
      _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(t.y[2], t.y[0]), _mm256_sub_ps(t.x[1], t.x[0])),
                    _mm256_mul_ps(_mm256_sub_ps(t.x[2], t.x[0]), _mm256_sub_ps(t.y[1], t.y[0])));
  const __m256 no_area = _mm256_cmp_ps(area, _mm256_setzero_ps(), _CMP_EQ_OQ);
  return _mm256_or_ps(_mm256_or_ps(no_row, no_column), no_area);
}

// Classify8 of corners already in lanes. Always inlined: a call would keep the lanes in
// memory for it to read back.
KVX_AVX2_INLINE COctCoverage ClassifyLanes8(const Lanes8& t, int width, int height) {
  COctCoverage coverage;
  const __m256 ordered = Ordered8(t);
  const __m256i first_row = PixelIndex8(_mm256_min_ps(_mm256_min_ps(t.y[0], t.y[1]), t.y[2]));
  const __m256 rejected = Rejected8(t, first_row);
  if (Mask8(_mm256_andnot_ps(rejected, ordered)) == 0) {
    coverage.empty = Mask8(_mm256_and_ps(ordered, rejected));
    _mm256_zeroupper();
    return coverage;
  }
  const __m256 one = Splat8(1.0f);
  const __m256 two = Splat8(2.0f);
  const __m256 b3 = _mm256_cmp_ps(t.y[2], t.y[1], _CMP_LT_OQ);
  const __m256 b2 = _mm256_cmp_ps(t.y[1], t.y[0], _CMP_LT_OQ);
  const __m256 b1 = _mm256_cmp_ps(t.y[0], t.y[2], _CMP_LT_OQ);
  const __m256 top1 = _mm256_andnot_ps(b3, b2), top2 = _mm256_andnot_ps(b1, b3);
  const __m256 bottom1 = _mm256_andnot_ps(b2, b3), bottom2 = _mm256_andnot_ps(b3, b1);
  const __m256 middle1 = _mm256_or_ps(_mm256_andnot_ps(_mm256_or_ps(b2, b3), b1),
                                      _mm256_andnot_ps(b1, _mm256_and_ps(b2, b3)));
  const __m256 middle2 = _mm256_or_ps(_mm256_andnot_ps(_mm256_or_ps(b1, b3), b2),
                                      _mm256_andnot_ps(b2, _mm256_and_ps(b1, b3)));
  const __m256 parity = _mm256_andnot_ps(_mm256_and_ps(_mm256_and_ps(b1, b2), b3),
                                         _mm256_xor_ps(_mm256_xor_ps(b1, b2), b3));
  const __m256 x_top = Select8(top2, t.x[2], Select8(top1, t.x[1], t.x[0]));
  const __m256 x_middle = Select8(middle2, t.x[2], Select8(middle1, t.x[1], t.x[0]));
  const __m256 x_bottom = Select8(bottom2, t.x[2], Select8(bottom1, t.x[1], t.x[0]));
  const __m256 y_top = _mm256_min_ps(_mm256_min_ps(t.y[0], t.y[1]), t.y[2]);
  const __m256 y_bottom = _mm256_max_ps(_mm256_max_ps(t.y[0], t.y[1]), t.y[2]);
  const __m256 y_middle = _mm256_max_ps(_mm256_min_ps(t.y[0], t.y[1]),
                                        _mm256_min_ps(_mm256_max_ps(t.y[0], t.y[1]), t.y[2]));

  const __m256 yc = _mm256_add_ps(_mm256_cvtepi32_ps(first_row), Splat8(0.5f));
  const __m256 upper_count = _mm256_add_ps(_mm256_sub_ps(y_middle, yc), one);
  const __m256 upper_one = _mm256_and_ps(_mm256_cmp_ps(upper_count, one, _CMP_GE_OQ),
                                         _mm256_cmp_ps(upper_count, two, _CMP_LT_OQ));
  const __m256 upper_none = _mm256_cmp_ps(upper_count, one, _CMP_NGE_UQ);
  const __m256 no_lower = _mm256_cmp_ps(_mm256_add_ps(yc, one), y_bottom, _CMP_NLE_UQ);
  const __m256 lower_one =
      _mm256_cmp_ps(_mm256_add_ps(_mm256_sub_ps(y_bottom, yc), one), two, _CMP_LT_OQ);
  const __m256 one_row =
      _mm256_or_ps(_mm256_and_ps(upper_one, no_lower), _mm256_and_ps(upper_none, lower_one));
  const __m256 past_bottom =
      _mm256_castsi256_ps(_mm256_cmpgt_epi32(first_row, _mm256_set1_epi32(height - 1)));
  if (Mask8(_mm256_andnot_ps(rejected, _mm256_and_ps(ordered, one_row))) == 0) {
    coverage.empty = Mask8(_mm256_and_ps(ordered, _mm256_or_ps(rejected, past_bottom)));
    _mm256_zeroupper();
    return coverage;
  }

  // The long edge and the short edge of the row's part at the row centre, as MakeEdge
  // builds them.
  __m256 edge_x[2];
  const __m256 from_x[2] = {x_top, Select8(upper_one, x_top, x_middle)};
  const __m256 from_y[2] = {y_top, Select8(upper_one, y_top, y_middle)};
  const __m256 to_x[2] = {x_bottom, Select8(upper_one, x_middle, x_bottom)};
  const __m256 to_y[2] = {y_bottom, Select8(upper_one, y_middle, y_bottom)};
  for (int e = 0; e < 2; ++e) {
    const __m256 dy = _mm256_sub_ps(to_y[e], from_y[e]);
    const __m256 slope = _mm256_and_ps(_mm256_cmp_ps(dy, _mm256_setzero_ps(), _CMP_NEQ_UQ),
                                       _mm256_div_ps(_mm256_sub_ps(to_x[e], from_x[e]), dy));
    const __m256 intercept = _mm256_sub_ps(from_x[e], _mm256_mul_ps(slope, from_y[e]));
    edge_x[e] = _mm256_add_ps(_mm256_mul_ps(slope, yc), intercept);
  }
  const __m256i columns = _mm256_set1_epi32(width);
  const __m256i l = _mm256_min_epi32(PixelIndex8(Select8(parity, edge_x[0], edge_x[1])), columns);
  const __m256i r = _mm256_min_epi32(PixelIndex8(Select8(parity, edge_x[1], edge_x[0])), columns);
  const __m256i n = _mm256_sub_epi32(r, l);
  const __m256 no_span = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(1), n));
  const __m256 one_pixel = _mm256_castsi256_ps(_mm256_cmpeq_epi32(n, _mm256_set1_epi32(1)));
  const __m256 empty =
      _mm256_or_ps(rejected, _mm256_or_ps(past_bottom, _mm256_and_ps(one_row, no_span)));
  const __m256 single =
      _mm256_andnot_ps(_mm256_or_ps(rejected, past_bottom), _mm256_and_ps(one_row, one_pixel));
  coverage.empty = Mask8(_mm256_and_ps(ordered, empty));
  coverage.single = Mask8(_mm256_and_ps(ordered, single));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(coverage.column), l);
  _mm256_zeroupper();
  return coverage;
}

KVX_AVX2 COctCoverage Classify8(const float* const corners[24], int width, int height) {
  return ClassifyLanes8(GatherCorners8(corners), width, height);
}

// Each byte's set bits as a list of lane numbers, in order, a byte each.
constexpr auto kLaneLists = [] {
  std::array<std::array<uint8_t, 8>, 256> lists{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    int at = 0;
    for (uint8_t k = 0; k < 8; ++k) {
      if ((mask >> k) & 1u) lists[mask][at++] = k;
    }
  }
  return lists;
}();

// The triangles Classify8 does not find empty by their bounds and area alone (the same
// operations), listed without a branch per triangle.
KVX_AVX2_INLINE unsigned KeptMask8(const Lanes8& t) {
  const __m256i first_row = PixelIndex8(_mm256_min_ps(_mm256_min_ps(t.y[0], t.y[1]), t.y[2]));
  return ~Mask8(_mm256_and_ps(Ordered8(t), Rejected8(t, first_row))) & 0xFFu;
}

// Lane i holds the lane number of the i-th set bit of mask (0 past the last).
KVX_AVX2_INLINE __m256i LaneList8(unsigned mask) {
  return _mm256_cvtepu8_epi32(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLaneLists[mask].data())));
}

KVX_AVX2 int Keep8(const float* const corners[24], int first, int* kept) {
  const unsigned mask = KeptMask8(GatherCorners8(corners));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept),
                      _mm256_add_epi32(LaneList8(mask), _mm256_set1_epi32(first)));
  _mm256_zeroupper();
  return std::popcount(mask);
}

// The kept lanes listed in order with one permutation a coordinate, and stored at `at`.
KVX_AVX2_INLINE int StoreKept(const Lanes8& t, int first, const CKeptCorners& kept, int at) {
  const unsigned mask = KeptMask8(t);
  const __m256i order = LaneList8(mask);
  for (int c = 0; c < 3; ++c) {
    _mm256_storeu_ps(kept.x[c] + at, _mm256_permutevar8x32_ps(t.x[c], order));
    _mm256_storeu_ps(kept.y[c] + at, _mm256_permutevar8x32_ps(t.y[c], order));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept.triangle + at),
                      _mm256_add_epi32(order, _mm256_set1_epi32(first)));
  return std::popcount(mask);
}

KVX_AVX2 int KeepCorners(const float* const corners[24], int first, const CKeptCorners& kept,
                         int at) {
  const int count = StoreKept(GatherCorners8(corners), first, kept, at);
  _mm256_zeroupper();
  return count;
}

KVX_AVX2 int KeepIndexed(const float* vertices, const uint16_t* indices, int words, int first,
                         int triangle_count, const CKeptCorners& kept, int at) {
  int count = 0;
  for (; first + 8 <= triangle_count; first += 8) {
    count += StoreKept(GatherIndexed8(vertices, indices + 3 * static_cast<size_t>(first),
                                      static_cast<size_t>(words)),
                       first, kept, at + count);
  }
  _mm256_zeroupper();
  return count;
}

KVX_AVX2 bool Inside(const uint16_t* indices, size_t count, int vertex_count) {
  if (vertex_count <= 0) return false;
  if (vertex_count > 0xFFFF) return true;
  const __m256i last = _mm256_set1_epi16(static_cast<int16_t>(vertex_count - 1));
  __m256i top = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    top = _mm256_max_epu16(top, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i)));
  }
  const bool inside =
      _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(top, last), last)) == -1;
  _mm256_zeroupper();
  uint16_t rest = 0;
  for (; i < count; ++i) rest = std::max(rest, indices[i]);
  return inside && rest < vertex_count;
}

// The places past `count` hold a point, which has no area and is found empty.
KVX_AVX2 COctCoverage ClassifyKept(const CKeptCorners& kept, int at, int count, int width,
                                   int height) {
  const __m256 listed = _mm256_castsi256_ps(
      _mm256_cmpgt_epi32(_mm256_set1_epi32(count - at), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  Lanes8 t;
  for (int c = 0; c < 3; ++c) {
    t.x[c] = _mm256_and_ps(_mm256_loadu_ps(kept.x[c] + at), listed);
    t.y[c] = _mm256_and_ps(_mm256_loadu_ps(kept.y[c] + at), listed);
  }
  return ClassifyLanes8(t, width, height);
}

KVX_AVX2 bool Gather8Whole(const float* vertices, const uint16_t* t, int words, int vertex_count,
                           const float* corners[24]) {
  // Index i is inside when max(i, last) is last, unsigned: 24 indices, 16 then 8.
  const uint16_t last_index = static_cast<uint16_t>(std::min(vertex_count, 65536) - 1);
  const __m256i last = _mm256_set1_epi16(static_cast<int16_t>(last_index));
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16));
  const __m128i last4 = _mm256_castsi256_si128(last);
  const unsigned head_inside = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(head, last), last)));
  const unsigned tail_inside =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_max_epu16(tail, last4), last4)));
  if (head_inside != 0xFFFFFFFFu || tail_inside != 0xFFFFu) return false;
  // Four pointers at a time: base + index x words x 4 bytes.
  const __m256i base =
      _mm256_set1_epi64x(static_cast<int64_t>(reinterpret_cast<uintptr_t>(vertices)));
  const __m256i stride = _mm256_set1_epi64x(4 * static_cast<int64_t>(words));
  for (int g = 0; g < 6; ++g) {
    const __m256i index =
        _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + 4 * g)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(corners + 4 * g),
                        _mm256_add_epi64(base, _mm256_mul_epu32(index, stride)));
  }
  _mm256_zeroupper();
  return true;
}

}  // namespace

bool GatherEightWhole(const float* vertices, const uint16_t* indices, int words, int vertex_count,
                      int triangle_count, int first, const float* corners[24]) {
  if (first + 8 > triangle_count || vertex_count <= 0 || words <= 0) return false;
  return Gather8Whole(vertices, indices + 3 * static_cast<size_t>(first), words, vertex_count,
                      corners);
}

COctCoverage ClassifyTriangles8(const float* const corners[24], int width, int height) {
  return Classify8(corners, width, height);
}

int KeepTriangles8(const float* const corners[24], int first, int kept[8]) {
  return Keep8(corners, first, kept);
}

int KeepCorners8(const float* const corners[24], int first, const CKeptCorners& kept, int at) {
  return KeepCorners(corners, first, kept, at);
}

int KeepIndexedWhole8(const float* vertices, const uint16_t* indices, int words, int first,
                      int triangle_count, const CKeptCorners& kept, int at) {
  return KeepIndexed(vertices, indices, words, first, triangle_count, kept, at);
}

bool IndicesInside(const uint16_t* indices, size_t count, int vertex_count) {
  return Inside(indices, count, vertex_count);
}

COctCoverage ClassifyKept8(const CKeptCorners& kept, int at, int count, int width, int height) {
  return ClassifyKept(kept, at, count, width, height);
}

CRasterizerAvx2::CRasterizerAvx2() : CRasterizerSse2(kRasterizerAvx2) {}

bool CRasterizerAvx2::CullGroup(CPackedGroup& packed, float ex, float ey, float ez) {
  CullBlocksSse2(packed, ex, ey, ez, CullWholeBlocks8);
  return false;
}

int CRasterizerAvx2::TransformVertices(size_t index, CPrimitiveGroup& group, const CMatrix4x4& m) {
  const CPackedGroup& packed = *packed_[index];
  const int words = words_per_vertex_;
  const VertexShading s = MakeShading(group, words, IsDot3Lit(group), light_, light_map_a_,
                                      light_map_b_, eye_position_, reflection_x_, reflection_y_);
  // The common vertices: position and colours, then the texture pair, the light map's
  // pair, the two in that order, or nothing.
  constexpr int kPair = kFirstAttributeWord, kSecondPair = kFirstAttributeWord + 2;
  const bool has_tex_coords = packed.tex_coords != nullptr;
  const bool light_mapped = s.light_map && s.light_map_word == kPair;
  const bool texture_after_map =
      light_mapped && s.texture_word == kSecondPair && has_tex_coords && words == kSecondPair + 2;
  const bool textured =
      !s.light_map && s.texture_word == kPair && has_tex_coords && words == kSecondPair;
  const bool bare = !s.light_map && words == kPair && s.texture_word < 0;
  const bool map_only = light_mapped && words == kSecondPair && s.texture_word < 0;
  if (s.reflection_word >= 0 || !(textured || bare || map_only || texture_after_map)) {
    return CRasterizerSse::TransformVertices(index, group, m);
  }
  const int slots = 4 * packed.vertex_block_count;
  const bool into_buffer = no_clip_ && IntoVertexBuffer(group);
  if (!no_clip_) outcodes_.assign(static_cast<size_t>(slots), 0);
  if (AcquireVertexOutput(slots, into_buffer) == nullptr) return -1;
  VertexJob job;
  job.blocks = packed.vertex_blocks.get();
  job.visible = packed.visible_blocks.data();
  job.tex_coords = packed.tex_coords.get();
  job.block_count = packed.vertex_block_count;
  job.words = words;
  job.no_clip = no_clip_;
  job.textured = textured;
  job.light_mapped = light_mapped;
  job.texture_after_map = texture_after_map;
  job.matrix = m.m;
  job.projection = &device_->GetProjectionParams();
  job.near_limit = device_->GetNearLimit();
  job.shading = &s;
  job.output = vertex_output_;
  job.outcodes = no_clip_ ? nullptr : outcodes_.data();
  TransformVertices8(job);
  if (into_buffer) scratch_vertices_->Unlock();
  return 0;
}

}  // namespace plenar

#endif  // __SSE2__
