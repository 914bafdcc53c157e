#include "player/render/x86/rasterizer_sse.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "player/device/polygon_clipper.h"
#include "player/device/prefetch.h"
#include "player/device/render_device.h"
#include "player/device/render_system.h"
#include "player/render/vertex_shading.h"
#include "player/render/x86/rasterizer_avx2.h"

namespace plenar {

namespace {

inline __m128 Splat4(float value) { return _mm_set1_ps(value); }

// (a0 b0 + a1 b1) + a2 b2, in the plain variant's order.
inline __m128 Dot3(__m128 a0, __m128 a1, __m128 a2, __m128 b0, __m128 b1, __m128 b2) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, b0), _mm_mul_ps(a1, b1)), _mm_mul_ps(a2, b2));
}
inline __m128 Dot3(const CVector3& a, __m128 b0, __m128 b1, __m128 b2) {
  return Dot3(Splat4(a.x), Splat4(a.y), Splat4(a.z), b0, b1, b2);
}

// The processor's reciprocal estimate r0 refined by one Newton step: (r0 + r0) - x r0².
inline __m128 Reciprocal4(__m128 x) {
  const __m128 r0 = _mm_rcp_ps(x);
  return _mm_sub_ps(_mm_add_ps(r0, r0), _mm_mul_ps(x, _mm_mul_ps(r0, r0)));
}

// The arc-sine table entry of cos c: max(c, 0) x 16383 rounded to nearest. A cosine a
// hair above 1 would round one past the table, so the index is held to 16383 first.
inline __m128i ArcSineIndex4(__m128 c) {
  const __m128 scaled = _mm_mul_ps(_mm_max_ps(c, _mm_setzero_ps()), Splat4(kArcSineScale));
  return _mm_cvtps_epi32(_mm_min_ps(scaled, Splat4(kArcSineScale)));
}

// Sign extension as MMX does it: each 16-bit value in the high half, shifted back down.
struct WidenBySignShift {
  __m128i operator()(__m128i x) const { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); }
};
// The SSE2 form: each value unpacked beside its sign mask.
struct WidenByUnpack {
  __m128i operator()(__m128i x) const {
    return _mm_unpacklo_epi16(x, _mm_cmplt_epi16(x, _mm_setzero_si128()));
  }
};

// The four dot products of a face block's 16-bit normals, taken as floats, with the eye.
template <typename Widen>
inline __m128 DotPackedNormals4(const CFaceBlock& block, __m128 ex, __m128 ey, __m128 ez,
                                Widen widen) {
  auto load = [&](const int16_t* n) {
    return _mm_cvtepi32_ps(widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n))));
  };
  return Dot3(load(block.nx), load(block.ny), load(block.nz), ex, ey, ez);
}

// CPolygonClipper::ComputeOutcode of four camera-space points, one byte a lane in the
// low four bytes: the side planes by magnitude (bit patterns without the sign, as
// integers), then the near plane, else the far plane, each replacing "inside".
inline int32_t Outcodes4(__m128 x, __m128 y, __m128 z, __m128 near_limit) {
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i mz = _mm_and_si128(_mm_castps_si128(z), magnitude);
  auto side = [&](__m128 v, int negative, int positive) {
    const __m128i out = _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(v), magnitude), mz);
    const __m128i below = _mm_castps_si128(_mm_cmplt_ps(v, _mm_setzero_ps()));
    const __m128i code = _mm_or_si128(_mm_and_si128(below, _mm_set1_epi32(negative)),
                                      _mm_andnot_si128(below, _mm_set1_epi32(positive)));
    return _mm_and_si128(out, code);
  };
  __m128i code = _mm_or_si128(side(x, kOutLeft, kOutRight), side(y, kOutBelow, kOutAbove));
  code = _mm_or_si128(code, _mm_and_si128(_mm_cmpeq_epi32(code, _mm_setzero_si128()),
                                          _mm_set1_epi32(kOutInside)));
  const __m128i near = _mm_castps_si128(_mm_cmpgt_ps(z, near_limit));
  const __m128i far =
      _mm_andnot_si128(near, _mm_castps_si128(_mm_cmplt_ps(z, _mm_set1_ps(-1.0f))));
  const __m128i plane = _mm_or_si128(_mm_and_si128(near, _mm_set1_epi32(kOutNear)),
                                     _mm_and_si128(far, _mm_set1_epi32(kOutFar)));
  const __m128i beyond = _mm_or_si128(near, far);
  code = _mm_or_si128(_mm_andnot_si128(_mm_and_si128(beyond, _mm_set1_epi32(kOutInside)), code),
                      plane);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(code, code), _mm_setzero_si128());
  return _mm_cvtsi128_si32(bytes);
}

