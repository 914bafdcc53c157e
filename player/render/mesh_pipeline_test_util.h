// A device and a rasteriser for the geometry-stage tests: scratch buffers backed by
// memory the test can read, screen batches copied as they are drawn, and the stages of
// the plain rasteriser opened up.
#pragma once

#include <cstring>
#include <vector>

#include "player/device/fake_render_device.h"
#include "player/render/rasterizer_plain.h"

namespace plenar::testing {

// A buffer whose elements live in storage owned by the device.
template <typename Base>
class MemoryBuffer : public Base {
 public:
  // The counts and the storage are borrowed, so both must outlive the buffer. Buffers made over
  // one storage vector see the same bytes.
  MemoryBuffer(BufferCounts* counts, std::vector<uint8_t>* storage, size_t element, bool fail)
      : counts_(counts), storage_(storage), element_(element), fail_(fail) {
    ++counts_->alive;
  }
  // Only the count goes down here. The bytes stay in the storage, so a test can still read what
  // was written after the buffer is released.
  ~MemoryBuffer() override { --counts_->alive; }
  // Grows the storage to cover the range and does not shrink it. With two-byte elements, first 2
  // and count 3 need 10 bytes and return a pointer to byte 4. Growth may move the storage, which
  // invalidates pointers from earlier locks.
  void* Lock(int first, int count, uint32_t) override {
    if (fail_) return nullptr;
    const size_t end = (static_cast<size_t>(first) + static_cast<size_t>(count)) * element_;
    if (storage_->size() < end) storage_->resize(end);
    return storage_->data() + static_cast<size_t>(first) * element_;
  }
  void Unlock() override {}

 private:
  BufferCounts* counts_;
  std::vector<uint8_t>* storage_;
  size_t element_;
  bool fail_;
};

class PipelineDevice : public FakeRenderDevice {
 public:
  // A screen batch as it was drawn.
  struct Batch {
    // Only the pointer is copied, so the state must still be alive when a test reads it through
    // the batch.
    const CRenderState* state;
    int vertex_count;
    int triangle_count;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> words;  // vertex_count vertices of state->words_per_vertex words
  };

  explicit PipelineDevice(BufferCounts* counts) : FakeRenderDevice(counts), counts_(counts) {
    Init();
  }
  // The lent buffers go before the members do, while the memory and counts they refer to still
  // exist. The counts belong to the caller and must outlive the device.
  ~PipelineDevice() override {
    if (lent_vertices) lent_vertices->Release();
    if (lent_indices) lent_indices->Release();
  }

  bool SupportsDot3() const override { return dot3; }
  CRasterizer* GetRasterizer(CRasterizer* current) override { return ReplaceRasterizer(current); }
  bool SupportsBatches() const override { return batches; }
  // Only the stage count matters here, as it fixes the element size; the requested vertex count is
  // ignored because Lock grows the memory on demand. The failure flag is copied into the buffer,
  // so changing it later affects only buffers made afterwards.
  CVertexBuffer* GetScratchVertexBuffer(int stages, int) override {
    vertex_stride = static_cast<size_t>(ScreenVertexStride(stages));
    return new MemoryBuffer<CVertexBuffer>(counts_, &vertex_memory, vertex_stride,
                                           fail_vertex_lock);
  }
  CIndexBuffer* GetScratchIndexBuffer(int) override {
    return new MemoryBuffer<CIndexBuffer>(counts_, &index_memory, sizeof(uint16_t),
                                          fail_index_lock);
  }
  // With lend_vertices (lend_indices) set, one buffer of the kind, held by the device.
  CVertexBuffer* LendScratchVertexBuffer(int stages, int count) override {
    if (!lend_vertices) return nullptr;
    // The first request creates the buffer and later ones return it whatever their arguments. Its
    // element size therefore stays that of the first stage count.
    if (!lent_vertices) lent_vertices = GetScratchVertexBuffer(stages, count);
    return lent_vertices;
  }
  CIndexBuffer* LendScratchIndexBuffer(int count) override {
    if (!lend_indices) return nullptr;
    if (!lent_indices) lent_indices = GetScratchIndexBuffer(count);
    return lent_indices;
  }
  // Copies each batch in the list before handing the lists to the base class, because the scratch
  // memory may be overwritten by later batches. The buffers' Lock must succeed here, since its
  // result is read without a check.
  bool Draw(CWorldBatch* world, CScreenBatch* screen, CCommandBuffer* primitives) override {
    for (CScreenBatch* b = screen; b; b = b->next) {
      Batch copy{b->state, b->vertex_count, b->triangle_count, {}, {}};
      // An empty range asks a MemoryBuffer for the start of its storage without growing it. Four
      // triangles then copy 12 indices.
      const auto* indices = static_cast<const uint16_t*>(b->indices->Lock(0, 0, 0));
      copy.indices.assign(indices, indices + 3 * b->triangle_count);
      // Vertices are copied as raw words, so 5 vertices of 7 words give 35, whatever each word
      // holds.
      const size_t words = static_cast<size_t>(b->vertex_count) * b->state->words_per_vertex;
      const auto* vertices = static_cast<const uint32_t*>(b->vertices->Lock(0, 0, 0));
      copy.words.assign(vertices, vertices + words);
      batches_drawn.push_back(std::move(copy));
    }
    return FakeRenderDevice::Draw(world, screen, primitives);
  }

