#include "player/render/raster_context.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#include "player/device/command_buffer.h"
#include "player/device/render_state.h"
#include "player/device/render_system.h"
#include "player/render/kept_fragments.h"
#include "player/scene/texture_bitmap.h"

#if defined(__SSE2__)
#include "player/render/x86/rasterizer_avx2.h"
#endif

namespace plenar {

namespace {

// A point that covers nothing: it stands in for the missing triangles of a last group of
// four and for triangles whose indices lie past their batch's vertices (they would read
// outside the buffer). As long as the longest vertex, so that a pixel program shading a
// group of eight may read every corner of it.
const float kNowhere[256] = {};

struct Program {
  int index;
  int count;
  int instructions[10][5];
};

// The pixel programs of the mesh and overlay raster modes: standard (24-27), light-mapped
// (32-35) and dot3 (40-43). Registers: 16 diffuse, 17 specular, 8 + n layer n, 1 and 2
// temporaries, 0 the result.
constexpr Program kPrograms[] = {
    {24, 1, {{0, 0, 16, 17, 0}}},
    {25, 2, {{8, 8, 0, 0, 0}, {4, 0, 8, 16, 17}}},
    {26, 3, {{8, 8, 0, 0, 0}, {13, 1, 8, 16, 0}, {0, 0, 1, 17, 0}}},
    {27, 4, {{8, 8, 0, 0, 0}, {8, 9, 0, 0, 0}, {4, 1, 8, 16, 17}, {13, 0, 9, 1, 0}}},
    {32, 3, {{0, 1, 16, 17, 0}, {8, 8, 0, 0, 0}, {0, 0, 8, 1, 0}}},
    {33, 4, {{8, 8, 0, 0, 0}, {8, 9, 0, 0, 0}, {4, 1, 16, 9, 8}, {0, 0, 1, 17, 0}}},
    {34,
     5,
     {{0, 1, 16, 17, 0}, {8, 8, 0, 0, 0}, {8, 9, 0, 0, 0}, {13, 1, 9, 1, 0}, {0, 0, 1, 8, 0}}},
    {35,
     6,
     {{8, 8, 0, 0, 0},
      {8, 9, 0, 0, 0},
      {8, 10, 0, 0, 0},
      {4, 1, 9, 16, 17},
      {13, 1, 10, 1, 0},
      {0, 0, 1, 8, 0}}},
    {40,
     6,
     {{8, 8, 0, 0, 0},
      {8, 9, 0, 0, 0},
      {2, 1, 9, 16, 0},
      {13, 1, 1, 8, 2},
      {11, 2, 1, 0, 0},
      {0, 0, 1, 2, 0}}},
    {41,
     8,
     {{8, 8, 0, 0, 0},
      {8, 9, 0, 0, 0},
      {8, 10, 0, 0, 0},
      {2, 1, 9, 16, 0},
      {6, 1, 10, 1, 0},
      {0, 1, 1, 8, 0},
      {11, 2, 1, 0, 0},
      {0, 0, 1, 2, 0}}},
    {42,
     8,
     {{8, 8, 0, 0, 0},
      {8, 9, 0, 0, 0},
      {8, 10, 0, 0, 0},
      {2, 1, 9, 16, 0},
      {13, 2, 1, 8, 2},
      {13, 1, 10, 2, 0},
      {11, 2, 1, 0, 0},
      {0, 0, 1, 2, 0}}},
    {43,
     10,
     {{8, 8, 0, 0, 0},
      {8, 9, 0, 0, 0},
      {8, 10, 0, 0, 0},
      {8, 11, 0, 0, 0},
      {2, 1, 9, 16, 0},
      {6, 1, 1, 10, 0},
      {0, 2, 1, 8, 0},
      {13, 1, 11, 2, 0},
      {11, 2, 1, 0, 0},
      {0, 0, 1, 2, 0}}},
};

// The sources of an operation that are registers it reads: bit 0 source 1, bit 1 source
// 2, bit 2 source 3. Sampling, constants and colour interpolation read none; the third
// source of a multiply-add by constant names a constant.
int RegisterSources(int op) {
  switch (op) {
    case 0:   // add
    case 2:   // dot product
    case 6:   // multiply
    case 13:  // multiply-add by constant
    case 15:  // alpha product
      return 3;
    case 4:   // multiply-add
    case 9:   // blend
    case 10:  // blend with 255
    case 14:  // blend
      return 7;
    default:
      return 0;
  }
}

// Whether a program writes its result (register 0) and never reads register 0, which an
// opaque batch binds to the target's pixels.
bool ProgramWritesWithoutReading(const Program& program) {
  bool writes = false;
  for (int i = 0; i < program.count; ++i) {
    const int* in = program.instructions[i];
    const int sources = RegisterSources(in[0]);
    for (int k = 0; k < 3; ++k) {
      if ((sources >> k & 1) && in[2 + k] == 0) return false;
    }
    writes = writes || in[1] == 0;
  }
  return writes;
}

// The corners of triangles first .. first + 3 of an indexed batch, as DrawFour takes them.
// Triangles past the end or with an index past the vertices get kNowhere.
void GatherFour(const float* vertices, const uint16_t* indices, int words, int vertex_count,
                int triangle_count, int first, const float* corners[12]) {
  // Four whole triangles with every index inside the batch, the common case, take one pass
  // without a branch per corner; the rest are checked triangle by triangle.
  bool whole = first + 4 <= triangle_count;
  if (whole) {
    const uint16_t* t = indices + 3 * first;
    for (int c = 0; c < 12; ++c) {
      whole &= t[c] < vertex_count;
      corners[c] = vertices + t[c] * words;
    }
  }
  if (whole) return;
  // The triangles of the batch one by one, then the places past its end (the end of a
  // batch of fewer than eight, most often) at once.
  const int present = std::clamp(triangle_count - first, 0, 4);
  for (int k = 0; k < present; ++k) {
    const uint16_t* t = indices + 3 * (first + k);
    const bool inside = t[0] < vertex_count && t[1] < vertex_count && t[2] < vertex_count;
    for (int c = 0; c < 3; ++c) corners[3 * k + c] = inside ? vertices + t[c] * words : kNowhere;
  }
  std::fill(corners + 3 * present, corners + 12, kNowhere);
}

std::atomic<uint64_t> g_context_serials{0};

// Only the triangles left over are visited, lowest first: most groups hold none or one,
// and a branch per triangle on a data-dependent bit mispredicts often.
// Eight at a time (processors with AVX2), the one-pixel triangles are set up together.
template <int kCount, typename Coverage>
void DrawCovered(CTriangleRasterizer& rasterizer, const float* const corners[],
                 const Coverage& coverage) {
#if defined(__SSE2__)
  constexpr bool kPrepared = kCount == 8;
  if constexpr (kPrepared) {
    if (coverage.single != 0) {
      rasterizer.PrepareOnePixels8(corners, coverage.single, coverage.column);
    }
  }
#else
  constexpr bool kPrepared = false;
#endif
  for (unsigned left = ~coverage.empty & ((1u << kCount) - 1); left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    if (corners[3 * k] == kNowhere) continue;
    if ((coverage.single >> k) & 1u) {
#if defined(__SSE2__)
      if constexpr (kPrepared) {
        rasterizer.DrawPreparedPixel(k);
        continue;
      }
#endif
      rasterizer.DrawOnePixel(corners[3 * k], corners[3 * k + 1], corners[3 * k + 2],
                              coverage.column[k]);
    } else {
      rasterizer.DrawTriangle(corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]);
    }
  }
}

}  // namespace