// The ramp entries at four indices, one lane each.
inline __m128i Gather4(const uint32_t* ramp, int i0, int i1, int i2, int i3) {
  return _mm_set_epi32(static_cast<int>(ramp[i3]), static_cast<int>(ramp[i2]),
                       static_cast<int>(ramp[i1]), static_cast<int>(ramp[i0]));
}

struct alignas(16) Lanes {
  float f[4];
};
struct alignas(16) IntLanes {
  int32_t i[4];
};

}  // namespace

int16_t PackNormal(float n) {
  const float v = n * kPackedNormalScale;
  if (!std::isfinite(v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<int16_t>(v);
}

void* AlignedAlloc32(size_t n) { return std::aligned_alloc(32, (n + 31) & ~size_t{31}); }

namespace {

// Block arrays in use, by a hash of their bytes; an entry lives as long as some packed
// group holds its array. Groups are packed on the render threads of any number of views.
struct SharedArray {
  std::weak_ptr<const void> array;
  size_t bytes;
};
struct SharedArrays {
  std::mutex lock;
  std::unordered_multimap<uint64_t, SharedArray> arrays;
  size_t sweep_at = 64;
};
SharedArrays& Shared() {
  static auto* shared = new SharedArrays;  // outlives every mesh, whatever the exit order
  return *shared;
}

// Eight bytes a step: every block kind is a whole number of 8-byte words long.
uint64_t HashWords(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 1099511628211ull;
    hash ^= hash >> 29;
  }
  return hash;
}

// The array in use with the same bytes when there is one, else `made`, now findable.
// Vertex and face blocks differ in size, so arrays of the same length are of one kind
// only when their block counts say so; the byte length is compared with the kind's.
template <typename Block>
std::shared_ptr<const Block[]> Share(std::shared_ptr<const Block[]> made, int count) {
  const size_t bytes = sizeof(Block) * static_cast<size_t>(count);
  static_assert(sizeof(Block) % 8 == 0);
  const uint64_t hash = HashWords(made.get(), bytes) ^ sizeof(Block);
  SharedArrays& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.lock);
  auto [first, last] = shared.arrays.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (it->second.bytes != bytes) continue;
    std::shared_ptr<const void> held = it->second.array.lock();
    if (held && std::memcmp(held.get(), made.get(), bytes) == 0) {
      return std::shared_ptr<const Block[]>(held, static_cast<const Block*>(held.get()));
    }
  }
  if (shared.arrays.size() >= shared.sweep_at) {
    std::erase_if(shared.arrays, [](const auto& entry) { return entry.second.array.expired(); });
    shared.sweep_at = std::max<size_t>(64, 2 * shared.arrays.size());
  }
  shared.arrays.emplace(hash, SharedArray{std::shared_ptr<const void>(made, made.get()), bytes});
  return made;
}

}  // namespace

size_t SharedPackedBlockCount() {
  SharedArrays& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.lock);
  size_t live = 0;
  for (const auto& entry : shared.arrays) live += !entry.second.array.expired();
  return live;
}