  // The pointer holds only until the vector next grows, so fetch it again after further locks.
  const uint32_t* VertexMemory() const {
    return reinterpret_cast<const uint32_t*>(vertex_memory.data());
  }
  const uint16_t* IndexMemory() const {
    return reinterpret_cast<const uint16_t*>(index_memory.data());
  }

  bool dot3 = true;
  bool batches = true;
  // Both failure flags are read when a buffer is created, so set them before the first request.
  bool fail_vertex_lock = false;
  bool fail_index_lock = false;
  bool lend_vertices = false;
  bool lend_indices = false;
  CVertexBuffer* lent_vertices = nullptr;  // one reference, the device's
  CIndexBuffer* lent_indices = nullptr;
  // Bytes per vertex of the vertex buffer created last.
  size_t vertex_stride = 0;
  std::vector<uint8_t> vertex_memory;
  std::vector<uint8_t> index_memory;
  // Grows across calls to Draw, and the device does not clear it.
  std::vector<Batch> batches_drawn;

 private:
  BufferCounts* counts_;
};

// The plain rasteriser with its stages and working fields open to the tests.
class StageRasterizer : public CRasterizerPlain {
 public:
  using CRasterizerPlain::ComputeBumpColours;
  using CRasterizerPlain::CullFaces;
  using CRasterizerPlain::EmitPrimitives;
  using CRasterizerPlain::ReleaseScratchBuffers;
  using CRasterizerPlain::SubmitScreenBatch;
  using CRasterizerPlain::TransformToClipSpace;
  using CRasterizerPlain::TransformToScreen;
  using CRasterizerPlain::UseDevice;
  using CRasterizerPlain::UsesScreenBatch;

  // What Render sets before the groups' turns.
  void Begin(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* blended, bool no_clip) {
    UseDevice(device);
    opaque_ = opaque;
    blended_ = blended;
    no_clip_ = no_clip;
  }
  void SetLight(const CVector3& light) { light_ = light; }
  void SetEyePosition(const CVector3& eye) { eye_position_ = eye; }
  void SetLightMapAxes(const CVector3& a, const CVector3& b) {
    light_map_a_ = a;
    light_map_b_ = b;
  }
  void SetReflectionAxes(const CVector3& x, const CVector3& y) {
    reflection_x_ = x;
    reflection_y_ = y;
  }
  // OutputVertex steps by this value, so it must match the layout the stage under test writes.
  void SetWordsPerVertex(int words) { words_per_vertex_ = words; }

  int VisibleFaces() const { return visible_faces_; }
  const std::vector<uint32_t>& VisibleVertices() const { return visible_vertices_; }
  const std::vector<uint8_t>& Outcodes() const { return outcodes_; }
  const uint32_t* VertexOutput() const { return vertex_output_; }
  // With 7 words per vertex, vertex 3 starts at word 21. The output pointer must have been set by
  // a stage first.
  const uint32_t* OutputVertex(int i) const { return vertex_output_ + i * words_per_vertex_; }
  bool HoldsVertexBuffer() const { return scratch_vertices_ != nullptr; }
  bool HoldsIndexBuffer() const { return scratch_indices_ != nullptr; }
  const CVector3& LightMapA() const { return light_map_a_; }
  const CVector3& LightMapB() const { return light_map_b_; }
  const CVector3& ReflectionX() const { return reflection_x_; }
  const CVector3& EyePosition() const { return eye_position_; }
  bool NoClip() const { return no_clip_; }
};

}  // namespace plenar::testing
