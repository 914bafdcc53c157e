// The per-group work of the plain geometry stage: face test, vertex transform, lighting
// and texture coordinates, then one screen batch or primitives for the command buffers.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "player/device/command_buffer.h"
#include "player/device/polygon_clipper.h"
#include "player/device/render_device.h"
#include "player/device/render_system.h"
#include "player/render/mesh_math.h"
#include "player/render/raster_convert.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/triangle_rasterizer.h"
#include "player/render/vertex_shading.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"

namespace plenar {
namespace {

// Vertices of a crossing mesh are staged in runs of this many.
constexpr int kClipRun = 64;
// The bump colour bytes 127·(1 - component), from three scales as the device reads them.
constexpr float kBumpScaleRed = 8323072.0f;  // 127 << 16
constexpr float kBumpScaleGreen = 32512.0f;  // 127 << 8
constexpr float kBumpScaleBlue = 127.0f;

// The ramp entry for cosine c between normal and light: 0 at 90 degrees or more, 255
// along the normal. Normals a little longer than 1 must not index past the table.
int RampIndex(float c) {
  const int64_t k = ConvertFloatBitsWide(std::max(c, 0.0f) * kArcSineScale);
  return ArcSineTable()[std::clamp<int64_t>(k, 0, kArcSineEntries - 1)] >> 8;
}

// A byte of a bump colour: the truncated product shifted down, held to 0..255.
uint32_t BumpByte(float one_minus, float scale, int shift) {
  const int64_t value = ConvertFloatBitsWide(one_minus * scale) >> shift;
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
}

// Screen position of a camera-space point: x and y divided by the depth, then scaled.
void ProjectToScreen(uint32_t* v, float x, float y, float w, const CProjectionParams& p) {
  const float r = 1.0f / w;
  v[kVertexX] = FloatToWord(x * r * p.x_scale + p.x_offset);
  v[kVertexY] = FloatToWord(y * r * p.y_scale + p.y_offset);
  v[kVertexZ] = FloatToWord(w * p.z_scale + p.z_offset);
  v[kVertexRhw] = FloatToWord(std::fabs(r));
}

// Colours and coordinate pairs of vertex index, words 4 onwards of out.
void ShadeVertex(const VertexShading& s, int index, uint32_t* out) {
  const CGroupVertex& v = s.vertices[index];
  const CVector3 n{v.nx, v.ny, v.nz};
  uint32_t diffuse = 0;
  uint32_t specular = 0;
  const float c = Dot(n, s.light);
  if (s.lit) {
    const int ramp = RampIndex(c);
    diffuse = s.diffuse_ramp[ramp];
    specular = s.specular_ramp[ramp];
  }
  if (s.flat) {
    diffuse = s.flat_diffuse;
    specular = s.flat_specular;
  }
  if (s.light_map) {
    const float a = Dot(s.axis_b, n);
    const float b = Dot(s.axis_a, n);
    float u;
    float w;
    if (c < 0.0f) {
      // Behind the light: outside the map's radius 1, mirrored so the spot fades away.
      diffuse = s.diffuse_ramp[0];
      specular = s.specular_ramp[0];
      const float r = std::sqrt(a * a + b * b + kLightMapBias);
      const float f = (2.0f - r) / r;
      u = s.light_map_offset + s.light_map_scale * f * a;
      w = s.light_map_offset + s.light_map_scale * f * b;
    } else {
      const int ramp = RampIndex(c);
      diffuse = s.diffuse_ramp[ramp];
      specular = s.specular_ramp[ramp];
      u = s.light_map_offset + s.light_map_scale * a;
      w = s.light_map_offset + s.light_map_scale * b;
    }
    if (s.light_map_word >= 0) {
      out[s.light_map_word] = FloatToWord(u);
      out[s.light_map_word + 1] = FloatToWord(w);
    }
  }
  out[kVertexDiffuse] = diffuse;
  out[kVertexSpecular] = specular;
  if (s.texture_word >= 0) {
    out[s.texture_word] = FloatToWord(s.tex_coords[index].u);
    out[s.texture_word + 1] = FloatToWord(s.tex_coords[index].v);
  }
  if (s.reflection_word >= 0) {
    const CVector3 view = Normalise(CVector3{v.x, v.y, v.z} - s.eye);
    const CVector3 h{n.x + view.x, n.y + view.y, n.z + view.z};
    out[s.reflection_word] =
        FloatToWord(kReflectionCentre + kReflectionScale * Dot(s.reflection_x, h));
    out[s.reflection_word + 1] =
        FloatToWord(kReflectionCentre + kReflectionScale * Dot(s.reflection_y, h));
  }
}

// The bytes rasterisers keep between frames and the most they may; the render threads
// of any number of views charge and free them.
constexpr int64_t kDefaultRetainedBudget = int64_t{128} << 20;
std::atomic<int64_t> g_retained_bytes{0};
std::atomic<int64_t> g_retained_budget{kDefaultRetainedBudget};

// A hash of a retain key: FNV-1a steps over its 64-bit pairs of words, pair i in lane
// i mod 4, then the lanes mixed. The lanes are four locals, so that their chains of
// multiplications overlap instead of passing through memory.
template <size_t N>
uint64_t HashKey(const std::array<uint32_t, N>& key) {
  static_assert(N % 2 == 0);
  constexpr uint64_t kPrime = 0x100000001b3u;
  constexpr size_t kPairs = N / 2;
  uint64_t l0 = 0xcbf29ce484222325u, l1 = 0x84222325cbf29ce4u, l2 = 0x9ce484222325cbf2u,
           l3 = 0x2325cbf29ce48422u;
  const auto pair = [&key](size_t i) {
    uint64_t p;
    std::memcpy(&p, key.data() + 2 * i, sizeof p);
    return p;
  };
  size_t i = 0;
  for (; i + 4 <= kPairs; i += 4) {
    l0 = (l0 ^ pair(i)) * kPrime;
    l1 = (l1 ^ pair(i + 1)) * kPrime;
    l2 = (l2 ^ pair(i + 2)) * kPrime;
    l3 = (l3 ^ pair(i + 3)) * kPrime;
  }
  if (i < kPairs) l0 = (l0 ^ pair(i)) * kPrime;
  if (i + 1 < kPairs) l1 = (l1 ^ pair(i + 1)) * kPrime;
  if (i + 2 < kPairs) l2 = (l2 ^ pair(i + 2)) * kPrime;
  uint64_t hash = 0;
  for (uint64_t lane : {l0, l1, l2, l3}) hash = (std::rotl(hash, 23) ^ lane) * kPrime;
  return hash;
}

// Calls work(i) for every vertex whose bit is set, in ascending order.
template <typename Work>
void ForEachVisibleVertex(const std::vector<uint32_t>& bits, int count, Work work) {
  for (size_t word = 0; word < bits.size(); ++word) {
    uint32_t pending = bits[word];
    while (pending != 0) {
      const int i = static_cast<int>(word * 32) + std::countr_zero(pending);
      pending &= pending - 1;
      if (i < count) work(i);
    }
  }
}

}  // namespace

void CRasterizerPlain::UseDevice(CRenderDevice* device) {
  device_ = device;
  device_dot3_ = device != nullptr && device->SupportsDot3();
  device_batches_ = device != nullptr && device->SupportsBatches();
}

CVertexBuffer* CRasterizerPlain::TakeScratchVertexBuffer(int stages, int count) {
  CVertexBuffer* buffer = device_->LendScratchVertexBuffer(stages, count);
  scratch_vertices_owned_ = buffer == nullptr;
  return buffer != nullptr ? buffer : device_->GetScratchVertexBuffer(stages, count);
}

CIndexBuffer* CRasterizerPlain::TakeScratchIndexBuffer(int count) {
  CIndexBuffer* buffer = device_->LendScratchIndexBuffer(count);
  scratch_indices_owned_ = buffer == nullptr;
  return buffer != nullptr ? buffer : device_->GetScratchIndexBuffer(count);
}

void CRasterizerPlain::ReleaseScratchBuffers() {
  if (scratch_vertices_ != nullptr && scratch_vertices_owned_) scratch_vertices_->Release();
  if (scratch_indices_ != nullptr && scratch_indices_owned_) scratch_indices_->Release();
  scratch_vertices_ = nullptr;
  scratch_indices_ = nullptr;
}

void CRasterizerPlain::TestFaces(size_t, CPrimitiveGroup& group) {
  CullFaces(group, eye_position_.x, eye_position_.y, eye_position_.z);
}

int CRasterizerPlain::TransformVertices(size_t, CPrimitiveGroup& group, const CMatrix4x4& m) {
  return no_clip_ ? TransformToScreen(group, m)
                  : TransformToClipSpace(group, m, device_->GetNearLimit());
}

int64_t SetRetainedBudget(int64_t bytes) {
  return g_retained_budget.exchange(std::max<int64_t>(bytes, 0), std::memory_order_relaxed);
}

int64_t GetRetainedBytes() { return g_retained_bytes.load(std::memory_order_relaxed); }

bool ChargeRetainedBytes(int64_t bytes) {
  int64_t used = g_retained_bytes.load(std::memory_order_relaxed);
  do {
    if (used + bytes > g_retained_budget.load(std::memory_order_relaxed)) return false;
  } while (!g_retained_bytes.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void ReturnRetainedBytes(int64_t bytes) {
  if (bytes != 0) g_retained_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void CRasterizerPlain::DropRetained() {
  // The still record names the kept buffers.
  still_.valid = false;
  still_.batch_count = 0;
  for (RetainedGroup& kept : retained_) {
    if (kept.vertices != nullptr) kept.vertices->Release();
    if (kept.indices != nullptr) kept.indices->Release();
    ReturnRetainedBytes(kept.bytes);
    ReturnRetainedBytes(kept.primitive_bytes);
  }
  retained_.clear();
}

void CRasterizerPlain::MakeRetainKey(const CPrimitiveGroup& group, const CMatrix4x4& m,
                                     RetainKey* key) const {
  // Variant, device, its switches, the clipper's near plane, group stamp, matrix,
  // projection, six vectors, material, its tables, group flags, texture mode, render state.
  static_assert(kRetainKeyWords ==
                (4 + sizeof(uintptr_t) + 4 + 4 + sizeof(group_stamp_) + sizeof(m.m) +
                 sizeof(CProjectionParams) + 6 * sizeof(CVector3) + sizeof(uintptr_t) +
                 sizeof(uint64_t) + 4 + 4 + offsetof(CRenderState, pass_cache)) / 4);
  WordWriter out(key->data());
  out.Put(static_cast<int32_t>(GetVariantId()));
  out.Put(reinterpret_cast<uintptr_t>(device_));
  const CPolygonClipper* clipper = device_->GetClipper();
  out.Put(static_cast<uint32_t>(device_->SupportsDot3()) |
          static_cast<uint32_t>(device_->SupportsBatches()) << 1 |
          static_cast<uint32_t>(no_clip_) << 2 | static_cast<uint32_t>(clipper != nullptr) << 3);
  // Clipped primitives end on the clipper's own near plane.
  out.Put(clipper != nullptr ? clipper->GetNearLimit() : 0.0f);
  out.Put(group_stamp_);
  out.Put(m.m);
  out.Put(device_->GetProjectionParams());
  for (const CVector3* v : {&eye_position_, &light_, &light_map_a_, &light_map_b_, &reflection_x_,
                            &reflection_y_}) {
    out.Put(*v);
  }
  out.Put(reinterpret_cast<uintptr_t>(group.material));
  out.Put(group.material->GetTablesBuild());
  out.Put(group.flags);
  out.Put(group.texture_mode);
  // The state as the producers fill it; the pass cache is a device's own record.
  out.PutBytes(&group.render_state, offsetof(CRenderState, pass_cache));
  static_assert(offsetof(CRenderState, pass_cache) % 4 == 0);
  // The caller leaves the key unset: every word is written here.
  assert(out.Used() == kRetainKeyWords);
}

CRasterizerPlain::RetainedGroup* CRasterizerPlain::RetainedFor(size_t index,
                                                                const CPrimitiveGroup& group) {
  // Only the software device keeps groups: an accelerated device's buffers belong to its
  // context.
  if (!device_->BuffersArePlainMemory() || (!UsesScreenBatch(group) && !KeepsPrimitives(group)) ||
      group.render_state.words_per_vertex < kFirstAttributeWord) {
    return nullptr;
  }
  if (retained_.size() != groups_.size()) {
    DropRetained();
    retained_.resize(groups_.size());
  }
  return index < retained_.size() ? &retained_[index] : nullptr;
}

bool CRasterizerPlain::PrepareRetained(RetainedGroup& kept, const CPrimitiveGroup& group) {
  kept.valid = false;
  // Room for whole blocks of four, as the SIMD variants write them.
  const int slots = (group.VertexCount() + 3) & ~3;
  const int words = group.render_state.words_per_vertex;
  const int index_count = 3 * group.FaceCount();
  if (kept.vertices == nullptr || kept.indices == nullptr || kept.vertex_slots < slots ||
      kept.words != words || kept.index_count < index_count) {
    if (kept.vertices != nullptr) kept.vertices->Release();
    if (kept.indices != nullptr) kept.indices->Release();
    ReturnRetainedBytes(kept.bytes);
    ReturnRetainedBytes(kept.primitive_bytes);
    const uint64_t seen_hash = kept.seen_hash;
    kept = RetainedGroup{};
    kept.seen = true;
    kept.seen_hash = seen_hash;
    const int64_t bytes = int64_t{slots} * words * 4 + int64_t{index_count} * 2;
    if (slots <= 0 || index_count <= 0 || !ChargeRetainedBytes(bytes)) return false;
    kept.bytes = bytes;
    kept.vertices = device_->CreateVertexBuffer((words - kFirstAttributeWord) / 2, slots, false);
    kept.indices = device_->CreateIndexBuffer(index_count, false);
    if (kept.vertices == nullptr || kept.indices == nullptr) return false;
    kept.vertex_slots = slots;
    kept.words = words;
    kept.index_count = index_count;
  }
  // The pixels the device kept came from the vertices about to be replaced.
  if (!kept.fragments) kept.fragments.reset(new (std::nothrow) CKeptFragments);
  if (kept.fragments) kept.fragments->Renew();
  // The group's turn writes into them as into the device's scratch buffers.
  ReleaseScratchBuffers();
  kept.vertices->AddRef();
  kept.indices->AddRef();
  scratch_vertices_ = kept.vertices;
  scratch_indices_ = kept.indices;
  scratch_vertices_owned_ = true;
  scratch_indices_owned_ = true;
  return true;
}

bool CRasterizerPlain::KeepPrimitives(RetainedGroup& kept, const CCommandBuffer& buffer,
                                      const CPrimitive* before) {
  const size_t face_words = 3 * static_cast<size_t>(words_per_vertex_);
  int count = 0;
  for (const CPrimitive* p = before->next; p != buffer.End(); p = p->next) ++count;
  const size_t needed = static_cast<size_t>(count) * face_words;
  if (needed > kept.primitive_capacity) {
    kept.primitive_words.reset();
    ReturnRetainedBytes(kept.primitive_bytes);
    kept.primitive_bytes = 0;
    kept.primitive_capacity = 0;
    const auto bytes = static_cast<int64_t>(needed * sizeof(uint32_t));
    if (!ChargeRetainedBytes(bytes)) return false;
    kept.primitive_words.reset(new (std::nothrow) uint32_t[needed]);
    if (!kept.primitive_words) {
      ReturnRetainedBytes(bytes);
      return false;
    }
    kept.primitive_bytes = bytes;
    kept.primitive_capacity = needed;
  }
  uint32_t* out = kept.primitive_words.get();
  for (const CPrimitive* p = before->next; p != buffer.End(); p = p->next) {
    std::memcpy(out, p->vertices, face_words * sizeof(uint32_t));
    out += face_words;
  }
  kept.primitive_count = count;
  kept.primitive_vertex_words = words_per_vertex_;
  return true;
}

void CRasterizerPlain::ReplayRetained(const RetainedGroup& kept, CPrimitiveGroup& group) {
  // The material as the key found it: any later write shows in its stamp.
  const KeptBatch batch{&group.render_state, kept.vertices,
                        kept.indices,        kept.fragments.get(),
                        group.material,      group.material->GetChangeStamp(),
                        group.VertexCount(), kept.visible_faces,
                        kept.drawn_faces,    kept.as_primitives,
                        kept.primitive_words.get(), kept.primitive_count,
                        kept.primitive_vertex_words};
  const int n = still_.batch_count++;
  if (n >= kInlineBatches && still_.more.size() < static_cast<size_t>(n + 1 - kInlineBatches)) {
    still_.more.resize(static_cast<size_t>(n + 1 - kInlineBatches));
  }
  StillBatch(n) = batch;
  DrawKept(batch);
}

void CRasterizerPlain::DrawKept(const KeptBatch& kept) {
  device_->AddFaceCount(kept.visible_faces);
  if (kept.as_primitives) {
    // The same words, appended at the same point of the frame, as clipping gave them.
    const int count = kept.primitive_count;
    if (count == 0 || opaque_ == nullptr) return;
    const size_t face_words = 3 * static_cast<size_t>(kept.primitive_vertex_words);
    const size_t total = static_cast<size_t>(count) * face_words;
    uint32_t* vertices = opaque_->AllocWords(total);
    CPrimitive* chain = vertices != nullptr ? opaque_->NewPrimitives(count) : nullptr;
    if (chain == nullptr) return;
    std::memcpy(vertices, kept.primitive_words, total * sizeof(uint32_t));
    for (CPrimitive* record = chain; record != nullptr; record = record->next) {
      record->state = kept.state;
      record->vertices = vertices;
      vertices += face_words;
    }
    opaque_->Submit(chain);
    return;
  }
  if (kept.drawn_faces == 0) return;
  CScreenBatch* batch = device_->AppendScreenBatch();
  if (batch == nullptr) return;
  // Drawn before this returns, while the kept record holds the buffers.
  batch->borrowed = true;
  batch->state = kept.state;
  batch->vertices = kept.vertices;
  batch->vertex_count = kept.vertex_count;
  batch->indices = kept.indices;
  batch->triangle_count = kept.drawn_faces;
  batch->kept = kept.fragments;
  device_->DrawPendingLists();
}

bool CRasterizerPlain::RenderGroup(size_t index, CPrimitiveGroup& group, const CMatrix4x4& m) {
  CMaterial* material = group.material;
  const CMesh* mesh = GetMesh();
  if (material == nullptr || mesh == nullptr || device_ == nullptr) return false;
  if (!material->IsPrepared()) material->BuildLightingTables();
  RefreshRenderState(group, *mesh, device_, device_->SupportsDot3());

  RetainedGroup* kept = RetainedFor(index, group);
  // Every word is written by MakeRetainKey before it is read.
  RetainKey key;
  if (kept != nullptr) {
    MakeRetainKey(group, m, &key);
    if (kept->valid && kept->key == key) {
      ReplayRetained(*kept, group);
      EndGroup();
      return kept->visible_faces != 0;
    }
    // Keeping costs more than drawing once; a group that moves every frame never pays it.
    const uint64_t hash = HashKey(key);
    const bool still = kept->seen && kept->seen_hash == hash;
    kept->seen = true;
    kept->seen_hash = hash;
    if (still) {
      // Whatever the record held came from its last keep: this turn refills it, and a
      // turn that draws nothing (every face turned away) keeps an empty record.
      kept->valid = false;
      kept->visible_faces = 0;
      kept->drawn_faces = 0;
      kept->primitive_count = 0;
      if (!KeepsPrimitives(group) && !PrepareRetained(*kept, group)) kept = nullptr;
    } else {
      kept = nullptr;
    }
  }

  TestFaces(index, group);
  const bool visible = visible_faces_ != 0;
  words_per_vertex_ = group.render_state.words_per_vertex;
  bool drawn = !visible;
  if (visible && words_per_vertex_ >= kFirstAttributeWord) {
    if (TransformVertices(index, group, m) == 0) {
      if (UsesScreenBatch(group)) {
        // A kept group is drawn again frame after frame: faces that fall between pixel
        // centres are dropped from its list once here, not scanned in every frame.
        const int triangles = kept != nullptr ? DropEmptyFaces(group) : visible_faces_;
        drawn = SubmitScreenBatch(group, triangles,
                                  kept != nullptr ? kept->fragments.get() : nullptr);
        if (kept != nullptr) kept->drawn_faces = triangles;
      } else if (kept != nullptr) {
        // The group's primitives are the records after the buffer's present last one:
        // clipping unlinks records of the group's chain and appends fan records behind it.
        const CPrimitive* before = opaque_->End()->prev;
        drawn = EmitPrimitives(group) && KeepPrimitives(*kept, *opaque_, before);
      } else {
        EmitPrimitives(group);
      }
    }
    outcodes_.clear();
  }
  if (kept != nullptr && drawn) {
    kept->valid = true;
    kept->as_primitives = KeepsPrimitives(group);
    kept->key = key;
    kept->visible_faces = visible_faces_;
  }
  vertex_output_ = nullptr;
  ReleaseScratchBuffers();
  visible_vertices_.clear();
  EndGroup();
  return visible;
}

uint16_t* CRasterizerPlain::BeginFaceTest(CPrimitiveGroup& group) {
  const int faces = group.FaceCount();
  visible_vertices_.assign((static_cast<size_t>(group.VertexCount()) >> 5) + 1, 0);
  visible_faces_ = 0;
  if (group.visible_indices.size() < 3 * static_cast<size_t>(faces)) {
    group.visible_indices.resize(3 * static_cast<size_t>(faces));
  }
  if (scratch_indices_ == nullptr) scratch_indices_ = TakeScratchIndexBuffer(3 * faces);
  if (scratch_indices_ == nullptr) return nullptr;
  auto* indices = static_cast<uint16_t*>(scratch_indices_->Lock(0, 3 * faces, kLockDiscard));
  if (indices != nullptr && !group.face_indices.empty() &&
      group.face_indices.size() < static_cast<size_t>(faces)) {
    group.face_indices.resize(faces);
  }
  return indices;
}

void CRasterizerPlain::EndFaceTest() {
  device_->AddFaceCount(visible_faces_);
  scratch_indices_->Unlock();
}

void CRasterizerPlain::CullFaces(CPrimitiveGroup& group, float ex, float ey, float ez) {
  uint16_t* indices = BeginFaceTest(group);
  if (indices == nullptr) return;
  const int faces = group.FaceCount();
  for (int i = 0; i < faces; ++i) {
    const CGroupFace& face = group.faces[i];
    const float s = face.nx * ex + face.ny * ey + face.nz * ez - face.d;
    // -0 counts as behind: only the sign bit decides.
    if (!std::signbit(s)) TakeFace(group, i, indices);
  }
  EndFaceTest();
}

VertexShading MakeShading(const CPrimitiveGroup& group, int words, bool dot3, const CVector3& light,
                          const CVector3& axis_a, const CVector3& axis_b, const CVector3& eye,
                          const CVector3& reflection_x, const CVector3& reflection_y) {
  const CMaterial& m = *group.material;
  VertexShading s;
  s.vertices = group.vertices.data();
  s.tex_coords = group.tex_coords.data();
  if (m.GetSecondTable() != nullptr) s.diffuse_ramp = m.GetSecondTable();
  if (m.GetFirstTable() != nullptr) s.specular_ramp = m.GetFirstTable();
  s.lit = (group.flags & kGroupLit) != 0;
  s.flat = (group.flags & kGroupFlatColours) != 0;
  s.light_map = (group.flags & kGroupLightMapped) != 0 || dot3;
  const bool texture_pair = group.HasTexCoords() && (dot3 || m.GetTexture() != nullptr);
  s.flat_diffuse = texture_pair ? m.GetPackedModulation() : m.GetPackedDiffuse();
  s.flat_specular = texture_pair ? m.GetPackedBase() : m.GetPackedAmbient();
  s.light_map_scale = m.GetHighlightSizeFactor();
  s.light_map_offset = m.GetHighlightOffset();
  s.light = Normalise(light);
  s.axis_a = axis_a;
  s.axis_b = axis_b;
  s.eye = eye;
  s.reflection_x = reflection_x;
  s.reflection_y = reflection_y;
  // Pairs follow the fixed words in this order; one the layout has no room for is left out.
  int next = kFirstAttributeWord;
  auto place = [&](bool present) {
    if (!present || next + 2 > words) return -1;
    next += 2;
    return next - 2;
  };
  s.light_map_word = place(s.light_map);
  s.texture_word = place(texture_pair);
  s.reflection_word = place((group.flags & kGroupReflection) != 0);
  return s;
}

uint32_t* CRasterizerPlain::AcquireVertexOutput(int slots, bool into_vertex_buffer) {
  const int words = words_per_vertex_;
  vertex_output_ = nullptr;
  if (into_vertex_buffer) {
    if (scratch_vertices_ == nullptr) {
      scratch_vertices_ = TakeScratchVertexBuffer((words - kFirstAttributeWord) / 2, slots);
    }
    if (scratch_vertices_ != nullptr) {
      vertex_output_ = static_cast<uint32_t*>(scratch_vertices_->Lock(0, slots, kLockDiscard));
    }
  } else {
    vertex_output_ = static_cast<uint32_t*>(
        device_->GetScratchBuffer(static_cast<size_t>(slots) * words * sizeof(uint32_t), 0));
  }
  return vertex_output_;
}

int CRasterizerPlain::TransformToScreen(CPrimitiveGroup& group, const CMatrix4x4& m) {
  const int count = group.VertexCount();
  const int words = words_per_vertex_;
  const bool dot3 = IsDot3Lit(group);
  const bool batch = IntoVertexBuffer(group);
  if (AcquireVertexOutput(count, batch) == nullptr) return -1;

  const VertexShading shading = MakeShading(group, words, dot3, light_, light_map_a_, light_map_b_,
                                            eye_position_, reflection_x_, reflection_y_);
  const CProjectionParams& p = device_->GetProjectionParams();
  const float* e = m.m;
  ForEachVisibleVertex(visible_vertices_, count, [&](int i) {
    const CGroupVertex& v = group.vertices[i];
    uint32_t* out = vertex_output_ + static_cast<size_t>(i) * words;
    const float x = e[0] * v.x + e[1] * v.y + e[2] * v.z + e[3];
    const float y = e[4] * v.x + e[5] * v.y + e[6] * v.z + e[7];
    const float w = e[8] * v.x + e[9] * v.y + e[10] * v.z + e[11];
    ProjectToScreen(out, x, y, w, p);
    ShadeVertex(shading, i, out);
  });
  if (batch) scratch_vertices_->Unlock();
  return 0;
}

int CRasterizerPlain::TransformToClipSpace(CPrimitiveGroup& group, const CMatrix4x4& m,
                                           float near_limit) {
  const int count = group.VertexCount();
  const int words = words_per_vertex_;
  outcodes_.assign(static_cast<size_t>(count), 0);
  if (AcquireVertexOutput(count, false) == nullptr) return -1;

  const VertexShading shading =
      MakeShading(group, words, IsDot3Lit(group), light_, light_map_a_, light_map_b_, eye_position_,
                  reflection_x_, reflection_y_);
  const float* e = m.m;
  for (int base = 0; base < count; base += kClipRun) {
    const int run = std::min(kClipRun, count - base);
    uint8_t codes[kClipRun] = {};
    for (int j = 0; j < run; ++j) {
      const int i = base + j;
      if ((visible_vertices_[i >> 5] & (1u << (i & 31))) == 0) continue;
      const CGroupVertex& v = group.vertices[i];
      uint32_t* out = vertex_output_ + static_cast<size_t>(i) * words;
      const float x = e[0] * v.x + e[1] * v.y + e[2] * v.z + e[3];
      const float y = e[4] * v.x + e[5] * v.y + e[6] * v.z + e[7];
      const float w = e[8] * v.x + e[9] * v.y + e[10] * v.z + e[11];
      out[kVertexX] = FloatToWord(x);
      out[kVertexY] = FloatToWord(y);
      out[kVertexZ] = FloatToWord(w);
      out[kVertexRhw] = 0;  // set by the projection after clipping
      codes[j] = CPolygonClipper::ComputeOutcode(x, y, w, near_limit);
      ShadeVertex(shading, i, out);
    }
    std::memcpy(outcodes_.data() + base, codes, static_cast<size_t>(run));
  }
  return 0;
}

std::vector<uint32_t> CRasterizerPlain::ComputeBumpColours(const CPrimitiveGroup& group) const {
  std::vector<uint32_t> colours(3 * static_cast<size_t>(visible_faces_));
  const CVector3 light = Normalise(light_);
  const CTangentFrame kNoFrame{};
  for (int i = 0; i < visible_faces_; ++i) {
    const size_t face =
        static_cast<size_t>(i) < group.face_indices.size() ? group.face_indices[i] : SIZE_MAX;
    for (int k = 0; k < 3; ++k) {
      const size_t slot = face == SIZE_MAX ? SIZE_MAX : 3 * face + k;
      const float* t =
          slot < group.tangent_frames.size() ? group.tangent_frames[slot].m : kNoFrame.m;
      // Columns tangent, binormal, normal; rows stored one after the other.
      const CVector3 d = Normalise({t[0] * light.x + t[3] * light.y + t[6] * light.z,
                                    t[1] * light.x + t[4] * light.y + t[7] * light.z,
                                    t[2] * light.x + t[5] * light.y + t[8] * light.z});
      colours[3 * i + k] = BumpByte(1.0f - d.z, kBumpScaleRed, 16) << 16 |
                           BumpByte(1.0f - d.y, kBumpScaleGreen, 8) << 8 |
                           BumpByte(1.0f - d.x, kBumpScaleBlue, 0);
    }
  }
  return colours;
}

bool CRasterizerPlain::EmitPrimitives(CPrimitiveGroup& group) {
  const bool dot3 = IsDot3Lit(group);
  std::vector<uint32_t> bump;
  if (dot3) bump = ComputeBumpColours(group);
  CCommandBuffer* target = (group.flags & kGroupBlended) != 0 ? blended_ : opaque_;
  if (target == nullptr || visible_faces_ == 0 || vertex_output_ == nullptr) return true;

  const int words = words_per_vertex_;
  const size_t face_words = 3 * static_cast<size_t>(words);
  uint32_t* vertices = target->AllocWords(static_cast<size_t>(visible_faces_) * face_words);
  CPrimitive* record = vertices != nullptr ? target->NewPrimitives(visible_faces_) : nullptr;
  if (record == nullptr) return false;
  target->Submit(record);

  CPolygonClipper* clipper = no_clip_ ? nullptr : device_->GetClipper();
  const CProjectionParams& p = device_->GetProjectionParams();
  const uint32_t flat_specular = group.material->GetPackedAmbient() & 0xFFFFFF;
  const uint16_t* visible = group.visible_indices.data();
  for (int i = 0; i < visible_faces_ && record != nullptr; ++i) {
    // The clipper may unlink this record or append fan records; take the next one first.
    CPrimitive* const next = record->next;
    record->state = &group.render_state;
    record->vertices = vertices + i * face_words;
    uint8_t codes[3];
    for (int k = 0; k < 3; ++k) {
      const uint16_t index = visible[3 * i + k];
      uint32_t* out = record->vertices + k * words;
      std::memcpy(out, vertex_output_ + static_cast<size_t>(index) * words,
                  words * sizeof(uint32_t));
      if (dot3) {
        // The light direction replaces the diffuse colour; the alpha stays with specular.
        out[kVertexSpecular] = (out[kVertexDiffuse] & 0xFF000000u) | flat_specular;
        out[kVertexDiffuse] = bump[3 * i + k];
      }
      codes[k] = no_clip_ ? kOutInside : outcodes_[index];
    }
    if (!no_clip_) {
      if (clipper != nullptr) clipper->ClipTriangle(record, codes, target);
      for (int k = 0; k < 3; ++k) {
        uint32_t* v = record->Vertex(k);
        ProjectToScreen(v, WordToFloat(v[kVertexX]), WordToFloat(v[kVertexY]),
                        WordToFloat(v[kVertexZ]), p);
      }
    }
    record = next;
  }
  return true;
}

int CRasterizerPlain::DropEmptyFaces(const CPrimitiveGroup& group) {
  if (scratch_vertices_ == nullptr || scratch_indices_ == nullptr) return visible_faces_;
  const int count = group.VertexCount();
  const auto* vertices = static_cast<const float*>(scratch_vertices_->Lock(0, count, 0));
  auto* indices = static_cast<uint16_t*>(scratch_indices_->Lock(0, 3 * visible_faces_, 0));
  int kept = visible_faces_;
  if (vertices != nullptr && indices != nullptr) {
    kept = DropEmptyTriangles(vertices, words_per_vertex_, count, indices, visible_faces_);
  }
  if (indices != nullptr) scratch_indices_->Unlock();
  if (vertices != nullptr) scratch_vertices_->Unlock();
  return kept;
}

bool CRasterizerPlain::SubmitScreenBatch(CPrimitiveGroup& group, int triangles,
                                         CKeptFragments* kept) {
  CScreenBatch* batch = device_->AppendScreenBatch();
  if (batch == nullptr) return false;
  batch->state = &group.render_state;
  batch->vertices = scratch_vertices_;
  batch->vertex_count = group.VertexCount();
  batch->indices = scratch_indices_;
  batch->triangle_count = triangles;
  batch->kept = kept;
  // Lent buffers stay the device's; otherwise the batch holds a reference to each, which
  // the device releases once it has drawn.
  batch->borrowed = !scratch_vertices_owned_ && !scratch_indices_owned_;
  if (!batch->borrowed) {
    if (!scratch_vertices_owned_ && scratch_vertices_ != nullptr) scratch_vertices_->AddRef();
    if (!scratch_indices_owned_ && scratch_indices_ != nullptr) scratch_indices_->AddRef();
  }
  scratch_vertices_ = nullptr;
  scratch_indices_ = nullptr;
  device_->DrawPendingLists();
  return true;
}

}  // namespace plenar