bool PackGroup(CPrimitiveGroup& group, CPackedGroup* packed) {
  const int vertices = group.VertexCount(), faces = group.FaceCount();
  packed->group = &group;
  packed->vertex_block_count = (vertices + 3) / 4;
  packed->face_block_count = (faces + 3) / 4;
  packed->vertex_blocks.reset();
  packed->face_blocks.reset();
  packed->tex_coords.reset();
  packed->face_bits.reset();
  std::unique_ptr<CVertexBlock[], FreeDeleter> vertex_blocks(static_cast<CVertexBlock*>(
      AlignedAlloc32(sizeof(CVertexBlock) * std::max(1, packed->vertex_block_count))));
  std::unique_ptr<CFaceBlock[], FreeDeleter> face_blocks(static_cast<CFaceBlock*>(
      AlignedAlloc32(sizeof(CFaceBlock) * std::max(1, packed->face_block_count))));
  if (!vertex_blocks || !face_blocks) {
    packed->vertex_block_count = packed->face_block_count = 0;
    return false;
  }
  for (int i = 0; i < 4 * packed->vertex_block_count; ++i) {
    const CGroupVertex& v = group.vertices[std::min(i, vertices - 1)];
    CVertexBlock& block = vertex_blocks[i / 4];
    const int k = i % 4;
    block.x[k] = v.x, block.y[k] = v.y, block.z[k] = v.z;
    block.nx[k] = v.nx, block.ny[k] = v.ny, block.nz[k] = v.nz;
  }
  for (int i = 0; i < 4 * packed->face_block_count; ++i) {
    const CGroupFace& f = group.faces[std::min(i, faces - 1)];
    CFaceBlock& block = face_blocks[i / 4];
    const int k = i % 4;
    block.d[k] = f.d * kPackedNormalScale - kPackedPlaneSlack;
    block.nx[k] = PackNormal(f.nx), block.ny[k] = PackNormal(f.ny), block.nz[k] = PackNormal(f.nz);
    for (int c = 0; c < 3; ++c) block.vertices[k][c] = f.vertices[c];
  }
  std::unique_ptr<CGroupTexCoord[], FreeDeleter> tex_coords;
  if (group.HasTexCoords()) {
    const int slots = 4 * packed->vertex_block_count;
    tex_coords.reset(static_cast<CGroupTexCoord*>(
        AlignedAlloc32(sizeof(CGroupTexCoord) * static_cast<size_t>(std::max(1, slots)))));
    if (!tex_coords) {
      packed->vertex_block_count = packed->face_block_count = 0;
      return false;
    }
    const int last = static_cast<int>(group.tex_coords.size()) - 1;
    for (int i = 0; i < slots; ++i) tex_coords[i] = group.tex_coords[std::min(i, last)];
  }
  // Bits only where every face's blocks fit one word.
  std::unique_ptr<CFaceBlockBits[], FreeDeleter> face_bits;
  if (packed->vertex_block_count <= kMaxBitVertexBlocks && faces > 0) {
    face_bits.reset(static_cast<CFaceBlockBits*>(
        AlignedAlloc32(sizeof(CFaceBlockBits) * static_cast<size_t>(packed->face_block_count))));
    for (int i = 0; face_bits && i < 4 * packed->face_block_count; ++i) {
      const CGroupFace& f = group.faces[std::min(i, faces - 1)];
      uint64_t bits = 0;
      for (int c = 0; c < 3; ++c) {
        const int block = f.vertices[c] / 4;
        if (block >= packed->vertex_block_count) {
          face_bits.reset();
          break;
        }
        bits |= uint64_t{1} << block;
      }
      if (face_bits) face_bits[i / 4].lane[i % 4] = bits;
    }
  }
  try {
    if (face_bits) {
      packed->face_bits = Share(std::shared_ptr<const CFaceBlockBits[]>(std::move(face_bits)),
                                packed->face_block_count);
    }
    if (tex_coords) {
      packed->tex_coords = Share(std::shared_ptr<const CGroupTexCoord[]>(std::move(tex_coords)),
                                 4 * packed->vertex_block_count);
    }
    packed->vertex_blocks = Share(std::shared_ptr<const CVertexBlock[]>(std::move(vertex_blocks)),
                                  packed->vertex_block_count);
    packed->face_blocks = Share(std::shared_ptr<const CFaceBlock[]>(std::move(face_blocks)),
                                packed->face_block_count);
  } catch (const std::bad_alloc&) {
    packed->vertex_blocks.reset();
    packed->face_blocks.reset();
    packed->tex_coords.reset();
    packed->face_bits.reset();
    packed->vertex_block_count = packed->face_block_count = 0;
    return false;
  }
  return true;
}

CRasterizerSse::CRasterizerSse() : CRasterizerSse(kRasterizerSse) {}
CRasterizerSse::CRasterizerSse(int variant_id) : CRasterizerPlain(variant_id) {}