bool CKeptFragments::Reserve(int count) {
  count_ = 0;
  if (entries_ && count <= capacity_) return true;
  Free();
  const int64_t bytes = int64_t{count} * static_cast<int64_t>(sizeof(CKeptFragment));
  if (count <= 0 || !ChargeRetainedBytes(bytes)) return false;
  entries_.reset(new (std::nothrow) CKeptFragment[count]);
  if (!entries_) {
    ReturnRetainedBytes(bytes);
    return false;
  }
  bytes_ = bytes;
  capacity_ = count;
  return true;
}

CSoftVertexBuffer::CSoftVertexBuffer(int count, int stride)
    : data_(count > 0 && stride > 0 ? new (std::nothrow)
                                          uint8_t[static_cast<size_t>(count) * stride]()
                                    : nullptr),
      count_(count),
      stride_(stride) {}

void* CSoftVertexBuffer::Lock(int first, int, uint32_t) {
  ++locks_;
  return data_.get() + static_cast<size_t>(first) * stride_;
}

void CSoftVertexBuffer::Unlock() { --locks_; }

CSoftIndexBuffer::CSoftIndexBuffer(int count)
    : data_(count > 0 ? new (std::nothrow) uint16_t[count]() : nullptr), count_(count) {}

void* CSoftIndexBuffer::Lock(int first, int, uint32_t) {
  ++locks_;
  return data_.get() + first;
}

