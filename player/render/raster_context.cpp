#include "player/render/raster_context.h"

#include <algorithm>
#include <bit>
#include <new>

#include "player/device/command_buffer.h"
#include "player/device/render_state.h"
#include "player/device/render_system.h"

namespace plenar {

namespace {

// A point that covers nothing: it stands in for the missing triangles of a last group of
// four and for triangles whose indices lie past their batch's vertices (they would read
// outside the buffer).
const float kNowhere[4] = {};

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

}  // namespace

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
    : rasterizers_(new std::unique_ptr<CTriangleRasterizer>[kRasterizerCount]) {}

CRasterContext::~CRasterContext() = default;

bool CRasterContext::Init() {
  register_block_.reset(new (std::nothrow) uint32_t[kPixelRegisterCount * kPixelRegisterSize]());
  // The switches are read here only: a context keeps its drawers when they change later.
  const CRenderSystem* system = g_renderSystem.load(std::memory_order_acquire);
  const bool mmx = system != nullptr && system->IsMmxEnabled();
  const bool sse = system != nullptr && system->IsSseEnabled();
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
  // Only the triangles left over are visited, lowest first: most groups of four hold none
  // or one, and a branch per triangle on a data-dependent bit mispredicts often.
  for (unsigned left = ~coverage.empty & 0xFu; left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    if (corners[3 * k] == kNowhere) continue;
    if ((coverage.single >> k) & 1u) {
      rasterizer.DrawOnePixel(corners[3 * k], corners[3 * k + 1], corners[3 * k + 2],
                              coverage.column[k]);
    } else {
      rasterizer.DrawTriangle(corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]);
    }
  }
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
    // One run: every following primitive that points to the same state record, four at a
    // time as a batch draws them.
    const float* corners[12];
    int count = 0;
    for (; current && current->next && current->state == state; current = current->next) {
      if (!rasterizer) continue;
      const float* v = reinterpret_cast<const float*>(current->vertices);
      corners[3 * count] = v;
      corners[3 * count + 1] = v + words;
      corners[3 * count + 2] = v + 2 * words;
      if (++count == 4) {
        DrawFour(*rasterizer, corners);
        count = 0;
      }
    }
    if (count > 0) {
      std::fill(corners + 3 * count, corners + 12, kNowhere);
      DrawFour(*rasterizer, corners);
    }
  }
}

void CRasterContext::DrawBatch(const CScreenBatch& batch) {
  if (batch.triangle_count <= 0 || !batch.vertices || !batch.indices || !batch.state) return;
  CRenderState* state = batch.state;
  const bool write = (state->flags & kRenderDepthWrite) && state->alpha == 0 &&
                     !(state->flags & kRenderTextureAlpha);
  CTriangleRasterizer* rasterizer = Prepare(state, (state->flags & kRenderDepthTest) != 0, write);
  if (!rasterizer) return;
  const int words = state->words_per_vertex;
  const auto* vertices = static_cast<const float*>(batch.vertices->Lock(0, batch.vertex_count, 0));
  const auto* indices =
      static_cast<const uint16_t*>(batch.indices->Lock(0, 3 * batch.triangle_count, 0));
  if (vertices && indices) {
    const float* corners[12];
    for (int first = 0; first < batch.triangle_count; first += 4) {
      // Four whole triangles with every index inside the batch, the common case, take one
      // pass without a branch per corner; the rest are checked triangle by triangle.
      bool whole = first + 4 <= batch.triangle_count;
      if (whole) {
        const uint16_t* t = indices + 3 * first;
        for (int c = 0; c < 12; ++c) {
          whole &= t[c] < batch.vertex_count;
          corners[c] = vertices + t[c] * words;
        }
      }
      for (int k = 0; k < 4 && !whole; ++k) {
        const int i = first + k;
        const uint16_t* t = i < batch.triangle_count ? indices + 3 * i : nullptr;
        const bool inside = t && t[0] < batch.vertex_count && t[1] < batch.vertex_count &&
                            t[2] < batch.vertex_count;
        for (int c = 0; c < 3; ++c) corners[3 * k + c] = inside ? vertices + t[c] * words : kNowhere;
      }
      DrawFour(*rasterizer, corners);
    }
  }
  batch.indices->Unlock();
  batch.vertices->Unlock();
}

}  // namespace plenar