bool CRasterizerSse::Prefetch(int level) const {
  if (!CRasterizerPlain::Prefetch(level)) return false;
  if (level == 1) {
    PrefetchLines(reinterpret_cast<const char*>(this) + sizeof(CRasterizerPlain),
                  sizeof(CRasterizerSse) - sizeof(CRasterizerPlain));
    PrefetchLines(packed_.data(), packed_.size() * sizeof(packed_[0]));
  } else if (level == 2) {
    for (const auto& packed : packed_) PrefetchLines(packed.get(), sizeof(CPackedGroup));
  }
  return true;
}

CRasterizerSse2::CRasterizerSse2() : CRasterizerSse2(kRasterizerSse2) {}
CRasterizerSse2::CRasterizerSse2(int variant_id) : CRasterizerSse(variant_id) {}

void CRasterizerSse::RebuildPackedGroups() {
  packed_.clear();
  BuildGroups();
  for (const auto& group : groups_) {
    auto packed = std::make_unique<CPackedGroup>();
    PackGroup(*group, packed.get());
    packed_.push_back(std::move(packed));
  }
}

template <typename Widen>
void CRasterizerSse::CullBlocks(CPackedGroup& packed, float ex, float ey, float ez, Widen widen,
                                WholeBlockCuller cull_whole) {
  const __m128 vx = Splat4(ex), vy = Splat4(ey), vz = Splat4(ez);
  EmitBlocks(
      packed,
      [&](const CFaceBlock& block, int) {
        const __m128 dot = DotPackedNormals4(block, vx, vy, vz, widen);
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(dot, _mm_load_ps(block.d))));
      },
      ex, ey, ez, cull_whole);
}

void CRasterizerSse::CullBlocksSse2(CPackedGroup& packed, float ex, float ey, float ez,
                                    WholeBlockCuller cull_whole) {
  CullBlocks(packed, ex, ey, ez, WidenByUnpack(), cull_whole);
}