void CSoftIndexBuffer::Unlock() { --locks_; }

CRasterContext::CRasterContext()
    : rasterizers_(new std::unique_ptr<CTriangleRasterizer>[kRasterizerCount]),
      serial_(g_context_serials.fetch_add(1, std::memory_order_relaxed) + 1) {}

CRasterContext::~CRasterContext() = default;

bool CRasterContext::Init() {
  register_block_.reset(new (std::nothrow) uint32_t[kPixelRegisterCount * kPixelRegisterSize]());
  // The switches are read here only: a context keeps its drawers when they change later.
  const CRenderSystem* system = g_renderSystem.load(std::memory_order_acquire);
  const bool mmx = system != nullptr && system->IsMmxEnabled();
  const bool sse = system != nullptr && system->IsSseEnabled();
#if defined(__SSE2__)
  eight_wide_ = system != nullptr && system->IsAvx2Enabled();
#endif
  drawers_.reset(new (std::nothrow) CSpanDrawerSet(mmx, sse));
  if (!register_block_ || !drawers_) return false;
  for (int r = 0; r < kPixelRegisterCount; ++r) {
    register_array_[r] = register_block_.get() + kPixelRegisterSize * r;
  }
  for (int i = 0; i < kRasterizerCount; ++i) {
    rasterizers_[i].reset(new (std::nothrow) CTriangleRasterizer);
    if (!rasterizers_[i]) return false;
    rasterizers_[i]->GetPipeline().SetDrawerTable(&drawers_->GetTable());
  }
  for (const Program& program : kPrograms) {
    CSpanPipeline& pipeline = rasterizers_[program.index]->GetPipeline();
    pipeline.BindRegisters(register_array_, register_block_.get());
    for (int i = 0; i < program.count; ++i) {
      const int* in = program.instructions[i];
      pipeline.AddInstruction(in[0], in[1], in[2], in[3], in[4]);
    }
    // A program that lost an instruction (no drawer for its op) is not what was checked.
    writes_without_reading_[program.index] =
        pipeline.GetInstructionCount() == program.count && ProgramWritesWithoutReading(program);
  }
  return true;
}

int CRasterContext::ModeIndex(const CRenderState& state) {
  const int mode = state.mode;
  const int extra = mode > 3 ? mode - 3 : 0;
  const int e = state.layer_count - extra;
  int c = e;
  if (e == 2) {
    c = 3;
  } else if (e == 1) {
    c = (extra < kMaxTextureLayers && (state.layer_flags[extra] & kLayerReflection)) ? 2 : 1;
  }
  // A state with fewer layers than its mode needs has no texture class of its own.
  if (c < 0) c = 0;
  return c | (mode << 3);
}

CTriangleRasterizer* CRasterContext::Prepare(CRenderState* state, bool depth_test,
                                             bool depth_write) {
  CTriangleRasterizer* rasterizer = GetRasterizer(ModeIndex(*state));
  if (!rasterizer) return nullptr;
  rasterizer->SetDepthTest(depth_test);
  rasterizer->SetDepthWrite(depth_write);
  rasterizer->SetRenderState(state);
  rasterizer->SetTarget(target_);
  rasterizer->SetDepthRange(near_, far_);
  rasterizer->BeginBatch();
  return rasterizer;
}

void CRasterContext::Draw(CScreenBatch* batches, CPrimitive* primitives) {
  for (CScreenBatch* batch = batches; batch; batch = batch->next) DrawBatch(*batch);
  if (primitives) DrawPrimitives(primitives);
}

void CRasterContext::DrawFour(CTriangleRasterizer& rasterizer, const float* const corners[12]) {
  // Triangles that fall between pixel centres go no further than this test, and those
  // that cover one pixel skip the edge set-up.
  const CQuadCoverage coverage = ClassifyTriangles4(corners, target_.width, target_.height);
  DrawCovered<4>(rasterizer, corners, coverage);
}

void CRasterContext::DrawEight(CTriangleRasterizer& rasterizer, const float* const corners[24]) {
#if defined(__SSE2__)
  DrawCovered<8>(rasterizer, corners, ClassifyTriangles8(corners, target_.width, target_.height));
#else
  DrawFour(rasterizer, corners);
  DrawFour(rasterizer, corners + 12);
#endif
}

void CRasterContext::DrawPrimitives(CPrimitive* first) {
  CPrimitive* current = first;
  while (current && current->next) {
    CRenderState* state = current->state;
    if (!state) {
      current = current->next;
      continue;
    }
    CTriangleRasterizer* rasterizer = Prepare(state, (state->flags & kRenderDepthTest) != 0,
                                              (state->flags & kRenderDepthWrite) != 0);
    const int words = state->words_per_vertex;
    // One run: every following primitive that points to the same state record, four or
    // eight at a time as a batch draws them.
    const float* corners[24];
    const int per_pass = TrianglesPerPass();
    int count = 0;
    for (; current && current->next && current->state == state; current = current->next) {
      if (!rasterizer) continue;
      const float* v = reinterpret_cast<const float*>(current->vertices);
      corners[3 * count] = v;
      corners[3 * count + 1] = v + words;
      corners[3 * count + 2] = v + 2 * words;
      if (++count == per_pass) {
        DrawPass(*rasterizer, corners);
        count = 0;
      }
    }
    if (count > 0) {
      std::fill(corners + 3 * count, corners + 3 * per_pass, kNowhere);
      DrawPass(*rasterizer, corners);
    }
  }
}

void CRasterContext::DrawBatch(const CScreenBatch& batch) {
  if (batch.triangle_count <= 0 || !batch.vertices || !batch.indices || !batch.state) return;
  CRenderState* state = batch.state;
  const bool write = (state->flags & kRenderDepthWrite) && state->alpha == 0 &&
                     !(state->flags & kRenderTextureAlpha);
  if (batch.kept && DrawKept(batch, *batch.kept, write)) return;
  CTriangleRasterizer* rasterizer = Prepare(state, (state->flags & kRenderDepthTest) != 0, write);
  if (!rasterizer) return;
  const int words = state->words_per_vertex;
  const auto* vertices = static_cast<const float*>(batch.vertices->Lock(0, batch.vertex_count, 0));
  const auto* indices =
      static_cast<const uint16_t*>(batch.indices->Lock(0, 3 * batch.triangle_count, 0));
  if (vertices && indices) {
#if defined(__SSE2__)
    if (eight_wide_) {
      DrawIndexedEight(*rasterizer, vertices, indices, words, batch.vertex_count,
                       batch.triangle_count);
    } else
#endif
    {
      const float* corners[12];
      for (int first = 0; first < batch.triangle_count; first += 4) {
        GatherFour(vertices, indices, words, batch.vertex_count, batch.triangle_count, first,
                   corners);
        DrawFour(*rasterizer, corners);
      }
    }
  }
  batch.indices->Unlock();
  batch.vertices->Unlock();
}