template <typename BlockMask>
void CRasterizerSse::EmitBlocks(CPackedGroup& packed, BlockMask block_mask, float ex, float ey,
                                float ez, WholeBlockCuller cull_whole) {
  CPrimitiveGroup& group = *packed.group;
  packed.visible_blocks.assign((static_cast<size_t>(packed.vertex_block_count) >> 5) + 1, 0);
  uint16_t* indices = BeginFaceTest(group);
  if (indices == nullptr) return;
  const int faces = group.FaceCount();
  // Every face is written at the next free place and kept by counting it, so that a
  // visibility that changes from face to face costs no mispredicted branch. The place is
  // never past the face's own index, which each list has room for. A group drawn as one
  // batch reads its faces from the index buffer alone.
  uint16_t* visible = UsesScreenBatch(group) ? nullptr : group.visible_indices.data();
  int32_t* face_list = group.face_indices.empty() ? nullptr : group.face_indices.data();
  int count = visible_faces_;
  // Locals throughout: the index stores may alias anything, and would make every field
  // read again after each of them.
  const CFaceBlock* const blocks = packed.face_blocks.get();
  const CFaceBlockBits* const bits = packed.face_bits.get();
  const int block_count = packed.face_block_count;
  // The vertex blocks in use, when the face bits give them: each taken face's word.
  uint64_t used = 0;
  auto use = [&](int b, int k, unsigned taken) {
    if (bits != nullptr) used |= bits[b].lane[k] & (0 - static_cast<uint64_t>(taken & 1u));
  };
  int b = 0;
  if (visible == nullptr && face_list == nullptr) {
    // A batch group's faces only go to the index buffer: each face's three indices are
    // moved as one 8-byte word, whose top two bytes the next face overwrites. That is
    // safe while the word ends before the list does, so these blocks stop before the
    // group's last face.
    static_assert(offsetof(CFaceBlock, vertices) % 8 == 0 && sizeof(CFaceBlock::vertices) == 24);
    auto put = [&](uint64_t face, unsigned taken) {
      std::memcpy(indices + 3 * static_cast<size_t>(count), &face, sizeof face);
      count += static_cast<int>(taken & 1u);
    };
    const int whole = std::max(0, (faces - 1) / 4);
    if (cull_whole != nullptr) {
      count = cull_whole(blocks, bits, whole, ex, ey, ez, indices, count, &used);
      b = whole;
    }
    for (; b < whole; ++b) {
      const CFaceBlock& block = blocks[b];
      const unsigned mask = block_mask(block, b);
      uint64_t w0, w1, w2;
      std::memcpy(&w0, &block.vertices[0][0], 8);
      std::memcpy(&w1, &block.vertices[1][1], 8);
      std::memcpy(&w2, &block.vertices[2][2], 8);
      put(w0, mask);
      put(w0 >> 48 | w1 << 16, mask >> 1);
      put(w1 >> 32 | w2 << 32, mask >> 2);
      put(w2 >> 16, mask >> 3);
      for (int k = 0; k < 4; ++k) use(b, k, mask >> k);
    }
  }
  for (; b < block_count; ++b) {
    const CFaceBlock& block = blocks[b];
    const unsigned mask = block_mask(block, b);
    // Lanes past the last face repeat it; taking them would draw that face again.
    const int lanes = std::min(4, faces - 4 * b);
    for (int k = 0; k < lanes; ++k) {
      const size_t at = 3 * static_cast<size_t>(count);
      std::memcpy(indices + at, block.vertices[k], sizeof block.vertices[k]);
      if (visible) std::memcpy(visible + at, block.vertices[k], sizeof block.vertices[k]);
      if (face_list) face_list[count] = 4 * b + k;
      count += static_cast<int>((mask >> k) & 1u);
      use(b, k, mask >> k);
    }
  }
  visible_faces_ = count;
  uint32_t* const visible_bits = packed.visible_blocks.data();
  const int vertex_blocks = packed.vertex_block_count;
  if (bits != nullptr) {
    static_assert(kMaxBitVertexBlocks <= 64);
    visible_bits[0] = static_cast<uint32_t>(used);
    if (vertex_blocks > 32) visible_bits[1] = static_cast<uint32_t>(used >> 32);
    EndFaceTest();
    return;
  }
  // A block is transformed whole when any of its four vertices is used.
  block_marks_.assign(static_cast<size_t>(vertex_blocks), 0);
  uint8_t* const marks = block_marks_.data();
  const size_t used_indices = 3 * static_cast<size_t>(count);
  size_t i = 0;
  for (; i + 4 <= used_indices; i += 4) {
    uint64_t four;
    std::memcpy(&four, indices + i, sizeof four);
    marks[(four >> 2) & 0x3FFF] = 1;
    marks[(four >> 18) & 0x3FFF] = 1;
    marks[(four >> 34) & 0x3FFF] = 1;
    marks[four >> 50] = 1;
  }
  for (; i < used_indices; ++i) marks[indices[i] >> 2] = 1;
  EndFaceTest();
  for (int first = 0; first < vertex_blocks; first += 32) {
    uint32_t word = 0;
    const int last = std::min(32, vertex_blocks - first);
    for (int k = 0; k < last; ++k) word |= static_cast<uint32_t>(marks[first + k]) << k;
    visible_bits[first >> 5] = word;
  }
}

bool CRasterizerSse::CullGroup(CPackedGroup& packed, float ex, float ey, float ez) {
  CullBlocks(packed, ex, ey, ez, WidenBySignShift());
  return false;
}

bool CRasterizerSse2::CullGroup(CPackedGroup& packed, float ex, float ey, float ez) {
  CullBlocks(packed, ex, ey, ez, WidenByUnpack());
  return false;
}

void CRasterizerSse::TestFaces(size_t index, CPrimitiveGroup& group) {
  if (index >= packed_.size() || packed_[index]->group != &group ||
      packed_[index]->face_block_count == 0) {
    visible_faces_ = 0;  // not packed (no memory): nothing of the group is drawn
    return;
  }
  CullGroup(*packed_[index], eye_position_.x, eye_position_.y, eye_position_.z);
}