#if defined(__SSE2__)
void CRasterContext::DrawIndexedEight(CTriangleRasterizer& rasterizer, const float* vertices,
                                      const uint16_t* indices, int words, int vertex_count,
                                      int triangle_count) {
  const float* corners[24];
  auto gather = [&](int first) {
    if (!GatherEightWhole(vertices, indices, words, vertex_count, triangle_count, first, corners)) {
      GatherFour(vertices, indices, words, vertex_count, triangle_count, first, corners);
      GatherFour(vertices, indices, words, vertex_count, triangle_count, first + 4, corners + 12);
    }
  };
  // Most triangles of a distant mesh fall between pixel centres: a first pass lists the
  // others with their corners, a second classifies and draws them eight at a time, in their
  // order, without gathering their corners again. The places missing from a last group
  // (kNowhere) are never listed, so every listed triangle's indices were found inside the
  // batch. A batch of one group is classified at once (a first test would only add to it),
  // as is one whose list finds no memory.
  bool listed = triangle_count > 8;
  const size_t room = static_cast<size_t>(triangle_count) + 8;
  if (listed && (kept_triangles_.size() < room || kept_corners_.size() < 6 * room)) {
    try {
      kept_triangles_.resize(room);
      kept_corners_.resize(6 * room);
    } catch (const std::bad_alloc&) {
      listed = false;
    }
  }
  if (!listed) {
    for (int first = 0; first < triangle_count; first += 8) {
      gather(first);
      DrawEight(rasterizer, corners);
    }
    return;
  }
  CKeptCorners kept;
  for (int c = 0; c < 3; ++c) {
    kept.x[c] = kept_corners_.data() + c * room;
    kept.y[c] = kept_corners_.data() + (3 + c) * room;
  }
  kept.triangle = kept_triangles_.data();
  gather(0);
  int count = KeepCorners8(corners, 0, kept, 0);
  if (count > 4) {
    // Triangles of a mesh near enough to cover pixels: most would be listed, and the list
    // would cost more than the first test saves.
    DrawEight(rasterizer, corners);
    for (int first = 8; first < triangle_count; first += 8) {
      gather(first);
      DrawEight(rasterizer, corners);
    }
    return;
  }
  int first = 8;
  // Where every index is inside the batch, whole groups read their corners through their
  // indices without checking them group by group.
  if (IndicesInside(indices + 24, 3 * static_cast<size_t>(triangle_count - 8), vertex_count)) {
    count += KeepIndexedWhole8(vertices, indices, words, first, triangle_count, kept, count);
    first += (triangle_count - first) / 8 * 8;
  }
  for (; first < triangle_count; first += 8) {
    gather(first);
    count += KeepCorners8(corners, first, kept, count);
  }
  for (int at = 0; at < count; at += 8) {
    const COctCoverage coverage = ClassifyKept8(kept, at, count, target_.width, target_.height);
    // Places past the list's end are found empty; most groups of a distant mesh draw nothing.
    if ((~coverage.empty & 0xFFu) == 0) continue;
    const int group = std::min(8, count - at);
    for (int k = 0; k < group; ++k) {
      const uint16_t* t = indices + 3 * static_cast<size_t>(kept.triangle[at + k]);
      corners[3 * k] = vertices + t[0] * words;
      corners[3 * k + 1] = vertices + t[1] * words;
      corners[3 * k + 2] = vertices + t[2] * words;
    }
    std::fill(corners + 3 * group, corners + 24, kNowhere);
    DrawCovered<8>(rasterizer, corners, coverage);
  }
}
#endif

int CRasterContext::MakeStamp(const CRenderState& state, bool depth_write, uint32_t* stamp) const {
  WordWriter out(stamp);
  out.Put(serial_);
  out.Put(target_.width);
  out.Put(target_.height);
  out.Put(target_.block_shift);
  out.Put(static_cast<int32_t>(target_.touched != nullptr));
  out.Put(static_cast<int32_t>(target_.span_buffer->GetDepthBuffer() != nullptr));
  out.Put(near_);
  out.Put(far_);
  out.Put(static_cast<uint32_t>(state.flags & kRenderDepthTest) | (depth_write ? 2u : 0u));
  // The state as its producer filled it; the pass cache is a device's own record.
  static_assert(offsetof(CRenderState, pass_cache) == 30 * 4);
  out.PutBytes(&state, offsetof(CRenderState, pass_cache));
  // Only the layers the state counts: their number is part of the state's bytes.
  const int layers = std::min<int>(state.layer_count, kMaxTextureLayers);
  for (int i = 0; i < layers; ++i) {
    CTextureBitmap* texture = state.layer_textures[i];
    // The samplers take the pixels of a texture that has a size, as GetPixels gives them
    // (an image may finish its work there); the change counter stands for their content.
    const bool sized = texture && texture->GetWidth() > 0 && texture->GetHeight() > 0;
    out.Put(reinterpret_cast<uintptr_t>(sized ? texture->GetPixels() : nullptr));
    out.Put(texture ? texture->GetWidth() : 0);
    out.Put(texture ? texture->GetHeight() : 0);
    out.Put(texture ? texture->GetTrailingBytes() : 0);
    out.Put(texture ? texture->GetChangeCount() : 0);
  }
  static_assert(sizeof(uintptr_t) == 8 && sizeof(uint64_t) == 8);
  return out.Used();
}

bool CRasterContext::DrawKept(const CScreenBatch& batch, CKeptFragments& kept, bool depth_write) {
  const CRenderState& state = *batch.state;
  const bool renewed = kept.renewed_;
  kept.renewed_ = false;
  // A colour that may depend on the target (blending, a program that reads it) is drawn in
  // full every frame; so is a target too large for the kept rows and columns, or one whose
  // depth buffer is not the target's size (kept pixels are placed by the target's).
  if (state.alpha != 0 || (state.flags & kRenderTextureAlpha) != 0 ||
      !WritesWithoutReading(ModeIndex(state)) || !target_.pixels || !target_.span_buffer ||
      target_.width > CKeptFragment::kDrawTriangle ||
      target_.height >= CKeptFragment::kDrawTriangle ||
      target_.span_buffer->GetWidth() != target_.width ||
      target_.span_buffer->GetHeight() != target_.height) {
    kept.recorded_ = false;
    kept.stamp_valid_ = false;
    return false;
  }
  CKeptFragments::Stamp stamp;
  const int words = MakeStamp(state, depth_write, stamp.data());
  const bool same = kept.stamp_valid_ && words == kept.stamp_words_ &&
                    std::equal(stamp.begin(), stamp.begin() + words, kept.stamp_.begin());
  if (!same) std::copy(stamp.begin(), stamp.begin() + words, kept.stamp_.begin());
  kept.stamp_words_ = words;
  kept.stamp_valid_ = true;
  if (kept.recorded_ && same) {
    Replay(batch, kept, nullptr, depth_write);
    return true;
  }
  kept.recorded_ = false;
  // A raster side that changed since the frame before (a texture redrawn every frame, a
  // window being resized) is drawn in full until it holds still for a frame.
  if (!same && !renewed) return false;

  CTriangleRasterizer* rasterizer =
      Prepare(batch.state, (state.flags & kRenderDepthTest) != 0, depth_write);
  if (!rasterizer) return false;
  const auto* vertices = static_cast<const float*>(batch.vertices->Lock(0, batch.vertex_count, 0));
  const auto* indices =
      static_cast<const uint16_t*>(batch.indices->Lock(0, 3 * batch.triangle_count, 0));
  const bool recorded = vertices && indices && Record(batch, *rasterizer, vertices, indices, kept);
  batch.indices->Unlock();
  batch.vertices->Unlock();
  if (!recorded) return false;
  kept.recorded_ = true;
  // This frame draws through the record too, so that it shows what later frames show.
  Replay(batch, kept, rasterizer, depth_write);
  return true;
}