int CRasterizerSse::TransformVertices(size_t index, CPrimitiveGroup& group, const CMatrix4x4& m) {
  const CPackedGroup& packed = *packed_[index];
  const int count = group.VertexCount();
  const int slots = 4 * packed.vertex_block_count;
  const int words = words_per_vertex_;
  const bool into_buffer = no_clip_ && IntoVertexBuffer(group);
  if (!no_clip_) outcodes_.assign(static_cast<size_t>(slots), 0);
  if (AcquireVertexOutput(slots, into_buffer) == nullptr) return -1;

  const VertexShading s = MakeShading(group, words, IsDot3Lit(group), light_, light_map_a_,
                                      light_map_b_, eye_position_, reflection_x_, reflection_y_);
  const CProjectionParams& p = device_->GetProjectionParams();
  const float near_limit = device_->GetNearLimit();
  const float* e = m.m;
  const __m128 sign = Splat4(-0.0f);
  // The pair after the colours comes from the light map or, without one, the texture.
  const bool first_pair_is_map = s.light_map && s.light_map_word == kFirstAttributeWord;
  const bool first_pair_wide =
      words >= kFirstAttributeWord + 2 &&
      (first_pair_is_map || (s.texture_word == kFirstAttributeWord && packed.tex_coords));
  // Vertices whose words past the colours are the first pair at most (or none):
  // each lane is written whole, without asking about every kind of word.
  const bool plain_layout =
      !s.light_map && s.reflection_word < 0 &&
      (first_pair_wide ? words == kFirstAttributeWord + 2
                       : words == kFirstAttributeWord && s.texture_word < 0);
  const __m128 light_x = Splat4(s.light.x), light_y = Splat4(s.light.y);
  const __m128 light_z = Splat4(s.light.z);
  const auto& table = ArcSineTable();
  // Spread once here: read through pointers inside the loop, they would be fetched again
  // after every store of a vertex.
  __m128 matrix[12];
  for (int i = 0; i < 12; ++i) matrix[i] = Splat4(e[i]);
  const __m128 x_scale = Splat4(p.x_scale), x_offset = Splat4(p.x_offset);
  const __m128 y_scale = Splat4(p.y_scale), y_offset = Splat4(p.y_offset);
  const __m128 z_scale = Splat4(p.z_scale), z_offset = Splat4(p.z_offset);
  const __m128 near_limit4 = Splat4(near_limit);
  // Members and packed arrays in locals too, for the same reason.
  const bool no_clip = no_clip_;
  const int block_count = packed.vertex_block_count;
  const uint32_t* const visible_blocks = packed.visible_blocks.data();
  const CVertexBlock* const vertex_blocks = packed.vertex_blocks.get();
  const CGroupTexCoord* const tex_coords = packed.tex_coords.get();
  uint32_t* const output = vertex_output_;
  uint8_t* const outcodes = no_clip ? nullptr : outcodes_.data();
  for (int b = 0; b < block_count; ++b) {
    if ((visible_blocks[b >> 5] & (1u << (b & 31))) == 0) continue;
    const CVertexBlock& v = vertex_blocks[b];
    const __m128 x = _mm_load_ps(v.x), y = _mm_load_ps(v.y), z = _mm_load_ps(v.z);
    const __m128 nx = _mm_load_ps(v.nx), ny = _mm_load_ps(v.ny), nz = _mm_load_ps(v.nz);
    auto row = [&](int r) {
      return _mm_add_ps(Dot3(matrix[4 * r], matrix[4 * r + 1], matrix[4 * r + 2], x, y, z),
                        matrix[4 * r + 3]);
    };
    const __m128 cx = row(0), cy = row(1), cw = row(2);
    __m128 p0 = cx, p1 = cy, p2 = cw, p3 = _mm_setzero_ps();  // w is set after clipping
    if (no_clip) {
      const __m128 r = Reciprocal4(cw);
      p0 = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(cx, r), x_scale), x_offset);
      p1 = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(cy, r), y_scale), y_offset);
      p2 = _mm_add_ps(_mm_mul_ps(cw, z_scale), z_offset);
      p3 = _mm_andnot_ps(sign, r);
    }
    if (!no_clip) {
      const int32_t codes = Outcodes4(cx, cy, cw, near_limit4);
      std::memcpy(outcodes + 4 * static_cast<size_t>(b), &codes, sizeof codes);
    }
    // Lane k's four position words, one register each.
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    const __m128 position[4] = {p0, p1, p2, p3};

    // Colours and coordinate pairs, each step overriding the one before. The four lanes'
    // colours are gathered straight into registers: words stored one by one and read
    // back as a vector would stall on the store buffer.
    const __m128 c = Dot3(nx, ny, nz, light_x, light_y, light_z);
    IntLanes ramp;
    _mm_store_si128(reinterpret_cast<__m128i*>(ramp.i), ArcSineIndex4(c));
    __m128i diffuse = _mm_setzero_si128(), specular = _mm_setzero_si128();
    if (s.lit) {
      const int r0 = table[ramp.i[0]] >> 8, r1 = table[ramp.i[1]] >> 8;
      const int r2 = table[ramp.i[2]] >> 8, r3 = table[ramp.i[3]] >> 8;
      diffuse = Gather4(s.diffuse_ramp, r0, r1, r2, r3);
      specular = Gather4(s.specular_ramp, r0, r1, r2, r3);
    }
    if (s.flat) {
      diffuse = _mm_set1_epi32(static_cast<int>(s.flat_diffuse));
      specular = _mm_set1_epi32(static_cast<int>(s.flat_specular));
    }
    Lanes map_u, map_v;
    if (s.light_map) {
      const __m128 a = Dot3(s.axis_b, nx, ny, nz), bb = Dot3(s.axis_a, nx, ny, nz);
      const __m128 behind = _mm_cmplt_ps(c, _mm_setzero_ps());
      // Behind the light: mirrored beyond radius 1 by (2 - r) / r.
      const __m128 r = _mm_sqrt_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(bb, bb)), Splat4(kLightMapBias)));
      const __m128 f = _mm_mul_ps(_mm_sub_ps(Splat4(2.0f), r), Reciprocal4(r));
      const __m128 scale = Splat4(s.light_map_scale), offset = Splat4(s.light_map_offset);
      const __m128 far_scale = _mm_mul_ps(scale, f);
      auto pick = [&](__m128 when_behind, __m128 otherwise) {
        return _mm_or_ps(_mm_and_ps(behind, when_behind), _mm_andnot_ps(behind, otherwise));
      };
      _mm_store_ps(map_u.f, pick(_mm_add_ps(offset, _mm_mul_ps(far_scale, a)),
                                 _mm_add_ps(offset, _mm_mul_ps(scale, a))));
      _mm_store_ps(map_v.f, pick(_mm_add_ps(offset, _mm_mul_ps(far_scale, bb)),
                                 _mm_add_ps(offset, _mm_mul_ps(scale, bb))));
      // A vertex behind the light takes the ramps' first entry, lit or not.
      const int behind_mask = _mm_movemask_ps(behind);
      int r4[4];
      for (int k = 0; k < 4; ++k) r4[k] = (behind_mask >> k) & 1 ? 0 : table[ramp.i[k]] >> 8;
      diffuse = Gather4(s.diffuse_ramp, r4[0], r4[1], r4[2], r4[3]);
      specular = Gather4(s.specular_ramp, r4[0], r4[1], r4[2], r4[3]);
    }
    Lanes reflect_u, reflect_v;
    if (s.reflection_word >= 0) {
      const __m128 dx = _mm_sub_ps(x, Splat4(s.eye.x)), dy = _mm_sub_ps(y, Splat4(s.eye.y)),
                   dz = _mm_sub_ps(z, Splat4(s.eye.z));
      const __m128 length =
          _mm_sqrt_ps(_mm_add_ps(Dot3(dx, dy, dz, dx, dy, dz), Splat4(kNormaliseBias)));
      const __m128 hx = _mm_add_ps(nx, _mm_div_ps(dx, length));
      const __m128 hy = _mm_add_ps(ny, _mm_div_ps(dy, length));
      const __m128 hz = _mm_add_ps(nz, _mm_div_ps(dz, length));
      _mm_store_ps(reflect_u.f, _mm_add_ps(Splat4(kReflectionCentre),
                                           _mm_mul_ps(Splat4(kReflectionScale),
                                                      Dot3(s.reflection_x, hx, hy, hz))));
      _mm_store_ps(reflect_v.f, _mm_add_ps(Splat4(kReflectionCentre),
                                           _mm_mul_ps(Splat4(kReflectionScale),
                                                      Dot3(s.reflection_y, hx, hy, hz))));
    }

    // Words 4 to 7 (colours and the first pair) of the four lanes, turned into one
    // register a lane, when the first pair is the light map's or the texture's.
    __m128 attributes[4] = {};
    if (first_pair_wide) {
      __m128 u, v;
      if (first_pair_is_map) {
        u = _mm_load_ps(map_u.f);
        v = _mm_load_ps(map_v.f);
      } else {
        const float* t = &tex_coords[4 * static_cast<size_t>(b)].u;
        const __m128 t01 = _mm_loadu_ps(t), t23 = _mm_loadu_ps(t + 4);
        u = _mm_shuffle_ps(t01, t23, _MM_SHUFFLE(2, 0, 2, 0));
        v = _mm_shuffle_ps(t01, t23, _MM_SHUFFLE(3, 1, 3, 1));
      }
      __m128 d = _mm_castsi128_ps(diffuse), sp = _mm_castsi128_ps(specular);
      _MM_TRANSPOSE4_PS(d, sp, u, v);
      attributes[0] = d, attributes[1] = sp, attributes[2] = u, attributes[3] = v;
    }

    uint32_t* block_out = output + static_cast<size_t>(4 * b) * words;
    if (plain_layout) {
      // The common vertex: position, colours and at most the first pair, nothing after.
      for (int k = 0; k < 4; ++k) {
        float* out = reinterpret_cast<float*>(block_out + static_cast<size_t>(k) * words);
        _mm_storeu_ps(out, position[k]);
        if (first_pair_wide) _mm_storeu_ps(out + kVertexDiffuse, attributes[k]);
      }
      if (!first_pair_wide) {
        // Each lane's two colour words side by side, one 8-byte store a vertex.
        const __m128 low = _mm_castsi128_ps(_mm_unpacklo_epi32(diffuse, specular));
        const __m128 high = _mm_castsi128_ps(_mm_unpackhi_epi32(diffuse, specular));
        auto colours = [&](int k) {
          uint32_t* out = block_out + static_cast<size_t>(k) * words;
          return reinterpret_cast<__m64*>(out + kVertexDiffuse);
        };
        _mm_storel_pi(colours(0), low);
        _mm_storeh_pi(colours(1), low);
        _mm_storel_pi(colours(2), high);
        _mm_storeh_pi(colours(3), high);
      }
      continue;
    }
    alignas(16) uint32_t diffuse4[4], specular4[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(diffuse4), diffuse);
    _mm_store_si128(reinterpret_cast<__m128i*>(specular4), specular);
    for (int k = 0; k < 4; ++k) {
      const int i = 4 * b + k;
      uint32_t* out = block_out + static_cast<size_t>(k) * words;
      _mm_storeu_ps(reinterpret_cast<float*>(out), position[k]);
      if (first_pair_wide) {
        _mm_storeu_ps(reinterpret_cast<float*>(out + kVertexDiffuse), attributes[k]);
      } else {
        out[kVertexDiffuse] = diffuse4[k];
        out[kVertexSpecular] = specular4[k];
      }
      if (s.light_map && s.light_map_word >= 0 && !(first_pair_wide && first_pair_is_map)) {
        out[s.light_map_word] = FloatToWord(map_u.f[k]);
        out[s.light_map_word + 1] = FloatToWord(map_v.f[k]);
      }
      if (s.texture_word >= 0 && !(first_pair_wide && !first_pair_is_map)) {
        const CGroupTexCoord& t =
            tex_coords ? tex_coords[i] : s.tex_coords[std::min(i, count - 1)];
        out[s.texture_word] = FloatToWord(t.u);
        out[s.texture_word + 1] = FloatToWord(t.v);
      }
      if (s.reflection_word >= 0) {
        out[s.reflection_word] = FloatToWord(reflect_u.f[k]);
        out[s.reflection_word + 1] = FloatToWord(reflect_v.f[k]);
      }
    }
  }
  if (into_buffer) scratch_vertices_->Unlock();
  return 0;
}

void CRasterizerSse::EndGroup() {
  if (device_ != nullptr) device_->DrawPendingLists();
}

CRasterizer* MakeSimdRasterizer(int variant_id) {
  switch (variant_id) {
    case kRasterizerSse:
      return new (std::nothrow) CRasterizerSse();
    case kRasterizerSse2:
      return new (std::nothrow) CRasterizerSse2();
    case kRasterizerAvx2:
      return new (std::nothrow) CRasterizerAvx2();
    default:
      return nullptr;
  }
}

}  // namespace plenar

#endif  // __SSE2__