bool CRasterContext::Record(const CScreenBatch& batch, CTriangleRasterizer& rasterizer,
                            const float* vertices, const uint16_t* indices, CKeptFragments& kept) {
  if (!kept.Reserve(batch.triangle_count)) return false;
  // At most one entry a triangle: its pixel, or a mark to draw it in full.
  CKeptFragment* const out = kept.entries_.get();
  int count = 0;
  const int words = batch.state->words_per_vertex;
  const float* corners[12];
  for (int first = 0; first < batch.triangle_count; first += 4) {
    GatherFour(vertices, indices, words, batch.vertex_count, batch.triangle_count, first, corners);
    // The classification DrawFour makes, so that the same triangles are skipped.
    const CQuadCoverage coverage = ClassifyTriangles4(corners, target_.width, target_.height);
    for (unsigned left = ~coverage.empty & 0xFu; left != 0; left &= left - 1) {
      const int k = std::countr_zero(left);
      if (corners[3 * k] == kNowhere) continue;
      CKeptFragment& entry = out[count];
      CTriangleRasterizer::Recorded recorded = CTriangleRasterizer::Recorded::kScan;
      if ((coverage.single >> k) & 1u) {
        recorded = rasterizer.RecordOnePixel(corners[3 * k], corners[3 * k + 1],
                                             corners[3 * k + 2], coverage.column[k], &entry);
      }
      if (recorded == CTriangleRasterizer::Recorded::kNothing) continue;
      if (recorded == CTriangleRasterizer::Recorded::kScan) {
        entry = {CKeptFragment::kDrawTriangle, 0, first + k, 0, 0};
      }
      ++count;
    }
  }
  kept.count_ = count;
  return true;
}

void CRasterContext::Replay(const CScreenBatch& batch, const CKeptFragments& kept,
                            CTriangleRasterizer* rasterizer, bool depth_write) {
  const CRenderState& state = *batch.state;
  const bool depth_test = (state.flags & kRenderDepthTest) != 0;
  CSpanBuffer& spans = *target_.span_buffer;
  int32_t* const depth = spans.GetDepthBuffer();
  uint32_t* const dirty = spans.GetDirtyMasks();
  const int width = spans.GetWidth();
  const int height = spans.GetHeight();
  uint32_t* const touched = target_.touched;
  auto* const pixels = reinterpret_cast<char*>(target_.pixels);
  const ptrdiff_t pitch = target_.pitch;
  bool locked = false;
  const float* vertices = nullptr;
  const uint16_t* indices = nullptr;
  const CKeptFragment* const entries = kept.GetEntries();
  for (int i = 0; i < kept.GetCount(); ++i) {
    const CKeptFragment& f = entries[i];
    if (f.row == CKeptFragment::kDrawTriangle) {
      // The batch's set-up and buffers are needed only by triangles drawn in full.
      if (!rasterizer) rasterizer = Prepare(batch.state, depth_test, depth_write);
      if (!locked) {
        locked = true;
        vertices = static_cast<const float*>(batch.vertices->Lock(0, batch.vertex_count, 0));
        indices = static_cast<const uint16_t*>(batch.indices->Lock(0, 3 * batch.triangle_count, 0));
      }
      const int words = state.words_per_vertex;
      const uint16_t* t = indices && f.depth >= 0 && f.depth < batch.triangle_count
                              ? indices + 3 * f.depth
                              : nullptr;
      if (rasterizer && vertices && t && t[0] < batch.vertex_count &&
          t[1] < batch.vertex_count && t[2] < batch.vertex_count) {
        rasterizer->DrawTriangle(vertices + t[0] * words, vertices + t[1] * words,
                                 vertices + t[2] * words);
      }
      continue;
    }
    // The depth test of a span of one pixel: lazy clearing of the triangle's stale blocks,
    // the row marked drawn whether or not the pixel passes, equal depth failing.
    if (depth_test) {
      if (!depth || f.row >= height || f.column >= width) continue;
      const uint32_t stale = dirty[f.row] & f.blocks;
      if (stale != 0) {
        spans.ClearBlocks(f.row, stale);
        dirty[f.row] &= ~stale;
      }
      if (touched) touched[f.row] |= f.blocks;
      int32_t& stored = depth[static_cast<size_t>(f.row) * width + f.column];
      if (f.depth <= stored) continue;
      if (depth_write) stored = f.depth;
    } else if (touched) {
      touched[f.row] |= f.blocks;
    }
    *reinterpret_cast<uint32_t*>(pixels + f.row * pitch + 4 * static_cast<ptrdiff_t>(f.column)) =
        f.colour;
  }
  if (locked) {
    batch.indices->Unlock();
    batch.vertices->Unlock();
  }
}

}  // namespace plenar
